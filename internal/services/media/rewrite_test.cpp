// The rewriting of an article's pictures against hand-written answers: what an <img> of an
// upload becomes (sources, sizes, size, loading), what is kept of the author's attributes,
// what is left alone, and that rewriting its own output changes nothing.

#include "internal/services/media/rewrite.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/services/media/markup.h"

namespace blog::services::media {
namespace {

// Each hash is one hexadecimal letter 64 times over, so the pictures are told apart at a glance in
// a failed comparison.
const std::string A(64, 'a');  // a wide JPEG photo with every copy
const std::string B(64, 'b');  // a PNG narrower than the widest copy
const std::string G(64, 'c');  // a GIF: no copies
const std::string U(64, 'd');  // stored before there was processing: no size yet
const std::string W(64, 'e');  // a WebP: copies in its own format only
// Well formed like the others but absent from Facts(), so the lookup answers null for it.
const std::string kUnknown(64, 'f');

// The table is a function's static, so the pointers Rewrite hands out stay valid for the whole
// run. Heights of copies follow the original's proportion: for A, 1600 * 2000 / 3000 is 1066.7,
// stored as 1067. B has a WebP copy at its full width of 600 but no such PNG, because the original
// serves there. U sets no size, and the rewriting leaves such a picture alone.
const std::map<std::string, models::PictureFacts>& Facts() {
  static const std::map<std::string, models::PictureFacts> facts = {
      {A,
       {.Hash = A,
        .Type = "image/jpeg",
        .Width = 3000,
        .Height = 2000,
        .Alt = "Море",
        .Copies = {{"image/jpeg", 480, 320},
                   {"image/jpeg", 960, 640},
                   {"image/jpeg", 1600, 1067},
                   {"image/webp", 480, 320},
                   {"image/webp", 960, 640},
                   {"image/webp", 1600, 1067}},
        .Share = true}},
      {B,
       {.Hash = B,
        .Type = "image/png",
        .Width = 600,
        .Height = 300,
        .Alt = "",
        .Copies = {{"image/png", 480, 240}, {"image/webp", 480, 240}, {"image/webp", 600, 300}}}},
      {G, {.Hash = G, .Type = "image/gif", .Width = 40, .Height = 20, .Alt = "Кот"}},
      {U, {.Hash = U, .Type = "image/jpeg"}},
      {W,
       {.Hash = W,
        .Type = "image/webp",
        .Width = 1000,
        .Height = 500,
        .Copies = {{"image/webp", 480, 240}, {"image/webp", 960, 480}}}},
  };
  return facts;
}

// Runs the rewriting with Facts() as its store of pictures. The key is copied into a std::string
// because the map's default comparison does not look up by string_view.
std::string Rewrite(std::string_view html, bool first_may_show = false) {
  return RewritePictures(html, {.facts = [](std::string_view hash) -> const models::PictureFacts* {
                                  auto found = Facts().find(std::string(hash));
                                  return found == Facts().end() ? nullptr : &found->second;
                                },
                                .first_may_show = first_may_show});
}

const std::string S(kTextSizes);

// The markup of A, lazy, whose <img> ends with `tail` (what follows its height).
std::string PictureOfA(std::string_view tail) {
  // Spelled out by hand rather than built with the code under test. The WebP source comes first
  // because a browser takes the first source it supports. The <img> falls back to the 1600 JPEG
  // copy, not the original, while width and height stay the original's 3000 by 2000.
  return "<picture><source type=\"image/webp\" srcset=\"/media/" + A + "-480.webp 480w, /media/" +
         A + "-960.webp 960w, /media/" + A + "-1600.webp 1600w\" sizes=\"" + S +
         "\"><img src=\"/media/" + A + "-1600.jpg\" srcset=\"/media/" + A +
         "-480.jpg 480w, /media/" + A + "-960.jpg 960w, /media/" + A +
         "-1600.jpg 1600w\" sizes=\"" + S + "\" width=\"3000\" height=\"2000\"" +
         std::string(tail) + "></picture>";
}

// The same with `alt` (as written) and the author's attributes `kept` after the loading ones.
std::string PictureA(std::string_view alt, std::string_view kept = "") {
  // `kept` must begin with its own space, since nothing is put between it and the decoding
  // attribute.
  return PictureOfA(" " + std::string(alt) + " loading=\"lazy\" decoding=\"async\"" +
                    std::string(kept));
}

// Whole strings are compared, so the order of attributes and their quoting are fixed as well. In
// the case with the author's width, 300 of B's 600 by 300 gives a height of 300 * 300 / 600 = 150
// and sizes of 300px, while srcset still offers every width. The case in capitals shows that tag
// and attribute names match in either case, and that the first alt wins.
TEST(RewritePictures, AnUploadBecomesItsPictureForEveryScreen) {
  struct Case {
    std::string name, html, rewritten;
  } cases[] = {
      {"the author's text and attributes are kept",
       "<p><img src=\"/media/" + A +
           ".jpg\" alt=\"Море &amp; небо\" class='wide' title='Он сказал \"да\"'></p>",
       "<p>" +
           PictureA("alt=\"Море &amp; небо\"",
                    " class=\"wide\" title=\"Он сказал &quot;да&quot;\"") +
           "</p>"},
      {"no alt: the stored one", "<img src=\"/media/" + A + ".jpg\">", PictureA("alt=\"Море\"")},
      {"a copy's address names the picture; a repeated alt goes",
       "<IMG SRC=/media/" + A + "-960.jpg alt=x ALT=y>", PictureA("alt=\"x\"")},
      {"srcset, sizes and loading are the rewriting's",
       "<img src=\"/media/" + A +
           ".jpg\" srcset=\"old 1x\" sizes=\"10px\" loading=\"eager\" alt=\"\">",
       PictureA("alt=\"\"")},
      {"the author's width, the height in proportion",
       "<img src=\"/media/" + B + ".png\" width=\"300\" alt=\"\">",
       "<picture><source type=\"image/webp\" srcset=\"/media/" + B + "-480.webp 480w, /media/" + B +
           "-600.webp 600w\" sizes=\"300px\"><img src=\"/media/" + B + ".png\" srcset=\"/media/" +
           B + "-480.png 480w, /media/" + B +
           ".png 600w\" sizes=\"300px\" width=\"300\" height=\"150\" "
           "alt=\"\" loading=\"lazy\" decoding=\"async\"></picture>"},
      {"a GIF: its size, no copies", "<img src=\"/media/" + G + ".gif\"/>",
       "<img src=\"/media/" + G +
           ".gif\" width=\"40\" height=\"20\" alt=\"Кот\" loading=\"lazy\" "
           "decoding=\"async\">"},
      {"a WebP: its copies without <picture>", "<img src=\"/media/" + W + ".webp\" alt=\"\">",
       "<img src=\"/media/" + W + ".webp\" srcset=\"/media/" + W + "-480.webp 480w, /media/" + W +
           "-960.webp 960w, /media/" + W + ".webp 1000w\" sizes=\"" + S +
           "\" width=\"1000\" height=\"500\" alt=\"\" loading=\"lazy\" decoding=\"async\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rewrite(c.html), c.rewritten);
  }
}

// The inputs fail at different steps: an address that is not an upload's, a hash without facts,
// facts without a size, no src at all. Inside a comment, a script or a textarea the tag is only
// text to the tokenizer. A link is no <img>, and a <picture> around a foreign <img> is passed over
// whole.
TEST(RewritePictures, WhatIsNoUploadedPictureIsLeftExactlyAsWritten) {
  for (const std::string& html : std::vector<std::string>{
           "<img src=\"/img/logo.svg\" alt=\"\">",
           "<img src=\"https://example.com/media/" + A + ".jpg\">",
           "<img src=\"/media/" + kUnknown + ".jpg\">",
           "<img src=\"/media/" + U + ".jpg\" alt=\"not processed yet\">",
           "<img alt=\"no source\">",
           "<!-- <img src=\"/media/" + A + ".jpg\"> -->",
           "<script>document.write('<img src=\"/media/" + A + ".jpg\">')</script>",
           "<textarea><img src=\"/media/" + A + ".jpg\"></textarea>",
           "<a href=\"/media/" + A + ".jpg\">the full picture</a>",
           "<picture><source srcset=\"/x.avif\"><img src=\"/x.jpg\"></picture>",
       }) {
    SCOPED_TRACE(html);
    EXPECT_EQ(Rewrite(html), html);
  }
}

TEST(RewritePictures, ItsOwnPicturesAreMadeAgainNotWrapped) {
  const std::string img = "<p>a</p><img src=\"/media/" + A + ".jpg\" alt=\"\"><p>b</p>";
  const std::string once = Rewrite(img);
  // Without this, a rewriting that did nothing would pass the next check.
  ASSERT_NE(once, img);
  EXPECT_EQ(Rewrite(once), once);
  // A <picture> whose <img> is an upload's is made again from that <img>, whatever it holds.
  const std::string stale = "<picture><source type=\"image/webp\" srcset=\"/media/" + A +
                            "-480.webp 480w\"><img src=\"/media/" + A +
                            "-480.jpg\" alt=\"\"></picture>";
  // The src names the 480 copy, yet all widths come back: only the hash is taken from the address,
  // and the replacement runs from the opening <picture> through its closing tag.
  EXPECT_EQ(Rewrite(stale), PictureA("alt=\"\""));
  // An unclosed <picture> hides nothing that follows it.
  const std::string open = "<picture><img src=\"/media/" + A + ".jpg\" alt=\"\">";
  // The search for the closing tag reaches the end of the text, so the tokenizer goes back to just
  // after <picture> and the <img> is rewritten as if it stood alone. The stray opening tag stays.
  EXPECT_EQ(Rewrite(open), "<picture>" + PictureA("alt=\"\""));
  // Rewrite(open) holds a <picture> inside an unclosed one. The outer search stops at the inner
  // opening tag and goes back, and the inner element is then made again by itself.
  for (const std::string& html : {img, stale, open, Rewrite(open)}) {
    SCOPED_TRACE(html);
    EXPECT_EQ(Rewrite(Rewrite(html)), Rewrite(html));
  }
}

TEST(RewritePictures, OnlyAnEarlyFirstPictureOfAnArticleWithoutCoverLoadsAtOnce) {
  // The same picture twice, so what counts as first is the position in the text and not the hash.
  const std::string imgs =
      "<img src=\"/media/" + G + ".gif\" alt=\"\"><img src=\"/media/" + G + ".gif\" alt=\"\">";
  // The first <img> starts at byte 20, as each Cyrillic letter takes two bytes, well below
  // kFirstScreenBytes.
  const std::string two = "<p>Начало.</p>" + imgs;
  const std::string eager =
      "<img src=\"/media/" + G + ".gif\" width=\"40\" height=\"20\" alt=\"\">";
  const std::string lazy =
      "<img src=\"/media/" + G +
      ".gif\" width=\"40\" height=\"20\" alt=\"\" loading=\"lazy\" decoding=\"async\">";
  EXPECT_EQ(Rewrite(two, true), "<p>Начало.</p>" + eager + lazy);
  EXPECT_EQ(Rewrite(two, false), "<p>Начало.</p>" + lazy + lazy) << "under a cover";
  // The paragraph's tags add 7 bytes, so the first <img> starts at 1507, past the limit of 1500.
  // Neither picture is then eager.
  const std::string late = "<p>" + std::string(kFirstScreenBytes, 'x') + "</p>" + imgs;
  EXPECT_EQ(Rewrite(late, true),
            "<p>" + std::string(kFirstScreenBytes, 'x') + "</p>" + lazy + lazy);
}

// A appears by its original and by a WebP copy but is listed once, at the place of its first
// mention. B is found inside its <picture>; the site's own image and the <img> in the comment are
// not listed.
TEST(PicturesIn, TheUploadsEachOnce) {
  EXPECT_EQ(PicturesIn("<img src=\"/media/" + A + ".jpg\"><img src=\"/media/" + A +
                       "-480.webp\"><picture><img src=\"/media/" + B +
                       ".png\"></picture>"
                       "<img src=\"/img/x.png\"><!-- <img src=\"/media/" +
                       G + ".gif\"> -->"),
            (std::vector<std::string>{A, B}));
  EXPECT_TRUE(PicturesIn("<p>no pictures</p>").empty());
}

}  // namespace
}  // namespace blog::services::media
