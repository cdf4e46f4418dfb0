#include "internal/services/schedule/schedule.h"

#include <atomic>

#include "internal/interfaces/incidents.h"
#include "internal/interfaces/outcomes.h"
#include "internal/services/editor/editor.h"
#include "platform/async/worker.h"
#include "platform/log/log.h"

namespace blog::services::schedule {

namespace {

using platform::async::Worker;

class scheduler final : public interfaces::Scheduler {
 public:
  scheduler(const interfaces::ServiceProvider& provider, Options options)
      : provider_(provider), options_(options) {}

  platform::error::Status Start() {
    auto worker =
        Worker::Start({.capacity = 1, .tick = [this] { Tick(); }, .tick_every = options_.every});
    if (!worker) return platform::error::Fail(worker.error());
    worker_ = std::move(*worker);
    running_.store(worker_.get(), std::memory_order_release);
    return {};
  }

  // Ends the worker (a switch in progress cancelled) while the members its jobs use live.
  ~scheduler() override {
    running_.store(nullptr, std::memory_order_release);
    worker_.reset();
  }

  void Stop() override {
    if (Worker* w = running_.exchange(nullptr, std::memory_order_acq_rel)) {
      w->Stop(options_.stop_limit);
    }
  }

 private:
  // On the worker's thread: queues a switch unless one is queued already.
  void Tick() {
    if (Worker* w = running_.load(std::memory_order_acquire)) {
      w->Post([this](const platform::async::Context& ctx) { Switch(ctx); });
    }
  }

  // On the worker's thread, one at a time.
  void Switch(const platform::async::Context& ctx) {
    auto made = editor::PublishDue(provider_, ctx);
    if (!made) {
      Failed(made.error());
      return;
    }
    failing_ = false;
    for (const auto& m : *made) {
      // Quoted with escapes: the title and the address are any text the editor took.
      const std::string url = platform::error::Quote(m.URL);
      platform::log::Printf("scheduled publishing: {} is public now (/article/{})",
                            platform::error::Quote(m.Title),
                            std::string_view(url).substr(1, url.size() - 2));
    }
  }

  // Whatever failed, the next switch tries again. A switch cut short by the stop is done by
  // the next one, here or on another instance; a busy pool says nothing of the database; the
  // database's own conditions are the incidents every request reports.
  void Failed(const platform::error::Error& error) {
    if (platform::error::Is(error, interfaces::ErrCancelled()) ||
        platform::error::Is(error, interfaces::ErrUnavailable())) {
      return;
    }
    const auto& incidents = provider_.GetIncidents();
    if (incidents && platform::error::DetailOf<interfaces::DatabaseUnreachable>(error)) {
      incidents->Report(interfaces::Incidents::Kind::kUnreachable, error);
    } else if (incidents && interfaces::IsDiskFull(error)) {
      incidents->Report(interfaces::Incidents::Kind::kNoSpace, error);
    } else if (!failing_) {
      platform::log::Printf("scheduled publishing: failed: {}", error.Text());
      failing_ = true;
    }
  }

  const interfaces::ServiceProvider& provider_;
  const Options options_;
  std::unique_ptr<Worker> worker_;
  // The worker while it may take switches; null from the first moment of Stop.
  std::atomic<Worker*> running_{nullptr};
  bool failing_ = false;  // the worker's thread only
};

}  // namespace

platform::error::Result<std::shared_ptr<interfaces::Scheduler>> Init(
    const interfaces::ServiceProvider& provider, Options options) {
  auto s = std::make_shared<scheduler>(provider, options);
  if (auto st = s->Start(); !st) return platform::error::Fail(st.error());
  return std::shared_ptr<interfaces::Scheduler>(std::move(s));
}

}  // namespace blog::services::schedule
