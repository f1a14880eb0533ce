/* Runs the whole-call case table (tests/whole_call_cases.txt) through DUVAK
   on the C host of memory_host.c, and prints one line per case: "ok NAME",
   or "FAIL NAME" followed by each difference. Exits with 1 when a case
   fails or the table cannot be read.

     run_cases CASES_FILE            check every case
     run_cases --record CASES_FILE   print every case's input with the
                                     expectations it gives now, for writing
                                     a new case

   On Windows DUVAK is found in duvak.dll with LoadLibrary, as a payroll
   application finds it; elsewhere it is linked. The format of the table is
   described at its top. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <duvak/host.h>

#include "memory_host.h"

#if defined(_WIN32)
#include <windows.h>
// The signature of DUVAK with the calling convention the DLL exports it with; a call through
// another convention could corrupt the stack.
typedef void(DUVAK_CALL* duvak_procedure)(void);
// Ends the program with 1 when the DLL or the procedure is not found, so main() can call the
// result without a check. The library is not released, since the pointer leads into it.
static duvak_procedure find_duvak(void) {
  HMODULE library = LoadLibraryA("duvak.dll");
  FARPROC found = library != NULL ? GetProcAddress(library, "DUVAK") : NULL;
  duvak_procedure procedure = NULL;
  if (found == NULL) {
    fprintf(stderr, "run_cases: cannot load DUVAK from duvak.dll (error %lu)\n",
            (unsigned long)GetLastError());
    exit(1);
  }
  // Copies the pointer's bytes because a cast from FARPROC to another function type draws warnings
  // from some compilers.
  memcpy(&procedure, &found, sizeof procedure);
  return procedure;
}
#else
#include <duvak/duvak.h>
// The same shape as the Windows version, so main() needs no branch for the platform.
static void (*find_duvak(void))(void) { return DUVAK; }
#endif

#define MAX_LINES 4096
#define MAX_TOKENS 8
#define MAX_LINE 2048

/* One line of the table, cut into words; a quoted word may hold blanks,
   and \" and \\ inside it stand for " and \. */
typedef struct line {
  // Counted from 1 over every line read, blank ones included, so it is not the index in `lines`;
  // messages use it.
  int number;
  int count;
  // Point into the static buffer of read_table(), so they stay valid for the whole run and other
  // structs may keep pointers to a line.
  char* words[MAX_TOKENS];
  size_t lengths[MAX_TOKENS];
} line;

// A kept line has at least one word, so words[0] can be read without looking at the count.
static line lines[MAX_LINES];
static int line_count;

/* One branch per keyword of the case file. */
/* NOLINTNEXTLINE(readability-function-cognitive-complexity) */
static int split(char* text, line* l) {
  // Cuts the text in place: `p` reads while `out` writes. Quotes and escapes take more characters
  // than they leave, so `out` never overtakes `p` and no second buffer is needed.
  char* p = text;
  l->count = 0;
  for (;;) {
    char* out;
    while (*p == ' ' || *p == '\t') ++p;
    // A # opens a comment only where a word could start; within a word or between quotes it is an
    // ordinary character.
    if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#') return 1;
    if (l->count == MAX_TOKENS) return 0;
    out = p;
    l->words[l->count] = out;
    if (*p == '"') {
      ++p;
      while (*p != '"') {
        if (*p == '\0' || *p == '\n') return 0;
        // Steps over the backslash so that the copy below takes the escaped character, which
        // therefore cannot end the word. Before any other character a backslash stands for itself.
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
        *out++ = *p++;
      }
      ++p;
    } else {
      while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') *out++ = *p++;
    }
    // Taken from `out`, so quotes and escape marks do not count: "a\"b" fills six characters of
    // the line and has the length 3. An empty pair of quotes gives a word of length 0.
    l->lengths[l->count] = (size_t)(out - l->words[l->count]);
    ++l->count;
    // Step past the separator before the NUL is written: after an unquoted word `out` and `p` are
    // at the same place, and the NUL would otherwise look like the end of the line.
    if (*p != '\0') ++p;
    *out = '\0';
  }
}

