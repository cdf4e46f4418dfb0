#include "platform/textsearch/matcher.h"

#include <libstemmer.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/textsearch/words.h"

namespace platform::textsearch {

namespace {

struct StemmerDeleter {
  void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
};
using Stemmer = std::unique_ptr<sb_stemmer, StemmerDeleter>;

// A stemmer is not safe for concurrent use: each thread has its own of each language.
sb_stemmer* Russian() {
  thread_local const Stemmer stemmer(sb_stemmer_new("russian", "UTF_8"));
  return stemmer.get();
}
sb_stemmer* English() {
  thread_local const Stemmer stemmer(sb_stemmer_new("english", "UTF_8"));
  return stemmer.get();
}

enum class Kind { kLatin, kLetters, kWithDigits };

Kind KindOf(std::string_view folded) {
  bool ascii = true, digits = false;
  for (const unsigned char c : folded) {
    ascii = ascii && c < 0x80;
    digits = digits || (c >= '0' && c <= '9');
  }
  if (digits) return Kind::kWithDigits;
  return ascii ? Kind::kLatin : Kind::kLetters;
}

std::string StemFolded(const std::string& folded) {
  const Kind kind = KindOf(folded);
  if (kind == Kind::kWithDigits) return folded;
  sb_stemmer* stemmer = kind == Kind::kLatin ? English() : Russian();
  if (stemmer == nullptr) return folded;
  const sb_symbol* stem = sb_stemmer_stem(
      stemmer, reinterpret_cast<const sb_symbol*>(folded.data()), static_cast<int>(folded.size()));
  if (stem == nullptr) return folded;
  return std::string(reinterpret_cast<const char*>(stem),
                     static_cast<std::size_t>(sb_stemmer_length(stemmer)));
}

}  // namespace

std::string Stem(std::string_view word) {
  return StemFolded(Folded(word));
}

Matcher::Matcher(std::vector<Lexeme> lexemes) : lexemes_(std::move(lexemes)) {
  for (const auto& l : lexemes_) {
    // The Russian stemmer only takes endings off, so a Russian word begins with its stem; the
    // English one may also turn a last "y" into "i", so an English word begins with its stem
    // less the last letter.
    std::size_t keep = l.text.size();
    if (KindOf(l.text) == Kind::kLatin && keep > 0) --keep;
    leads_.push_back(l.text.substr(0, keep));
    std::size_t chars = 0;
    for (const unsigned char c : leads_.back()) chars += (c & 0xC0) != 0x80;
    lead_chars_ = std::max(lead_chars_, chars);
    if (leads_.back().empty()) {
      any_first_ = true;
    } else {
      firsts_.push_back(DecodeAt(leads_.back(), 0).code);
    }
  }
}

int Matcher::Match(std::string_view word) const {
  if (lexemes_.empty() || word.empty()) return -1;
  // A word can stand for a lexeme only if it begins with the lexeme's lead: most words are
  // told apart by their first letter, the rest by their first letters folded into a buffer of
  // the thread's own (a text's every word passes here), without being stemmed.
  if (!any_first_) {
    const char32_t first = FoldedChar(DecodeAt(word, 0).code);
    if (std::find(firsts_.begin(), firsts_.end(), first) == firsts_.end()) return -1;
  }
  thread_local std::string folded;
  FoldInto(word, folded, lead_chars_);
  bool candidate = false;
  for (std::size_t i = 0; i < lexemes_.size() && !candidate; ++i) {
    candidate = std::string_view(folded).starts_with(leads_[i]);
  }
  if (!candidate) return -1;
  FoldInto(word, folded);
  const std::string stem = StemFolded(folded);
  for (std::size_t i = 0; i < lexemes_.size(); ++i) {
    const Lexeme& l = lexemes_[i];
    if (l.prefix ? std::string_view(stem).starts_with(l.text) : stem == l.text) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace platform::textsearch
