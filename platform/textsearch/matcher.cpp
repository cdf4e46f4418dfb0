#include "platform/textsearch/matcher.h"

#include <libstemmer.h>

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

Matcher::Matcher(std::vector<Lexeme> lexemes) : lexemes_(std::move(lexemes)) {}

int Matcher::Match(std::string_view word) const {
  if (lexemes_.empty()) return -1;
  const std::string folded = Folded(word);
  // Stemmers only take endings off (the English one may turn a last "y" into "i"), so a word
  // can stand for a lexeme only if it begins with the lexeme less its last letter: most words
  // are told apart without being stemmed.
  bool candidate = false;
  for (const auto& l : lexemes_) {
    std::size_t keep = l.text.size();
    while (keep > 0 && (static_cast<unsigned char>(l.text[keep - 1]) & 0xC0) == 0x80) --keep;
    if (keep > 0) --keep;
    if (std::string_view(folded).starts_with(std::string_view(l.text).substr(0, keep))) {
      candidate = true;
      break;
    }
  }
  if (!candidate) return -1;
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
