/*
 * Picks the lexemes out of a printed tsquery in one pass from left to right, without building a
 * tree. A stack holds the negation of each open parenthesis and `pending` that of the next
 * operand; together they decide whether a quoted lexeme is kept. Operators and blanks are skipped.
 */
#include "platform/textsearch/lexemes.h"

namespace platform::textsearch {

std::vector<Lexeme> PositiveLexemes(std::string_view printed) {
  std::vector<Lexeme> out;
  // Whether each open parenthesis is under an odd number of "!", and what the next operand is.
  std::vector<bool> negated{false};
  bool pending = false;
  std::size_t at = 0;
  while (at < printed.size()) {
    const char c = printed[at];
    if (c == '!') {
      pending = !pending;
      ++at;
    } else if (c == '(') {
      // In "!( 'a' & !'b' ) & 'c'" this pushes true: 'a' is dropped, 'b' is negated twice and
      // kept, and 'c' comes after the pop and is kept.
      negated.push_back(negated.back() != pending);
      pending = false;
      ++at;
    } else if (c == ')') {
      // The bottom entry stays even for a stray ")", as back() needs one.
      if (negated.size() > 1) negated.pop_back();
      ++at;
    } else if (c == '\'') {
      Lexeme lexeme;
      for (++at; at < printed.size(); ++at) {
        // PostgreSQL doubles a quote and a backslash inside a lexeme.
        if ((printed[at] == '\'' || printed[at] == '\\') && at + 1 < printed.size() &&
            printed[at + 1] == printed[at]) {
          lexeme.text += printed[at++];
        } else if (printed[at] == '\'') {
          break;
        } else {
          lexeme.text += printed[at];
        }
      }
      ++at;
      if (at < printed.size() && printed[at] == ':') {
        for (++at; at < printed.size() && printed[at] != ' ' && printed[at] != ')'; ++at) {
          lexeme.prefix = lexeme.prefix || printed[at] == '*';
        }
      }
      const bool positive = negated.back() == pending;
      pending = false;
      if (!positive || lexeme.text.empty()) continue;
      bool repeat = false;
      // The same text with and without a prefix mark counts as two lexemes.
      for (const auto& l : out)
        repeat = repeat || (l.text == lexeme.text && l.prefix == lexeme.prefix);
      if (!repeat) out.push_back(std::move(lexeme));
    } else {
      ++at;
    }
  }
  return out;
}

}  // namespace platform::textsearch
