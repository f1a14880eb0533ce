/* duvak/host.h: what the duvak library requires of its host, in C.

   C99 and C++, no C++ types: any compiler, and any language with a C foreign
   function interface, can implement a host. The library's procedure DUVAK
   (duvak/duvak.h) reaches its host through the duvak_host struct that the
   calling thread bound with duvak_bind_host(): a version, an opaque context
   and a function for every host operation the procedure uses.

   Rules every function here follows:
   - Texts cross as a pointer and a length in bytes; they need not end in a
     NUL, and no function looks past the length. A text passed to the host is
     the library's and stays valid only until that function returns: a host
     that keeps it copies it.
   - A text the host hands back (through a `const char **` and a `size_t *`)
     is the host's. It must stay valid and unchanged until the host's next
     function is called on the same thread or DUVAK returns, whichever comes
     first; the library copies it before either and never frees it.
   - Record buffers are the host's: the library reads and writes them in place
     during the call and keeps no pointer to them afterwards.
   - Every host function returns DUVAK_OK, or DUVAK_FAILED to end the call
     where it stands (nothing further is asked of the host and DUVAK returns).
     A failure never unwinds: a host written in C++ catches its exceptions.
   - Every function and function pointer uses the C calling convention
     (DUVAK_CALL: __cdecl on Windows), whatever the compiler's default. */
#ifndef DUVAK_HOST_H
#define DUVAK_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define DUVAK_CALL __cdecl
#else
#define DUVAK_CALL
#endif

/* The host runtime's functions (libduvak_host, duvak_host.dll). */
#if defined(DUVAK_HOST_STATIC)
#define DUVAK_HOST_API
#elif defined(_WIN32)
#if defined(DUVAK_HOST_BUILD)
#define DUVAK_HOST_API __declspec(dllexport)
#else
#define DUVAK_HOST_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define DUVAK_HOST_API __attribute__((visibility("default")))
#else
#define DUVAK_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the duvak_host struct this header describes, and the
   oldest one the library still serves. The struct grows only at its end: a
   new version appends members, and a host of an older version passes its
   shorter struct, whose members the library reads and nothing after them. */
#define DUVAK_HOST_VERSION 2
#define DUVAK_HOST_VERSION_OLDEST 1

/* Status codes. */
#define DUVAK_OK 0
#define DUVAK_FAILED 1             /* a host function: end the call */
#define DUVAK_VERSION_NOT_SERVED 2 /* duvak_bind_host: unknown struct version */
#define DUVAK_FUNCTION_MISSING 3   /* duvak_bind_host: a null function pointer */
#define DUVAK_NO_DATE 4            /* duvak_civil_date: a day number below 1 */
#define DUVAK_NO_CALL 5            /* duvak_last_call_status: no DUVAK call on the thread yet */
#define DUVAK_NO_HOST 6            /* DUVAK: no host bound on the thread; nothing was done */
#define DUVAK_PROGRAM_ENDED 7      /* DUVAK: the user ended the program at a stop message */

/* Sizes of the text fields in bytes. A text field holds the characters up
   to its first NUL, or all of its bytes when it has none; the library writes
   at most size - 1 characters and fills the rest with NULs. */
#define DUVAK_KEY_SIZE 21      /* loan numbers, employees, classes, codes */
#define DUVAK_CONCEPT_SIZE 5   /* payroll concept codes: at most 4 characters */
#define DUVAK_SWITCH_SIZE 11   /* one-letter switches as a host stores them */
#define DUVAK_NUMBER_SIZE 21   /* numbers held as text */
#define DUVAK_MODE_SIZE 256    /* GLO:STRING */
#define DUVAK_TRACE_WIDTH 1500 /* RRU:Texto: exactly 1500 characters, blank-filled, no NUL */

/* A date as a day number: day 1 is 1 January of year 1 (proleptic
   Gregorian), consecutive days differ by one, 0 (any value below 1) is a date
   field that holds nothing. */
