#pragma once
// Looking up a host's addresses from a coroutine without ever waiting past the caller's limit.
//
// getaddrinfo cannot be cancelled, and a lookup that hangs (a resolver that does not answer)
// must not hold its caller. So the lookup runs on a thread of its own, which touches nothing
// but a job it shares with the caller, and the calling coroutine looks at the job every few
// milliseconds until it is done or the caller gives up; a job left behind ends on its own.

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>
#include <vector>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::net {

// Returned by Lookup when `give_up` said so; compare with ==.
extern const error::Error ErrGaveUp;

// The IPv4 and IPv6 endpoints of `host` for the TCP port `port` (decimal digits). A literal
// address is taken at once, without a thread. `give_up` is asked before every look at the job
// (true: stop waiting). Errors: "looking up HOST: <the resolver's reason>", "HOST has no
// address", "looking up HOST: <why no thread>", ErrGaveUp.
// Coroutine context only (a request's or a worker's); any number of lookups at once.
error::Result<std::vector<boost::asio::ip::tcp::endpoint>> Lookup(
    const async::Context& ctx, const std::string& host, const std::string& port,
    const std::function<bool()>& give_up);

}  // namespace platform::net
