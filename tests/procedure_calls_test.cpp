// Whole calls of the procedure on the in-memory host, from the settings read
// on entry to the closing trace line: every entry, rewrite, clipboard text,
// stop message and trace line that one call leaves behind.
//
// Every figure below is worked out from the deduction rules, not taken from
// a run of the procedure.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/day_number.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

DayNumber date(std::int32_t year, std::int32_t month, std::int32_t day) {
  return day_number(year, month, day);
}

const char kLedgerStatement[] =
    "Select * from LIB  WHERE  LIB.EMPLEADO = 'E77' AND  LIB.N_PRESTAMO = 'P-001'"
    " ORDER BY LIB.FECHA";
const char kRatesStatement[] = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'COP' ORDER BY MNDC.FECHA";

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the ledger's column order
LibRecord ledger_row(double valor, double excluido, const char* marca) {
  LibRecord row{};
  set_text(row.EMPLEADO, "E77");
  set_text(row.N_PRESTAMO, "P-001");
  row.Valor = valor;
  row.Excluido = excluido;
  set_text(row.Marca, marca);
  return row;
}

MndcRecord rate_row(DayNumber fecha, double tasa) {
  MndcRecord row{};
  set_text(row.ORIGEN, "COP");
  row.FECHA = fecha;
  row.Tasa = tasa;
  return row;
}

// A monthly payroll, 1 to 31 March 2024, of a 30-day payroll type; a loan
// of 1,200,000 at 36 % a year with a stored installment of 50,000 paid every
// 30 days, interest "V" every 30 days from 10 January, nothing paid yet.
// "MSP:GenNomina" is left at its default "N"; tracing is on.
void position_loan(MemoryHost& h) {
  h.settings["MSP:DEBUGDUVAK"] = "1";
  MspRecord& msp = h.msp_record;
  set_text(msp.N_PRESTAMO, "P-001");
  set_text(msp.EMPLEADO, "E77");
  msp.Fecha = date(2024, 1, 10);
  msp.F_Ult_Dscto = date(2024, 2, 29);
  msp.F_Ult_Int = date(2024, 1, 10);
  msp.Valor = 1'200'000;
  msp.Cuota = 50'000;
  msp.ACUM_PAG = 0;
  msp.I = 36;
  msp.Per_I = 30;
  msp.Plazo = 450;
  msp.Transcurrido = 0;
  msp.Amortizacion = 30;
  msp.Tasa_Cargo = 2.5;
  set_text(msp.Pag_Interes, "V");
  CmpRecord& cmp = h.cmp_record;
  set_text(cmp.Clase_pre, "CL1");
  set_text(cmp.Cpto_K, "K01");
  set_text(cmp.Cpto_I, "I01");
  set_text(cmp.Cpto_Cargo, "CG");
  set_text(cmp.Cpto_iM, "IM");
  cmp.Ajuste_Sld = 0.4;
  cmp.Tasa_Cargo = 3;
  cmp.Valor_Min = 100'000;
  cmp.Tasa_IM = 24;
  set_text(cmp.TIPINT_IM, "Fija");
  set_text(cmp.MONEDAINTM, "COP");
  h.cpr_record.F_ini = date(2024, 3, 1);
  h.cpr_record.F_Fin = date(2024, 3, 31);
  h.tnm_record.Dias = 30;
  h.tnm_record.Factor = 1;
  h.tnm_record.Base = 30;
  set_text(h.globals.ANO, "2024");
  set_text(h.globals.MES, "03");
  // Each option of the balance query its own figure; any other gives -1.
  h.balances["0,0,-"] = 600'000.4;
  h.balances["0,0,1"] = 500'000;
  h.balance = -1;
}

