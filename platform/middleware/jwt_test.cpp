/*
 * Tests token extraction and HS256 verification at a fixed moment with a fixed key. A local helper
 * builds tokens with any header, so most refusals are tried on tokens whose signature is correct
 * and only the property under test can cause the error. Error texts are compared in full, which
 * also pins the order of the checks.
 */
#include "platform/middleware/jwt.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include "platform/middleware/base64.h"

namespace platform::middleware {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::string_view kKey = "correct horse battery staple";
// The time claims in the cases below are written relative to this second, 1800000000, so changing
// it means changing them as well.
const system_clock::time_point kNow = system_clock::time_point(seconds(1'800'000'000));

// A token with any header, signed with HS256 under `key` (whatever its "alg" says).
std::string Token(std::string_view header, std::string_view claims, std::string_view key = kKey) {
  // The signature is made with OpenSSL directly, not with SignHS256, so a mistake shared by the
  // signer and the verifier would still show up.
  const std::string input = EncodeRawURLBase64(header) + "." + EncodeRawURLBase64(claims);
  unsigned char mac[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  return input + "." + EncodeRawURLBase64(std::string_view(reinterpret_cast<char*>(mac), len));
}
constexpr std::string_view kHS256 = R"({"alg":"HS256","typ":"JWT"})";

TEST(JWT, ExtractToken) {
  EXPECT_EQ(ExtractToken("Bearer abc", "Bearer"), "abc");
  EXPECT_EQ(ExtractToken("bearer   abc \t", "Bearer"), "abc");
  // At 8 characters this is the shortest header that passes the length test for "Bearer".
  EXPECT_EQ(ExtractToken("BEARER a", "Bearer"), "a");
  // These two fail at different steps: the first has 7 characters and is too short, the second is
  // long enough but is empty after trimming.
  EXPECT_FALSE(ExtractToken("Bearer ", "Bearer"));
  EXPECT_FALSE(ExtractToken("Bearer    ", "Bearer"));
  EXPECT_FALSE(ExtractToken("Basic abcdef", "Bearer"));
  EXPECT_FALSE(ExtractToken("", "Bearer"));
}

TEST(JWT, GoodTokens) {
  // These sit on the edges of the time rules: "exp" one second or half a second after now, and
  // "nbf" equal to now. The fractional value also shows that claims are not cut to whole seconds.
  const std::string_view all_claims[] = {
      R"({"sub":"1"})", R"({"sub":"1","exp":1800000001,"nbf":1800000000,"iat":1799999000})",
      R"({"exp":1800000000.5})"};
  for (const std::string_view claims : all_claims) {
    const std::string t = Token(kHS256, claims);
    const auto r = VerifyHS256(t, kKey, kNow);
    ASSERT_TRUE(r) << claims << ": " << r.error().Text();
    EXPECT_EQ(r->raw, t);
    EXPECT_EQ(r->claims, claims);
    EXPECT_EQ(r->header, kHS256);
  }
  // This ties SignHS256 to the verifier, since the tokens above do not use it.
  const std::string signed_here = SignHS256(R"({"sub":"x"})", kKey);
  EXPECT_TRUE(VerifyHS256(signed_here, kKey, kNow));
}

TEST(JWT, BadTokens) {
  const std::string good = Token(kHS256, R"({"sub":"1"})");
  // The signature of the untouched token, put behind other claims below to show that it does not
  // carry over.
  const std::string good_sig = good.substr(good.rfind('.') + 1);
  struct Case {
    std::string name;
    std::string token;
    std::string error;
  };
  // Each token is meant to fail at one particular check. The "alg" cases made by the helper are
  // correctly signed, so only the algorithm test can refuse them. Cutting 4 of the 43 signature
  // characters leaves 39, which decode to 29 bytes instead of 32. The "claims not JSON" token has
  // a valid signature, because claims are parsed only after it holds.
  const Case cases[] = {
      {"alg none, no signature",
       EncodeRawURLBase64(R"({"alg":"none"})") + "." + EncodeRawURLBase64(R"({"sub":"1"})") + ".",
       R"(token is unverifiable: signing method "none" is not accepted)"},
      {"alg none, signed", Token(R"({"alg":"none"})", R"({"sub":"1"})"),
       R"(token is unverifiable: signing method "none" is not accepted)"},
      {"alg HS512", Token(R"({"alg":"HS512"})", "{}"),
       R"(token is unverifiable: signing method "HS512" is not accepted)"},
      {"alg RS256", Token(R"({"alg":"RS256"})", "{}"),
       R"(token is unverifiable: signing method "RS256" is not accepted)"},
      {"alg lower case", Token(R"({"alg":"hs256"})", "{}"),
       R"(token is unverifiable: signing method "hs256" is not accepted)"},
      {"no alg", Token(R"({"typ":"JWT"})", "{}"), "token is unverifiable: no signing method given"},
      {"crit", Token(R"({"alg":"HS256","crit":["b64"]})", "{}"),
       "token is unverifiable: critical header parameters are not supported"},
      {"other key", Token(kHS256, R"({"sub":"1"})", "another key"), "token signature is invalid"},
      {"claims changed",
       good.substr(0, good.find('.') + 1) + EncodeRawURLBase64(R"({"sub":"2"})") + "." + good_sig,
       "token signature is invalid"},
      {"signature cut", good.substr(0, good.size() - 4), "token signature is invalid"},
      {"no signature", good.substr(0, good.rfind('.') + 1), "token signature is invalid"},
      {"expired", Token(kHS256, R"({"exp":1800000000})"),
       "token has invalid claims: token is expired"},
      {"expired long ago", Token(kHS256, R"({"exp":0})"),
       "token has invalid claims: token is expired"},
      {"nbf in future", Token(kHS256, R"({"nbf":1800000001})"),
       "token has invalid claims: token is not valid yet"},
      {"iat in future", Token(kHS256, R"({"iat":1800000060})"),
       "token has invalid claims: token used before issued"},
      {"exp as text", Token(kHS256, R"({"exp":"1900000000"})"),
       "token has invalid claims: exp is not a number"},
      {"two parts", "abc.def", "token is malformed: token contains an invalid number of segments"},
      {"four parts", good + ".x",
       "token is malformed: token contains an invalid number of segments"},
      {"not base64", "a*b." + good.substr(good.find('.') + 1),
       "token is malformed: could not base64 decode header"},
      {"header not JSON", EncodeRawURLBase64("alg") + ".e30.x",
       "token is malformed: header is not a JSON object"},
      {"header an array", EncodeRawURLBase64(R"(["HS256"])") + ".e30.x",
       "token is malformed: header is not a JSON object"},
      {"claims not JSON", Token(kHS256, "not json"),
       "token is malformed: claims is not a JSON object"},
      {"padded signature", good + "=", "token is malformed: could not base64 decode signature"},
  };
  for (const auto& c : cases) {
    const auto r = VerifyHS256(c.token, kKey, kNow);
    // The assertion stops the test here, because the next line reads an error that exists only
    // when verification failed.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), c.error) << c.name;
  }
}

TEST(JWT, EmptyKeyAcceptsNothing) {
  // The token is correctly signed with the empty key, so its signature would match; only the
  // explicit test for an empty key refuses it.
  const auto r = VerifyHS256(Token(kHS256, "{}", ""), "", kNow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "token is unverifiable: the signing key is empty");
}

}  // namespace
}  // namespace platform::middleware
