#pragma once
// `import markdown DIR`: a folder of Markdown files, as Hugo, Jekyll and Zola keep them, made
// this blog's articles (import.h writes them, in one transaction).
//
// Every file ending in ".md" or ".markdown" under DIR (folders whose name begins with "."
// left out, links to folders not followed), in the order of their paths, is one article:
// its front matter (YAML between "---" lines, TOML between "+++" lines) gives `title`,
// `slug`, `date`, `draft` (Jekyll: `published: false`), `tags`, `categories` (Zola: under
// [taxonomies]), `summary` or else `description` as the preview text, `description` as the
// meta description, and `image`, `cover` or `cover.image` (Zola: [extra]) as its picture; the
// rest of the file is the article's Markdown source. Without a title, the file's name gives
// it; without a slug, the file's name (a Jekyll date prefix taken off; a page bundle's
// index.md: its folder's name); without a date, a Jekyll file name's date, else the file's
// modification time. A date without a zone is UTC. Pictures the files reference relative to
// their own folder (or, beginning with "/", to DIR) are stored as uploads. A file that cannot
// be read (broken front matter, not UTF-8, over 16 MiB) is skipped with its reason; Hugo's
// section pages (_index.md) are skipped and counted. The origin recorded is the file's path
// in DIR.

#include <string>

#include "internal/interfaces/service_provider.h"
#include "internal/services/moving/entry.h"
#include "internal/services/moving/import.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::moving {

// Errors: "DIR: not a folder", the file system's while the folder is walked, WriteEntries'.
platform::error::Result<Summary> ImportMarkdown(const interfaces::ServiceProvider& provider,
                                                const platform::async::Context& ctx,
                                                const std::string& dir,
                                                const ImportOptions& options,
                                                const Progress& progress);

// A date as front matter writes it ("2021-03-05", "2021-03-05 13:30:00 +0300",
// "2021-03-05T13:30:00+03:00", ...): zone-less ones are UTC. Nothing for other text.
std::optional<platform::time::Time> FrontMatterDate(std::string_view text);

}  // namespace blog::services::moving
