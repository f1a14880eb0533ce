// The account of the capital step: the installment less the interest, capped
// by the balance and by the ledger's payments.
//
// The capital line shows the balance, the interest and the capital part
// before its caps; the entry shows the capital deducted. Two figures are
// derived: the capital part within the balance (capital_within_balance), and
// what the ledger's payments came to when they capped it (ledger_payments,
// shown as Abonos). Where they took the whole capital part, no entry shows
// what they came to, and the ledger as the records were read tells it.
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "explain/words.hpp"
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
    part.sentences.push_back(
        fill(a.tr("The ledger statement failed ({0}): no payments were counted."), {failure}));
  }
  if (e != nullptr && e->amount < capital) {
    const double payments = ledger_payments(balance, e->amount);
    part.sentences.push_back(
        fill(a.tr("Capped by the ledger's payments: the ledger records {0} paid, so the capital "
                  "part plus the payments stays within the balance: {1}."),
             {a.money(payments), a.money(e->amount)}));
    add_figure(part, "Abonos", payments);
  } else if (e == nullptr && capital > 0) {
    // The payments reach the balance: no entry tells what they came to, the
    // ledger as the records were read does.
    const CallContext* records = a.records;
    if (records != nullptr && records->ledger_payments && *records->ledger_payments >= balance) {
      part.sentences.push_back(
          fill(a.tr("Capped by the ledger's payments: the ledger records {0} paid, which reaches "
                    "the balance of {1}, so no capital is left to deduct."),
               {a.money(*records->ledger_payments), a.money(balance)}));
      add_figure(part, "Abonos", *records->ledger_payments);
    } else {
      part.sentences.push_back(
          fill(a.tr("Capped by the ledger's payments: they reach the balance of {0}, so no "
                    "capital is left to deduct."),
               {a.money(balance)}));
    }
  }
}

}  // namespace

Part capital_account(const Account& a) {
  Part part{"capital", a.tr("Capital"), {}, {}};
  if (!a.trace.capital) return part;
  const CapitalLine& c = *a.trace.capital;
  add_figure(part, "SldTtl", c.balance);
  add_figure(part, "CuotaK", c.capital_part);
  const double balance = c.balance.number();
  const double before = c.capital_part.number();
  // The installment as the interest step may have lowered it.
  const Shown& installment = a.trace.interest ? a.trace.interest->installment : c.stored;
  part.sentences.push_back(
      fill(a.tr("The installment {0} less the interest {1}: {2}; balance {3}."),
           {a.money(installment), a.money(c.interest), a.money(before), a.money(balance)}));
  const double capital = capital_within_balance(before, balance);
  if (balance < before)
    part.sentences.push_back(fill(a.tr("Capped by the balance: {0}."), {a.money(balance)}));
  if (is_blank(c.capital_concept.text)) {
    part.sentences.push_back(a.tr("No capital entry: the loan class has no capital concept."));
    return part;
  }
  const ResultRow* e = capital_entry(a, c);
  ledger_caps(a, balance, capital, e, part);
  if (e != nullptr) {
    part.sentences.push_back(fill(a.tr("Capital: {0}."), {a.money(e->amount)}));
  } else if (capital <= 0) {
    part.sentences.push_back(
        balance <= 0 ? a.tr("No capital entry: the balance is not positive.")
        : installment.number() <= 0
            ? fill(a.tr("No capital entry: the installment {0} is not positive."),
                   {a.money(installment)})
            : a.tr("No capital entry: the interest takes up the whole installment."));
  }
  return part;
}

}  // namespace duvak::explain
