/*
 * Reads the page number a request asks for and turns page numbers back into addresses, cache keys
 * and template links. RequestedPage only checks the form of the number; whether such a page exists
 * shows once PageCount has been worked out from the total. PagingValue gets every address from the
 * caller's `url` function, which may in turn be built on WithQuery. The functions share no state.
 */
#include "internal/services/handler/paging.h"

#include <algorithm>
#include <vector>

namespace blog::services::handler {

using platform::tmpl::Value;

std::optional<std::int64_t> RequestedPage(const platform::http::Ctx& ctx) {
  const std::string text = ctx.Query("page", "1");
  // Nine digits keep the sum in the loop below 1,000,000,000, so it cannot overflow. Refusing a
  // leading zero rules out page 0 and a second spelling such as "02" of page 2.
  if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
  std::int64_t page = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    page = page * 10 + (c - '0');
  }
  return page;
}

std::int64_t PageCount(std::int64_t total, std::int64_t size) {
  // Adding size - 1 rounds the division up: 51 items at 50 a page give 100 / 50 = 2.
  return total <= size ? 1 : (total + size - 1) / size;
}

std::string WithQuery(std::string_view path,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(path);
  // Turns into '&' only after a parameter has been written, so a skipped first one still leaves
  // '?' for the next.
  char separator = '?';
  for (const auto& [name, value] : params) {
    if (value.empty()) continue;
    out += separator;
    out += name;
    out += '=';
    // Unsigned, because a negative char would make c >> 4 a negative index into kHex.
    for (const unsigned char c : value) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
      if (plain) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    separator = '&';
  }
  return out;
}

std::string ListPageKey(std::string key, std::int64_t page) {
  if (page <= 1) return key;
  key += "?page=";
  key += std::to_string(page);
  return key;
}

namespace {

Value Link(std::int64_t number, std::string url, bool current) {
  return Value::Record(
      {{"Number", number}, {"URL", std::move(url)}, {"Current", current}, {"Gap", false}});
}

Value Gap() {
  return Value::Record({{"Number", 0}, {"URL", ""}, {"Current", false}, {"Gap", true}});
}

}  // namespace

Value PagingValue(std::int64_t current, std::int64_t count,
                  const std::function<std::string(std::int64_t)>& url) {
  std::vector<Value> links;
  if (count > 1) {
    // The first and the last page and a window of two on either side of the current one, so
    // that a list of hundreds of pages still gets a short row of links.
    std::vector<std::int64_t> numbers{1};
    // The window is clipped to 2..count - 1, so the first and last page are never listed twice:
    // page 1 of 9 adds just 2 and 3.
    for (std::int64_t n = std::max<std::int64_t>(2, current - 2);
         n <= std::min(count - 1, current + 2); ++n) {
      numbers.push_back(n);
    }
    numbers.push_back(count);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // For page 5 of 9 the numbers are 1 3 4 5 6 7 9; the steps 1 to 3 and 7 to 9 each get a gap,
      // even though one page is hidden.
      if (i > 0 && numbers[i] > numbers[i - 1] + 1) links.push_back(Gap());
      links.push_back(Link(numbers[i], url(numbers[i]), numbers[i] == current));
    }
  }
  const bool paged = count > 1;
  return Value::Record({
      {"Current", current},
      {"Count", count},
      {"Prev", paged && current > 1 ? url(current - 1) : std::string()},
      {"Next", paged && current < count ? url(current + 1) : std::string()},
      {"Links", Value::List(std::move(links))},
  });
}

}  // namespace blog::services::handler
