#include "platform/pg/listener.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pg/keepalive.h"
#include "platform/pg/libpq_text.h"

namespace platform::pg {

using detail::OneLine;
using platform::error::Fail;

// What the server says to an idle session arrives as a notice: a backend's last words (the
// FATAL error of a backend being ended) are the best account of a loss.
void Listener::KeepNotice(void* self, const PGresult* notice) {
  auto* listener = static_cast<Listener*>(self);
  // The non-localized severity stays in English whatever the server's message language, so
  // comparing it with fixed words works.
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity != nullptr &&
      (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) {
    listener->last_words_ = OneLine(PQresultErrorMessage(notice));
  }
}

platform::error::Result<std::unique_ptr<Listener>> Listener::Start(ListenerOptions options,
                                                                   ListenerHandlers handlers) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Fail(std::string("listener: eventfd: ") + std::strerror(errno));
  std::unique_ptr<Listener> listener(new Listener(std::move(options), std::move(handlers), fd));
  try {
    // If the thread cannot start, the destructor still runs Stop, which finds nothing to join, and
    // closes the eventfd.
    listener->thread_ = std::thread([l = listener.get()] { l->Run(); });
  } catch (const std::system_error& e) {
    return Fail(std::string("listener: cannot start a thread: ") + e.what());
  }
  std::unique_lock lock(listener->mu_);
  // The predicate covers an attempt that finished before this wait began.
  listener->first_done_cv_.wait(lock, [&] { return listener->first_done_; });
  return listener;
}

Listener::Listener(ListenerOptions options, ListenerHandlers handlers, int wake_fd)
    : options_(std::move(options)), handlers_(std::move(handlers)), wake_fd_(wake_fd) {}

Listener::~Listener() {
  Stop();
  ::close(wake_fd_);
}

void Listener::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Nothing reads the eventfd, so after this one write it stays readable and every later Wait that
  // polls returns kStop.
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void Listener::Run() {
  bool ever = false;
  auto backoff = options_.backoff_first;
  for (;;) {
    std::string why;
    // kReady means LISTEN is in effect; kTimeout stands for any failed attempt, not just an
    // expired deadline, with the reason in `why`.
    const Wake connected = Connect(why);
    if (connected == Wake::kReady) {
      // `again` is also true when the first attempt failed and a later one succeeds, while
      // reconnects_ grows only from the second success on.
      const bool again = down_;
      down_ = false;
      listening_.store(true, std::memory_order_release);
      if (ever) reconnects_.fetch_add(1, std::memory_order_relaxed);
      ever = true;
      backoff = options_.backoff_first;
      if (handlers_.listening) handlers_.listening(again);
    } else if (connected != Wake::kStop) {
      // Closing first means that `lost` runs with the PID already 0; `why` is a copy, so clearing
      // the last words does not affect it.
      CloseConnection();
      GoDown(why);
    }
    {
      std::lock_guard lock(mu_);
      // Set after the handlers of the first attempt have run, so `listening` or `lost` has been
      // called before Start returns.
      if (!first_done_) {
        first_done_ = true;
        first_done_cv_.notify_all();
      }
    }
    if (connected == Wake::kStop) break;
    if (connected == Wake::kReady) {
      if (Listen(why) == Wake::kStop) break;
      listening_.store(false, std::memory_order_release);
      CloseConnection();
      GoDown(why);
    }
    // The pause before the next attempt; the down ticks go on meanwhile.
    if (Wait(-1, 0, Clock::now() + backoff) == Wake::kStop) break;
    // With the default options the pauses run 100, 200, 400, 800, 1600, 3200, then 5000 ms; a
    // successful LISTEN resets them.
    backoff = std::min(backoff * 2, options_.backoff_most);
  }
  listening_.store(false, std::memory_order_release);
  CloseConnection();
}

void Listener::GoDown(std::string_view why) {
  if (down_) return;  // said once per outage
  down_ = true;
  next_tick_ = Clock::now() + options_.down_every;
  if (handlers_.lost) handlers_.lost(why);
}

