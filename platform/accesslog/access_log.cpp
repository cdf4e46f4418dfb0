#include "platform/accesslog/access_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/log/log.h"

namespace platform::accesslog {

using platform::error::Fail;
using platform::http::Served;

namespace {

// Ids are handed out once per process and not reused, so a thread's cached entry for a destroyed
// log cannot match a later log, even one at the same address.
std::atomic<std::uint64_t> next_id{1};

constexpr char kHex[] = "0123456789abcdef";

// A quoted field's text: '"' and '\' escaped, control and non-ASCII bytes as \xHH.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Unsigned, so that 0xff gives the digit indexes 15 and 15; a negative char would index before
    // kHex.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
}

// An empty text becomes "-", so a client that really sent "-" looks the same in the log.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  if (text.empty()) {
    out += '-';
  } else {
    AppendEscaped(out, text);
  }
  out += '"';
}

// Digits are filled in from the end of the buffer: 5120 stores 0, 2, 1, 5 backwards. The largest
// 64-bit value has 20 digits, so 24 bytes suffice, and the do-while makes 0 print as "0".
void AppendNumber(std::string& out, std::uint64_t n) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

// Keeps the last two digits, zero-padded: 7 gives "07". `n` must not be negative.
void AppendTwo(std::string& out, int n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// "[21/Dec/2026:10:00:00 +0300]" in local time, with the month in English whatever the locale.
void AppendStamp(std::string& out, std::time_t t) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&t, &local);
  out += '[';
  AppendTwo(out, local.tm_mday);
  out += '/';
  out += kMonths[std::clamp(local.tm_mon, 0, 11)];
  out += '/';
  AppendNumber(out, static_cast<std::uint64_t>(std::max(0, local.tm_year + 1900)));
  out += ':';
  AppendTwo(out, local.tm_hour);
  out += ':';
  AppendTwo(out, local.tm_min);
  out += ':';
  AppendTwo(out, local.tm_sec);
  // tm_gmtoff is in seconds east of UTC: 10800 gives 180 minutes and "+0300". The sign is written
  // apart from the digits, so -12600 becomes -210, then "-0330".
  const long offset = local.tm_gmtoff / 60;
  out += offset < 0 ? " -" : " +";
  const long a = offset < 0 ? -offset : offset;
  AppendTwo(out, static_cast<int>(a / 60));
  AppendTwo(out, static_cast<int>(a % 60));
  out += ']';
}

// The line without its time stamp's computation: `stamp` is "[...]".
void FormatLine(std::string& out, const Served& s, std::string_view stamp) {
  // Clearing keeps the capacity, so a ring's line buffer is reused from one request to the next.
  out.clear();
  out += s.peer.empty() ? std::string_view("-") : s.peer;
  out += " - - ";
  out += stamp;
  out += " \"";
  // A request with neither method nor target has no request line to show, so the quotes hold a
  // lone "-".
  if (s.method.empty() && s.target.empty()) {
    out += '-';
  } else {
    AppendEscaped(out, s.method);
    out += ' ';
    AppendEscaped(out, s.target);
    out += s.version == 10 ? " HTTP/1.0" : " HTTP/1.1";
  }
  out += "\" ";
  AppendNumber(out, static_cast<std::uint64_t>(std::max(0, s.status)));
  out += ' ';
  if (s.body_bytes == 0) {
    out += '-';
  } else {
    AppendNumber(out, s.body_bytes);
  }
  out += ' ';
  AppendQuoted(out, s.referer);
  out += ' ';
  AppendQuoted(out, s.user_agent);
  out += ' ';
  // Whole microseconds, cut and not rounded: 412700 ns gives 412. A negative duration is written
  // as 0, since the cast to unsigned would make it huge.
  AppendNumber(out,
               static_cast<std::uint64_t>(std::max<std::int64_t>(
                   0, std::chrono::duration_cast<std::chrono::microseconds>(s.duration).count())));
  out += '\n';
}

}  // namespace

