// The library's own decisions over an in-memory repository: what is refused and with which
// message, what the cache answers without the database, and that a removal empties the cache.
// The statements themselves run against the real database in tests/admin/media_test.cpp.
#include "internal/services/media/media.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/interfaces/outcomes.h"

namespace blog::services::media {
namespace {

using interfaces::MediaDeletion;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using namespace std::string_literals;

// The "s" suffix keeps the embedded zero bytes: built from a plain literal, the string would end
// after the 8 signature bytes instead of holding all 24.
const std::string kPNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR-picture"s;

// A map keyed by hash takes the place of the database. The interface's methods are const, so the
// fields are mutable; they are public so that tests can mark a file as used and count the reads.
class MemoryRepository final : public interfaces::MediaRepository {
 public:
  Result<bool> Add(const Context&, const models::MediaFile& file) const override {
    // emplace leaves an existing entry alone and returns false in second, which Upload passes on
    // as New.
    return files.emplace(file.Hash, file).second;
  }
  Result<models::MediaFile> GetByHash(const Context&, const std::string& hash) const override {
    // Counted before the lookup, so a read that finds nothing counts too.
    ++reads;
    auto found = files.find(hash);
    if (found == files.end()) return Fail(blog::interfaces::ErrNotFound());
    return found->second;
  }
  Result<std::vector<models::MediaEntry>> GetAllWithUses(const Context&) const override {
    std::vector<models::MediaEntry> out;
    // URL stays empty here, so an address seen in a test must have come from List.
    for (const auto& [hash, file] : files) out.push_back({.Hash = hash, .Type = file.Type});
    return out;
  }
  Result<MediaDeletion> DeleteUnused(const Context&, const std::string& hash) const override {
    // Checked first: a hash marked as used is refused even if no such file is held.
    if (used.contains(hash)) return MediaDeletion::kInUse;
    return files.erase(hash) ? MediaDeletion::kDeleted : MediaDeletion::kMissing;
  }

  mutable std::map<std::string, models::MediaFile> files;
  mutable std::set<std::string> used;
  mutable int reads = 0;
};

class MediaLibraryTest : public ::testing::Test {
 protected:
  // Must be declared before the library, which is initialised from it; members are initialised in
  // the order of declaration.
  std::shared_ptr<MemoryRepository> repository = std::make_shared<MemoryRepository>();
  std::shared_ptr<interfaces::MediaLibrary> library = Init(repository, 1000);
  Context ctx = Context::Background();
};

// One stray byte before the PNG signature is enough for a refusal, while markup is recognised even
// after leading blanks.
TEST_F(MediaLibraryTest, RefusalsSayWhyAndStoreNothing) {
  struct Case {
    std::string name, bytes;
    std::string_view refusal;
  } cases[] = {
      {"empty", "", kRefusedEmpty},
      {"SVG", "<?xml version=\"1.0\"?><svg/>", kRefusedSVG},
      {"HTML after blanks", "\n  <html><script>alert(1)</script>", kRefusedSVG},
      {"text", "just text", kRefusedOther},
      {"PNG signature too late", "x" + kPNG, kRefusedOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = library->Upload(ctx, c.bytes);
    ASSERT_TRUE(outcome) << outcome.error().Text();
    EXPECT_FALSE(outcome->Stored);
    EXPECT_EQ(outcome->Refusal, c.refusal);
  }
  // Looked at after all the cases, so it covers each of them: no refused upload reached Add.
  EXPECT_TRUE(repository->files.empty());
}

TEST_F(MediaLibraryTest, TheSameBytesAreOneFileUnderTheirHash) {
  auto first = library->Upload(ctx, kPNG);
  // Stored is checked as well, because a refusal is also a successful Result.
  ASSERT_TRUE(first && first->Stored);
  EXPECT_TRUE(first->Stored->New);
  EXPECT_EQ(first->Stored->Type, "image/png");
  EXPECT_EQ(first->Stored->URL, "/media/" + first->Stored->Hash + ".png");
  EXPECT_EQ(first->Stored->Size, static_cast<std::int64_t>(kPNG.size()));
  auto again = library->Upload(ctx, kPNG);
  ASSERT_TRUE(again && again->Stored);
  EXPECT_FALSE(again->Stored->New);
  EXPECT_EQ(again->Stored->Hash, first->Stored->Hash);
  EXPECT_EQ(repository->files.size(), 1u);
  EXPECT_EQ(repository->files.begin()->second.Bytes, kPNG);
}

TEST_F(MediaLibraryTest, FindKeepsFilesInTheCacheUntilTheyAreDeleted) {
  auto stored = library->Upload(ctx, kPNG);
  const std::string hash = stored->Stored->Hash;
  auto a = library->Find(ctx, hash);
  auto b = library->Find(ctx, hash);
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)->Bytes, kPNG);
  // Compares the pointers, not the contents: both answers must share one object.
  EXPECT_EQ(*a, *b) << "the second answer is the cached file";
  // One read, not zero: Upload does not fill the cache, so the first Find goes to the repository.
  EXPECT_EQ(repository->reads, 1);

  repository->used.insert(hash);
  EXPECT_EQ(library->Delete(ctx, hash), MediaDeletion::kInUse);
  EXPECT_TRUE(library->Find(ctx, hash));
  EXPECT_EQ(repository->reads, 1) << "a refused removal keeps the cached file";

  repository->used.clear();
  EXPECT_EQ(library->Delete(ctx, hash), MediaDeletion::kDeleted);
  // An entry left behind in the cache would make this succeed, as the repository would not be
  // asked.
  auto gone = library->Find(ctx, hash);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), blog::interfaces::ErrNotFound());
  EXPECT_EQ(library->Delete(ctx, hash), MediaDeletion::kMissing);
}

TEST_F(MediaLibraryTest, FilesLargerThanTheCacheAreServedFromTheDatabase) {
  // 24 bytes of kPNG and 2000 of filler make 2024, over twice the bound.
  const std::string big = kPNG + std::string(2000, 'x');  // the cache holds 1000 bytes
  auto stored = library->Upload(ctx, big);
  const std::string hash = stored->Stored->Hash;
  ASSERT_TRUE(library->Find(ctx, hash));
  ASSERT_TRUE(library->Find(ctx, hash));
  // Two calls, two reads: the file was served both times but not kept.
  EXPECT_EQ(repository->reads, 2);
}

TEST_F(MediaLibraryTest, TheListCarriesEachFilesAddress) {
  auto stored = library->Upload(ctx, "GIF89a-tiny"s);
  auto list = library->List(ctx);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].URL, "/media/" + stored->Stored->Hash + ".gif");
}

}  // namespace
}  // namespace blog::services::media
