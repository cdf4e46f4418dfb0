#include "platform/pg/wait.h"

#include <poll.h>

#include <algorithm>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/async/yield.h"
#include "platform/pg/errors.h"

namespace platform::pg::detail {

using boost::asio::posix::stream_descriptor;
using platform::error::Fail;
using platform::error::Status;

namespace {

boost::asio::posix::descriptor_base::wait_type WaitType(Readiness what) {
  return what == Readiness::kRead ? boost::asio::posix::descriptor_base::wait_read
                                  : boost::asio::posix::descriptor_base::wait_write;
}

// The outcome of an asynchronous wait: aborted means the coroutine was cancelled, since
// nothing else cancels these waits (a deadline is told apart by its caller).
Status WaitOutcome(const boost::system::error_code& ec) {
  if (!ec) return {};
  if (ec == boost::asio::error::operation_aborted) return Fail(ErrCancelled);
  return Fail("pg: waiting for the socket: " + ec.message());
}

// Waits on `d` until it is ready for `what` or `deadline` passes. A timer on the same
// executor cancels the wait at the deadline; what it and the wait share lives on the heap,
// because the timer's handler may run after this function has returned.
Status WaitWithDeadline(stream_descriptor& d, const boost::asio::yield_context& yield,
                        Readiness what, Clock::time_point deadline) {
  struct Shared {
    stream_descriptor* d;
    bool done = false;
    bool fired = false;
  };
  auto shared = std::make_shared<Shared>(Shared{&d});
  boost::asio::steady_timer timer(yield.get_executor(), deadline);
  timer.async_wait([shared](const boost::system::error_code& ec) {
    if (ec || shared->done) return;
    shared->fired = true;
    shared->d->cancel();
  });
  boost::system::error_code ec;
  d.async_wait(WaitType(what), yield[ec]);
  shared->done = true;
  timer.cancel();
  // Ready wins over a deadline that passed in the same moment.
  if (ec == boost::asio::error::operation_aborted && shared->fired) return Fail(ErrDeadline);
  return WaitOutcome(ec);
}

// Whether an io_context still stands, shared by its WatchService and every registration made
// on it. The mutex guards each use of those registrations from outside the io_context's own
// thread (a connection moving away, or closed by whichever thread ends it), so that the
// io_context cannot go away in the middle of one.
struct ContextState {
  std::mutex mu;
  bool alive = true;
};

// Told when its io_context shuts down; from then on the registrations made on it are left
// alone (their io_context, reactor and descriptor service are going away with it).
class WatchService final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit WatchService(boost::asio::execution_context& owner)
      : service(owner), state(std::make_shared<ContextState>()) {}
  ~WatchService() override { shutdown(); }

  void shutdown() override {
    std::lock_guard lock(state->mu);
    state->alive = false;
  }

  const std::shared_ptr<ContextState> state;
};

}  // namespace

struct SocketWatch::Registration {
  std::shared_ptr<ContextState> owner;  // of the io_context it is registered with; null: none
  const boost::asio::execution_context* context = nullptr;
  int fd = -1;
  // Built in place while registered. Once its io_context has gone it is abandoned unbuilt:
  // its destructor would reach into services that no longer exist.
  alignas(stream_descriptor) unsigned char storage[sizeof(stream_descriptor)];

  stream_descriptor& Descriptor() {
    return *std::launder(reinterpret_cast<stream_descriptor*>(storage));
  }

  void Drop() {
    if (!owner) return;
    {
      std::lock_guard lock(owner->mu);
      if (owner->alive) {
        Descriptor().release();  // libpq's socket stays open
        Descriptor().~stream_descriptor();
      }
    }
    owner.reset();
    context = nullptr;
    fd = -1;
  }
};

SocketWatch::SocketWatch() = default;

SocketWatch::~SocketWatch() {
  Forget();
}

void SocketWatch::Forget() {
  if (reg_) reg_->Drop();
}

