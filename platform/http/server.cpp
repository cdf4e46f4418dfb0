// The HTTP/1.1 server: one io_context per I/O thread, one acceptor handing connections out
// round-robin, one stackful coroutine per connection, and a per-thread tick that refreshes the
// Date header and enforces the timeouts.
#include "platform/http/server.h"

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <charconv>
#include <ctime>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/async/yield.h"
#include "platform/http/http_date.h"
#include "platform/http/request_target.h"

namespace platform::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kStackBytes = 512 * 1024;  // virtual; pages are touched on use
constexpr std::size_t kDrainBytes = 8 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);

// Fills our own Request from Beast's parser callbacks, so no Beast type leaves this file and
// a connection reuses its buffers from request to request.
class RequestParser : public beast::http::basic_parser<true> {
 public:
  explicit RequestParser(Request& request) : request_(request) {}

 private:
  void on_request_impl(beast::http::verb, beast::string_view method, beast::string_view target,
                       int version, error_code& ec) override {
    request_.method.assign(method.data(), method.size());
    request_.version = version;
    auto parsed =
        ParseRequestTarget(request_.method, std::string_view(target.data(), target.size()));
    if (!parsed) {
      ec = beast::http::error::bad_target;
      return;
    }
    request_.target = std::move(parsed->origin);
    authority_ = std::move(parsed->authority);
    request_.path_len = std::min(request_.target.find('?'), request_.target.size());
  }
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(beast::http::field field, beast::string_view name, beast::string_view value,
                     error_code&) override {
    std::string_view v(value.data(), value.size());
    request_.headers.Add(std::string_view(name.data(), name.size()), v);
    if (field == beast::http::field::expect && EqualFold(v, "100-continue")) {
      request_.expect_continue = true;
    }
  }
  void on_header_impl(error_code&) override {
    // An absolute-form target names the host itself; a Host header sent beside it is ignored.
    if (!authority_.empty()) request_.headers.Set("Host", authority_);
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    // The parser has already refused lengths over the body limit.
    if (length) request_.body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view body, error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  Request& request_;
  std::string authority_;
};

struct Connection;

// One I/O thread's share: its io_context, the Date text and the connections it serves.
struct Worker {
  Connection* head = nullptr;  // intrusive list; outlives io below
  asio::io_context io{1};
  asio::steady_timer tick{io};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
      io.get_executor()};
  std::string date;  // "Sun, 06 Nov 1994 08:49:37 GMT", refreshed by the tick
  std::time_t date_second = 0;
  bool stopping = false;
  std::vector<asio::steady_timer*> task_timers;  // of Every tasks, cancelled by Stop

  void RefreshDate() {
    std::time_t now = std::time(nullptr);
    if (now != date_second) {
      date_second = now;
      date = FormatHTTPDate(now);
    }
  }
  std::string_view Date() const { return date; }
};

enum class Phase { kIdle, kReading, kHandling, kWriting, kDraining };

