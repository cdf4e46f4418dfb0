#pragma once
// A repository result still to come: the statement is on its way (sent together with the
// others started in the same pipeline, see pipeliner.h, or already run) and Get gives what
// the plain call would have given. Get once; a Deferred must not outlive the pipeline body
// it was started in.
//
//   auto article = articles.StartVisitPublicByURL(in, url, shown);  // queued
//   auto tags = tags.StartVisitInUse(in, listed);                   // queued
//   auto found = article.Get();            // both go out; waits for the article
//   if (!found) return ...;                // `tags` is dropped unread

#include <functional>
#include <optional>
#include <utility>

#include "platform/error/error.h"

namespace blog::interfaces {

template <typename T>
class Deferred {
 public:
  // A result there already (what a call that ran at once returned).
  static Deferred Ready(platform::error::Result<T> result) {
    Deferred d;
    d.ready_ = std::move(result);
    return d;
  }
  // A result that `get` waits for.
  explicit Deferred(std::move_only_function<platform::error::Result<T>()> get)
      : get_(std::move(get)) {}

  platform::error::Result<T> Get() {
    if (ready_) return std::move(*std::exchange(ready_, std::nullopt));
    if (!get_) return platform::error::Fail("deferred result already taken");
    auto get = std::move(get_);
    get_ = nullptr;
    return get();
  }

 private:
  Deferred() = default;
  std::optional<platform::error::Result<T>> ready_;
  std::move_only_function<platform::error::Result<T>()> get_;
};

}  // namespace blog::interfaces