// Both counters only grow; a position in `data` is the counter modulo kRingBytes. The ring is
// empty when head equals tail and full when they are kRingBytes apart. The alignment keeps what
// the two threads write on separate cache lines.
struct AccessLog::Ring {
  std::unique_ptr<char[]> data{new char[kRingBytes]};
  alignas(64) std::atomic<std::uint64_t> head{0};  // bytes ever written: the producer's
  alignas(64) std::atomic<std::uint64_t> tail{0};  // bytes ever taken: the writer's
  // The producer's own: its line buffer and the stamp of the last second it wrote.
  alignas(64) std::string line;
  // No request is received in second -1, so a thread's first line builds the stamp.
  std::time_t stamp_second = -1;
  std::string stamp;
};

std::string CombinedLine(const Served& served, std::chrono::system_clock::time_point received) {
  std::string stamp, line;
  AppendStamp(stamp, std::chrono::system_clock::to_time_t(received));
  FormatLine(line, served, stamp);
  return line;
}

namespace {

// Standard output as the log writes it. A pipe gets a description of its own that does not
// block (the shared one is left as it is, for the other writers and for the reader's side):
// a reader that stalls then costs lines, never a writer stuck at the stop. Anything else (a
// file, a terminal) is written as it is, whose writes do not stall for long.
int OpenStdout(bool& owned) {
  owned = false;
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return STDOUT_FILENO;
  const int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return STDOUT_FILENO;
  owned = true;
  return fd;
}

}  // namespace

platform::error::Result<std::unique_ptr<AccessLog>> AccessLog::Open(std::string_view target,
                                                                    Options options) {
  int fd = STDOUT_FILENO;
  const bool file = target != "stdout";
  bool owned = file;
  if (!file) fd = OpenStdout(owned);
  if (file) {
    const std::string path(target);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
      std::string reason = std::strerror(errno);
      if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
      return Fail("access log: open " + path + ": " + reason);
    }
  }
  std::unique_ptr<AccessLog> log(new AccessLog(fd, owned, options));
  try {
    log->writer_ = std::thread([l = log.get()] { l->WriterLoop(); });
  } catch (const std::system_error& e) {
    return Fail(std::string("access log: cannot start a thread: ") + e.what());
  }
  return log;
}

AccessLog::AccessLog(int fd, bool owns_fd, Options options)
    : fd_(fd),
      owns_fd_(owns_fd),
      options_(options),
      id_(next_id.fetch_add(1, std::memory_order_relaxed)) {}

AccessLog::~AccessLog() {
  Stop();
}

AccessLog::Ring* AccessLog::RingOfThisThread() {
  // Each thread finds its ring of this log in a small list of its own; a log (id) it has not
  // written to yet gets a ring once, under the lock.
  thread_local std::vector<std::pair<std::uint64_t, Ring*>> mine;
  for (const auto& [id, ring] : mine) {
    if (id == id_) return ring;
  }
  std::lock_guard lock(mu_);
  // A thread without a ring gets none once the log is stopping; Record counts its line as dropped.
  if (stop_) return nullptr;
  rings_.push_back(std::make_unique<Ring>());
  mine.emplace_back(id_, rings_.back().get());
  return rings_.back().get();
}

