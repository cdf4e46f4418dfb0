#pragma once
// Entity tags: made from a body's bytes, and compared with If-None-Match.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace platform::http {

// A strong tag of `bytes`: a quoted 64-bit hash in hex ("\"1f3a...\""). Equal bytes give equal
// tags in every process; different bytes differ but for a 2^-64 chance.
std::string ETagOf(std::string_view bytes);

// The tag of the same content in another coding (`coding` such as "br"): weak, since the bytes
// are not the ones `etag` was made from, and named apart from the other codings:
// "\"abc\"" and "br" give "W/\"abc-br\"". An empty `etag` stays empty.
std::string ETagInCoding(std::string_view etag, std::string_view coding);

// Whether an If-None-Match header names `etag` ("*" names every tag). Tags are compared
// weakly: "W/" is ignored on both sides. An empty header or tag never matches.
bool NoneMatchNames(std::string_view if_none_match, std::string_view etag);

}  // namespace platform::http
