#pragma once
// What one connection keeps for the request it is serving: the parsed request, the response
// being built and the router's cursor. Reused from request to request on a connection, so the
// buffers keep their capacity. Private to platform/http.

#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/app.h"
#include "platform/http/ctx.h"
#include "platform/http/header_list.h"
#include "platform/http/kept_response.h"
#include "platform/http/router.h"

namespace platform::http {

namespace detail {
class Server;
}  // namespace detail

// The application as the server reads it; read-only while serving.
struct App::State {
  Config config;
  std::vector<detail::Layer> layers;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> tasks;
  // The running server; written by Listen, Start and Stop under run_mu, never read by it.
  std::mutex run_mu;
  std::shared_ptr<detail::Server> server;
  std::atomic<bool> stopping{false};  // Shutdown or Stop has begun
};

namespace detail {

class Server;

struct Request {
  std::string method;
  std::string target;
  std::size_t path_len = 0;  // target up to the '?'
  HeaderList headers;
  std::string body;
  int version = 11;  // 10 for HTTP/1.0
  bool expect_continue = false;

  std::string_view Path() const { return std::string_view(target).substr(0, path_len); }
  std::string_view RawQuery() const {
    return path_len < target.size() ? std::string_view(target).substr(path_len + 1)
                                    : std::string_view();
  }
  void Clear() {
    method.clear();
    target.clear();
    path_len = 0;
    headers.Clear();
    body.clear();
    version = 11;
    expect_continue = false;
  }
};

// The answer being built. Its body is either bytes of its own or bytes shared with whoever
// made them (Ctx::SendShared: a cached page, a picture, a static file), which every connection
// then writes from without a copy.
struct Response {
  int status = 200;
  bool status_set = false;  // chosen by a handler (SetStatus, Redirect)
  HeaderList headers;       // Content-Type among them

  // The body as it stands, owned or shared.
  std::string_view Body() const { return shared_ ? std::string_view(*shared_) : owned_; }
  // The body as bytes of its own, for code that changes it: shared bytes are copied first.
  std::string& OwnedBody() {
    if (shared_) {
      owned_.assign(*shared_);
      shared_.reset();
    }
    return owned_;
  }
  void SetBody(std::string_view body) {
    shared_.reset();
    owned_.assign(body);
  }
  // Makes `bytes` the body without copying them; they are held until the response is
  // written (or replaced).
  void ShareBody(std::shared_ptr<const std::string> bytes) {
    owned_.clear();
    shared_ = std::move(bytes);
  }
  // The shared body, or null when the body is the response's own.
  const std::shared_ptr<const std::string>& SharedBody() const { return shared_; }
  // Swaps the response's own body with `other` (a render target); drops shared bytes.
  void SwapOwned(std::string& other) {
    shared_.reset();
    owned_.swap(other);
  }
  // Gives the own body's buffer back when it grew past `keep_bytes`; drops shared bytes.
  void Release(std::size_t keep_bytes);

  void Clear() {
    status = 200;
    status_set = false;
    headers.Clear();
    owned_.clear();
    shared_.reset();
  }

 private:
  std::string owned_;
  std::shared_ptr<const std::string> shared_;
};

using FormValues = std::vector<std::pair<std::string, std::string>>;

// What Ctx::KeepResponse asked for (kept_response.h).
struct KeepAsked {
  KeptResponse* kept = nullptr;  // null: nothing asked
  std::weak_ptr<const void> owner;
  std::chrono::system_clock::time_point until;
};

// Reads a body that was left unread when the handlers started (a request sent with
// "Expect: 100-continue", whose client waits for the interim answer the reading sends). Made
// by the connection, called on its coroutine.
class BodySource {
 public:
  // Reads the rest of the request into its body; an error with the HTTP code of why it could
  // not (408, 413, 400, 503, ...), after which the connection closes.
  virtual platform::error::Status ReadBody() = 0;

 protected:
  ~BodySource() = default;
};

struct Exchange {
  explicit Exchange(const App::State& state) : app(&state), ctx(*this) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Readies for the next request on the connection.
  void Begin(const void* yield_context);

  // Runs the chain from the first layer, then the error handler when it failed (unless the
  // client has gone meanwhile). A body that a handler asked for late and that could not be
  // read makes the answer that error's, whatever the handlers answered.
  void Dispatch();
  // Hands `error` to the error handler with the status rules applied.
  void HandleError(const platform::error::Error& error);

  // Ctx::Next.
  platform::error::Status Next();
  // The router's error at the end of the chain (404, or 405 with Allow).
  platform::error::Error RouterError();

  // The form values of the query and of a urlencoded or multipart body (empty for other
  // types), each decoded once per request. A body that cannot be decoded (too many fields,
  // a malformed multipart body) gives no values and leaves its error in body_error.
  const FormValues& QueryValues();
  const FormValues& BodyValues();

  // Makes sure the body is read (see BodySource); the error of a failed reading, again on
  // every later call. Dispatch answers with that error whatever the handlers did.
  platform::error::Status EnsureBody();

  // The name of what answered (Served::route): the label a handler set, else the matched
  // route's pattern, else the middleware that answered, else kRouteUnmatched.
  std::string_view RouteLabel() const;

  // After the response is written: forgets the request and lets go of every buffer grown
  // beyond `keep_bytes`, so that an idle connection holds little memory.
  void Release(std::size_t keep_bytes);

  const App::State* app;
  Request request;
  Response response;
  const void* yield = nullptr;  // boost::asio::yield_context of the connection
  std::uint16_t method_bit = 0;
  std::size_t layer = 0;  // the layer whose handler runs; layers.size() before the first
  std::size_t handler = 0;
  bool started = false;
  std::string_view route_label;  // set by a route's match or by Ctx::SetRouteLabel
  Params params;
  std::vector<std::pair<std::string, std::any>> locals;
  bool query_parsed = false, body_parsed = false;
  FormValues query_values, body_values;
  std::string scratch;                // render target, swapped with the body on success
  BodySource* body_source = nullptr;  // set while the body waits to be read
  const bool* peer_gone = nullptr;    // the connection's "client gone" flag, when it has one
  int socket = -1;                    // the connection's socket, when it has one
  std::optional<platform::error::Error> read_error;  // why the body could not be read
  std::optional<platform::error::Error> body_error;  // why a read body could not be decoded
  KeepAsked keep;
  Ctx ctx;
};

}  // namespace detail
}  // namespace platform::http
