// The library's own decisions over an in-memory repository, with real processing: what is
// refused and with which message and reason, what is stored of an upload (its processed bytes
// under their hash, copies, share image, a clean name), what the cache answers without the
// database, and that a removal empties the cache of every copy. The statements themselves run
// against the real database in tests/admin/media_test.cpp.
#include "internal/services/media/media.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "internal/interfaces/outcomes.h"
#include "platform/digest/sha256.h"
#include "platform/picture/testing/fixtures.h"

namespace blog::services::media {
namespace {

using interfaces::MediaDeletion;
using interfaces::UploadRefusal;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::picture::Format;
using namespace std::string_literals;
namespace fixtures = platform::picture::testing;

// Keeps rows in maps and counts the reads, so that a test can tell an answer from the cache from
// one that asked the repository. The interface's methods are const, hence the mutable fields.
class MemoryRepository final : public interfaces::MediaRepository {
 public:
  Result<bool> Add(const Context&, const models::MediaFile& file) const override {
    // emplace leaves an existing row alone and returns false for it, which the library reports as
    // a picture that is not new.
    return files.emplace(file.Hash, file).second;
  }
  Status AddVariant(const Context&, const std::string& hash,
                    const models::MediaVariant& v) const override {
    // Assignment, so a variant stored again under the same key replaces the earlier one.
    variants[Key(hash, v.Kind, v.Type, v.Width)] = v;
    return {};
  }
  Status Reprocessed(const Context&, const models::MediaFile&) const override { return {}; }
  Result<models::MediaFile> GetByHash(const Context&, const std::string& hash) const override {
    // Counted before the lookup: a miss is a read as well.
    ++reads;
    auto found = files.find(hash);
    if (found == files.end()) return Fail(interfaces::ErrNotFound());
    // Copied before the hook runs, since the hook may erase the very row `found` points at.
    models::MediaFile file = found->second;
    // The hook is taken out of its field before it is called, so it runs once even if it leads to
    // another GetByHash.
    if (auto meanwhile = std::exchange(while_reading, nullptr)) meanwhile();
    return file;
  }
  Result<std::string> GetVariant(const Context&, const std::string& hash, std::string_view kind,
                                 std::string_view type, std::int64_t width) const override {
    ++reads;
    auto found = variants.find(Key(hash, kind, type, width));
    if (found == variants.end()) return Fail(interfaces::ErrNotFound());
    return found->second.Bytes;
  }
  Result<std::vector<models::PictureFacts>> GetFacts(
      const Context&, const std::vector<std::string>& hashes) const override {
    std::vector<models::PictureFacts> out;
    for (const auto& hash : hashes) {
      // Hashes without a row are left out, so the answer can be shorter than the question and is
      // empty for an unknown picture.
      if (auto f = files.find(hash); f != files.end()) {
        out.push_back({.Hash = hash, .Type = f->second.Type, .Alt = f->second.Alt});
      }
    }
    return out;
  }
  Result<std::vector<std::string>> GetProcessedBefore(const Context&, std::int64_t) const override {
    return std::vector<std::string>{};
  }
  Result<bool> SetAlt(const Context&, const std::string& hash,
                      const std::string& alt) const override {
    auto found = files.find(hash);
    if (found == files.end()) return false;
    found->second.Alt = alt;
    return true;
  }
  Result<std::vector<models::MediaEntry>> GetAllWithUses(const Context&) const override {
    std::vector<models::MediaEntry> out;
    for (const auto& [hash, file] : files) out.push_back({.Hash = hash, .Type = file.Type});
    return out;
  }
  Result<MediaDeletion> DeleteUnused(const Context&, const std::string& hash) const override {
    // Use is checked first, so a hash in `used` answers kInUse whether or not it has a row.
    if (used.contains(hash)) return MediaDeletion::kInUse;
    if (files.erase(hash) == 0) return MediaDeletion::kMissing;
    // Variant keys begin with the hash, so its prefix finds the copies and the share image of the
    // picture.
    std::erase_if(variants, [&](const auto& v) { return v.first.starts_with(hash); });
    return MediaDeletion::kDeleted;
  }
  Status PutShareImage(const Context&, const models::ShareImage&) const override { return {}; }
  Result<std::vector<models::ShareImage>> GetShareImages(
      const Context&, const std::vector<std::string>&) const override {
    return std::vector<models::ShareImage>{};
  }
  // Covers' share images are not kept here, so a request for one ends as not found.
  Result<std::string> GetShareImage(const Context&, const std::string&) const override {
    return Fail(interfaces::ErrNotFound());
  }

