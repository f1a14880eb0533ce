/* A host as Microsoft's toolchain builds one: compiled for the MSVC target
   and linked by an MSVC-compatible linker against the import libraries
   duvak_host.lib and duvak.lib, without any C runtime. It checks the host
   runtime's C functions, then binds a host of its own and settles a due
   loan: one capital entry, the call's status told to it and to the thread.
   Its exit code is 0 when all holds, else the number of the first check
   that failed. */
#include <duvak/duvak.h>
#include <duvak/host.h>
#include <duvak/version.h>

/* The C runtime defines this mark, which the compiler asks for wherever a
   double is used; with no runtime linked, the host defines it. */
#if defined(_MSC_VER)
int _fltused = 0;
#endif

/* Everything the host holds, zero at the start: no C runtime clears it. */
static duvak_msp msp;
static duvak_cmp cmp;
static duvak_cpr cpr;
static duvak_tnm tnm;
static duvak_mam mam;
static duvak_lib lib;
static duvak_mndc mndc;
static duvak_rru rru;
static duvak_globals glo;
static char literal[2 * DUVAK_KEY_SIZE + 2];
static int entry_count, ended_count, ended_status = -1;
static duvak_result_entry first_entry;

static void set_text(char* field, const char* text) {
  while (*text != '\0') *field++ = *text++;
}

static duvak_msp* DUVAK_CALL get_msp(void* c) { return (void)c, &msp; }
static duvak_cmp* DUVAK_CALL get_cmp(void* c) { return (void)c, &cmp; }
static duvak_cpr* DUVAK_CALL get_cpr(void* c) { return (void)c, &cpr; }
static duvak_tnm* DUVAK_CALL get_tnm(void* c) { return (void)c, &tnm; }
static duvak_mam* DUVAK_CALL get_mam(void* c) { return (void)c, &mam; }
static duvak_lib* DUVAK_CALL get_lib(void* c) { return (void)c, &lib; }
static duvak_mndc* DUVAK_CALL get_mndc(void* c) { return (void)c, &mndc; }
static duvak_rru* DUVAK_CALL get_rru(void* c) { return (void)c, &rru; }
static duvak_globals* DUVAK_CALL get_glo(void* c) { return (void)c, &glo; }
static int DUVAK_CALL done(void* c) { return (void)c, DUVAK_OK; }

static int DUVAK_CALL add_tab_n(void* c) {
  int i;
  (void)c;
  if (entry_count++ == 0) {
    for (i = 0; i < DUVAK_CONCEPT_SIZE; ++i) first_entry.Concepto[i] = glo.TAB_N.Concepto[i];
    first_entry.Valor = glo.TAB_N.Valor;
  }
  return DUVAK_OK;
}

static int DUVAK_CALL submit_sql(void* c, int table, const char* statement, size_t length,
                                 const char** error, size_t* error_length,
                                 const char** driver_error, size_t* driver_error_length) {
  (void)c, (void)table, (void)statement, (void)length;
  *error = 0, *error_length = 0, *driver_error = 0, *driver_error_length = 0;
  return DUVAK_OK;
}

static int DUVAK_CALL next_row(void* c, int table, int* delivered) {
  (void)c, (void)table;
  *delivered = 0; /* an empty ledger */
  return DUVAK_OK;
}

static int DUVAK_CALL set_clipboard(void* c, const char* text, size_t length) {
  return (void)c, (void)text, (void)length, DUVAK_OK;
}

static int DUVAK_CALL stop(void* c, const char* message, size_t length, int* choice) {
  (void)c, (void)message, (void)length;
  *choice = DUVAK_STOP_GO_ON;
  return DUVAK_OK;
}

/* Every setting keeps its default. */
static int DUVAK_CALL leervsv(void* c, const char* name, size_t name_length, int option,
                              const char* description, size_t description_length,
                              const char* type_word, size_t type_word_length,
                              const char* default_value, size_t default_value_length,
                              const char** value, size_t* value_length) {
  (void)c, (void)name, (void)name_length, (void)option, (void)description;
  (void)description_length, (void)type_word, (void)type_word_length;
  *value = default_value;
  *value_length = default_value_length;
  return DUVAK_OK;
}

