// The account of the installment step: the stored installment kept, or a
// level installment regenerated.
//
// The generation's line shows the rate, the factor, the principal, the count
// and the installment. Why it was regenerated, what the principal is and how
// the periodic rate came about are told from the records; the year's days of
// that rate are a derived figure (rate_year_days), and so are the
// installments the term leaves (installments_of_term), which a count that is
// not positive is told from.
#include <string>

#include "explain/account.hpp"
#include "explain/derived_figures.hpp"
#include "explain/words.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// Why the installment was regenerated: the amortization type, or no positive
// stored installment.
std::string why_regenerated(const Account& a) {
  const CallContext* records = a.records;
  if (records != nullptr && is_code(text_of(records->mam.GEN_CUOTA), "G")) {
    return fill(a.tr("Regenerated (the amortization type {0} regenerates it every period)"),
                {quoted(text_of(records->mam.Codigo))});
  }
  if (records != nullptr) return a.tr("Regenerated (the loan had no positive stored installment)");
  return a.tr("Regenerated");
}

std::string principal_words(const Account& a, const GenerationLine& g) {
  if (a.records == nullptr) return fill(a.tr("the principal {0}"), {a.money(g.principal)});
  return fill(is_code(a.records->gen_nomina, "C")
                  ? a.tr("the principal {0} (the balance, payroll generation C, with the "
                         "installments paid taken off the count)")
                  : a.tr("the principal {0} (the loan's value)"),
              {a.money(g.principal)});
}

// The periodic rate from the loan's yearly rate, when the records are known.
std::string rate_origin(const Account& a) {
  if (a.records == nullptr) return "";
  const MspRecord& msp = a.records->msp;
  return fill(a.tr(" ({0} % a year over {1} of a {2}-day year, eight places)"),
              {a.words.number(real_text(msp.I)), a.days(std::to_string(msp.Per_I), msp.Per_I),
               std::to_string(rate_year_days(msp))});
}

// Why a count of installments that is not positive leaves no installment:
// the term has run out, or payroll generation C took off more installments
// paid than the term has left (installments_of_term, a derived figure).
std::string no_installments_left(const Account& a, const GenerationLine& g) {
  const CallContext* records = a.records;
  if (records == nullptr) {
    return fill(a.tr("No installments are left to spread the principal over ({0}): the level "
                     "installment comes out {1}, not positive, so no capital is deducted."),
                {a.rounded(g.installments), a.money(g.installment)});
  }
  const MspRecord& msp = records->msp;
  const double left = installments_of_term(msp);
  const std::string term =
      fill(a.tr("the term of {0} less the {1} already run leaves {2} of {3}"),
           {a.days(std::to_string(msp.Plazo), msp.Plazo), std::to_string(msp.Transcurrido),
            a.installments(a.words.number(significant_text(left, kRateDigits)), left),
            a.days(std::to_string(msp.Amortizacion), msp.Amortizacion)});
  if (is_code(records->gen_nomina, "C")) {
    const std::string paid(trim(text_of(msp.CuotasPag)));
    return fill(a.tr("No installments are left to spread the principal over: {0}, and payroll "
                     "generation C takes off the installments paid (MSP:CuotasPag {1}), which "
                     "leaves {2}. The level installment comes out {3}, not positive, so no "
                     "capital is deducted."),
                {term, a.words.number(paid), a.rounded(g.installments), a.money(g.installment)});
  }
  return fill(a.tr("No installments are left to spread the principal over: {0}. The level "
                   "installment comes out {1}, not positive, so no capital is deducted."),
              {term, a.money(g.installment)});
}

void regenerated(const Account& a, const GenerationLine& g, Part& part) {
  add_figure(part, "wInt", g.rate);
  add_figure(part, "factor", g.factor);
  add_figure(part, "Cuota", g.installment);
  add_figure(part, "VlrIni", g.principal);
  add_figure(part, "n_r_k", g.installments);
  part.sentences.push_back(
      fill(a.tr("{0} as a level installment: {1} over {2} at the periodic rate {3}{4}, annuity "
                "factor {5}."),
           {why_regenerated(a), principal_words(a, g),
            a.installments(a.rounded(g.installments), g.installments.number()), a.num(g.rate),
            rate_origin(a), a.rounded(g.factor)}));
  part.sentences.push_back(
      fill(a.tr("Installment: {0} × {1}, rounded to a whole amount: {2}."),
           {a.money(g.principal), a.rounded(g.factor), a.money(g.installment)}));
  if (g.installments.number() <= 0) part.sentences.push_back(no_installments_left(a, g));
}

}  // namespace

Part installment_account(const Account& a) {
  Part part{"installment", a.tr("Installment"), {}, {}};
  const std::optional<GenerationLine>& g = a.trace.generation;
  if (g) {
    regenerated(a, *g, part);
  } else if (const std::optional<InstallmentLine>& i = a.trace.installment) {
    add_figure(part, "Cuota", i->stored);
    part.sentences.push_back(
        fill(a.tr("Kept: the stored installment {0} (the amortization type does not regenerate "
                  "it, and it is positive)."),
             {a.money(i->stored)}));
  }
  if (!a.trace.ledger_failures.empty() && g) {
    part.sentences.push_back(
        fill(a.tr("The ledger statement failed ({0}); the installment does not depend on it."),
             {a.trace.ledger_failures.front()}));
  }
  return part;
}

}  // namespace duvak::explain
