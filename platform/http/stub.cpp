// Temporary definitions so dependants link while the server is being written.
#include "platform/http/app.h"
#include "platform/http/static_files.h"
#include "platform/http/test_client.h"

namespace platform::http {
using platform::error::Error;
using platform::error::Status;

// Supplies fixed-result bodies for the server, context and test client so that code calling them
// links. Request readers give empty views or the caller's fallback, setters drop their arguments,
// and starting the server or exchanging data with it fails with "not yet". Almost nothing is kept
// between calls, so a value that is set cannot be read back.
const Error& ErrNotFound() {
  static const Error e("Not Found", 404);
  return e;
}
// The parameters swap places here: Error takes the message first and the code second.
Error NewError(int code, std::string message) {
  return Error(std::move(message), code);
}

namespace detail {
struct Exchange {};
}  // namespace detail

std::string_view Ctx::Method() const {
  return {};
}
std::string_view Ctx::Path() const {
  return {};
}
std::string_view Ctx::OriginalURL() const {
  return {};
}
std::string_view Ctx::Params(std::string_view) const {
  return {};
}
// Answers as if the parameter were absent, copying the fallback into a string the caller owns.
std::string Ctx::Query(std::string_view, std::string_view f) const {
  return std::string(f);
}
std::string_view Ctx::Header(std::string_view) const {
  return {};
}
std::string_view Ctx::Body() const {
  return {};
}
std::string Ctx::FormValue(std::string_view, std::string_view f) const {
  return std::string(f);
}
// Returns a default Status without writing to the fields, so callers keep whatever values these
// held before.
Status Ctx::BodyParser(std::span<const platform::record::FieldRef>) {
  return {};
}
platform::async::Context Ctx::Context() const {
  return platform::async::Context::Background();
}
void Ctx::SetLocal(std::string_view, std::any) {}
// Null even straight after SetLocal with the same key, because that call discards the value;
// callers have to check before dereferencing.
const std::any* Ctx::Local(std::string_view) const {
  return nullptr;
}
Status Ctx::Next() {
  return {};
}
Ctx& Ctx::SetStatus(int) {
  return *this;
}
// Stays 200 whatever SetStatus was given.
int Ctx::StatusCode() const {
  return 200;
}
void Ctx::SetHeader(std::string_view, std::string_view) {}
void Ctx::AppendHeader(std::string_view, std::string_view) {}
std::string_view Ctx::ResponseHeader(std::string_view) const {
  return {};
}
Status Ctx::Send(std::string_view, std::string_view) {
  return {};
}
// A reference needs an object that outlives the call, hence the static. Every Ctx shares this one
// string, so text written through one is visible through another, and ResetResponse does not clear
// it.
std::string& Ctx::ResponseBody() {
  static std::string s;
  return s;
}
Status Ctx::Render(std::string_view, const platform::tmpl::Value&, std::string_view) {
  return {};
}
Status Ctx::Redirect(std::string_view) {
  return {};
}
void Ctx::ResetResponse() {}

struct App::State {};
Group& Group::AddUse(std::vector<Handler>) {
  return *this;
}
Group& Group::AddRoute(Methods, std::string_view, std::vector<Handler>) {
  return *this;
}
App::App(Config) : root_(*this, "") {}
App::~App() = default;
// The callback is dropped and never runs.
void App::Every(std::chrono::milliseconds, std::function<void()>) {}
Status App::Listen(std::string_view) {
  return platform::error::Fail("not yet");
}
Status App::Start(std::string_view) {
  return platform::error::Fail("not yet");
}
int App::Port() const {
  return 0;
}
void App::Stop() {}
void App::AddLayer(bool, int, std::string, std::vector<Handler>) {}

// Ignores the configuration and passes each request on, as if no file were ever found.
Handler Static(StaticConfig) {
  return [](Ctx& c) { return c.Next(); };
}
std::string_view ContentTypeFor(std::string_view) {
  return "application/octet-stream";
}

namespace testing {
std::string Response::Header(std::string_view) const {
  return {};
}
bool Response::HasHeader(std::string_view) const {
  return false;
}
platform::error::Result<Connection> Connection::Open(int, std::chrono::milliseconds) {
  return platform::error::Fail("not yet");
}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;
platform::error::Result<Response> Connection::Do(const Request&) {
  return platform::error::Fail("not yet");
}
// Reports no error although nothing is sent; a caller that writes and then reads meets the failure
// at Read.
Status Connection::Write(std::string_view) {
  return {};
}
platform::error::Result<Response> Connection::Read(bool) {
  return platform::error::Fail("not yet");
}
// Answers true at once, so a caller waiting for the peer to close does not block.
bool Connection::ClosedByPeer() {
  return true;
}
platform::error::Result<Response> Do(int, const Request&) {
  return platform::error::Fail("not yet");
}
platform::error::Result<Response> Get(int, std::string_view,
                                      std::vector<std::pair<std::string, std::string>>) {
  return platform::error::Fail("not yet");
}
}  // namespace testing
}  // namespace platform::http
