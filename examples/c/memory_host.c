/* The functions of a duvak host over tables in memory (memory_host.h).

   Each follows the rules of duvak/host.h: texts come in as a pointer and a
   length and are copied when kept; a text handed back points into the
   host's own storage (`answer`, the failure texts), valid until the next
   call; every function returns DUVAK_OK, or DUVAK_FAILED when the host
   cannot do what is asked (here: a table of the host is full), which ends
   the call. */
#include "memory_host.h"

#include <stdio.h>
#include <string.h>

/* The library hands each callback the context pointer that memory_host_init stored, which is the
   host itself. */
static memory_host* self(void* context) { return (memory_host*)context; }

/* Returns 1 when the text fits and 0 when it does not, leaving the old text as it was. A text may
   fill chars to the last byte: no terminator is added, so readers must go by length. */
int memory_text_set(memory_text* t, const char* chars, size_t length) {
  if (length > sizeof t->chars) return 0;
  if (length > 0) memcpy(t->chars, chars, length);
  t->length = length;
  return 1;
}

/* Lengths are compared first, so a prefix never matches, and two empty texts are equal without
   memcmp seeing a pointer that may be null. */
static int same(const memory_text* t, const char* chars, size_t length) {
  return t->length == length && (length == 0 || memcmp(t->chars, chars, length) == 0);
}

/* Hands a text back to the library from the host's own storage. */
static int answer(memory_host* h, const char* chars, size_t length, const char** text,
                  size_t* text_length) {
  /* A text too long for the buffer fails before either output is set and, unlike in keep, does not
     raise overflow. */
  if (!memory_text_set(&h->answer, chars, length)) return DUVAK_FAILED;
  *text = h->answer.chars;
  *text_length = h->answer.length;
  return DUVAK_OK;
}

/* Keeps a text in the next place of a table of texts. */
static int keep(memory_host* h, memory_text* table, int* count, const char* chars, size_t length) {
  /* The full table is tested first, so that table[*count] is never touched past the end. Either
     cause, a full table or a text too long, raises overflow and leaves the count alone. */
  if (*count == MEMORY_HOST_MAX_ITEMS || !memory_text_set(&table[*count], chars, length)) {
    h->overflow = 1;
    return DUVAK_FAILED;
  }
  ++*count;
  return DUVAK_OK;
}

/* The data library: the buffers. */
static duvak_msp* DUVAK_CALL get_msp(void* c) { return &self(c)->msp; }
/* Like the other getters, this gives the address of a buffer inside the host, so the library and
   the callbacks below work on the same record without copying it back and forth. */
static duvak_cmp* DUVAK_CALL get_cmp(void* c) { return &self(c)->cmp; }
static duvak_cpr* DUVAK_CALL get_cpr(void* c) { return &self(c)->cpr; }
static duvak_tnm* DUVAK_CALL get_tnm(void* c) { return &self(c)->tnm; }
static duvak_mam* DUVAK_CALL get_mam(void* c) { return &self(c)->mam; }
static duvak_lib* DUVAK_CALL get_lib(void* c) { return &self(c)->lib; }
static duvak_mndc* DUVAK_CALL get_mndc(void* c) { return &self(c)->mndc; }
static duvak_rru* DUVAK_CALL get_rru(void* c) { return &self(c)->rru; }
static duvak_globals* DUVAK_CALL get_glo(void* c) { return &self(c)->glo; }

/* Copies the whole record as it stands now, so later changes to msp do not alter it. Only the
   latest rewrite is kept; rewrite_count tells how many there were. */
static int DUVAK_CALL rewrite_msp(void* c) {
  memory_host* h = self(c);
  h->rewritten = h->msp;
  ++h->rewrite_count;
  return DUVAK_OK;
}

static int DUVAK_CALL add_rru(void* c) {
  memory_host* h = self(c);
  if (h->trace_count == MEMORY_HOST_MAX_ITEMS * 2) {
    h->overflow = 1;
    return DUVAK_FAILED;
  }
  /* The trace line is copied at its full fixed width, so no length is stored with it. */
  memcpy(h->trace[h->trace_count++], h->rru.Texto, DUVAK_TRACE_WIDTH);
  return DUVAK_OK;
}

/* Appends the concept and the amount now in glo.TAB_N; the caller must have filled both before the
   call. */
