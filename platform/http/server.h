#pragma once
// The listening server behind App: I/O threads, acceptor, connections. Private to platform/http.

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
  // Closes the acceptor and every connection, lets the threads finish and joins them. Any
  // thread but an I/O thread; idempotent.
  void Stop();
  int Port() const;

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http::detail
