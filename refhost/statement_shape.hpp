// What the host reads in the text of a statement the procedure submits:
// whether its rows may change during a run. (Its shape with the string
// literals taken out is the engine's: sql::Connection::literal_shape.)
#pragma once

#include <string_view>

#include "sql/sql_tokens.hpp"

namespace duvak {

// True when the statement names one of the tables a run writes (MSP, RRU,
// TAB_N, RUNS), unquoted or quoted, in any case, so that its rows may change
// during the run. Words inside literals and comments are not names.
bool names_written_table(std::string_view statement, const sql::Dialect& dialect);

}  // namespace duvak
