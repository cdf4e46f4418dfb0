#pragma once
// A WordPress export (WXR 1.0, 1.1 or 1.2: RSS 2.0 with WordPress's own elements) read one
// item at a time through the streaming XML reader, so a file of any size costs the memory of
// one item. Only what an import takes is read: the site, the terms, and per item its post
// fields, categories and tags, and the featured picture's attachment id.
//
// Pure apart from reading the file; any thread, one reader per call.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/error/error.h"

namespace blog::services::moving {

// A category or tag: its slug (WordPress's "nicename", percent-encoded as WordPress keeps it)
// and its name.
struct WxrTerm {
  std::string Slug;
  std::string Name;
};

struct WxrItem {
  int Line = 0;  // where the item begins in the file
  std::int64_t PostID = 0;
  std::string Title;
  std::string PostType;       // "post", "page", "attachment", "nav_menu_item", ...
  std::string Status;         // "publish", "future", "draft", "pending", "private", "trash", ...
  std::string Name;           // wp:post_name, the slug as WordPress stores it (percent-encoded)
  std::string Content;        // content:encoded
  std::string Excerpt;        // excerpt:encoded
  std::string Date;           // wp:post_date, the site's local time, "YYYY-MM-DD HH:MM:SS"
  std::string DateGMT;        // wp:post_date_gmt, "0000-00-00 00:00:00" for most drafts
  std::string AttachmentURL;  // of an attachment
  std::string ThumbnailID;    // the post's featured picture: its attachment's post id
  std::vector<WxrTerm> Categories;
  std::vector<WxrTerm> Tags;
  int Comments = 0;
};

struct WxrChannel {
  std::string Version;  // wp:wxr_version, "1.0" to "1.2"
  std::string SiteURL;  // wp:base_site_url (else the channel's link)
};

// Reads the file at `path`, handing every item to `item` in order (an error it returns ends
// the reading and is returned), and returns the channel. Errors: "open PATH: ...", the XML
// reader's "line L, column C: ..." for a file that is not well-formed XML or not UTF-8, and
// "not a WordPress export: ..." for XML of another kind (no RSS root, no channel, no
// wp:wxr_version of 1.0 to 1.2).
platform::error::Result<WxrChannel> ReadWxr(
    const std::string& path, const std::function<platform::error::Status(WxrItem&&)>& item);

}  // namespace blog::services::moving
