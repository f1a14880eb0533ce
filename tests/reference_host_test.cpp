// The reference host's two libraries on a real payroll database: the records
// it positions, the statements it runs for the procedure and the rows it
// delivers, SQL literals, balances, settings, and what it records per loan.
#include "refhost/reference_host.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/day_number.hpp"
#include "support/sql_literal.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

// Both values go through FNSQLFMT, so quoting is the host's work and no caller passes a ready
// literal. Keep the letter case and blanks as they are: the two blanks around WHERE and after AND
// are part of the text that LedgerAndRatesRowsInStatementOrderWithTheirValues compares with
// outcome.sql.
std::string ledger_statement(const HostCalls& kerv, std::string_view employee,
                             std::string_view loan) {
  return "Select * from LIB  WHERE  LIB.EMPLEADO = " + kerv.FNSQLFMT(employee) + " AND " +
         " LIB.N_PRESTAMO = " + kerv.FNSQLFMT(loan) + " ORDER BY LIB.FECHA";
}

// Like ledger_statement, its exact text is compared with what the host records, so a change of
// spacing here has to be made in that expectation too.
std::string rates_statement(const HostCalls& kerv, std::string_view origin) {
  return "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = " + kerv.FNSQLFMT(origin) +
         " ORDER BY MNDC.FECHA";
}

// Most tests hand the host a script in place of the real procedure: the script makes host calls
// and copies what it sees into locals, and the test then checks those locals and the LoanOutcome.
// Several locals start at a value no correct run gives, so a script that never ran fails as well.
class ReferenceHostTest : public ::testing::Test {
 protected:
  void SetUp() override { db.add_small_payroll(); }

  // Gives a host with its own connection to db's file, while the tests keep adding and reading
  // rows through db itself. The period is read before the connection is moved away, and whatever
  // period the caller had put in settings is replaced by P1.
  std::unique_ptr<ReferenceHost> make_host(RunSettings settings = {}) {
    auto connection = db.open();
    settings.period = load_period(*connection, "P1");
    return std::make_unique<ReferenceHost>(std::move(connection), std::move(settings));
  }

  // One call for the loan, the procedure being the script.
  LoanOutcome call(std::string_view loan, Script script, RunSettings settings = {}) {
    // The script must be in place before settle_loan, which is handed scripted_procedure and not
    // the script itself. The host lives only until the end of the return statement, so tests that
    // need one host for several loans use make_host and settle_loan directly.
    set_script(std::move(script));
    return make_host(std::move(settings))->settle_loan(loan, scripted_procedure);
  }

  // GoogleTest builds a new fixture object for each test, so every test starts from its own
  // PayrollFile with the small payroll that SetUp adds.
  PayrollFile db;
};

// The script copies whole records out because the host that positioned them is gone by the time
// call returns.
TEST_F(ReferenceHostTest, PositionsTheLoanItsContextAndTheGlobals) {
  MspRecord msp{};
  CmpRecord cmp{};
  CprRecord cpr{};
  TnmRecord tnm{};
  MamRecord mam{};
  Globals glo{};
  RunSettings settings;
  settings.mode = "P proyeccion";
  settings.numero = 12;
  settings.valores = 1500.5;
  const LoanOutcome outcome = call(
      "L1",
      [&](const HostCalls& z, const HostCalls&) {
        msp = z.msp();
        cmp = z.cmp();
        cpr = z.cpr();
        tnm = z.tnm();
        mam = z.mam();
        glo = z.glo();
      },
      std::move(settings));

  // The message is streamed only when the assertion fails, which is when error holds a text, so
  // the dereference does not meet an empty optional.
  ASSERT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.employee, "E1");
  EXPECT_EQ(text_of(msp.N_PRESTAMO), "L1");
  EXPECT_EQ(msp.Fecha, day_number(2023, 6, 15));
  EXPECT_EQ(msp.F_Ult_Dscto, day_number(2023, 12, 31));
  EXPECT_EQ(msp.F_Ult_Int, 0);  // NULL: no date
  EXPECT_EQ(msp.Valor, 1000000);
  EXPECT_EQ(msp.ACUM_PAG, 250000);
  EXPECT_EQ(msp.Transcurrido, 180);
  EXPECT_EQ(text_of(msp.CuotasPag), "6");
  EXPECT_EQ(text_of(msp.TipoDias), "J");
  EXPECT_EQ(text_of(cmp.Cpto_K), "K1");
  EXPECT_EQ(cmp.Tasa_IM, 24);
  EXPECT_EQ(text_of(cmp.MONEDAINTM), "DTF");
  EXPECT_EQ(text_of(cpr.Periodo), "P1");
  EXPECT_EQ(cpr.F_ini, day_number(2024, 1, 1));
  EXPECT_EQ(cpr.F_Fin, day_number(2024, 1, 31));
  EXPECT_EQ(tnm.Dias, 30);
  EXPECT_EQ(tnm.Base, 30);
  EXPECT_EQ(text_of(mam.GEN_CUOTA), "N");
  EXPECT_EQ(text_of(glo.ANO), "2024");
  EXPECT_EQ(text_of(glo.MES), "1");
  EXPECT_EQ(text_of(glo.STRING), "P proyeccion");
  EXPECT_EQ(glo.NUMERO, 12);
  EXPECT_EQ(glo.VALORES, 1500.5);
}