static int read_table(const char* path) {
  // Static because it takes 8 MB (4096 lines of 2048 characters), too much for a usual stack, and
  // because the words of `lines` point into it after the return.
  static char text[MAX_LINES][MAX_LINE];
  FILE* f = fopen(path, "r");
  int number = 0;
  if (f == NULL) {
    fprintf(stderr, "run_cases: cannot open %s\n", path);
    return 0;
  }
  while (line_count < MAX_LINES && fgets(text[line_count], MAX_LINE, f) != NULL) {
    line* l = &lines[line_count];
    l->number = ++number;
    if (!split(text[line_count], l)) {
      fprintf(stderr, "run_cases: %s:%d: a word or a quote that does not end\n", path, number);
      fclose(f);
      return 0;
    }
    // A line without words does not advance the count, so the next one reuses its slot and its
    // buffer, while `number` keeps following the file.
    if (l->count > 0) ++line_count;
  }
  fclose(f);
  return 1;
}

/* The fields a case may set, by "RECORD.FIELD". */
enum kind { KIND_TEXT, KIND_DAY, KIND_REAL, KIND_LONG };
// Describes one settable field. The offset counts from the start of memory_host, not of the
// record, so one base address serves every record in a host.
typedef struct field {
  const char* name;
  size_t offset;
  enum kind kind;
  size_t size;
} field;

