#pragma once
// Conditions of the database that last, and that every request meets while they last: it
// cannot be reached, or its disk is full. They are reported so that a three-second outage is
// neither thousands of identical log lines nor thousands of mails: each kind is written to
// the log at most once a second (a line then says how many meetings it stands for) and mailed
// to ERRORS_EMAIL once per episode; an episode ends when the condition has not been met for a
// minute, and the next meeting begins a new one.
//
// Made once by the composition root after the error-mail queue; lives until the process
// ends. Report may be called from any thread and never waits on the network or the log.

#include "platform/error/error.h"

namespace blog::interfaces {

class Incidents {
 public:
  enum class Kind {
    kUnreachable,  // DatabaseUnreachable (outcomes.h): the database cannot be reached
    kNoSpace,      // DatabaseDiskFull: the database server's disk is full
  };

  virtual ~Incidents() = default;

  // Notes one meeting of `kind`, shown by `error`. The log and the mail say "database
  // unreachable: " or "database disk full: " and the error's text.
  virtual void Report(Kind kind, const platform::error::Error& error) = 0;
};

}  // namespace blog::interfaces
