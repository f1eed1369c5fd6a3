#pragma once

// A named message channel whose messages are UTF-8 texts (string codec).

#include <functional>
#include <optional>
#include <string>

#include "tovane/BinaryMessenger.h"

namespace tovane {

class StringMessageChannel {
 public:
  // Handles one message (null for a message without content) and gives the answer.
  using Handler = std::function<std::optional<std::string>(std::optional<std::string> message)>;
  using ReplyCallback = std::function<void(std::optional<std::string> reply)>;

  StringMessageChannel(BinaryMessenger& messenger, std::string name)
      : messenger_(&messenger), name_(std::move(name)) {}

  const std::string& name() const noexcept { return name_; }

  // Sends `message`; `reply`, when given, gets the other side's answer (null when there is
  // none). An empty text is sent as an empty message.
  void send(const std::optional<std::string>& message, ReplyCallback reply = {}) const;

  // Installs the handler of this channel on this side, replacing any earlier one. Every
  // message reaches the handler and is answered with what it returns; a message without
  // content, or whose bytes are not well-formed UTF-8, reaches it as null.
  void setMessageHandler(Handler handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace tovane
