#include "platform/tmpl/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::tmpl::TextArena;
using platform::tmpl::Value;

// A text made in the arena is the same value as one made on its own: bytes, kind and every
// escaping fact, also for texts that fill a block, that need a block of their own, and the
// empty text; and each keeps its bytes after the arena and its other values are gone.
TEST(TextArena, TextsEqualOrdinaryTextsAndOutliveTheArena) {
  const std::vector<std::string> texts = {
      "",
      "abc-._~",
      "/img/a.jpg?v=1",
      "Привет, <мир> & \"все\"",
      std::string(2000, 'x'),          // nearly the whole first block
      std::string(100000, 'y') + "<",  // a block of its own, past the largest block
      std::string("a\0b", 3),
  };
  std::vector<Value> made;
  {
    TextArena arena(64);  // a small first block: later texts go to new ones
    for (int round = 0; round < 3; ++round) {
      for (const auto& t : texts) made.push_back(arena.Text(t));
    }
  }
  // Dropping most of the values keeps the rest readable.
  made.erase(made.begin(), made.begin() + static_cast<long>(texts.size()) * 2);
  ASSERT_EQ(made.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const Value plain(texts[i]);
    EXPECT_EQ(made[i].kind(), Value::Kind::kString);
    EXPECT_EQ(made[i].Text(), texts[i]);
    EXPECT_EQ(made[i].TextFacts(), plain.TextFacts());
    EXPECT_EQ(made[i].PlainForQuery(), plain.PlainForQuery());
    EXPECT_EQ(made[i].EscapedHTML(), plain.EscapedHTML());
    EXPECT_EQ(made[i].AsHTML().Text(), texts[i]);
  }
}

// Texts of one arena escaped by many threads at once give one escaped form each (ThreadSanitizer
// watches the shared counts and the escaped forms kept in the blocks).
TEST(TextArena, ValuesReadFromManyThreads) {
  std::vector<Value> values;
  {
    TextArena arena;
    for (int i = 0; i < 200; ++i) values.push_back(arena.Text("<b>" + std::to_string(i) + "</b>"));
  }
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string_view>> seen(4);
  for (auto& out : seen) {
    threads.emplace_back([&values, &out] {
      for (const Value& v : values) {
        const Value copy = v;  // each copy takes and drops a share of the blocks
        out.push_back(copy.EscapedHTML());
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(seen[0][i], "&lt;b&gt;" + std::to_string(i) + "&lt;/b&gt;");
    // The same kept string for every thread, not one made per thread.
    for (const auto& out : seen) EXPECT_EQ(out[i].data(), seen[0][i].data());
  }
}

}  // namespace
