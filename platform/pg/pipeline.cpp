// Statements sent together on one connection, read back in order.
#include "platform/pg/pipeline.h"

#include <exception>

#include "platform/pg/conn.h"
#include "platform/pg/errors.h"
#include "platform/pg/pool.h"
#include "platform/pg/wait.h"

namespace platform::pg {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;

Result<Rows> Pending::Get() {
  if (taken_) return Fail("pg: result already taken");
  taken_ = true;
  if (pipeline_ == nullptr) return std::move(*ready_);
  return pipeline_->Take(index_);
}

Pipeline::Pipeline(detail::Pool& pool, const platform::async::Context& ctx)
    : pool_(pool), ctx_(ctx) {
  // Room for a page's few reads, so that adding them moves no statement.
  statements_.reserve(4);
}

Pipeline::~Pipeline() {
  if (!conn_) return;
  // Unwinding (a coroutine torn down): nothing may wait here, and the protocol state is
  // unknown, so the connection is closed.
  if (std::uncaught_exceptions() > 0) {
    pool_.Put(std::move(conn_), true);
    return;
  }
  // The results nobody asked for are read and dropped. A cancelled caller cannot wait for
  // them: the pool's canceller does (the connection is still in pipeline mode, which it sees).
  if (in_pipeline_ && !detail::IsCancelled(ctx_)) (void)Settle();
  GiveBack();
}

std::size_t Pipeline::Add(std::string_view sql, std::span<const Arg> args) {
  const std::size_t index = statements_.size();
  Statement& s = statements_.emplace_back();
  s.sql = std::string(sql);
  s.args.assign(args.begin(), args.end());
  if (conn_error_) {
    s.result = Fail(*conn_error_);
    return index;
  }
  // Nothing is sent for a caller that has gone.
  if (detail::IsCancelled(ctx_)) {
    s.result = Fail(ErrCancelled);
    return index;
  }
  // Behind statements that run again on a new connection, it runs there too, alone.
  if (reopen_) {
    s.rerun = true;
    return index;
  }
  if (!conn_) {
    auto conn = pool_.Get(ctx_);
    if (!conn) {
      conn_error_ = conn.error();
      s.result = Fail(conn.error());
      return index;
    }
    conn_ = std::move(*conn);
  }
  if (!in_pipeline_) {
    if (auto entered = conn_->EnterPipeline(); !entered) {
      s.result = Fail(entered.error());
      return index;
    }
    in_pipeline_ = true;
  }
  auto parts = conn_->Queue(sql, args);
  if (!parts) {
    // A lost connection also takes the results of the statements started before this one
    // and not read yet: they can never arrive (they run again when it was killed).
    if (conn_->Bad()) {
      FailRest(read_, parts.error());
    } else {
      s.result = Fail(parts.error());  // a parameter refused: nothing of it was queued
    }
    return index;
  }
  s.parts = *parts;
  s.queued = true;
  return index;
}

Result<Rows> Pipeline::Take(std::size_t index) {
  Statement& s = statements_[index];
  if (!s.result && !s.rerun) ReadThrough(index);
  if (s.rerun) {
    // Skipped by the server, or to be prepared anew, or its connection killed: run alone, as
    // it would have run.
    s.rerun = false;
    if (reopen_) Reopen();
    if (!Settle()) {
      if (!s.result) s.result = Fail(conn_error_.value_or(Error("pg: connection lost")));
    } else {
      auto r = conn_->Query(ctx_, s.sql, s.args);
      s.result = r ? Result<Rows>(Rows(std::move(*r))) : Result<Rows>(Fail(r.error()));
    }
  }
  return std::move(*s.result);
}

void Pipeline::ReadThrough(std::size_t index) {
  if (!conn_) return;
  if (sent_ < statements_.size()) {
    // Everything queued so far goes out at once, a sync point after the last of it.
    Statement* last = nullptr;
    for (std::size_t i = sent_; i < statements_.size(); ++i) {
      if (statements_[i].queued) last = &statements_[i];
    }
    sent_ = statements_.size();
    if (last) {
      last->last_of_batch = true;
      if (auto st = conn_->SendQueued(ctx_); !st) {
        FailRest(read_, st.error());
        return;
      }
    }
  }
  for (; read_ <= index && read_ < statements_.size(); ++read_) {
    Statement& s = statements_[read_];
    if (!s.queued) continue;       // its error came at once
    std::optional<Error> failure;  // set only when the statement failed
    auto got = conn_->NextQueued(ctx_, s.sql, s.parts, &failure);
    if (!got) {
      FailRest(read_, got.error());
      return;
    }
    switch (got->first) {
      case detail::Conn::Outcome::kDone:
        s.result = Rows(std::move(got->second));
        break;
      case detail::Conn::Outcome::kFailed:
        // The server's word that it ends the session (its backend was terminated) is no
        // failure of the statement: it runs again, like the rest, on a new connection.
        if (failure && CanReopen(*failure)) {
          reopen_ = s.rerun = true;
          break;
        }
        s.result = Fail(failure.value_or(Error("pg: statement failed")));
        break;
      case detail::Conn::Outcome::kAborted:
      case detail::Conn::Outcome::kRetry:
        s.rerun = true;
        break;
    }
    if (s.last_of_batch) {
      if (auto st = conn_->NextSync(ctx_); !st) {
        ++read_;
        FailRest(read_, st.error());
        return;
      }
    }
  }
}

void Pipeline::FailRest(std::size_t from, const Error& error) {
  // Reads whose connection was killed under them (its backend ended) are run again, each
  // alone, on a connection opened for them; once.
  reopen_ = reopen_ || CanReopen(error);
  for (std::size_t i = from; i < statements_.size(); ++i) {
    Statement& s = statements_[i];
    s.rerun = reopen_ && !s.result;
    if (!s.result && !reopen_) s.result = Fail(error);
  }
  read_ = sent_ = statements_.size();
  if (!reopen_) conn_error_ = error;
  // A cancelled wait leaves the connection to the canceller; any other failure has made it
  // bad, and the pool closes it.
  GiveBack();
}

bool Pipeline::CanReopen(const Error& error) const {
  return !reopened_ && ConnectionKilled(error) && !detail::IsCancelled(ctx_);
}

void Pipeline::Reopen() {
  reopen_ = false;
  reopened_ = true;
  // Whatever the killed connection had not given yet runs again, each alone, on the new one.
  for (std::size_t i = read_; i < statements_.size(); ++i) {
    if (!statements_[i].result) statements_[i].rerun = true;
  }
  read_ = sent_ = statements_.size();
  GiveBack();
  auto conn = pool_.Get(ctx_, nullptr, true);
  if (!conn) {
    conn_error_ = conn.error();
    return;
  }
  conn_ = std::move(*conn);
  in_pipeline_ = false;
}

bool Pipeline::Settle() {
  if (!conn_) return false;
  if (!in_pipeline_) return true;
  if (!statements_.empty()) ReadThrough(statements_.size() - 1);
  if (!conn_) return false;
  if (auto exited = conn_->ExitPipeline(); !exited) {
    conn_error_ = exited.error();
    GiveBack();
    return false;
  }
  in_pipeline_ = false;
  return true;
}

void Pipeline::GiveBack() {
  if (conn_) pool_.Put(std::move(conn_));
}

}  // namespace platform::pg
