// The router's walk through the layers and the error rules around it.
#include "platform/http/exchange.h"

#include <cstdint>
#include <utility>

#include "platform/http/catch_failures.h"
#include "platform/http/form.h"

namespace platform::http {

using platform::error::Error;
using platform::error::Status;

const Error& ErrNotFound() {
  static const Error error("Not Found", 404);
  return error;
}

const Error& ErrNotUTF8() {
  static const Error error("form value is not UTF-8 text", 400);
  return error;
}

Error NewError(int code, std::string message) {
  return Error(std::move(message), code);
}

namespace detail {

namespace {

// Fields a connection keeps room for between requests; a form with many more gives its
// vector back instead of holding it for as long as the connection lives.
constexpr std::size_t kKeptFields = 64;

void ClearValues(FormValues& values) {
  if (values.capacity() > kKeptFields) {
    FormValues().swap(values);
  } else {
    values.clear();
  }
}

}  // namespace

void Exchange::Begin(const void* yield_context) {
  yield = yield_context;
  body_source = nullptr;
  read_error.reset();
  response.Clear();
  method_bit = MethodBitOf(request.method);
  layer = app->layers.size();
  handler = 0;
  started = false;
  route_label = {};
  params.clear();
  locals.clear();
  query_parsed = body_parsed = false;
  ClearValues(query_values);
  ClearValues(body_values);
  body_error.reset();
  keep.kept = nullptr;
  keep.owner.reset();
}

void Exchange::Dispatch() {
  Status status = CatchFailures([&] { return Next(); });
  // A request whose client went away was cancelled: its error is most likely the
  // cancellation itself, and there is nobody to show a page to (nor a reason to mail one).
  if (peer_gone && *peer_gone) return;
  if (read_error) {
    // The handlers saw no body (or an empty one) and may have answered as if there were
    // none: the answer is the reading's failure instead.
    response.status_set = false;
    response.SetBody({});
    response.headers.Remove("Location");
    HandleError(*read_error);
    return;
  }
  if (!status) HandleError(status.error());
}

void Exchange::HandleError(const Error& error) {
  // A failure never goes out as a success: unless the handler chose a status, the status is
  // the error's code.
  if (!response.status_set) response.status = platform::error::CodeOf(error).value_or(500);
  Status handled = CatchFailures([&]() -> Status {
    if (app->config.error_handler) return app->config.error_handler(ctx, error);
    response.SetBody(error.Text());
    response.headers.Set("Content-Type", "text/plain; charset=utf-8");
    return {};
  });
  if (!handled) {
    response.status = 500;
    if (response.Body().empty()) {
      response.SetBody("Internal Server Error");
      response.headers.Set("Content-Type", "text/plain; charset=utf-8");
    }
  }
}

Status Exchange::Next() {
  const auto& layers = app->layers;
  if (started && layer < layers.size() && handler + 1 < layers[layer].handlers.size()) {
    ++handler;
    return layers[layer].handlers[handler](ctx);
  }
  std::size_t i = started ? layer + 1 : 0;
  started = true;
  const std::string_view path = request.Path();
  for (; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    if (l.handlers.empty()) continue;
    if (l.is_use) {
      if (!l.prefix->Covers(path)) continue;
    } else {
      if (!(l.methods & method_bit)) continue;
      params.clear();
      if (!l.pattern->Match(path, params)) continue;
      route_label = l.label;
    }
    layer = i;
    handler = 0;
    return l.handlers[0](ctx);
  }
  layer = layers.size();
  return platform::error::Fail(RouterError());
}

Error Exchange::RouterError() {
  // A path that routes know for other methods is a 405 with the methods they answer.
  std::uint16_t allowed = 0;
  Params scratch_params;
  const std::string_view path = request.Path();
  for (const Layer& l : app->layers) {
    if (l.is_use || l.handlers.empty()) continue;
    scratch_params.clear();
    if (l.pattern->Match(path, scratch_params)) allowed |= l.methods;
  }
  if (allowed != 0 && !(allowed & method_bit)) {
    response.headers.Set("Allow", AllowText(allowed));
    return Error("Method Not Allowed", 405);
  }
  std::string text = "Cannot ";
  text += request.method;
  text += ' ';
  text += path;
  return Error(std::move(text), 404);
}

std::string_view Exchange::RouteLabel() const {
  if (!route_label.empty()) return route_label;
  // `layer` is the deepest layer the chain reached: the middleware that answered, or past
  // the end when the router found nothing.
  if (started && layer < app->layers.size()) return app->layers[layer].label;
  return kRouteUnmatched;
}

Status Exchange::EnsureBody() {
  if (body_source) {
    BodySource* source = std::exchange(body_source, nullptr);
    if (Status read = source->ReadBody(); !read) read_error = read.error();
  }
  if (read_error) return platform::error::Fail(*read_error);
  return {};
}

namespace {

void ReleaseText(std::string& text, std::size_t keep_bytes) {
  if (text.capacity() > keep_bytes) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

void ReleaseValues(FormValues& values, std::size_t keep_bytes) {
  std::size_t bytes = values.capacity() * sizeof(values[0]);
  for (const auto& [name, value] : values) bytes += name.capacity() + value.capacity();
  if (bytes > keep_bytes) {
    FormValues().swap(values);
  } else {
    values.clear();
  }
}

}  // namespace

void Response::Release(std::size_t keep_bytes) {
  shared_.reset();
  ReleaseText(owned_, keep_bytes);
}

void Exchange::Release(std::size_t keep_bytes) {
  ReleaseText(request.body, keep_bytes);
  ReleaseText(request.target, keep_bytes);
  response.Release(keep_bytes);
  ReleaseText(scratch, keep_bytes);
  request.headers.Release(keep_bytes);
  response.headers.Release(keep_bytes);
  ReleaseValues(query_values, keep_bytes);
  ReleaseValues(body_values, keep_bytes);
  locals.clear();
  params.clear();
}

const FormValues& Exchange::QueryValues() {
  if (!query_parsed) {
    query_parsed = true;
    // The query is bounded by the header limit; past the field limit its first fields count.
    (void)ParseURLEncoded(request.RawQuery(), query_values, app->config.limits.form_fields);
  }
  return query_values;
}

const FormValues& Exchange::BodyValues() {
  if (!body_parsed) {
    body_parsed = true;
    if (!EnsureBody()) return body_values;  // nothing read: no fields
    const std::string_view content_type = request.headers.Get("Content-Type");
    const std::string type = MediaType(content_type);
    const std::size_t max_fields = app->config.limits.form_fields;
    Status decoded;
    if (type == "application/x-www-form-urlencoded") {
      decoded = ParseURLEncoded(request.body, body_values, max_fields);
    } else if (type == "multipart/form-data") {
      decoded = ParseMultipart(request.body, MediaParam(content_type, "boundary"), body_values,
                               max_fields);
    }
    // An undecodable body reads as no fields for FormValue; BodyParser reports the error.
    if (!decoded) {
      body_error = decoded.error();
      ClearValues(body_values);
    }
  }
  return body_values;
}

}  // namespace detail
}  // namespace platform::http
