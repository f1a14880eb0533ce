/*
 * Fills a database with a small, fixed payroll for demonstration: settings, loan classes, payroll
 * types, periods, loans, ledger rows, balances and reference rates. Most rows stand in two SQL
 * scripts, while the monthly rates are expanded from a table of 24 numbers into a single INSERT.
 * The loader runs the first script, the payroll types, the second script and the rates in that
 * order, inside one transaction committed at the end.
 */
#include "demo/demo_data.hpp"

#include "demo/seed_rows.hpp"

#include <cstdio>
#include <string>

namespace duvak::demo {
namespace {

// Three loan classes (free use, housing, calamity), two payroll types, four
// periods of early 2024 and seven loans of six employees. The payroll is
// generated on balances (MSP:GenNomina "C"); SALDOS holds the overdue
// balances that late-payment interest is charged on, and one kept balance.
constexpr const char* kSettingsAndClasses = R"sql(
INSERT INTO VSV (Nombre, Valor) VALUES
  ('MSP:GenNomina', 'C'),
  ('MSP:DEBUGDUVAK', '0');

INSERT INTO CMP (Clase_pre, Cpto_K, Cpto_I, Cpto_Cargo, Cpto_iM, Ajuste_Sld, Tasa_Cargo, Valor_Min,
                 Tasa_IM, Puntos_IM, TIPINT_IM, MONEDAINTM, Suma_Ptos) VALUES
  ('LIBRE',  'K100', 'I100', 'S100', 'M100', 0, 1.44, 1000000, 24, 0, 'Fija',   '',    'N'),
  ('VIVIEN', 'K200', 'I200', 'S200', 'M200', 0, 0.96, 0,        0, 2, 'Moneda', 'DTF', 'S'),
  ('CALAMI', 'K300', '',     '',     '',     0, 0,    0,        0, 0, 'Fija',   '',    'N');

-- Housing loans are deducted only when their installment falls due; the
-- calamity loans write a trace of every call.
INSERT INTO VARCPT (Concepto, Variable, Valor) VALUES
  ('K200', 'Msp:CtlPag', 'S'),
  ('K300', 'Msp:DEBUG', '1');
)sql";

// The rows are chosen to reach different branches of the deduction. Loans 1001 and 2002 store an
// installment of 0, so theirs has to be generated. Loan 1003 is overdue by 396000, two
// installments of 198000; at its class's fixed 24 percent the monthly factor is 24 / 1200 = 0.02,
// giving 7920 of late interest when FacPrd is 1. In the ledger, the marked row of loan 2001 adds
// 2000000 - 150000 = 1850000 to Abonos, while unmarked rows add nothing.
constexpr const char* kDemoRows = R"sql(

INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes) VALUES
  ('2024-01',    'MEN', '2024-01-01', '2024-01-31', 2024, 1),
  ('2024-02',    'MEN', '2024-02-01', '2024-02-29', 2024, 2),
  ('2024-03',    'MEN', '2024-03-01', '2024-03-31', 2024, 3),
  ('2024-03-Q1', 'QUI', '2024-03-01', '2024-03-15', 2024, 3);

INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int,
                 Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion,
                 CuotasPag, TipoDias, Pag_Interes) VALUES
  ('1001', 'E-0101', 'LIBRE',  'FIJA', '2023-06-15', '2023-12-31', '2023-12-31',
   12000000, 0,       2400000,  18, 1, 30, 1800,   0, 30, '7',  '',  'V'),
  ('1002', 'E-0102', 'LIBRE',  'FIJA', '2022-09-01', '2023-12-31', '2023-12-31',
    6500000, 235000,  4350000,  21, 1, 30, 1080, 480, 30, '16', '',  'V'),
  ('1003', 'E-0103', 'LIBRE',  'FIJA', '2023-03-10', '2023-11-30', '2023-11-30',
    4000000, 198000,  1380000,  24, 1, 30,  720, 300, 30, '9',  '',  'V'),
  ('2001', 'E-0104', 'VIVIEN', 'FIJA', '2021-02-01', '2023-12-31', '2023-12-31',
   85000000, 1065000, 5650000,  12, 1, 30, 5400, 1050, 30, '35', 'J', 'V'),
  ('2002', 'E-0105', 'VIVIEN', 'VAR',  '2022-05-20', '2023-12-20', '2023-12-20',
   60000000, 0,       9200000,  13, 1, 30, 4320,   0, 30, '19', 'J', 'V'),
  ('3001', 'E-0106', 'CALAMI', 'FIJA', '2023-10-01', '2023-12-31', '2023-12-31',
    1800000, 150000,  450000,    0, 0, 30,  360,  90, 30, '3',  '',  ''),
  ('3002', 'E-0102', 'CALAMI', 'FIJA', '2023-11-15', '2023-12-31', '2023-12-31',
     900000, 75000,   75000,     0, 0, 30,  360,  45, 30, '1',  '',  '');

