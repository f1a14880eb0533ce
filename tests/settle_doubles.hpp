// The doubles of the settle loop's tests: a listener that records what it
// hears and a procedure that writes something of every kind for each loan.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "host/records.hpp"
#include "settle/settle.hpp"
#include "tests/payroll_fixture.hpp"

namespace duvak::testing {

// Hears the loans as the run hands them over: "settled L1", "skipped L3:
// its error".
class Recorder final : public SettleListener {
 public:
  void settled(const LoanOutcome& o) override { heard.push_back("settled " + o.loan); }
  void skipped(const LoanOutcome& o) override {
    heard.push_back("skipped " + o.loan + ": " + o.error.value_or(""));
  }
  std::vector<std::string> heard;
};

// The calls of busy_procedure, from every thread.
inline std::atomic<int> g_busy_calls{0};

// For every loan: two entries, two trace rows, and for L2 a rewrite of its
// record (and a change after it, which is not stored).
inline void busy_procedure(const HostCalls& z, const HostCalls&) {
  g_busy_calls.fetch_add(1, std::memory_order_relaxed);
  const std::string loan(text_of(z.msp().N_PRESTAMO));
  for (const auto& [code, amount] : {std::pair{"K1", 100.5}, std::pair{"I1", 20.0}}) {
    set_text(z.glo().TAB_N.Concepto, code);
    z.glo().TAB_N.Valor = amount;
    z.add_tab_n();
  }
  set_fixed_text(z.rru().Texto, "row one of " + loan);
  z.add_rru();
  if (loan == "L2") {
    z.msp().Cuota = 43000;
    z.msp().Per_I = 15;
    z.msp().F_Ult_Dscto = 0;
    z.rewrite_msp();
    z.msp().Cuota = 1;  // after the rewrite: not stored
  }
  set_fixed_text(z.rru().Texto, "row two of " + loan);
  z.add_rru();
}

}  // namespace duvak::testing
