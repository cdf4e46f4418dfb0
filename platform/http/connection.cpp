// The connection loop: wait for a request, read it, run the handlers while watching for the
// client going away, write the answer, keep the connection or end it.
#include "platform/http/connection.h"

#include <sys/socket.h>

#include <cerrno>

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>

#include "platform/http/header_list.h"
#include "platform/http/response_head.h"

namespace platform::http::detail {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using platform::error::Error;
using platform::error::Status;

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kDrainBytes = 8 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
// No deadline while handlers run: a request context has none.
constexpr auto kNoDeadline = std::chrono::hours(24 * 365);
// How soon a client refused for lack of body memory may try again, in seconds.
constexpr std::string_view kRetryAfter = "5";
// Kept answers of a pipelined batch gathered before one write; past this they go out.
constexpr std::size_t kBatchBytes = 64 * 1024;

Error RefusalError(Refusal refusal) {
  const int status = StatusOf(refusal);
  return Error(std::string(ReasonPhrase(status)), status);
}

// The methods that only read (RFC 9110's safe methods): what their handlers do may be cut
// short when nobody waits for the answer.
bool IsRead(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE";
}

}  // namespace

Connection::Connection(Worker& worker, tcp::socket socket, std::shared_ptr<PeerWatch> watch)
    : worker_(worker),
      shared_(worker.shared),
      socket_(std::move(socket)),
      watch_(std::move(watch)),
      reader_(worker.shared.limits, &worker.shared.budget),
      exchange_(worker.shared.app) {
  watch_->connection = this;
  exchange_.peer_gone = &watch_->gone;
  exchange_.socket = socket_.native_handle();
  next_ = worker_.connections;
  if (next_) next_->prev_ = this;
  worker_.connections = this;
}

Connection::~Connection() {
  watch_->connection = nullptr;
  watch_->watching = false;
  watch_->handling = false;
  if (idle_) worker_.LeaveIdle(*this);
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  if (worker_.connections == this) worker_.connections = next_;
}

void Connection::Close() {
  error_code ec;
  socket_.close(ec);
}

void Connection::ExpireAt(Clock::time_point now) {
  if (!timed_out_ && deadline_ <= now) {
    // The pending read or write completes with an error; Run sees timed_out_ and answers 408
    // or closes.
    timed_out_ = true;
    error_code ec;
    socket_.cancel(ec);
  }
}

void Connection::Enter(Phase phase, std::chrono::milliseconds limit) {
  phase_ = phase;
  timed_out_ = false;
  deadline_ = Clock::now() + limit;
}

void Connection::Run(const asio::yield_context& yield) {
  // Accepted just before a stop closed this worker's connections: end at once.
  if (worker_.stopping || shared_.draining.load(std::memory_order_relaxed)) return;
  yield_ = &yield;
  buffer_.max_size(limits().header_bytes + 2 * kReadChunk);
  error_code ec;
  socket_.set_option(tcp::no_delay(true), ec);
  // Writes are first tried at once (WriteAll); the socket must refuse rather than block.
  socket_.non_blocking(true, ec);
  // The first request must arrive, whole, within the read limit of the connect: a connection
  // that says nothing cannot hold its place for the idle limit.
  Enter(Phase::kIdle, limits().read_timeout);
  for (bool first = true;; first = false) {
    if (buffer_.size() == 0) {
      if (!out_.empty() && !FlushOut(yield)) return;
      if (!first) Enter(Phase::kIdle, limits().idle_timeout);
      if (!WaitForBytes(yield)) return;
    }
    if (first) {
      phase_ = Phase::kReading;
    } else {
      Enter(Phase::kReading, limits().read_timeout);
    }
    started_ = Clock::now();
    reader_.Begin(exchange_.request);
    ReadOutcome got = Read(yield, &RequestReader::HeaderDone);
    if (got == ReadOutcome::kGone) return;
    // The body of a request that waits for "100 Continue" is read when a handler asks for it,
    // after the guards in front of it have passed.
    bool body_later = false;
    if (got == ReadOutcome::kRequest && !reader_.Done()) {
      body_later = exchange_.request.expect_continue;
      if (!body_later) got = Read(yield, &RequestReader::Done);
      if (got == ReadOutcome::kGone) return;
    }
    if (worker_.stopping) return;
    if (got == ReadOutcome::kRequest && !body_later) {
      const KeptOutcome kept = ServeKept(yield);
      if (kept == KeptOutcome::kGone) return;
      if (kept == KeptOutcome::kServed) continue;
    }
    if (!Serve(got, body_later, yield)) return;
  }
}

