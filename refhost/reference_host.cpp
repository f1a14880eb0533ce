#include "refhost/reference_host.hpp"

#include <limits>
#include <utility>

#include "host/binding.hpp"
#include "support/commercial_calendar.hpp"
#include "support/sql_literal.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

// The longest literal FNSQLFMT gives for a text of the capacity: every
// character a quote, doubled, between two quotes.
constexpr std::size_t longest_literal(std::size_t capacity) { return 2 * (capacity - 1) + 2; }

// The procedure builds its statements in a text of 10040 characters; the
// host's keys must be short enough that no statement can be cut.
static_assert(41 + longest_literal(kKeyCapacity) + 5 + 18 + longest_literal(kKeyCapacity) + 19 <
                  10040,
              "a ledger statement could exceed the procedure's SQL text");
static_assert(41 + longest_literal(kKeyCapacity) + 20 < 10040,
              "a rates statement could exceed the procedure's SQL text");

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Runs a prepared query from its start with the texts bound to its
// parameters in order; true when it has a row.
template <class... Texts>
bool query(sql::Statement& statement, const Texts&... texts) {
  statement.reset();
  int index = 0;
  (statement.bind_text(++index, texts), ...);
  return statement.step();
}

}  // namespace

UnknownPeriod::UnknownPeriod(std::string period, std::vector<std::string> known)
    : std::runtime_error("no payroll period " + quoted(period)), known_(std::move(known)) {}

PeriodRecords load_period(sql::Connection& db, std::string_view period) {
  PeriodRecords records;
  auto cpr = db.prepare("SELECT * FROM CPR WHERE Periodo = ?");
  if (!query(*cpr, period)) {
    std::vector<std::string> known;
    auto all = db.prepare("SELECT Periodo FROM CPR ORDER BY Periodo");
    while (all->step()) known.emplace_back(all->column_text(0));
    throw UnknownPeriod(std::string(period), std::move(known));
  }
  try {
    records.cpr = RowReader<CprRecord>(*cpr, "CPR").read(*cpr);
    for (const char* column : {"Ano", "Mes"}) {
      const int index = row::find_column(*cpr, column);
      if (index < 0) throw BadData("CPR", column, "no such column");
      const std::int32_t value = row::integer(*cpr, index, "CPR", column);
      // The dates of the run are made from them: they must be of the calendar.
      const bool year = column[0] == 'A';
      if (value < 1 || value > (year ? 9999 : 12)) {
        throw BadData("CPR", column,
                      std::string(year ? "the year " : "the month ") + std::to_string(value) +
                          (year ? " is not one of 1 to 9999" : " is not one of 1 to 12"));
      }
      (year ? records.ano : records.mes) = std::to_string(value);
    }
    if (is_blank(records.cpr.Tipo_Nomina)) {
      throw BadData("CPR", "Tipo_Nomina", "the period has no payroll type");
    }
    auto tnm = db.prepare("SELECT * FROM TNM WHERE Codigo = ?");
    if (!query(*tnm, records.cpr.Tipo_Nomina.view())) {
      throw BadData("TNM", "Codigo", "no payroll type " + quoted(records.cpr.Tipo_Nomina.view()));
    }
    records.tnm = RowReader<TnmRecord>(*tnm, "TNM").read(*tnm);
  } catch (const BadData& e) {
    records.error = e;
  }
  return records;
}

// The host's own queries, prepared once per connection.
struct ReferenceHost::Queries {
  explicit Queries(sql::Connection& db)
      : msp(db.prepare("SELECT * FROM MSP WHERE N_PRESTAMO = ?")),
        cmp(db.prepare("SELECT * FROM CMP WHERE Clase_pre = ?")),
        mam(db.prepare("SELECT * FROM MAM WHERE Codigo = ?")),
        setting(db.prepare("SELECT Valor FROM VSV WHERE Nombre = ?")),
        variable(db.prepare("SELECT Valor FROM VARCPT WHERE Concepto = ? AND Variable = ?")),
        loan_balances(db.prepare(
            "SELECT Concepto, Opc1, Opc2, Opc3, Saldo FROM SALDOS WHERE N_PRESTAMO = ?")),
        loan_balance(db.prepare("SELECT Valor, ACUM_PAG FROM MSP WHERE N_PRESTAMO = ?")),
        msp_reader(*msp, "MSP"),
        cmp_reader(*cmp, "CMP"),
        mam_reader(*mam, "MAM"),
        msp_has_balance(row::find_column(*msp, "Valor") >= 0 &&
                        row::find_column(*msp, "ACUM_PAG") >= 0) {}

