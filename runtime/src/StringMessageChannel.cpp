/*
 * Carries optional text over a binary messenger by encoding on the way out and wrapping callbacks
 * so that they decode on the way in.
 */
#include "tovane/StringMessageChannel.h"

#include "tovane/CodecError.h"
#include "tovane/StringCodec.h"

namespace tovane {

void StringMessageChannel::send(const std::optional<std::string>& message,
                                ReplyCallback reply) const {
  // Stays empty when the caller wants no reply, so the messenger can tell.
  BinaryReply binaryReply;
  if (reply) {
    binaryReply = [reply = std::move(reply)](std::optional<Bytes> answer) {
      std::optional<std::string> text;
      try {
        text = StringCodec::decode(answer);
      } catch (const CodecError&) {
        // An undecodable answer reaches the caller as null rather than as an exception inside the
        // messenger.
        text.reset();
      }
      reply(std::move(text));
    };
  }
  messenger_->send(name_, StringCodec::encode(message), std::move(binaryReply));
}

void StringMessageChannel::setMessageHandler(Handler handler) const {
  // Wrapping an empty handler would make a callable that throws when invoked; passing on an empty
  // one keeps its meaning.
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](std::optional<Bytes> message, BinaryReply reply) {
        std::optional<std::string> text;
        try {
          text = StringCodec::decode(message);
        } catch (const CodecError&) {
          // Bytes that are not UTF-8 carry no text: the handler sees null and answers.
          text.reset();
        }
        reply(StringCodec::encode(handler(std::move(text))));
      });
}

}  // namespace tovane
