/*
 * Settles which scheme and host a page's absolute links start with, and rewrites links to use
 * them. RequestOrigin comes first; its Origin then goes to PageKey for the cache key and to
 * AbsoluteURL or AbsoluteInBody for the links. These append paths straight to the origin's url,
 * which is why trailing slashes are stripped from the setting. An empty host marks the configured
 * origin, whose pages need no key per host.
 */
#include "internal/services/handler/origin.h"

#include <algorithm>
#include <vector>

#include "platform/http/host.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unreserved and sub-delimiters, ':' and '@' (a segment's own characters), plus `extra`.
bool Keeps(char c, std::string_view extra) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos ||
         extra.find(c) != std::string_view::npos;
}

// Valid escapes already present are kept, so encoding a second time changes nothing more: "a
// b%20c%" gives "a%20b%20c%25", and so does that result.
std::string Encode(std::string_view text, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      out += c;
    } else if (Keeps(c, extra)) {
      out += c;
    } else {
      // Unsigned, because a plain char above 127 may be negative and the shift would then index
      // outside kHex. Byte 0xD1 gives 13 and 1, written %D1.
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace

Result<Origin> RequestOrigin(const platform::http::Ctx& ctx, const interfaces::Env& env) {
  std::string_view configured = env.GetPublicURL();
  while (configured.ends_with("/")) configured.remove_suffix(1);
  // A setting made of slashes alone is empty by now and falls through to the Host.
  if (!configured.empty()) return Origin{std::string(configured), {}};
  // A request without a Host (HTTP/1.0, or an empty one) reached the address it came in on.
  const std::string_view sent = ctx.Header("Host");
  std::optional<std::string> host = sent.empty() ? platform::http::CheckedHost(ctx.LocalAddress())
                                                 : platform::http::CheckedHost(sent);
  if (!host) return Fail(platform::http::NewError(400, "Bad Request: invalid Host header"));
  return Origin{"http://" + *host, *host};
}

std::optional<std::string> PageKey(std::string base, const Origin& origin) {
  if (origin.host.empty()) return base;
  base += ' ';
  base += origin.host;
  return base;
}

std::string AbsoluteURL(const Origin& origin, std::string_view link) {
  if (link.empty()) return {};
  const auto lower_starts = [&](std::string_view prefix) {
    if (link.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = link[i] >= 'A' && link[i] <= 'Z' ? static_cast<char>(link[i] + 32) : link[i];
      if (c != prefix[i]) return false;
    }
    return true;
  };
  // Square brackets are kept here for an IPv6 host such as [::1]; the path-only case at the end
  // encodes them.
  if (lower_starts("http://") || lower_starts("https://")) return Encode(link, "/?#[]");
  // A link without a scheme of its own ("//cdn.example/a.png") takes the origin's.
  if (link.starts_with("//")) {
    return origin.url.substr(0, origin.url.find(':') + 1) + Encode(link, "/?#[]");
  }
  std::string out = origin.url;
  if (!link.starts_with("/")) out += '/';
  out += Encode(link, "/?#");
  return out;
}

namespace {

// A scheme ("http", "mailto") followed by ":" before any "/", "?" or "#".
bool HasScheme(std::string_view url) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !alpha(url.front())) return false;
  for (char c : url.substr(1)) {
    if (c == ':') return true;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// `path` (from "/" to before any "?" or "#") without its "." and ".." segments.
std::string WithoutDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  bool folder = false;  // the path ends with a "/" (or a dot segment that stands for one)
  // The bound includes the size itself, so a path that ends in "/" yields one more, empty segment,
  // and that writes the closing slash: "/a/" keeps "a" and "".
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    folder = slash < path.size() || segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    start = slash + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out += '/';
    out += kept[i];
  }
  // After the loop the flag is true only if the last segment was a dot one: "/a/b/.." keeps "a"
  // and becomes "/a/". A lone empty segment has already written its slash.
  if (folder && !(kept.size() == 1 && kept[0].empty())) out += '/';
  return out.empty() ? "/" : out;
}

}  // namespace

// The page address must begin with the origin's url, whose length is cut off to find the page's
// path. Nothing is percent-encoded or decoded, so character references in the text survive.
std::string AbsoluteInBody(const Origin& origin, std::string_view page, std::string_view url) {
  if (url.empty() || HasScheme(url)) return std::string(url);
  if (url.starts_with("//"))
    return origin.url.substr(0, origin.url.find(':') + 1) + std::string(url);
  if (url.front() == '#' || url.front() == '?') return std::string(page) + std::string(url);
  // The query and fragment are set aside so that dots and slashes inside them are not resolved as
  // path segments.
  const std::size_t tail = std::min(url.find_first_of("?#"), url.size());
  std::string path;
  if (url.front() == '/') {
    path = url.substr(0, tail);
  } else {
    // The page's folder: its path up to the last "/".
    const std::string_view page_path = std::string_view(page).substr(origin.url.size());
    // From "/article/x" this keeps "/article/"; with "../img/a.png" added, removing the dot
    // segments gives "/img/a.png".
    path = page_path.substr(0, page_path.rfind('/') + 1);
    path += url.substr(0, tail);
  }
  return origin.url + WithoutDotSegments(path) + std::string(url.substr(tail));
}

// No extra characters are allowed, so a "/" inside the segment becomes %2F and cannot split it in
// two.
std::string PathSegment(std::string_view segment) {
  return Encode(segment, "");
}

}  // namespace blog::services::handler