  // Leaves no query standing on a row between loans.
  void reset_all() {
    for (auto* statement : {&msp, &cmp, &mam, &setting, &variable, &loan_balances, &loan_balance}) {
      (*statement)->reset();
    }
  }

  std::unique_ptr<sql::Statement> msp, cmp, mam, setting, variable, loan_balances, loan_balance;
  RowReader<MspRecord> msp_reader;
  RowReader<CmpRecord> cmp_reader;
  RowReader<MamRecord> mam_reader;
  // The loan's record holds both columns of its balance, so that the balance
  // can come from the values read when it was positioned.
  bool msp_has_balance;
};

// One SALDOS row of a loan, as the balance query compares it: an option is
// NULL, a number, or a value no option equals (a text or binary data).
struct ReferenceHost::BalanceRow {
  struct Option {
    enum Kind : std::uint8_t { kNull, kNumber, kNeverEqual } kind = kNull;
    double number = 0;
    bool matches(std::optional<std::uint8_t> asked) const {
      return asked ? kind == kNumber && number == static_cast<double>(*asked) : kind == kNull;
    }
  };
  std::optional<std::string> concept_code;  // none: a value no concept equals
  Option options[3];
  double saldo = 0;
  std::optional<BadData>
      bad_saldo;  // the balance cannot be read: raised when the row is the one asked for
};

// A statement prepared with a parameter for each string literal, and the
// reader of its rows.
template <class Record>
struct ReferenceHost::Shaped {
  Shaped(std::unique_ptr<sql::Statement> s, std::string_view table)
      : statement(std::move(s)), reader(*statement, table) {}
  std::unique_ptr<sql::Statement> statement;
  RowReader<Record> reader;
};

// The rows of the last query submitted on one table.
template <class Record>
struct ReferenceHost::Cursor {
  void attach(std::unique_ptr<sql::Statement> s, std::string_view table) {
    owned = std::move(s);
    statement = owned.get();
    own_reader.emplace(*statement, table);
    reader = &*own_reader;
  }
  void borrow(Shaped<Record>& shaped) {
    statement = shaped.statement.get();
    reader = &shaped.reader;
  }
  std::string text;                       // the statement as submitted
  std::unique_ptr<sql::Statement> owned;  // prepared from the text
  std::optional<RowReader<Record>> own_reader;
  sql::Statement* statement = nullptr;  // none while the rows come from memory
  const RowReader<Record>* reader = nullptr;
  bool row_waiting = false;              // the statement stands on a row not yet delivered
  CachedRows<Record>* cached = nullptr;  // the rows kept for the text, if any
  std::size_t position = 0;              // rows delivered so far
};

ReferenceHost::ReferenceHost(std::unique_ptr<sql::Connection> connection, RunSettings settings)
    : db_(std::move(connection)),
      settings_(std::move(settings)),
      queries_(std::make_unique<Queries>(*db_)) {}

ReferenceHost::~ReferenceHost() = default;

