/*
 * Moves stored results between the states current, replaced, reverted and closed, and the loans'
 * records and balances along with them. earlier_results reads what a period already holds for some
 * loans and merges in the edits made since; check_settleable judges from that whether a run may go
 * ahead, and supersede puts the old records back and marks the old results. revert_run and
 * close_period open their own transaction, check, write, record the action and commit last. What
 * they share is in the database: the State of each RUN_LOANS row, and RUN_CHANGES for a whole run.
 */
#include "settle/lifecycle.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "refhost/balances.hpp"
#include "refhost/period.hpp"
#include "refhost/record_columns.hpp"
#include "refhost/row_reader.hpp"
#include "settle/action_log.hpp"
#include "settle/msp_columns.hpp"
#include "settle/posting.hpp"
#include "settle/record_copy.hpp"
#include "settle/run_store.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

using enum ResultState;

// Runs 3, 5 and 8 give "3, 5, 8"; an empty list gives an empty text, since the separator goes in
// only once something precedes it.
std::string numbers(const std::vector<std::int64_t>& runs) {
  std::string out;
  for (const std::int64_t run : runs) out += (out.empty() ? "" : ", ") + std::to_string(run);
  return out;
}

// One run gives "run 4", two give "runs 4, 7".
std::string runs_text(const std::vector<std::int64_t>& runs) {
  return (runs.size() == 1 ? "run " : "runs ") + numbers(runs);
}

std::string loans_text(std::size_t count) { return counted(count, "loan", "loans"); }

// Keeps NULL apart from 0. For Rewritten the two differ: 0 says the run left the record alone,
// NULL says it is not known.
std::optional<std::int64_t> optional_integer(const sql::Statement& s, int column) {
  if (s.column_type(column) == sql::ValueType::kNull) return std::nullopt;
  return s.column_integer(column);
}

// The state a column holds; BadData for a text that names none.
ResultState stored_state(const sql::Statement& s, int column, const char* table) {
  const std::string_view text = s.column_text(column);
  if (const auto state = result_state(text)) return *state;
  throw BadData(table, "State", "'" + std::string(text) + "' is no state of a result");
}

// Keeps NULL apart from an empty text, so a caller decides for itself what an absent value
// becomes.
std::optional<std::string> optional_text(const sql::Statement& s, int column) {
  if (s.column_type(column) == sql::ValueType::kNull) return std::nullopt;
  return std::string(s.column_text(column));
}

// The loans of the run's current results, each with whether it rewrote the
// loan's record (NULL: not known).
struct CurrentLoan {
  std::string loan;
  // revert_run refuses the whole run if this is unset for a single loan, and counts a nonzero
  // value as a record put back.
  std::optional<std::int64_t> rewritten;
};

// Only rows still current match, so for a run that was replaced in part this gives what is left of
// it.
std::vector<CurrentLoan> current_loans(sql::Connection& db, std::int64_t run) {
  auto s = db.prepare("SELECT N_PRESTAMO, Rewritten FROM RUN_LOANS WHERE Run = ? AND State = " +
                      state_literal(kCurrent) +
                      " ORDER BY "
                      "Ord");
  s->bind_integer(1, run);
  std::vector<CurrentLoan> loans;
  while (s->step()) loans.push_back({std::string(s->column_text(0)), optional_integer(*s, 1)});
  return loans;
}

// Puts back the record that the result's run found, where it rewrote it:
// as it was before the run, or as merged with the edits made since.
void put_back(MspWriter& writer, const EarlierResult& result) {
  // A result for which it is not known whether the record was rewritten is passed over here;
  // supersede reports such loans to its caller instead.
  if (result.rewritten == true && result.before) writer.write(*result.before);
}

// A later current result of another period for one of these loans: a run
// that settled from the records that undoing `run` would put back.
std::optional<std::pair<std::int64_t, std::string>> settled_since(sql::Connection& db,
                                                                  std::int64_t run) {
  // E is the result asked about, L a later one of the same loan. Results of L that were replaced
  // or reverted do not count. If run 7 settled a loan for one period and run 9 then settled it for
  // another, asking about run 7 gives run 9. Where several match, the lowest run id is told.
  auto s = db.prepare(
      "SELECT L.Run, R.Periodo FROM RUN_LOANS L, RUNS R, RUN_LOANS E, RUNS ER"
      " WHERE E.Run = ? AND E.State = " +
      state_literal(kCurrent) +
      " AND ER.Id = E.Run"
      " AND L.N_PRESTAMO = E.N_PRESTAMO AND L.Run > E.Run AND L.State IN (" +
      state_literal(kCurrent) + ", " + state_literal(kClosed) +
      ")"
      " AND R.Id = L.Run AND R.Periodo <> ER.Periodo ORDER BY L.Run LIMIT 1");
  s->bind_integer(1, run);
  if (!s->step()) return std::nullopt;
  return std::make_pair(s->column_integer(0), std::string(s->column_text(1)));
}

// Compares a loan's record as it stands with the record as its run left it
// (what the run wrote, or what it found where it wrote nothing), field by
// field; where the run rewrote it, makes the record a replace or a revert
// puts back: each field as it was before the run where the record still
// holds what the run wrote, else as it was edited since.
struct EditMerge {
  // Must be the very object whose fields `columns` visits, since `in` measures the address of each
  // field from the start of this one.
  const MspRecord& now;
  // The Written copy where the run rewrote the record, else the copy of the record it found.
  const MspRecord& left;    // as the run left it
  // Null where the run is not known to have rewritten the record: the fields are then only
  // compared, and nothing is assigned into `put_back`.
  const MspRecord* before;  // as it was before the run, where the run rewrote it
  MspRecord& put_back;      // starts as `now`
  // The fields that no longer hold what the run left.
  std::vector<std::string>& edited;
  // Those of the edited fields that the run itself had changed, so that its change to them is not
  // undone.
  std::vector<std::string>& kept;

