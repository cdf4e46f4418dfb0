#pragma once
// The SMTP commands of one conversation, each with the replies it accepts.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/smtp/reply.h"
#include "platform/smtp/smtp.h"
#include "platform/smtp/transport.h"

namespace platform::smtp {

// Each step sends its command, reads the reply and fails with "smtp: <step>: server replied
// <code> <text>" on a reply it does not accept, the error carrying the reply as a Refusal.
// Used by one coroutine; borrows `transport`.
class Conversation {
 public:
  Conversation(Transport& transport, const async::Context& ctx, std::string host)
      : transport_(transport), ctx_(ctx), host_(std::move(host)) {}

  // The context of the steps from now on: the same coroutine's, as a call made in a scope of
  // its own (a database transaction) hands it on.
  void Use(const async::Context& ctx) { ctx_ = ctx; }

  // The way in: Greeting, Hello, StartTls when the server offers it, and Authenticate with
  // `auth` (null: no login) after EHLO; after a plain HELO the server knows no extensions, so
  // there is nothing to log in with.
  error::Status Open(Auth* auth);
  // One message: Mail, Rcpt for each of `to`, Data.
  error::Status Deliver(std::string_view from, std::span<const std::string> to,
                        std::string_view message);

  error::Status Greeting();  // 220
  // EHLO "localhost" (250); on any other reply HELO "localhost" (250), after which the
  // server has no extensions.
  error::Status Hello();
  // STARTTLS (220), the TLS handshake, then EHLO again (250).
  error::Status StartTls();
  // After EHLO only: fails when the server lists no AUTH extension; otherwise runs the
  // mechanism's exchange. Errors of the mechanism come back unchanged.
  error::Status Authenticate(Auth& auth);
  error::Status Mail(std::string_view from);     // 250; BODY=8BITMIME, SMTPUTF8 when offered
  error::Status Rcpt(std::string_view to);       // 250 or 251
  error::Status Data(std::string_view message);  // DATA (354), the data, 250
  error::Status Quit();                          // 221
  // RSET (250): the server forgets the message begun, so the next one may start afresh.
  error::Status Reset();

  // After a failure that left the connection usable: QUIT, ignoring the outcome. Does
  // nothing after an I/O failure, a timeout or an earlier QUIT.
  void QuitQuietly();

  bool UsedEhlo() const { return ehlo_; }
  bool HasExtension(const std::string& keyword) const { return extensions_.contains(keyword); }

 private:
  error::Result<Reply> ReadReply();
  error::Result<Reply> Command(std::string_view line);
  error::Status Expect(std::string_view name, Step step, const error::Result<Reply>& reply,
                       std::initializer_list<int> codes);
  error::Status Exchange(Auth& auth, error::Result<Reply> reply);

  Transport& transport_;
  async::Context ctx_;
  std::string host_;
  bool ehlo_ = false;
  bool quit_sent_ = false;
  std::map<std::string, std::string> extensions_;
};

}  // namespace platform::smtp
