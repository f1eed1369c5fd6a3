#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "tovane/Bytes.h"

namespace tovane {

// An answer to a message; empty means "no answer" (no handler, or not implemented).
using BinaryReply = std::function<void(std::optional<Bytes> reply)>;
// Handles one message; must call `reply` once (a reply that is never called counts as
// "no answer" when it is destroyed).
using BinaryMessageHandler = std::function<void(std::optional<Bytes> message, BinaryReply reply)>;

// One side of the named channels between the platform and an engine.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends `message` on `channel` to the other side. `reply`, when given, runs once on
  // this side's thread with the other side's answer. On the engine side, a message for a
  // channel without a handler is held and delivered, in order, once a handler is set;
  // on the platform side it is answered at once with "no answer".
  virtual void send(std::string_view channel, std::optional<Bytes> message, BinaryReply reply) = 0;

  // Installs (or with an empty function removes) the handler of `channel` on this side,
  // replacing any earlier one.
  virtual void setMessageHandler(std::string_view channel, BinaryMessageHandler handler) = 0;
};

}  // namespace tovane
