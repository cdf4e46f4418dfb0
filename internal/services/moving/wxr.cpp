/*
 * Reads a WordPress export as a stream and hands its items to a callback one at a time. ReadWxr
 * finds the root and the channel, ReadChannel walks the channel, and ReadItemField fills each item
 * with the help of the smaller readers. They all move one shared Reader, and a handler must
 * consume the element it is given before EachChild goes on. An error from the reader or the
 * callback ends the reading. The version is checked only at the end, when the callback has already
 * seen the items.
 */
#include "internal/services/moving/wxr.h"

#include <memory>
#include <string_view>

#include "platform/xmlstream/reader.h"

namespace blog::services::moving {

using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::xmlstream::Node;
using platform::xmlstream::Reader;

namespace {

// The longest texts taken: a post's content or excerpt, and every shorter field.
constexpr std::size_t kMostContent = 16 << 20;
// 65,536, the default limit of Into; content, excerpts and meta values pass kMostContent,
// 16,777,216, instead.
constexpr std::size_t kMostField = 64 << 10;

Status Into(Reader& reader, std::string& field, std::size_t limit = kMostField) {
  auto text = reader.ReadText(limit);
  if (!text) return Fail(text.error());
  // The field is replaced, not appended to, so the last of several equal elements counts; after a
  // failed read it keeps its old value.
  field = std::move(*text);
  return {};
}

// Calls `child` on the start of every element directly inside the one the reader is on,
// leaving the reader on its end tag. `child` reads or skips the element.
Status EachChild(Reader& reader, const std::function<Status(std::string_view name)>& child) {
  // The loop below stops at an end tag, which an empty element doesn't bring; without this it
  // would run on into what follows.
  if (reader.IsEmpty()) return {};
  const int depth = reader.Depth();
  while (true) {
    auto more = reader.Next();
    if (!more) return Fail(more.error());
    if (!*more) return Fail("unexpected end of the document");
    // End tags of deeper elements don't match `depth`, so only the parent's own ends the walk.
    if (reader.Kind() == Node::kEnd && reader.Depth() == depth) return {};
    if (reader.Kind() != Node::kStart) continue;
    if (auto st = child(reader.Name()); !st) return st;
  }
}

Status ReadPostmeta(Reader& reader, WxrItem& item) {
  // Key and value are both gathered before the key is tested, so their order in the file doesn't
  // matter. A value is read before it is known to be wanted, hence its larger limit.
  std::string key, value;
  auto st = EachChild(reader, [&](std::string_view name) -> Status {
    if (name == "wp:meta_key") return Into(reader, key);
    if (name == "wp:meta_value") return Into(reader, value, kMostContent);
    return reader.Skip();
  });
  if (!st) return st;
  if (key == "_thumbnail_id") item.ThumbnailID = value;
  return {};
}

Status ReadCategory(Reader& reader, WxrItem& item) {
  // The attributes are taken before Into moves the reader on to the text. Terms of other domains
  // are read and dropped.
  const std::string domain = reader.Attribute("domain");
  WxrTerm term{.Slug = reader.Attribute("nicename"), .Name = {}};
  if (auto st = Into(reader, term.Name); !st) return st;
  if (domain == "category")
    item.Categories.push_back(std::move(term));
  else if (domain == "post_tag")
    item.Tags.push_back(std::move(term));
  return {};
}

Status ReadItemField(Reader& reader, std::string_view name, WxrItem& item) {
  if (name == "title") return Into(reader, item.Title);
  if (name == "content:encoded") return Into(reader, item.Content, kMostContent);
  if (name == "excerpt:encoded") return Into(reader, item.Excerpt, kMostContent);
  if (name == "wp:post_type") return Into(reader, item.PostType);
  if (name == "wp:status") return Into(reader, item.Status);
  if (name == "wp:post_name") return Into(reader, item.Name);
  if (name == "wp:post_date") return Into(reader, item.Date);
  if (name == "wp:post_date_gmt") return Into(reader, item.DateGMT);
  if (name == "wp:attachment_url") return Into(reader, item.AttachmentURL);
  if (name == "category") return ReadCategory(reader, item);
  if (name == "wp:postmeta") return ReadPostmeta(reader, item);
  if (name == "wp:post_id") {
    std::string id;
    if (auto st = Into(reader, id); !st) return st;
    // Not a number: 0, which the import refuses for that item alone.
    try {
      // stoll throws when no number starts the text and when the number is out of range; both end
      // as 0. "42x" still gives 42.
      item.PostID = std::stoll(id);
    } catch (...) {
      item.PostID = 0;
    }
    return {};
  }
  if (name == "wp:comment") ++item.Comments;
  return reader.Skip();
}

Status ReadChannel(Reader& reader, WxrChannel& channel, std::string& link,
                   const std::function<Status(WxrItem&&)>& on_item) {
  return EachChild(reader, [&](std::string_view name) -> Status {
    if (name == "wp:wxr_version") return Into(reader, channel.Version);
    if (name == "wp:base_site_url") return Into(reader, channel.SiteURL);
    // Kept apart from SiteURL, because ReadWxr falls back on it only when the channel names no
    // base address.
    if (name == "link") return Into(reader, link);
    if (name != "item") return reader.Skip();
    WxrItem item;
    // Taken while the reader is still on the item's start tag, before its children are read.
    item.Line = reader.Where().line;
    if (auto st = EachChild(
            reader, [&](std::string_view field) { return ReadItemField(reader, field, item); });
        !st) {
      return st;
    }
    return on_item(std::move(item));
  });
}

}  // namespace

Result<WxrChannel> ReadWxr(const std::string& path, const std::function<Status(WxrItem&&)>& item) {
  auto opened = Reader::OpenFile(path);
  if (!opened) return Fail(opened.error());
  Reader& reader = **opened;
  WxrChannel channel;
  std::string link;
  bool root = false, seen_channel = false;
  while (true) {
    auto more = reader.Next();
    if (!more) return Fail(more.error());
    if (!*more) break;
    if (reader.Kind() != Node::kStart) continue;
    if (!root) {
      if (reader.Name() != "rss") {
        return Fail("not a WordPress export: the root element is <" + std::string(reader.Name()) +
                    ">, not <rss>");
      }
      root = true;
      continue;
    }
    // Elements other than the first channel are skipped whole. The loop then runs on to the end of
    // the file, so malformed XML behind the channel is still reported.
    if (reader.Depth() == 1 && reader.Name() == "channel" && !seen_channel) {
      seen_channel = true;
      if (auto st = ReadChannel(reader, channel, link, item); !st) return Fail(st.error());
    } else if (auto st = reader.Skip(); !st) {
      return Fail(st.error());
    }
  }
  if (!root) return Fail("not a WordPress export: the file holds no XML element");
  if (!seen_channel) return Fail("not a WordPress export: no <channel>");
  // By now the items have gone to the callback, so receiving them doesn't prove the export valid.
  // SurveyFile's pass lets the import learn of a refusal before it writes.
  if (channel.Version != "1.0" && channel.Version != "1.1" && channel.Version != "1.2") {
    return Fail(channel.Version.empty()
                    ? std::string("not a WordPress export: no <wp:wxr_version>")
                    : "not a WordPress export: version " + platform::error::Quote(channel.Version) +
                          " (1.0 to 1.2 are read)");
  }
  if (channel.SiteURL.empty()) channel.SiteURL = link;
  return channel;
}

}  // namespace blog::services::moving
