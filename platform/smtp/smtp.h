#pragma once
// SMTP client: sends one message through one SMTP server, with STARTTLS when the server
// offers it and a pluggable authentication mechanism.
//
// The conversation, in order: greeting; EHLO "localhost" (HELO "localhost" when the server
// refuses EHLO); STARTTLS when offered, the server certificate checked against the host name
// with the system trust store, then EHLO again; AUTH with the given mechanism (after EHLO
// only; a server that lists no AUTH extension ends the send with an error); MAIL FROM with
// " BODY=8BITMIME" and " SMTPUTF8" when offered; RCPT TO for each recipient; DATA; QUIT.
// A reply the client does not expect ends the send with an error carrying the server's code
// and text. Every network wait suspends the caller's coroutine; in the background context
// the same conversation runs on a private event loop and blocks the calling thread.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::smtp {

// What an authentication mechanism learns about the server before it starts.
struct ServerInfo {
  std::string name;               // the host name the client was given (no port, no brackets)
  bool tls = false;               // true once the conversation runs over TLS (after STARTTLS)
  std::vector<std::string> auth;  // the mechanisms the server lists in its AUTH extension
};

// The first step of an authentication: the mechanism's name and, optionally, an initial
// response sent with the AUTH command itself (Base64-encoded by the client).
struct AuthStart {
  std::string mechanism;
  std::optional<std::string> initial_response;
};

// An authentication mechanism. A new one is used for each send and only by that send's
// thread, so implementations need no locking.
class Auth {
 public:
  virtual ~Auth() = default;

  // Called once, before anything is sent for authentication. An error ends the send with
  // that very error (the client quits politely first); no AUTH command goes out.
  virtual error::Result<AuthStart> Start(const ServerInfo& server) = 0;

  // Called for every server reply of the exchange: `challenge` is the server's text, Base64-
  // decoded when `more` is true (the server waits for an answer, reply 334), raw when `more`
  // is false (the server has accepted, reply 235). Returns the answer to send (the client
  // Base64-encodes it) or nullopt when there is nothing to send. An error cancels the
  // exchange ("*"), the client quits, and the send ends with that very error.
  virtual error::Result<std::optional<std::string>> Next(std::string_view challenge, bool more) = 0;
};

struct Options {
  // Limit for resolving the host name and opening the TCP connection.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  // Limit for the whole send, from the start of connecting to the reply to QUIT. When it
  // passes, the connection is closed and the send fails, whatever step it was in.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // For tests only: one more CA certificate to trust besides the system trust store, as PEM
  // text or as the path of a PEM file. It adds trust; it never turns a check off.
  std::string extra_ca_pem;
  std::string extra_ca_file;
};

// Sends `message` from `from` to every address in `to` through the server at `address`
// (host ":" port; an IPv6 host may be written bare or in brackets). `auth` may be null for a
// send without authentication; otherwise it is used only during this call.
//
// Before connecting, an envelope address holding CR or LF is refused. In the message, every
// line break goes out as CR LF (a bare LF or a bare CR becomes CR LF), a line beginning with
// "." gets a second ".", and a final CR LF is added when the message lacks one.
//
// Returns success only when the server accepted the message and answered QUIT. Errors:
// refused addresses, connection failures, TLS handshake or certificate failures, timeouts,
// unexpected replies ("smtp: ... <code> <text>"), and the mechanism's own errors unchanged.
// A coroutine context that is cancelled (async::Cancelled) ends the send at once, whatever
// step it was in: "smtp: the send to <host:port> was cancelled"; the connection is closed.
//
// Any thread may call it; sends share nothing. In a coroutine context the coroutine's
// executor must not run two handlers at once (one thread per event loop, or a strand).
error::Status SendMail(const async::Context& ctx, std::string_view address, Auth* auth,
                       std::string_view from, std::span<const std::string> to,
                       std::string_view message, const Options& options = {});

// The command a server's reply answered.
enum class Step { kGreeting, kHello, kStartTls, kAuth, kMail, kRecipient, kData, kQuit, kReset };

// The detail of an error whose cause is a reply the client did not expect (find it with
// error::DetailOf<Refusal>): which command it answered and its code, so that a caller can tell
// an address the server will never take (5xx at RCPT TO or after the data) from a server that
// is busy for now (4xx) or from its own settings refused (AUTH, MAIL FROM).
struct Refusal {
  Step step = Step::kGreeting;
  int code = 0;
  bool Permanent() const { return code >= 500 && code <= 599; }
};

// One conversation that sends many messages: a newsletter's batch goes through one connection
// and one login instead of one each.
//
//   auto session = Session::Open(ctx, "mail.example.org:587", auth.get(), options);
//   for (...) if (auto st = (*session)->Send(ctx, from, to, message); !st) ...
//   (*session)->Close(ctx);
//
// Open runs the conversation up to and including AUTH, as SendMail does; Send runs MAIL FROM,
// RCPT TO and DATA for one message, and after a reply it does not accept (the error carries its
// Refusal) sends RSET, so that the next Send starts afresh. A failed connection, a timeout or a
// cancelled context breaks the session: Usable turns false and every later Send fails at once.
// Limits: options.connect_timeout for connecting; options.timeout for Open as a whole, and again
// for each Send and for Close, each on its own.
//
// Coroutine context only (a worker's job); the session belongs to the coroutine that opened it
// and is never used by two at once. Errors as SendMail's.
class Session {
 public:
  static error::Result<std::unique_ptr<Session>> Open(const async::Context& ctx,
                                                      std::string_view address, Auth* auth,
                                                      const Options& options = {});
  // Closes the connection at once, without QUIT.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  error::Status Send(const async::Context& ctx, std::string_view from,
                     std::span<const std::string> to, std::string_view message);
  // QUIT, its outcome ignored; the session is unusable afterwards.
  void Close(const async::Context& ctx);
  bool Usable() const;

  struct State;

 private:
  explicit Session(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::smtp
