#pragma once
// Writes what an import read (entry.h) as this blog's articles and tags, all in one
// transaction: a failure anywhere (the database, a file that turns out malformed half-way)
// leaves the blog as it was. Each entry:
//   - its pictures (every local file its finder knows, for the references of its body and its
//     picture) stored as uploads are (MediaLibrary::Upload), the references rewritten to their
//     addresses; references to pictures not found keep their address and are listed;
//   - its tags found by address, or made with their names;
//   - its body made HTML by the save pipeline, as the editor's saves are;
//   - the article imported from the same origin before is updated (nothing is written when
//     nothing changed), else a new one is added and its origin recorded; an address another
//     article has gets "-2" (then "-3", ...) and is listed.
// Once the transaction has committed, the other instances are told and this instance's page
// cache is emptied, as after any administration write. With `dry_run` everything is done
// and then rolled back: the summary is what a real run would say.
//
// Any thread; the context's caller waits (a coroutine suspends, the background blocks).

#include <functional>

#include "internal/interfaces/service_provider.h"
#include "internal/services/moving/entry.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::moving {

using ImportOptions = models::ImportOptions;

// Hands each entry to the writer in turn; an error the writer returns must be returned.
using EntrySink = std::function<platform::error::Status(Entry&&)>;
using EntrySource = std::function<platform::error::Status(const EntrySink&)>;

// Pictures larger than this are listed as missing, not stored.
inline constexpr std::size_t kMostPictureBytes = 16 << 20;

// Runs `source` inside the transaction and writes every entry it hands over, adding to
// `summary` (which may hold what the reading counted). `total` entries are expected, for
// `progress`. Errors: the source's, the database's, the body pipeline's, the media library's;
// then nothing is stored.
platform::error::Status WriteEntries(const interfaces::ServiceProvider& provider,
                                     const platform::async::Context& ctx, const EntrySource& source,
                                     const ImportOptions& options, std::int64_t total,
                                     const Progress& progress, Summary& summary);

// Whether `url` may stand as an address as it is: a-z, 0-9, "-" and "_", 1 to 255 bytes.
bool PassesURLRules(std::string_view url);

// The address for a slug from elsewhere: percent-decoded, kept when it passes the URL rules,
// else made from it like the editor's "Из названия", else from `title`, else `fallback`.
std::string AddressFor(std::string_view slug, std::string_view title, std::string_view fallback);

}  // namespace blog::services::moving
