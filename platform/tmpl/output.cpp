#include "platform/tmpl/output.h"

#include <algorithm>

namespace platform::tmpl::detail {

Output::Output(std::string& out) : out_(out) {
  Resume();
}

void Output::Resume() {
  const std::size_t at = out_.size();
  // The whole capacity becomes the string's size without being written: the cursor writes it.
  out_.resize_and_overwrite(out_.capacity(), [](char*, std::size_t n) { return n; });
  w = out_.data() + at;
  end = out_.data() + out_.size();
}

char* Output::Grow(char* at, std::size_t n) {
  const auto used = static_cast<std::size_t>(at - out_.data());
  out_.resize(used);
  out_.reserve(std::max(used + n, 2 * out_.capacity()));
  Resume();
  return w;
}

}  // namespace platform::tmpl::detail
