#include "platform/http/request_target.h"

#include "platform/http/header_list.h"

namespace platform::http::detail {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Characters of a reg-name or IPv4 address: unreserved, percent-encoded and sub-delims.
bool IsHostChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '%':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Inside the brackets of an IP literal: hex digits, ':' and '.' (IPv6 with an IPv4 tail), or
// the "v1.x" future form, which uses host characters.
bool IsLiteralChar(char c) {
  return IsHostChar(c) || c == ':';
}

}  // namespace

bool ValidHost(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : host.substr(1, close - 1)) {
      if (!IsLiteralChar(c)) return false;
    }
    port = host.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) return false;
    host = host.substr(0, close + 1);
  } else {
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    for (char c : host) {
      if (!IsHostChar(c)) return false;
    }
  }
  if (!port.empty()) {
    for (char c : port.substr(1)) {
      if (!IsDigit(c)) return false;
    }
  }
  return true;
}

std::optional<RequestTarget> ParseRequestTarget(std::string_view method, std::string_view target) {
  // A fragment is never sent; Beast lets '#' through on the request line.
  if (target.find('#') != std::string_view::npos) return std::nullopt;
  if (target.starts_with('/')) return RequestTarget{std::string(target), {}};
  if (target == "*") {
    if (method != "OPTIONS") return std::nullopt;
    return RequestTarget{"*", {}};
  }
  std::size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = target.substr(0, scheme_end);
  if (!EqualFold(scheme, "http") && !EqualFold(scheme, "https")) return std::nullopt;
  std::string_view rest = target.substr(scheme_end + 3);
  const std::size_t authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  // An http URI needs a host; user info is refused rather than silently dropped.
  if (authority.empty() || authority.starts_with(':') || !ValidHost(authority)) {
    return std::nullopt;
  }
  RequestTarget out;
  out.authority = std::string(authority);
  const std::string_view path_and_query =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (!path_and_query.starts_with('/')) out.origin = "/";
  out.origin += path_and_query;
  return out;
}

}  // namespace platform::http::detail
