/*
 * Keeps statements naming run-written tables out of TableCursor's kept rows, which could go stale.
 */
#include "refhost/statement_shape.hpp"

namespace duvak {

bool names_written_table(std::string_view statement, const sql::Dialect& dialect) {
  return sql::uses_any_name(statement, dialect, {"MSP", "RRU", "TAB_N", "RUNS"});
}

}  // namespace duvak
