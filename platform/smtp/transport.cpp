#include "platform/smtp/transport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <vector>

#include "platform/async/yield.h"
#include "platform/net/lookup.h"

namespace platform::smtp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Reply lines are at most 512 bytes; this leaves room for lax servers and still bounds memory.
constexpr size_t kMaxLine = 8192;

std::string Duration(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

struct Transport::Impl {
  Impl(const asio::any_io_executor& executor, HostPort to, Options given)
      : socket(executor),
        connect_timer(executor),
        deadline_timer(executor),
        server(std::move(to)),
        options(std::move(given)) {}

  // Declared before `tls`, which refers to them, so that they outlive it.
  tcp::socket socket;
  asio::steady_timer connect_timer;
  asio::steady_timer deadline_timer;
  std::optional<asio::ssl::context> tls_context;
  std::optional<asio::ssl::stream<tcp::socket&>> tls;

  HostPort server;
  Options options;
  std::string buffer;  // bytes read past the last line handed out
  bool connecting = true;
  bool broken = false;
  std::string timeout;     // set when a limit passed: which one, for the error text
  bool cancelled = false;  // the caller's context was cancelled: the send ends at once

  // Before and after every wait: a cancelled caller gets no further wait.
  bool Cancelled(const async::Context& ctx) {
    if (async::Cancelled(ctx)) cancelled = broken = true;
    return cancelled;
  }

  std::string Where() const {
    return server.host.find(':') == std::string::npos ? server.host + ":" + server.port
                                                      : "[" + server.host + "]:" + server.port;
  }

  // Called by a timer when a limit passes: closing the socket ends whatever waits on it.
  void Expire(std::string what) {
    if (timeout.empty()) timeout = std::move(what);
    broken = true;
    error_code ignored;
    socket.close(ignored);
  }

  // The error for a failed operation; a passed limit or the caller's cancellation explains it
  // better than the "operation aborted" the closed socket gives.
  error::Error Failure(const std::string& doing, const error_code& ec) {
    broken = true;
    if (!timeout.empty()) return error::Error("smtp: " + timeout);
    if (cancelled) return error::Error("smtp: the send to " + Where() + " was cancelled");
    return error::Error("smtp: " + doing + " " + Where() + ": " + ec.message());
  }

  void StartDeadline(const std::shared_ptr<Impl>& self);
  void StartTimers(const std::shared_ptr<Impl>& self);
  error::Result<std::vector<tcp::endpoint>> Resolve(const async::Context& ctx);
  error::Status ConnectAny(const std::vector<tcp::endpoint>& endpoints, const async::Context& ctx);
  error::Status SetUpTls();
};

void Transport::Impl::StartDeadline(const std::shared_ptr<Impl>& self) {
  // The handlers own the state, so a timer firing after the conversation ended is harmless;
  // setting the expiry again aborts the wait before, whose handler then does nothing.
  deadline_timer.expires_after(options.timeout);
  deadline_timer.async_wait([self](const error_code& ec) {
    if (!ec) {
      self->Expire("the conversation with " + self->Where() + " took longer than " +
                   Duration(self->options.timeout));
    }
  });
}

void Transport::Impl::StartTimers(const std::shared_ptr<Impl>& self) {
  StartDeadline(self);
  connect_timer.expires_after(options.connect_timeout);
  connect_timer.async_wait([self](const error_code& ec) {
    if (!ec && self->connecting) {
      self->Expire("connecting to " + self->Where() + " took longer than " +
                   Duration(self->options.connect_timeout));
    }
  });
}

error::Result<std::vector<tcp::endpoint>> Transport::Impl::Resolve(const async::Context& ctx) {
  auto found = net::Lookup(ctx, server.host, server.port,
                           [&] { return !timeout.empty() || Cancelled(ctx); });
  if (!found) {
    if (found.error() == net::ErrGaveUp) {
      return error::Fail(Failure("looking up", boost::asio::error::operation_aborted));
    }
    return error::Fail("smtp: " + found.error().Text());
  }
  return found;
}

error::Status Transport::Impl::ConnectAny(const std::vector<tcp::endpoint>& endpoints,
                                          const async::Context& ctx) {
  const auto& yield = async::YieldOf(ctx);
  error_code ec;
  for (const auto& endpoint : endpoints) {
    // A limit may pass between two attempts, when no operation waits to be aborted.
    if (!timeout.empty() || Cancelled(ctx)) break;
    error_code ignored;
    socket.close(ignored);
    socket.open(endpoint.protocol(), ec);
    if (!ec) socket.async_connect(endpoint, yield[ec]);
    if (!ec) break;
  }
  if (!timeout.empty() || Cancelled(ctx) || ec) return error::Fail(Failure("connecting to", ec));
  connecting = false;
  connect_timer.cancel();
  socket.set_option(tcp::no_delay(true), ec);
  return {};
}

error::Status Transport::Impl::SetUpTls() {
  try {
    tls_context.emplace(asio::ssl::context::tls_client);
    tls_context->set_default_verify_paths();
    if (!options.extra_ca_pem.empty()) {
      tls_context->add_certificate_authority(asio::buffer(options.extra_ca_pem));
    }
    if (!options.extra_ca_file.empty()) tls_context->load_verify_file(options.extra_ca_file);
    tls_context->set_verify_mode(asio::ssl::verify_peer);
    SSL_CTX_set_min_proto_version(tls_context->native_handle(), TLS1_2_VERSION);
  } catch (const boost::system::system_error& e) {
    broken = true;
    return error::Fail(std::string("smtp: setting up TLS: ") + e.what());
  }
  tls.emplace(socket, *tls_context);
  // OpenSSL checks the name (or address) during the handshake, so the handshake itself fails
  // on a certificate for another host, and the verify result says why.
  SSL* ssl = tls->native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  error_code ec;
  asio::ip::make_address(server.host, ec);
  bool ok;
  if (!ec) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(param, server.host.c_str()) == 1;
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = X509_VERIFY_PARAM_set1_host(param, server.host.c_str(), server.host.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, server.host.c_str()) == 1;
  }
  if (!ok) {
    broken = true;
    return error::Fail("smtp: cannot check a certificate for " + error::Quote(server.host));
  }
  return {};
}