struct Connection {
  Connection(Worker& w, tcp::socket s, const App::State& state)
      : worker(w), socket(std::move(s)), exchange(state) {
    next = worker.head;
    if (next) next->prev = this;
    worker.head = this;
  }
  ~Connection() {
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    if (worker.head == this) worker.head = next;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Enter(Phase p, std::chrono::milliseconds limit) {
    phase = p;
    timed_out = false;
    deadline = Clock::now() + limit;
  }

  void Run(const asio::yield_context& yield);
  // Reads one request into exchange.request: 0 when complete, -1 when the peer closed or
  // failed between requests, else the HTTP code of why it cannot be read.
  int ReadRequest(const asio::yield_context& yield);
  bool Write(const asio::yield_context& yield, bool head_only, bool close);
  void BuildHead(bool close);
  void Drain(const asio::yield_context& yield);
  const Limits& limits() const { return exchange.app->config.limits; }

  Worker& worker;
  Connection* prev = nullptr;
  Connection* next = nullptr;
  tcp::socket socket;
  beast::flat_buffer buffer;
  std::optional<RequestParser> parser;
  Exchange exchange;
  std::string head;  // the response's status line and headers
  Phase phase = Phase::kIdle;
  bool timed_out = false;
  Clock::time_point deadline = Clock::time_point::max();
};

int MapParseError(const error_code& ec) {
  if (ec == beast::http::error::header_limit || ec == beast::http::error::buffer_overflow) {
    return 431;
  }
  if (ec == beast::http::error::body_limit) return 413;
  return 400;
}

int Connection::ReadRequest(const asio::yield_context& yield) {
  Request& request = exchange.request;
  request.Clear();
  parser.emplace(request);
  parser->header_limit(static_cast<std::uint32_t>(limits().header_bytes));
  parser->body_limit(limits().body_bytes);
  parser->eager(true);
  bool continue_sent = false;
  for (;;) {
    if (buffer.size() > 0) {
      error_code ec;
      std::size_t used = parser->put(buffer.data(), ec);
      buffer.consume(used);
      if (ec && ec != beast::http::error::need_more) return MapParseError(ec);
      if (parser->is_done()) return 0;
      if (used > 0 && buffer.size() > 0) continue;
    }
    if (parser->is_header_done() && request.expect_continue && !continue_sent) {
      continue_sent = true;
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      error_code ec;
      asio::async_write(socket, asio::buffer(kContinue.data(), kContinue.size()), yield[ec]);
      if (ec) return -1;
    }
    if (buffer.size() + kReadChunk > buffer.max_size()) return 431;
    error_code ec;
    std::size_t n = socket.async_read_some(buffer.prepare(kReadChunk), yield[ec]);
    if (ec) {
      if (timed_out) return 408;
      if (ec == asio::error::eof && parser->got_some()) return 400;  // cut off mid-request
      return -1;
    }
    buffer.commit(n);
  }
}

void Connection::BuildHead(bool close) {
  Response& response = exchange.response;
  // A status line needs three digits; anything else set by a handler is a fault of ours.
  if (response.status < 100 || response.status > 999) response.status = 500;
  head.clear();
  head += "HTTP/1.1 ";
  std::array<char, 8> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), response.status);
  head.append(digits.data(), end);
  head += ' ';
  auto reason = beast::http::obsolete_reason(static_cast<beast::http::status>(response.status));
  head.append(reason.data(), reason.size());
  head += "\r\nDate: ";
  head += worker.Date();
  head += "\r\n";
  bool has_type = false;
  response.headers.ForEach([&](std::string_view name, std::string_view value) {
    // The framing headers are ours to write.
    if (EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding") ||
        EqualFold(name, "Connection") || EqualFold(name, "Date")) {
      return;
    }
    if (EqualFold(name, "Content-Type")) has_type = true;
    for (char c : name) head += (c == '\r' || c == '\n' || c == ':') ? '-' : c;
    head += ": ";
    // A line break in a value would let it start a header of its own.
    for (char c : value) head += (c == '\r' || c == '\n') ? ' ' : c;
    head += "\r\n";
  });
  const bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
  if (!bodiless) {
    if (!has_type && !response.body.empty()) {
      head += "Content-Type: text/plain; charset=utf-8\r\n";
    }
    head += "Content-Length: ";
    auto [len_end, len_ec] =
        std::to_chars(digits.data(), digits.data() + digits.size(), response.body.size());
    if (len_ec == std::errc()) {
      head.append(digits.data(), len_end);
    } else {
      head += std::to_string(response.body.size());
    }
    head += "\r\n";
  }
  if (close) {
    head += "Connection: close\r\n";
  } else if (exchange.request.version == 10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
}

bool Connection::Write(const asio::yield_context& yield, bool head_only, bool close) {
  BuildHead(close);
  const Response& response = exchange.response;
  const bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
  std::array<asio::const_buffer, 2> buffers{asio::buffer(head), (head_only || bodiless)
                                                                    ? asio::const_buffer()
                                                                    : asio::buffer(response.body)};
  Enter(Phase::kWriting, limits().write_timeout);
  error_code ec;
  asio::async_write(socket, buffers, yield[ec]);
  return !ec;
}

void Connection::Drain(const asio::yield_context& yield) {
  // Half-close and read what the peer still sends, so that closing with unread bytes does not
  // reset the connection before the peer has read our answer. Bounded in bytes and time.
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  Enter(Phase::kDraining, std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime));
  std::array<char, 16 * 1024> sink;
  std::size_t total = 0;
  while (!ec && total < kDrainBytes) {
    total += socket.async_read_some(asio::buffer(sink), yield[ec]);
  }
  socket.close(ec);
}

