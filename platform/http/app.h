#pragma once
// The HTTP application: a route table with middleware, served by a multi-threaded HTTP/1.1
// server (one I/O thread per core the process may use, see cores.h; each connection one
// coroutine).
//
//   platform::http::App app({.app_name = "demo", .error_handler = OnError});
//   app.Use(Logger);
//   app.Get("/article/:article", ShowArticle);
//   auto admin = app.Group("/admin", Guard);
//   admin.All("/tag/edit/:id<int>", EditTag);
//   return app.Listen(":8080");
//
// Patterns: literal segments; ":name" takes one non-empty segment; ":name<int>" one that reads
// as a signed 64-bit decimal ("5", "+5", "005", "-5"). Matching ignores letter case and
// trailing slashes. Get answers GET and HEAD (HEAD: GET's headers, no body); All answers the
// nine known methods GET, HEAD, POST, PUT, DELETE, CONNECT, OPTIONS, TRACE, PATCH. Use and
// Group handlers run, in registration order with the routes, for every path that begins with
// their prefix, compared the way routes compare paths (letter case and trailing slashes
// ignored; plain text: "/admin" covers "/administrator"; a prefix ending in "/" covers whole
// segments), so every path a route of a group matches passes the group's handlers first
// (platform/http/paths.h offers the same tests to middleware).
//
// Request targets: origin form ("/path?query"), absolute form ("http://host/path", whose host
// replaces the Host header) and "*" for OPTIONS; any other target is a 400.
//
// Errors: every error of a request goes to Config::error_handler: errors returned (or
// exceptions thrown) by handlers and middleware, the router's 404 "Cannot GET /path" and 405
// (with "Allow"), and requests that cannot be read (400 malformed, 408 too slow, 413 body too
// large, 431 headers too large; the connection closes after the answer). Unless a handler chose
// a status, the status is the error's code (500 without one) before the error handler runs.
// A method outside the nine is answered 400 "Invalid http method" without any handler.
//
// Registration (Use, Get, All, Group, Every) happens before serving, on one thread; the table
// is read-only while the server runs.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/ctx.h"
#include "platform/http/handler.h"
#include "platform/http/served.h"
#include "platform/http/views.h"

