// The trace writer: lines of the trace table RRU.
//
// A line is its pieces joined with nothing between them. Literal pieces carry
// the line's spacing; values are written as follows:
//   Real{x}  the shortest digits that read back as x, plain notation
//   Long{n}  a decimal integer
//   Date{d}  a day number, truncated toward zero, as dd.mm.yyyy; no date
//            (below 1) is the empty text
//   a text   as stored: a record's text field or a CText up to its
//            terminator, a FixedText with its trailing blanks
// The line is assigned to RRU:Texto, which cuts it at 1500 characters or
// blank-fills it, and the row is appended. The outcome of the append is not
// examined. Values are formatted only when the line is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "deduction/work_area.hpp"

namespace duvak::trace {

struct Real {
  double value;
};
struct Long {
  std::int64_t value;
};
struct Date {
  double day;
};

void append_piece(std::string& line, std::string_view text);
// A literal or a text field of a record: its characters up to the first NUL.
template <std::size_t N>
void append_piece(std::string& line, const char (&text)[N]) {
  line += text_of(text);
}
void append_piece(std::string& line, Real real);
void append_piece(std::string& line, Long number);
void append_piece(std::string& line, Date date);

// Appends the line as a new RRU row, whatever the trace switch.
void add_row(Call& call, std::string_view line);

// Appends a line made of the pieces, whatever the trace switch: for the few
// lines that report a failure or a decision in any case.
template <class... Pieces>
void write_always(Call& call, const Pieces&... pieces) {
  // Room for a whole row at once: a line grows piece by piece.
  std::string line;
  line.reserve(kTraceWidth);
  (append_piece(line, pieces), ...);
  add_row(call, line);
}

// Appends a line made of the pieces while tracing is on.
template <class... Pieces>
void write(Call& call, const Pieces&... pieces) {
  if (call.Traza == 0) return;
  write_always(call, pieces...);
}

// Appends a blank line (a single blank, so 1500 blanks) while tracing is on.
void write_blank(Call& call);

}  // namespace duvak::trace
