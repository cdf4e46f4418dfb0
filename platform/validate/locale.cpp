/*
 * Turns number texts into a sign, whole digits and fraction digits, chooses a Russian plural class
 * from them and writes them with a locale's symbols. ParseDecimal or DecimalOf builds the Decimal;
 * a Locale then hands it to its cardinal function or to FormatNumber. The digits stay text along
 * the whole path, so a number's length is not bound by an integer type.
 */
#include "platform/validate/locale.h"

namespace platform::validate {
namespace {

// Refusing empty input is what makes ParseDecimal reject "", "-", "1." and ".5", where one side
// has no digits.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The whole part modulo 10 and modulo 100, from its last two digits: the whole part may be
// longer than any integer type.
int LastDigits(const std::string& whole, int count) {
  int value = 0;
  // For "1001" and count 2, from is 2 and the digits "01" give 1; a shorter whole part is read
  // from its start.
  const std::size_t from =
      whole.size() > static_cast<std::size_t>(count) ? whole.size() - count : 0;
  for (std::size_t i = from; i < whole.size(); ++i) value = value * 10 + (whole[i] - '0');
  return value;
}

}  // namespace

platform::error::Result<Decimal> ParseDecimal(std::string_view text) {
  Decimal out;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '-') {
    out.negative = true;
    rest.remove_prefix(1);
  }
  std::string_view whole = rest;
  std::string_view fraction;
  bool has_point = false;
  // Splits at the first point, so "1.2.3" leaves "2.3" as the fraction, which AllDigits refuses.
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
    whole = rest.substr(0, dot);
    fraction = rest.substr(dot + 1);
    // Tells "1." from "1": both have an empty fraction, but only the first is an error.
    has_point = true;
  }
  if (!AllDigits(whole) || (has_point && !AllDigits(fraction))) {
    return platform::error::Fail(
        platform::error::Errorf("not a decimal number: %s", platform::error::Quote(text)));
  }
  // "007" becomes "7"; when there are only zeros nothing is found and a single "0" is kept.
  const auto first = whole.find_first_not_of('0');
  out.whole = first == std::string_view::npos ? "0" : std::string(whole.substr(first));
  out.fraction = std::string(fraction);
  return out;
}

Decimal DecimalOf(std::int64_t n) {
  Decimal out;
  out.negative = n < 0;
  // Negate in unsigned arithmetic so the smallest int64 does not overflow.
  std::uint64_t magnitude = out.negative ? 0 - static_cast<std::uint64_t>(n) : n;
  out.whole = std::to_string(magnitude);
  return out;
}

std::string_view PluralName(PluralClass c) {
  switch (c) {
    case PluralClass::kZero:
      return "zero";
    case PluralClass::kOne:
      return "one";
    case PluralClass::kTwo:
      return "two";
    case PluralClass::kFew:
      return "few";
    case PluralClass::kMany:
      return "many";
    case PluralClass::kOther:
      return "other";
  }
  return "other";
}

std::string Locale::FormatNumber(const Decimal& n) const {
  std::string out;
  if (n.negative) out += minus;
  const std::size_t len = n.whole.size();
  // For "12345" the separator goes in at i = 2, where 5 - 2 = 3 digits remain. The i > 0 test
  // keeps "123456" from starting with one.
  for (std::size_t i = 0; i < len; ++i) {
    // A separator goes before every digit that starts a group of three counted from the right.
    if (len > group_above && i > 0 && (len - i) % 3 == 0) out += group_separator;
    out += n.whole[i];
  }
  if (!n.fraction.empty()) {
    out += decimal_mark;
    out += n.fraction;
  }
  return out;
}

// The sign plays no part, so -1 is classed like 1.
PluralClass RussianCardinal(const Decimal& n) {
  if (!n.fraction.empty()) return PluralClass::kOther;
  const int mod10 = LastDigits(n.whole, 1);
  const int mod100 = LastDigits(n.whole, 2);
  // 21 gives mod10 = 1 and mod100 = 21, so kOne; 11 and 111 fail the second test and fall through
  // to kMany.
  if (mod10 == 1 && mod100 != 11) return PluralClass::kOne;
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralClass::kFew;
  if (mod10 == 0 || (mod10 >= 5 && mod10 <= 9) || (mod100 >= 11 && mod100 <= 14)) {
    return PluralClass::kMany;
  }
  return PluralClass::kOther;  // not reached for v = 0: every whole number is one, few or many
}

Locale Russian() {
  // Designated initializers must follow the order in which Locale declares its fields.
  return Locale{
      .name = "ru",
      .cardinals = {PluralClass::kOne, PluralClass::kFew, PluralClass::kMany, PluralClass::kOther},
      .cardinal = &RussianCardinal,
      .decimal_mark = ",",
      .group_separator = "\u00A0",
      .group_above = 3,
      .minus = "-",
  };
}

}  // namespace platform::validate
