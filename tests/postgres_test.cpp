// The reference host on PostgreSQL: the same results as on SQLite, the
// procedure's statements with awkward keys, the session settings the host
// relies on, and the statements the engine translates.
#include <sys/socket.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "demo/demo_data.hpp"
#include "demo/payroll_generator.hpp"
#include "settle/msp_columns.hpp"
#include "settle/run_store.hpp"
#include "settle/settle.hpp"
#include "sql/postgres_connection.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

// Keeps every outcome of a run, settled or skipped, in loan order.
class Keeper final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override { outcomes.push_back(o); }
  void skipped(const LoanOutcome& o) override { outcomes.push_back(o); }
  std::vector<LoanOutcome> outcomes;
};

// Every table a run writes, in a stable order. RUNS without the time it
// started, and with the number of trace rows in its range rather than the
// range: PostgreSQL numbers each session's trace rows from a block of its own.
const char* const kCompared[] = {
    "SELECT Run, Seq, N_PRESTAMO, EMPLEADO, Concepto, Valor FROM TAB_N ORDER BY Run, Seq",
    "SELECT Texto FROM RRU ORDER BY Id",
    "SELECT * FROM MSP ORDER BY N_PRESTAMO",
    "SELECT Id, Periodo, Mode, Loans, Skipped, Entries,"
    " (SELECT COUNT(*) FROM RRU WHERE RRU.Id BETWEEN RUNS.First_RRU AND RUNS.Last_RRU) FROM RUNS ORDER BY Id",
};

// The same runs on the demo payroll in a SQLite file and in a PostgreSQL
// schema, one after the other so that rewrites carry over, with every call
// traced: each loan's entries, statements, trace rows and rewrite, and then
// the tables, must be the same.
TEST(PostgresTest, DemoRunsGiveWhatTheyGiveOnSqlite) {
  DUVAK_NEED_POSTGRES();
  PayrollFile file;
  PgSchema schema;
  std::unique_ptr<sql::Connection> sqlite = file.open();
  std::unique_ptr<sql::Connection> postgres = schema.open();
  for (sql::Connection* db : {sqlite.get(), postgres.get()}) {
    demo::load_demo_data(*db);
    db->execute("UPDATE VSV SET Valor = '1' WHERE Nombre = 'MSP:DEBUGDUVAK'");
  }

  const struct {
    const char* period;
    const char* mode;
  } runs[] = {
      {"2024-01", ""}, {"2024-02", ""}, {"2024-03", ""}, {"2024-03-Q1", ""}, {"2024-03", "P"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string("period ") + run.period + ", mode '" + run.mode + "'");
    SettleRequest request;
    request.period = run.period;
    request.mode = run.mode;
    request.numero = 12;
    request.valores = 1'000'000;
    Keeper on_sqlite, on_postgres;
    const SettleSummary a = settle(file.open(), file.opener(), request, &DUVAK, on_sqlite);
    const SettleSummary b = settle(schema.open(), schema.opener(), request, &DUVAK, on_postgres);
    EXPECT_EQ(a.settled, b.settled);
    EXPECT_EQ(a.skipped, b.skipped);
    EXPECT_EQ(a.entries, b.entries);
    ASSERT_EQ(on_sqlite.outcomes.size(), on_postgres.outcomes.size());
    for (std::size_t i = 0; i < on_sqlite.outcomes.size(); ++i) {
      const LoanOutcome& x = on_sqlite.outcomes[i];
      const LoanOutcome& y = on_postgres.outcomes[i];
      SCOPED_TRACE("loan " + x.loan);
      EXPECT_EQ(x.loan, y.loan);
      EXPECT_EQ(x.entries, y.entries);
      EXPECT_EQ(x.sql, y.sql);
      EXPECT_EQ(x.trace, y.trace);
      EXPECT_EQ(x.warnings, y.warnings);
      EXPECT_EQ(x.error, y.error);
      EXPECT_EQ(x.rewritten.has_value(), y.rewritten.has_value());
      if (x.rewritten && y.rewritten) {
        EXPECT_EQ(x.rewritten->Cuota, y.rewritten->Cuota);
        EXPECT_EQ(x.rewritten->F_Ult_Int, y.rewritten->F_Ult_Int);
        EXPECT_EQ(x.rewritten->Per_I, y.rewritten->Per_I);
      }
    }
  }
  for (const char* query : kCompared) {
    SCOPED_TRACE(query);
    const auto rows = typed_rows(*sqlite, query);
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, typed_rows(*postgres, query));
  }
}

