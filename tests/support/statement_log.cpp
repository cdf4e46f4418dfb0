/*
 * Turns the server's text log back into statements with their values. ReadStatementLog reads from
 * a byte offset to the end, Messages joins the lines into whole messages, and the messages of one
 * database are then walked in log order. A statement opens an entry, and a later parameters
 * message of the same backend fills it through ParseLoggedParams. A test takes StatementLogEnd
 * before its action and passes it as the offset afterwards.
 */
#include "tests/support/statement_log.h"

#include <fstream>
#include <iterator>
#include <map>

namespace blog::tests {

namespace {

// Matched literally at the start of a body, two blanks after the first colon included, so the
// server has to log in English.
constexpr std::string_view kStatement = "LOG:  statement: ";
constexpr std::string_view kExecute = "LOG:  execute ";
constexpr std::string_view kParameters = "DETAIL:  parameters: ";

// One log message: its backend, its database and the text after the prefix, with the lines
// that continue it joined back with line breaks.
struct Message {
  std::string pid;
  std::string database;
  std::string body;
};

// Splits a prefixed line "<time> [<pid>] db=<name> <body>"; false for any other line.
bool ParsePrefixed(std::string_view line, Message& out) {
  // "12:00 [398] db=t_7_0 LOG:  statement: BEGIN" gives pid 398, database t_7_0 and the body from
  // LOG on. The database name ends at the first blank, so it cannot hold one.
  const std::size_t db = line.find("] db=");
  if (db == std::string_view::npos) return false;
  const std::size_t open = line.rfind('[', db);
  if (open == std::string_view::npos) return false;
  const std::size_t name = db + 5;
  const std::size_t blank = line.find(' ', name);
  if (blank == std::string_view::npos) return false;
  out.pid = std::string(line.substr(open + 1, db - open - 1));
  out.database = std::string(line.substr(name, blank - name));
  out.body = std::string(line.substr(blank + 1));
  return true;
}

std::vector<Message> Messages(const std::string& text) {
  std::vector<Message> out;
  bool continuing = false;  // whether a tabbed line continues the last message of `out`
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.starts_with('\t')) {
      // Just the one tab the server added is dropped; further tabs belong to the text.
      if (continuing) out.back().body.append("\n").append(line.substr(1));
      continue;
    }
    Message m;
    // A line without the prefix ends the message before it, so tabbed lines after it are skipped
    // instead of being joined to the wrong text.
    continuing = ParsePrefixed(line, m);
    if (continuing) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

std::size_t StatementLogEnd(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::size_t>(in.tellg()) : 0;
}

// "$1 = 'it''s', $2 = NULL" gives "it's" and nullopt. The "$1" is not read: the position in the
// result is the parameter's number less one. A quoted value is consumed whole, so " = " or ", "
// inside it splits nothing.
std::vector<std::optional<std::string>> ParseLoggedParams(std::string_view s) {
  std::vector<std::optional<std::string>> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t eq = s.find(" = ", pos);
    if (eq == std::string_view::npos) break;
    pos = eq + 3;
    if (s.substr(pos, 4) == "NULL") {
      out.emplace_back(std::nullopt);
      pos += 4;
    } else if (pos < s.size() && s[pos] == '\'') {
      std::string value;
      for (++pos; pos < s.size(); ++pos) {
        if (s[pos] != '\'') {
          value += s[pos];
        } else if (pos + 1 < s.size() && s[pos + 1] == '\'') {
          value += '\'';
          ++pos;
        } else {
          ++pos;
          break;
        }
      }
      out.emplace_back(std::move(value));
    } else {
      break;
    }
    if (s.substr(pos, 2) == ", ") pos += 2;
  }
  return out;
}

std::vector<LoggedStatement> ReadStatementLog(const std::string& path, std::string_view database,
                                              std::size_t from) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(from));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::vector<LoggedStatement> out;
  // Per backend: the index in `out` of its statement whose parameters may follow next.
  std::map<std::string, std::size_t> awaiting_params;
  for (Message& m : Messages(text)) {
    if (m.database != database) continue;
    const std::string_view body = m.body;
    if (body.starts_with(kStatement)) {
      out.push_back({std::string(body.substr(kStatement.size())), {}});
      awaiting_params.erase(m.pid);
    } else if (body.starts_with(kExecute)) {
      // "execute <unnamed>: SELECT ..." or "execute s3: ..." for a prepared statement.
      const std::size_t colon = body.find(": ", kExecute.size());
      if (colon == std::string_view::npos) continue;
      out.push_back({std::string(body.substr(colon + 2)), {}});
      // An index, because a pointer into `out` would dangle when it grows.
      awaiting_params[m.pid] = out.size() - 1;
    } else if (body.starts_with(kParameters)) {
      const auto it = awaiting_params.find(m.pid);
      if (it == awaiting_params.end()) continue;
      out[it->second].params = ParseLoggedParams(body.substr(kParameters.size()));
      awaiting_params.erase(it);
    } else {
      // Another message came between, so parameters that follow it are not those of the earlier
      // statement.
      awaiting_params.erase(m.pid);
    }
  }
  // Done after the loop, since erasing earlier would shift the indices held in awaiting_params.
  std::erase_if(out,
                [](const LoggedStatement& s) { return s.text == kScheduledPublishingQuestion; });
  return out;
}

}  // namespace blog::tests