void Connection::Run(const asio::yield_context& yield) {
  // Accepted just before Stop closed this worker's connections: end at once.
  if (worker.stopping) return;
  buffer.max_size(limits().header_bytes + 2 * kReadChunk);
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  for (;;) {
    if (buffer.size() == 0) {
      // Between requests: wait for the first byte under the idle timeout.
      Enter(Phase::kIdle, limits().idle_timeout);
      std::size_t n = socket.async_read_some(buffer.prepare(kReadChunk), yield[ec]);
      if (ec) return;
      buffer.commit(n);
    }
    Enter(Phase::kReading, limits().read_timeout);
    const int read = ReadRequest(yield);
    if (read < 0) return;
    if (worker.stopping) return;
    // No deadline while the handler runs: a request context has none.
    Enter(Phase::kHandling, std::chrono::hours(24 * 365));
    exchange.Begin(&yield);
    bool close = false;
    if (read > 0) {
      // An unreadable request still reaches the error handler; then the connection ends,
      // since the rest of the stream cannot be framed.
      static const char* const kTexts[] = {"Bad Request", "Request Timeout", "Payload Too Large",
                                           "Request Header Fields Too Large"};
      const char* text = read == 408   ? kTexts[1]
                         : read == 413 ? kTexts[2]
                         : read == 431 ? kTexts[3]
                                       : kTexts[0];
      exchange.HandleError(platform::error::Error(text, read));
      close = true;
    } else if (exchange.method_bit == 0) {
      exchange.response.status = 400;
      exchange.response.body = "Invalid http method";
      exchange.response.headers.Set("Content-Type", "text/plain; charset=utf-8");
    } else {
      exchange.Dispatch();
      close =
          !parser->keep_alive() || EqualFold(exchange.response.headers.Get("Connection"), "close");
    }
    if (worker.stopping) close = true;
    const bool head_only = exchange.request.method == "HEAD";
    if (!Write(yield, head_only, close)) return;
    if (close) {
      Drain(yield);
      return;
    }
  }
}

// Coroutine stacks with guard pages. Under AddressSanitizer the shadow of a stack is cleared
// when it is handed out and returned: a new mapping at the address of an old stack would
// otherwise inherit the old frames' poison and report errors that are not there.
class CoroutineStack {
 public:
  boost::context::stack_context allocate() {
    boost::context::stack_context sc = inner_.allocate();
    Unpoison(sc);
    return sc;
  }
  void deallocate(boost::context::stack_context& sc) noexcept {
    Unpoison(sc);
    inner_.deallocate(sc);
  }

 private:
  static void Unpoison([[maybe_unused]] const boost::context::stack_context& sc) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(sc.sp) - sc.size, sc.size);
#endif
  }
  boost::context::protected_fixedsize_stack inner_{kStackBytes};
};

// Stops a coroutine's exceptions at its edge; the connection's own code catches what it can.
struct IgnoreResult {
  void operator()(std::exception_ptr) const {}
};

}  // namespace

struct Server::Impl {
  std::shared_ptr<const App::State> state;
  std::vector<std::unique_ptr<Worker>> workers;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
  std::mutex stop_mu;
  bool stopped = false;
  int port = 0;
  std::chrono::milliseconds tick_every{1000};
  std::atomic<int> open_connections{0};

  void SpawnAcceptor();
  void SpawnTick(Worker& w);
  void SpawnTask(Worker& w, std::chrono::milliseconds every, const std::function<void()>& task);
  void StartThreads(std::size_t first);
};

namespace {

platform::error::Result<tcp::endpoint> ParseAddress(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return platform::error::Fail("address " + platform::error::Quote(address) + ": missing port");
  }
  std::string host(address.substr(0, colon));
  std::string_view port_text = address.substr(colon + 1);
  unsigned port = 0;
  if (!port_text.empty()) {
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
      return platform::error::Fail("address " + platform::error::Quote(address) + ": invalid port");
    }
  }
  if (host.empty()) host = "0.0.0.0";
  if (host == "localhost") host = "127.0.0.1";
  error_code ec;
  asio::ip::address_v4 ip = asio::ip::make_address_v4(host, ec);
  if (ec) {
    return platform::error::Fail("address " + platform::error::Quote(address) +
                                 ": not an IPv4 address");
  }
  return tcp::endpoint(ip, static_cast<unsigned short>(port));
}

}  // namespace

