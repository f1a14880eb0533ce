// The C seam as any host meets it: the binding's checks, a failing host
// function or buffer ending the call where it stands, record texts read as
// the host wrote them, and the version.
#include <cstring>
#include <string>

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

TEST(CHost, TheLibraryReportsTheProjectsVersion) {
  EXPECT_STREQ(duvak_version(), DUVAK_VERSION);
  EXPECT_EQ(duvak_version_number(), DUVAK_VERSION_NUMBER);
  EXPECT_EQ(DUVAK_VERSION_NUMBER,
            DUVAK_VERSION_MAJOR * 1000000 + DUVAK_VERSION_MINOR * 1000 + DUVAK_VERSION_PATCH);
}

}  // namespace
}  // namespace duvak::testing
