#pragma once

#include <stdexcept>

namespace zarn {

// Thrown by a suite write that could not get the suite's lock within the busy time-out,
// because another process (another game of the group) holds it. Nothing was stored; the
// same write is worth trying again later.
class SuiteLocked : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zarn
