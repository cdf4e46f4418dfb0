#pragma once
// Checks of the two error pages of the real templates, shared by the HTTP-level tests. Each
// checks the status as well as the wording: the page of a refusal (403) and of an internal
// error (500) read alike, so only the status tells a 403 answered as 500, or as 200, apart.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/http/test_client.h"

namespace blog::tests {

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The 404 page: status 404, "Страница не найдена" with the code 404.
inline ::testing::AssertionResult IsNotFoundPage(const platform::http::testing::Response& r) {
  if (r.status != 404) return ::testing::AssertionFailure() << "status " << r.status << ", not 404";
  if (!Contains(r.body, "Страница не найдена") || !Contains(r.body, "404") ||
      Contains(r.body, "Внутренняя ошибка")) {
    return ::testing::AssertionFailure() << "not the 404 page: " << r.body;
  }
  return ::testing::AssertionSuccess();
}

// The page of every other error: "Внутренняя ошибка" with the code 500 shown, answered with
// `status` (500 for an internal error, 403 for a refused request, 400 for a malformed one).
inline ::testing::AssertionResult IsInternalErrorPage(const platform::http::testing::Response& r,
                                                      int status = 500) {
  if (r.status != status) {
    return ::testing::AssertionFailure() << "status " << r.status << ", not " << status;
  }
  if (!Contains(r.body, "Внутренняя ошибка") || !Contains(r.body, "500") ||
      Contains(r.body, "Страница не найдена")) {
    return ::testing::AssertionFailure() << "not the error page: " << r.body;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace blog::tests
