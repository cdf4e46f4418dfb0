#include "internal/services/handler/paging.h"

#include <algorithm>

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

// What Ctx::Query gives for a request without the parameter. A request that sends this very
// text ("page=%01") is taken for one without the parameter: it shows page 1, which harms none.
constexpr std::string_view kAbsent = "\x01";

// Pages shown on each side of the current one among the numbered links.
constexpr std::int64_t kAround = 2;

// A decimal number from 1 on without sign or leading zeros, or 0 for anything else.
std::int64_t PageNumber(std::string_view text) {
  if (text.empty() || text.size() > 18 || text.front() == '0') return 0;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

Result<std::int64_t> RequestedPage(const platform::http::Ctx& ctx) {
  const std::string page = ctx.Query("page", kAbsent);
  if (page == kAbsent) return 1;
  const std::int64_t number = PageNumber(page);
  if (number == 0) return Fail(platform::http::ErrNotFound());
  return number;
}

std::string PageURL(std::string_view base, std::int64_t number) {
  std::string url(base);
  if (number <= 1) return url;
  url += base.find('?') == std::string_view::npos ? "?page=" : "&page=";
  url += std::to_string(number);
  return url;
}

std::string ListPageKey(std::string key, std::int64_t number) {
  if (number <= 1) return key;
  key += "?page=";
  key += std::to_string(number);
  return key;
}

Result<Pages> PagesOf(std::string base, std::int64_t number, std::int64_t total,
                      std::int64_t size) {
  const std::int64_t count = std::max<std::int64_t>(1, (total + size - 1) / size);
  if (number < 1 || number > count) return Fail(platform::http::ErrNotFound());
  return Pages{
      .base = std::move(base), .number = number, .count = count, .total = total, .size = size};
}

std::vector<PageLink> Links(const Pages& pages) {
  std::vector<PageLink> links;
  if (pages.count <= 1) return links;
  std::int64_t last = 0;
  auto push = [&](std::int64_t n) {
    links.push_back({.number = n, .url = PageURL(pages.base, n), .current = n == pages.number});
    last = n;
  };
  auto add = [&](std::int64_t n) {
    if (n <= last || n > pages.count) return;
    if (n == last + 2) {
      push(last + 1);  // a gap of one page is that page
    } else if (n > last + 2) {
      links.push_back({});
    }
    push(n);
  };
  add(1);
  for (std::int64_t n = pages.number - kAround; n <= pages.number + kAround; ++n) add(n);
  add(pages.count);
  return links;
}

Value ToValue(const Pages& pages) {
  std::vector<Value> links;
  for (PageLink& link : Links(pages)) {
    links.push_back(Value::Record(
        {{"Number", link.number}, {"URL", std::move(link.url)}, {"Current", link.current}}));
  }
  const bool has_prev = pages.number > 1;
  const bool has_next = pages.number < pages.count;
  return Value::Record({
      {"Number", pages.number},
      {"Count", pages.count},
      {"Total", pages.total},
      {"Prev", has_prev ? PageURL(pages.base, pages.number - 1) : std::string()},
      {"Next", has_next ? PageURL(pages.base, pages.number + 1) : std::string()},
      {"Links", Value::List(std::move(links))},
  });
}

}  // namespace blog::services::handler
