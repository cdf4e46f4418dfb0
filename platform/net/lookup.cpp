/*
 * Resolves a host and port to TCP endpoints without blocking the calling coroutine's thread on
 * name resolution. Lookup runs getaddrinfo on a detached thread and polls a shared LookupJob from
 * the coroutine, sleeping between looks. The job is owned jointly, so a caller that gives up can
 * leave while the thread still finishes and writes its result. Literal addresses are handled
 * directly on the calling thread.
 */
#include "platform/net/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/async/yield.h"

namespace platform::net {

using Endpoint = boost::asio::ip::tcp::endpoint;

const error::Error ErrGaveUp("net: the lookup was given up");

namespace {

// How often the caller looks whether its lookup has finished.
constexpr auto kLookupPoll = std::chrono::milliseconds(5);

// What the lookup thread and its caller share; the thread writes it once, under the lock.
struct LookupJob {
  std::mutex mutex;
  bool done = false;
  int status = 0;
  std::vector<Endpoint> addresses;
};

std::vector<Endpoint> AddressesOf(const addrinfo* list) {
  std::vector<Endpoint> addresses;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Keeps IPv4 and IPv6 entries only; the length test keeps the copy below within the endpoint's
    // storage.
    if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
        ai->ai_addrlen > Endpoint().capacity()) {
      continue;
    }
    Endpoint address;
    std::memcpy(address.data(), ai->ai_addr, ai->ai_addrlen);
    address.resize(ai->ai_addrlen);
    addresses.push_back(address);
  }
  return addresses;
}

void Run(const std::shared_ptr<LookupJob>& job, const std::string& host, const std::string& port,
         int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be digits: "443" works, a service name such as "https" fails the lookup.
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* list = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  std::vector<Endpoint> addresses = AddressesOf(status == 0 ? list : nullptr);
  if (list != nullptr) freeaddrinfo(list);
  // Taken only after getaddrinfo returns, so the polling caller never waits on the lock for the
  // length of a lookup.
  std::lock_guard lock(job->mutex);
  job->status = status;
  job->addresses = std::move(addresses);
  job->done = true;
}

bool IsLiteral(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

error::Result<std::vector<Endpoint>> Lookup(const async::Context& ctx, const std::string& host,
                                            const std::string& port,
                                            const std::function<bool()>& give_up) {
  auto job = std::make_shared<LookupJob>();
  if (IsLiteral(host)) {
    // A literal never reaches a resolver.
    Run(job, host, port, AI_NUMERICHOST);
  } else {
    try {
      // The thread gets its own copies of `job`, `host` and `port`, so it does not depend on the
      // caller's references after a give-up.
      std::thread(Run, job, host, port, 0).detach();
    } catch (const std::system_error& e) {
      return error::Fail("looking up " + host + ": " + e.what());
    }
    boost::asio::steady_timer poll(async::YieldOf(ctx).get_executor());
    for (;;) {
      {
        // The lock is released before the coroutine sleeps, or the lookup thread could not publish
        // its result.
        std::lock_guard lock(job->mutex);
        if (job->done) break;
      }
      // Asked only after `done`, so a finished lookup wins over giving up.
      if (give_up()) return error::Fail(ErrGaveUp);
      boost::system::error_code ec;
      poll.expires_after(kLookupPoll);
      poll.async_wait(async::YieldOf(ctx)[ec]);
    }
  }
  std::lock_guard lock(job->mutex);
  if (job->status != 0) {
    return error::Fail("looking up " + host + ": " + gai_strerror(job->status));
  }
  if (job->addresses.empty()) return error::Fail(host + " has no address");
  return job->addresses;
}

}  // namespace platform::net