// A payroll run, given no mode: GLO:STRING is empty, every byte NUL, the
// projection's numbers are 0, and the month is written without a leading zero.
TEST_F(ReferenceHostTest, PayrollRunGlobals) {
  Globals glo{};
  std::memset(&glo, 'x', sizeof glo);  // a call that never ran fails below
  const LoanOutcome outcome =
      call("L1", [&](const HostCalls& z, const HostCalls&) { glo = z.glo(); });
  ASSERT_FALSE(outcome.error) << *outcome.error;
  // Building the string from the field's address and size takes every byte, NULs included, so a
  // stray byte after the text fails too. ANO, for instance, must be the four digits followed by
  // sizeof glo.ANO - 4 NULs.
  EXPECT_EQ(std::string(glo.STRING, sizeof glo.STRING), std::string(sizeof glo.STRING, '\0'));
  EXPECT_EQ(glo.NUMERO, 0);
  EXPECT_EQ(glo.VALORES, 0);
  EXPECT_EQ(std::string(glo.ANO, sizeof glo.ANO), "2024" + std::string(sizeof glo.ANO - 4, '\0'));
  EXPECT_EQ(std::string(glo.MES, sizeof glo.MES), "1" + std::string(sizeof glo.MES - 1, '\0'));
}

TEST_F(ReferenceHostTest, LedgerAndRatesRowsInStatementOrderWithTheirValues) {
  // Rows go in out of date order, so ORDER BY has work to do. The E2 row with L1 and the E1 row
  // with L2 each meet one of the two ledger conditions, and the IBR rate has another origin: none
  // of them may be delivered.
  db.exec(R"sql(
INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca) VALUES
  ('E1', 'L1', '2024-01-20', '12.5', NULL, 'X'),
  ('E1', 'L1', '2023-12-31', 100, 30, NULL),
  ('E2', 'L1', '2023-11-30', 7, 0, 'X'),
  ('E1', 'L2', '2023-11-30', 8, 0, 'X');
INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES
  ('DTF', '2024-02-01', 11), ('DTF', '2024-01-01', '10.25'), ('IBR', '2024-01-01', 9);
)sql");
  std::vector<LibRecord> ledger;
  std::vector<MndcRecord> rates;
  SqlOutcome ledger_outcome, rates_outcome;
  bool after_end = true;
  const LoanOutcome outcome = call("L1", [&](const HostCalls& z, const HostCalls& k) {
    // next_row fills the record that lib() gives, so each row is copied into the vector before the
    // next one is asked for.
    ledger_outcome = z.submit_sql(SqlTable::kLib, ledger_statement(k, "E1", "L1"));
    while (z.next_row(SqlTable::kLib)) ledger.push_back(z.lib());
    rates_outcome = z.submit_sql(SqlTable::kMndc, rates_statement(k, "DTF"));
    while (z.next_row(SqlTable::kMndc)) rates.push_back(z.mndc());
    // Asks both tables once more after their last row. The end has to hold when asked again, and
    // the ledger's must still hold after another table was read; the second call is made only if
    // the first gives false.
    after_end = z.next_row(SqlTable::kMndc) || z.next_row(SqlTable::kLib);
  });

  ASSERT_FALSE(outcome.error) << *outcome.error;
  EXPECT_TRUE(ledger_outcome.error.empty()) << ledger_outcome.driver_error;
  EXPECT_TRUE(rates_outcome.error.empty()) << rates_outcome.driver_error;
  EXPECT_FALSE(after_end);
  // Stops the test before ledger[0] and ledger[1] are read if fewer rows came. The order expected
  // is by date, so the row inserted second, of 2023-12-31, comes first.
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].FECHA, day_number(2023, 12, 31));
  EXPECT_EQ(ledger[0].Valor, 100);
  EXPECT_EQ(ledger[0].Excluido, 30);
  EXPECT_EQ(text_of(ledger[0].Marca), "");  // NULL: the empty text
  EXPECT_EQ(ledger[1].Valor, 12.5);         // stored as text, read as a number
  EXPECT_EQ(ledger[1].Excluido, 0);         // NULL: 0
  EXPECT_EQ(text_of(ledger[1].Marca), "X");
  EXPECT_EQ(text_of(ledger[1].EMPLEADO), "E1");
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0].FECHA, day_number(2024, 1, 1));
  EXPECT_EQ(rates[0].Tasa, 10.25);
  EXPECT_EQ(rates[1].Tasa, 11);
  // The host records each statement as it was submitted, literals written out, in the order of
  // submission.
  EXPECT_EQ(outcome.sql,
            (std::vector<std::string>{
                "Select * from LIB  WHERE  LIB.EMPLEADO = 'E1' AND  LIB.N_PRESTAMO = 'L1'"
                " ORDER BY LIB.FECHA",
                "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'DTF' ORDER BY MNDC.FECHA"}));
}

