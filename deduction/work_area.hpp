// The per-call state of the procedure: the work area, the procedure variables
// and the SQL text buffer, shared by every step of one call.
//
// Everything here is created on entry and discarded on exit; nothing survives
// from one call to the next. The work area and the text buffer come from the
// heap and start zeroed and empty. Each field is computed by the step named
// first beside it and read by the others.
#pragma once

#include <cstdint>

#include "deduction/host_calls.hpp"
#include "support/text.hpp"

namespace duvak {

// 31 reals and 4 longs, every one 0 on entry.
struct WorkArea {
  double CuotaK;  // installment of the period, then its capital part: installment, interest, main
                  // routine, capital
  double VlrInt;  // interest of the period: interest
  double MSPF_Ult_Dscto;   // last deduction, or the loan date: due period
  double MSPAmortizacion;  // days between installments: due period
  std::int32_t
      DiasExc;    // days added to a period that ends late in February: due period, verification
  double FCTCTL;  // control date: due period
  double FPAGAR;  // next due date: due period
  double NVAAMO;  // days from MSPF_Ult_Dscto to FCTCTL: due period
  std::int32_t GeneraCuota;    // 1 when the installment is generated: installment
  double BaseDias;             // 360 or 365: installment
  double n_r_k;                // installments still to pay: installment
  double VlrIni;               // principal of the annuity: installment
  double Abonos;               // payments in the ledger: ledger scan, for installment and capital
  double SldTtl;               // balance: interest, capital, charge, late interest
  double SaldoBruto;           // balance before the adjustment: interest
  double DiaInt;               // days of interest: interest, verification
  std::int32_t IntNoGenerado;  // 1 when no interest is generated: verification
  double DiaAno;               // days of the year for interest: interest
  double PrcInt;               // fraction of the balance due as interest: interest
  std::int32_t DiaPrd;         // days of the payroll period: verification, charge
  double Ctrin;                // the current interest period is complete: verification
  double Ctrfn;                // end of the period for the control: verification
  double FchFnlInt;            // last day of interest: verification
  double VlrCargo;             // periodic charge: charge
  double FacPrd;               // multiplier of the charge: charge, late interest
  double wFact;                // rate factor: charge, late interest
  double VlrMora;              // late-payment interest: late interest
  double Vlr;                  // late-payment interest value: late interest
  double PeriodoNomina;        // yyyymm of the payroll period: late interest
  double PeriodoTasa;          // yyyymm of a rate row: late interest
  double DivTasa;              // base rate / 400: late interest
  double DivTota;              // 1 - DivTasa: late interest
  double EXPO4;                // (1 / DivTota) ^ 4: late interest
  double Exp;                  // 1 / 12: late interest
  double EXPO12;               // EXPO4 ^ Exp: late interest
};

inline constexpr std::size_t kSqlTextCapacity = 10040;
using SqlText = CText<kSqlTextCapacity>;

// One call of the procedure: the host it works on and its state.
struct Call {
  Call(const HostCalls& host_in, WorkArea& wa_in, SqlText& sql_in)
      : host(host_in), wa(wa_in), SqlTexto(sql_in) {}

  const HostCalls& host;  // the bound host's data and utility libraries
  WorkArea& wa;
  SqlText& SqlTexto;  // the SQL statement being built: ledger scan, late interest

  double wInt = 0;          // periodic rate: installment; late-payment rate: late interest
  double LOC_TASA = 0;      // late-payment base rate: late interest
  std::uint8_t Traza = 0;   // trace lines are written while not 0
  FixedText<1> Modo;        // run mode, "P" for a projection
  double factor = 0;        // annuity factor: installment
  FixedText<4> GenNomina;   // kind of payroll generation, "C" or other
  CText<5> VerificaPerI;    // concept variable "Msp:VerificaPerI": verification
  std::uint8_t SePaga = 0;  // 1 when the installment is due: due period
  CText<5> CtlPag;          // concept variable "Msp:CtlPag"; the due-period check may set "S"
  CText<5> VerificaPag;     // concept variable "Msp:VerificaPag": main routine

  // Set when the user chose to end the program at a stop message: every
  // remaining step and trace line is skipped and the call returns.
  bool program_ended = false;

  // Modo, trailing blanks removed and upper-cased, is "P" (a lower-case p too).
  bool mode_p() const { return is_code(Modo.view(), "P"); }
  // GenNomina, trailing blanks removed and upper-cased, is "C".
  bool gen_nomina_c() const { return is_code(GenNomina.view(), "C"); }
};

// Appends an entry to the result queue GLO:TAB_N through its buffer; the
// concept code keeps at most four characters.
inline void append_entry(Call& call, std::string_view concept_code, double amount) {
  ResultEntry& entry = call.host.glo().TAB_N;
  set_text(entry.Concepto, concept_code);
  entry.Valor = amount;
  call.host.add_tab_n();
}

}  // namespace duvak
