#include "refhost/reference_host.hpp"

#include <limits>
#include <set>
#include <utility>

#include "host/binding.hpp"
#include "refhost/query.hpp"
#include "refhost/trace_rows.hpp"
#include "support/commercial_calendar.hpp"
#include "support/decimal.hpp"
#include "support/sql_literal.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The limit for values that go into a std::string and not into a field of fixed size, so that no
// length is refused.
constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

// The longest literal FNSQLFMT gives for a text of the capacity: every
// character a quote, doubled, between two quotes.
constexpr std::size_t longest_literal(std::size_t capacity) { return 2 * (capacity - 1) + 2; }

// The procedure builds its statements in a text of 10040 characters; the
// host's keys must be short enough that no statement can be cut.
static_assert(41 + longest_literal(kKeyCapacity) + 5 + 18 + longest_literal(kKeyCapacity) + 19 <
                  10040,
              "a ledger statement could exceed the procedure's SQL text");
// One key literal here, against two above. With a key capacity of 21, for example, the literal
// takes at most 2 * 20 + 2 = 42 characters and the sum is 41 + 42 + 20 = 103.
static_assert(41 + longest_literal(kKeyCapacity) + 20 < 10040,
              "a rates statement could exceed the procedure's SQL text");

}  // namespace

// The host's own queries, prepared once per connection.
struct ReferenceHost::Queries {
  explicit Queries(sql::Connection& db)
      : msp(db.prepare("SELECT * FROM MSP WHERE N_PRESTAMO = ?")),
        cmp(db.prepare("SELECT * FROM CMP WHERE Clase_pre = ?")),
        mam(db.prepare("SELECT * FROM MAM WHERE Codigo = ?")),
        setting(db.prepare("SELECT Valor FROM VSV WHERE Nombre = ?")),
        variable(db.prepare("SELECT Valor FROM VARCPT WHERE Concepto = ? AND Variable = ?")),
        msp_reader(*msp, "MSP"),
        cmp_reader(*cmp, "CMP"),
        mam_reader(*mam, "MAM"),
        msp_has_balance(row::find_column(*msp, "Valor") >= 0 &&
                        row::find_column(*msp, "ACUM_PAG") >= 0) {}

  // The read-ahead statement for this many loans, prepared on first use.
  struct Ahead {
    explicit Ahead(std::unique_ptr<sql::Statement> s)
        : statement(std::move(s)),
          reader(*statement, "MSP"),
          key(row::find_column(*statement, "N_PRESTAMO")) {}
    // Must stay declared above reader and key: their initializers use this member, since the
    // constructor's parameter has been moved from by then.
    std::unique_ptr<sql::Statement> statement;
    RowReader<MspRecord> reader;
    int key;  // the column of N_PRESTAMO
  };
  Ahead& ahead(sql::Connection& db, std::size_t loans) {
    // The number of placeholders is part of the SQL text, so each count of loans has a statement
    // of its own: 3 loans give IN (?, ?, ?). If the prepare throws, the entry stays null and a
    // later call tries again.
    std::unique_ptr<Ahead>& found = msp_ahead[loans];
    if (!found) {
      std::string text = "SELECT * FROM MSP WHERE N_PRESTAMO IN (?";
      for (std::size_t i = 1; i < loans; ++i) text += ", ?";
      found = std::make_unique<Ahead>(db.prepare(text + ")"));
    }
    return *found;
  }

  // Leaves no query standing on a row between loans.
  void reset_all() {
    for (auto* statement : {&msp, &cmp, &mam, &setting, &variable}) {
      (*statement)->reset();
    }
  }

  // Members are initialized in the order of their declaration, so the statements must stay above
  // the readers and msp_has_balance, which are built from them.
  std::unique_ptr<sql::Statement> msp, cmp, mam, setting, variable;
  RowReader<MspRecord> msp_reader;
  RowReader<CmpRecord> cmp_reader;
  RowReader<MamRecord> mam_reader;
  // The loan's record holds both columns of its balance, so that the balance
  // can come from the values read when it was positioned.
  bool msp_has_balance;
  // The read-ahead statements by their number of loans.
  std::map<std::size_t, std::unique_ptr<Ahead>> msp_ahead;
};

ReferenceHost::ReferenceHost(std::unique_ptr<sql::Connection> connection, RunSettings settings)
    : db_(std::move(connection)),
      settings_(std::move(settings)),
      queries_(std::make_unique<Queries>(*db_)),
      balances_(*db_, settings_.balance_rows),
      lib_rows_(*db_, "LIB", settings_.cache),
      mndc_rows_(*db_, "MNDC", settings_.cache) {}

