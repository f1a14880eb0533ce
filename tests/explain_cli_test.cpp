// duvak explain end to end: a table of loans that take every branch of the
// procedure, each explained by the built command and compared with its
// expected account word for word, in English and in Spanish; the stored-run
// accounts; json; the language as the environment and --lang choose it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/command_runner.hpp"
#include "tests/explained_periods.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {
namespace {

using Json = nlohmann::json;

// One loan on one payroll and the account expected for it. The test below builds a demo payroll
// for each row, applies sql, explains the loan and compares the output with text; the Spanish
// account for the same row stands at the same position in kSpanish. A row added, moved or renamed
// here therefore needs the same change there.
struct ExplainCase {
  // Appears in every failure message, goes into the making of the row's payroll file, and must
  // equal the name at the same index of kSpanish.
  const char* name;
  // Empty when the demo payroll already holds the loan as needed. It may hold several statements,
  // as in cap-balance, which inserts a loan and then two balance rows: the first, 400000, is the
  // balance that the interest is worked out on, the second, 300000, the one that caps the capital.
  // Failures are made by renaming a table, so that the procedure's own statement runs into an
  // error.
  const char* sql;  // run on the demo payroll first
  // Written year and month, as --period takes it.
  const char* period;
  // Loans numbered from 9001 are inserted by the row's own sql, so their dates, rates and balances
  // can be read in the row. The others come with the demo payroll, and a change of the demo data
  // changes their accounts.
  const char* loan;
  // Compared as a whole, blank lines and the last line break included. The amounts follow from the
  // row. In due-control, 12 % a year over 30 of 365 days on 1000000 is 9863 after rounding, the
  // installment of 50000 leaves 40137 for capital, the charge is 1000000 × 0.0008 = 800 and the
  // late-payment interest 1000000 × 0.01158 = 11580.
  const char* text;  // the whole account
};

// The demo payroll settles on balances (payroll generation C); the cases that
// need the day rule switch it to N. Each case names the branches it takes.
const std::vector<ExplainCase> kCases = {
    {"notdue-after",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9001','E-0901','VIVIEN','FIJA','2023-01-01','2024-01-15','2024-01-15',1000000,50000,0,12,1,30,720,0,31,'0','J','V');)txt",
     "2024-01", "9001",
     R"txt(Loan 9001, employee E-0901, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Not due: with payment control, the next installment falls due on 15.02.2024 (31 days after the last deduction), after the control date 31.01.2024 (the period's end 31.01.2024).
  A loan that is not due gets no deduction of any kind this period.

Entries
  No entry: nothing is deducted for this loan this period.
)txt"},
    {"notdue-days",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9002','E-0902','VIVIEN','FIJA','2024-01-10',NULL,NULL,1000000,50000,0,12,1,30,720,0,31,'0','J','V');)txt",
     "2024-01", "9002",
     R"txt(Loan 9002, employee E-0902, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Not due: the last deduction (or the loan date) 10.01.2024 lies only 21 days before the control date 31.01.2024 (the period's end 31.01.2024), less than the installment interval of 31 days.
  A loan that is not due gets no deduction of any kind this period.

Entries
  No entry: nothing is deducted for this loan this period.
)txt"},
    {"due-control",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9003','E-0903','VIVIEN','FIJA','2023-01-01','2023-12-31','2023-12-31',1000000,50000,0,12,1,30,720,0,31,'0','J','V');)txt",
     "2024-01", "9003",
     R"txt(Loan 9003, employee E-0903, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: with payment control, the next installment falls due on 31.01.2024, by the control date 31.01.2024 (the period's end 31.01.2024), and the last deduction (or the loan date) 31.12.2023 lies 31 days before it, at least the installment interval of 31 days.

Installment
  Kept: the stored installment 50000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 1000000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 12 % a year over 30 days of a 365-day year: 0.0098630137 of the balance, 1000000.00 × 0.0098630137 = 9863.00 (to a whole amount).
  Interest: 9863.00.

Capital
  The installment 50000.00 less the interest 9863.00: 40137.00; balance 1000000.00.
  Capital: 40137.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 0.96 % a year, ÷ 1200 = 0.0008 a month (six places), on the balance 1000000.00.
  Charge: 800.00.

Late-payment interest
  Dated rate of origin 'DTF' for the period's month: 11.58 %, plus the class's 2 points.
  Read as payable quarterly in advance and converted to monthly compounding: 1 − 13.58 ÷ 400 = 0.96605; (1 ÷ 0.96605)^4 = 1.1481578; to the power 0.083333333 (1 ÷ 12) = 1.0115798; (1.0115798 − 1) × 12 × 100 = 13.895713 % a year.
  Rounded to 13.8957 % a year (four places), ÷ 1200 = 0.01158 a month (six places), on the overdue balance 1000000.00.
  Late-payment interest: 11580.00.

Entries
  I200 (interest): 9863.00
  K200 (capital): 40137.00
  S200 (periodic charge): 800.00
  M200 (late-payment interest): 11580.00
)txt"},
    {"regenerated-dated", "", "2024-01", "2002",
     R"txt(Loan 2002, employee E-0105, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Regenerated (the amortization type 'VAR' regenerates it every period) as a level installment: the principal 50800000.00 (the balance, payroll generation C, with the installments paid taken off the count) over 125 installments at the periodic rate 0.01068493 (13 % a year over 30 days of a 365-day year, eight places), annuity factor 0.01453467.
  Installment: 50800000.00 × 0.01453467, rounded to a whole amount: 738361.00.

Interest
  Balance 50800000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 13 % a year over 30 days of a 365-day year: 0.010684932 of the balance, 50800000.00 × 0.010684932 = 542795.00 (to a whole amount).
  Interest: 542795.00.

Capital
  The installment 738361.00 less the interest 542795.00: 195566.00; balance 50800000.00.
  Capital: 195566.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 0.96 % a year, ÷ 1200 = 0.0008 a month (six places), on the balance 50800000.00.
  Charge: 40640.00.

Late-payment interest
  Dated rate of origin 'DTF' for the period's month: 11.58 %, plus the class's 2 points.
  Read as payable quarterly in advance and converted to monthly compounding: 1 − 13.58 ÷ 400 = 0.96605; (1 ÷ 0.96605)^4 = 1.1481578; to the power 0.083333333 (1 ÷ 12) = 1.0115798; (1.0115798 − 1) × 12 × 100 = 13.895713 % a year.
  Rounded to 13.8957 % a year (four places), ÷ 1200 = 0.01158 a month (six places), on the overdue balance 1250000.00.
  Late-payment interest: 14475.00.

Entries
  I200 (interest): 542795.00
  K200 (capital): 195566.00
  S200 (periodic charge): 40640.00
  M200 (late-payment interest): 14475.00
)txt"},
    {"kept-fixed", "", "2024-01", "1003",
     R"txt(Loan 1003, employee E-0103, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 198000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 2620000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 24 % a year over 30 days of a 360-day year: 0.02 of the balance, 2620000.00 × 0.02 = 52400.00 (to a whole amount).
  Interest: 52400.00.

Capital
  The installment 198000.00 less the interest 52400.00: 145600.00; balance 2620000.00.
  Capital: 145600.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 2620000.00.
  Charge: 3144.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 396000.00.
  Late-payment interest: 7920.00.

Entries
  I100 (interest): 52400.00
  K100 (capital): 145600.00
  S100 (periodic charge): 3144.00
  M100 (late-payment interest): 7920.00
)txt"},
    {"no-interest-concept", "", "2024-01", "3001",
     R"txt(Loan 3001, employee E-0106, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 150000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  None: the loan class 'CALAMI' has no interest concept.

Capital
  The installment 150000.00 less the interest 0.00: 150000.00; balance 1350000.00.
  Capital: 150000.00.

Periodic charge
  None: the loan class has no charge concept.

Late-payment interest
  Fixed rate: the class's 0 % a year (rate type 'Fija').
  The late rate is 0: no late-payment interest.

Entries
  K300 (capital): 150000.00
)txt"},
    {"not-generated-dayrule",
     R"txt(UPDATE VSV SET Valor='N' WHERE Nombre='MSP:GenNomina'; INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9004','E-0904','LIBRE','FIJA','2023-01-01','2023-12-31','2024-01-20',3000000,200000,0,24,1,30,720,0,30,'0','','A');)txt",
     "2024-01", "9004",
     R"txt(Loan 9004, employee E-0904, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 200000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Not generated this period: the loan's interest period of 30 days from 20.01.2024 is complete only on 19.02.2024, after the period's control date 31.01.2024. No interest is deducted.

Capital
  The installment 200000.00 less the interest 0.00: 200000.00; balance 3000000.00.
  Capital: 200000.00.

Periodic charge
  Day rule: the loan's rate 1 % of its value 3000000.00 for 30 days, × 1 ÷ (30 × 1000).
  Charge: 30.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 3000000.00.
  No late-payment interest: it is charged only together with the charge on the balance (payroll generation C), which this call did not make, so the amount is multiplied by 0.

Entries
  K100 (capital): 200000.00
  S100 (periodic charge): 30.00
)txt"},
    {"interest-days-v",
     R"txt(UPDATE VSV SET Valor='N' WHERE Nombre='MSP:GenNomina'; INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9005','E-0905','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',3000000,200000,0,24,1,30,720,0,30,'0','','V');)txt",
     "2024-01", "9005",
     R"txt(Loan 9005, employee E-0905, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 200000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 3000000.00.
  Days of interest: 30, from 01.01.2024 to 30.01.2024, both counted (nothing paid up yet).
  Rate 24 % a year over 30 days of a 360-day year: 0.02 of the balance, 3000000.00 × 0.02 = 60000.00 (to a whole amount).
  Interest on the installment (MSP:Pag_Interes V): the period's interest on the capital part of the installment, 2800.00, comes off: 57200.00.
  Interest: 57200.00.

Capital
  The installment 200000.00 less the interest 57200.00: 142800.00; balance 3000000.00.
  Capital: 142800.00.

Periodic charge
  Day rule: the loan's rate 1 % of its value 3000000.00 for 30 days, × 1 ÷ (30 × 1000).
  Charge: 30.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 3000000.00.
  No late-payment interest: it is charged only together with the charge on the balance (payroll generation C), which this call did not make, so the amount is multiplied by 0.

Entries
  I100 (interest): 57200.00
  K100 (capital): 142800.00
  S100 (periodic charge): 30.00
)txt"},
    {"pays-no-interest",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9006','E-0906','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',3000000,200000,0,24,1,30,720,0,30,'0','','');)txt",
     "2024-01", "9006",
     R"txt(Loan 9006, employee E-0906, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 200000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  None: the loan pays no interest (its MSP:Pag_Interes is '', not A or V).

Capital
  The installment 200000.00 less the interest 0.00: 200000.00; balance 3000000.00.
  Capital: 200000.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 3000000.00.
  Charge: 3600.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 3000000.00.
  Late-payment interest: 60000.00.

Entries
  K100 (capital): 200000.00
  S100 (periodic charge): 3600.00
  M100 (late-payment interest): 60000.00
)txt"},
    {"cap-balance",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9007','E-0907','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',1000000,500000,0,24,1,30,720,0,30,'0','','A'); INSERT INTO SALDOS VALUES ('9007','K100',6,0,NULL,400000),('9007','K100',NULL,NULL,NULL,300000);)txt", "2024-01",
     "9007",
     R"txt(Loan 9007, employee E-0907, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 500000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 400000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 24 % a year over 30 days of a 360-day year: 0.02 of the balance, 400000.00 × 0.02 = 8000.00 (to a whole amount).
  The installment 500000.00 is more than the balance plus the interest: it is lowered to 408000.00.
  Interest: 8000.00.

Capital
  The installment 408000.00 less the interest 8000.00: 400000.00; balance 300000.00.
  Capped by the balance: 300000.00.
  Capital: 300000.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 300000.00.
  Charge: 360.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 300000.00.
  Late-payment interest: 6000.00.

Entries
  I100 (interest): 8000.00
  K100 (capital): 300000.00
  S100 (periodic charge): 360.00
  M100 (late-payment interest): 6000.00
)txt"},
    {"cap-ledger",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9008','E-0908','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',1000000,200000,0,24,1,30,720,0,30,'0','','A'); INSERT INTO LIB (EMPLEADO,N_PRESTAMO,FECHA,Valor,Excluido,Marca) VALUES ('E-0908','9008','2024-01-05',960000,10000,'X');)txt",
     "2024-01", "9008",
     R"txt(Loan 9008, employee E-0908, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 200000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 1000000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 24 % a year over 30 days of a 360-day year: 0.02 of the balance, 1000000.00 × 0.02 = 20000.00 (to a whole amount).
  Interest: 20000.00.

Capital
  The installment 200000.00 less the interest 20000.00: 180000.00; balance 1000000.00.
  Capped by the ledger's payments: the ledger records 950000.00 paid, so the capital part plus the payments stays within the balance: 50000.00.
  Capital: 50000.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 1000000.00.
  Charge: 1200.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 1000000.00.
  Late-payment interest: 20000.00.

Entries
  I100 (interest): 20000.00
  K100 (capital): 50000.00
  S100 (periodic charge): 1200.00
  M100 (late-payment interest): 20000.00
)txt"},
    {"ledger-whole",
     R"txt(UPDATE LIB SET Valor=20000000 WHERE N_PRESTAMO='1001' AND Marca='X';)txt", "2024-01",
     "1001",
     R"txt(Loan 1001, employee E-0101, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Regenerated (the loan had no positive stored installment) as a level installment: the principal 9600000.00 (the balance, payroll generation C, with the installments paid taken off the count) over 53 installments at the periodic rate 0.015 (18 % a year over 30 days of a 360-day year, eight places), annuity factor 0.027485366.
  Installment: 9600000.00 × 0.027485366, rounded to a whole amount: 263860.00.

Interest
  Balance 9600000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 18 % a year over 30 days of a 360-day year: 0.015 of the balance, 9600000.00 × 0.015 = 144000.00 (to a whole amount).
  Interest: 144000.00.

Capital
  The installment 263860.00 less the interest 144000.00: 119860.00; balance 9600000.00.
  Capped by the ledger's payments: the ledger records 20000000.00 paid, which reaches the balance of 9600000.00, so no capital is left to deduct.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 9600000.00.
  Charge: 11520.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  The overdue balance the host reports is not positive: no late-payment interest.

Entries
  I100 (interest): 144000.00
  S100 (periodic charge): 11520.00
)txt"},
    {"due-date-used-one-point",
     R"txt(UPDATE MSP SET Amortizacion=15 WHERE N_PRESTAMO='2002'; UPDATE CMP SET Puntos_IM=1 WHERE Clase_pre='VIVIEN';)txt",
     "2024-01", "2002",
     R"txt(Loan 2002, employee E-0105, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: with payment control, the next installment falls due on 04.01.2024, by the control date 31.01.2024 (the period's end 31.01.2024), and the last deduction (or the loan date) 20.12.2023 lies 42 days before it, at least the installment interval of 15 days.

Installment
  Regenerated (the amortization type 'VAR' regenerates it every period) as a level installment: the principal 50800000.00 (the balance, payroll generation C, with the installments paid taken off the count) over 269 installments at the periodic rate 0.01068493 (13 % a year over 30 days of a 365-day year, eight places), annuity factor 0.011334704.
  Installment: 50800000.00 × 0.011334704, rounded to a whole amount: 575803.00.

Interest
  Balance 50800000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 13 % a year over 30 days of a 365-day year: 0.010684932 of the balance, 50800000.00 × 0.010684932 = 542795.00 (to a whole amount).
  Interest: 542795.00.

Capital
  The installment 575803.00 less the interest 542795.00: 33008.00; balance 50800000.00.
  Capital: 33008.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 0.96 % a year, ÷ 1200 = 0.0008 a month (six places), on the balance 50800000.00.
  Charge: 40640.00.

Late-payment interest
  Dated rate of origin 'DTF' for the period's month: 11.58 %, plus the class's 1 point.
  Read as payable quarterly in advance and converted to monthly compounding: 1 − 12.58 ÷ 400 = 0.96855; (1 ÷ 0.96855)^4 = 1.1363492; to the power 0.083333333 (1 ÷ 12) = 1.0107087; (1.0107087 − 1) × 12 × 100 = 12.850386 % a year.
  Rounded to 12.8504 % a year (four places), ÷ 1200 = 0.010709 a month (six places), on the overdue balance 1250000.00.
  Late-payment interest: 13386.25.

Entries
  I200 (interest): 542795.00
  K200 (capital): 33008.00
  S200 (periodic charge): 40640.00
  M200 (late-payment interest): 13386.25
)txt"},
    {"no-installments-left",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9010','E-0910','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',1000000,0,0,24,1,30,120,0,30,'34','','V'); INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES ('9010','K100',0,0,1,0);)txt",
     "2024-01", "9010",
     R"txt(Loan 9010, employee E-0910, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Regenerated (the loan had no positive stored installment) as a level installment: the principal 1000000.00 (the balance, payroll generation C, with the installments paid taken off the count) over -30 installments at the periodic rate 0.02 (24 % a year over 30 days of a 360-day year, eight places), annuity factor -0.024649922.
  Installment: 1000000.00 × -0.024649922, rounded to a whole amount: -24650.00.
  No installments are left to spread the principal over: the term of 120 days less the 0 already run leaves 4 installments of 30 days, and payroll generation C takes off the installments paid (MSP:CuotasPag 34), which leaves -30. The level installment comes out -24650.00, not positive, so no capital is deducted.

Interest
  Balance 1000000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 24 % a year over 30 days of a 360-day year: 0.02 of the balance, 1000000.00 × 0.02 = 20000.00 (to a whole amount).
  Interest: 20000.00.

Capital
  The installment -24650.00 less the interest 20000.00: -44650.00; balance 1000000.00.
  No capital entry: the installment -24650.00 is not positive.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 1000000.00.
  Charge: 1200.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  The overdue balance the host reports is not positive: no late-payment interest.

Entries
  I100 (interest): 20000.00
  S100 (periodic charge): 1200.00
)txt"},
    {"one-installment-one-day",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9011','E-0911','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',1000000,0,0,24,1,1,360,330,30,'0','','V'); INSERT INTO SALDOS (N_PRESTAMO, Concepto, Opc1, Opc2, Opc3, Saldo) VALUES ('9011','K100',0,0,1,0);)txt",
     "2024-01", "9011",
     R"txt(Loan 9011, employee E-0911, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Regenerated (the loan had no positive stored installment) as a level installment: the principal 1000000.00 (the balance, payroll generation C, with the installments paid taken off the count) over 1 installment at the periodic rate 0.00066667 (24 % a year over 1 day of a 360-day year, eight places), annuity factor 1.0006667.
  Installment: 1000000.00 × 1.0006667, rounded to a whole amount: 1000667.00.

Interest
  Balance 1000000.00.
  Days of interest: 1, the loan's interest period (payroll generation C does not check the interest period).
  Rate 24 % a year over 1 day of a 360-day year: 0.00066666667 of the balance, 1000000.00 × 0.00066666667 = 667.00 (to a whole amount).
  Interest: 667.00.

Capital
  The installment 1000667.00 less the interest 667.00: 1000000.00; balance 1000000.00.
  Capital: 1000000.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 1000000.00.
  Charge: 1200.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  The overdue balance the host reports is not positive: no late-payment interest.

Entries
  I100 (interest): 667.00
  K100 (capital): 1000000.00
  S100 (periodic charge): 1200.00
)txt"},
    {"below-minimum",
     R"txt(INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor, Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag, TipoDias, Pag_Interes) VALUES ('9009','E-0909','LIBRE','FIJA','2023-01-01','2023-12-31','2023-12-31',500000,50000,0,24,1,30,720,0,30,'0','','A');)txt",
     "2024-01", "9009",
     R"txt(Loan 9009, employee E-0909, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 50000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 500000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 24 % a year over 30 days of a 360-day year: 0.02 of the balance, 500000.00 × 0.02 = 10000.00 (to a whole amount).
  Interest: 10000.00.

Capital
  The installment 50000.00 less the interest 10000.00: 40000.00; balance 500000.00.
  Capital: 40000.00.

Periodic charge
  None: the loan's value 500000.00 is below the class's minimum 1000000.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 500000.00.
  No late-payment interest: it is charged only together with the charge on the balance (payroll generation C), which this call did not make, so the amount is multiplied by 0.

Entries
  I100 (interest): 10000.00
  K100 (capital): 40000.00
)txt"},
    {"rates-fail", R"txt(ALTER TABLE MNDC RENAME TO MNDC_GONE;)txt", "2024-01", "2002",
     R"txt(Loan 2002, employee E-0105, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Regenerated (the amortization type 'VAR' regenerates it every period) as a level installment: the principal 50800000.00 (the balance, payroll generation C, with the installments paid taken off the count) over 125 installments at the periodic rate 0.01068493 (13 % a year over 30 days of a 365-day year, eight places), annuity factor 0.01453467.
  Installment: 50800000.00 × 0.01453467, rounded to a whole amount: 738361.00.

Interest
  Balance 50800000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 13 % a year over 30 days of a 365-day year: 0.010684932 of the balance, 50800000.00 × 0.010684932 = 542795.00 (to a whole amount).
  Interest: 542795.00.

Capital
  The installment 738361.00 less the interest 542795.00: 195566.00; balance 50800000.00.
  Capital: 195566.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 0.96 % a year, ÷ 1200 = 0.0008 a month (six places), on the balance 50800000.00.
  Charge: 40640.00.

Late-payment interest
  The rates statement failed: SQL logic error MNDC no such table: MNDC; the call went on without a rate.
  Dated rate of origin 'DTF': no rate was read, so there is no late-payment interest.

Entries
  I200 (interest): 542795.00
  K200 (capital): 195566.00
  S200 (periodic charge): 40640.00
)txt"},
    {"ledger-fail", R"txt(ALTER TABLE LIB RENAME TO LIB_GONE;)txt", "2024-01", "1003",
     R"txt(Loan 1003, employee E-0103, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 198000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 2620000.00.
  Days of interest: 30, the loan's interest period (payroll generation C does not check the interest period).
  Rate 24 % a year over 30 days of a 360-day year: 0.02 of the balance, 2620000.00 × 0.02 = 52400.00 (to a whole amount).
  Interest: 52400.00.

Capital
  The installment 198000.00 less the interest 52400.00: 145600.00; balance 2620000.00.
  The ledger statement failed (SQL logic error LIB  no such table: LIB): no payments were counted.
  Capital: 145600.00.

Periodic charge
  Rule on the balance (payroll generation C): the class's rate 1.44 % a year, ÷ 1200 = 0.0012 a month (six places), on the balance 2620000.00.
  Charge: 3144.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 396000.00.
  Late-payment interest: 7920.00.

Entries
  I100 (interest): 52400.00
  K100 (capital): 145600.00
  S100 (periodic charge): 3144.00
  M100 (late-payment interest): 7920.00
)txt"},
    {"facprd0", R"txt(UPDATE VSV SET Valor='N' WHERE Nombre='MSP:GenNomina';)txt", "2024-01",
     "1003",
     R"txt(Loan 1003, employee E-0103, period 2024-01: settled as a dry run with tracing on; nothing was stored

Due
  Due: the loan's installments are 30 days apart, as long as the payroll period (30 days), so one falls due in every period.

Installment
  Kept: the stored installment 198000.00 (the amortization type does not regenerate it, and it is positive).

Interest
  Balance 2620000.00.
  Days of interest: 61, from 30.11.2023 to 30.01.2024.
  Rate 24 % a year over 61 days of a 360-day year: 0.040666667 of the balance, 2620000.00 × 0.040666667 = 106547.00 (to a whole amount).
  Interest on the installment (MSP:Pag_Interes V): the period's interest on the capital part of the installment, 3719.00, comes off: 102828.00.
  Interest: 102828.00.

Capital
  The installment 198000.00 less the interest 102828.00: 95172.00; balance 2620000.00.
  Capital: 95172.00.

Periodic charge
  Day rule: the loan's rate 1 % of its value 4000000.00 for 30 days, × 1 ÷ (30 × 1000).
  Charge: 40.00.

Late-payment interest
  Fixed rate: the class's 24 % a year (rate type 'Fija').
  Rounded to 24 % a year (four places), ÷ 1200 = 0.02 a month (six places), on the overdue balance 396000.00.
  No late-payment interest: it is charged only together with the charge on the balance (payroll generation C), which this call did not make, so the amount is multiplied by 0.

Entries
  I100 (interest): 102828.00
  K100 (capital): 95172.00
  S100 (periodic charge): 40.00
)txt"},
};

// The same accounts in Spanish, case by case in the order of kCases: every
// text from the catalog, amounts with the thousands grouped and a decimal
// comma, dates as the trace writes them.
const std::vector<std::pair<std::string, std::string>> kSpanish = {
    {"notdue-after",
     R"txt(Préstamo 9001, empleado E-0901, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  No vence: con control de pagos, la próxima cuota vence el 15.02.2024 (31 días después del último descuento), después de la fecha de control 31.01.2024 (fin del periodo 31.01.2024).
  A un préstamo cuya cuota no vence no se le descuenta nada en este periodo.

Movimientos
  Sin movimientos: en este periodo no se descuenta nada de este préstamo.
)txt"},
    {"notdue-days",
     R"txt(Préstamo 9002, empleado E-0902, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  No vence: el último descuento (o la fecha del préstamo) 10.01.2024 queda solo 21 días antes de la fecha de control 31.01.2024 (fin del periodo 31.01.2024), menos que el intervalo entre cuotas de 31 días.
  A un préstamo cuya cuota no vence no se le descuenta nada en este periodo.

Movimientos
  Sin movimientos: en este periodo no se descuenta nada de este préstamo.
)txt"},
    {"due-control",
     R"txt(Préstamo 9003, empleado E-0903, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: con control de pagos, la próxima cuota vence el 31.01.2024, no después de la fecha de control 31.01.2024 (fin del periodo 31.01.2024), y el último descuento (o la fecha del préstamo) 31.12.2023 queda 31 días antes de ella, al menos el intervalo entre cuotas de 31 días.

Cuota
  Se conserva: la cuota guardada 50.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 1.000.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 12 % anual por 30 días de un año de 365 días: 0,0098630137 del saldo, 1.000.000,00 × 0,0098630137 = 9.863,00 (a valor entero).
  Intereses: 9.863,00.

Abono a capital
  La cuota 50.000,00 menos los intereses 9.863,00: 40.137,00; saldo 1.000.000,00.
  Abono a capital: 40.137,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 0,96 % anual, ÷ 1200 = 0,0008 mensual (seis decimales), sobre el saldo 1.000.000,00.
  Cargo periódico: 800,00.

Intereses de mora
  Tasa por fecha de origen 'DTF' para el mes del periodo: 11,58 %, más los 2 puntos de la clase.
  Leída como tasa trimestre anticipado y convertida a tasa mes vencido: 1 − 13,58 ÷ 400 = 0,96605; (1 ÷ 0,96605)^4 = 1,1481578; elevado a 0,083333333 (1 ÷ 12) = 1,0115798; (1,0115798 − 1) × 12 × 100 = 13,895713 % anual.
  Redondeada a 13,8957 % anual (cuatro decimales), ÷ 1200 = 0,01158 mensual (seis decimales), sobre el saldo en mora 1.000.000,00.
  Intereses de mora: 11.580,00.

Movimientos
  I200 (intereses): 9.863,00
  K200 (abono a capital): 40.137,00
  S200 (cargo periódico): 800,00
  M200 (intereses de mora): 11.580,00
)txt"},
    {"regenerated-dated",
     R"txt(Préstamo 2002, empleado E-0105, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Recalculada (el tipo de amortización 'VAR' la recalcula en cada periodo) como cuota fija: el capital 50.800.000,00 (el saldo, generación de nómina C, con las cuotas pagadas descontadas del número de cuotas) en 125 cuotas a la tasa periódica 0,01068493 (13 % anual por 30 días de un año de 365 días, ocho decimales), factor de anualidad 0,01453467.
  Cuota: 50.800.000,00 × 0,01453467, redondeada a valor entero: 738.361,00.

Intereses
  Saldo 50.800.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 13 % anual por 30 días de un año de 365 días: 0,010684932 del saldo, 50.800.000,00 × 0,010684932 = 542.795,00 (a valor entero).
  Intereses: 542.795,00.

Abono a capital
  La cuota 738.361,00 menos los intereses 542.795,00: 195.566,00; saldo 50.800.000,00.
  Abono a capital: 195.566,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 0,96 % anual, ÷ 1200 = 0,0008 mensual (seis decimales), sobre el saldo 50.800.000,00.
  Cargo periódico: 40.640,00.

Intereses de mora
  Tasa por fecha de origen 'DTF' para el mes del periodo: 11,58 %, más los 2 puntos de la clase.
  Leída como tasa trimestre anticipado y convertida a tasa mes vencido: 1 − 13,58 ÷ 400 = 0,96605; (1 ÷ 0,96605)^4 = 1,1481578; elevado a 0,083333333 (1 ÷ 12) = 1,0115798; (1,0115798 − 1) × 12 × 100 = 13,895713 % anual.
  Redondeada a 13,8957 % anual (cuatro decimales), ÷ 1200 = 0,01158 mensual (seis decimales), sobre el saldo en mora 1.250.000,00.
  Intereses de mora: 14.475,00.

Movimientos
  I200 (intereses): 542.795,00
  K200 (abono a capital): 195.566,00
  S200 (cargo periódico): 40.640,00
  M200 (intereses de mora): 14.475,00
)txt"},
    {"kept-fixed",
     R"txt(Préstamo 1003, empleado E-0103, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 198.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 2.620.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 24 % anual por 30 días de un año de 360 días: 0,02 del saldo, 2.620.000,00 × 0,02 = 52.400,00 (a valor entero).
  Intereses: 52.400,00.

Abono a capital
  La cuota 198.000,00 menos los intereses 52.400,00: 145.600,00; saldo 2.620.000,00.
  Abono a capital: 145.600,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 2.620.000,00.
  Cargo periódico: 3.144,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 396.000,00.
  Intereses de mora: 7.920,00.

Movimientos
  I100 (intereses): 52.400,00
  K100 (abono a capital): 145.600,00
  S100 (cargo periódico): 3.144,00
  M100 (intereses de mora): 7.920,00
)txt"},
    {"no-interest-concept",
     R"txt(Préstamo 3001, empleado E-0106, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 150.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  No hay intereses: la clase de préstamo 'CALAMI' no tiene concepto de intereses.

Abono a capital
  La cuota 150.000,00 menos los intereses 0,00: 150.000,00; saldo 1.350.000,00.
  Abono a capital: 150.000,00.

Cargo periódico
  No hay cargo periódico: la clase de préstamo no tiene concepto de cargo periódico.

Intereses de mora
  Tasa fija: la de la clase, 0 % anual (tipo de tasa 'Fija').
  La tasa de mora es 0: no hay intereses de mora.

Movimientos
  K300 (abono a capital): 150.000,00
)txt"},
    {"not-generated-dayrule",
     R"txt(Préstamo 9004, empleado E-0904, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 200.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  No se generan en este periodo: el periodo de intereses del préstamo, de 30 días desde el 20.01.2024, solo se cumple el 19.02.2024, después de la fecha de control del periodo, 31.01.2024. No se descuentan intereses.

Abono a capital
  La cuota 200.000,00 menos los intereses 0,00: 200.000,00; saldo 3.000.000,00.
  Abono a capital: 200.000,00.

Cargo periódico
  Regla por días: la tasa del préstamo, 1 % de su valor 3.000.000,00, por 30 días, × 1 ÷ (30 × 1000).
  Cargo periódico: 30,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 3.000.000,00.
  Sin intereses de mora: solo se cobran junto con el cargo periódico sobre el saldo (generación de nómina C), que esta llamada no hizo, así que el valor se multiplica por 0.

Movimientos
  K100 (abono a capital): 200.000,00
  S100 (cargo periódico): 30,00
)txt"},
    {"interest-days-v",
     R"txt(Préstamo 9005, empleado E-0905, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 200.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 3.000.000,00.
  Días de intereses: 30, del 01.01.2024 al 30.01.2024, contando ambos (aún no se ha pagado nada).
  Tasa 24 % anual por 30 días de un año de 360 días: 0,02 del saldo, 3.000.000,00 × 0,02 = 60.000,00 (a valor entero).
  Intereses sobre la cuota (MSP:Pag_Interes V): se restan los intereses del periodo sobre el abono a capital de la cuota, 2.800,00: quedan 57.200,00.
  Intereses: 57.200,00.

Abono a capital
  La cuota 200.000,00 menos los intereses 57.200,00: 142.800,00; saldo 3.000.000,00.
  Abono a capital: 142.800,00.

Cargo periódico
  Regla por días: la tasa del préstamo, 1 % de su valor 3.000.000,00, por 30 días, × 1 ÷ (30 × 1000).
  Cargo periódico: 30,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 3.000.000,00.
  Sin intereses de mora: solo se cobran junto con el cargo periódico sobre el saldo (generación de nómina C), que esta llamada no hizo, así que el valor se multiplica por 0.

Movimientos
  I100 (intereses): 57.200,00
  K100 (abono a capital): 142.800,00
  S100 (cargo periódico): 30,00
)txt"},
    {"pays-no-interest",
     R"txt(Préstamo 9006, empleado E-0906, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 200.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  No hay intereses: el préstamo no paga intereses (su MSP:Pag_Interes es '', no A ni V).

Abono a capital
  La cuota 200.000,00 menos los intereses 0,00: 200.000,00; saldo 3.000.000,00.
  Abono a capital: 200.000,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 3.000.000,00.
  Cargo periódico: 3.600,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 3.000.000,00.
  Intereses de mora: 60.000,00.

Movimientos
  K100 (abono a capital): 200.000,00
  S100 (cargo periódico): 3.600,00
  M100 (intereses de mora): 60.000,00
)txt"},
    {"cap-balance",
     R"txt(Préstamo 9007, empleado E-0907, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 500.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 400.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 24 % anual por 30 días de un año de 360 días: 0,02 del saldo, 400.000,00 × 0,02 = 8.000,00 (a valor entero).
  La cuota 500.000,00 es mayor que el saldo más los intereses: se reduce a 408.000,00.
  Intereses: 8.000,00.

Abono a capital
  La cuota 408.000,00 menos los intereses 8.000,00: 400.000,00; saldo 300.000,00.
  Limitado por el saldo: 300.000,00.
  Abono a capital: 300.000,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 300.000,00.
  Cargo periódico: 360,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 300.000,00.
  Intereses de mora: 6.000,00.

Movimientos
  I100 (intereses): 8.000,00
  K100 (abono a capital): 300.000,00
  S100 (cargo periódico): 360,00
  M100 (intereses de mora): 6.000,00
)txt"},
    {"cap-ledger",
     R"txt(Préstamo 9008, empleado E-0908, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 200.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 1.000.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 24 % anual por 30 días de un año de 360 días: 0,02 del saldo, 1.000.000,00 × 0,02 = 20.000,00 (a valor entero).
  Intereses: 20.000,00.

Abono a capital
  La cuota 200.000,00 menos los intereses 20.000,00: 180.000,00; saldo 1.000.000,00.
  Limitado por los abonos del libro de pagos: el libro registra 950.000,00 pagados, así que el abono a capital más los abonos no pasa del saldo: 50.000,00.
  Abono a capital: 50.000,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 1.000.000,00.
  Cargo periódico: 1.200,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 1.000.000,00.
  Intereses de mora: 20.000,00.

Movimientos
  I100 (intereses): 20.000,00
  K100 (abono a capital): 50.000,00
  S100 (cargo periódico): 1.200,00
  M100 (intereses de mora): 20.000,00
)txt"},
    {"ledger-whole",
     R"txt(Préstamo 1001, empleado E-0101, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Recalculada (el préstamo no tenía una cuota guardada positiva) como cuota fija: el capital 9.600.000,00 (el saldo, generación de nómina C, con las cuotas pagadas descontadas del número de cuotas) en 53 cuotas a la tasa periódica 0,015 (18 % anual por 30 días de un año de 360 días, ocho decimales), factor de anualidad 0,027485366.
  Cuota: 9.600.000,00 × 0,027485366, redondeada a valor entero: 263.860,00.

Intereses
  Saldo 9.600.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 18 % anual por 30 días de un año de 360 días: 0,015 del saldo, 9.600.000,00 × 0,015 = 144.000,00 (a valor entero).
  Intereses: 144.000,00.

Abono a capital
  La cuota 263.860,00 menos los intereses 144.000,00: 119.860,00; saldo 9.600.000,00.
  Limitado por los abonos del libro de pagos: el libro registra 20.000.000,00 pagados, que llegan al saldo de 9.600.000,00, así que no queda capital por descontar.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 9.600.000,00.
  Cargo periódico: 11.520,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  El saldo en mora que da la nómina no es positivo: no hay intereses de mora.

Movimientos
  I100 (intereses): 144.000,00
  S100 (cargo periódico): 11.520,00
)txt"},
    {"due-date-used-one-point",
     R"txt(Préstamo 2002, empleado E-0105, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: con control de pagos, la próxima cuota vence el 04.01.2024, no después de la fecha de control 31.01.2024 (fin del periodo 31.01.2024), y el último descuento (o la fecha del préstamo) 20.12.2023 queda 42 días antes de ella, al menos el intervalo entre cuotas de 15 días.

Cuota
  Recalculada (el tipo de amortización 'VAR' la recalcula en cada periodo) como cuota fija: el capital 50.800.000,00 (el saldo, generación de nómina C, con las cuotas pagadas descontadas del número de cuotas) en 269 cuotas a la tasa periódica 0,01068493 (13 % anual por 30 días de un año de 365 días, ocho decimales), factor de anualidad 0,011334704.
  Cuota: 50.800.000,00 × 0,011334704, redondeada a valor entero: 575.803,00.

Intereses
  Saldo 50.800.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 13 % anual por 30 días de un año de 365 días: 0,010684932 del saldo, 50.800.000,00 × 0,010684932 = 542.795,00 (a valor entero).
  Intereses: 542.795,00.

Abono a capital
  La cuota 575.803,00 menos los intereses 542.795,00: 33.008,00; saldo 50.800.000,00.
  Abono a capital: 33.008,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 0,96 % anual, ÷ 1200 = 0,0008 mensual (seis decimales), sobre el saldo 50.800.000,00.
  Cargo periódico: 40.640,00.

Intereses de mora
  Tasa por fecha de origen 'DTF' para el mes del periodo: 11,58 %, más 1 punto de la clase.
  Leída como tasa trimestre anticipado y convertida a tasa mes vencido: 1 − 12,58 ÷ 400 = 0,96855; (1 ÷ 0,96855)^4 = 1,1363492; elevado a 0,083333333 (1 ÷ 12) = 1,0107087; (1,0107087 − 1) × 12 × 100 = 12,850386 % anual.
  Redondeada a 12,8504 % anual (cuatro decimales), ÷ 1200 = 0,010709 mensual (seis decimales), sobre el saldo en mora 1.250.000,00.
  Intereses de mora: 13.386,25.

Movimientos
  I200 (intereses): 542.795,00
  K200 (abono a capital): 33.008,00
  S200 (cargo periódico): 40.640,00
  M200 (intereses de mora): 13.386,25
)txt"},
    {"no-installments-left",
     R"txt(Préstamo 9010, empleado E-0910, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Recalculada (el préstamo no tenía una cuota guardada positiva) como cuota fija: el capital 1.000.000,00 (el saldo, generación de nómina C, con las cuotas pagadas descontadas del número de cuotas) en -30 cuotas a la tasa periódica 0,02 (24 % anual por 30 días de un año de 360 días, ocho decimales), factor de anualidad -0,024649922.
  Cuota: 1.000.000,00 × -0,024649922, redondeada a valor entero: -24.650,00.
  No quedan cuotas entre las que repartir el capital: el plazo de 120 días, menos los 0 ya transcurridos, deja 4 cuotas de 30 días, y la generación de nómina C descuenta las cuotas pagadas (MSP:CuotasPag 34), lo que deja -30. La cuota fija resulta de -24.650,00, que no es positiva, así que no se descuenta abono a capital.

Intereses
  Saldo 1.000.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 24 % anual por 30 días de un año de 360 días: 0,02 del saldo, 1.000.000,00 × 0,02 = 20.000,00 (a valor entero).
  Intereses: 20.000,00.

Abono a capital
  La cuota -24.650,00 menos los intereses 20.000,00: -44.650,00; saldo 1.000.000,00.
  Sin movimiento de abono a capital: la cuota -24.650,00 no es positiva.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 1.000.000,00.
  Cargo periódico: 1.200,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  El saldo en mora que da la nómina no es positivo: no hay intereses de mora.

Movimientos
  I100 (intereses): 20.000,00
  S100 (cargo periódico): 1.200,00
)txt"},
    {"one-installment-one-day",
     R"txt(Préstamo 9011, empleado E-0911, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Recalculada (el préstamo no tenía una cuota guardada positiva) como cuota fija: el capital 1.000.000,00 (el saldo, generación de nómina C, con las cuotas pagadas descontadas del número de cuotas) en 1 cuota a la tasa periódica 0,00066667 (24 % anual por 1 día de un año de 360 días, ocho decimales), factor de anualidad 1,0006667.
  Cuota: 1.000.000,00 × 1,0006667, redondeada a valor entero: 1.000.667,00.

Intereses
  Saldo 1.000.000,00.
  Días de intereses: 1, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 24 % anual por 1 día de un año de 360 días: 0,00066666667 del saldo, 1.000.000,00 × 0,00066666667 = 667,00 (a valor entero).
  Intereses: 667,00.

Abono a capital
  La cuota 1.000.667,00 menos los intereses 667,00: 1.000.000,00; saldo 1.000.000,00.
  Abono a capital: 1.000.000,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 1.000.000,00.
  Cargo periódico: 1.200,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  El saldo en mora que da la nómina no es positivo: no hay intereses de mora.

Movimientos
  I100 (intereses): 667,00
  K100 (abono a capital): 1.000.000,00
  S100 (cargo periódico): 1.200,00
)txt"},
    {"below-minimum",
     R"txt(Préstamo 9009, empleado E-0909, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 50.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 500.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 24 % anual por 30 días de un año de 360 días: 0,02 del saldo, 500.000,00 × 0,02 = 10.000,00 (a valor entero).
  Intereses: 10.000,00.

Abono a capital
  La cuota 50.000,00 menos los intereses 10.000,00: 40.000,00; saldo 500.000,00.
  Abono a capital: 40.000,00.

Cargo periódico
  No hay cargo periódico: el valor del préstamo, 500.000,00, es menor que el mínimo de la clase, 1.000.000,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 500.000,00.
  Sin intereses de mora: solo se cobran junto con el cargo periódico sobre el saldo (generación de nómina C), que esta llamada no hizo, así que el valor se multiplica por 0.

Movimientos
  I100 (intereses): 10.000,00
  K100 (abono a capital): 40.000,00
)txt"},
    {"rates-fail",
     R"txt(Préstamo 2002, empleado E-0105, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Recalculada (el tipo de amortización 'VAR' la recalcula en cada periodo) como cuota fija: el capital 50.800.000,00 (el saldo, generación de nómina C, con las cuotas pagadas descontadas del número de cuotas) en 125 cuotas a la tasa periódica 0,01068493 (13 % anual por 30 días de un año de 365 días, ocho decimales), factor de anualidad 0,01453467.
  Cuota: 50.800.000,00 × 0,01453467, redondeada a valor entero: 738.361,00.

Intereses
  Saldo 50.800.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 13 % anual por 30 días de un año de 365 días: 0,010684932 del saldo, 50.800.000,00 × 0,010684932 = 542.795,00 (a valor entero).
  Intereses: 542.795,00.

Abono a capital
  La cuota 738.361,00 menos los intereses 542.795,00: 195.566,00; saldo 50.800.000,00.
  Abono a capital: 195.566,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 0,96 % anual, ÷ 1200 = 0,0008 mensual (seis decimales), sobre el saldo 50.800.000,00.
  Cargo periódico: 40.640,00.

Intereses de mora
  La sentencia de la tabla de tasas falló: SQL logic error MNDC no such table: MNDC; la llamada siguió sin tasa.
  Tasa por fecha de origen 'DTF': no se leyó ninguna tasa, así que no hay intereses de mora.

Movimientos
  I200 (intereses): 542.795,00
  K200 (abono a capital): 195.566,00
  S200 (cargo periódico): 40.640,00
)txt"},
    {"ledger-fail",
     R"txt(Préstamo 1003, empleado E-0103, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 198.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 2.620.000,00.
  Días de intereses: 30, el periodo de intereses del préstamo (la generación de nómina C no verifica el periodo de intereses).
  Tasa 24 % anual por 30 días de un año de 360 días: 0,02 del saldo, 2.620.000,00 × 0,02 = 52.400,00 (a valor entero).
  Intereses: 52.400,00.

Abono a capital
  La cuota 198.000,00 menos los intereses 52.400,00: 145.600,00; saldo 2.620.000,00.
  La sentencia del libro de pagos falló (SQL logic error LIB  no such table: LIB): no se contó ningún abono.
  Abono a capital: 145.600,00.

Cargo periódico
  Regla sobre el saldo (generación de nómina C): la tasa de la clase, 1,44 % anual, ÷ 1200 = 0,0012 mensual (seis decimales), sobre el saldo 2.620.000,00.
  Cargo periódico: 3.144,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 396.000,00.
  Intereses de mora: 7.920,00.

Movimientos
  I100 (intereses): 52.400,00
  K100 (abono a capital): 145.600,00
  S100 (cargo periódico): 3.144,00
  M100 (intereses de mora): 7.920,00
)txt"},
    {"facprd0",
     R"txt(Préstamo 1003, empleado E-0103, periodo 2024-01: liquidado como prueba con la traza activada; no se guardó nada

Vencimiento
  Vence: las cuotas del préstamo están a 30 días una de otra, lo mismo que dura el periodo de nómina (30 días), así que vence una en cada periodo.

Cuota
  Se conserva: la cuota guardada 198.000,00 (el tipo de amortización no la recalcula, y es positiva).

Intereses
  Saldo 2.620.000,00.
  Días de intereses: 61, del 30.11.2023 al 30.01.2024.
  Tasa 24 % anual por 61 días de un año de 360 días: 0,040666667 del saldo, 2.620.000,00 × 0,040666667 = 106.547,00 (a valor entero).
  Intereses sobre la cuota (MSP:Pag_Interes V): se restan los intereses del periodo sobre el abono a capital de la cuota, 3.719,00: quedan 102.828,00.
  Intereses: 102.828,00.

Abono a capital
  La cuota 198.000,00 menos los intereses 102.828,00: 95.172,00; saldo 2.620.000,00.
  Abono a capital: 95.172,00.

Cargo periódico
  Regla por días: la tasa del préstamo, 1 % de su valor 4.000.000,00, por 30 días, × 1 ÷ (30 × 1000).
  Cargo periódico: 40,00.

Intereses de mora
  Tasa fija: la de la clase, 24 % anual (tipo de tasa 'Fija').
  Redondeada a 24 % anual (cuatro decimales), ÷ 1200 = 0,02 mensual (seis decimales), sobre el saldo en mora 396.000,00.
  Sin intereses de mora: solo se cobran junto con el cargo periódico sobre el saldo (generación de nómina C), que esta llamada no hizo, así que el valor se multiplica por 0.

Movimientos
  I100 (intereses): 102.828,00
  K100 (abono a capital): 95.172,00
  S100 (cargo periódico): 40,00
)txt"},
};

// Gives each test a payroll file of its own, which holds nothing to explain until the test calls
// make_demo. From there the tests work from outside: they run the built command and look at its
// exit code, standard output and standard error, and touch the database directly only to prepare
// or change data.
class ExplainTest : public ::testing::Test {
 protected:
  PayrollFile db{false};
  // Fills the file through the command's own demo subcommand, then applies the changes a test asks
  // for. It returns nothing because ASSERT_EQ needs a void function to leave; when the demo cannot
  // be made, sql is not run.
  void make_demo(const std::string& sql = "") {
    const Ran demo = duvak({"demo", db.path()});
    ASSERT_EQ(demo.code, 0) << demo.err;
    // The changes come after the demo because they update or extend its rows.
    if (!sql.empty()) db.exec(sql);
  }
};

// Each case is explained in English, Spanish and a marked pseudo-language, and as json in two
// languages, all from the same payroll file. That is possible because explain stores nothing: the
// second run finds the same records as the first. The English and Spanish accounts are compared
// word for word; the pseudo-language shows that no text is written past the catalog.
TEST_F(ExplainTest, EveryBranchInWords) {
  // The loop reads kSpanish at the index of kCases, so a shorter table has to stop the test here,
  // before it is read past its end.
  ASSERT_EQ(kSpanish.size(), kCases.size());
  // The process number keeps test processes that run at the same time from writing into, or
  // removing, each other's folder.
  const std::string pseudo_catalog =
      ::testing::TempDir() + "duvak-pseudo-" + std::to_string(getpid());
  // The pseudo-language catalog is built from the program's own catalog template and wraps what it
  // translates in marks. A word that reaches the output without marks was therefore not looked up
  // in a catalog.
  ASSERT_TRUE(make_pseudo_catalog(pseudo_catalog, DUVAK_CATALOG_TEMPLATE))
      << "the pseudo-language catalog could not be made";
  // The order of steps within a round matters: build the payroll, change it, keep a dump, and only
  // then explain. The pseudo-language folder is made once before the loop, since it depends on no
  // case.
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const ExplainCase& c = kCases[i];
    // A new file for each case, because the changes reach beyond one loan: some rows switch
    // MSP:GenNomina to N, others rename MNDC or LIB. On a shared file such a change would carry
    // over into the cases that follow.
    PayrollFile file(false, c.name);
    ASSERT_EQ(duvak({"demo", file.path()}).code, 0);
    // Applied before the dump is taken, so the dump holds the case's own changes. In cap-ledger
    // this adds a ledger row of 960000 with 10000 excluded: 950000 counts as paid, and of a
    // balance of 1000000 only 50000 is left for capital, although the installment would allow
    // 180000.
    if (*c.sql != '\0') file.exec(c.sql);
    // Kept as text of the whole database, so that any table touched by the run shows up, not only
    // those a settle is known to write.
    const std::string before = file.dump();
    // The base of all the runs in this round; the pseudo-language and json runs copy it and add
    // options at the end, so they explain the same loan and period.
    const std::vector<std::string> args = {"explain", file.path(), "--period",
                                           c.period,  "--loan",    c.loan};
    const Ran ran = duvak(args);
    // Success is expected in rates-fail and ledger-fail too: a statement that fails during the dry
    // run is told in the account's words and does not change the exit code of explain. A settle of
    // the same payroll differs, as the test of the failed ledger row shows.
    EXPECT_EQ(ran.code, 0) << c.name << ": " << ran.err;
    // The rows hold each other's counterpart. For loan 9003 the due date, 31.12.2023 + 31 days, is
    // 31.01.2024 and falls on the control date, so it is due; for 9001, 15.01.2024 + 31 days is
    // 15.02.2024 and it is not; for 9002 only 21 of the 31 days have passed since the loan date,
    // so it is not due either.
    EXPECT_EQ(ran.out, c.text) << c.name;
    // Tracing is forced for the call only: the settings and everything else
    // stay as they were.
    EXPECT_EQ(file.dump(), before) << c.name;

    // Checked before the texts are compared, so tables that have come out of step stop here with
    // two names instead of failing with two long accounts that have nothing to do with each other.
    ASSERT_EQ(kSpanish[i].first, c.name);
    // The same arguments as the English run; only the environment differs, so the language comes
    // from LANG and from nothing on the command line.
    const Ran spanish = duvak(args, "", language({"LANG=es_CO.UTF-8"}));
    EXPECT_EQ(spanish.code, 0) << c.name << ": " << spanish.err;
    // The figures must agree with the English account while their writing differs: 9863.00 there
    // is 9.863,00 here, and the rate 0.0098630137 becomes 0,0098630137. Singular and plural are
    // covered as well: due-date-used-one-point has one point and one-installment-one-day one
    // installment over one day.
    EXPECT_EQ(spanish.out, kSpanish[i].second) << c.name;

    std::vector<std::string> pseudo_args = args;
    // The pseudo-language takes the place of Spanish: --lang es picks the language, and
    // DUVAK_LOCALEDIR in the next statement points the command at the folder made above instead of
    // its usual catalogs.
    pseudo_args.insert(pseudo_args.end(), {"--lang", "es"});
    const Ran pseudo = duvak(pseudo_args, "", language({"DUVAK_LOCALEDIR=" + pseudo_catalog}));
    EXPECT_EQ(pseudo.code, 0) << c.name << ": " << pseudo.err;
    // Shows that the folder was really used and that there was output at all; an empty output
    // would have no unmarked words either.
    EXPECT_TRUE(contains(pseudo.out, "⟦")) << pseudo.out;
    // Comparing with an empty list, rather than asking whether the list is empty, makes a failure
    // print the very words that missed the catalog.
    EXPECT_EQ(unmarked_words(pseudo.out), std::vector<std::string>{}) << pseudo.out;

    // json is for programs: the same in every language.
    std::vector<std::string> json_args = args;
    // Added to the plain arguments and not to the pseudo-language ones, so no --lang is in play
    // and the two json runs differ only in LANG.
    json_args.insert(json_args.end(), {"--format", "json"});
    const Ran json = duvak(json_args, "", language());
    // Compared with the first json run byte for byte, words included, so the sentences inside the
    // json must not follow the reader's language either.
    EXPECT_EQ(duvak(json_args, "", language({"LANG=es_CO.UTF-8"})).out, json.out) << c.name;
  }
  // Removed after the loop, since every case reads the same folder.
  std::filesystem::remove_all(pseudo_catalog);
}

