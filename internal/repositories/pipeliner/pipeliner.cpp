#include "internal/repositories/pipeliner/pipeliner.h"

namespace blog::repositories {

using platform::async::Context;
using platform::error::Status;

namespace {

class pipeliner final : public interfaces::Pipeliner {
 public:
  explicit pipeliner(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Status InPipeline(const Context& ctx, const Body& body) const override {
    // The pipeline reads what nobody took as it goes away, after the body's Deferreds.
    auto pipeline = db->BeginPipeline(ctx);
    return body(pipeline->Context());
  }

 private:
  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::Pipeliner> NewPipeliner(std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<pipeliner>(std::move(db));
}

}  // namespace blog::repositories
