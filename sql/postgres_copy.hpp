// Rows loaded into a table of the PostgreSQL engine by COPY, in the text
// form: what a value's text or number bound to an INSERT's parameter would
// store, since the server reads both with the column type's own input.
//
// COPY cannot be sent in a pipeline: load() waits for the statements sent
// before it, then sends the rows and waits until the server has stored
// them. The server takes each row for less than a row of a multi-row insert
// costs it (no parameters to bind, the rows written to a page together).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/sql_connection.hpp"

namespace duvak::sql {

class PgConnection;

class PgRowLoader final : public RowLoader {
 public:
  PgRowLoader(PgConnection& connection, std::string_view table, std::string_view columns);

  void add_null() override { value("\\N"); }
  void add_integer(std::int64_t value) override;
  void add_real(double value) override;
  void add_text(std::string_view value) override;
  void end_row() override;
  std::size_t rows() const override { return rows_; }
  void load() override;

 private:
  // Begins the next value of the row, a tab after the one before.
  void next_value();
  void value(std::string_view text);

  PgConnection& connection_;
  std::string command_;
  std::string data_;
  std::size_t rows_ = 0;
  bool row_open_ = false;
};

}  // namespace duvak::sql
