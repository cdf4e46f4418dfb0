#pragma once
// Locale data for message formatting: the cardinal plural rule and the number symbols of a
// language. Numbers are handled as decimal texts (whole digits and fraction digits) rather
// than floating point, so "2.50" keeps its two fraction digits for both the plural rule and
// the written form. Locale values are immutable after construction and safe to share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::validate {

// A decimal number as written: sign, whole digits (no leading zeros except a lone "0") and
// fraction digits exactly as given ("2.50" keeps "50").
struct Decimal {
  bool negative = false;
  std::string whole = "0";
  std::string fraction;
};

// Parses "[-]digits[.digits]"; nothing else may surround it. Errors quote the text.
platform::error::Result<Decimal> ParseDecimal(std::string_view text);

// The number `n` without fraction digits.
Decimal DecimalOf(std::int64_t n);

// The plural classes of the CLDR plural rules.
enum class PluralClass { kZero, kOne, kTwo, kFew, kMany, kOther };

// "zero", "one", "two", "few", "many", "other".
std::string_view PluralName(PluralClass c);

struct Locale {
  std::string name;                         // "ru"
  std::vector<PluralClass> cardinals;       // the classes the cardinal rule can give
  PluralClass (*cardinal)(const Decimal&);  // the cardinal plural rule
  std::string decimal_mark;
  std::string group_separator;
  std::size_t group_above = 3;  // digits are grouped only when the whole part is longer
  std::string minus = "-";

  // Writes `n` with this locale's symbols: the whole part, grouped by three from the right
  // when it has more than `group_above` digits, then the decimal mark and the fraction
  // digits as given.
  std::string FormatNumber(const Decimal& n) const;
  // The cardinal plural class of `n`.
  PluralClass Cardinal(const Decimal& n) const { return cardinal(n); }
};

// The Russian cardinal rule, with i the whole part and v the number of fraction digits:
// one: v = 0, i % 10 = 1, i % 100 != 11; few: v = 0, i % 10 in 2..4, i % 100 not in 12..14;
// many: v = 0 and (i % 10 = 0 or i % 10 in 5..9 or i % 100 in 11..14); other otherwise.
PluralClass RussianCardinal(const Decimal& n);

// The Russian locale "ru": classes one, few, many, other; decimal mark ","; group separator
// U+00A0 (no-break space) for whole parts of more than three digits.
Locale Russian();

}  // namespace platform::validate
