#pragma once
// Result sets. The whole result has arrived before a Rows exists (the connection is back in
// the pool by then), so reading rows never waits and never touches the network.
// Neither type is safe for concurrent use; each belongs to the call that made it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/pg/scan.h"

struct pg_result;  // libpq's PGresult

namespace platform::pg {

// The rows of a query, read one by one:
//   while (rows.Next()) { if (auto s = rows.Scan(&a, &b); !s) return ...; }
//   if (auto s = rows.Err(); !s) return ...;
class Rows {
 public:
  Rows() = default;
  explicit Rows(std::shared_ptr<pg_result> result);

  // Moves to the next row; false after the last one (or after Close).
  bool Next();
  // Converts the current row's columns, left to right, into `dests` (one per column). An
  // error names the column: `sql: Scan error on column index 3, name "title": ...`.
  platform::error::Status Scan(std::span<const Dest> dests) const;
  template <typename... T>
  platform::error::Status Scan(T*... dests) const {
    const Dest list[] = {Dest(dests)...};
    return Scan(std::span<const Dest>(list, sizeof...(T)));
  }
  // The final status after the rows; a result that arrived whole is always fine.
  platform::error::Status Err() const { return {}; }
  // Frees the result. Safe to call more than once; the destructor does it too.
  void Close();

  int ColumnCount() const;
  std::size_t RowCount() const;

 private:
  std::shared_ptr<pg_result> result_;
  int row_ = -1;
};

// The first row of a query, or the error the query ended with (ErrNoRows when it gave no row).
class Row {
 public:
  explicit Row(platform::error::Result<Rows> rows) : rows_(std::move(rows)) {}

  // Scans the first row like Rows::Scan and closes the result. Returns the query's error, or
  // ErrNoRows itself when there was no row, or the scan error.
  platform::error::Status Scan(std::span<const Dest> dests);
  template <typename... T>
  platform::error::Status Scan(T*... dests) {
    const Dest list[] = {Dest(dests)...};
    return Scan(std::span<const Dest>(list, sizeof...(T)));
  }

 private:
  platform::error::Result<Rows> rows_;
};

// Every row of a query into a new record, in order: `scan(rows, record)` fills one record and
// returns its Status. The query's error or the first scan error is returned instead of the
// list. With `at_most`, only the first `at_most` rows are read (a caller that shows the first
// few of a list the statement gives whole); the others are neither converted nor checked.
//   auto tags = ReadAll<Tag>(db->Query(ctx, sql), [](Rows& r, Tag& t) { return r.Scan(&t.ID); });
template <typename R, typename ScanRow>
platform::error::Result<std::vector<R>> ReadAll(platform::error::Result<Rows> rows, ScanRow scan,
                                                std::size_t at_most = SIZE_MAX) {
  if (!rows) return platform::error::Fail(rows.error());
  std::vector<R> out;
  out.reserve(std::min(rows->RowCount(), at_most));
  while (out.size() < at_most && rows->Next()) {
    R record;
    if (auto s = scan(*rows, record); !s) return platform::error::Fail(s.error());
    out.push_back(std::move(record));
  }
  if (auto s = rows->Err(); !s) return platform::error::Fail(s.error());
  return out;
}

// Every row of a query scanned into one record in turn and handed to `visit(record)`, in
// order, for a caller that turns rows into something else at once: the record may hold views
// of the row (std::string_view destinations), which stay valid during the visit. With
// `at_most`, only the first `at_most` rows are read. The query's error or the first scan error
// is returned (the rows before it were visited).
//   VisitAll<TagView>(db->Query(ctx, sql), ScanTag, [&](const TagView& t) { ... });
template <typename R, typename ScanRow, typename Visit>
platform::error::Status VisitAll(platform::error::Result<Rows> rows, ScanRow scan, Visit&& visit,
                                 std::size_t at_most = SIZE_MAX) {
  if (!rows) return platform::error::Fail(rows.error());
  R record;
  for (std::size_t n = 0; n < at_most && rows->Next(); ++n) {
    if (auto s = scan(*rows, record); !s) return platform::error::Fail(s.error());
    visit(static_cast<const R&>(record));
  }
  return rows->Err();
}

}  // namespace platform::pg