bool Connection::WaitForBytes(const asio::yield_context& yield) {
  worker_.JoinIdle(*this);
  error_code ec;
  const std::size_t n = socket_.async_read_some(buffer_.prepare(kReadChunk), yield[ec]);
  worker_.LeaveIdle(*this);
  if (ec) return false;
  buffer_.commit(n);
  return true;
}

Connection::ReadOutcome Connection::Read(const asio::yield_context& yield,
                                         bool (RequestReader::*until)() const) {
  for (;;) {
    if (buffer_.size() > 0) {
      const auto data = buffer_.data();
      buffer_.consume(
          reader_.Put(std::string_view(static_cast<const char*>(data.data()), data.size())));
    }
    if (reader_.Refused()) return ReadOutcome::kRefused;
    if ((reader_.*until)()) return ReadOutcome::kRequest;
    // Only an unfinished header stays in the buffer; it cannot grow past the header limit.
    if (buffer_.size() + kReadChunk > buffer_.max_size()) {
      reader_.Refuse(Refusal::kHeadersTooLarge);
      return ReadOutcome::kRefused;
    }
    // Answers gathered for earlier pipelined requests go out before waiting for more bytes.
    if (!out_.empty()) {
      if (!FlushOut(yield)) return ReadOutcome::kGone;
      Enter(Phase::kReading, limits().read_timeout);
    }
    error_code ec;
    const std::size_t n = socket_.async_read_some(buffer_.prepare(kReadChunk), yield[ec]);
    if (ec) {
      if (timed_out_) {
        reader_.Refuse(Refusal::kTimeout);
        return ReadOutcome::kRefused;
      }
      if (ec == asio::error::eof && reader_.GotSome()) {
        reader_.Refuse(Refusal::kMalformed);  // cut off mid-request
        return ReadOutcome::kRefused;
      }
      return ReadOutcome::kGone;
    }
    buffer_.commit(n);
  }
}

void Connection::AnswerRefusal(Refusal refusal) {
  if (refusal == Refusal::kBusy) exchange_.response.headers.Set("Retry-After", kRetryAfter);
  exchange_.HandleError(RefusalError(refusal));
}

void Connection::RefuseWhenSendingIsFull(bool head_only) {
  Response& response = exchange_.response;
  if (head_only || StatusHasNoBody(response.status)) return;
  const std::string_view body = response.Body();
  const std::shared_ptr<const std::string>& shared = response.SharedBody();
  if (shared_.sending.Admits(body.size(), shared ? shared.get() : nullptr)) return;
  // Whatever the handlers made gives way to the error page: too many bytes wait for slow
  // clients already, and this answer would wait beside them.
  exchange_.ctx.ResetResponse();
  response.headers.Set("Retry-After", kRetryAfter);
  exchange_.HandleError(RefusalError(Refusal::kBusy));
}

bool Connection::Serve(ReadOutcome got, bool body_later, const asio::yield_context& yield) {
  // Earlier answers go out before the handlers run, which may wait on a database.
  if (!out_.empty() && !FlushOut(yield)) return false;
  Enter(Phase::kHandling, kNoDeadline);
  exchange_.Begin(&yield);
  bool close = false;
  refused_ = got == ReadOutcome::kRefused || exchange_.method_bit == 0;
  if (got == ReadOutcome::kRefused) {
    // An unreadable request still reaches the error handler; then the connection ends, since
    // the rest of the stream cannot be framed.
    AnswerRefusal(*reader_.Refused());
    close = true;
  } else if (exchange_.method_bit == 0) {
    Response& response = exchange_.response;
    response.status = 400;
    response.SetBody("Invalid http method");
    response.headers.Set("Content-Type", "text/plain; charset=utf-8");
    // Like every refusal, a 400 ends the connection (what follows may not be a request).
    close = true;
  } else {
    if (body_later) {
      exchange_.body_source = this;
    } else {
      StartWatch();
    }
    exchange_.Dispatch();
    StopWatch();
    if (watch_->gone) {
      Close();  // nobody to answer; a read's handlers have been cancelled
      return false;
    }
    // A body never read leaves the stream unframed; a failed one has answered its error. A
    // client that ended its side reads this answer and sends nothing more.
    close = exchange_.body_source != nullptr || exchange_.read_error.has_value() ||
            !reader_.KeepAlive() || watch_->half_closed ||
            EqualFold(exchange_.response.headers.Get("Connection"), "close");
  }
  if (shared_.draining.load(std::memory_order_relaxed)) close = true;
  const bool head_only = exchange_.request.method == "HEAD";
  RefuseWhenSendingIsFull(head_only);
  const bool written = Write(yield, head_only, close);
  // The body's share of the budget goes back before anything else: the client may already
  // be sending its next body.
  reader_.ReleaseBudget();
  if (shared_.app.config.on_served) Report(written, head_only);
  exchange_.Release(limits().kept_buffer_bytes);
  if (!written) return false;
  if (watch_->half_closed) {
    Close();  // the client sends nothing more: there is nothing to drain
    return false;
  }
  if (close) {
    Drain(yield);
    return false;
  }
  return true;
}

