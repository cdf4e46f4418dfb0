#include <atomic>
#include <mutex>

#include "internal/services/db/db.h"
#include "platform/async/latch.h"
#include "platform/async/worker.h"

namespace blog::services::db {

namespace {

using Clock = std::chrono::steady_clock;

// Answers shared by callers who ask within this long after a ping ended.
constexpr auto kShareFor = std::chrono::milliseconds(500);

// One ping and the callers waiting for it.
struct Round {
  explicit Round(Clock::time_point at) : started(at) {}
  const Clock::time_point started;
  platform::async::Latch done;
  // Written by the worker before `done` is set, read by callers once it is.
  bool ok = false;
  Clock::time_point finished{};
};

class database final : public interfaces::Database {
 public:
  database(std::shared_ptr<platform::pg::DB> db, std::unique_ptr<platform::async::Worker> worker)
      : db_(std::move(db)), worker_(std::move(worker)) {}

  bool Ready(const platform::async::Context& ctx) override {
    const std::shared_ptr<Round> round = CurrentRound();
    if (!round) return false;
    if (!round->done.WaitUntil(ctx, round->started + kReadyWithin)) return false;
    return round->ok;
  }

  platform::pg::Stats PoolStats() const override { return db_->GetStats(); }

  void Close() override {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
    }
    worker_->Stop(std::chrono::milliseconds(0));  // a ping under way is cancelled
    db_->Close();
  }

 private:
  // The round a caller joins: the one under way (while it is young enough to answer in time),
  // one that ended a moment ago, or a new one. Null when closed, or when the worker has no
  // room (a ping that hangs and one waiting behind it): the answer is then "not ready" at once.
  std::shared_ptr<Round> CurrentRound() {
    const auto now = Clock::now();
    std::lock_guard lock(mu_);
    if (closed_) return nullptr;
    if (round_) {
      const bool ended = round_->done.IsSet();
      if (!ended && now - round_->started < kReadyWithin) return round_;
      if (ended && now - round_->finished < kShareFor) return round_;
    }
    auto round = std::make_shared<Round>(now);
    const bool posted = worker_->Post([db = db_, round](const platform::async::Context& ctx) {
      const bool answered = db->Ping(ctx).has_value();
      round->finished = Clock::now();
      round->ok = answered && round->finished - round->started <= kReadyWithin;
      round->done.Set();
    });
    if (!posted) return nullptr;
    round_ = round;
    return round;
  }

  const std::shared_ptr<platform::pg::DB> db_;
  const std::unique_ptr<platform::async::Worker> worker_;
  std::mutex mu_;  // guards what follows
  std::shared_ptr<Round> round_;
  bool closed_ = false;
};

}  // namespace

platform::error::Result<std::shared_ptr<interfaces::Database>> NewDatabase(
    std::shared_ptr<platform::pg::DB> db) {
  auto worker = platform::async::Worker::Start({.capacity = 1});
  if (!worker) return platform::error::Fail(worker.error());
  return std::make_shared<database>(std::move(db), std::move(*worker));
}

}  // namespace blog::services::db
