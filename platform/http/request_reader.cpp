// The request reader: Beast's parser fills our own Request through its callbacks, so no Beast
// type leaves this file and a connection reuses its buffers from request to request; the
// checks Beast leaves to its user are made here.
#include "platform/http/request_reader.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <optional>
#include <string>

#include "platform/http/header_list.h"
#include "platform/http/request_target.h"

namespace platform::http::detail {

namespace beast = boost::beast;
using boost::system::error_code;

int StatusOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::kMalformed:
      return 400;
    case Refusal::kTimeout:
      return 408;
    case Refusal::kBodyTooLarge:
      return 413;
    case Refusal::kHeadersTooLarge:
      return 431;
    case Refusal::kUnknownCoding:
      return 501;
    case Refusal::kBusy:
      return 503;
  }
  return 400;
}

bool BodyBudget::TryTake(std::size_t bytes) {
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void BodyBudget::Give(std::size_t bytes) {
  used_.fetch_sub(bytes, std::memory_order_relaxed);
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The framing a Transfer-Encoding list (all its field lines joined by ",") allows: nothing
// when it is exactly "chunked", else the refusal. Beast reads any list whose last coding is
// not chunked as "no body" and would parse the body as the next request: every such request
// is refused instead, and the connection closed.
std::optional<Refusal> CheckCodings(std::string_view list, int version, bool has_length) {
  // HTTP/1.0 has no transfer codings; a 1.0 message with one cannot be framed safely.
  if (version < 11) return Refusal::kMalformed;
  int codings = 0, chunked = 0;
  bool chunked_last = false, unknown = false;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = Trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty()) continue;  // empty list elements are allowed and mean nothing
    ++codings;
    chunked_last = EqualFold(item, "chunked");
    if (chunked_last) {
      ++chunked;
    } else {
      unknown = true;
    }
  }
  if (codings == 0 || chunked > 1 || (chunked == 1 && !chunked_last)) return Refusal::kMalformed;
  if (has_length) return Refusal::kMalformed;  // two framings: a smuggling attempt
  if (unknown) return Refusal::kUnknownCoding;
  return std::nullopt;
}

}  // namespace

class RequestReader::Parser : public beast::http::basic_parser<true> {
 public:
  Parser(Impl& owner, Request& request) : owner_(owner), request_(request) {}

  bool header_done() const { return header_done_; }

