// The SQLite implementation of the reference host's SQL engine.
//
// A write transaction holds the whole database: no other writer can start
// while it lasts, so rows need no lock of their own and the row ids of one
// transaction's inserts follow each other. A statement of the procedure is
// a query when the engine finds that it cannot write; a failing statement
// undoes only itself, never the transaction around it.
#pragma once

#include <memory>
#include <string>

#include "sql/sql_connection.hpp"

namespace duvak::sql {

// How SQLite reads an SQL text: /* */ comments do not nest; `name` and
// [name] are quoted names; ?NNN, :name, @name and $name are parameters.
inline constexpr Dialect kSqliteDialect{.nested_comments = false,
                                        .dollar_quotes = false,
                                        .escape_strings = false,
                                        .bracket_names = true,
                                        .named_parameters = true};

// Opens a connection to the SQLite database file at `path`. Throws SqlError
// when the file cannot be opened in that mode.
std::unique_ptr<Connection> open_sqlite(const std::string& path, OpenMode mode);

// Removes the files of every scratch copy (Connection::scratch_copy) the
// process holds, with their journal files, for a signal handler that ends
// the process: it only unlinks them, allocating and locking nothing. The
// copies are of no use after it.
void remove_scratch_files_now() noexcept;

}  // namespace duvak::sql
