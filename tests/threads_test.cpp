// DUVAK called at once on several threads, each with its own bound host,
// gives every thread exactly what it gets alone.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "host/binding.hpp"
#include "tests/memory_host.hpp"

namespace duvak::testing {
namespace {

// Gives each n its own values, so that data leaking from another host shows up as a difference.
// For n = 3 the setting is "0", the loan "L3", the instalment 3000.25 and the month "4".
void position(MemoryHost& host, int n) {
  host.settings["MSP:DEBUGDUVAK"] = n % 2 == 0 ? "1" : "0";
  host.concept_variables[{"K" + std::to_string(n), "Msp:DEBUG"}] = "1";
  set_text(host.msp_record.N_PRESTAMO, "L" + std::to_string(n));
  set_text(host.msp_record.EMPLEADO, "E" + std::to_string(n));
  host.msp_record.Cuota = 1000.0 * n + 0.25;
  set_text(host.cmp_record.Cpto_K, "K" + std::to_string(n));
  set_text(host.globals.ANO, "2024");
  set_text(host.globals.MES, std::to_string(1 + n % 12));
}

void call_repeatedly(MemoryHost& host, int calls) {
  // Bound inside the function that makes the calls, so the binding is made on the calling thread
  // and lasts for all its calls.
  ScopedHostBinding binding(host, host);
  for (int i = 0; i < calls; ++i) DUVAK();
}

TEST(Threads, ConcurrentCallsEachSeeOnlyTheirOwnHost) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;

  std::vector<MemoryHost> alone(kThreads);
  for (int n = 0; n < kThreads; ++n) {
    position(alone[n], n);
    call_repeatedly(alone[n], kCalls);
  }

  // Filled to its full size before a thread starts and not resized later, so the references handed
  // to the threads stay valid.
  std::vector<MemoryHost> together(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int n = 0; n < kThreads; ++n) position(together[n], n);
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back(call_repeatedly, std::ref(together[n]), kCalls);
  }
  for (std::thread& t : threads) t.join();

  for (int n = 0; n < kThreads; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(together[n].rru_rows, alone[n].rru_rows);
    EXPECT_EQ(together[n].entries, alone[n].entries);
    EXPECT_EQ(together[n].kerv_calls, alone[n].kerv_calls);
    EXPECT_EQ(together[n].statements, alone[n].statements);
    // Two empty lists would also be equal; this proves that the calls wrote something.
    EXPECT_FALSE(together[n].rru_rows.empty());
  }
}

}  // namespace
}  // namespace duvak::testing
