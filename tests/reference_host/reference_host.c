/* A host written from docs/host.md (the manual page duvak_host(3)), the
   public headers and the header of tests/whole_call_cases.txt alone, without
   looking at any other host or at the library's code. It is kept as the
   proof that the reference suffices: it runs every case of the whole-call
   table through DUVAK and compares what each leaves behind, byte for byte.

   reference_host FILE: prints every difference, and exits 0 when every case
   gives what the table expects, 1 when one does not, 2 when the file cannot
   be read. */
#include <duvak/duvak.h>
#include <duvak/host.h>

#include <errno.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- Small helpers ---------------------------------------------------- */
/* Where a table that cannot be read, or memory that runs out, ends the
   program: main returns 2 from there. */
static jmp_buf give_up_point;

/* Does not return to its caller, so the code after a call may count on the failed condition being
   gone. It may run only while main, which set the jump point, is still active. */
static void give_up(void) { longjmp(give_up_point, 1); }

/* Never gives NULL, so callers don't test for it. A size of 0 asks for one byte, because malloc(0)
   may return NULL and would then pass for a lack of memory. */
static void* checked_alloc(size_t size) {
  void* memory = malloc(size == 0 ? 1 : size);
  if (memory == NULL) {
    fputs("reference_host: out of memory\n", stderr);
    give_up();
  }
  return memory;
}

/* Takes a length because the source may have no NUL at its end; the copy gets one. With length 0
   the source isn't touched and may be NULL. The caller owns the copy. */
static char* copy_text(const char* text, size_t length) {
  char* copy = checked_alloc(length + 1);
  if (length > 0) {
    memcpy(copy, text, length);
  }
  copy[length] = '\0';
  return copy;
}

/* A growing list of texts. */
typedef struct text_list {
  /* The list owns both the array and the texts in it; list_clear frees both. */
  char** items;
  size_t count;
  size_t capacity;
} text_list;

/* Stores its own copy of the text. A full list grows to 8, then 16, then 32 places; only the
   pointers move to the new array, so the texts keep their addresses. */
static void list_add(text_list* list, const char* text, size_t length) {
  if (list->count == list->capacity) {
    size_t capacity = list->capacity == 0 ? 8 : list->capacity * 2;
    char** items = checked_alloc(capacity * sizeof *items);
    if (list->count > 0) {
      memcpy(items, list->items, list->count * sizeof *items);
    }
    free(list->items);
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->count++] = copy_text(text, length);
}

/* Leaves the list as a zeroed one, so it can be filled or cleared again. */
static void list_clear(text_list* list) {
  size_t i;
  for (i = 0; i < list->count; ++i) {
    free(list->items[i]);
  }
  free(list->items);
  list->items = NULL;
  list->count = 0;
  list->capacity = 0;
}

/* The length of a text field: up to its first NUL, or all of its bytes. */
static size_t field_length(const char* field, size_t size) {
  size_t length = 0;
  /* The size is tested before the byte is read, since a full field has no NUL to stop at. */
  while (length < size && field[length] != '\0') {
    ++length;
  }
  return length;
}

/* The length without trailing blanks (and NULs). */
static size_t trimmed_length(const char* text, size_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) {
    --length;
  }
  return length;
}

/* `a` comes with a length and may lack a NUL, while `b` ends in one. Equal lengths are required
   first, so memcmp stays inside both, and a length of 0 skips it because `a` may then be NULL. */
static int same_text(const char* a, size_t a_length, const char* b) {
  return a_length == strlen(b) && (a_length == 0 || memcmp(a, b, a_length) == 0);
}

/* Whether two buffers hold the same bytes: records are compared byte for
   byte, their reserved bytes included. */
static int same_bytes(const void* a, const void* b, size_t size) { return memcmp(a, b, size) == 0; }

/* ---- The table's lines ------------------------------------------------ */

typedef struct line {
  /* Counted from 1 as the file is read, and kept so that a handler working long after the reading
     can still name the line in its message. */
  int number;
  size_t count;
  /* Owned by the line and freed by free_line. It is NULL when the line held no words. */
  char** words;
} line;

typedef struct block {
  char* name;
  /* Nonzero for a case, 0 for a setup. run_table runs the cases; a setup takes effect when a "use"
     line names it. */
  int is_case;
  size_t count;
  size_t capacity;
  line* lines;
} block;

typedef struct case_table {
  /* Borrowed from the program's arguments and not freed with the table. */
  const char* file;
  size_t count;
  block* blocks;
} case_table;

/* Ends the whole program with status 2 and not just the current case, and doesn't return: callers
   go on as if the condition they tested were met. */
static void fail_file(const char* file, int number, const char* what) {
  fprintf(stderr, "%s:%d: %s\n", file, number, what);
  give_up();
}

/* Counts the newline that fgets leaves at the end, and the carriage return before it in a file
   with CRLF line ends, so neither becomes part of an unquoted word. */
