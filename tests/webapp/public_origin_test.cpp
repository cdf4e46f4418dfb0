// The administration's writes behind a reverse proxy: the browser names the public site in
// "Origin" while the proxy forwards another "Host". With PUBLIC_URL set, that origin is the
// site's own; without it only an Origin that matches the Host is, as before.

#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

constexpr std::string_view kTagForm = "tag=%D0%9D%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8&url=news";

// A browser's write as the proxy hands it on: `host` as the proxy sets it.
Response ProxiedWrite(Site& site, const std::string& host, const std::string& origin) {
  return site.Owner("POST", "/admin/tag/add",
                    {{"Host", host},
                     {"Origin", origin},
                     {"Sec-Fetch-Site", "same-origin"},
                     {"Content-Type", "application/x-www-form-urlencoded"}},
                    std::string(kTagForm));
}

class WebBehindAProxy : public ResetSiteTest<WebBehindAProxy> {
 public:
  static SiteOptions Options() { return {.settings = {{"PUBLIC_URL", "https://quorvale.ru"}}}; }

 protected:
  // nginx's default: the address of the upstream it forwards to.
  std::string Upstream() { return "127.0.0.1:" + std::to_string(site().Port()); }
};

TEST_F(WebBehindAProxy, WritesFromThePublicOriginPass) {
  const Response r = ProxiedWrite(site(), Upstream(), "https://quorvale.ru");
  EXPECT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(site().Scalar("SELECT tag FROM tag WHERE url = 'news'"), "Новости");
}

TEST_F(WebBehindAProxy, WritesFromOtherOriginsAreStillRefused) {
  for (const std::string origin :
       {"https://evil.example", "http://quorvale.ru", "https://quorvale.ru:8443",
        "https://quorvale.ru.evil.example", "null"}) {
    SCOPED_TRACE(origin);
    const Response r = ProxiedWrite(site(), Upstream(), origin);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.Header("Location"), "");
  }
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "0");
}

class WebBehindAProxyWithoutPublicURL : public ResetSiteTest<WebBehindAProxyWithoutPublicURL> {
 public:
  static SiteOptions Options() { return {}; }
};

TEST_F(WebBehindAProxyWithoutPublicURL, OnlyAnOriginThatMatchesTheHostPasses) {
  const std::string upstream = "127.0.0.1:" + std::to_string(site().Port());
  const Response refused = ProxiedWrite(site(), upstream, "https://quorvale.ru");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "0");
  // A proxy that passes the public Host on (nginx: proxy_set_header Host $host;) needs no
  // setting: the Origin then matches the Host on the scheme's default port.
  const Response passed = ProxiedWrite(site(), "quorvale.ru", "https://quorvale.ru");
  EXPECT_EQ(passed.status, 302) << passed.body;
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "1");
}

}  // namespace
}  // namespace blog::tests::webapp
