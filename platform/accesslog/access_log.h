#pragma once
// An access log: one line per answered request in the combined log format, followed by the
// time the request took in microseconds:
//
//   192.0.2.1 - - [21/Dec/2026:10:00:00 +0300] "GET /article/x HTTP/1.1" 200 5120 "-" "curl/8.0"
//   412
//
// Written without a lock on the request path: each thread formats its line into a ring
// buffer of its own (one producer, one consumer), and one writer thread takes what the rings
// hold about every `flush_every` (sooner when a ring is half full) and writes it with one
// system call per ring. A line that finds its thread's ring full is dropped and counted, so
// a slow disk never holds a request up and memory stays bounded (kRingBytes per thread).
//
// The request line, the referer and the user agent are quoted with their double quotes and
// backslashes escaped, and every control or non-ASCII byte written as \xHH, so that a line
// is always one line of plain text whatever the client sent. The time is the local time the
// request was received.
//
// Thread-safety: Record may be called from any thread at any time (after Stop it drops the
// line); Stop from one thread that is not the writer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/served.h"

namespace platform::accesslog {

class AccessLog {
 public:
  static constexpr std::size_t kRingBytes = 1 << 20;

  struct Options {
    std::chrono::milliseconds flush_every{50};
  };

  // `target` is "stdout" or the path of a file, opened for appending (created with mode 0640
  // when missing). Standard output that is a pipe is written without blocking (lines it does
  // not take wait in the rings, then are dropped), so a reader that stalls never holds Stop.
  // Errors: "access log: open PATH: reason"; a thread the system refuses.
  static platform::error::Result<std::unique_ptr<AccessLog>> Open(std::string_view target,
                                                                  Options options);
  static platform::error::Result<std::unique_ptr<AccessLog>> Open(std::string_view target) {
    return Open(target, Options{});
  }
  ~AccessLog();  // Stop
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // Formats and queues the line of one request.
  void Record(const platform::http::Served& served);

  // Writes what is queued, ends the writer and closes the file. Lines recorded afterwards are
  // dropped. Idempotent.
  void Stop();

  // Lines dropped because a ring was full (or the log had stopped), and lines lost to a
  // failed write.
  std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

  struct Ring;  // defined in access_log.cpp

 private:
  AccessLog(int fd, bool owns_fd, Options options);
  Ring* RingOfThisThread();
  void WriterLoop();
  // Writes what every ring holds, or what of it a full pipe takes now; the rest of it too when
  // `final` is false, or counts it as lost when it is true (the stop).
  void DrainAll(bool final);

  const int fd_;
  const bool owns_fd_;
  const Options options_;
  const std::uint64_t id_;  // tells this log apart in threads' caches, also from a later one
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> dropped_{0};
  bool reported_failure_ = false;  // writer thread only

  std::mutex mu_;  // guards rings_ (added to by a thread's first line), stop_ and the wake-up
  std::condition_variable wake_;
  std::vector<std::unique_ptr<Ring>> rings_;
  bool stop_ = false;
  std::thread writer_;
};

// The line Record writes for `served` received at local time `received` (for tests), with
// its final line feed.
std::string CombinedLine(const platform::http::Served& served,
                         std::chrono::system_clock::time_point received);

}  // namespace platform::accesslog