typedef int32_t duvak_day;

/* The record buffers and globals. Every field lies at the same offset on
   every compiler and platform: the `reserved` members fill the gaps, so that
   no compiler adds padding of its own, and the checks at the end of this
   header stop the build where a compiler lays a struct out otherwise. A host
   leaves the reserved bytes alone. Field names follow the host's data
   dictionary. */

/* The loan. */
typedef struct duvak_msp {
  char N_PRESTAMO[DUVAK_KEY_SIZE];     /* loan number */
  char EMPLEADO[DUVAK_KEY_SIZE];       /* employee */
  char Clase_pre[DUVAK_KEY_SIZE];      /* loan class (positions CMP) */
  char Tipo_Amort[DUVAK_KEY_SIZE];     /* amortization type (positions MAM) */
  duvak_day Fecha;                     /* date of the loan */
  duvak_day F_Ult_Dscto;               /* last deduction */
  duvak_day F_Ult_Int;                 /* last interest date */
  double Valor;                        /* loan value */
  double Cuota;                        /* installment */
  double ACUM_PAG;                     /* paid so far */
  double I;                            /* interest rate, percent per year */
  double Tasa_Cargo;                   /* periodic charge rate, percent */
  int32_t Per_I;                       /* days of one interest period */
  int32_t Plazo;                       /* term in days */
  int32_t Transcurrido;                /* days of the term already run */
  int32_t Amortizacion;                /* days between two installments */
  char CuotasPag[DUVAK_NUMBER_SIZE];   /* installments already paid, as text */
  char TipoDias[DUVAK_SWITCH_SIZE];    /* "J": calendar days */
  char Pag_Interes[DUVAK_SWITCH_SIZE]; /* "A" or "V": interest is paid */
  char reserved[5];
} duvak_msp;

/* Concept parameters of a loan class. */
typedef struct duvak_cmp {
  char Clase_pre[DUVAK_KEY_SIZE];
  char Cpto_K[DUVAK_CONCEPT_SIZE];     /* capital */
  char Cpto_I[DUVAK_CONCEPT_SIZE];     /* interest */
  char Cpto_Cargo[DUVAK_CONCEPT_SIZE]; /* periodic charge */
  char Cpto_iM[DUVAK_CONCEPT_SIZE];    /* late-payment interest */
  char reserved1[7];
  double Ajuste_Sld;                 /* balance adjustment of the interest step */
  double Tasa_Cargo;                 /* annual charge rate, percent */
  double Valor_Min;                  /* smallest loan value that bears the charge */
  double Tasa_IM;                    /* fixed late-payment rate, percent per year */
  double Puntos_IM;                  /* points added to a rate from the rates table */
  char TIPINT_IM[DUVAK_KEY_SIZE];    /* late rate type: "Moneda" reads MNDC */
  char MONEDAINTM[DUVAK_KEY_SIZE];   /* origin of the MNDC rows */
  char Suma_Ptos[DUVAK_SWITCH_SIZE]; /* "S": add the points */
  char reserved2[3];
} duvak_cmp;

/* The payroll period. */
typedef struct duvak_cpr {
  char Periodo[DUVAK_KEY_SIZE];
  char Tipo_Nomina[DUVAK_KEY_SIZE]; /* positions TNM */
  char reserved[2];
  duvak_day F_ini; /* first day of the period */
  duvak_day F_Fin; /* last day of the period */
} duvak_cpr;

/* The payroll type. */
typedef struct duvak_tnm {
  char Codigo[DUVAK_KEY_SIZE];
  char reserved[3];
  double Dias;   /* days of the payroll period */
  double Factor; /* multiplier of the day-based charge, as stored */
  double Base;   /* divisor of the day-based charge, as stored (30 for a base of
                    30 days): the library divides by Base * 1000 itself */
} duvak_tnm;

