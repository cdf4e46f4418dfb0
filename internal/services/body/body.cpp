/*
 * Runs RenderBody on a fixed set of worker threads and makes the caller wait for the result under
 * a time limit. Init starts the threads and hands them to a Pipeline; Render packs a copy of the
 * source into a closure, Post offers it to the workers in turn, and a shared Job carries the HTML
 * back. The latch in the Job is set after the HTML is written, and that order is what lets the
 * caller read it.
 */
#include "internal/services/body/body.h"

#include <atomic>
#include <vector>

#include "internal/interfaces/outcomes.h"
#include "internal/services/body/pipeline.h"
#include "platform/async/latch.h"
#include "platform/async/worker.h"
#include "platform/async/yield.h"
#include "platform/highlight/highlighter.h"

namespace blog::services::body {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;

namespace {

// One body's result, shared by the caller and the worker (the caller may stop waiting).
struct Job {
  platform::async::Latch done;
  // Read only after the latch is set, so this failure is a placeholder that the worker overwrites.
  Result<std::string> html = Fail(std::string("body: not rendered"));
};

class Pipeline final : public interfaces::BodyPipeline {
 public:
  Pipeline(const Options& options, std::vector<std::unique_ptr<platform::async::Worker>> workers)
      : options_(options),
        highlighter_({.program = options.highlighter, .at_once = options.highlight_at_once}),
        workers_(std::move(workers)) {}

  Result<std::string> Render(const Context& ctx, const models::Source& source) const override {
    auto job = std::make_shared<Job>();
    // The closure owns a copy of the source and a share of the job, so both outlive a caller that
    // gave up; KnownPictures is pointed to inside that copy.
    auto run = [this, job, source](const Context& worker) {
      job->html = RenderBody(source, Finishing{.highlighter = highlighter_,
                                               .context = worker,
                                               .media = options_.media.get(),
                                               .under_cover = source.UnderCover,
                                               .known = &source.KnownPictures});
      job->done.Set();
    };
    if (!Post(run)) {
      return Fail(
          platform::error::Wrap("body: every worker is busy: %w", interfaces::ErrUnavailable()));
    }
    if (!job->done.WaitUntil(ctx, platform::async::Latch::Clock::now() + options_.wait)) {
      if (platform::async::Cancelled(ctx)) return Fail(interfaces::ErrCancelled());
      return Fail("body: no result within " + std::to_string(options_.wait.count()) + " s");
    }
    return std::move(job->html);
  }

 private:
  // Round the workers from the next one in turn; false when every queue is full.
  bool Post(const platform::async::Worker::Job& run) const {
    // Relaxed is enough, since the counter only spreads the load: with 2 workers, first = 5 tries
    // worker 1, then worker 0.
    const std::size_t first = next_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if (workers_[(first + i) % workers_.size()]->Post(run)) return true;
    }
    return false;
  }

  const Options options_;
  mutable platform::highlight::Highlighter highlighter_;
  // After the highlighter, so destroyed before it: a worker's destruction ends its running
  // job (which uses the highlighter) and drops the waiting ones.
  std::vector<std::unique_ptr<platform::async::Worker>> workers_;
  mutable std::atomic<std::size_t> next_{0};
};

}  // namespace

Result<std::shared_ptr<interfaces::BodyPipeline>> Init(const Options& options) {
  std::vector<std::unique_ptr<platform::async::Worker>> workers;
  for (std::size_t i = 0; i < std::max<std::size_t>(options.workers, 1); ++i) {
    auto worker =
        platform::async::Worker::Start({.capacity = std::max<std::size_t>(options.queue, 1)});
    // Leaving here destroys the workers started so far along with the vector.
    if (!worker) return Fail(worker.error());
    workers.push_back(std::move(*worker));
  }
  return std::shared_ptr<interfaces::BodyPipeline>(
      std::make_shared<Pipeline>(options, std::move(workers)));
}

}  // namespace blog::services::body
