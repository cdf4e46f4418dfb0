#include "platform/validate/uri.h"

#include <string>

namespace platform::validate {
namespace {

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

bool HasControl(std::string_view s) {
  for (char c : s) {
    if (IsControl(c)) return true;
  }
  return false;
}

bool PercentEscapesWellFormed(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size()) return false;
    if (!IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// The length of the scheme including its ":", or 0 when `s` does not begin with a scheme.
std::size_t SchemeLength(std::string_view s) {
  if (s.empty() || !IsAlpha(s[0])) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i + 1;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool ValidPort(std::string_view port) {  // the text after ":", may be empty
  for (char c : port) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool ValidUserinfo(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  for (char c : s) {
    if (!IsAlpha(c) && !IsDigit(c) && kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A registered host name: unreserved and sub-delimiter characters, escapes, and any byte of
// a non-ASCII UTF-8 name; never "/", "?", "@", blanks or the characters that must be escaped.
bool ValidHostName(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=%";
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    if (!IsAlpha(c) && !IsDigit(c) && kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// "[" IPv6 literal (hex digits, ":" and "." for an embedded IPv4, an optional "%25" zone)
// "]" and an optional ":port".
bool ValidBracketedHost(std::string_view s) {
  const std::size_t close = s.find(']');
  if (close == std::string_view::npos) return false;
  std::string_view literal = s.substr(1, close - 1);
  if (const auto zone = literal.find("%25"); zone != std::string_view::npos) {
    if (!ValidHostName(literal.substr(zone + 3))) return false;
    literal = literal.substr(0, zone);
  }
  if (literal.find(':') == std::string_view::npos) return false;
  for (char c : literal) {
    if (!IsHex(c) && c != ':' && c != '.') return false;
  }
  const std::string_view after = s.substr(close + 1);
  if (after.empty()) return true;
  return after[0] == ':' && ValidPort(after.substr(1));
}

bool ValidAuthority(std::string_view authority) {
  std::string_view host = authority;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!ValidUserinfo(authority.substr(0, at))) return false;
    host = authority.substr(at + 1);
  }
  if (!host.empty() && host[0] == '[') return ValidBracketedHost(host);
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  return ValidHostName(host);
}

}  // namespace

bool IsURI(std::string_view text) {
  // A fragment is the browser's business: only what precedes it names the resource.
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    text = text.substr(0, hash);
  }
  if (text.empty() || HasControl(text) || !PercentEscapesWellFormed(text)) return false;
  const std::size_t scheme = SchemeLength(text);
  if (scheme == 0) return text[0] == '/';
  const std::string_view rest = text.substr(scheme);
  if (rest.substr(0, 2) != "//") return true;  // "mailto:x", "urn:a:b", "https:/path"
  const std::string_view after = rest.substr(2);
  return ValidAuthority(after.substr(0, after.find_first_of("/?")));
}

}  // namespace platform::validate
