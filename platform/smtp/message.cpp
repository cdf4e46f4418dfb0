#include "platform/smtp/message.h"

#include <cstdio>
#include <ctime>

#include "platform/smtp/base64.h"

namespace platform::smtp {

namespace {

// The longest encoded word is 75 characters: "=?UTF-8?B?" and "?=" leave 63 for Base64, that
// is 60 in groups of four, which hold 45 bytes.
constexpr std::size_t kWordBytes = 45;
// Both parts are Base64, whose alphabet has neither "=" before other characters nor "_": no
// line of a part can ever be the boundary's.
constexpr std::string_view kBoundary = "=_alternative_=";

bool IsPrintableASCII(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Control characters (CR and LF above all) as blanks.
std::string Flattened(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return out;
}

// Where a cut at most `most` bytes into `text` keeps whole UTF-8 characters.
std::size_t CharacterCut(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut == 0 ? most : cut;
}

std::string EncodedWords(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t cut = CharacterCut(text, kWordBytes);
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64Encode(text.substr(0, cut)) + "?=";
    text.remove_prefix(cut);
  }
  return out;
}

void AppendBase64Lines(std::string& out, std::string_view bytes) {
  const std::string encoded = Base64Encode(bytes);
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    out.append(encoded, at, 76);
    out += "\r\n";
  }
}

void AppendPart(std::string& out, std::string_view type, std::string_view body) {
  out += "--";
  out += kBoundary;
  out += "\r\nContent-Type: ";
  out += type;
  out += "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  AppendBase64Lines(out, body);
}

}  // namespace

std::string HeaderText(std::string_view text) {
  std::string flat = Flattened(text);
  // "=?" in plain text would read as the start of an encoded word.
  if (IsPrintableASCII(flat) && flat.find("=?") == std::string::npos) return flat;
  return EncodedWords(flat);
}

std::string Mailbox(std::string_view name, std::string_view address) {
  std::string angle = "<" + std::string(address) + ">";
  if (name.empty()) return angle;
  const std::string flat = Flattened(name);
  if (!IsPrintableASCII(flat) || flat.find("=?") != std::string::npos) {
    return EncodedWords(flat) + " " + angle;
  }
  std::string quoted = "\"";
  for (char c : flat) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" " + angle;
}

std::string DateText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

std::string AlternativeMessage(std::span<const HeaderField> headers, std::string_view plain,
                               std::string_view html) {
  std::string out;
  out.reserve(plain.size() * 4 / 3 + html.size() * 4 / 3 + 1024);
  for (const auto& field : headers) {
    out += field.name;
    out += ": ";
    // Folding is the one line break a value may hold ("\r\n " between encoded words).
    std::string value(field.value);
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto u = static_cast<unsigned char>(value[i]);
      const bool fold = value.compare(i, 3, "\r\n ") == 0;
      if (fold) {
        i += 2;
      } else if (u < 0x20 || u == 0x7f) {
        value[i] = ' ';
      }
    }
    out += value;
    out += "\r\n";
  }
  out += "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"";
  out += kBoundary;
  out += "\"\r\n\r\n";
  AppendPart(out, "text/plain", plain);
  AppendPart(out, "text/html", html);
  out += "--";
  out += kBoundary;
  out += "--\r\n";
  return out;
}

}  // namespace platform::smtp
