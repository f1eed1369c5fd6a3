#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tovane {

// A thread that runs posted operations one at a time, in the order posted. A failing
// operation ends itself only. The destructor runs what is still queued, then joins.
//
// post never blocks: it links the operation onto a lock-free list, so a poster never waits
// for the queue's thread or for another poster, however busy they are.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> fn);
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Node {
    std::function<void()> fn;
    // The operation posted before this one, on the list; not owned: whoever holds the list
    // frees its nodes one by one.
    Node* next = nullptr;
  };

  void push(Node* node);
  void serve();

  // The operations posted and not yet taken, newest first.
  std::atomic<Node*> posted_{nullptr};
  bool stopping_ = false;  // touched by the queue's thread only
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
