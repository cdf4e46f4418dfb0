#pragma once
// The one order of the tag repository's lists, kept by the server rather than asked of the
// database, so that every instance lists the same tags the same way (and so sends the same
// bytes and ETag for the same content), whatever plan or collation the database has: by name
// as a reader sorts it, Latin and Cyrillic letters without regard to case and "ё" with "е";
// names equal so by their bytes, then by id. Private to this module; pure.

#include <span>
#include <string>
#include <string_view>

#include "internal/models/tag.h"

namespace blog::repositories {

// `name` with ASCII and Cyrillic capitals made small and "ё"/"Ё" made "е": compared bytewise,
// its UTF-8 keeps the alphabet's order.
std::string FoldedName(std::string_view name);

void SortByName(std::span<models::Tag> tags);

}  // namespace blog::repositories
