#pragma once
// Internal to the editor: how every write runs.

#include <functional>

#include "internal/interfaces/service_provider.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::editor {

// Runs `body` in a transaction. When `body` reports a change (true), it announces the flush to
// the other instances as the transaction's last statement (so they hear of it only if it
// commits) and empties this instance's cache once it has committed, or once its COMMIT went
// out without an answer (it may have committed); a body that changed nothing commits
// quietly. Errors: the body's, the announcement's, the transactor's.
platform::error::Status WriteIfChanged(
    const interfaces::ServiceProvider& provider, const platform::async::Context& ctx,
    const std::function<platform::error::Result<bool>(const platform::async::Context& in)>& body);

// WriteIfChanged for a body that always changes something.
platform::error::Status Write(
    const interfaces::ServiceProvider& provider, const platform::async::Context& ctx,
    const std::function<platform::error::Status(const platform::async::Context& in)>& body);

}  // namespace blog::services::editor