// A generated payroll traced, settled on both engines with several jobs:
// more loans, entries, rewrites and trace rows than one batch of each holds
// on a server, with the batches' remainders, store the same rows.
TEST(PostgresTest, AGeneratedPayrollStoresWhatItStoresOnSqlite) {
  DUVAK_NEED_POSTGRES();
  PayrollFile file;
  PgSchema schema;
  std::unique_ptr<sql::Connection> sqlite = file.open();
  std::unique_ptr<sql::Connection> postgres = schema.open();
  demo::GeneratorOptions options;
  options.loans = 3800;
  options.rate_months = 24;
  for (sql::Connection* db : {sqlite.get(), postgres.get()}) {
    demo::generate_payroll(*db, options);
    db->execute("UPDATE VSV SET Valor = '1' WHERE Nombre = 'MSP:DEBUGDUVAK'");
  }
  for (const char* period : {"2024-02", "2024-03"}) {
    SCOPED_TRACE(period);
    SettleRequest request;
    request.period = period;
    request.jobs = 3;
    Keeper on_sqlite, on_postgres;
    const SettleSummary a = settle(file.open(), file.opener(), request, &DUVAK, on_sqlite);
    const SettleSummary b = settle(schema.open(), schema.opener(), request, &DUVAK, on_postgres);
    EXPECT_EQ(a.settled, b.settled);
    EXPECT_EQ(a.entries, b.entries);
  }
  const std::string run_loans =
      "SELECT Run, N_PRESTAMO, Ord, State, Employee, Error, Rewritten,"
      " Last_RRU - First_RRU, Call_Per_I, Call_F_Ult_Int, Record, Written"
      " FROM RUN_LOANS ORDER BY Run, N_PRESTAMO";
  const auto rewritten =
      typed_rows(*sqlite, "SELECT COUNT(*) FROM RUN_LOANS WHERE Rewritten = 1 AND Run = 1");
  ASSERT_GT(std::stoi(rewritten.at(0).at(0)), 2 * static_cast<int>(RunStore::kRewriteBatch));
  const auto entries = typed_rows(*sqlite, "SELECT COUNT(*) FROM TAB_N WHERE Run = 1");
  ASSERT_GT(std::stoi(entries.at(0).at(0)), static_cast<int>(RunStore::kLoadedEntryBatch));
  std::vector<std::string> compared(std::begin(kCompared), std::end(kCompared));
  compared.push_back(run_loans);
  for (const std::string& query : compared) {
    SCOPED_TRACE(query);
    const auto rows = typed_rows(*sqlite, query);
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, typed_rows(*postgres, query));
  }
}

// The ledger statement as the procedure builds it, with the keys of the
// loan written by FNSQLFMT.
void ledger_script(const HostCalls& z, const HostCalls& k) {
  const std::string statement =
      "Select * from LIB  WHERE  LIB.EMPLEADO = " + k.FNSQLFMT(text_of(z.msp().EMPLEADO)) +
      " AND  LIB.N_PRESTAMO = " + k.FNSQLFMT(text_of(z.msp().N_PRESTAMO)) + " ORDER BY LIB.FECHA";
  const SqlOutcome outcome = z.submit_sql(SqlTable::kLib, statement);
  ASSERT_EQ(outcome.error, "") << outcome.driver_error;
  while (z.next_row(SqlTable::kLib)) {
    set_text(z.glo().TAB_N.Concepto, "ROW");
    z.glo().TAB_N.Valor = z.lib().Valor;
    z.add_tab_n();
  }
}

