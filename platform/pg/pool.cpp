#include "platform/pg/pool.h"

#include <algorithm>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include "platform/async/yield.h"
#include "platform/pg/errors.h"

namespace platform::pg::detail {

using platform::error::Fail;
using platform::error::Result;

struct Pool::Waiter {
  // A coroutine waiter: its completion handler, run on the coroutine's own executor.
  struct Resume {
    virtual ~Resume() = default;
    virtual void Run(Handoff h) = 0;
  };
  template <typename H>
  struct ResumeWith final : Resume {
    explicit ResumeWith(H&& h) : handler(std::move(h)) {}
    void Run(Handoff h) override {
      // The wait's cancellation handler points at the waiter, whose stack frame ends once the
      // coroutine goes on: it is removed first.
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      std::move(handler)(h);
    }
    H handler;
  };
  std::unique_ptr<Resume> resume;
  boost::asio::any_io_executor executor;
  // A background waiter: the thread sleeps on `cv` until `done`.
  bool coroutine = false;
  std::condition_variable cv;
  bool done = false;
  Handoff handed;
  const Statement* next = nullptr;  // a coroutine's statement, sent early on a handed connection
  std::optional<Clock::time_point> deadline;
};

namespace {

// Installed on a waiting coroutine's cancellation slot.
struct CancelWait {
  Pool* pool;
  Pool::Waiter* waiter;
  void operator()(boost::asio::cancellation_type_t) const { pool->CancelWaiter(waiter); }
};

// `value` as one word of the startup options, whose words are separated by blanks: a blank or
// a backslash in it is escaped with a backslash.
std::string OptionWord(std::string_view value) {
  std::string word;
  for (const char c : value) {
    if (c == ' ' || c == '\\' || c == '\t') word += '\\';
    word += c;
  }
  return word;
}

std::string StartupOptions(const std::string& base, std::chrono::milliseconds statement_timeout,
                           const std::string& time_zone) {
  // Later settings win, so the client's come after the connection string's own.
  std::string options = base;
  if (!options.empty()) options += ' ';
  options += "-c DateStyle=ISO -c IntervalStyle=postgres";
  if (statement_timeout.count() > 0) {
    options += " -c statement_timeout=" + std::to_string(statement_timeout.count());
  }
  if (!time_zone.empty()) options += " -c TimeZone=" + OptionWord(time_zone);
  return options;
}

}  // namespace

Pool::Pool(std::string conninfo)
    : conninfo_(std::move(conninfo)), base_options_(BaseOptions(conninfo_)) {}

Pool::~Pool() {
  Close();
}

void Pool::Close() {
  std::lock_guard one_at_a_time(close_mu_);
  std::vector<std::unique_ptr<Conn>> closing;
  {
    std::unique_lock lock(mu_);
    if (closed_) return;
    closed_ = true;
    stop_ = true;
    // A clean under way ends now, whatever the server does: its connection is closed below.
    interrupt_.Fire();
    closing = std::move(idle_);
    idle_.clear();
    open_ -= static_cast<int>(closing.size());
    while (!waiters_.empty()) {
      Waiter* w = waiters_.front();
      waiters_.pop_front();
      std::unique_lock<std::mutex> held;  // the lock stays held: the post happens under it
      Complete(w, Handoff{Handoff::kClosed}, held);
    }
  }
  cleaner_cv_.notify_all();
  canceller_cv_.notify_all();
  if (cleaner_.joinable()) cleaner_.join();
  if (canceller_.joinable()) canceller_.join();
  std::deque<std::unique_ptr<Conn>> dirty;
  {
    std::lock_guard lock(mu_);
    dirty.swap(dirty_);
    open_ -= static_cast<int>(dirty.size());
  }
  // Closing talks to the server (Terminate), so never under the lock. A connection whose
  // statement is still running goes too: its backend ends when it finds the socket closed.
  closing.clear();
  dirty.clear();
}

ConnectParams Pool::ParamsLocked() const {
  // The server stops a statement at its limit and says so at once; a server that stays
  // silent past the limit and the margin is frozen or out of reach.
  const auto answer_within = statement_timeout_.count() > 0 ? statement_timeout_ + kAnswerMargin
                                                            : std::chrono::milliseconds{0};
  return ConnectParams{conninfo_, StartupOptions(base_options_, statement_timeout_, time_zone_),
                       connect_timeout_, answer_within};
}

Result<std::unique_ptr<Conn>> Pool::Get(const platform::async::Context& ctx, const Statement* next,
                                        bool fresh) {
  if (platform::async::Cancelled(ctx)) return Fail(ErrCancelled);
  std::unique_lock lock(mu_);
  if (closed_) return Fail(ErrPoolClosed);
  while (!fresh && !idle_.empty()) {
    std::unique_ptr<Conn> conn = TakeIdleLocked();
    const auto now = AgeNowLocked();
    const bool old = TooOldLocked(*conn, now);
    const bool stale = !old && IdleTooLongLocked(*conn, now);
    if (!old && !stale) {
      lock.unlock();
      // Reading what a dead backend left behind costs one poll() and never waits.
      if (conn->Healthy()) return conn;
      conn.reset();
      lock.lock();
      ++counts_.broken_dropped;
    } else {
      ++(old ? counts_.max_lifetime_closed : counts_.max_idle_time_closed);
      lock.unlock();
      conn.reset();
      lock.lock();
    }
    FreeSlotLocked();
  }
  if (max_open_ <= 0 || open_ < max_open_) {
    ++open_;
    lock.unlock();
    return Open(ctx);
  }
  ++counts_.wait_count;
  const auto waited_from = Clock::now();
  const Handoff handed = Wait(ctx, next, lock);  // returns unlocked
  {
    std::lock_guard relock(mu_);
    counts_.wait_duration += Clock::now() - waited_from;
  }
  switch (handed.kind) {
    case Handoff::kConn: {
      std::unique_ptr<Conn> conn(handed.conn);
      // Handed over just as the caller went away: back it goes (cleaned first if its
      // statement was already sent).
      if (platform::async::Cancelled(ctx)) {
        Put(std::move(conn));
        return Fail(ErrCancelled);
      }
      return conn;
    }
    case Handoff::kOpen:
      // The slot of a dropped connection: open_ already counts the one opened here.
      if (platform::async::Cancelled(ctx)) {
        std::lock_guard relock(mu_);
        FreeSlotLocked();
        return Fail(ErrCancelled);
      }
      return Open(ctx);
    case Handoff::kTimeout:
      return Fail(ErrPoolTimeout);
    case Handoff::kClosed:
      return Fail(ErrPoolClosed);
    case Handoff::kCancelled:
      break;
  }
  return Fail(ErrCancelled);
}

// The most recently returned connection that this thread gave back, else the most recently
// returned one. A connection that stays with one thread keeps its socket, its server process
// and the scheduler's placement of both warm; hopping between threads costs about a quarter
// of the throughput on loopback.
std::unique_ptr<Conn> Pool::TakeIdleLocked() {
  const auto me = std::this_thread::get_id();
  auto it = idle_.end() - 1;
  for (auto r = idle_.rbegin(); r != idle_.rend(); ++r) {
    if ((*r)->last_thread == me) {
      it = std::next(r).base();
      break;
    }
  }
  std::unique_ptr<Conn> conn = std::move(*it);
  idle_.erase(it);
  return conn;
}

Result<std::unique_ptr<Conn>> Pool::Open(const platform::async::Context& ctx) {
  ConnectParams params;
  {
    std::lock_guard lock(mu_);
    params = ParamsLocked();
  }
  auto conn = Conn::Connect(ctx, params);
  std::lock_guard lock(mu_);
  if (!conn) {
    FreeSlotLocked();
  } else {
    (*conn)->created = (*conn)->returned = AgeNowLocked();
  }
  return conn;
}

Handoff Pool::Wait(const platform::async::Context& ctx, const Statement* next,
                   std::unique_lock<std::mutex>& lock) {
  Waiter w;
  if (wait_timeout_.count() > 0) w.deadline = Clock::now() + wait_timeout_;
  if (ctx.IsBackground()) {
    waiters_.push_back(&w);
    const auto handed = [&] { return w.done; };
    if (!w.deadline) {
      w.cv.wait(lock, handed);
    } else if (!w.cv.wait_until(lock, *w.deadline, handed)) {
      std::erase(waiters_, &w);
      ++counts_.wait_timeouts;
      lock.unlock();
      return Handoff{Handoff::kTimeout};
    }
    lock.unlock();
    return w.handed;
  }
  w.coroutine = true;
  w.next = next;
  // The executor counts the wait as outstanding work, so its io_context keeps running
  // while the coroutine waits for nothing but the pool.
  w.executor = boost::asio::prefer(platform::async::YieldOf(ctx).get_executor(),
                                   boost::asio::execution::outstanding_work.tracked);
  // Should the coroutine be unwound while it waits (its io_context destroyed), the waiter
  // must leave the queue before its stack goes away.
  struct Unqueue {
    Pool& pool;
    Waiter& w;
    std::unique_lock<std::mutex>& lock;
    ~Unqueue() {
      if (std::uncaught_exceptions() == 0) return;
      if (!lock.owns_lock()) lock.lock();
      std::erase(pool.waiters_, &w);
    }
  } unqueue{*this, w, lock};
  // The initiation runs once the coroutine has suspended, so the waiter is queued and the
  // lock released only then; a hand-over posts the handler to the coroutine's executor.
  const platform::async::CoroutineUnlocker unlocker;
  return boost::asio::async_initiate<const boost::asio::yield_context&, void(Handoff)>(
      [this, &w, &lock, &unlocker](auto handler) {
        using H = decltype(handler);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        w.resume = std::make_unique<Waiter::ResumeWith<H>>(std::move(handler));
        waiters_.push_back(&w);
        // A cancellation is emitted on the coroutine's own thread, so it cannot come
        // between the check in Get and this point.
        if (slot.is_connected()) slot.template emplace<CancelWait>(CancelWait{this, &w});
        if (w.deadline && *w.deadline < cleaner_wake_) cleaner_cv_.notify_one();
        unlocker.Unlock(lock);
      },
      platform::async::YieldOf(ctx));
  // Not locked again: the hand-over is complete, and a resumed waiter that reached for the
  // lock at once would only queue up behind the thread that handed it over.
}

void Pool::CancelWaiter(Waiter* w) {
  std::unique_lock lock(mu_);
  const auto it = std::find(waiters_.begin(), waiters_.end(), w);
  // Not queued: already handed a connection, which goes back when the coroutine resumes.
  if (it == waiters_.end()) return;
  waiters_.erase(it);
  ++counts_.cancelled;
  Complete(w, Handoff{Handoff::kCancelled}, lock);
}

void Pool::HandLocked(Conn* conn) {
  std::unique_lock<std::mutex> none;
  Hand(conn, none);
}

void Pool::Hand(Conn* conn, std::unique_lock<std::mutex>& lock) {
  Waiter* w = waiters_.front();
  waiters_.pop_front();
  Complete(w, conn ? Handoff{Handoff::kConn, conn} : Handoff{Handoff::kOpen}, lock);
}

void Pool::Complete(Waiter* w, Handoff h, std::unique_lock<std::mutex>& lock) {
  if (!w->coroutine) {
    // Under the lock: once `done` is seen, the waiter's stack may be gone.
    w->handed = h;
    w->done = true;
    w->cv.notify_one();
    return;
  }
  // Only this post resumes the waiter, so it may run after the lock is released; waking
  // another thread under the lock would make every other caller wait for that system call.
  auto executor = std::move(w->executor);
  auto resume = std::move(w->resume);
  const Statement* next = w->next;  // lives on the waiter's stack until it resumes
  if (lock.owns_lock()) lock.unlock();
  // The waiter's statement goes out now, so the server works on it while the waiter's thread
  // wakes up; the waiter then only reads the result. Handed in arrival order all the same.
  if (h.conn != nullptr && next != nullptr) h.conn->SendEarly(next->sql, next->args, next->format);
  // Resumed through the waiting coroutine's own executor, never on the thread that gives
  // the connection back.
  boost::asio::post(executor, [resume = std::move(resume), h]() mutable { resume->Run(h); });
}

void Pool::FreeSlotLocked() {
  --open_;
  if (!closed_ && !waiters_.empty() && (max_open_ <= 0 || open_ < max_open_)) {
    ++open_;
    HandLocked(nullptr);
  }
}

void Pool::Put(std::unique_ptr<Conn> conn, bool discard) {
  std::unique_lock lock(mu_);
  if (closed_) {
    // In use when the pool closed: nobody may have it now.
    --open_;
    lock.unlock();
    conn.reset();
    return;
  }
  if (!discard && !conn->Bad() && conn->NeedsCleaning()) {
    // Never handed to anyone in this state: the canceller gives it back once it is clean.
    if (!stop_ && dirty_.size() < kMaxDirty) {
      dirty_.push_back(std::move(conn));
      ++counts_.cleaned;
      if (!canceller_.joinable()) canceller_ = std::thread([this] { CancellerLoop(); });
      lock.unlock();
      canceller_cv_.notify_one();
      return;
    }
    discard = true;  // the server ends its statement when it finds the connection closed
  }
  const auto now = AgeNowLocked();
  const bool bad = discard || conn->Bad();
  const bool old = !bad && TooOldLocked(*conn, now);
  // Above a lowered open limit the surplus closes as it comes back.
  const bool surplus = !bad && !old && max_open_ > 0 && open_ > max_open_;
  if (bad || old || surplus) {
    ++(bad ? counts_.broken_dropped : old ? counts_.max_lifetime_closed : counts_.max_idle_closed);
    FreeSlotLocked();
    lock.unlock();
    conn.reset();  // closing talks to the server: never under the lock
    return;
  }
  if (!waiters_.empty()) {
    Hand(conn.release(), lock);
    return;
  }
  if (static_cast<int>(idle_.size()) < max_idle_) {
    conn->returned = now;
    conn->last_thread = std::this_thread::get_id();
    idle_.push_back(std::move(conn));
    return;
  }
  ++counts_.max_idle_closed;
  --open_;
  lock.unlock();
  conn.reset();
}

Clock::time_point Pool::AgeNowLocked() const {
  return ageing_clock_ ? ageing_clock_() : Clock::now();
}

bool Pool::TooOldLocked(const Conn& conn, Clock::time_point now) const {
  return max_lifetime_.count() > 0 && now - conn.created >= max_lifetime_;
}

bool Pool::IdleTooLongLocked(const Conn& conn, Clock::time_point now) const {
  return max_idle_time_.count() > 0 && now - conn.returned >= max_idle_time_;
}

void Pool::TrimIdleLocked(std::vector<std::unique_ptr<Conn>>& out) {
  // The oldest returned go first.
  const auto excess = static_cast<int>(idle_.size()) - max_idle_;
  if (excess <= 0) return;
  for (int i = 0; i < excess; ++i) out.push_back(std::move(idle_[static_cast<std::size_t>(i)]));
  idle_.erase(idle_.begin(), idle_.begin() + excess);
  open_ -= excess;
  counts_.max_idle_closed += excess;
}

void Pool::SetMaxOpenConns(int n) {
  std::vector<std::unique_ptr<Conn>> closing;
  std::unique_lock lock(mu_);
  max_open_ = n;
  if (n > 0 && max_idle_ > n) max_idle_ = n;
  TrimIdleLocked(closing);
  // A higher limit lets waiters open connections of their own.
  while (!waiters_.empty() && (max_open_ <= 0 || open_ < max_open_)) {
    ++open_;
    HandLocked(nullptr);
  }
  lock.unlock();
}

void Pool::SetMaxIdleConns(int n) {
  std::vector<std::unique_ptr<Conn>> closing;
  std::unique_lock lock(mu_);
  n = std::max(n, 0);
  if (max_open_ > 0 && n > max_open_) n = max_open_;
  max_idle_ = n;
  TrimIdleLocked(closing);
  lock.unlock();
}

void Pool::SetConnMaxLifetime(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  max_lifetime_ = std::max(d, std::chrono::nanoseconds{0});
  StartCleanerLocked();
  cleaner_cv_.notify_all();  // the cleaning interval may have changed
}

void Pool::SetConnMaxIdleTime(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  max_idle_time_ = std::max(d, std::chrono::nanoseconds{0});
  StartCleanerLocked();
  cleaner_cv_.notify_all();
}

void Pool::SetWaitTimeout(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  wait_timeout_ = std::max(d, std::chrono::nanoseconds{0});
  StartCleanerLocked();
}

void Pool::SetConnectTimeout(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  connect_timeout_ =
      std::max(std::chrono::ceil<std::chrono::milliseconds>(d), std::chrono::milliseconds{0});
}

void Pool::SetStatementTimeout(std::chrono::milliseconds d) {
  std::lock_guard lock(mu_);
  statement_timeout_ = std::max(d, std::chrono::milliseconds{0});
}

void Pool::SetTimeZone(std::string zone) {
  std::lock_guard lock(mu_);
  time_zone_ = std::move(zone);
}

void Pool::SetAgeingClock(std::function<Clock::time_point()> now) {
  std::lock_guard lock(mu_);
  ageing_clock_ = std::move(now);
}

void Pool::StartCleanerLocked() {
  if (cleaner_.joinable()) return;
  if (max_lifetime_.count() <= 0 && max_idle_time_.count() <= 0 && wait_timeout_.count() <= 0) {
    return;
  }
  cleaner_ = std::thread([this] { CleanerLoop(); });
}

// Ends the waits of coroutines whose deadline has passed. (A background waiter keeps its own
// time on its condition variable.)
void Pool::ExpireWaitersLocked(Clock::time_point now) {
  for (std::size_t i = 0; i < waiters_.size();) {
    Waiter* w = waiters_[i];
    if (!w->coroutine || !w->deadline || *w->deadline > now) {
      ++i;
      continue;
    }
    waiters_.erase(waiters_.begin() + static_cast<std::ptrdiff_t>(i));
    ++counts_.wait_timeouts;
    std::unique_lock<std::mutex> held;  // the lock stays held: the post happens under it
    Complete(w, Handoff{Handoff::kTimeout}, held);
  }
}

// Closes idle connections that grew too old or sat idle too long, so that they do not hold
// server resources until the next caller happens to find them, and ends waits that ran out.
void Pool::CleanerLoop() {
  using std::chrono::milliseconds;
  std::unique_lock lock(mu_);
  while (!stop_) {
    const auto now = Clock::now();
    Clock::time_point wake = now + std::chrono::hours(1);
    if (max_lifetime_.count() > 0 || max_idle_time_.count() > 0) {
      std::chrono::nanoseconds shortest = std::chrono::hours(1);
      if (max_lifetime_.count() > 0) shortest = std::min(shortest, max_lifetime_);
      if (max_idle_time_.count() > 0) shortest = std::min(shortest, max_idle_time_);
      wake = now + std::clamp<std::chrono::nanoseconds>(shortest / 2, milliseconds(5),
                                                        milliseconds(1000));
    }
    for (const Waiter* w : waiters_) {
      if (w->coroutine && w->deadline) wake = std::min(wake, *w->deadline);
    }
    cleaner_wake_ = wake;
    cleaner_cv_.wait_until(lock, wake);
    cleaner_wake_ = Clock::time_point::min();  // awake: looks at every waiter before sleeping
    if (stop_) break;
    ExpireWaitersLocked(Clock::now());
    if (max_lifetime_.count() <= 0 && max_idle_time_.count() <= 0) continue;
    std::vector<std::unique_ptr<Conn>> closing;
    const auto later = AgeNowLocked();
    for (auto it = idle_.begin(); it != idle_.end();) {
      const bool old = TooOldLocked(**it, later);
      if (old || IdleTooLongLocked(**it, later)) {
        ++(old ? counts_.max_lifetime_closed : counts_.max_idle_time_closed);
        closing.push_back(std::move(*it));
        it = idle_.erase(it);
        FreeSlotLocked();
      } else {
        ++it;
      }
    }
    lock.unlock();
    closing.clear();
    lock.lock();
  }
}

// Cleans connections one at a time: cancelling a statement opens a connection to the server
// and waits for its answer, which must never happen on an I/O thread.
void Pool::CancellerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    canceller_cv_.wait(lock, [&] { return stop_ || !dirty_.empty(); });
    if (stop_) return;  // what is left is closed with the pool
    std::unique_ptr<Conn> conn = std::move(dirty_.front());
    dirty_.pop_front();
    lock.unlock();
    if (conn->Clean({Clock::now() + kCleanBudget, interrupt_})) {
      Put(std::move(conn));
    } else {
      conn.reset();
      lock.lock();
      ++counts_.broken_dropped;
      FreeSlotLocked();
      lock.unlock();
    }
    lock.lock();
  }
}

Stats Pool::GetStats() const {
  std::lock_guard lock(mu_);
  Stats s = counts_;
  s.max_open = max_open_;
  s.max_idle = max_idle_;
  s.open = open_;
  s.idle = static_cast<int>(idle_.size());
  s.in_use = open_ - s.idle;
  s.waiting = static_cast<int>(waiters_.size());
  return s;
}

}  // namespace platform::pg::detail
