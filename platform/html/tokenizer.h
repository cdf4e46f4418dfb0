#pragma once
// Splits an HTML fragment into tokens without changing a byte of it: every token names its
// byte range in the input, so that a caller can edit a document by replacing ranges or
// inserting at positions (edits.h) and leave everything else exactly as it was written.
//
//   Tokenizer tokens(html);
//   for (Token t; tokens.Next(t);) {
//     if (t.kind == TokenKind::kStartTag && t.name == "h2") ...   // t.begin, t.end, t.Find("id")
//   }
//
// It follows the HTML syntax as far as editing needs it: start tags and end tags with their
// attributes (quoted with either quote, unquoted, or bare names), comments, declarations and
// processing instructions, and the raw text of script, style, textarea, title, xmp, iframe,
// noembed and noframes, which is one text token up to the element's own end tag. A "<" that
// begins no tag, and a tag that the input ends inside of, are text. It does not build a tree
// nor check nesting.
//
// Pure; any thread. A Tokenizer reads the text it was given, which must outlive it and the
// tokens' views.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

enum class TokenKind {
  kText,         // character data (character references not decoded)
  kStartTag,     // <name attr=value ...> or <name .../>
  kEndTag,       // </name ...>
  kComment,      // <!-- ... -->, and the bogus comments <? ... > and </ followed by no letter
  kDeclaration,  // <!DOCTYPE ...> and other <! ... >
};

struct Attribute {
  std::string_view name;   // as written (compare ignoring ASCII case)
  std::string_view value;  // as written, without its quotes, character references undecoded
  bool has_value = false;  // false for a bare name (<input disabled>)
};

struct Token {
  TokenKind kind = TokenKind::kText;
  std::size_t begin = 0;  // the token's bytes are input.substr(begin, end - begin)
  std::size_t end = 0;
  std::string name;  // tags: the name in ASCII lower case; empty for other tokens
  // Tags: the position just after the name, where an attribute may be inserted (with a blank
  // before it).
  std::size_t name_end = 0;
  bool self_closing = false;          // start tags written with "/>"
  std::vector<Attribute> attributes;  // start tags, in written order, repeats kept

  // The first attribute named `name` (ASCII case ignored), or null.
  const Attribute* Find(std::string_view attribute) const;
  // True when the class attribute lists `word` among its blank-separated words.
  bool HasClass(std::string_view word) const;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view html) : html_(html) {}

  // Fills `token` with the next token; false at the end of the input. The tokens' ranges
  // follow each other without gaps and together cover the whole input.
  bool Next(Token& token);

 private:
  bool StartOrEndTag(Token& token);
  void Text(Token& token);
  void Markup(Token& token);

  std::string_view html_;
  std::size_t at_ = 0;
  // After the start tag of a raw text element: the name whose end tag ends the text.
  std::string raw_until_;
};

// True for the elements whose content is raw text (script, style, textarea, title, ...).
bool IsRawTextElement(std::string_view lower_name);

}  // namespace platform::html
