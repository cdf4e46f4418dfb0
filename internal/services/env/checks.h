#pragma once
// The checks a setting's value must pass beyond its type, named in the CHECK column of
// BLOG_SETTINGS (internal/interfaces/env.h). Each check is a callable that takes the value and
// gives nothing when it passes, else the end of the failure line that follows the key:
//
//   * 'HTTP_THREADS' must be between 0 and 1024, not 5000
//
// Pure functions and constants; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/env.h"

namespace blog::services::env::checks {

using Failure = std::optional<std::string>;

// Every value passes.
struct AnyValue {
  template <typename T>
  Failure operator()(const T&) const {
    return std::nullopt;
  }
};
inline constexpr AnyValue Any{};

// An integer from `least` to `most`: "must be between 1 and 3600, not 0".
struct Range {
  std::int64_t least, most;
  Failure operator()(std::int64_t value) const;
};
constexpr Range Between(std::int64_t least, std::int64_t most) {
  return {least, most};
}

// One of the texts given: `is not one of on, off: "x"`.
struct Choice {
  std::vector<std::string_view> allowed;
  Failure operator()(const std::string& value) const;
};
template <typename... Names>
Choice OneOf(Names... allowed) {
  return {{std::string_view(allowed)...}};
}

// Empty, or a decimal port from 0 to 65535 (the port to listen on; empty and 0 let the system
// choose): `is not a port number (0 to 65535): "x"`.
struct PortCheck {
  Failure operator()(const std::string& value) const;
};
inline constexpr PortCheck Port{};

// Empty, or a port from 1 to 65535, or a comma-separated list of them (libpq's form for
// several hosts): `is not a port number (1 to 65535) or a comma-separated list of them: "x"`.
struct PortsCheck {
  Failure operator()(const std::string& value) const;
};
inline constexpr PortsCheck Ports{};

// Empty, "localhost", or an IPv4 address in dotted decimal:
// `is not an IPv4 address such as 127.0.0.1: "x"`.
struct IPv4Check {
  Failure operator()(const std::string& value) const;
};
inline constexpr IPv4Check IPv4{};

// Empty, or a site's origin (platform/csrf/origin.h):
// `is not an origin such as https://quorvale.ru: "TEXT" has a path`.
struct OriginCheck {
  Failure operator()(const std::string& value) const;
};
inline constexpr OriginCheck Origin{};

// Empty, or the name of a time zone as the IANA database writes it ("Europe/Moscow", "UTC",
// "Etc/GMT-3"): letters, digits, "_", "+" and "-" in parts joined by "/", none empty, at most
// 64 characters. Whether the zone exists is the database's to say, at the first connection.
// `is not a time zone name such as Europe/Moscow: "x"`.
struct TimeZoneCheck {
  Failure operator()(const std::string& value) const;
};
inline constexpr TimeZoneCheck TimeZoneName{};

// Empty, or IP addresses (IPv4 or IPv6, without brackets) separated by commas:
// `is not a comma-separated list of IP addresses such as 127.0.0.1,::1: "x"`.
struct IPListCheck {
  Failure operator()(const std::string& value) const;
};
inline constexpr IPListCheck IPList{};

// Empty, or absolute http:// or https:// URLs separated by commas (platform/httpclient:
// ParseURL), each at most 2000 characters and at most 20 of them. The failure names the URL by
// its place and quotes no path, which may hold the receiver's key:
// `URL 2 is not usable: "ftp://x" has a scheme other than http and https`.
struct WebhookTargetsCheck {
  Failure operator()(const std::string& value) const;
};
inline constexpr WebhookTargetsCheck WebhookTargets{};

// The items of a comma-separated setting, blanks around each removed, empty ones dropped.
std::vector<std::string> Items(std::string_view value);

// What the settings need of each other, asked once every setting has passed its own check:
// NEWSLETTER=on needs the four SMTP settings (none blank), PUBLIC_URL with https:// (http://
// for a loopback host alone: the links in mail are made from it, and mail programs open only
// https:// links for the one-click leaving) and NEWSLETTER_SECRET of at least 32 characters;
// WEBHOOK_URLS needs PUBLIC_URL and WEBHOOK_SECRET of at least 32 characters. Nothing, or one
// line that names every need unmet, joined by "; ".
Failure Together(const interfaces::Env& env);

}  // namespace blog::services::env::checks
