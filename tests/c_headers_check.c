/* The public headers compile as C99 with every warning, and the layout checks
   at the end of duvak/host.h hold for the compiler that builds this file: on
   x86-64 Linux and on 32-bit Windows. */
#include "deduction/duvak.hpp"
#include "host/host.h"

/* Every function of the interface has the type a host's function must have. */
static duvak_msp* DUVAK_CALL no_msp(void* context) {
  (void)context;
  return 0;
}

int duvak_c_headers_check(void);
int duvak_c_headers_check(void) {
  duvak_host host = {0};
  host.version = DUVAK_HOST_VERSION;
  host.msp = no_msp;
  return host.msp(host.context) == 0 ? DUVAK_OK : DUVAK_FAILED;
}