/* No concept has a variable. */
static int DUVAK_CALL varcptgen(void* c, const char* concept_code, size_t concept_code_length,
                                const char* first, size_t first_length, const char* second,
                                size_t second_length, const char* variable, size_t variable_length,
                                int option, const char** value, size_t* value_length) {
  (void)c, (void)concept_code, (void)concept_code_length, (void)first, (void)first_length;
  (void)second, (void)second_length, (void)variable, (void)variable_length, (void)option;
  *value = 0;
  *value_length = 0;
  return DUVAK_OK;
}

/* A balance of 1000 under every option, none overdue. */
static int DUVAK_CALL o_sldmsp(void* c, const char* loan, size_t loan_length,
                               const char* concept_code, size_t concept_code_length, int option1,
                               int option2, int option3, double* balance) {
  (void)c, (void)loan, (void)loan_length, (void)concept_code, (void)concept_code_length;
  (void)option1, (void)option2;
  *balance = option3 == 1 ? 0 : 1000;
  return DUVAK_OK;
}

static int DUVAK_CALL o_fchcomercial(void* c, duvak_day day, int32_t days, int sign,
                                     duvak_day* result) {
  (void)c;
  *result = duvak_commercial_add(day, days, sign);
  return DUVAK_OK;
}

/* In single quotes, each one inside doubled. */
static int DUVAK_CALL fnsqlfmt(void* c, const char* text, size_t length, const char** out,
                               size_t* out_length) {
  size_t n = 0, i;
  (void)c;
  if (2 * length + 2 > sizeof literal) return DUVAK_FAILED;
  literal[n++] = '\'';
  for (i = 0; i < length; ++i) {
    if (text[i] == '\'') literal[n++] = '\'';
    literal[n++] = text[i];
  }
  literal[n++] = '\'';
  *out = literal;
  *out_length = n;
  return DUVAK_OK;
}

static void DUVAK_CALL call_ended(void* c, int status) {
  (void)c;
  ++ended_count;
  ended_status = status;
}

static duvak_host host; /* all zero: every function missing */

int start(void);
int start(void) {
  if (duvak_version_number() != DUVAK_VERSION_NUMBER) return 1;
  host.version = DUVAK_HOST_VERSION + 1;
  if (duvak_bind_host(&host) != DUVAK_VERSION_NOT_SERVED) return 2;
  host.version = DUVAK_HOST_VERSION;
  if (duvak_bind_host(&host) != DUVAK_FUNCTION_MISSING) return 3;
  if (duvak_bound_host() != 0) return 4;
  if (duvak_day_number(2024, 3, 1) - duvak_day_number(2024, 2, 1) != 29) return 5;
  if (duvak_commercial_add(duvak_day_number(2024, 1, 30), 30, '+') != duvak_day_number(2024, 2, 29))
    return 6;
  DUVAK(); /* no host bound: nothing happens */
  if (duvak_last_call_status() != DUVAK_NO_HOST) return 7;

  host.msp = get_msp, host.cmp = get_cmp, host.cpr = get_cpr, host.tnm = get_tnm;
  host.mam = get_mam, host.lib = get_lib, host.mndc = get_mndc, host.rru = get_rru;
  host.glo = get_glo, host.rewrite_msp = done, host.add_rru = done, host.add_tab_n = add_tab_n;
  host.submit_sql = submit_sql, host.next_row = next_row, host.set_clipboard = set_clipboard;
  host.stop = stop, host.LEERVSV = leervsv, host.VARCPTGEN = varcptgen;
  host.O_SLDMSP = o_sldmsp, host.O_FCHCOMERCIAL = o_fchcomercial, host.FNSQLFMT = fnsqlfmt;
  host.call_ended = call_ended;

  /* A due loan of a projection (run mode "P") with an installment of 100. */
  set_text(msp.N_PRESTAMO, "P-001");
  set_text(msp.EMPLEADO, "E77");
  msp.Cuota = 100;
  set_text(cmp.Cpto_K, "K01");
  set_text(glo.STRING, "P");
  glo.VALORES = 1000;
  if (duvak_bind_host(&host) != DUVAK_OK) return 8;
  DUVAK();
  duvak_bind_host(0);
  if (ended_count != 1 || ended_status != DUVAK_OK) return 9;
  if (duvak_last_call_status() != DUVAK_OK) return 10;
  if (entry_count != 1) return 11;
  if (first_entry.Concepto[0] != 'K' || first_entry.Concepto[1] != '0' ||
      first_entry.Concepto[2] != '1' || first_entry.Concepto[3] != '\0')
    return 12;
  if (first_entry.Valor != 100) return 13;
  return 0;
}
