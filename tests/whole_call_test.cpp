// Runs the whole-call table (whole_call_cases.cpp) through DUVAK as a host
// reaches it, alone and on two threads with hosts of their own. The same
// source runs on Linux and on 32-bit Windows.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/binding.hpp"
#include "support/decimal.hpp"
#include "tests/duvak_entry.hpp"
#include "tests/whole_call_cases.hpp"

namespace duvak::testing {
namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string entry_text(const Entry& entry) {
  return "(" + entry.concept_code + ", " + real_text(entry.amount) + ")";
}

// Lists the differences between two lists of values, naming each by its
// place: "trace row 2: expected ..., got ...".
template <class T, class Text>
void compare_lists(std::string_view what, const std::vector<T>& expected,
                   const std::vector<T>& actual, Text text, std::vector<std::string>& out) {
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    const std::string place = std::string(what) + " " + std::to_string(i) + ": ";
    if (i >= actual.size()) {
      out.push_back(place + "missing, expected " + text(expected[i]));
    } else if (i >= expected.size()) {
      out.push_back(place + "not expected, got " + text(actual[i]));
    } else if (!(expected[i] == actual[i])) {
      out.push_back(place + "expected " + text(expected[i]) + ", got " + text(actual[i]));
    }
  }
}

// Every field of the loan record as "name value". A real is written with the
// shortest digits that read back as it, so different reals give different
// texts.
std::vector<std::string> msp_fields(const MspRecord& msp) {
  const auto text = [](std::string_view name, std::string_view value) {
    return std::string(name) + " " + quoted(value);
  };
  const auto real = [](std::string_view name, double value) {
    return std::string(name) + " " + real_text(value);
  };
  const auto whole = [](std::string_view name, std::int64_t value) {
    return std::string(name) + " " + std::to_string(value);
  };
  return {
      text("MSP:N_PRESTAMO", msp.N_PRESTAMO),
      text("MSP:EMPLEADO", msp.EMPLEADO),
      text("MSP:Clase_pre", msp.Clase_pre),
      text("MSP:Tipo_Amort", msp.Tipo_Amort),
      whole("MSP:Fecha", msp.Fecha),
      whole("MSP:F_Ult_Dscto", msp.F_Ult_Dscto),
      whole("MSP:F_Ult_Int", msp.F_Ult_Int),
      real("MSP:Valor", msp.Valor),
      real("MSP:Cuota", msp.Cuota),
      real("MSP:ACUM_PAG", msp.ACUM_PAG),
      real("MSP:I", msp.I),
      real("MSP:Tasa_Cargo", msp.Tasa_Cargo),
      whole("MSP:Per_I", msp.Per_I),
      whole("MSP:Plazo", msp.Plazo),
      whole("MSP:Transcurrido", msp.Transcurrido),
      whole("MSP:Amortizacion", msp.Amortizacion),
      text("MSP:CuotasPag", msp.CuotasPag),
      text("MSP:TipoDias", msp.TipoDias),
      text("MSP:Pag_Interes", msp.Pag_Interes),
  };
}

void compare_msp(std::string_view what, const MspRecord& expected, const MspRecord& actual,
                 std::vector<std::string>& out) {
  const std::vector<std::string> want = msp_fields(expected);
  const std::vector<std::string> got = msp_fields(actual);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      out.push_back(std::string(what) + ": expected " + want[i] + ", got " + got[i]);
    }
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

}  // namespace

std::vector<std::string> run_whole_call(const WholeCallCase& c, void (*duvak)()) {
  MemoryHost host;
  c.position(host);
  MspRecord expected_msp = host.msp_record;
  if (c.msp_after != nullptr) c.msp_after(expected_msp);
  MspRecord expected_rewrite = host.msp_record;
  if (c.rewritten != nullptr) c.rewritten(expected_rewrite);

  {
    ScopedHostBinding binding(host, host);
    duvak();
  }

  std::vector<std::string> out;
  compare_lists("GLO:TAB_N entry", c.entries, host.entries, entry_text, out);
  for (std::size_t i = 0; i < host.rru_rows.size(); ++i) {
    if (host.rru_rows[i].size() != kTraceWidth) {
      out.push_back("trace row " + std::to_string(i) + " has " +
                    std::to_string(host.rru_rows[i].size()) + " characters");
    }
  }
  compare_lists("trace row", c.trace, host.trace_lines(), quoted, out);
  compare_msp("MSP buffer", expected_msp, host.msp_record, out);
  const std::size_t rewrites = c.rewritten != nullptr ? 1 : 0;
  if (host.rewrites.size() != rewrites) {
    out.push_back("MSP rewritten " + std::to_string(host.rewrites.size()) + " times, expected " +
                  std::to_string(rewrites));
  } else if (rewrites == 1) {
    compare_msp("rewritten MSP", expected_rewrite, host.rewrites.front(), out);
  }
  return out;
}

namespace {

TEST(WholeCall, EveryCase) {
  const DuvakProcedure duvak = duvak_entry();
  for (const WholeCallCase& c : whole_call_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> differences = run_whole_call(c, duvak);
    EXPECT_TRUE(differences.empty()) << joined(differences);
  }
}

// Two threads run the table at once, in opposite orders, each call on a host
// of its own bound on that thread; a third calls DUVAK with no host bound,
// which must do nothing. Every call must give what the case gives alone.
TEST(WholeCall, TwoThreadsWithTheirOwnHosts) {
  constexpr int kRounds = 25;
  const DuvakProcedure duvak = duvak_entry();
  const std::vector<WholeCallCase>& cases = whole_call_cases();
  std::atomic<int> waiting{3};
  std::atomic<bool> done{false};
  constexpr std::size_t kShown = 20;  // differences shown per thread
  std::vector<std::string> differences[2];
  std::size_t not_shown[2] = {0, 0};

  const auto run_table = [&](int thread) {
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t k = 0; k < cases.size(); ++k) {
        const WholeCallCase& c = cases[thread == 0 ? k : cases.size() - 1 - k];
        for (const std::string& d : run_whole_call(c, duvak)) {
          if (differences[thread].size() == kShown) {
            ++not_shown[thread];
            continue;
          }
          differences[thread].push_back("thread " + std::to_string(thread) + ", round " +
                                        std::to_string(round) + ", " + std::string(c.name) + ": " +
                                        d);
        }
      }
    }
  };
  std::thread first(run_table, 0);
  std::thread second(run_table, 1);
  std::thread unbound([&] {
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();
    while (!done.load()) duvak();
  });
  first.join();
  second.join();
  done = true;
  unbound.join();

  for (int thread : {0, 1}) {
    EXPECT_TRUE(differences[thread].empty())
        << joined(differences[thread]) << "\n  and " << not_shown[thread] << " more";
  }
}

}  // namespace
}  // namespace duvak::testing
