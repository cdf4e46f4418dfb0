/*
 * Carries one message from a request to a later one in a signed cookie; the server itself keeps
 * only the signing key. SetNotice cuts and escapes the subject, puts the kind's code before it and
 * appends a signature over both. TakeNotice checks that signature first, then splits off the code,
 * decodes the subject and finds the sentence in the table SetNotice used. Both sign with one
 * process-wide key behind a mutex; once SetNoticeKey replaces it, cookies signed under the former
 * key no longer verify.
 */
#include "internal/services/handler/admin/notice.h"

#include <array>
#include <mutex>
#include <optional>
#include <random>

#include "platform/digest/sha256.h"

namespace blog::services::handler::admin {

namespace {

constexpr std::size_t kMaxSubject = 200;
// Hex digits of the signature the cookie carries: 128 bits.
constexpr std::size_t kSignatureDigits = 32;

std::mutex& KeyLock() {
  static std::mutex lock;
  return lock;
}
// Touched only with KeyLock held. Empty means that no key has been set or made yet.
std::string& KeyHeld() {
  static std::string key;
  return key;
}

// The key notices are signed with; made at random on first use when none was set.
std::string Key() {
  // Held over both the check and the making, so two first callers cannot make two different keys.
  // The return is a copy, which stays valid if SetNoticeKey replaces the key after the unlock.
  std::lock_guard guard(KeyLock());
  std::string& key = KeyHeld();
  if (key.empty()) {
    std::random_device random;
    // Eight words give 32 bytes where unsigned int has four.
    for (int i = 0; i < 8; ++i) {
      const auto word = random();
      key.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  return key;
}

// Keeps the first 32 of the HMAC's 64 hex digits. Setting and taking both come through here, so
// the two lengths cannot drift apart.
std::string Signature(std::string_view signed_text) {
  return platform::digest::HMACSHA256Hex(Key(), signed_text).substr(0, kSignatureDigits);
}

struct Sentence {
  Notice kind;
  std::string_view code;    // in the cookie
  std::string_view before;  // the sentence around the subject
  std::string_view after;
};

// A code goes into the cookie unescaped and ends at the first dot, so it must hold no dot and
// nothing a cookie value forbids. SetNotice sets no cookie for a kind without a row here.
constexpr std::array kSentences{
    Sentence{Notice::kArticleAdded, "article-added", "Статья «", "» добавлена"},
    Sentence{Notice::kArticleSaved, "article-saved", "Статья «", "» сохранена"},
    Sentence{Notice::kArticleDeleted, "article-deleted", "Статья «", "» удалена"},
    Sentence{Notice::kTagAdded, "tag-added", "Тег «", "» добавлен"},
    Sentence{Notice::kTagSaved, "tag-saved", "Тег «", "» сохранён"},
    Sentence{Notice::kTagDeleted, "tag-deleted", "Тег «", "» удалён"},
    Sentence{Notice::kMediaUploaded, "media-uploaded", "Картинка загружена: ", ""},
    Sentence{Notice::kMediaKnown, "media-known", "Такая картинка уже загружена: ", ""},
    Sentence{Notice::kMediaDeleted, "media-deleted", "Картинка удалена: ", ""},
    Sentence{Notice::kMediaInUse, "media-in-use", "Картинка не удалена: её используют статьи. ",
             ""},
    Sentence{Notice::kMediaMissing, "media-missing", "Этой картинки уже нет: ", ""},
    Sentence{Notice::kMediaAltSaved, "media-alt-saved", "Описание картинки сохранено: ", ""},
};

// Cut to at most `max` code points, never inside a UTF-8 sequence.
std::string_view CutCodePoints(std::string_view text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    // Only bytes that start a code point get here. With max 2, "aжb" counts "a" and "ж", then
    // stops at "b" (byte 3) and returns the three bytes of "aж".
    if (count++ == max) return text.substr(0, i);
  }
  return text;
}

// Everything but letters, digits and "-._~" as %XX: a cookie value holds no blank, quote,
// comma, semicolon or backslash.
std::string Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      // High half first: "ж" is the bytes D0 B6 and becomes "%D0%B6".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "%41" passes (0 + 2 < 3), while a text ending in "%4" is refused
    // whole.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = Hex(text[i + 1]), lo = Hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%D0" this is 13 * 16 + 0 = 208. The test below compares it as unsigned: a signed char
    // would be negative, count as a control character and drop the bytes of Cyrillic letters.
    const char byte = static_cast<char>(hi * 16 + lo);
    // Control characters have no place in a one-line message.
    if (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f) out += byte;
    i += 2;
  }
  return out;
}

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or nothing.
std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    // The last pair has no semicolon; the header then becomes empty, which ends the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

void SetNoticeKey(std::string_view secret) {
  // Without a secret the key stays as it is, so a process that never gets one signs with its own
  // random key.
  if (secret.empty()) return;
  // The signing key is derived from the secret under a fixed label, so the secret itself signs no
  // cookie. The result is never empty, so Key() does not replace it with a random one.
  std::string key = platform::digest::HMACSHA256Hex(secret, "quorvale notice cookie");
  std::lock_guard guard(KeyLock());
  KeyHeld() = std::move(key);
}

void SetNotice(platform::http::Ctx& ctx, Notice kind, std::string_view subject) {
  for (const Sentence& s : kSentences) {
    if (s.kind != kind) continue;
    const std::string value =
        std::string(s.code) + "." + Encode(CutCodePoints(subject, kMaxSubject));
    ctx.SetHeader("Set-Cookie", std::string(kNoticeCookie) + "=" + value + "." + Signature(value) +
                                    "; Path=/admin; Max-Age=60; HttpOnly; SameSite=Strict");
    return;
  }
}

std::string TakeNotice(platform::http::Ctx& ctx) {
  const auto cookie = CookieValue(ctx.Header("Cookie"), kNoticeCookie);
  if (!cookie) return {};
  // Set before the checks, so a cookie that fails them is removed too. The path must match the one
  // in SetNotice, since a browser takes a cookie with another path for a different one.
  ctx.SetHeader("Set-Cookie", std::string(kNoticeCookie) +
                                  "=; Path=/admin; Max-Age=0; HttpOnly; SameSite=Strict");
  // "CODE.SUBJECT.SIGNATURE"; a subject may hold dots, the signature none.
  const std::size_t last = cookie->rfind('.');
  if (last == std::string_view::npos) return {};
  const std::string_view value = cookie->substr(0, last);
  if (!platform::digest::SameInConstantTime(cookie->substr(last + 1), Signature(value))) return {};
  // The first dot ends the code, as codes hold none; later dots belong to the subject.
  const std::size_t dot = value.find('.');
  if (dot == std::string_view::npos) return {};
  const auto subject = Decode(value.substr(dot + 1));
  if (!subject) return {};
  for (const Sentence& s : kSentences) {
    if (s.code != value.substr(0, dot)) continue;
    return std::string(s.before) + std::string(CutCodePoints(*subject, kMaxSubject)) +
           std::string(s.after);
  }
  return {};
}

}  // namespace blog::services::handler::admin