// The literal of every value selects exactly the rows holding that value:
// quotes, characters that mean something in SQL, blanks at either end,
// control characters, letters beyond ASCII and bytes that are not UTF-8.
TEST_F(ReferenceHostTest, SqlLiteralSelectsExactlyItsValue) {
  // All of these are in the table together, so a literal that loses a detail finds no row or the
  // wrong one. For example 'x', 'x ' and ' x' differ only in blanks, and the entry with ?1, :a, @b
  // and $c looks like parameters but has to stay text.
  const std::vector<std::string> values = {
      "O'Brien",
      "'",
      "''",
      "'; DROP TABLE LIB--",
      "a\"b",
      "back\\slash\\",
      "50%_any",
      "new\nline",
      "tab\there",
      "x",
      "x ",
      " x",
      "",
      "N\xC3\xBA\xC3\xB1\x65z \xE2\x82\xAC",
      "\x01\x7f",
      "\xff\xfe",
      "?1 :a @b $c",
      "/* no */ --",
  };
  {
    // The rows are stored by binding, not through literals, so what is in the table does not
    // depend on the quoting being tested. Valor holds the index in values, which later tells which
    // row was found. The block closes the statement and connection before the hosts open theirs.
    auto connection = db.open();
    auto insert = connection->prepare(
        "INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca) VALUES (?, 'N', NULL, ?, 0, 'X')");
    for (std::size_t i = 0; i < values.size(); ++i) {
      // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
      // comes before the two binds.
      insert->reset();
      insert->bind_text(1, values[i]);
      insert->bind_real(2, static_cast<double>(i));
      insert->step();
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& value = values[i];
    // The index is in the trace because some values are empty, blank or unprintable and could not
    // be told apart by their text.
    SCOPED_TRACE("value #" + std::to_string(i) + ": " + value);
    std::vector<LibRecord> found;
    SqlOutcome submitted;
    const LoanOutcome outcome = call("L1", [&](const HostCalls& z, const HostCalls& k) {
      submitted = z.submit_sql(SqlTable::kLib, ledger_statement(k, value, "N"));
      while (z.next_row(SqlTable::kLib)) found.push_back(z.lib());
    });
    EXPECT_TRUE(submitted.error.empty()) << submitted.driver_error;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(text_of(found[0].EMPLEADO), value);
    EXPECT_EQ(found[0].Valor, static_cast<double>(i));
    // No literal was able to end its string and run as SQL: after each query, the one holding DROP
    // TABLE included, the table still has all its rows.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM LIB"), std::to_string(values.size()));
  }
  // The loop goes through FNSQLFMT; this pins the text sql_literal itself gives, with the quote
  // inside the value doubled.
  EXPECT_EQ(sql_literal("O'Brien"), "'O''Brien'");
}

// A statement that fails is reported to the procedure, delivers no row and
// is not bad data: the loan is settled.
TEST_F(ReferenceHostTest, FailedStatementsAreReportedAndDeliverNoRow) {
  db.exec("INSERT INTO LIB (EMPLEADO, N_PRESTAMO, Valor, Marca) VALUES ('E1', 'L1', 5, 'X')");
  // The cases cover a name the database does not know, statements that would write, a second
  // statement behind a valid query, and an empty text. Only a part of driver_error is compared.
  const struct {
    SqlTable table;
    const char* statement;
    const char* driver_error;  // a part of it
  } cases[] = {
      {SqlTable::kLib, "Select * from LIB  WHERE  LIB.NOSUCH = 'E1'", "no such column: LIB.NOSUCH"},
      {SqlTable::kMndc, "SELECT * FROM MNDC2", "no such table: MNDC2"},
      {SqlTable::kLib, "DELETE FROM LIB", "only a query may be submitted on LIB"},
      {SqlTable::kMndc, "UPDATE MNDC SET Tasa = 0", "only a query may be submitted on MNDC"},
      {SqlTable::kLib, "Select * from LIB; DELETE FROM LIB", "more than one statement"},
      {SqlTable::kLib, "", "no SQL statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    SqlOutcome submitted;
    // Starts as true so that next_row has to be called and has to answer false after the failed
    // submission.
    bool delivered = true;
    const LoanOutcome outcome = call("L1", [&](const HostCalls& z, const HostCalls&) {
      submitted = z.submit_sql(c.table, c.statement);
      delivered = z.next_row(c.table);
    });
    EXPECT_FALSE(submitted.error.empty());
    EXPECT_NE(submitted.driver_error.find(c.driver_error), std::string::npos)
        << submitted.driver_error;
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(outcome.error);
    // Each failed ledger statement gives one warning even though this script writes no row after
    // it; a failed rates statement gives none. Neither sets outcome.error.
    EXPECT_EQ(outcome.warnings.size(), c.table == SqlTable::kLib ? 1u : 0u);
  }
  // The row added at the start is still there, so neither DELETE ran, not even the one that
  // follows a valid query in the same text.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM LIB"), "1");
}

// The row the procedure writes after a failed ledger statement, whatever
// its trace switch, is what the user is warned with.
TEST_F(ReferenceHostTest, RowAfterAFailedLedgerStatementIsTheWarning) {
  // Two rows are added after the failure and only the first becomes the warning. The warning comes
  // without the blanks that fill Texto, while the trace keeps the row at its full 1500 characters.
  const LoanOutcome outcome = call("L1", [](const HostCalls& z, const HostCalls&) {
    const SqlOutcome failed = z.submit_sql(SqlTable::kLib, "Select * from LIB  WHERE  LIB.X = 1");
    set_fixed_text(z.rru().Texto, failed.error + " LIB  " + failed.driver_error);
    z.add_rru();
    set_fixed_text(z.rru().Texto, "a later row");
    z.add_rru();
  });
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_EQ(outcome.warnings[0], "SQL logic error LIB  no such column: LIB.X");
  ASSERT_EQ(outcome.trace.size(), 2u);
  EXPECT_EQ(outcome.trace[0].size(), 1500u);
}

// A value's type with its text or real at once is what the column's type,
// text and real give one by one, for a value of every type, on the engine
// itself and by the seam's default (a statement that only forwards the
// column calls).
TEST(ColumnValueTest, TypeWithTextOrRealIsWhatTheColumnCallsGive) {
  // Leaves column_type_text and column_type_real without an override, so calling them here runs
  // the defaults of sql::Statement on top of the forwarded single calls. The bind methods can be
  // empty because the query has no parameters.
  struct Forwarding final : sql::Statement {
    explicit Forwarding(sql::Statement& s) : real_statement(s) {}
    void bind_null(int) override {}
    void bind_integer(int, std::int64_t) override {}
    void bind_real(int, double) override {}
    void bind_text(int, std::string_view) override {}
    bool step() override { return real_statement.step(); }
    void reset() override { real_statement.reset(); }
    int column_count() override { return real_statement.column_count(); }
    std::string column_name(int c) override { return real_statement.column_name(c); }
    sql::ValueType column_type(int c) const override { return real_statement.column_type(c); }
    std::int64_t column_integer(int c) const override { return real_statement.column_integer(c); }
    double column_real(int c) const override { return real_statement.column_real(c); }
    std::string_view column_text(int c) const override { return real_statement.column_text(c); }
    // Not owned: the statement has to outlive this wrapper, which holds below because it is
    // declared first.
    sql::Statement& real_statement;
  };
  PayrollFile file;
  auto db = file.open();
  // Nine columns, matching the bound of the loop below: NULL, an integer, reals, texts and binary
  // data. One text is empty and one has a NUL inside, so a text cut at its first NUL would show.
  auto statement =
      db->prepare("SELECT NULL, 12, 2.5, 'text', '', x'00ff', 'né' || char(0) || 'x', -0.0, 1e308");
  Forwarding forwarding(*statement);
  ASSERT_TRUE(statement->step());
  // A single step is enough for both, since the wrapper reads the same current row of the same
  // statement.
  for (const sql::Statement* s :
       {static_cast<sql::Statement*>(statement.get()), static_cast<sql::Statement*>(&forwarding)}) {
    for (int c = 0; c < 9; ++c) {
      SCOPED_TRACE(c);
      // Marks for an output that must stay untouched when the type does not match. For the integer
      // 12, both calls report the integer type, text remains "as it was" and real remains -1: an
      // integer is not converted to a real here.
      std::string_view text = "as it was";
      double real = -1;
      const sql::ValueType with_text = s->column_type_text(c, text);
      const std::string text_read(text);  // valid until the next column call
      const sql::ValueType with_real = s->column_type_real(c, real);
      const sql::ValueType type = s->column_type(c);
      EXPECT_EQ(with_text, type);
      EXPECT_EQ(with_real, type);
      EXPECT_EQ(text_read, type == sql::ValueType::kText ? std::string(s->column_text(c))
                                                         : std::string("as it was"));
      EXPECT_EQ(real, type == sql::ValueType::kReal ? s->column_real(c) : -1);
    }
  }
}

// The bad value is in the second of three rows: the first is delivered, the second ends the rows,
// and the third is not reached although it is good. The procedure just sees the end of the rows;
// the reason is in outcome.error.
TEST_F(ReferenceHostTest, BadRowEndsTheRowsAndMakesTheLoanOneToSkip) {
  const struct {
    const char* table;
    const char* column;
    const char* value;  // an SQL expression
    const char* error;
  } cases[] = {
      {"LIB", "FECHA", "'2024-02-30'",
       "LIB.FECHA: malformed date '2024-02-30', expected YYYY-MM-DD"},
      {"LIB", "FECHA", "'2024-1-05'", "LIB.FECHA: malformed date '2024-1-05'"},
      {"LIB", "FECHA", "20240105", "LIB.FECHA: malformed date '20240105'"},  // TEXT affinity
      {"LIB", "Valor", "'12,5'", "LIB.Valor: not a number: '12,5'"},
      {"LIB", "Valor", "9e999", "LIB.Valor: not a finite number"},
      {"LIB", "Excluido", "x'00ff'", "LIB.Excluido: holds binary data, not a number"},
      {"LIB", "Marca", "'123456789012345678901'", "LIB.Marca: longer than 20 characters"},
      {"LIB", "EMPLEADO", "'E1' || char(0) || 'x'", "LIB.EMPLEADO: holds a NUL character"},
      {"MNDC", "Tasa", "'diez'", "MNDC.Tasa: not a number: 'diez'"},
      {"MNDC", "FECHA", "'2024-13-01'", "MNDC.FECHA: malformed date '2024-13-01'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " + c.value);
    // A new file for each case, so that one case's bad value cannot end the rows of the next. The
    // update by rowid 2 hits the second date only as long as add_small_payroll puts no rows in LIB
    // or MNDC.
    PayrollFile file;
    file.add_small_payroll();
    file.exec(R"sql(
INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca) VALUES
  ('E1', 'L1', '2024-01-01', 1, 0, 'X'), ('E1', 'L1', '2024-01-02', 2, 0, 'X'), ('E1', 'L1', '2024-01-03', 3, 0, 'X');
INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES ('DTF', '2024-01-01', 1), ('DTF', '2024-01-02', 2), ('DTF', '2024-01-03', 3);
)sql");
    // The row of the second date holds the bad value.
    file.exec(std::string("UPDATE ") + c.table + " SET " + c.column + " = " + c.value +
              " WHERE rowid = 2");
    const SqlTable table = std::string(c.table) == "LIB" ? SqlTable::kLib : SqlTable::kMndc;
    int delivered = 0;
    auto connection = file.open();
    RunSettings settings;
    // The same order as in make_host, which cannot serve here because it opens the fixture's db:
    // the period is loaded while the connection is still held.
    settings.period = load_period(*connection, "P1");
    ReferenceHost host(std::move(connection), std::move(settings));
    set_script([&](const HostCalls& z, const HostCalls&) {
      z.submit_sql(table, std::string("SELECT * FROM ") + c.table + " ORDER BY rowid");
      while (z.next_row(table)) ++delivered;
    });
    const LoanOutcome outcome = host.settle_loan("L1", scripted_procedure);
    EXPECT_EQ(delivered, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->find(c.error), std::string::npos) << *outcome.error;
  }
}

// The row with the loan, concept and exact options wins, then the concept's row whose options are
// all NULL, then the loan's MSP.Valor - MSP.ACUM_PAG, and 0 if there is no such loan. For L1 the
// third step gives 1000000 - 250000 = 750000. The loan is the one named in the call, so L2 is
// answered while L1 is positioned.
TEST_F(ReferenceHostTest, BalancePrecedence) {
  db.exec(R"sql(
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('L1', 'K1', 0, 0, NULL, 100),
  ('L1', 'K1', 0, 0, 1, 200),
  ('L1', 'K1', NULL, NULL, NULL, 300),
  ('L1', 'K9', 0, 0, NULL, 999),
  ('L2', 'K1', 0, 0, NULL, 888);
)sql");
  const struct {
    const char* loan;
    const char* concept_code;
    std::uint8_t option1, option2;
    std::optional<std::uint8_t> option3;
    double balance;
  } cases[] = {
      {"L1", "K1", 0, 0, std::nullopt, 100},  // the options asked for; omitted matches NULL
      {"L1", "K1", 0, 0, 1, 200},
      {"L1", "K1", 0, 0, 0, 300},  // 0 is not NULL: the row without options
      {"L1", "K1", 6, 0, std::nullopt, 300},
      {"L1", "K9", 0, 0, 1, 750000},  // no row of that concept fits: MSP.Valor - MSP.ACUM_PAG
      {"L1", "K7", 0, 0, std::nullopt, 750000},
      {"L2", "K1", 0, 0, std::nullopt, 888},
      {"L2", "K1", 6, 0, std::nullopt, 500000},
      {"ZZ", "K1", 0, 0, std::nullopt, 0},  // no such loan
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.loan) + " " + c.concept_code + " " + std::to_string(c.option1) +
                 "," + std::to_string(c.option2) + "," +
                 (c.option3 ? std::to_string(*c.option3) : "-"));
    // Starts at -1 because 0 is a real answer for the unknown loan.
    double balance = -1;
    const LoanOutcome outcome = call("L1", [&](const HostCalls&, const HostCalls& k) {
      balance = k.O_SLDMSP(c.loan, c.concept_code, c.option1, c.option2, c.option3);
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(balance, c.balance);
  }
}

// Every balance of one call comes from the loan's rows read on its first
// balance: the same precedence as asking each on its own, options that hold
// no whole number, a row not asked for that holds no number, and the loan's
// own value after the procedure has changed its buffer.
TEST_F(ReferenceHostTest, BalancesOfOneCallFollowTheSamePrecedence) {
  // Options 0.5 and 'x' must not be read as 0: they would then fit options 0, 0 with the third
  // omitted, next to the row of 100. The row of 'k2' fits options 0, 0, 1 exactly, yet K2 has to
  // get 700 from its row without options.
  db.exec(R"sql(
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('L1', 'K1', 0, 0, NULL, 100),
  ('L1', 'K1', 6, 0, NULL, 'mucho'),
  ('L1', 'K1', 0, 0, 1, 200),
  ('L1', 'K1', 0.5, 0, NULL, 400),
  ('L1', 'K1', 'x', 0, NULL, 500),
  ('L1', 'K2', 0, 0, NULL, 600),
  ('L1', 'K2', NULL, NULL, NULL, 700),
  ('L1', 'k2', 0, 0, 1, 800),
  ('L2', 'K1', 0, 0, 0, 888);
)sql");
  const struct {
    const char* loan;
    const char* concept_code;
    std::uint8_t option1, option2;
    std::optional<std::uint8_t> option3;
    double balance;
  } cases[] = {
      {"L1", "K1", 0, 0, std::nullopt, 100},
      {"L1", "K1", 0, 0, 1, 200},
      {"L1", "K1", 0, 0, 0, 750000},  // no row without options: MSP.Valor - MSP.ACUM_PAG as stored
      {"L1", "K2", 0, 0, 1, 700},     // concept codes are compared as they are
      {"L1", "K2", 0, 0, std::nullopt, 600},
      {"L2", "K1", 0, 0, 0, 888},  // another loan's rows
      {"L2", "K1", 0, 0, 1, 500000},
      {"L1", "K2", 6, 0, std::nullopt, 700},  // back on the loan's own rows
      {"ZZ", "K1", 0, 0, 0, 0},
  };
  std::vector<double> together;
  // All cases run in one script, so they share what the host read for the loan. Their order
  // matters: L1, then L2, then L1 again, which must still find its own rows.
  const LoanOutcome outcome = call("L1", [&](const HostCalls& z, const HostCalls& k) {
    // With the buffer changed to 1 and 1, a fallback computed from it would give 0; the 750000
    // expected for L1 can come only from the stored values.
    z.msp().Valor = 1;
    z.msp().ACUM_PAG = 1;
    for (const auto& c : cases)
      together.push_back(k.O_SLDMSP(c.loan, c.concept_code, c.option1, c.option2, c.option3));
  });
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(together.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.loan) + " " + c.concept_code + " " + std::to_string(c.option1) +
                 "," + std::to_string(c.option2) + "," +
                 (c.option3 ? std::to_string(*c.option3) : "-"));
    EXPECT_EQ(together[i], c.balance);
  }

  // The row asked for holds no number: the loan is skipped.
  double balance = -1;
  // The unreadable row does no harm while another is asked for: the first call still gives 100.
  // Asking for it returns 0 to the procedure, which goes on, and the error is found in the
  // outcome.
  const LoanOutcome bad = call("L1", [&](const HostCalls&, const HostCalls& k) {
    EXPECT_EQ(k.O_SLDMSP("L1", "K1", 0, 0, std::nullopt), 100);
    balance = k.O_SLDMSP("L1", "K1", 6, 0, std::nullopt);
  });
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(*bad.error, "SALDOS.Saldo: not a number: 'mucho'");
  EXPECT_EQ(balance, 0);
}

