/*
 * Puts method calls on top of a BinaryMessenger: invokeMethod encodes a call, awaits the reply and
 * decodes its envelope, while the handler side decodes a call and passes it on with a
 * MethodResult. Copies of a MethodResult share one State, whose flag lets the first answer through
 * and drops later ones. A nullopt reply stands for "not implemented".
 */
#include "tovane/MethodChannel.h"

#include <atomic>

#include "tovane/Completion.h"
#include "tovane/StandardMethodCodec.h"

namespace tovane {

struct MethodResult::State {
  explicit State(BinaryReply r) : reply(std::move(r)) {}
  ~State() {
    // When the last owner goes without having answered, the caller still gets a nullopt reply
    // instead of waiting on.
    if (!answered.exchange(true) && reply) reply(std::nullopt);
  }
  // The exchange tests and sets in one step, so of two threads answering at once just one gets
  // true.
  bool claim() { return !answered.exchange(true); }
  BinaryReply reply;
  std::atomic<bool> answered{false};
};

MethodResult::MethodResult(BinaryReply reply) : state_(std::make_shared<State>(std::move(reply))) {}

void MethodResult::success(const boost::json::value& value) const {
  if (state_->claim()) state_->reply(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const boost::json::value& details) const {
  if (state_->claim())
    state_->reply(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() const {
  if (state_->claim()) state_->reply(std::nullopt);
}

Task<boost::json::value> MethodChannel::invokeMethod(std::string method,
                                                     boost::json::value arguments) const {
  // Nothing reads `this` after these two copies, so the channel object may go away while the reply
  // is awaited.
  BinaryMessenger* messenger = messenger_;
  std::string channel = name_;
  // `method` is copied, not moved, because decoding the reply needs it again.
  Bytes message = StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
  auto start = [&](Resolver<std::optional<Bytes>> r) {
    messenger->send(channel, std::move(message),
                    [r](std::optional<Bytes> answer) { r.resolve(std::move(answer)); });
  };
  auto reply = co_await waitFor<std::optional<Bytes>>(std::move(start));
  co_return StandardMethodCodec::decodeEnvelope(reply, channel, method);
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](std::optional<Bytes> message, BinaryReply reply) {
        MethodResult result(std::move(reply));
        MethodCall call;
        // Covers decoding only: a missing or malformed message is answered with "bad-call", while
        // an exception from the handler goes on to whoever delivered the message.
        try {
          if (!message) throw CodecError("empty method call");
          call = StandardMethodCodec::decodeMethodCall(*message);
        } catch (const CodecError& e) {
          result.error("bad-call", std::string(e.what()));
          return;
        }
        handler(call, result);
      });
}

}  // namespace tovane
