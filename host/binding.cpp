// The host runtime's C functions: the per-thread binding and call status,
// the version, the date conversions and the commercial reckoning.
#include <duvak/version.h>

#include "host/host.h"
#include "support/commercial_calendar.hpp"
#include "support/day_number.hpp"

namespace {

// Keeps, for each thread, the host pointer its calls work on and the status of its last call.
// Binding checks the version, then the function pointers which that version has, and only then
// stores the pointer. The end of a call records the status before it tells the host. The date
// functions touch none of this state and pass their arguments on to the support code.
thread_local const duvak_host* t_host = nullptr;
thread_local int t_last_call_status = DUVAK_NO_CALL;

// Every function pointer of a version-1 struct is set; only those members
// are read, since a struct of version 1 ends after FNSQLFMT.
bool complete_version_1(const duvak_host& h) {
  // The casts give pointers of different types one common type, so a single loop can test them; a
  // member left out here would be bound unchecked.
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

// Every function pointer of the host's version is set.
bool complete(const duvak_host& h) {
  if (!complete_version_1(h)) return false;
  // The version is tested first: call_ended lies past the end of a version-1 struct, and the short
  // circuit keeps it unread.
  return h.version < 2 || h.call_ended != nullptr;
}

}  // namespace

extern "C" {

int DUVAK_CALL duvak_bind_host(const duvak_host* host) {
  if (host != nullptr) {
    // This comes before complete(), which relies on the version to know which members it may read.
    if (host->version < DUVAK_HOST_VERSION_OLDEST || host->version > DUVAK_HOST_VERSION) {
      return DUVAK_VERSION_NOT_SERVED;
    }
    if (!complete(*host)) return DUVAK_FUNCTION_MISSING;
  }
  t_host = host;
  return DUVAK_OK;
}

const duvak_host* DUVAK_CALL duvak_bound_host(void) { return t_host; }

int DUVAK_CALL duvak_last_call_status(void) { return t_last_call_status; }

void DUVAK_CALL duvak_end_call(const duvak_host* host, int status) {
  // Set before the callback, so that call_ended already sees this status through
  // duvak_last_call_status(). It is recorded for a null host too.
  t_last_call_status = status;
  if (host != nullptr && host->version >= 2) host->call_ended(host->context, status);
}

const char* DUVAK_CALL duvak_version(void) { return DUVAK_VERSION; }

int DUVAK_CALL duvak_version_number(void) { return DUVAK_VERSION_NUMBER; }

// Unlisted codes get a text as well: ScopedHostBinding appends the result to a std::string, which
// must not be given null.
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
    case DUVAK_NO_CALL:
      return "no call of DUVAK on this thread yet";
    case DUVAK_NO_HOST:
      return "DUVAK was called with no host bound on the thread";
    case DUVAK_PROGRAM_ENDED:
      return "the user ended the program at a stop message";
    default:
      return "unknown status";
  }
}

duvak_day DUVAK_CALL duvak_commercial_add(duvak_day day, int32_t days, int sign) {
  // Folds every sign but '+' into '-', so commercial_add receives one of two values.
  return duvak::commercial_add(day, days, sign == '+' ? '+' : '-');
}

duvak_day DUVAK_CALL duvak_day_number(int32_t year, int32_t month, int32_t day) {
  return duvak::day_number(year, month, day);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): year, month, day
int DUVAK_CALL duvak_civil_date(duvak_day day_number, int32_t* year, int32_t* month, int32_t* day) {
  // Returns before any output is written: day 0 leaves all three as they were, day 1 gives 1, 1,
  // 1.
  if (day_number < 1) return DUVAK_NO_DATE;
  const duvak::CivilDate date = duvak::civil_date(day_number);
  *year = date.year;
  *month = date.month;
  *day = date.day;
  return DUVAK_OK;
}

}  // extern "C"
