// Reading rows of the host's tables into record buffers, with the checks that
// keep bad data out of the procedure.
//
// A value is read by the kind of its field (host/record_columns.hpp):
//   text   any stored value as text; NULL is the empty text. It must fit the
//          field: no longer than its capacity less the terminator, no NUL.
//   code   a text of at most 4 characters.
//   date   ISO text YYYY-MM-DD of a real calendar date; NULL or the empty
//          text is no date (day number 0).
//   real   a finite number, stored as a number or as the text of one; NULL
//          is 0.
//   long   a whole number from -2147483648 to 2147483647; NULL is 0.
// Anything else throws BadData naming the table and the column.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/record_columns.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// A stored value that does not fit its field.
class BadData : public std::runtime_error {
 public:
  BadData(std::string_view table, std::string_view column, std::string_view problem);
  const std::string& table() const { return table_; }
  const std::string& column() const { return column_; }

 private:
  std::string table_;
  std::string column_;
};

// The day number of an ISO date text, 0 for the empty text, nullopt when the
// text is not a real calendar date written YYYY-MM-DD (years 0001 to 9999).
std::optional<DayNumber> parse_iso_date(std::string_view text);

// A day number as YYYY-MM-DD; nullopt for no date (below 1) or a day past
// 9999-12-31.
std::optional<std::string> iso_date(DayNumber day);

namespace row {

// The value of one column of the statement's current row, read as its field
// kind says; `table` and `column` name it in the error.
std::string text(const sql::Statement& s, int index, std::string_view table,
                 std::string_view column, std::size_t max_length);
// The same as a view of the statement's current row, valid until its next
// step, reset or column call.
std::string_view text_view(const sql::Statement& s, int index, std::string_view table,
                           std::string_view column, std::size_t max_length);
std::string code(const sql::Statement& s, int index, std::string_view table,
                 std::string_view column);
DayNumber date(const sql::Statement& s, int index, std::string_view table, std::string_view column);
double real(const sql::Statement& s, int index, std::string_view table, std::string_view column);
std::int32_t integer(const sql::Statement& s, int index, std::string_view table,
                     std::string_view column);

// The index of the result column with this name (compared without regard to
// case), or -1.
int find_column(sql::Statement& s, std::string_view column);
// The same among the names of a result's columns, in order.
int find_column(const std::vector<std::string>& names, std::string_view column);

}  // namespace row

// Reads rows of one statement into records of one kind. The result's columns
// are matched to the record's fields by name once; a field whose column the
// result lacks is left as a fresh record has it.
template <class Record>
class RowReader {
 public:
  RowReader(sql::Statement& statement, std::string_view table) : table_(table) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(statement.column_count()));
    for (int i = 0; i < statement.column_count(); ++i) names.push_back(statement.column_name(i));
    Record probe{};
    columns(probe, Locate{names, indexes_});
  }

  // The statement's current row as a fresh record. Throws BadData.
  Record read(const sql::Statement& statement) const {
    Record record{};
    columns(record, Fill{statement, table_, indexes_, 0});
    return record;
  }

 private:
  struct Locate {
    const std::vector<std::string>& names;
    std::vector<int>& out;
    template <class Field>
    void add(std::string_view name, Field&) {
      out.push_back(row::find_column(names, name));
    }
    template <std::size_t N>
    void text(std::string_view name, TextField<N>& f) {
      add(name, f);
    }
    void code(std::string_view name, ConceptCode& f) { add(name, f); }
    void date(std::string_view name, DayNumber& f) { add(name, f); }
    void real(std::string_view name, double& f) { add(name, f); }
    void integer(std::string_view name, std::int32_t& f) { add(name, f); }
  };

  struct Fill {
    const sql::Statement& s;
    std::string_view table;
    const std::vector<int>& at;
    std::size_t next;
    int take() { return at[next++]; }
    template <std::size_t N>
    void text(std::string_view name, TextField<N>& f) {
      if (const int i = take(); i >= 0) set_text(f, row::text_view(s, i, table, name, N - 1));
    }
    void code(std::string_view name, ConceptCode& f) {
      if (const int i = take(); i >= 0) set_text(f, row::code(s, i, table, name));
    }
    void date(std::string_view name, DayNumber& f) {
      if (const int i = take(); i >= 0) f = row::date(s, i, table, name);
    }
    void real(std::string_view name, double& f) {
      if (const int i = take(); i >= 0) f = row::real(s, i, table, name);
    }
    void integer(std::string_view name, std::int32_t& f) {
      if (const int i = take(); i >= 0) f = row::integer(s, i, table, name);
    }
  };

  std::string table_;
  std::vector<int> indexes_;
};

}  // namespace duvak
