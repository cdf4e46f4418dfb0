#include "internal/services/handler/paging.h"

#include <gtest/gtest.h>

#include <string>

namespace blog::services::handler {
namespace {

// The numbered links as a reader sees them: "[3]" the current page, "…" a gap.
std::string Shown(std::int64_t number, std::int64_t count) {
  const Pages pages{.base = "/", .number = number, .count = count, .total = count * 10, .size = 10};
  std::string out;
  for (const PageLink& link : Links(pages)) {
    if (!out.empty()) out += ' ';
    if (link.number == 0) {
      out += "…";
    } else if (link.current) {
      out += "[" + std::to_string(link.number) + "]";
    } else {
      out += std::to_string(link.number);
    }
  }
  return out;
}

TEST(PagingLinks, FirstLastAndTwoOnEachSideWithGaps) {
  struct Case {
    std::int64_t number, count;
    std::string shown;
  };
  const Case cases[] = {
      {1, 1, ""},  // one page: no links at all
      {1, 2, "[1] 2"},
      {2, 2, "1 [2]"},
      {1, 7, "[1] 2 3 … 7"},
      {4, 7, "1 2 3 [4] 5 6 7"},
      // A gap of a single page shows that page instead.
      {5, 10, "1 2 3 4 [5] 6 7 … 10"},
      {6, 12, "1 … 4 5 [6] 7 8 … 12"},
      {12, 12, "1 … 10 11 [12]"},
      {997, 1000, "1 … 995 996 [997] 998 999 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " of " + std::to_string(c.count));
    EXPECT_EQ(Shown(c.number, c.count), c.shown);
  }
}

TEST(PagingLinks, AddressesKeepTheListsOwnQuery) {
  EXPECT_EQ(PageURL("/", 1), "/");
  EXPECT_EQ(PageURL("/", 2), "/?page=2");
  EXPECT_EQ(PageURL("/tag/c%2B%2B", 10), "/tag/c%2B%2B?page=10");
  EXPECT_EQ(PageURL("/search?q=%D0%B0", 3), "/search?q=%D0%B0&page=3");
  EXPECT_EQ(ListPageKey("tagnews", 1), "tagnews");
  EXPECT_EQ(ListPageKey("tagnews", 2), "tagnews?page=2");
}

TEST(PagingPlaces, PagesPastTheLastAreNotFound) {
  struct Case {
    std::int64_t number, total;
    std::int64_t count;  // 0: not found
  };
  const Case cases[] = {
      {1, 0, 1},  // an empty list has its first page
      {2, 0, 0}, {1, 10, 1}, {2, 10, 0}, {2, 11, 2}, {3, 30, 3}, {4, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " of " + std::to_string(c.total) + " items");
    auto pages = PagesOf("/", c.number, c.total, 10);
    if (c.count == 0) {
      ASSERT_FALSE(pages);
      EXPECT_EQ(pages.error().Code(), 404);
    } else {
      ASSERT_TRUE(pages);
      EXPECT_EQ(pages->count, c.count);
    }
  }
}

}  // namespace
}  // namespace blog::services::handler
