// The steps of the procedure. Each works on one call's state and its host
// and returns nothing; a step ends early by returning.
#pragma once

#include "deduction/work_area.hpp"

namespace duvak {

// Whether the installment falls due in this payroll period: sets SePaga.
void due_period_check(Call& call);

// Adds the qualifying rows of the loan's payments ledger to Abonos. The
// caller sets Abonos to 0 first.
void payments_scan(Call& call);

// Fixes the installment of the call in CuotaK, generating it anew when the
// amortization type asks for it or the stored one is not positive.
void installment_step(Call& call);

// The interest of the period: VlrInt and the interest entry; may lower CuotaK.
void interest_step(Call& call);

// Whether the loan's interest period has ended by the end of the payroll
// period, and over how many days interest is due: IntNoGenerado and DiaInt.
void interest_period_verification(Call& call);

// The capital part of the installment, capped by the balance and the ledger's
// payments, and its entry.
void capital_step(Call& call);

// The periodic charge and its entry; its "C" branch sets FacPrd and wFact.
void charge_step(Call& call);

// The late-payment interest and its entry.
void late_interest_step(Call& call);

}  // namespace duvak
