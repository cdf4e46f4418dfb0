/*
 * Checks the path from finding references, through replacing them, to locating their files on
 * disk. The first two tests work on text alone and compare whole results, so order and surplus
 * hits matter too. The last builds a small tree in the temporary folder, with a readable file
 * outside the permitted root, and asks both finders for files inside and outside it.
 */
#include "internal/services/moving/references.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace blog::services::moving;
using blog::models::Source;
using blog::models::SourceFormat;

// Flattens each reference to "picture X" or "link X", so one vector comparison checks kind, target
// and order together.
std::vector<std::string> Targets(const Source& body) {
  std::vector<std::string> out;
  for (const auto& r : FindReferences(body))
    out.push_back((r.Picture ? "picture " : "link ") + r.Target);
  return out;
}

TEST(ReferencesTest, FoundInEitherFormat) {
  // The src="no" after the closing tags is plain text, and must not be reported.
  EXPECT_EQ(
      Targets({SourceFormat::kHTML,
               "<p><a href=\"/w/a.jpg\"><img class=x src='/w/a-300x200.jpg'></a> src=\"no\"</p>"}),
      (std::vector<std::string>{"link /w/a.jpg", "picture /w/a-300x200.jpg"}));
  // Mixes the title, raw HTML and nested cases: "in.png" comes before "out.png" because its target
  // starts earlier in the text.
  EXPECT_EQ(Targets({SourceFormat::kMarkdown,
                     "![Кот](img/cat.png \"t\") и [ссылка](../b.pdf) и <img src=\"c.gif\">\n"
                     "[![вложенная](in.png)](out.png)"}),
            (std::vector<std::string>{"picture img/cat.png", "link ../b.pdf", "picture c.gif",
                                      "picture in.png", "link out.png"}));
}

TEST(ReferencesTest, ReplacedWithTheOtherSitesCopiesDropped) {
  const Source body{SourceFormat::kHTML,
                    "<img src=\"https://x/a.jpg\" srcset=\"https://x/a-300.jpg 300w\" "
                    "sizes=\"100vw\" alt=\"\"> <a href=\"https://x/b.jpg\">b</a>"};
  const auto refs = FindReferences(body);
  // The addresses below are matched by index, so the count has to be right first.
  ASSERT_EQ(refs.size(), 2u);
  // The empty second address leaves the link alone, while srcset and sizes go together with the
  // spaces before them.
  EXPECT_EQ(ReplaceReferences(body.Text, refs, {"/media/1.jpg", ""}),
            "<img src=\"/media/1.jpg\" alt=\"\"> <a href=\"https://x/b.jpg\">b</a>");
}

// Files are found inside the folder only: no "..", no absolute path, no link that leads out.
TEST(ReferencesTest, FilesStayInsideTheirFolder) {
  // The process id keeps simultaneous runs apart; the remove_all below clears what an interrupted
  // run with the same id left.
  const fs::path root = fs::temp_directory_path() / ("refs_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "site/posts" / "img");
  fs::create_directories(root / "outside");
  for (const auto& f : {root / "site/posts/img/cat.png", root / "site/top.png",
                        root / "outside/secret.png", root / "site/posts/img/кот 1.png"}) {
    std::ofstream(f) << "x";
  }
  // The link's target exists and is a regular file, so only its place outside the root can make
  // the finder refuse it.
  fs::create_symlink(root / "outside/secret.png", root / "site/posts/link.png");
  // The base is a folder below the root, so "../top.png" leaves the base yet is found, while
  // "../../outside/secret.png" leaves the root and is not.
  const std::string site = (root / "site").string(), posts = (root / "site/posts").string();
  const auto find = FolderFinder(site, posts);
  struct Case {
    std::string reference;
    bool found;
  };
  // The escaped name decodes to the UTF-8 bytes of "кот 1.png", with "%20" as its space. "img"
  // exists but is a folder, so it is refused.
  for (const auto& c : std::vector<Case>{{"img/cat.png", true},
                                         {"img/%D0%BA%D0%BE%D1%82%201.png", true},
                                         {"./img/cat.png?x=1#y", true},
                                         {"/top.png", true},
                                         {"../top.png", true},
                                         {"../../outside/secret.png", false},
                                         {"/../outside/secret.png", false},
                                         {"link.png", false},
                                         {"img", false},
                                         {"https://example.com/img/cat.png", false},
                                         {"missing.png", false}}) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(find(c.reference).has_value(), c.found);
  }
  const auto uploads = UploadsFinder((root / "site/posts").string());
  EXPECT_TRUE(uploads("https://old.example/wp-content/uploads/img/cat.png"));
  // From site/posts this path reaches the existing secret.png, so the refusal comes from the
  // folder check and not from a missing file.
  EXPECT_FALSE(uploads("https://old.example/wp-content/uploads/../../outside/secret.png"));
  EXPECT_FALSE(uploads("https://old.example/other/img/cat.png"));
  fs::remove_all(root);
}

}  // namespace