static int DUVAK_CALL add_tab_n(void* c) {
  memory_host* h = self(c);
  memory_entry* e;
  if (h->entry_count == MEMORY_HOST_MAX_ITEMS) {
    h->overflow = 1;
    return DUVAK_FAILED;
  }
  e = &h->entries[h->entry_count++];
  memcpy(e->concept_code, h->glo.TAB_N.Concepto, DUVAK_CONCEPT_SIZE);
  e->amount = h->glo.TAB_N.Valor;
  return DUVAK_OK;
}

static int DUVAK_CALL submit_sql(void* c, int table, const char* statement, size_t length,
                                 const char** error, size_t* error_length,
                                 const char** driver_error, size_t* driver_error_length) {
  memory_host* h = self(c);
  /* Slot 0 stands for LIB and slot 1 for any other table, the same split that next_row makes. */
  const int t = table == DUVAK_TABLE_LIB ? 0 : 1;
  /* The table goes in at the index that keep is about to use, so statement 2 and its table both
     sit at index 2. The bound is tested here because this write comes before keep's own test. */
  if (h->statement_count < MEMORY_HOST_MAX_ITEMS) h->statement_tables[h->statement_count] = table;
  if (keep(h, h->statements, &h->statement_count, statement, length) != DUVAK_OK) {
    return DUVAK_FAILED;
  }
  /* A new statement starts its table's rows again from the first. One set to fail leaves nothing
     pending, so next_row then delivers no row. */
  if (t == 0) {
    h->pending_lib = !h->fails[0];
    h->next_lib = 0;
  } else {
    h->pending_mndc = !h->fails[1];
    h->next_mndc = 0;
  }
  *error = h->fails[t] ? h->fail_error[t].chars : NULL;
  *error_length = h->fails[t] ? h->fail_error[t].length : 0;
  *driver_error = h->fails[t] ? h->fail_driver_error[t].chars : NULL;
  *driver_error_length = h->fails[t] ? h->fail_driver_error[t].length : 0;
  /* A statement set to fail still returns DUVAK_OK: the failure is told by the error texts, which
     are NULL on success. DUVAK_FAILED would end the call instead. */
  return DUVAK_OK;
}

/* Copies the next row into the buffer that get_lib or get_mndc handed out. The end of the rows is
   delivered 0 with DUVAK_OK, and the buffer then keeps the last row. Each table has its own
   position, so reads of the two may alternate. */
static int DUVAK_CALL next_row(void* c, int table, int* delivered) {
  memory_host* h = self(c);
  *delivered = 0;
  if (table == DUVAK_TABLE_LIB) {
    if (h->pending_lib && h->next_lib < h->lib_row_count) {
      h->lib = h->lib_rows[h->next_lib++];
      *delivered = 1;
    }
  } else if (h->pending_mndc && h->next_mndc < h->mndc_row_count) {
    h->mndc = h->mndc_rows[h->next_mndc++];
    *delivered = 1;
  }
  return DUVAK_OK;
}

static int DUVAK_CALL set_clipboard(void* c, const char* text, size_t length) {
  memory_host* h = self(c);
  return keep(h, h->clipboard, &h->clipboard_count, text, length);
}

static int DUVAK_CALL stop(void* c, const char* message, size_t length, int* choice) {
  memory_host* h = self(c);
  *choice = h->stop_choice;
  /* The choice is already set here, whether or not the message can be kept. */
  return keep(h, h->stops, &h->stop_count, message, length);
}

/* The utility library. */
static int DUVAK_CALL leervsv(void* c, const char* name, size_t name_length, int option,
                              const char* description, size_t description_length,
                              const char* type_word, size_t type_word_length,
                              const char* default_value, size_t default_value_length,
                              const char** value, size_t* value_length) {
  memory_host* h = self(c);
  int i;
  (void)option, (void)description, (void)description_length, (void)type_word;
  (void)type_word_length;
  for (i = 0; i < h->setting_count; ++i) {
    if (same(&h->settings[i].name, name, name_length)) {
      return answer(h, h->settings[i].value.chars, h->settings[i].value.length, value,
                    value_length);
    }
  }
  /* The default serves only a name that is not in the table; a setting with an empty value answers
     with that empty value. */
  return answer(h, default_value, default_value_length, value, value_length);
}

static int DUVAK_CALL varcptgen(void* c, const char* concept_code, size_t concept_code_length,
                                const char* first, size_t first_length, const char* second,
                                size_t second_length, const char* variable, size_t variable_length,
                                int option, const char** value, size_t* value_length) {
  memory_host* h = self(c);
  int i;
  (void)first, (void)first_length, (void)second, (void)second_length, (void)option;
  for (i = 0; i < h->variable_count; ++i) {
    const memory_variable* v = &h->variables[i];
    /* Both the concept and the variable must match, and the first such entry wins. The other
       arguments play no part. */
    if (same(&v->concept_code, concept_code, concept_code_length) &&
        same(&v->variable, variable, variable_length)) {
      return answer(h, v->value.chars, v->value.length, value, value_length);
    }
  }
  /* No match is answered with an empty text, not with a failure. */
  return answer(h, "", 0, value, value_length);
}

