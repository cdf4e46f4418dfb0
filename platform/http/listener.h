#pragma once
// The listening socket and its accept loop: connections handed to the I/O threads in turn,
// each its own coroutine, within the connection cap. Private to platform/http.

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/worker.h"

namespace platform::http::detail {

// "host:port" or ":port" as an IPv4 endpoint ("localhost" is 127.0.0.1; empty host: every
// interface; empty port: 0). Errors name the address.
platform::error::Result<boost::asio::ip::tcp::endpoint> ParseAddress(std::string_view address);

// Raises the soft open-files limit to the hard one and returns how many connections the
// result leaves room for beside the process's other files, at most `wanted`. Logs one line
// when that is fewer than `wanted`. Process-wide; call before serving.
int ConnectionRoom(int wanted);

class Listener {
 public:
  // Binds and listens on the first worker's io_context; "failed to listen: %w" when it cannot.
  // `workers` and `shared` must outlive the listener.
  static platform::error::Result<std::unique_ptr<Listener>> Bind(
      std::string_view address, std::vector<std::unique_ptr<Worker>>& workers,
      ServerShared& shared);

  int Port() const { return port_; }
  // Starts the accept loop (a coroutine on the first worker).
  void Spawn();
  // Stops accepting. On the first worker's thread.
  void Close();

 private:
  Listener(std::vector<std::unique_ptr<Worker>>& workers, ServerShared& shared);
  // At the cap: asks the worker whose idle connection has waited longest to close it. False
  // when no connection waits (every one is busy) or too many such requests are under way.
  bool MakeRoom();
  void SpawnConnection(Worker& worker, boost::asio::ip::tcp::socket socket);

  std::vector<std::unique_ptr<Worker>>& workers_;
  ServerShared& shared_;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor_;
  std::atomic<int> evictions_{0};  // asked for, not yet carried out
  int port_ = 0;
};

}  // namespace platform::http::detail
