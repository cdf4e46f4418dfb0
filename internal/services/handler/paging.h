#pragma once
// Pages of a list (the main page, a tag page, search results): PAGE_SIZE items each, the page
// chosen by the query parameter "page". Page 1 is the list's own address, without the
// parameter; page N > 1 is the address with "?page=N" (or "&page=N" after a query of its own),
// which is also its canonical address and part of its cache key.
//
//   auto number = RequestedPage(ctx);                 // 404 for "?page=x"
//   if (!number) return Fail(number.error());
//   ... read PAGE_SIZE items from (number - 1) * PAGE_SIZE on, and how many there are ...
//   auto pages = PagesOf("/tag/news", *number, total, page_size);
//   if (!pages) return Fail(pages.error());          // 404 past the last page
//   map["pages"] = ToValue(*pages);                     // _pager.html and the layout read it
//
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

// The page a request asks for: 1 without the parameter "page", N for "page=N" with N a
// decimal number from 1 on, written without sign or leading zeros ("page=1" is page 1 too).
// Anything else (empty, "0", "02", "x", a number beyond 64 bits) is the framework's not-found
// error: such an address names no page.
platform::error::Result<std::int64_t> RequestedPage(const platform::http::Ctx& ctx);

// The address of page `number` of the list at `base` (a path, possibly with a query of its
// own): `base` itself for page 1.
std::string PageURL(std::string_view base, std::int64_t number);

// The cache key of page `number` of the list cached under `key`: `key` itself for page 1,
// else `key` followed by "?page=N" (a key's own text holds no "?": it is made of a path).
std::string ListPageKey(std::string key, std::int64_t number);

// Where a list page stands among the pages of its list.
struct Pages {
  std::string base;         // the list's address (page 1)
  std::int64_t number = 1;  // this page, from 1
  std::int64_t count = 1;   // pages in the list, at least 1 (an empty list has one page)
  std::int64_t total = 0;   // items in the list
  std::int64_t size = 0;    // items per page
};

// The place of page `number` in a list of `total` items shown `size` a page (size > 0); the
// framework's not-found error for a page past the last one (page 1 always exists).
platform::error::Result<Pages> PagesOf(std::string base, std::int64_t number, std::int64_t total,
                                       std::int64_t size);

// The first item of the page, counting from 0.
inline std::int64_t Offset(std::int64_t number, std::int64_t size) {
  return (number - 1) * size;
}

// One entry of the numbered links: a page (its number and address, and whether it is the
// page shown), or a gap between numbers that are not next to each other (number 0).
struct PageLink {
  std::int64_t number = 0;
  std::string url;
  bool current = false;
};

// The numbered links of `pages`: the first and the last page, and the two on each side of
// the current one, with a gap wherever numbers are left out; empty for a list of one page.
std::vector<PageLink> Links(const Pages& pages);

// The record templates read as "pages": Number, Count, Total, Prev and Next (the addresses of
// the pages before and after, or empty), and Links (Number, URL, Current; Number 0 is a gap).
platform::tmpl::Value ToValue(const Pages& pages);

}  // namespace blog::services::handler
