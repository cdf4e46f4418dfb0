/*
 * Keeps header names and values back to back in one arena, with an entry of offsets and lengths
 * per field. Offsets stay right when the arena reallocates, but a view from Get does not survive
 * that. Removal only marks an entry dead, and lookups pass over dead ones.
 */
#include "platform/http/header_list.h"

namespace platform::http::detail {

namespace {
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Clearing keeps capacity, so an oversized buffer is swapped with an empty temporary that frees
// it. Each buffer is measured against the limit separately, in bytes.
void HeaderList::Release(std::size_t keep_bytes) {
  Clear();
  if (arena_.capacity() > keep_bytes) std::string().swap(arena_);
  if (entries_.capacity() * sizeof(Entry) > keep_bytes) std::vector<Entry>().swap(entries_);
}

void HeaderList::Add(std::string_view name, std::string_view value) {
  Entry e;
  // Each offset is read before its append: "Host" and "a" in an empty list give name 0,4 and value
  // 4,1.
  e.name_off = static_cast<std::uint32_t>(arena_.size());
  e.name_len = static_cast<std::uint32_t>(name.size());
  arena_.append(name);
  e.value_off = static_cast<std::uint32_t>(arena_.size());
  e.value_len = static_cast<std::uint32_t>(value.size());
  arena_.append(value);
  e.live = true;
  entries_.push_back(e);
}

void HeaderList::Set(std::string_view name, std::string_view value) {
  // The replaced field moves to the end of the order.
  Remove(name);
  Add(name, value);
}

void HeaderList::Remove(std::string_view name) {
  // Dead entries keep their bytes until Clear; a response sets few headers.
  for (Entry& e : entries_) {
    if (e.live && EqualFold(View(e.name_off, e.name_len), name)) e.live = false;
  }
}

std::string_view HeaderList::Get(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (e.live && EqualFold(View(e.name_off, e.name_len), name)) {
      return View(e.value_off, e.value_len);
    }
  }
  return {};
}

bool HeaderList::Has(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (e.live && EqualFold(View(e.name_off, e.name_len), name)) return true;
  }
  return false;
}

}  // namespace platform::http::detail
