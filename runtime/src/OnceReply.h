#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "tovane/BinaryMessenger.h"

namespace tovane {

// Wraps a reply so that it runs at most once, and with "no answer" when every copy is
// dropped unanswered.
inline BinaryReply makeOnceReply(BinaryReply reply) {
  struct State {
    explicit State(BinaryReply r) : reply(std::move(r)) {}
    ~State() {
      if (!fired.exchange(true) && reply) reply(std::nullopt);
    }
    BinaryReply reply;
    std::atomic<bool> fired{false};
  };
  auto state = std::make_shared<State>(std::move(reply));
  return [state](std::optional<Bytes> answer) {
    if (state->fired.exchange(true)) return;
    if (state->reply) state->reply(std::move(answer));
  };
}

}  // namespace tovane