// The language as the standard variables ask for it, with --lang over them;
// whether the Spanish locale is generated does not matter (LOCPATH: a folder
// with it, and one with no locale at all); an unknown language is English,
// without a word on standard error.
TEST_F(ExplainTest, TheLanguageAsTheReaderChoosesIt) {
  // One payroll serves all rows: explain leaves it as it was, and only the language of the heading
  // is of interest.
  make_demo();
  const std::string locales = ::testing::TempDir() + "duvak-locales-" + std::to_string(getpid());
  // Makes two folders for LOCPATH: one with a compiled es_CO.UTF-8 and one left empty. The steps
  // are joined with &&, so the exit code is 0 only when all went well. The quotes keep a temporary
  // path with blanks in one piece, and localedef's own messages are dropped because the exit code
  // says enough.
  const std::string generate = "mkdir -p '" + locales + "/none' '" + locales +
                               "/with' && localedef -i es_CO -f UTF-8 '" + locales +
                               "/with/es_CO.UTF-8' > /dev/null 2>&1";
  // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe): the test's own command
  ASSERT_EQ(std::system(generate.c_str()), 0) << "localedef could not make es_CO.UTF-8";
  // Only the start of the account, enough to tell the languages apart; the whole texts are
  // compared in the test of every branch.
  const std::string english = "Loan 1003, employee E-0103, period 2024-01: settled as a dry run";
  const std::string spanish = "Préstamo 1003, empleado E-0103, periodo 2024-01: liquidado como";
  // The rows follow the order in which the choices count. --lang beats everything; then LANGUAGE,
  // unless the locale is C; then LC_ALL, LC_MESSAGES and LANG. LANGUAGE is a list tried from the
  // left: fr:es reaches Spanish because there is no French, en:es stops at English, and fr alone
  // ends in English without falling back to a Spanish LANG.
  const struct {
    // Variables in NAME=value form, handed to language() to make the command's environment; an
    // empty list asks for no language at all, and the account is then English.
    std::vector<std::string> set;
    // Extra arguments for the end of the command line; used by the rows that let --lang overrule
    // the environment.
    std::vector<std::string> options;
    // Refers to one of the two strings above, which live as long as the table does.
    const std::string& heading;
  } cases[] = {
      {{}, {}, english},
      {{"LANG=es_CO.UTF-8"}, {}, spanish},
      {{"LANG=es"}, {}, spanish},
      {{"LANG=es_CO.UTF-8", "LOCPATH=" + locales + "/with"}, {}, spanish},
      {{"LANG=es_CO.UTF-8", "LOCPATH=" + locales + "/none"}, {}, spanish},
      {{"LC_ALL=es_CO.UTF-8", "LANG=en_US.UTF-8"}, {}, spanish},
      {{"LC_MESSAGES=es_ES.UTF-8", "LANG=en_US.UTF-8"}, {}, spanish},
      {{"LANGUAGE=es", "LANG=en_US.UTF-8"}, {}, spanish},
      {{"LANGUAGE=fr:es", "LANG=de_DE.UTF-8"}, {}, spanish},
      {{"LANGUAGE=en:es", "LANG=es_CO.UTF-8"}, {}, english},
      {{"LANGUAGE=fr", "LANG=es_CO.UTF-8"}, {}, english},
      {{"LANGUAGE=es", "LC_ALL=C"}, {}, english},
      {{"LANG=fr_FR.UTF-8"}, {}, english},
      {{"LANG=es_CO.UTF-8"}, {"--lang", "en"}, english},
      {{"LC_ALL=C"}, {"--lang", "es"}, spanish},
      {{"LOCPATH=" + locales + "/none"}, {"--lang", "es"}, spanish},
  };
  // Each row runs the same command on the same loan, so a heading in the wrong language can come
  // only from the row's variables or options.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"explain", db.path(), "--period", "2024-01", "--loan", "1003"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Ran ran = duvak(args, "", language(c.set));
    // Every row uses the same loan, so a failure can be told apart only by its settings and
    // options; this prints both.
    const std::string said = ::testing::PrintToString(c.set) + ::testing::PrintToString(c.options);
    EXPECT_EQ(ran.code, 0) << said;
    // Holds for the unknown languages and for the locales that are not installed too: falling back
    // to English is not worth a warning, and a missing system locale does not keep Spanish from
    // being shown.
    EXPECT_EQ(ran.err, "") << said;
    // Compares the first bytes of the output. The size is counted in bytes, so the accented letter
    // of the Spanish heading does no harm, and an output shorter than the heading is simply
    // unequal, as substr from 0 never throws.
    EXPECT_EQ(ran.out.substr(0, c.heading.size()), c.heading) << said;
  }
  // The option is stricter than the environment: LANG=fr_FR.UTF-8 quietly gives English, while
  // --lang fr is refused as a usage error with exit code 2.
  const Ran wrong =
      duvak({"explain", db.path(), "--period", "2024-01", "--loan", "1003", "--lang", "fr"}, "",
            language());
  EXPECT_EQ(wrong.code, 2);
  // The message has to name the option that was wrong, so the reader knows which argument to
  // change.
  EXPECT_TRUE(contains(wrong.err, "--lang")) << wrong.err;
  // Both locale folders were used by rows of the table, so they go only after the last run.
  std::filesystem::remove_all(locales);
}