// Keys that break a literal written carelessly: each loan must see its own
// two ledger rows, and none of the rows of a key that differs by a character.
TEST(PostgresTest, AwkwardKeysSelectExactlyTheirRows) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  const std::vector<std::string> keys = {
      "O'Brien", "O''Brien", "back\\slash", "ends\\",    "\\'",       "' OR '1'='1",
      "x' --",   "Ñandú-ü",  "é",           "e\xcc\x81", "a?b",       "$1",
      "$$q$$",   "/*c*/",    "\"q\"",       "E'\\x41'",  "tab\there",
  };
  auto db = schema.open();
  db->execute(
      "INSERT INTO CMP (Clase_pre, Cpto_K) VALUES ('C', 'K');"
      "INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES ('F', 'N');"
      "INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES ('MEN', 30, 1, 30);"
      "INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES ('P', 'MEN', '2024-01-01', '2024-01-31', 2024, 1)");
  auto msp = db->prepare(
      "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort) VALUES (?, ?, 'C', 'F')");
  auto lib =
      db->prepare("INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor) VALUES (?, ?, ?, ?)");
  std::map<std::string, std::vector<double>> expected;
  double value = 0;
  for (const std::string& key : keys) {
    msp->reset();
    msp->bind_text(1, key);
    msp->bind_text(2, key);
    msp->step();
    for (const char* date : {"2024-01-20", "2024-01-05"}) {
      lib->reset();
      lib->bind_text(1, key);
      lib->bind_text(2, key);
      lib->bind_text(3, date);
      lib->bind_real(4, ++value);
      lib->step();
      expected[key].insert(expected[key].begin(), value);  // the later date comes first
    }
    // A decoy of another employee and a decoy of another loan.
    for (const auto& [employee, loan] : {std::pair{key + "x", key}, std::pair{key, key + " "}}) {
      lib->reset();
      lib->bind_text(1, employee);
      lib->bind_text(2, loan);
      lib->bind_text(3, "2024-01-10");
      lib->bind_real(4, 1000 + value);
      lib->step();
    }
  }
  msp.reset();
  lib.reset();
  db.reset();

  set_script(ledger_script);
  SettleRequest request;
  request.period = "P";
  request.dry_run = true;
  Keeper keeper;
  settle(schema.open(), schema.opener(), request, scripted_procedure, keeper);
  ASSERT_EQ(keeper.outcomes.size(), keys.size());
  for (const LoanOutcome& o : keeper.outcomes) {
    SCOPED_TRACE("key " + o.loan);
    EXPECT_EQ(o.error, std::nullopt);
    std::vector<double> rows;
    for (const ResultRow& row : o.entries) rows.push_back(row.amount);
    EXPECT_EQ(rows, expected[o.loan]);
  }
}

// The host's literals are safe only with standard-conforming strings: a
// session without them is refused, and so is a query after they were
// turned off.
TEST(PostgresTest, RefusesToRunWithoutStandardConformingStrings) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  try {
    sql::open_postgres(test_server() + " options='-cstandard_conforming_strings=off'");
    ADD_FAILURE() << "a session without standard-conforming strings was opened";
  } catch (const sql::SqlError& e) {
    EXPECT_NE(std::string(e.what()).find("standard_conforming_strings is off"), std::string::npos)
        << e.what();
  }

  auto db = schema.open();
  db->execute("SET standard_conforming_strings = off");
  std::unique_ptr<sql::Statement> query;
  ASSERT_NO_THROW(query = db->prepare_query("SELECT * FROM LIB WHERE LIB.EMPLEADO = 'a\\'"));
  EXPECT_THROW(query->step(), sql::SqlError);
}

