#pragma once
// The running server behind App: the I/O threads, the listener and the stop. Private to
// platform/http.

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/error/error.h"
#include "platform/http/exchange.h"

namespace platform::http::detail {

class Server {
 public:
  // Binds the address; "failed to listen: %w" when it cannot.
  static platform::error::Result<std::unique_ptr<Server>> Bind(
      std::shared_ptr<const App::State> state, std::string_view address);
  ~Server();

  // Serves on the calling thread and the other I/O threads until Stop.
  void Run();
  // Serves on background threads only; returns at once.
  void StartBackground();
  // Closes the acceptor and every connection (handlers still running are cancelled), lets the
  // threads finish and joins them. Any thread but an I/O thread; idempotent.
  void Stop();
  // The graceful stop of App::Shutdown. Any thread but an I/O thread.
  App::ShutdownReport Shutdown(std::chrono::milliseconds drain);
  int Port() const;
  // The bytes of answers waiting for their clients (send_budget.h).
  std::size_t BytesWaitingToBeSent() const;

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http::detail
