#pragma once
// Builds the body of an application/x-www-form-urlencoded request, as a browser sends it.

#include <string>
#include <utility>
#include <vector>

namespace blog::tests {

// The fields in order, names and values percent-encoded (only unreserved characters kept).
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace blog::tests