  // The field of `record` that `field` is of `now`.
  template <class F>
  const F& in(const MspRecord& record, const F& field) const {
    // The byte offset of the field within `now`, applied to another record. This holds because
    // both are MspRecord with one layout, and only while `field` is a reference into `now`, not a
    // copy of a value.
    const auto offset = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&now);
    return *reinterpret_cast<const F*>(reinterpret_cast<const char*>(&record) + offset);
  }
  template <class F>
  F& in(MspRecord& record, const F& field) const {
    const auto offset = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&now);
    return *reinterpret_cast<F*>(reinterpret_cast<char*>(&record) + offset);
  }
  // Three values decide each field. With 10 before the run and 12 left by it, a record still at 12
  // gets 10 back; one now at 15 stays at 15 and is listed as edited and kept. With 10 before and
  // 10 left, a record now at 15 also stays, but is listed as edited only.
  template <class F, class Equal, class Assign>
  void field(std::string_view name, const F& at_now, Equal equal, Assign assign) {
    // The key says which loan this is and is no edit; keep_edits sets it on the merged record
    // itself.
    if (name == kMspKey) return;
    const F& at_left = in(left, at_now);
    if (!equal(at_now, at_left)) {
      edited.emplace_back(name);
      // Where the run had not changed the field there was nothing to undo, so the edit costs the
      // revert nothing and is not told as kept.
      if (before != nullptr && !equal(in(*before, at_now), at_left)) kept.emplace_back(name);
      return;
    }
    // No edit since the run, so its change is undone; a field that the run left alone gets the
    // value it already has.
    if (before != nullptr) assign(in(put_back, at_now), in(*before, at_now));
  }
  // Two fields are equal when text_of gives the same text for both, while the assignment copies
  // all N characters as they stand.
  template <std::size_t N>
  void text(std::string_view name, const TextField<N>& f) {
    field(
        name, f,
        [](const TextField<N>& a, const TextField<N>& b) { return text_of(a) == text_of(b); },
        [](TextField<N>& to, const TextField<N>& from) { std::copy(from, from + N, to); });
  }
  void code(std::string_view name, const ConceptCode& f) { text(name, f); }
  // Compared exactly, with no tolerance for reals: a double that differs in its last digit counts
  // as edited.
  template <class F>
  void value(std::string_view name, const F& f) {
    field(
        name, f, [](const F& a, const F& b) { return a == b; },
        [](F& to, const F& from) { to = from; });
  }
  void date(std::string_view name, const DayNumber& f) { value(name, f); }
  void real(std::string_view name, const double& f) { value(name, f); }
  void integer(std::string_view name, const std::int32_t& f) { value(name, f); }
};

// The records of the period's current results as these statements give them
// (all the columns of MSP, or of a copy of it keyed by N_PRESTAMO), by loan.
RestoredRecords records_of(sql::Connection& db, std::string_view period, const std::string& text,
                           const char* table, const EarlierResults& earlier) {
  // `text` must take the period as its first parameter and give the loan's number as its first
  // column, ahead of the record's own columns.
  auto s = db.prepare(text);
  s->bind_text(1, period);
  RestoredRecords records;
  std::optional<RowReader<MspRecord>> reader;
  while (s->step()) {
    const std::string loan(s->column_text(0));
    // Rows of loans outside `earlier` are dropped before the record is read, which spares decoding
    // a whole payroll for a run of a few loans.
    if (!earlier.contains(loan)) continue;
    // Set up from the statement at the first wanted row, then used for all the rows after it.
    if (!reader) reader.emplace(*s, table);
    records.emplace(loan, reader->read(*s));
  }
  return records;
}

// The records of the period's current results as their runs wrote them.
RestoredRecords written_records(sql::Connection& db, std::string_view period,
                                const EarlierResults& earlier) {
  // Results without a Written copy are left out; keep_edits takes a loan missing here to mean that
  // its edits cannot be told.
  auto s = db.prepare(
      "SELECT L.N_PRESTAMO, L.Written FROM RUN_LOANS L, RUNS R"
      " WHERE R.Id = L.Run AND R.Periodo = ? AND L.State = " +
      state_literal(kCurrent) + " AND L.Written IS NOT NULL");
  s->bind_text(1, period);
  RestoredRecords records;
  while (s->step()) {
    const std::string loan(s->column_text(0));
    if (!earlier.contains(loan)) continue;
    records.emplace(loan, read_record_copy(s->column_text(1), "RUN_LOANS", "Written"));
  }
  return records;
}

// For the current results: the fields of each record edited since its run,
// and what a replace or revert puts back, which keeps those edits.
void keep_edits(sql::Connection& db, std::string_view period, EarlierResults& earlier) {
  // Closed results, and those without a copy of their record, have nothing to compare. When there
  // are no others, the two queries below are spared.
  if (std::none_of(earlier.begin(), earlier.end(),
                   [](const auto& e) { return !e.second.closed && e.second.found; }))
    return;
  const RestoredRecords now =
      records_of(db, period,
                 "SELECT M.N_PRESTAMO, M.* FROM MSP M, RUN_LOANS L, RUNS R"
                 " WHERE R.Id = L.Run AND R.Periodo = ? AND L.State = " +
                     state_literal(kCurrent) + " AND M.N_PRESTAMO = L.N_PRESTAMO",
                 "MSP", earlier);
  // Both sides are read once for the whole period and looked up by loan, rather than queried again
  // for each result.
  const RestoredRecords written = written_records(db, period, earlier);
  for (auto& [loan, result] : earlier) {
    if (result.closed || !result.found) continue;
    const auto at_now = now.find(loan);
    // The loan has no record in MSP any more, so nothing is merged and the result stays as it was
    // read.
    if (at_now == now.end()) continue;
    // Where the run did not rewrite the record, what it found is also what it left.
    const MspRecord* left = &*result.found;
    if (result.rewritten == true) {
      // Without the Written copy no merge is made, and `before` stays the whole record that the
      // run found.
      const auto at_written = written.find(loan);
      if (at_written == written.end()) continue;  // a run stored before runs kept what they wrote
      left = &at_written->second;
    }
    // A copy, because the merge writes into it while the fields of `now` are still being read.
    MspRecord put_back = at_now->second;
    // Each field goes through EditMerge::field, which appends the names straight to the lists of
    // the result.
    columns(at_now->second,
            EditMerge{at_now->second, *left, result.rewritten == true ? &*result.found : nullptr,
                      put_back, result.edited, result.edits_kept});
    if (result.rewritten == true) {
      set_text(put_back.N_PRESTAMO, loan);
      // From here on, put_back and restored_records take the merged record for this loan, not the
      // one the run found. `found` itself is left as it was read.
      result.before = put_back;
    }
  }
}

}  // namespace

// Whole seconds in UTC, in a fixed width of 20 characters while the year has four digits, so that
// such texts sort in the order of their times.
std::string utc_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  // The reentrant form fills the local `parts`, so concurrent calls do not share a buffer.
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string utc_now() { return utc_text(std::chrono::system_clock::now()); }