static int is_blank(char character) {
  return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

/* Reads the quoted word that starts after the quote at *at into word;
   returns its length, or fails the file when the quote does not end. */
static size_t read_quoted(const char* file, int number, const char* text, size_t* at, char* word) {
  size_t length = strlen(text);
  size_t word_length = 0;
  while (*at < length) {
    char character = text[*at];
    /* Only these two pairs are shortened. A backslash before another character stays as it is, so
       a\n in the table remains three characters. */
    if (character == '\\' && *at + 1 < length && (text[*at + 1] == '"' || text[*at + 1] == '\\')) {
      word[word_length++] = text[*at + 1];
      *at += 2;
    } else if (character == '"') {
      /* Steps over the closing quote, so the caller goes on with the character after it. */
      ++*at;
      return word_length;
    } else {
      word[word_length++] = character;
      ++*at;
    }
  }
  fail_file(file, number, "a quoted word does not end");
  /* Not reached, as fail_file jumps away; it gives the function a value on this path too. */
  return word_length;
}

/* Splits a line into words: blanks separate, a word in double quotes may
   hold blanks, \" and \\ inside it stand for " and \, and "#" outside quotes
   starts a comment. */
static line split_line(const char* file, int number, const char* text) {
  line result;
  text_list words = {NULL, 0, 0};
  size_t length = strlen(text);
  /* As long as the line itself, so no word can overrun it. The one buffer serves all words because
     list_add copies what it is given. */
  char* word = checked_alloc(length + 1);
  size_t at = 0;
  result.number = number;
  /* A # is looked for only where a word could begin, so a#b stays one word. A quoted word ends at
     its quote, so "a"b gives the two words a and b. */
  while (at < length && text[at] != '#') {
    size_t word_length = 0;
    if (is_blank(text[at])) {
      ++at;
      continue;
    }
    if (text[at] == '"') {
      ++at;
      word_length = read_quoted(file, number, text, &at, word);
    } else {
      while (at < length && !is_blank(text[at])) {
        word[word_length++] = text[at++];
      }
    }
    list_add(&words, word, word_length);
  }
  free(word);
  result.count = words.count;
  /* The array passes from the list to the line, so `words` must not be cleared here. */
  result.words = words.items;
  return result;
}

/* Frees the words but not the line itself, which is a local variable or a place in a block's
   array. */
static void free_line(line* parsed) {
  size_t i;
  for (i = 0; i < parsed->count; ++i) {
    free(parsed->words[i]);
  }
  free(parsed->words);
}

/* Starts a case or a setup from its first line. */
static block* start_block(case_table* result, size_t* capacity, line* parsed) {
  block* started;
  /* Needs at least one word; read_table has already put lines without words aside. */
  int is_case = strcmp(parsed->words[0], "case") == 0;
  if ((!is_case && strcmp(parsed->words[0], "setup") != 0) || parsed->count != 2) {
    fail_file(result->file, parsed->number, "expected \"case NAME\" or \"setup NAME\"");
  }
  if (result->count == *capacity) {
    block* blocks;
    *capacity = *capacity == 0 ? 16 : *capacity * 2;
    blocks = checked_alloc(*capacity * sizeof *blocks);
    if (result->count > 0) {
      memcpy(blocks, result->blocks, result->count * sizeof *blocks);
    }
    /* Growing moves the blocks, so a pointer to an earlier block is dead from here on. read_table
       holds just one, and has dropped it before another block starts. */
    free(result->blocks);
    result->blocks = blocks;
  }
  started = &result->blocks[result->count++];
  started->name = copy_text(parsed->words[1], strlen(parsed->words[1]));
  started->is_case = is_case;
  started->count = 0;
  started->capacity = 0;
  started->lines = NULL;
  /* The name was copied above, so the line is used up here and the caller must not free it. */
  free_line(parsed);
  return started;
}

/* Takes over the words of `parsed`. They are freed with the block at the end of run_table. */
static void add_line(block* current, line parsed) {
  if (current->count == current->capacity) {
    line* lines;
    current->capacity = current->capacity == 0 ? 16 : current->capacity * 2;
    lines = checked_alloc(current->capacity * sizeof *lines);
    if (current->count > 0) {
      memcpy(lines, current->lines, current->count * sizeof *lines);
    }
    free(current->lines);
    current->lines = lines;
  }
  current->lines[current->count++] = parsed;
}

static case_table read_table(const char* file) {
  case_table result = {file, 0, NULL};
  size_t capacity = 0;
  /* Says where the reading stands: NULL between blocks, where only a "case" or "setup" line may
     come, otherwise the block that collects the lines up to "end". */
  block* current = NULL;
  int number = 0;
  char buffer[8192];
  FILE* stream = fopen(file, "r");
  if (stream == NULL) {
    perror(file);
    give_up();
  }
  while (fgets(buffer, sizeof buffer, stream) != NULL) {
    line parsed;
    ++number;
    /* fgets stops after 8191 characters, so a piece without a newline is part of a longer line,
       unless the file ended there: a last line without a newline is accepted. */
    if (strchr(buffer, '\n') == NULL && !feof(stream)) {
      fail_file(file, number, "line too long");
    }
    parsed = split_line(file, number, buffer);
    if (parsed.count == 0) {
      free_line(&parsed);
    } else if (current == NULL) {
      current = start_block(&result, &capacity, &parsed);
    } else if (strcmp(parsed.words[0], "end") == 0 && parsed.count == 1) {
      /* Only a lone "end" closes a block. With further words it is stored like the others, and
         apply_lines refuses it as no line of the table. */
      current = NULL;
      free_line(&parsed);
    } else {
      add_line(current, parsed);
    }
  }
  fclose(stream);
  if (current != NULL) {
    fail_file(file, number, "the last case or setup has no \"end\"");
  }
  return result;
}

/* ---- The records' fields, by name ------------------------------------- */

enum field_kind { TEXT, DAY, REAL, WHOLE };

/* Describes one field so that set_field, show_field and compare_msp can reach it by its name
   through plain bytes. */
typedef struct field {
  const char* record;
  const char* name;
  /* Counted from the start of the field's own record, not of the `records` struct; record_base
     supplies that start. */
  size_t offset;
  size_t size;
  enum field_kind kind;
} field;

/* The record's and the field's names become texts, to be matched against words like MSP.Cuota. The
   null pointer inside sizeof is not followed, because sizeof doesn't evaluate its operand here. */
#define TEXT_FIELD(record, type, name) \
  { #record, #name, offsetof(type, name), sizeof(((type*)0)->name), TEXT }
#define VALUE_FIELD(record, type, name, kind) \
  { #record, #name, offsetof(type, name), sizeof(((type*)0)->name), kind }

/* A "set" line can reach just the fields listed here, and compare_msp can name just these. A byte
   of MSP outside them is still compared, but reported as reserved. */
static const field fields[] = {
    TEXT_FIELD(MSP, duvak_msp, N_PRESTAMO),
    TEXT_FIELD(MSP, duvak_msp, EMPLEADO),
    TEXT_FIELD(MSP, duvak_msp, Clase_pre),
    TEXT_FIELD(MSP, duvak_msp, Tipo_Amort),
    VALUE_FIELD(MSP, duvak_msp, Fecha, DAY),
    VALUE_FIELD(MSP, duvak_msp, F_Ult_Dscto, DAY),
    VALUE_FIELD(MSP, duvak_msp, F_Ult_Int, DAY),
    VALUE_FIELD(MSP, duvak_msp, Valor, REAL),
    VALUE_FIELD(MSP, duvak_msp, Cuota, REAL),
    VALUE_FIELD(MSP, duvak_msp, ACUM_PAG, REAL),
    VALUE_FIELD(MSP, duvak_msp, I, REAL),
    VALUE_FIELD(MSP, duvak_msp, Tasa_Cargo, REAL),
    VALUE_FIELD(MSP, duvak_msp, Per_I, WHOLE),
    VALUE_FIELD(MSP, duvak_msp, Plazo, WHOLE),
    VALUE_FIELD(MSP, duvak_msp, Transcurrido, WHOLE),
    VALUE_FIELD(MSP, duvak_msp, Amortizacion, WHOLE),
    TEXT_FIELD(MSP, duvak_msp, CuotasPag),
    TEXT_FIELD(MSP, duvak_msp, TipoDias),
    TEXT_FIELD(MSP, duvak_msp, Pag_Interes),
    TEXT_FIELD(CMP, duvak_cmp, Clase_pre),
    TEXT_FIELD(CMP, duvak_cmp, Cpto_K),
    TEXT_FIELD(CMP, duvak_cmp, Cpto_I),
    TEXT_FIELD(CMP, duvak_cmp, Cpto_Cargo),
    TEXT_FIELD(CMP, duvak_cmp, Cpto_iM),
    VALUE_FIELD(CMP, duvak_cmp, Ajuste_Sld, REAL),
    VALUE_FIELD(CMP, duvak_cmp, Tasa_Cargo, REAL),
    VALUE_FIELD(CMP, duvak_cmp, Valor_Min, REAL),
    VALUE_FIELD(CMP, duvak_cmp, Tasa_IM, REAL),
    VALUE_FIELD(CMP, duvak_cmp, Puntos_IM, REAL),
    TEXT_FIELD(CMP, duvak_cmp, TIPINT_IM),
    TEXT_FIELD(CMP, duvak_cmp, MONEDAINTM),
    TEXT_FIELD(CMP, duvak_cmp, Suma_Ptos),
    TEXT_FIELD(CPR, duvak_cpr, Periodo),
    TEXT_FIELD(CPR, duvak_cpr, Tipo_Nomina),
    VALUE_FIELD(CPR, duvak_cpr, F_ini, DAY),
    VALUE_FIELD(CPR, duvak_cpr, F_Fin, DAY),
    TEXT_FIELD(TNM, duvak_tnm, Codigo),
    VALUE_FIELD(TNM, duvak_tnm, Dias, REAL),
    VALUE_FIELD(TNM, duvak_tnm, Factor, REAL),
    VALUE_FIELD(TNM, duvak_tnm, Base, REAL),
    TEXT_FIELD(MAM, duvak_mam, Codigo),
    TEXT_FIELD(MAM, duvak_mam, GEN_CUOTA),
    TEXT_FIELD(GLO, duvak_globals, ANO),
    TEXT_FIELD(GLO, duvak_globals, MES),
    TEXT_FIELD(GLO, duvak_globals, STRING),
    VALUE_FIELD(GLO, duvak_globals, NUMERO, WHOLE),
    VALUE_FIELD(GLO, duvak_globals, VALORES, REAL),
};

/* The record buffers of one call. */
typedef struct records {
  duvak_msp msp;
  duvak_cmp cmp;
  duvak_cpr cpr;
  duvak_tnm tnm;
  duvak_mam mam;
  duvak_lib lib;
  duvak_mndc mndc;
  duvak_rru rru;
  duvak_globals glo;
} records;

static unsigned char* record_base(records* buffers, const char* record) {
  if (strcmp(record, "MSP") == 0) {
    return (unsigned char*)&buffers->msp;
  }
  if (strcmp(record, "CMP") == 0) {
    return (unsigned char*)&buffers->cmp;
  }
  if (strcmp(record, "CPR") == 0) {
    return (unsigned char*)&buffers->cpr;
  }
  if (strcmp(record, "TNM") == 0) {
    return (unsigned char*)&buffers->tnm;
  }
  if (strcmp(record, "MAM") == 0) {
    return (unsigned char*)&buffers->mam;
  }
  /* Stands for GLO without a test. That is right as long as the names come from fields[], so a new
     record there needs a branch of its own above. */
  return (unsigned char*)&buffers->glo;
}

/* Splits the name at its first dot and returns NULL when there is none or nothing matches. The
   result points into the static table and is not freed. */
static const field* find_field(const char* name) {
  size_t i;
  const char* dot = strchr(name, '.');
  if (dot == NULL) {
    return NULL;
  }
  for (i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    /* The lengths are compared first, so MS.Cuota does not pass for MSP: its part before the dot
       is 2 characters long and not 3. */
    if (strlen(fields[i].record) == (size_t)(dot - name) &&
        memcmp(fields[i].record, name, (size_t)(dot - name)) == 0 &&
        strcmp(fields[i].name, dot + 1) == 0) {
      return &fields[i];
    }
  }
  return NULL;
}

/* A date written yyyy-mm-dd, or 0 for no date. Returns 0 when it is neither. */
static int parse_day(const char* text, duvak_day* day) {
  int year = 0;
  int month = 0;
  int day_of_month = 0;
  char rest = '\0';
  if (strcmp(text, "0") == 0) {
    *day = 0;
    return 1;
  }
  /* The %c is a trap for leftovers: it is filled only when something follows the day, which makes
     the count 4 and refuses the text. A good date gives exactly 3. */
  if (strlen(text) != 10 ||
      sscanf(text, "%4d-%2d-%2d%c", &year, &month, &day_of_month, &rest) != 3) {
    return 0;
  }
  if (month < 1 || month > 12 || day_of_month < 1 || day_of_month > 31) {
    return 0;
  }
  *day = duvak_day_number(year, month, day_of_month);
  return 1;
}

static int parse_real(const char* text, double* value) {
  char* end = NULL;
  /* strtod sets errno on a range error but doesn't clear it, so an old value would otherwise make
     a good number fail. */
  errno = 0;
  *value = strtod(text, &end);
  /* The text must be non-empty, used up to its end and in range: 12x stops at the x and 1e999
     overflows, so both are refused. The output is written even then, so callers must look at the
     result first. */
  return *text != '\0' && *end == '\0' && errno == 0;
}

static int parse_whole(const char* text, int32_t* value) {
  char* end = NULL;
  long parsed;
  errno = 0;
  parsed = strtol(text, &end, 10);
  /* A long may have 64 bits, where 2147483648 parses without an error, so the 32-bit range is
     tested separately before the cast. */
  if (*text == '\0' || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) {
    return 0;
  }
  *value = (int32_t)parsed;
  return 1;
}

/* Writes a value into a field of the buffers. Returns 0 on a bad value. */
static int set_field(records* buffers, const field* target, const char* value) {
  /* Works out the address from a record's base and the field's offset. The values go in by memcpy,
     which needs no typed pointer to that address. */
  unsigned char* at = record_base(buffers, target->record) + target->offset;
  switch (target->kind) {
    case TEXT: {
      size_t length = strlen(value);
      /* A text as long as its field is refused too, because its NUL would have no room. */
      if (length >= target->size) {
        return 0;
      }
      /* Clears the bytes behind the text as well: records are compared byte for byte, and remains
         of a longer earlier value would show up as a difference. */
      memset(at, 0, target->size);
      memcpy(at, value, length + 1);
      return 1;
    }
    case DAY: {
      duvak_day day;
      if (!parse_day(value, &day)) {
        return 0;
      }
      memcpy(at, &day, sizeof day);
      return 1;
    }
    case REAL: {
      double real;
      if (!parse_real(value, &real)) {
        return 0;
      }
      memcpy(at, &real, sizeof real);
      return 1;
    }
    case WHOLE: {
      int32_t whole;
      if (!parse_whole(value, &whole)) {
        return 0;
      }
      memcpy(at, &whole, sizeof whole);
      return 1;
    }
  }
  return 0;
}

/* A field's value as the table writes it, for a message. */
static void show_field(const unsigned char* record, const field* target, char* out, size_t size) {
  const unsigned char* at = record + target->offset;
  switch (target->kind) {
    case TEXT:
      /* The precision bounds the output, as a field filled to its last byte has no NUL. */
      snprintf(out, size, "\"%.*s\"", (int)field_length((const char*)at, target->size),
               (const char*)at);
      return;
    case DAY: {
      duvak_day day;
      int32_t year;
      int32_t month;
      int32_t day_of_month;
      memcpy(&day, at, sizeof day);
      /* A day that has no calendar date, such as 0, is shown as 0, which is also how the table
         writes no date. */
      if (duvak_civil_date(day, &year, &month, &day_of_month) != DUVAK_OK) {
        snprintf(out, size, "0");
      } else {
        snprintf(out, size, "%04d-%02d-%02d", (int)year, (int)month, (int)day_of_month);
      }
      return;
    }
    case REAL: {
      double real;
      memcpy(&real, at, sizeof real);
      /* With 17 significant digits two finite doubles that differ don't print alike, so a message
         can't show the same number on both sides. */
      snprintf(out, size, "%.17g", real);
      return;
    }
    case WHOLE: {
      int32_t whole;
      memcpy(&whole, at, sizeof whole);
      snprintf(out, size, "%d", (int)whole);
      return;
    }
  }
}

/* ---- The host ---------------------------------------------------------- */

typedef struct pair {
  char* key;
  /* An empty text for a setting, which has a single key; for a variable it is the name beside the
     concept code. */
  char* second_key;
  char* value;
} pair;

typedef struct balance_answer {
  /* As the table writes them, with DUVAK_OMITTED where it has a dash. */
  int options[3];
  double value;
} balance_answer;

/* Whether the next statement on a table is to fail, and the two texts it then hands back. They
   stay NULL while `on` is 0. */
typedef struct failure {
  int on;
  char* error;
  char* driver_error;
} failure;

/* Everything one case gives and gets. Its address is the host's context, so the functions below
   find it again without globals, and run_case zeroes it before the next case. */
typedef struct host_state {
  records buffers;
  /* What the case gives the host. */
  pair settings[16];
  size_t setting_count;
  /* Fixed places, like the other arrays of this struct. The handlers of the table's lines refuse a
     seventeenth item as an error of the file. */
  pair variables[16];
  size_t variable_count;
  balance_answer balances[16];
  size_t balance_count;
  double any_other_balance;
  duvak_lib ledger[16];
  size_t ledger_count;
  duvak_mndc rates[16];
  size_t rate_count;
  /* Indexed by the table number, like the other arrays of two, so DUVAK_TABLE_LIB and
     DUVAK_TABLE_MNDC must be 0 and 1 in some order. */
  failure fails[2];
  int stop_choice;
  /* The statement of each table and the next row it delivers. */
  int submitted[2];
  size_t next[2];
  /* The text handed back last: the library's until the next function. */
  char* handed_back;
  /* Kept apart from handed_back because a failing statement hands back two texts at once, and both
     must stay alive together. */
  char* handed_back_driver;
  /* What the call gives. */
  text_list entry_concepts;
  /* Runs in step with entry_concepts: the value at index i belongs to the concept at index i. */
  double entry_values[16];
  size_t entry_count;
  text_list traces;
  text_list statements[2];
  text_list clipboard;
  text_list stops;
  size_t rewrites;
  /* The loan as it stood at the latest rewrite. It is held apart from the buffer, which the
     procedure may go on changing. */
  duvak_msp rewritten;
  size_t call_endings;
  int ended_status;
  /* Set when the call adds more entries than fit. check_case reports it after the call. */
  int overflow;
} host_state;

/* Keeps ownership of the copy in the state, so the caller may read the text until the next one is
   handed back and doesn't free it. */
static void hand_back(host_state* state, const char* text, size_t length, const char** out,
                      size_t* out_length) {
  free(state->handed_back);
  state->handed_back = copy_text(text, length);
  *out = state->handed_back;
  *out_length = length;
}

/* This and the eight functions after it give the address of the buffer itself, not of a copy. What
   the procedure writes is therefore what check_case finds afterwards. */
static duvak_msp* DUVAK_CALL host_msp(void* context) {
  return &((host_state*)context)->buffers.msp;
}
static duvak_cmp* DUVAK_CALL host_cmp(void* context) {
  return &((host_state*)context)->buffers.cmp;
}
static duvak_cpr* DUVAK_CALL host_cpr(void* context) {
  return &((host_state*)context)->buffers.cpr;
}
static duvak_tnm* DUVAK_CALL host_tnm(void* context) {
  return &((host_state*)context)->buffers.tnm;
}
static duvak_mam* DUVAK_CALL host_mam(void* context) {
  return &((host_state*)context)->buffers.mam;
}
static duvak_lib* DUVAK_CALL host_lib(void* context) {
  return &((host_state*)context)->buffers.lib;
}
static duvak_mndc* DUVAK_CALL host_mndc(void* context) {
  return &((host_state*)context)->buffers.mndc;
}
static duvak_rru* DUVAK_CALL host_rru(void* context) {
  return &((host_state*)context)->buffers.rru;
}
static duvak_globals* DUVAK_CALL host_glo(void* context) {
  return &((host_state*)context)->buffers.glo;
}

/* Takes a copy at this moment, so the table can expect one content for the rewrite and another for
   the buffer after the call. */
static int DUVAK_CALL host_rewrite_msp(void* context) {
  host_state* state = context;
  ++state->rewrites;
  state->rewritten = state->buffers.msp;
  return DUVAK_OK;
}

/* Records a trace row without its padding: AB followed by blanks is kept as AB, and a row of
   blanks as an empty text. The length starts from the full width, so no NUL is looked for. */
static int DUVAK_CALL host_add_rru(void* context) {
  host_state* state = context;
  const char* text = state->buffers.rru.Texto;
  size_t length = DUVAK_TRACE_WIDTH;
  while (length > 0 && text[length - 1] == ' ') {
    --length;
  }
  list_add(&state->traces, text, length);
  return DUVAK_OK;
}

static int DUVAK_CALL host_add_tab_n(void* context) {
  host_state* state = context;
  /* The entry is not an argument: the procedure fills TAB_N in the globals and then calls, so it
     must be copied now, before the next entry overwrites it. */
  const duvak_result_entry* entry = &state->buffers.glo.TAB_N;
  /* There is room for 16 values. A further entry is not stored, and besides failing the call it
     sets the flag that makes the case fail. */
  if (state->entry_count == sizeof state->entry_values / sizeof state->entry_values[0]) {
    state->overflow = 1;
    return DUVAK_FAILED;
  }
  list_add(&state->entry_concepts, entry->Concepto,
           field_length(entry->Concepto, sizeof entry->Concepto));
  state->entry_values[state->entry_count++] = entry->Valor;
  return DUVAK_OK;
}

static int DUVAK_CALL host_submit_sql(void* context, int table, const char* statement,
                                      size_t statement_length, const char** error,
                                      size_t* error_length, const char** driver_error,
                                      size_t* driver_error_length) {
  host_state* state = context;
  /* Tested first because the number indexes the arrays of two below. */
  if (table != DUVAK_TABLE_LIB && table != DUVAK_TABLE_MNDC) {
    return DUVAK_FAILED;
  }
  /* Recorded whether or not the statement is to fail, so the table can expect its text in both
     situations. */
  list_add(&state->statements[table], statement, statement_length);
  state->submitted[table] = 1;
  /* A statement submitted again starts over from the first row of its table. */
  state->next[table] = 0;
  /* A failing statement still returns DUVAK_OK and is told through the two texts; on success both
     are NULL with length 0. DUVAK_FAILED is kept for a table this host doesn't know. */
  if (state->fails[table].on) {
    hand_back(state, state->fails[table].error, strlen(state->fails[table].error), error,
              error_length);
    free(state->handed_back_driver);
    state->handed_back_driver =
        copy_text(state->fails[table].driver_error, strlen(state->fails[table].driver_error));
    *driver_error = state->handed_back_driver;
    *driver_error_length = strlen(state->handed_back_driver);
    /* After a failure host_next_row delivers nothing, even when the case supplies rows. */
    state->submitted[table] = 0;
  } else {
    *error = NULL;
    *error_length = 0;
    *driver_error = NULL;
    *driver_error_length = 0;
  }
  return DUVAK_OK;
}

/* Delivers the rows of the case in the order of the file, whatever the statement says; its text is
   checked separately. At the end, or without a submitted statement, *delivered is 0 and the buffer
   keeps its last row. */
static int DUVAK_CALL host_next_row(void* context, int table, int* delivered) {
  host_state* state = context;
  *delivered = 0;
  if (table == DUVAK_TABLE_LIB) {
    if (state->submitted[table] && state->next[table] < state->ledger_count) {
      state->buffers.lib = state->ledger[state->next[table]++];
      *delivered = 1;
    }
  } else if (table == DUVAK_TABLE_MNDC) {
    if (state->submitted[table] && state->next[table] < state->rate_count) {
      state->buffers.mndc = state->rates[state->next[table]++];
      *delivered = 1;
    }
  } else {
    return DUVAK_FAILED;
  }
  return DUVAK_OK;
}

static int DUVAK_CALL host_set_clipboard(void* context, const char* text, size_t length) {
  list_add(&((host_state*)context)->clipboard, text, length);
  return DUVAK_OK;
}

/* Gives the same answer at each stop of a case: the one its "stop" line chose, or to go on. */
static int DUVAK_CALL host_stop(void* context, const char* message, size_t length, int* choice) {
  host_state* state = context;
  list_add(&state->stops, message, length);
  *choice = state->stop_choice;
  return DUVAK_OK;
}

static int DUVAK_CALL host_LEERVSV(void* context, const char* name, size_t name_length, int option,
                                   const char* description, size_t description_length,
                                   const char* type_word, size_t type_word_length,
                                   const char* default_value, size_t default_value_length,
                                   const char** value, size_t* value_length) {
  host_state* state = context;
  size_t i;
  (void)option;
  (void)description;
  (void)description_length;
  (void)type_word;
  (void)type_word_length;
  /* The name must match a setting's key exactly. The option, the description and the type word
     play no part. */
  for (i = 0; i < state->setting_count; ++i) {
    if (same_text(name, name_length, state->settings[i].key)) {
      hand_back(state, state->settings[i].value, strlen(state->settings[i].value), value,
                value_length);
      return DUVAK_OK;
    }
  }
  /* A setting the case doesn't mention takes the default that the procedure passed. */
  hand_back(state, default_value, default_value_length, value, value_length);
  return DUVAK_OK;
}

static int DUVAK_CALL host_VARCPTGEN(void* context, const char* concept_code,
                                     size_t concept_code_length, const char* first,
                                     size_t first_length, const char* second, size_t second_length,
                                     const char* variable, size_t variable_length, int option,
                                     const char** value, size_t* value_length) {
  host_state* state = context;
  size_t i;
  /* The code may arrive padded to its field's width, while the table writes it without padding, so
     the padding is cut before comparing. The variable's name is compared as it comes. */
  size_t code_length = trimmed_length(concept_code, concept_code_length);
  (void)first;
  (void)first_length;
  (void)second;
  (void)second_length;
  (void)option;
  for (i = 0; i < state->variable_count; ++i) {
    if (same_text(concept_code, code_length, state->variables[i].key) &&
        same_text(variable, variable_length, state->variables[i].second_key)) {
      hand_back(state, state->variables[i].value, strlen(state->variables[i].value), value,
                value_length);
      return DUVAK_OK;
    }
  }
  /* An unknown variable is no failure: the procedure gets an empty text. */
  hand_back(state, "", 0, value, value_length);
  return DUVAK_OK;
}

static int DUVAK_CALL host_O_SLDMSP(void* context, const char* loan, size_t loan_length,
                                    const char* concept_code, size_t concept_code_length,
                                    int option1, int option2, int option3, double* balance) {
  host_state* state = context;
  size_t i;
  (void)loan;
  (void)loan_length;
  (void)concept_code;
  (void)concept_code_length;
  /* Looks at the three options alone, so the loan and the concept make no difference to the
     answer. Without a match it is the "balance *" value, or 0 when the case gives none. */
  for (i = 0; i < state->balance_count; ++i) {
    const int* options = state->balances[i].options;
    if (options[0] == option1 && options[1] == option2 && options[2] == option3) {
      *balance = state->balances[i].value;
      return DUVAK_OK;
    }
  }
  *balance = state->any_other_balance;
  return DUVAK_OK;
}

static int DUVAK_CALL host_O_FCHCOMERCIAL(void* context, duvak_day day, int32_t days, int sign,
                                          duvak_day* result) {
  (void)context;
  *result = duvak_commercial_add(day, days, sign);
  return DUVAK_OK;
}

/* Standard SQL: in single quotes, each quote inside doubled. */
static int DUVAK_CALL host_FNSQLFMT(void* context, const char* text, size_t length,
                                    const char** literal, size_t* literal_length) {
  host_state* state = context;
  /* Room for the worst case, a text made of nothing but quotes, plus the two around it and one to
     spare. For it's that is 11 bytes, of which 'it''s' uses 7. */
  char* written = checked_alloc(2 * length + 3);
  size_t at = 0;
  size_t i;
  written[at++] = '\'';
  for (i = 0; i < length; ++i) {
    if (text[i] == '\'') {
      written[at++] = '\'';
    }
    written[at++] = text[i];
  }
  written[at++] = '\'';
  /* The previous text is freed only after the new one is complete, so `text` may itself be the one
     handed back last. */
  free(state->handed_back);
  state->handed_back = written;
  *literal = written;
  *literal_length = at;
  return DUVAK_OK;
}

/* Counts the calls and doesn't just note one, so check_case can tell a second ending from a single
   one. */
static void DUVAK_CALL host_call_ended(void* context, int status) {
  host_state* state = context;
  ++state->call_endings;
  state->ended_status = status;
}

/* ---- One case ---------------------------------------------------------- */

typedef struct expectations {
  text_list entry_concepts;
  /* Kept as the table wrote them, for the messages; check_case turns them into numbers when it
     compares. */
  text_list entry_amounts;
  text_list traces;
  /* A whole record, not a list of changes: it starts as the positioned loan and takes the
     "expect-msp" lines on top, so a field no line mentions must come out unchanged. */
  duvak_msp msp_after;
  /* When it stays 0, a rewrite by the procedure is itself a difference. */
  int rewrite;
  duvak_msp msp_rewritten;
  text_list statements[2];
  text_list clipboard;
  text_list stops;
} expectations;

/* Set by run_table to its own local table, for bad_line and on_use, which have no parameter for
   it. */
static const case_table* the_table;
static const block* current_case;
/* Cleared by run_case and set by differs, so that one case's result doesn't carry over into the
   next. */
static int case_failed;

/* Prints one difference and returns, so a case shows all that the checks find. The first one is
   headed by the case's name. */
static void differs(const char* format, ...) {
  va_list arguments;
  if (!case_failed) {
    printf("FAILED: %s\n", current_case->name);
  }
  case_failed = 1;
  fputs("  ", stdout);
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  fputc('\n', stdout);
}

/* Reports a mistake in the table itself and leaves the program through fail_file. The handlers
   therefore use the values after a failed test without an else. */
static void bad_line(const line* at, const char* what) {
  char message[512];
  snprintf(message, sizeof message, "%s: %s", at->words[0], what);
  fail_file(the_table->file, at->number, message);
}

static int table_of(const line* at, const char* word) {
  if (strcmp(word, "lib") == 0) {
    return DUVAK_TABLE_LIB;
  }
  if (strcmp(word, "mndc") == 0) {
    return DUVAK_TABLE_MNDC;
  }
  bad_line(at, "the table is lib or mndc");
  /* Not reached, as bad_line doesn't come back. */
  return DUVAK_TABLE_LIB;
}

/* Copies all three texts, the empty second key included, so they can be freed alike. */
static pair make_pair(const char* key, const char* second_key, const char* value) {
  pair made;
  made.key = copy_text(key, strlen(key));
  made.second_key = copy_text(second_key, strlen(second_key));
  made.value = copy_text(value, strlen(value));
  return made;
}

/* Applies "MSP.FIELD VALUE" (words 1 and 2 of the line) to an expected MSP
   buffer. */
static void apply_msp_change(const line* at, duvak_msp* msp) {
  /* set_field works on a full set of buffers, so the record passes through this one. Just its MSP
     part is filled and read, which is enough because the test below lets no other record through. */
  records scratch;
  const field* target = find_field(at->words[1]);
  if (target == NULL || strcmp(target->record, "MSP") != 0) {
    bad_line(at, "not a field of MSP");
  }
  scratch.msp = *msp;
  if (!set_field(&scratch, target, at->words[2])) {
    bad_line(at, "a value the field cannot hold");
  }
  *msp = scratch.msp;
}

/* Sets the pair of the key (and second key) to the value, once per key. */
static void set_pair(const line* at, pair* pairs, size_t* count, size_t capacity, const char* key,
                     const char* second_key, const char* value) {
  size_t i;
  /* A line with a known key replaces the earlier value, so a case can use a setup and then change
     one of its settings. */
  for (i = 0; i < *count; ++i) {
    if (strcmp(pairs[i].key, key) == 0 && strcmp(pairs[i].second_key, second_key) == 0) {
      break;
    }
  }
  /* True only when the array is full and the key is new; replacing a value still works in a full
     array. */
  if (i == capacity) {
    bad_line(at, "more than this host keeps");
  }
  if (i == *count) {
    ++*count;
  } else {
    free(pairs[i].key);
    free(pairs[i].second_key);
    free(pairs[i].value);
  }
  pairs[i] = make_pair(key, second_key, value);
}

/* Options written "o1,o2,o3", each 0 to 255 or "-" for omitted. */
static void parse_options(const line* at, const char* from, int options[3]) {
  size_t k;
  for (k = 0; k < 3; ++k) {
    char* end = NULL;
    /* A dash stands alone. In -5 the 5 that follows is not the expected comma, so the test below
       refuses it, and no negative option gets in. */
    if (*from == '-') {
      options[k] = DUVAK_OMITTED;
      end = (char*)from + 1;
    } else {
      long option = strtol(from, &end, 10);
      if (end == from || option < 0 || option > 255) {
        bad_line(at, "an option is 0 to 255 or -");
      }
      options[k] = (int)option;
    }
    /* The first two options must end at a comma and the third at the end of the text. So 1,-,3
       gives 1, DUVAK_OMITTED and 3, while 1,2 and 1,2,3,4 are refused. */
    if (*end != (k < 2 ? ',' : '\0')) {
      bad_line(at, "the options are written o1,o2,o3");
    }
    from = end + 1;
  }
}

/* A text of a line into a field of a row. */
static void put_text(const line* at, char* field_bytes, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) {
    bad_line(at, "a text longer than its field");
  }
  /* Zeroes the whole field first, so nothing from before stays behind the new text. */
  memset(field_bytes, 0, size);
  memcpy(field_bytes, text, length + 1);
}

/* Where the lines being applied put their effects. run_case passes one pair of targets for each of
   its two passes. */
typedef struct input {
  host_state* state;
  expectations* expected;
  /* How many "use" lines lead here, one inside the other; 0 for the lines of the case itself. */
  int depth;
} input;

/* Declared ahead because on_use and apply_lines call each other. */
static void apply_lines(const input* to, const block* lines);

static void on_use(const input* to, const line* at) {
  size_t i;
  /* A copy, so the depth grows with nesting and not with the number of uses: setups used one after
     the other run at the same depth. */
  input deeper = *to;
  /* Setups that use each other would otherwise recurse without end. The limit also refuses a chain
     of distinct setups nested too deeply. */
  if (to->depth > 16) {
    bad_line(at, "setups use each other in a circle");
  }
  ++deeper.depth;
  /* Searches the complete table, so a setup may stand after the case that uses it. Of two setups
     with one name, the first is taken. */
  for (i = 0; i < the_table->count; ++i) {
    const block* setup = &the_table->blocks[i];
    if (!setup->is_case && strcmp(setup->name, at->words[1]) == 0) {
      apply_lines(&deeper, setup);
      return;
    }
  }
  bad_line(at, "no setup of that name");
}

static void on_set(const input* to, const line* at) {
  const field* target = find_field(at->words[1]);
  if (target == NULL) {
    bad_line(at, "no such field");
  }
  if (!set_field(&to->state->buffers, target, at->words[2])) {
    bad_line(at, "a value the field cannot hold");
  }
}

static void on_setting(const input* to, const line* at) {
  host_state* state = to->state;
  set_pair(at, state->settings, &state->setting_count,
           sizeof state->settings / sizeof state->settings[0], at->words[1], "", at->words[2]);
}

static void on_variable(const input* to, const line* at) {
  host_state* state = to->state;
  set_pair(at, state->variables, &state->variable_count,
           sizeof state->variables / sizeof state->variables[0], at->words[1], at->words[2],
           at->words[3]);
}

static void on_balance(const input* to, const line* at) {
  host_state* state = to->state;
  double value;
  int options[3];
  size_t i;
  if (!parse_real(at->words[2], &value)) {
    bad_line(at, "the balance is not a number");
  }
  /* The star sets the answer for options that have no line of their own, and takes none of the
     places in the array. */
  if (strcmp(at->words[1], "*") == 0) {
    state->any_other_balance = value;
    return;
  }
  parse_options(at, at->words[1], options);
  for (i = 0; i < state->balance_count; ++i) {
    const int* known = state->balances[i].options;
    if (known[0] == options[0] && known[1] == options[1] && known[2] == options[2]) {
      break;
    }
  }
  /* As in set_pair, a known combination can still be given a new value when the array is full. */
  if (i == sizeof state->balances / sizeof state->balances[0]) {
    bad_line(at, "more balances than this host keeps");
  }
  if (i == state->balance_count) {
    ++state->balance_count;
  }
  memcpy(state->balances[i].options, options, sizeof options);
  state->balances[i].value = value;
}

static void on_ledger_row(const input* to, const line* at) {
  host_state* state = to->state;
  duvak_lib row;
  if (state->ledger_count == sizeof state->ledger / sizeof state->ledger[0]) {
    bad_line(at, "more ledger rows than this host keeps");
  }
  /* host_next_row copies the row as a whole into the buffer, so the bytes that no word fills are
     zeroed here. */
  memset(&row, 0, sizeof row);
  put_text(at, row.EMPLEADO, sizeof row.EMPLEADO, at->words[1]);
  put_text(at, row.N_PRESTAMO, sizeof row.N_PRESTAMO, at->words[2]);
  put_text(at, row.Marca, sizeof row.Marca, at->words[6]);
  if (!parse_day(at->words[3], &row.FECHA) || !parse_real(at->words[4], &row.Valor) ||
      !parse_real(at->words[5], &row.Excluido)) {
    bad_line(at, "a date or an amount that is none");
  }
  /* Rows are added and not replaced: two equal lines give two rows. */
  state->ledger[state->ledger_count++] = row;
}

static void on_rate_row(const input* to, const line* at) {
  host_state* state = to->state;
  duvak_mndc row;
  if (state->rate_count == sizeof state->rates / sizeof state->rates[0]) {
    bad_line(at, "more rate rows than this host keeps");
  }
  memset(&row, 0, sizeof row);
  put_text(at, row.ORIGEN, sizeof row.ORIGEN, at->words[1]);
  if (!parse_day(at->words[2], &row.FECHA) || !parse_real(at->words[3], &row.Tasa)) {
    bad_line(at, "a date or a rate that is none");
  }
  state->rates[state->rate_count++] = row;
}

static void on_fail_sql(const input* to, const line* at) {
  failure* fail = &to->state->fails[table_of(at, at->words[1])];
  /* A later line for the same table replaces the texts of an earlier one. On the first line both
     are NULL, which free accepts. */
  free(fail->error);
  free(fail->driver_error);
  fail->on = 1;
  fail->error = copy_text(at->words[2], strlen(at->words[2]));
  fail->driver_error = copy_text(at->words[3], strlen(at->words[3]));
}

static void on_stop(const input* to, const line* at) {
  if (strcmp(at->words[1], "go-on") == 0) {
    to->state->stop_choice = DUVAK_STOP_GO_ON;
  } else if (strcmp(at->words[1], "end-program") == 0) {
    to->state->stop_choice = DUVAK_STOP_END_PROGRAM;
  } else {
    bad_line(at, "the answer is go-on or end-program");
  }
}

static void on_expect_entry(const input* to, const line* at) {
  double amount;
  /* Converted here just to refuse a bad number while its line is still known; the text is what
     gets stored. */
  if (!parse_real(at->words[2], &amount)) {
    bad_line(at, "the amount is not a number");
  }
  list_add(&to->expected->entry_concepts, at->words[1], strlen(at->words[1]));
  list_add(&to->expected->entry_amounts, at->words[2], strlen(at->words[2]));
}

static void on_expect_trace(const input* to, const line* at) {
  list_add(&to->expected->traces, at->words[1], strlen(at->words[1]));
}

static void on_expect_msp(const input* to, const line* at) {
  apply_msp_change(at, &to->expected->msp_after);
}

static void on_expect_rewrite(const input* to, const line* at) {
  /* Stands alone or with a field and its value. Several such lines add their changes to one
     expected record; they don't ask for several rewrites. */
  if (at->count != 1 && at->count != 3) {
    bad_line(at, "wrong number of words");
  }
  to->expected->rewrite = 1;
  if (at->count == 3) {
    apply_msp_change(at, &to->expected->msp_rewritten);
  }
}

static void on_expect_sql(const input* to, const line* at) {
  list_add(&to->expected->statements[table_of(at, at->words[1])], at->words[2],
           strlen(at->words[2]));
}

static void on_expect_clipboard(const input* to, const line* at) {
  list_add(&to->expected->clipboard, at->words[1], strlen(at->words[1]));
}

static void on_expect_stop(const input* to, const line* at) {
  list_add(&to->expected->stops, at->words[1], strlen(at->words[1]));
}

/* The lines of the table: their keyword, their number of words (0: checked
   by the handler) and what they do. */
typedef struct line_kind {
  const char* keyword;
  /* Counts the keyword too. The handlers index the words without a test of their own, so this
     number must cover the highest index they use. */
  size_t words;
  void (*apply)(const input* to, const line* at);
} line_kind;

static const line_kind line_kinds[] = {
    {"use", 2, on_use},
    {"set", 3, on_set},
    {"setting", 3, on_setting},
    {"variable", 4, on_variable},
    {"balance", 3, on_balance},
    {"ledger-row", 7, on_ledger_row},
    {"rate-row", 4, on_rate_row},
    {"fail-sql", 4, on_fail_sql},
    {"stop", 2, on_stop},
    {"expect-entry", 3, on_expect_entry},
    {"expect-trace", 2, on_expect_trace},
    {"expect-msp", 3, on_expect_msp},
    {"expect-rewrite", 0, on_expect_rewrite},
    {"expect-sql", 3, on_expect_sql},
    {"expect-clipboard", 2, on_expect_clipboard},
    {"expect-stop", 2, on_expect_stop},
};

static void apply_lines(const input* to, const block* lines) {
  size_t n;
  for (n = 0; n < lines->count; ++n) {
    /* Has at least one word, since read_table stores no empty line. */
    const line* at = &lines->lines[n];
    size_t k;
    for (k = 0; k < sizeof line_kinds / sizeof line_kinds[0]; ++k) {
      if (strcmp(at->words[0], line_kinds[k].keyword) == 0) {
        break;
      }
    }
    if (k == sizeof line_kinds / sizeof line_kinds[0]) {
      bad_line(at, "not a line of the table");
    }
    if (line_kinds[k].words != 0 && at->count != line_kinds[k].words) {
      bad_line(at, "wrong number of words");
    }
    line_kinds[k].apply(to, at);
  }
}

static void compare_lists(const char* what, const text_list* expected, const text_list* got) {
  size_t i;
  /* Runs to the end of the longer list, so missing texts and surplus ones are both reported. Texts
     are paired by position, so one missing in the middle shifts those after it. */
  size_t count = expected->count > got->count ? expected->count : got->count;
  for (i = 0; i < count; ++i) {
    if (i >= got->count) {
      differs("%s %lu: expected \"%s\", got none", what, (unsigned long)(i + 1),
              expected->items[i]);
    } else if (i >= expected->count) {
      differs("%s %lu: expected none, got \"%s\"", what, (unsigned long)(i + 1), got->items[i]);
    } else if (strcmp(expected->items[i], got->items[i]) != 0) {
      differs("%s %lu:\n    expected \"%s\"\n    got      \"%s\"", what, (unsigned long)(i + 1),
              expected->items[i], got->items[i]);
    }
  }
}

static void compare_msp(const char* what, const duvak_msp* expected, const duvak_msp* got) {
  size_t i;
  int named = 0;
  /* The comparison is of bytes, so -0.0 and 0.0 count as different, as do bytes behind a text's
     NUL. */
  if (same_bytes(expected, got, sizeof *expected)) {
    return;
  }
  for (i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    const field* target = &fields[i];
    if (strcmp(target->record, "MSP") == 0 &&
        memcmp((const unsigned char*)expected + target->offset,
               (const unsigned char*)got + target->offset, target->size) != 0) {
      char want[64];
      char have[64];
      show_field((const unsigned char*)expected, target, want, sizeof want);
      show_field((const unsigned char*)got, target, have, sizeof have);
      differs("%s MSP.%s: expected %s, got %s", what, target->name, want, have);
      named = 1;
    }
  }
  /* The records differ, yet in no listed field, so the change lies in the bytes between or behind
     them. */
  if (!named) {
    differs("%s: the reserved bytes of MSP changed", what);
  }
}

static void check_case(const host_state* state, const expectations* expected,
                       const records* positioned, int status) {
  size_t i;
  size_t count = expected->entry_concepts.count > state->entry_count
                     ? expected->entry_concepts.count
                     : state->entry_count;
  for (i = 0; i < count; ++i) {
    if (i >= state->entry_count) {
      differs("entry %lu: expected \"%s\" %s, got none", (unsigned long)(i + 1),
              expected->entry_concepts.items[i], expected->entry_amounts.items[i]);
    } else if (i >= expected->entry_concepts.count) {
      differs("entry %lu: expected none, got \"%s\" %.17g", (unsigned long)(i + 1),
              state->entry_concepts.items[i], state->entry_values[i]);
    } else {
      /* The amounts must be equal with no tolerance. The table therefore has to write enough
         digits for strtod to give the very double the procedure computes. */
      double amount = strtod(expected->entry_amounts.items[i], NULL);
      if (strcmp(expected->entry_concepts.items[i], state->entry_concepts.items[i]) != 0 ||
          amount != state->entry_values[i]) {
        differs("entry %lu: expected \"%s\" %s, got \"%s\" %.17g", (unsigned long)(i + 1),
                expected->entry_concepts.items[i], expected->entry_amounts.items[i],
                state->entry_concepts.items[i], state->entry_values[i]);
      }
    }
  }
  compare_lists("trace row", &expected->traces, &state->traces);
  compare_msp("after the call", &expected->msp_after, &state->buffers.msp);
  if (expected->rewrite) {
    if (state->rewrites != 1) {
      differs("the loan was rewritten %lu times, expected once", (unsigned long)state->rewrites);
    } else {
      compare_msp("rewritten", &expected->msp_rewritten, &state->rewritten);
    }
  } else if (state->rewrites != 0) {
    /* Without an "expect-rewrite" line a single rewrite is already a difference. */
    differs("the loan was rewritten, expected no rewrite");
  }
  compare_lists("LIB statement", &expected->statements[DUVAK_TABLE_LIB],
                &state->statements[DUVAK_TABLE_LIB]);
  compare_lists("MNDC statement", &expected->statements[DUVAK_TABLE_MNDC],
                &state->statements[DUVAK_TABLE_MNDC]);
  compare_lists("clipboard text", &expected->clipboard, &state->clipboard);
  compare_lists("stop message", &expected->stops, &state->stops);
  /* Only the records the procedure fills may change. */
  if (!same_bytes(&positioned->cmp, &state->buffers.cmp, sizeof positioned->cmp) ||
      !same_bytes(&positioned->cpr, &state->buffers.cpr, sizeof positioned->cpr) ||
      !same_bytes(&positioned->tnm, &state->buffers.tnm, sizeof positioned->tnm) ||
      !same_bytes(&positioned->mam, &state->buffers.mam, sizeof positioned->mam) ||
      memcmp(positioned->glo.ANO, state->buffers.glo.ANO,
             offsetof(duvak_globals, TAB_N) - offsetof(duvak_globals, ANO)) != 0) {
    /* Of GLO, the bytes from ANO up to TAB_N are compared, since TAB_N is overwritten with each
       entry. LIB, MNDC and RRU are left out, as the rows read and the trace pass through them. */
    differs("a record besides MSP and GLO:TAB_N changed");
  }
  /* The call's outcome: the user's end at a stop, otherwise its end. */
  {
    /* Ending the program counts only if a stop really happened: a case that chose it but never
       reached a stop must end with DUVAK_OK. */
    int want = state->stops.count > 0 && state->stop_choice == DUVAK_STOP_END_PROGRAM
                   ? DUVAK_PROGRAM_ENDED
                   : DUVAK_OK;
    if (status != want) {
      differs("the call ended with %d (%s), expected %d (%s)", status, duvak_status_text(status),
              want, duvak_status_text(want));
    }
    /* The host must hear of the end exactly once, and with the status that the call itself
       reports. */
    if (state->call_endings != 1 || state->ended_status != status) {
      differs("call_ended was called %lu times, last with %d; the call's status is %d",
              (unsigned long)state->call_endings, state->ended_status, status);
    }
  }
  if (state->overflow) {
    differs("more entries than this host keeps");
  }
}

/* Frees the texts but leaves the counts and pointers of the pairs as they are, so the state must
   be zeroed before it is used again. */
static void free_state(host_state* state) {
  size_t i;
  for (i = 0; i < state->setting_count; ++i) {
    free(state->settings[i].key);
    free(state->settings[i].second_key);
    free(state->settings[i].value);
  }
  for (i = 0; i < state->variable_count; ++i) {
    free(state->variables[i].key);
    free(state->variables[i].second_key);
    free(state->variables[i].value);
  }
  for (i = 0; i < 2; ++i) {
    free(state->fails[i].error);
    free(state->fails[i].driver_error);
    list_clear(&state->statements[i]);
  }
  free(state->handed_back);
  free(state->handed_back_driver);
  list_clear(&state->entry_concepts);
  list_clear(&state->traces);
  list_clear(&state->clipboard);
  list_clear(&state->stops);
}

static void free_expectations(expectations* expected) {
  list_clear(&expected->entry_concepts);
  list_clear(&expected->entry_amounts);
  list_clear(&expected->traces);
  list_clear(&expected->statements[0]);
  list_clear(&expected->statements[1]);
  list_clear(&expected->clipboard);
  list_clear(&expected->stops);
}

/* Runs one case; returns 1 when it gives what the table expects. */
static int run_case(const block* the_case) {
  static host_state state;
  static expectations expected;
  static records positioned;
  duvak_host host;
  int status;

  /* The structs are static and still hold the previous case, pointers already freed included.
     Zeroing also gives the records' reserved bytes a known value for the comparison by bytes. */
  memset(&state, 0, sizeof state);
  memset(&expected, 0, sizeof expected);
  state.stop_choice = DUVAK_STOP_GO_ON;
  current_case = the_case;
  case_failed = 0;

  /* The input and the expectations; the expected MSP buffers start as the
     positioned one, so the input is applied first and the changes after. */
  {
    host_state scratch;
    expectations ignored;
    memset(&scratch, 0, sizeof scratch);
    memset(&ignored, 0, sizeof ignored);
    scratch.stop_choice = DUVAK_STOP_GO_ON;
    input to;
    to.state = &scratch;
    to.expected = &ignored;
    to.depth = 0;
    /* A first pass over throwaway targets, just to learn the positioned loan. An "expect-msp" line
       that stands before a "set" line thus still starts from the complete input. */
    apply_lines(&to, the_case);
    expected.msp_after = scratch.buffers.msp;
    expected.msp_rewritten = scratch.buffers.msp;
    free_state(&scratch);
    free_expectations(&ignored);
  }
  {
    input to;
    to.state = &state;
    to.expected = &expected;
    to.depth = 0;
    /* The second pass fills the real state and puts the expected changes on the loan that the
       first pass found. */
    apply_lines(&to, the_case);
  }
  /* Copied before the call, so check_case can tell what the procedure changed from what the case
     had set. */
  positioned = state.buffers;

  memset(&host, 0, sizeof host);
  host.version = DUVAK_HOST_VERSION;
  host.context = &state;
  host.msp = host_msp;
  host.cmp = host_cmp;
  host.cpr = host_cpr;
  host.tnm = host_tnm;
  host.mam = host_mam;
  host.lib = host_lib;
  host.mndc = host_mndc;
  host.rru = host_rru;
  host.glo = host_glo;
  host.rewrite_msp = host_rewrite_msp;
  host.add_rru = host_add_rru;
  host.add_tab_n = host_add_tab_n;
  host.submit_sql = host_submit_sql;
  host.next_row = host_next_row;
  host.set_clipboard = host_set_clipboard;
  host.stop = host_stop;
  host.LEERVSV = host_LEERVSV;
  host.VARCPTGEN = host_VARCPTGEN;
  host.O_SLDMSP = host_O_SLDMSP;
  host.O_FCHCOMERCIAL = host_O_FCHCOMERCIAL;
  host.FNSQLFMT = host_FNSQLFMT;
  host.call_ended = host_call_ended;

  status = duvak_bind_host(&host);
  /* A refused host is a failure of this case and not of the file, so the remaining cases still
     run. */
  if (status != DUVAK_OK) {
    differs("duvak_bind_host refused the host: %s", duvak_status_text(status));
    free_state(&state);
    free_expectations(&expected);
    return 0;
  }
  DUVAK();
  /* The call returns no result here, so how it ended is asked for separately. */
  status = duvak_last_call_status();
  /* `host` lives in this function's frame, so it is unbound before the frame ends. */
  duvak_bind_host(NULL);

  check_case(&state, &expected, &positioned, status);
  free_state(&state);
  free_expectations(&expected);
  return !case_failed;
}

/* Runs every case of the file; returns the program's exit status. */
static int run_table(const char* file) {
  case_table cases;
  size_t i;
  size_t run = 0;
  size_t failed = 0;
  cases = read_table(file);
  the_table = &cases;
  for (i = 0; i < cases.count; ++i) {
    /* Setups don't count as cases; their lines run as part of the cases that use them. */
    if (cases.blocks[i].is_case) {
      ++run;
      if (!run_case(&cases.blocks[i])) {
        ++failed;
      }
    }
  }
  for (i = 0; i < cases.count; ++i) {
    size_t n;
    for (n = 0; n < cases.blocks[i].count; ++n) {
      free_line(&cases.blocks[i].lines[n]);
    }
    free(cases.blocks[i].lines);
    free(cases.blocks[i].name);
  }
  free(cases.blocks);
  /* A table without a case would otherwise pass with 0 of 0, so it gets the same status as a file
     that can't be read. */
  if (run == 0) {
    fprintf(stderr, "reference_host: %s holds no case\n", file);
    return 2;
  }
  printf("%lu of %lu cases give what the table expects\n", (unsigned long)(run - failed),
         (unsigned long)run);
  return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: reference_host FILE\n", stderr);
    return 2;
  }
  /* setjmp gives 0 when the point is set and 1 when give_up jumps back. It must come before
     run_table, since the reading and the cases may both give up. What they had allocated by then
     is left to the end of the process. */
  if (setjmp(give_up_point) != 0) {
    return 2;
  }
  return run_table(argv[1]);
}
