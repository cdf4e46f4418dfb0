/*
 * Turns the text of one result column into the value its destination asks for. ConvertColumn picks
 * the conversion by the pointer type held in the variant: nullable destinations are settled first,
 * then NULL is refused, then the text is parsed or stored. Timestamps go through ParseTimestamp,
 * whose helpers share one position that moves along the text, and which accepts the text only when
 * that position reaches its end.
 */
#include "platform/pg/scan.h"

#include <charconv>

namespace platform::pg {

using platform::error::Fail;
using platform::error::Quote;
using platform::error::Result;
using platform::error::Status;
using platform::time::Time;

namespace {

// Reads exactly `n` digits (n > 0) or, with n == 0, one or more digits.
bool Number(std::string_view s, std::size_t& pos, std::size_t n, std::int64_t& out) {
  const std::size_t start = pos;
  out = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && (n == 0 || pos - start < n)) {
    out = out * 10 + (s[pos] - '0');
    // The cap is tested after each digit, so the product above stays near one billion at most and
    // an accepted year fits the later cast to int.
    if (out > 100000000) return false;
    ++pos;
  }
  // Too few digits fail here: for n == 2, "3" followed by the end of the text leaves pos - start
  // at 1.
  return pos > start && (n == 0 || pos - start == n);
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// "+03", "-05:30", "+02:30:17" -> seconds east of UTC.
bool Offset(std::string_view s, std::size_t& pos, int& offset) {
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return false;
  const int sign = s[pos] == '-' ? -1 : 1;
  ++pos;
  std::int64_t h = 0, m = 0, sec = 0;
  if (!Number(s, pos, 2, h)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!Number(s, pos, 2, m)) return false;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!Number(s, pos, 2, sec)) return false;
    }
  }
  if (m > 59 || sec > 59) return false;
  // The sign covers the whole sum: "-05:30" gives -(18000 + 1800) = -19800.
  offset = sign * static_cast<int>(h * 3600 + m * 60 + sec);
  return true;
}

// "YYYY-MM-DD HH:MM:SS" at the start of `s`, the form of every four-digit year: the
// fields read at their fixed places. False for any other start (the general reading decides).
bool FixedDateTime(std::string_view s, std::int64_t (&fields)[6]) {
  static constexpr char kLayout[] = "dddd-dd-dd dd:dd:dd";
  // sizeof counts the terminating NUL, so the length needed is 19, the position ParseTimestamp
  // continues from.
  if (s.size() < sizeof kLayout - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kLayout; ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kLayout[i] == 'd' ? !digit : s[i] != kLayout[i]) return false;
  }
  const auto two = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  fields[0] = two(0) * 100 + two(2);
  fields[1] = two(5);
  fields[2] = two(8);
  fields[3] = two(11);
  fields[4] = two(14);
  fields[5] = two(17);
  return true;
}

}  // namespace

Result<Time> ParseTimestamp(std::string_view s) {
  auto bad = [&] { return Fail("parsing timestamp " + Quote(s) + ": unexpected format"); };
  std::size_t pos = 0;
  std::int64_t year, month, day, hour, minute, second, micros = 0;
  // A failed fixed reading leaves pos at 0, so the general one starts afresh. "12024-07-04 ..."
  // gets there because its fifth character is a digit, not '-'.
  if (std::int64_t f[6]; FixedDateTime(s, f)) {
    year = f[0], month = f[1], day = f[2], hour = f[3], minute = f[4], second = f[5];
    pos = 19;
  } else if (!Number(s, pos, 0, year) || pos < 4 || !Expect(s, pos, '-') ||
             !Number(s, pos, 2, month) || !Expect(s, pos, '-') || !Number(s, pos, 2, day) ||
             !Expect(s, pos, ' ') || !Number(s, pos, 2, hour) || !Expect(s, pos, ':') ||
             !Number(s, pos, 2, minute) || !Expect(s, pos, ':') || !Number(s, pos, 2, second)) {
    return bad();
  }
  // Hour 24 and second 60 pass, and the sum below carries them over: 23:59:60 is 82800 + 3540 + 60
  // = 86400 seconds, midnight of the next day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 60) {
    return bad();
  }
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // Each digit is worth a tenth of the one before: ".5" gives 500000 microseconds and ".000123"
    // gives 123. After six digits the scale is 0, and the length check below rejects a longer
    // fraction.
    std::int64_t scale = 100000;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      micros += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start || pos - start > 6) return bad();
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-') && !Offset(s, pos, offset)) return bad();
  if (s.substr(pos) == " BC") {
    year = 1 - year;  // 1 BC is year 0 of the proleptic Gregorian calendar
    pos = s.size();
  }
  if (pos != s.size()) return bad();
  const std::int64_t local =
      platform::time::DaysFromCivil(static_cast<int>(year), static_cast<int>(month),
                                    static_cast<int>(day)) *
          86400 +
      hour * 3600 + minute * 60 + second;
  // Local time east of UTC runs ahead, so the offset is subtracted: 00:30 at +03 is 21:30 UTC on
  // the day before. The fraction is added even when the seconds are negative, since it counts
  // forward from the whole second.
  return Time(Time::Instant{std::chrono::microseconds{(local - offset) * 1000000 + micros}},
              offset);
}

Status ConvertColumn(const char* value, std::size_t length, Dest dest) {
  // The two optional kinds come before the NULL check because they alone can hold NULL; an empty
  // text still gives them a value.
  if (auto* p = std::get_if<std::optional<std::string>*>(&dest)) {
    if (value == nullptr) {
      (*p)->reset();
    } else {
      (*p)->emplace(value, length);
    }
    return {};
  }
  if (auto* p = std::get_if<std::optional<std::string_view>*>(&dest)) {
    if (value == nullptr) {
      (*p)->reset();
    } else {
      (*p)->emplace(value, length);
    }
    return {};
  }
  // Indexed by dest.index(), so the order must follow the alternatives of Dest. The blank entries
  // belong to the optional kinds, which have returned by now.
  static constexpr const char* kTypeNames[] = {"int64",     "string", "", "bool",
                                               "time.Time", "string", ""};
  if (value == nullptr) {
    return Fail(std::string("converting NULL to ") + kTypeNames[dest.index()] + " is unsupported");
  }
  const std::string_view text(value, length);
  auto cannot = [&](const char* type) {
    return Fail("converting " + Quote(text) + " to " + type + ": invalid syntax");
  };
  if (auto* p = std::get_if<std::int64_t*>(&dest)) {
    std::int64_t n = 0;
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only the
    // end check rejects it. Overflow comes back in ec. Parsing into a local leaves the destination
    // untouched on failure.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return cannot("int64");
    **p = n;
  } else if (auto* p = std::get_if<std::string*>(&dest)) {
    (*p)->assign(text);
  } else if (auto* p = std::get_if<std::string_view*>(&dest)) {
    **p = text;
  } else if (auto* p = std::get_if<bool*>(&dest)) {
    if (text == "t" || text == "true") {
      **p = true;
    } else if (text == "f" || text == "false") {
      **p = false;
    } else {
      return cannot("bool");
    }
  } else if (auto* p = std::get_if<Time*>(&dest)) {
    auto t = ParseTimestamp(text);
    // The parser's error already quotes the text, so it is passed on without the "converting"
    // prefix.
    if (!t) return Fail(t.error());
    **p = *t;
  }
  return {};
}

}  // namespace platform::pg