void ReferenceHost::position(std::string_view loan) {
  msp_ = {};
  cmp_ = {};
  mam_ = {};
  lib_ = {};
  mndc_ = {};
  rru_ = {};
  glo_ = {};
  cpr_ = settings_.period.cpr;
  tnm_ = settings_.period.tnm;
  balances_.reset();
  positioned_loan_.reset();

  Queries& q = *queries_;
  if (!query(*q.msp, loan)) throw BadData("MSP", "N_PRESTAMO", "no such loan");
  msp_ = q.msp_reader.read(*q.msp);
  outcome_.employee = msp_.EMPLEADO.view();
  if (q.msp_has_balance) {
    positioned_loan_ = std::string(loan);
    positioned_valor_ = msp_.Valor;
    positioned_acum_pag_ = msp_.ACUM_PAG;
  }

  if (is_blank(msp_.Clase_pre)) throw BadData("MSP", "Clase_pre", "the loan has no class");
  const std::string_view clase = msp_.Clase_pre.view();
  if (const auto kept = cmp_cache_.find(clase); kept != cmp_cache_.end()) {
    cmp_ = kept->second;
  } else {
    if (!query(*q.cmp, clase)) throw BadData("CMP", "Clase_pre", "no loan class " + quoted(clase));
    cmp_ = q.cmp_reader.read(*q.cmp);
    if (settings_.cache) cmp_cache_.emplace(std::string(clase), cmp_);
  }

  if (is_blank(msp_.Tipo_Amort))
    throw BadData("MSP", "Tipo_Amort", "the loan has no amortization type");
  const std::string_view tipo = msp_.Tipo_Amort.view();
  if (const auto kept = mam_cache_.find(tipo); kept != mam_cache_.end()) {
    mam_ = kept->second;
  } else {
    if (!query(*q.mam, tipo))
      throw BadData("MAM", "Codigo", "no amortization type " + quoted(tipo));
    mam_ = q.mam_reader.read(*q.mam);
    if (settings_.cache) mam_cache_.emplace(std::string(tipo), mam_);
  }

  if (settings_.period.error) throw *settings_.period.error;

  glo_.ANO = settings_.period.ano;
  glo_.MES = settings_.period.mes;
  glo_.STRING = settings_.mode;
  glo_.NUMERO = settings_.numero;
  glo_.VALORES = settings_.valores;
}

LoanOutcome ReferenceHost::settle_loan(std::string_view loan, Procedure procedure) {
  outcome_ = LoanOutcome{};
  outcome_.loan = loan;
  lib_failure_.reset();
  lib_cursor_.reset();
  mndc_cursor_.reset();
  lib_cache_.clear();

  try {
    position(loan);
  } catch (const sql::SqlError& e) {
    fail(std::string("reading the loan's records failed: ") + e.what());
  } catch (const std::exception& e) {
    fail(e.what());
  }
  if (!outcome_.error) {
    const ScopedHostBinding binding(*this, *this);
    procedure();
    lib_failure_not_traced();
  }

  lib_cursor_.reset();
  mndc_cursor_.reset();
  queries_->reset_all();
  for (auto& [text, found] : lib_shapes_) {
    if (found) found->statement->reset();
  }
  for (auto& [text, found] : mndc_shapes_) {
    if (found) found->statement->reset();
  }
  outcome_.msp = msp_;
  return std::move(outcome_);
}

void ReferenceHost::fail(std::string message) {
  if (!outcome_.error) outcome_.error = std::move(message);
}

void ReferenceHost::read_failed(std::string_view table, const std::exception& error) {
  if (dynamic_cast<const BadData*>(&error) != nullptr) {
    fail(error.what());
  } else {
    fail("reading " + std::string(table) + " failed: " + error.what());
  }
}

void ReferenceHost::lib_failure_not_traced() {
  if (!lib_failure_) return;
  outcome_.warnings.push_back("the ledger statement failed: " + *lib_failure_);
  lib_failure_.reset();
}

void ReferenceHost::rewrite_msp() { outcome_.rewritten = msp_; }

void ReferenceHost::add_rru() {
  outcome_.trace.emplace_back(rru_.Texto.view());
  if (lib_failure_) {
    // The row that follows a failed ledger statement is the one written for
    // it whatever the trace switch: the user sees it as a warning.
    outcome_.warnings.emplace_back(trim_right(rru_.Texto.view()));
    lib_failure_.reset();
  }
}

