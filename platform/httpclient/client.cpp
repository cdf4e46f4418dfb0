/*
 * Sends one HTTP POST from a coroutine and returns the status and Location of the answer, leaving
 * its body unread. Post checks the headers, then takes a shared call object through lookup and
 * connect, a TLS handshake for https, and the exchange, each step running only if the one before
 * succeeded. Two timers run beside these steps; one that expires records its limit and closes the
 * socket, which ends the pending operation. Each step therefore looks at the recorded limit and at
 * cancellation as well as at its own error code.
 */
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <memory>
#include <optional>

#include "platform/async/yield.h"
#include "platform/httpclient/httpclient.h"
#include "platform/net/lookup.h"

namespace platform::httpclient {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Bounds both the read buffer and the parser, so an answer with a larger header ends in an error.
constexpr std::size_t kHeaderLimit = 16 * 1024;

// Whole seconds are shown as such: 2000 gives "2 s", while 1500 gives "1500 ms".
std::string Seconds(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Either character could end a header line early and let the rest of the value pass as another
// header.
bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string RequestHead(const URL& url, std::size_t length, std::string_view content_type,
                        std::span<const HeaderField> headers, const Options& options) {
  std::string head = "POST " + url.target + " HTTP/1.1\r\nHost: " + url.HostHeader() + "\r\n";
  if (!options.user_agent.empty()) head += "User-Agent: " + options.user_agent + "\r\n";
  head += "Content-Type: " + std::string(content_type) + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  for (const auto& field : headers) {
    head.append(field.name).append(": ").append(field.value).append("\r\n");
  }
  // The socket serves one exchange and is then closed, so the server is told not to keep the
  // connection.
  head += "Connection: close\r\n\r\n";
  return head;
}

// One call: its socket, its TLS, its limits. The timers' handlers share it, so a timer that
// fires after the call ended is harmless.
struct Call : std::enable_shared_from_this<Call> {
  Call(const asio::any_io_executor& executor, const URL& to, const Options& given)
      : socket(executor), connect_timer(executor), deadline(executor), url(to), options(given) {}

  tcp::socket socket;
  asio::steady_timer connect_timer;
  asio::steady_timer deadline;
  std::optional<asio::ssl::context> tls_context;
  // Holds a reference to `socket`, which is declared earlier and so destroyed later.
  std::optional<asio::ssl::stream<tcp::socket&>> tls;
  // The URL and the options are copies because a timer's handler may run after Post has returned
  // and its arguments are gone.
  URL url;
  Options options;
  // Still true while a lookup or connect runs; the connect timer's handler checks it in case it
  // was already queued when the timer was cancelled.
  bool connecting = true;
  std::string expired;  // the limit that passed, for the error text
  bool cancelled = false;

  // An IPv6 address gets brackets to set its colons apart from the port's: "::1" with port 443
  // gives "[::1]:443".
  std::string Where() const {
    return (url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]") + ":" +
           url.port;
  }

  // Remembers a cancellation once seen, so that Failure can name it later.
  bool GiveUp(const async::Context& ctx) {
    if (async::Cancelled(ctx)) cancelled = true;
    return cancelled || !expired.empty();
  }

  void Expire(std::string what) {
    // The first limit to pass is the one reported.
    if (expired.empty()) expired = std::move(what);
    error_code ignored;
    socket.close(ignored);
  }

  // The limit and the cancellation come before the error code, because after the socket is closed
  // the code only says that the operation was aborted.
  error::Error Failure(std::string_view doing, const error_code& ec) const {
    if (!expired.empty()) return error::Error("http: " + expired);
    if (cancelled) return error::Error("http: the call to " + Where() + " was cancelled");
    return error::Error("http: " + std::string(doing) + " " + Where() + ": " + ec.message());
  }

  void StartTimers() {
    // Each handler holds a reference that keeps the call alive until the handler has run.
    auto self = shared_from_this();
    deadline.expires_after(options.timeout);
    deadline.async_wait([self](const error_code& ec) {
      if (!ec) self->Expire(self->Where() + " took longer than " + Seconds(self->options.timeout));
    });
    // Started before the lookup, so the connect limit covers finding the address as well as
    // connecting to it.
    connect_timer.expires_after(options.connect_timeout);
    connect_timer.async_wait([self](const error_code& ec) {
      if (!ec && self->connecting) {
        self->Expire("connecting to " + self->Where() + " took longer than " +
                     Seconds(self->options.connect_timeout));
      }
    });
  }

  // Cancelling makes both handlers run with an error and drop their references; otherwise the call
  // would live on until its deadline.
  void StopTimers() {
    connect_timer.cancel();
    deadline.cancel();
    error_code ignored;
    socket.close(ignored);
  }

  error::Status Connect(const async::Context& ctx);
  error::Status Handshake(const async::Context& ctx);
  error::Result<Response> Exchange(const async::Context& ctx, std::string_view head,
                                   std::string_view body);
};

error::Status Call::Connect(const async::Context& ctx) {
  auto found = net::Lookup(ctx, url.host, url.port, [&] { return GiveUp(ctx); });
  if (!found) {
    if (found.error() == net::ErrGaveUp) return error::Fail(Failure("looking up", {}));
    return error::Fail("http: " + found.error().Text());
  }
  // Stays in place when the lookup gives no addresses, so that an empty list is not taken for a
  // connection.
  error_code ec = asio::error::host_not_found;
  for (const auto& endpoint : *found) {
    // Expire closes the socket, but the next round would open it again and go on past the limit.
    if (GiveUp(ctx)) break;
    error_code ignored;
    // A socket left open by the failed attempt could not be opened again, and the next address may
    // need another protocol.
    socket.close(ignored);
    socket.open(endpoint.protocol(), ec);
    if (!ec) socket.async_connect(endpoint, async::YieldOf(ctx)[ec]);
    if (!ec) break;
  }
  // When every address fails, ec holds the error of the last one tried.
  if (GiveUp(ctx) || ec) return error::Fail(Failure("connecting to", ec));
  connecting = false;
  connect_timer.cancel();
  return {};
}

error::Status Call::Handshake(const async::Context& ctx) {
  try {
    tls_context.emplace(asio::ssl::context::tls_client);
    tls_context->set_default_verify_paths();
    // Adds to the system's authorities and does not replace them.
    if (!options.extra_ca_file.empty()) tls_context->load_verify_file(options.extra_ca_file);
    tls_context->set_verify_mode(asio::ssl::verify_peer);
    SSL_CTX_set_min_proto_version(tls_context->native_handle(), TLS1_2_VERSION);
  } catch (const boost::system::system_error& e) {
    return error::Fail(std::string("http: setting up TLS: ") + e.what());
  }
  tls.emplace(socket, *tls_context);
  SSL* ssl = tls->native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  error_code ec;
  // Parsed only to learn whether the host is an IP address; the error code is the answer.
  asio::ip::make_address(url.host, ec);
  const bool literal = !ec;
  // A certificate for "*.example.com" still matches, one for "w*.example.com" does not.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // Peer verification alone checks the chain, not whom the certificate was issued to. A literal
  // address is compared with the certificate's IP entries and sends no server name, since that
  // extension carries DNS names only.
  const bool named =
      literal ? X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) == 1
              : X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size()) == 1 &&
                    SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1;
  if (!named) return error::Fail("http: cannot check a certificate for " + url.host);
  tls->async_handshake(asio::ssl::stream_base::client, async::YieldOf(ctx)[ec]);
  if (GiveUp(ctx) || ec) {
    std::string text = Failure("TLS handshake with", ec).Text();
    const long verify = SSL_get_verify_result(ssl);
    // The verification result is added only when the handshake failed by itself; after a limit or
    // a cancellation it is not the cause.
    if (expired.empty() && !cancelled && verify != X509_V_OK) {
      text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    }
    return error::Fail(text);
  }
  return {};
}