// Defined here because Queries is an incomplete type in the header, and unique_ptr needs the
// complete type to delete it.
ReferenceHost::~ReferenceHost() = default;

void ReferenceHost::position(std::string_view loan) {
  // Everything is cleared before the first read that can throw, because settle_loan copies msp_
  // into the outcome even when positioning fails: a loan that is not found must not show the
  // record of the loan before it. The period's records are copied afresh since the procedure can
  // write to those buffers.
  msp_ = {};
  cmp_ = {};
  mam_ = {};
  lib_ = {};
  mndc_ = {};
  rru_ = {};
  glo_ = {};
  cpr_ = settings_.period.cpr;
  tnm_ = settings_.period.tnm;
  balances_.forget();

  Queries& q = *queries_;
  if (const auto kept = ahead_.find(loan); kept != ahead_.end()) {
    const AheadRecord read = std::move(kept->second);
    // A record read ahead serves once. It is erased before its bad data is thrown, so positioning
    // the same loan again goes to MSP.
    ahead_.erase(kept);
    if (read.bad) throw *read.bad;
    msp_ = read.record;
  } else {
    if (!query(*q.msp, loan)) throw BadData("MSP", "N_PRESTAMO", "no such loan");
    msp_ = q.msp_reader.read(*q.msp);
  }
  // The record put back replaces the one read as a whole. The loan still needs a sound row in MSP,
  // because a missing or bad one has thrown above.
  if (settings_.restored) {
    if (const auto put_back = settings_.restored->find(loan); put_back != settings_.restored->end())
      msp_ = put_back->second;
  }
  // Taken after the replacement, so the outcome's "before" record and the balance columns passed
  // on below are those of the record put back, when there is one.
  positioned_msp_ = msp_;
  // Set before the checks that follow, so that a loan skipped for its class or type still names
  // its employee.
  outcome_.employee = text_of(msp_.EMPLEADO);
  if (q.msp_has_balance) balances_.positioned(loan, msp_.Valor, msp_.ACUM_PAG);

  if (is_blank(text_of(msp_.Clase_pre))) throw BadData("MSP", "Clase_pre", "the loan has no class");
  const std::string_view clase = text_of(msp_.Clase_pre);
  // A class that is missing or holds bad data throws before it is kept, so the next loan of that
  // class asks the database again. The amortization type below works the same way.
  if (const auto kept = cmp_cache_.find(clase); kept != cmp_cache_.end()) {
    cmp_ = kept->second;
  } else {
    if (!query(*q.cmp, clase))
      throw BadData("CMP", "Clase_pre", "no loan class " + single_quoted(clase));
    cmp_ = q.cmp_reader.read(*q.cmp);
    if (settings_.cache) cmp_cache_.emplace(std::string(clase), cmp_);
  }

  if (is_blank(text_of(msp_.Tipo_Amort)))
    throw BadData("MSP", "Tipo_Amort", "the loan has no amortization type");
  const std::string_view tipo = text_of(msp_.Tipo_Amort);
  if (const auto kept = mam_cache_.find(tipo); kept != mam_cache_.end()) {
    mam_ = kept->second;
  } else {
    if (!query(*q.mam, tipo))
      throw BadData("MAM", "Codigo", "no amortization type " + single_quoted(tipo));
    mam_ = q.mam_reader.read(*q.mam);
    if (settings_.cache) mam_cache_.emplace(std::string(tipo), mam_);
  }

  // Tested after the loan's own rows, so a loan with bad data of its own reports that and not the
  // period's.
  if (settings_.period.error) throw *settings_.period.error;

  set_text(glo_.ANO, settings_.period.ano);
  set_text(glo_.MES, settings_.period.mes);
  set_text(glo_.STRING, settings_.mode);
  glo_.NUMERO = settings_.numero;
  glo_.VALORES = settings_.valores;
}

bool ReferenceHost::reads_ahead() const {
  return settings_.cache && db_->remote_engine() && !settings_.balance_rows;
}

