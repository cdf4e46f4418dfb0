#pragma once
// The bytes of answers that wait for their clients to read them, over all connections of a
// server, and the bound on them. Private to platform/http.
//
// An answer that the socket takes at once costs nothing here. One that it does not take waits
// under the write limit, and what the connection holds for it meanwhile is charged: bytes of
// its own in full, bytes shared with others (a cached page, a picture) once, however many
// connections wait on them. A large answer (Limits::large_answer_bytes or more) is admitted
// only while its bytes fit beside what waits already, or while nothing waits (so that an
// answer larger than the whole bound still goes out, one at a time); small answers always are.
//
// Any thread may call any member at any time. Charges are taken only on the slow path (a write
// that has to wait), so the fast path reads one counter and writes none.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace platform::http::detail {

class SendBudget {
 public:
  SendBudget(std::size_t limit, std::size_t large) : limit_(limit), large_(large) {}
  SendBudget(const SendBudget&) = delete;
  SendBudget& operator=(const SendBudget&) = delete;

  // Whether an answer with `body_bytes` of body may be sent now. `shared` names the bytes when
  // they are shared (their address), null otherwise; shared bytes that wait already are free.
  bool Admits(std::size_t body_bytes, const void* shared) const;

  // What one waiting write holds; given back when it is destroyed or Release is called.
  class Charge {
   public:
    Charge() = default;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge() { Release(); }
    void Release();

   private:
    friend class SendBudget;
    SendBudget* budget_ = nullptr;
    std::size_t owned_ = 0;
    const void* shared_ = nullptr;
  };

  // Charges `owned` bytes of the connection's own and, when `shared` is not null, the
  // `shared_bytes` bytes at that address (once for every connection that waits on them).
  // `charge` must hold nothing.
  void Take(Charge& charge, std::size_t owned, const void* shared, std::size_t shared_bytes);

  // The bytes charged now.
  std::size_t Waiting() const { return waiting_.load(std::memory_order_relaxed); }

 private:
  void Give(std::size_t owned, const void* shared);

  struct Holders {
    std::size_t bytes = 0;
    std::size_t count = 0;
  };

  const std::size_t limit_;
  const std::size_t large_;
  std::atomic<std::size_t> waiting_{0};
  mutable std::mutex mu_;
  std::unordered_map<const void*, Holders> shared_;  // under mu_
};

}  // namespace platform::http::detail
