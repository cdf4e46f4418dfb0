/*
 * Decides whether a setting's value is acceptable and words the failure when it is not. A single
 * check returns nothing on a pass, or the end of a sentence that the settings reader puts after
 * the key. The IP and webhook checks split their text through Items, which drops empty entries,
 * while PortsCheck walks its text itself and refuses them. Together works on a filled record and
 * gathers the needs between settings into one complete line.
 */
#include "internal/services/env/checks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "platform/csrf/origin.h"
#include "platform/error/error.h"
#include "platform/httpclient/httpclient.h"

namespace blog::services::env::checks {

using platform::error::Quote;

namespace {

// A decimal number from `least` to 65535, digits only.
bool IsPort(std::string_view text, unsigned least) {
  // For an unsigned type from_chars takes no sign or leading blank, and it reports overflow
  // through `ec`; `end` catches leftovers. So "80a" stops at the "a" and fails, while "0080" is 80
  // and passes.
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && port >= least &&
         port <= 65535;
}

}  // namespace

// Both ends belong to the range: Between(1, 3600) passes 1 and 3600 and refuses 0.
Failure Range::operator()(std::int64_t value) const {
  if (value >= least && value <= most) return std::nullopt;
  return "must be between " + std::to_string(least) + " and " + std::to_string(most) + ", not " +
         std::to_string(value);
}

// The comparison is exact, letter case included, and an empty value passes only when it is itself
// among the allowed texts.
Failure Choice::operator()(const std::string& value) const {
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return std::nullopt;
  std::string names;
  for (std::string_view name : allowed) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return "is not one of " + names + ": " + Quote(value);
}

Failure PortCheck::operator()(const std::string& value) const {
  if (value.empty() || IsPort(value, 0)) return std::nullopt;
  return "is not a port number (0 to 65535): " + Quote(value);
}

Failure PortsCheck::operator()(const std::string& value) const {
  std::string_view rest = value;
  bool ok = true;
  while (ok && !rest.empty()) {
    const std::size_t comma = rest.find(',');
    ok = IsPort(rest.substr(0, comma), 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // A comma with nothing behind it would otherwise end the loop as a success: "5432," leaves
    // `rest` empty after a good port.
    if (comma != std::string_view::npos && rest.empty()) ok = false;
  }
  if (ok) return std::nullopt;
  return "is not a port number (1 to 65535) or a comma-separated list of them: " + Quote(value);
}

Failure IPv4Check::operator()(const std::string& value) const {
  in_addr address{};
  // inet_pton gives 1 only for a well-formed address, so other results count as failures; the
  // parsed bytes are not used.
  if (value.empty() || value == "localhost" || ::inet_pton(AF_INET, value.c_str(), &address) == 1)
    return std::nullopt;
  return "is not an IPv4 address such as 127.0.0.1: " + Quote(value);
}

Failure TimeZoneCheck::operator()(const std::string& value) const {
  // An empty value must leave here, since front() and back() below need at least one character.
  if (value.empty()) return std::nullopt;
  const bool chars_ok = std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '-' || c == '/';
  });
  // Parts between the slashes are names: none empty.
  const bool parts_ok =
      value.front() != '/' && value.back() != '/' && value.find("//") == std::string::npos;
  if (value.size() <= 64 && chars_ok && parts_ok) return std::nullopt;
  return "is not a time zone name such as Europe/Moscow: " + Quote(value);
}

Failure OriginCheck::operator()(const std::string& value) const {
  if (value.empty()) return std::nullopt;
  auto origin = platform::csrf::ParseOrigin(value);
  if (origin) return std::nullopt;
  return "is not an origin such as https://quorvale.ru: " + origin.error().Text();
}

// Cuts at each comma and trims the piece, so " a, ,b" gives "a" and "b". `value` moves past the
// comma before the blank test, so the `continue` cannot loop forever.
std::vector<std::string> Items(std::string_view value) {
  std::vector<std::string> items;
  constexpr std::string_view kBlank = " \t";
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const std::size_t first = item.find_first_not_of(kBlank);
    if (first == std::string_view::npos) continue;
    item = item.substr(first, item.find_last_not_of(kBlank) - first + 1);
    items.emplace_back(item);
  }
  return items;
}

Failure IPListCheck::operator()(const std::string& value) const {
  for (const std::string& item : Items(value)) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms; only the return value
    // matters here.
    unsigned char bytes[16];
    if (::inet_pton(AF_INET, item.c_str(), bytes) != 1 &&
        ::inet_pton(AF_INET6, item.c_str(), bytes) != 1) {
      return "is not a comma-separated list of IP addresses such as 127.0.0.1,::1: " + Quote(value);
    }
  }
  return std::nullopt;
}

