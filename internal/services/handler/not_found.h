#pragma once
// The one place where a lookup that found nothing becomes the framework's not-found error.

#include "internal/interfaces/outcomes.h"
#include "platform/error/error.h"
#include "platform/http/handler.h"

namespace blog::services::handler {

// platform::http::ErrNotFound() (code 404) for interfaces::ErrNotFound(); any other error as
// it is. For pages whose missing record is a missing page.
inline platform::error::Error NotFoundAs404(const platform::error::Error& error) {
  return error == interfaces::ErrNotFound() ? platform::http::ErrNotFound() : error;
}

}  // namespace blog::services::handler
