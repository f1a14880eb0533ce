// The C seam as any host meets it: the binding's checks, a failing host
// function or buffer ending the call where it stands, the status every call
// ends with, a host of the older and shorter struct, record texts read as
// the host wrote them, the commercial reckoning and the version.
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <duvak/version.h>
#include <gtest/gtest.h>

#include "deduction/duvak.hpp"
#include "host/binding.hpp"
#include "host/host.h"
#include "support/text.hpp"
#include "tests/memory_host.hpp"

namespace duvak::testing {
namespace {

// A due loan, traced: the call writes rows and appends an entry.
void position_due_loan(MemoryHost& host) {
  host.settings["MSP:DEBUGDUVAK"] = "1";
  set_text(host.msp_record.N_PRESTAMO, "P-001");
  set_text(host.msp_record.EMPLEADO, "E77");
  host.msp_record.Cuota = 100;
  set_text(host.cmp_record.Cpto_K, "K01");
  set_text(host.globals.STRING, "P");
  host.globals.VALORES = 1000;
}

TEST(CHost, BindingRefusesAVersionItDoesNotServeAndAMissingFunction) {
  MemoryHost host;
  CppHost adapter(host, host);
  ASSERT_EQ(duvak_bind_host(nullptr), DUVAK_OK);

  duvak_host newer = adapter.c_host();
  newer.version = DUVAK_HOST_VERSION + 1;
  EXPECT_EQ(duvak_bind_host(&newer), DUVAK_VERSION_NOT_SERVED);
  duvak_host incomplete = adapter.c_host();
  incomplete.FNSQLFMT = nullptr;
  EXPECT_EQ(duvak_bind_host(&incomplete), DUVAK_FUNCTION_MISSING);
  EXPECT_EQ(duvak_bound_host(), nullptr);  // the binding stays as it was

  EXPECT_EQ(duvak_bind_host(&adapter.c_host()), DUVAK_OK);
  EXPECT_EQ(duvak_bound_host(), &adapter.c_host());
  EXPECT_EQ(duvak_bind_host(&newer), DUVAK_VERSION_NOT_SERVED);
  EXPECT_EQ(duvak_bound_host(), &adapter.c_host());
  EXPECT_EQ(duvak_bind_host(nullptr), DUVAK_OK);

  EXPECT_NE(std::string(duvak_status_text(DUVAK_VERSION_NOT_SERVED)),
            duvak_status_text(DUVAK_FUNCTION_MISSING));
  EXPECT_THROW(ScopedHostBinding binding(newer), std::runtime_error);
}

int failed_rows = 0;
int DUVAK_CALL failing_add_rru(void*) {
  ++failed_rows;
  return DUVAK_FAILED;
}
duvak_globals* DUVAK_CALL no_globals(void*) { return nullptr; }

TEST(CHost, AFailingFunctionEndsTheCallWhereItStands) {
  MemoryHost host;
  position_due_loan(host);
  CppHost adapter(host, host);
  duvak_host failing = adapter.c_host();
  failing.add_rru = failing_add_rru;
  failed_rows = 0;
  {
    ScopedHostBinding binding(failing);
    DUVAK();
  }
  // The first row, the blank line before the header, fails: nothing after it.
  EXPECT_EQ(failed_rows, 1);
  EXPECT_TRUE(host.entries.empty());
  EXPECT_EQ(host.kerv_calls.size(), 4u);  // the two settings and two concept variables

  MemoryHost unpositioned;
  position_due_loan(unpositioned);
  CppHost other(unpositioned, unpositioned);
  duvak_host no_buffer = other.c_host();
  no_buffer.glo = no_globals;
  {
    ScopedHostBinding binding(no_buffer);
    DUVAK();
  }
  EXPECT_TRUE(unpositioned.kerv_calls.empty());
  EXPECT_TRUE(unpositioned.rru_rows.empty());
}

TEST(CHost, TextFieldsAreReadAsTheHostWroteThem) {
  MemoryHost host;
  position_due_loan(host);
  // A longer key first, then a shorter one written over its start from C:
  // no length is kept beside the characters.
  set_text(host.msp_record.N_PRESTAMO, "A-LONGER-LOAN-NUMBER");
  std::memcpy(host.msp_record.N_PRESTAMO, "P-2", 4);
  // A field filled to its last byte, without a NUL, holds all of them.
  std::memset(host.msp_record.EMPLEADO, 'E', sizeof host.msp_record.EMPLEADO);
  {
    ScopedHostBinding binding(host, host);
    DUVAK();
  }
  ASSERT_GE(host.rru_rows.size(), 2u);
  EXPECT_EQ(trim_right(host.rru_rows[1]),
            "-+-+-+- INICIA DUVAK P-2 EMPLEADO " + std::string(21, 'E') +
                " MSP:Cuota 100 Ano  Mes  Msp:CtlPag  MSP:ACUM_PAG 0");
  // The entry's concept code as the procedure writes it: its characters, then NULs.
  EXPECT_EQ(std::string(host.globals.TAB_N.Concepto, sizeof host.globals.TAB_N.Concepto),
            std::string("K01\0\0", 5));
}

// A host that keeps every status it is told at the end of a call.
class EndRecordingHost : public MemoryHost {
 public:
  std::vector<int> ended;
  void call_ended(int status) override { ended.push_back(status); }
};

int rows_before_failure = 0;
int(DUVAK_CALL* forward_add_rru)(void*) = nullptr;

// Appends trace rows until rows_before_failure is spent, then fails.
int DUVAK_CALL add_rru_failing_later(void* context) {
  if (--rows_before_failure < 0) return DUVAK_FAILED;
  return forward_add_rru(context);
}

TEST(CHost, EveryCallEndsWithItsStatusForTheThreadAndForTheHost) {
  int before_any_call = -1;
  std::thread([&] { before_any_call = duvak_last_call_status(); }).join();
  EXPECT_EQ(before_any_call, DUVAK_NO_CALL);

  EndRecordingHost host;
  position_due_loan(host);
  {
    ScopedHostBinding binding(host, host);
    DUVAK();
  }
  EXPECT_EQ(duvak_last_call_status(), DUVAK_OK);
  EXPECT_EQ(host.ended, std::vector<int>{DUVAK_OK});
  ASSERT_FALSE(host.entries.empty());
  const std::size_t rows = host.rru_rows.size();

  // The last trace row fails, after every entry was appended: the entries
  // stay in the host's queue, and the status says to discard them.
  EndRecordingHost failing;
  position_due_loan(failing);
  CppHost adapter(failing, failing);
  duvak_host c = adapter.c_host();
  forward_add_rru = c.add_rru;
  c.add_rru = add_rru_failing_later;
  rows_before_failure = static_cast<int>(rows) - 1;
  {
    ScopedHostBinding binding(c);
    DUVAK();
  }
  EXPECT_EQ(duvak_last_call_status(), DUVAK_FAILED);
  EXPECT_EQ(failing.ended, std::vector<int>{DUVAK_FAILED});
  EXPECT_EQ(failing.entries, host.entries);
  EXPECT_EQ(failing.rru_rows.size(), rows - 1);

  // No host bound: nothing is done, and no host is told.
  DUVAK();
  EXPECT_EQ(duvak_last_call_status(), DUVAK_NO_HOST);
  EXPECT_EQ(host.ended.size(), 1u);

  // The status is the calling thread's own.
  int other_thread = -1;
  std::thread([&] { other_thread = duvak_last_call_status(); }).join();
  EXPECT_EQ(other_thread, DUVAK_NO_CALL);
  EXPECT_STREQ(duvak_status_text(DUVAK_NO_HOST),
               "DUVAK was called with no host bound on the thread");
}

TEST(CHost, AHostOfVersion1PassesItsShorterStructAndIsServed) {
  EndRecordingHost current;
  position_due_loan(current);
  {
    ScopedHostBinding binding(current, current);
    DUVAK();
  }

  // The struct as a host built against the version-1 header lays it out:
  // it ends after FNSQLFMT, in a block of exactly that size, so that a read
  // past it is one past the block (AddressSanitizer stops it).
  EndRecordingHost older;
  position_due_loan(older);
  CppHost adapter(older, older);
  duvak_host full = adapter.c_host();
  full.version = 1;
  const std::size_t version_1_size = offsetof(duvak_host, call_ended);
  std::vector<unsigned char> block(version_1_size);
  std::memcpy(block.data(), &full, version_1_size);
  const auto* version_1 = reinterpret_cast<const duvak_host*>(block.data());
  ASSERT_EQ(duvak_bind_host(version_1), DUVAK_OK);
  DUVAK();
  EXPECT_EQ(duvak_last_call_status(), DUVAK_OK);
  ASSERT_EQ(duvak_bind_host(nullptr), DUVAK_OK);
  EXPECT_EQ(older.entries, current.entries);
  EXPECT_EQ(older.rru_rows, current.rru_rows);
  EXPECT_TRUE(older.ended.empty());  // version 1 has no call_ended
  EXPECT_EQ(current.ended, std::vector<int>{DUVAK_OK});

  // Version 2 asks for call_ended; versions outside 1..2 are not served.
  duvak_host no_end = adapter.c_host();
  no_end.call_ended = nullptr;
  EXPECT_EQ(duvak_bind_host(&no_end), DUVAK_FUNCTION_MISSING);
  for (const int version : {0, DUVAK_HOST_VERSION + 1}) {
    duvak_host other = adapter.c_host();
    other.version = version;
    EXPECT_EQ(duvak_bind_host(&other), DUVAK_VERSION_NOT_SERVED) << version;
  }
  EXPECT_EQ(duvak_bound_host(), nullptr);
}

TEST(CHost, TheRuntimesCommercialReckoningIsTheReferenceHosts) {
  struct Case {
    int y, m, d, days, sign, want_y, want_m, want_d;
  };
  const Case cases[] = {
      {2024, 1, 30, 30, '+', 2024, 2, 29},  // past February's end: its last day
      {2023, 1, 31, 30, '+', 2023, 2, 28},  // the 31st counts as the 30th
      {2023, 1, 15, 30, '+', 2023, 2, 15},
      {2023, 2, 28, 1, '+', 2023, 3, 1},    // February's last day counts as the 30th
      {2024, 2, 28, 30, '+', 2024, 3, 28},  // not the last day in a leap year
      {2024, 2, 29, 1, '+', 2024, 3, 1},
      {2024, 3, 31, 1, '+', 2024, 4, 1},
      {2023, 12, 15, 30, '+', 2024, 1, 15},
      {2024, 1, 1, 360, '+', 2025, 1, 1},
      {2024, 3, 15, 30, '-', 2024, 2, 15},
      {2024, 3, 15, 30, 'x', 2024, 2, 15},  // any sign but '+' goes back
  };
  for (const Case& c : cases) {
    EXPECT_EQ(duvak_commercial_add(duvak_day_number(c.y, c.m, c.d), c.days, c.sign),
              duvak_day_number(c.want_y, c.want_m, c.want_d))
        << c.y << "-" << c.m << "-" << c.d << " " << static_cast<char>(c.sign) << c.days;
  }
  EXPECT_EQ(duvak_commercial_add(0, 30, '+'), 30);  // no date: the plain sum
}

TEST(CHost, TheLibraryReportsTheProjectsVersion) {
  EXPECT_STREQ(duvak_version(), DUVAK_VERSION);
  EXPECT_EQ(duvak_version_number(), DUVAK_VERSION_NUMBER);
  EXPECT_EQ(DUVAK_VERSION_NUMBER,
            DUVAK_VERSION_MAJOR * 1000000 + DUVAK_VERSION_MINOR * 1000 + DUVAK_VERSION_PATCH);
}

}  // namespace
}  // namespace duvak::testing
