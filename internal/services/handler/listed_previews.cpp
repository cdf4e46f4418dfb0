#include "internal/services/handler/listed_previews.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;

Result<ListedPreviews> ReadListed(std::int64_t size, std::int64_t number, std::string base,
                                  const ReadWholeList& whole, const ReadListPage& page) {
  if (size == 0) {
    auto previews = whole();
    if (!previews) return Fail(previews.error());
    return ListedPreviews{.previews = std::move(*previews), .pages = std::nullopt};
  }
  auto read = page(size, Offset(number, size));
  if (!read) return Fail(read.error());
  auto pages = PagesOf(std::move(base), number, read->total, size);
  if (!pages) return Fail(pages.error());
  return ListedPreviews{.previews = std::move(read->previews), .pages = std::move(*pages)};
}

}  // namespace blog::services::handler
