/*
 * Gathers edits in call order and, in Apply, sorts pointers to them by position and copies the
 * original's untouched stretches between them.
 */
#include "platform/html/edits.h"

#include <algorithm>

namespace platform::html {

void Edits::Insert(std::size_t at, std::string text) {
  edits_.push_back(Edit{at, at, std::move(text)});
}

void Edits::Replace(std::size_t begin, std::size_t end, std::string text) {
  edits_.push_back(Edit{begin, end, std::move(text)});
}

std::string Edits::Apply(std::string_view original) const {
  std::vector<const Edit*> order;
  order.reserve(edits_.size());
  std::size_t added = 0;
  for (const Edit& e : edits_) {
    order.push_back(&e);
    added += e.text.size();
  }
  // By position; at one position insertions (empty ranges) first, each kind in its order.
  std::stable_sort(order.begin(), order.end(), [](const Edit* a, const Edit* b) {
    if (a->begin != b->begin) return a->begin < b->begin;
    return a->end == a->begin && b->end != b->begin;
  });
  std::string out;
  out.reserve(original.size() + added);
  std::size_t copied = 0;
  for (const Edit* e : order) {
    // After a replacement of [0, 4) copied is 4: an insertion at 3 is dropped, one at 4 is kept.
    // The check also keeps the subtraction below from wrapping.
    if (e->begin < copied || e->end < e->begin || e->end > original.size()) continue;
    out.append(original.substr(copied, e->begin - copied));
    out.append(e->text);
    copied = e->end;
  }
  out.append(original.substr(copied));
  return out;
}

}  // namespace platform::html
