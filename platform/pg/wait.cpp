#include "platform/pg/wait.h"

#include <poll.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstring>

#include "platform/async/yield.h"

namespace platform::pg::detail {

using platform::error::Fail;
using platform::error::Status;

Status WaitSocket(const platform::async::Context& ctx, int fd, Readiness what) {
  if (fd < 0) return Fail("pg: connection has no socket");
  if (ctx.IsBackground()) {
    pollfd p{fd, static_cast<short>(what == Readiness::kRead ? POLLIN : POLLOUT), 0};
    for (;;) {
      if (::poll(&p, 1, -1) >= 0) return {};
      if (errno != EINTR) return Fail(std::string("pg: poll: ") + std::strerror(errno));
    }
  }
  const auto& yield = platform::async::YieldOf(ctx);
  // The descriptor only watches the socket; release() hands it back before the object goes
  // away so that libpq's socket is never closed here.
  boost::asio::posix::stream_descriptor watch(yield.get_executor(), fd);
  struct Release {
    boost::asio::posix::stream_descriptor& d;
    ~Release() {
      if (d.is_open()) d.release();  // also when the coroutine is unwound mid-wait
    }
  } release{watch};
  boost::system::error_code ec;
  watch.async_wait(what == Readiness::kRead ? boost::asio::posix::descriptor_base::wait_read
                                            : boost::asio::posix::descriptor_base::wait_write,
                   yield[ec]);
  if (ec) return Fail("pg: waiting for the socket: " + ec.message());
  return {};
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace platform::pg::detail
