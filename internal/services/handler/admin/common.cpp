/*
 * Turns raw request text into checked values and prepares what the form handlers share.
 * ParseTagIDs relies on ParseID for each value, so both accept the same spellings. NewFormChecker
 * runs once per handler and hands out a const result that may hold an error. KeepFormForNoSpace
 * sorts one kind of storage failure from the rest and changes the response only for that kind.
 */
#include "internal/services/handler/admin/common.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "internal/helpers/datetime/datetime.h"
#include "internal/helpers/trans/trans.h"
#include "internal/interfaces/incidents.h"
#include "internal/interfaces/outcomes.h"
#include "platform/record/fields.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Result;

platform::tmpl::Value Schedule(const platform::time::Time& publish_time) {
  return platform::tmpl::Value::Record(
      {{"For", helpers::datetime::FormatDateTimeStr(publish_time)}, {"At", publish_time.Format()}});
}

Result<std::int64_t> ParseID(std::string_view text) {
  std::string_view digits = text;
  // One sign at most is removed, so "+-5" leaves "-5" and the digit check rejects it.
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  const bool only_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!only_digits) return Fail("parsing " + platform::error::Quote(text) + ": invalid syntax");
  // from_chars reads a leading "-" but not a "+".
  const std::string_view number = text.starts_with('+') ? digits : text;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The digits are checked by now, so what fails here is overflow, such as "9223372036854775808".
  if (ec != std::errc() || end != number.data() + number.size()) {
    return Fail("parsing " + platform::error::Quote(text) + ": value out of range");
  }
  return value;
}

Result<std::vector<std::int64_t>> ParseTagIDs(std::span<const std::string> values) {
  std::vector<std::int64_t> ids;
  ids.reserve(values.size());
  for (const std::string& value : values) {
    auto id = ParseID(value);
    // One bad value drops the ids gathered so far; callers get all of them or an error.
    if (!id) return Fail(id.error());
    ids.push_back(*id);
  }
  return ids;
}

std::string WithLF(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In "a\r\r\nb" the first CR has no LF after it and becomes one, the second is dropped because
    // its LF is copied next: "a\n\nb".
    if (text[i] != '\r') {
      out.push_back(text[i]);
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out.push_back('\n');
    }
  }
  return out;
}

std::string FirstNonEmptyFormValue(platform::http::Ctx& ctx, std::string_view name) {
  std::string value = ctx.FormValue(name);
  if (!value.empty()) return value;
  // FormValue gives the first value even when it is empty; look at the body's later ones.
  std::vector<std::string> values;
  // The field holds a pointer to values, which must outlive the BodyParser call that fills it.
  const platform::record::FieldRef field{"Values", name, "", &values};
  // The body has been decoded once already by the caller; a failure here can only mean a
  // body kind without form values, which has no value to offer.
  if (!ctx.BodyParser(std::span<const platform::record::FieldRef>(&field, 1))) return {};
  for (std::string& v : values) {
    if (!v.empty()) return std::move(v);
  }
  return {};
}

SharedFormChecker NewFormChecker() {
  platform::validate::Validator validator;
  auto translator = helpers::trans::GetDefaultTranslator(validator);
  // The error is stored inside the shared result, so the pointer is set either way and users test
  // *shared before reading **shared.
  if (!translator) return std::make_shared<const Result<FormChecker>>(Fail(translator.error()));
  return std::make_shared<const Result<FormChecker>>(
      FormChecker{std::move(validator), std::move(*translator)});
}

bool KeepFormForNoSpace(const interfaces::ServiceProvider& provider, platform::http::Ctx& ctx,
                        const platform::error::Error& error) {
  // On false the response is untouched, and the caller still has to deal with the error.
  if (!interfaces::IsDiskFull(error)) return false;
  // The incidents object may be absent; the status is set all the same.
  if (const auto& incidents = provider.GetIncidents()) {
    incidents->Report(interfaces::Incidents::Kind::kNoSpace, error);
  }
  ctx.SetStatus(507);
  return true;
}

}  // namespace blog::services::handler::admin
