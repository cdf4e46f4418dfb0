/*
 * Builds errors as constant, shared data blocks linked through their causes, and answers questions
 * by walking those links from the outermost error inwards. Making, wrapping or recoding an error
 * allocates a new block and leaves the old one untouched, which is what keeps existing copies
 * valid.
 */
#include "platform/error/error.h"

#include <algorithm>
#include <cstdio>

namespace platform::error {

Error::Error(std::string text)
    : data_(std::make_shared<const Data>(
          Data{std::move(text), std::nullopt, nullptr, nullptr, nullptr})) {}

Error::Error(std::string text, int http_code)
    : data_(std::make_shared<const Data>(
          Data{std::move(text), http_code, nullptr, nullptr, nullptr})) {}

namespace {

// Replaces the first occurrence of any of `verbs` in `format` with `text`; appends
// ": text" when the format has none of them.
std::string Substitute(std::string_view format, std::string_view text,
                       std::initializer_list<std::string_view> verbs) {
  size_t best = std::string_view::npos;
  // npos is the largest size_t, so a verb that is absent never wins the minimum.
  for (auto verb : verbs) best = std::min(best, format.find(verb));
  std::string out;
  if (best == std::string_view::npos) {
    out.append(format).append(": ").append(text);
  } else {
    // Skips two characters because the verbs passed in here ("%w", "%s", "%v") are two long; a
    // longer verb would leave its end in the text.
    out.append(format.substr(0, best)).append(text).append(format.substr(best + 2));
  }
  return out;
}

}  // namespace

Error Wrap(std::string_view format, const Error& cause) {
  // The cause's block is shared, not copied, so Is can still find it by address. Code and details
  // stay empty here; CodeOf and DetailOf reach them through the link.
  return Error(std::make_shared<const Error::Data>(Error::Data{
      Substitute(format, cause.Text(), {"%w"}), std::nullopt, cause.data_, nullptr, nullptr}));
}

Error WithCode(const Error& error, int http_code) {
  // The details stay: they describe the same failure.
  return Error(std::make_shared<const Error::Data>(Error::Data{
      error.Text(), http_code, error.data_->cause, error.data_->detail, error.data_->detail_type}));
}

Error Errorf(std::string_view format, std::string_view text) {
  return Error(Substitute(format, text, {"%s", "%v"}));
}

bool Is(const Error& error, const Error& target) {
  for (auto d = error.data_.get(); d != nullptr; d = d->cause.get()) {
    if (d == target.data_.get()) return true;
  }
  return false;
}

std::optional<int> CodeOf(const Error& error) {
  for (auto d = error.data_.get(); d != nullptr; d = d->cause.get()) {
    // The outermost code wins: a wrapper given 404 hides a 500 beneath it.
    if (d->code) return d->code;
  }
  return std::nullopt;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and pass for control characters
  // below 0x20.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Room for four characters and the final NUL: byte 1 becomes \x01.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace platform::error