Failure WebhookTargetsCheck::operator()(const std::string& value) const {
  // Both limits are inclusive: 20 URLs of 2000 characters each pass the count and length tests.
  constexpr std::size_t kMostURLs = 20, kLongest = 2000;
  const std::vector<std::string> urls = Items(value);
  if (urls.size() > kMostURLs) {
    return "names " + std::to_string(urls.size()) + " URLs, more than " + std::to_string(kMostURLs);
  }
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string place = "URL " + std::to_string(i + 1);
    if (urls[i].size() > kLongest) {
      return place + " is longer than " + std::to_string(kLongest) + " characters";
    }
    if (auto url = platform::httpclient::ParseURL(urls[i]); !url) {
      return place + " is not usable: " + url.error().Text();
    }
  }
  return std::nullopt;
}

namespace {

constexpr std::size_t kShortestSecret = 32;

// Whether mail may carry links to `origin`: https://, or http:// to this very machine.
bool MailableOrigin(const std::string& origin) {
  auto parsed = platform::csrf::ParseOrigin(origin);
  if (!parsed) return false;
  if (parsed->scheme == "https") return true;
  return parsed->host == "localhost" || parsed->host == "[::1]" || parsed->host.starts_with("127.");
}

// An empty text is blank too, as the search then finds nothing.
bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// Only the length found goes into the line, not the secret: "WEBHOOK_URLS needs WEBHOOK_SECRET of
// at least 32 characters (it signs the calls), not 5".
std::string SecretNeed(std::string_view who, std::string_view key, std::string_view what,
                       std::size_t has) {
  return std::string(who) + " needs " + std::string(key) + " of at least " +
         std::to_string(kShortestSecret) + " characters (" + std::string(what) + "), not " +
         std::to_string(has);
}

}  // namespace

Failure Together(const interfaces::Env& env) {
  std::vector<std::string> needs;
  if (env.GetNewsletter() == "on") {
    std::string blank;
    int blanks = 0;
    const std::pair<std::string_view, const std::string*> smtp[] = {
        {"SMTP_HOST", &env.GetSMTPHost()},
        {"SMTP_PORT", &env.GetSMTPPort()},
        {"SMTP_USER", &env.GetSMTPUser()},
        {"SMTP_PASSWORD", &env.GetSMTPPassword()}};
    for (const auto& [key, value] : smtp) {
      // The count before the increment decides the separator, so the first name gets none: two
      // blanks give "SMTP_HOST, SMTP_PORT", and the final count then picks "are" over "is".
      if (Blank(*value)) blank += (blanks++ > 0 ? ", " : "") + std::string(key);
    }
    if (blanks > 0) {
      needs.push_back("NEWSLETTER=on needs the SMTP settings, but " + blank +
                      (blanks > 1 ? " are empty" : " is empty"));
    }
    if (!MailableOrigin(env.GetPublicURL())) {
      needs.push_back(
          "NEWSLETTER=on needs PUBLIC_URL with https:// (http:// only for "
          "localhost) for the links in mail, not " +
          Quote(env.GetPublicURL()));
    }
    if (env.GetNewsletterSecret().size() < kShortestSecret) {
      needs.push_back(SecretNeed("NEWSLETTER=on", "NEWSLETTER_SECRET",
                                 "it signs the links to leave", env.GetNewsletterSecret().size()));
    }
  }
  // Judged by the items, not the raw text: a value of commas and blanks alone names no URL and
  // needs nothing.
  if (!Items(env.GetWebhookURLs()).empty()) {
    if (env.GetPublicURL().empty()) {
      needs.push_back("WEBHOOK_URLS needs PUBLIC_URL for the articles' addresses in the calls");
    }
    if (env.GetWebhookSecret().size() < kShortestSecret) {
      needs.push_back(SecretNeed("WEBHOOK_URLS", "WEBHOOK_SECRET", "it signs the calls",
                                 env.GetWebhookSecret().size()));
    }
  }
  if (needs.empty()) return std::nullopt;
  // The line brings its own start because it may speak of several keys, unlike the single checks'
  // texts, which follow one key.
  std::string line = "settings: ";
  for (std::size_t i = 0; i < needs.size(); ++i) line += (i > 0 ? "; " : "") + needs[i];
  return line;
}

}  // namespace blog::services::env::checks