// Statements that differ only in their string literals run as one prepared
// statement with the literals bound; each still gives its own rows, and one
// whose literals cannot become parameters runs as written.
TEST_F(ReferenceHostTest, StatementsThatDifferInTheirLiteralsGiveTheirOwnRows) {
  // Empties the table first, so the rates expected below depend on these four rows alone.
  db.exec(R"sql(
DELETE FROM MNDC;
INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES
  ('DTF', '2024-01-01', 1), ('DTF', '2024-01-02', 2), ('UVR', '2024-01-01', 3), ('O''Neil', '2024-01-01', 4);
)sql");
  // The first statement comes back after others of the same shape, so literals left from an
  // earlier run would show. A literal after FROM is a table name and cannot be a parameter. The
  // apostrophe in the trailing comment opens no literal. The ? has no value, so it compares as
  // NULL and matches nothing, which leaves the UVR row.
  const struct {
    const char* statement;
    std::vector<double> rates;
    const char* error;
  } cases[] = {
      {"SELECT * FROM MNDC WHERE ORIGEN = 'DTF' ORDER BY FECHA", {1, 2}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'UVR' ORDER BY FECHA", {3}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'O''Neil' ORDER BY FECHA", {4}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'XYZ' ORDER BY FECHA", {}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'DTF' ORDER BY FECHA", {1, 2}, ""},
      {"SELECT * FROM 'MNDC' WHERE ORIGEN = 'UVR'", {3}, ""},  // a literal as the table's name
      {"SELECT * FROM 'MNDC' WHERE ORIGEN = 'O''Neil'", {4}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'DTF' AND FECHA > '2024-01-01' -- it's the second",
       {2},
       ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = ? OR ORIGEN = 'UVR'", {3}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN IN ('DTF', 'UVR') ORDER BY Tasa DESC", {3, 2, 1}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'UVR' OR ORIGEN = x'445446'", {3}, ""},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'DTF' AND Tasa = 'dos'", {}, ""},
      {"UPDATE MNDC SET Tasa = 0 WHERE ORIGEN = 'DTF'", {}, "statement refused"},
      {"SELECT * FROM MNDC WHERE ORIGEN = 'DTF' AND Tasa > 1", {2}, ""},
  };
  // With either setting the results must be the same. The second loan repeats every statement on
  // the same host, which is where anything kept from the first loan would be used again.
  for (const bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "cache on" : "cache off");
    RunSettings settings;
    settings.cache = cache;
    auto host = make_host(std::move(settings));
    for (const char* loan : {"L1", "L2"}) {
      SCOPED_TRACE(loan);
      set_script([&](const HostCalls& z, const HostCalls&) {
        for (const auto& c : cases) {
          SCOPED_TRACE(c.statement);
          EXPECT_EQ(z.submit_sql(SqlTable::kMndc, c.statement).error, c.error);
          std::vector<double> rates;
          while (z.next_row(SqlTable::kMndc)) rates.push_back(z.mndc().Tasa);
          EXPECT_EQ(rates, c.rates);
        }
      });
      const LoanOutcome outcome = host->settle_loan(loan, scripted_procedure);
      EXPECT_FALSE(outcome.error);
    }
  }
  // 1 + 2 + 3 + 4 is 10, so the refused UPDATE changed nothing; had it run, the two DTF rates
  // would be 0 and the sum 7.
  EXPECT_EQ(db.value("SELECT SUM(Tasa) FROM MNDC"), "10.0");
}

