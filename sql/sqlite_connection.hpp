// The SQLite implementation of the reference host's SQL engine.
#pragma once

#include <memory>
#include <string>

#include "sql/sql_connection.hpp"

namespace duvak::sql {

enum class OpenMode {
  kCreate,    // read and write; a missing file is created
  kExisting,  // read and write; the file must exist
  kReadOnly,  // read only; the file must exist
  // Read only, the file taken as one that nothing changes while it is open
  // (no locks, no shared log): a file that cannot be opened read only
  // because its write-ahead log cannot be shared, in a directory that
  // cannot be written.
  kImmutable,
};

// Opens a connection to the SQLite database file at `path`. Throws SqlError
// when the file cannot be opened in that mode.
std::unique_ptr<Connection> open_sqlite(const std::string& path, OpenMode mode);

}  // namespace duvak::sql