// What programs read never changes with the language: a settle's csv and
// json, the stored rows and trace lines as show and trace print them.
TEST_F(ExplainTest, MachineFormatsInEveryLanguage) {
  // Made once and used for the dry runs, for the real settle of the second payroll and for reading
  // it back.
  const std::vector<std::string> spanish = language({"LANG=es_CO.UTF-8"});
  // A settle that stores its run changes the payroll, so the Spanish one needs a file of its own,
  // made from the same demo data as db.
  PayrollFile other(false, "spanish");
  make_demo();
  ASSERT_EQ(duvak({"demo", other.path()}).code, 0);
  // csv and csv-exact, and json and jsonl, are separate formats, so each is run by itself; passing
  // in one says nothing about the other.
  for (const char* format : {"csv", "csv-exact", "json", "jsonl"}) {
    // A dry run stores nothing, so all eight settles of this loop start from the same records, and
    // db is still unsettled when the real run follows.
    const std::vector<std::string> args = {"settle",    db.path(), "--period", "2024-01",
                                           "--dry-run", "--quiet", "--format", format};
    const Ran in_english = duvak(args, "", language());
    EXPECT_EQ(in_english.code, 0) << in_english.err;
    // The English output serves as the expected text, so the test holds whatever the demo figures
    // are. In Spanish a decimal comma or a translated column name would show up here.
    EXPECT_EQ(duvak(args, "", spanish).out, in_english.out) << format;
  }
  // Now without --dry-run: each file gets its run 1, the first settled in English and the second
  // in Spanish. They are asserted because the comparisons below have nothing to read if either
  // fails.
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}, "", language()).code, 0);
  ASSERT_EQ(duvak({"settle", other.path(), "--period", "2024-01", "--quiet"}, "", spanish).code, 0);
  // show reads the stored deductions and trace the stored trace lines, so between them they cover
  // both kinds of text that a run leaves behind.
  for (const std::vector<std::string>& shown :
       {std::vector<std::string>{"show", "--run", "1", "--format", "csv-exact"},
        std::vector<std::string>{"trace", "--run", "1"}}) {
    std::vector<std::string> args = shown;
    // The file goes right after the subcommand, as in show FILE --run 1; this puts it at index 1,
    // which the second file replaces below.
    args.insert(args.begin() + 1, db.path());
    const Ran stored_in_english = duvak(args, "", language());
    // Only the file is exchanged; the rest of the command stays as it was for the first payroll.
    args[1] = other.path();
    // Both files are read in English here, so a difference would mean that the language had got
    // into what the Spanish settle stored.
    EXPECT_EQ(duvak(args, "", language()).out, stored_in_english.out) << shown.front();
    // Now the reader is Spanish as well. If only this comparison fails, the stored data are the
    // same and the language has crept in while they were printed.
    EXPECT_EQ(duvak(args, "", spanish).out, stored_in_english.out) << shown.front();
  }
}