/* The amortization type. */
typedef struct duvak_mam {
  char Codigo[DUVAK_KEY_SIZE];
  char GEN_CUOTA[DUVAK_SWITCH_SIZE]; /* "G": generate the installment in every call */
} duvak_mam;

/* A row of the payments ledger. */
typedef struct duvak_lib {
  char EMPLEADO[DUVAK_KEY_SIZE];
  char N_PRESTAMO[DUVAK_KEY_SIZE];
  char reserved1[2];
  duvak_day FECHA;
  double Valor;
  double Excluido;
  char Marca[DUVAK_KEY_SIZE];
  char reserved2[3];
} duvak_lib;

/* A row of the dated rates table. */
typedef struct duvak_mndc {
  char ORIGEN[DUVAK_KEY_SIZE];
  char reserved1[3];
  duvak_day FECHA;
  char reserved2[4]; /* Tasa at offset 32 also where a double aligns to 4 */
  double Tasa;       /* annual percentage */
} duvak_mndc;

/* A row of the trace table. */
typedef struct duvak_rru {
  char Texto[DUVAK_TRACE_WIDTH];
} duvak_rru;

/* An entry of the result queue GLO:TAB_N. */
typedef struct duvak_result_entry {
  char Concepto[DUVAK_CONCEPT_SIZE];
  char reserved[3];
  double Valor;
} duvak_result_entry;

/* The globals the procedure reads, and the result queue's buffer. */
typedef struct duvak_globals {
  char ANO[DUVAK_NUMBER_SIZE];  /* year of the period, digits: "2024" */
  char MES[DUVAK_NUMBER_SIZE];  /* month of the period, digits: "3" (the trace
                                   shows it as stored; "03" reads the same) */
  char STRING[DUVAK_MODE_SIZE]; /* first character: the run mode, "P" a
                                   projection; empty for a payroll run */
  char reserved[2];
  int32_t NUMERO;           /* mode "P": number of installments */
  double VALORES;           /* mode "P": principal and balance */
  duvak_result_entry TAB_N; /* buffer of the result queue */
} duvak_globals;

/* The two tables the procedure reads with SQL. */
#define DUVAK_TABLE_LIB 0
#define DUVAK_TABLE_MNDC 1

/* The user's answer to a stop message. */
#define DUVAK_STOP_END_PROGRAM 0 /* the host ends the run; the procedure returns at once */
#define DUVAK_STOP_GO_ON 1       /* the procedure continues after the message */

/* An option the procedure omits (O_SLDMSP's third). */
#define DUVAK_OMITTED (-1)

/* One thread's host. The host fills every member; the library only reads
   the struct, through the pointer given to duvak_bind_host(), which must
   stay valid and unchanged while it is bound. Each function receives
   `context` first. One host serves one thread at a time. */
