#include "SerialQueue.h"

#include <utility>

namespace tovane {

SerialQueue::SerialQueue() : thread_([this] { serve(); }) {}

SerialQueue::~SerialQueue() {
  // Queued last, so everything posted before it still runs.
  push(new Node{[this] { stopping_ = true; }});
  thread_.join();
  // Posted while the queue was ending: dropped, not run.
  for (Node* node = posted_.exchange(nullptr); node != nullptr;) {
    std::unique_ptr<Node> dropped(node);
    node = node->next;
  }
}

void SerialQueue::post(std::function<void()> fn) {
  push(new Node{std::move(fn)});
}

void SerialQueue::push(Node* node) {
  // Once linked, the node belongs to the queue's thread: only `previous` is read after.
  Node* previous = posted_.load(std::memory_order_relaxed);
  do {
    node->next = previous;
  } while (!posted_.compare_exchange_weak(previous, node, std::memory_order_release,
                                          std::memory_order_relaxed));
  // Only a post onto an empty list can find the queue's thread asleep (it sleeps only after
  // taking the list empty): the others need no wake-up call.
  if (previous == nullptr) posted_.notify_one();
}

void SerialQueue::serve() {
  while (!stopping_) {
    posted_.wait(nullptr, std::memory_order_acquire);
    // Take every posted operation at once and run them oldest first.
    Node* newestFirst = posted_.exchange(nullptr, std::memory_order_acquire);
    std::unique_ptr<Node> oldest;
    while (newestFirst != nullptr) {
      Node* next = newestFirst->next;
      newestFirst->next = oldest.release();
      oldest.reset(newestFirst);
      newestFirst = next;
    }
    while (oldest) {
      try {
        oldest->fn();
      } catch (...) {
        // A failing operation ends itself only; the queue goes on.
      }
      oldest.reset(std::exchange(oldest->next, nullptr));
    }
  }
}

}  // namespace tovane
