#pragma once
// An HTTP/1.1 client that sends one POST and reads the answer's status: the calls a site makes
// to addresses its owner configured (webhooks).
//
// Every call opens a connection of its own and closes it after the answer's header, whose
// status (and Location) is all it reads: the body is never read, so an answer costs at most
// the header's 16 KiB. A redirect is never followed: a 3xx answer comes back as it is, and the
// caller decides. https:// addresses get TLS 1.2 or later with the server's certificate
// checked against the system trust store and the URL's host (SNI sent). Every network wait
// suspends the caller's coroutine and has a bound (Options).

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::httpclient {

// An absolute http:// or https:// URL, parsed.
struct URL {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // a name in lower case, or an IP literal without brackets
  std::string port;    // decimal; the scheme's default when the URL names none
  std::string target;  // the path and query as written, "/" when empty
  // The Host header's value: the host (IPv6 in brackets) and, when not the default, ":port".
  std::string HostHeader() const;
};

// Parses "scheme://host[:port][/path][?query]": scheme http or https (any case), a host name
// of ASCII letters, digits, "-" and "." or an IP literal ("[::1]"), a port from 1 to 65535,
// and a path and query of printable ASCII without blanks. Refused: user information ("@"
// before the host), a fragment ("#"), anything else. The error quotes the part before the path
// alone (a path may hold a secret) and says why: `"ftp://x" has a scheme other than http and
// https`.
error::Result<URL> ParseURL(std::string_view text);

struct Options {
  // Looking the host up and opening the TCP connection.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  // The whole call, from the lookup to the end of the answer's header.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // The User-Agent header; empty: none.
  std::string user_agent{};
  // For tests only: one more CA certificate file to trust. It adds trust, never removes a check.
  std::string extra_ca_file{};
};

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

struct Response {
  int status = 0;
  std::string location;  // the Location header, when the answer has one
};

// POSTs `body` with `content_type` and `headers` (besides Host, User-Agent, Content-Type,
// Content-Length and "Connection: close") to `url`. Header values holding CR or
// LF are refused before connecting. Returns the answer's status whatever it is; errors are the
// failures to get one: "http: looking up HOST: ...", "http: connecting to HOST:PORT: ...",
// "http: TLS handshake with HOST:PORT: ... (reason)", "http: HOST:PORT took longer than N s",
// "http: reading the answer of HOST:PORT: ...", "http: the call to HOST:PORT was cancelled".
// Coroutine context only (a worker's job); calls share nothing.
error::Result<Response> Post(const async::Context& ctx, const URL& url, std::string_view body,
                             std::string_view content_type,
                             std::span<const HeaderField> headers = {},
                             const Options& options = {});

}  // namespace platform::httpclient
