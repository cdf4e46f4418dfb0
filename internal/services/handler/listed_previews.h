#pragma once
// The previews a list page shows (the main page, a tag page): the whole list when PAGE_SIZE
// is 0, else one page of it with the page's place among the list's pages (paging.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/interfaces/article_repository.h"
#include "internal/models/article.h"
#include "internal/services/handler/paging.h"
#include "platform/error/error.h"

namespace blog::services::handler {

struct ListedPreviews {
  std::vector<models::ArticlePreview> previews;
  std::optional<Pages> pages;  // none without a page size
};

using ReadWholeList = std::function<platform::error::Result<std::vector<models::ArticlePreview>>()>;
using ReadListPage = std::function<platform::error::Result<interfaces::PreviewPage>(
    std::int64_t limit, std::int64_t offset)>;

// With `size` 0, `whole()`; else page `number` of `size` previews through `page`, placed
// among the pages of the list at `base`. The read's error is returned unchanged; a page past
// the last one is the framework's not-found error.
platform::error::Result<ListedPreviews> ReadListed(std::int64_t size, std::int64_t number,
                                                   std::string base, const ReadWholeList& whole,
                                                   const ReadListPage& page);

}  // namespace blog::services::handler
