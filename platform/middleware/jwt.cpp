/*
 * Turns away requests without a valid HS256 token, unless the filter skips them, and hands the
 * checked token to later handlers. JWT builds the handler: ExtractToken cuts the token text out of
 * the header, VerifyHS256 checks it, and the result goes into the request's locals before the
 * chain continues. VerifyHS256 works through header, signature, claims and times in that order, so
 * the first step that fails decides the error text. SignHS256 computes its signature with the same
 * HmacSha256, which keeps signing and checking in agreement.
 */
#include "platform/middleware/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>

#include "platform/http/ctx.h"
#include "platform/http/handler.h"
#include "platform/middleware/base64.h"
#include "platform/middleware/text.h"

namespace platform::middleware {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;

namespace {

// The size of a SHA-256 digest, and so the one signature length VerifyHS256 accepts.
constexpr std::size_t kSignatureBytes = 32;
using Mac = std::array<unsigned char, kSignatureBytes>;

Mac HmacSha256(std::string_view key, std::string_view data) {
  Mac mac{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(), &len);
  return mac;
}

// Decodes one Base64url part into a JSON object; `what` names the part in errors.
Result<boost::json::object> DecodeObject(std::string_view part, std::string_view what,
                                         std::string* text) {
  auto bytes = DecodeRawURLBase64(part);
  if (!bytes) return Fail("token is malformed: could not base64 decode " + std::string(what));
  boost::system::error_code ec;
  // With `ec` given, bad syntax is reported through it rather than thrown, and ends as a
  // malformed-token error. The parsed value keeps its own copies of the strings, so the decoded
  // text can be moved out afterwards.
  boost::json::value v = boost::json::parse(*bytes, ec);
  if (ec || !v.is_object()) {
    return Fail("token is malformed: " + std::string(what) + " is not a JSON object");
  }
  *text = std::move(*bytes);
  return std::move(v.as_object());
}

// The NumericDate claim `name` in seconds, absent as null; an error for a non-number.
Result<std::optional<double>> TimeClaim(const boost::json::object& claims, std::string_view name) {
  const auto* v = claims.if_contains(name);
  if (v == nullptr) return std::optional<double>();
  // All number kinds become double, so 1700000000 and 1700000000.5 compare alike. A string or a
  // JSON null matches none of the three and is an error, unlike an absent claim.
  if (v->is_int64()) return std::optional<double>(static_cast<double>(v->get_int64()));
  if (v->is_uint64()) return std::optional<double>(static_cast<double>(v->get_uint64()));
  if (v->is_double()) return std::optional<double>(v->get_double());
  return Fail("token has invalid claims: " + std::string(name) + " is not a number");
}

// There is no leeway, and the bounds differ at equality: with exp 100 a token passes at 99.9 and
// is expired at 100, while nbf or iat 100 already passes at 100. An absent claim sets no limit, so
// a token without exp does not expire.
platform::error::Status CheckTimes(const boost::json::object& claims,
                                   std::chrono::system_clock::time_point now) {
  const double t = std::chrono::duration<double>(now.time_since_epoch()).count();
  auto exp = TimeClaim(claims, "exp");
  if (!exp) return Fail(exp.error());
  if (*exp && t >= **exp) return Fail("token has invalid claims: token is expired");
  auto nbf = TimeClaim(claims, "nbf");
  if (!nbf) return Fail(nbf.error());
  if (*nbf && t < **nbf) return Fail("token has invalid claims: token is not valid yet");
  auto iat = TimeClaim(claims, "iat");
  if (!iat) return Fail(iat.error());
  if (*iat && t < **iat) return Fail("token has invalid claims: token used before issued");
  return {};
}

}  // namespace

// The result is a view into `authorization` and must not outlive that text. With the scheme
// "Bearer" (6 characters) a value of 7 characters is too short, and "bearer abc" gives "abc".
std::optional<std::string_view> ExtractToken(std::string_view authorization,
                                             std::string_view scheme) {
  if (authorization.size() <= scheme.size() + 1) return std::nullopt;
  if (!EqualFold(authorization.substr(0, scheme.size()), scheme)) return std::nullopt;
  const std::string_view token = TrimSpace(authorization.substr(scheme.size()));
  if (token.empty()) return std::nullopt;
  return token;
}

Result<Token> VerifyHS256(std::string_view token, std::string_view key,
                          std::chrono::system_clock::time_point now) {
  const auto dot1 = token.find('.');
  // A missing first dot is carried over as npos, so the next test covers too few and too many dots
  // together. In "aa.bb.cc" the dots are at 2 and 5.
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return Fail("token is malformed: token contains an invalid number of segments");
  }
  const std::string_view header_part = token.substr(0, dot1);
  const std::string_view claims_part = token.substr(dot1 + 1, dot2 - dot1 - 1);
  const std::string_view signature_part = token.substr(dot2 + 1);

