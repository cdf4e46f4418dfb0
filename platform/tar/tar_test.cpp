/*
 * Checks the archive writer and reader against each other and against the system's `tar` program.
 * Archive packs a list of files in memory and Read unpacks one into the same list type, so a round
 * trip is a single comparison; Shell runs `tar` for the cases where one side is the real tool.
 * Temporary names carry the process id, which keeps test processes running at once apart. Failures
 * are compared by their exact text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/tar/tar.h"

namespace {

namespace fs = std::filesystem;
using platform::tar::Reader;
using platform::tar::Writer;
using Files = std::vector<std::pair<std::string, std::string>>;

// The bound of 1 << 20 compressed bytes leaves ample room for kFiles, whose large entries are long
// runs of one byte.
std::string Archive(const Files& files) {
  std::string out;
  auto writer = Writer::ToMemory(out, 1 << 20);
  for (const auto& [name, bytes] : files) EXPECT_TRUE(writer->Add(name, bytes));
  EXPECT_TRUE(writer->Finish());
  return out;
}

// Every file of the archive, or the first error as the last element.
Files Read(std::string_view archive) {
  auto reader = Reader::FromMemory(archive);
  Files out;
  while (true) {
    auto next = reader->Next();
    // The comma expression appends the error and then yields `out`, so the files read before the
    // failure stay in front of it.
    if (!next) return out.emplace_back("error", next.error().Text()), out;
    // Two layers: the outer result holds an error, the inner optional is empty at the archive's
    // end.
    if (!*next) return out;
    auto bytes = reader->Read(1 << 20);
    if (!bytes) return out.emplace_back("error", bytes.error().Text()), out;
    out.emplace_back((*next)->name, *bytes);
  }
}

// Gives only what the command prints to standard output. Its exit status is dropped, so a failed
// command shows up as output that does not match.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// Sizes chosen around the tar block of 512 bytes: 21, then 0 (a header with no data), 512 (exactly
// one block, no padding) and 70003 (136 blocks and 371 bytes, so 141 bytes of padding).
const Files kFiles = {{"blog.json", "{\"a\": \"Привет\"}"},
                      {"media/empty.png", ""},
                      {"media/block.bin", std::string(512, 'x')},
                      {"media/big.bin", std::string(70000, '\x01') + "end"}};

TEST(TarTest, TheSameEntriesMakeTheSameBytesAndReadBack) {
  const std::string a = Archive(kFiles), b = Archive(kFiles);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Read(a), kFiles);
  // What tar itself makes of it.
  const fs::path file = fs::temp_directory_path() / ("tar_test_" + std::to_string(::getpid()));
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before `tar` opens it.
  std::ofstream(file, std::ios::binary) << a;
  // Fields 4 and 5 of the listing, the date and time, are left out because `tar` prints them in
  // the local time zone.
  EXPECT_EQ(Shell("tar tvzf " + file.string() + " | awk '{print $1, $2, $3, $6}'"),
            "-rw-r--r-- 0/0 21 blog.json\n-rw-r--r-- 0/0 0 media/empty.png\n"
            "-rw-r--r-- 0/0 512 media/block.bin\n-rw-r--r-- 0/0 70003 media/big.bin\n");
  fs::remove(file);
}

// An archive that tar made (directories, pax headers) reads; a link is refused.
TEST(TarTest, ReadsWhatTarMakesAndRefusesLinks) {
  const fs::path dir = fs::temp_directory_path() / ("tar_dir_" + std::to_string(::getpid()));
  fs::create_directories(dir / "in/media");
  std::ofstream(dir / "in/blog.json") << "{}";
  std::ofstream(dir / "in/media/a.png") << "png";
  const std::string made = (dir / "made.tar.gz").string();
  // Naming the directory `media` makes `tar` store an entry for it as well; the expected list has
  // just the two files inside.
  Shell("tar --format=pax -C " + (dir / "in").string() + " -czf " + made + " blog.json media");
  std::ifstream in(made, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(Read(bytes.str()), (Files{{"blog.json", "{}"}, {"media/a.png", "png"}}));
  fs::create_symlink("/etc/passwd", dir / "in/link");
  const std::string linked = (dir / "linked.tar.gz").string();
  // Without an option to follow links, `tar` stores the link itself. It is the archive's first
  // entry, so the error is the whole result.
  Shell("tar -C " + (dir / "in").string() + " -czf " + linked + " link");
  std::ifstream lin(linked, std::ios::binary);
  std::stringstream lbytes;
  lbytes << lin.rdbuf();
  EXPECT_EQ(Read(lbytes.str()), (Files{{"error", "archive: \"link\" is not a plain file"}}));
  fs::remove_all(dir);
}

TEST(TarTest, BadArchivesAndBounds) {
  const std::string good = Archive(kFiles);
  EXPECT_EQ(Read("not gzip at all"), (Files{{"error", "archive: not gzip data"}}));
  // Only the last element is compared, as entries that lie before the cut may still be read.
  EXPECT_EQ(Read(good.substr(0, good.size() / 2)).back(),
            (std::pair<std::string, std::string>("error", "archive: truncated")));
  auto reader = Reader::FromMemory(good);
  // Read works on the entry that Next gave, so Next has to come first. That entry is blog.json
  // with 21 bytes, over the bound of 3.
  ASSERT_TRUE(*reader->Next());
  EXPECT_EQ(reader->Read(3).error().Text(), "archive: \"blog.json\" is larger than 3 bytes");
  std::string out;
  auto small = Writer::ToMemory(out, 100);
  std::string noise(100000, '\0');
  unsigned seed = 1;
  // Pseudo-random bytes from a fixed seed: they hardly compress, so the bound of 100 is passed
  // during Add itself, and each run sees the same data. Unsigned arithmetic wraps, so the overflow
  // is well defined.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  EXPECT_EQ(small->Add("a", noise).error().Text(), "archive: larger than 100 bytes");
  // One byte more than the longest name allowed.
  EXPECT_FALSE(Writer::ToMemory(out, 1 << 20)->Add(std::string(101, 'n'), "x"));
}

}  // namespace
