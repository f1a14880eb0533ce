// Reading a call's trace lines back: each line the procedure writes is
// recognised by its opening label and split at its labels into the values it
// shows, as written (reals in their shortest digits, dates dd.mm.yyyy).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvak::explain {

// The lines an explanation reads, by what they show.
enum class TraceLineKind {
  kDue,            // the due-period check: FPAGAR, FCTCTL, ..., SePaga
  kInstallment,    // the installment step's line
  kGeneration,     // a generated installment: wInt, factor, Cuota, Valor, VlrIni, n_r_k
  kVerification,   // the interest period verification's first line
  kControl,        // its control dates Ctrin and Ctrfn
  kNotGenerated,   // interest not generated (written whatever the trace switch)
  kInterestDays,   // the days of interest
  kInterest,       // the interest computation's line
  kCapital,        // the capital step's line
  kLateFixed,      // late-payment rate, line 1: the fixed rate and the rate type
  kLateFound,      // line 2: the dated rate found
  kLateConverted,  // line 3: the conversion to monthly compounding
  kLateRate,       // line 4: the rate determined, and the charge's wFact
  kLateAmount,     // line 5: balance, rounded rate, monthly factor, amount
};

struct TraceLine {
  TraceLineKind kind;
  std::vector<std::string> values;  // in the order the line shows them
};

// The line read back, or nullopt when it is none of the lines above (a blank
// line, the header, a failed ledger statement's line).
std::optional<TraceLine> read_trace_line(std::string_view line);

// The first line of the kind among the lines read back.
const TraceLine* find_line(const std::vector<TraceLine>& lines, TraceLineKind kind);

// A value shown as a real or a long.
double number_value(const std::string& text);

}  // namespace duvak::explain
