#pragma once
// Lists shown a page at a time: the page a request asks for with `?page=N`, and the links
// between the pages for the templates. Page 1 is the list's address without the parameter.
// Pure functions; any thread may call them.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

// The page number of the query parameter "page": 1 when the request has none; nullopt when
// it is not a page number (decimal digits of a number from 1 up, no sign, no leading zero, at
// most 9 digits), which the caller answers with the not-found page.
std::optional<std::int64_t> RequestedPage(const platform::http::Ctx& ctx);

// How many pages `total` items fill at `size` items a page (size > 0); an empty list is one
// page (it shows that there is nothing).
std::int64_t PageCount(std::int64_t total, std::int64_t size);

// `path` with the query parameters in order, names as given and values percent-encoded (all
// but ASCII letters, digits and "-._~"); parameters with an empty value are left out.
//   WithQuery("/search", {{"q", "кот и пёс"}, {"page", "2"}}) == "/search?q=%D0%BA...&page=2"
std::string WithQuery(std::string_view path,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> params);

// The paging of page `current` of `count` for a template: a record with
//   Current, Count   the numbers;
//   Prev, Next       the addresses of the neighbouring pages, empty at either end;
//   Links            the pages offered by number: the first, the last and those within two of
//                    the current one, each {Number, URL, Current}, and {Gap: true} where
//                    numbers are left out (Number 0, URL empty).
// `url(n)` makes the address of page n. A list of one page has no Prev, Next or Links.
platform::tmpl::Value PagingValue(std::int64_t current, std::int64_t count,
                                  const std::function<std::string(std::int64_t)>& url);

// The cache key of page `page` of a list whose first page is cached under `key`: `key` itself
// for page 1, else `key` and "?page=N" (a key's own text is made of a path and has no "?").
std::string ListPageKey(std::string key, std::int64_t page);

}  // namespace blog::services::handler
