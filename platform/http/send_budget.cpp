/*
 * Keeps one atomic total that Take raises and Charge::Release lowers through Give, while a
 * mutex-guarded map of holder counts decides when shared bytes enter and leave it.
 */
#include "platform/http/send_budget.h"

namespace platform::http::detail {

bool SendBudget::Admits(std::size_t body_bytes, const void* shared) const {
  if (body_bytes < large_) return true;
  const std::size_t waiting = Waiting();
  // Testing body_bytes against limit_ first keeps the subtraction from wrapping: with a limit of 8
  // and a body of 3, up to 5 may wait.
  if (waiting == 0 || (body_bytes <= limit_ && waiting <= limit_ - body_bytes)) return true;
  if (shared == nullptr) return false;
  std::lock_guard lock(mu_);
  return shared_.contains(shared);
}

void SendBudget::Take(Charge& charge, std::size_t owned, const void* shared,
                      std::size_t shared_bytes) {
  std::size_t added = owned;
  if (shared != nullptr) {
    std::lock_guard lock(mu_);
    Holders& holders = shared_[shared];
    if (holders.count++ == 0) {
      holders.bytes = shared_bytes;
      added += shared_bytes;
    }
  }
  waiting_.fetch_add(added, std::memory_order_relaxed);
  charge.budget_ = this;
  charge.owned_ = owned;
  charge.shared_ = shared;
}

void SendBudget::Give(std::size_t owned, const void* shared) {
  std::size_t given = owned;
  if (shared != nullptr) {
    std::lock_guard lock(mu_);
    const auto it = shared_.find(shared);
    // The last holder gives back the size the first one recorded, so the total falls by what was
    // added.
    if (it != shared_.end() && --it->second.count == 0) {
      given += it->second.bytes;
      shared_.erase(it);
    }
  }
  waiting_.fetch_sub(given, std::memory_order_relaxed);
}

void SendBudget::Charge::Release() {
  if (budget_ == nullptr) return;
  budget_->Give(owned_, shared_);
  // A null budget_ makes a second Release, such as the destructor's, do nothing.
  budget_ = nullptr;
  owned_ = 0;
  shared_ = nullptr;
}

}  // namespace platform::http::detail
