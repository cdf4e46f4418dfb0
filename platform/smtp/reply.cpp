/*
 * Builds a Reply from server lines and takes an EHLO reply apart. ReplyReader::Add checks each
 * line before storing it in reply_, and returns false until the closing line arrives.
 * ParseExtensions works on the finished Reply, and SplitWords cuts a parameter string into words.
 */
#include "platform/smtp/reply.h"

#include <cctype>

namespace platform::smtp {

namespace {

// An EHLO reply lists a few dozen extensions at most; a server that sends more is not one
// we should keep reading from.
constexpr size_t kMaxReplyLines = 256;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string Reply::Text() const {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

error::Result<bool> ReplyReader::Add(std::string_view line) {
  // The length test comes first because the later operands index into the line.
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
      (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    return error::Fail("smtp: malformed reply line " + error::Quote(line));
  }
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  // With no line stored yet there is no code to compare with, so the first line sets it.
  if (!reply_.lines.empty() && code != reply_.code) {
    return error::Fail("smtp: reply line " + error::Quote(line) + " changes the code " +
                       std::to_string(reply_.code));
  }
  if (reply_.lines.size() >= kMaxReplyLines) {
    return error::Fail("smtp: reply has more than " + std::to_string(kMaxReplyLines) + " lines");
  }
  reply_.code = code;
  // substr(4) would throw on a bare "250", so that line is stored as empty text, as "250 " is.
  reply_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  return line.size() == 3 || line[3] == ' ';
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Trailing blanks bring the scan to the end with nothing between start and i; this keeps an
    // empty word out.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::map<std::string, std::string> ParseExtensions(const Reply& ehlo) {
  std::map<std::string, std::string> extensions;
  for (size_t i = 1; i < ehlo.lines.size(); ++i) {
    std::string_view line = ehlo.lines[i];
    const size_t space = line.find(' ');
    std::string keyword(line.substr(0, space));
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (keyword.empty()) continue;
    // Without a space the whole line is the keyword. A keyword listed twice keeps its last
    // parameters.
    extensions[keyword] =
        space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
  }
  return extensions;
}

}  // namespace platform::smtp
