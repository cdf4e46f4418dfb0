#pragma once
// The listening sockets and their accept loops, within the connection cap; each connection its
// own coroutine. Either one socket whose loop hands connections to the I/O threads in turn, or
// one SO_REUSEPORT socket per I/O thread, whose loop keeps what it accepts (the kernel spreads
// new connections over the sockets). Private to platform/http.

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
  // Binds and listens: one socket on the first worker's io_context, or with `per_thread` one
  // SO_REUSEPORT socket on each worker's (all on the port the first one got). Either way a
  // port that another socket listens on already, another copy of this server's included,
  // fails: "failed to listen: %w". `workers` and `shared` must outlive the listener.
  static platform::error::Result<std::unique_ptr<Listener>> Bind(
      std::string_view address, std::vector<std::unique_ptr<Worker>>& workers, ServerShared& shared,
      bool per_thread = false);

  int Port() const { return port_; }
  // Starts the accept loops (a coroutine on each socket's worker).
  void Spawn();
  // Stops accepting on worker `index`'s socket, if it has one. On that worker's thread.
  void Close(std::size_t index);

 private:
  Listener(std::vector<std::unique_ptr<Worker>>& workers, ServerShared& shared);
  // At the cap: asks the worker whose idle connection has waited longest to close it. False
  // when no connection waits (every one is busy) or too many such requests are under way.
  bool MakeRoom();
  void SpawnConnection(Worker& worker, boost::asio::ip::tcp::socket socket);
  // The accept loop of worker `index`'s socket; it hands connections out in turn when it is
  // the only socket.
  void SpawnLoop(std::size_t index);

  std::vector<std::unique_ptr<Worker>>& workers_;
  ServerShared& shared_;
  // One per worker in per-thread mode, else one for the first worker (the others empty).
  std::vector<std::optional<boost::asio::ip::tcp::acceptor>> acceptors_;
  std::atomic<int> evictions_{0};  // asked for, not yet carried out
  int port_ = 0;
};

}  // namespace platform::http::detail
