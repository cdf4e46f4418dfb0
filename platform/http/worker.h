#pragma once
// One I/O thread's share of the server, and what every thread's connections share. Private
// to platform/http.

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/exchange.h"
#include "platform/http/kept_table.h"
#include "platform/http/request_reader.h"
#include "platform/http/send_budget.h"

namespace platform::http::detail {

using Clock = std::chrono::steady_clock;

class Connection;

// Shared by every thread of one server: the settings, the counters and the budgets of bodies
// being read and of answers waiting to be sent.
// The counters are atomic; everything else is read-only while serving.
struct ServerShared {
  explicit ServerShared(const App::State& state);

  // A connection's coroutine ended. Any thread.
  void ConnectionEnded();
  // Waits until no connection is open or `deadline` passes; true when none is open. For the
  // graceful stop, on a thread that is not an I/O thread.
  bool WaitUntilNoneOpen(Clock::time_point deadline);

  const App::State& app;
  const Limits& limits;
  BodyBudget budget;
  SendBudget sending;                 // answers waiting for their clients to read them
  int cap = 0;                        // most open connections (Limits::max_connections, or fewer)
  std::atomic<int> open{0};           // connections whose coroutine runs
  std::atomic<bool> draining{false};  // a graceful stop is under way

 private:
  std::mutex mu_;
  std::condition_variable none_open_;
};

// One I/O thread: its io_context, the Date text, its connections and its timers. Everything
// but `oldest_idle` is touched only on the worker's own thread (or before it runs).
struct Worker {
  explicit Worker(ServerShared& s) : shared(s) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void RefreshDate();
  std::string_view Date() const { return date; }

  // Cancels the pending operation of every connection whose deadline has passed.
  void ExpireDeadlines(Clock::time_point now);
  // Closes the connection that has waited longest for a request, if there is one.
  void EvictOldestIdle();
  // Closes every connection that waits for a request (graceful stop).
  void CloseIdle();
  // Closes every connection (Stop).
  void CloseAll();

  // The idle list: connections waiting for a request, longest waiting first.
  void JoinIdle(Connection& c);
  void LeaveIdle(Connection& c);

  ServerShared& shared;
  Connection* connections = nullptr;  // every connection of this thread (intrusive list)
  Connection* idle_head = nullptr;
  Connection* idle_tail = nullptr;
  // When the longest-waiting idle connection began to wait (steady clock, nanoseconds); 0 when
  // none waits. Written here, read by the acceptor's thread to choose whom to evict.
  std::atomic<std::int64_t> oldest_idle{0};

  boost::asio::io_context io{1};
  boost::asio::steady_timer tick{io};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard{
      io.get_executor()};
  std::string date;  // "Sun, 06 Nov 1994 08:49:37 GMT", refreshed by the tick
  std::time_t date_second = 0;
  bool stopping = false;  // Stop: end every connection
  KeptTable kept;         // responses kept on this thread

 private:
  void PublishOldestIdle();
};

}  // namespace platform::http::detail