namespace {

// The earlier results that `statement` (parameter 1 the period) reads, of
// the loans in the run.
EarlierResults read_earlier_results(sql::Connection& db, const std::string& statement,
                                    std::string_view period, const InRun& in_run) {
  // The columns are read by position: loan, run, State, Rewritten, Record. A change to
  // earlier_results_query must keep that order, and the period as its only parameter.
  auto s = db.prepare(statement);
  s->bind_text(1, period);
  EarlierResults found;
  while (s->step()) {
    const std::string_view loan = s->column_text(0);
    // Asked before the record's copy is decoded, so loans outside the run cost little.
    if (!in_run(loan)) continue;
    EarlierResult result;
    result.run = s->column_integer(1);
    // The query gives only current and closed results, so one that is not closed here is current.
    result.closed = stored_state(*s, 2, "RUN_LOANS") == kClosed;
    // Left unset on NULL, which later code tells apart from false.
    if (const auto rewritten = optional_integer(*s, 3)) result.rewritten = *rewritten != 0;
    // The record's copy is NULL where the run kept none (a record it did
    // not rewrite, before runs kept every one).
    if (s->column_type(4) != sql::ValueType::kNull) {
      result.found = read_record_copy(s->column_text(4), "RUN_LOANS", "Record");
      // The key is taken from the row, so that the copy can be written back to the right loan.
      set_text(result.found->N_PRESTAMO, loan);
      // The starting point: the whole record as found. keep_edits replaces it with the merged one
      // where the edits since can be told.
      if (result.rewritten == true) result.before = result.found;
    }
    // The key is a string of its own, since `loan` is only a view of the row's text.
    found.emplace(std::string(loan), result);
  }
  // Lets go of the statement before keep_edits runs queries of its own.
  s.reset();
  keep_edits(db, period, found);
  return found;
}

// The text ends inside its WHERE clause, so that a caller can append a further AND to it.
std::string earlier_results_query() {
  return "SELECT L.N_PRESTAMO, L.Run, L.State, L.Rewritten, L.Record"
         " FROM RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND R.Periodo = ?"
         " AND L.State IN (" +
         state_literal(kCurrent) + ", " + state_literal(kClosed) + ")";
}

}  // namespace

EarlierResults earlier_results(sql::Connection& db, std::string_view period,
                               const std::vector<std::string>& loans) {
  // Holds views into `loans`, which stays alive through the call, so no number is copied.
  const std::unordered_set<std::string_view> wanted(loans.begin(), loans.end());
  return read_earlier_results(db, earlier_results_query(), period,
                              [&](std::string_view loan) { return wanted.contains(loan); });
}

EarlierResults earlier_results(sql::Connection& db, std::string_view period, const InRun& in_run) {
  // Here in_run decides on loans that the caller has not listed, and the added condition leaves
  // out results whose loan is no longer in MSP.
  return read_earlier_results(
      db, earlier_results_query() + " AND L.N_PRESTAMO IN (SELECT N_PRESTAMO FROM MSP)", period,
      in_run);
}

// A result without edited fields gives no entry, whether its record is unchanged or could not be
// compared.
std::vector<EditedRecord> edited_records(const EarlierResults& earlier) {
  std::vector<EditedRecord> edited;
  for (const auto& [loan, result] : earlier) {
    if (!result.edited.empty())
      edited.push_back({loan, result.run, result.edited, result.edits_kept});
  }
  return edited;
}

// The refusals run from the one that nothing lifts to the one that a replace lifts: any closed
// result, then, for a replace, a later period settled from these records, then, without a replace,
// any current result. With one loan closed and five current the run is refused as closed even when
// `replace` is set. It returns only when none of them applies.
void check_settleable(sql::Connection& db, std::string_view period, const EarlierResults& earlier,
                      bool replace) {
  if (earlier.empty()) return;
  std::set<std::int64_t> current_runs, closed_runs;
  std::size_t current = 0, closed = 0;
  for (const auto& [loan, result] : earlier) {
    if (result.closed) {
      ++closed;
      closed_runs.insert(result.run);
    } else {
      ++current;
      current_runs.insert(result.run);
    }
  }
  if (closed > 0) {
    throw AlreadySettled("period " + std::string(period) + " is closed for " + loans_text(closed) +
                         " of this run (" + runs_text({closed_runs.begin(), closed_runs.end()}) +
                         "): a closed result is final; nothing was written");
  }
  for (const std::int64_t earlier_run : current_runs) {
    // The later periods matter only to a replace, which puts records back; without one the refusal
    // below applies in any case.
    if (!replace) break;
    if (const auto since = settled_since(db, earlier_run)) {
      throw AlreadySettled("run " + std::to_string(since->first) + " of period " + since->second +
                           " settled some of these loans after run " + std::to_string(earlier_run) +
                           "; replacing run " + std::to_string(earlier_run) +
                           " would put back records that it settled from. Revert run " +
                           std::to_string(since->first) + " first; nothing was written");
    }
  }
  if (!replace) {
    // Not empty here, as `earlier` has results and none of them is closed. The set is ordered, so
    // front() is the lowest run id, which goes along with the remedy.
    const std::vector<std::int64_t> runs(current_runs.begin(), current_runs.end());
    throw AlreadySettled("period " + std::string(period) + " already has a current result for " +
                             loans_text(current) + " of this run (" + runs_text(runs) + ")",
                         "; nothing was written", Remedy::kReplaceOrRevert, runs.front());
  }
}

// Gathers the other periods that still have current results, then counts this run's loans in each
// that ended before `period` begins. The pairs come in the order of the text of Periodo, and a
// period with no loan of the run is left out.
std::vector<std::pair<std::string, std::size_t>> open_earlier_periods(sql::Connection& db,
                                                                      const CprRecord& period,
                                                                      const InRun& in_run) {
  std::vector<std::string> periods;
  {
    // The names are read to the end and the statement is let go with its block, before load_period
    // is called for each of them.
    auto s = db.prepare(
        "SELECT DISTINCT R.Periodo FROM RUN_LOANS L, RUNS R WHERE R.Id = L.Run"
        " AND L.State = " +
        state_literal(kCurrent) + " AND R.Periodo <> ? ORDER BY R.Periodo");
    s->bind_text(1, text_of(period.Periodo));
    while (s->step()) periods.emplace_back(s->column_text(0));
  }
  std::vector<std::pair<std::string, std::size_t>> open;
  if (periods.empty()) return open;
  auto s =
      db.prepare("SELECT L.N_PRESTAMO FROM RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND L.State = " +
                 state_literal(kCurrent) +
                 " AND R.Periodo = ? AND L.N_PRESTAMO IN (SELECT N_PRESTAMO FROM MSP)");
  for (const std::string& other : periods) {
    DayNumber ends = 0;
    try {
      ends = load_period(db, other).cpr.F_Fin;
    } catch (const UnknownPeriod&) {
      continue;  // a period no longer in CPR
    }
    // Only a period that ended before F_ini is earlier: with F_ini at day 100, an end at 99
    // counts, and one at 100 or later does not.
    if (ends >= period.F_ini) continue;
    // One statement serves all the periods, so it is reset before each new binding.
    s->reset();
    s->bind_text(1, other);
    std::size_t count = 0;
    while (s->step()) count += in_run(s->column_text(0)) ? 1 : 0;
    if (count > 0) open.emplace_back(other, count);
  }
  return open;
}

// A null pointer, not an empty map, says that there is nothing to put back. Only results with a
// `before` go in, which are those whose run rewrote the record and kept a copy.
std::shared_ptr<const RestoredRecords> restored_records(const EarlierResults& earlier) {
  auto records = std::make_shared<RestoredRecords>();
  for (const auto& [loan, result] : earlier) {
    if (result.before) records->emplace(loan, *result.before);
  }
  if (records->empty()) return nullptr;
  return records;
}

