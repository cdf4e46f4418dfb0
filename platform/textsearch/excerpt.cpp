#include "platform/textsearch/excerpt.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>

#include "platform/textsearch/words.h"

namespace platform::textsearch {

namespace {

struct Match {
  std::size_t begin, end;
};

struct Sentence {
  std::size_t begin, end;  // bytes of the text, no blank at either end
  std::size_t line;
  std::vector<Match> matches;
  std::uint64_t lexemes = 0;  // a bit per lexeme matched (the first 64)
  std::size_t distinct = 0;   // lexemes matched
};

constexpr std::size_t kMostMatched = 24;

std::size_t Chars(std::string_view s) {
  std::size_t n = 0;
  for (const unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool Ends(char32_t c) {
  return c == '.' || c == '!' || c == '?' || c == 0x2026;
}
bool Closes(char32_t c) {
  return c == '"' || c == ')' || c == ']' || c == 0xBB || c == 0x201D;
}
// What a sentence may begin with besides a capital letter or a digit: a quote, a dash.
bool Opens(char32_t c) {
  return c == '"' || c == '(' || c == 0xAB || c == 0x201C || c == 0x201E || c == 0x2014 ||
         c == 0x2013 || c == '-';
}

// The sentences of one line text[begin, end): one ends after ".", "!", "?" or "…" (and quotes or
// brackets that close) when a blank and a capital letter, a digit, a quote or a dash follow.
void SplitLine(std::string_view text, std::size_t begin, std::size_t end, std::size_t line,
               std::vector<Sentence>& out) {
  std::size_t start = begin, at = begin;
  while (at < end) {
    // Only ".", "!", "?" and the lead byte of "…" can end a sentence: the others are skipped
    // byte by byte (no continuation byte is one of them).
    const auto b = static_cast<unsigned char>(text[at]);
    if (b != '.' && b != '!' && b != '?' && b != 0xE2) {
      ++at;
      continue;
    }
    CodePoint cp = DecodeAt(text, at);
    at += cp.length;
    if (!Ends(cp.code)) continue;
    while (at < end && (Ends((cp = DecodeAt(text, at)).code) || Closes(cp.code))) at += cp.length;
    if (at + 1 >= end || text[at] != ' ') continue;
    const char32_t next = DecodeAt(text, at + 1).code;
    if (!IsUpper(next) && !(next >= '0' && next <= '9') && !Opens(next)) continue;
    out.push_back(Sentence{start, at, line, {}});
    start = at + 1;
  }
  if (start < end) out.push_back(Sentence{start, end, line, {}});
}

std::vector<Sentence> Sentences(std::string_view text, const Matcher& matcher) {
  std::vector<Sentence> out;
  std::size_t line = 0, begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    SplitLine(text, begin, end, line++, out);
    begin = end + 1;
  }
  // The words of the sentences up to the kMostMatched-th one with a match: enough to choose
  // from, and a long text of common words is not read to its end.
  std::size_t matched = 0;
  for (Sentence& s : out) {
    if (matched == kMostMatched) break;
    std::set<int> lexemes;
    ForEachWord(text.substr(s.begin, s.end - s.begin), [&](std::size_t b, std::size_t e) {
      const int lexeme = matcher.Match(text.substr(s.begin + b, e - b));
      if (lexeme < 0) return;
      s.matches.push_back(Match{s.begin + b, s.begin + e});
      lexemes.insert(lexeme);
      if (lexeme < 64) s.lexemes |= std::uint64_t{1} << lexeme;
    });
    s.distinct = lexemes.size();
    matched += s.distinct > 0;
  }
  return out;
}

// The byte at or before `at` (moving back) where a word starts after a blank, or `floor`.
std::size_t WordStartBefore(std::string_view text, std::size_t at, std::size_t floor) {
  while (at > floor && text[at - 1] != ' ') --at;
  return at;
}

class Builder {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  // Appends text[begin, end) with the matches inside it.
  void Piece(std::size_t begin, std::size_t end, const std::vector<Match>& matches) {
    const std::size_t offset = out_.text.size();
    out_.text.append(text_.substr(begin, end - begin));
    for (const Match& m : matches) {
      if (m.begin >= begin && m.end <= end) {
        out_.marks.emplace_back(m.begin - begin + offset, m.end - begin + offset);
      }
    }
  }
  void Literal(std::string_view s) { out_.text.append(s); }
  bool empty() const { return out_.text.empty(); }
  Marked Take() { return std::move(out_); }

 private:
  std::string_view text_;
  Marked out_;
};

// A sentence longer than the bound: the words around its first match, "…" where cut.
void CutSentence(std::string_view text, const Sentence& s, const ExcerptBounds& bounds,
                 Builder& out) {
  const std::size_t anchor = s.matches.empty() ? s.begin : s.matches.front().begin;
  // A third of the room before the match, the rest after it.
  std::size_t begin = anchor;
  for (std::size_t room = bounds.max_chars / 3; begin > s.begin && room > 0; --room) {
    do --begin;
    while (begin > s.begin && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80);
  }
  begin = WordStartBefore(text, begin, s.begin);
  std::size_t end = begin;
  for (std::size_t room = bounds.max_chars; end < s.end && room > 0; --room) {
    end += DecodeAt(text, end).length;
  }
  if (end < s.end) {
    const std::size_t cut = WordStartBefore(text, end, begin);
    if (cut > begin) end = cut;
    while (end > begin && text[end - 1] == ' ') --end;
  }
  if (begin > s.begin) out.Literal("…");
  out.Piece(begin, end, s.matches);
  if (end < s.end) out.Literal("…");
}

// The last sentence of the fragment that begins with sentence `first`: the sentences after it
// on its line, not taken by another fragment, while it is shorter than min_chars and stays
// within max_chars. A first sentence longer than max_chars is a fragment of its own.
std::size_t FragmentLast(std::string_view text, const std::vector<Sentence>& sentences,
                         std::size_t first, const ExcerptBounds& bounds,
                         const std::vector<bool>& taken) {
  const Sentence& s = sentences[first];
  const auto chars = [&](std::size_t last) {
    return Chars(text.substr(s.begin, sentences[last].end - s.begin));
  };
  std::size_t last = first;
  if (chars(first) > bounds.max_chars) return last;
  while (last + 1 < sentences.size() && !taken[last + 1] && sentences[last + 1].line == s.line &&
         chars(last) < bounds.min_chars && chars(last + 1) <= bounds.max_chars) {
    ++last;
  }
  return last;
}

void AppendFragment(std::string_view text, const std::vector<Sentence>& sentences,
                    std::size_t first, std::size_t last, const ExcerptBounds& bounds,
                    Builder& out) {
  const Sentence& s = sentences[first];
  if (Chars(text.substr(s.begin, s.end - s.begin)) > bounds.max_chars) {
    CutSentence(text, s, bounds, out);
    return;
  }
  for (std::size_t i = first; i <= last; ++i) {
    if (i > first) out.Literal(" ");
    out.Piece(sentences[i].begin, sentences[i].end, sentences[i].matches);
  }
}

}  // namespace

Marked MarkWords(std::string_view text, const Matcher& matcher) {
  Marked out{std::string(text), {}};
  ForEachWord(text, [&](std::size_t b, std::size_t e) {
    if (matcher.Match(text.substr(b, e - b)) >= 0) out.marks.emplace_back(b, e);
  });
  return out;
}

Marked Excerpt(std::string_view text, const Matcher& matcher, const ExcerptBounds& bounds) {
  const std::vector<Sentence> sentences = Sentences(text, matcher);
  Builder out(text);
  if (sentences.empty()) return out.Take();
  // Fragments one by one: the sentence that adds the most lexemes not shown yet, then the one
  // with the most lexemes, then the earliest; each with the sentences its fragment takes,
  // kept apart from the others.
  std::vector<std::pair<std::size_t, std::size_t>> fragments;
  std::vector<bool> taken(sentences.size(), false);
  std::uint64_t shown = 0;
  const std::size_t most = std::max<std::size_t>(bounds.fragments, 1);
  while (fragments.size() < most) {
    std::size_t best = sentences.size();
    int best_new = -1;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
      if (taken[i] || sentences[i].distinct == 0) continue;
      const int added = std::popcount(sentences[i].lexemes & ~shown);
      if (best == sentences.size() || added > best_new ||
          (added == best_new && sentences[i].distinct > sentences[best].distinct)) {
        best = i;
        best_new = added;
      }
    }
    if (best == sentences.size()) break;
    const std::size_t last = FragmentLast(text, sentences, best, bounds, taken);
    for (std::size_t j = best; j <= last; ++j) {
      taken[j] = true;
      shown |= sentences[j].lexemes;
    }
    fragments.emplace_back(best, last);
  }
  if (fragments.empty()) fragments.emplace_back(0, FragmentLast(text, sentences, 0, bounds, taken));
  std::sort(fragments.begin(), fragments.end());
  for (const auto& [first, last] : fragments) {
    if (!out.empty()) out.Literal(" … ");
    AppendFragment(text, sentences, first, last, bounds, out);
  }
  return out.Take();
}

}  // namespace platform::textsearch
