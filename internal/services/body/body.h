#pragma once
// The save pipeline as a service (interfaces::BodyPipeline): a few worker threads of its own
// (platform/async Worker) that run RenderBody (pipeline.h), with the highlighter they share.
// A body is posted to a worker with room in its queue; the caller waits for it with a
// deadline, so neither Markdown of a long article nor the highlighter's programs ever run on
// an I/O thread, and the work one owner can cause at once is bounded by the queues.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "internal/interfaces/body_pipeline.h"
#include "internal/interfaces/media_library.h"
#include "platform/error/error.h"

namespace blog::services::body {

struct Options {
  std::size_t workers = 2;        // threads, each rendering one body at a time
  std::size_t queue = 16;         // bodies that may wait, per worker
  std::chrono::seconds wait{30};  // how long a caller waits for its body
  std::string highlighter = "/usr/bin/source-highlight";
  std::size_t highlight_at_once = 8;  // highlighter programs per body at the same time
  // The uploaded pictures, whose <img> the finishing shows at every screen's size; null
  // leaves them as written.
  std::shared_ptr<const interfaces::MediaLibrary> media = nullptr;
};

// Starts the workers. Error: the worker's "worker: cannot start a thread: ...". Stopping is
// the destruction of the last reference: bodies still waiting are dropped (their callers get
// the time-out or, when gone, nothing), a running one is finished.
platform::error::Result<std::shared_ptr<interfaces::BodyPipeline>> Init(const Options& options);

}  // namespace blog::services::body
