// The account of the installment step: the stored installment kept, or a
// level installment regenerated.
//
// The generation's line shows the rate, the factor, the principal, the count
// and the installment. Why it was regenerated, what the principal is and how
// the periodic rate came about are told from the records; the year's days of
// that rate are a derived figure (rate_year_days).
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// Why the installment was regenerated: the amortization type, or no positive
// stored installment.
std::string why_regenerated(const CallContext* records) {
  std::string why = "Regenerated";
  if (records != nullptr && is_code(text_of(records->mam.GEN_CUOTA), "G")) {
    why += " (the amortization type " + quoted(text_of(records->mam.Codigo)) +
           " regenerates it every period)";
  } else if (records != nullptr) {
    why += " (the loan had no positive stored installment)";
  }
  return why;
}

std::string principal_words(const Account& a, const GenerationLine& g) {
  std::string principal = "the principal " + a.money(g.principal);
  if (a.records != nullptr) {
    principal += is_code(a.records->gen_nomina, "C")
                     ? " (the balance, payroll generation C, with the installments paid "
                       "taken off the count)"
                     : " (the loan's value)";
  }
  return principal;
}

// The periodic rate from the loan's yearly rate, when the records are known.
std::string rate_origin(const CallContext* records) {
  if (records == nullptr) return "";
  const MspRecord& msp = records->msp;
  return " (" + real_text(msp.I) + " % a year over " + std::to_string(msp.Per_I) + " days of a " +
         std::to_string(rate_year_days(msp)) + "-day year, eight places)";
}

void regenerated(const Account& a, const GenerationLine& g, Part& part) {
  add_figure(part, "wInt", g.rate);
  add_figure(part, "factor", g.factor);
  add_figure(part, "Cuota", g.installment);
  add_figure(part, "VlrIni", g.principal);
  add_figure(part, "n_r_k", g.installments);
  part.sentences.push_back(
      why_regenerated(a.records) + " as a level installment: " + principal_words(a, g) + " over " +
      g.installments.text + " installments at the periodic rate " + g.rate.text +
      rate_origin(a.records) + ", annuity factor " + g.factor.text + ".");
  part.sentences.push_back("Installment: " + a.money(g.principal) + " × " + g.factor.text +
                           ", rounded to a whole amount: " + a.money(g.installment) + ".");
}

}  // namespace

Part installment_account(const Account& a) {
  Part part{"installment", "Installment", {}, {}};
  const std::optional<GenerationLine>& g = a.trace.generation;
  if (g) {
    regenerated(a, *g, part);
  } else if (const std::optional<InstallmentLine>& i = a.trace.installment) {
    add_figure(part, "Cuota", i->stored);
    part.sentences.push_back(
        "Kept: the stored installment " + a.money(i->stored) +
        " (the amortization type does not regenerate it, and it is positive).");
  }
  if (!a.trace.ledger_failures.empty() && g) {
    part.sentences.push_back("The ledger statement failed (" + a.trace.ledger_failures.front() +
                             "); the installment does not depend on it.");
  }
  return part;
}

}  // namespace duvak::explain
