// Accept-Encoding: a list of codings, each with an optional weight ("br;q=1.0, gzip;q=0.5").
#include <optional>

#include "platform/compress/compress.h"

namespace platform::compress {

namespace {

// Removes spaces and tabs only. The result is a view into the caller's text, not a copy.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds only `a`; `b` must already be lower case, as the literals in Negotiate are.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A weight as "q=" gives it: 0 to 1 with up to three decimals, in thousandths. Anything else
// is not a weight.
std::optional<int> Weight(std::string_view text) {
  // Five characters hold a digit, the point and three decimals, which also keeps `scale` from
  // reaching 0 while digits remain.
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (text[0] != '0' && text[0] != '1') return std::nullopt;
  int value = (text[0] - '0') * 1000;
  if (text.size() > 1) {
    if (text[1] != '.') return std::nullopt;
    // Each decimal is worth a tenth of the one before: "0.125" gives 100 + 20 + 5 = 125, and "0.5"
    // gives 500.
    int scale = 100;
    for (std::size_t i = 2; i < text.size(); ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value += (text[i] - '0') * scale;
    }
  }
  // Catches a leading 1 with decimals other than zero: "1.000" passes, "1.5" comes to 1500 and is
  // refused.
  if (value > 1000) return std::nullopt;
  return value;
}

}  // namespace

Encoding Negotiate(std::string_view accept_encoding) {
  // -1: not named. The weights of br, gzip and "*".
  int br = -1, gzip = -1, any = -1;
  std::string_view rest = accept_encoding;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // The npos case needs its own branch: npos + 1 wraps to 0, and the loop would read the same
    // item forever.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t semi = item.find(';');
    const std::string_view name = Trim(item.substr(0, semi));
    int weight = 1000;
    if (semi != std::string_view::npos) {
      const std::string_view param = Trim(item.substr(semi + 1));
      // The only parameter accepted is q, and one bad item discards the weights already read.
      if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') {
        return Encoding::kIdentity;
      }
      const std::optional<int> w = Weight(Trim(param.substr(2)));
      if (!w) return Encoding::kIdentity;
      weight = *w;
    }
    // A coding named twice keeps its last weight. Unknown and empty names fall through without
    // effect.
    if (IEquals(name, "br")) {
      br = weight;
    } else if (IEquals(name, "gzip") || IEquals(name, "x-gzip")) {
      gzip = weight;
    } else if (name == "*") {
      any = weight;
    }
  }
  // Only an unnamed coding takes the weight of "*"; an explicit 0 stays. "gzip;q=0, *" gives br
  // 1000 and gzip 0. Without "*" the value remains -1.
  if (br < 0) br = any;
  if (gzip < 0) gzip = any;
  if (br <= 0 && gzip <= 0) return Encoding::kIdentity;
  return br >= gzip ? Encoding::kBrotli : Encoding::kGzip;
}

}  // namespace platform::compress