namespace platform::http {

// What the server accepts from a peer. Every figure bounds something; none may be zero.
struct Limits {
  std::size_t body_bytes = 4 * 1024 * 1024;  // larger bodies: 413
  std::size_t header_bytes = 16 * 1024;      // request line and headers; larger: 431
  // From the first byte of a request to its last; slower requests: 408.
  std::chrono::milliseconds read_timeout{10'000};
  // A keep-alive connection with no request in progress is closed after this long.
  std::chrono::milliseconds idle_timeout{60'000};
  // Writing one response; a peer that does not read is dropped.
  std::chrono::milliseconds write_timeout{30'000};
  // Open connections over all threads. At the cap, the connection that has waited longest
  // for its next (or first) request is closed to make room; when every connection is busy, a
  // new one is closed at once. Lowered at start when the open-files limit cannot hold it
  // (the server raises its soft limit to the hard one and logs once when that is not enough).
  int max_connections = 10'000;
  // Fields of one form-encoded or multipart body (or XML body, or query); more: 413.
  std::size_t form_fields = 10'000;
  // The request bodies being read or handled at one moment, over all connections; a body
  // that would pass it: 503 with Retry-After, and the connection closes.
  std::size_t bodies_total_bytes = 256 * 1024 * 1024;
  // The bytes of answers waiting for slow clients to read them, over all connections (bytes
  // shared by several connections, such as a cached page or a picture, count once). A large
  // answer that would pass it is refused with 503 and Retry-After, unless nothing waits.
  std::size_t sending_total_bytes = 256 * 1024 * 1024;
  // From this size of body on an answer is large (above).
  std::size_t large_answer_bytes = 64 * 1024;
  // What a connection keeps of its buffers between requests; larger ones are given back.
  std::size_t kept_buffer_bytes = 64 * 1024;
};

struct Config {
  std::string app_name{};                // kept for the application's own use; never sent
  std::shared_ptr<const Views> views{};  // for Ctx::Render; null: Render fails
  // Receives every error of a request. Null: the status is the error's code (500 without
  // one) and the body the error's text.
  ErrorHandler error_handler{};
  Limits limits{};
  int threads = 0;  // I/O threads; 0: one per core the process may use (UsableCores)
  // One listening socket per I/O thread (SO_REUSEPORT; the kernel spreads new connections)
  // instead of one socket whose thread hands connections out in turn.
  bool reuse_port = false;
  // The longest an I/O thread answers a request from kept bytes (Ctx::KeepResponse) before
  // the handlers run for it again. Middleware in front of a keeping handler that reads outside
  // state (static files: StaticConfig::cache_lifetime) should see it change within this.
  std::chrono::seconds kept_response_age{10};
  // Header fields every response gets (static files and unreadable requests too), unless a
  // handler set a field of the same name.
  std::vector<std::pair<std::string, std::string>> default_headers{};
  // Told about every request answered (served.h), on the I/O thread that served it, right
  // after its answer was written. It runs on the request path: it must be quick and must
  // neither block nor take a lock that other threads hold for long. Null: nothing is told.
  std::function<void(const Served&)> on_served{};
  // Fills Served::peer (one system call per connection, made for its first request).
  bool served_with_peer = false;
};

class App;

// Routes registered under a common prefix; a light handle into its App (which must outlive it).
class Group {
 public:
  template <typename... H>
  Group& Use(H&&... handlers) {
    return AddUse({Handler(std::forward<H>(handlers))...});
  }
  template <typename... H>
  Group& Get(std::string_view path, H&&... handlers) {
    return AddRoute(kGet, path, {Handler(std::forward<H>(handlers))...});
  }
  template <typename... H>
  Group& Post(std::string_view path, H&&... handlers) {
    return AddRoute(kPost, path, {Handler(std::forward<H>(handlers))...});
  }
  template <typename... H>
  Group& All(std::string_view path, H&&... handlers) {
    return AddRoute(kAll, path, {Handler(std::forward<H>(handlers))...});
  }
  // A nested group: `prefix` appended to this group's prefix, with its own middleware.
  template <typename... H>
  Group Sub(std::string_view prefix, H&&... handlers);

  const std::string& Prefix() const { return prefix_; }

  // Method sets for AddRoute.
  enum Methods { kGet, kPost, kAll };
  Group& AddUse(std::vector<Handler> handlers);
  Group& AddRoute(Methods methods, std::string_view path, std::vector<Handler> handlers);

 private:
  friend class App;
  Group(App& app, std::string prefix) : app_(&app), prefix_(std::move(prefix)) {}
  App* app_;
  std::string prefix_;
};

class App {
 public:
  explicit App(Config config);
  ~App();  // stops serving (as Stop) if still serving
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Middleware for every path, in registration order.
  template <typename... H>
  App& Use(H&&... handlers) {
    root_.AddUse({Handler(std::forward<H>(handlers))...});
    return *this;
  }
  template <typename... H>
  App& Get(std::string_view path, H&&... handlers) {
    root_.AddRoute(platform::http::Group::kGet, path, {Handler(std::forward<H>(handlers))...});
    return *this;
  }
  template <typename... H>
  App& Post(std::string_view path, H&&... handlers) {
    root_.AddRoute(platform::http::Group::kPost, path, {Handler(std::forward<H>(handlers))...});
    return *this;
  }
  template <typename... H>
  App& All(std::string_view path, H&&... handlers) {
    root_.AddRoute(platform::http::Group::kAll, path, {Handler(std::forward<H>(handlers))...});
    return *this;
  }
  // A group whose handlers run for every path that begins with `prefix`, then routes under it.
  template <typename... H>
  platform::http::Group Group(std::string_view prefix, H&&... handlers) {
    platform::http::Group g(*this, std::string(prefix));
    g.AddUse({Handler(std::forward<H>(handlers))...});
    return g;
  }

  // Runs `task` every `interval` while the server serves, on a thread of the server's own
  // beside the I/O threads (a task that takes long holds no request up): first one interval
  // after the start, then one interval after its last run ended; tasks run one at a time,
  // and Stop lets a running task finish. A task that throws is skipped for that round.
  void Every(std::chrono::milliseconds interval, std::function<void()> task);

  // Binds "host:port" or ":port" (IPv4; empty host: all interfaces; port "" or "0": chosen by
  // the OS) and serves until Stop or Shutdown. Error "failed to listen: %w" when the address
  // cannot be bound, also when another process (another copy of this server too) holds the
  // port.
  platform::error::Status Listen(std::string_view address);
  // As Listen but returns once listening; the server runs on its own threads.
  platform::error::Status Start(std::string_view address);
  // The bound port once listening (0 before).
  int Port() const;
  // The bytes of answers that wait for slow clients to read them now (Limits::
  // sending_total_bytes bounds them); 0 when not serving. Any thread.
  std::size_t BytesWaitingToBeSent() const;
  // Stops accepting, closes every connection and joins the I/O threads. Handlers still
  // running are cancelled (as when their client goes away). Any thread but an I/O thread may
  // call it; idempotent.
  void Stop();

  // What a graceful stop left undone.
  struct ShutdownReport {
    int cut_off = 0;  // connections still reading or handling a request at the drain limit
  };
  // Stops gracefully: stops accepting, closes connections that wait for a request, and lets
  // requests being read or handled finish for up to `drain` (their answers say
  // "Connection: close"); then Stop. Blocks until done. Any thread but an I/O thread; after
  // it, Stop does nothing. Without a running server: an empty report at once.
  ShutdownReport Shutdown(std::chrono::milliseconds drain);
  // True from the first moment of Shutdown or Stop on (for a readiness check that must
  // fail as soon as the server begins to stop). Any thread.
  bool Stopping() const;

  // Internal: the shared state the server reads (routes, config).
  struct State;

 private:
  friend class platform::http::Group;
  std::shared_ptr<State> state_;
  platform::http::Group root_;
  void AddLayer(bool is_use, int methods, const std::string& pattern,
                std::vector<Handler> handlers);
};

template <typename... H>
Group Group::Sub(std::string_view prefix, H&&... handlers) {
  platform::http::Group g(*app_, prefix_ + std::string(prefix));
  g.AddUse({Handler(std::forward<H>(handlers))...});
  return g;
}

}  // namespace platform::http
