#include "platform/tmpl/value.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using platform::tmpl::Value;

// The escaping facts of a text, against texts where each fact is decided late: a byte that
// HTML escaping replaces after the byte that settles the URL facts, past the first blocks of
// a long text, and texts a URL keeps whole.
TEST(ValueTextFacts, EachFactOverTheWholeText) {
  const std::string prose(100, 'x');
  struct Case {
    std::string text;
    bool html, url, query, slash;
  };
  const Case cases[] = {
      {"", true, true, true, false},
      {"abc-._~", true, true, true, false},
      {"/img/a.jpg?v=1", true, true, false, true},
      {"a b", true, false, false, false},
      {"a b<", false, false, false, false},
      {"Привет, мир", true, false, false, false},
      {"Привет" + prose + "&", false, false, false, false},
      {" " + prose + prose + "\"" + prose, false, false, false, false},
      {" " + prose + prose + prose, true, false, false, false},
      {prose + "%", true, false, false, false},
      {prose + "'", false, false, false, false},
      {std::string("a b\0c", 5), false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const Value& v : {Value(c.text), Value::HTML(c.text)}) {
      EXPECT_EQ(v.PlainForHTML(), c.html);
      EXPECT_EQ(v.PlainForURL(), c.url);
      EXPECT_EQ(v.PlainForQuery(), c.query);
      EXPECT_EQ((v.TextFacts() & 16) != 0, c.slash);
    }
  }
}

// A map keeps one entry per key, sorted, the last one given of equal keys, for maps sorted
// in place and for maps large enough for the other sort.
TEST(ValueMap, SortedWithTheLastOfEqualKeys) {
  for (int n : {0, 1, 5, 32, 33, 80}) {
    SCOPED_TRACE(n);
    std::vector<platform::tmpl::Entry> entries;
    for (int i = n - 1; i >= 0; --i) entries.emplace_back("k" + std::to_string(i % 7), i);
    const Value map = Value::Map(std::move(entries));
    const int keys = n < 7 ? n : 7;
    ASSERT_EQ(map.Entries().size(), static_cast<std::size_t>(keys));
    for (int k = 0; k < keys; ++k) {
      EXPECT_EQ(map.Entries()[static_cast<std::size_t>(k)].first, "k" + std::to_string(k));
      // Given from n-1 down to 0: the last one of key k is k itself.
      EXPECT_EQ(map.Find("k" + std::to_string(k))->Int(), k);
    }
  }
}

}  // namespace

namespace {

// A record built in place from a fixed array is the record of the same fields given as a
// vector: the same order, the same uniqueness of names, the same field found first.
TEST(ValueRecord, BuiltInPlaceLikeFromAVector) {
  using platform::tmpl::Entry;
  const Value twice = Value::RecordOf([] {
    return std::array<Entry, 3>{{{"Title", "a"}, {"URL", 2}, {"Title", "b"}}};
  });
  const Value once = Value::RecordOf([] {
    return std::array<Entry, 2>{{{"ID", 7}, {"Text", Value::List({1, "x"})}}};
  });
  const Value from_vector = Value::Record({{"Title", "a"}, {"URL", 2}, {"Title", "b"}});
  EXPECT_EQ(twice.kind(), Value::Kind::kRecord);
  EXPECT_EQ(twice.Print(), from_vector.Print());
  EXPECT_FALSE(twice.UniqueFieldNames());
  EXPECT_EQ(twice.Find("Title")->Text(), "a");
  EXPECT_EQ(twice.Entries()[2].first, "Title");
  EXPECT_TRUE(once.UniqueFieldNames());
  EXPECT_EQ(once.UniqueEntries().size(), 2u);
  EXPECT_EQ(once.Find("Text")->Print(), "[1 x]");
  const Value copy = once;  // shares the block
  EXPECT_EQ(copy.Entries().data(), once.Entries().data());
}

// A record knows whether its names all differ, also among names of one length and first
// letter, and finds the first field of a name given twice.
TEST(ValueRecord, KnowsWhetherItsNamesDiffer) {
  struct Case {
    std::vector<std::string> names;
    bool unique;
  };
  const Case cases[] = {
      {{}, true},
      {{"ID"}, true},
      {{"ID", "URL", "Title", "Image", "Text"}, true},
      {{"Title", "Tiles", "Tilde"}, true},  // one length, one first letter, all different
      {{"", "a"}, true},
      {{"", ""}, false},
      {{"Title", "URL", "Title"}, false},
      {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "A"}, false},
  };
  for (const auto& c : cases) {
    std::vector<platform::tmpl::Entry> fields;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      fields.emplace_back(c.names[i], static_cast<int>(i));
    }
    const Value record = Value::Record(std::move(fields));
    SCOPED_TRACE(testing::PrintToString(c.names));
    EXPECT_EQ(record.UniqueFieldNames(), c.unique);
    EXPECT_EQ(record.UniqueEntries().size(), c.unique ? c.names.size() : 0u);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      std::size_t first = 0;
      while (c.names[first] != c.names[i]) ++first;
      EXPECT_EQ(record.Find(c.names[i])->Int(), static_cast<std::int64_t>(first));
    }
  }
}

}  // namespace
