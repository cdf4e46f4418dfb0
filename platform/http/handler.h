#pragma once
// The handler types of the router and the framework's own error values.

#include <functional>

#include "platform/error/error.h"

namespace platform::http {

class Ctx;

// A request handler or middleware. A middleware passes the request on with `ctx.Next()`
// and usually returns what Next returned; a handler that answers does not call Next.
// Returning an error ends the request: the error goes to the application's error handler.
using Handler = std::function<platform::error::Status(Ctx&)>;

// The application-wide error handler; receives every error of a request (from handlers,
// middleware, the router and unreadable requests). Its own failure makes the response a
// 500 with the body "Internal Server Error" when the body is still empty.
using ErrorHandler = std::function<platform::error::Status(Ctx&, const platform::error::Error&)>;

// The framework's not-found error (code 404, text "Not Found"). Handlers return it for a
// missing page; compare with `==` or platform::error::Is.
const platform::error::Error& ErrNotFound();

// The body decoder's error for a form value that is not UTF-8 text (code 400). BodyParser
// returns an error with code 400 that names the field and wraps this one; tell it with
// platform::error::Is.
const platform::error::Error& ErrNotUTF8();

// A new framework error with an HTTP code and a message (new identity each call).
platform::error::Error NewError(int code, std::string message);

}  // namespace platform::http
