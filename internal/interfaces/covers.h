#pragma once
// What pages show of their covers (an article's picture, named by its address): the facts of
// the uploaded picture an address names, and the share image that stands for it in a link's
// preview. Pages are rendered without waiting on the database, so a page's builder makes sure
// of its covers first (Prepare, which may read the database once), and the render looks them
// up (Find, in memory).
//
//   auto covers = provider.GetCovers();
//   if (auto st = covers->Prepare(ctx, {article.Image}); !st) return st;   // in the build
//   if (auto facts = covers->Find(article.Image)) ...                    // in the render
//
// What Prepare found is kept until the page cache is next emptied (every change to what
// pages show empties it, on every instance), so a page built after a change sees the change.
//
// Every member may be called from any thread at any time.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/models/media.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

struct CoverFacts {
  std::optional<models::PictureFacts> Picture;  // the uploaded picture the address names
  std::string Share;  // the share image's address, or empty when it has none
};

class Covers {
 public:
  virtual ~Covers() = default;

  // Makes Find know each of `addresses` as it stands in the database now, unless known since
  // the page cache was last emptied: one statement for the uploaded pictures among them and
  // one for the others, each only when one of its kind is not known. Errors: the database's,
  // ErrUnavailable(), ErrCancelled().
  virtual platform::error::Status Prepare(const platform::async::Context& ctx,
                                          std::span<const std::string> addresses) const = 0;

  // What Prepare found for `address`, or null when it has not prepared it. Never waits.
  virtual std::shared_ptr<const CoverFacts> Find(std::string_view address) const = 0;

  // Makes the share image of a cover that is a file of the site's own ("/img/cover.svg"):
  // read from the web directory, drawn or scaled to the share image's size, stored (again
  // only when the file changed). Uploaded pictures have theirs already, and other addresses
  // (another site's) have none, nor does a file that is missing or no picture: for those it
  // does nothing. Errors: the processing's (busy, out of time), the database's.
  virtual platform::error::Status MakeShareImage(const platform::async::Context& ctx,
                                                 std::string_view address) const = 0;
};

}  // namespace blog::interfaces
