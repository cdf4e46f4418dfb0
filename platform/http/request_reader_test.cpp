// The request reader without a socket: framing (lengths, transfer codings, trailers), Host,
// request-target forms and the body budget, fed whole and a byte at a time.
#include "platform/http/request_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::http::detail {
namespace {

// Feeds RequestReader raw bytes from strings and compares the request or refusal that comes out.
// Tables of Case rows go through ExpectCases, which has Read run each row at several piece sizes,
// because how the bytes are split must not change the result. Read plays the connection's part and
// returns an Outcome: the refusal if there was one, the request as far as it was filled, and the
// count of bytes that belong to whatever follows. The budget test also drives two readers by hand,
// since both must stay alive while they share one BodyBudget.
struct Outcome {
  std::optional<Refusal> refused;
  Request request;
  std::size_t left = 0;  // bytes after the end of the request
};

// Feeds `bytes` in pieces of `step` bytes (0: all at once) the way the connection does: what
// the reader did not use is offered again with the next piece appended.
Outcome Read(const std::string& bytes, std::size_t step, BodyBudget* budget = nullptr,
             Limits limits = {}) {
  Outcome out;
  // The reader keeps a reference to `limits` and fills `out.request` in place, so both have to
  // exist before it and outlast the loop below.
  RequestReader reader(limits, budget);
  reader.Begin(out.request);
  std::string pending;
  std::size_t offset = 0;
  while (!reader.Done() && !reader.Refused()) {
    if (offset < bytes.size()) {
      const std::size_t n = step == 0 ? bytes.size() : std::min(step, bytes.size() - offset);
      pending.append(bytes, offset, n);
      offset += n;
    }
    // Measured after the append, so the comparison below sees only what Put used.
    const std::size_t before = pending.size();
    pending.erase(0, reader.Put(pending));
    // Using nothing is normal while input remains, as a partial line waits for its end. Once all
    // input is fed it means the request is cut off, and without this break the loop would never
    // end. Put also stops after the header, but it has used bytes then, so the loop goes round
    // again for the body.
    if (offset == bytes.size() && pending.size() == before && !reader.Done()) break;
  }
  out.refused = reader.Refused();
  // The reader never sets kTimeout by itself, so in a test this value can only mean that the input
  // ran out.
  if (!reader.Done() && !out.refused) out.refused = Refusal::kTimeout;  // never completed
  // Bytes the reader was offered but did not use, plus those never offered because the request
  // ended first.
  out.left = pending.size() + (bytes.size() - offset);
  return out;
}

// One input and its expected result. `body` is compared only when `refused` is empty; a row that
// is read and gives no body expects an empty one.
struct Case {
  std::string name, bytes;
  std::optional<Refusal> refused;  // nullopt: read
  std::string body = {};
};

// Runs each row whole, byte by byte and in sevens, so that line ends and chunk sizes also fall
// across two pieces. The trace names the row and the piece size in a failure message.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(step));
      const Outcome out = Read(c.bytes, step);
      EXPECT_EQ(out.refused, c.refused);
      if (!c.refused) {
        EXPECT_EQ(out.request.body, c.body);
      }
    }
  }
}

// Left open after the Host line: each test adds its own fields and the blank line. The one valid
// Host keeps the Host check from refusing the request before its framing is judged.
const std::string kPost = "POST /in HTTP/1.1\r\nHost: x\r\n";

TEST(RequestReader, TransferCodings) {
  // The order of the checks in CheckCodings decides between the two refusals. "gzip, chunked" ends
  // in chunked, so only the unknown coding counts: kUnknownCoding. "chunked, gzip" has chunked
  // before the end, which is tested earlier: kMalformed. Likewise gzip beside a Content-Length is
  // kMalformed, as two framings are tested before unknown codings.
  ExpectCases({
      {"chunked", kPost + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", std::nullopt,
       "abc"},
      {"chunked in capitals", kPost + "Transfer-Encoding: CHUNKED\r\n\r\n1\r\nz\r\n0\r\n\r\n",
       std::nullopt, "z"},
      {"chunked with empty list elements",
       kPost + "Transfer-Encoding: , chunked ,\r\n\r\n1\r\nz\r\n0\r\n\r\n", std::nullopt, "z"},
      {"unknown coding", kPost + "Transfer-Encoding: gzip\r\n\r\n", Refusal::kUnknownCoding},
      {"identity", kPost + "Transfer-Encoding: identity\r\n\r\nGET / HTTP/1.1\r\n\r\n",
       Refusal::kUnknownCoding},
      {"look-alike", kPost + "Transfer-Encoding: xchunked\r\n\r\n", Refusal::kUnknownCoding},
      {"gzip, then chunked", kPost + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       Refusal::kUnknownCoding},
      {"chunked not last", kPost + "Transfer-Encoding: chunked, gzip\r\n\r\n", Refusal::kMalformed},
      {"chunked twice", kPost + "Transfer-Encoding: chunked, chunked\r\n\r\n", Refusal::kMalformed},
      {"chunked on two lines",
       kPost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       Refusal::kMalformed},
      {"chunked, then gzip on a second line",
       kPost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n",
       Refusal::kMalformed},
      {"empty coding", kPost + "Transfer-Encoding: \r\n\r\n", Refusal::kMalformed},
      {"coding and length", kPost + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       Refusal::kMalformed},
      {"length and chunked", kPost + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       Refusal::kMalformed},
      {"coding on HTTP/1.0",
       "POST /in HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
       Refusal::kMalformed},
      {"bad chunk size", kPost + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Refusal::kMalformed},
      {"length", kPost + "Content-Length: 3\r\n\r\nabc", std::nullopt, "abc"},
      {"two different lengths", kPost + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       Refusal::kMalformed},
  });
}

