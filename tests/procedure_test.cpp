// The entry procedure: settings read on entry, the trace switch, the opening
// and closing trace lines, the heap blocks, and the main routine's order.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "deduction/trace.hpp"
#include "host/binding.hpp"
#include "support/day_number.hpp"
#include "tests/call_fixture.hpp"

namespace duvak::testing {
namespace {

// A full-width trace row of blanks; rows are compared with their padding, so a row of another
// length fails too.
const std::string kBlankRow(1500, ' ');

// Tests go through run_whole_call to see what a complete call leaves on the host, or call enter,
// main_routine and trace::write on the fixture's call to look at its state between steps.
class ProcedureTest : public CallTest {
 protected:
  // The tests store their concept variables under K01, so the capital concept here must keep that
  // key or the lookups would find nothing.
  void SetUp() override {
    set_text(host.msp_record.N_PRESTAMO, "P-001");
    set_text(host.msp_record.EMPLEADO, "E77");
    host.msp_record.Cuota = 94560.5;
    host.msp_record.ACUM_PAG = 1200;
    set_text(host.cmp_record.Cpto_K, "K01");
    set_text(host.globals.ANO, "2024");
    set_text(host.globals.MES, "03");
  }

  // Has to precede the call under test, because the setting is read on entry.
  void trace_on() { host.settings["MSP:DEBUGDUVAK"] = "1"; }
};

TEST_F(ProcedureTest, TracingOffWritesNoRow) {
  run_whole_call();
  EXPECT_TRUE(host.rru_rows.empty());
}

TEST_F(ProcedureTest, OpeningAndClosingLinesByteForByte) {
  trace_on();
  host.concept_variables[{"K01", "Msp:CtlPag"}] = "N";
  run_whole_call();
  // Blank row, header and closing blank row: with fewer than three, front and back could be the
  // same row.
  ASSERT_GE(host.rru_rows.size(), 3u);
  EXPECT_EQ(host.rru_rows.front(), kBlankRow);
  // The header text is 104 characters long, 73 in the first literal and 31 in the second; blanks
  // fill the rest of the 1500.
  EXPECT_EQ(host.rru_rows[1],
            "-+-+-+- INICIA DUVAK P-001 EMPLEADO E77 MSP:Cuota 94560.5 Ano 2024 Mes 03"
            " Msp:CtlPag N MSP:ACUM_PAG 1200" +
                std::string(1500 - 104, ' '));
  EXPECT_EQ(host.rru_rows.back(), kBlankRow);
}

TEST_F(ProcedureTest, KervCallsOnEntryInOrder) {
  run_whole_call();
  const std::vector<std::string> expected = {
      "LEERVSV(MSP:GenNomina,1,Tipo de Generacion a Nomina,Alfanumerica,N)",
      "LEERVSV(MSP:DEBUGDUVAK,0,Visualiza proceso DUVAK,Numerica,0)",
      "VARCPTGEN(K01,No,No,Msp:DEBUG,0)",
      "VARCPTGEN(K01,No,No,Msp:CtlPag,0)",
      "VARCPTGEN(K01,No,No,Msp:VerificaPag,0)",
  };
  // Guards the begin() + 5 below; calls made by later steps may follow the five and are not
  // compared.
  ASSERT_GE(host.kerv_calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(host.kerv_calls.begin(), host.kerv_calls.begin() + 5),
            expected);
}

// The setting passes on its lowest 8 bits as they are, so 7 stays 7 and -1 becomes 255. The
// concept variable can only switch tracing on with 1: "3" gives 1, while "256" gives 0. Text that
// is no number counts as 0.
TEST_F(ProcedureTest, TraceSwitchFromSettingAndConceptVariable) {
  const struct {
    const char* setting;   // "MSP:DEBUGDUVAK"; null: not set
    const char* variable;  // "Msp:DEBUG" of the capital concept; null: not set
    std::uint8_t traza;
  } cases[] = {
      {nullptr, nullptr, 0}, {"0", "0", 0},     {"0", "1", 1},
      {"1", "0", 1},         {"7", nullptr, 7}, {"256", "0", 0},  // the lowest 8 bits of 256 are 0
      {"257", "", 1},        {"0", "256", 0},   {"-1", "", 255},
      {" 2 ", "", 2},        {"abc", "x", 0},   {"", "3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " / " +
                 (c.variable ? c.variable : "(unset)"));
    // A new host for each row keeps "not set" truly unset, with no value carried over from the row
    // before.
    MemoryHost fresh;
    set_text(fresh.cmp_record.Cpto_K, "K01");
    if (c.setting) fresh.settings["MSP:DEBUGDUVAK"] = c.setting;
    if (c.variable) fresh.concept_variables[{"K01", "Msp:DEBUG"}] = c.variable;
    WorkArea fresh_wa{};
    SqlText fresh_sql;
    CppHost fresh_adapter{fresh, fresh};
    HostCalls fresh_calls{fresh_adapter.c_host()};
    Call fresh_call(fresh_calls, fresh_wa, fresh_sql);
    enter(fresh_call);
    EXPECT_EQ(fresh_call.Traza, c.traza);
  }
}

// Only trailing blanks are trimmed: " P" has a blank as its first character and is not the mode P.
// Modo keeps the case it was given, while mode_p() accepts "p" and "P" alike.
TEST_F(ProcedureTest, ModeIsTheFirstCharacterOfTheTrimmedString) {
  const struct {
    const char* string;
    const char* modo;
    bool mode_p;
  } cases[] = {
      {"", " ", false},          {"     ", " ", false}, {" P", " ", false},   {"P", "P", true},
      {"PROYECCION", "P", true}, {"p", "p", true},      {"N   ", "N", false},
  };
  for (const auto& c : cases) {
    set_text(host.globals.STRING, c.string);
    enter(call);
    EXPECT_EQ(call.Modo.view(), c.modo) << '"' << c.string << '"';
    EXPECT_EQ(call.mode_p(), c.mode_p) << '"' << c.string << '"';
  }
}

TEST_F(ProcedureTest, SettingsAndConceptVariablesKeepTheirFirstFourCharacters) {
  host.settings["MSP:GenNomina"] = "cabcdef";
  host.concept_variables[{"K01", "Msp:CtlPag"}] = "SSSSSS";
  host.concept_variables[{"K01", "Msp:VerificaPag"}] = "NNNNNN";
  enter(call);
  EXPECT_EQ(call.GenNomina.view(), "cabc");
  // All four characters count, so "cabc" is not the "C" generation although it starts with c; a
  // lone "c", padded with blanks, is.
  EXPECT_FALSE(call.gen_nomina_c());
  EXPECT_EQ(call.CtlPag.view(), "SSSS");
  main_routine(call);
  EXPECT_EQ(call.VerificaPag.view(), "NNNN");

  host.settings["MSP:GenNomina"] = "c";
  enter(call);
  EXPECT_EQ(call.GenNomina.view(), "c   ");
  EXPECT_TRUE(call.gen_nomina_c());
  // A setting that is present but empty gives blanks, not the default N passed with the read.
  // Clearing the variables shows that entering again also drops the earlier CtlPag.
  host.settings["MSP:GenNomina"] = "";
  host.concept_variables.clear();
  enter(call);
  EXPECT_EQ(call.GenNomina.view(), "    ");
  EXPECT_TRUE(call.CtlPag.empty());
}

TEST_F(ProcedureTest, HeaderShowsTheCapitalConceptsCtlPagCut) {
  trace_on();
  host.concept_variables[{"K01", "Msp:CtlPag"}] = "SIEMPRE";
  run_whole_call();
  ASSERT_GE(host.rru_rows.size(), 2u);
  // The text after SIEM is part of the search, so a fifth character of the variable would make it
  // fail.
  EXPECT_NE(host.rru_rows[1].find(" Msp:CtlPag SIEM MSP:ACUM_PAG "), std::string::npos);
}

TEST_F(ProcedureTest, TraceLineIsCutAt1500Characters) {
  call.Traza = 1;
  const std::string long_piece(1600, 'x');
  trace::write(call, "abc", long_piece);
  ASSERT_EQ(host.rru_rows.size(), 1u);
  // The cut falls inside a piece: 3 characters of "abc" leave room for 1497 of the 1600.
  EXPECT_EQ(host.rru_rows[0], "abc" + std::string(1497, 'x'));

  // With the switch at 0, write and write_blank add nothing and write_always still adds its row,
  // hence two rows in all. A zero date prints as empty text, so the line ends at the bar.
  call.Traza = 0;
  trace::write(call, "not written");
  trace::write_blank(call);
  trace::write_always(call, "written ", trace::Real{0.02}, " ", trace::Long{-3}, " ",
                      trace::Date{static_cast<double>(day_number(2024, 2, 9))}, "|",
                      trace::Date{0});
  ASSERT_EQ(host.rru_rows.size(), 2u);
  EXPECT_EQ(trim_right(host.rru_rows[1]), "written 0.02 -3 09.02.2024|");
}

TEST_F(ProcedureTest, EveryCallStartsFromFreshState) {
  trace_on();
  run_whole_call();
  const auto first_rows = host.rru_rows;
  const auto first_entries = host.entries;
  // The host appends to these lists, so they are emptied to leave just the second call's output
  // for the comparison.
  host.rru_rows.clear();
  host.entries.clear();
  host.kerv_calls.clear();
  run_whole_call();
  EXPECT_EQ(host.rru_rows, first_rows);
  EXPECT_EQ(host.entries, first_entries);
}

// A heap that refuses the n-th block and counts what it hands out.
class RefusingHeap final : public Heap {
 public:
  explicit RefusingHeap(int refuse) : refuse_(refuse) {}
  void* obtain(std::size_t size) noexcept override {
    // Requests are counted from 1 before the comparison, so a refuse_ of 0 refuses nothing. A
    // refused request does not raise live.
    if (++requests_ == refuse_) return nullptr;
    ++live;
    return system_heap().obtain(size);
  }
  void release(void* block) noexcept override {
    // Counts down for a null block too, so releasing a block that was refused would leave live at
    // -1 and fail the check for 0.
    --live;
    system_heap().release(block);
  }
  int live = 0;

