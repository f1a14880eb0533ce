// The account of the capital step: the installment less the interest, capped
// by the balance and by the ledger's payments.
//
// The capital line shows the balance, the interest and the capital part
// before its caps; the entry shows the capital deducted. Two figures are
// derived: the capital part within the balance (capital_within_balance), and
// what the ledger's payments came to when they capped it (ledger_payments,
// shown as Abonos).
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// The capital entry: the last entry of the capital concept, if any.
const ResultRow* capital_entry(const Account& a, const CapitalLine& c) {
  const ResultRow* found = nullptr;
  for (const ResultRow& r : a.call.entries) {
    if (r.concept_code == trim_right(c.capital_concept.text)) found = &r;
  }
  return found;
}

// What the ledger did to the capital part (within the balance).
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the one call names both
void ledger_caps(const Account& a, double balance, double capital, const ResultRow* e, Part& part) {
  for (const std::string& failure : a.trace.ledger_failures) {
    part.sentences.push_back("The ledger statement failed (" + failure +
                             "): no payments were counted.");
  }
  if (e != nullptr && e->amount < capital) {
    const double payments = ledger_payments(balance, e->amount);
    part.sentences.push_back("Capped by the ledger's payments: the ledger records " +
                             a.money(payments) +
                             " paid, so the capital part plus the payments stays within the "
                             "balance: " +
                             a.money(e->amount) + ".");
    add_figure(part, "Abonos", payments);
  } else if (e == nullptr && capital > 0) {
    part.sentences.push_back("Capped by the ledger's payments: they reach the balance of " +
                             a.money(balance) + ", so no capital is left to deduct.");
  }
}

}  // namespace

Part capital_account(const Account& a) {
  Part part{"capital", "Capital", {}, {}};
  if (!a.trace.capital) return part;
  const CapitalLine& c = *a.trace.capital;
  add_figure(part, "SldTtl", c.balance);
  add_figure(part, "CuotaK", c.capital_part);
  const double balance = c.balance.number();
  const double before = c.capital_part.number();
  // The installment as the interest step may have lowered it.
  const Shown& installment = a.trace.interest ? a.trace.interest->installment : c.stored;
  part.sentences.push_back("The installment " + a.money(installment) + " less the interest " +
                           a.money(c.interest) + ": " + a.money(before) + "; balance " +
                           a.money(balance) + ".");
  const double capital = capital_within_balance(before, balance);
  if (balance < before)
    part.sentences.push_back("Capped by the balance: " + a.money(balance) + ".");
  if (is_blank(c.capital_concept.text)) {
    part.sentences.push_back("No capital entry: the loan class has no capital concept.");
    return part;
  }
  const ResultRow* e = capital_entry(a, c);
  ledger_caps(a, balance, capital, e, part);
  if (e != nullptr) {
    part.sentences.push_back("Capital: " + a.money(e->amount) + ".");
  } else if (capital <= 0) {
    part.sentences.push_back("No capital entry: " +
                             std::string(balance <= 0
                                             ? "the balance is not positive."
                                             : "the interest takes up the whole installment."));
  }
  return part;
}

}  // namespace duvak::explain
