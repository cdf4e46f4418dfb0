#pragma once
// The per-request context that handlers and middleware receive.
//
// A Ctx is made by the server for one request and lives until its response is written; it
// must not be kept, copied or used from another thread. Its text views (Method, Path,
// Params, Header, Body) stay valid until the handler chain returns.
//
// The body of a request sent with "Expect: 100-continue" is read only when a handler first
// asks for it (Body, FormValue, BodyParser): the client sends it after the interim
// "100 Continue", so middleware that refuses the request (a guard) is answered before any
// body is sent. When that late reading fails, BodyParser returns the error (code 400, 408,
// 413 or 503), Body is empty and FormValue finds nothing in the body; whatever the handler
// then answers, the response is that error's (through the error handler), and the
// connection closes. Handlers that act on a body should read it through BodyParser.

#include <any>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/http/handler.h"
#include "platform/http/kept_response.h"
#include "platform/record/fields.h"

namespace platform::tmpl {
class Value;
}  // namespace platform::tmpl

namespace platform::http {

namespace detail {
struct Exchange;
}  // namespace detail

class Ctx {
 public:
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  // ---- request ----

  // The method as sent ("GET", "PATCH", ...).
  std::string_view Method() const;
  // The path as sent, without the query; not percent-decoded. Empty for an unreadable request.
  std::string_view Path() const;
  // The raw text of the path parameter `name` of the matched route (":name" in the pattern),
  // not percent-decoded, letter case kept. Empty when the route has no such parameter.
  std::string_view Params(std::string_view name) const;
  // The query as sent, the text after the first '?' of the request target, not decoded;
  // empty when there is none.
  std::string_view RawQuery() const;
  // The first value of the query parameter `name`, percent-decoded ('+' is a blank), or
  // `fallback` when the query has none.
  std::string Query(std::string_view name, std::string_view fallback = {}) const;
  // The value of the request header `name` (letter case ignored), empty when absent.
  // Repeated headers give the first one.
  std::string_view Header(std::string_view name) const;
  // The address of this server that the request came in on, "ip:port" ("[::1]:8080" for
  // IPv6), read from the connection's socket on each call; empty when the request came from
  // no socket (handlers driven without one) or the system cannot tell.
  std::string LocalAddress() const;
  // The address of the client's end of the connection, the IP alone ("192.0.2.1", "::1"),
  // read from the socket on each call; empty when there is no socket or the system cannot
  // tell. Behind a reverse proxy it is the proxy's.
  std::string PeerAddress() const;
  // The request body as received (at most the body limit).
  std::string_view Body() const;
  // The first value of `name` from the query; else from a form-encoded or multipart body;
  // else `fallback`. Form names are compared ignoring letter case in the body.
  std::string FormValue(std::string_view name, std::string_view fallback = {}) const;

  // Fills `fields` from the body by its content type:
  //  - application/x-www-form-urlencoded and multipart/form-data: by form name, letter case
  //    ignored, other names ignored; a list field gets every value in order (an empty value
  //    adds an empty element); other fields take the last value, an empty one resets them
  //    (empty text, 0, false); a yes/no field reads "on", "1", "t", "true" (any of "T", "TRUE",
  //    "True") as yes and "0", "f", "false" (likewise) or an empty value as no; an integer
  //    field needs a decimal integer; a time field needs RFC 3339 text (empty is an error);
  //    fields not sent keep their values.
  //  - application/json: an object whose members are matched like form names; strings (read
  //    like form values), integers, booleans, arrays of strings (for list fields); null leaves
  //    the field as it is.
  //  - application/xml, text/xml: the root element's child elements, matched like form names.
  // Any other content type (or none): an error with code 422. A body that does not parse as
  // its type (a multipart body that breaks its boundary, JSON or XML that is not well-formed,
  // not an object): an error with code 400, the client's unreadable request (413 for too many
  // fields). A value of the wrong kind in a well-formed body: an error without a code (the
  // application's internal error) that names the form field.
  platform::error::Status BodyParser(std::span<const platform::record::FieldRef> fields);
  template <typename R>
  platform::error::Status BodyParser(R& record) {
    const std::vector<platform::record::FieldRef> fields = platform::record::Bind(record);
    return BodyParser(std::span<const platform::record::FieldRef>(fields));
  }

  // The context for database and mail calls made by this request: they suspend this
  // request's coroutine instead of blocking the thread. No deadline. Valid while the
  // handler runs.
  platform::async::Context Context() const;

  // Names this request in what the server reports about it (Served::route, for metrics and
  // access logs) in place of the matched route's pattern. `label` must be a fixed text that
  // lives as long as the server (a literal), never taken from the request: the number of
  // names must stay small.
  void SetRouteLabel(std::string_view label);

  // Values that middleware hands to later handlers (e.g. a checked token under "user").
  void SetLocal(std::string_view name, std::any value);
  // The value stored under `name`, or null.
  const std::any* Local(std::string_view name) const;

  // ---- chain ----

  // Runs the next matching middleware or route handler and returns its result. Past the last
  // one: the router's error (404 "Cannot GET /path", or 405 with an Allow header when the
  // path is known for other methods).
  platform::error::Status Next();

  // ---- response ----

  // Sets the status code (also marks the status as chosen by the handler).
  Ctx& SetStatus(int code);
  // The response status so far (200 unless set).
  int StatusCode() const;
  // Sets a response header, replacing any earlier value of that name.
  void SetHeader(std::string_view name, std::string_view value);
  // Appends `value` to the response header `name` as a comma-separated list (creates the
  // header when absent; a value already in the list is not repeated). For "Vary".
  void AppendHeader(std::string_view name, std::string_view value);
  // The response header `name` so far, empty when not set.
  std::string_view ResponseHeader(std::string_view name) const;
  // Replaces the response body. A non-empty `content_type` sets "Content-Type".
  platform::error::Status Send(std::string_view body, std::string_view content_type = {});
  // Makes `body` the response body without copying it: every connection that sends it writes
  // from the same bytes, which are held until the answer has been written. For bytes that
  // live in memory anyway (a cached page, a picture, a static file). A non-empty
  // `content_type` sets "Content-Type".
  platform::error::Status SendShared(std::shared_ptr<const std::string> body,
                                     std::string_view content_type = {});
  // The response body buffer, for code that writes into it directly (a shared body is copied
  // into it first).
  std::string& ResponseBody();
  // The response body as it stands, owned or shared; valid until the response changes.
  std::string_view ResponseBodyView() const;
  // Renders `name` with `data` inside `layout` through the application's views and makes it
  // the body with "text/html; charset=utf-8". The status is left as it is. On error nothing
  // is written and the error is "failed to render: %w".
  platform::error::Status Render(std::string_view name, const platform::tmpl::Value& data,
                                 std::string_view layout = {});
  // Status 302 with "Location: location", no body. Never fails.
  platform::error::Status Redirect(std::string_view location);
  // Back to a fresh response: status 200 (not chosen), no body, no content type and no
  // headers set so far (and no KeepResponse).
  void ResetResponse();

  // Asks the server to keep this answer's bytes in `kept` and to answer later plain requests
  // like this one with them, without running the handlers, while `owner` lives and until
  // `until` (see kept_response.h for which requests, and for what the caller promises).
  // `kept` must live as long as `owner` does. The last call of a request counts.
  void KeepResponse(KeptResponse& kept, const std::shared_ptr<const void>& owner,
                    std::chrono::system_clock::time_point until);

 private:
  friend struct detail::Exchange;
  explicit Ctx(detail::Exchange& exchange) : ex_(&exchange) {}
  detail::Exchange* ex_;
};

}  // namespace platform::http
