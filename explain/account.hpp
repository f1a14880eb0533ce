// The accounts of a call's steps, one source each (due_account.cpp,
// installment_account.cpp, …), as the procedure has one source per step.
// Each tells one step from what the call left behind: its trace lines read
// back, its entries and the records it started from. A figure no trace line
// shows is worked out in derived_figures.cpp, and the account's source says
// which ones it uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "explain/explanation.hpp"
#include "explain/trace_reading.hpp"
#include "explain/words.hpp"

namespace duvak::explain {

// The significant digits of a worked-out rate in words: enough that a
// balance of hundreds of millions times the rate gives the same whole amount.
inline constexpr int kRateDigits = 8;

// A value rounded to `digits` significant digits, as a trace writes reals
// (plain notation, no trailing zeros); 0 and non-finite values as they are.
std::string significant_text(double value, int digits);

// What every account reads.
struct Account {
  const CallRecord& call;
  const TraceReading& trace;
  const CallContext* records;  // nullptr when the records are not known
  int decimals;                // of the amounts in words; negative: exact
  const Words& words;          // the reader's language

  // A text in the reader's language, and the form of one for a count.
  std::string tr(const char* english) const { return words.text(english); }
  std::string trn(const char* singular, const char* plural, unsigned long n) const {
    return words.plural(singular, plural, n);
  }
  // A figure as the trace shows it ("0.0008"), as the reader writes numbers.
  std::string num(const Shown& shown) const { return words.number(shown.text); }
  // A rate, factor, power or count the call worked out, rounded for people to
  // kRateDigits significant digits (0.017499999999999998 reads 0.0175); the
  // figures for programs keep the exact value.
  std::string rounded(const Shown& shown) const;

  // A count with its noun in the form the count asks for ("1 day", "30
  // days"); the count as `shown` gives it.
  std::string days(const std::string& shown, double count) const;
  std::string days(const Shown& count) const { return days(count.text, count.number()); }
  std::string installments(const std::string& shown, double count) const;

  // An amount as the payroll pays it, or exactly when decimals is negative.
  std::string money(double value) const;
  std::string money(const Shown& shown) const { return money(shown.number()); }
  // The call's first entry of a concept, if it made one.
  const ResultRow* entry(const ConceptCode& code) const;
};

// The count that chooses a plural form for a real count: 1 only for exactly
// one (or minus one); a fraction takes the form of the many.
unsigned long plural_count(double count);

// A figure for programs: its name and the value shown.
void add_figure(Part& part, std::string name, double value);
inline void add_figure(Part& part, std::string name, const Shown& shown) {
  add_figure(part, std::move(name), shown.number());
}

// A text of a record in single quotes, trailing blanks removed.
std::string quoted(std::string_view text);

// Whether the installment fell due this period: the due-period check said so,
// or the call did not compare the dates. A loan not due gets no other part.
bool installment_due(const TraceReading& trace);

// Why it is due or not.
Part due_account(const Account& a);
// Which installment the call used: kept or regenerated.
Part installment_account(const Account& a);
// The interest: its days, rate and amount, or why there is none.
Part interest_account(const Account& a);
// The capital part of the installment and what capped it.
Part capital_account(const Account& a);
// The periodic charge's rule, or why there is none.
Part charge_account(const Account& a);
// The late-payment interest: its rate, the overdue balance and the amount.
Part late_interest_account(const Account& a);

// What each entry of the call is, by the concepts of the loan's class.
std::vector<EntryMeaning> entry_meanings(const Account& a);
// The entries, or that there is none.
Part entries_account(const Account& a, const std::vector<EntryMeaning>& entries);

}  // namespace duvak::explain