// With the cache on, a rates statement is answered from memory unless it
// names a table the run writes (in any case, outside quoted literals): only
// those see a row added between two calls.
TEST_F(ReferenceHostTest, StatementsNamingWrittenTablesAreNotKept) {
  // Written tables are found as whole names: MSPX does not count as MSP, and 'MSP' or 'tab_n'
  // inside quotes is a value. The lower case msp and the mixed Tab_N do count.
  const struct {
    const char* statement;
    bool kept;
  } cases[] = {
      {"SELECT * FROM MNDC ORDER BY FECHA", true},
      {"SELECT * FROM MNDC WHERE ORIGEN <> 'MSP' AND ORIGEN <> 'tab_n'", true},
      {"SELECT ORIGEN AS MSPX, * FROM MNDC", true},
      {"SELECT * FROM MNDC WHERE ORIGEN NOT IN (SELECT N_PRESTAMO FROM msp)", false},
      {"SELECT * FROM MNDC WHERE 1 OR EXISTS (SELECT 1 FROM Tab_N)", false},
      {"SELECT * FROM MNDC WHERE 1 OR EXISTS (SELECT 1 FROM RRU)", false},
      {"SELECT * FROM MNDC WHERE 1 OR EXISTS (SELECT 1 FROM runs)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    db.exec(
        "DELETE FROM MNDC; INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES ('DTF', '2024-01-01', 1)");
    // Default settings have the cache on; otherwise the first three cases would see the added row
    // as well.
    auto host = make_host();
    std::size_t rows = 0;
    set_script([&](const HostCalls& z, const HostCalls&) {
      // The script runs once for each loan, so the count starts again each time.
      rows = 0;
      // An ASSERT inside the lambda leaves only the lambda. After a failed submission rows stays
      // 0, and the checks outside fail too.
      ASSERT_EQ(z.submit_sql(SqlTable::kMndc, c.statement).error, "");
      while (z.next_row(SqlTable::kMndc)) ++rows;
    });
    host->settle_loan("L1", scripted_procedure);
    EXPECT_EQ(rows, 1u);
    // Added through the fixture while the host stays open. The same statement for L2 then gives
    // one row if it was answered from memory and two if it was run again.
    db.exec("INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES ('DTF', '2024-01-02', 2)");
    host->settle_loan("L2", scripted_procedure);
    EXPECT_EQ(rows, c.kept ? 1u : 2u);
  }
}