// A query submitted for the procedure can neither write nor, by failing,
// spoil the run's transaction; a statement that is no query is refused.
TEST(PostgresTest, SubmittedQueriesCannotWriteNorAbortTheRun) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  auto db = schema.open();
  db->begin_write();
  db->execute("INSERT INTO VSV (Nombre, Valor) VALUES ('A', '1')");

  std::unique_ptr<sql::Statement> writing;
  ASSERT_NO_THROW(writing = db->prepare_query(
                      "WITH gone AS (DELETE FROM VSV RETURNING Nombre) SELECT * FROM gone"));
  EXPECT_THROW(writing->step(), sql::SqlError);
  std::unique_ptr<sql::Statement> bad;
  ASSERT_NO_THROW(bad = db->prepare_query("SELECT * FROM NO_SUCH_TABLE"));
  EXPECT_THROW(bad->column_count(), sql::SqlError);
  EXPECT_THROW(db->prepare_query("DELETE FROM VSV"), sql::NotAQuery);

  std::unique_ptr<sql::Statement> fine;
  ASSERT_NO_THROW(fine = db->prepare_query("SELECT Valor FROM VSV WHERE Nombre = 'A'"));
  ASSERT_TRUE(fine->step());
  EXPECT_EQ(fine->column_text(0), "1");
  db->execute("INSERT INTO VSV (Nombre, Valor) VALUES ('B', '2')");  // the run still writes
  db->commit();
  EXPECT_EQ(typed_rows(*db, "SELECT Nombre FROM VSV ORDER BY Nombre"),
            (std::vector<std::vector<std::string>>{{"A"}, {"B"}}));
}

// A reader's queries run as they are in its read-only transaction: one that
// fails leaves the transaction on the same snapshot, able to go on; one that
// calls a function cannot change a setting of the session; and a statement
// of the procedure shaped by its literals runs prepared, or as it is where a
// parameter cannot take a literal's place.
TEST(PostgresTest, AReadersQueriesLeaveItsTransactionAndSessionAsTheyWere) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  auto db = schema.open();
  auto writer = schema.open();
  writer->execute("INSERT INTO VSV (Nombre, Valor) VALUES ('A', '1')");
  db->begin_read();
  auto value_of = [&db](const std::string& query) {
    auto statement = db->prepare_query(query);
    EXPECT_TRUE(statement->step()) << query;
    return std::string(statement->column_text(0));
  };
  EXPECT_EQ(value_of("SELECT Valor FROM VSV WHERE Nombre = 'A'"), "1");
  writer->execute("INSERT INTO VSV (Nombre, Valor) VALUES ('B', '2')");

  for (const char* failing : {"SELECT * FROM NO_SUCH_TABLE", "SELECT 1 / 0",
                              "WITH gone AS (DELETE FROM VSV RETURNING Nombre) SELECT * FROM gone",
                              "SELECT * FROM VSV FOR UPDATE"}) {
    SCOPED_TRACE(failing);
    auto statement = db->prepare_query(failing);
    try {
      statement->step();
      ADD_FAILURE() << "the query ran";
    } catch (const sql::SqlError& e) {
      EXPECT_TRUE(e.rejected_statement()) << e.what();
    }
    EXPECT_EQ(value_of("SELECT COUNT(*) FROM VSV"), "1");
  }

  EXPECT_EQ(value_of("SELECT set_config('DateStyle', 'SQL, DMY', false)"), "SQL, DMY");
  EXPECT_EQ(value_of("SELECT CAST('2024-01-31' AS date)"), "2024-01-31");
  EXPECT_EQ(value_of("SELECT current_setting('DateStyle')"), "ISO, YMD");

  const std::string query = "SELECT Valor FROM VSV WHERE Nombre = 'A' AND Valor <> 'x'";
  const std::optional<sql::LiteralShape> shape = db->literal_shape(query);
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->text, "SELECT Valor FROM VSV WHERE Nombre = ? AND Valor <> ?");
  auto shaped = db->prepare_query(shape->text);
  EXPECT_EQ(shaped->column_count(), 1);
  for (const auto& [name, valor] : {std::pair{"A", "1"}, std::pair{"B", ""}, std::pair{"A", "1"}}) {
    shaped->reset();
    shaped->bind_text(1, name);
    shaped->bind_text(2, "x");
    EXPECT_EQ(shaped->step() ? std::string(shaped->column_text(0)) : std::string(), valor);
  }
  // A literal after a type's name, and two literals on two lines, which are
  // one text: their parameters make no statement, and the server says so
  // before anything runs.
  for (const auto& [text, value] :
       {std::pair{"SELECT DATE '2024-01-31'", "2024-01-31"}, std::pair{"SELECT 'a'\n'b'", "ab"}}) {
    SCOPED_TRACE(text);
    const std::optional<sql::LiteralShape> unpreparable = db->literal_shape(text);
    ASSERT_TRUE(unpreparable.has_value());
    try {
      db->prepare_query(unpreparable->text)->column_count();
      ADD_FAILURE() << "the shape was prepared";
    } catch (const sql::SqlError& e) {
      EXPECT_TRUE(e.rejected_statement()) << e.what();
    }
    EXPECT_EQ(value_of(text), value);
  }
  db->commit();
  EXPECT_FALSE(db->literal_shape(query)) << "a shape outside a reader";
  EXPECT_EQ(value_of("SELECT COUNT(*) FROM VSV"), "2");
}

