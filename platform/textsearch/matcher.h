#pragma once
// Which words of a text a query's lexemes stand for, read as PostgreSQL's "russian" text search
// configuration reads words: folded to lower case, words of Latin letters alone stemmed by
// Snowball's English stemmer, other words of letters by its Russian one, words with digits
// taken as they are. So a text shows marked the very words the database matched it on.
//
// A Matcher is read-only once made: any number of threads may use one at once (each thread
// keeps stemmers of its own).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/textsearch/lexemes.h"

namespace platform::textsearch {

class Matcher {
 public:
  explicit Matcher(std::vector<Lexeme> lexemes);

  // The index of the lexeme that `word` (one word: letters and digits) stands for, or -1.
  int Match(std::string_view word) const;
  std::size_t size() const { return lexemes_.size(); }
  bool empty() const { return lexemes_.empty(); }

 private:
  std::vector<Lexeme> lexemes_;
  std::vector<std::string> leads_;  // what a word of each lexeme begins with
  std::size_t lead_chars_ = 0;      // the longest lead, in characters
  std::vector<char32_t> firsts_;    // the leads' first letters
  bool any_first_ = false;          // a lead is empty: any word may be one of its lexeme
};

// The stem of the folded `word` as the configuration above makes it ("шагами" -> "шаг",
// "queries" -> "queri", "utf8" -> "utf8"). Any thread.
std::string Stem(std::string_view word);

}  // namespace platform::textsearch