 private:
  int refuse_;
  int requests_ = 0;
};

TEST_F(ProcedureTest, RefusedHeapBlockRunsNothing) {
  trace_on();
  // Refusing the first block leaves nothing to give back; refusing the second means the first must
  // still be released. In both cases the procedure stops before its first host call.
  for (int refuse : {1, 2}) {
    SCOPED_TRACE(refuse);
    RefusingHeap heap(refuse);
    run_procedure(CppHost(host, host).c_host(), heap);
    EXPECT_EQ(heap.live, 0);
    EXPECT_TRUE(host.kerv_calls.empty());
    EXPECT_TRUE(host.rru_rows.empty());
    EXPECT_TRUE(host.entries.empty());
  }
}

// A host whose settings reader throws: the exception must not reach the caller.
class ThrowingHost final : public MemoryHost {
 public:
  // Reading a setting is the first recorded call on entry, so this throws once the heap blocks are
  // already held.
  std::string LEERVSV(std::string_view, std::uint8_t, std::string_view, std::string_view,
                      std::string_view) override {
    throw std::runtime_error("settings unavailable");
  }
};

TEST(Procedure, NoExceptionLeavesDuvakAndBlocksAreReleased) {
  ThrowingHost host;
  // Refuses nothing and serves only to count the blocks still held after the exception.
  RefusingHeap heap(0);
  run_procedure(CppHost(host, host).c_host(), heap);
  EXPECT_EQ(heap.live, 0);

  ScopedHostBinding binding(host, host);
  EXPECT_NO_THROW(DUVAK());
}

TEST(Procedure, DuvakWithoutABoundHostDoesNothing) {
  // Clears the binding explicitly, so that the result does not depend on a host bound earlier.
  duvak_bind_host(nullptr);
  EXPECT_NO_THROW(DUVAK());
}

TEST(Procedure, DuvakWorksOnTheBoundHost) {
  MemoryHost host;
  host.settings["MSP:DEBUGDUVAK"] = "1";
  {
    // The inner scope ends the binding before the checks, which lets the last one see that no host
    // stays bound.
    ScopedHostBinding binding(host, host);
    DUVAK();
  }
  EXPECT_FALSE(host.rru_rows.empty());
  EXPECT_EQ(duvak_bound_host(), nullptr);
}

}  // namespace
}  // namespace duvak::testing