const platform::error::Error ErrDeadline("pg: timed out");

Status SocketWatch::Wait(const platform::async::Context& ctx, int fd, Readiness what,
                         std::optional<Clock::time_point> deadline) {
  if (fd < 0) return Fail("pg: connection has no socket");
  if (platform::async::Cancelled(ctx)) return Fail(ErrCancelled);
  const auto& yield = platform::async::YieldOf(ctx);
  const auto& executor = yield.get_executor();
  auto& context = boost::asio::query(executor, boost::asio::execution::context);
  if (!reg_) reg_ = std::make_unique<Registration>();
  Registration& r = *reg_;
  bool registered = false;
  if (r.owner) {
    // This thread runs `context`, so once registered there it stays so while we wait.
    std::lock_guard lock(r.owner->mu);
    registered = r.owner->alive && r.context == &context && r.fd == fd;
  }
  if (!registered) {
    r.Drop();
    auto& service = boost::asio::use_service<WatchService>(context);
    auto* d = new (r.storage) stream_descriptor(executor);
    boost::system::error_code ec;
    d->assign(fd, ec);
    if (ec) {
      d->~stream_descriptor();
      return Fail("pg: waiting for the socket: " + ec.message());
    }
    r.owner = service.state;
    r.context = &context;
    r.fd = fd;
  }
  if (deadline) return WaitWithDeadline(r.Descriptor(), yield, what, *deadline);
  boost::system::error_code ec;
  r.Descriptor().async_wait(WaitType(what), yield[ec]);
  return WaitOutcome(ec);
}

namespace {

// poll() for one descriptor until `deadline` (none: no limit) or `interrupt_fd` (-1: none) is
// readable. 1: ready, 0: deadline or interrupt, -1: error.
int PollOnce(int fd, Readiness what, std::optional<Clock::time_point> deadline,
             int interrupt_fd = -1) {
  pollfd p[2] = {{fd, static_cast<short>(what == Readiness::kRead ? POLLIN : POLLOUT), 0},
                 {interrupt_fd, POLLIN, 0}};
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
    }
    const int n = ::poll(p, interrupt_fd >= 0 ? 2 : 1, timeout);
    if (n > 0 && p[1].revents != 0 && interrupt_fd >= 0) return 0;
    if (n > 0) return 1;
    if (n == 0) {
      if (!deadline || Clock::now() >= *deadline) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

}  // namespace

bool PollUntil(int fd, Readiness what, Clock::time_point deadline, int interrupt_fd) {
  return fd >= 0 && PollOnce(fd, what, deadline, interrupt_fd) == 1;
}

Status WaitSocket(const platform::async::Context& ctx, int fd, Readiness what,
                  std::optional<Clock::time_point> deadline) {
  if (fd < 0) return Fail("pg: connection has no socket");
  if (ctx.IsBackground()) {
    const int n = PollOnce(fd, what, deadline);
    if (n > 0) return {};
    if (n == 0) return Fail(ErrDeadline);
    return Fail(std::string("pg: poll: ") + std::strerror(errno));
  }
  if (platform::async::Cancelled(ctx)) return Fail(ErrCancelled);
  const auto& yield = platform::async::YieldOf(ctx);
  // The descriptor only watches the socket; release() hands it back before the object goes
  // away so that libpq's socket is never closed here.
  stream_descriptor watch(yield.get_executor(), fd);
  struct Release {
    stream_descriptor& d;
    ~Release() {
      if (d.is_open()) d.release();  // also when the coroutine is unwound mid-wait
    }
  } release{watch};
  if (deadline) return WaitWithDeadline(watch, yield, what, *deadline);
  boost::system::error_code ec;
  watch.async_wait(WaitType(what), yield[ec]);
  return WaitOutcome(ec);
}

bool IsCancelled(const platform::async::Context& ctx) {
  return platform::async::Cancelled(ctx);
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace platform::pg::detail
