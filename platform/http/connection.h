#pragma once
// One client connection: its coroutine reads a request, runs the handlers, writes the
// response, and repeats while the connection is kept alive. Private to platform/http.

#include <array>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/exchange.h"
#include "platform/http/request_reader.h"
#include "platform/http/worker.h"

namespace platform::http::detail {

// Watches a connection's socket while its handlers run: when the client goes away, the
// coroutine is cancelled through `signal`, to which the acceptor binds the coroutine when it
// spawns it. Shared between the connection and its pending wait, so that a wait completing
// after the connection ended finds `connection` null. Touched on the connection's thread only.
struct PeerWatch {
  boost::asio::cancellation_signal signal;
  Connection* connection = nullptr;  // while the connection lives
  bool handling = false;             // handlers run (between StartWatch and StopWatch)
  bool watching = false;             // a receive is pending for the handlers now running
  bool gone = false;                 // the client reset the connection, or it failed
  bool half_closed = false;          // the client ended its side; it may still read the answer
  bool cancellable = false;          // the request running may be cancelled: a read
  bool armed = false;                // the watch was armed for the request running
  char peeked = 0;                   // where the watch peeks at a pipelined byte
};

enum class Phase { kIdle, kReading, kHandling, kWriting, kDraining };

class Connection final : public BodySource {
 public:
  Connection(Worker& worker, boost::asio::ip::tcp::socket socket, std::shared_ptr<PeerWatch> watch);
  ~Connection();  // leaves the worker's lists; a pending watch then finds no connection
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Serves requests until the connection ends. On the worker's thread, in the coroutine the
  // connection was made in.
  void Run(const boost::asio::yield_context& yield);

  // For the worker, on its thread: closes the socket, so that the pending operation ends.
  void Close();
  // For the worker's tick: cancels the pending operation when the deadline has passed.
  void ExpireAt(Clock::time_point now);

  // The body of a request whose handlers asked for it late (Expect: 100-continue).
  platform::error::Status ReadBody() override;

 private:
  friend struct Worker;
  enum class ReadOutcome { kRequest, kRefused, kGone };
  enum class KeptOutcome { kNotKept, kServed, kGone };

  bool WaitForBytes(const boost::asio::yield_context& yield);
  // Reads into the current request until `until` holds, the request is refused, or the peer
  // has gone.
  ReadOutcome Read(const boost::asio::yield_context& yield, bool (RequestReader::*until)() const);
  // Answers the request read (or refused); false when the connection ends.
  bool Serve(ReadOutcome got, bool body_later, const boost::asio::yield_context& yield);
  void AnswerRefusal(Refusal refusal);
  // Turns the answer the handlers made into a 503 with Retry-After when it is large and the
  // send budget cannot take it now (send_budget.h).
  void RefuseWhenSendingIsFull(bool head_only);
  bool Write(const boost::asio::yield_context& yield, bool head_only, bool close);
  // Answers a plain request from the responses kept on this thread (kept_response.h), if one
  // is kept for it: the bytes with this second's Date go into out_, which is written unless
  // the next pipelined request is already here (then it waits for that one's answer).
  KeptOutcome ServeKept(const boost::asio::yield_context& yield);
  // After WriteHead: keeps the answer when its handler asked for that and it is plain.
  void KeepWritten(bool head_only, bool close);
  // Writes the kept answer's four parts (the head before the Date, the Date, the head after
  // it, the body) straight from `kept` when the socket takes them at once; otherwise copies
  // the rest of the head into out_ and writes that and the rest of the body, which it holds
  // meanwhile. False when the peer has gone.
  bool WriteKeptNow(const std::shared_ptr<const ResponseBytes>& kept,
                    const std::array<std::string_view, 4>& parts,
                    const boost::asio::yield_context& yield);
  // Writes the answers waiting in out_; false when the peer has gone.
  bool FlushOut(const boost::asio::yield_context& yield);
  // Empties out_, giving its buffer back when it grew past what a connection keeps.
  void ReleaseOut();
  // Writes `buffers` whole: first at once, without waiting, then the rest under the write
  // limit, charged to the send budget while it waits (`shared`: bytes shared with other
  // connections, the last of the buffers; the rest is the connection's own). False when the
  // peer has gone. Call only from this connection's coroutine.
  template <class Buffers>
  bool WriteAll(const Buffers& buffers, const boost::asio::yield_context& yield,
                const std::string* shared = nullptr);
  // Lets the thread's other ready work run before this coroutine goes on (after a write that
  // completed at once).
  void TakeTurn(const boost::asio::yield_context& yield);
  // A whole request head after the current request is in the buffer already.
  bool NextRequestBuffered() const;
  void Drain(const boost::asio::yield_context& yield);
  void Enter(Phase phase, std::chrono::milliseconds limit);

  // Tells Config::on_served about the request just answered by its handlers.
  void Report(bool written, bool head_only);
  // The same for an answer of `route` with `status` and `body_bytes` of body.
  void Report(bool written, std::string_view route, int status, std::size_t body_bytes);

  void StartWatch();
  void StopWatch();
  static void OnPeerReady(const std::shared_ptr<PeerWatch>& watch,
                          const boost::system::error_code& ec, std::size_t peeked);

  const Limits& limits() const { return shared_.limits; }

  Worker& worker_;
  ServerShared& shared_;
  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<PeerWatch> watch_;
  const boost::asio::yield_context* yield_ = nullptr;  // while Run runs
  boost::beast::flat_buffer buffer_;
  RequestReader reader_;
  Exchange exchange_;
  std::string head_;  // the response's status line and header fields
  std::string out_;   // kept answers not yet written (one write per pipelined batch)

  Clock::time_point started_{};  // when the current request's first byte was read
  bool refused_ = false;         // the current request was not read, or its method is unknown
  std::string peer_;             // the client's address, once asked for

  Phase phase_ = Phase::kIdle;
  bool timed_out_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();

  // The worker's lists (see Worker).
  Connection* prev_ = nullptr;
  Connection* next_ = nullptr;
  Connection* idle_prev_ = nullptr;
  Connection* idle_next_ = nullptr;
  bool idle_ = false;
  Clock::time_point idle_since_{};
};

}  // namespace platform::http::detail
