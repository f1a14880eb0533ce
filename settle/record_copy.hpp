// A loan record as the run's tables keep it (RUN_LOANS.Record, the record a
// run found; RUN_LOANS.Written, the record as it wrote it): every field but
// the key, in the order of the record's columns, in one text.
//
// Each text field is its length in bytes, a colon and its bytes; each date
// its day number (0: no date), each real the shortest text that reads back
// as the same double, each whole number its digits, each followed by a
// semicolon. So "6:E-0101" then "2:C1", ..., "738905;", "1e+06;",
// "94560.25;", ... A text may hold any byte but NUL, the colon and the
// semicolon among them: its length, not a separator, says where it ends.
//
// A copy reads back as exactly the record that reading its columns back gave
// when each field was a column of its own: a date that a column could not
// hold (before the first day, past 9999-12-31) is kept as no date, as its
// column kept it NULL.
#pragma once

#include <string>
#include <string_view>

#include "host/records.hpp"

namespace duvak {

// The copy of the record's fields but its key.
std::string record_copy(const MspRecord& record);

// The record that `copy` keeps, its key empty. Throws BadData naming `table`
// and `column` when the text is not such a copy.
MspRecord read_record_copy(std::string_view copy, std::string_view table, std::string_view column);

}  // namespace duvak
