/*
 * Plays the host from memory: a statement only rewinds its table's cursor, next_row then copies
 * one row at a time into the record the procedure reads, and settings come from fields the
 * benchmark filled.
 */
#include "bench/bench_host.hpp"

#include "support/commercial_calendar.hpp"
#include "support/sql_literal.hpp"

namespace duvak::bench {

// Leaves the rows, cursors, settings and balance as they are, so one filled host serves repeated
// measurements.
void BenchHost::reset_counts() {
  entries = 0;
  entry_total = 0;
  trace_rows = 0;
  rewrites = 0;
  statements = 0;
  stops = 0;
}

SqlOutcome BenchHost::submit_sql(SqlTable table, std::string_view) {
  ++statements;
  // Each table has its own cursor, so a new statement on one does not disturb a loop over the
  // other.
  if (table == SqlTable::kLib) {
    next_lib_ = 0;
  } else {
    next_mndc_ = 0;
  }
  return {};
}

bool BenchHost::next_row(SqlTable table) {
  if (table == SqlTable::kLib) {
    // Past the end lib_record keeps the last row delivered; with two rows the third call returns
    // false.
    if (next_lib_ >= lib_rows.size()) return false;
    lib_record = lib_rows[next_lib_++];
    return true;
  }
  if (next_mndc_ >= mndc_rows.size()) return false;
  mndc_record = mndc_rows[next_mndc_++];
  return true;
}

std::string BenchHost::LEERVSV(std::string_view name, std::uint8_t, std::string_view,
                               std::string_view, std::string_view default_value) {
  if (name == "MSP:GenNomina") return std::string(gen_nomina);
  if (name == "MSP:DEBUGDUVAK") return std::string(debug_duvak);
  return std::string(default_value);
}

std::string BenchHost::VARCPTGEN(std::string_view, std::string_view, std::string_view,
                                 std::string_view variable, std::uint8_t) {
  if (variable == "Msp:DEBUG") return std::string(debug);
  if (variable == "Msp:CtlPag") return std::string(ctl_pag);
  if (variable == "Msp:VerificaPag") return std::string(verifica_pag);
  if (variable == "Msp:VerificaPerI") return std::string(verifica_per_i);
  return std::string();
}

DayNumber BenchHost::O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) {
  return commercial_add(day, days, sign);
}

std::string BenchHost::FNSQLFMT(std::string_view text) { return sql_literal(text); }

}  // namespace duvak::bench