// A stored run explains a loan from its trace rows when tracing was on, and
// says so when it was not.
TEST_F(ExplainTest, StoredRuns) {
  make_demo();
  // Gives run 1, which all the explain commands below refer to.
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  // Loan 3001 is settled with tracing on in the demo payroll and loan 1003 is not, so one run
  // offers both kinds of account.
  const Ran traced = duvak({"explain", db.path(), "--run", "1", "--loan", "3001"});
  EXPECT_EQ(traced.code, 0) << traced.err;
  // The body is the same as in the case no-interest-concept, which settles this loan afresh; only
  // the heading differs, naming the run in place of the dry run. No interest concept means nothing
  // is taken from the installment, so all of the 150000.00 is capital.
  EXPECT_EQ(traced.out,
            "Loan 3001, employee E-0106, period 2024-01, as run 1 settled it\n"
            "\n"
            "Due\n"
            "  Due: the loan's installments are 30 days apart, as long as the payroll period (30 "
            "days), so one falls due in every period.\n"
            "\n"
            "Installment\n"
            "  Kept: the stored installment 150000.00 (the amortization type does not regenerate "
            "it, and it is positive).\n"
            "\n"
            "Interest\n"
            "  None: the loan class 'CALAMI' has no interest concept.\n"
            "\n"
            "Capital\n"
            "  The installment 150000.00 less the interest 0.00: 150000.00; balance 1350000.00.\n"
            "  Capital: 150000.00.\n"
            "\n"
            "Periodic charge\n"
            "  None: the loan class has no charge concept.\n"
            "\n"
            "Late-payment interest\n"
            "  Fixed rate: the class's 0 % a year (rate type 'Fija').\n"
            "  The late rate is 0: no late-payment interest.\n"
            "\n"
            "Entries\n"
            "  K300 (capital): 150000.00\n");
  // A run without a trace for the loan is an answer and not an error, so the exit code stays 0.
  const Ran untraced = duvak({"explain", db.path(), "--run", "1", "--loan", "1003"});
  EXPECT_EQ(untraced.code, 0) << untraced.err;
  // Only the entries can be shown, and they carry the amounts of the case kept-fixed. The account
  // also gives the reader the command that would show the rest, with this loan's period and number
  // filled in.
  EXPECT_EQ(untraced.out,
            "Loan 1003, employee E-0103, period 2024-01, as run 1 settled it\n"
            "\n"
            "No trace\n"
            "  Tracing was off when run 1 settled this loan, so the run stored none of the figures "
            "behind its deductions; only its entries are shown.\n"
            "  duvak explain --period 2024-01 --loan 1003 settles it again as a dry run with "
            "tracing on.\n"
            "\n"
            "Entries\n"
            "  I100 (interest): 52400.00\n"
            "  K100 (capital): 145600.00\n"
            "  S100 (periodic charge): 3144.00\n"
            "  M100 (late-payment interest): 7920.00\n");

  // Spanish by --lang this time; the stored run itself was settled without any choice of language
  // by the test.
  const Ran untraced_in_spanish =
      duvak({"explain", db.path(), "--run", "1", "--loan", "1003", "--lang", "es"});
  EXPECT_EQ(untraced_in_spanish.code, 0) << untraced_in_spanish.err;
  // The suggested command stays as it is typed, with its options untranslated, while the sentence
  // around it and the amounts follow the language.
  EXPECT_EQ(untraced_in_spanish.out,
            "Préstamo 1003, empleado E-0103, periodo 2024-01, como lo liquidó la corrida 1\n"
            "\n"
            "Sin traza\n"
            "  La traza estaba desactivada cuando la corrida 1 liquidó este préstamo, así que la "
            "corrida no guardó ninguna de las cifras detrás de sus descuentos; solo se muestran "
            "sus movimientos.\n"
            "  duvak explain --period 2024-01 --loan 1003 lo vuelve a liquidar como prueba con la "
            "traza activada.\n"
            "\n"
            "Movimientos\n"
            "  I100 (intereses): 52.400,00\n"
            "  K100 (abono a capital): 145.600,00\n"
            "  S100 (cargo periódico): 3.144,00\n"
            "  M100 (intereses de mora): 7.920,00\n");

  // A period already settled is explained from the record the run started from.
  const Ran again = duvak({"explain", db.path(), "--period", "2024-01", "--loan", "2002"});
  EXPECT_EQ(again.code, 0) << again.err;
  // The added words in the heading say where the figures come from. The accounts of kCases do not
  // have them, since those payrolls hold no run for the period.
  EXPECT_TRUE(contains(again.out, "(from the loan's records as run 1 found them)\n")) << again.out;
  // The same addition in Spanish; the line break at the end shows that nothing follows it in the
  // heading.
  EXPECT_TRUE(contains(
      duvak({"explain", db.path(), "--period", "2024-01", "--loan", "2002", "--lang", "es"}).out,
      "Préstamo 2002, empleado E-0105, periodo 2024-01: liquidado como prueba con la traza "
      "activada; no se guardó nada (a partir de los registros del préstamo como los encontró la "
      "corrida 1)\n"));
  // The same installment as in regenerated-dated, where the loan was explained before any run:
  // 50800000 × 0.01453467 is 738361.2, rounded to 738361. Having been settled in between must not
  // change it.
  EXPECT_TRUE(contains(again.out,
                       "Installment: 50800000.00 × 0.01453467, rounded to a whole amount: "
                       "738361.00."))
      << again.out;

  // A run, a loan or a period that does not exist gives exit code 6.
  EXPECT_EQ(duvak({"explain", db.path(), "--run", "9", "--loan", "1003"}).code, 6);
  EXPECT_EQ(duvak({"explain", db.path(), "--period", "2024-01", "--loan", "nope"}).code, 6);
  EXPECT_EQ(duvak({"explain", db.path(), "--period", "1999-01", "--loan", "1003"}).code, 6);
  // With neither --run nor --period the command does not know what to explain. That is a usage
  // error, 2, and differs from a well-formed question about something that is not there.
  EXPECT_EQ(duvak({"explain", db.path(), "--loan", "1003"}).code, 2);
}

