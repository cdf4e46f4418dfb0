// Ctx: the handler's view of the exchange.
#include "platform/http/ctx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/http/body_parser.h"
#include "platform/http/exchange.h"
#include "platform/http/form.h"

namespace platform::http {

using platform::error::Error;
using platform::error::Status;

std::string_view Ctx::Method() const {
  return ex_->request.method;
}
std::string_view Ctx::Path() const {
  return ex_->request.Path();
}

std::string_view Ctx::RawQuery() const {
  return ex_->request.RawQuery();
}

// A linear search over the parameters that Exchange::Next collected while matching. Next clears
// them before it tries each further route, so a middleware that calls this after Next may see
// another route's set, or none.
std::string_view Ctx::Params(std::string_view name) const {
  for (const auto& [key, value] : ex_->params) {
    if (key == name) return value;
  }
  return {};
}

// QueryValues decodes the query on its first call and keeps the list, so later lookups only search
// it. Names must match exactly here, letter case included.
std::string Ctx::Query(std::string_view name, std::string_view fallback) const {
  for (const auto& [key, value] : ex_->QueryValues()) {
    if (key == name) return value;
  }
  return std::string(fallback);
}

std::string_view Ctx::Header(std::string_view name) const {
  return ex_->request.headers.Get(name);
}

std::string_view Ctx::Body() const {
  // May suspend in the late read. A failure is remembered in read_error, and Dispatch then
  // replaces whatever the handler answered.
  if (!ex_->EnsureBody()) return {};
  return ex_->request.body;
}

// The query wins even when its value is empty: "?a=" with a body of "a=1" gives "", not "1".
std::string Ctx::FormValue(std::string_view name, std::string_view fallback) const {
  for (const auto& [key, value] : ex_->QueryValues()) {
    if (key == name) return value;
  }
  for (const auto& [key, value] : ex_->BodyValues()) {
    if (detail::EqualFold(key, name)) return value;
  }
  return std::string(fallback);
}

Status Ctx::BodyParser(std::span<const platform::record::FieldRef> fields) {
  // The body must be read before its type is looked at, since a failed read has to be returned
  // with its own code and not as a decoding error.
  if (Status read = ex_->EnsureBody(); !read) return read;
  const std::string type = detail::MediaType(ex_->request.headers.Get("Content-Type"));
  if (type == "application/x-www-form-urlencoded" || type == "multipart/form-data") {
    // The same decoding FormValue reads, so that a malformed body is reported, not empty.
    const detail::FormValues& values = ex_->BodyValues();
    // A body that breaks its own form is the client's fault (400), unless it says otherwise.
    if (ex_->body_error) {
      const platform::error::Error& error = *ex_->body_error;
      // An error that carries a code, such as 413, passes unchanged; one without a code would
      // otherwise end as a 500 in HandleError.
      return platform::error::Fail(error.Code() ? error : platform::error::WithCode(error, 400));
    }
    return detail::FillFromForm(fields, values);
  }
  if (type == "application/json") return detail::FillFromJSON(fields, ex_->request.body);
  if (type == "application/xml" || type == "text/xml") {
    return detail::FillFromXML(fields, ex_->request.body, ex_->app->config.limits.form_fields);
  }
  return platform::error::Fail(Error("Unprocessable Entity", 422));
}

platform::async::Context Ctx::Context() const {
  // Without a coroutine to suspend, the background context is used.
  return ex_->yield ? platform::async::Context::FromNative(ex_->yield)
                    : platform::async::Context::Background();
}

// Next writes the route's own label when it matches one, so a label set by a middleware before
// Next is overwritten; set it in the route's handler or after Next.
void Ctx::SetRouteLabel(std::string_view label) {
  ex_->route_label = label;
}

void Ctx::SetLocal(std::string_view name, std::any value) {
  for (auto& [key, stored] : ex_->locals) {
    if (key == name) {
      // Assigned in place, so each name has one entry, and a pointer obtained earlier from Local
      // shows the new value.
      stored = std::move(value);
      return;
    }
  }
  ex_->locals.emplace_back(std::string(name), std::move(value));
}

const std::any* Ctx::Local(std::string_view name) const {
  for (const auto& [key, stored] : ex_->locals) {
    if (key == name) return &stored;
  }
  return nullptr;
}

// The position in the chain lives in the exchange and only moves forward: a second call from the
// same handler goes on after the last handler reached and does not run the earlier ones again.
Status Ctx::Next() {
  return ex_->Next();
}

Ctx& Ctx::SetStatus(int code) {
  ex_->response.status = code;
  // HandleError keeps a status marked this way: after SetStatus(404), a returned error with code
  // 500 still goes out as 404.
  ex_->response.status_set = true;
  return *this;
}

// When Next returns an error, its code is not in here yet; HandleError puts it in after the whole
// chain has returned.
int Ctx::StatusCode() const {
  return ex_->response.status;
}

void Ctx::SetHeader(std::string_view name, std::string_view value) {
  ex_->response.headers.Set(name, value);
}

// Pass one item at a time: a value with a comma in it equals no single item and would be added
// again on each call. With "Accept, Origin" stored, "origin" changes nothing and "Cookie" gives
// "Accept, Origin, Cookie".
void Ctx::AppendHeader(std::string_view name, std::string_view value) {
  std::string_view current = ex_->response.headers.Get(name);
  if (current.empty()) {
    ex_->response.headers.Set(name, value);
    return;
  }
  // Already listed? Compare item by item.
  std::string_view rest = current;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (detail::EqualFold(item, value)) return;
    // The last item has no comma; npos + 1 would wrap to 0 and repeat the same text forever.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  std::string joined(current);
  joined += ", ";
  joined += value;
  ex_->response.headers.Set(name, joined);
}

std::string_view Ctx::ResponseHeader(std::string_view name) const {
  return ex_->response.headers.Get(name);
}

Status Ctx::Send(std::string_view body, std::string_view content_type) {
  ex_->response.SetBody(body);
  // An empty type leaves an earlier Content-Type in place.
  if (!content_type.empty()) ex_->response.headers.Set("Content-Type", content_type);
  return {};
}

Status Ctx::SendShared(std::shared_ptr<const std::string> body, std::string_view content_type) {
  ex_->response.ShareBody(std::move(body));
  if (!content_type.empty()) ex_->response.headers.Set("Content-Type", content_type);
  return {};
}

std::string& Ctx::ResponseBody() {
  return ex_->response.OwnedBody();
}

std::string_view Ctx::ResponseBodyView() const {
  return ex_->response.Body();
}

Status Ctx::Render(std::string_view name, const platform::tmpl::Value& data,
                   std::string_view layout) {
  const auto& views = ex_->app->config.views;
  if (!views) {
    return platform::error::Fail(
        platform::error::Wrap("failed to render: %w", Error("no template engine configured")));
  }
  // The page is built in the scratch buffer, so a template that fails halfway leaves the response
  // body untouched.
  ex_->scratch.clear();
  if (auto st = views->Render(ex_->scratch, name, data, layout); !st) {
    return platform::error::Fail(platform::error::Wrap("failed to render: %w", st.error()));
  }
  ex_->response.SwapOwned(ex_->scratch);
  ex_->response.headers.Set("Content-Type", "text/html; charset=utf-8");
  return {};
}

Status Ctx::Redirect(std::string_view location) {
  ex_->response.headers.Set("Location", location);
  // Marks the status as chosen, so an error returned afterwards still goes out as 302.
  SetStatus(302);
  ex_->response.SetBody({});
  return {};
}

void Ctx::ResetResponse() {
  ex_->response.Clear();
  // The request to keep the answer belongs to the discarded response and must go with it. Locals
  // and the route label stay.
  ex_->keep.kept = nullptr;
  ex_->keep.owner.reset();
}

void Ctx::KeepResponse(KeptResponse& kept, const std::shared_ptr<const void>& owner,
                       std::chrono::system_clock::time_point until) {
  ex_->keep.kept = &kept;
  ex_->keep.owner = owner;
  ex_->keep.until = until;
}

namespace {

// An address as text: the IP alone, or "ip:port" ("[::1]:8080" for IPv6) with `with_port`.
std::string AddressText(const sockaddr_storage& address, bool with_port) {
  // The IPv6 length also holds any IPv4 text.
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return {};
    return with_port ? std::string(text) + ":" + std::to_string(ntohs(v4->sin_port)) : text;
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return {};
    // The brackets keep the address's own colons apart from the one before the port.
    return with_port ? "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port)) : text;
  }
  // Other families, such as Unix sockets, have no IP to show.
  return {};
}

}  // namespace

std::string Ctx::LocalAddress() const {
  if (ex_->socket < 0) return {};
  sockaddr_storage address{};
  // In: the room available; out: the length written. sockaddr_storage is large enough for either
  // family.
  socklen_t size = sizeof address;
  if (::getsockname(ex_->socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return AddressText(address, true);
}

std::string Ctx::PeerAddress() const {
  if (ex_->socket < 0) return {};
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  // Fails once the socket is no longer connected, which gives an empty text.
  if (::getpeername(ex_->socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return AddressText(address, false);
}

}  // namespace platform::http
