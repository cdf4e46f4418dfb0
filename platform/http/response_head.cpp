/*
 * Builds the status line and header block of a response in one string, up to the blank line; the
 * body is not appended. WriteHead settles the status first, because the reason phrase and the
 * framing depend on it. Then come the handler's fields, the defaults it left unset, and the
 * framing fields computed here.
 */
#include "platform/http/response_head.h"

#include <array>
#include <boost/beast/http/status.hpp>
#include <charconv>

#include "platform/http/header_list.h"

namespace platform::http::detail {

std::string_view ReasonPhrase(int status) {
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return std::string_view(reason.data(), reason.size());
}

bool StatusHasNoBody(int status) {
  return status < 200 || status == 204 || status == 304;
}

namespace {

void AppendNumber(std::string& out, std::size_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and `ec` goes
  // unchecked.
  std::array<char, 24> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), end);
}

bool IsFramingField(std::string_view name) {
  return EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding") ||
         EqualFold(name, "Connection") || EqualFold(name, "Date");
}

}  // namespace

// Replaces what `head` held. An out-of-range status is changed in `response` itself: after a 42
// the caller also sees 500.
void WriteHead(std::string& head, Response& response, const HeadOptions& options) {
  // A status line needs three digits; anything else set by a handler is a fault of ours.
  if (response.status < 100 || response.status > 999) response.status = 500;
  head.clear();
  head += "HTTP/1.1 ";
  AppendNumber(head, static_cast<std::size_t>(response.status));
  head += ' ';
  head += ReasonPhrase(response.status);
  head += "\r\nDate: ";
  head += options.date;
  head += "\r\n";
  bool has_type = false;
  response.headers.ForEach([&](std::string_view name, std::string_view value) {
    if (IsFramingField(name)) return;  // the framing fields are ours to write
    if (EqualFold(name, "Content-Type")) has_type = true;
    for (char c : name) head += (c == '\r' || c == '\n' || c == ':') ? '-' : c;
    head += ": ";
    // A line break in a value would let it start a field of its own.
    for (char c : value) head += (c == '\r' || c == '\n') ? ' ' : c;
    head += "\r\n";
  });
  if (options.default_headers) {
    for (const auto& [name, value] : *options.default_headers) {
      // A field the handler set wins over the default of that name.
      if (response.headers.Has(name)) continue;
      head += name;
      head += ": ";
      head += value;
      head += "\r\n";
    }
  }
  // 1xx, 204 and 304 end at the blank line, so they get no length; an empty 200 still gets
  // "Content-Length: 0".
  if (!StatusHasNoBody(response.status)) {
    if (!has_type && !response.Body().empty())
      head += "Content-Type: text/plain; charset=utf-8\r\n";
    head += "Content-Length: ";
    AppendNumber(head, response.Body().size());
    head += "\r\n";
  }
  if (options.close) {
    head += "Connection: close\r\n";
  } else if (options.http10) {
    // HTTP/1.0 closes by default, so persistence must be stated; in 1.1 it is implied.
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
}

}  // namespace platform::http::detail
