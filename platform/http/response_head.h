#pragma once
// The status line and header fields of a response, as the server writes them. Private to
// platform/http.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/exchange.h"

namespace platform::http::detail {

// The reason phrase of a status code ("Not Found"); "<unknown-status>" for codes without one.
std::string_view ReasonPhrase(int status);

// True for the statuses whose responses never carry a body: 1xx, 204 and 304.
bool StatusHasNoBody(int status);

struct HeadOptions {
  std::string_view date;  // the Date value
  bool close = false;     // the connection ends after this response
  bool http10 = false;    // the request was HTTP/1.0 (kept alive only when it says so)
  // Fields every response gets unless a handler set the same name.
  const std::vector<std::pair<std::string, std::string>>* default_headers = nullptr;
};

// Writes the head of `response` into `head` (replacing its text): the status line, Date, the
// handler's fields (framing fields are the server's own and dropped; CR and LF cannot start a
// field of their own), the default fields, Content-Type for a body without one,
// Content-Length unless the status has no body, and Connection. A status outside 100..999 is
// written as 500, also into `response`.
void WriteHead(std::string& head, Response& response, const HeadOptions& options);

}  // namespace platform::http::detail