Status Connection::ReadBody() {
  const asio::yield_context& yield = *yield_;
  if (exchange_.request.expect_continue) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    Enter(Phase::kWriting, limits().write_timeout);
    error_code ec;
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()), yield[ec]);
    if (ec) watch_->gone = true;
  }
  ReadOutcome got = ReadOutcome::kGone;
  if (!watch_->gone) {
    Enter(Phase::kReading, limits().read_timeout);
    got = Read(yield, &RequestReader::Done);
  }
  Enter(Phase::kHandling, kNoDeadline);
  if (got == ReadOutcome::kRequest) {
    StartWatch();
    return {};
  }
  if (got == ReadOutcome::kGone) {
    watch_->gone = true;  // nobody to answer
    return platform::error::Fail(RefusalError(Refusal::kMalformed));
  }
  const Refusal refusal = *reader_.Refused();
  if (refusal == Refusal::kBusy) exchange_.response.headers.Set("Retry-After", kRetryAfter);
  return platform::error::Fail(RefusalError(refusal));
}

bool Connection::Write(const asio::yield_context& yield, bool head_only, bool close) {
  Response& response = exchange_.response;
  WriteHead(head_, response,
            {.date = worker_.Date(),
             .close = close,
             .http10 = exchange_.request.version == 10,
             .default_headers = &shared_.app.config.default_headers});
  const bool with_body = !head_only && !StatusHasNoBody(response.status);
  if (exchange_.keep.kept) KeepWritten(head_only, close);
  const std::string_view body = with_body ? response.Body() : std::string_view();
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_),
                                                  asio::buffer(body.data(), body.size())};
  return WriteAll(buffers, yield, with_body ? response.SharedBody().get() : nullptr);
}

template <class Buffers>
bool Connection::WriteAll(const Buffers& buffers, const asio::yield_context& yield,
                          const std::string* shared) {
  // Most answers fit the socket's send room: one send, then one turn of the event loop (see
  // TakeTurn). Only what the socket did not take waits for the peer, under the write limit,
  // and is charged to the send budget meanwhile.
  error_code ec;
  const std::size_t total = asio::buffer_size(buffers);
  const std::size_t sent = socket_.write_some(buffers, ec);
  if (!ec && sent == total) {
    TakeTurn(yield);
    return true;
  }
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return false;
  boost::beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(sent);
  // The shared bytes come last; what is left beyond them is the connection's own.
  const std::size_t left = total - sent;
  const std::size_t shared_left = shared ? std::min(left, shared->size()) : 0;
  SendBudget::Charge charge;
  shared_.sending.Take(charge, left - shared_left, shared_left > 0 ? shared : nullptr,
                       shared_left > 0 ? shared->size() : 0);
  Enter(Phase::kWriting, limits().write_timeout);
  asio::async_write(socket_, rest, yield[ec]);
  return !ec;
}

void Connection::Report(bool written, bool head_only) {
  const Response& response = exchange_.response;
  const bool with_body = !head_only && !StatusHasNoBody(response.status);
  Report(written, refused_ ? kRouteRefused : exchange_.RouteLabel(), response.status,
         with_body ? response.Body().size() : 0);
}

void Connection::Report(bool written, std::string_view route, int status, std::size_t body_bytes) {
  const Config& config = shared_.app.config;
  if (config.served_with_peer && peer_.empty()) {
    error_code ec;
    const auto endpoint = socket_.remote_endpoint(ec);
    peer_ = ec ? "-" : endpoint.address().to_string();
  }
  const Request& request = exchange_.request;
  config.on_served(Served{
      .method = request.method,
      .target = request.target,
      .version = request.version,
      .route = route,
      .status = status,
      .body_bytes = body_bytes,
      .duration = Clock::now() - started_,
      .peer = peer_,
      .referer = request.headers.Get("Referer"),
      .user_agent = request.headers.Get("User-Agent"),
      .written = written,
  });
}

