// The addresses of pictures, read back as a table: every kind, and the spellings that name
// nothing.

#include "internal/services/media/address.h"

#include <gtest/gtest.h>

namespace blog::services::media {
namespace {

// Holds each lower-case hex digit four times, 64 in all, so every digit a hash may contain is
// accepted at least once.
const std::string H = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(MediaAddress, EveryKindReadsBackAsMade) {
  using Kind = MediaAddress::Kind;
  // What follows `file` is what parsing it must give; width stays 0 for every kind but a copy.
  struct Case {
    std::string file;
    Kind kind;
    std::int64_t width;
    std::string type;
  } cases[] = {
      {H + ".jpg", Kind::kPicture, 0, "image/jpeg"},
      {H + ".avif", Kind::kPicture, 0, "image/avif"},
      {H + "-480.webp", Kind::kCopy, 480, "image/webp"},
      {H + "-1600.png", Kind::kCopy, 1600, "image/png"},
      {H + "-share.jpg", Kind::kShare, 0, "image/jpeg"},
      {"share-" + H + ".jpg", Kind::kCoverShare, 0, "image/jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto address = ParseMediaFile(c.file);
    // Ends the whole test on a failure, because the lines below dereference the result.
    ASSERT_TRUE(address);
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(address->hash, H);
    EXPECT_EQ(address->width, c.width);
    EXPECT_EQ(address->type, c.type);
    // The same file name with the prefix in front must be read too.
    EXPECT_EQ(ParseMediaAddress("/media/" + c.file).has_value(), true);
  }
  EXPECT_EQ(PictureURL(H, "image/jpeg"), "/media/" + H + ".jpg");
  EXPECT_EQ(CopyURL(H, 960, "image/webp"), "/media/" + H + "-960.webp");
  EXPECT_EQ(ShareURL(H), "/media/" + H + "-share.jpg");
  EXPECT_EQ(CoverShareURL(H), "/media/share-" + H + ".jpg");
}

// Most rows are one small step away from a valid name, so each pins down a single rule: the case
// and length of the hash, the form and limit of the width, the extension, and JPEG as the one
// format of share images.
TEST(MediaAddress, OtherSpellingsNameNothing) {
  std::string upper = H;
  // Replaces the leading "0", so the length stays 64 and only the upper case can cause the
  // refusal.
  upper[0] = 'A';
  for (const std::string& file : {
           H,
           H + ".",
           H + ".svg",
           H + ".jpeg",
           upper + ".jpg",
           H.substr(1) + ".jpg",
           H + "0.jpg",
           H + "-0480.webp",
           H + "-0.webp",
           H + "--480.webp",
           H + "-480x.webp",
           H + "-4800000.webp",
           H + "-share.png",
           H + "-shared.jpg",
           "share-" + H + ".png",
           "share-" + H + "-480.jpg",
           H + ".jpg.jpg",
           "../" + H + ".jpg",
       }) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ParseMediaFile(file), std::nullopt);
  }
  // ParseMediaFile accepts this very name; the whole-address form must not.
  EXPECT_EQ(ParseMediaAddress(H + ".jpg"), std::nullopt) << "a whole address starts with /media/";
  EXPECT_EQ(ParseMediaAddress("/img/" + H + ".jpg"), std::nullopt);
}

}  // namespace
}  // namespace blog::services::media
