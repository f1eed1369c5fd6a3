#pragma once

// Eager coroutine tasks for code that runs on an engine's event loop.
//
// A `Task<T>` starts running the moment it is called and runs synchronously until its
// first real wait; only then does control return to the caller. So an operation that
// never waits has made all of its changes before the caller's next line, and an
// operation started without waiting (`spawn`) has made every change that precedes its
// first wait.
//
// Awaiting a task (`co_await task`) suspends the awaiting coroutine until the task
// finishes and then yields its value or rethrows its failure. A task that is dropped
// before it finishes keeps running on its own and frees itself at its end; its failure,
// if any, is dropped. Tasks are not thread-safe: create, await and drop them on one
// thread (the engine loop).

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovane {

template <class T>
class Task;

namespace detail {

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool done = false;
  bool detached = false;

  std::suspend_never initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  template <class Promise>
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
      auto& p = h.promise();
      p.done = true;
      if (p.continuation) return p.continuation;
      if (p.detached) h.destroy();
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
};

template <class T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  FinalAwaiter<TaskPromise> final_suspend() noexcept { return {}; }
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object() noexcept;
  FinalAwaiter<TaskPromise> final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { release(); }

  // True once the task has run to its end (with a value or a failure).
  bool done() const noexcept { return !handle_ || handle_.promise().done; }

  bool await_ready() const noexcept { return done(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
  }
  T await_resume() { return handle_.promise().take(); }

  // Lets the task run on by itself; a failure it ends with is dropped.
  void detach() noexcept { release(); }

 private:
  void release() noexcept {
    if (!handle_) return;
    auto h = std::exchange(handle_, {});
    if (h.promise().done) {
      h.destroy();
    } else {
      h.promise().detached = true;
    }
  }

  Handle handle_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

// Starts an operation without waiting for it: the operation has already run up to its
// first wait when this returns; whatever failure it later ends with is dropped and never
// reaches the caller or the loop.
template <class T>
void spawn(Task<T>&& task) noexcept {
  task.detach();
}

// Awaits `task` while holding `keep`, so that the object an operation runs on stays alive
// until the operation ends, even when its owner has let go of it.
template <class T, class Keep>
Task<T> holding(std::shared_ptr<Keep> keep, Task<T> task) {
  (void)keep;
  co_return co_await task;
}

}  // namespace tovane
