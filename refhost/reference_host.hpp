// The reference host: both host libraries over a payroll database.
//
// One ReferenceHost is one thread's host. It owns its database connection
// and that thread's instances of every record buffer, table cursor, global
// and result queue; settle_loan() positions them on a loan, binds them on the
// calling thread, calls the procedure and hands back everything the call
// did. Nothing is written to the database here: the outcome of a loan is
// stored by the run (host/run_store.hpp) once the loan is known to be sound.
//
// The utility library reads the system settings from VSV (a missing one gives
// its default), the concept variables from VARCPT (a missing one gives the
// empty text) and the balances from SALDOS (O_SLDMSP below).
//
// With the run's cache on, what the run cannot change is read once per host:
// each system setting and concept variable, the loan class (CMP) and the
// amortization type (MAM) of each key, and the rows of a statement on LIB or
// MNDC that names none of the tables a run writes (MSP, RRU, TAB_N, RUNS). A
// statement met again is still submitted and its rows still come one by one,
// from memory; the rows a call did not read are fetched only when a later
// call reads on. Ledger statements are kept for the loan being settled, rates
// statements for the whole run (at most kCachedRateStatements of them). A
// statement or row that fails is never kept. The database must not change
// under the host while the cache is on, as it does not under a run's readers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/kerv.hpp"
#include "host/records.hpp"
#include "host/zolt.hpp"
#include "refhost/row_reader.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// The procedure a host calls once per loan: DUVAK, or a stand-in in tests.
using Procedure = void (*)();

// The user's answer to a stop message that the procedure raised for a loan.
using StopHandler = std::function<StopChoice(std::string_view loan, std::string_view message)>;

// The payroll period of a run, positioned once and shared by its loans.
struct PeriodRecords {
  CprRecord cpr;
  TnmRecord tnm;
  std::string ano;  // GLO:ANO, from CPR.Ano
  std::string mes;  // GLO:MES, from CPR.Mes
  // Bad data in the period's rows: every loan of the run is skipped with it.
  std::optional<BadData> error;
};

// The period does not exist; `known` lists the periods that do.
class UnknownPeriod : public std::runtime_error {
 public:
  UnknownPeriod(std::string period, std::vector<std::string> known);
  const std::vector<std::string>& known() const { return known_; }

 private:
  std::vector<std::string> known_;
};

// Reads the period's CPR row and its TNM row. Throws UnknownPeriod.
PeriodRecords load_period(sql::Connection& db, std::string_view period);

// What the host sets before every call besides the records.
struct RunSettings {
  PeriodRecords period;
  std::string mode;         // GLO:STRING
  std::int32_t numero = 0;  // GLO:NUMERO
  double valores = 0;       // GLO:VALORES
  StopHandler on_stop;      // none: every stop message ends the run
  // Answer from memory what a run cannot change (see ReferenceHost).
  bool cache = true;
};

// A result entry as the queue received it.
struct ResultRow {
  std::string concept_code;
  double amount = 0;
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// Everything one call did, in the order it did it.
struct LoanOutcome {
  std::string loan;                      // the loan number asked for
  std::string employee;                  // MSP.EMPLEADO
  std::vector<ResultRow> entries;        // GLO:TAB_N, in append order
  MspRecord msp;                         // the MSP buffer after the call
  std::optional<MspRecord> rewritten;    // the record as the procedure last rewrote it
  std::vector<std::string> sql;          // each statement submitted on LIB or MNDC
  std::optional<std::string> clipboard;  // the last text put on the clipboard
  std::vector<std::string> stops;        // each stop message
  std::vector<std::string> trace;        // each RRU row as appended, 1500 characters
  std::vector<std::string>
      warnings;  // what the user should see: failed statements, stops gone past
  // Set when the loan cannot be settled: bad data or a failed read of the
  // host. It names the loan, the table and the column; nothing of the loan
  // may be written.
  std::optional<std::string> error;
  bool ended_run = false;  // the user ended the program at a stop message
  // What the listener will write for the settled loan, made on the thread
  // that settled it (SettleListener::render); nullopt when it made nothing.
  std::optional<std::string> rendered;
};

class ReferenceHost final : public Zolt, public Kerv {
 public:
  static constexpr std::size_t kCachedRateStatements = 256;
  static constexpr std::size_t kShapedStatements = 64;

  ReferenceHost(std::unique_ptr<sql::Connection> connection, RunSettings settings);
  ~ReferenceHost() override;
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  sql::Connection& connection() { return *db_; }

