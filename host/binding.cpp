// The host runtime's C functions: the per-thread binding, the version and
// the date conversions.
#include <duvak/version.h>

#include "host/host.h"
#include "support/day_number.hpp"

namespace {

thread_local const duvak_host* t_host = nullptr;

// Every function pointer of a version-1 struct is set.
bool complete(const duvak_host& h) {
  const void* const functions[] = {
      reinterpret_cast<const void*>(h.msp),
      reinterpret_cast<const void*>(h.cmp),
      reinterpret_cast<const void*>(h.cpr),
      reinterpret_cast<const void*>(h.tnm),
      reinterpret_cast<const void*>(h.mam),
      reinterpret_cast<const void*>(h.lib),
      reinterpret_cast<const void*>(h.mndc),
      reinterpret_cast<const void*>(h.rru),
      reinterpret_cast<const void*>(h.glo),
      reinterpret_cast<const void*>(h.rewrite_msp),
      reinterpret_cast<const void*>(h.add_rru),
      reinterpret_cast<const void*>(h.add_tab_n),
      reinterpret_cast<const void*>(h.submit_sql),
      reinterpret_cast<const void*>(h.next_row),
      reinterpret_cast<const void*>(h.set_clipboard),
      reinterpret_cast<const void*>(h.stop),
      reinterpret_cast<const void*>(h.LEERVSV),
      reinterpret_cast<const void*>(h.VARCPTGEN),
      reinterpret_cast<const void*>(h.O_SLDMSP),
      reinterpret_cast<const void*>(h.O_FCHCOMERCIAL),
      reinterpret_cast<const void*>(h.FNSQLFMT),
  };
  for (const void* f : functions) {
    if (f == nullptr) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int DUVAK_CALL duvak_bind_host(const duvak_host* host) {
  if (host != nullptr) {
    if (host->version != DUVAK_HOST_VERSION) return DUVAK_VERSION_NOT_SERVED;
    if (!complete(*host)) return DUVAK_FUNCTION_MISSING;
  }
  t_host = host;
  return DUVAK_OK;
}

const duvak_host* DUVAK_CALL duvak_bound_host(void) { return t_host; }

const char* DUVAK_CALL duvak_version(void) { return DUVAK_VERSION; }

int DUVAK_CALL duvak_version_number(void) { return DUVAK_VERSION_NUMBER; }

const char* DUVAK_CALL duvak_status_text(int status) {
  switch (status) {
    case DUVAK_OK:
      return "no error";
    case DUVAK_FAILED:
      return "a host function failed";
    case DUVAK_VERSION_NOT_SERVED:
      return "this version of the host interface is not served by the library";
    case DUVAK_FUNCTION_MISSING:
      return "the host leaves a function of the interface unset";
    case DUVAK_NO_DATE:
      return "no date: a day number below 1";
    default:
      return "unknown status";
  }
}

duvak_day DUVAK_CALL duvak_day_number(int32_t year, int32_t month, int32_t day) {
  return duvak::day_number(year, month, day);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): year, month, day
int DUVAK_CALL duvak_civil_date(duvak_day day_number, int32_t* year, int32_t* month, int32_t* day) {
  if (day_number < 1) return DUVAK_NO_DATE;
  const duvak::CivilDate date = duvak::civil_date(day_number);
  *year = date.year;
  *month = date.month;
  *day = date.day;
  return DUVAK_OK;
}

}  // extern "C"