void ReferenceHost::add_tab_n() {
  outcome_.entries.push_back({std::string(glo_.TAB_N.Concepto.view()), glo_.TAB_N.Valor});
}

namespace {

// True when the statement names one of the tables a run writes, so that its
// rows may change during the run. Words inside quoted literals are not names.
bool names_written_table(std::string_view statement) {
  auto is_name = [](std::string_view word, std::string_view name) {
    if (word.size() != name.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != name[i]) return false;
    }
    return true;
  };
  auto written = [&is_name](std::string_view word) {
    return is_name(word, "MSP") || is_name(word, "RRU") || is_name(word, "TAB_N") ||
           is_name(word, "RUNS");
  };
  std::size_t word_start = 0;
  std::size_t word_size = 0;
  char quote = 0;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    const bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' ||
                           static_cast<unsigned char>(c) >= 0x80;
    if (name_char) {
      if (word_size == 0) word_start = i;
      ++word_size;
      continue;
    }
    if (word_size != 0 && written(statement.substr(word_start, word_size))) return true;
    word_size = 0;
    if (c == '\'' || c == '"' || c == '`' || c == '[') quote = c == '[' ? ']' : c;
  }
  return word_size != 0 && written(statement.substr(word_start, word_size));
}

// A statement with each string literal made a parameter, and the literals'
// texts in order.
struct LiteralShape {
  std::string text;
  std::vector<std::string> literals;
};

// The statement's shape; none when it holds no string literal, or anything
// that could make the shape mean something else: comments, parameters of its
// own, a literal right after a name (a blob x'..').
std::optional<LiteralShape> literal_shape(std::string_view statement) {
  auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  LiteralShape shape;
  shape.text.reserve(statement.size());
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (c == '\'') {
      if (i > 0 && name_char(statement[i - 1])) return std::nullopt;
      std::string literal;
      for (++i;; ++i) {
        if (i == statement.size()) return std::nullopt;
        if (statement[i] == '\'') {
          if (i + 1 < statement.size() && statement[i + 1] == '\'') {
            literal += '\'';
            ++i;
            continue;
          }
          break;
        }
        literal += statement[i];
      }
      shape.text += '?';
      shape.literals.push_back(std::move(literal));
      continue;
    }
    if (c == '"' || c == '`' || c == '[') {
      const std::size_t end = statement.find(c == '[' ? ']' : c, i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      shape.text += statement.substr(i, end - i + 1);
      i = end;
      continue;
    }
    if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') return std::nullopt;
    if ((c == '-' || c == '/') && i + 1 < statement.size() &&
        statement[i + 1] == (c == '-' ? '-' : '*')) {
      return std::nullopt;
    }
    shape.text += c;
  }
  if (shape.literals.empty()) return std::nullopt;
  return shape;
}

}  // namespace

template <class Record>
ReferenceHost::Shaped<Record>* ReferenceHost::shaped(ShapeCache<Record>& shapes,
                                                     std::string_view table,
                                                     std::string_view statement) {
  if (db_->engine() != sql::Engine::kSqlite) return nullptr;
  std::optional<LiteralShape> shape = literal_shape(statement);
  if (!shape) return nullptr;
  auto found = shapes.find(shape->text);
  if (found == shapes.end()) {
    // No cursor of this table uses its shapes now.
    if (shapes.size() >= kShapedStatements) shapes.clear();
    std::unique_ptr<Shaped<Record>> made;
    try {
      made = std::make_unique<Shaped<Record>>(db_->prepare(shape->text), table);
    } catch (const sql::SqlError&) {
      // Some literal stands where a parameter may not: the text is prepared as it is.
    }
    found = shapes.emplace(std::move(shape->text), std::move(made)).first;
  }
  if (!found->second) return nullptr;
  sql::Statement& prepared = *found->second->statement;
  prepared.reset();
  for (std::size_t i = 0; i < shape->literals.size(); ++i) {
    prepared.bind_text(static_cast<int>(i + 1), shape->literals[i]);
  }
  return found->second.get();
}

