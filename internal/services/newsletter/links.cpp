/*
 * Makes and checks the newsletter's links. Confirmation tokens are checked for shape alone, while
 * a leaving code proves itself: LeaveID parses the number in front, signs it again through
 * LeaveCode and compares the whole text.
 */
#include "internal/services/newsletter/links.h"

#include <charconv>

#include "platform/digest/sha256.h"

namespace blog::services::newsletter {

namespace {

constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kSignatureDigits = 32;

bool IsLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string NewToken() {
  return platform::digest::RandomHex(kTokenBytes);
}

bool IsToken(std::string_view text) {
  return text.size() == 2 * kTokenBytes && IsLowerHex(text);
}

std::string Links::ConfirmURL(std::string_view token) const {
  return origin_ + "/subscribe/confirm/" + std::string(token);
}

std::string Links::LeaveCode(std::int64_t id) const {
  const std::string number = std::to_string(id);
  return number + "-" +
         platform::digest::HMACSHA256Hex(secret_, "leave:" + number).substr(0, kSignatureDigits);
}

std::string Links::LeaveURL(std::int64_t id) const {
  return origin_ + "/unsubscribe/" + LeaveCode(id);
}

std::optional<std::int64_t> Links::LeaveID(std::string_view code) const {
  const std::size_t dash = code.find('-');
  // The largest 64-bit id has 19 digits. A dash in front is refused here, so no minus sign reaches
  // the parser.
  if (dash == std::string_view::npos || dash == 0 || dash > 19) return std::nullopt;
  const std::string digits(code.substr(0, dash));
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.c_str(), digits.c_str() + digits.size(), id);
  // Nineteen digits can still overflow, as 9999999999999999999 does; from_chars then reports an
  // error. The end check refuses trailing characters such as those in "42x".
  if (ec != std::errc() || end != digits.c_str() + digits.size() || id <= 0) return std::nullopt;
  // The id's own digits, as LeaveCode writes them: "007-…" is no code.
  if (std::to_string(id) != digits) return std::nullopt;
  if (!platform::digest::SameInConstantTime(code, LeaveCode(id))) return std::nullopt;
  return id;
}

}  // namespace blog::services::newsletter
