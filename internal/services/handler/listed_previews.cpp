/*
 * Turns a page number and a page size into one slice of a preview list, with the links to the
 * other pages. A handler first gets its number from ListPageOf and then hands it to ReadListed; a
 * size of 0 turns paging off in both, so they must be given the same size.
 */
#include "internal/services/handler/listed_previews.h"

#include "internal/services/handler/paging.h"
#include "internal/services/handler/view_values.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;

Result<std::int64_t> ListPageOf(const platform::http::Ctx& ctx, std::int64_t size) {
  if (size == 0) return 1;
  const auto page = RequestedPage(ctx);
  if (!page) return Fail(platform::http::ErrNotFound());
  return *page;
}

std::string ListPageURL(const std::string& path, std::int64_t page) {
  // Page 1 passes an empty value, so the first page keeps a single address.
  return WithQuery(path, {{"page", page > 1 ? std::to_string(page) : ""}});
}

Result<ListedPreviews> ReadListed(std::int64_t size, std::int64_t page, const std::string& path,
                                  const ReadWholeList& whole, const ReadListPage& read_page) {
  if (size == 0) {
    auto previews = whole();
    if (!previews) return Fail(previews.error());
    return ListedPreviews{.previews = std::move(*previews), .pages = std::nullopt};
  }
  // The offset skips the pages before this one: page 3 of size 10 starts at row 20.
  auto read = read_page(size, (page - 1) * size);
  if (!read) return Fail(read.error());
  // A page past the end reads no row and so no count: the count of one page, which it is past.
  const std::int64_t count = PageCount(read->total, size);
  if (page > count) return Fail(platform::http::ErrNotFound());
  const auto url = [&](std::int64_t n) { return ListPageURL(path, n); };
  return ListedPreviews{.previews = std::move(read->previews),
                        .pages = WithField(PagingValue(page, count, url), "Total", read->total)};
}

}  // namespace blog::services::handler