template <class Record>
SqlOutcome ReferenceHost::open_cursor(std::unique_ptr<Cursor<Record>>& cursor,
                                      StatementCache<Record>& cache, ShapeCache<Record>& shapes,
                                      std::string_view table, std::string_view statement) {
  cursor.reset();
  const bool cacheable = settings_.cache && !names_written_table(statement);
  if (cacheable) {
    if (const auto found = cache.find(std::string(statement)); found != cache.end()) {
      // Run before on the same snapshot: accepted again, with the same rows.
      cursor = std::make_unique<Cursor<Record>>();
      cursor->text = statement;
      cursor->cached = &found->second;
      return {};
    }
  }
  try {
    auto opened = std::make_unique<Cursor<Record>>();
    opened->text = statement;
    // Whether the statement may run is asked before anything of it reaches
    // the engine: from then on a query runs guarded (on PostgreSQL in a
    // read-only savepoint of its own, whose failure leaves the run's
    // transaction as it was), also when its columns are looked up.
    auto refused = [table] {
      return SqlOutcome{"statement refused",
                        "only a query may be submitted on " + std::string(table)};
    };
    if (Shaped<Record>* found = shaped(shapes, table, statement)) {
      if (!found->statement->read_only()) return refused();
      opened->borrow(*found);
    } else {
      std::unique_ptr<sql::Statement> prepared = db_->prepare(statement);
      if (!prepared->read_only()) return refused();
      opened->attach(std::move(prepared), table);
    }
    opened->row_waiting = opened->statement->step();
    if (cacheable) {
      // No cursor points into the cache of this table now.
      if (cache.size() >= kCachedRateStatements) cache.clear();
      opened->cached = &cache[opened->text];
    }
    cursor = std::move(opened);
    return {};
  } catch (const sql::SqlError& e) {
    cursor.reset();
    return {e.error(), e.driver_error()};
  }
}

template <class Record>
bool ReferenceHost::fetch(std::unique_ptr<Cursor<Record>>& cursor, StatementCache<Record>& cache,
                          Record& buffer, std::string_view table) {
  if (!cursor) return false;
  Cursor<Record>& c = *cursor;
  try {
    if (c.cached != nullptr && c.position < c.cached->rows.size()) {
      buffer = c.cached->rows[c.position++];
      return true;
    }
    if (c.cached != nullptr && c.cached->complete) {
      cursor.reset();
      return false;
    }
    if (!c.statement) {
      // The call reads past the rows kept: the statement runs again, on the
      // same snapshot, up to the first row not yet kept.
      std::unique_ptr<sql::Statement> again = db_->prepare(c.text);
      again->read_only();  // a query, accepted before: guarded again
      c.attach(std::move(again), table);
      bool more = c.statement->step();
      for (std::size_t i = 0; i < c.position && more; ++i) more = c.statement->step();
      c.row_waiting = more;
    }
    if (!c.row_waiting && !c.statement->step()) {
      if (c.cached != nullptr) c.cached->complete = true;
      cursor.reset();
      return false;
    }
    c.row_waiting = false;
    buffer = c.reader->read(*c.statement);
    if (c.cached != nullptr) c.cached->rows.push_back(buffer);
    ++c.position;
    return true;
  } catch (const BadData& e) {
    fail(e.what());
  } catch (const sql::SqlError& e) {
    outcome_.warnings.push_back("reading the rows of " + std::string(table) +
                                " failed: " + e.what());
  }
  if (c.cached != nullptr) cache.erase(c.text);
  cursor.reset();
  return false;
}

SqlOutcome ReferenceHost::submit_sql(SqlTable table, std::string_view statement) {
  outcome_.sql.emplace_back(statement);
  if (table == SqlTable::kLib) {
    lib_failure_.reset();
    SqlOutcome result = open_cursor(lib_cursor_, lib_cache_, lib_shapes_, "LIB", statement);
    if (!result.error.empty()) lib_failure_ = result.error + " (" + result.driver_error + ")";
    return result;
  }
  return open_cursor(mndc_cursor_, mndc_cache_, mndc_shapes_, "MNDC", statement);
}