  // With a hash of 64 characters the kind begins at position 65, which the upload test uses to cut
  // the hash off.
  static std::string Key(std::string_view hash, std::string_view kind, std::string_view type,
                         std::int64_t width) {
    return std::string(hash) + " " + std::string(kind) + " " + std::string(type) + " " +
           std::to_string(width);
  }

  mutable std::map<std::string, models::MediaFile> files;
  mutable std::map<std::string, models::MediaVariant> variants;
  mutable std::set<std::string> used;
  // Counts GetByHash and GetVariant, the two reads Serve makes for pictures and their variants.
  // GetFacts does not count, so an upload leaves it unchanged.
  mutable int reads = 0;
  // Run once by the next GetByHash, after it has read the row: what commits while the row is
  // on its way to the caller.
  mutable std::function<void()> while_reading;
};

// Runs the body with the caller's context, as one transaction would.
class PlainTransactor final : public interfaces::Transactor {
 public:
  Status InTransaction(const Context& ctx, const Body& body) const override { return body(ctx); }
};

// Each test gets its own fixture object, so rows, cache and read count start empty.
class MediaLibraryTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryRepository> repository = std::make_shared<MemoryRepository>();
  // Built from `repository`, which must therefore be declared above it. The processor is a real
  // one. With a null page cache, entries do not expire by generation, and the 200,000 bytes are
  // small enough for one noisy picture to exceed.
  std::shared_ptr<interfaces::MediaLibrary> library = Init(
      repository, std::make_shared<PlainTransactor>(), *Processor::Start({}), nullptr, 200'000);
  Context ctx = Context::Background();
};

TEST_F(MediaLibraryTest, RefusalsSayWhyAndStoreNothing) {
  const std::string png = fixtures::TwoColour(Format::kPNG, 100, 50);
  // The first five inputs are refused by their first bytes alone. The truncated PNG, the bare GIF
  // header and the large picture (8000 × 6250 = 50,000,000 pixels) have a good beginning and are
  // refused by the processor, so both ways to a refusal are covered.
  struct Case {
    std::string name, bytes;
    std::string_view refusal;
    UploadRefusal why;
  } cases[] = {
      {"empty", "", kRefusedEmpty, UploadRefusal::kNoPicture},
      {"SVG", "<?xml version=\"1.0\"?><svg/>", kRefusedSVG, UploadRefusal::kNoPicture},
      {"HTML after blanks", "\n  <html><script>alert(1)</script>", kRefusedSVG,
       UploadRefusal::kNoPicture},
      {"text", "just text", kRefusedOther, UploadRefusal::kNoPicture},
      {"PNG signature too late", "x" + png, kRefusedOther, UploadRefusal::kNoPicture},
      {"truncated PNG", png.substr(0, png.size() / 2), "обрезан или повреждён",
       UploadRefusal::kNoPicture},
      {"header-only GIF", "GIF89a" + std::string(100, '\0'), "обрезан или повреждён",
       UploadRefusal::kNoPicture},
      {"50 megapixels", fixtures::FlatPNG(8000, 6250), "В картинке 50 мегапикселей",
       UploadRefusal::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = library->Upload(ctx, c.bytes, "a.png");
    // A refusal is a successful result; a failed one here would mean that processing or storing
    // broke.
    ASSERT_TRUE(outcome) << outcome.error().Text();
    EXPECT_FALSE(outcome->Stored);
    // Searches for a part of the message, since the processor's own texts are longer than the
    // pieces given above.
    EXPECT_NE(outcome->Refusal.find(c.refusal), std::string::npos) << outcome->Refusal;
    EXPECT_EQ(outcome->Why, c.why);
  }
  // Checked once after the loop: a single case that stored something would show here.
  EXPECT_TRUE(repository->files.empty());
  EXPECT_TRUE(repository->variants.empty());
}

TEST_F(MediaLibraryTest, AnUploadIsStoredProcessedWithItsCopiesUnderTheHashOfItsBytes) {
  const std::string jpeg = fixtures::TwoColour(Format::kJPEG, 1000, 500);
  // Some browsers send such a made-up Windows path in place of the real one; the name kept is what
  // follows the last backslash.
  auto first = library->Upload(ctx, jpeg, "C:\\fakepath\\Отпуск 2026.jpg");
  ASSERT_TRUE(first && first->Stored) << (first ? first->Refusal : first.error().Text());
  const auto& stored = *first->Stored;
  EXPECT_TRUE(stored.New);
  EXPECT_EQ(stored.Type, "image/jpeg");
  EXPECT_EQ(stored.URL, "/media/" + stored.Hash + ".jpg");
  EXPECT_EQ(stored.Width, 1000);
  EXPECT_EQ(stored.Height, 500);
  EXPECT_EQ(stored.Name, "Отпуск 2026.jpg");
  // The narrowest of the WebP copies 480, 960 and 1000.
  EXPECT_EQ(stored.ThumbWidth, 480);
  ASSERT_EQ(repository->files.size(), 1u);
  const models::MediaFile& file = repository->files.begin()->second;
  EXPECT_NE(file.Bytes, jpeg) << "the upload's own bytes are not kept";
  EXPECT_EQ(file.Hash, platform::digest::SHA256Hex(file.Bytes));
  EXPECT_EQ(file.Processed, models::kMediaProcessing);
  std::set<std::string> kept;
  // Drops the 64 characters of the hash and the space after it, leaving kind, type and width.
  for (const auto& [key, v] : repository->variants) kept.insert(key.substr(65));
  // There is no JPEG copy 1000 wide, because the stored picture is itself a JPEG of that width;
  // WebP has one, since the picture is not in that format.
  EXPECT_EQ(kept, (std::set<std::string>{"copy image/jpeg 480", "copy image/jpeg 960",
                                         "copy image/webp 480", "copy image/webp 960",
                                         "copy image/webp 1000", "share image/jpeg 1200"}));

  // The same picture again: stored once, and its text comes back for the editor to offer.
  repository->files.begin()->second.Alt = "Море";
  // The same bytes under another name: the name plays no part in the hash, so Add finds the row
  // already there.
  auto again = library->Upload(ctx, jpeg, "other.jpg");
  ASSERT_TRUE(again && again->Stored);
  EXPECT_FALSE(again->Stored->New);
  EXPECT_EQ(again->Stored->Hash, stored.Hash);
  EXPECT_EQ(again->Stored->Alt, "Море");
  EXPECT_EQ(repository->files.size(), 1u);
}

TEST_F(MediaLibraryTest, ServedFromTheCacheUntilDeletedCopiesAndAll) {
  auto stored = library->Upload(ctx, fixtures::TwoColour(Format::kPNG, 600, 300), "a.png");
  ASSERT_TRUE(stored && stored->Stored) << (stored ? stored->Refusal : stored.error().Text());
  const std::string hash = stored->Stored->Hash;
  const std::string picture = hash + ".png", copy = hash + "-480.webp";
  for (const std::string& file : {picture, copy, hash + "-share.jpg"}) {
    SCOPED_TRACE(file);
    auto a = library->Serve(ctx, file);
    auto b = library->Serve(ctx, file);
    ASSERT_TRUE(a && b) << (a ? "" : a.error().Text());
    // Compares pointers, not contents: equal means both answers share one cached object, which a
    // second read of the same bytes would not give.
    EXPECT_EQ(*a, *b) << "the second answer is the cached one";
    EXPECT_FALSE((*a)->Bytes.empty());
  }
  // Six requests for three files, each read once; the upload before them adds no reads.
  EXPECT_EQ(repository->reads, 3);
  EXPECT_EQ((*library->Serve(ctx, picture))->Type, "image/png");
  EXPECT_EQ((*library->Serve(ctx, picture))->Tag, hash);
  EXPECT_EQ((*library->Serve(ctx, copy))->Type, "image/webp");
  EXPECT_EQ((*library->Serve(ctx, copy))->Tag, copy);

  // Wrong extension, a width that has no copy, and names that are no address. Whether the parsing
  // or the lookup turns them away, the answer is the same error.
  for (const std::string& other :
       {hash + ".jpg", hash + "-481.webp", hash + "-480.png.png", hash, "x.png"s}) {
    SCOPED_TRACE(other);
    auto none = library->Serve(ctx, other);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), interfaces::ErrNotFound());
  }