// The run's id is written into the text, which leaves the loan as the only parameter. The probe
// asks about the run as a whole: where the run kept rows but none for the loan, the query is still
// given and finds no balance for it. nullopt means that the run kept no rows at all.
std::optional<std::string> closed_balance_rows(sql::Connection& db, std::int64_t run) {
  auto kept = db.prepare("SELECT 1 FROM RUN_BALANCES WHERE Run = ? LIMIT 1");
  kept->bind_integer(1, run);
  if (!kept->step()) return std::nullopt;
  return "SELECT Concepto, Opc1, Opc2, Opc3, Saldo FROM RUN_BALANCES WHERE Run = " +
         std::to_string(run) + " AND N_PRESTAMO = ?";
}

// For later statements on this connection that name LIB, a temporary table of the same name takes
// the place of the stored ledger, with this loan's rows as they were before the close. Other loans
// keep their present rows. It can be made once on a connection, as a second CREATE would find the
// table there.
bool shadow_closed_ledger(sql::Connection& db, std::int64_t run, std::string_view loan) {
  auto kept = db.prepare("SELECT 1 FROM RUN_LEDGER WHERE Run = ? LIMIT 1");
  kept->bind_integer(1, run);
  const bool any = kept->step();
  // Lets go of the probe before the table is made.
  kept.reset();
  if (!any) return false;
  // The SELECT reads the stored LIB, as the temporary one does not exist yet. This must come
  // before the DELETE and INSERT below: they name LIB without a schema, and would otherwise change
  // the stored ledger.
  db.execute(
      "CREATE TEMP TABLE LIB AS SELECT * FROM LIB;"
      " CREATE INDEX LIB_AS_CLOSED ON LIB (EMPLEADO, N_PRESTAMO, FECHA);");
  auto drop = db.prepare("DELETE FROM LIB WHERE N_PRESTAMO = ?");
  drop->bind_text(1, loan);
  drop->step();
  auto put_back = db.prepare(
      "INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca)"
      " SELECT EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca FROM RUN_LEDGER"
      " WHERE Run = ? AND N_PRESTAMO = ?");
  put_back->bind_integer(1, run);
  put_back->bind_text(2, loan);
  put_back->step();
  // Also true where the run kept rows for other loans only; this loan then has an empty ledger in
  // the copy.
  return true;
}

// Sets up `settings` so that the loan is settled from what its run started from. Without a copy of
// the record it returns false and leaves `settings` as it was.
bool settle_as_found(sql::Connection& db, const std::string& loan, const EarlierResult& result,
                     RunSettings& settings) {
  if (!result.found) return false;
  auto records = std::make_shared<RestoredRecords>();
  // Takes `found`, not `before`: the record exactly as the run met it, without the edits that
  // keep_edits merges in.
  records->emplace(loan, *result.found);
  settings.restored = std::move(records);
  // Closing is what moves the balances and the ledger, so only a closed result needs the rows kept
  // from before it.
  if (result.closed) {
    settings.balance_rows = closed_balance_rows(db, result.run);
    shadow_closed_ledger(db, result.run, loan);
  }
  return true;
}

// Works run by run: puts back the records that the earlier run rewrote, then marks its results
// replaced by `run`. Only current rows are marked, so a closed result in `earlier` would keep its
// state; check_settleable refuses those. The loans returned are those whose earlier run did not
// say whether it rewrote the record, and which therefore stay as they are.
std::vector<std::string> supersede(sql::Connection& db, std::int64_t run,
                                   const EarlierResults& earlier) {
  // Holds pointers to the keys of `earlier`, which must not change while they are in use.
  std::map<std::int64_t, std::vector<const std::string*>> by_run;
  std::vector<std::string> not_restored;
  for (const auto& [loan, result] : earlier) {
    by_run[result.run].push_back(&loan);
    if (!result.rewritten) not_restored.push_back(loan);
  }
  MspWriter writer(db);
  for (const auto& [earlier_run, loans] : by_run) {
    for (const std::string* loan : loans) put_back(writer, earlier.at(*loan));
    // Counts what the earlier run still has current, to choose between one UPDATE and one for each
    // loan.
    auto count = db.prepare("SELECT COUNT(*) FROM RUN_LOANS WHERE Run = ? AND State = " +
                            state_literal(kCurrent));
    count->bind_integer(1, earlier_run);
    count->step();
    // All that the run has left is being replaced, so one statement marks it. With 300 current
    // loans and 300 replaced this is one UPDATE; with 2 of 300 replaced, the loop below marks just
    // those two.
    if (static_cast<std::size_t>(count->column_integer(0)) == loans.size()) {
      auto mark =
          db.prepare("UPDATE RUN_LOANS SET State = " + state_literal(kReplaced) +
                     ", Replaced_By = ? WHERE Run = ? AND State = " + state_literal(kCurrent));
      mark->bind_integer(1, run);
      mark->bind_integer(2, earlier_run);
      mark->step();
      continue;
    }
    auto mark = db.prepare("UPDATE RUN_LOANS SET State = " + state_literal(kReplaced) +
                           ", Replaced_By = ? WHERE Run = ? AND N_PRESTAMO = ?"
                           " AND State = " +
                           state_literal(kCurrent));
    for (const std::string* loan : loans) {
      mark->reset();
      mark->bind_integer(1, run);
      mark->bind_integer(2, earlier_run);
      mark->bind_text(3, *loan);
      mark->step();
    }
  }
  return not_restored;
}