// With the cache on, a loan class or amortization type is read once per
// host; one that cannot be read is not kept and skips each of its loans.
TEST_F(ReferenceHostTest, KeptClassesAndTypesPositionEveryLoanAlike) {
  // L3 has a class whose concept code has six characters where four fit, and L4 a good class but a
  // type that does not exist, so one loan fails on each kind of lookup.
  db.exec(R"sql(
INSERT INTO CMP (Clase_pre, Cpto_K) VALUES ('C2', 'K12345');
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort) VALUES ('L3', 'E3', 'C2', 'F'), ('L4', 'E4', 'C1', 'Q');
)sql");
  for (const bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "cache on" : "cache off");
    RunSettings settings;
    settings.cache = cache;
    auto host = make_host(std::move(settings));
    std::vector<std::string> seen;
    // Notes only the loans that reach the procedure; one that cannot be positioned is skipped
    // before the script runs, so L3 and L4 leave nothing in seen.
    set_script([&](const HostCalls& z, const HostCalls&) {
      seen.push_back(std::string(text_of(z.msp().N_PRESTAMO)) + ":" +
                     std::string(text_of(z.cmp().Cpto_K)) + "," +
                     std::string(text_of(z.cmp().Cpto_I)) + "," +
                     std::string(text_of(z.mam().GEN_CUOTA)));
    });
    std::vector<std::string> errors;
    // The bad loans come twice, and their errors must come twice in the same words: a failed read
    // may not turn into an empty kept record the second time. L1 at the end must look as it did at
    // the start.
    for (const char* loan : {"L1", "L3", "L4", "L2", "L3", "L4", "L1"}) {
      const LoanOutcome outcome = host->settle_loan(loan, scripted_procedure);
      if (outcome.error) errors.push_back(*outcome.error);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"L1:K1,I1,N", "L2:K1,I1,N", "L1:K1,I1,N"}));
    const std::string bad_class = "CMP.Cpto_K: concept code longer than 4 characters: 'K12345'";
    const std::string bad_type = "MAM.Codigo: no amortization type 'Q'";
    EXPECT_EQ(errors, (std::vector<std::string>{bad_class, bad_type, bad_class, bad_type}));
  }
}

