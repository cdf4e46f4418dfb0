#pragma once
// Builds the body of an application/x-www-form-urlencoded request, as a browser sends it.

#include <string>
#include <utility>
#include <vector>

namespace blog::tests {

// The fields in order, names and values percent-encoded (only unreserved characters kept).
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

// A complete, valid article form as the editor posts it, titled `title`, at `url`, published,
// linked to the tags `tag_ids` (the text, preview, picture and time fixed).
std::vector<std::pair<std::string, std::string>> ArticleForm(
    const std::string& url, const std::string& title, const std::vector<std::string>& tag_ids = {});

}  // namespace blog::tests
