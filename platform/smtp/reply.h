#pragma once
// SMTP replies: reading one reply from its lines, and the extensions an EHLO reply lists.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::smtp {

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, after the code and separator

  // The lines joined with "\n".
  std::string Text() const;
};

// Builds one reply from the lines the server sends ("250-first", ..., "250 last"), given
// without their line ends. Not thread-safe; one per reply.
class ReplyReader {
 public:
  // Adds one line. Returns true once the reply is complete, false while more lines are due.
  // Errors: a line without a three-digit code and separator, a code that differs from the
  // first line's, or more lines than any sane reply has.
  error::Result<bool> Add(std::string_view line);

  // The reply; valid after Add returned true.
  Reply Take() { return std::move(reply_); }

 private:
  Reply reply_;
};

// The extensions of an EHLO reply: the keyword of each line after the first, upper-cased,
// mapped to the rest of the line ("AUTH" -> "LOGIN PLAIN").
std::map<std::string, std::string> ParseExtensions(const Reply& ehlo);

// The words of an extension's parameters ("LOGIN PLAIN" -> {"LOGIN", "PLAIN"}).
std::vector<std::string> SplitWords(std::string_view text);

}  // namespace platform::smtp