error::Result<Response> Call::Exchange(const async::Context& ctx, std::string_view head,
                                       std::string_view body) {
  const auto& yield = async::YieldOf(ctx);
  error_code ec;
  // Head and body go out in one write without being joined. Both are views, so their owners must
  // live until the write completes.
  const std::array<asio::const_buffer, 2> request = {asio::buffer(head), asio::buffer(body)};
  if (tls) {
    asio::async_write(*tls, request, yield[ec]);
  } else {
    asio::async_write(socket, request, yield[ec]);
  }
  if (GiveUp(ctx) || ec) return error::Fail(Failure("sending to", ec));
  boost::beast::flat_buffer buffer(kHeaderLimit);
  // Only the header is read, so the body type is never filled and a large answer costs no more
  // than the buffer.
  http::response_parser<http::empty_body> parser;
  parser.header_limit(kHeaderLimit);
  if (tls) {
    http::async_read_header(*tls, buffer, parser, yield[ec]);
  } else {
    http::async_read_header(socket, buffer, parser, yield[ec]);
  }
  if (GiveUp(ctx) || ec) return error::Fail(Failure("reading the answer of", ec));
  Response response;
  response.status = static_cast<int>(parser.get().result_int());
  if (auto it = parser.get().find(http::field::location); it != parser.get().end()) {
    response.location = std::string(it->value());
  }
  return response;
}

}  // namespace

error::Result<Response> Post(const async::Context& ctx, const URL& url, std::string_view body,
                             std::string_view content_type, std::span<const HeaderField> headers,
                             const Options& options) {
  // The network operations suspend the calling coroutine, which a background context does not
  // have.
  if (ctx.IsBackground()) return error::Fail("http: a call needs a coroutine context");
  bool breaks = HasLineBreak(content_type) || HasLineBreak(options.user_agent);
  for (const auto& field : headers)
    breaks = breaks || HasLineBreak(field.name) || HasLineBreak(field.value);
  if (breaks) return error::Fail("http: a header holds a line break");
  const std::string head = RequestHead(url, body.size(), content_type, headers, options);
  auto call = std::make_shared<Call>(async::YieldOf(ctx).get_executor(), url, options);
  call->StartTimers();
  // The steps sit in a lambda so that a return from any of them still reaches StopTimers below.
  auto done = [&]() -> error::Result<Response> {
    if (auto st = call->Connect(ctx); !st) return error::Fail(st.error());
    if (url.scheme == "https") {
      if (auto st = call->Handshake(ctx); !st) return error::Fail(st.error());
    }
    return call->Exchange(ctx, head, body);
  }();
  call->StopTimers();
  return done;
}

}  // namespace platform::httpclient
