#include "platform/validate/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::validate {
namespace {

TEST(IsURI, Cases) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      // Absolute paths and absolute URIs pass.
      {"/img/a.png", true},
      {"/", true},
      {"//cdn.example/a.png", true},  // without a scheme only a path: no host is read
      {"/img/%D0%B0.png", true},
      {"/img/а.png", true},
      {"/a?x=1&y=2", true},
      {"/a#top", true},
      {"https://example.com/img/a.png", true},
      {"https://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"http://user:pass@example.com:8080/a?b=c#d", true},
      {"http://example.com:/a", true},
      {"http://[::1]:8080/a", true},
      {"http://[fe80::1%25eth0]/", true},
      {"http://пример.рф/", true},
      {"file:///etc/hosts", true},
      {"mailto:owner@example.com", true},
      {"urn:isbn:0451450523", true},
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"a+b-c.d:x", true},
      {"https:", true},
      // Relative references, fragments only and empty texts fail.
      {"img/a.png", false},
      {"a.png", false},
      {"./a.png", false},
      {"../a.png", false},
      {"?x=1", false},
      {"#top", false},
      {"", false},
      {"#", false},
      {"1http://example.com", false},
      {"ht tp://example.com", false},
      {":foo", false},
      {"*", false},
      // Control characters.
      {"/img/a\n.png", false},
      {"/img/a\t.png", false},
      {std::string("/img/a\0.png", 11), false},
      {"/img/a\x7f.png", false},
      {"https://example.com/\r", false},
      {"/a#\n", true},  // after the fragment cut nothing is left to refuse
      // Malformed percent escapes.
      {"/img/%", false},
      {"/img/%4", false},
      {"/img/%zz.png", false},
      {"/img/%4g", false},
      {"/a?q=%", false},
      {"mailto:a%2", false},
      {"/img/%41%42", true},
      // Malformed host parts.
      {"http://exa mple.com/", false},
      {"http://example.com:80a/", false},
      {"http://[::1/", false},
      {"http://[::1]x/", false},
      {"http://[example.com]/", false},
      {"http://us er@example.com/", false},
      {"http://exam^ple.com/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsURI(c.text), c.want) << "text: [" << c.text << "]";
}

}  // namespace
}  // namespace platform::validate