-- The payments ledger: deductions already applied carry no mark; an
-- extraordinary payment not yet applied carries the mark 'X'.
INSERT INTO LIB (EMPLEADO, N_PRESTAMO, FECHA, Valor, Excluido, Marca) VALUES
  ('E-0101', '1001', '2023-11-30', 310000, 0, ''),
  ('E-0101', '1001', '2023-12-31', 310000, 0, ''),
  ('E-0101', '1001', '2024-01-10', 500000, 0, 'X'),
  ('E-0102', '1002', '2023-12-31', 235000, 0, ''),
  ('E-0103', '1003', '2023-10-31', 198000, 0, ''),
  ('E-0104', '2001', '2023-12-31', 1065000, 0, ''),
  ('E-0104', '2001', '2024-01-15', 2000000, 150000, 'X'),
  ('E-0106', '3001', '2023-12-31', 150000, 0, '');

-- Balances kept by the payroll: option 0, 0, 1 is the overdue balance; the
-- row without options stands for every other balance of the loan.
INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES
  ('1001', 'K100', 0, 0, 1, 0),
  ('1002', 'K100', 0, 0, 1, 0),
  ('1003', 'K100', 0, 0, 1, 396000),
  ('2001', 'K200', 0, 0, 1, 0),
  ('2001', 'K200', NULL, NULL, NULL, 79120000),
  ('2002', 'K200', 0, 0, 1, 1250000),
  ('3001', 'K300', 0, 0, 1, 0),
  ('3002', 'K300', 0, 0, 1, 0);
)sql";

// The reference rate, annual percentage, for each month of 2023 and 2024.
constexpr double kDtf[24] = {13.20, 13.45, 13.62, 13.48, 13.31, 13.10, 12.88, 12.70,
                             12.54, 12.35, 12.12, 11.90, 11.58, 11.21, 10.94, 10.62,
                             10.37, 10.15, 9.90,  9.71,  9.52,  9.35,  9.18,  9.02};

}  // namespace

// The tables must already exist. These are plain INSERTs and nothing is cleared first, so the load
// is meant for an empty database.
void load_demo_data(sql::Connection& db) {
  std::string rates = "INSERT INTO MNDC (ORIGEN, FECHA, Tasa) VALUES\n";
  // The longest pair of rows takes 64 characters and the terminator. A longer code or rate format
  // needs this size checked again, because snprintf would cut the text and leave broken SQL.
  char row[96];
  // The bound must equal the length of kDtf. Index 14 gives March 2024, with 10.94 on the 1st and
  // 10.89 on the 15th; the late-interest search stops at a month's first row, so it takes 10.94.
  for (int m = 0; m < 24; ++m) {
    const int year = 2023 + m / 12;
    const int month = m % 12 + 1;
    // A rate is published on the 1st and revised on the 15th of each month.
    std::snprintf(row, sizeof row,
                  "%s  ('DTF', '%04d-%02d-01', %.2f),\n  ('DTF', '%04d-%02d-15', %.2f)",
                  m == 0 ? "" : ",\n", year, month, kDtf[m], year, month, kDtf[m] - 0.05);
    // Each pair after the first brings its own leading comma, so the list ends without one and the
    // semicolon can follow directly.
    rates += row;
  }
  rates += ";\n";

  sql::Transaction transaction(db);
  db.execute(kSettingsAndClasses);
  // Runs between the two scripts because the second one's periods name the payroll types 'MEN' and
  // 'QUI', which neither script inserts.
  add_payroll_types(db);
  db.execute(kDemoRows);
  db.execute(rates);
  transaction.commit();
}

}  // namespace duvak::demo
