// Plain requests and the per-thread table of kept responses.
#include "platform/http/kept_table.h"

#include <functional>

#include "platform/http/header_list.h"

namespace platform::http::detail {

namespace {

// Request fields after which the handlers must run: the answer may depend on them.
bool Disqualifies(std::string_view name) {
  // Branching on length first means a name is compared only with listed names of its own size:
  // "Cookie" (6) is tried against two, "Accept" likewise, and a 4-letter name against none.
  switch (name.size()) {
    case 5:
      return EqualFold(name, "Range");
    case 6:
      return EqualFold(name, "Origin") || EqualFold(name, "Expect");
    case 7:
      return EqualFold(name, "Upgrade");
    case 8:
      return EqualFold(name, "If-Match") || EqualFold(name, "If-Range");
    case 14:
      return EqualFold(name, "Content-Length");
    case 13:
      return EqualFold(name, "If-None-Match");
    case 17:
      return EqualFold(name, "If-Modified-Since") || EqualFold(name, "Transfer-Encoding");
    case 19:
      return EqualFold(name, "If-Unmodified-Since");
    default:
      return false;
  }
}

}  // namespace

std::optional<KeptKey> PlainRequestKey(const Request& request) {
  if (request.version != 11 || !request.body.empty() || request.expect_continue) {
    return std::nullopt;
  }
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  // The key only views the request's text, so it must not outlive the request.
  KeptKey key{.target = request.target, .host = {}, .accept_encoding = {}};
  bool plain = true, has_host = false, has_coding = false;
  request.headers.ForEach([&](std::string_view name, std::string_view value) {
    // Once false, plain must stay false: without this, "Range" followed by "Connection:
    // keep-alive" would turn it true again.
    if (!plain) return;
    if (name.size() == 4 && EqualFold(name, "Host")) {
      if (!has_host) key.host = value;
      has_host = true;
    } else if (name.size() == 15 && EqualFold(name, "Accept-Encoding")) {
      if (!has_coding) key.accept_encoding = value;
      has_coding = true;
    } else if (name.size() == 10 && EqualFold(name, "Connection")) {
      // The whole value must match, so "close" or a list such as "keep-alive, Upgrade" rules the
      // request out.
      plain = EqualFold(value, "keep-alive");
    } else if (Disqualifies(name)) {
      plain = false;
    }
  });
  // Host is required, while an absent Accept-Encoding gives the same key as an empty one.
  if (!plain || !has_host) return std::nullopt;
  return key;
}

void KeptTable::Entry::Drop() {
  bytes.reset();
  owner.reset();
}

// At least one slot, since SlotOf takes the hash modulo the count.
KeptTable::KeptTable(std::size_t slots) : entries_(slots == 0 ? 1 : slots) {}

std::size_t KeptTable::Hash(const KeptKey& key) {
  const std::hash<std::string_view> h;
  std::size_t x = h(key.target);
  // The shifts make order matter; a bare XOR would cancel out equal parts.
  x ^= h(key.host) + 0x9e3779b97f4a7c15ULL + (x << 6) + (x >> 2);
  x ^= h(key.accept_encoding) + 0x9e3779b97f4a7c15ULL + (x << 6) + (x >> 2);
  return x;
}

const std::shared_ptr<const ResponseBytes>* KeptTable::Find(const KeptKey& key, std::time_t now) {
  const std::size_t hash = Hash(key);
  Entry& e = SlotOf(hash);
  // Different keys can share a slot: with 256 slots, hashes 3 and 259 both land in slot 3. A
  // mismatch leaves the other key's entry alone.
  if (!e.bytes || e.hash != hash || e.target != key.target || e.host != key.host ||
      e.accept_encoding != key.accept_encoding) {
    return nullptr;
  }
  // The end is exclusive: with until = 100, an entry holds at 99 but not at 100.
  if (!e.Holds(now)) {
    e.Drop();
    return nullptr;
  }
  return &e.bytes;
}

void KeptTable::Put(const KeptKey& key, std::shared_ptr<const ResponseBytes> bytes,
                    std::weak_ptr<const void> owner, std::time_t until) {
  const std::size_t hash = Hash(key);
  Entry& e = SlotOf(hash);
  e.hash = hash;
  // Copies the text, as the key's views may end with the request.
  e.target.assign(key.target);
  e.host.assign(key.host);
  e.accept_encoding.assign(key.accept_encoding);
  e.bytes = std::move(bytes);
  e.owner = std::move(owner);
  e.until = until;
}

// Find drops a stale entry only when its own key is asked for again; this reaches the rest.
void KeptTable::Sweep(std::time_t now) {
  for (Entry& e : entries_) {
    if (e.bytes && !e.Holds(now)) e.Drop();
  }
}

// Counts stale entries too until they are dropped.
std::size_t KeptTable::Size() const {
  std::size_t n = 0;
  for (const Entry& e : entries_) n += e.bytes != nullptr;
  return n;
}

}  // namespace platform::http::detail
