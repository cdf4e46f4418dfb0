#pragma once
// One I/O thread's memory of kept responses (kept_response.h): which plain request is answered
// with which bytes, and for how long. Private to platform/http; touched on its thread only.

#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/exchange.h"
#include "platform/http/kept_response.h"

namespace platform::http::detail {

// What tells plain requests apart: the target as sent, Host and Accept-Encoding (first values).
struct KeptKey {
  std::string_view target;
  std::string_view host;
  std::string_view accept_encoding;
};

// The key of a plain request (see kept_response.h), or nullopt for any other request. Reads
// the fields once, without allocating.
std::optional<KeptKey> PlainRequestKey(const Request& request);

class KeptTable {
 public:
  // Room for `slots` entries; a new entry takes the place of the one in its slot.
  explicit KeptTable(std::size_t slots = 256);

  // The bytes for `key` if they still hold at `now` (seconds since the epoch), else null (an
  // entry found out of date is dropped). No allocation, and no change of the bytes' use count:
  // the pointer is good until the table is next changed on this thread; a caller that holds
  // the bytes past that copies the shared pointer.
  const std::shared_ptr<const ResponseBytes>* Find(const KeptKey& key, std::time_t now);
  // Remembers `bytes` for `key` while `owner` lives and until `until`.
  void Put(const KeptKey& key, std::shared_ptr<const ResponseBytes> bytes,
           std::weak_ptr<const void> owner, std::time_t until);
  // Drops every entry out of date at `now`, so that their bytes are not held for long.
  void Sweep(std::time_t now);
  std::size_t Size() const;

 private:
  struct Entry {
    std::size_t hash = 0;
    std::string target, host, accept_encoding;
    std::shared_ptr<const ResponseBytes> bytes;  // null: the slot is free
    std::weak_ptr<const void> owner;
    std::time_t until = 0;
    bool Holds(std::time_t now) const { return bytes && now < until && !owner.expired(); }
    void Drop();
  };
  static std::size_t Hash(const KeptKey& key);
  Entry& SlotOf(std::size_t hash) { return entries_[hash % entries_.size()]; }
  std::vector<Entry> entries_;
};

}  // namespace platform::http::detail