typedef struct duvak_host {
  int version;   /* DUVAK_HOST_VERSION */
  void* context; /* the host's own; the library never looks at it */

  /* The data library. */

  /* The current record buffers, positioned by the host before the call.
     Each returns the same buffer, at the same address, for the whole call;
     a null pointer ends the call. */
  duvak_msp*(DUVAK_CALL* msp)(void* context);
  duvak_cmp*(DUVAK_CALL* cmp)(void* context);
  duvak_cpr*(DUVAK_CALL* cpr)(void* context);
  duvak_tnm*(DUVAK_CALL* tnm)(void* context);
  duvak_mam*(DUVAK_CALL* mam)(void* context);
  duvak_lib*(DUVAK_CALL* lib)(void* context);   /* filled by next_row(DUVAK_TABLE_LIB) */
  duvak_mndc*(DUVAK_CALL* mndc)(void* context); /* filled by next_row(DUVAK_TABLE_MNDC) */
  duvak_rru*(DUVAK_CALL* rru)(void* context);   /* the procedure sets Texto, then add_rru */
  duvak_globals*(DUVAK_CALL* glo)(void* context);

  /* Rewrites the current loan record from the MSP buffer. A host that
     cannot store it records that itself: DUVAK_FAILED ends the call. */
  int(DUVAK_CALL* rewrite_msp)(void* context);

  /* Appends the RRU buffer to the trace table as a new row. Rows are only
     appended, never read back. */
  int(DUVAK_CALL* add_rru)(void* context);

  /* Appends the GLO:TAB_N buffer (Concepto and Valor) to the result queue as
     a new entry. Entries already in the queue are never read or changed. */
  int(DUVAK_CALL* add_tab_n)(void* context);

  /* Submits an SQL statement on the table (DUVAK_TABLE_LIB or _MNDC);
     next_row then delivers its rows in the statement's order. A statement
     that the engine refuses is not a failure of the function: the host sets
     *error to a text that is not blank (and *driver_error to the engine's
     own text) and returns DUVAK_OK; a failed statement delivers no row. For
     an accepted statement both are set to empty texts (a null pointer with
     length 0 is an empty text). Both are the host's (see above). */
  int(DUVAK_CALL* submit_sql)(void* context, int table, const char* statement,
                              size_t statement_length, const char** error, size_t* error_length,
                              const char** driver_error, size_t* driver_error_length);

  /* Fills the table's record buffer with the next row of the last statement
     submitted on it and sets *delivered to 1; sets it to 0 when no row is
     delivered: the end of the rows, a failed statement or none at all. */
  int(DUVAK_CALL* next_row)(void* context, int table, int* delivered);

  /* Puts the text on the system clipboard. Never read back. */
  int(DUVAK_CALL* set_clipboard)(void* context, const char* text, size_t length);

  /* Shows a modal stop message that lets the user end the program or go on;
     sets *choice to DUVAK_STOP_END_PROGRAM or DUVAK_STOP_GO_ON. */
  int(DUVAK_CALL* stop)(void* context, const char* message, size_t length, int* choice);

  /* The utility library: the host's own functions, by their names. Options
     are whole numbers from 0 to 255. */

  /* The value of the system setting `name` as text, or `default_value` when
     the setting is not set. `option`, `description` and `type_word` describe
     the setting to the host. */
  int(DUVAK_CALL* LEERVSV)(void* context, const char* name, size_t name_length, int option,
                           const char* description, size_t description_length,
                           const char* type_word, size_t type_word_length,
                           const char* default_value, size_t default_value_length,
                           const char** value, size_t* value_length);

  /* The value of the variable `variable` of the payroll concept
     `concept_code`, as text; the empty text when the concept has no such
     variable. The procedure passes "No", "No" and 0 for the others. */
  int(DUVAK_CALL* VARCPTGEN)(void* context, const char* concept_code, size_t concept_code_length,
                             const char* first, size_t first_length, const char* second,
                             size_t second_length, const char* variable, size_t variable_length,
                             int option, const char** value, size_t* value_length);

  /* A balance of the loan under the concept, selected by the options; the
     third is DUVAK_OMITTED when the procedure omits it. A payroll run asks
     (0, 0, omitted) for the capital and the charge, (0, 0, 1) for late
     interest, and for the interest (0, 0, omitted), or (6, 0, omitted)
     when "MSP:GenNomina" is "C", which also asks (0, 0, 0) for a generated
     installment. */
  int(DUVAK_CALL* O_SLDMSP)(void* context, const char* loan, size_t loan_length,
                            const char* concept_code, size_t concept_code_length, int option1,
                            int option2, int option3, double* balance);

  /* The day number `days` days after (sign '+') or before (sign '-') `day`
     in the host's commercial reckoning (duvak_commercial_add is the
     reference host's). Asked only by the due-period check under payment
     control, when TNM:Dias is not MSP:Amortizacion and MSP:TipoDias is not
     "J": (MSP:F_Ult_Dscto, MSP:Amortizacion, '+'). */
  int(DUVAK_CALL* O_FCHCOMERCIAL)(void* context, duvak_day day, int32_t days, int sign,
                                  duvak_day* result);

  /* The text written as one complete SQL literal for the host's driver,
     whatever characters it holds; the procedure places it after "= ". */
  int(DUVAK_CALL* FNSQLFMT)(void* context, const char* text, size_t length, const char** literal,
                            size_t* literal_length);

  /* Version 2. */

  /* Called once at the end of every DUVAK call made with this host, after
     its last other function, with the call's status (the value
     duvak_last_call_status() gives afterwards). A host of version 1 learns
     the status from duvak_last_call_status() alone. */
  void(DUVAK_CALL* call_ended)(void* context, int status);
} duvak_host;

