/* A host for duvak written in plain C: every function of duvak_host over
   tables in memory. A payroll application would answer from its own data;
   the shape stays the same.

   One memory_host serves one thread. memory_host_init() fills the duvak_host
   struct in `host` with the functions of memory_host.c and a context that
   points at the memory_host itself, so the struct must not be moved or
   copied once bound. */
#ifndef MEMORY_HOST_H
#define MEMORY_HOST_H

#include <duvak/host.h>

#define MEMORY_HOST_MAX_ITEMS 32
#define MEMORY_HOST_MAX_TEXT 2048

/* A text the host keeps: the characters and their length. */
typedef struct memory_text {
  char chars[MEMORY_HOST_MAX_TEXT];
  size_t length;
} memory_text;

typedef struct memory_setting {
  memory_text name, value;
} memory_setting;

typedef struct memory_variable {
  memory_text concept_code, variable, value;
} memory_variable;

/* A balance by its options written "o1,o2,o3", "-" for an omitted one. */
typedef struct memory_balance {
  char options[16];
  double value;
} memory_balance;

typedef struct memory_entry {
  char concept_code[DUVAK_CONCEPT_SIZE];
  double amount;
} memory_entry;

typedef struct memory_host {
  duvak_host host;

  /* The current records and globals, positioned before the call. */
  duvak_msp msp;
  duvak_cmp cmp;
  duvak_cpr cpr;
  duvak_tnm tnm;
  duvak_mam mam;
  duvak_lib lib;
  duvak_mndc mndc;
  duvak_rru rru;
  duvak_globals glo;

  /* What the utility library answers. */
  memory_setting settings[MEMORY_HOST_MAX_ITEMS];
  int setting_count;
  memory_variable variables[MEMORY_HOST_MAX_ITEMS];
  int variable_count;
  memory_balance balances[MEMORY_HOST_MAX_ITEMS];
  int balance_count;
  double balance; /* any other balance */

  /* The rows every statement on LIB or MNDC delivers, unless it fails. */
  duvak_lib lib_rows[MEMORY_HOST_MAX_ITEMS];
  int lib_row_count;
  duvak_mndc mndc_rows[MEMORY_HOST_MAX_ITEMS];
  int mndc_row_count;
  int fails[2]; /* by table: its statements fail with the texts below */
  memory_text fail_error[2], fail_driver_error[2];
  int stop_choice; /* DUVAK_STOP_GO_ON or DUVAK_STOP_END_PROGRAM */

  /* What the call did. */
  memory_entry entries[MEMORY_HOST_MAX_ITEMS];
  int entry_count;
  char trace[MEMORY_HOST_MAX_ITEMS * 2][DUVAK_TRACE_WIDTH];
  int trace_count;
  duvak_msp rewritten;
  int rewrite_count;
  memory_text statements[MEMORY_HOST_MAX_ITEMS];
  int statement_tables[MEMORY_HOST_MAX_ITEMS];
  int statement_count;
  memory_text clipboard[MEMORY_HOST_MAX_ITEMS];
  int clipboard_count;
  memory_text stops[MEMORY_HOST_MAX_ITEMS];
  int stop_count;
  int overflow;    /* something did not fit the tables above */
  int call_status; /* what call_ended was told: the last call's status */
  int calls_ended; /* how many times call_ended was called */

  /* Where the next rows come from, and the text handed back last. */
  int next_lib, next_mndc;
  int pending_lib, pending_mndc;
  memory_text answer;
} memory_host;

/* Empties the host and fills its duvak_host struct. */
void memory_host_init(memory_host* h);

/* Copies a text into a memory_text; false when it does not fit. */
int memory_text_set(memory_text* t, const char* chars, size_t length);

#endif /* MEMORY_HOST_H */