void Listener::CloseConnection() {
  backend_pid_.store(0, std::memory_order_relaxed);
  // A stale FATAL text would otherwise be reported as the reason for the next connection's
  // failure.
  last_words_.clear();
  if (conn_ == nullptr) return;
  PQfinish(conn_);  // sends Terminate when the connection is still up
  conn_ = nullptr;
}

std::string Listener::ConnectionError() const {
  if (!last_words_.empty()) return last_words_;
  // conn_ is null here when libpq could not allocate the connection object.
  std::string text = OneLine(conn_ ? PQerrorMessage(conn_) : "out of memory");
  return text.empty() ? "connection lost" : text;
}

Listener::Wake Listener::Wait(int fd, short events, Clock::time_point until) {
  for (;;) {
    const auto now = Clock::now();
    // Ticks are checked before the deadline. The next one counts from now, so a late wake-up
    // yields one tick rather than a burst.
    if (down_ && now >= next_tick_) {
      next_tick_ = now + options_.down_every;
      if (handlers_.down_tick) handlers_.down_tick();
      continue;
    }
    if (now >= until) return Wake::kTimeout;
    const auto wake_at = down_ ? std::min(until, next_tick_) : until;
    // Rounded up, because a remainder under a millisecond would become a zero timeout and make the
    // loop spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd, events, 0}};
    // The cap keeps the timeout within an int even when `until` is time_point::max(); the loop
    // then simply polls again.
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n < 0 && errno != EINTR) return Wake::kReady;  // the caller's next step reports it
    // Stop wins over a ready socket.
    if (fds[0].revents != 0) return Wake::kStop;
    // Hang-up and error events count as ready too; the caller's next libpq call turns them into an
    // error text.
    if (fd >= 0 && fds[1].revents != 0) return Wake::kReady;
  }
}

Listener::Wake Listener::Connect(std::string& why) {
  const detail::KeepAlive alive = detail::KeepAliveWithin(options_.dead_after);
  // The connection string comes after the client encoding (a default it may override) and
  // before the keep-alive settings (which nothing overrides).
  const char* keys[] = {"client_encoding",  "dbname",           "application_name",
                        "keepalives",       "keepalives_idle",  "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", nullptr};
  const char* values[] = {"UTF8",
                          options_.conninfo.c_str(),
                          options_.application_name.c_str(),
                          "1",
                          alive.idle.c_str(),
                          alive.interval.c_str(),
                          alive.count.c_str(),
                          alive.user_timeout.c_str(),
                          nullptr};
  conn_ = PQconnectStartParams(keys, values, 1);
  if (conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD) {
    why = ConnectionError();
    return Wake::kTimeout;
  }
  const auto deadline = Clock::now() + options_.connect_timeout;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) {
      why = ConnectionError();
      return Wake::kTimeout;
    }
    const Wake w =
        Wait(PQsocket(conn_), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
    if (w == Wake::kStop) return w;
    if (w == Wake::kTimeout) {
      why =
          "connecting timed out after " + std::to_string(options_.connect_timeout.count()) + " ms";
      return w;
    }
    state = PQconnectPoll(conn_);
  }
  PQsetNoticeReceiver(conn_, &Listener::KeepNotice, this);
  if (PQsetnonblocking(conn_, 1) != 0) {
    why = ConnectionError();
    return Wake::kTimeout;
  }
  const Wake listened = SendListen(why, deadline);
  if (listened == Wake::kReady) backend_pid_.store(PQbackendPID(conn_), std::memory_order_relaxed);
  return listened;
}