Connection::KeptOutcome Connection::ServeKept(const asio::yield_context& yield) {
  if (shared_.draining.load(std::memory_order_relaxed)) return KeptOutcome::kNotKept;
  const auto key = PlainRequestKey(exchange_.request);
  if (!key) return KeptOutcome::kNotKept;
  const std::shared_ptr<const ResponseBytes>* found = worker_.kept.Find(*key, worker_.date_second);
  if (!found) return KeptOutcome::kNotKept;
  const ResponseBytes& kept = **found;
  const bool head_only = exchange_.request.method.size() == 4;
  const std::string_view body = head_only ? std::string_view() : std::string_view(*kept.body);
  // A large answer that the send budget refuses now goes through the handlers, which answer
  // the refusal.
  if (!shared_.sending.Admits(body.size(), kept.body.get())) return KeptOutcome::kNotKept;
  const std::string_view head = kept.head;
  const std::size_t after_date = kept.date_at + kept.date_size;
  const std::array<std::string_view, 4> parts{head.substr(0, kept.date_at), worker_.Date(),
                                              head.substr(after_date), body};
  reader_.ReleaseBudget();
  const std::string_view route = kept.route;
  const bool reported = static_cast<bool>(shared_.app.config.on_served);
  const bool batch = NextRequestBuffered();
  bool written = true;
  if (body.size() >= kBatchBytes) {
    // Too large to gather with others: what waits goes first, then this one from its bytes,
    // held across that write (the table may let go of them meanwhile).
    const std::shared_ptr<const ResponseBytes> held = *found;
    written = (out_.empty() || FlushOut(yield)) && WriteKeptNow(held, parts, yield);
  } else if (out_.empty() && !batch) {
    written = WriteKeptNow(*found, parts, yield);
  } else {
    for (const std::string_view part : parts) out_.append(part);
    // An answer that waits for the next ones of a pipelined batch is reported as it is
    // queued: the request it answers is overwritten by the next one.
    if (!batch || out_.size() >= kBatchBytes) written = FlushOut(yield);
  }
  if (reported) Report(written, route, 200, body.size());
  return written ? KeptOutcome::kServed : KeptOutcome::kGone;
}

bool Connection::WriteKeptNow(const std::shared_ptr<const ResponseBytes>& kept,
                              const std::array<std::string_view, 4>& parts,
                              const asio::yield_context& yield) {
  const std::array<asio::const_buffer, 4> buffers{asio::buffer(parts[0]), asio::buffer(parts[1]),
                                                  asio::buffer(parts[2]), asio::buffer(parts[3])};
  error_code ec;
  std::size_t sent = socket_.write_some(buffers, ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return false;
  if (!ec && sent == asio::buffer_size(buffers)) {
    TakeTurn(yield);
    return true;
  }
  // The head's rest is copied (the Date is this thread's text, which the tick rewrites); the
  // body is written from the kept bytes, held here while the write waits, since the table
  // may let go of them meanwhile.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t skip = std::min(sent, parts[i].size());
    out_.append(parts[i].substr(skip));
    sent -= skip;
  }
  // A copy on purpose: `kept` may be the table's own pointer, which the wait may drop.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::shared_ptr<const ResponseBytes> held = kept;
  const std::string_view body = parts[3].substr(std::min(sent, parts[3].size()));
  const std::array<asio::const_buffer, 2> rest{asio::buffer(out_),
                                               asio::buffer(body.data(), body.size())};
  const bool written = WriteAll(rest, yield, body.empty() ? nullptr : held->body.get());
  ReleaseOut();
  return written;
}

void Connection::TakeTurn(const asio::yield_context& yield) {
  // The client has only just been sent its answer, so a read tried now would find nothing
  // and wait through epoll; after the thread's other ready connections have had their turn,
  // the next request is more often there already.
  asio::post(yield);
}

bool Connection::FlushOut(const asio::yield_context& yield) {
  const bool written = WriteAll(std::array{asio::const_buffer(asio::buffer(out_))}, yield);
  ReleaseOut();
  return written;
}

void Connection::ReleaseOut() {
  if (out_.capacity() > limits().kept_buffer_bytes) {
    std::string().swap(out_);
  } else {
    out_.clear();
  }
}

bool Connection::NextRequestBuffered() const {
  const auto data = buffer_.data();
  const std::string_view waiting(static_cast<const char*>(data.data()), data.size());
  return waiting.find("\r\n\r\n") != std::string_view::npos;
}

