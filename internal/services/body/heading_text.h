#pragma once
// What the finishing steps share: the document's tokens; for the heading steps, where a
// heading ends and its text.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/services/body/anchors.h"
#include "platform/html/tokenizer.h"

namespace blog::services::body {

// Every token of `html`, in order.
std::vector<platform::html::Token> Tokens(std::string_view html);

// The heading level (1 to 6) of an h1 to h6 start tag; 0 for any other token.
int HeadingLevel(const platform::html::Token& token);

// The index of the end tag that closes the heading started at tokens[at], or npos when the
// heading is not closed (another heading starts first, or the document ends).
std::size_t HeadingEnd(std::span<const platform::html::Token> tokens, std::size_t at);

// The text of a heading's content tokens: references decoded, tags dropped, blanks run
// together, none at either end; the content of an anchor link of kAnchorClass left out (and
// `has_anchor` set when there is one).
std::string HeadingText(std::string_view html, std::span<const platform::html::Token> content,
                        bool* has_anchor = nullptr);

}  // namespace blog::services::body
