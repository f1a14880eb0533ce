/*
 * Turns the record of one settlement call into titled parts made of sentences and named figures.
 * The Writer first sorts the trace rows into typed lines, and write() then asks each step of the
 * settlement for its part. The due step comes first, because a loan that is not due gets only that
 * part and its entries. Steps take their numbers mainly from the trace and use the loan's records,
 * when the call has them, to say why a rule applied. explanation_text() finally joins the parts
 * into plain text.
 */
#include "explain/explanation.hpp"

#include <cmath>

#include "explain/trace_reading.hpp"
#include "support/day_number.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

using K = TraceLineKind;

// dd.mm.yyyy as a day number; 0 for anything else.
DayNumber shown_date(const std::string& text) {
  // Only the exact shape is taken, so the fixed positions below are always inside the text.
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return 0;
  const auto digits = [&](std::size_t from, std::size_t count) {
    std::int32_t n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      // -1 makes the range test below fail, so a letter anywhere in a number leads to 0.
      if (text[i] < '0' || text[i] > '9') return -1;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  const std::int32_t day = digits(0, 2), month = digits(3, 2), year = digits(6, 4);
  if (day < 1 || month < 1 || month > 12 || year < 1) return 0;
  return day_number(month, day, year);
}

// Trailing blanks are cut off because the record fields carry them as filling.
std::string quoted(std::string_view text) { return "'" + std::string(trim_right(text)) + "'"; }

// Lives for one explanation and keeps a reference to the call, which must outlast it. The parts
// are const and only read what the constructor prepared.
class Writer {
 public:
  Writer(const CallRecord& call, int decimals) : call_(call), decimals_(decimals) {
    for (const std::string& row : call.trace) {
      // A row that parses becomes a typed line. Of the others, only those that mention LIB are
      // kept, as the texts of failed ledger statements; the rest are dropped.
      if (auto line = read_trace_line(row)) {
        lines_.push_back(std::move(*line));
      } else if (row.find(" LIB  ") != std::string::npos && !is_blank(row)) {
        ledger_failures_.emplace_back(trim_right(row));
      }
    }
    // Stays null when the call has no records. Each part must test it before use and then falls
    // back on a more general sentence.
    if (call.context) ctx_ = &*call.context;
  }

  Explanation write() {
    Explanation out;
    out.loan = call_.loan;
    out.employee = call_.employee;
    out.period = call_.period;
    out.run = call_.run;
    out.traced = call_.traced;
    out.heading =
        "Loan " + call_.loan + ", employee " + call_.employee + ", period " + call_.period;
    if (call_.run) {
      out.heading += ", as run " + std::to_string(*call_.run) + " settled it";
    } else {
      out.heading += ": settled as a dry run with tracing on; nothing was stored";
      if (call_.settled_again_over) {
        out.heading += " (from the loan's record as it was before run " +
                       std::to_string(*call_.settled_again_over) + ")";
      }
    }
    out.entries = entry_meanings();
    // Without a trace no step can be explained, so this branch gives a notice and the entries and
    // returns.
    if (!call_.traced) {
      Part part{"trace", "No trace", {}, {}};
      part.sentences.push_back("Tracing was off when run " + std::to_string(call_.run.value_or(0)) +
                               " settled this loan, so the run stored none of the figures behind "
                               "its deductions; only its entries are shown.");
      part.sentences.push_back("duvak explain --period " + call_.period + " --loan " + call_.loan +
                               " settles it again as a dry run with tracing on.");
      out.parts.push_back(std::move(part));
      out.parts.push_back(entries_part(out.entries));
      return out;
    }
    // due_part adds its own part because it must also return the decision; the other steps return
    // their part and leave the adding to write().
    const bool due = due_part(out);
    if (due) {
      out.parts.push_back(installment_part());
      out.parts.push_back(interest_part());
      out.parts.push_back(capital_part());
      out.parts.push_back(charge_part());
      out.parts.push_back(late_part());
    }
    out.parts.push_back(entries_part(out.entries));
    return out;
  }

 private:
  // An amount as the payroll pays it, or exactly when decimals_ is negative.
  std::string money(double value) const {
    // 11519.999999999998 reads "11520.00" at 2 decimals, and in its exact digits when decimals_ is
    // negative.
    return decimals_ < 0 ? real_text(value) : amount_text(value, decimals_);
  }
  // For numbers that come as text from a trace line.
  std::string money(const std::string& shown) const { return money(number_value(shown)); }
  const TraceLine* line(K kind) const { return find_line(lines_, kind); }
  // Figures keep the number as the trace shows it, without the rounding that money() gives the
  // sentences.
  static void figure(Part& part, std::string name, const std::string& shown) {
    part.figures.push_back({std::move(name), number_value(shown)});
  }

  std::string concept_meaning(const std::string& code) const {
    if (!ctx_) return "";
    const auto is = [&](const ConceptCode& c) {
      // A blank concept never matches. Otherwise a class without a charge concept would give its
      // meaning to an entry with a blank code.
      return !is_blank(text_of(c)) && trim_right(text_of(c)) == trim_right(code);
    };
    // The order decides when a class uses one code for two concepts: the first match names the
    // entry.
    if (is(ctx_->cmp.Cpto_K)) return "capital";
    if (is(ctx_->cmp.Cpto_I)) return "interest";
    if (is(ctx_->cmp.Cpto_Cargo)) return "periodic charge";
    if (is(ctx_->cmp.Cpto_iM)) return "late-payment interest";
    return "";
  }

  // The entry of a concept, if the call made one.
  const ResultRow* entry(const ConceptCode& code) const {
    // A blank code means the class has no such concept, so it must not be searched for.
    if (is_blank(text_of(code))) return nullptr;
    for (const ResultRow& e : call_.entries) {
      if (e.concept_code == trim_right(text_of(code))) return &e;
    }
    return nullptr;
  }

  std::vector<EntryMeaning> entry_meanings() const {
    std::vector<EntryMeaning> out;
    for (const ResultRow& e : call_.entries)
      out.push_back({e.concept_code, e.amount, concept_meaning(e.concept_code)});
    return out;
  }

  Part entries_part(const std::vector<EntryMeaning>& entries) const {
    Part part{"entries", "Entries", {}, {}};
    if (entries.empty())
      part.sentences.push_back("No entry: nothing is deducted for this loan this period.");
    for (const EntryMeaning& e : entries) {
      part.sentences.push_back(e.concept_code + (e.meaning.empty() ? "" : " (" + e.meaning + ")") +
                               ": " + money(e.amount));
      // The figure is named by the concept code and holds the exact amount, while the sentence
      // shows the rounded one.
      part.figures.push_back({e.concept_code, e.amount});
    }
    return part;
  }

  // ---- due ----
  bool due_part(Explanation& out) const {
    Part part{"due", "Due", {}, {}};
    const TraceLine* d = line(K::kDue);
    // Stays true without a due line, because then no dates were compared and nothing held the
    // installment back.
    bool due = true;
    if (d != nullptr) {
      const auto& v =
          d->values;  // FPAGAR FCTCTL MSPF_Ult_Dscto MSPAmortizacion NVAAMO F_Fin DiasExc SePaga
      // The date is stored as a day number since figures hold only numbers; a text that is not a
      // date gives 0.
      figure(part, "FPAGAR", std::to_string(shown_date(v[0])));
      figure(part, "MSPAmortizacion", v[3]);
      figure(part, "NVAAMO", v[4]);
      figure(part, "DiasExc", v[6]);
      figure(part, "SePaga", v[7]);
      // The decision is read from the trace and not worked out again, so the explanation cannot
      // disagree with it.
      due = v[7] == "1";
      // Shared by all three sentences below. With DiasExc 2 it adds "February counted as 30 days:
      // 2 days more"; with 0 it adds nothing.
      const std::string control = "the control date " + v[1] + " (the period's end " + v[5] +
                                  (v[6] != "0" ? ", February counted as 30 days: " + v[6] +
                                                     (v[6] == "1" ? " day" : " days") + " more"
                                               : "") +
                                  ")";
      // Two tests can hold a loan back. If the control date is 15.03. and the installment falls
      // due on 20.03., the date is the reason; if the date has been reached, too few days since
      // the last deduction must be.
      if (!due && shown_date(v[1]) < shown_date(v[0])) {
        part.sentences.push_back(
            "Not due: with payment control, the next installment falls due on " + v[0] + " (" +
            v[3] + " days after the last deduction), after " + control + ".");
      } else if (!due) {
        part.sentences.push_back("Not due: only " + v[4] +
                                 " days lie between the last deduction (or the loan date) " + v[2] +
                                 " and " + control + ", fewer than the installment interval of " +
                                 v[3] + " days.");
      } else {
        part.sentences.push_back(
            "Due: with payment control, the next installment falls due on " + v[0] + ", by " +
            control + ", and " + v[4] + " days lie between the last deduction (or the loan date) " +
            v[2] + " and it, at least the installment interval of " + v[3] + " days.");
      }
    } else if (ctx_ && ctx_->tnm.Dias == static_cast<double>(ctx_->msp.Amortizacion)) {
      // Reached without a due line when both intervals are equal, which is why no comparison of
      // dates was needed.
      part.sentences.push_back(
          "Due: the loan's installments are " + std::to_string(ctx_->msp.Amortizacion) +
          " days apart, as long as the payroll period (" + real_text(ctx_->tnm.Dias) +
          " days), so one falls due in every period.");
    } else if (ctx_) {
      part.sentences.push_back(
          "Due: the loan class " + quoted(text_of(ctx_->cmp.Clase_pre)) +
          " asks for no payment control (its capital concept's Msp:CtlPag and "
          "Msp:VerificaPag are not S), so the installment is due in every period.");
    } else {
      part.sentences.push_back(
          "Due: the dates were not compared (installments as far apart as the payroll "
          "period, or no payment control).");
    }
    if (!due)
      part.sentences.push_back("A loan that is not due gets no deduction of any kind this period.");
    out.parts.push_back(std::move(part));
    return due;
  }

  // ---- installment ----
  Part installment_part() const {
    Part part{"installment", "Installment", {}, {}};
    const TraceLine* i = line(K::kInstallment);
    const TraceLine* g = line(K::kGeneration);
    // The generation line is looked at first, because a regenerated installment replaces the
    // stored one.
    if (g != nullptr) {
      const auto& v = g->values;  // wInt factor Cuota Valor VlrIni n_r_k
      // Index 3, Valor, is left out; the sentences build on VlrIni, the principal in use.
      for (const auto& [name, index] :
           {std::pair{"wInt", 0}, {"factor", 1}, {"Cuota", 2}, {"VlrIni", 4}, {"n_r_k", 5}})
        figure(part, name, v[static_cast<std::size_t>(index)]);
      std::string why = "Regenerated";
      // Code G regenerates in every period. With any other code, the only cause left is a stored
      // installment that was not positive.
      if (ctx_ && is_code(text_of(ctx_->mam.GEN_CUOTA), "G")) {
        why += " (the amortization type " + quoted(text_of(ctx_->mam.Codigo)) +
               " regenerates it every period)";
      } else if (ctx_) {
        why += " (the loan had no positive stored installment)";
      }
      std::string principal = "the principal " + money(v[4]);
      if (ctx_) {
        principal += is_code(ctx_->gen_nomina, "C")
                         ? " (the balance, payroll generation C, with the installments paid "
                           "taken off the count)"
                         : " (the loan's value)";
      }
      part.sentences.push_back(
          why + " as a level installment: " + principal + " over " + v[5] +
          " installments at the periodic rate " + v[0] +
          (ctx_ ? " (" + real_text(ctx_->msp.I) + " % a year over " +
                      std::to_string(ctx_->msp.Per_I) + " days of a " +
                      (is_code_as_stored(text_of(ctx_->msp.TipoDias), "J") ? "365" : "360") +
                      "-day year, eight places)"
                : "") +
          ", annuity factor " + v[1] + ".");
      // The product is not worked out here: the result comes from the trace. A principal of
      // 1000000 with factor 0.08884879 gives 88848.79, which the trace holds as 88849.
      part.sentences.push_back("Installment: " + money(v[4]) + " × " + v[1] +
                               ", rounded to a whole amount: " + money(v[2]) + ".");
    } else if (i != nullptr) {
      figure(part, "Cuota", i->values[3]);
      part.sentences.push_back(
          "Kept: the stored installment " + money(i->values[3]) +
          " (the amortization type does not regenerate it, and it is positive).");
    }
    if (!ledger_failures_.empty() && g != nullptr) {
      part.sentences.push_back("The ledger statement failed (" + ledger_failures_.front() +
                               "); the installment does not depend on it.");
    }
    return part;
  }

  // ---- interest ----
  Part interest_part() const {
    Part part{"interest", "Interest", {}, {}};
    const TraceLine* n = line(K::kNotGenerated);
    const TraceLine* t = line(K::kInterest);
    // This line rules out all that follows, so the part ends here without figures.
    if (n != nullptr) {
      const auto& v = n->values;  // loan employee Ctrin Ctrfn F_Ult_Int Per_I F_Fin DiasExc
      part.sentences.push_back("Not generated this period: the loan's interest period of " + v[5] +
                               " days from " + v[4] + " is complete only on " + v[2] +
                               ", after the period's control date " + v[3] +
                               ". No interest is deducted.");
      return part;
    }
    // Without an interest line the cause must come from the records. The concept is tested first,
    // since without one the loan's own setting makes no difference.
    if (t == nullptr) {
      if (ctx_ && is_blank(text_of(ctx_->cmp.Cpto_I))) {
        part.sentences.push_back("None: the loan class " + quoted(text_of(ctx_->cmp.Clase_pre)) +
                                 " has no interest concept.");
      } else if (ctx_) {
        part.sentences.push_back("None: the loan pays no interest (its MSP:Pag_Interes is " +
                                 quoted(text_of(ctx_->msp.Pag_Interes)) + ", not A or V).");
      } else {
        part.sentences.push_back(
            "None: the loan class has no interest concept, or the loan pays no interest.");
      }
      return part;
    }
    const auto& v =
        t->values;  // loan employee SldTtl VlrInt I PrcInt Per_I DiaAno DiaInt CuotaK VerificaPerI
    for (const auto& [name, index] : {std::pair{"SldTtl", 2},
                                      {"VlrInt", 3},
                                      {"I", 4},
                                      {"PrcInt", 5},
                                      {"DiaAno", 7},
                                      {"DiaInt", 8},
                                      {"CuotaK", 9}})
      figure(part, name, v[static_cast<std::size_t>(index)]);
    std::string balance = "Balance " + money(v[2]);
    // The balance in v[2] is already adjusted. The verification line still has the one before, and
    // it is shown only when the class has an adjustment.
    if (const TraceLine* ver = line(K::kVerification);
        ver != nullptr && ctx_ && ctx_->cmp.Ajuste_Sld != 0) {
      balance += " (" + money(ver->values[2]) + " less the class's adjustment " +
                 money(ctx_->cmp.Ajuste_Sld) + ", to a whole amount)";
    }
    part.sentences.push_back(balance + ".");
    if (const TraceLine* days = line(K::kInterestDays); days != nullptr) {
      // Both ends count until something is paid up: the days show which.
      const bool both =
          number_value(v[8]) == shown_date(days->values[3]) - shown_date(days->values[1]) + 1;
      part.sentences.push_back("Days of interest: " + v[8] + ", from " + days->values[1] + " to " +
                               days->values[3] +
                               (both ? ", both counted (nothing paid up yet)" : "") + ".");
    } else {
      std::string off = "the interest period check is off for this loan";
      if (ctx_) {
        off = is_code(ctx_->gen_nomina, "C")
                  ? "payroll generation C does not check the interest period"
                  : "the interest concept's Msp:VerificaPerI is N";
      }
      part.sentences.push_back("Days of interest: " + v[8] + ", the loan's interest period (" +
                               off + ").");
    }
    const double rate_part = number_value(v[5]);
    // Worked out again because the trace has only the final interest, which may already be
    // reduced. A balance of 500000 at 0.0123 gives 6150.
    const double full = round_to(number_value(v[2]) * rate_part, Multiple::kUnit);
    // A negative result is shown as 0.
    part.sentences.push_back("Rate " + v[4] + " % a year over " + v[8] + " days of a " + v[7] +
                             "-day year: " + v[5] + " of the balance, " + money(v[2]) + " × " +
                             v[5] + " = " + money(full > 0 ? full : 0) + " (to a whole amount).");
    const double shown = number_value(v[3]);
    // A difference means that interest on the capital part was taken off: with 6150 in full and
    // 5900 in the trace, the sentence names 250.
    if (full > 0 && shown != full) {
      part.sentences.push_back(
          "Interest on the installment (MSP:Pag_Interes V): the period's interest on the capital "
          "part of the installment, " +
          money(full - shown) + ", comes off: " + money(shown) + ".");
    }
    // The installment line was written before the interest step and v[9] after it, so a difference
    // shows that the step changed the installment.
    if (const TraceLine* i = line(K::kInstallment);
        i != nullptr && number_value(i->values[6]) != number_value(v[9])) {
      part.sentences.push_back("The installment " + money(i->values[6]) +
                               " is more than the balance plus the "
                               "interest: it is lowered to " +
                               money(v[9]) + ".");
    }
    // At zero or below no entry is made, and the sentence says so with the amount.
    part.sentences.push_back(shown > 0 ? "Interest: " + money(shown) + "."
                                       : "No interest entry: the interest comes to " +
                                             money(shown) + ".");
    return part;
  }

  // ---- capital ----
  Part capital_part() const {
    Part part{"capital", "Capital", {}, {}};
    const TraceLine* c = line(K::kCapital);
    // A part without sentences is left out by explanation_text().
    if (c == nullptr) return part;
    const auto& v = c->values;  // SldTtl loan VlrInt Cuota CuotaK Cpto_K
    figure(part, "SldTtl", v[0]);
    figure(part, "CuotaK", v[4]);
    const double balance = number_value(v[0]);
    // CuotaK in this line already has the interest taken off, unlike CuotaK in the interest line,
    // which is still the whole installment.
    const double before = number_value(v[4]);
    // The installment as the interest step may have lowered it.
    const TraceLine* t = line(K::kInterest);
    // Without an interest line nothing can have lowered the installment, so the one of the capital
    // line holds.
    const std::string installment = t != nullptr ? t->values[9] : v[3];
    part.sentences.push_back("The installment " + money(installment) + " less the interest " +
                             money(v[2]) + ": " + money(before) + "; balance " + money(balance) +
                             ".");
    double capital = before;
    // An installment of 90000 less 6000 interest leaves 84000; with a balance of 50000 only 50000
    // can be capital.
    if (balance < capital) {
      capital = balance;
      part.sentences.push_back("Capped by the balance: " + money(balance) + ".");
    }
    if (is_blank(v[5])) {
      part.sentences.push_back("No capital entry: the loan class has no capital concept.");
      return part;
    }
    for (const std::string& failure : ledger_failures_) {
      part.sentences.push_back("The ledger statement failed (" + failure +
                               "): no payments were counted.");
    }
    const ResultRow* e = nullptr;
    for (const ResultRow& r : call_.entries) {
      // Keeps the last entry with this code, unlike entry(), which returns the first.
      if (r.concept_code == trim_right(v[5])) e = &r;
    }
    // An entry below the capital worked out so far means that the ledger's payments limited it.
    // What was paid follows backwards: a balance of 100000 and an entry of 15000 give 85000.
    if (e != nullptr && e->amount < capital) {
      part.sentences.push_back(
          "Capped by the ledger's payments: the ledger records " + money(balance - e->amount) +
          " paid, so the capital part plus the payments stays within the balance: " +
          money(e->amount) + ".");
      figure(part, "Abonos", real_text(balance - e->amount));
    } else if (e == nullptr && capital > 0) {
      // There was capital to deduct but no entry, so the payments must have used up the balance.
      part.sentences.push_back("Capped by the ledger's payments: they reach the balance of " +
                               money(balance) + ", so no capital is left to deduct.");
    }
    if (e != nullptr) {
      part.sentences.push_back("Capital: " + money(e->amount) + ".");
    } else if (capital <= 0) {
      // Zero or less can come from either side: from the balance, or from an interest as large as
      // the installment.
      part.sentences.push_back("No capital entry: " +
                               std::string(balance <= 0
                                               ? "the balance is not positive."
                                               : "the interest takes up the whole installment."));
    }
    return part;
  }

  // ---- periodic charge ----
  Part charge_part() const {
    Part part{"charge", "Periodic charge", {}, {}};
    // Rate, minimum and concept stand only in the records, so nothing can be said without them.
    if (!ctx_) {
      part.sentences.push_back("The charge's rule is not known without the loan's records.");
      return part;
    }
    const CmpRecord& cmp = ctx_->cmp;
    const MspRecord& msp = ctx_->msp;
    // The charge is not worked out again in this part: its amount comes from this entry, and the
    // text around it only explains the rule.
    const ResultRow* e = entry(cmp.Cpto_Cargo);
    // From here on each test that fails ends the part, so the reader gets one reason even when
    // several apply.
    if (is_blank(text_of(cmp.Cpto_Cargo))) {
      part.sentences.push_back("None: the loan class has no charge concept.");
      return part;
    }
    if (msp.Tasa_Cargo <= 0) {
      part.sentences.push_back("None: the loan's charge rate MSP:Tasa_Cargo is " +
                               real_text(msp.Tasa_Cargo) + ", not positive.");
      return part;
    }
    // A value equal to the minimum is still charged.
    if (cmp.Valor_Min > msp.Valor) {
      part.sentences.push_back("None: the loan's value " + money(msp.Valor) +
                               " is below the class's minimum " + money(cmp.Valor_Min) + ".");
      return part;
    }
    const TraceLine* c = line(K::kCapital);
    const std::string balance = c != nullptr ? c->values[0] : "0";
    if (is_code(ctx_->gen_nomina, "C")) {
      const TraceLine* r = line(K::kLateRate);
      // Taken from the trace when it is there, so that the text shows the figure the call used.
      // Otherwise it is worked out the same way: 20 ÷ 1200 gives 0.016667 at six places.
      const std::string factor =
          r != nullptr ? r->values[1]
                       : real_text(round_quotient(cmp.Tasa_Cargo, 1200, Multiple::kMillionth));
      figure(part, "wFact", factor);
      part.sentences.push_back("Rule on the balance (payroll generation C): the class's rate " +
                               real_text(cmp.Tasa_Cargo) + " % a year, ÷ 1200 = " + factor +
                               " a month (six places), on the balance " + money(balance) + ".");
    } else {
      const TraceLine* ver = line(K::kVerification);
      // Both ends of the period count, and the payroll type's days are the limit: from the 1st to
      // the 31st makes 31 days, which become 30 when TNM.Dias is 30. It serves only when the trace
      // has no verification line.
      std::int32_t days =
          truncated_long(static_cast<double>(ctx_->cpr.F_Fin) - ctx_->cpr.F_ini + 1);
      if (ctx_->tnm.Dias < days) days = truncated_long(ctx_->tnm.Dias);
      const std::string shown_days = ver != nullptr ? ver->values[4] : std::to_string(days);
      figure(part, "DiaPrd", shown_days);
      if (number_value(balance) <= 0) {
        part.sentences.push_back(
            "None: the day rule charges only a loan with a positive balance, and the balance is " +
            money(balance) + ".");
        return part;
      }
      // The base is the divisor of the day rule, so with 0 there is no charge to explain.
      if (ctx_->tnm.Base == 0) {
        part.sentences.push_back("None: the payroll type " + quoted(text_of(ctx_->tnm.Codigo)) +
                                 " has no base (TNM.Base 0).");
        return part;
      }
      part.sentences.push_back("Day rule: the loan's rate " + real_text(msp.Tasa_Cargo) +
                               " % of its value " + money(msp.Valor) + " for " + shown_days +
                               " days, × " + real_text(ctx_->tnm.Factor) + " ÷ (" +
                               real_text(ctx_->tnm.Base) + " × 1000).");
    }
    part.sentences.push_back(e != nullptr ? "Charge: " + money(e->amount) + "."
                                          : "No charge entry: the charge is not positive.");
    return part;
  }

  // ---- late-payment interest ----
  // NOLINTNEXTLINE(readability-function-cognitive-complexity): to split into named steps
  Part late_part() const {
    Part part{"late_interest", "Late-payment interest", {}, {}};
    const TraceLine* fixed = line(K::kLateFixed);
    // Every later sentence rests on this line; without it the part stays empty and is not printed.
    if (fixed == nullptr) return part;
    const TraceLine* found = line(K::kLateFound);
    const TraceLine* converted = line(K::kLateConverted);
    const TraceLine* rate = line(K::kLateRate);
    const TraceLine* amount = line(K::kLateAmount);
    // Only a dated rate leaves a "found" line, so its absence means the class's fixed rate was
    // used.
    if (found == nullptr) {
      figure(part, "Tasa_IM", fixed->values[0]);
      part.sentences.push_back("Fixed rate: the class's " + fixed->values[0] +
                               " % a year (rate type " + quoted(fixed->values[1]) + ").");
    } else {
      const std::string origin = quoted(found->values[1]);
      for (const std::string& stop : call_.stops) {
        part.sentences.push_back("The rates statement failed: " + std::string(trim_right(stop)) +
                                 "; the call went on without a rate.");
      }
      if (number_value(found->values[0]) <= 0) {
        // The same zero has two causes, and the stop messages tell them apart: none means the
        // table had no rate, one means the statement failed.
        part.sentences.push_back("Dated rate of origin " + origin + ": " +
                                 (call_.stops.empty()
                                      ? "the rates table holds none for the period's month"
                                      : "no rate was read") +
                                 ", so there is no late-payment interest.");
        return part;
      }
      figure(part, "LOC:TASA", found->values[0]);
      std::string sentence =
          "Dated rate of origin " + origin + " for the period's month: " + found->values[0] + " %";
      if (ctx_ && is_code(text_of(ctx_->cmp.Suma_Ptos), "S")) {
        sentence += ", plus the class's " + real_text(ctx_->cmp.Puntos_IM) + " points";
      }
      part.sentences.push_back(sentence + ".");
      // With a rate of 20: 1 − 20 ÷ 400 = 0.95; (1 ÷ 0.95)^4 is about 1.22774; its twelfth root is
      // about 1.017245; less 1 and times 1200 that is about 20.69 % a year.
      if (converted != nullptr) {
        const auto& v = converted->values;  // LOC:TASA EXPO4 DivTasa DivTota EXPO12 Exp wInt
        for (const auto& [name, index] :
             {std::pair{"DivTasa", 2}, {"DivTota", 3}, {"EXPO4", 1}, {"EXPO12", 4}})
          figure(part, name, v[static_cast<std::size_t>(index)]);
        part.sentences.push_back(
            "Read as payable quarterly in advance and converted to monthly compounding: 1 − " +
            v[0] + " ÷ 400 = " + v[3] + "; (1 ÷ " + v[3] + ")^4 = " + v[1] + "; to the power " +
            v[5] + " (1 ÷ 12) = " + v[4] + "; (" + v[4] + " − 1) × 12 × 100 = " + v[6] +
            " % a year.");
      } else if (rate != nullptr && number_value(rate->values[0]) <= 0) {
        // At 400 the divisor 1 − 400 ÷ 400 is 0, and above that it is negative, so the conversion
        // has no result.
        part.sentences.push_back(
            "A rate of 400 % or more (or not positive) has no meaning payable quarterly in "
            "advance: no late-payment interest.");
        return part;
      }
    }
    if (rate == nullptr) return part;
    // Tested again here because a fixed rate has not passed through the checks of the dated one.
    if (number_value(rate->values[0]) <= 0) {
      part.sentences.push_back("The late rate is 0: no late-payment interest.");
      return part;
    }
    // The rate was positive, so the missing amount line can only come from the overdue balance.
    if (amount == nullptr) {
      part.sentences.push_back(
          "The overdue balance the host reports is not positive: no late-payment "
          "interest.");
      return part;
    }
    const auto& v = amount->values;  // SldTtl wInt wFact Vlr Cpto_iM
    for (const auto& [name, index] :
         {std::pair{"wInt", 1}, {"wFact", 2}, {"SldTtl", 0}, {"Vlr", 3}})
      figure(part, name, v[static_cast<std::size_t>(index)]);
    // A yearly 24.6, for example, gives 24.6 ÷ 1200 = 0.0205 a month.
    part.sentences.push_back("Rounded to " + v[1] + " % a year (four places), ÷ 1200 = " + v[2] +
                             " a month (six places), on the overdue balance " + money(v[0]) + ".");
    // The amount can be 0 although rate and balance are positive, because it also depends on the
    // charge on the balance having been made.
    if (number_value(v[3]) > 0) {
      part.sentences.push_back("Late-payment interest: " + money(v[3]) + ".");
    } else {
      part.sentences.push_back(
          "No late-payment interest: it is charged only together with the charge on the "
          "balance (payroll generation C), which this call did not make, so the amount is "
          "multiplied by 0.");
    }
    return part;
  }

  const CallRecord& call_;
  int decimals_;
  // Points into call_, so it is valid only as long as the call is.
  const CallContext* ctx_ = nullptr;
  std::vector<TraceLine> lines_;
  std::vector<std::string> ledger_failures_;
};

}  // namespace

Explanation explain_call(const CallRecord& call, int decimals) {
  // The Writer is gone after this statement, but the Explanation has its own strings and needs
  // nothing from it.
  return Writer(call, decimals).write();
}

std::string explanation_text(const Explanation& explanation) {
  std::string text = explanation.heading + "\n";
  for (const Part& part : explanation.parts) {
    // Steps that had nothing to say return a part with a title only, which would otherwise leave a
    // bare heading.
    if (part.sentences.empty()) continue;
    text += "\n" + part.title + "\n";
    for (const std::string& sentence : part.sentences) text += "  " + sentence + "\n";
  }
  return text;
}

}  // namespace duvak::explain