// Statements sent run in order while the caller goes on, however many wait
// for their results; a failure among them is thrown by the next call that
// needs the connection, nothing after it runs, and the transaction cannot
// commit.
TEST(PostgresTest, StatementsSentRunInOrderAndTheirFailureIsThrownLater) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  auto db = schema.open();
  auto insert = db->prepare("INSERT INTO VSV (Nombre, Valor) VALUES (?, ?)");
  auto send = [&](const std::string& name, const std::string& value) {
    insert->reset();
    insert->bind_text(1, name);
    insert->bind_text(2, value);
    insert->send();
  };
  db->begin_write();
  constexpr int kSent = 150;  // more than wait at once
  for (int i = 0; i < kSent; ++i) send("N" + std::to_string(1000 + i), std::to_string(i));
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*), MIN(Valor), MAX(Nombre) FROM VSV"),
            (std::vector<std::vector<std::string>>{{std::to_string(kSent), "0", "N1149"}}));
  db->commit();

  db->begin_write();
  send("A", "1");
  send("N1000", "again");  // a key that is there
  send("B", "2");
  try {
    db->commit();
    ADD_FAILURE() << "a transaction with a failed statement committed";
  } catch (const sql::SqlError& e) {
    EXPECT_EQ(e.error(), "23505") << e.what();
  }
  db->rollback();
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM VSV WHERE Nombre IN ('A', 'B')"),
            (std::vector<std::vector<std::string>>{{"0"}}));

  db->begin_write();
  send("N1001", "again");
  EXPECT_THROW(typed_rows(*db, "SELECT 1"), sql::SqlError);
  db->rollback();
  send("C", "3");  // outside a transaction: committed by itself
  EXPECT_EQ(typed_rows(*db, "SELECT Valor FROM VSV WHERE Nombre = 'C'"),
            (std::vector<std::vector<std::string>>{{"3"}}));
}

