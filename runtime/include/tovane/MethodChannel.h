#pragma once

// A named method channel with the standard method codec.

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tovane/BinaryMessenger.h"
#include "tovane/MethodCall.h"
#include "tovane/Task.h"

namespace tovane {

// The answer to one method call. The first of `success`, `error` or `notImplemented`
// counts; later ones are ignored. A result dropped without an answer answers "not
// implemented". Copies share one answer.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply);
  void success(const boost::json::value& value = nullptr) const;
  void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const boost::json::value& details = nullptr) const;
  void notImplemented() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

  MethodChannel(BinaryMessenger& messenger, std::string name)
      : messenger_(&messenger), name_(std::move(name)) {}

  const std::string& name() const noexcept { return name_; }

  // Calls `method` on the other side and waits for the answer, on the engine loop. Yields
  // the success value; throws `PlatformError` for an error answer, `NotImplementedError`
  // when the other side has no handler or does not implement the method, and `CodecError`
  // when the arguments cannot be encoded or the answer cannot be decoded.
  Task<boost::json::value> invokeMethod(std::string method, boost::json::value arguments) const;

  // Installs the call handler on this side. A call that cannot be decoded is answered
  // with an error.
  void setMethodCallHandler(Handler handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace tovane
