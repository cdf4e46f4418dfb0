/*
 * Checks the paging functions against plain expected texts. Row flattens the link records of
 * PagingValue into one line, so a case states its whole row of links as a reader would see it, and
 * FieldOf fetches the fields by name for both Row and the tests. The neighbours' addresses, page
 * counts and query encoding are compared directly.
 */
#include "internal/services/handler/paging.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using blog::services::handler::PageCount;
using blog::services::handler::PagingValue;
using blog::services::handler::WithQuery;
using platform::tmpl::Value;

const Value& FieldOf(const Value& record, std::string_view name) {
  for (const auto& [key, value] : record.Entries()) {
    if (key == name) return value;
  }
  ADD_FAILURE() << "no field " << name;
  // ADD_FAILURE does not end the function, and the result is a reference, so the fallback has to
  // outlive the call.
  static const Value none;
  return none;
}

// The links as a line: numbers, "[n]" for the current page, "…" for a gap.
std::string Row(const Value& paging) {
  std::string out;
  for (const Value& link : FieldOf(paging, "Links").Items()) {
    if (!out.empty()) out += ' ';
    // Asked first, since a gap also has Current false and Number 0 and would otherwise be printed
    // as "0".
    if (FieldOf(link, "Gap").Bool()) {
      out += "…";
    } else if (FieldOf(link, "Current").Bool()) {
      out += "[" + std::to_string(FieldOf(link, "Number").Int()) + "]";
    } else {
      out += std::to_string(FieldOf(link, "Number").Int());
    }
  }
  return out;
}

std::string URL(std::int64_t n) {
  return "/p" + std::to_string(n);
}

TEST(Paging, LinksTheEndsAndTwoPagesAroundTheCurrentOne) {
  struct Case {
    std::int64_t current, count;
    std::string row, prev, next;
  };
  // The pairs around the middle fix where gaps begin: at 4 of 9 the window starts at 2 and joins
  // page 1, while at 5 of 9 it starts at 3 and leaves out 2. Page 6 of 9 is the mirror image at
  // the far end.
  const Case cases[] = {
      {1, 1, "", "", ""},
      {1, 2, "[1] 2", "", "/p2"},
      {2, 2, "1 [2]", "/p1", ""},
      {1, 9, "[1] 2 3 … 9", "", "/p2"},
      {4, 9, "1 2 3 [4] 5 6 … 9", "/p3", "/p5"},
      {5, 9, "1 … 3 4 [5] 6 7 … 9", "/p4", "/p6"},
      {6, 9, "1 … 4 5 [6] 7 8 9", "/p5", "/p7"},
      {9, 9, "1 … 7 8 [9]", "/p8", ""},
      {100, 200, "1 … 98 99 [100] 101 102 … 200", "/p99", "/p101"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.count));
    const Value paging = PagingValue(c.current, c.count, URL);
    EXPECT_EQ(Row(paging), c.row);
    EXPECT_EQ(FieldOf(paging, "Prev").Text(), c.prev);
    EXPECT_EQ(FieldOf(paging, "Next").Text(), c.next);
    EXPECT_EQ(FieldOf(paging, "Current").Int(), c.current);
    EXPECT_EQ(FieldOf(paging, "Count").Int(), c.count);
  }
  const Value paging = PagingValue(5, 9, URL);
  for (const Value& link : FieldOf(paging, "Links").Items()) {
    const std::int64_t n = FieldOf(link, "Number").Int();
    // Number is 0 only for a gap, whose address must be empty; every other link must lead to its
    // own number.
    EXPECT_EQ(FieldOf(link, "URL").Text(), n ? URL(n) : "");
  }
}

TEST(Paging, CountsPagesAndEncodesQueries) {
  EXPECT_EQ(PageCount(0, 50), 1);
  // A full page must not open another one; one more item must.
  EXPECT_EQ(PageCount(50, 50), 1);
  EXPECT_EQ(PageCount(51, 50), 2);
  EXPECT_EQ(PageCount(10000, 50), 200);
  EXPECT_EQ(WithQuery("/admin", {}), "/admin");
  // With all values empty not even the '?' may remain.
  EXPECT_EQ(WithQuery("/admin", {{"q", ""}, {"page", ""}}), "/admin");
  EXPECT_EQ(WithQuery("/search", {{"q", "кот & пёс"}, {"page", "2"}}),
            "/search?q=%D0%BA%D0%BE%D1%82%20%26%20%D0%BF%D1%91%D1%81&page=2");
  // A literal '+' must become %2B, because many query parsers read a bare one as a space.
  EXPECT_EQ(WithQuery("/s", {{"q", "a+b=c?#%/~-._"}}), "/s?q=a%2Bb%3Dc%3F%23%25%2F~-._");
  EXPECT_EQ(WithQuery("/admin", {{"q", ""}, {"status", "draft"}}), "/admin?status=draft");
}

}  // namespace
