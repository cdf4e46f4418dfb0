#include "platform/pg/cancel.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

namespace platform::pg::detail {

namespace {

// Cancel calls waiting on the server now, abandoned ones included.
std::atomic<int> running{0};

// One call, shared by the thread that makes it and the caller that waits for it, whichever
// is done last freeing it.
struct Call {
  explicit Call(PGcancel* c) : cancel(c), done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Call() {
    PQfreeCancel(cancel);
    if (done >= 0) ::close(done);
  }
  PGcancel* const cancel;
  const int done;                  // readable once `taken` is set
  std::atomic<bool> taken{false};  // PQcancel's answer
};

void Signal(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// Waits for `fd` or the interrupt until `deadline`; true when `fd` came first.
bool AwaitDone(int fd, Clock::time_point deadline, const Interrupt& interrupt) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {interrupt.Fd(), POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int n = ::poll(fds, interrupt.Fd() >= 0 ? 2 : 1,
                         static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    if (fds[0].revents != 0) return true;
    if (fds[1].revents != 0) return false;
  }
}

}  // namespace

Interrupt::Interrupt() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Interrupt::~Interrupt() {
  if (fd_ >= 0) ::close(fd_);
}

void Interrupt::Fire() {
  if (fd_ >= 0) Signal(fd_);
}

Cancel CancelWithin(pg_conn* conn, Clock::time_point deadline, const Interrupt& interrupt) {
  PGcancel* cancel = PQgetCancel(conn);
  if (cancel == nullptr) return Cancel::kRefused;
  auto call = std::make_shared<Call>(cancel);
  if (call->done < 0) return Cancel::kRefused;
  if (running.fetch_add(1, std::memory_order_acq_rel) >= kMostCancelsRunning) {
    running.fetch_sub(1, std::memory_order_acq_rel);
    return Cancel::kNoAnswer;
  }
  try {
    std::thread([call] {
      char reason[256];
      call->taken.store(PQcancel(call->cancel, reason, sizeof reason) == 1,
                        std::memory_order_release);
      Signal(call->done);
      running.fetch_sub(1, std::memory_order_acq_rel);
    }).detach();
  } catch (const std::system_error&) {
    running.fetch_sub(1, std::memory_order_acq_rel);
    return Cancel::kRefused;
  }
  if (!AwaitDone(call->done, deadline, interrupt)) return Cancel::kNoAnswer;
  return call->taken.load(std::memory_order_acquire) ? Cancel::kTaken : Cancel::kRefused;
}

}  // namespace platform::pg::detail