/* Binds the host on the calling thread: DUVAK called on this thread works on
   it until another host is bound. Null unbinds. Returns DUVAK_OK, or leaves
   the thread's binding as it was and returns DUVAK_VERSION_NOT_SERVED when
   the struct's version is not one from DUVAK_HOST_VERSION_OLDEST to
   DUVAK_HOST_VERSION, or DUVAK_FUNCTION_MISSING when a function pointer of
   its version is null. A struct of version 1 ends after FNSQLFMT: nothing
   after it is read. The struct stays the host's. */
DUVAK_HOST_API int DUVAK_CALL duvak_bind_host(const duvak_host* host);

/* The calling thread's host, or null when none is bound. */
DUVAK_HOST_API const duvak_host* DUVAK_CALL duvak_bound_host(void);

/* The version of the library that runs, "major.minor.patch", and the same as
   a number, major * 1000000 + minor * 1000 + patch (DUVAK_VERSION and
   DUVAK_VERSION_NUMBER of duvak/version.h, as the library was built). The
   text is static: never freed. */
DUVAK_HOST_API const char* DUVAK_CALL duvak_version(void);
DUVAK_HOST_API int DUVAK_CALL duvak_version_number(void);

/* A status code in words, for a host's messages. Static: never freed. */
DUVAK_HOST_API const char* DUVAK_CALL duvak_status_text(int status);

/* How the calling thread's last DUVAK call ended: DUVAK_OK (it ran to its
   end), DUVAK_FAILED (a host function failed or returned a null buffer, or
   the library ran out of memory: the call ended where it stood, and the
   entries it had already appended to the result queue are a part only and
   must be discarded), DUVAK_PROGRAM_ENDED (the user chose to end the program
   at a stop message), DUVAK_NO_HOST (no host was bound: nothing was done),
   or DUVAK_NO_CALL before the thread's first call. */
DUVAK_HOST_API int DUVAK_CALL duvak_last_call_status(void);

/* Records the end of a DUVAK call made with `host` (null when none was
   bound): the thread's last call status, and the host's call_ended where its
   version has one. DUVAK calls it at its end; a host has no need to. */
DUVAK_HOST_API void DUVAK_CALL duvak_end_call(const duvak_host* host, int status);

/* The commercial reckoning of the reference host, for a host's
   O_FCHCOMERCIAL: the day number `days` days after (sign '+') or before (any
   other sign) `day`, every month counted as 30 days. The 31st of a month and
   the last day of February count as day 30 of their month; the count moves
   through 30-day months and, back as a date, a day past the end of February
   is February's last day. A day number below 1 (no date) gives the plain
   sum or difference. */
DUVAK_HOST_API duvak_day DUVAK_CALL duvak_commercial_add(duvak_day day, int32_t days, int sign);

/* The day number of a date. A month outside 1..12 carries into the year and
   a day outside the month into the months around it: (2023, 12, 32) is
   1 January 2024. */
DUVAK_HOST_API duvak_day DUVAK_CALL duvak_day_number(int32_t year, int32_t month, int32_t day);

/* Year, month and day of a day number; DUVAK_NO_DATE, setting nothing, for a
   day number below 1. */
DUVAK_HOST_API int DUVAK_CALL duvak_civil_date(duvak_day day_number, int32_t* year, int32_t* month,
                                               int32_t* day);

