/*
 * Answers a scrape's Accept header with one of two text formats and writes metric families in it.
 * NegotiateFormat cuts the header at commas, lets ParseRange read each piece and keeps the best
 * q-value per format. An Exposition then grows a single string: Family stores the name and type
 * that later Value and Histogram calls rely on, so it has to come before their samples. Both write
 * their lines through Sample, and Take ends the text and hands it out.
 */
#include "platform/metrics/exposition.h"

#include <charconv>
#include <cmath>

namespace platform::metrics {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters alone, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend
// on the locale. Other bytes must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The q-value of a media range's parameters ("1" when absent; 0 for one that does not parse).
double QualityOf(std::string_view value) {
  double q = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
  // The number must fill the whole value: "0.5x" and an empty value both give 0, which
  // NegotiateFormat treats like a format that was not asked for.
  if (ec != std::errc() || end != value.data() + value.size() || q < 0) return 0;
  return std::min(q, 1.0);
}

// The views point into the header text handed to ParseRange, so a Range must not outlive it.
struct Range {
  std::string_view type;
  std::string_view version;
  double q = 1;
};

// Cuts the text after each ';' and reads one parameter per round. "text/plain;
// version=0.0.4;q=0.3" gives type "text/plain", version "0.0.4" and q 0.3. Of a repeated parameter
// the last one counts.
Range ParseRange(std::string_view text) {
  Range r;
  std::size_t semi = text.find(';');
  r.type = Trim(text.substr(0, semi));
  while (semi != std::string_view::npos) {
    text.remove_prefix(semi + 1);
    semi = text.find(';');
    const std::string_view param = text.substr(0, semi);
    const std::size_t eq = param.find('=');
    // `semi` has already moved to the next ';', so skipping a parameter without '=' still advances
    // the loop.
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(param.substr(0, eq));
    std::string_view value = Trim(param.substr(eq + 1));
    // The size check keeps a lone quote from passing as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (EqualFold(name, "q")) r.q = QualityOf(value);
    if (EqualFold(name, "version")) r.version = value;
  }
  return r;
}

// `quotes` is set for label values, which stand between quotes, and for OpenMetrics help texts.
// The text format's help keeps its quotes as they are.
void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

}  // namespace

std::optional<Format> NegotiateFormat(std::string_view accept) {
  double text_q = 0, open_q = 0;
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    const Range r = ParseRange(accept.substr(0, comma));
    // Several ranges may name the same format; the highest q-value stands, so 1 and 0.75 leave 1.
    if (EqualFold(r.type, "application/openmetrics-text")) open_q = std::max(open_q, r.q);
    if (EqualFold(r.type, "text/plain") && r.version == "0.0.4") text_q = std::max(text_q, r.q);
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  if (text_q <= 0 && open_q <= 0) return std::nullopt;
  return open_q > text_q ? Format::kOpenMetrics : Format::kText;
}

std::string_view ContentTypeOf(Format format) {
  return format == Format::kOpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string FormatValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Below 1e15 a whole double is exact and fits a long long, so the cast loses nothing. Negative
  // zero comes out as "0".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value)).ptr;
    return std::string(buf, end);
  }
  // Plain decimals where they stay short ("0.0001", not "1e-04"), exponents beyond.
  const double magnitude = std::fabs(value);
  const auto end = magnitude >= 1e-6 && magnitude < 1e15
                       ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr
                       : std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

void Exposition::Family(std::string_view name, Type type, std::string_view help) {
  family_ = name;
  type_ = type;
  // The text format names a counter by its samples; OpenMetrics by the family.
  std::string shown(name);
  // The suffix goes into the HELP and TYPE lines alone. family_ stays bare because Value adds
  // "_total" to the sample itself.
  if (type == Type::kCounter && format_ == Format::kText) shown += "_total";
  out_ += "# HELP ";
  out_ += shown;
  out_ += ' ';
  AppendEscaped(out_, help, format_ == Format::kOpenMetrics);
  out_ += "\n# TYPE ";
  out_ += shown;
  out_ += type == Type::kCounter ? " counter\n"
          : type == Type::kGauge ? " gauge\n"
                                 : " histogram\n";
}

// `extra` is written after the caller's labels, which puts "le" last in a bucket line. Without any
// label the braces are left out.
void Exposition::Sample(std::string_view suffix, std::span<const Label> labels, const Label* extra,
                        double value) {
  out_ += family_;
  out_ += suffix;
  if (!labels.empty() || extra != nullptr) {
    out_ += '{';
    bool first = true;
    auto add = [&](const Label& l) {
      if (!first) out_ += ',';
      first = false;
      out_ += l.first;
      out_ += "=\"";
      AppendEscaped(out_, l.second, true);
      out_ += '"';
    };
    for (const Label& l : labels) add(l);
    if (extra != nullptr) add(*extra);
    out_ += '}';
  }
  out_ += ' ';
  out_ += FormatValue(value);
  out_ += '\n';
}

void Exposition::Value(double value, std::span<const Label> labels) {
  Sample(type_ == Type::kCounter ? "_total" : "", labels, nullptr, value);
}

// Keeps a running sum over the buckets: bounds {0.5, 1} with counts {1, 0, 2} give 1 for "0.5", 1
// for "1.0" and 3 for "+Inf".
void Exposition::Histogram(std::span<const double> bounds, std::span<const std::uint64_t> counts,
                           double sum, std::span<const Label> labels) {
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i <= bounds.size(); ++i) {
    // The loop runs one step past the bounds for "+Inf". A count that was not handed in adds 0.
    cumulative += i < counts.size() ? counts[i] : 0;
    std::string le = i < bounds.size() ? FormatValue(bounds[i]) : "+Inf";
    // Whole bounds as floats ("1.0"), the form OpenMetrics calls canonical.
    if (i < bounds.size() && le.find_first_of(".e") == std::string::npos) le += ".0";
    // The label views `le`, which lives until the end of this round and so outlasts the Sample
    // call.
    const Label bound{"le", le};
    Sample("_bucket", labels, &bound, static_cast<double>(cumulative));
  }
  Sample("_sum", labels, nullptr, sum);
  // The same total as the "+Inf" bucket, so the two agree.
  Sample("_count", labels, nullptr, static_cast<double>(cumulative));
}

std::string Exposition::Take() {
  // "# EOF" has to be the last line, so Take comes after all families are written.
  if (format_ == Format::kOpenMetrics) out_ += "# EOF\n";
  return std::move(out_);
}

}  // namespace platform::metrics