// The state of a run is put together from two sources. RUN_CHANGES holds a row for a run that was
// reverted or closed; a replacement is seen only in the rows of RUN_LOANS, so two further queries
// add it. A run with neither is current.
std::vector<RunInfo> list_runs(sql::Connection& db, const std::optional<std::string>& period) {
  std::string text =
      "SELECT R.Id, R.Periodo, R.Started, R.Mode, R.Loans, R.Skipped, R.Entries, R.First_RRU,"
      " R.Last_RRU, C.State, C.Changed FROM RUNS R LEFT JOIN RUN_CHANGES C ON C.Run = R.Id";
  if (period) text += " WHERE R.Periodo = ?";
  auto s = db.prepare(text + " ORDER BY R.Id DESC");
  if (period) s->bind_text(1, *period);
  std::vector<RunInfo> runs;
  // From a run's id to its place in `runs`, an index because the vector may move its elements as
  // it grows.
  std::unordered_map<std::int64_t, std::size_t> at;
  while (s->step()) {
    RunInfo run;
    run.id = s->column_integer(0);
    run.period = s->column_text(1);
    run.started = s->column_text(2);
    run.mode = s->column_text(3);
    run.settled = s->column_integer(4);
    run.skipped = s->column_integer(5);
    run.entries = s->column_integer(6);
    run.first_rru = optional_integer(*s, 7);
    run.last_rru = optional_integer(*s, 8);
    // No row in RUN_CHANGES: taken as current for now, and turned into replaced below if no loan
    // is left current.
    run.state =
        s->column_type(9) == sql::ValueType::kNull ? kCurrent : stored_state(*s, 9, "RUN_CHANGES");
    run.changed = optional_text(*s, 10).value_or("");
    at.emplace(run.id, runs.size());
    runs.push_back(std::move(run));
  }
  if (runs.empty()) return runs;
  // Which runs replaced the loans of each, and whether any are left current.
  auto replaced = db.prepare(
      "SELECT L.Run, L.Replaced_By, COUNT(*), MAX(B.Started) FROM RUN_LOANS L, RUNS B"
      " WHERE L.State = " +
      state_literal(kReplaced) +
      " AND B.Id = L.Replaced_By GROUP BY L.Run, L.Replaced_By"
      " ORDER BY L.Run, L.Replaced_By");
  while (replaced->step()) {
    const auto found = at.find(replaced->column_integer(0));
    // These queries cover the runs of all periods, so those not listed are passed over.
    if (found == at.end()) continue;
    RunInfo& run = runs[found->second];
    run.replaced_by.push_back(replaced->column_integer(1));
    // Summed over the replacing runs: 6 loans replaced by run 8 and 4 by run 9 give 10, with 8 and
    // 9 in replaced_by.
    run.replaced_loans += replaced->column_integer(2);
    // Takes the latest start among the replacing runs, compared as text. A reverted or closed run
    // keeps the time from RUN_CHANGES.
    if (run.state == kCurrent)
      run.changed = std::max(run.changed, std::string(replaced->column_text(3)));
  }
  // Runs with replaced loans and no current one. A run of 10 loans with 6 replaced and 4 current
  // is not among them, and stays current.
  auto left = db.prepare("SELECT Run FROM RUN_LOANS WHERE State = " + state_literal(kReplaced) +
                         " AND Run NOT IN (SELECT Run FROM"
                         " RUN_LOANS WHERE State = " +
                         state_literal(kCurrent) + ") GROUP BY Run");
  while (left->step()) {
    const auto found = at.find(left->column_integer(0));
    // A run that RUN_CHANGES calls reverted or closed keeps that state, even if some of its loans
    // were replaced earlier.
    if (found != at.end() && runs[found->second].state == kCurrent)
      runs[found->second].state = kReplaced;
  }
  return runs;
}

// Goes through the whole list because the state and the replacing runs are worked out there, not
// stored in one row.
RunInfo find_run(sql::Connection& db, std::int64_t run) {
  for (RunInfo& info : list_runs(db, std::nullopt)) {
    if (info.id == run) return std::move(info);
  }
  throw UnknownRun("no such run: " + std::to_string(run));
}

// An empty `loans` asks for all the loans of the run. Otherwise each one named must be in it, or
// the call fails and names those that are not. The loans come in the run's order, not in the order
// asked for.
std::vector<StoredLoan> stored_loans(sql::Connection& db, std::int64_t run,
                                     const std::vector<std::string>& loans) {
  auto s = db.prepare(
      "SELECT N_PRESTAMO, Employee, State, Error, Rewritten, First_RRU, Last_RRU FROM RUN_LOANS"
      " WHERE Run = ? ORDER BY Ord");
  s->bind_integer(1, run);
  std::vector<StoredLoan> stored;
  std::unordered_map<std::string, std::size_t> at;
  const std::unordered_set<std::string> wanted(loans.begin(), loans.end());
  while (s->step()) {
    StoredLoan loan;
    loan.loan = s->column_text(0);
    if (!wanted.empty() && !wanted.contains(loan.loan)) continue;
    loan.employee = s->column_text(1);
    loan.state = stored_state(*s, 2, "RUN_LOANS");
    loan.error = optional_text(*s, 3);
    // Here NULL, not known, reads as not rewritten.
    loan.rewritten = optional_integer(*s, 4).value_or(0) != 0;
    loan.first_rru = optional_integer(*s, 5);
    loan.last_rru = optional_integer(*s, 6);
    at.emplace(loan.loan, stored.size());
    stored.push_back(std::move(loan));
  }
  std::vector<std::string> missing;
  // Checked before the entries are read, so that a mistaken number is refused without that query.
  for (const std::string& loan : loans) {
    if (!at.contains(loan)) missing.push_back(loan);
  }
  if (!missing.empty()) {
    std::string names;
    for (const std::string& loan : missing) names += (names.empty() ? "" : ", ") + loan;
    throw UnknownRun("run " + std::to_string(run) + " did not settle loan" +
                     (missing.size() == 1 ? " " : "s ") + names);
  }
  auto entries =
      db.prepare("SELECT N_PRESTAMO, Concepto, Valor FROM TAB_N WHERE Run = ? ORDER BY Seq");
  entries->bind_integer(1, run);
  while (entries->step()) {
    const auto found = at.find(std::string(entries->column_text(0)));
    // The query gives the entries of the whole run; those of loans not asked for are passed over.
    if (found == at.end()) continue;
    stored[found->second].entries.push_back(
        {std::string(entries->column_text(1)), entries->column_real(2)});
  }
  return stored;
}

// Names the table and its key in one place, so that a revert and a close take the same rows and
// meet each other there.
void lock_loan_rows(sql::Connection& db, const std::vector<std::string>& loans) {
  db.lock_rows("MSP", "N_PRESTAMO", loans);
}

