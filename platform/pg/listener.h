#pragma once
// A dedicated PostgreSQL connection, outside any pool, that LISTENs on one channel and hands
// what arrives there to its owner, on a thread of its own.
//
//   auto listener = platform::pg::Listener::Start(
//       {.conninfo = conninfo, .channel = "page_cache"},
//       {.notified = [&](std::span<const std::string> payloads) { ... },
//        .lost = [&](std::string_view why) { ... }});
//   ...
//   (*listener)->Stop();   // closes the connection (the server ends its session at once)
//
// Start makes the first attempt (connect, then LISTEN) before it returns. When the connection
// is lost (its backend was ended, the server restarted, the network failed) or an attempt
// fails, the listener is down: it says so once (`lost`), then tries again after a pause that
// doubles from `backoff_first` up to `backoff_most`, and while it is down it calls `down_tick`
// every `down_every`, so that its owner can bound how long it relies on what it last heard.
// A loss that the network does not announce (a peer that vanished without a reset) is found
// by TCP keep-alive probes within about `dead_after`; one whose connection stays up while
// nothing answers (a backend stopped, a server frozen, a network that drops what is sent but
// not the connection) is found by the heartbeat: every `heartbeat_every` it asks the server for
// a sign of life (a sync point, which runs no statement) and counts the listener as lost when
// none comes within `heartbeat_within`.
// Notifications sent while it was down are lost for good: the owner learns of the gap from
// `listening(again = true)`.
//
// Handlers run on the listener's thread, one at a time, and must not call Stop. Notifications
// that arrive together are handed over in one call, in the order the server sent them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error/error.h"

struct pg_conn;    // libpq's PGconn
struct pg_result;  // libpq's PGresult

namespace platform::pg {

struct ListenerOptions {
  std::string conninfo;  // as for DB::Open
  std::string channel;   // any text; sent as a quoted identifier
  // Added to the connection string, so that the server's views show who holds the session.
  std::string application_name = "listener";
  std::chrono::milliseconds connect_timeout{5000};  // one attempt, LISTEN included; > 0
  std::chrono::milliseconds backoff_first{100};
  std::chrono::milliseconds backoff_most{5000};
  std::chrono::milliseconds down_every{5000};        // > 0
  std::chrono::seconds dead_after{5};                // TCP keep-alive bound; 2 s to 12 h
  std::chrono::milliseconds heartbeat_every{2000};   // > 0
  std::chrono::milliseconds heartbeat_within{3000};  // > 0
};

struct ListenerHandlers {
  // LISTEN has taken effect: the first time (again = false) or after being down.
  std::function<void(bool again)> listening;
  // Payloads of the notifications that arrived together, in order.
  std::function<void(std::span<const std::string> payloads)> notified;
  // The listener went down: the connection was lost, or the first attempt failed. `why` is
  // the client's or the server's text, on one line.
  std::function<void(std::string_view why)> lost;
  // Every `down_every` while down, counted from going down.
  std::function<void()> down_tick;
};

class Listener {
 public:
  // Starts the thread and returns once the first attempt has succeeded or failed (a failed one
  // is retried in the background, as after a loss). Errors: only when the system refuses a
  // thread or an event descriptor.
  static platform::error::Result<std::unique_ptr<Listener>> Start(ListenerOptions options,
                                                                  ListenerHandlers handlers);
  ~Listener();  // Stop
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Ends the thread: the connection is closed with Terminate, a pause or attempt in progress is
  // cut short; returns once the thread has ended. Idempotent; any thread but the listener's.
  void Stop();

  // Any thread. Whether LISTEN is in effect right now.
  bool Listening() const { return listening_.load(std::memory_order_acquire); }
  // How many times it listened again after being down.
  std::int64_t Reconnects() const { return reconnects_.load(std::memory_order_relaxed); }
  // The server process of the current connection, 0 while down.
  int BackendPID() const { return backend_pid_.load(std::memory_order_relaxed); }

 private:
  enum class Wake { kReady, kTimeout, kStop };
  using Clock = std::chrono::steady_clock;

  Listener(ListenerOptions options, ListenerHandlers handlers, int wake_fd);
  void Run();
  // One attempt: connect and LISTEN. Fills `why` on failure.
  Wake Connect(std::string& why);
  // Reads notifications until the connection is lost or a heartbeat goes unanswered (kReady,
  // with `why`) or Stop (kStop).
  Wake Listen(std::string& why);
  // Sends the heartbeat (false with `why` when the connection fails), and reads its answer
  // from what PQconsumeInput brought in (true once it is all there).
  bool SendHeartbeat(std::string& why);
  bool HeartbeatAnswered();
  Wake SendListen(std::string& why, Clock::time_point deadline);
  // Hands the notifications libpq has parsed to `notified`, in one call.
  void HandOver(std::vector<std::string>& payloads);
  // Waits for `fd` (-1: only for the time) to be ready for `events`, until `until`, Stop, or
  // neither; runs the down ticks that fall due meanwhile.
  Wake Wait(int fd, short events, Clock::time_point until);
  void GoDown(std::string_view why);
  void CloseConnection();
  std::string ConnectionError() const;
  static void KeepNotice(void* self, const pg_result* notice);

  const ListenerOptions options_;
  const ListenerHandlers handlers_;
  const int wake_fd_;  // eventfd; readable once Stop has begun
  pg_conn* conn_ = nullptr;
  std::string last_words_;  // the FATAL notice the server sent before it ended the session
  bool down_ = false;
  Clock::time_point next_tick_{};

  std::atomic<bool> listening_{false};
  std::atomic<std::int64_t> reconnects_{0};
  std::atomic<int> backend_pid_{0};

  std::mutex mu_;  // guards the fields below
  std::condition_variable first_done_cv_;
  bool first_done_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace platform::pg
