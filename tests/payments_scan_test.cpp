// The payments ledger scan: its statement, the rows it sums into Abonos, and
// what a failed statement leaves behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/steps.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the ledger's column order
LibRecord ledger_row(double valor, double excluido, const char* marca) {
  // Value-initialised, so every field not set below starts out zero or empty. The employee and
  // loan are the ones SetUp gives the host.
  LibRecord row{};
  set_text(row.EMPLEADO, "E77");
  set_text(row.N_PRESTAMO, "P-001");
  row.Valor = valor;
  row.Excluido = excluido;
  set_text(row.Marca, marca);
  return row;
}

// Also the key under which tests script rows (lib_rows) and failures (failing_statements), so it
// must match the submitted text character for character, double blanks included.
const char kStatement[] =
    "Select * from LIB  WHERE  LIB.EMPLEADO = 'E77' AND  LIB.N_PRESTAMO = 'P-001'"
    " ORDER BY LIB.FECHA";

class PaymentsScanTest : public CallTest {
 protected:
  // The scan takes both literals of its statement from msp_record; unless these are set, the text
  // would not be kStatement and nothing scripted under that key would apply.
  void SetUp() override {
    set_text(host.msp_record.EMPLEADO, "E77");
    set_text(host.msp_record.N_PRESTAMO, "P-001");
  }
};

TEST_F(PaymentsScanTest, StatementHoldsBothValuesAsLiterals) {
  const struct {
    const char* employee;
    const char* loan;
    const char* statement;
  } cases[] = {
      {"E77", "P-001", kStatement},
      // A quote in a value stays inside its literal.
      {"O'Brien", "P-1' OR '1'='1",
       "Select * from LIB  WHERE  LIB.EMPLEADO = 'O''Brien' AND  LIB.N_PRESTAMO ="
       " 'P-1'' OR ''1''=''1' ORDER BY LIB.FECHA"},
      // Blanks inside a value belong to the literal, not to the statement's end.
      {"E77  ", "",
       "Select * from LIB  WHERE  LIB.EMPLEADO = 'E77  ' AND  LIB.N_PRESTAMO = ''"
       " ORDER BY LIB.FECHA"},
  };
  // Each case gets its own host and work area, since the host accumulates calls and statements and
  // the checks below compare the whole lists.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.employee) + " / " + c.loan);
    MemoryHost fresh;
    set_text(fresh.msp_record.EMPLEADO, c.employee);
    set_text(fresh.msp_record.N_PRESTAMO, c.loan);
    WorkArea fresh_wa{};
    SqlText fresh_sql;
    // Each object is built on the ones declared above it, and destruction in reverse order ends
    // the call before the host it reaches.
    CppHost fresh_adapter{fresh, fresh};
    HostCalls fresh_calls{fresh_adapter.c_host()};
    Call fresh_call(fresh_calls, fresh_wa, fresh_sql);
    payments_scan(fresh_call);

    // Each value goes through FNSQLFMT exactly once, unquoted and untrimmed, the employee before
    // the loan.
    const std::vector<std::string> formatted = {"FNSQLFMT(" + std::string(c.employee) + ")",
                                                "FNSQLFMT(" + std::string(c.loan) + ")"};
    EXPECT_EQ(fresh.kerv_calls, formatted);
    // ASSERT, because the next lines index the first statement.
    ASSERT_EQ(fresh.statements.size(), 1u);
    EXPECT_EQ(fresh.statements[0].first, SqlTable::kLib);
    EXPECT_EQ(fresh.statements[0].second, c.statement);
    EXPECT_EQ(fresh_sql.view(), c.statement);
  }
}

