// The reference host: both host libraries over a payroll database.
//
// One ReferenceHost is one thread's host. It owns its database connection
// and that thread's instances of every record buffer, table cursor, global
// and result queue; settle_loan() positions them on a loan, binds them on the
// calling thread, calls the procedure and hands back everything the call
// did. Nothing is written to the database here: the outcome of a loan is
// stored by the run (settle/run_store.hpp) once the loan is known to be sound.
//
// The utility library reads the system settings from VSV (a missing one gives
// its default), the concept variables from VARCPT (a missing one gives the
// empty text) and the balances from SALDOS (O_SLDMSP below).
//
// With the run's cache on, what the run cannot change is read once per host:
// each system setting and concept variable, the loan class (CMP) and the
// amortization type (MAM) of each key, and the rows of a statement on LIB or
// MNDC that names none of the tables a run writes (MSP, RRU, TAB_N, RUNS;
// see table_cursor.hpp). Ledger statements are kept for the loan being
// settled, rates statements for the whole run. The database must not change
// under the host while the cache is on, as it does not under a run's readers.
// Where every statement is a round trip to a server
// (sql::Connection::remote_engine) and the cache is on, the loan records and
// balances of a whole claim of loans are read ahead in one statement each
// (read_ahead).
//
// The parts: the period (period.hpp), the rows of LIB and MNDC
// (table_cursor.hpp), the balances (balances.hpp), and what a call did
// (loan_outcome.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/kerv.hpp"
#include "host/records.hpp"
#include "host/zolt.hpp"
#include "refhost/balances.hpp"
#include "refhost/loan_outcome.hpp"
#include "refhost/period.hpp"
#include "refhost/row_reader.hpp"
#include "refhost/table_cursor.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// The procedure a host calls once per loan: DUVAK, or a stand-in in tests.
using Procedure = void (*)();

// The user's answer to a stop message that the procedure raised for a loan.
using StopHandler = std::function<StopChoice(std::string_view loan, std::string_view message)>;

// What the host sets before every call besides the records.
struct RunSettings {
  PeriodRecords period;
  std::string mode;         // GLO:STRING
  std::int32_t numero = 0;  // GLO:NUMERO
  double valores = 0;       // GLO:VALORES
  StopHandler on_stop;      // none: every stop message ends the run
  // Answer from memory what a run cannot change (see ReferenceHost).
  bool cache = true;
  // Tracing forced on for the calls of this host only (duvak explain): the
  // trace setting "MSP:DEBUGDUVAK" reads as 1, whatever VSV holds; the stored
  // settings are not touched.
  bool force_trace = false;
  // Loan records as a run puts them back before it settles them (a run that
  // replaces an earlier one): positioned from here instead of from MSP.
  std::shared_ptr<const std::map<std::string, MspRecord, std::less<>>> restored;
  // The statement that gives a loan's balance rows in place of SALDOS: its
  // columns Concepto, Opc1, Opc2, Opc3 and Saldo, the loan its parameter 1
  // (the rows as a close found them, for an account of a closed period).
  // Nothing is read ahead then.
  std::optional<std::string> balance_rows;
};

class ReferenceHost final : public Zolt, public Kerv {
 public:
  ReferenceHost(std::unique_ptr<sql::Connection> connection, RunSettings settings);
  ~ReferenceHost() override;
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  sql::Connection& connection() { return *db_; }

  // Positions the current records on the loan, binds this host on the
  // calling thread, calls the procedure and returns what it did. When the
  // loan's rows hold bad data the procedure is not called. Throws
  // sql::SqlError, naming the loan and what was being read, when the engine
  // fails (not a statement it rejects) while the loan is positioned, while
  // the host reads for the call or while the call reads rows: whatever the
  // call made of it would not be the loan's deduction.
  LoanOutcome settle_loan(std::string_view loan, Procedure procedure);

  // Positions the current records on the loan and sets the globals, as
  // settle_loan does before the call. Throws BadData.
  void position(std::string_view loan);

