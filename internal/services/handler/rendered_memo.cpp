/*
 * Holds rendered pages in a thread-local table keyed by the address of their render map, so a page
 * kept on one thread is not found on another. There is one entry per map: keeping it under a
 * second template name replaces the first.
 */
#include "internal/services/handler/rendered_memo.h"

#include <unordered_map>

namespace blog::services::handler {

namespace {

struct Entry {
  std::shared_ptr<const platform::tmpl::Value> map;  // keeps the key's address its own
  std::string name;
  std::string bytes;
  RenderedMemo::Clock::time_point until;
};

struct ThreadMemo {
  std::unordered_map<const platform::tmpl::Value*, Entry> entries;
  std::size_t bytes = 0;
};

ThreadMemo& Mine() {
  thread_local ThreadMemo memo;
  return memo;
}

}  // namespace

const std::string* RenderedMemo::Find(const std::shared_ptr<const platform::tmpl::Value>& map,
                                      std::string_view name, Clock::time_point now) {
  ThreadMemo& memo = Mine();
  const auto it = memo.entries.find(map.get());
  if (it == memo.entries.end() || it->second.name != name || it->second.until <= now) {
    return nullptr;
  }
  // Points into this thread's table, so it must not be used after a later Keep, which may replace
  // or clear the entry.
  return &it->second.bytes;
}

void RenderedMemo::Keep(std::shared_ptr<const platform::tmpl::Value> map, std::string_view name,
                        std::string bytes, Clock::time_point now) {
  ThreadMemo& memo = Mine();
  if (bytes.size() > kBudgetBytes) return;
  if (memo.bytes + bytes.size() > kBudgetBytes) {
    // Over the budget: start afresh rather than track ages; a page costs one render to return.
    memo.entries.clear();
    memo.bytes = 0;
  }
  Entry& entry = memo.entries[map.get()];
  // Takes off what the entry held before, zero for a new one: replacing 300 bytes with 500 adds
  // 200.
  memo.bytes = memo.bytes - entry.bytes.size() + bytes.size();
  entry = Entry{std::move(map), std::string(name), std::move(bytes), now + kLifetime};
}

}  // namespace blog::services::handler