// Checks first, then writes, all in one transaction, so a refusal or an exception on the way
// leaves without a commit. Of a run replaced in part, only the results still current are reverted.
RevertSummary revert_run(sql::Connection& db, std::int64_t run, std::string_view now,
                         std::atomic<int>* cancel) {
  sql::Transaction transaction(db);
  const RunInfo info = find_run(db, run);
  const std::string name = "run " + std::to_string(run);
  // RUN_CHANGES already has a row for such a run, and it is that row's time which the message
  // gives.
  if (info.state == kReverted || info.state == kClosed) {
    throw RunNotCurrent(name + " is " + std::string(state_text(info.state)) + " (" + info.changed +
                        "); nothing was changed");
  }
  if (info.state == kReplaced) {
    throw RunNotCurrent(name + " was replaced by " + runs_text(info.replaced_by) + " (" +
                        info.changed + "); nothing was changed");
  }
  const std::vector<CurrentLoan> loans = current_loans(db, run);
  std::vector<std::string> names;
  RevertSummary summary;
  for (const CurrentLoan& loan : loans) {
    // One loan for which this is unknown stops the whole revert, so that no run is undone by
    // halves.
    if (!loan.rewritten) {
      throw RunNotCurrent(
          name + " was stored before runs kept the records they rewrite, so it cannot be undone",
          "; nothing was changed", Remedy::kReplaceOnly, run);
    }
    names.push_back(loan.loan);
    summary.restored += *loan.rewritten != 0 ? 1 : 0;
  }
  summary.loans = static_cast<std::int64_t>(loans.size());
  // Putting the records back would take away what the later run settled from, so runs are undone
  // from the latest back.
  if (const auto since = settled_since(db, run)) {
    throw RunNotCurrent("run " + std::to_string(since->first) + " of period " + since->second +
                        " settled some of its loans since, from the records that " + name +
                        " left; revert run " + std::to_string(since->first) +
                        " first. Nothing was changed");
  }
  // Taken before earlier_results reads the records to merge, so that an edit cannot slip in
  // between that reading and the writing below.
  lock_loan_rows(db, names);
  const EarlierResults earlier = earlier_results(db, info.period, names);
  // Told to the caller: which records were edited since the run, and in which fields the edit
  // outlasts the revert.
  summary.edited = edited_records(earlier);
  // Field by field where edited since the run, keeping the edits.
  MspWriter writer(db);
  // Must come after earlier_results, which selects by the state current and so has to read before
  // the rows are marked.
  for (const auto& [loan, result] : earlier) put_back(writer, result);
  // Rows of the run that were replaced or skipped do not match, and keep their state.
  auto mark = db.prepare("UPDATE RUN_LOANS SET State = " + state_literal(kReverted) +
                         " WHERE Run = ? AND State = " + state_literal(kCurrent));
  mark->bind_integer(1, run);
  mark->step();
  auto change = db.prepare("INSERT INTO RUN_CHANGES (Run, State, Changed) VALUES (?, " +
                           state_literal(kReverted) + ", ?)");
  change->bind_integer(1, run);
  change->bind_text(2, now);
  change->step();
  // Both statements are let go before the commit.
  mark.reset();
  change.reset();
  record_action(db, "revert", info.period, run, now);
  // The last step before the commit: a cancel that got there first leaves by the exception, and
  // nothing above is committed.
  if (!reach_commit_point(cancel)) throw Cancelled();
  transaction.commit();
  return summary;
}

namespace {

// A current result of the period, which closing posts.
struct OpenResult {
  std::int64_t run;
  std::string loan;
  // Filled in steps: open_results gives the two Call_ values, read_records the record, its class,
  // the period and the payroll type, read_entries the entries, and read_balances what is owed and
  // the ledger. post_results needs all of them.
  PostingInput input;
};

// The period's current results, in the order of their runs, whose runs go
// into summary.runs.
std::vector<OpenResult> open_results(sql::Connection& db, std::string_view period,
                                     CloseSummary& summary) {
  std::vector<OpenResult> open;
  auto s = db.prepare(
      "SELECT L.Run, L.N_PRESTAMO, L.Call_F_Ult_Int, L.Call_Per_I FROM RUN_LOANS L, RUNS R"
      " WHERE R.Id = L.Run AND R.Periodo = ? AND L.State = " +
      state_literal(kCurrent) + " ORDER BY L.Run, L.Ord");
  s->bind_text(1, period);
  while (s->step()) {
    OpenResult o{s->column_integer(0), std::string(s->column_text(1)), {}};
    o.input.call_F_Ult_Int = row::date(*s, 2, "RUN_LOANS", "Call_F_Ult_Int");
    o.input.call_Per_I = row::integer(*s, 3, "RUN_LOANS", "Call_Per_I");
    // The rows come ordered by run, so comparing with the last one is enough to list each run
    // once.
    if (summary.runs.empty() || summary.runs.back() != o.run) summary.runs.push_back(o.run);
    open.push_back(std::move(o));
  }
  return open;
}

// Why a period without a current result cannot be closed.
[[noreturn]] void refuse_nothing_to_close(sql::Connection& db, std::string_view period) {
  // Tells a period that was closed before from one that has nothing to close; each gets its own
  // kind of error.
  auto closed = db.prepare(
      "SELECT DISTINCT L.Run FROM RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND R.Periodo = ?"
      " AND L.State = " +
      state_literal(kClosed) + " ORDER BY L.Run");
  closed->bind_text(1, period);
  std::vector<std::int64_t> runs;
  while (closed->step()) runs.push_back(closed->column_integer(0));
  if (!runs.empty()) {
    throw RunNotCurrent("period " + std::string(period) + " is already closed (" + runs_text(runs) +
                        "); nothing was changed");
  }
  throw PeriodIncomplete("period " + std::string(period) +
                         " has no current run to close; nothing was changed");
}

// The loans without a current or closed result go into summary.missing;
// unless `force`, a period with any of them is not closed. `also` is the
// other reason the period cannot be closed, if any, which the refusal names
// first, with its own remedy.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the one call names them
void check_complete(sql::Connection& db, std::string_view period, bool force,
                    std::size_t open_count, const std::string& also, CloseSummary& summary) {
  // Skipped, replaced and reverted results do not count as a result here, so a loan with nothing
  // else is missing.
  auto s = db.prepare(
      "SELECT M.N_PRESTAMO FROM MSP M WHERE M.N_PRESTAMO NOT IN (SELECT L.N_PRESTAMO FROM"
      " RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND R.Periodo = ? AND L.State IN (" +
      state_literal(kCurrent) + ", " + state_literal(kClosed) +
      "))"
      " ORDER BY M.N_PRESTAMO");
  s->bind_text(1, period);
  // Why a loan is missing is read only for the ten told: a close that
  // leaves most of the payroll without a result (a projection's) reads
  // nothing more for each.
  auto why = db.prepare(
      "SELECT MAX(L.Error) FROM RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND R.Periodo = ?"
      " AND L.N_PRESTAMO = ? AND L.State = " +
      state_literal(kSkipped));
  std::string told;
  while (s->step()) {
    std::string loan(s->column_text(0));
    // All the missing loans go into summary.missing, but only the first ten are described; the
    // size is looked at before the loan is added.
    if (summary.missing.size() < 10) {
      why->reset();
      why->bind_text(1, period);
      why->bind_text(2, loan);
      // MAX without GROUP BY gives one row in any case, so the step needs no test. The value is
      // NULL where no run of the period skipped the loan, which reads as "not settled".
      why->step();
      const std::optional<std::string> error = optional_text(*why, 0);
      told += (told.empty() ? "" : "; ") + loan +
              (error ? " skipped for bad data: " + *error : " not settled");
    }
    summary.missing.push_back(std::move(loan));
  }
  why->reset();
  // With `force` the list still goes back in the summary, so the caller can tell which loans were
  // left out.
  if (!summary.missing.empty() && !force) {
    if (summary.missing.size() > 10) told += "; ...";
    const bool one = summary.missing.size() == 1;
    const std::string without = loans_text(summary.missing.size()) + " of the payroll";
    // With two missing loans and no other reason the text is "cannot be closed: 2 loans of the
    // payroll without a result (...). Settle them"; with `also`, that reason comes first. The
    // count of open results goes along with the remedy.
    throw PeriodIncomplete(
        "period " + std::string(period) + " cannot be closed: " +
            (also.empty() ? without + " without a result ("
                          : also + ", and " + without + (one ? " has" : " have") + " no result (") +
            told + (one ? "). Settle it" : "). Settle them"),
        "; nothing was changed", Remedy::kCloseAsItStands, 0, open_count);
  }
}

// What each loan's record and class hold now.
void read_records(sql::Connection& db, const PeriodRecords& records,
                  std::vector<OpenResult>& open) {
  auto msp = db.prepare("SELECT * FROM MSP WHERE N_PRESTAMO = ?");
  std::optional<RowReader<MspRecord>> msp_reader;
  auto cmp = db.prepare("SELECT * FROM CMP WHERE Clase_pre = ?");
  std::optional<RowReader<CmpRecord>> cmp_reader;
  // Each class is read once and kept by its key, as many loans may share one.
  std::map<std::string, CmpRecord, std::less<>> classes;
  for (OpenResult& o : open) {
    msp->reset();
    msp->bind_text(1, o.loan);
    // The loan has a current result but no record to post to, so the close fails as a whole rather
    // than skip it.
    if (!msp->step()) throw BadData("MSP", "N_PRESTAMO", "loan " + o.loan + " is gone");
    if (!msp_reader) msp_reader.emplace(*msp, "MSP");
    o.input.stored = msp_reader->read(*msp);
    const std::string clase(text_of(o.input.stored.Clase_pre));
    auto kept = classes.find(clase);
    if (kept == classes.end()) {
      cmp->reset();
      cmp->bind_text(1, clase);
      if (!cmp->step()) {
        throw BadData("CMP", "Clase_pre", "loan " + o.loan + ": no loan class '" + clase + "'");
      }
      if (!cmp_reader) cmp_reader.emplace(*cmp, "CMP");
      kept = classes.emplace(clase, cmp_reader->read(*cmp)).first;
    }
    o.input.loan_class = kept->second;
    o.input.period = records.cpr;
    o.input.payroll_type = records.tnm;
  }
  // Leaves neither query open on MSP or CMP when posting starts to write.
  msp->reset();
  cmp->reset();
}

// The entries of each loan's current result.
void read_entries(sql::Connection& db, const std::vector<std::int64_t>& runs,
                  std::vector<OpenResult>& open) {
  // Looks up by loan alone, which relies on a loan having a single current result in the period.
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < open.size(); ++i) at.emplace(open[i].loan, i);
  auto entries =
      db.prepare("SELECT N_PRESTAMO, Concepto, Valor FROM TAB_N WHERE Run = ? ORDER BY Seq");
  for (const std::int64_t run : runs) {
    entries->reset();
    entries->bind_integer(1, run);
    while (entries->step()) {
      const auto found = at.find(std::string(entries->column_text(0)));
      // A run's entries also cover loans of which its result is no longer current. If run 3
      // settled a loan that run 5 replaced, the entries of run 3 for it are passed over and those
      // of run 5 taken.
      if (found == at.end() || open[found->second].run != run) continue;
      open[found->second].input.entries.push_back(
          {std::string(entries->column_text(1)), entries->column_real(2)});
    }
  }
}

