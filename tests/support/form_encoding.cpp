/*
 * Turns name and value pairs into one request body, and supplies a ready list of such pairs for an
 * article, to which a test can add before encoding.
 */
#include "tests/support/form_encoding.h"

namespace blog::tests {

std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even an empty field adds '=', so only the first one finds the output empty.
    if (!out.empty()) out += '&';
    for (const std::string* part : {&name, &value}) {
      // Unsigned, so UTF-8 bytes above 127 index kHex correctly: "Т" is D0 A2 and becomes %D0%A2.
      for (unsigned char c : *part) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
          out += static_cast<char>(c);
        } else {
          out += '%';
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
      }
      if (part == &name) out += '=';
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ArticleForm(
    const std::string& url, const std::string& title, const std::vector<std::string>& tag_ids) {
  std::vector<std::pair<std::string, std::string>> form = {
      {"title", title},
      {"url", url},
      {"text", "<p>Текст статьи</p>"},
      {"preview_text", "Анонс"},
      {"image", "/img/a.png"},
      {"meta_keywords", ""},
      {"meta_description", "Описание"},
      {"is_active", "on"},
      {"publish_time", "2026-12-20T10:30:00+03:00"}};
  // Each id repeats the key "tag"; no ids means no such field.
  for (const auto& id : tag_ids) form.emplace_back("tag", id);
  return form;
}

}  // namespace blog::tests