  // Positions the current records on the loan, binds this host on the
  // calling thread, calls the procedure and returns what it did. When the
  // loan's rows hold bad data the procedure is not called.
  LoanOutcome settle_loan(std::string_view loan, Procedure procedure);

  // Positions the current records on the loan and sets the globals, as
  // settle_loan does before the call. Throws BadData.
  void position(std::string_view loan);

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
  // Runs a query on the database. A statement that could change it is
  // refused; the first row is fetched here, so that a failure of the query
  // shows in the outcome. On SQLite a statement that differs from an earlier
  // one only in its string literals runs as the earlier one, prepared once,
  // with the literals' texts bound in their place.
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
  // The balance from SALDOS: the row of the loan and concept whose options
  // equal the call's (an omitted option matches NULL); else the row of the
  // loan and concept whose three options are all NULL; else MSP.Valor less
  // MSP.ACUM_PAG of the loan; 0 for a loan that does not exist. The SALDOS
  // rows of a loan are read once per call, on its first balance; for the loan
  // being settled MSP.Valor and MSP.ACUM_PAG are the values read when its
  // record was positioned (the procedure never changes them in the table).
  double O_SLDMSP(std::string_view loan, std::string_view concept_code, std::uint8_t option1,
                  std::uint8_t option2, std::optional<std::uint8_t> option3) override;
  DayNumber O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) override;
  // A standard SQL string literal (host/sql_literal.hpp).
  std::string FNSQLFMT(std::string_view text) override;

 private:
  struct Queries;
  template <class Record>
  struct Cursor;
  struct BalanceRow;
  // The SALDOS rows of one loan, read on its first balance of the call.
  struct LoanBalances {
    std::string loan;
    std::vector<BalanceRow> rows;
  };
  template <class Record>
  struct CachedRows {
    std::vector<Record> rows;  // the rows read so far, in order
    bool complete = false;     // the rows end after these
  };
  template <class Record>
  using StatementCache = std::unordered_map<std::string, CachedRows<Record>>;
  template <class Record>
  struct Shaped;
  // Prepared statements by their text with the string literals taken out; no
  // statement where that text cannot be prepared.
  template <class Record>
  using ShapeCache = std::unordered_map<std::string, std::unique_ptr<Shaped<Record>>>;

  template <class Record>
  SqlOutcome open_cursor(std::unique_ptr<Cursor<Record>>& cursor, StatementCache<Record>& cache,
                         ShapeCache<Record>& shapes, std::string_view table,
                         std::string_view statement);
  template <class Record>
  Shaped<Record>* shaped(ShapeCache<Record>& shapes, std::string_view table,
                         std::string_view statement);
  template <class Record>
  bool fetch(std::unique_ptr<Cursor<Record>>& cursor, StatementCache<Record>& cache, Record& buffer,
             std::string_view table);

  // Records the first failure of the loan; later ones add nothing.
  void fail(std::string message);
  void read_failed(std::string_view table, const std::exception& error);
  void lib_failure_not_traced();
  const std::vector<BalanceRow>& balance_rows(std::string_view loan);

  std::unique_ptr<sql::Connection> db_;
  RunSettings settings_;
  std::unique_ptr<Queries> queries_;
  std::unique_ptr<Cursor<LibRecord>> lib_cursor_;
  std::unique_ptr<Cursor<MndcRecord>> mndc_cursor_;

  MspRecord msp_;
  CmpRecord cmp_;
  CprRecord cpr_;
  TnmRecord tnm_;
  MamRecord mam_;
  LibRecord lib_;
  MndcRecord mndc_;
  RruRecord rru_;
  Globals glo_;

  ShapeCache<LibRecord> lib_shapes_;
  ShapeCache<MndcRecord> mndc_shapes_;
  StatementCache<LibRecord> lib_cache_;
  StatementCache<MndcRecord> mndc_cache_;
  std::unordered_map<std::string, std::optional<std::string>> setting_cache_;
  std::unordered_map<std::string, std::string> variable_cache_;
  // The loan classes and amortization types read so far, by key.
  std::map<std::string, CmpRecord, std::less<>> cmp_cache_;
  std::map<std::string, MamRecord, std::less<>> mam_cache_;

  std::unique_ptr<LoanBalances> balances_;  // none until the call asks for a balance
  // MSP.Valor and MSP.ACUM_PAG of the loan as positioned.
  std::optional<std::string> positioned_loan_;  // none: not positioned on a loan
  double positioned_valor_ = 0;
  double positioned_acum_pag_ = 0;

  LoanOutcome outcome_;
  // A ledger statement failed and its unconditional trace row has not come yet.
  std::optional<std::string> lib_failure_;
};

}  // namespace duvak
