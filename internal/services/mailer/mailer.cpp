/*
 * Sends plain-text mail over SMTP with LOGIN authentication, or does nothing when the settings are
 * incomplete. Init makes that choice once and returns either a disabled mailer or one holding
 * trimmed copies of the settings, so later changes to the environment do not reach it. Each Send
 * composes the whole message and creates its own authentication object, whose Start and Next then
 * answer the server.
 */
#include "internal/services/mailer/mailer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace blog::services::mailer {

namespace {

using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Some non-blank character exists by now, so the second search cannot fail. For " a b " the
  // bounds are 1 and 3, which gives a length of 3.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The challenge text is the server's; control bytes in it are escaped so that the error
// stays one printable line.
std::string Printable(std::string_view text) {
  // A line feed becomes the four characters \x0a. Bytes from 0x80 up pass unchanged, so UTF-8 text
  // stays readable.
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// LOGIN: the server asks for the user name and then the password, each in a challenge of
// its own; the answers are the bare texts (the client Base64-encodes them).
class mailerAuth final : public platform::smtp::Auth {
 public:
  mailerAuth(std::string username, std::string password)
      : username(std::move(username)), password(std::move(password)) {}

  Result<platform::smtp::AuthStart> Start(const platform::smtp::ServerInfo& server) override {
    // Credentials go out in clear text unless TLS protects them; only a loopback server
    // may see them that way.
    static constexpr std::array<std::string_view, 3> kLoopback = {"localhost", "127.0.0.1", "::1"};
    if (!server.tls &&
        std::find(kLoopback.begin(), kLoopback.end(), server.name) == kLoopback.end()) {
      return Fail("unencrypted connection");
    }
    // No first answer goes with the mechanism name, so both credentials are left to Next.
    return platform::smtp::AuthStart{"LOGIN", std::nullopt};
  }

  // Prompts are normalised before they are compared: blanks trimmed, one trailing colon dropped,
  // letters lowered, so "Username:" matches "username". The object keeps no count of steps; the
  // prompt alone decides which credential is returned. Any other prompt is an error that quotes
  // the normalised text.
  Result<std::optional<std::string>> Next(std::string_view challenge, bool more) override {
    std::string text(TrimSpace(challenge));
    if (!text.empty() && text.back() == ':') text.pop_back();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Once the server expects nothing more, there is no answer to give, whatever the last text
    // says.
    if (!more) return std::nullopt;
    if (text == "username") return username;
    if (text == "password") return password;
    return Fail(platform::error::Errorf("unexpected server challenge: %s", Printable(text)));
  }

 private:
  std::string username;
  std::string password;
};

class mailer final : public interfaces::Mailer {
 public:
  // A disabled sender.
  mailer() = default;
  mailer(std::string host, std::string port, std::string user, std::string password,
         platform::smtp::Options options)
      : isEnabled(true),
        host(std::move(host)),
        port(std::move(port)),
        user(std::move(user)),
        password(std::move(password)),
        options(std::move(options)) {}

  Status Send(const platform::async::Context& ctx, std::string_view to, std::string_view subject,
              std::string_view body) const override {
    // A disabled mailer reports success, so callers need no check of their own but cannot tell
    // this from a delivery.
    if (!isEnabled) return {};
    std::string message;
    // The header names, line ends and content type take 71 bytes, so 80 spare ones let the message
    // be built without growing the string.
    message.reserve(to.size() + user.size() + subject.size() + body.size() + 80);
    message.append("To: ").append(to).append("\r\n");
    message.append("From: ").append(user).append("\r\n");
    message.append("Subject: ").append(subject).append("\r\n");
    message.append("Content-Type: text/plain; charset=\"UTF-8\"");
    message.append("\n\r\n");
    message.append(body).append("\r\n");
    // `user` serves as both login name and sender address. The object is owned here and has to
    // outlive SendMail, which gets a bare pointer to it.
    auto auth = GetMailerAuth(user, password);
    const std::string recipients[] = {std::string(to)};
    return platform::smtp::SendMail(ctx, host + ":" + port, auth.get(), user, recipients, message,
                                    options);
  }

 private:
  bool isEnabled = false;
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  platform::smtp::Options options;
};

}  // namespace

std::unique_ptr<platform::smtp::Auth> GetMailerAuth(std::string username, std::string password) {
  return std::make_unique<mailerAuth>(std::move(username), std::move(password));
}

// All four settings are required, and one made up only of blanks counts as missing.
bool IsEnabled(const interfaces::Env& env) {
  return !TrimSpace(env.GetSMTPHost()).empty() && !TrimSpace(env.GetSMTPPort()).empty() &&
         !TrimSpace(env.GetSMTPUser()).empty() && !TrimSpace(env.GetSMTPPassword()).empty();
}

Result<std::shared_ptr<interfaces::Mailer>> Init(
    const std::shared_ptr<const interfaces::Env>& env) {
  return Init(env, platform::smtp::Options{});
}

Result<std::shared_ptr<interfaces::Mailer>> Init(const std::shared_ptr<const interfaces::Env>& env,
                                                 platform::smtp::Options options) {
  if (env == nullptr) return Fail("mailer: no configuration");
  // Incomplete settings are not an error: the caller gets a working object whose Send does
  // nothing. Only a null `env` fails.
  if (!IsEnabled(*env)) return std::make_shared<mailer>();
  // Trimmed just as in IsEnabled, so what was found non-empty there is what gets used.
  std::string host(TrimSpace(env->GetSMTPHost()));
  std::string port(TrimSpace(env->GetSMTPPort()));
  std::string user(TrimSpace(env->GetSMTPUser()));
  std::string password(TrimSpace(env->GetSMTPPassword()));
  return std::make_shared<mailer>(std::move(host), std::move(port), std::move(user),
                                  std::move(password), std::move(options));
}

}  // namespace blog::services::mailer
