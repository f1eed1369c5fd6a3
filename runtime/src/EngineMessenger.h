#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "EngineLink.h"
#include "tovane/BinaryMessenger.h"
#include "tovane/Engine.h"

namespace tovane {

// The engine side of the channels. Everything here runs on the engine loop.
class EngineMessenger : public BinaryMessenger {
 public:
  EngineMessenger(Engine& engine, std::shared_ptr<EngineLink> link,
                  std::shared_ptr<PlatformHandlers> platform)
      : engine_(engine), link_(std::move(link)), platform_(std::move(platform)) {}

  void send(std::string_view channel, std::optional<Bytes> message, BinaryReply reply) override;
  void setMessageHandler(std::string_view channel, BinaryMessageHandler handler) override;

  // A message from the platform; `reply` runs on the main queue.
  void deliver(const std::string& channel, std::optional<Bytes> message, BinaryReply reply);
  // The platform's answer to the engine's message `id`.
  void complete(std::uint64_t id, std::optional<Bytes> answer);
  // Answers every engine message still waiting with "no answer".
  void cancelPending();

 private:
  struct Held {
    std::optional<Bytes> message;
    BinaryReply reply;
  };
  struct Pending {
    BinaryReply reply;
    WorkToken token;
  };
  void drain(const std::string& channel);

  Engine& engine_;
  std::shared_ptr<EngineLink> link_;
  std::shared_ptr<PlatformHandlers> platform_;
  std::unordered_map<std::string, BinaryMessageHandler> handlers_;
  std::unordered_map<std::string, std::deque<Held>> held_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t nextId_ = 1;
};

}  // namespace tovane
