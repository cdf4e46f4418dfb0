#pragma once
// What the XML documents of the site (the feeds, the sitemap) share: they are built whole
// when their page is built, and the cached "map" holds the document as the text "xml".

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/services/handler/cached_page.h"
#include "platform/time/time.h"

namespace blog::services::handler {

// Sends the map's "xml" with `content_type`; the bytes do not show the year.
PageRenderer XMLDocument(std::string_view content_type);

// "<name>text</name>\n", the text escaped.
void Element(std::string& out, std::string_view name, std::string_view text);

// The latest UpdateTime of `items`; null when there are none.
template <typename T>
const platform::time::Time* LastChange(const std::vector<T>& items) {
  const auto last = std::max_element(items.begin(), items.end(), [](const T& a, const T& b) {
    return a.UpdateTime < b.UpdateTime;
  });
  return last != items.end() ? &last->UpdateTime : nullptr;
}

}  // namespace blog::services::handler
