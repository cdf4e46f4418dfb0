#include "platform/pg/errors.h"

namespace platform::pg {

const platform::error::Error ErrNoRows("sql: no rows in result set");

}  // namespace platform::pg
