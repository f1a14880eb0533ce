// Running one of the host's own prepared queries.
#pragma once

#include "sql/sql_connection.hpp"

namespace duvak {

// Runs a prepared query from its start with the texts bound to its
// parameters in order; true when it has a row.
template <class... Texts>
bool query(sql::Statement& statement, const Texts&... texts) {
  statement.reset();
  int index = 0;
  (statement.bind_text(++index, texts), ...);
  return statement.step();
}

}  // namespace duvak