Listener::Wake Listener::SendListen(std::string& why, Clock::time_point deadline) {
  // Quoting keeps the channel's case and special characters, and stops its text from ending the
  // statement.
  char* quoted = PQescapeIdentifier(conn_, options_.channel.data(), options_.channel.size());
  if (quoted == nullptr) {
    why = ConnectionError();
    return Wake::kTimeout;
  }
  const std::string sql = std::string("LISTEN ") + quoted;
  PQfreemem(quoted);
  if (!PQsendQuery(conn_, sql.c_str())) {
    why = ConnectionError();
    return Wake::kTimeout;
  }
  // PQflush gives 1 while data is still queued, 0 when all is sent and -1 on failure.
  for (int r = PQflush(conn_); r != 0; r = PQflush(conn_)) {
    const Wake w = r < 0 ? Wake::kTimeout : Wait(PQsocket(conn_), POLLOUT, deadline);
    if (w != Wake::kReady) {
      if (w == Wake::kTimeout) why = r < 0 ? ConnectionError() : "LISTEN timed out";
      return w;
    }
  }
  bool ok = false;
  for (;;) {
    // PQgetResult would block while libpq is busy, so input is read under Wait first.
    while (PQisBusy(conn_)) {
      const Wake w = Wait(PQsocket(conn_), POLLIN, deadline);
      if (w == Wake::kStop) return w;
      if (w == Wake::kTimeout || !PQconsumeInput(conn_)) {
        why = w == Wake::kTimeout ? "LISTEN timed out" : ConnectionError();
        return Wake::kTimeout;
      }
    }
    PGresult* r = PQgetResult(conn_);
    // Results are read until null, which libpq requires before the connection counts as idle
    // again.
    if (r == nullptr) break;
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) why = OneLine(PQresultErrorMessage(r));
    PQclear(r);
  }
  return ok ? Wake::kReady : Wake::kTimeout;
}

void Listener::HandOver(std::vector<std::string>& payloads) {
  payloads.clear();
  // Each notification is allocated by libpq and must be freed here, after its payload is copied.
  while (PGnotify* n = PQnotifies(conn_)) {
    payloads.emplace_back(n->extra ? n->extra : "");
    PQfreemem(n);
  }
  if (!payloads.empty() && handlers_.notified) handlers_.notified(payloads);
}

// The heartbeat is a bare sync point of libpq's pipeline mode: the server answers it without
// running a statement, so it costs the server next to nothing and shows in no statement log.
bool Listener::SendHeartbeat(std::string& why) {
  const bool sent = (PQpipelineStatus(conn_) == PQ_PIPELINE_ON || PQenterPipelineMode(conn_)) &&
                    PQpipelineSync(conn_) == 1;
  // Flushed without waiting: a message this small fits any socket buffer that is not stuck
  // already, and one that is stuck is what the answer's deadline finds.
  if (!sent || PQflush(conn_) < 0) {
    why = ConnectionError();
    return false;
  }
  return true;
}

bool Listener::HeartbeatAnswered() {
  bool answered = false;
  while (!answered && !PQisBusy(conn_)) {
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) break;
    answered = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
  }
  return answered;
}

Listener::Wake Listener::Listen(std::string& why) {
  std::vector<std::string> payloads;
  // Notifications read together with the answer to LISTEN are parsed already: the socket
  // will not say so again.
  HandOver(payloads);
  auto next_beat = Clock::now() + options_.heartbeat_every;
  std::optional<Clock::time_point> answer_by;  // while a heartbeat waits for its answer
  for (;;) {
    const Wake w = Wait(PQsocket(conn_), POLLIN, answer_by.value_or(next_beat));
    if (w == Wake::kStop) return w;
    if (w == Wake::kTimeout) {
      if (answer_by) {
        why = "no answer to a heartbeat within " +
              std::to_string(options_.heartbeat_within.count()) + " ms";
        return Wake::kReady;
      }
      if (!SendHeartbeat(why)) return Wake::kReady;
      answer_by = Clock::now() + options_.heartbeat_within;
      continue;
    }
    const bool read = PQconsumeInput(conn_) != 0;
    if (read && answer_by && HeartbeatAnswered()) {
      answer_by.reset();
      next_beat = Clock::now() + options_.heartbeat_every;
    }
    // After the answer: notifications parsed with it would wait for the socket's next news.
    HandOver(payloads);
    // Anything else the server sends to an idle session is its last word (an ended backend's
    // FATAL error) before the end of the stream.
    if (!read || PQstatus(conn_) != CONNECTION_OK) {
      why = ConnectionError();
      return Wake::kReady;
    }
  }
}

}  // namespace platform::pg