// Keeps the balance rows and the ledger rows of the period's current results
// as they are before posting moves them (RUN_BALANCES, RUN_LEDGER), so that
// the period can still be told as it was settled.
void keep_balances(sql::Connection& db, std::string_view period) {
  // Selects by the state current, so it must run before mark_closed, and before post_results
  // changes SALDOS.
  auto s = db.prepare(
      "INSERT INTO RUN_BALANCES (Run, N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo)"
      " SELECT L.Run, S.N_PRESTAMO, S.Concepto, S.Opc1, S.Opc2, S.Opc3, S.Saldo"
      " FROM SALDOS S, RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND R.Periodo = ? AND L.State = " +
      state_literal(kCurrent) + " AND S.N_PRESTAMO = L.N_PRESTAMO");
  s->bind_text(1, period);
  s->step();
  // The same for the ledger, with Marca as it stands before ledger_posting marks the rows.
  // shadow_closed_ledger reads these rows back.
  auto ledger = db.prepare(
      "INSERT INTO RUN_LEDGER (Run, EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca)"
      " SELECT L.Run, B.EMPLEADO, B.N_PRESTAMO, B.FECHA, B.Valor, B.Excluido, B.Marca"
      " FROM LIB B, RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND R.Periodo = ? AND L.State = " +
      state_literal(kCurrent) + " AND B.N_PRESTAMO = L.N_PRESTAMO");
  ledger->bind_text(1, period);
  ledger->step();
}

// What each loan owes, its overdue balance and its ledger's payments, as
// posting starts from them.
void read_balances(sql::Connection& db, std::vector<OpenResult>& open) {
  Balances owed(db);
  auto overdue = db.prepare(overdue_balance_query());
  auto ledger = db.prepare(ledger_query());
  for (OpenResult& o : open) {
    const std::string_view capital = text_of(o.input.loan_class.Cpto_K);
    o.input.owed = owed.balance(o.loan, capital, 0, 0, std::nullopt);
    overdue->reset();
    overdue->bind_text(1, o.loan);
    overdue->bind_text(2, capital);
    // Without a row the overdue balance stays unset, which is not the same as 0: post_results
    // writes none unless the posting sets one.
    if (overdue->step()) o.input.overdue = overdue->column_real(0);
    overdue->reset();
    // The overdue query above has already run; only the ledger is left out, and no ledger row of
    // the loan is marked later.
    if (is_blank(capital)) continue;  // no capital part, no ledger scan
    ledger->reset();
    ledger->bind_text(1, text_of(o.input.stored.EMPLEADO));
    ledger->bind_text(2, o.loan);
    // The sum goes into the posting; the number of rows decides whether there is anything to mark,
    // even where the sum is 0.
    const LedgerPayments payments = ledger_payments(*ledger);
    o.input.ledger = payments.sum;
    o.input.ledger_rows = payments.rows;
    ledger->reset();
  }
}

