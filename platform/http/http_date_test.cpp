// HTTP dates against known answers: RFC 9110's example instant, and one instant in every month
// that together show every weekday, checked against texts worked out independently of the
// code under test.

#include "platform/http/http_date.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

struct Known {
  std::time_t t;
  const char* text;
};

const Known kKnown[] = {
    {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},  // RFC 9110, section 5.6.7
    {0, "Thu, 01 Jan 1970 00:00:00 GMT"},          {951868799, "Tue, 29 Feb 2000 23:59:59 GMT"},
    {1767402243, "Sat, 03 Jan 2026 01:04:03 GMT"}, {1770170886, "Wed, 04 Feb 2026 02:08:06 GMT"},
    {1772680329, "Thu, 05 Mar 2026 03:12:09 GMT"}, {1775448972, "Mon, 06 Apr 2026 04:16:12 GMT"},
    {1778131215, "Thu, 07 May 2026 05:20:15 GMT"}, {1780899858, "Mon, 08 Jun 2026 06:24:18 GMT"},
    {1783582101, "Thu, 09 Jul 2026 07:28:21 GMT"}, {1786350744, "Mon, 10 Aug 2026 08:32:24 GMT"},
    {1789119387, "Fri, 11 Sep 2026 09:36:27 GMT"}, {1791801630, "Mon, 12 Oct 2026 10:40:30 GMT"},
    {1794570273, "Fri, 13 Nov 2026 11:44:33 GMT"}, {1797252516, "Mon, 14 Dec 2026 12:48:36 GMT"},
};

TEST(HTTPDate, FormatsKnownInstants) {
  for (const Known& k : kKnown) EXPECT_EQ(FormatHTTPDate(k.t), k.text) << k.t;
}

TEST(HTTPDate, ParsesKnownTexts) {
  for (const Known& k : kKnown) EXPECT_EQ(ParseHTTPDate(k.text), k.t) << k.text;
  // The obsolete forms of the same instant, and texts that are nearly the fixed form.
  for (const char* other : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                            "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 6 Nov 1994 08:49:37 GMT",
                            "Sun, 06 Nov 1994 24:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT", ""}) {
    EXPECT_EQ(ParseHTTPDate(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace platform::http
