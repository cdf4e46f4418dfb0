/*
 * Turns an import's Summary into lines of text: a line of counts that is present even when all are
 * zero, then optional lines for pages, skipped kinds and shortcodes, then the lists. A section
 * with nothing to tell adds no line.
 */
#include "internal/services/moving/report.h"

namespace blog::services::moving {

namespace {

std::string N(std::int64_t n) {
  return std::to_string(n);
}
// Two overloads, so that signed counters and container sizes both convert without a cast.
std::string N(std::size_t n) {
  return std::to_string(n);
}

// Adds a heading and its items indented by two spaces, or nothing at all for an empty list.
void List(std::vector<std::string>& lines, const std::string& heading,
          const std::vector<std::string>& items) {
  if (items.empty()) return;
  lines.push_back(heading + ":");
  for (const auto& item : items) lines.push_back("  " + item);
}

}  // namespace

std::vector<std::string> SummaryLines(const Summary& s, bool dry_run) {
  std::vector<std::string> lines;
  const std::string verb = dry_run ? "будет " : "";
  // With dry_run and 3 created the line has "Статей будет создано: 3", otherwise "Статей создано:
  // 3". The std::string around "Статей " is needed because two C strings cannot be joined with
  // "+".
  lines.push_back((dry_run ? "Пробный запуск, ничего не записано. " : "") + std::string("Статей ") +
                  (dry_run ? "будет создано: " : "создано: ") + N(s.Created) + ", " + verb +
                  "обновлено: " + N(s.Updated) + ", без изменений: " + N(s.Unchanged) +
                  ", пропущено: " + N(s.Skipped.size()) + "; тегов " + verb + "создано: " +
                  N(s.TagsCreated) + "; картинок " + verb + "сохранено: " + N(s.PicturesStored) +
                  ", не найдено: " + N(s.PicturesMissing.size()));
  if (s.PagesAsDrafts > 0) {
    lines.push_back("Страницы WordPress стали черновиками: " + N(s.PagesAsDrafts));
  }
  if (!s.SkippedKinds.empty()) {
    std::string line = "Не перенесены:";
    bool first = true;
    for (const auto& [kind, count] : s.SkippedKinds) {
      // The first entry follows the colon after a space and later ones after a comma: "a — 2, b —
      // 1".
      line += (first ? " " : ", ") + kind + " — " + N(count);
      first = false;
    }
    lines.push_back(line);
  }
  if (!s.Shortcodes.empty()) {
    std::string line = "Шорткоды оставлены текстом:";
    bool first = true;
    for (const auto& [name, count] : s.Shortcodes) {
      // The cast selects one overload of N; an int, for example, would be ambiguous between the
      // two.
      line += (first ? " [" : ", [") + name + "] — " + N(static_cast<std::int64_t>(count));
      first = false;
    }
    lines.push_back(line);
  }
  List(lines, "Пропущены", s.Skipped);
  List(lines, "Адрес занят", s.Renamed);
  List(lines, "Картинки не найдены (оставлены прежние адреса)", s.PicturesMissing);
  return lines;
}

}  // namespace blog::services::moving
