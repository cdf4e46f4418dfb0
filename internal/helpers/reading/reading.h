#pragma once
// How long an article takes to read, from its HTML: the words a reader sees and the minutes
// they take at about 180 words a minute, as the article page and the editor show them.
//
// Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace blog::helpers::reading {

inline constexpr std::size_t kWordsPerMinute = 180;

// The words of an HTML text: runs of letters and digits as the search tells them
// (platform/textsearch) outside tags, comments, scripts and styles; a character reference
// ("&nbsp;") separates words.
std::size_t CountWords(std::string_view html);

// The minutes `words` take, rounded up, at least 1.
std::size_t Minutes(std::size_t words);

// "5 мин чтения": the minutes as the page shows them.
std::string ReadingTime(std::size_t words);

}  // namespace blog::helpers::reading