// `type` serves twice, as the member of memory_host and as the end of the struct's name: F("MSP",
// msp, Valor, KIND_REAL) becomes "MSP.Valor", found through the member msp and the type duvak_msp.
#define F(record, type, name, kind)                                                     \
  {                                                                                     \
    record "." #name, offsetof(memory_host, type) + offsetof(duvak_##type, name), kind, \
        sizeof(((duvak_##type*)0)->name)                                                \
  }
// Separate from F because the member glo and the type duvak_globals do not share a name.
#define G(name, kind)                                                               \
  {                                                                                 \
    "GLO." #name, offsetof(memory_host, glo) + offsetof(duvak_globals, name), kind, \
        sizeof(((duvak_globals*)0)->name)                                           \
  }

// The kind must agree with the C type of the member: set_field() and field_text() copy as many
// bytes as the kind's type has, and use `size` for texts only.
static const field fields[] = {
    F("MSP", msp, N_PRESTAMO, KIND_TEXT),
    F("MSP", msp, EMPLEADO, KIND_TEXT),
    F("MSP", msp, Clase_pre, KIND_TEXT),
    F("MSP", msp, Tipo_Amort, KIND_TEXT),
    F("MSP", msp, Fecha, KIND_DAY),
    F("MSP", msp, F_Ult_Dscto, KIND_DAY),
    F("MSP", msp, F_Ult_Int, KIND_DAY),
    F("MSP", msp, Valor, KIND_REAL),
    F("MSP", msp, Cuota, KIND_REAL),
    F("MSP", msp, ACUM_PAG, KIND_REAL),
    F("MSP", msp, I, KIND_REAL),
    F("MSP", msp, Tasa_Cargo, KIND_REAL),
    F("MSP", msp, Per_I, KIND_LONG),
    F("MSP", msp, Plazo, KIND_LONG),
    F("MSP", msp, Transcurrido, KIND_LONG),
    F("MSP", msp, Amortizacion, KIND_LONG),
    F("MSP", msp, CuotasPag, KIND_TEXT),
    F("MSP", msp, TipoDias, KIND_TEXT),
    F("MSP", msp, Pag_Interes, KIND_TEXT),
    F("CMP", cmp, Clase_pre, KIND_TEXT),
    F("CMP", cmp, Cpto_K, KIND_TEXT),
    F("CMP", cmp, Cpto_I, KIND_TEXT),
    F("CMP", cmp, Cpto_Cargo, KIND_TEXT),
    F("CMP", cmp, Cpto_iM, KIND_TEXT),
    F("CMP", cmp, Ajuste_Sld, KIND_REAL),
    F("CMP", cmp, Tasa_Cargo, KIND_REAL),
    F("CMP", cmp, Valor_Min, KIND_REAL),
    F("CMP", cmp, Tasa_IM, KIND_REAL),
    F("CMP", cmp, Puntos_IM, KIND_REAL),
    F("CMP", cmp, TIPINT_IM, KIND_TEXT),
    F("CMP", cmp, MONEDAINTM, KIND_TEXT),
    F("CMP", cmp, Suma_Ptos, KIND_TEXT),
    F("CPR", cpr, Periodo, KIND_TEXT),
    F("CPR", cpr, Tipo_Nomina, KIND_TEXT),
    F("CPR", cpr, F_ini, KIND_DAY),
    F("CPR", cpr, F_Fin, KIND_DAY),
    F("TNM", tnm, Codigo, KIND_TEXT),
    F("TNM", tnm, Dias, KIND_REAL),
    F("TNM", tnm, Factor, KIND_REAL),
    F("TNM", tnm, Base, KIND_REAL),
    F("MAM", mam, Codigo, KIND_TEXT),
    F("MAM", mam, GEN_CUOTA, KIND_TEXT),
    G(ANO, KIND_TEXT),
    G(MES, KIND_TEXT),
    G(STRING, KIND_TEXT),
    G(NUMERO, KIND_LONG),
    G(VALORES, KIND_REAL),
};
#define FIELD_COUNT (sizeof fields / sizeof fields[0])
// Comparing, recording and the expect-msp and expect-rewrite lines rely on the MSP fields being
// one block at the start of the table. A field added to that block must raise this number too.
#define MSP_FIELDS 19 /* the first ones */

static const field* find_field(const char* name) {
  size_t i;
  for (i = 0; i < FIELD_COUNT; ++i) {
    if (strcmp(fields[i].name, name) == 0) return &fields[i];
  }
  return NULL;
}

/* A text field: its characters up to the first NUL, or all of them. */
static size_t text_length(const char* chars, size_t size) {
  const char* nul = memchr(chars, '\0', size);
  return nul != NULL ? (size_t)(nul - chars) : size;
}

// Cuts the value so that the last byte stays NUL, and clears the rest so that nothing of an
// earlier, longer value remains. In a field of 4 bytes "ABCDE" becomes "ABC".
static void set_text(char* chars, size_t size, const char* value, size_t length) {
  if (length > size - 1) length = size - 1;
  memset(chars, 0, size);
  memcpy(chars, value, length);
}

/* A date written yyyy-mm-dd, or 0 for no date. */
static int parse_day(const char* text, duvak_day* day) {
  int y, m, d;
  if (strcmp(text, "0") == 0) {
    *day = 0;
    return 1;
  }
  if (sscanf(text, "%d-%d-%d", &y, &m, &d) != 3) return 0;
  *day = duvak_day_number(y, m, d);
  return 1;
}

static int parse_real(const char* text, double* value) {
  char* end;
  *value = strtod(text, &end);
  // Refuses a text with no number at its start and one with something after it, such as "12x".
  return end != text && *end == '\0';
}

/* Sets the field in a host; in `base` (memory_host's layout) when given. */
static int set_field(char* base, const field* f, const line* l, int word) {
  // Returns 0 when a date or a real cannot be read, and then leaves the field as it was.
  char* at = base + f->offset;
  const char* text = l->words[word];
  switch (f->kind) {
    case KIND_TEXT:
      set_text(at, f->size, text, l->lengths[word]);
      return 1;
    case KIND_DAY: {
      duvak_day day;
      if (!parse_day(text, &day)) return 0;
      // Copied as bytes, since `at` is only a character pointer into some struct.
      memcpy(at, &day, sizeof day);
      return 1;
    }
    case KIND_REAL: {
      double value;
      if (!parse_real(text, &value)) return 0;
      memcpy(at, &value, sizeof value);
      return 1;
    }
    case KIND_LONG: {
      int32_t value = (int32_t)strtol(text, NULL, 10);
      memcpy(at, &value, sizeof value);
      return 1;
    }
  }
  return 0;
}

/* The real with the fewest decimals that read back as it, in plain
   notation where that stays short. */
static void real_text(double value, char* out) {
  // Tries 0, 1, 2 and more decimals until the text reads back as the same double: 1250 stops at
  // "1250", 0.1 fails as "0" and stops at "0.1".
  int digits;
  if (value > -1e17 && value < 1e17) {
    for (digits = 0; digits <= 17; ++digits) {
      sprintf(out, "%.*f", digits, value);
      if (strtod(out, NULL) == value) return;
    }
  }
  // Reached by large values, by tiny ones such as 1e-20 that 17 decimals cannot hold, and by NaN,
  // which fails both comparisons above. 17 significant digits are enough to identify any double.
  sprintf(out, "%.17g", value);
}

/* A field's value as the table writes it. */
static void field_text(const char* base, const field* f, char* out) {
  const char* at = base + f->offset;
  switch (f->kind) {
    case KIND_TEXT: {
      size_t n = text_length(at, f->size), i;
      *out++ = '"';
      for (i = 0; i < n; ++i) {
        // The reverse of the unescaping in split(), so the printed text reads back as the same
        // value.
        if (at[i] == '"' || at[i] == '\\') *out++ = '\\';
        *out++ = at[i];
      }
      *out++ = '"';
      *out = '\0';
      return;
    }
    case KIND_DAY: {
      duvak_day day;
      int32_t y, m, d;
      memcpy(&day, at, sizeof day);
      if (duvak_civil_date(day, &y, &m, &d) == DUVAK_OK) {
        sprintf(out, "%04d-%02d-%02d", (int)y, (int)m, (int)d);
      } else {
        // A day number with no calendar date is shown as the bare number, so that a difference can
        // still be reported.
        sprintf(out, "%d", (int)day);
      }
      return;
    }
    case KIND_REAL: {
      double value;
      memcpy(&value, at, sizeof value);
      real_text(value, out);
      return;
    }
    case KIND_LONG: {
      int32_t value;
      memcpy(&value, at, sizeof value);
      sprintf(out, "%d", (int)value);
      return;
    }
  }
}

/* The outcome of one case and what the table expects of it. */
typedef struct expected {
  memory_host* host; /* positioned, then the expected buffers */
  memory_entry entries[MEMORY_HOST_MAX_ITEMS];
  int entry_count;
  const line* trace[MEMORY_HOST_MAX_ITEMS * 2];
  int trace_count;
  // Both start as copies of the positioned record and then take the expected fields, so a case
  // names only the fields that the call changes.
  duvak_msp msp_after, rewritten;
  int rewrite_count;
  const line* sql[MEMORY_HOST_MAX_ITEMS];
  int sql_count;
  const line* clipboard[MEMORY_HOST_MAX_ITEMS];
  int clipboard_count;
  const line* stops[MEMORY_HOST_MAX_ITEMS];
  int stop_count;
} expected;

// Counts cases, not differences: run_case() raises it at most once, and it decides the exit code.
static int failures;

static int same(const memory_text* t, const char* chars, size_t length) {
  return t->length == length && (length == 0 || memcmp(t->chars, chars, length) == 0);
}

// Does not return, so callers go on after it as if their check had passed.
static void bad_line(const line* l, const char* why) {
  fprintf(stderr, "run_cases: line %d: %s\n", l->number, why);
  exit(1);  // NOLINT(concurrency-mt-unsafe): the example host runs on one thread
}

// Gives the index of the "setup" line, the first one if the name occurs twice, or -1.
static int find_setup(const char* name) {
  int i;
  for (i = 0; i < line_count; ++i) {
    if (lines[i].count == 2 && strcmp(lines[i].words[0], "setup") == 0 &&
        strcmp(lines[i].words[1], name) == 0) {
      return i;
    }
  }
  return -1;
}

// Declared ahead because apply_line() and apply() call each other: a "use" line applies a whole
// setup, which may itself use others.
static void apply(int first, memory_host* h, expected* e);

/* Applies one input or expectation line. */
/* One branch per keyword of the case file. */
/* NOLINTNEXTLINE(readability-function-cognitive-complexity) */
static void apply_line(const line* l, memory_host* h, expected* e) {
  // Input keywords are tried first, then the expectations, which need `e`. Each branch also checks
  // the number of words, so a known keyword with too few or too many ends at an error.
  const char* w = l->words[0];
  if (strcmp(w, "use") == 0 && l->count == 2) {
    const int setup = find_setup(l->words[1]);
    if (setup < 0) bad_line(l, "no such setup");
    // Starts after the "setup" line itself. Lines take effect in order, so a "set" after the "use"
    // overrides what the setup chose.
    apply(setup + 1, h, e);
  } else if (strcmp(w, "set") == 0 && l->count == 3) {
    const field* f = find_field(l->words[1]);
    if (f == NULL || !set_field((char*)h, f, l, 2)) bad_line(l, "no such field, or a bad value");
  } else if (strcmp(w, "setting") == 0 && l->count == 3) {
    /* A setting set again replaces the earlier value. */
    int i = 0;
    while (i < h->setting_count && !same(&h->settings[i].name, l->words[1], l->lengths[1])) ++i;
    // The search stops at the matching entry, or at the first free slot when there is none; only
    // then does the count grow.
    if (i == h->setting_count) ++h->setting_count;
    memory_text_set(&h->settings[i].name, l->words[1], l->lengths[1]);
    memory_text_set(&h->settings[i].value, l->words[2], l->lengths[2]);
  } else if (strcmp(w, "variable") == 0 && l->count == 4) {
    int i = 0;
    while (i < h->variable_count &&
           !(same(&h->variables[i].concept_code, l->words[1], l->lengths[1]) &&
             same(&h->variables[i].variable, l->words[2], l->lengths[2]))) {
      ++i;
    }
    // As for settings, but an entry matches only when both the concept code and the variable are
    // equal.
    if (i == h->variable_count) ++h->variable_count;
    memory_text_set(&h->variables[i].concept_code, l->words[1], l->lengths[1]);
    memory_text_set(&h->variables[i].variable, l->words[2], l->lengths[2]);
    memory_text_set(&h->variables[i].value, l->words[3], l->lengths[3]);
  } else if (strcmp(w, "balance") == 0 && l->count == 3) {
    double value;
    if (!parse_real(l->words[2], &value)) bad_line(l, "a bad balance");
    // The star sets the answer for options without a line of their own.
    if (strcmp(l->words[1], "*") == 0) {
      h->balance = value;
    } else {
      memory_balance* b = &h->balances[h->balance_count++];
      // The last byte is left alone, so the text stays terminated in a host that
      // memory_host_init() has emptied.
      strncpy(b->options, l->words[1], sizeof b->options - 1);
      b->value = value;
    }
  } else if (strcmp(w, "ledger-row") == 0 && l->count == 7) {
    duvak_lib* r = &h->lib_rows[h->lib_row_count++];
    set_text(r->EMPLEADO, sizeof r->EMPLEADO, l->words[1], l->lengths[1]);
    set_text(r->N_PRESTAMO, sizeof r->N_PRESTAMO, l->words[2], l->lengths[2]);
    if (!parse_day(l->words[3], &r->FECHA) || !parse_real(l->words[4], &r->Valor) ||
        !parse_real(l->words[5], &r->Excluido)) {
      bad_line(l, "a bad ledger row");
    }
    set_text(r->Marca, sizeof r->Marca, l->words[6], l->lengths[6]);
  } else if (strcmp(w, "rate-row") == 0 && l->count == 4) {
    duvak_mndc* r = &h->mndc_rows[h->mndc_row_count++];
    set_text(r->ORIGEN, sizeof r->ORIGEN, l->words[1], l->lengths[1]);
    if (!parse_day(l->words[2], &r->FECHA) || !parse_real(l->words[3], &r->Tasa)) {
      bad_line(l, "a bad rate row");
    }
  } else if (strcmp(w, "fail-sql") == 0 && l->count == 4) {
    // The index by table that fails and its texts share: 0 for LIB, 1 for MNDC.
    const int t = strcmp(l->words[1], "lib") == 0 ? 0 : 1;
    h->fails[t] = 1;
    memory_text_set(&h->fail_error[t], l->words[2], l->lengths[2]);
    memory_text_set(&h->fail_driver_error[t], l->words[3], l->lengths[3]);
  } else if (strcmp(w, "stop") == 0 && l->count == 2) {
    h->stop_choice =
        strcmp(l->words[1], "end-program") == 0 ? DUVAK_STOP_END_PROGRAM : DUVAK_STOP_GO_ON;
  } else if (e == NULL) {
    // Inputs are applied without an `expected`, also through "use", so an expectation inside a
    // setup ends here.
    bad_line(l, "not an input line");
  } else if (strcmp(w, "expect-entry") == 0 && l->count == 3) {
    memory_entry* entry = &e->entries[e->entry_count++];
    set_text(entry->concept_code, sizeof entry->concept_code, l->words[1], l->lengths[1]);
    if (!parse_real(l->words[2], &entry->amount)) bad_line(l, "a bad amount");
  } else if (strcmp(w, "expect-trace") == 0 && l->count == 2) {
    e->trace[e->trace_count++] = l;
  } else if (strcmp(w, "expect-msp") == 0 && l->count == 3) {
    const field* f = find_field(l->words[1]);
    // The distance from the start of the table is the field's index. CMP.Clase_pre has index 19
    // and is refused, being the first one after the MSP block.
    if (f == NULL || f - fields >= MSP_FIELDS) bad_line(l, "no such field of MSP");
    // Offsets count from the start of memory_host, but this record stands alone, so the base is
    // moved back by the place of msp. If msp were at 100 and a field 40 into it, the offset 140
    // less 100 would land on byte 40 of the record.
    set_field((char*)&e->msp_after - offsetof(memory_host, msp), f, l, 2);
  } else if (strcmp(w, "expect-rewrite") == 0 && (l->count == 1 || l->count == 3)) {
    // Several of these lines describe fields of one and the same rewrite, hence 1 and not a sum. A
    // line without a field expects a rewrite that leaves the record as positioned.
    e->rewrite_count = 1;
    if (l->count == 3) {
      const field* f = find_field(l->words[1]);
      if (f == NULL || f - fields >= MSP_FIELDS) bad_line(l, "no such field of MSP");
      set_field((char*)&e->rewritten - offsetof(memory_host, msp), f, l, 2);
    }
  } else if (strcmp(w, "expect-sql") == 0 && l->count == 3) {
    e->sql[e->sql_count++] = l;
  } else if (strcmp(w, "expect-clipboard") == 0 && l->count == 2) {
    e->clipboard[e->clipboard_count++] = l;
  } else if (strcmp(w, "expect-stop") == 0 && l->count == 2) {
    e->stops[e->stop_count++] = l;
  } else {
    bad_line(l, "not a line of the table");
  }
}

/* Applies the lines from `first` up to the next "end". */
static void apply(int first, memory_host* h, expected* e) {
  int i;
  for (i = first; i < line_count && strcmp(lines[i].words[0], "end") != 0; ++i) {
    apply_line(&lines[i], h, e);
  }
}

// Trace rows have a fixed width, so the blanks at their end are left out when a row is printed or
// compared.
static size_t trimmed(const char* chars, size_t length) {
  while (length > 0 && chars[length - 1] == ' ') --length;
  return length;
}

static void differs(const char* name, int* failed, const char* what, int index,
                    const char* expected_text, const char* actual_text) {
  // The name is printed before the first difference only; `failed` carries that from one
  // comparison to the next within a case.
  if (!*failed) printf("FAIL %s\n", name);
  *failed = 1;
  printf("  %s %d: expected %s, got %s\n", what, index, expected_text, actual_text);
}

static void compare_texts(const char* name, int* failed, const char* what, const line** want,
                          int want_count, const memory_text* got, int got_count) {
  int i;
  // Runs to the longer of the two lists, so a missing text and a surplus one are both reported.
  for (i = 0; i < want_count || i < got_count; ++i) {
    // Room for the longest text, two quotes and the NUL.
    char g[MEMORY_HOST_MAX_TEXT + 3];
    if (i < got_count) sprintf(g, "\"%.*s\"", (int)got[i].length, got[i].chars);
    if (i >= got_count) {
      // The text is the last word of its line, which suits expect-sql with its additional table
      // word as well as the lines of two words.
      differs(name, failed, what, i, want[i]->words[want[i]->count - 1], "nothing");
    } else if (i >= want_count) {
      differs(name, failed, what, i, "nothing", g);
    } else if (!same(&got[i], want[i]->words[want[i]->count - 1],
                     want[i]->lengths[want[i]->count - 1])) {
      differs(name, failed, what, i, want[i]->words[want[i]->count - 1], g);
    }
  }
}

/* NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the expected first, as everywhere here */
static void compare_msp(const char* name, int* failed, const char* what, const duvak_msp* want,
                        const duvak_msp* got) {
  int i;
  for (i = 0; i < MSP_FIELDS; ++i) {
    char w[MEMORY_HOST_MAX_TEXT], g[MEMORY_HOST_MAX_TEXT];
    // Compares the fields as the table would write them, so bytes behind the NUL of a text do not
    // matter and a difference can be printed as it stands. The base is shifted as in apply_line().
    field_text((const char*)want - offsetof(memory_host, msp), &fields[i], w);
    field_text((const char*)got - offsetof(memory_host, msp), &fields[i], g);
    if (strcmp(w, g) != 0) {
      if (!*failed) printf("FAIL %s\n", name);
      *failed = 1;
      printf("  %s %s: expected %s, got %s\n", what, fields[i].name, w, g);
    }
  }
}

/* Runs the case whose "case" line is at `first`. */
/* One branch per keyword of the case file. */
/* NOLINTNEXTLINE(readability-function-cognitive-complexity) */
static void run_case(int first, void (*duvak)(void), int record) {
  // Static because the host is too large for the stack: its settings, variables, statements,
  // clipboard texts and stops alone are 256 texts of 2048 characters, over 500 KB. Both structs
  // are emptied for each case.
  static memory_host host;
  static expected e;
  const char* name = lines[first].words[1];
  int failed = 0, i;
  memory_host_init(&host);
  memset(&e, 0, sizeof e);
  e.host = &host;
  /* Inputs first, so that the expected buffers start from the positioned ones. */
  for (i = first + 1; i < line_count && strcmp(lines[i].words[0], "end") != 0; ++i) {
    if (strncmp(lines[i].words[0], "expect", 6) != 0) apply_line(&lines[i], &host, NULL);
  }
  // Must come after the inputs and before the call, which may change host.msp.
  e.msp_after = host.msp;
  e.rewritten = host.msp;
  for (i = first + 1; i < line_count && strcmp(lines[i].words[0], "end") != 0; ++i) {
    if (strncmp(lines[i].words[0], "expect", 6) == 0) apply_line(&lines[i], &host, &e);
  }

  if (duvak_bind_host(&host.host) != DUVAK_OK) {
    printf("FAIL %s\n  the host is refused\n", name);
    ++failures;
    return;
  }
  // The call has no parameters and no result: it takes its input from the bound host, and what it
  // did is read from there afterwards.
  duvak();
  duvak_bind_host(NULL);
  {
    /* The call ran to its end, or to the user's end of the program. */
    const int ending = host.stop_choice == DUVAK_STOP_END_PROGRAM && host.stop_count > 0
                           ? DUVAK_PROGRAM_ENDED
                           : DUVAK_OK;
    // The host must have been told of the end exactly once, and the thread's status must agree.
    // The choice to end the program counts only if a stop was shown; without one the call has to
    // end with DUVAK_OK.
    if (host.calls_ended != 1 || host.call_status != ending || duvak_last_call_status() != ending) {
      printf("FAIL %s\n  the call ended %d times with the status %s (the thread's: %s), not %s\n",
             name, host.calls_ended, duvak_status_text(host.call_status),
             duvak_status_text(duvak_last_call_status()), duvak_status_text(ending));
      ++failures;
      return;
    }
  }

  if (record) {
    char text[MEMORY_HOST_MAX_TEXT];
    for (i = 0; i < host.entry_count; ++i) {
      real_text(host.entries[i].amount, text);
      printf("  expect-entry \"%s\" %s\n", host.entries[i].concept_code, text);
    }
    for (i = 0; i < host.trace_count; ++i) {
      printf("  expect-trace \"%.*s\"\n", (int)trimmed(host.trace[i], DUVAK_TRACE_WIDTH),
             host.trace[i]);
    }
    for (i = 0; i < MSP_FIELDS; ++i) {
      char w[MEMORY_HOST_MAX_TEXT];
      field_text((const char*)&e.msp_after - offsetof(memory_host, msp), &fields[i], w);
      field_text((const char*)&host, &fields[i], text);
      // Prints only what differs from msp_after. In a new case, with no expectations yet, that is
      // the record as positioned before the call.
      if (strcmp(w, text) != 0) printf("  expect-msp %s %s\n", fields[i].name, text);
    }
    if (host.rewrite_count > 0) {
      int changed = 0;
      for (i = 0; i < MSP_FIELDS; ++i) {
        char w[MEMORY_HOST_MAX_TEXT];
        field_text((const char*)&e.rewritten - offsetof(memory_host, msp), &fields[i], w);
        field_text((const char*)&host.rewritten - offsetof(memory_host, msp), &fields[i], text);
        if (strcmp(w, text) != 0) {
          printf("  expect-rewrite %s %s\n", fields[i].name, text);
          changed = 1;
        }
      }
      // A rewrite that changed no field still needs its line, or the case would expect no rewrite
      // at all.
      if (!changed) printf("  expect-rewrite\n");
    }
    for (i = 0; i < host.statement_count; ++i) {
      printf("  expect-sql %s \"%.*s\"\n",
             host.statement_tables[i] == DUVAK_TABLE_LIB ? "lib" : "mndc",
             (int)host.statements[i].length, host.statements[i].chars);
    }
    for (i = 0; i < host.clipboard_count; ++i) {
      printf("  expect-clipboard \"%.*s\"\n", (int)host.clipboard[i].length,
             host.clipboard[i].chars);
    }
    for (i = 0; i < host.stop_count; ++i) {
      printf("  expect-stop \"%.*s\"\n", (int)host.stops[i].length, host.stops[i].chars);
    }
    // Recording compares nothing, so only a refused host or a wrong ending counts as a failure in
    // this mode.
    return;
  }

  for (i = 0; i < e.entry_count || i < host.entry_count; ++i) {
    char w[64], g[64];
    // Empty stands for a missing entry. A present one starts with a parenthesis, as in "(K01,
    // 1250.5)", so the two can never compare as equal.
    w[0] = g[0] = '\0';
    if (i < e.entry_count) {
      sprintf(w, "(%s, ", e.entries[i].concept_code);
      real_text(e.entries[i].amount, w + strlen(w));
      strcat(w, ")");
    }
    if (i < host.entry_count) {
      // Bounded by the field's size, as the code may fill it without a NUL.
      sprintf(g, "(%.*s, ", (int)text_length(host.entries[i].concept_code, DUVAK_CONCEPT_SIZE),
              host.entries[i].concept_code);
      real_text(host.entries[i].amount, g + strlen(g));
      strcat(g, ")");
    }
    if (strcmp(w, g) != 0) {
      differs(name, &failed, "GLO:TAB_N entry", i, i < e.entry_count ? w : "nothing",
              i < host.entry_count ? g : "nothing");
    }
  }
  for (i = 0; i < e.trace_count || i < host.trace_count; ++i) {
    char g[DUVAK_TRACE_WIDTH + 3];
    // Only the host's row is trimmed, so the expected text must be written without blanks at its
    // end.
    size_t n = i < host.trace_count ? trimmed(host.trace[i], DUVAK_TRACE_WIDTH) : 0;
    if (i < host.trace_count) sprintf(g, "\"%.*s\"", (int)n, host.trace[i]);
    if (i >= host.trace_count) {
      differs(name, &failed, "trace row", i, e.trace[i]->words[1], "nothing");
    } else if (i >= e.trace_count) {
      differs(name, &failed, "trace row", i, "nothing", g);
    } else if (e.trace[i]->lengths[1] != n || memcmp(e.trace[i]->words[1], host.trace[i], n) != 0) {
      differs(name, &failed, "trace row", i, e.trace[i]->words[1], g);
    }
  }
  compare_msp(name, &failed, "MSP buffer", &e.msp_after, &host.msp);
  // With different counts only the counts are reported. The records are compared when one rewrite
  // was expected and one was made.
  if (host.rewrite_count != e.rewrite_count) {
    char w[16], g[16];
    sprintf(w, "%d", e.rewrite_count);
    sprintf(g, "%d", host.rewrite_count);
    differs(name, &failed, "rewrites of MSP", 0, w, g);
  } else if (e.rewrite_count > 0) {
    compare_msp(name, &failed, "rewritten MSP", &e.rewritten, &host.rewritten);
  }
  compare_texts(name, &failed, "statement", e.sql, e.sql_count, host.statements,
                host.statement_count);
  compare_texts(name, &failed, "clipboard text", e.clipboard, e.clipboard_count, host.clipboard,
                host.clipboard_count);
  compare_texts(name, &failed, "stop message", e.stops, e.stop_count, host.stops, host.stop_count);
  // Fails the case even if all else matches, since the tables may then lack something the call
  // did.
  if (host.overflow) differs(name, &failed, "host tables", 0, "room", "full");
  if (failed) {
    ++failures;
  } else {
    printf("ok %s\n", name);
  }
}

int main(int argc, char** argv) {
  // With three arguments the first must be --record; anything else gets the usage line and the
  // exit code 2.
  const int record = argc == 3 && strcmp(argv[1], "--record") == 0;
  void (*duvak)(void);
  int i, cases = 0;
  if (argc != 2 && !record) {
    fprintf(stderr, "usage: run_cases [--record] CASES_FILE\n");
    return 2;
  }
  if (!read_table(argv[argc - 1])) return 1;
  duvak = find_duvak();
  for (i = 0; i < line_count; ++i) {
    // Lines of setups, and those inside a case, are passed over here; run_case() reads on from the
    // "case" line by itself.
    if (strcmp(lines[i].words[0], "case") == 0 && lines[i].count == 2) {
      if (record) printf("case \"%s\"\n", lines[i].words[1]);
      run_case(i, duvak, record);
      ++cases;
    }
  }
  // Left out when recording, so that the output holds only lines of the table.
  if (!record) printf("%d cases, %d failed (library %s)\n", cases, failures, duvak_version());
  // A table without any case counts as a failure, so a wrong or empty file does not pass
  // unnoticed.
  return failures == 0 && cases > 0 ? 0 : 1;
}
