#pragma once
// A cache of shared, immutable values bounded by the bytes they hold: when a new entry would
// pass the bound, the least recently used entries are dropped until it fits.
//
//   platform::lru::SizedLRU<Picture> pictures(64 << 20);
//   pictures.Put(hash, picture, picture->bytes.size());
//   if (auto p = pictures.Get(hash)) Send(*p);
//
// Safe for any number of threads at once: one mutex guards the entries and is held only for
// the map and list operations (never while a value is made or used). A value handed out stays
// alive for its holder after it has been dropped from the cache.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace platform::lru {

template <typename V>
class SizedLRU {
 public:
  explicit SizedLRU(std::size_t capacity) : capacity_(capacity) {}
  SizedLRU(const SizedLRU&) = delete;
  SizedLRU& operator=(const SizedLRU&) = delete;

  // The value under `key`, which becomes the most recently used; null when there is none.
  std::shared_ptr<const V> Get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->value;
  }

  // Keeps `value` under `key` as the most recently used entry, counted as `size` bytes,
  // replacing an entry of that key. A value larger than the whole capacity is not kept (and
  // an older entry of its key is dropped).
  void Put(const std::string& key, std::shared_ptr<const V> value, std::size_t size) {
    std::lock_guard lock(mutex_);
    EraseLocked(key);
    if (size > capacity_) return;
    while (held_ + size > capacity_) {
      held_ -= entries_.back().size;
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
    entries_.push_front(Entry{key, std::move(value), size});
    index_[key] = entries_.begin();
    held_ += size;
  }

  // Drops the entry under `key`, if any.
  void Erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    EraseLocked(key);
  }

  // Drops every entry whose key starts with `prefix` (all that belong to one thing). Walks
  // every entry: for rare removals, not for the request path. The values are released
  // outside the lock, as by Clear.
  void ErasePrefix(std::string_view prefix) {
    Entries dropped;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (std::string_view(it->key).starts_with(prefix)) {
        held_ -= it->size;
        index_.erase(it->key);
        dropped.splice(dropped.end(), entries_, it);
      }
      it = next;
    }
  }

  // Drops every entry. The values are released outside the lock, by their last holder.
  void Clear() {
    Entries dropped;
    {
      std::lock_guard lock(mutex_);
      index_.clear();
      dropped.swap(entries_);
      held_ = 0;
    }
  }

  // The bytes held now (the sum of the kept entries' sizes) and the number of entries.
  std::size_t Bytes() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const V> value;
    std::size_t size;
  };
  using Entries = std::list<Entry>;

  void EraseLocked(const std::string& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return;
    held_ -= found->second->size;
    entries_.erase(found->second);
    index_.erase(found);
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Entries entries_;  // most recently used first
  std::unordered_map<std::string, typename Entries::iterator> index_;
  std::size_t held_ = 0;
};

}  // namespace platform::lru