bool ReferenceHost::next_row(SqlTable table) {
  return table == SqlTable::kLib ? fetch(lib_cursor_, lib_cache_, lib_, "LIB")
                                 : fetch(mndc_cursor_, mndc_cache_, mndc_, "MNDC");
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
  std::string key = std::string(concept_code) + '\0' + std::string(variable);
  if (settings_.cache) {
    if (const auto found = variable_cache_.find(key); found != variable_cache_.end())
      return found->second;
  }
  sql::Statement& q = *queries_->variable;
  try {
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

const std::vector<ReferenceHost::BalanceRow>& ReferenceHost::balance_rows(std::string_view loan) {
  if (balances_ && balances_->loan == loan) return balances_->rows;
  balances_.reset();
  auto read = std::make_unique<LoanBalances>();
  read->loan = loan;
  sql::Statement& q = *queries_->loan_balances;
  q.reset();
  q.bind_text(1, loan);
  while (q.step()) {
    BalanceRow& r = read->rows.emplace_back();
    if (q.column_type(0) == sql::ValueType::kText) r.concept_code = std::string(q.column_text(0));
    for (int i = 0; i < 3; ++i) {
      BalanceRow::Option& option = r.options[i];
      switch (q.column_type(i + 1)) {
        case sql::ValueType::kNull:
          option.kind = BalanceRow::Option::kNull;
          break;
        case sql::ValueType::kInteger:
          option.kind = BalanceRow::Option::kNumber;
          option.number = static_cast<double>(q.column_integer(i + 1));
          break;
        case sql::ValueType::kReal:
          option.kind = BalanceRow::Option::kNumber;
          option.number = q.column_real(i + 1);
          break;
        default:
          option.kind = BalanceRow::Option::kNeverEqual;
          break;
      }
    }
    try {
      r.saldo = row::real(q, 4, "SALDOS", "Saldo");
    } catch (const BadData& e) {
      r.bad_saldo = e;
    }
  }
  q.reset();
  balances_ = std::move(read);
  return balances_->rows;
}

double ReferenceHost::O_SLDMSP(std::string_view loan, std::string_view concept_code,
                               std::uint8_t option1, std::uint8_t option2,
                               std::optional<std::uint8_t> option3) {
  using Options = std::optional<std::uint8_t>[3];
  try {
    const std::vector<BalanceRow>& rows = balance_rows(loan);
    // The balance of the row whose options are these; nullopt when no row
    // has them. Two rows with them leave the balance unknown.
    auto balance_with = [&](const Options& options, const char* which) -> std::optional<double> {
      const BalanceRow* found = nullptr;
      for (const BalanceRow& r : rows) {
        if (r.concept_code != concept_code) continue;
        if (!r.options[0].matches(options[0]) || !r.options[1].matches(options[1]) ||
            !r.options[2].matches(options[2])) {
          continue;
        }
        if (found != nullptr)
          throw BadData("SALDOS", "Saldo", std::string("more than one balance for ") + which);
        if (r.bad_saldo) throw *r.bad_saldo;
        found = &r;
      }
      if (found == nullptr) return std::nullopt;
      return found->saldo;
    };

    const Options asked = {option1, option2, option3};
    if (const auto saldo = balance_with(asked, "the options asked for")) return *saldo;
    const Options none = {std::nullopt, std::nullopt, std::nullopt};
    if (const auto saldo = balance_with(none, "no options")) return *saldo;

    if (positioned_loan_ && loan == *positioned_loan_)
      return positioned_valor_ - positioned_acum_pag_;
    sql::Statement& m = *queries_->loan_balance;
    if (!query(m, loan)) return 0;
    return row::real(m, 0, "MSP", "Valor") - row::real(m, 1, "MSP", "ACUM_PAG");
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
