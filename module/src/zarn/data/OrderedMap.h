#pragma once

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zarn {

// A map from text keys to values of type V that keeps insertion order and finds a key in
// constant expected time.
//
// Iteration visits the entries in the order in which their keys were first inserted. Each
// entry exposes `key` and `value`, so `for (const auto& [key, value] : map)` works. Values
// can be changed in place (through find(), modify() or an iterated entry) without moving the
// entry; keys never change once inserted.
//
// Copying an OrderedMap copies every value.
template <class V>
class OrderedMap {
 public:
  struct Entry {
    std::string key;
    // Not part of any index, so it may change while the entry is held by the container.
    mutable V value;
  };

 private:
  struct TextHash {
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  struct TextEqual {
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  using Container = boost::multi_index_container<
      Entry,
      boost::multi_index::indexed_by<
          boost::multi_index::sequenced<>,
          boost::multi_index::hashed_unique<
              boost::multi_index::member<Entry, std::string, &Entry::key>, TextHash, TextEqual>>>;

 public:
  using const_iterator = typename Container::const_iterator;

  // Entries in insertion order.
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The value under `key`, or nullptr when there is none. The pointer stays valid until the
  // map is destroyed or assigned to.
  const V* find(std::string_view key) const {
    const auto& byKey = entries_.template get<1>();
    auto it = byKey.find(key);
    return it == byKey.end() ? nullptr : &it->value;
  }
  V* find(std::string_view key) {
    const auto& byKey = entries_.template get<1>();
    auto it = byKey.find(key);
    return it == byKey.end() ? nullptr : &it->value;
  }

  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Sets the value under `key`. A new key goes to the end of the order; an existing key keeps
  // its position and gets the new value. Returns true when the key was new.
  bool insert_or_assign(std::string key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return false;
    }
    entries_.push_back(Entry{std::move(key), std::move(value)});
    return true;
  }

  // Calls `change(V&)` on the value under `key`, in place. Returns false, calling nothing,
  // when there is no such key.
  template <class F>
  bool modify(std::string_view key, F&& change) {
    V* value = find(key);
    if (value == nullptr) return false;
    std::forward<F>(change)(*value);
    return true;
  }

 private:
  Container entries_;
};

}  // namespace zarn