  repository->used.insert(hash);
  EXPECT_EQ(library->Delete(ctx, hash), MediaDeletion::kInUse);
  // The requests above for wrong names may have added reads, so the count is taken afresh here.
  const int before = repository->reads;
  EXPECT_TRUE(library->Serve(ctx, copy));
  EXPECT_EQ(repository->reads, before) << "a refused removal keeps the cached files";

  repository->used.clear();
  EXPECT_EQ(library->Delete(ctx, hash), MediaDeletion::kDeleted);
  // Both files were in the cache a moment ago, so an entry that survived the deletion would be
  // answered here in place of the error.
  for (const std::string& file : {picture, copy}) {
    auto gone = library->Serve(ctx, file);
    ASSERT_FALSE(gone) << file;
    EXPECT_EQ(gone.error(), interfaces::ErrNotFound());
  }
  EXPECT_EQ(library->Delete(ctx, hash), MediaDeletion::kMissing);
}

TEST_F(MediaLibraryTest, AFileReadWhileItsPictureIsDeletedIsNotKept) {
  auto stored = library->Upload(ctx, fixtures::TwoColour(Format::kPNG, 40, 20), "a.png");
  ASSERT_TRUE(stored && stored->Stored) << (stored ? stored->Refusal : stored.error().Text());
  const std::string hash = stored->Stored->Hash;
  // Runs inside Serve's read, after the drop count was loaded as 0. The deletion raises it to 1
  // and finds nothing to erase yet; Serve then puts the file in the cache, sees 1 instead of 0 and
  // erases it again.
  repository->while_reading = [&] {
    EXPECT_EQ(library->Delete(ctx, hash), MediaDeletion::kDeleted);
  };
  // The read began before the deletion: it may still answer with the picture.
  EXPECT_TRUE(library->Serve(ctx, hash + ".png"));
  // The hook is spent by now, so this request depends on the cache and the repository alone.
  auto after = library->Serve(ctx, hash + ".png");
  ASSERT_FALSE(after) << "served from the cache after its deletion";
  EXPECT_EQ(after.error(), interfaces::ErrNotFound());
}

TEST_F(MediaLibraryTest, FilesLargerThanTheCacheAreServedFromTheDatabase) {
  // Noise does not compress: the picture is larger than the cache's 200,000 bytes.
  auto stored = library->Upload(ctx, fixtures::Noise(Format::kPNG, 400, 300), "noise.png");
  ASSERT_TRUE(stored && stored->Stored) << (stored ? stored->Refusal : stored.error().Text());
  ASSERT_TRUE(stored && stored->Stored);
  // Guards the test itself: with a picture that fits the cache, the count of reads below would
  // prove nothing about large ones.
  ASSERT_GT(stored->Stored->Size, 200'000);
  const std::string file = stored->Stored->Hash + ".png";
  ASSERT_TRUE(library->Serve(ctx, file));
  ASSERT_TRUE(library->Serve(ctx, file));
  // One read for each request, so the first answer was not kept.
  EXPECT_EQ(repository->reads, 2);
}

TEST_F(MediaLibraryTest, AltTextsAreStoredClean) {
  auto stored = library->Upload(ctx, fixtures::TwoColour(Format::kGIF, 20, 10), "a.gif");
  ASSERT_TRUE(stored && stored->Stored) << (stored ? stored->Refusal : stored.error().Text());
  const std::string hash = stored->Stored->Hash;
  // The line break becomes a space between the words, and the blanks at both ends go.
  auto set = library->SetAlt(ctx, hash, "  Кот\nна крыше ");
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, "Кот на крыше");
  EXPECT_EQ(repository->files[hash].Alt, "Кот на крыше");
  // Well formed as a hash but without a row: a success with an empty optional, not an error.
  auto missing = library->SetAlt(ctx, std::string(64, 'a'), "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
}

TEST(CleanText, NamesAndAltTexts) {
  // Each input goes through both functions, which differ on purpose: a name loses its folders and
  // control characters, an alternative text keeps slashes and gets spaces instead. Names are
  // bounded in bytes, texts in characters: of 190 Latin and 8 two-byte letters the name keeps 190
  // + 5 × 2 = 200 bytes, while the text, at 198 characters, stays whole.
  struct Case {
    std::string in, name, alt;
  } cases[] = {
      {"photo.jpg", "photo.jpg", "photo.jpg"},
      {"/home/me/photo.jpg", "photo.jpg", "/home/me/photo.jpg"},
      {"C:\\fakepath\\фото.png", "фото.png", "C:\\fakepath\\фото.png"},
      {"a\tb\x01.gif", "ab.gif", "a b .gif"},
      {"  spaced  ", "  spaced  ", "spaced"},
      {"\xff\xfe.png", "", ""},
      {std::string(300, 'x'), std::string(200, 'x'), std::string(300, 'x')},
      {std::string(150, 'x') + std::string(40, 'x') + "яяяяяяяя", std::string(190, 'x') + "яяяяя",
       std::string(190, 'x') + "яяяяяяяя"},
      {std::string(600, 'a'), std::string(200, 'a'), std::string(500, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanName(c.in), c.name);
    EXPECT_EQ(CleanAlt(c.in), c.alt);
  }
}

}  // namespace
}  // namespace blog::services::media
