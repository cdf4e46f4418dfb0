#pragma once
// Reads the statements that the test PostgreSQL server logged (scripts/test starts it with
// log_statement=all and the line prefix "%m [%p] db=%d "), the one reader that every test
// layer uses.
//
// A statement sent with the simple protocol is logged as "LOG:  statement: <text>", one sent
// with bound values as "LOG:  execute <name>: <text>" followed by "DETAIL:  parameters: $1 =
// '...', $2 = NULL". The server continues a message that holds line breaks on lines of its own,
// each after a tab; those lines belong to the text or the parameters they continue. Messages of
// several backends may come one after another, so parameters are matched to the last
// statement of the same backend. Blocking file reads; for test code only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blog::tests {

// One statement as the server received it, with its parameter values (NULL as nullopt).
struct LoggedStatement {
  std::string text;
  std::vector<std::optional<std::string>> params;
};

// The size of the log at `path` now: statements logged later lie beyond this offset. 0 when
// the file cannot be read.
std::size_t StatementLogEnd(const std::string& path);

// The question every server asks once a second for scheduled publishing (whether a scheduled
// article's time has come). It belongs to no request and would fall between any two of a
// test's statements, so the reader below leaves it out.
inline constexpr std::string_view kScheduledPublishingQuestion =
    "SELECT EXISTS (SELECT 1 FROM article WHERE scheduled AND publish_time <= now())";

// The statements logged for `database` from byte `from` of the log at `path` on, in order,
// except kScheduledPublishingQuestion. Nothing when the file cannot be read.
std::vector<LoggedStatement> ReadStatementLog(const std::string& path, std::string_view database,
                                              std::size_t from = 0);

// The values of a "$1 = '5', $2 = NULL" text: quoted values with '' for a quote, NULL as
// nullopt. Stops at the first entry it cannot read.
std::vector<std::optional<std::string>> ParseLoggedParams(std::string_view text);

}  // namespace blog::tests
