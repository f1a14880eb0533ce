// Why a loan's deduction is what it is, in words a payroll clerk can read:
// made from what one call of the procedure left behind (its trace lines, its
// entries and the records it started from), never by calling or changing the
// procedure. Every figure is the procedure's own value, as its trace lines
// show it or as it reached the result queue, but for the few that no line
// shows (derived_figures.hpp, and the ledger's total that the records carry),
// which each step's account names; where a rule gave nothing, the account
// says which rule and why. Rates and factors read rounded for people; the
// figures for programs keep every value exact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explain/words.hpp"
#include "host/records.hpp"
#include "refhost/loan_outcome.hpp"
#include "support/amount.hpp"

namespace duvak::explain {

// The records a call started from, as the host positioned them.
struct CallContext {
  MspRecord msp{};
  CmpRecord cmp{};
  CprRecord cpr{};
  TnmRecord tnm{};
  MamRecord mam{};
  std::string gen_nomina;  // the system setting "MSP:GenNomina" as read
  // What the loan's payments ledger comes to as the scan counts it (the
  // value less the excluded part of each row with a mark and a positive
  // value), when it was read.
  std::optional<double> ledger_payments;
};

// What one call left behind.
struct CallRecord {
  std::string loan, employee, period;
  std::optional<std::int64_t> run;    // a stored run's; none for a dry run
  bool traced = true;                 // the trace lines are the call's own (tracing was on)
  std::vector<std::string> trace;     // the call's trace rows
  std::vector<ResultRow> entries;     // in append order
  std::vector<std::string> stops;     // stop messages (a dry run only)
  std::vector<std::string> warnings;  // failed statements the host reported
  std::optional<CallContext> context;
  // A dry run of a period where this run has the loan's result.
  std::optional<std::int64_t> settled_again_over;
  // What that dry run settled from.
  enum class Over {
    kBefore,       // the record as it was before the run (a run that kept only what it rewrote)
    kFound,        // the loan's records as the run found them
    kFoundClosed,  // the same, the run's result closed since: not the records posted
    kPosted,       // the records as they stand, posted: the closed run kept no copy of them
  } over = Over::kBefore;
};

// A figure of the account, for programs: a name the trace uses, and its
// exact value.
struct Figure {
  std::string name;
  double value = 0;
};

// One step of the account.
struct Part {
  std::string key;    // due, installment, interest, capital, charge, late_interest, entries
  std::string title;  // as the text heads it
  std::vector<std::string> sentences;
  std::vector<Figure> figures;
};

struct EntryMeaning {
  std::string concept_code;
  double amount = 0;
  std::string meaning;  // capital, interest, charge, late interest
};

struct Explanation {
  std::string loan, employee, period;
  std::optional<std::int64_t> run;
  bool traced = true;
  std::string heading;  // the first line of the text
  std::vector<Part> parts;
  std::vector<EntryMeaning> entries;
};

// The account of the call; amounts in its words rounded to `decimals`, or
// exact when it is negative; its texts in `words`' language (English when
// none is given). The keys, figures and entries' meanings are for programs
// and stay as they are in every language.
Explanation explain_call(const CallRecord& call, int decimals = kDefaultDecimals);
Explanation explain_call(const CallRecord& call, int decimals, const Words& words);

// The account as text for people: the heading, then each part's title and
// its sentences indented by two blanks, a blank line between parts.
std::string explanation_text(const Explanation& explanation);

}  // namespace duvak::explain
