#pragma once

#include <cstdint>
#include <vector>

namespace tovane {

// Raw bytes of one channel message.
using Bytes = std::vector<std::uint8_t>;

}  // namespace tovane