static int DUVAK_CALL o_sldmsp(void* c, const char* loan, size_t loan_length,
                               const char* concept_code, size_t concept_code_length, int option1,
                               int option2, int option3, double* balance) {
  memory_host* h = self(c);
  char options[16];
  int i;
  (void)loan, (void)loan_length, (void)concept_code, (void)concept_code_length;
  /* The options become a text key to look up: 0, 0 and 1 give "0,0,1", while 0, 0 and an omitted
     third give "0,0,-", which keeps omitted apart from every number. */
  if (option3 == DUVAK_OMITTED) {
    sprintf(options, "%d,%d,-", option1, option2);
  } else {
    sprintf(options, "%d,%d,%d", option1, option2, option3);
  }
  *balance = h->balance;
  /* The general balance set above stands unless an entry has this key. The loop does not stop at a
     match, so the last of several entries wins. */
  for (i = 0; i < h->balance_count; ++i) {
    if (strcmp(h->balances[i].options, options) == 0) *balance = h->balances[i].value;
  }
  return DUVAK_OK;
}

/* Commercial dates: the host runtime's reckoning, as the reference host's. */
static int DUVAK_CALL o_fchcomercial(void* c, duvak_day day, int32_t days, int sign,
                                     duvak_day* result) {
  (void)c;
  *result = duvak_commercial_add(day, days, sign);
  return DUVAK_OK;
}

/* The end of a call: a host that sees DUVAK_FAILED discards the entries the
   call appended; this one keeps them and the status for the caller to see. */
static void DUVAK_CALL call_ended(void* c, int status) {
  memory_host* h = self(c);
  h->call_status = status;
  ++h->calls_ended;
}

/* A standard SQL string literal: in single quotes, each one inside doubled. */
static int DUVAK_CALL fnsqlfmt(void* c, const char* text, size_t length, const char** literal,
                               size_t* literal_length) {
  memory_host* h = self(c);
  char* out = h->answer.chars;
  size_t n = 0, i;
  /* The test allows for the worst case, every character a quote, plus the two outer quotes. A text
     of 4 characters needs room for 10, even if, like it's, it comes to only 7. */
  if (2 * length + 2 > sizeof h->answer.chars) return DUVAK_FAILED;
  out[n++] = '\'';
  for (i = 0; i < length; ++i) {
    /* The literal is built in answer while text is still being read, so text must not point into
       answer. */
    if (text[i] == '\'') out[n++] = '\'';
    out[n++] = text[i];
  }
  out[n++] = '\'';
  h->answer.length = n;
  *literal = out;
  *literal_length = n;
  return DUVAK_OK;
}

/* Must run before the host is used and before its tables are filled, since it clears them all. */
void memory_host_init(memory_host* h) {
  /* Zeroing empties every table and sets each count, position and failure flag to 0; the settings
     that follow would be lost if made earlier. */
  memset(h, 0, sizeof *h);
  h->stop_choice = DUVAK_STOP_GO_ON;
  h->host.version = DUVAK_HOST_VERSION;
  /* The context is the address of this very host, so a copy of the struct would still call back
     into the original. */
  h->host.context = h;
  h->host.msp = get_msp;
  h->host.cmp = get_cmp;
  h->host.cpr = get_cpr;
  h->host.tnm = get_tnm;
  h->host.mam = get_mam;
  h->host.lib = get_lib;
  h->host.mndc = get_mndc;
  h->host.rru = get_rru;
  h->host.glo = get_glo;
  h->host.rewrite_msp = rewrite_msp;
  h->host.add_rru = add_rru;
  h->host.add_tab_n = add_tab_n;
  h->host.submit_sql = submit_sql;
  h->host.next_row = next_row;
  h->host.set_clipboard = set_clipboard;
  h->host.stop = stop;
  h->host.LEERVSV = leervsv;
  h->host.VARCPTGEN = varcptgen;
  h->host.O_SLDMSP = o_sldmsp;
  h->host.O_FCHCOMERCIAL = o_fchcomercial;
  h->host.FNSQLFMT = fnsqlfmt;
  h->host.call_ended = call_ended;
}
