/*
 * Walks a finished libpq result one row at a time and converts the current row into the caller's
 * destinations. The cursor starts before the first row, so Next must succeed before Scan has
 * anything to read. Row drives the same cursor for a single row: it steps once, scans and frees
 * the result, or passes on the query's error.
 */
#include "platform/pg/rows.h"

#include <libpq-fe.h>

#include "platform/pg/errors.h"

namespace platform::pg {

using platform::error::Fail;
using platform::error::Status;

Rows::Rows(std::shared_ptr<pg_result> result) : result_(std::move(result)) {}

bool Rows::Next() {
  if (!result_) return false;
  if (row_ + 1 >= PQntuples(result_.get())) {
    // Parking the cursor on the row count makes a later Scan fail: with 2 rows it goes -1, 0, 1,
    // 2.
    row_ = PQntuples(result_.get());
    return false;
  }
  ++row_;
  return true;
}

Status Rows::Scan(std::span<const Dest> dests) const {
  if (!result_ || row_ < 0 || row_ >= PQntuples(result_.get())) {
    return Fail("sql: Scan called without calling Next");
  }
  PGresult* r = result_.get();
  const int columns = PQnfields(r);
  if (static_cast<int>(dests.size()) != columns) {
    return Fail("sql: expected " + std::to_string(columns) +
                " destination arguments in Scan, not " + std::to_string(dests.size()));
  }
  for (int c = 0; c < columns; ++c) {
    // libpq gives a NULL as an empty text: only an empty value needs the NULL test.
    const auto length = static_cast<std::size_t>(PQgetlength(r, row_, c));
    const char* value = length == 0 && PQgetisnull(r, row_, c) ? nullptr : PQgetvalue(r, row_, c);
    // The first failing column ends the scan; destinations before it have already been written.
    if (auto s = ConvertColumn(value, length, dests[static_cast<std::size_t>(c)]); !s) {
      return Fail("sql: Scan error on column index " + std::to_string(c) + ", name " +
                  platform::error::Quote(PQfname(r, c)) + ": " + s.error().Text());
    }
  }
  return {};
}

void Rows::Close() {
  result_.reset();
  row_ = -1;
}

int Rows::ColumnCount() const {
  return result_ ? PQnfields(result_.get()) : 0;
}

std::size_t Rows::RowCount() const {
  return result_ ? static_cast<std::size_t>(PQntuples(result_.get())) : 0;
}

Status Row::Scan(std::span<const Dest> dests) {
  if (!rows_) return Fail(rows_.error());
  Rows& rows = *rows_;
  if (!rows.Next()) {
    rows.Close();
    return Fail(ErrNoRows);
  }
  // Scan reads values and names out of the result, so Close has to come after it.
  Status s = rows.Scan(dests);
  rows.Close();
  return s;
}

}  // namespace platform::pg