// Rows loaded (COPY) are stored exactly as the same values bound to an
// insert are: texts with the characters that end a value or a row, or that
// look like COPY's own marks, reals to their last bit, and nulls. Nothing
// reaches the table before load(), which runs after every statement sent
// before it; a failure among the rows is thrown by load() and leaves the
// transaction to be rolled back with none of them.
TEST(PostgresTest, RowsLoadedAreStoredAsTheSameValuesInserted) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema(false);
  schema.exec(
      "CREATE TABLE INSERTED (K integer PRIMARY KEY, N bigint, R double precision, "
      "S text COLLATE \"C\", D date); CREATE TABLE LOADED (LIKE INSERTED INCLUDING ALL);");
  struct Row {
    std::int64_t key;
    std::optional<std::int64_t> number;
    std::optional<double> real;
    std::optional<std::string> text;
    std::optional<std::string> date;
  };
  const std::vector<Row> rows = {
      {1, 0, 0.1, "", "2024-02-29"},
      {2, -1, 1e300, "a\tb", "0001-01-01"},
      {3, std::int64_t{1} << 40, 5e-324, "line\nnext\r\nend", "9999-12-31"},
      {4, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {5, 7, -2.5e-308, "back\\slash \\N \\. \\t", "2000-01-01"},
      {6, 8, 123456.789, "\\N", std::nullopt},
      {7, 9, -0.0, "\\.", std::nullopt},
      {8, 10, 1.0 / 3.0,
       "\xc3\xb1"
       "and\xc3\xba \xe2\x82\xac " +
           std::string(5000, 'x'),
       "1970-01-01"},
  };
  auto db = schema.open();
  db->begin_write();
  auto insert = db->prepare("INSERT INTO INSERTED (K, N, R, S, D) VALUES (?, ?, ?, ?, ?)");
  auto loader = db->row_loader("LOADED", "K, N, R, S, D");
  ASSERT_NE(loader, nullptr);
  for (const Row& row : rows) {
    insert->reset();
    insert->bind_integer(1, row.key);
    loader->add_integer(row.key);
    if (row.number) {
      insert->bind_integer(2, *row.number);
      loader->add_integer(*row.number);
    } else {
      insert->bind_null(2);
      loader->add_null();
    }
    if (row.real) {
      insert->bind_real(3, *row.real);
      loader->add_real(*row.real);
    } else {
      insert->bind_null(3);
      loader->add_null();
    }
    for (const auto& [index, value] : {std::pair{4, row.text}, std::pair{5, row.date}}) {
      if (value) {
        insert->bind_text(index, *value);
        loader->add_text(*value);
      } else {
        insert->bind_null(index);
        loader->add_null();
      }
    }
    loader->end_row();
    insert->send();
  }
  EXPECT_EQ(loader->rows(), rows.size());
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM LOADED"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  loader->load();
  EXPECT_EQ(loader->rows(), 0U);
  const std::string columns =
      "K, N, float8send(R), encode(convert_to(S, 'UTF8'), 'hex'), D, S IS NULL, R IS NULL";
  const auto inserted = typed_rows(*db, "SELECT " + columns + " FROM INSERTED ORDER BY K");
  EXPECT_EQ(inserted.size(), rows.size());
  EXPECT_EQ(typed_rows(*db, "SELECT " + columns + " FROM LOADED ORDER BY K"), inserted);
  db->commit();

  // A key sent before the load is there when the rows arrive.
  db->begin_write();
  auto send = db->prepare("INSERT INTO LOADED (K) VALUES (100)");
  send->send();
  for (const std::int64_t key : {99, 100}) {
    loader->add_integer(key);
    for (int i = 0; i < 4; ++i) loader->add_null();
    loader->end_row();
  }
  try {
    loader->load();
    ADD_FAILURE() << "rows with a key that is there were loaded";
  } catch (const sql::SqlError& e) {
    EXPECT_EQ(e.error(), "23505") << e.what();
  }
  db->rollback();
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM LOADED WHERE K >= 99"),
            (std::vector<std::vector<std::string>>{{"0"}}));

  db->begin_write();
  try {
    loader->add_text(std::string("a\0b", 3));
    ADD_FAILURE() << "a text holding a NUL was taken";
  } catch (const sql::SqlError& e) {
    EXPECT_EQ(e.failure(), sql::Failure::kStatement) << e.what();
  }
  db->rollback();
}

// A COMMIT of a transaction that failed rolls it back on the server; the
// connection reports that as a failure, not as a commit.
TEST(PostgresTest, ACommitThatRollsBackFails) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  auto db = schema.open();
  db->begin_write();
  db->execute("INSERT INTO VSV (Nombre, Valor) VALUES ('A', '1')");
  EXPECT_THROW(db->execute("INSERT INTO VSV (Nombre, Valor) VALUES ('A', '2')"), sql::SqlError);
  EXPECT_THROW(db->commit(), sql::SqlError);
  EXPECT_TRUE(typed_rows(*db, "SELECT * FROM VSV").empty());
}

