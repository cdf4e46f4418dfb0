/*
 * Decides whether typed text can be stored as a mail address, and which address a request is
 * counted under. The first path trims the text, splits it at the last "@", has each half checked
 * by its own predicate and copies the text once both agree. The second walks a proxy header from
 * its right end. Both work on views into the caller's text and keep no state between calls.
 */
#include "internal/services/newsletter/address.h"

#include <algorithm>

namespace blog::services::newsletter {

namespace {

constexpr std::string_view kBlank = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // The second search cannot fail, since a non-blank was just found: for "  ab " it gives 3, so
  // the length is 3 - 2 + 1 = 2.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsAtext(char c) {
  return IsAlnum(c) || std::string_view("!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

bool LocalPartOK(std::string_view local) {
  // Emptiness is tested first because front() and back() need at least one character.
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(local.begin(), local.end(), [](char c) { return c == '.' || IsAtext(c); });
}

bool DomainOK(std::string_view domain) {
  int labels = 0;
  while (true) {
    const std::size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    // An empty label covers a dot at either end and two in a row: "example.org." leaves "" for the
    // last turn.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    if (!std::all_of(label.begin(), label.end(), [](char c) { return IsAlnum(c) || c == '-'; })) {
      return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  return labels >= 2;
}

}  // namespace

std::optional<std::string> NormalizedAddress(std::string_view typed) {
  const std::string_view address = Trimmed(typed);
  if (address.size() > kLongestAddress) return std::nullopt;
  // With the last "@" as the split, "reader@@example.org" has the local part "reader@", which
  // LocalPartOK refuses.
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
  if (!LocalPartOK(local) || !DomainOK(domain)) return std::nullopt;
  std::string out(address);
  for (std::size_t i = at + 1; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

std::string ClientAddress(std::string_view peer, std::string_view forwarded,
                          const std::vector<std::string>& trusted) {
  auto is_trusted = [&](std::string_view address) {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
  };
  if (!is_trusted(peer)) return std::string(peer);
  std::string_view client = peer;
  // From the right: each address there was added by a proxy we trust, until one is not.
  while (!forwarded.empty()) {
    const std::size_t comma = forwarded.rfind(',');
    const std::string_view hop =
        Trimmed(comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1));
    forwarded = comma == std::string_view::npos ? std::string_view() : forwarded.substr(0, comma);
    if (hop.empty() || hop.size() > 45 ||
        hop.find_first_not_of("0123456789abcdefABCDEF.:") != std::string_view::npos) {
      break;  // not an address: the header is the client's own making from here on
    }
    // Taken before the trust test, so a header of trusted proxies alone yields its leftmost entry.
    client = hop;
    if (!is_trusted(hop)) break;
  }
  return std::string(client);
}

}  // namespace blog::services::newsletter