platform::error::Result<std::unique_ptr<Server>> Server::Bind(
    std::shared_ptr<const App::State> state, std::string_view address) {
  auto fail = [&](const platform::error::Error& cause) {
    return platform::error::Fail(platform::error::Wrap("failed to listen: %w", cause));
  };
  auto endpoint = ParseAddress(address);
  if (!endpoint) return fail(endpoint.error());

  auto impl = std::make_unique<Impl>();
  impl->state = std::move(state);
  const Config& config = impl->state->config;
  std::size_t n = config.threads > 0 ? static_cast<std::size_t>(config.threads)
                                     : std::max(2u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < n; ++i) impl->workers.push_back(std::make_unique<Worker>());

  // One acceptor without SO_REUSEPORT: a port held by anyone else, another copy of this
  // server included, fails to bind here.
  error_code ec;
  tcp::acceptor& acceptor = impl->acceptor.emplace(impl->workers[0]->io);
  const std::string where = "listen tcp4 " + std::string(address) + ": ";
  if (acceptor.open(tcp::v4(), ec); ec) return fail(platform::error::Error(where + ec.message()));
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (acceptor.bind(*endpoint, ec); ec) {
    return fail(platform::error::Error(where + "bind: " + ec.message()));
  }
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return fail(platform::error::Error(where + ec.message()));
  }
  impl->port = acceptor.local_endpoint(ec).port();

  // The tick refreshes the Date text each second and checks deadlines; short timeouts (tests)
  // make it run more often.
  const Limits& l = config.limits;
  auto shortest = std::min({l.read_timeout, l.idle_timeout, l.write_timeout});
  impl->tick_every =
      std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));

  for (auto& w : impl->workers) {
    w->RefreshDate();
    impl->SpawnTick(*w);
  }
  impl->SpawnAcceptor();
  for (std::size_t i = 0; i < impl->state->tasks.size(); ++i) {
    const auto& [every, task] = impl->state->tasks[i];
    impl->SpawnTask(*impl->workers[i % n], every, task);
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::Impl::SpawnAcceptor() {
  asio::spawn(
      workers[0]->io,
      [this](asio::yield_context yield) {
        std::size_t next = 0;
        asio::steady_timer backoff(workers[0]->io);
        for (;;) {
          Worker& w = *workers[next++ % workers.size()];
          error_code ec;
          tcp::socket socket = acceptor->async_accept(w.io, yield[ec]);
          if (workers[0]->stopping || ec == asio::error::operation_aborted) return;
          if (ec) {
            // Out of descriptors or a transient failure: wait a little instead of spinning.
            backoff.expires_after(std::chrono::milliseconds(50));
            backoff.async_wait(yield[ec]);
            continue;
          }
          if (open_connections.load(std::memory_order_relaxed) >=
              state->config.limits.max_connections) {
            socket.close(ec);  // over the limit: refuse rather than queue without bound
            continue;
          }
          open_connections.fetch_add(1, std::memory_order_relaxed);
          const App::State& app = *state;
          asio::spawn(
              w.io.get_executor(), std::allocator_arg, CoroutineStack(),
              [this, &w, &app, s = std::move(socket)](asio::yield_context y) mutable {
                struct Count {
                  std::atomic<int>& n;
                  ~Count() { n.fetch_sub(1, std::memory_order_relaxed); }
                } count{open_connections};
                Connection connection(w, std::move(s), app);
                connection.Run(y);
              },
              IgnoreResult{});
        }
      },
      IgnoreResult{});
}

void Server::Impl::SpawnTick(Worker& w) {
  asio::spawn(
      w.io,
      [this, &w](asio::yield_context yield) {
        for (;;) {
          error_code ec;
          w.tick.expires_after(tick_every);
          w.tick.async_wait(yield[ec]);
          if (w.stopping) return;
          w.RefreshDate();
          const auto now = Clock::now();
          for (Connection* c = w.head; c; c = c->next) {
            if (!c->timed_out && c->deadline <= now) {
              // The pending read or write completes with an error; the connection sees
              // timed_out and answers 408 or closes.
              c->timed_out = true;
              c->socket.cancel(ec);
            }
          }
        }
      },
      IgnoreResult{});
}

void Server::Impl::SpawnTask(Worker& w, std::chrono::milliseconds every,
                             const std::function<void()>& task) {
  asio::spawn(
      w.io,
      [&w, every, &task](asio::yield_context yield) {
        asio::steady_timer timer(w.io);
        w.task_timers.push_back(&timer);
        struct Unlist {
          Worker& w;
          asio::steady_timer* t;
          ~Unlist() { std::erase(w.task_timers, t); }
        } unlist{w, &timer};
        for (;;) {
          error_code ec;
          timer.expires_after(every);
          timer.async_wait(yield[ec]);
          if (w.stopping) return;
          try {
            task();
          } catch (...) {
            // A failing round is skipped; the next one runs on time.
          }
        }
      },
      IgnoreResult{});
}

void Server::Impl::StartThreads(std::size_t first) {
  for (std::size_t i = first; i < workers.size(); ++i) {
    threads.emplace_back([w = workers[i].get()] { w->io.run(); });
  }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  Stop();
}

void Server::Run() {
  impl_->StartThreads(1);
  impl_->workers[0]->io.run();
  Stop();
}

void Server::StartBackground() {
  impl_->StartThreads(0);
}

void Server::Stop() {
  std::lock_guard lock(impl_->stop_mu);
  if (impl_->stopped) return;
  impl_->stopped = true;
  for (std::size_t i = 0; i < impl_->workers.size(); ++i) {
    Worker* w = impl_->workers[i].get();
    asio::post(w->io, [this, w, i] {
      w->stopping = true;
      error_code ec;
      if (i == 0) impl_->acceptor->close(ec);
      w->tick.cancel();
      for (asio::steady_timer* t : w->task_timers) t->cancel();
      for (Connection* c = w->head; c; c = c->next) c->socket.close(ec);
      w->guard.reset();
    });
  }
  for (std::thread& t : impl_->threads) {
    if (t.get_id() != std::this_thread::get_id()) t.join();
  }
  impl_->threads.clear();
}

int Server::Port() const {
  return impl_->port;
}

}  // namespace platform::http::detail
