#pragma once
// The stored tag: one row of the tag table. A plain value.

#include <cstdint>
#include <string>

namespace blog::models {

struct Tag {
  std::int64_t ID = 0;  // row id; 0 before the tag is stored
  std::string Tag;      // display name
  std::string URL;      // address segment: the page is /tag/<URL>
};

}  // namespace blog::models
