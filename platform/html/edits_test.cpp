#include "platform/html/edits.h"

#include <gtest/gtest.h>

namespace platform::html {
namespace {

TEST(EditsTest, AppliesInsertionsAndReplacementsByPosition) {
  const std::string original = "<h2>A</h2><pre>x</pre>";
  Edits edits;
  edits.Replace(15, 16, "<b>x</b>");  // the code, planned before the heading's edits
  edits.Insert(3, " id=\"a\"");
  edits.Insert(5, "<a>#</a>");
  edits.Insert(5, "!");  // the same position: after the first
  EXPECT_EQ(edits.Apply(original), "<h2 id=\"a\">A<a>#</a>!</h2><pre><b>x</b></pre>");
}

TEST(EditsTest, DropsOverlapsAndEditsPastTheEnd) {
  Edits edits;
  edits.Replace(0, 4, "W");
  edits.Replace(2, 6, "no");   // overlaps the first
  edits.Insert(3, "no");       // inside the first
  edits.Insert(4, "-");        // at its end: fine
  edits.Replace(8, 20, "no");  // past the end
  EXPECT_EQ(edits.Apply("abcdefgh"), "W-efgh");
  EXPECT_EQ(Edits().Apply("same"), "same");
}

}  // namespace
}  // namespace platform::html
