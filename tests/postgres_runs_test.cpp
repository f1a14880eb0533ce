// Two runs of the same loans at once on PostgreSQL: while the first is still
// open, the second fails at once and writes nothing; the first then commits
// as if alone.
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "settle/settle.hpp"
#include "tests/payroll_fixture.hpp"
#include "tests/postgres_fixture.hpp"

namespace duvak::testing {
namespace {

class Quiet final : public SettleListener {
 public:
  void settled(const LoanOutcome&) override {}
  void skipped(const LoanOutcome&) override {}
};

const char* const kSmallPayroll = R"sql(
INSERT INTO CMP (Clase_pre, Cpto_K) VALUES ('C1', 'K1');
INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES ('MEN', 30, 1, 30);
INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES ('F', 'N');
INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES ('P1', 'MEN', '2024-01-01', '2024-01-31', 2024, 1);
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort) VALUES ('L1', 'E1', 'C1', 'F'), ('L2', 'E2', 'C1', 'F');
)sql";

TEST(PostgresRunsTest, ASecondRunOfTheSameLoansWhileTheFirstIsOpenFails) {
  DUVAK_NEED_POSTGRES();
  PgSchema schema;
  schema.exec(kSmallPayroll);

  // The first run stops at its first loan until the second has tried.
  std::promise<void> first_is_open, second_has_tried;
  std::shared_future<void> go_on = second_has_tried.get_future().share();
  bool waited = false;
  set_script([&](const HostCalls& z, const HostCalls&) {
    if (!waited) {
      waited = true;
      first_is_open.set_value();
      go_on.wait();
    }
    set_text(z.glo().TAB_N.Concepto, "K1");
    z.glo().TAB_N.Valor = 10;
    z.add_tab_n();
  });
  SettleRequest request;
  request.period = "P1";
  std::thread first([&] {
    Quiet quiet;
    const SettleSummary summary =
        settle(schema.open(), schema.opener(), request, scripted_procedure, quiet);
    EXPECT_EQ(summary.settled, 2u);
  });
  first_is_open.get_future().wait();

  // The same run again, and a run of the one loan the first has not reached.
  Quiet quiet;
  SettleRequest second = request;
  EXPECT_THROW(settle(schema.open(), schema.opener(), second, scripted_procedure, quiet),
               LoansBusy);
  second.loans = {"L2"};
  EXPECT_THROW(settle(schema.open(), schema.opener(), second, scripted_procedure, quiet),
               LoansBusy);
  auto db = schema.open();
  EXPECT_EQ(typed_rows(*db, "SELECT COUNT(*) FROM RUNS"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  second_has_tried.set_value();
  first.join();

  EXPECT_EQ(typed_rows(*db, "SELECT Run, N_PRESTAMO, Valor FROM TAB_N ORDER BY Seq"),
            (std::vector<std::vector<std::string>>{{"1", "L1", "10"}, {"1", "L2", "10"}}));
  set_script(nullptr);
}

}  // namespace
}  // namespace duvak::testing