// A row counts when its mark is not blank and Valor itself is above zero; it then adds Valor -
// Excluido, whatever the sign. So (100 - 30) + (50 - 0) gives 120, and 10 - 25 gives -15, while
// the row of -10 and -40 adds nothing although its difference is 30.
TEST_F(PaymentsScanTest, SumsRowsWithAMarkAndAPositiveAmount) {
  const struct {
    const char* name;
    double start;
    std::vector<LibRecord> rows;
    double abonos;
  } cases[] = {
      {"no rows", 0, {}, 0},
      {"two rows", 0, {ledger_row(100, 30, "X"), ledger_row(50, 0, "X")}, 120},
      {"empty mark", 0, {ledger_row(100, 0, ""), ledger_row(7, 0, "A")}, 7},
      {"blank mark", 0, {ledger_row(100, 0, "   "), ledger_row(7, 0, "A")}, 7},
      {"mark after a blank", 0, {ledger_row(100, 0, " A")}, 100},
      {"zero amount", 0, {ledger_row(0, -50, "X"), ledger_row(7, 0, "A")}, 7},
      {"negative amount", 0, {ledger_row(-10, -40, "X"), ledger_row(7, 0, "A")}, 7},
      {"exclusion above the amount", 0, {ledger_row(10, 25, "X")}, -15},
      {"negative total kept", 0, {ledger_row(10, 25, "X"), ledger_row(5, 30, "X")}, -40},
      {"added to the starting value", 7, {ledger_row(100, 30, "X")}, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHost fresh;
    // Served whatever the statement's text, as this host's msp_record is left unset and the
    // statement is not kStatement.
    fresh.any_lib_rows = c.rows;
    WorkArea fresh_wa{};
    // The scan adds to Abonos without clearing it first: 7 + (100 - 30) is 77.
    fresh_wa.Abonos = c.start;
    SqlText fresh_sql;
    CppHost fresh_adapter{fresh, fresh};
    HostCalls fresh_calls{fresh_adapter.c_host()};
    Call fresh_call(fresh_calls, fresh_wa, fresh_sql);
    fresh_call.Traza = 1;  // a statement that succeeds writes no line, traced or not
    payments_scan(fresh_call);
    EXPECT_DOUBLE_EQ(fresh_wa.Abonos, c.abonos);
    EXPECT_TRUE(fresh.rru_rows.empty());
    EXPECT_TRUE(fresh.clipboard.empty());
  }
}

// Both sources are filled so the total tells which one answered: 100 for the rows keyed by the
// exact statement, 5000 for the fallback.
TEST_F(PaymentsScanTest, RowsServedToTheLoansStatementOnly) {
  host.lib_rows[kStatement] = {ledger_row(100, 0, "X")};
  host.any_lib_rows = {ledger_row(5000, 0, "X")};
  payments_scan(call);
  EXPECT_DOUBLE_EQ(wa.Abonos, 100);
}

TEST_F(PaymentsScanTest, FailedStatementIsReportedWhateverTheTraceSwitch) {
  // The error text and its detail; the reported line puts the table's name between them.
  host.failing_statements[kStatement] = {"Error de SQL", "no such table: LIB"};
  for (const std::uint8_t traza : {0, 1}) {
    // Cast because a std::uint8_t would be streamed as a character, not a number.
    SCOPED_TRACE(static_cast<int>(traza));
    // One host serves both rounds, so the first round's line and clipboard entry must go before
    // the second is counted.
    host.rru_rows.clear();
    host.clipboard.clear();
    call.Traza = traza;
    payments_scan(call);
    const std::string line = "Error de SQL LIB  no such table: LIB";
    ASSERT_EQ(host.rru_rows.size(), 1u);
    // The line is padded with blanks to 1500 characters: 36 of text and 1464 blanks here.
    EXPECT_EQ(host.rru_rows[0], line + std::string(1500 - line.size(), ' '));
    EXPECT_EQ(host.clipboard, std::vector<std::string>{kStatement});
    EXPECT_DOUBLE_EQ(wa.Abonos, 0);
  }
}

// An outcome counts as failed only if its error text holds something besides blanks; the detail
// alone reports nothing.
TEST_F(PaymentsScanTest, ErrorTextOfBlanksIsNoFailure) {
  host.failing_statements[kStatement] = {"  ", "ignored"};
  payments_scan(call);
  EXPECT_TRUE(host.rru_rows.empty());
  EXPECT_TRUE(host.clipboard.empty());
}

// A ledger whose statement fails but whose fetch still delivers rows: the
// scan goes on to the fetch loop exactly as after a successful statement.
class FailingLedgerHost final : public MemoryHost {
 public:
  std::vector<LibRecord> rows;
  // Counts every call of next_row, including those that return false.
  int fetches = 0;

  SqlOutcome submit_sql(SqlTable table, std::string_view statement) override {
    // The base class still records the statement; its own outcome is dropped in favour of the
    // failure below.
    MemoryHost::submit_sql(table, statement);
    return {"Falla", "timeout"};
  }
  bool next_row(SqlTable table) override {
    ++fetches;
    if (table != SqlTable::kLib || served_ >= rows.size()) return false;
    // A fetched row reaches the scan through lib_record, so each fetch overwrites the one before.
    lib_record = rows[served_++];
    return true;
  }

 private:
  std::size_t served_ = 0;
};

TEST(PaymentsScan, FailureGoesOnToTheFetchLoop) {
  OneCall<FailingLedgerHost> c;
  c.host.rows = {ledger_row(100, 30, "X"), ledger_row(50, 0, "")};
  payments_scan(c.call);
  EXPECT_EQ(c.host.trace_lines(), std::vector<std::string>{"Falla LIB  timeout"});
  // Two fetches deliver rows and the third returns false, which ends the loop.
  EXPECT_EQ(c.host.fetches, 3);
  // Only the first row adds, 100 - 30; the second is fetched but has an empty mark.
  EXPECT_DOUBLE_EQ(c.wa.Abonos, 70);
}

}  // namespace
}  // namespace duvak::testing