void ReferenceHost::read_ahead(std::span<const std::string> loans) {
  ahead_.clear();
  balances_.forget_read_ahead();
  if (loans.empty() || !reads_ahead()) return;
  try {
    Queries::Ahead& ahead = queries_->ahead(*db_, loans.size());
    sql::Statement& s = *ahead.statement;
    s.reset();
    for (std::size_t i = 0; i < loans.size(); ++i) s.bind_text(static_cast<int>(i + 1), loans[i]);
    // The rows by their key's text; a key met twice is read alone, as the
    // loan's own statement reads it.
    std::set<std::string, std::less<>> twice;
    while (s.step()) {
      if (ahead.key < 0 || s.column_type(ahead.key) != sql::ValueType::kText) continue;
      const std::string_view key = s.column_text(ahead.key);
      if (twice.contains(key)) continue;
      AheadRecord read;
      try {
        read.record = ahead.reader.read(s);
      } catch (const BadData& e) {
        read.bad = e;
      }
      // The reader's calls end the view of the key: it is read again.
      const std::string_view again = s.column_text(ahead.key);
      if (const auto [at, added] = ahead_.emplace(std::string(again), std::move(read)); !added) {
        twice.insert(at->first);
        ahead_.erase(at);
      }
    }
    s.reset();
    balances_.read_ahead(loans);
  } catch (const sql::SqlError&) {
    // Each loan reads alone, and meets the failure itself if it lasts.
    ahead_.clear();
    balances_.forget_read_ahead();
    queries_->msp_ahead.erase(loans.size());
  }
}