  // Reads the MSP records and the SALDOS rows of the loans in one statement
  // each, in place of what was read ahead before, where the host reads
  // ahead (reads_ahead); else does nothing. A loan read ahead takes
  // its record from there when it is positioned, and its balances' rows on
  // its first balance, each once; what was not read ahead is read as the
  // loan needs it. A row holding bad data is kept as the loan's error. When
  // the engine fails meanwhile, nothing is kept: each loan reads alone then
  // and meets the failure itself if it lasts.
  void read_ahead(std::span<const std::string> loans);
  // Whether read_ahead reads anything: when the engine is across a round
  // trip (remote_engine), the cache is on and the balances are SALDOS's rows
  // (no balance_rows).
  bool reads_ahead() const;
  // Whether the loan's record was read ahead and not positioned yet.
  bool read_ahead_holds(std::string_view loan) const { return ahead_.contains(loan); }

  // Zolt
  MspRecord& msp() override { return msp_; }
  CmpRecord& cmp() override { return cmp_; }
  CprRecord& cpr() override { return cpr_; }
  TnmRecord& tnm() override { return tnm_; }
  MamRecord& mam() override { return mam_; }
  LibRecord& lib() override { return lib_; }
  MndcRecord& mndc() override { return mndc_; }
  RruRecord& rru() override { return rru_; }
  Globals& glo() override { return glo_; }
  // Keeps the whole MSP buffer as the loan's rewritten record.
  void rewrite_msp() override;
  void add_rru() override;
  void add_tab_n() override;
  // Runs a query on the database (TableCursor::open). A statement that
  // could change it is refused; the first row is fetched here, so that a
  // failure of the query shows in the outcome.
  SqlOutcome submit_sql(SqlTable table, std::string_view statement) override;
  // The next row of the last query on the table, read into its buffer. A row
  // holding bad data ends the rows and makes the loan one that is skipped.
  bool next_row(SqlTable table) override;
  void set_clipboard(std::string_view text) override;
  // Asks the run's stop handler.
  StopChoice stop(std::string_view message) override;

  // Kerv
  std::string LEERVSV(std::string_view name, std::uint8_t option, std::string_view description,
                      std::string_view type_word, std::string_view default_value) override;
  std::string VARCPTGEN(std::string_view concept_code, std::string_view first,
                        std::string_view second, std::string_view variable,
                        std::uint8_t option) override;
  // The balance from SALDOS (balances.hpp).
  double O_SLDMSP(std::string_view loan, std::string_view concept_code, std::uint8_t option1,
                  std::uint8_t option2, std::optional<std::uint8_t> option3) override;
  DayNumber O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) override;
  // A standard SQL string literal (support/sql_literal.hpp).
  std::string FNSQLFMT(std::string_view text) override;

 private:
  struct Queries;

  // Records the first failure of the loan; later ones add nothing.
  void fail(std::string message);
  void read_failed(std::string_view table, const std::exception& error);
  // Records the first failure of the engine during the loan; settle_loan
  // throws it once the call is over.
  void engine_failed(std::string_view doing, const sql::SqlError& error);
  void lib_failure_not_traced();

  std::unique_ptr<sql::Connection> db_;
  RunSettings settings_;
  std::unique_ptr<Queries> queries_;
  Balances balances_;
  TableCursor<LibRecord> lib_rows_;
  TableCursor<MndcRecord> mndc_rows_;

  MspRecord msp_{};
  CmpRecord cmp_{};
  CprRecord cpr_{};
  TnmRecord tnm_{};
  MamRecord mam_{};
  LibRecord lib_{};
  MndcRecord mndc_{};
  RruRecord rru_{};
  Globals glo_{};

  std::unordered_map<std::string, std::optional<std::string>> setting_cache_;
  std::unordered_map<std::string, std::string> variable_cache_;
  // The loan classes and amortization types read so far, by key.
  std::map<std::string, CmpRecord, std::less<>> cmp_cache_;
  std::map<std::string, MamRecord, std::less<>> mam_cache_;

  // A loan's record as read ahead: the record, or the bad data its row holds.
  struct AheadRecord {
    MspRecord record{};
    std::optional<BadData> bad;
  };
  std::map<std::string, AheadRecord, std::less<>> ahead_;

  MspRecord positioned_msp_{};  // the loan's record as positioned, before the call
  LoanOutcome outcome_;
  std::optional<sql::SqlError> engine_failure_;
  // A ledger statement failed and its unconditional trace row has not come yet.
  std::optional<std::string> lib_failure_;
};

}  // namespace duvak
