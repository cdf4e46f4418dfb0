#pragma once
// Internal: cancelling a statement on the server without waiting on it for good. libpq's
// PQcancel (the only cancel call before libpq 17) opens a connection of its own to the server
// and waits for the server to close it, with no time limit: a frozen server, whose system
// still takes the connection into its listen queue, holds it for ever. So it runs on a thread
// of its own, and the caller waits only until its deadline; a call still waiting then is left
// to end by itself. Private to platform/pg.

#include <chrono>

#include "platform/pg/wait.h"

struct pg_conn;  // libpq's PGconn

namespace platform::pg::detail {

// An alarm that ends the blocking waits of the pool's helper threads at once (the pool's
// Close), for good once fired. Thread-safe.
class Interrupt {
 public:
  Interrupt();  // an eventfd; without one (the system refused) it never fires
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  void Fire();
  // Readable once fired; -1 when there is none.
  int Fd() const { return fd_; }

 private:
  int fd_;
};

enum class Cancel {
  kTaken,     // the server took the request (the statement ends soon, if it still runs)
  kRefused,   // the request failed (the statement then runs to its end)
  kNoAnswer,  // no answer by the deadline, or the interrupt came first: the server is gone
};

// Sends the server the request to cancel what `conn` runs and waits for the answer until
// `deadline` or until `interrupt` fires. At most kMostCancelsRunning calls wait on the server
// at once (abandoned ones included); beyond that none is sent and the answer is kNoAnswer.
// Blocking: for the pool's helper threads.
Cancel CancelWithin(pg_conn* conn, Clock::time_point deadline, const Interrupt& interrupt);

inline constexpr int kMostCancelsRunning = 8;

}  // namespace platform::pg::detail
