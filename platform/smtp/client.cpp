/*
 * Sends one message over a connection of its own. The envelope and the server address are checked
 * before anything connects; one coroutine body then connects, opens the session, delivers and
 * quits, and the first failing step decides the result.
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
  if (auto s = c.Open(auth); !s) return s;
  if (auto s = c.Deliver(from, to, message); !s) return s;
  // The reply to QUIT counts too, so an error from here can follow a message the server has
  // already accepted.
  return c.Quit();
}

}  // namespace

error::Status SendMail(const async::Context& ctx, std::string_view address, Auth* auth,
                       std::string_view from, std::span<const std::string> to,
                       std::string_view message, const Options& options) {
  if (auto s = CheckEnvelope(from, to); !s) return s;
  auto server = SplitAddress(address);
  if (!server) return error::Fail(server.error());
  return RunOnCoroutine(ctx, [&](const async::Context& co) -> error::Status {
    auto transport = Transport::Connect(co, *server, options);
    if (!transport) return error::Fail(transport.error());
    Conversation conversation(**transport, co, server->host);
    auto status = Steps(conversation, auth, from, to, message);
    // `status` is already set, so the caller gets the first failure whatever this QUIT brings.
    if (!status) conversation.QuitQuietly();
    return status;
  });
}

}  // namespace platform::smtp
