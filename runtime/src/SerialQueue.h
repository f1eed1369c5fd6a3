#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tovane {

// A thread that runs posted operations one at a time, in the order posted. A failing
// operation ends itself only. The destructor runs what is still queued, then joins.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> fn);
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Hands `fn` to `post` and waits until it has run; a failure of `fn` is rethrown here.
template <class Post>
void postAndWait(Post&& post, const std::function<void()>& fn) {
  // Shared, so the promise outlives the other thread's use of it.
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  post([&fn, done] {
    try {
      fn();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  result.get();
}

}  // namespace tovane