/* The layout, checked by every compiler that includes this header. */
#define DUVAK_CHECK(name, condition) typedef char duvak_check_##name[(condition) ? 1 : -1]
DUVAK_CHECK(msp_size, sizeof(duvak_msp) == 200);
DUVAK_CHECK(msp_Fecha, offsetof(duvak_msp, Fecha) == 84);
DUVAK_CHECK(msp_Valor, offsetof(duvak_msp, Valor) == 96);
DUVAK_CHECK(msp_Tasa_Cargo, offsetof(duvak_msp, Tasa_Cargo) == 128);
DUVAK_CHECK(msp_Per_I, offsetof(duvak_msp, Per_I) == 136);
DUVAK_CHECK(msp_Amortizacion, offsetof(duvak_msp, Amortizacion) == 148);
DUVAK_CHECK(msp_CuotasPag, offsetof(duvak_msp, CuotasPag) == 152);
DUVAK_CHECK(msp_Pag_Interes, offsetof(duvak_msp, Pag_Interes) == 184);
DUVAK_CHECK(cmp_size, sizeof(duvak_cmp) == 144);
DUVAK_CHECK(cmp_Cpto_iM, offsetof(duvak_cmp, Cpto_iM) == 36);
DUVAK_CHECK(cmp_Ajuste_Sld, offsetof(duvak_cmp, Ajuste_Sld) == 48);
DUVAK_CHECK(cmp_Puntos_IM, offsetof(duvak_cmp, Puntos_IM) == 80);
DUVAK_CHECK(cmp_TIPINT_IM, offsetof(duvak_cmp, TIPINT_IM) == 88);
DUVAK_CHECK(cmp_Suma_Ptos, offsetof(duvak_cmp, Suma_Ptos) == 130);
DUVAK_CHECK(cpr_size, sizeof(duvak_cpr) == 52);
DUVAK_CHECK(cpr_F_ini, offsetof(duvak_cpr, F_ini) == 44);
DUVAK_CHECK(tnm_size, sizeof(duvak_tnm) == 48);
DUVAK_CHECK(tnm_Dias, offsetof(duvak_tnm, Dias) == 24);
DUVAK_CHECK(mam_size, sizeof(duvak_mam) == 32);
DUVAK_CHECK(mam_GEN_CUOTA, offsetof(duvak_mam, GEN_CUOTA) == 21);
DUVAK_CHECK(lib_size, sizeof(duvak_lib) == 88);
DUVAK_CHECK(lib_FECHA, offsetof(duvak_lib, FECHA) == 44);
DUVAK_CHECK(lib_Valor, offsetof(duvak_lib, Valor) == 48);
DUVAK_CHECK(lib_Marca, offsetof(duvak_lib, Marca) == 64);
DUVAK_CHECK(mndc_size, sizeof(duvak_mndc) == 40);
DUVAK_CHECK(mndc_FECHA, offsetof(duvak_mndc, FECHA) == 24);
DUVAK_CHECK(mndc_Tasa, offsetof(duvak_mndc, Tasa) == 32);
DUVAK_CHECK(rru_size, sizeof(duvak_rru) == 1500);
DUVAK_CHECK(result_entry_size, sizeof(duvak_result_entry) == 16);
DUVAK_CHECK(result_entry_Valor, offsetof(duvak_result_entry, Valor) == 8);
DUVAK_CHECK(globals_size, sizeof(duvak_globals) == 328);
DUVAK_CHECK(globals_NUMERO, offsetof(duvak_globals, NUMERO) == 300);
DUVAK_CHECK(globals_VALORES, offsetof(duvak_globals, VALORES) == 304);
DUVAK_CHECK(globals_TAB_N, offsetof(duvak_globals, TAB_N) == 312);
#undef DUVAK_CHECK

#ifdef __cplusplus
}
#endif

#endif /* DUVAK_HOST_H */
