#pragma once

#include <memory>

#include "EngineLink.h"
#include "tovane/BinaryMessenger.h"

namespace tovane {

// The platform side of the channels: handlers run on the main queue; sends go to the
// engine loop.
class PlatformMessenger : public BinaryMessenger {
 public:
  PlatformMessenger(std::shared_ptr<EngineLink> link, std::shared_ptr<PlatformHandlers> handlers)
      : link_(std::move(link)), handlers_(std::move(handlers)) {}

  void send(std::string_view channel, std::optional<Bytes> message, BinaryReply reply) override;
  void setMessageHandler(std::string_view channel, BinaryMessageHandler handler) override;

 private:
  std::shared_ptr<EngineLink> link_;
  std::shared_ptr<PlatformHandlers> handlers_;
};

}  // namespace tovane
