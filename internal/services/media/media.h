#pragma once
// The media library (see internal/interfaces/media_library.h) over the media repository, with
// an in-memory cache of files that holds at most a given number of bytes and drops the least
// recently used first. Each instance of the site has its own cache; the database is shared.

#include <cstddef>
#include <memory>

#include "internal/interfaces/media_library.h"
#include "internal/interfaces/media_repository.h"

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

// A library over `repository` whose cache holds at most `cache_bytes`. Cannot fail.
std::shared_ptr<interfaces::MediaLibrary> Init(
    std::shared_ptr<interfaces::MediaRepository> repository, std::size_t cache_bytes = kCacheBytes);

}  // namespace blog::services::media
