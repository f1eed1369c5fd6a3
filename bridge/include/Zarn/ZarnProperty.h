#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace zarn {

// One property of a bridge record: unset, or a value of type T, read and written whole under
// a lock of its own. A reader on another thread sees either the old or the new value, never a
// torn one. No lock spans two properties.
template <class T>
class ZarnProperty {
 public:
  ZarnProperty() = default;
  ZarnProperty(const ZarnProperty&) = delete;
  ZarnProperty& operator=(const ZarnProperty&) = delete;

  // A copy of the held value; none while the property is unset.
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Replaces the held value; none unsets the property. The previous value is released after
  // the lock is let go.
  void set(std::optional<T> value) {
    {
      std::lock_guard lock(mutex_);
      value_.swap(value);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace zarn
