#pragma once
// Reads that go to the database together: the statements started (the repositories' Start
// calls) inside a pipeline body are sent in one round trip and run in the order they were
// started, and each Get gives exactly what the plain call would have given had they run one
// after another (a failure included: the statements after a failed one are not run unless
// their results are asked for all the same).
//
//   auto st = pipeliner.InPipeline(ctx, [&](const platform::async::Context& in) -> Status {
//     auto article = articles.StartVisitPublicByURL(in, url, shown);
//     auto tags = tags.StartVisitInUse(in, listed);
//     auto found = article.Get();                 // both went out; waits for the first
//     if (!found) return Fail(found.error());     // the tags are read and dropped
//     ...
//   });
//
// Safe to call from any thread. Meant for reads; the body should start its statements first,
// then take their results, and keep short (it holds one pooled connection once the first
// statement is started). A body inside a transaction's context runs every statement at once,
// inside the transaction.

#include <functional>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class Pipeliner {
 public:
  using Body = std::function<platform::error::Status(const platform::async::Context& in)>;

  virtual ~Pipeliner() = default;

  // Runs `body` with a context whose started statements go out together, and returns what
  // `body` returns; the results nobody took are read and dropped before it returns.
  virtual platform::error::Status InPipeline(const platform::async::Context& ctx,
                                             const Body& body) const = 0;
};

}  // namespace blog::interfaces