// The same loan under a "C" payroll generation, in the second half of March
// of a 15-day payroll type with payment control, its installment generated
// anew ("g"), a ledger, and a late-payment rate from the rates table.
void position_four_entry_loan(MemoryHost& h) {
  position_loan(h);
  h.settings["MSP:GenNomina"] = "C";
  h.concept_variables[{"K01", "Msp:CtlPag"}] = "S";
  h.concept_variables[{"I01", "Msp:VerificaPerI"}] = "S";
  h.tnm_record.Dias = 15;
  h.cpr_record.F_ini = date(2024, 3, 16);
  set_text(h.mam_record.GEN_CUOTA, "g");
  h.msp_record.Cuota = 90'000;
  h.msp_record.ACUM_PAG = 250'000;
  h.msp_record.I = 24;
  set_text(h.msp_record.CuotasPag, "3");
  set_text(h.msp_record.Pag_Interes, "A");
  set_text(h.cmp_record.TIPINT_IM, "Moneda");
  h.cmp_record.Tasa_IM = 3;
  h.balances["0,0,0"] = 1'000'000;
  h.balances["6,0,-"] = 900'000;
  h.balances["0,0,-"] = 880'000;
  h.balances["0,0,1"] = 2'000'000;
  // 800,000 + (12,000 - 2,000) = 810,000; the row without a mark is left out.
  h.any_lib_rows = {ledger_row(800'000, 0, "X"), ledger_row(12'000, 2'000, "X"),
                    ledger_row(50'000, 0, "")};
  // February is passed over, the first row of March gives the rate.
  h.mndc_rows[kRatesStatement] = {rate_row(date(2024, 2, 15), 9), rate_row(date(2024, 3, 1), 10),
                                  rate_row(date(2024, 3, 20), 11)};
}

// The trace of the four-entry loan up to and including late-payment line 1.
const std::vector<std::string> kFourEntryTraceToLateLine1 = {
    "",
    "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 90000 Ano 2024 Mes 03 Msp:CtlPag S"
    " MSP:ACUM_PAG 250000",
    // 29 February counts as the 30th commercial day of February, so 30
    // commercial days later is 30 March, on or before 31 March; 31 calendar
    // days lie between 29 February and 31 March, not fewer than 30: due.
    " FPAGAR$ 31.03.2024 FCTCTL$ 31.03.2024 MSPF_Ult_Dscto$ 29.02.2024 MSPAmortizacion$ 30"
    " NVAAMO$ 31 CPR:F_Fin 31.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 1",
    // 450 / 30 = 15 installments less the 3 paid: 12 on the balance of
    // 1,000,000 at 24 x 30 / 36,000 = 0.02; 0.02 x 1.02^12 / (1.02^12 - 1)
    // = 0.0945595966..., and 1,000,000 x that rounds to 94,560.
    "Genera cuota capital  wInt 0.02 factor 0.09455959662295144 MSP:Cuota 94560"
    " MSP:Valor 1200000 VlrIni$ 1000000 n_r_k$ 12",
    " mam:GEN_CUOTA g pRESTAMO P-001 EMPLEADO E77 MSP:Cuota 94560 Ano 2024 Mes 03"
    " CuotaK$ 94560 MSP:Pag_Interes A",
    // The "C" generation switches the verification off: 30 days of the
    // interest period, 900,000 x 0.24 / 360 x 30 = 18,000.
    "Prestamo P-001 empleado E77 SldTtl$ 900000 VlrInt$ 18000 MSP:I 24 PrcInt$ 0.02"
    " MSP:Per_I 30 DiaAno$ 360 DiaInt$ 30 CuotaK$ 94560 MSP:VerificaPerI S",
    // 94,560 - 18,000 = 76,560 before the caps.
    " Capital SldTtl$ 880000 pRESTAMO P-001 VlrInt$ 18000 MSP:Cuota 94560 CuotaK$ 76560"
    " CMP:Cpto_K K01",
    " Mora wiNT 3 CMP:TIPINT_IM Moneda Cmp:Clase_pre CL1",
};

std::vector<std::string> four_entry_trace_then(const std::vector<std::string>& rest) {
  std::vector<std::string> lines = kFourEntryTraceToLateLine1;
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// The entries before the late-payment interest: 18,000 of interest; capital
// 76,560 capped because the ledger's 810,000 exceed 880,000 - 76,560, so
// 880,000 - 810,000 = 70,000; the charge 880,000 x 3 / 1200 = 2,200.
const std::vector<Entry> kFourEntryEntriesBeforeLate = {
    {"I01", 18'000}, {"K01", 70'000}, {"CG", 2'200}};

struct WholeCall {
  const char* name;
  void (*position)(MemoryHost&);
  std::vector<std::string> trace;  // every trace row, trailing blanks removed
  std::vector<Entry> entries;
  std::vector<double> rewritten;  // MSP:Cuota of each rewrite of the loan
  double cuota;                   // MSP:Cuota in the buffer after the call
  DayNumber f_ult_int;            // MSP:F_Ult_Int in the buffer after the call
  std::vector<std::string> clipboard;
  std::vector<std::string> stops;
};

const WholeCall kWholeCalls[] = {
    {"due, all four entries",
     position_four_entry_loan,
     four_entry_trace_then({
         " Mora LOC:TASA 10 CMP:MONEDAINTM COP Cmp:Clase_pre CL1",
         // 10 / 400 = 0.025 payable in advance each quarter: (1 / 0.975)^4 a
         // year, its twelfth root a month, 10.1699764... a year compounded
         // monthly.
         " LOC:TASA 10 EXPO4$ 1.1065767400162794 DivTasa$ 0.025 DivTota$ 0.975"
         " EXPO12$ 1.0084749803491115 Exp$ 0.08333333333333333 wiNT 10.169976418933846",
         // wFact is still the charge's 3 / 1200.
         " Mora  wiNT 10.169976418933846 wFact$ 0.0025 Cmp:Clase_pre CL1 CMP:Cpto_iM IM",
         // 10.17 / 1200 = 0.008475 on 2,000,000 is 16,950.
         " MOra SldTtl$ 2000000 wiNT 10.17 wFact$ 0.008475 Vlr$ 16950 CMP:Cpto_iM IM",
         "",
     }),
     {{"I01", 18'000}, {"K01", 70'000}, {"CG", 2'200}, {"IM", 16'950}},
     {94'560},
     94'560,
     date(2024, 1, 10),
     {},
     {}},

    {"due, with the interest period verified",
     position_loan,
     {
         "",
         "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 50000 Ano 2024 Mes 03 Msp:CtlPag "
         " MSP:ACUM_PAG 0",
         // Installments spaced like the payroll: due without a line.
         " mam:GEN_CUOTA  pRESTAMO P-001 EMPLEADO E77 MSP:Cuota 50000 Ano 2024 Mes 03"
         " CuotaK$ 50000 MSP:Pag_Interes V",
         // 31 days cut to the payroll type's 30.
         "verificaper Prestamo P-001 empleado E77 Saldo 600000.4 MSP:F_Ult_Int 10.01.2024"
         " DiaPrd# 30 MSP:Per_I 30 +  DiasExc# 0  CPR:F_Fin 31.03.2024",
         " Antes de Comparar Prestamo P-001 empleado E77 Ctrin$ 09.02.2024 Ctrfn$ 31.03.2024",
         // Nothing paid: interest from 1 March to the 30th day, 30 March,
         // both ends counted.
         " -- DiaInt$ 30 MSP:F_Ult_Int 01.03.2024 DiaPrd#  30 FchFnlInt$  30.03.2024"
         " CPR:F_ini 01.03.2024 CPR:F_Fin 31.03.2024",
         "",
         // 600,000.4 - 0.4 = 600,000 at 0.36 / 360 x 30 = 0.03 is 18,000; on
         // "V" less (50,000 - 18,000) x 0.03 = 960: 17,040.
         "Prestamo P-001 empleado E77 SldTtl$ 600000 VlrInt$ 17040 MSP:I 36 PrcInt$ 0.03"
         " MSP:Per_I 30 DiaAno$ 360 DiaInt$ 30 CuotaK$ 50000 MSP:VerificaPerI",
         " Capital SldTtl$ 600000.4 pRESTAMO P-001 VlrInt$ 17040 MSP:Cuota 50000 CuotaK$ 32960"
         " CMP:Cpto_K K01",
         " Mora wiNT 24 CMP:TIPINT_IM Fija Cmp:Clase_pre CL1",
         // The day-based charge left no factor and FacPrd 0: no entry.
         " Mora  wiNT 24 wFact$ 0 Cmp:Clase_pre CL1 CMP:Cpto_iM IM",
         " MOra SldTtl$ 500000 wiNT 24 wFact$ 0.02 Vlr$ 0 CMP:Cpto_iM IM",
         "",
     },
     // Capital 50,000 - 17,040 = 32,960; charge 0.025 x 1,200,000 x 30 x 1 /
     // 30,000 = 30.
     {{"I01", 17'040}, {"K01", 32'960}, {"CG", 30}},
     {},
     50'000,
     date(2024, 3, 1),
     {},
     {}},

    {"not due",
     [](MemoryHost& h) {
       position_four_entry_loan(h);
       h.msp_record.F_Ult_Dscto = date(2024, 3, 15);
     },
     {
         "",
         "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 90000 Ano 2024 Mes 03 Msp:CtlPag S"
         " MSP:ACUM_PAG 250000",
         // 15 March + 30 commercial days is 15 April, after 31 March.
         " FPAGAR$ 15.04.2024 FCTCTL$ 31.03.2024 MSPF_Ult_Dscto$ 15.03.2024 MSPAmortizacion$ 30"
         " NVAAMO$ 0 CPR:F_Fin 31.03.2024 DiasExc# 0 0-No se paga, 1-si se paga 0",
         "",
     },
     {},
     {},
     90'000,
     date(2024, 1, 10),
     {},
     {}},

    {"projection, mode P",
     [](MemoryHost& h) {
       position_loan(h);
       set_text(h.globals.STRING, "P");
       h.globals.NUMERO = 10;
       h.globals.VALORES = 100'000;
       set_text(h.mam_record.GEN_CUOTA, "G");
       h.msp_record.I = 24;
       set_text(h.msp_record.Pag_Interes, "A");
       h.concept_variables[{"I01", "Msp:VerificaPerI"}] = "N";
       h.balances["0,0,-"] = 100'000.4;
     },
     {
         "",
         "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 50000 Ano 2024 Mes 03 Msp:CtlPag "
         " MSP:ACUM_PAG 0",
         " PrestamoP-001 n_r_k$ 10 VlrIni$ 100000 ANO 2024 Mes 03",
         // 0.02 x 1.02^10 / (1.02^10 - 1) = 0.1113265278..., on 100,000
         // 11,132.65..., so 11,133.
         "Genera cuota capital  wInt 0.02 factor 0.11132652786531637 MSP:Cuota 11133"
         " MSP:Valor 1200000 VlrIni$ 100000 n_r_k$ 10",
         " mam:GEN_CUOTA G pRESTAMO P-001 EMPLEADO E77 MSP:Cuota 11133 Ano 2024 Mes 03"
         " CuotaK$ 11133 MSP:Pag_Interes A",
         // Outside the "C" generation the balance is still queried and
         // adjusted: 100,000.4 - 0.4 = 100,000 at 2 % is 2,000. The
         // verification is switched off.
         "Prestamo P-001 empleado E77 SldTtl$ 100000 VlrInt$ 2000 MSP:I 24 PrcInt$ 0.02"
         " MSP:Per_I 30 DiaAno$ 360 DiaInt$ 30 CuotaK$ 11133 MSP:VerificaPerI N",
         " Capital SldTtl$ 100000 pRESTAMO P-001 VlrInt$ 2000 MSP:Cuota 11133 CuotaK$ 9133"
         " CMP:Cpto_K K01",
         // No late-payment interest in the mode "P".
         "",
     },
     // The charge tests GLO:VALORES and charges 30 on the loan value.
     {{"I01", 2'000}, {"K01", 9'133}, {"CG", 30}},
     {},
     11'133,
     date(2024, 1, 10),
     {},
     {}},

    {"interest not generated, tracing off",
     [](MemoryHost& h) {
       position_loan(h);
       h.settings["MSP:DEBUGDUVAK"] = "0";
       h.msp_record.F_Ult_Int = date(2024, 3, 15);
     },
     {
         // 15 March + 30 = 14 April, after 31 March.
         "  Intereses No Generados  Prestamo P-001 empleado E77 Ctrin$ 14.04.2024"
         " Mayor que Ctrfn$ 31.03.2024 MSP:F_Ult_Int 15.03.2024  MSP:Per_I 30"
         "  CPR:F_Fin 31.03.2024  DiasExc# 0",
     },
     // The whole installment is capital.
     {{"K01", 50'000}, {"CG", 30}},
     {},
     50'000,
     date(2024, 3, 15),
     {},
     {}},

    {"failed ledger statement, tracing off",
     [](MemoryHost& h) {
       position_loan(h);
       h.settings["MSP:DEBUGDUVAK"] = "0";
       h.msp_record.Cuota = 0;
       set_text(h.msp_record.Pag_Interes, "A");
       h.any_lib_rows = {ledger_row(1'000, 0, "X")};
       h.failing_statements[kLedgerStatement] = {"Error de SQL", "no such table: LIB"};
     },
     // Both scans, of the installment and of the capital step, fail.
     {"Error de SQL LIB  no such table: LIB", "Error de SQL LIB  no such table: LIB"},
     // 15 installments at 36 x 30 / 36,000 = 0.03: 0.03 x 1.03^15 /
     // (1.03^15 - 1) = 0.0837665804..., on 1,200,000 100,519.89..., so
     // 100,520; less 18,000 of interest, capital 82,520.
     {{"I01", 18'000}, {"K01", 82'520}, {"CG", 30}},
     {100'520},
     100'520,
     date(2024, 3, 1),
     {kLedgerStatement, kLedgerStatement},
     {}},

    {"stop at the rates statement, the program ended",
     [](MemoryHost& h) {
       position_four_entry_loan(h);
       h.failing_statements[kRatesStatement] = {"Tabla no encontrada", "no such table: MNDC"};
       h.stop_choice = StopChoice::kEndProgram;
     },
     // Nothing after the stop: no further line, not even the closing one.
     kFourEntryTraceToLateLine1,
     kFourEntryEntriesBeforeLate,
     {94'560},
     94'560,
     date(2024, 1, 10),
     {},
     {"Tabla no encontrada MNDC no such table: MNDC"}},

    {"stop at the rates statement, the user goes on",
     [](MemoryHost& h) {
       position_four_entry_loan(h);
       h.failing_statements[kRatesStatement] = {"Tabla no encontrada", "no such table: MNDC"};
       h.stop_choice = StopChoice::kGoOn;
     },
     four_entry_trace_then({
         " Mora LOC:TASA 0 CMP:MONEDAINTM COP Cmp:Clase_pre CL1",
         " Mora  wiNT 0 wFact$ 0.0025 Cmp:Clase_pre CL1 CMP:Cpto_iM IM",
         "",
     }),
     kFourEntryEntriesBeforeLate,
     {94'560},
     94'560,
     date(2024, 1, 10),
     {},
     {"Tabla no encontrada MNDC no such table: MNDC"}},
};

TEST(ProcedureCalls, EverythingACallLeavesBehind) {
  for (const WholeCall& c : kWholeCalls) {
    SCOPED_TRACE(c.name);
    MemoryHost host;
    c.position(host);
    run_procedure(CppHost(host, host).c_host(), system_heap());

    EXPECT_EQ(host.trace_lines(), c.trace);
    for (const std::string& row : host.rru_rows) EXPECT_EQ(row.size(), 1500u);
    EXPECT_EQ(host.entries, c.entries);
    std::vector<double> rewritten;
    for (const MspRecord& msp : host.rewrites) rewritten.push_back(msp.Cuota);
    EXPECT_EQ(rewritten, c.rewritten);
    EXPECT_EQ(host.msp_record.Cuota, c.cuota);
    EXPECT_EQ(host.msp_record.F_Ult_Int, c.f_ult_int);
    EXPECT_EQ(host.clipboard, c.clipboard);
    EXPECT_EQ(host.stops, c.stops);
  }
}

// The host calls of the four-entry loan, in the order the steps make them.
TEST(ProcedureCalls, HostCallsInOrder) {
  MemoryHost host;
  position_four_entry_loan(host);
  run_procedure(CppHost(host, host).c_host(), system_heap());
  EXPECT_EQ(host.kerv_calls,
            (std::vector<std::string>{
                "LEERVSV(MSP:GenNomina,1,Tipo de Generacion a Nomina,Alfanumerica,N)",
                "LEERVSV(MSP:DEBUGDUVAK,0,Visualiza proceso DUVAK,Numerica,0)",
                "VARCPTGEN(K01,No,No,Msp:DEBUG,0)",
                "VARCPTGEN(K01,No,No,Msp:CtlPag,0)",
                "VARCPTGEN(K01,No,No,Msp:VerificaPag,0)",
                "O_FCHCOMERCIAL(" + std::to_string(date(2024, 2, 29)) + ",30,+)",
                // installment
                "O_SLDMSP(P-001,K01,0,0,0)",
                "FNSQLFMT(E77)",
                "FNSQLFMT(P-001)",
                // interest
                "O_SLDMSP(P-001,K01,6,0,-)",
                "VARCPTGEN(I01,No,No,Msp:VerificaPerI,0)",
                // capital
                "O_SLDMSP(P-001,K01,0,0,-)",
                "FNSQLFMT(E77)",
                "FNSQLFMT(P-001)",
                // charge
                "O_SLDMSP(P-001,K01,0,0,-)",
                // late-payment interest
                "FNSQLFMT(COP)",
                "O_SLDMSP(P-001,K01,0,0,1)",
            }));
  EXPECT_EQ(host.statements,
            (std::vector<std::pair<SqlTable, std::string>>{{SqlTable::kLib, kLedgerStatement},
                                                           {SqlTable::kLib, kLedgerStatement},
                                                           {SqlTable::kMndc, kRatesStatement}}));
}

// The second half of March under payment control: 30 commercial days after
// the last deduction on 29 February is 30 March, after the period's end.
void position_loan_not_due(MemoryHost& h) {
  position_loan(h);
  h.concept_variables[{"K01", "Msp:CtlPag"}] = "S";
  set_text(h.msp_record.TipoDias, "");
  h.tnm_record.Dias = 15;
  h.cpr_record.F_ini = date(2024, 3, 16);
  h.cpr_record.F_Fin = date(2024, 3, 29);
}

// The host calls of a payroll run's call besides the buffers: the settings
// and concept variables on entry, then each step's under its condition.
TEST(ProcedureCalls, PayrollRunHostCallsInOrder) {
  const std::vector<std::string> entry = {
      "LEERVSV(MSP:GenNomina,1,Tipo de Generacion a Nomina,Alfanumerica,N)",
      "LEERVSV(MSP:DEBUGDUVAK,0,Visualiza proceso DUVAK,Numerica,0)",
      "VARCPTGEN(K01,No,No,Msp:DEBUG,0)",
      "VARCPTGEN(K01,No,No,Msp:CtlPag,0)",
      "VARCPTGEN(K01,No,No,Msp:VerificaPag,0)",
  };
  const auto then = [&entry](const std::vector<std::string>& rest) {
    std::vector<std::string> calls = entry;
    calls.insert(calls.end(), rest.begin(), rest.end());
    return calls;
  };
  const std::string next_due = "O_FCHCOMERCIAL(" + std::to_string(date(2024, 2, 29)) + ",30,+)";
  const struct {
    const char* name;
    void (*position)(MemoryHost&);
    std::vector<std::string> calls;
    std::size_t statements;  // ledger statements
    std::size_t entries;
  } cases[] = {
      {"installments as long as the payroll period: due without payment control", position_loan,
       then({"O_SLDMSP(P-001,K01,0,0,-)",  // interest
             "VARCPTGEN(I01,No,No,Msp:VerificaPerI,0)",
             "O_SLDMSP(P-001,K01,0,0,-)",  // capital
             "FNSQLFMT(E77)", "FNSQLFMT(P-001)",
             "O_SLDMSP(P-001,K01,0,0,-)",    // charge
             "O_SLDMSP(P-001,K01,0,0,1)"}),  // late interest at the fixed rate, no entry
       1, 3},
      {"payment control, not due: nothing after the next due date", position_loan_not_due,
       then({next_due}), 0, 0},
      {"payment control, calendar days: no commercial date",
       [](MemoryHost& h) {
         position_loan_not_due(h);
         set_text(h.msp_record.TipoDias, "j");
       },
       entry, 0, 0},
      {"payment control, installments as long as the payroll period: always due",
       [](MemoryHost& h) {
         position_loan_not_due(h);
         h.tnm_record.Dias = 30;
         set_text(h.msp_record.Pag_Interes, "");
         h.msp_record.Tasa_Cargo = 0;
         h.cmp_record.Tasa_IM = 0;
       },
       then({"O_SLDMSP(P-001,K01,0,0,-)", "FNSQLFMT(E77)", "FNSQLFMT(P-001)"}), 1, 1},
      {"the installment generated: its ledger statement first, no balance of its own",
       [](MemoryHost& h) {
         position_loan(h);
         set_text(h.mam_record.GEN_CUOTA, "G");
       },
       then({"FNSQLFMT(E77)", "FNSQLFMT(P-001)",  // installment
             "O_SLDMSP(P-001,K01,0,0,-)", "VARCPTGEN(I01,No,No,Msp:VerificaPerI,0)",
             "O_SLDMSP(P-001,K01,0,0,-)", "FNSQLFMT(E77)", "FNSQLFMT(P-001)",
             "O_SLDMSP(P-001,K01,0,0,-)", "O_SLDMSP(P-001,K01,0,0,1)"}),
       2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHost host;
    c.position(host);
    run_procedure(CppHost(host, host).c_host(), system_heap());
    EXPECT_EQ(host.kerv_calls, c.calls);
    EXPECT_EQ(host.statements.size(), c.statements);
    EXPECT_EQ(host.entries.size(), c.entries);
  }
}

}  // namespace
}  // namespace duvak::testing