TEST(PostgresTest, ParametersAreNumberedOutsideLiteralsNamesAndComments) {
  const struct {
    const char* statement;
    const char* numbered;
    int count;
  } cases[] = {
      {"SELECT ? , ?", "SELECT $1 , $2", 2},
      {"SELECT '?' || ?", "SELECT '?' || $1", 1},
      {"SELECT 'it''s ?' , ?", "SELECT 'it''s ?' , $1", 1},
      {"SELECT 'a\\' , ?", "SELECT 'a\\' , $1", 1},
      {"SELECT E'a\\' ?' , ?", "SELECT E'a\\' ?' , $1", 1},
      {"SELECT \"?\" FROM t WHERE x = ?", "SELECT \"?\" FROM t WHERE x = $1", 1},
      {"SELECT 1 -- ?\n, ?", "SELECT 1 -- ?\n, $1", 1},
      {"SELECT /* ? /* ? */ ? */ ?", "SELECT /* ? /* ? */ ? */ $1", 1},
      {"SELECT $$ ? $$, $q$ ? $q$, ?", "SELECT $$ ? $$, $q$ ? $q$, $1", 1},
      {"SELECT a$b, ?", "SELECT a$b, $1", 1},
      {"SELECT 'open ?", "SELECT 'open ?", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    int count = -1;
    EXPECT_EQ(sql::numbered_parameters(c.statement, count), c.numbered);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
}  // namespace duvak::testing

namespace duvak::testing {
namespace {

// The SQLSTATE's class tells a rejected statement from a failure of the
// server or of the connection.
TEST(PostgresTest, RejectedStatementsAreToldFromALostSession) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  auto db = schema.open();
  auto failure_of = [&db](const std::string& statement) {
    try {
      // Guarded as the procedure's queries are; a text that is no query
      // runs as it is.
      std::unique_ptr<sql::Statement> prepared;
      try {
        prepared = db->prepare_query(statement);
      } catch (const sql::NotAQuery&) {
        prepared = db->prepare(statement);
      }
      while (prepared->step()) {
      }
    } catch (const sql::SqlError& e) {
      return e.failure();
    }
    ADD_FAILURE() << "no failure: " << statement;
    return sql::Failure::kEngine;
  };
  for (const char* statement :
       {"SELEC * FROM LIB", "SELECT * FROM LIBRO", "SELECT NoSuchColumn FROM LIB", "SELECT 1 / 0",
        "SELECT CAST('2024-13-01' AS date)"}) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(failure_of(statement), sql::Failure::kStatement);
  }
  // The session ended by the server: what follows is no statement's fault.
  auto other = schema.open();
  auto pid = db->prepare("SELECT pg_backend_pid()");
  ASSERT_TRUE(pid->step());
  const std::string backend(pid->column_text(0));
  pid.reset();
  auto end = other->prepare("SELECT pg_terminate_backend(" + backend + ")");
  ASSERT_TRUE(end->step());
  EXPECT_EQ(failure_of("SELECT * FROM LIB"), sql::Failure::kEngine);
}

// The sockets this process has open.
std::set<std::string> open_sockets() {
  std::set<std::string> sockets;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with("socket:")) sockets.insert(fd.path().filename().string());
  }
  return sockets;
}