Transport::Transport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Transport::~Transport() {
  impl_->connect_timer.cancel();
  impl_->deadline_timer.cancel();
  error_code ignored;
  impl_->socket.close(ignored);
}

error::Result<std::unique_ptr<Transport>> Transport::Connect(const async::Context& ctx,
                                                             const HostPort& server,
                                                             const Options& options) {
  const auto& yield = async::YieldOf(ctx);
  auto impl = std::make_shared<Impl>(yield.get_executor(), server, options);
  std::unique_ptr<Transport> transport(new Transport(impl));
  impl->StartTimers(impl);
  auto endpoints = impl->Resolve(ctx);
  if (!endpoints) return error::Fail(endpoints.error());
  if (auto status = impl->ConnectAny(*endpoints, ctx); !status) {
    return error::Fail(status.error());
  }
  return transport;
}

error::Result<std::string> Transport::ReadLine(const async::Context& ctx) {
  Impl& impl = *impl_;
  if (impl.broken || impl.Cancelled(ctx)) {
    return error::Fail(impl.Failure("reading from", asio::error::not_connected));
  }
  error_code ec;
  auto buffer = asio::dynamic_buffer(impl.buffer, kMaxLine);
  const auto& yield = async::YieldOf(ctx)[ec];
  const size_t n = impl.tls ? asio::async_read_until(*impl.tls, buffer, '\n', yield)
                            : asio::async_read_until(impl.socket, buffer, '\n', yield);
  if (impl.Cancelled(ctx)) return error::Fail(impl.Failure("reading from", ec));
  if (ec == asio::error::not_found && impl.timeout.empty()) {
    impl.broken = true;
    return error::Fail("smtp: " + impl.Where() + " sent a line longer than " +
                       std::to_string(kMaxLine) + " bytes");
  }
  if (ec) return error::Fail(impl.Failure("reading from", ec));
  std::string line = impl.buffer.substr(0, n - 1);
  impl.buffer.erase(0, n);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

error::Status Transport::Write(const async::Context& ctx, std::string_view bytes) {
  Impl& impl = *impl_;
  if (impl.broken || impl.Cancelled(ctx)) {
    return error::Fail(impl.Failure("writing to", asio::error::not_connected));
  }
  error_code ec;
  const auto& yield = async::YieldOf(ctx)[ec];
  if (impl.tls) {
    asio::async_write(*impl.tls, asio::buffer(bytes), yield);
  } else {
    asio::async_write(impl.socket, asio::buffer(bytes), yield);
  }
  if (ec || impl.Cancelled(ctx)) return error::Fail(impl.Failure("writing to", ec));
  return {};
}

error::Status Transport::StartTls(const async::Context& ctx) {
  Impl& impl = *impl_;
  if (impl.broken || impl.Cancelled(ctx)) {
    return error::Fail(impl.Failure("TLS with", asio::error::not_connected));
  }
  // Bytes that came in clear text after the STARTTLS reply would otherwise be taken for
  // replies sent under TLS: someone on the path could forge them.
  if (!impl.buffer.empty()) {
    impl.broken = true;
    return error::Fail("smtp: " + impl.Where() + " sent data before the TLS handshake");
  }
  if (auto status = impl.SetUpTls(); !status) return status;
  error_code ec;
  impl.tls->async_handshake(asio::ssl::stream_base::client, async::YieldOf(ctx)[ec]);
  if (ec || impl.Cancelled(ctx)) {
    std::string text = impl.Failure("TLS handshake with", ec).Text();
    const long verify = SSL_get_verify_result(impl.tls->native_handle());
    if (impl.timeout.empty() && !impl.cancelled && verify != X509_V_OK) {
      text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    }
    return error::Fail(text);
  }
  return {};
}

void Transport::RestartLimit() {
  if (!impl_->broken) impl_->StartDeadline(impl_);
}

bool Transport::IsTls() const {
  return impl_->tls.has_value() && !impl_->broken;
}

bool Transport::Broken() const {
  return impl_->broken;
}

}  // namespace platform::smtp
