#pragma once
// The access log of the process (interfaces::AccessLog) on platform/accesslog, from the
// setting ACCESS_LOG.

#include <memory>

#include "internal/interfaces/access_log.h"
#include "internal/interfaces/env.h"
#include "platform/error/error.h"

namespace blog::services::access_log {

// Null when ACCESS_LOG is empty; else the log on "stdout" or on the file it names (opened for
// appending, created with mode 0640). Errors: "access log: open PATH: reason". Called once,
// at start-up.
platform::error::Result<std::shared_ptr<interfaces::AccessLog>> Init(const interfaces::Env& env);

}  // namespace blog::services::access_log
