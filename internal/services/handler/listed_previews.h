#pragma once
// The previews a public list page shows (the main page, a tag page): the whole list when
// PAGE_SIZE is 0, else one page of it (paging.h) with the links between the pages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/interfaces/article_repository.h"
#include "internal/models/article.h"
#include "platform/error/error.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

struct ListedPreviews {
  std::vector<models::ArticlePreview> previews;
  // Without a page size none; else the record templates read as "pages": PagingValue's
  // fields (Current, Count, Prev, Next, Links) and Total, the previews of the whole list.
  std::optional<platform::tmpl::Value> pages;
};

using ReadWholeList = std::function<platform::error::Result<std::vector<models::ArticlePreview>>()>;
using ReadListPage = std::function<platform::error::Result<interfaces::PreviewPage>(
    std::int64_t limit, std::int64_t offset)>;

// The page of a list that the request asks for (paging.h), 1 when `size` is 0 (without pages
// the parameter means nothing); a malformed number is the framework's not-found error.
platform::error::Result<std::int64_t> ListPageOf(const platform::http::Ctx& ctx, std::int64_t size);

// The address of page `page` of the list whose first page is `path`: "path?page=N", or `path`
// itself for page 1. Also the page's canonical address (after the origin).
std::string ListPageURL(const std::string& path, std::int64_t page);

// With `size` 0, `whole()`; else page `page` of `size` previews through `read_page`, linked
// to the other pages of the list whose first page is `path`. The read's error is returned
// unchanged; a page past the last one is the framework's not-found error.
platform::error::Result<ListedPreviews> ReadListed(std::int64_t size, std::int64_t page,
                                                   const std::string& path,
                                                   const ReadWholeList& whole,
                                                   const ReadListPage& read_page);

}  // namespace blog::services::handler
