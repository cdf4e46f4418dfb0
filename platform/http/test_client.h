#pragma once
// A small blocking HTTP/1.1 client for tests of servers on loopback. Not for production use:
// it reads one response per request, with a timeout, and keeps nothing between calls except
// through Connection.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"

namespace platform::http::testing {

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  // The first header named `name` (letter case ignored), empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct Request {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers{};  // Host is added when absent
  std::string body{};  // Content-Length is added when the body is not empty
};

// One connection to 127.0.0.1:port; requests go out one after the other on it.
class Connection {
 public:
  // Connects; errors name the port.
  static platform::error::Result<Connection> Open(
      int port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Sends `request` and reads one response (for HEAD: headers only).
  platform::error::Result<Response> Do(const Request& request);
  // Writes raw bytes as they are.
  platform::error::Status Write(std::string_view bytes);
  // Reads one response; `head_only` for a response to HEAD.
  platform::error::Result<Response> Read(bool head_only = false);
  // True once the server closed the connection (waits up to the timeout for that).
  bool ClosedByPeer();
  // Ends the sending side (shutdown SHUT_WR), as `nc -N` does; the connection can still read.
  platform::error::Status ShutdownWrite();
  // Closes the connection with a reset (SO_LINGER 0) instead of an orderly end: a client that
  // is gone for certain. The connection is unusable afterwards.
  void Reset();

 private:
  Connection() = default;
  int fd_ = -1;
  std::chrono::milliseconds timeout_{5000};
  std::string buffer_;  // received bytes not yet used
};

// Opens a connection, does one request, closes.
platform::error::Result<Response> Do(int port, const Request& request);
// Shorthand: GET `target` with extra headers.
platform::error::Result<Response> Get(
    int port, std::string_view target,
    std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace platform::http::testing