void AccessLog::Record(const Served& served) {
  if (stopped_.load(std::memory_order_acquire)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Ring* ring = RingOfThisThread();
  if (ring == nullptr) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Record runs after the answer, so the time of receipt is now minus the duration.
  const auto received =
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(served.duration);
  const std::time_t second = std::chrono::system_clock::to_time_t(received);
  // The local time is converted once per second and thread; further lines of that second reuse the
  // text.
  if (second != ring->stamp_second) {
    ring->stamp.clear();
    AppendStamp(ring->stamp, second);
    ring->stamp_second = second;
  }
  FormatLine(ring->line, served, ring->stamp);
  const std::string& line = ring->line;
  const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
  // Pairs with the release store in DrainAll: bytes before this tail have been dealt with and may
  // be overwritten.
  const std::uint64_t tail = ring->tail.load(std::memory_order_acquire);
  // A line goes in whole or not at all, so the ring holds only complete lines.
  if (line.size() > kRingBytes - (head - tail)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const std::size_t at = head % kRingBytes;
  // A line may wrap. With head at 1048570, a 20-byte line puts 6 bytes at the end and 14 at the
  // start; without a wrap the second copy has length 0.
  const std::size_t first = std::min(line.size(), kRingBytes - at);
  std::memcpy(ring->data.get() + at, line.data(), first);
  std::memcpy(ring->data.get(), line.data() + first, line.size() - first);
  // Release makes the copied bytes visible to the writer before the new head is.
  ring->head.store(head + line.size(), std::memory_order_release);
  // Half full: the writer is woken early (no lock: a notification may be missed, and then
  // the writer comes at its usual time).
  if (head + line.size() - tail > kRingBytes / 2) wake_.notify_one();
}

void AccessLog::DrainAll(bool final) {
  std::vector<Ring*> rings;
  {
    std::lock_guard lock(mu_);
    rings.reserve(rings_.size());
    for (const auto& r : rings_) rings.push_back(r.get());
  }
  for (Ring* ring : rings) {
    const std::uint64_t head = ring->head.load(std::memory_order_acquire);
    const std::uint64_t tail = ring->tail.load(std::memory_order_relaxed);
    if (head == tail) continue;
    const std::size_t at = tail % kRingBytes;
    const std::size_t size = head - tail;
    const std::size_t first = std::min(size, kRingBytes - at);
    iovec parts[2] = {{ring->data.get() + at, first}, {ring->data.get(), size - first}};
    int count = size > first ? 2 : 1;
    iovec* next = parts;
    bool failed = false;
    std::size_t written = 0;
    while (count > 0) {
      const ssize_t n = ::writev(fd_, next, count);
      if (n < 0 && errno == EINTR) continue;
      // A pipe that is full now: the rest waits in the ring for the next round (and at the
      // stop, is lost like a failed write).
      if (n < 0 && errno == EAGAIN && !final) break;
      if (n <= 0) {
        failed = true;
        break;
      }
      written += static_cast<std::size_t>(n);
      auto left = static_cast<std::size_t>(n);
      while (count > 0 && left >= next->iov_len) {
        left -= next->iov_len;
        ++next;
        --count;
      }
      if (count > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + left;
        next->iov_len -= left;
      }
    }
    if (failed) {
      // What was not written is lost: counted by its lines, and said once.
      std::uint64_t lines = 0;
      for (int i = 0; i < count; ++i) {
        lines += static_cast<std::uint64_t>(
            std::count(static_cast<const char*>(next[i].iov_base),
                       static_cast<const char*>(next[i].iov_base) + next[i].iov_len, '\n'));
      }
      dropped_.fetch_add(lines, std::memory_order_relaxed);
      if (!reported_failure_) {
        reported_failure_ = true;
        platform::log::Print(std::string("access log: writing failed: ") + std::strerror(errno));
      }
    }
    ring->tail.store(failed ? head : tail + written, std::memory_order_release);
  }
}

void AccessLog::WriterLoop() {
  for (;;) {
    bool stopping = false;
    {
      std::unique_lock lock(mu_);
      wake_.wait_for(lock, options_.flush_every, [&] { return stop_; });
      stopping = stop_;
    }
    DrainAll(stopping);
    if (stopping) return;
  }
}

void AccessLog::Stop() {
  if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
  {
    // Set under the lock, so that the writer cannot miss the notification between testing stop_
    // and going to sleep.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // The join comes before the close, because the writer uses the descriptor until its last drain
  // ends.
  if (writer_.joinable()) writer_.join();
  if (owns_fd_) ::close(fd_);
}

}  // namespace platform::accesslog
