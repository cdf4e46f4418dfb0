/*
 * Pins the exact text of the links and checks which codes and tokens are refused. Fixed signatures
 * computed elsewhere guard the format, so a change to the signed text or to the cut length fails
 * here.
 */
#include "internal/services/newsletter/links.h"

#include <gtest/gtest.h>

namespace blog::services::newsletter {
namespace {

const std::string kSecret(32, 'k');

// The signatures are Python's hmac.new(b"k" * 32, b"leave:42", sha256), cut to 32 digits.
TEST(Links, LeavingCodesAreTheSignedID) {
  const Links links("https://quorvale.ru", kSecret);
  EXPECT_EQ(links.LeaveCode(42), "42-28eb8e824ca250a9abcea394aa12494c");
  EXPECT_EQ(links.LeaveURL(42),
            "https://quorvale.ru/unsubscribe/42-28eb8e824ca250a9abcea394aa12494c");
  // The largest 64-bit id, whose 19 digits are the most that LeaveID accepts before the dash.
  EXPECT_EQ(links.LeaveCode(9223372036854775807),
            "9223372036854775807-1806bf68c50600ea3e47cae2344362d2");
  EXPECT_EQ(links.LeaveID("42-28eb8e824ca250a9abcea394aa12494c"), 42);
  EXPECT_EQ(links.ConfirmURL("0123456789abcdef0123456789abcdef"),
            "https://quorvale.ru/subscribe/confirm/0123456789abcdef0123456789abcdef");
}

TEST(Links, OnlyCodesThisSiteSignedLeadAnywhere) {
  const Links links("https://quorvale.ru", kSecret);
  const Links other("https://quorvale.ru", std::string(32, 'x'));
  // The cases fall at different steps: "42" has no dash, "-1-x" has it in front, twenty nines are
  // too long, "0-" is not positive, and "42-" parses but fails the comparison with the full code.
  for (const std::string code :
       {"43-28eb8e824ca250a9abcea394aa12494c",   // another id, the same signature
        "42-28eb8e824ca250a9abcea394aa12494d",   // one digit changed
        "42-28EB8E824CA250A9ABCEA394AA12494C",   // letter case
        "042-28eb8e824ca250a9abcea394aa12494c",  // the id written another way
        "42-28eb8e824ca250a9abcea394aa1249",     // cut short
        "42-", "42", "-28eb8e824ca250a9abcea394aa12494c", "0-", "-1-x", "",
        "99999999999999999999-28eb8e824ca250a9abcea394aa12494c"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(links.LeaveID(code));
  }
  // Well formed and for the same id, but signed with another key, so the signature alone refuses
  // it.
  EXPECT_FALSE(links.LeaveID(other.LeaveCode(42)));
}

TEST(Links, TokensAreRandomHex) {
  const std::string a = NewToken(), b = NewToken();
  EXPECT_TRUE(IsToken(a));
  EXPECT_NE(a, b);
  // One digit short, at 31 characters.
  EXPECT_FALSE(IsToken(a.substr(1)));
  EXPECT_FALSE(IsToken("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(IsToken("0123456789abcdef0123456789abcdeg"));
}

}  // namespace
}  // namespace blog::services::newsletter
