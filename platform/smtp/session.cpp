/*
 * Keeps one SMTP connection and login open so that many messages can go through it. Open connects
 * the transport, builds the conversation on it and runs that up to the login; Send and Close reuse
 * both, each first handing over its own context and restarting the time limit. Once the session is
 * closed or its transport breaks, Send fails without touching the connection.
 */
#include "platform/smtp/address.h"
#include "platform/smtp/conversation.h"
#include "platform/smtp/smtp.h"
#include "platform/smtp/transport.h"

namespace platform::smtp {

struct Session::State {
  // Declared before the conversation, which is built on it, so that it is destroyed after it.
  std::unique_ptr<Transport> transport;
  std::unique_ptr<Conversation> conversation;
  bool closed = false;
};

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}

Session::~Session() = default;

error::Result<std::unique_ptr<Session>> Session::Open(const async::Context& ctx,
                                                      std::string_view address, Auth* auth,
                                                      const Options& options) {
  if (ctx.IsBackground()) return error::Fail("smtp: a session needs a coroutine context");
  auto server = SplitAddress(address);
  if (!server) return error::Fail(server.error());
  auto transport = Transport::Connect(ctx, *server, options);
  if (!transport) return error::Fail(transport.error());
  auto state = std::make_unique<State>();
  state->transport = std::move(*transport);
  state->conversation = std::make_unique<Conversation>(*state->transport, ctx, server->host);
  // After a failure QUIT is still tried; the state then goes out of scope, which closes the
  // socket.
  if (auto s = state->conversation->Open(auth); !s) {
    state->conversation->QuitQuietly();
    return error::Fail(s.error());
  }
  return std::unique_ptr<Session>(new Session(std::move(state)));
}

error::Status Session::Send(const async::Context& ctx, std::string_view from,
                            std::span<const std::string> to, std::string_view message) {
  if (!Usable()) return error::Fail("smtp: the session is closed");
  // Checked before anything is sent, so a refused address needs no reset.
  if (auto s = CheckEnvelope(from, to); !s) return s;
  state_->conversation->Use(ctx);
  state_->transport->RestartLimit();
  auto status = state_->conversation->Deliver(from, to, message);
  // A refusal leaves the connection usable; the server must forget the message begun.
  if (!status && !state_->transport->Broken()) (void)state_->conversation->Reset();
  return status;
}

void Session::Close(const async::Context& ctx) {
  if (state_->closed) return;
  // Set before QUIT, so that a second Close returns at once whatever became of the first.
  state_->closed = true;
  state_->conversation->Use(ctx);
  state_->transport->RestartLimit();
  state_->conversation->QuitQuietly();
}

bool Session::Usable() const {
  return !state_->closed && !state_->transport->Broken();
}

}  // namespace platform::smtp
