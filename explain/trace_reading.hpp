// Reading a call's trace lines back: each line the procedure writes is
// recognised by its opening label and split at its labels into the values it
// shows, each a member named for what it is (the procedure's own name beside
// it). Nothing else reads a trace line's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/day_number.hpp"

namespace duvak::explain {

// A value as a trace line writes it: reals in their shortest digits, longs,
// dates dd.mm.yyyy, texts as they are.
struct Shown {
  std::string text;
  // The value shown as a real or a long; 0 for anything else.
  double number() const;
  // The date shown (dd.mm.yyyy) as a day number; 0 for anything else.
  DayNumber date() const;
};

// The due-period check.
struct DueLine {
  Shown falls_due;       // FPAGAR: the day the next installment falls due
  Shown control_date;    // FCTCTL: the period's control date
  Shown last_deduction;  // MSPF_Ult_Dscto: the last deduction, or the loan date
  Shown interval;        // MSPAmortizacion: the days between installments
  Shown days_since;      // NVAAMO: the days from the last deduction to the control date
  Shown period_end;      // CPR:F_Fin
  Shown february_days;   // DiasExc: the days February is counted longer, to 30
  Shown pays;            // SePaga: 1 when the installment is due
};

// The installment step.
struct InstallmentLine {
  Shown regenerates;    // mam:GEN_CUOTA
  Shown loan;           // pRESTAMO
  Shown employee;       // EMPLEADO
  Shown stored;         // MSP:Cuota: the stored installment
  Shown year;           // Ano
  Shown month;          // Mes
  Shown installment;    // CuotaK: the installment of the call
  Shown pays_interest;  // MSP:Pag_Interes
};

// A generated installment.
struct GenerationLine {
  Shown rate;          // wInt: the periodic rate
  Shown factor;        // factor: the annuity factor
  Shown installment;   // MSP:Cuota: the installment generated
  Shown value;         // MSP:Valor
  Shown principal;     // VlrIni
  Shown installments;  // n_r_k: the installments left
};

// The interest period verification's first line.
struct VerificationLine {
  Shown loan;             // Prestamo
  Shown employee;         // empleado
  Shown balance;          // Saldo: the balance before the class's adjustment
  Shown last_interest;    // MSP:F_Ult_Int
  Shown period_days;      // DiaPrd: the days of the payroll period
  Shown interest_period;  // MSP:Per_I
  Shown february_days;    // DiasExc
  Shown period_end;       // CPR:F_Fin
};

// The verification's control dates.
struct ControlLine {
  Shown loan;      // Prestamo
  Shown employee;  // empleado
  Shown from;      // Ctrin
  Shown to;        // Ctrfn
};

// Interest not generated (written whatever the trace switch).
struct NotGeneratedLine {
  Shown loan;             // Prestamo
  Shown employee;         // empleado
  Shown complete_on;      // Ctrin: the day the interest period is complete
  Shown control_date;     // Ctrfn: the period's control date
  Shown last_interest;    // MSP:F_Ult_Int
  Shown interest_period;  // MSP:Per_I
  Shown period_end;       // CPR:F_Fin
  Shown february_days;    // DiasExc
};

// The days of interest.
struct InterestDaysLine {
  Shown days;           // DiaInt
  Shown last_interest;  // MSP:F_Ult_Int: the first day of interest
  Shown period_days;    // DiaPrd
  Shown interest_end;   // FchFnlInt: the last day of interest
  Shown period_start;   // CPR:F_ini
  Shown period_end;     // CPR:F_Fin
};

// The interest computation.
struct InterestLine {
  Shown loan;             // Prestamo
  Shown employee;         // empleado
  Shown balance;          // SldTtl
  Shown amount;           // VlrInt: the interest
  Shown yearly_rate;      // MSP:I: percent a year
  Shown rate_part;        // PrcInt: the part of the balance the interest is
  Shown interest_period;  // MSP:Per_I
  Shown year_days;        // DiaAno
  Shown days;             // DiaInt
  Shown installment;      // CuotaK: the installment, as the interest may have lowered it
  Shown verifies;         // MSP:VerificaPerI
};

// The capital step.
struct CapitalLine {
  Shown balance;          // SldTtl
  Shown loan;             // pRESTAMO
  Shown interest;         // VlrInt
  Shown stored;           // MSP:Cuota
  Shown capital_part;     // CuotaK: the installment less the interest
  Shown capital_concept;  // CMP:Cpto_K
};

// Late-payment rate, line 1: the class's fixed rate and the rate type.
struct LateFixedLine {
  Shown rate;        // wiNT
  Shown rate_type;   // CMP:TIPINT_IM
  Shown loan_class;  // Cmp:Clase_pre
};

// Line 2: the dated rate found.
struct LateFoundLine {
  Shown rate;        // LOC:TASA
  Shown origin;      // CMP:MONEDAINTM
  Shown loan_class;  // Cmp:Clase_pre
};

// Line 3: the dated rate converted to monthly compounding.
struct LateConvertedLine {
  Shown rate;          // LOC:TASA
  Shown fourth_power;  // EXPO4$: (1 ÷ DivTota)^4
  Shown quarter_rate;  // DivTasa$
  Shown discount;      // DivTota$: 1 − rate ÷ 400
  Shown twelfth_root;  // EXPO12$: EXPO4 to the power Exp
  Shown exponent;      // Exp$: 1 ÷ 12
  Shown yearly_rate;   // wiNT: the rate converted, percent a year
};

// Line 4: the rate determined, and the charge's monthly factor.
struct LateRateLine {
  Shown rate;          // wiNT
  Shown factor;        // wFact$
  Shown loan_class;    // Cmp:Clase_pre
  Shown late_concept;  // CMP:Cpto_iM
};

// Line 5: the overdue balance, the rounded rate, its monthly factor, the amount.
struct LateAmountLine {
  Shown balance;       // SldTtl$
  Shown rate;          // wiNT
  Shown factor;        // wFact$
  Shown amount;        // Vlr$
  Shown late_concept;  // CMP:Cpto_iM
};

// A call's trace lines read back: of each kind the first line, if any.
struct TraceReading {
  std::optional<DueLine> due;
  std::optional<InstallmentLine> installment;
  std::optional<GenerationLine> generation;
  std::optional<VerificationLine> verification;
  std::optional<ControlLine> control;
  std::optional<NotGeneratedLine> not_generated;
  std::optional<InterestDaysLine> interest_days;
  std::optional<InterestLine> interest;
  std::optional<CapitalLine> capital;
  std::optional<LateFixedLine> late_fixed;
  std::optional<LateFoundLine> late_found;
  std::optional<LateConvertedLine> late_converted;
  std::optional<LateRateLine> late_rate;
  std::optional<LateAmountLine> late_amount;
  // Each failed ledger statement's row, trailing blanks removed.
  std::vector<std::string> ledger_failures;
};

// The rows read back; a row that is none of the lines above (a blank line,
// the call's opening row, a line no account reads) is left out.
TraceReading read_trace(const std::vector<std::string>& rows);

}  // namespace duvak::explain
