// Fuzz target: the request reader (request line, header fields, Host, transfer codings,
// chunked bodies and trailers), fed the input as a stream of pipelined requests in pieces
// whose size comes from the input's first byte, the way a connection feeds what it receives.
// Checks what every request read must satisfy, and that the body budget balances.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/request_reader.h"

namespace {

using platform::http::Limits;
using platform::http::detail::BodyBudget;
using platform::http::detail::Request;
using platform::http::detail::RequestReader;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads one request from `input` starting at `offset` (advanced past what was handed over);
// false when no complete request could be read.
bool ReadOne(RequestReader& reader, Request& request, std::string_view input,
             std::size_t& offset, std::string& pending, std::size_t step, const Limits& limits) {
  reader.Begin(request);
  for (;;) {
    if (reader.Done()) return true;
    if (reader.Refused()) return false;
    const bool more = offset < input.size();
    if (more) {
      const std::size_t n = step == 0 ? input.size() - offset : std::min(step, input.size() - offset);
      pending.append(input.substr(offset, n));
      offset += n;
    }
    const std::size_t before = pending.size();
    pending.erase(0, reader.Put(pending));
    if (!more && pending.size() == before) return false;  // input ended mid-request
    // The connection refuses an unfinished header that outgrows its buffer.
    if (pending.size() > limits.header_bytes + 32 * 1024) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 17 == 0 ? 0 : data[0] % 17;  // 0: everything at once
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  Limits limits;
  limits.header_bytes = 4096;
  limits.body_bytes = 64 * 1024;
  constexpr std::size_t kBudget = 96 * 1024;
  BodyBudget budget(kBudget);
  {
    Request request;
    RequestReader reader(limits, &budget);
    std::string pending;
    std::size_t offset = 0;
    for (int n = 0; n < 64; ++n) {
      if (!ReadOne(reader, request, input, offset, pending, step, limits)) break;
      Check(request.target.starts_with('/') || request.target == "*");
      Check(request.path_len <= request.target.size());
      Check(request.body.size() <= limits.body_bytes);
      Check(request.version < 11 || request.headers.Has("Host"));
      Check(budget.InUse() <= kBudget);
      if (!reader.KeepAlive()) break;
    }
  }
  Check(budget.InUse() == 0);  // every reader gave back what it took
  return 0;
}
