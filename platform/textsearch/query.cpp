/*
 * Turns typed text into a tsquery string in two steps. ParseWebQuery scans the text once, left to
 * right, collecting items (words or phrases, with their negation and joining operator) and a set
 * of folded words that bounds how many are accepted. Text then writes the items out in order, so
 * an item's position decides its operator and whether it may be a prefix.
 */
#include "platform/textsearch/query.h"

#include <set>
#include <vector>

#include "platform/textsearch/words.h"

namespace platform::textsearch {

namespace {

// One operand of the query: a word, or the words of a phrase.
struct Item {
  std::vector<std::string> words;
  bool negated = false;
  bool phrase = false;
  bool either = false;  // joined to the one before by "or"
};

// The word starting at text[at] (a word character): letters and digits with single hyphens
// between them. Returns its end.
std::size_t WordEnd(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size()) {
    const CodePoint cp = DecodeAt(text, end);
    if (IsWordChar(cp.code)) {
      end += cp.length;
    } else if (cp.code == '-' && end + 1 < text.size() &&
               IsWordChar(DecodeAt(text, end + 1).code)) {
      end += 1;
    } else {
      break;
    }
  }
  return end;
}

// Counts characters by skipping UTF-8 continuation bytes, so "год" is 3, not 6; digits and hyphens
// count too.
std::size_t Letters(std::string_view word) {
  std::size_t n = 0;
  for (const unsigned char c : word) n += (c & 0xC0) != 0x80;
  return n;
}

// The word is not escaped: WordEnd lets only word characters and hyphens through, so no quote or
// backslash can get in.
std::string Quoted(const std::string& word, bool prefix) {
  return "'" + word + "'" + (prefix ? ":*" : "");
}

std::string Text(const std::vector<Item>& items, bool prefix_last) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (i > 0) out += item.either ? " | " : " & ";
    if (item.negated) out += '!';
    if (item.words.size() == 1) {
      out += Quoted(item.words[0], prefix_last && i + 1 == items.size());
      continue;
    }
    out += "( ";
    for (std::size_t w = 0; w < item.words.size(); ++w) {
      if (w > 0) out += " <-> ";
      out += Quoted(item.words[w], false);
    }
    out += " )";
  }
  return out;
}

}  // namespace

WebQuery ParseWebQuery(std::string_view typed, std::size_t max_terms, std::size_t min_prefix) {
  WebQuery query;
  std::vector<Item> items;
  std::set<std::string> seen;
  Item phrase;
  bool in_phrase = false, either = false, ends_with_word = false;
  const auto close_phrase = [&] {
    if (!phrase.words.empty()) items.push_back(std::move(phrase));
    phrase = Item{};
    in_phrase = false;
  };
  std::size_t at = 0;
  while (at < typed.size() && !query.cut) {
    const CodePoint cp = DecodeAt(typed, at);
    // "-" right before a word or a phrase, at the start of a token, negates it.
    const bool negated = !in_phrase && at > 0 && typed[at - 1] == '-' &&
                         (at == 1 || !IsWordChar(DecodeAt(typed, at - 2).code));
    // Cleared at every token, so anything after the last word, even a blank, stops it from being a
    // prefix: "кот " gives 'кот' without :*.
    ends_with_word = false;
    if (cp.code == '"') {
      if (in_phrase) {
        close_phrase();
      } else {
        in_phrase = true;
        phrase = Item{};
        phrase.negated = negated;
        phrase.phrase = true;
        phrase.either = either && !items.empty();
        either = false;
      }
      at += 1;
      continue;
    }
    if (!IsWordChar(cp.code)) {
      at += cp.length;
      continue;
    }
    const std::size_t end = WordEnd(typed, at);
    const std::string word(typed.substr(at, end - at));
    at = end;
    if (!in_phrase && Folded(word) == "or") {
      either = !items.empty();
      continue;
    }
    // Only parts not seen before are gathered, and the seen set grows after the limit check, so a
    // word that does not fit leaves the count alone. With a limit of 3 and a1, a2 seen, "b1-b2"
    // brings 2 + 2 > 3 and is left out whole; a repeat brings nothing and fits even at the limit.
    std::set<std::string> parts;
    ForEachWord(word, [&](std::size_t b, std::size_t e) {
      const std::string part = Folded(std::string_view(word).substr(b, e - b));
      if (!seen.contains(part)) parts.insert(part);
    });
    if (seen.size() + parts.size() > max_terms) {
      query.cut = true;
      break;
    }
    seen.insert(parts.begin(), parts.end());
    if (in_phrase) {
      phrase.words.push_back(word);
    } else {
      Item item;
      item.words.push_back(word);
      item.negated = negated;
      item.either = either && !items.empty();
      items.push_back(std::move(item));
      either = false;
      ends_with_word = true;
    }
  }
  // A quote never closed, or a cut inside a phrase, leaves words waiting here; with none waiting
  // this adds no item.
  close_phrase();
  query.terms = seen.size();
  const bool prefix = !query.cut && ends_with_word && !items.empty() && !items.back().negated &&
                      !items.back().phrase && Letters(items.back().words[0]) >= min_prefix;
  query.tsquery = Text(items, prefix);
  return query;
}

}  // namespace platform::textsearch
