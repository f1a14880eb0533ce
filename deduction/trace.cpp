/*
 * Formats each kind of trace piece onto a growing line and hands finished lines to the host as RRU
 * rows.
 */
#include "deduction/trace.hpp"

#include "support/day_number.hpp"
#include "support/decimal.hpp"

namespace duvak::trace {

void append_piece(std::string& line, std::string_view text) { line += text; }

void append_piece(std::string& line, Real real) { append_real_text(line, real.value); }

void append_piece(std::string& line, Long number) { line += std::to_string(number.value); }

void append_piece(std::string& line, Date date) { line += date_text(date.day); }

void add_row(Call& call, std::string_view line) {
  // add_rru takes no text, so the record buffer must be filled first.
  set_fixed_text(call.host.rru().Texto, line);
  call.host.add_rru();
}

void write_blank(Call& call) {
  // add_row ignores the switch, so it is tested here.
  if (call.Traza == 0) return;
  add_row(call, " ");
}

}  // namespace duvak::trace
