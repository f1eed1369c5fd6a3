#pragma once

// Awaiting work that finishes outside the engine loop (another thread, the platform).
//
//   auto start = [](Resolver<T> r) { startSomething(std::move(r)); };
//   T value = co_await waitFor<T>(std::move(start));
//
// Name a lambda before the co_await instead of writing it inside the co_await expression:
// GCC 12 destroys a lambda temporary with captures that stands in a co_await expression
// twice.
//
// `start` runs at once with a resolver; whoever finishes the work calls `resolve` or
// `reject` once, from any thread. The awaiting step then resumes on the engine loop that
// awaited. The engine's loop is kept alive until the resolver has been used or dropped;
// a resolver dropped unused rejects with `std::runtime_error("abandoned")`.

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tovane/Engine.h"

namespace tovane {

namespace detail {
template <class T>
struct CompletionState {
  Engine* engine = nullptr;
  WorkToken token;
  std::coroutine_handle<> waiter;
  std::optional<T> value;
  std::exception_ptr error;
  std::atomic<bool> settled{false};

  void finish(std::optional<T> v, std::exception_ptr e,
              const std::shared_ptr<CompletionState>& self) {
    if (settled.exchange(true)) return;
    value = std::move(v);
    error = e;
    Engine* target = engine;
    WorkToken hold = std::move(token);
    target->post([self] { self->waiter.resume(); });
  }
};

template <class T>
struct ResolverCore {
  explicit ResolverCore(std::shared_ptr<CompletionState<T>> s) : state(std::move(s)) {}
  ResolverCore(const ResolverCore&) = delete;
  ResolverCore& operator=(const ResolverCore&) = delete;
  std::shared_ptr<CompletionState<T>> state;
  ~ResolverCore() {
    if (state && !state->settled.load())
      state->finish(std::nullopt, std::make_exception_ptr(std::runtime_error("abandoned")), state);
  }
};
}  // namespace detail

template <class T>
class Resolver {
 public:
  explicit Resolver(std::shared_ptr<detail::CompletionState<T>> state)
      : core_(std::make_shared<detail::ResolverCore<T>>(std::move(state))) {}

  void resolve(T value) const { core_->state->finish(std::move(value), nullptr, core_->state); }
  void reject(std::exception_ptr error) const {
    core_->state->finish(std::nullopt, error, core_->state);
  }

 private:
  std::shared_ptr<detail::ResolverCore<T>> core_;
};

template <class T, class Start>
class CompletionAwaiter {
 public:
  explicit CompletionAwaiter(Start start) : start_(std::move(start)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    state_ = std::make_shared<detail::CompletionState<T>>();
    state_->engine = &Engine::current();
    state_->token = state_->engine->keepAlive();
    state_->waiter = h;
    start_(Resolver<T>(state_));
  }
  T await_resume() {
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->value);
  }

 private:
  Start start_;
  std::shared_ptr<detail::CompletionState<T>> state_;
};

template <class T, class Start>
CompletionAwaiter<T, Start> waitFor(Start start) {
  return CompletionAwaiter<T, Start>(std::move(start));
}

// Runs `fn` on the engine's worker thread and resumes with its result on the loop.
template <class Fn>
auto runBlocking(Fn fn) {
  using R = decltype(fn());
  static_assert(!std::is_void_v<R>, "return a value (e.g. bool) from blocking work");
  return waitFor<R>([fn = std::move(fn)](Resolver<R> r) mutable {
    Engine::current().postBlocking([fn = std::move(fn), r]() mutable {
      try {
        r.resolve(fn());
      } catch (...) {
        r.reject(std::current_exception());
      }
    });
  });
}

}  // namespace tovane
