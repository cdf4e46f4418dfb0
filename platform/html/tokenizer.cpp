/*
 * Cuts HTML into adjoining tokens by moving one position, at_, forward through the input. Next
 * chooses the path: it finishes pending raw text first, then tries comments and declarations, then
 * a tag, and falls back to text. Whichever path succeeds sets the token's end and moves at_ there,
 * which is what keeps the ranges free of gaps. The start tag of a raw text element leaves its name
 * in raw_until_, and that changes how the following calls read the input.
 */
#include "platform/html/tokenizer.h"

#include <algorithm>
#include <array>

namespace platform::html {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// The position of the end tag "</name" (letter case ignored) that closes raw text, searched
// from `from`: followed by a blank, "/", ">" or the end of the input. npos when there is none.
std::size_t FindRawEnd(std::string_view html, std::string_view name, std::size_t from) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos;
       at = html.find("</", at + 2)) {
    const std::size_t after = at + 2 + name.size();
    // Later matches leave even less room for the name, so the search can stop here.
    if (after > html.size()) return std::string_view::npos;
    if (!EqualsIgnoringCase(html.substr(at + 2, name.size()), name)) continue;
    if (after == html.size() || IsBlank(html[after]) || html[after] == '/' || html[after] == '>') {
      return at;
    }
  }
  return std::string_view::npos;
}

// Reads a tag's name and attributes from html[at], just past "<" or "</". Returns the
// position after its ">", or npos when the input ends inside the tag.
std::size_t ReadTag(std::string_view html, std::size_t at, Token& token) {
  std::size_t i = at;
  while (i < html.size() && !IsBlank(html[i]) && html[i] != '/' && html[i] != '>') {
    token.name.push_back(Lower(html[i]));
    ++i;
  }
  token.name_end = i;
  while (i < html.size()) {
    while (i < html.size() && IsBlank(html[i])) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') return i + 1;
    if (html[i] == '/') {
      // Only a "/" directly before ">" marks the tag as self-closing; elsewhere it merely
      // separates, so "<br / >" is an ordinary start tag.
      if (i + 1 < html.size() && html[i + 1] == '>') {
        token.self_closing = true;
        return i + 2;
      }
      ++i;
      continue;
    }
    // A name may begin with "="; after that it runs to a blank, "/", ">" or "=".
    const std::size_t name_begin = i++;
    while (i < html.size() && !IsBlank(html[i]) && html[i] != '/' && html[i] != '>' &&
           html[i] != '=') {
      ++i;
    }
    Attribute attribute;
    attribute.name = html.substr(name_begin, i - name_begin);
    // j looks ahead over blanks for a "=", while i stays just after the name. In "disabled id=top"
    // no "=" follows the blank, so i is unmoved and "id" is read as the next attribute.
    std::size_t j = i;
    while (j < html.size() && IsBlank(html[j])) ++j;
    if (j < html.size() && html[j] == '=') {
      ++j;
      while (j < html.size() && IsBlank(html[j])) ++j;
      if (j >= html.size()) break;
      attribute.has_value = true;
      if (html[j] == '"' || html[j] == '\'') {
        const std::size_t close = html.find(html[j], j + 1);
        // Without its closing quote the tag has no end, even if a ">" follows: the break leads to
        // npos, and the caller turns the "<" into text.
        if (close == std::string_view::npos) break;
        attribute.value = html.substr(j + 1, close - j - 1);
        i = close + 1;
      } else {
        // A "/" does not end an unquoted value: "<a href=x/>" gives the value "x/" and is not
        // self-closing.
        const std::size_t value_begin = j;
        while (j < html.size() && !IsBlank(html[j]) && html[j] != '>') ++j;
        attribute.value = html.substr(value_begin, j - value_begin);
        i = j;
      }
    }
    token.attributes.push_back(attribute);
  }
  return std::string_view::npos;
}

// The position after the first `close` at or after `from`, or the end of the input.
std::size_t After(std::string_view html, std::string_view close, std::size_t from) {
  const std::size_t at = html.find(close, from);
  return at == std::string_view::npos ? html.size() : at + close.size();
}

}  // namespace

const Attribute* Token::Find(std::string_view attribute) const {
  for (const Attribute& a : attributes) {
    if (EqualsIgnoringCase(a.name, attribute)) return &a;
  }
  return nullptr;
}

