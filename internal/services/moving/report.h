#pragma once
// What an import says when it is done: the summary as lines of Russian text, the same for the
// command line and the administration page.
//
// Pure; any thread.

#include <string>
#include <vector>

#include "internal/services/moving/entry.h"

namespace blog::services::moving {

// The first line counts what was written ("Статей создано: 3, обновлено: 1, без изменений:
// 0; тегов создано: 2; картинок сохранено: 4, не найдено: 1"), or with `dry_run` what would
// be ("Пробный запуск, ничего не записано. ..."); the lines after it list what was skipped,
// renamed or not found, each with its reason.
std::vector<std::string> SummaryLines(const Summary& summary, bool dry_run);

}  // namespace blog::services::moving