// Posts each result: the loan's record as posted, its capital and its
// ledger's payments applied into its balances, its ledger rows marked
// applied.
void post_results(sql::Connection& db, const std::vector<OpenResult>& open, CloseSummary& summary) {
  // The statements are prepared once and bound anew for each loan.
  MspWriter writer(db);
  auto balances = db.prepare(balance_posting(db));
  auto overdue = db.prepare(overdue_posting());
  auto ledger = db.prepare(ledger_posting());
  for (const OpenResult& o : open) {
    const Posting posting = post(o.input);
    const std::string_view capital = text_of(o.input.loan_class.Cpto_K);
    writer.write(posting.posted);
    // Nothing to take off the balance, so the row is not touched.
    if (posting.lowered != 0) {
      balances->reset();
      balances->bind_real(1, posting.lowered);
      balances->bind_text(2, o.loan);
      balances->bind_text(3, capital);
      balances->step();
    }
    // Written only when the posting gives an overdue balance that differs from the one read, or
    // gives one where none was read.
    if (posting.overdue && posting.overdue != o.input.overdue) {
      overdue->reset();
      overdue->bind_real(1, *posting.overdue);
      overdue->bind_text(2, o.loan);
      overdue->bind_text(3, capital);
      overdue->step();
    }
    // Decided by rows, not by value: payments that add up to 0 must be marked too, or a later
    // reading of the ledger could take them again.
    if (o.input.ledger_rows > 0) {
      ledger->reset();
      ledger->bind_text(1, text_of(o.input.stored.EMPLEADO));
      ledger->bind_text(2, o.loan);
      ledger->step();
      ++summary.ledger_loans;
      summary.ledger_applied += posting.ledger_applied;
    }
    ++summary.loans;
    if (posting.installment) ++summary.installments;
  }
}

// Marks the runs' current results closed, and when.
void mark_closed(sql::Connection& db, const std::vector<std::int64_t>& runs, std::string_view now) {
  // Only the current results of a run are closed. Loans of it that were replaced earlier stay
  // replaced, while RUN_CHANGES makes list_runs show the run itself as closed.
  auto mark = db.prepare("UPDATE RUN_LOANS SET State = " + state_literal(kClosed) +
                         " WHERE Run = ? AND State = " + state_literal(kCurrent));
  auto change = db.prepare("INSERT INTO RUN_CHANGES (Run, State, Changed) VALUES (?, " +
                           state_literal(kClosed) + ", ?)");
  for (const std::int64_t run : runs) {
    mark->reset();
    mark->bind_integer(1, run);
    mark->step();
    change->reset();
    change->bind_integer(1, run);
    change->bind_text(2, now);
    change->step();
  }
}

// The loans of the period's current results, in key order.
std::vector<std::string> open_loans(sql::Connection& db, std::string_view period) {
  // Distinct and in a fixed order, so that close_period can compare two readings with a plain !=.
  auto s = db.prepare(
      "SELECT DISTINCT L.N_PRESTAMO FROM RUN_LOANS L, RUNS R WHERE R.Id = L.Run AND R.Periodo = ?"
      " AND L.State = " +
      state_literal(kCurrent) + " ORDER BY L.N_PRESTAMO");
  s->bind_text(1, period);
  std::vector<std::string> loans;
  while (s->step()) loans.emplace_back(s->column_text(0));
  return loans;
}

// How many times a close takes its loans anew before it gives up.
constexpr int kCloseAttempts = 3;

// Closes the period whose loans the caller's transaction has taken.
CloseSummary close_taken(sql::Connection& db, std::string_view period, bool force,
                         std::string_view now);

}  // namespace

// Reads the loans, takes them, and reads them again inside the transaction; only when both
// readings agree is the close carried out. The caller must not have a transaction of its own open,
// as each attempt starts one.
CloseSummary close_period(sql::Connection& db, std::string_view period, bool force,
                          std::string_view now, std::atomic<int>* cancel) {
  // The loans are taken before anything of the period is read, so that what
  // closing reads, on every engine, is what no run can change until it is
  // done: a run of a later period that settled some of them has committed
  // and is seen (and the close refused), or it holds them and the close is
  // refused at once (sql::Busy), or it cannot take them until the close has
  // committed or rolled back. Where the period's results changed between the
  // loans read and their taking, they are taken again.
  std::vector<std::string> taken = open_loans(db, period);
  for (int attempt = 1;; ++attempt) {
    sql::Transaction transaction(db);
    // Locks the rows as read outside the transaction; the second reading below shows whether they
    // are still the right ones.
    lock_loan_rows(db, taken);
    std::vector<std::string> now_open = open_loans(db, period);
    if (now_open != taken) {
      // The first and second attempts take the new list and go round again; the third gives up
      // with Busy instead of waiting without end on other runs.
      if (attempt == kCloseAttempts) {
        throw sql::Busy("the period's results changed while it was being closed",
                        "other runs of the period committed meanwhile");
      }
      // The new list is what the next attempt locks. `continue` ends this attempt's transaction
      // without a commit, before the next one begins.
      taken = std::move(now_open);
      continue;
    }
    CloseSummary summary = close_taken(db, period, force, now);
    // A cancel can still win here, after all the writing; past this point the commit follows at
    // once.
    if (!reach_commit_point(cancel)) throw Cancelled();
    transaction.commit();
    return summary;
  }
}

namespace {

// All the checks come before the first write. The order of the steps after them matters: the old
// balances are kept before posting changes them, and the results are marked closed last, because
// the step that keeps them finds its rows by the state current.
CloseSummary close_taken(sql::Connection& db, std::string_view period, bool force,
                         std::string_view now) {
  const PeriodRecords records = load_period(db, period);
  require_sound_period(records, period);
  CloseSummary summary;
  std::vector<OpenResult> open = open_results(db, period, summary);
  if (open.empty()) refuse_nothing_to_close(db, period);
  // A later period settled from these loans' records before this one was
  // posted would be left settled from records that posting moves on. Both
  // refusals are told at once: closing what there is does not mend this one.
  std::optional<std::pair<std::int64_t, std::string>> since;
  for (const std::int64_t run : summary.runs) {
    // The first run found is enough for the message. Reverting it may bring up another on the next
    // try.
    if ((since = settled_since(db, run))) break;
  }
  // Empty when no later period stands in the way; check_complete then tells only the missing
  // loans.
  const std::string later =
      since ? "run " + std::to_string(since->first) + " of period " + since->second +
                  " settled some of its loans before period " + std::string(period) +
                  " was closed (revert run " + std::to_string(since->first) +
                  ", close this period, then settle that one again)"
            : "";
  // Throws when loans are missing and `force` is not set, naming the later run too if there is
  // one.
  check_complete(db, period, force, open.size(), later, summary);
  // Reached when no loan is missing, or with `force`, which does not lift this refusal.
  if (since) {
    throw PeriodIncomplete("run " + std::to_string(since->first) + " of period " + since->second +
                           " settled some of these loans before period " + std::string(period) +
                           " was closed; revert run " + std::to_string(since->first) +
                           ", close this period, then settle that one again. Nothing was "
                           "changed");
  }

  read_records(db, records, open);
  read_entries(db, summary.runs, open);
  // Before post_results, or the rows kept would be the posted ones.
  keep_balances(db, period);
  read_balances(db, open);
  post_results(db, open, summary);
  mark_closed(db, summary.runs, now);
  // One row in the action log for each run closed, within the transaction that close_period
  // commits.
  for (const std::int64_t run : summary.runs) record_action(db, "close", period, run, now);
  return summary;
}

}  // namespace

}  // namespace duvak
