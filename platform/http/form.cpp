/*
 * Decodes form data into name and value pairs, from URL-encoded text or from a multipart body. The
 * URL-encoded path splits the text at each ampersand and percent-decodes both halves of a pair.
 * The multipart path first cuts the body into parts at the boundary, reading each part's headers
 * with the parameter scanner that also finds the boundary in a Content-Type, and then keeps the
 * parts that are plain fields. Both stop with a 413 error once the caller's limit is passed, and
 * no state is held between calls.
 */
#include "platform/http/form.h"

#include "platform/http/header_list.h"

namespace platform::http::detail {

namespace {

// Returns -1 for a character that is no hex digit, which PercentDecode takes as a broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

platform::error::Error BadMultipart(std::string_view why) {
  return platform::error::Error("malformed multipart body: " + std::string(why));
}

// The value of `name` in a header parameter list like `form-data; name="a"; filename="b"`.
std::optional<std::string> HeaderParam(std::string_view header, std::string_view name) {
  // What precedes the first semicolon is the header's main value, not a parameter, so a header
  // without one has nothing to find.
  std::size_t i = header.find(';');
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  while (i < header.size()) {
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t' || header[i] == ';')) ++i;
    std::size_t key_start = i;
    while (i < header.size() && header[i] != '=' && header[i] != ';') ++i;
    std::string_view key = Trim(header.substr(key_start, i - key_start));
    std::string value;
    if (i < header.size() && header[i] == '=') {
      ++i;
      while (i < header.size() && header[i] == ' ') ++i;
      if (i < header.size() && header[i] == '"') {
        // Quoted string: a backslash escapes one character.
        for (++i; i < header.size() && header[i] != '"'; ++i) {
          // The bounds check makes a backslash at the very end stand for itself instead of
          // stepping past the header.
          if (header[i] == '\\' && i + 1 < header.size()) ++i;
          value += header[i];
        }
        if (i < header.size()) ++i;  // the closing quote
        while (i < header.size() && header[i] != ';') ++i;
      } else {
        std::size_t value_start = i;
        while (i < header.size() && header[i] != ';') ++i;
        value = std::string(Trim(header.substr(value_start, i - value_start)));
      }
    }
    // The first parameter of that name wins. One written without an equals sign gives an empty
    // string, which callers can tell from nullopt, the answer for an absent one.
    if (!key.empty() && EqualFold(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

// Gives nullopt for the whole text if a single escape is cut short or has a non-hex digit; no
// partly decoded text comes back.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%41" has size 3 and passes with i = 0, while "%4"
      // fails.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

platform::error::Error TooManyFields(std::size_t max_fields) {
  return platform::error::Error(
      "Request Entity Too Large: more than " + std::to_string(max_fields) + " form fields", 413);
}

// Appends to `out` and leaves the fields already decoded there when the limit stops it;
// QueryValues relies on that to keep the first ones. Empty pairs are skipped before counting, so
// "a=1&&b" is two fields, the second with an empty value.
platform::error::Status ParseURLEncoded(std::string_view text,
                                        std::vector<std::pair<std::string, std::string>>& out,
                                        std::size_t max_fields) {
  std::size_t fields = 0;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    if (++fields > max_fields) return platform::error::Fail(TooManyFields(max_fields));
    // Only the first equals sign splits: "a=b=c" gives "a" and "b=c".
    std::size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto k = PercentDecode(key, true);
    auto v = PercentDecode(value, true);
    // A half that does not decode is kept as it was sent, so "x=%zz" yields the value "%zz" rather
    // than an error.
    out.emplace_back(k ? std::move(*k) : std::string(key), v ? std::move(*v) : std::string(value));
  }
  return {};
}

// Lowercased because BodyValues compares the result with lowercase literals: "Text/HTML;
// charset=utf-8" gives "text/html".
std::string MediaType(std::string_view content_type) {
  return Lower(Trim(content_type.substr(0, content_type.find(';'))));
}

// A missing parameter comes back empty, and ParseMultipartParts turns an empty boundary into an
// error.
std::string MediaParam(std::string_view content_type, std::string_view name) {
  return HeaderParam(content_type, name).value_or(std::string());
}

// With boundary "b", the body "--b\r\n\r\nhi\r\n--b--" starts at pos 3, moves to 5 after the line
// break, finds the next delimiter at 9 and takes "hi" as the content. Then pos becomes 14, where
// "--" ends the loop.
platform::error::Status ParseMultipartParts(std::string_view body, std::string_view boundary,
                                            std::vector<MultipartPart>& out,
                                            std::size_t max_parts) {
  if (boundary.empty()) return platform::error::Fail(BadMultipart("no boundary"));
  const std::string dash = "--" + std::string(boundary);
  const std::string delimiter = "\r\n" + dash;
  // The body starts with the first delimiter (a preamble before it is ignored).
  std::size_t pos = 0;
  if (body.starts_with(dash)) {
    pos = dash.size();
  } else {
    pos = body.find(delimiter);
    if (pos == std::string_view::npos) return platform::error::Fail(BadMultipart("no first part"));
    pos += delimiter.size();
  }
  for (std::size_t parts = 1;; ++parts) {
    std::string_view rest = body.substr(pos);
    if (rest.starts_with("--")) return {};  // the closing delimiter
    // Tested after the closing delimiter, so a body with exactly `max_parts` parts still succeeds.
    if (parts > max_parts) return platform::error::Fail(TooManyFields(max_parts));
    // Transport padding, then the line break that ends the delimiter line.
    std::size_t eol = rest.find("\r\n");
    if (eol == std::string_view::npos) return platform::error::Fail(BadMultipart("cut short"));
    pos += eol + 2;
    // The line break before the dashes belongs to the delimiter, so it is not counted as part of
    // the content.
    const std::size_t end = body.find(delimiter, pos);
    if (end == std::string_view::npos) return platform::error::Fail(BadMultipart("cut short"));
    const std::string_view part = body.substr(pos, end - pos);
    std::string_view head;
    MultipartPart parsed;
    if (part.starts_with("\r\n")) {
      parsed.content = part.substr(2);  // a part without headers
    } else {
      const std::size_t sep = part.find("\r\n\r\n");
      if (sep == std::string_view::npos) {
        return platform::error::Fail(BadMultipart("part without a header end"));
      }
      head = part.substr(0, sep);
      parsed.content = part.substr(sep + 4);
    }
    // Lines without a colon are skipped, and a repeated header replaces what the earlier one set.
    while (!head.empty()) {
      std::size_t line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view header = Trim(line.substr(0, colon));
      if (EqualFold(header, "Content-Disposition")) {
        std::string_view value = line.substr(colon + 1);
        parsed.name = HeaderParam(value, "name");
        parsed.filename = HeaderParam(value, "filename");
      } else if (EqualFold(header, "Content-Type")) {
        parsed.content_type = std::string(Trim(line.substr(colon + 1)));
      }
    }
    out.push_back(std::move(parsed));
    pos = end + delimiter.size();
  }
}

platform::error::Status ParseMultipart(std::string_view body, std::string_view boundary,
                                       std::vector<std::pair<std::string, std::string>>& out,
                                       std::size_t max_fields) {
  std::vector<MultipartPart> parts;
  // The limit counts file parts too, although they are dropped below. On an error `out` is
  // untouched, since fields are copied only after the whole body has parsed.
  if (auto st = ParseMultipartParts(body, boundary, parts, max_fields); !st) return st;
  for (MultipartPart& part : parts) {
    // Presence decides, not content: a part with filename="" still counts as a file and is left
    // out, as is a part with no name.
    if (part.name && !part.filename)
      out.emplace_back(std::move(*part.name), std::string(part.content));
  }
  return {};
}

}  // namespace platform::http::detail
