/*
 * Answers host calls from the test's own maps and row lists, writing down each statement and
 * library call before looking for the answer. A statement fills its table's queue, and each fetch
 * then copies one queued row into the current record that lib() or mndc() hands out, so a submit
 * must come before its fetches. The two tables keep separate queues and positions, so their scans
 * can interleave. The date and literal calls have no map: support functions compute them.
 */
#include "tests/memory_host.hpp"

#include "support/commercial_calendar.hpp"
#include "support/sql_literal.hpp"
#include "support/text.hpp"

namespace duvak::testing {
namespace {

std::string option_text(std::optional<std::uint8_t> option) {
  return option ? std::to_string(*option) : std::string("-");
}

// An entry with an empty list still counts as found, so that statement gets no rows instead of
// falling back to `any`.
template <class Row>
std::vector<Row> rows_for(const std::map<std::string, std::vector<Row>>& by_statement,
                          const std::vector<Row>& any, std::string_view statement) {
  const auto found = by_statement.find(std::string(statement));
  return found != by_statement.end() ? found->second : any;
}

}  // namespace

std::vector<std::string> MemoryHost::trace_lines() const {
  std::vector<std::string> lines;
  for (const std::string& row : rru_rows) lines.emplace_back(trim_right(row));
  return lines;
}

SqlOutcome MemoryHost::submit_sql(SqlTable table, std::string_view statement) {
  statements.emplace_back(table, std::string(statement));
  const auto failing = failing_statements.find(std::string(statement));
  // A statement can be set to fail by its text and by its table at once; the return below then
  // prefers the outcome given for the text.
  const std::optional<SqlOutcome>& table_fails =
      table == SqlTable::kLib ? failing_lib : failing_mndc;
  const bool failed = failing != failing_statements.end() || table_fails.has_value();
  if (table == SqlTable::kLib) {
    // A failed statement still replaces the queue, with an empty one, so that a later fetch can't
    // deliver rows left over from the statement before it.
    pending_lib_ = failed ? std::vector<LibRecord>() : rows_for(lib_rows, any_lib_rows, statement);
    next_lib_ = 0;
  } else {
    pending_mndc_ =
        failed ? std::vector<MndcRecord>() : rows_for(mndc_rows, any_mndc_rows, statement);
    next_mndc_ = 0;
  }
  if (!failed) return SqlOutcome{};
  return failing != failing_statements.end() ? failing->second : *table_fails;
}

// At the end of the queue the current record keeps the last row fetched; only the result tells the
// caller to stop.
bool MemoryHost::next_row(SqlTable table) {
  if (table == SqlTable::kLib) {
    if (next_lib_ >= pending_lib_.size()) return false;
    lib_record = pending_lib_[next_lib_++];
    return true;
  }
  if (next_mndc_ >= pending_mndc_.size()) return false;
  mndc_record = pending_mndc_[next_mndc_++];
  return true;
}

std::string MemoryHost::LEERVSV(std::string_view name, std::uint8_t option,
                                std::string_view description, std::string_view type_word,
                                std::string_view default_value) {
  kerv_calls.push_back("LEERVSV(" + std::string(name) + "," + std::to_string(option) + "," +
                       std::string(description) + "," + std::string(type_word) + "," +
                       std::string(default_value) + ")");
  const auto found = settings.find(std::string(name));
  return found != settings.end() ? found->second : std::string(default_value);
}

std::string MemoryHost::VARCPTGEN(std::string_view concept_code, std::string_view first,
                                  std::string_view second, std::string_view variable,
                                  std::uint8_t option) {
  kerv_calls.push_back("VARCPTGEN(" + std::string(concept_code) + "," + std::string(first) + "," +
                       std::string(second) + "," + std::string(variable) + "," +
                       std::to_string(option) + ")");
  const auto found = concept_variables.find({std::string(concept_code), std::string(variable)});
  return found != concept_variables.end() ? found->second : std::string();
}

// Loan and concept are recorded but take no part in the lookup: options 1, 0 and none give the key
// "1,0,-" for every loan.
double MemoryHost::O_SLDMSP(std::string_view loan, std::string_view concept_code,
                            std::uint8_t option1, std::uint8_t option2,
                            std::optional<std::uint8_t> option3) {
  const std::string options =
      std::to_string(option1) + "," + std::to_string(option2) + "," + option_text(option3);
  kerv_calls.push_back("O_SLDMSP(" + std::string(loan) + "," + std::string(concept_code) + "," +
                       options + ")");
  const auto found = balances.find(options);
  return found != balances.end() ? found->second : balance;
}

DayNumber MemoryHost::O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) {
  kerv_calls.push_back("O_FCHCOMERCIAL(" + std::to_string(day) + "," + std::to_string(days) + "," +
                       std::string(1, sign) + ")");
  return commercial_add(day, days, sign);
}

std::string MemoryHost::FNSQLFMT(std::string_view text) {
  kerv_calls.push_back("FNSQLFMT(" + std::string(text) + ")");
  return sql_literal(text);
}

}  // namespace duvak::testing
