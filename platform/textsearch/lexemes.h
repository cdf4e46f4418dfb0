#pragma once
// The lexemes of a tsquery as PostgreSQL prints it (tsquery::text), for telling which words of
// a text the query matched.
//
// Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace platform::textsearch {

struct Lexeme {
  std::string text;     // as the database normalised it: lower case, stemmed
  bool prefix = false;  // ':*': any lexeme it begins
};

// The lexemes of `printed` ("'кот' & !'пес' | ( 'сер' <-> 'волк' ) & 'корут':*") that a
// matching text holds, in order, repeats dropped: those under a "!" are left out ("!!" counts
// as none). Quotes doubled inside a lexeme are one; weights after ":" are ignored. Text that
// is not a printed tsquery gives what its quoted parts say.
std::vector<Lexeme> PositiveLexemes(std::string_view printed);

}  // namespace platform::textsearch
