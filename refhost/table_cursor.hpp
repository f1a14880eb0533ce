// The rows of the statements the procedure submits on one of its SQL tables
// (LIB or MNDC): the last statement's rows, the rows kept for statements met
// again, and the statements prepared by their shape.
//
// With the cache on, a statement that names none of the tables a run writes
// (statement_shape.hpp) keeps its rows as the procedure reads them. The same
// text submitted again is accepted without reaching the engine, and its rows
// come one by one from memory; the rows a call did not read are fetched only
// when a later call reads on, by running the statement again up to the first
// row not yet kept. At most kCachedStatements texts are kept; a statement or
// row that fails is never kept. The database must not change under the
// cursor while the cache is on.
//
// Where the engine allows it (sql::Connection::literal_shape), a statement
// that differs from an earlier one only in its string literals runs as the
// earlier one, prepared once, with the literals' texts bound in their place
// (at most kShapedStatements shapes).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/records.hpp"
#include "host/zolt.hpp"
#include "refhost/row_reader.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

inline constexpr std::size_t kCachedStatements = 256;
inline constexpr std::size_t kShapedStatements = 64;

template <class Record>
class TableCursor {
 public:
  // `table` names the table in messages ("LIB", "MNDC"); `cache` keeps the
  // rows of statements that a run cannot change.
  TableCursor(sql::Connection& db, std::string_view table, bool cache);
  ~TableCursor();
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;

  // Runs the statement, in place of the last one, and fetches its first row,
  // so that a failure of the query shows in the outcome. A statement that
  // could change the database is refused before anything of it reaches the
  // engine. A statement the engine rejects gives its error texts; a failure
  // of the engine itself throws sql::SqlError.
  SqlOutcome open(std::string_view statement);

  // The next row of the last statement, read into the buffer; false when
  // the rows have ended. Throws BadData for a row holding bad data and
  // sql::SqlError when the engine fails; the rows have ended then, and the
  // statement's kept rows are forgotten.
  bool next(Record& buffer);

  // Ends the rows of the last statement.
  void close();

  // Ends the rows of the last statement and leaves no prepared statement
  // standing on a row.
  void reset_statements();

  // Forgets the rows kept for every statement.
  void forget_kept_rows() { kept_.clear(); }

 private:
  struct KeptRows {
    std::vector<Record> rows;  // the rows read so far, in order
    bool complete = false;     // the rows end after these
  };
  // A statement prepared with a parameter for each string literal, and the
  // reader of its rows.
  struct Shaped {
    Shaped(std::unique_ptr<sql::Statement> s, std::string_view table, bool names_written)
        : statement(std::move(s)), reader(*statement, table), writes(names_written) {}
    std::unique_ptr<sql::Statement> statement;
    RowReader<Record> reader;
    // Whether the shape names a table the run writes, as every statement of
    // the shape does: only their literals differ.
    bool writes;
  };
  struct Rows;

  // The statement prepared by its shape with its literals bound, from its
  // start; none where the statement is not shaped.
  Shaped* shaped(std::string_view statement);

  sql::Connection& db_;
  std::string table_;
  bool cache_;
  std::unique_ptr<Rows> rows_;  // none: no statement, or its rows have ended
  // The rows kept by statement text.
  std::unordered_map<std::string, KeptRows> kept_;
  // Prepared statements by their text with the string literals taken out; no
  // statement where that text cannot be prepared.
  std::unordered_map<std::string, std::unique_ptr<Shaped>> shapes_;
};

// Defined for the two tables in table_cursor.cpp.
extern template class TableCursor<LibRecord>;
extern template class TableCursor<MndcRecord>;

}  // namespace duvak