TEST_F(ReferenceHostTest, BalanceRowsThatCannotBeTrustedSkipTheLoan) {
  const struct {
    const char* rows;
    const char* error;
  } cases[] = {
      {"('L1', 'K1', 0, 0, NULL, 'mucho')", "SALDOS.Saldo: not a number: 'mucho'"},
      {"('L1', 'K1', 0, 0, NULL, 1), ('L1', 'K1', 0, 0, NULL, 2)",
       "SALDOS.Saldo: more than one balance for the options asked for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    // No column list, so the six values of each row have to follow the order of the columns in
    // SALDOS.
    db.exec("DELETE FROM SALDOS; INSERT INTO SALDOS VALUES " + std::string(c.rows));
    double balance = -1;
    const LoanOutcome outcome = call("L1", [&](const HostCalls&, const HostCalls& k) {
      balance = k.O_SLDMSP("L1", "K1", 0, 0, std::nullopt);
    });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, c.error);
    // Two rows for the same options are an error, not a choice of the first. In both cases the
    // procedure gets 0, which it cannot tell from a real balance; the caller has to look at
    // outcome.error.
    EXPECT_EQ(balance, 0);
  }
}

// A setting that is absent or NULL gives the default passed in, and a numeric 1 comes back as "1".
// A concept variable has no default: what is not found gives the empty text. K1 does not get K2's
// Msp:DEBUG, and 'k1' is not 'K1'.
TEST_F(ReferenceHostTest, SettingsAndConceptVariables) {
  db.exec(R"sql(
INSERT INTO VSV (Nombre, Valor) VALUES ('MSP:DEBUGDUVAK', 1), ('MSP:Vacia', NULL);
INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES ('K1', 'Msp:CtlPag', 'S'), ('K2', 'Msp:DEBUG', '1');
)sql");
  std::vector<std::string> got;
  call("L1", [&](const HostCalls&, const HostCalls& k) {
    got.push_back(
        k.LEERVSV("MSP:GenNomina", 1, "Tipo de Generacion a Nomina", "Alfanumerica", "N"));
    got.push_back(k.LEERVSV("MSP:DEBUGDUVAK", 0, "Visualiza proceso DUVAK", "Numerica", "0"));
    got.push_back(k.LEERVSV("MSP:Vacia", 0, "", "", "dflt"));
    got.push_back(k.LEERVSV("MSP:Falta", 0, "", "", "dflt"));
    got.push_back(k.VARCPTGEN("K1", "No", "No", "Msp:CtlPag", 0));
    got.push_back(k.VARCPTGEN("K1", "No", "No", "Msp:DEBUG", 0));
    got.push_back(k.VARCPTGEN("k1", "No", "No", "Msp:CtlPag", 0));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"N", "1", "dflt", "dflt", "S", "", ""}));
}

