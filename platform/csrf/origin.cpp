/*
 * Turns the text of an http or https origin into scheme, host and port in one normal form, so that
 * different spellings of the same origin come out alike. ParseOrigin cuts the text from left to
 * right, and the first part that does not fit ends it with an error that quotes the whole input.
 * NamesOrigin puts a header value through the same parser and compares the result with a given
 * origin.
 */
#include "platform/csrf/origin.h"

#include <charconv>
#include <cstddef>

namespace platform::csrf {

namespace {

using platform::error::Fail;
using platform::error::Quote;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// Host names are limited to ASCII: an underscore, a percent sign or a byte above 0x7f makes
// ParseOrigin fail.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// Looks at single characters, not at how the address is put together. A zone after "%" is refused.
bool IsLiteralChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// The port text as its number's decimal form, or empty when it is no port (1 to 65535).
std::string Port(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "80a" stops at the letter and is refused. from_chars
  // skips no blanks and takes no sign here, and a value too large for `unsigned` sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535) {
    return {};
  }
  // Writing the number out again drops leading zeros, so "0443" becomes "443" and equals the
  // default for https.
  return std::to_string(value);
}

}  // namespace

platform::error::Result<Origin> ParseOrigin(std::string_view text) {
  auto fail = [&](std::string_view why) { return Fail(Quote(text) + " " + std::string(why)); };
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return fail("has no scheme (want http:// or https://)");
  Origin origin;
  origin.scheme = LowerText(text.substr(0, sep));
  if (origin.scheme != "http" && origin.scheme != "https") {
    return fail("has a scheme other than http and https");
  }
  std::string_view rest = text.substr(sep + 3);
  if (const std::size_t end = rest.find_first_of("/?#"); end != std::string_view::npos) {
    return fail(rest[end] == '/'   ? "has a path"
                : rest[end] == '?' ? "has a query"
                                   : "has a fragment");
  }
  if (rest.find('@') != std::string_view::npos) return fail("has user information");

  std::string_view host = rest, port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return fail("has an unclosed IP literal");
    host = rest.substr(0, close + 1);
    port = rest.substr(close + 1);
    for (char c : host.substr(1, host.size() - 2)) {
      if (!IsLiteralChar(c)) return fail("has a malformed IP literal");
    }
    // For "[]" the loop above has nothing to check, so the empty literal is caught by its length.
    if (host.size() == 2) return fail("has no host");
  } else {
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    if (host.empty()) return fail("has no host");
    for (char c : host) {
      if (!IsNameChar(c)) {
        return fail("has a host with characters other than letters, digits, \"-\" and \".\"");
      }
    }
  }
  origin.host = LowerText(host);
  if (port.empty()) {
    origin.port = origin.scheme == "https" ? "443" : "80";
  } else {
    // Can only be true after an IP literal, as in "[::1]x"; in the other branch the text starts at
    // the colon that was found.
    if (port[0] != ':') return fail("has text after the host");
    origin.port = Port(port.substr(1));
    if (origin.port.empty()) return fail("has a port that is not a number from 1 to 65535");
  }
  return origin;
}

bool NamesOrigin(std::string_view header, const Origin& site) {
  const auto origin = ParseOrigin(header);
  // A header that does not parse, such as "null", names no origin. Letter case and a left-out
  // default port do not count, provided `site` is in the form ParseOrigin gives.
  return origin && *origin == site;
}

}  // namespace platform::csrf
