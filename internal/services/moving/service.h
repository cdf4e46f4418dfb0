#pragma once
// The administration page's way in and out (interfaces::Moving): one worker thread of its
// own (platform/async WorkerPool, at nice 10) runs one import or export at a time, so that
// neither reading a file nor writing an archive ever runs on an I/O thread. What a request
// sends is copied for the job (it may outlive a request that gave up on it); a WordPress
// export and a folder of Markdown files are written into a private temporary folder, which
// goes when the job ends.

#include <chrono>
#include <memory>

#include "internal/interfaces/moving.h"
#include "internal/interfaces/service_provider.h"
#include "platform/error/error.h"

namespace blog::services::moving {

struct ServiceOptions {
  std::chrono::seconds wait{120};  // how long a request waits for its job
};

// Starts the worker. `provider` must outlive the service. Error: the worker's.
platform::error::Result<std::shared_ptr<interfaces::Moving>> InitService(
    const interfaces::ServiceProvider& provider, const ServiceOptions& options);

}  // namespace blog::services::moving