TEST(RequestReader, HostAndTargets) {
  // The two equal Hosts show that the number of fields matters, not whether they differ. Bad
  // targets are refused at the request line, before any Host is looked at.
  ExpectCases({
      {"no Host on HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", Refusal::kMalformed},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", Refusal::kMalformed},
      {"two Hosts on HTTP/1.0", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n",
       Refusal::kMalformed},
      {"Host with a path", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", Refusal::kMalformed},
      {"Host with user info", "GET / HTTP/1.1\r\nHost: u@a\r\n\r\n", Refusal::kMalformed},
      {"Host with a bad port", "GET / HTTP/1.1\r\nHost: a:8x\r\n\r\n", Refusal::kMalformed},
      {"empty Host", "GET / HTTP/1.1\r\nHost: \r\n\r\n", std::nullopt},
      {"IPv6 Host", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", std::nullopt},
      {"no Host on HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", std::nullopt},
      {"path without slash", "GET admin HTTP/1.1\r\nHost: a\r\n\r\n", Refusal::kMalformed},
      {"authority form", "CONNECT a:443 HTTP/1.1\r\nHost: a\r\n\r\n", Refusal::kMalformed},
      {"asterisk for GET", "GET * HTTP/1.1\r\nHost: a\r\n\r\n", Refusal::kMalformed},
      {"asterisk for OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", std::nullopt},
  });
}

TEST(RequestReader, AbsoluteFormReplacesHost) {
  const Outcome out = Read("GET http://Example.org:81/a/b?q=1 HTTP/1.1\r\nHost: other\r\n\r\n", 0);
  ASSERT_EQ(out.refused, std::nullopt);
  EXPECT_EQ(out.request.target, "/a/b?q=1");
  // The path length is the position of "?" in the rewritten target, here 4.
  EXPECT_EQ(out.request.Path(), "/a/b");
  EXPECT_EQ(out.request.headers.Get("Host"), "Example.org:81");
}

// Trailer fields are read (the request ends after them) but never become header fields.
TEST(RequestReader, TrailersAreDropped) {
  // One chunk, the last chunk, two trailer fields with their blank line, then the start of another
  // request that must stay unused.
  const std::string bytes = kPost +
                            "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n"
                            "Authorization: Basic b3duZXI6czNjcmV0\r\nContent-Type: text/x\r\n\r\n"
                            "GET /next HTTP/1.1\r\n";
  for (std::size_t step : {std::size_t{0}, std::size_t{1}}) {
    const Outcome out = Read(bytes, step);
    ASSERT_EQ(out.refused, std::nullopt);
    EXPECT_EQ(out.request.body, "abc");
    EXPECT_FALSE(out.request.headers.Has("Authorization"));
    EXPECT_FALSE(out.request.headers.Has("Content-Type"));
    // 20 bytes either way: fed whole they remain in `pending`, fed singly they were never offered.
    EXPECT_EQ(out.left, std::string("GET /next HTTP/1.1\r\n").size());
  }
}

// The flag is set when the field is read and cleared at the end of the header if the version is
// below 1.1.
TEST(RequestReader, ExpectContinueOnlyOnHTTP11Headers) {
  EXPECT_TRUE(Read(kPost + "Expect: 100-continue\r\n\r\n", 0).request.expect_continue);
  EXPECT_FALSE(
      Read("POST /in HTTP/1.0\r\nExpect: 100-continue\r\n\r\n", 0).request.expect_continue);
}

// Bodies take their bytes from the shared budget (whole lengths at once, chunks one by one)
// and give them back when the next request begins.
TEST(RequestReader, BodiesTakeFromTheBudget) {
  BodyBudget budget(10);
  {
    // The "x" is needed: the budget is asked for only when Put is offered a byte after the header.
    // Without it Read would report kTimeout instead of kBusy.
    const Outcome out = Read(kPost + "Content-Length: 11\r\n\r\nx", 0, &budget);
    EXPECT_EQ(out.refused, Refusal::kBusy);
    EXPECT_EQ(budget.InUse(), 0u);
  }
  const Limits limits;
  Request first, second;
  RequestReader a(limits, &budget), b(limits, &budget);
  a.Begin(first);
  std::string head = kPost + "Content-Length: 6\r\n\r\nab";
  // This call stops after the header and leaves "ab" in `head`; nothing is taken from the budget
  // yet.
  head.erase(0, a.Put(head));
  EXPECT_TRUE(a.HeaderDone());
  head.erase(0, a.Put(head));  // the body starts: its whole length is taken
  // The declared 6, not the 2 bytes that have arrived.
  EXPECT_EQ(budget.InUse(), 6u);
  b.Begin(second);
  // The first chunk brings the use from 6 to 9. The second asks for 2, and 9 is more than 10 - 2,
  // so TryTake refuses and takes nothing.
  std::string chunked =
      kPost + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  while (!b.Done() && !b.Refused()) chunked.erase(0, b.Put(chunked));
  EXPECT_EQ(b.Refused(), Refusal::kBusy);  // 6 + 3 fit, the second chunk does not
  // The refused reader still holds the 3 bytes of its first chunk. Begin returns those and leaves
  // the other reader's 6 alone.
  b.Begin(second);
  EXPECT_EQ(budget.InUse(), 6u);
  // This body was never finished, yet Begin gives back all 6, since the reader counts what it took
  // and not what it received.
  a.Begin(first);
  EXPECT_EQ(budget.InUse(), 0u);
}

}  // namespace
}  // namespace platform::http::detail
