#pragma once
// The byte stream of one SMTP conversation: a TCP connection that can switch to TLS, with
// the time limits of the conversation. Boost.Asio stays inside transport.cpp.

#include <memory>
#include <string>
#include <string_view>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/smtp/address.h"
#include "platform/smtp/smtp.h"

namespace platform::smtp {

// Every operation takes a coroutine context (never the background context; see RunOnCoroutine)
// and suspends it while it waits. One conversation, one coroutine: not for concurrent use.
// When a limit passes the connection is closed, the waiting operation fails with a timeout
// error, and every later operation fails at once. So it is when the context is cancelled
// (async::Cancelled), with the error "smtp: the send to <host:port> was cancelled".
class Transport {
 public:
  // Resolves and connects within options.connect_timeout. The limit of the whole
  // conversation, options.timeout, starts here as well.
  static error::Result<std::unique_ptr<Transport>> Connect(const async::Context& ctx,
                                                           const HostPort& server,
                                                           const Options& options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // One line without its line end (CR LF, or a bare LF). Fails on a line longer than any
  // SMTP reply may be, on a closed connection and on timeout.
  error::Result<std::string> ReadLine(const async::Context& ctx);

  // Writes all of `bytes`.
  error::Status Write(const async::Context& ctx, std::string_view bytes);

  // The TLS handshake as a client: the server certificate must chain to the system trust
  // store (or the test CA of the options) and name the host the connection was made for.
  error::Status StartTls(const async::Context& ctx);

  // Starts the limit of the whole conversation (options.timeout) again from now, so that a
  // conversation that sends many messages gives each one the limit of its own. Does nothing
  // once the stream is broken.
  void RestartLimit();

  bool IsTls() const;

  // True after an I/O failure or a timeout: the stream is unusable.
  bool Broken() const;

 private:
  struct Impl;
  explicit Transport(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::smtp
