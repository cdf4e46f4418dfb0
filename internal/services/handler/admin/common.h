#pragma once
// What the administration handlers share: the layout, id parsing, form checking and the
// first non-empty form value. Internal to this module.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/helpers/validate/validate.h"
#include "internal/interfaces/service_provider.h"
#include "platform/error/error.h"
#include "platform/http/ctx.h"
#include "platform/time/time.h"
#include "platform/tmpl/value.h"
#include "platform/validate/translator.h"
#include "platform/validate/validator.h"

namespace blog::services::handler::admin {

inline constexpr std::string_view kLayout = "admin/_layout";

// When a scheduled article comes out, as a record: "For", the text the page shows ("12 марта
// 2027, 10:00", at the publish time's own offset, which /js/admin.js rewrites in the browser's
// time), and "At", the RFC 3339 time.
platform::tmpl::Value Schedule(const platform::time::Time& publish_time);

// `text` as a decimal 64-bit integer: an optional "+" or "-", then one or more digits, nothing
// else (no blanks). Errors: `parsing "<text>": invalid syntax` or `... value out of range`.
platform::error::Result<std::int64_t> ParseID(std::string_view text);

// Every value parsed with ParseID, in order, repeats kept; the first value that does not
// parse gives its error.
platform::error::Result<std::vector<std::int64_t>> ParseTagIDs(std::span<const std::string> values);

// `text` with every CR LF (what browsers post for a line break in a textarea) and lone CR
// as LF, so that a body is stored, compared and rendered the same whoever posted it.
std::string WithLF(std::string_view text);

// The first non-empty value of the form field `name`: the query's first, then the body's
// (form-encoded or multipart, name compared ignoring letter case); empty when there is none.
std::string FirstNonEmptyFormValue(platform::http::Ctx& ctx, std::string_view name);

// The validator and its Russian translator. Made once, when a handler is built; only read
// afterwards, by any number of requests at once.
struct FormChecker {
  platform::validate::Validator validator;
  platform::validate::Translator translator;
};

// A validator prepared with the Russian translator, or the preparation error, which every
// request of the handler that made it then ends with.
using SharedFormChecker = std::shared_ptr<const platform::error::Result<FormChecker>>;
SharedFormChecker NewFormChecker();

// The Russian messages for `form`'s failed rules (empty when every rule holds), or the error
// of a malformed rule text.
template <typename R>
platform::error::Result<helpers::validate::Messages> CheckForm(const FormChecker& checker,
                                                               const R& form) {
  auto failures = checker.validator.Struct(form);
  if (!failures) return platform::error::Fail(failures.error());
  return helpers::validate::FormatValidateErrors(*failures, checker.translator);
}

// What an editor says above a form that the database could not store for want of disk space.
inline constexpr std::string_view kNoSpaceMessage =
    "Не сохранено: на сервере базы данных закончилось место на диске. Всё введённое осталось "
    "в форме: отправьте её ещё раз, когда место освободится.";

// Whether `error` is a full disk of the database (interfaces::IsDiskFull). If so it is
// reported to the incidents (a log line a second at most, one mail an episode) and the answer
// gets status 507; the editor then shows the form again, as posted, with kNoSpaceMessage.
bool KeepFormForNoSpace(const interfaces::ServiceProvider& provider, platform::http::Ctx& ctx,
                        const platform::error::Error& error);

}  // namespace blog::services::handler::admin