LoanOutcome ReferenceHost::settle_loan(std::string_view loan, Procedure procedure) {
  outcome_ = LoanOutcome{};
  outcome_.loan = loan;
  lib_failure_.reset();
  lib_rows_.close();
  mndc_rows_.close();
  lib_rows_.forget_kept_rows();

  engine_failure_.reset();

  try {
    position(loan);
  } catch (const sql::SqlError& e) {
    engine_failed("reading its records", e);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  if (!outcome_.error && !engine_failure_) {
    outcome_.before = positioned_msp_;
    const ScopedHostBinding binding(*this, *this);
    procedure();
    lib_failure_not_traced();
  }

  lib_rows_.reset_statements();
  mndc_rows_.reset_statements();
  queries_->reset_all();
  balances_.reset_queries();
  outcome_.msp = msp_;
  if (engine_failure_) {
    // Whatever the call made of the failure is not the loan's deduction.
    const sql::SqlError failure = std::move(*engine_failure_);
    engine_failure_.reset();
    throw failure;
  }
  return std::move(outcome_);
}

// Uses outcome_.loan, which must be set by then: for loan 12 the text begins "loan 12: reading its
// records failed".
void ReferenceHost::engine_failed(std::string_view doing, const sql::SqlError& error) {
  if (engine_failure_) return;
  engine_failure_.emplace("loan " + outcome_.loan + ": " + std::string(doing) + " failed",
                          error.what(), error.failure());
}

void ReferenceHost::fail(std::string message) {
  if (!outcome_.error) outcome_.error = std::move(message);
}

// Sorts a caught exception by its dynamic type. The callers then give the procedure a default, 0
// or an empty text for instance, and it runs on; the failure recorded here decides what becomes of
// the loan afterwards.
void ReferenceHost::read_failed(std::string_view table, const std::exception& error) {
  if (dynamic_cast<const BadData*>(&error) != nullptr) {
    fail(error.what());
  } else if (const auto* failure = dynamic_cast<const sql::SqlError*>(&error)) {
    engine_failed("reading " + std::string(table), *failure);
  } else {
    fail("reading " + std::string(table) + " failed: " + error.what());
  }
}

// Called once the procedure is back. A failure still standing was taken up by no trace row, so the
// engine's own message becomes the warning.
void ReferenceHost::lib_failure_not_traced() {
  if (!lib_failure_) return;
  outcome_.warnings.push_back("the ledger statement failed: " + *lib_failure_);
  lib_failure_.reset();
}

void ReferenceHost::rewrite_msp() {
  outcome_.rewritten = msp_;
  // A generated installment of 0 or less pays no capital: the loan would pay
  // interest and charges for as long as the installment stands.
  if (!(msp_.Cuota > 0) && !outcome_.installment_not_positive) {
    outcome_.installment_not_positive = true;
    outcome_.warnings.push_back("the installment stored is not positive (Cuota " +
                                real_text(msp_.Cuota) +
                                "): no capital is deducted while it stands");
  }
}

void ReferenceHost::add_rru() {
  outcome_.trace.emplace_back(text_of(rru_.Texto));
  if (lib_failure_ && is_failed_ledger_row(outcome_.trace.back())) {
    // The row written for a failed ledger statement, whatever the trace
    // switch, is the user's warning; without one the failure is told in the
    // host's words when the call ends.
    outcome_.warnings.emplace_back(trim_right(text_of(rru_.Texto)));
    lib_failure_.reset();
  }
}

void ReferenceHost::add_tab_n() {
  outcome_.entries.push_back({std::string(text_of(glo_.TAB_N.Concepto)), glo_.TAB_N.Valor});
}

SqlOutcome ReferenceHost::submit_sql(SqlTable table, std::string_view statement) {
  outcome_.sql.emplace_back(statement);
  const bool lib = table == SqlTable::kLib;
  if (lib) lib_failure_.reset();
  SqlOutcome result;
  try {
    result = lib ? lib_rows_.open(statement) : mndc_rows_.open(statement);
  } catch (const sql::SqlError& e) {
    // The procedure hears of it as of any failed statement; the run ends
    // once the call returns.
    engine_failed(std::string("running a statement on ") + (lib ? "LIB" : "MNDC"), e);
    return {e.error(), e.driver_error()};
  }
  if (result.error.empty()) return result;
  // Counts statements that came back with an error; those that threw have returned above. A
  // failure on MNDC is counted and no more, while one on LIB also waits for its trace row.
  ++outcome_.failed_statements;
  if (lib) lib_failure_ = result.error + " (" + result.driver_error + ")";
  return result;
}

bool ReferenceHost::next_row(SqlTable table) {
  const bool lib = table == SqlTable::kLib;
  try {
    return lib ? lib_rows_.next(lib_) : mndc_rows_.next(mndc_);
  } catch (const BadData& e) {
    fail(e.what());
  } catch (const sql::SqlError& e) {
    // Rows that end early are no rows the procedure may settle on.
    engine_failed(std::string("reading the rows of ") + (lib ? "LIB" : "MNDC"), e);
  }
  // The procedure sees the same false as at the end of the rows. What tells the two apart is the
  // failure recorded above.
  return false;
}

void ReferenceHost::set_clipboard(std::string_view text) { outcome_.clipboard = std::string(text); }

StopChoice ReferenceHost::stop(std::string_view message) {
  outcome_.stops.emplace_back(message);
  const StopChoice choice =
      settings_.on_stop ? settings_.on_stop(outcome_.loan, message) : StopChoice::kEndProgram;
  if (choice == StopChoice::kEndProgram) outcome_.ended_run = true;
  return choice;
}

std::string ReferenceHost::LEERVSV(std::string_view name, std::uint8_t /*option*/,
                                   std::string_view /*description*/, std::string_view /*type_word*/,
                                   std::string_view default_value) {
  // Answered ahead of the cache, so the forced value is not stored in it.
  if (settings_.force_trace && name == "MSP:DEBUGDUVAK") return "1";
  std::string key(name);
  if (settings_.cache) {
    if (const auto found = setting_cache_.find(key); found != setting_cache_.end()) {
      return found->second.value_or(std::string(default_value));
    }
  }
  sql::Statement& q = *queries_->setting;
  try {
    // A missing setting is kept as missing: the default belongs to the call.
    std::optional<std::string> value;
    // A NULL value counts as missing, like an absent row. Since the absence is what is kept, a
    // call with the default "0" and a later one with "1" each get their own default.
    if (query(q, name) && q.column_type(0) != sql::ValueType::kNull) {
      value = row::text(q, 0, "VSV", "Valor", kAnyLength);
    }
    if (settings_.cache) setting_cache_.emplace(std::move(key), value);
    return value.value_or(std::string(default_value));
  } catch (const std::exception& e) {
    read_failed("VSV", e);
  }
  return std::string(default_value);
}

std::string ReferenceHost::VARCPTGEN(std::string_view concept_code, std::string_view /*first*/,
                                     std::string_view /*second*/, std::string_view variable,
                                     std::uint8_t /*option*/) {
  // The NUL between the parts keeps pairs distinct: without it, "AB" with "C" and "A" with "BC"
  // would share the key "ABC".
  std::string key = std::string(concept_code) + '\0' + std::string(variable);
  if (settings_.cache) {
    if (const auto found = variable_cache_.find(key); found != variable_cache_.end())
      return found->second;
  }
  sql::Statement& q = *queries_->variable;
  try {
    // An absent row and a NULL value both give the empty text, and that is cached too. A failed
    // read throws before the emplace and is tried again.
    std::string value = query(q, concept_code, variable)
                            ? row::text(q, 0, "VARCPT", "Valor", kAnyLength)
                            : std::string();
    if (settings_.cache) variable_cache_.emplace(std::move(key), value);
    return value;
  } catch (const std::exception& e) {
    read_failed("VARCPT", e);
  }
  return {};
}

double ReferenceHost::O_SLDMSP(std::string_view loan, std::string_view concept_code,
                               std::uint8_t option1, std::uint8_t option2,
                               std::optional<std::uint8_t> option3) {
  try {
    return balances_.balance(loan, concept_code, option1, option2, option3);
  } catch (const std::exception& e) {
    read_failed("SALDOS", e);
  }
  return 0;
}

DayNumber ReferenceHost::O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) {
  return commercial_add(day, days, sign);
}

std::string ReferenceHost::FNSQLFMT(std::string_view text) { return sql_literal(text); }

}  // namespace duvak
