#include "platform/async/cpu_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace platform::async {

error::Result<std::unique_ptr<CpuPool>> CpuPool::Start(Options options) {
  std::unique_ptr<CpuPool> pool(new CpuPool());
  pool->state_->capacity = std::max<std::size_t>(options.capacity, 1);
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(options.threads, 1); ++i) {
      pool->threads_.emplace_back([state = pool->state_] { Loop(state); });
    }
  } catch (const std::system_error& e) {
    return error::Fail(std::string("cpu pool: cannot start a thread: ") + e.what());
  }
  return pool;
}

CpuPool::~CpuPool() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->stop = true;
    dropped.swap(state_->queue);
  }
  state_->ready.notify_all();
  // Dropped before the running jobs are waited for: what they hold may be what those wait on.
  dropped.clear();
  for (std::thread& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

bool CpuPool::Post(Job job) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stop || state_->queue.size() >= state_->capacity) return false;
    state_->queue.push_back(std::move(job));
  }
  state_->ready.notify_one();
  return true;
}

std::size_t CpuPool::Waiting() const {
  std::lock_guard lock(state_->mu);
  return state_->queue.size();
}

void CpuPool::Loop(const std::shared_ptr<State>& state) {
  // The lowest priority for this thread alone: on cores the I/O threads keep busy, the jobs
  // get only what those leave, so a long compression does not lengthen requests.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(state->mu);
      state->ready.wait(lock, [&] { return state->stop || !state->queue.empty(); });
      if (state->stop) return;
      job = std::move(state->queue.front());
      state->queue.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job's failure is its own; the pool goes on with the next one.
    }
  }
}

}  // namespace platform::async
