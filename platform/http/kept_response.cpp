/*
 * The first response handed to Keep wins, and later callers get that one back instead of their
 * own.
 */
#include "platform/http/kept_response.h"

namespace platform::http {

std::shared_ptr<const ResponseBytes> KeptResponse::Keep(
    std::shared_ptr<const ResponseBytes> bytes) {
  std::lock_guard lock(mu_);
  if (!kept_) {
    kept_ = std::move(bytes);
    // Release order lets Bytes, which takes no lock, see the complete response behind the pointer.
    view_.store(kept_.get(), std::memory_order_release);
  }
  return kept_;
}

std::shared_ptr<const ResponseBytes> KeptResponse::Shared() const {
  std::lock_guard lock(mu_);
  return kept_;
}

}  // namespace platform::http