  Token out;
  out.raw = std::string(token);
  auto header = DecodeObject(header_part, "header", &out.header);
  if (!header) return Fail(header.error());

  // The algorithm is fixed here, never taken from the token: "none", RS256 or any other
  // value cannot switch the check off or change the key's meaning.
  const auto* alg = header->if_contains("alg");
  if (alg == nullptr || !alg->is_string()) {
    return Fail("token is unverifiable: no signing method given");
  }
  if (alg->get_string() != "HS256") {
    return Fail("token is unverifiable: signing method " +
                platform::error::Quote(std::string(alg->get_string())) + " is not accepted");
  }
  // The mere presence of "crit" refuses the token, whatever its value, because no extension it
  // could name is implemented here.
  if (header->contains("crit")) {
    return Fail("token is unverifiable: critical header parameters are not supported");
  }
  if (key.empty()) return Fail("token is unverifiable: the signing key is empty");

  const auto signature = DecodeRawURLBase64(signature_part);
  if (!signature) return Fail("token is malformed: could not base64 decode signature");
  // The signature covers the encoded text as received, so for "aa.bb.cc" it is computed over
  // "aa.bb". Encoding the decoded JSON again could change bytes and fail a valid token.
  const Mac expected = HmacSha256(key, token.substr(0, dot2));
  // The size test has to come first: CRYPTO_memcmp reads 32 bytes from both sides and would run
  // past the end of a shorter signature.
  if (signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return Fail("token signature is invalid");
  }

  // Claims are read only from a token whose signature holds.
  auto claims = DecodeObject(claims_part, "claims", &out.claims);
  if (!claims) return Fail(claims.error());
  if (auto st = CheckTimes(*claims, now); !st) return Fail(st.error());
  return out;
}

// Neither the JSON nor the key is checked here: claims that are no JSON object, or an empty key,
// still give a token, which VerifyHS256 then refuses.
std::string SignHS256(std::string_view claims_json, std::string_view key) {
  std::string signing_input = EncodeRawURLBase64(R"({"alg":"HS256","typ":"JWT"})");
  signing_input += '.';
  signing_input += EncodeRawURLBase64(claims_json);
  const Mac mac = HmacSha256(key, signing_input);
  return signing_input + "." +
         EncodeRawURLBase64(
             std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

platform::http::Handler JWT(JWTConfig config) {
  auto cfg = std::make_shared<const JWTConfig>(std::move(config));
  return [cfg](platform::http::Ctx& ctx) -> platform::error::Status {
    // A skipped request goes on without a Token in its locals from here, so later handlers must
    // allow for that.
    if (cfg->filter && cfg->filter(ctx)) return ctx.Next();
    // Failures of the check leave through here; an error from a later handler is returned by
    // ctx.Next() as it is and does not reach `error_handler`.
    const auto fail = [&](const Error& failure) {
      return Fail(cfg->error_handler ? cfg->error_handler(ctx, failure)
                                     : platform::http::NewError(403, failure.Text()));
    };
    const auto token = ExtractToken(ctx.Header("Authorization"), cfg->auth_scheme);
    if (!token) return fail(Error(std::string(kMissingOrMalformedJWT)));
    const auto now = cfg->now ? cfg->now() : std::chrono::system_clock::now();
    auto checked = VerifyHS256(*token, cfg->signing_key, now);
    if (!checked) return fail(checked.error());
    ctx.SetLocal(cfg->context_key, std::move(*checked));
    return ctx.Next();
  };
}

}  // namespace platform::middleware