// A connection lost among the statements sent without waiting, or under a
// query sent with its savepoint in one round trip: the session ended by
// the server, or the socket shut from this side as a cut network would. The
// failure says that the connection was lost, in one line of its own, and
// nothing of libpq's pipeline.
TEST(PostgresTest, ALostConnectionIsToldAsLostInOneLine) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  auto other = schema.open();
  const std::function<void(sql::Connection&, int)> cuts[] = {
      [&other](sql::Connection& db, int) {
        const auto pid = typed_rows(db, "SELECT pg_backend_pid()");
        typed_rows(*other, "SELECT pg_terminate_backend(" + pid.at(0).at(0) + ")");
      },
      [](sql::Connection&, int socket) { ::shutdown(socket, SHUT_RDWR); },
  };
  const std::function<void(sql::Connection&)> uses[] = {
      [](sql::Connection& db) {
        db.begin_write();
        auto insert = db.prepare("INSERT INTO VSV (Nombre, Valor) VALUES ('A', '1')");
        insert->send();
        db.commit();
      },
      [](sql::Connection& db) {
        db.begin_write();
        auto query = db.prepare_query("SELECT * FROM VSV");
        query->step();
      },
      [](sql::Connection& db) {
        auto insert = db.prepare("INSERT INTO VSV (Nombre, Valor) VALUES (?, '1')");
        for (int i = 0; i < 100; ++i) {
          insert->reset();
          insert->bind_text(1, "N" + std::to_string(i));
          insert->send();
        }
        db.commit();
      },
  };
  for (std::size_t cut = 0; cut < std::size(cuts); ++cut) {
    for (std::size_t use = 0; use < std::size(uses); ++use) {
      SCOPED_TRACE("cut " + std::to_string(cut) + ", use " + std::to_string(use));
      const std::set<std::string> before = open_sockets();
      auto db = schema.open();
      std::vector<std::string> opened;
      for (const std::string& fd : open_sockets())
        if (before.count(fd) == 0) opened.push_back(fd);
      ASSERT_EQ(opened.size(), 1u);
      cuts[cut](*db, std::stoi(opened[0]));
      try {
        uses[use](*db);
        ADD_FAILURE() << "no failure";
      } catch (const sql::SqlError& e) {
        const std::string what = e.what();
        EXPECT_TRUE(e.error() == "connection lost" || e.failure() == sql::Failure::kCommitUnknown)
            << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_EQ(what.find("pipeline"), std::string::npos) << what;
      }
    }
  }
}

}  // namespace
}  // namespace duvak::testing

namespace duvak::testing {
namespace {

// Two runs that write their trace rows turn about, on connections of their
// own: the range each RUNS row names holds its own rows and no other's,
// however the rows were interleaved.
TEST(PostgresTest, TraceRowsOfRunsAtTheSameTimeNeverMix) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  // The table's own numbers handed out one at a time, as when a block of
  // them is used up at every row.
  schema.exec("ALTER TABLE RRU ALTER COLUMN Id SET CACHE 1");
  auto first_db = schema.open();
  auto second_db = schema.open();
  RunStore first(*first_db), second(*second_db);
  const std::int64_t first_run = first.begin("P1", "", "2024-01-31T00:00:00Z");
  const std::int64_t second_run = second.begin("P1", "", "2024-01-31T00:00:00Z");
  for (int loan = 0; loan < 3; ++loan) {
    for (auto [store, name] : {std::pair{&first, "A"}, std::pair{&second, "B"}}) {
      LoanOutcome outcome;
      outcome.loan = std::string(name) + std::to_string(loan);
      outcome.employee = "E";
      outcome.trace = {outcome.loan + " one", outcome.loan + " two"};
      store->store(outcome);
    }
  }
  second.commit(3, 0);
  first.commit(3, 0);

  auto db = schema.open();
  for (auto [run, name] : {std::pair{first_run, "A"}, std::pair{second_run, "B"}}) {
    SCOPED_TRACE(name);
    const auto rows =
        typed_rows(*db, "SELECT RRU.Texto FROM RRU, RUNS WHERE RUNS.Id = " + std::to_string(run) +
                            " AND RRU.Id BETWEEN RUNS.First_RRU AND RUNS.Last_RRU ORDER BY RRU.Id");
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][0], name + std::to_string(i / 2) + (i % 2 == 0 ? " one" : " two"));
    }
  }
}

}  // namespace
}  // namespace duvak::testing
