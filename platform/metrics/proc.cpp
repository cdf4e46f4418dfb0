/*
 * Parses the text of Linux /proc files into numbers and reads such files whole. The parsers take a
 * view of the text and consume it from the front with NextWord, line by line where the file has
 * several entries. ToU64 accepts a word as a number or rejects it whole, so cut or odd text ends
 * in null or a skipped line. ReadWholeFile does the input and output and is independent of the
 * parsers.
 */
#include "platform/metrics/proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace platform::metrics {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next blank-separated word of `text`, removed from it; empty at the end.
std::string_view NextWord(std::string_view* text) {
  // At the end of the text both indexes reach its size: the word is empty and the text stays
  // empty, so further calls are harmless and return empty words too.
  std::size_t i = 0;
  while (i < text->size() && IsBlank((*text)[i])) ++i;
  std::size_t j = i;
  while (j < text->size() && !IsBlank((*text)[j])) ++j;
  const std::string_view word = text->substr(i, j - i);
  text->remove_prefix(j);
  return word;
}

// The whole word must be digits that fit 64 bits. "12x", "-1", an empty word and an overflowing
// number give null.
std::optional<std::uint64_t> ToU64(std::string_view word) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return v;
}

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::optional<CpuTimes> ParseProcStat(std::string_view text) {
  std::string_view line = FirstLine(text);
  // Compares the whole word, so a per-core line such as "cpu0" does not pass for the sum of all
  // cores.
  if (NextWord(&line) != "cpu") return std::nullopt;
  // The eight figures from user to steal. Guest time after them is left unread, as it would be
  // counted twice; a line with fewer than eight figures gives null.
  std::uint64_t f[8] = {};
  for (auto& v : f) {
    const auto n = ToU64(NextWord(&line));
    if (!n) return std::nullopt;
    v = *n;
  }
  CpuTimes t;
  for (const auto v : f) t.total += v;
  // Idle plus iowait. For "100 5 20 800 50 3 2 10" the total is 990 and idle 850, which leaves 140
  // busy.
  const std::uint64_t idle = f[3] + f[4];
  t.busy = t.total - idle;
  return t;
}

std::optional<MemInfo> ParseMeminfo(std::string_view text) {
  MemInfo m;
  bool have_total = false, have_available = false;
  while (!text.empty()) {
    std::string_view line = FirstLine(text);
    // The minimum covers a last line without a newline, where size + 1 would reach past the end.
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    const std::string_view key = NextWord(&line);
    const auto value = ToU64(NextWord(&line));
    // Lines without a number in second place are passed over; they do not fail the whole parse.
    if (!value) continue;
    const std::uint64_t bytes = NextWord(&line) == "kB" ? *value * 1024 : *value;
    if (key == "MemTotal:") m.total = bytes, have_total = true;
    if (key == "MemAvailable:") m.available = bytes, have_available = true;
  }
  if (!have_total || !have_available) return std::nullopt;
  return m;
}

std::optional<double> ParseLoadavg(std::string_view text) {
  // strtod needs a terminated string, which a view does not promise, hence the copy.
  const std::string word(NextWord(&text));
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> ParseStatmResident(std::string_view text) {
  // The first figure is not used, but it must be a number for the text to count as readable.
  if (!ToU64(NextWord(&text))) return std::nullopt;
  return ToU64(NextWord(&text));
}

std::optional<std::uint64_t> ParseProcessStatField(std::string_view text, int field) {
  // The last ')' ends the command name whatever the name holds. The first word after it is field
  // 3, so reaching field 20 means skipping 17 words.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos || field < 3) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  for (int f = 3; f < field; ++f) {
    if (NextWord(&rest).empty()) return std::nullopt;
  }
  return ToU64(NextWord(&rest));
}

std::optional<std::uint64_t> ParseBootTime(std::string_view text) {
  while (!text.empty()) {
    const std::string_view line = FirstLine(text);
    std::string_view rest = line;
    if (NextWord(&rest) == "btime") return ToU64(NextWord(&rest));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ParseProcessCpuTicks(std::string_view text) {
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  // After the name come field 3 (state) to 13; utime and stime are fields 14 and 15.
  for (int field = 3; field <= 13; ++field) {
    if (NextWord(&rest).empty()) return std::nullopt;
  }
  const auto utime = ToU64(NextWord(&rest));
  const auto stime = ToU64(NextWord(&rest));
  if (!utime || !stime) return std::nullopt;
  return *utime + *stime;
}

std::optional<std::uint64_t> ParseProcessStartTicks(std::string_view text) {
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  // Skips 19 words, fields 3 to 21, so that the next is field 22.
  for (int field = 3; field <= 21; ++field) {
    if (NextWord(&rest).empty()) return std::nullopt;
  }
  return ToU64(NextWord(&rest));
}

// Both files begin with a decimal number, so the same rule serves: the first word must parse in
// full.
std::optional<double> ParseUptime(std::string_view text) {
  return ParseLoadavg(text);
}

std::vector<std::uint64_t> ParseTcpInodes(std::string_view text) {
  std::vector<std::uint64_t> inodes;
  bool heading = true;
  while (!text.empty()) {
    std::string_view line = FirstLine(text);
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (heading) {
      heading = false;
      continue;
    }
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    std::string_view word;
    // tx:rx and tr:when are one word each, which makes the inode the tenth. A shorter line ends in
    // an empty word and adds nothing.
    for (int i = 0; i < 10; ++i) word = NextWord(&line);
    if (const auto inode = ToU64(word)) inodes.push_back(*inode);
  }
  return inodes;
}

std::optional<std::uint64_t> SocketInode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  // "socket:[37717]" has 14 characters; less 8 for the prefix and 1 for the bracket, 5 digits
  // remain. "socket:[]" leaves an empty word and gives null.
  return ToU64(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1));
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  // Reads until read returns 0 and does not ask for the size, which /proc files report as 0.
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came; trying again loses nothing.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace platform::metrics
