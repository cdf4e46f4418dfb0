#pragma once
// Internal to the editor: how every write runs.

#include <functional>
#include <string>
#include <vector>

#include "internal/interfaces/service_provider.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::editor {

// The pages a write takes off the site, by their keys before a host is added
// (interfaces::ArticlePageBase): the body fills it as it finds them.
using GonePages = std::vector<std::string>;

// Runs `body` in a transaction. When `body` reports a change (true), it announces the flush to
// the other instances as the transaction's last statement (so they hear of it only if it
// commits), after each page of `gone` (as the body left it), and empties this instance's
// cache, forgetting the last copies of those pages, once it has committed, or once its COMMIT
// went out without an answer (it may have committed); a body that changed nothing commits
// quietly. Errors: the body's, the announcements', the transactor's.
platform::error::Status WriteIfChanged(
    const interfaces::ServiceProvider& provider, const platform::async::Context& ctx,
    const std::function<platform::error::Result<bool>(const platform::async::Context& in)>& body,
    const GonePages& gone = {});

// WriteIfChanged for a body that always changes something.
platform::error::Status Write(
    const interfaces::ServiceProvider& provider, const platform::async::Context& ctx,
    const std::function<platform::error::Status(const platform::async::Context& in)>& body,
    const GonePages& gone = {});

// Which pages a write changed: every page (as a body starts), or only those under `keys`
// (interfaces/page_keys.h, without a Host's group), when the body knows them.
struct Touched {
  bool every_page = true;
  std::vector<std::string> keys;
};

// Write for a body that may narrow the pages it changed: the announcement and this
// instance's flush are then of those pages alone (CacheSync::AnnouncePages, Cache::Flush).
// `touched` starts as every page each time the transaction runs.
platform::error::Status WriteTouching(
    const interfaces::ServiceProvider& provider, const platform::async::Context& ctx,
    const std::function<platform::error::Status(const platform::async::Context& in,
                                                Touched& touched)>& body,
    const GonePages& gone = {});

}  // namespace blog::services::editor
