// A blocking HTTP/1.1 client over POSIX sockets, for tests.
#include "platform/http/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/http/header_list.h"

namespace platform::http::testing {

using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

std::string Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (detail::EqualFold(key, name)) return value;
  }
  return {};
}

// Header returns empty both for an absent header and for one whose value is empty; this tells the
// two apart.
bool Response::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (detail::EqualFold(key, name)) return true;
  }
  return false;
}

// Until the Connection at the end takes over the descriptor, nothing closes it on a return, so the
// failed connect below closes it by hand.
Result<Connection> Connection::Open(int port, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The text is taken before close, which may set errno itself.
    std::string why = std::strerror(errno);
    ::close(fd);
    return Fail("connect to 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  // Without TCP_NODELAY the kernel may hold back a small Write until the server has acknowledged
  // the one before, which would upset tests that send a request in pieces.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Connection c;
  c.fd_ = fd;
  c.timeout_ = timeout;
  return c;
}

// The source is left with -1, so its destructor closes nothing. The buffer moves along because its
// bytes belong to the same stream.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      timeout_(other.timeout_),
      buffer_(std::move(other.buffer_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Assigning to itself would otherwise close the descriptor that is to be kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    timeout_ = other.timeout_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

// send may take only part of the bytes: when 4 of 10 are taken, the next round sends the other 6.
Status Connection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("send: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// Reads more bytes into `buffer`: >0 read, 0 closed, -1 timeout or error.
int ReadMore(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
  // The timeout covers this one wait, so a response that arrives in pieces gets a fresh timeout
  // for each piece.
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return -1;
  char chunk[16384];
  ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  // A reset counts as closed, the same as an orderly end, so ClosedByPeer answers true to both.
  if (n < 0) return errno == ECONNRESET ? 0 : -1;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return n > 0 ? 1 : 0;
}

}  // namespace

// Parses from buffer_, reading more only when it runs short. Bytes after a response with a known
// length stay there, so several answers that arrive together are handed out one per call.
Result<Response> Connection::Read(bool head_only) {
  std::size_t header_end;
  while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    int r = ReadMore(fd_, buffer_, timeout_);
    if (r == 0) return Fail("connection closed before a response");
    if (r < 0) return Fail("timed out waiting for a response");
  }
  Response response;
  std::string_view head = std::string_view(buffer_).substr(0, header_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 " takes 9 characters and the code the next 3, so "HTTP/1.1 200" with its 12 is the
  // shortest line accepted.
  if (status_line.size() < 12 || !status_line.starts_with("HTTP/1.")) {
    return Fail("bad status line: " + std::string(status_line));
  }
  std::from_chars(status_line.data() + 9, status_line.data() + 12, response.status);
  // Without headers there is no line break left in head, because the closing blank line was cut
  // off above.
  head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!head.empty()) {
    std::size_t end = head.find("\r\n");
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  // The 4 bytes are the blank line's "\r\n\r\n". The views into the buffer end here, which is why
  // the headers were copied into strings.
  buffer_.erase(0, header_end + 4);
  // These answers have no body even when they carry a Content-Length; waiting for one would run
  // into the timeout.
  const bool bodiless =
      head_only || response.status < 200 || response.status == 204 || response.status == 304;
  if (bodiless) return response;
  if (response.HasHeader("Content-Length")) {
    std::size_t length = std::stoul(response.Header("Content-Length"));
    // Part of the body may have come with the headers. With a length of 10 and 14 bytes buffered,
    // nothing is read and 4 bytes stay for the next response.
    while (buffer_.size() < length) {
      int r = ReadMore(fd_, buffer_, timeout_);
      if (r <= 0) return Fail("body cut short");
    }
    response.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return response;
  }
  // No length: the body runs to the end of the connection.
  for (;;) {
    int r = ReadMore(fd_, buffer_, timeout_);
    // Here the close is the regular end of the body, not an error as in the loops above.
    if (r == 0) break;
    if (r < 0) return Fail("timed out reading a body without length");
  }
  response.body = std::move(buffer_);
  buffer_.clear();
  return response;
}

Result<Response> Connection::Do(const Request& request) {
  std::string out = request.method + " " + request.target + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [name, value] : request.headers) {
    if (detail::EqualFold(name, "Host")) has_host = true;
    out.append(name).append(": ").append(value).append("\r\n");
  }
  if (!has_host) out += "Host: 127.0.0.1\r\n";
  // An empty body sends no Content-Length, whatever the method.
  if (!request.body.empty())
    out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  out += "\r\n";
  out += request.body;
  if (auto st = Write(out); !st) return Fail(st.error());
  return Read(request.method == "HEAD");
}

// Data that arrives before the close is kept in buffer_ and the wait starts again, so an unread
// response does not hide the close.
bool Connection::ClosedByPeer() {
  for (;;) {
    int r = ReadMore(fd_, buffer_, timeout_);
    if (r == 0) return true;
    if (r < 0) return false;
  }
}

Status Connection::ShutdownWrite() {
  if (::shutdown(fd_, SHUT_WR) != 0) return Fail(std::string("shutdown: ") + std::strerror(errno));
  return {};
}

void Connection::Reset() {
  if (fd_ < 0) return;
  // With a linger time of 0, close drops unsent data and sends a reset.
  const linger now{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd_);
  // Keeps the destructor from closing the number again, which may by then belong to another
  // descriptor.
  fd_ = -1;
}

Result<Response> Do(int port, const Request& request) {
  auto connection = Connection::Open(port);
  if (!connection) return Fail(connection.error());
  return connection->Do(request);
}

Result<Response> Get(int port, std::string_view target,
                     std::vector<std::pair<std::string, std::string>> headers) {
  Request request;
  request.target = std::string(target);
  request.headers = std::move(headers);
  return Do(port, request);
}

}  // namespace platform::http::testing