// A closed period is explained from the records its run settled from, not
// from those its close posted (which give the next month's figures): its
// record as the run found it and its balance rows as the close found them.
TEST_F(ExplainTest, AClosedPeriodAsItWasSettled) {
  make_demo();
  ASSERT_EQ(duvak({"settle", db.path(), "--period", "2024-01", "--quiet"}).code, 0);
  // Closed only after its settle has succeeded, as the close posts what that run deducted.
  ASSERT_EQ(duvak({"close", db.path(), "--period", "2024-01"}).code, 0);
  const Ran closed = duvak({"explain", db.path(), "--period", "2024-01", "--loan", "1003"});
  EXPECT_EQ(closed.code, 0) << closed.err;
  // The heading names both facts, the run and the close. For a period settled but still open it
  // ends after the run, as the test of stored runs expects.
  EXPECT_TRUE(contains(closed.out,
                       "Loan 1003, employee E-0103, period 2024-01: settled as a dry run with "
                       "tracing on; nothing was stored (from the loan's records as run 1 found "
                       "them, before the period was closed)\n"))
      << closed.out;
  // The figures of the case kept-fixed, which explains the loan before any settle: interest
  // 2620000 × 0.02 = 52400, capital 198000 − 52400 = 145600, charge 2620000 × 0.0012 = 3144 and
  // late-payment interest 396000 × 0.02 = 7920. A balance already lowered by the posted capital
  // would change the interest and the charge.
  EXPECT_TRUE(contains(closed.out,
                       "Entries\n"
                       "  I100 (interest): 52400.00\n"
                       "  K100 (capital): 145600.00\n"
                       "  S100 (periodic charge): 3144.00\n"
                       "  M100 (late-payment interest): 7920.00\n"))
      << closed.out;
  const Ran in_spanish =
      duvak({"explain", db.path(), "--period", "2024-01", "--loan", "1003", "--lang", "es"});
  // Checked apart from the English heading because the closing words are a text of their own in
  // the catalog.
  EXPECT_TRUE(contains(in_spanish.out,
                       "Préstamo 1003, empleado E-0103, periodo 2024-01: liquidado como prueba "
                       "con la traza activada; no se guardó nada (a partir de los registros del "
                       "préstamo como los encontró la corrida 1, antes de cerrarse el periodo)\n"))
      << in_spanish.out;
  // One amount is enough here: it shows that the Spanish account also rests on the records from
  // before the close.
  EXPECT_TRUE(contains(in_spanish.out, "  I100 (intereses): 52.400,00\n")) << in_spanish.out;

  // A loan with balance rows that the close moved (2001's capital balance).
  const Ran balances =
      duvak({"explain", db.path(), "--period", "2024-01", "--loan", "2001", "--format", "json"});
  // Asserted because the output is parsed below, and an error message is no json.
  ASSERT_EQ(balances.code, 0) << balances.err;
  // The other side of the comparison: what run 1 stored for the loan, read by show without
  // settling anything again.
  const Ran stored = duvak({"show", db.path(), "--run", "1", "--loan", "2001", "--format", "json"});
  ASSERT_EQ(stored.code, 0) << stored.err;
  // The two commands lay out their json differently: explain has one loan and puts its entries at
  // the top, show has a list of loans. entry_pairs brings both to the same form. The expected
  // amounts are not written out, so the check is that the two agree.
  EXPECT_EQ(entry_pairs(Json::parse(balances.out).at("entries")),
            entry_pairs(Json::parse(stored.out).at("loans").at(0).at("entries")));
}

