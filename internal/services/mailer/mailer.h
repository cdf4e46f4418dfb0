#pragma once
// The mail sender: one plain-text message to one recipient through the configured SMTP
// server, logged in with LOGIN. Without complete SMTP settings it is disabled and every send
// succeeds without connecting.

#include <memory>
#include <string>

#include "internal/interfaces/env.h"
#include "internal/interfaces/mailer.h"
#include "platform/error/error.h"
#include "platform/smtp/smtp.h"

namespace blog::services::mailer {

// Makes the sender from the SMTP host, port, user and password of `env`, each trimmed of
// blanks; enabled only when all four are non-empty. The sender copies what it needs and
// keeps no reference to `env`. The error is empty unless `env` is null. Called once, at
// start-up, on the main thread.
platform::error::Result<std::shared_ptr<interfaces::Mailer>> Init(
    const std::shared_ptr<const interfaces::Env>& env);

// The same, with SMTP client options of its own: tests use it for short time limits and a
// test CA. Init above uses the client's defaults (10 s to connect, 30 s in all).
platform::error::Result<std::shared_ptr<interfaces::Mailer>> Init(
    const std::shared_ptr<const interfaces::Env>& env, platform::smtp::Options options);

// Whether Init makes an enabled sender from `env`: all four SMTP settings non-empty once
// trimmed of blanks.
bool IsEnabled(const interfaces::Env& env);

// A new LOGIN authenticator answering with `username` and `password`.
//  Start: refuses, with the error "unencrypted connection", unless the conversation runs
//    over TLS or the server is "localhost", "127.0.0.1" or "::1"; otherwise mechanism
//    "LOGIN" with no initial response.
//  Next: with `more` false, nothing to send. Otherwise the challenge is trimmed, one
//    trailing colon dropped and lower-cased: "username" gets the user name, "password" the
//    password, anything else fails with "unexpected server challenge: %s".
std::unique_ptr<platform::smtp::Auth> GetMailerAuth(std::string username, std::string password);

}  // namespace blog::services::mailer