void Connection::KeepWritten(bool head_only, bool close) {
  const Request& request = exchange_.request;
  const Response& response = exchange_.response;
  if (head_only || close || response.status != 200) return;
  const auto key = PlainRequestKey(request);
  if (!key) return;
  KeepAsked& asked = exchange_.keep;
  // The handler may have let go of the owner since (a cache emptied meanwhile); then `kept`
  // may be gone with it, and nothing is kept. Held, it keeps `kept` alive to the end.
  const std::shared_ptr<const void> owner = asked.owner.lock();
  if (!owner) return;
  std::shared_ptr<const ResponseBytes> bytes = asked.kept->Shared();
  if (!bytes) {
    constexpr std::string_view kDateField = "\r\nDate: ";
    const std::size_t field = head_.find(kDateField);
    if (field == std::string::npos) return;
    auto made = std::make_shared<ResponseBytes>();
    made->head = head_;
    // A body the handler shared is kept as it is; one of the response's own is copied once.
    made->body = response.SharedBody() ? response.SharedBody()
                                       : std::make_shared<const std::string>(response.Body());
    made->route = exchange_.RouteLabel();
    made->date_at = field + kDateField.size();
    made->date_size = worker_.Date().size();
    bytes = asked.kept->Keep(std::move(made));
  }
  const std::time_t most = worker_.date_second + shared_.app.config.kept_response_age.count();
  const std::time_t until = std::min(std::chrono::system_clock::to_time_t(asked.until), most);
  worker_.kept.Put(*key, std::move(bytes), asked.owner, until);
}

void Connection::Drain(const asio::yield_context& yield) {
  // Half-close and read what the peer still sends, so that closing with unread bytes does not
  // reset the connection before the peer has read our answer. Bounded in bytes and time.
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  Enter(Phase::kDraining, std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime));
  std::array<char, 16 * 1024> sink;
  std::size_t total = 0;
  while (!ec && total < kDrainBytes) {
    total += socket_.async_read_some(asio::buffer(sink), yield[ec]);
  }
  socket_.close(ec);
}

// While handlers run, the socket is watched for the client going away: an error (a reset)
// means gone, and a read's coroutine is cancelled so that whatever it waits for (a database, a
// pool) gives up. A write is never cancelled: it runs to its end and commits or rolls back on
// its own merits, whether or not anyone reads the answer. The end of the stream is a client
// that half-closed its side after a whole request (as `nc -N` and health checkers do): it may
// still read, so it gets its answer and the connection closes after it. A byte to read means
// a pipelined request: the client is still there, and watching stops.
//
// Only a handler that suspends can be cancelled, so the watch is armed by a posted function,
// which runs when the coroutine first gives the thread back: handlers that answer without
// waiting (a cached page) cost no system call for it. The watch peeks (the byte stays for the
// next request) and is a receive rather than a readiness wait, which the reactor would re-arm
// with a system call each time.
void Connection::StartWatch() {
  watch_->handling = true;
  watch_->cancellable = IsRead(exchange_.request.method);
  asio::post(socket_.get_executor(), [watch = watch_] {
    if (!watch->handling || !watch->connection || watch->watching) return;
    watch->watching = true;
    watch->armed = true;
    watch->connection->socket_.async_receive(
        asio::buffer(&watch->peeked, 1), tcp::socket::message_peek,
        [watch](const error_code& ec, std::size_t n) { OnPeerReady(watch, ec, n); });
  });
}

void Connection::StopWatch() {
  watch_->handling = false;
  if (watch_->watching) {
    watch_->watching = false;
    error_code ec;
    socket_.cancel(ec);  // only the watch is pending while handlers run
  }
  if (!watch_->armed) return;
  watch_->armed = false;
  // The watch may have met the end of the stream just before it was stopped, its word then
  // coming too late; and the reactor, having seen the end once, would not wake a later read
  // for it (the edge is spent), leaving the connection idle to its limit. So the socket is
  // asked directly, without taking anything from it.
  char byte = 0;
  const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) {
    watch_->half_closed = true;
  } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    watch_->gone = true;
  }
}

void Connection::OnPeerReady(const std::shared_ptr<PeerWatch>& watch, const error_code& ec,
                             std::size_t peeked) {
  if (!watch->watching || !watch->connection) return;
  watch->watching = false;
  if (!ec && peeked > 0) return;
  if (!ec || ec == asio::error::eof) {
    watch->half_closed = true;
    return;
  }
  watch->gone = true;
  if (watch->cancellable) watch->signal.emit(asio::cancellation_type::terminal);
}

}  // namespace platform::http::detail
