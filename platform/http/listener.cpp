#include "platform/http/listener.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/async/coroutine_stack.h"
#include "platform/http/connection.h"
#include "platform/log/log.h"

namespace platform::http::detail {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Files kept free for what is not a client connection: database and mail connections, static
// files being read, the event and timer descriptors of every I/O thread.
constexpr rlim_t kReservedFiles = 256;
// Evictions asked of the workers and not yet carried out; beyond it a new connection is
// refused rather than let the open count run past the cap.
constexpr int kMaxEvictions = 64;

// A connection's coroutine stack (virtual; pages are touched on use).
constexpr std::size_t kCoroutineStackBytes = 512 * 1024;

// Keeps a connection's watch (and so the cancellation signal its coroutine is bound to) alive
// until the coroutine has completed; its exceptions stop at its edge, the connection's own
// code catches what it can.
struct Completion {
  std::shared_ptr<PeerWatch> watch;
  void operator()(std::exception_ptr) const {}
};

struct IgnoreResult {
  void operator()(std::exception_ptr) const {}
};

using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

ino_t InodeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// Whether the kernel's table of TCP sockets has one listening on `endpoint`'s port, on the
// same address or an overlapping wildcard, that is none of `ours`.
bool ListenedElsewhere(const tcp::endpoint& endpoint, const std::vector<ino_t>& ours) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  const std::uint32_t address = endpoint.address().to_v4().to_uint();
  while (std::getline(in, line)) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const std::size_t colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
    const unsigned long port = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
    // The address as the kernel keeps it (network order), printed as a number of this host.
    const std::uint32_t theirs = ntohl(
        static_cast<std::uint32_t>(std::strtoul(local.substr(0, colon).c_str(), nullptr, 16)));
    if (port != endpoint.port() || (theirs != address && theirs != 0 && address != 0)) continue;
    if (std::find(ours.begin(), ours.end(), static_cast<ino_t>(inode)) == ours.end()) return true;
  }
  return false;
}

rlim_t MostOpenFiles(rlim_t hard) {
  if (hard != RLIM_INFINITY) return hard;
  // The kernel refuses an unlimited soft limit; its own ceiling is the most it takes.
  std::ifstream in("/proc/sys/fs/nr_open");
  rlim_t nr_open = 0;
  return (in >> nr_open) ? nr_open : hard;
}

}  // namespace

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

int ConnectionRoom(int wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  const rlim_t most = MostOpenFiles(limit.rlim_max);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < most) {
    rlimit raised = limit;
    raised.rlim_cur = most;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t files = limit.rlim_cur;
  const rlim_t room = files > 2 * kReservedFiles ? files - kReservedFiles : files / 2;
  if (room >= static_cast<rlim_t>(wanted)) return wanted;
  platform::log::Printf(
      "open files limit {} leaves room for {} connections, fewer than the {} allowed; raise the "
      "limit (ulimit -n) to serve more",
      files, room, wanted);
  return static_cast<int>(std::max<rlim_t>(room, 1));
}

Listener::Listener(std::vector<std::unique_ptr<Worker>>& workers, ServerShared& shared)
    : workers_(workers), shared_(shared) {}

platform::error::Result<std::unique_ptr<Listener>> Listener::Bind(
    std::string_view address, std::vector<std::unique_ptr<Worker>>& workers, ServerShared& shared,
    bool per_thread) {
  auto fail = [&](const platform::error::Error& cause) {
    return platform::error::Fail(platform::error::Wrap("failed to listen: %w", cause));
  };
  auto endpoint = ParseAddress(address);
  if (!endpoint) return fail(endpoint.error());
  std::unique_ptr<Listener> listener(new Listener(workers, shared));
  listener->acceptors_.resize(workers.size());
  const std::size_t count = per_thread ? workers.size() : 1;
  const std::string where = "listen tcp4 " + std::string(address) + ": ";
  std::vector<ino_t> ours;
  for (std::size_t i = 0; i < count; ++i) {
    error_code ec;
    tcp::acceptor& acceptor = listener->acceptors_[i].emplace(workers[i]->io);
    if (acceptor.open(tcp::v4(), ec); ec) return fail(platform::error::Error(where + ec.message()));
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    // Without SO_REUSEPORT a port held by anyone else, another copy of this server included,
    // fails to bind. With it, the kernel lets the same user's sockets share a port: the check
    // below tells another process's from ours.
    if (per_thread) acceptor.set_option(ReusePort(true), ec);
    if (acceptor.bind(*endpoint, ec); ec) {
      return fail(platform::error::Error(where + "bind: " + ec.message()));
    }
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
      return fail(platform::error::Error(where + ec.message()));
    }
    // Port 0: the others take the port the first one was given.
    if (i == 0) endpoint->port(acceptor.local_endpoint(ec).port());
    ours.push_back(InodeOf(acceptor.native_handle()));
  }
  if (per_thread && ListenedElsewhere(*endpoint, ours)) {
    return fail(platform::error::Error(where + "bind: Address already in use"));
  }
  listener->port_ = endpoint->port();
  return listener;
}

