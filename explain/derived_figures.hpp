// The figures an account needs that no trace line shows, each worked out
// here, in one place, by the rule the procedure applies to the values the
// trace and the records show. Every other figure of an account is the
// procedure's own, as its trace lines show it or as it reached the result
// queue.
#pragma once

#include <cstdint>

#include "host/records.hpp"
#include "support/day_number.hpp"

namespace duvak::explain {

// Due: the installments are as far apart as the payroll period is long
// (MSP:Amortizacion days, TNM.Dias), so one falls due in every period and the
// procedure compares no dates.
bool due_every_period(const MspRecord& msp, const TnmRecord& tnm);

// Due: the day the next installment falls due by the loan's record, the one
// the check compares with the control date: the last deduction as stored
// (MSP:F_Ult_Dscto) and the installment interval after it, in calendar days
// for a loan counting them (MSP:TipoDias J), else in the commercial reckoning
// of the reference host. (Once the installment is due the check shows the
// control date in its place.)
DayNumber next_due_date(const MspRecord& msp);

// Installment: the days of the year the periodic rate uses: 365 for a loan
// counting calendar days (MSP:TipoDias J), else 360.
int rate_year_days(const MspRecord& msp);

// Installment: the installments the term leaves, before payroll generation
// C takes the installments paid off: (MSP:Plazo − MSP:Transcurrido) ÷
// MSP:Amortizacion, not rounded, and 1 where that is 0.
double installments_of_term(const MspRecord& msp);

// Interest: the interest of the whole period on the balance, before interest
// on the installment takes off the capital part's own: SldTtl × PrcInt, to a
// whole amount, never below 0.
double period_interest(double balance, double rate_part);

// Interest: whether the days of interest counted both ends, from the last
// interest day to the last day of interest; they do until something is paid
// up.
bool both_ends_counted(double days, DayNumber first, DayNumber last);

// Capital: the capital part of the installment capped by the balance, before
// the ledger's payments cap it.
double capital_within_balance(double capital_part, double balance);

// Capital: what the ledger's payments came to when they capped the capital
// entry, so that the entry plus the payments is the balance.
double ledger_payments(double balance, double capital_entry);

// Charge on the balance: the monthly factor of the class's yearly rate when
// no line shows it: CMP:Tasa_Cargo ÷ 1200, to six places.
double monthly_charge_factor(double class_rate);

// Charge by days: the days of the payroll period when no line shows them:
// CPR:F_Fin − CPR:F_ini + 1, at most the payroll type's TNM.Dias.
std::int32_t charge_days(const CprRecord& cpr, const TnmRecord& tnm);

}  // namespace duvak::explain