bool Token::HasClass(std::string_view word) const {
  const Attribute* classes = Find("class");
  if (classes == nullptr) return false;
  std::string_view rest = classes->value;
  while (!rest.empty()) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && !IsBlank(rest[n])) ++n;
    // Unlike the attribute's name, the words are compared with their letter case, and only as a
    // whole.
    if (rest.substr(0, n) == word) return true;
    rest.remove_prefix(n);
  }
  return false;
}

bool IsRawTextElement(std::string_view lower_name) {
  static constexpr std::array<std::string_view, 8> kRaw = {
      "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"};
  return std::find(kRaw.begin(), kRaw.end(), lower_name) != kRaw.end();
}

bool Tokenizer::Next(Token& token) {
  if (at_ >= html_.size()) return false;
  // Callers reuse one Token, and ReadTag only appends to name and attributes, so leftovers of the
  // previous token must go first.
  token = Token{};
  token.begin = at_;
  if (!raw_until_.empty()) {
    const std::size_t close = FindRawEnd(html_, raw_until_, at_);
    // Text before the end tag is returned with raw_until_ still set. The next call then finds the
    // end tag exactly at at_, clears the name and reads the tag as usual; an element with no
    // content gets there at once, without an empty text token.
    if (close != at_) {
      token.kind = TokenKind::kText;
      token.end = close == std::string_view::npos ? html_.size() : close;
      at_ = token.end;
      return true;
    }
    raw_until_.clear();
  }
  if (html_[at_] == '<' && at_ + 1 < html_.size()) {
    if (html_[at_ + 1] == '!' || html_[at_ + 1] == '?' ||
        (html_[at_ + 1] == '/' && (at_ + 2 >= html_.size() || !IsAlpha(html_[at_ + 2])))) {
      Markup(token);
      return true;
    }
    if (StartOrEndTag(token)) return true;
    // A failed ReadTag may already have stored a name and attributes, which a text token must not
    // carry.
    token = Token{};
    token.begin = at_;
  }
  Text(token);
  return true;
}

bool Tokenizer::StartOrEndTag(Token& token) {
  const bool end_tag = html_[at_ + 1] == '/';
  const std::size_t name_at = at_ + (end_tag ? 2 : 1);
  // Both reads are in range: Next has checked that a byte follows the "<", and it sends a "</"
  // without a letter after it to Markup.
  if (!IsAlpha(html_[name_at])) return false;
  const std::size_t after = ReadTag(html_, name_at, token);
  if (after == std::string_view::npos) return false;
  token.kind = end_tag ? TokenKind::kEndTag : TokenKind::kStartTag;
  if (end_tag) {
    token.attributes.clear();
    token.self_closing = false;
  } else if (IsRawTextElement(token.name)) {
    raw_until_ = token.name;
  }
  token.end = after;
  at_ = after;
  return true;
}

void Tokenizer::Markup(Token& token) {
  const std::string_view rest = html_.substr(at_);
  if (rest.starts_with("<!--")) {
    token.kind = TokenKind::kComment;
    // "<!-->" and "<!--->" are whole (empty) comments.
    if (rest.starts_with("<!-->")) {
      token.end = at_ + 5;
    } else if (rest.starts_with("<!--->")) {
      token.end = at_ + 6;
    } else {
      // The search starts past the opening "<!--", so its dashes cannot count towards the closing
      // "-->"; that is why the two short forms are matched separately above.
      token.end = After(html_, "-->", at_ + 4);
    }
  } else if (rest.starts_with("<!")) {
    token.kind = TokenKind::kDeclaration;
    token.end = After(html_, ">", at_ + 2);
  } else {
    // "<?...>", "</>" and "</" followed by no letter: bogus comments up to the next ">".
    token.kind = TokenKind::kComment;
    token.end = After(html_, ">", at_ + 2);
  }
  at_ = token.end;
}

void Tokenizer::Text(Token& token) {
  token.kind = TokenKind::kText;
  // Starting one byte on lets a "<" that began no tag be part of the text, and makes the token at
  // least one byte long: "<3 <" gives "<3 " and then "<".
  const std::size_t next = html_.find('<', at_ + 1);
  token.end = next == std::string_view::npos ? html_.size() : next;
  at_ = token.end;
}

}  // namespace platform::html
