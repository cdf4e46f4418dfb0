#pragma once
// A search query as a reader types it, turned into the text of a PostgreSQL tsquery for
// to_tsquery(config, text): the syntax of websearch_to_tsquery, with a bound on its words and
// the last word as a prefix.
//
//   кот пёс       both words                      'кот' & 'пёс'
//   кот or пёс    either                          'кот' | 'пёс'
//   кот -пёс      the first without the second    'кот' & !'пёс'
//   "серый волк"  the phrase                      ( 'серый' <-> 'волк' )
//   корут         the last word: any word it begins (three letters or more)   'корут':*
//
// A word is a run of letters and digits, hyphens inside it kept ("онлайн-сервис", which
// PostgreSQL reads as the compound and its parts); everything else separates words and is
// never part of the text made (so no input can change the tsquery's syntax). Words go to the
// database in quotes as typed: the database folds case and stems them.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::textsearch {

struct WebQuery {
  // The tsquery text; empty when the query has no word (nothing can match it).
  std::string tsquery;
  // The distinct words kept (letter case and "ё"/"е" aside; each part of a hyphenated word
  // counts).
  std::size_t terms = 0;
  // The query held more distinct words than allowed: only the first ones were kept.
  bool cut = false;
};

// `typed` as a tsquery of at most `max_terms` distinct words: the words after the last one that
// fits are dropped, with an open phrase closed. The last word is a prefix when it ends the
// query, is not negated nor in a phrase, has at least `min_prefix` letters, and nothing was
// dropped.
WebQuery ParseWebQuery(std::string_view typed, std::size_t max_terms, std::size_t min_prefix = 3);

}  // namespace platform::textsearch
