#pragma once
// The media library (see internal/interfaces/media_library.h) over the media repository, with
// uploads processed by a Processor (processing.h) and an in-memory cache of served files that
// holds at most a given number of bytes and drops the least recently used first. Each instance
// of the site has its own cache; the database is shared.

#include <cstddef>
#include <memory>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/media_library.h"
#include "internal/interfaces/media_repository.h"
#include "internal/interfaces/transactor.h"
#include "internal/services/media/processing.h"

namespace blog::services::media {

// The cache's bound: what a small blog's pictures take, and little beside a server's memory.
inline constexpr std::size_t kCacheBytes = 64u << 20;

// Refusals shown to the owner.
inline constexpr std::string_view kRefusedEmpty = "Файл пуст: выберите картинку.";
inline constexpr std::string_view kRefusedSVG =
    "SVG не принимается: в нём может быть код. Сохраните картинку как PNG, JPEG, GIF, WebP "
    "или AVIF.";
inline constexpr std::string_view kRefusedOther =
    "Это не картинка PNG, JPEG, GIF, WebP или AVIF: такой файл не принимается.";

// Bytes of an uploaded file's name kept (a longer one is cut at a character's end).
inline constexpr std::size_t kMostName = 200;

// A library over `repository`, storing each upload's rows through `transactor` in one
// transaction, processing uploads with `processor`, whose cache holds at most `cache_bytes`
// and keeps what it read only while `pages` has the generation it had then (null: for good).
// Cannot fail.
std::shared_ptr<interfaces::MediaLibrary> Init(
    std::shared_ptr<interfaces::MediaRepository> repository,
    std::shared_ptr<interfaces::Transactor> transactor, std::shared_ptr<Processor> processor,
    std::shared_ptr<const interfaces::Cache> pages, std::size_t cache_bytes = kCacheBytes);

// The file name as the library keeps it: the part after the last "/" or "\\", control
// characters removed, cut to kMostName bytes; empty when it is not UTF-8.
std::string CleanName(std::string_view name);

// The same for an alternative text: white space at either end removed, control characters
// turned into spaces, cut to MediaLibrary::kMostAlt characters; empty when it is not UTF-8.
std::string CleanAlt(std::string_view alt);

}  // namespace blog::services::media