// The ledger rows of a closed period as its close found them, however they
// changed since.
TEST_F(ExplainTest, AClosedPeriodAsItsLedgerWas) {
  make_demo();
  // The steps are in a shared helper that knows neither this fixture nor how the command is
  // started; it is handed one function that runs the command, one that runs sql on the payroll,
  // and the file's path. The second captures this because db belongs to the fixture.
  expect_closed_ledger_explained_as_stored(
      [](const std::vector<std::string>& args) { return duvak(args); },
      [this](const std::string& sql) { db.exec(sql); }, db.path());
}

// Month after month settled and closed, every closed month explains as its
// run stored it, loan by loan.
TEST_F(ExplainTest, EveryClosedMonthAsItsRunStoredIt) {
  // The additional sql prepares the payroll for the months after those the demo brings along.
  make_demo(kThreeMoreMonths);
  // The months are listed in calendar order, as each starts from what the close of the one before
  // it has posted. No sql function is handed over: the helper needs only the command and the file.
  expect_closed_periods_explained_as_stored(
      [](const std::vector<std::string>& args) { return duvak(args); }, db.path(),
      {"2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06"});
}

// Only the row written for a failed ledger statement is one: a loan number
// that holds the row's label (and so do the call's first row and every line
// that shows the number) is no failed statement to settle, explain or the
// report, and a real failure is one warning, once, to each of them.
TEST_F(ExplainTest, OnlyTheFailedLedgerRowIsAFailedStatement) {
  // Contains LIB followed by two blanks, just as the failure text below does. A search for the
  // label anywhere in a row would hit every trace line that shows this loan number.
  const std::string loan = "A LIB  B";
  // The label LIB, two blanks and then the database's own message; it is put together with the
  // words of each command below.
  const std::string failure = "SQL logic error LIB  no such table: LIB";
  // The sentence as explain writes it, in English.
  const std::string said =
      "The ledger statement failed (" + failure + "): no payments were counted.";
  // The whole line of standard error, from the program's name to the line break, so that words
  // added before or after the message are noticed.
  const std::string warned = "duvak: warning: loan " + loan + ": " + failure + "\n";
  // The item as the HTML report lists it.
  const std::string listed =
      "<li>loan " + loan + ": the ledger statement failed: " + failure + "</li>";
  // Copies loan 1003 by way of a temporary table, so that all columns come along without being
  // named, and changes only the loan number and the employee. 1003 itself stays in place. The last
  // statement switches tracing on for the payroll, because without trace rows there would be
  // nothing to mistake for a failure.
  const std::string record =
      "CREATE TEMP TABLE T AS SELECT * FROM MSP WHERE N_PRESTAMO = '1003';"
      "UPDATE T SET N_PRESTAMO = '" +
      loan +
      "', EMPLEADO = 'E-0199';"
      "INSERT INTO MSP SELECT * FROM T;"
      "UPDATE VSV SET Valor = '1' WHERE Nombre = 'MSP:DEBUGDUVAK';";
  // The same loan in both rows; they differ only in whether the ledger table exists, so a
  // difference in the reports can come only from the failed statement.
  const struct {
    const char* name;
    const char* change;
    // 0 when all went well and 9 when the ledger statement failed, although the loan was settled
    // all the same.
    int settled;  // settle's exit code
    bool failed;  // the ledger statement failed
  } cases[] = {
      {"the ledger there", "", 0, false},
      {"the ledger dropped", "DROP TABLE LIB;", 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh payroll for each row, since one of them drops a table and both store a run that the
    // report then asks for as run 1.
    PayrollFile file(false, "-ledger");
    ASSERT_EQ(duvak({"demo", file.path()}).code, 0);
    // The odd loan goes in before the ledger is dropped and in both rows, so that its number is on
    // trial with and without a failure.
    file.exec(record);
    if (*c.change != '\0') file.exec(c.change);
    // Counts how often part occurs in text. The search goes on one character after each hit, so
    // overlapping hits would count too; the texts looked for here do not overlap themselves.
    const auto times = [](const std::string& text, const std::string& part) {
      std::size_t n = 0;
      for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
      return n;
    };
    // The one number that all three commands are held to: no failure, or the single one.
    const std::size_t expected = c.failed ? 1 : 0;

    // Explained before the settle below, so this account comes from a dry run on an unsettled
    // period.
    const Ran explained = duvak({"explain", file.path(), "--period", "2024-01", "--loan", loan});
    EXPECT_EQ(explained.code, 0) << explained.err;
    // Two counts work together. The opening words find every sentence about a failed ledger,
    // whatever its details; the next line counts only the exact sentence. When both give 1, the
    // one sentence there is has the right text.
    EXPECT_EQ(times(explained.out, "The ledger statement failed"), expected) << explained.out;
    EXPECT_EQ(times(explained.out, said), expected) << explained.out;

    // A real run this time, since the report below reads it from the database. --quiet is given as
    // well, and the warning must appear in spite of it.
    const Ran settled =
        duvak({"settle", file.path(), "--period", "2024-01", "--loan", loan, "--quiet"});
    // Unlike explain, which gives 0 for the same payroll, settle passes the failure on in its exit
    // code.
    EXPECT_EQ(settled.code, c.settled) << settled.err;
    // Any warning about any loan counts here, and only the exact line in the next check, so
    // neither a second warning nor a different wording slips through.
    EXPECT_EQ(times(settled.err, "warning: loan"), expected) << settled.err;
    EXPECT_EQ(times(settled.err, warned), expected) << settled.err;

    // Run 1 exists in both rows: a failed ledger statement does not keep the run from being
    // stored.
    const Ran report = duvak({"report", file.path(), "--run", "1"});
    EXPECT_EQ(report.code, 0) << report.err;
    // Every list item that begins with a loan is counted, then the exact item, in the same way as
    // for the other two commands.
    EXPECT_EQ(times(report.out, "<li>loan "), expected) << report.out;
    EXPECT_EQ(times(report.out, listed), expected) << report.out;
  }
}

// json: every figure exact, the words too; the entries with their meaning.
TEST_F(ExplainTest, JsonKeepsExactValues) {
  make_demo();
  const Ran ran =
      duvak({"explain", db.path(), "--period", "2024-01", "--loan", "1001", "--format", "json"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const Json doc = Json::parse(ran.out);
  EXPECT_EQ(doc["loan"], "1001");
  // Null because the loan was settled as a dry run for a period; no stored run is being explained.
  EXPECT_EQ(doc["run"], nullptr);
  // A dry run is always traced, so the parts below have figures to show.
  EXPECT_EQ(doc["traced"], true);
  // Asserted, because the entry at index 2 is read next. The late-payment interest has no entry:
  // in ledger-whole, which changes only this loan's ledger, the overdue balance is not positive
  // either.
  ASSERT_EQ(doc["entries"].size(), 3u);
  EXPECT_EQ(doc["entries"][2]["concept"], "S100");
  EXPECT_EQ(doc["entries"][2]["meaning"], "periodic charge");
  // The product is worked out in floating point on purpose: 9600000 × 0.0012 gives
  // 11519.999999999998 and not 11520, and the command must give that same value. The account in
  // words shows it as 11520.00.
  EXPECT_EQ(doc["entries"][2]["amount"].get<double>(), 9'600'000 * 0.0012);
  // The names are gathered in the order in which they stand, since readers, and the indexes used
  // below, depend on the order as well as on the names.
  std::vector<std::string> parts;
  for (const Json& part : doc["parts"]) parts.push_back(part["part"]);
  // A loan that is due has all of these parts. The positions used further down are 1 for the
  // installment, 2 for the interest, 4 for the charge and 5 for the late-payment interest.
  EXPECT_EQ(parts, (std::vector<std::string>{"due", "installment", "interest", "capital", "charge",
                                             "late_interest", "entries"}));
  const Json& charge = doc["parts"][4];
  // The class's 1.44 % a year divided by 1200, which is already exact at six places.
  EXPECT_EQ(charge["figures"]["wFact"].get<double>(), 0.0012);
  // The sentences within json write the amount with all its digits, whereas the plain account has
  // Charge: 11520.00.
  EXPECT_EQ(charge["text"].back(), "Charge: 11519.999999999998.");
  const Json& installment = doc["parts"][1];
  // The 53 installments that the account in ledger-whole names for this loan; read as a double
  // because the figures are compared as plain numbers.
  EXPECT_EQ(installment["figures"]["n_r_k"].get<double>(), 53);
  // 9600000 × 0.027485366 is about 263859.51, which goes to the whole amount 263860.
  EXPECT_EQ(installment["figures"]["Cuota"].get<double>(), 263860);

  // Rates and factors read rounded in the words and stay exact among the
  // figures.
  const Ran dated =
      duvak({"explain", db.path(), "--period", "2024-01", "--loan", "2002", "--format", "json"});
  // Parsing an error message would throw and hide the reason, so the exit code is asserted first,
  // with standard error in the message.
  ASSERT_EQ(dated.code, 0) << dated.err;
  const Json rates = Json::parse(dated.out);
  const Json& interest = rates["parts"][2];
  // 13 % a year over 30 of 365 days, 0.13 × 30 / 365, with every digit a double holds.
  EXPECT_EQ(interest["figures"]["PrcInt"].get<double>(), 0.010684931506849314);
  // The third sentence of the part, after the balance and the days, shows the same rate cut to
  // eight significant digits: 0.010684932.
  EXPECT_TRUE(contains(interest["text"][2].get<std::string>(), ": 0.010684932 of the balance"))
      << interest["text"];
  const Json& late = rates["parts"][5];
  // The fourth power of 1 ÷ 0.96605, where 0.96605 is 1 − 13.58 ÷ 400. The words give it as
  // 1.1481578; the figure must keep the digits after that, because the later steps of the
  // conversion build on them.
  EXPECT_EQ(late["figures"]["EXPO4"].get<double>(), 1.1481578002317923);
  // The exponent is no whole decimal, so the sentence gives eight digits of it and the fraction
  // beside them, which tells the reader the exact value.
  EXPECT_TRUE(contains(late["text"][1].get<std::string>(), "to the power 0.083333333 (1 ÷ 12)"))
      << late["text"];
}

}  // namespace
}  // namespace duvak::testing
