/*
 * Sends one message over a connection of its own. SendMail checks all addresses before connecting,
 * then opens the transport inside a coroutine and lets Steps run the commands in protocol order up
 * to the first failure.
 */
#include "platform/smtp/address.h"
#include "platform/smtp/conversation.h"
#include "platform/smtp/runner.h"
#include "platform/smtp/smtp.h"
#include "platform/smtp/transport.h"

namespace platform::smtp {

namespace {

error::Status Steps(Conversation& c, Auth* auth, std::string_view from,
                    std::span<const std::string> to, std::string_view message) {
  if (auto s = c.Greeting(); !s) return s;
  if (auto s = c.Hello(); !s) return s;
  // TLS comes before the login and the envelope, and StartTls replaces the extension list that the
  // later steps consult.
  if (c.HasExtension("STARTTLS")) {
    if (auto s = c.StartTls(); !s) return s;
  }
  // After a plain HELO the server knows no extensions, so there is nothing to log in with.
  if (auth != nullptr && c.UsedEhlo()) {
    if (auto s = c.Authenticate(*auth); !s) return s;
  }
  if (auto s = c.Mail(from); !s) return s;
  // One refused recipient ends the conversation before Data, so the message is not sent to the
  // others either.
  for (const auto& recipient : to) {
    if (auto s = c.Rcpt(recipient); !s) return s;
  }
  if (auto s = c.Data(message); !s) return s;
  return c.Quit();
}

}  // namespace

error::Status SendMail(const async::Context& ctx, std::string_view address, Auth* auth,
                       std::string_view from, std::span<const std::string> to,
                       std::string_view message, const Options& options) {
  if (auto s = CheckEnvelopeAddress("sender", from); !s) return s;
  if (to.empty()) return error::Fail("smtp: no recipient");
  for (const auto& recipient : to) {
    if (auto s = CheckEnvelopeAddress("recipient", recipient); !s) return s;
  }
  auto server = SplitAddress(address);
  if (!server) return error::Fail(server.error());
  // The lambda borrows SendMail's arguments and `server` by reference, so it must finish before
  // SendMail returns.
  return RunOnCoroutine(ctx, [&](const async::Context& co) -> error::Status {
    auto transport = Transport::Connect(co, *server, options);
    if (!transport) return error::Fail(transport.error());
    Conversation conversation(**transport, co, server->host);
    auto status = Steps(conversation, auth, from, to, message);
    // `status` keeps the original error whatever becomes of this QUIT.
    if (!status) conversation.QuitQuietly();
    return status;
  });
}

}  // namespace platform::smtp
