#pragma once
// Statements that go to the server together, on one pooled connection in libpq's pipeline
// mode, so that a group of independent reads costs one network round trip instead of one each.
//
//   auto pipeline = db->BeginPipeline(ctx);         // takes no connection yet
//   const Context in = pipeline->Context();
//   Pending a = db->Start(in, "SELECT ... $1", {x});  // queued (the first takes a connection)
//   Pending b = db->Start(in, "SELECT ...");          // queued
//   auto rows = a.Get();                             // sends both at once, waits for a's rows
//   if (!rows) return ...;                           // b is read and dropped with the pipeline
//   auto more = b.Get();                             // already here: no wait
//
// Everything queued before a Get goes out in one write, ended by a sync point; statements
// started after it go out with the next Get. The server runs them in the order they were
// started, and each Get gives exactly what Query would have given had the statements run one
// after another: a statement's own error; ErrCancelled; the error of taking a connection (for
// every statement of the pipeline). When one fails, the server skips the others up to the next
// sync point; such a statement, if its result is asked for all the same, is run again then, on
// its own (as is one whose prepared form the server no longer accepts, like Query does). The
// statements whose connection is killed under them (its backend ended) run again, each on its
// own, on a connection opened for them, once: a pipeline is for reads, which may run twice.
// Results nobody asks for are read and dropped when the pipeline ends.
//
// Statements between two sync points run in one implicit transaction of the server; that
// makes no difference for reads at the default isolation level, but a pipeline is for reads:
// writes belong in a transaction (tx.h). A context that carries a transaction runs Start at
// once, inside it.
//
// A Pipeline belongs to the call that began it, like a Tx: used from that call's thread, it
// must outlive its Pendings and its Context() uses, and not outlive the context it was begun
// with nor the DB. When that coroutine is cancelled, the statements left are cancelled on the
// server and their results read off the I/O thread by the pool's canceller, as for Query.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/pg/arg.h"
#include "platform/pg/rows.h"

namespace platform::pg {

class DB;
class Pipeline;

namespace detail {
class Conn;
class Pool;
}  // namespace detail

// The result of a started statement, to be waited for with Get (once).
class Pending {
 public:
  Pending(Pending&&) noexcept = default;
  Pending& operator=(Pending&&) noexcept = default;

  // The statement's rows or error, as DB::Query gives them. Waits (suspending a coroutine)
  // for what the server has not sent yet. A second call: "pg: result already taken".
  platform::error::Result<Rows> Get();

 private:
  friend class DB;
  explicit Pending(platform::error::Result<Rows> ready) : ready_(std::move(ready)) {}
  Pending(Pipeline& pipeline, std::size_t index) : pipeline_(&pipeline), index_(index) {}
  Pipeline* pipeline_ = nullptr;  // null: the result is ready_
  std::size_t index_ = 0;
  std::optional<platform::error::Result<Rows>> ready_;
  bool taken_ = false;
};

class Pipeline final : public platform::async::Scope {
 public:
  ~Pipeline() override;
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The context it was begun with, with statements started through it (DB::Start) queued in
  // this pipeline. Valid while the Pipeline lives. Begun with a context that names a scope
  // already (a transaction, another pipeline), it adds nothing: that very context, whose
  // statements run as its scope runs them.
  platform::async::Context Context() const { return ctx_.GetScope() ? ctx_ : ctx_.Within(*this); }

 private:
  friend class DB;
  friend class Pending;
  struct Statement {
    std::string sql;
    std::vector<Arg> args;
    bool queued = false;         // in the pipeline (else its result came at once)
    int parts = 1;               // results of its own to read (2 when prepared first)
    bool last_of_batch = false;  // a sync point follows it
    std::optional<platform::error::Result<Rows>> result;  // once read
    bool rerun = false;  // skipped by the server, or to be prepared anew: run alone
  };

  Pipeline(detail::Pool& pool, const platform::async::Context& ctx);
  const detail::Pool* PoolOf() const { return &pool_; }
  // Queues a statement; its index.
  std::size_t Add(std::string_view sql, std::span<const Arg> args);
  // The result of statement `index`, reading (and sending) as far as needed.
  platform::error::Result<Rows> Take(std::size_t index);
  // Sends what is queued; reads results up to statement `index` included.
  void ReadThrough(std::size_t index);
  // Every statement not yet read gets `error`, or, the first time the connection is killed
  // under them, is marked to run again alone; the connection is given up.
  void FailRest(std::size_t from, const platform::error::Error& error);
  // Whether statements that failed with `error` run again on a new connection: it was
  // killed under them, for the first time, and their caller is still there.
  bool CanReopen(const platform::error::Error& error) const;
  // Takes the connection a killed one's statements run again on.
  void Reopen();
  // Reads what is left and leaves pipeline mode, so that statements can run alone again.
  bool Settle();
  void GiveBack();

  detail::Pool& pool_;
  const platform::async::Context ctx_;                // as begun: without this scope
  std::unique_ptr<detail::Conn> conn_;                // from the first statement on
  std::optional<platform::error::Error> conn_error_;  // taking a connection failed
  std::vector<Statement> statements_;
  std::size_t sent_ = 0;  // statements sent (a sync point after the last of them)
  std::size_t read_ = 0;  // statements whose results have been read
  bool in_pipeline_ = false;
  bool reopen_ = false;    // statements wait to run again on a new connection
  bool reopened_ = false;  // they did once: a second killed connection is their error
};

}  // namespace platform::pg