// Every month counts 30 days. 2023-01-31 counts as January 30, and 30 days later is February 30,
// which becomes February 28. 2023-02-28 counts as February 30, so one day more is March 1 and
// thirty more are March 30.
TEST_F(ReferenceHostTest, CommercialDates) {
  const struct {
    DayNumber from;
    std::int32_t days;
    DayNumber expected;
  } cases[] = {
      {day_number(2023, 1, 31), 30, day_number(2023, 2, 28)},  // the 31st counts as the 30th
      {day_number(2024, 1, 30), 30, day_number(2024, 2, 29)},  // past February's end: its last day
      {day_number(2023, 2, 28), 1,
       day_number(2023, 3, 1)},  // February's last day counts as the 30th
      {day_number(2023, 2, 28), 30, day_number(2023, 3, 30)},
      {day_number(2024, 3, 31), 30, day_number(2024, 4, 30)},
      {0, 30, 30},  // no date: the plain sum
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(date_text(c.from) + " + " + std::to_string(c.days));
    DayNumber got = -1;
    call("L1", [&](const HostCalls&, const HostCalls& k) {
      got = k.O_FCHCOMERCIAL(c.from, c.days, '+');
    });
    EXPECT_EQ(got, c.expected) << date_text(got);
  }
}

// rewrite_msp takes a copy of the buffer at that moment: the later F_Ult_Int is in outcome.msp but
// not in outcome.rewritten. Fields the script did not touch, such as EMPLEADO, are in the copy
// too.
TEST_F(ReferenceHostTest, RewriteKeepsTheWholeBufferAsItWasThen) {
  const LoanOutcome outcome = call("L1", [](const HostCalls& z, const HostCalls&) {
    z.msp().Cuota = 94999;
    z.msp().Per_I = 31;
    z.rewrite_msp();
    z.msp().F_Ult_Int = day_number(2024, 1, 1);  // after the rewrite: the buffer only
  });
  ASSERT_TRUE(outcome.rewritten);
  EXPECT_EQ(outcome.rewritten->Cuota, 94999);
  EXPECT_EQ(outcome.rewritten->Per_I, 31);
  EXPECT_EQ(outcome.rewritten->F_Ult_Int, 0);
  EXPECT_EQ(text_of(outcome.rewritten->EMPLEADO), "E1");
  EXPECT_EQ(outcome.msp.F_Ult_Int, day_number(2024, 1, 1));
  EXPECT_EQ(db.value("SELECT Cuota FROM MSP WHERE N_PRESTAMO = 'L1'"),
            "94560.0");  // stored by the run
  // Without a call to rewrite_msp the optional stays empty, which tells a loan left alone from one
  // rewritten with the same values.
  EXPECT_FALSE(call("L1", [](const HostCalls&, const HostCalls&) {}).rewritten);
}

TEST_F(ReferenceHostTest, StopsAndClipboardAreRecordedPerLoan) {
  std::vector<std::string> asked;
  StopChoice answer = StopChoice::kGoOn;
  RunSettings settings;
  // The handler captures answer by reference, so changing the variable between two loans changes
  // the reply even though the settings have been moved into the host. asked and answer must
  // therefore outlive the host, and they are declared before it.
  settings.on_stop = [&](std::string_view loan, std::string_view message) {
    asked.push_back(std::string(loan) + ": " + std::string(message));
    return answer;
  };
  auto host = make_host(std::move(settings));
  std::vector<StopChoice> returned;
  set_script([&](const HostCalls& z, const HostCalls&) {
    // A second text replaces the first: only the last clipboard of the loan is in the outcome.
    z.set_clipboard("first");
    z.set_clipboard("Select * from LIB");
    returned.push_back(z.stop("MNDC failed"));
  });
  const LoanOutcome first = host->settle_loan("L1", scripted_procedure);
  answer = StopChoice::kEndProgram;
  const LoanOutcome second = host->settle_loan("L2", scripted_procedure);
  // The third loan runs on the same host with a script that does nothing, so any stop, clipboard
  // or ended_run in its outcome would be left over from the loans before.
  set_script([](const HostCalls&, const HostCalls&) {});
  const LoanOutcome third = host->settle_loan("L1", scripted_procedure);

  EXPECT_EQ(asked, (std::vector<std::string>{"L1: MNDC failed", "L2: MNDC failed"}));
  EXPECT_EQ(returned, (std::vector<StopChoice>{StopChoice::kGoOn, StopChoice::kEndProgram}));
  EXPECT_EQ(first.stops, std::vector<std::string>{"MNDC failed"});
  EXPECT_EQ(first.clipboard, "Select * from LIB");
  EXPECT_FALSE(first.ended_run);
  EXPECT_TRUE(second.ended_run);
  EXPECT_TRUE(third.stops.empty());
  EXPECT_FALSE(third.clipboard);
  EXPECT_FALSE(third.ended_run);
}

// Both entries are written through the same TAB_N buffer, so add_tab_n has to copy it: the first
// must still read K1 and 100.25 after the buffer is filled again. The trace row added between them
// goes to its own list and does not disturb their order.
TEST_F(ReferenceHostTest, EntriesAndTraceRowsInAppendOrder) {
  const LoanOutcome outcome = call("L2", [](const HostCalls& z, const HostCalls&) {
    set_text(z.glo().TAB_N.Concepto, "K1");
    z.glo().TAB_N.Valor = 100.25;
    z.add_tab_n();
    set_fixed_text(z.rru().Texto, " ");
    z.add_rru();
    set_text(z.glo().TAB_N.Concepto, "I1");
    z.glo().TAB_N.Valor = 7;
    z.add_tab_n();
  });
  EXPECT_EQ(outcome.employee, "E2");
  EXPECT_EQ(outcome.entries, (std::vector<ResultRow>{{"K1", 100.25}, {"I1", 7}}));
  // The single blank is filled up to the whole length of Texto, and a row of nothing but blanks is
  // kept as it is, not trimmed or dropped.
  EXPECT_EQ(outcome.trace, std::vector<std::string>{std::string(1500, ' ')});
}

}  // namespace
}  // namespace duvak::testing