void Listener::Spawn() {
  for (std::size_t i = 0; i < acceptors_.size(); ++i) {
    if (acceptors_[i]) SpawnLoop(i);
  }
}

void Listener::SpawnLoop(std::size_t index) {
  Worker& own = *workers_[index];
  tcp::acceptor& acceptor = *acceptors_[index];
  // The only socket hands connections out in turn; one of many keeps them on its thread.
  const bool hand_out = !(acceptors_.size() > 1 && acceptors_[1].has_value());
  asio::spawn(
      own.io,
      [this, &own, &acceptor, hand_out](asio::yield_context yield) {
        std::size_t next = 0;
        asio::steady_timer backoff(own.io);
        for (;;) {
          Worker& w = hand_out ? *workers_[next++ % workers_.size()] : own;
          error_code ec;
          tcp::socket socket = acceptor.async_accept(w.io, yield[ec]);
          if (own.stopping || shared_.draining.load(std::memory_order_relaxed) ||
              ec == asio::error::operation_aborted) {
            return;
          }
          if (ec) {
            // Out of descriptors or a transient failure: wait a little instead of spinning.
            backoff.expires_after(std::chrono::milliseconds(50));
            backoff.async_wait(yield[ec]);
            continue;
          }
          if (shared_.open.load(std::memory_order_relaxed) >= shared_.cap && !MakeRoom()) {
            socket.close(ec);  // every connection is busy: refuse rather than queue without bound
            continue;
          }
          SpawnConnection(w, std::move(socket));
        }
      },
      IgnoreResult{});
}

void Listener::Close(std::size_t index) {
  if (index >= acceptors_.size() || !acceptors_[index]) return;
  error_code ec;
  acceptors_[index]->close(ec);
}

bool Listener::MakeRoom() {
  if (evictions_.load(std::memory_order_relaxed) >= kMaxEvictions) return false;
  Worker* oldest = nullptr;
  std::int64_t oldest_since = std::numeric_limits<std::int64_t>::max();
  for (const auto& w : workers_) {
    const std::int64_t since = w->oldest_idle.load(std::memory_order_relaxed);
    if (since != 0 && since < oldest_since) {
      oldest_since = since;
      oldest = w.get();
    }
  }
  if (!oldest) return false;
  evictions_.fetch_add(1, std::memory_order_relaxed);
  asio::post(oldest->io, [this, oldest] {
    oldest->EvictOldestIdle();
    evictions_.fetch_sub(1, std::memory_order_relaxed);
  });
  return true;
}

void Listener::SpawnConnection(Worker& w, tcp::socket socket) {
  shared_.open.fetch_add(1, std::memory_order_relaxed);
  auto watch = std::make_shared<PeerWatch>();
  auto slot = watch->signal.slot();
  asio::spawn(
      w.io.get_executor(), std::allocator_arg, async::CoroutineStack(kCoroutineStackBytes),
      [&w, watch, s = std::move(socket)](asio::yield_context yield) mutable {
        struct Ended {
          ServerShared& shared;
          ~Ended() { shared.ConnectionEnded(); }
        } ended{w.shared};
        Connection connection(w, std::move(s), watch);
        connection.Run(yield);
      },
      asio::bind_cancellation_slot(slot, Completion{watch}));
}

}  // namespace platform::http::detail