 private:
  void on_request_impl(beast::http::verb, beast::string_view method, beast::string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(beast::http::field field, beast::string_view name, beast::string_view value,
                     error_code&) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(beast::string_view body, error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t size, beast::string_view, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  // Stops the parser with `refusal` as the reason.
  void Stop(Refusal refusal, error_code& ec);

  Impl& owner_;
  Request& request_;
  std::string authority_;  // of an absolute-form target
  std::string codings_;    // every Transfer-Encoding line, joined by ","
  int hosts_ = 0;
  bool bad_host_ = false;
  bool has_codings_ = false;
  bool has_length_ = false;
  bool header_done_ = false;
};

struct RequestReader::Impl {
  Impl(const Limits& l, BodyBudget* b) : limits(l), budget(b) {}

  bool TakeBudget(std::size_t bytes) {
    if (!budget) return true;
    if (!budget->TryTake(bytes)) return false;
    taken += bytes;
    return true;
  }
  void ReleaseBudget() {
    if (budget && taken > 0) budget->Give(taken);
    taken = 0;
  }

  const Limits& limits;
  BodyBudget* budget;
  std::size_t taken = 0;  // of the budget, for the current body
  std::optional<Refusal> refused;
  std::optional<Parser> parser;
};

void RequestReader::Parser::Stop(Refusal refusal, error_code& ec) {
  owner_.refused = refusal;
  ec = beast::http::error::bad_value;  // any error: the parser stops; `refused` says why
}

void RequestReader::Parser::on_request_impl(beast::http::verb, beast::string_view method,
                                            beast::string_view target, int version,
                                            error_code& ec) {
  request_.method.assign(method.data(), method.size());
  request_.version = version;
  auto parsed = ParseRequestTarget(request_.method, std::string_view(target.data(), target.size()));
  if (!parsed) return Stop(Refusal::kMalformed, ec);
  request_.target = std::move(parsed->origin);
  authority_ = std::move(parsed->authority);
  request_.path_len = std::min(request_.target.find('?'), request_.target.size());
}

void RequestReader::Parser::on_field_impl(beast::http::field field, beast::string_view name,
                                          beast::string_view value, error_code&) {
  // Trailer fields are read and dropped: a field that only the trailer carries (credentials,
  // a content type) must not act as if the client had sent it in the header.
  if (header_done_) return;
  const std::string_view v(value.data(), value.size());
  request_.headers.Add(std::string_view(name.data(), name.size()), v);
  switch (field) {
    case beast::http::field::host:
      ++hosts_;
      bad_host_ = bad_host_ || !ValidHost(v);
      break;
    case beast::http::field::transfer_encoding:
      has_codings_ = true;
      codings_.append(v).push_back(',');
      break;
    case beast::http::field::content_length:
      has_length_ = true;
      break;
    case beast::http::field::expect:
      if (EqualFold(v, "100-continue")) request_.expect_continue = true;
      break;
    default:
      break;
  }
}

void RequestReader::Parser::on_header_impl(error_code& ec) {
  header_done_ = true;
  // HTTP/1.1 needs exactly one Host; no version may send two.
  if (hosts_ > 1 || bad_host_ || (request_.version >= 11 && hosts_ == 0)) {
    return Stop(Refusal::kMalformed, ec);
  }
  if (has_codings_) {
    if (auto refusal = CheckCodings(codings_, request_.version, has_length_)) {
      return Stop(*refusal, ec);
    }
  }
  // An absolute-form target names the host itself; the Host header sent beside it is ignored.
  if (!authority_.empty()) request_.headers.Set("Host", authority_);
  // An HTTP/1.0 client cannot wait for an interim answer.
  if (request_.version < 11) request_.expect_continue = false;
}

void RequestReader::Parser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                              error_code& ec) {
  if (!length) return;
  // The parser has already refused lengths over the body limit.
  const auto bytes = static_cast<std::size_t>(*length);
  if (!owner_.TakeBudget(bytes)) return Stop(Refusal::kBusy, ec);
  request_.body.reserve(bytes);
}

void RequestReader::Parser::on_chunk_header_impl(std::uint64_t size, beast::string_view,
                                                 error_code& ec) {
  // A chunked body takes its budget chunk by chunk; Beast has checked the body limit.
  if (size > 0 && !owner_.TakeBudget(static_cast<std::size_t>(size))) {
    return Stop(Refusal::kBusy, ec);
  }
}

RequestReader::RequestReader(const Limits& limits, BodyBudget* budget)
    : impl_(std::make_unique<Impl>(limits, budget)) {}

RequestReader::~RequestReader() {
  impl_->ReleaseBudget();
}

void RequestReader::Begin(Request& request) {
  impl_->ReleaseBudget();
  impl_->refused.reset();
  request.Clear();
  Parser& parser = impl_->parser.emplace(*impl_, request);
  parser.header_limit(static_cast<std::uint32_t>(impl_->limits.header_bytes));
  parser.body_limit(impl_->limits.body_bytes);
  // Not eager until the header is read: Put stops there.
  parser.eager(false);
}

namespace {

Refusal RefusalOf(const error_code& ec) {
  if (ec == beast::http::error::header_limit || ec == beast::http::error::buffer_overflow) {
    return Refusal::kHeadersTooLarge;
  }
  if (ec == beast::http::error::body_limit) return Refusal::kBodyTooLarge;
  return Refusal::kMalformed;
}

}  // namespace

std::size_t RequestReader::Put(std::string_view bytes) {
  Parser& parser = *impl_->parser;
  std::size_t used = 0;
  while (!impl_->refused && !parser.is_done() && used < bytes.size()) {
    const bool header_was_done = parser.header_done();
    error_code ec;
    const std::size_t n =
        parser.put(boost::asio::const_buffer(bytes.data() + used, bytes.size() - used), ec);
    used += n;
    if (ec == beast::http::error::need_more) break;
    if (ec) {
      if (!impl_->refused) impl_->refused = RefusalOf(ec);
      break;
    }
    if (!header_was_done && parser.header_done()) {
      parser.eager(true);
      break;  // the caller decides when the body is read
    }
    if (n == 0) break;
  }
  return used;
}

bool RequestReader::HeaderDone() const {
  return impl_->parser && impl_->parser->header_done() && !impl_->refused;
}

bool RequestReader::Done() const {
  return impl_->parser && impl_->parser->is_done() && !impl_->refused;
}

std::optional<Refusal> RequestReader::Refused() const {
  return impl_->refused;
}

bool RequestReader::GotSome() const {
  return impl_->parser && impl_->parser->got_some();
}

bool RequestReader::KeepAlive() const {
  return impl_->parser && impl_->parser->keep_alive();
}

void RequestReader::Refuse(Refusal refusal) {
  impl_->refused = refusal;
}

void RequestReader::ReleaseBudget() {
  impl_->ReleaseBudget();
}

}  // namespace platform::http::detail
