/*
 * Carries binary messages between the engine loop and the main queue, each reply going back to the
 * side that sent the message. For an engine message the reply stays in `pending_` and only its id
 * crosses over; a platform message takes its reply along, wrapped to run on the main queue. A
 * message for an engine channel without a handler is held in order of arrival, while a platform
 * channel without one answers nullopt at once.
 */
#include "EngineMessenger.h"
#include "OnceReply.h"
#include "PlatformMessenger.h"
#include "tovane/MainQueue.h"

namespace tovane {

// Engine side.

void EngineMessenger::send(std::string_view channel, std::optional<Bytes> message,
                           BinaryReply reply) {
  const std::uint64_t id = nextId_++;
  // The token is a work guard: the loop does not run out of work while this entry stands.
  pending_.emplace(id, Pending{std::move(reply), engine_.keepAlive()});
  MainQueue::instance().post([link = link_, platform = platform_, id, name = std::string(channel),
                              message = std::move(message)]() mutable {
    auto answer = [link, id](std::optional<Bytes> bytes) {
      link->post([id, bytes = std::move(bytes)]() mutable {
        static_cast<EngineMessenger&>(Engine::current().messenger()).complete(id, std::move(bytes));
      });
    };
    if (auto handler = platform->get(name)) {
      handler(std::move(message), makeOnceReply(answer));
    } else {
      answer(std::nullopt);
    }
  });
}

void EngineMessenger::complete(std::uint64_t id, std::optional<Bytes> answer) {
  auto it = pending_.find(id);
  // An answer that comes after cancelPending finds no entry and is dropped.
  if (it == pending_.end()) return;
  BinaryReply reply = std::move(it->second.reply);
  pending_.erase(it);
  if (reply) reply(std::move(answer));
}

void EngineMessenger::cancelPending() {
  // Moved out first because a reply may send again, and that insertion must not disturb the
  // iteration below.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, entry] : pending)
    if (entry.reply) entry.reply(std::nullopt);
}

void EngineMessenger::setMessageHandler(std::string_view channel, BinaryMessageHandler handler) {
  std::string name(channel);
  if (!handler) {
    handlers_.erase(name);
    return;
  }
  handlers_[name] = std::move(handler);
  if (auto it = held_.find(name); it != held_.end() && !it->second.empty()) {
    // Posted, so setMessageHandler returns before the new handler gets its first held message.
    engine_.post([this, name] { drain(name); });
  }
}

void EngineMessenger::deliver(const std::string& channel, std::optional<Bytes> message,
                              BinaryReply reply) {
  auto handler = handlers_.find(channel);
  auto held = held_.find(channel);
  // If A is held and a handler was just set, a B arriving before the drain queues behind A instead
  // of overtaking it.
  if (handler == handlers_.end() || (held != held_.end() && !held->second.empty())) {
    // Held until a handler stands, behind any message held before it.
    held_[channel].push_back({std::move(message), std::move(reply)});
    return;
  }
  // A copy, since the handler may replace or remove itself while it runs.
  auto fn = handler->second;
  fn(std::move(message), std::move(reply));
}

void EngineMessenger::drain(const std::string& channel) {
  for (;;) {
    // Looked up anew each round, as the handler may change both maps; if it unregisters itself,
    // the remaining messages stay held.
    auto held = held_.find(channel);
    auto handler = handlers_.find(channel);
    if (held == held_.end() || held->second.empty() || handler == handlers_.end()) return;
    Held next = std::move(held->second.front());
    held->second.pop_front();
    auto fn = handler->second;
    fn(std::move(next.message), std::move(next.reply));
  }
}

// Platform side.

void PlatformMessenger::send(std::string_view channel, std::optional<Bytes> message,
                             BinaryReply reply) {
  BinaryReply onMain = [reply = std::move(reply)](std::optional<Bytes> answer) {
    if (!reply) return;
    MainQueue::instance().post([reply, answer = std::move(answer)]() { reply(answer); });
  };
  link_->post([name = std::string(channel), message = std::move(message),
               onMain = std::move(onMain)]() mutable {
    static_cast<EngineMessenger&>(Engine::current().messenger())
        .deliver(name, std::move(message), makeOnceReply(std::move(onMain)));
  });
}

void PlatformMessenger::setMessageHandler(std::string_view channel, BinaryMessageHandler handler) {
  handlers_->set(std::string(channel), std::move(handler));
}

}  // namespace tovane
