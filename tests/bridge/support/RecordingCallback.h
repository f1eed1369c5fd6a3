#pragma once

// A host callback object for tests: records every call with the record it was given, as
// the JSON object the record writes back, and lets a test wait for calls.

#include <Zarn/ZarnCallbackHandler.h>

#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zarn::test {

class RecordingCallback : public ZarnCallbackHandler {
 public:
  struct Call {
    std::string operation;  // "onInitialized", "onDataLoaded" or "onComplete"
    boost::json::object data;
  };

  void onInitialized(std::shared_ptr<ZarnFeaturesData> data) override {
    record("onInitialized", data->convertObjectToDictionary());
  }
  void onDataLoaded(std::shared_ptr<ZarnFeaturesData> data) override {
    record("onDataLoaded", data->convertObjectToDictionary());
  }
  void onComplete(std::shared_ptr<ZarnCompletionData> data) override {
    record("onComplete", data->convertObjectToDictionary());
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) names.push_back(call.operation);
    return names;
  }
  // Waits until at least `count` calls have arrived.
  bool waitForCalls(std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }

 private:
  void record(std::string operation, boost::json::object data) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({std::move(operation), std::move(data)});
    }
    arrived_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Call> calls_;
};

}  // namespace zarn::test
