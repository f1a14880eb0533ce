/* A host as Microsoft's toolchain builds one: compiled for the MSVC target
   and linked by an MSVC-compatible linker against the import libraries
   duvak_host.lib and duvak.lib, without any C runtime. Its exit code is 0
   when the host runtime's C functions answer as duvak/host.h says. */
#include <duvak/duvak.h>
#include <duvak/host.h>
#include <duvak/version.h>

int start(void);
int start(void) {
  static duvak_host host; /* all zero: every function missing */
  if (duvak_version_number() != DUVAK_VERSION_NUMBER) return 1;
  host.version = DUVAK_HOST_VERSION + 1;
  if (duvak_bind_host(&host) != DUVAK_VERSION_NOT_SERVED) return 2;
  host.version = DUVAK_HOST_VERSION;
  if (duvak_bind_host(&host) != DUVAK_FUNCTION_MISSING) return 3;
  if (duvak_bound_host() != 0) return 4;
  if (duvak_day_number(2024, 3, 1) - duvak_day_number(2024, 2, 1) != 29) return 5;
  DUVAK(); /* no host bound: nothing happens */
  return 0;
}
