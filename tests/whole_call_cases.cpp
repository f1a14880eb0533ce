// Reading the whole-call table (tests/whole_call_cases.txt) and running one
// case on the in-memory C++ host.
#include "tests/whole_call_cases.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "host/binding.hpp"
#include "support/day_number.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::testing {
namespace {

// Turns a text table into test cases and runs each against a host held in memory, giving back the
// differences found as readable lines. The file is split into numbered lines of words, the setups
// are gathered by name, and each case's lines are then sorted into expectations and input, with
// "use" lines replaced by the setup's own. Running a case applies its input to a new host, calls
// the procedure and compares what the host recorded with what was expected. Each line keeps its
// number in the file, so that this function can name the place; it throws, and callers rely on its
// not returning.
[[noreturn]] void bad_line(const CaseLine& line, const std::string& why) {
  throw std::runtime_error("whole_call_cases.txt line " + std::to_string(line.number) + ": " + why);
}

// The carriage return counts as a blank because getline leaves it at the end of a line in a file
// with CRLF line ends.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The quoted word that starts at text[i] (a quote), unescaping \" and \\;
// i is left past its closing quote.
std::string quoted_word(const CaseLine& line, const std::string& text, std::size_t& i) {
  std::string word;
  ++i;
  while (i < text.size() && text[i] != '"') {
    // Only a quote or another backslash is escaped; before any other character the backslash stays
    // in the word, so \n in the table is two characters and not a line break.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
    word += text[i++];
  }
  // The loop also stops at the end of the text. Throwing here keeps the step past the closing
  // quote from moving i beyond the end.
  if (i == text.size()) bad_line(line, "a quote that does not end");
  ++i;
  return word;
}

// Words separated by blanks; a quoted word may hold blanks, \" and \\.
CaseLine split(const std::string& text, int number) {
  CaseLine line{number, {}};
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && blank(text[i])) ++i;
    // A # starts a comment only where a word could start. Within a word or between quotes it is
    // kept, which trace labels such as DiasExc# need.
    if (i == text.size() || text[i] == '#') return line;
    if (text[i] == '"') {
      // The word is added even when it is empty, so "" in the table is a real, empty value and
      // counts as a word.
      line.words.push_back(quoted_word(line, text, i));
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    line.words.push_back(text.substr(start, i - start));
  }
}

// Takes the whole word or refuses it: for "12x" strtod stops at the x and the line is reported.
// The empty text needs its own test, since there strtod also stops at the terminating zero and
// would pass as 0.
double real(const CaseLine& line, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') bad_line(line, "not a number: " + text);
  return value;
}

// Dates in the table are written year first, as 2024-02-29, unlike the day.month.year of the trace
// rows. A plain 0 stands for the day number 0, which no written date is needed for.
DayNumber day(const CaseLine& line, const std::string& text) {
  if (text == "0") return 0;
  int y = 0, m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3) bad_line(line, "not a date: " + text);
  return day_number(y, m, d);
}

// The fields a case may set, by "RECORD.FIELD", over a host's buffers.
using Setter = std::function<void(MemoryHost&, const CaseLine&, const std::string&)>;

// The setter holds only the two member pointers, captured by value, and gets its host at each
// call, so one table of setters serves all hosts. N is deduced from the field, so set_text is
// handed the array itself with its size and not a bare pointer.
template <std::size_t N, class Record>
Setter text_field(Record MemoryHost::*record, char (Record::*field)[N]) {
  return
      [=](MemoryHost& h, const CaseLine&, const std::string& v) { set_text(h.*record.*field, v); };
}
// The case line is passed along with the value so that a date that can't be read is reported at
// its line in the file.
template <class Record>
Setter day_field(Record MemoryHost::*record, DayNumber Record::*field) {
  return
      [=](MemoryHost& h, const CaseLine& l, const std::string& v) { h.*record.*field = day(l, v); };
}
template <class Record>
Setter real_field(Record MemoryHost::*record, double Record::*field) {
  return [=](MemoryHost& h, const CaseLine& l, const std::string& v) {
    h.*record.*field = real(l, v);
  };
}
// The word is read as a real and then cut to a whole number toward zero, so 30.7 would be stored
// as 30.
template <class Record>
Setter long_field(Record MemoryHost::*record, std::int32_t Record::*field) {
  return [=](MemoryHost& h, const CaseLine& l, const std::string& v) {
    h.*record.*field = static_cast<std::int32_t>(real(l, v));
  };
}

// Built at the first call and shared from then on. The keys are matched exactly, capitals
// included. The MSP names here are the same as those listed in msp_fields; a field added to one
// belongs in the other too, or a case could set it without its being compared, or the reverse.
const std::map<std::string, Setter>& setters() {
  using H = MemoryHost;
  static const std::map<std::string, Setter> all = {
      {"MSP.N_PRESTAMO", text_field(&H::msp_record, &MspRecord::N_PRESTAMO)},
      {"MSP.EMPLEADO", text_field(&H::msp_record, &MspRecord::EMPLEADO)},
      {"MSP.Clase_pre", text_field(&H::msp_record, &MspRecord::Clase_pre)},
      {"MSP.Tipo_Amort", text_field(&H::msp_record, &MspRecord::Tipo_Amort)},
      {"MSP.Fecha", day_field(&H::msp_record, &MspRecord::Fecha)},
      {"MSP.F_Ult_Dscto", day_field(&H::msp_record, &MspRecord::F_Ult_Dscto)},
      {"MSP.F_Ult_Int", day_field(&H::msp_record, &MspRecord::F_Ult_Int)},
      {"MSP.Valor", real_field(&H::msp_record, &MspRecord::Valor)},
      {"MSP.Cuota", real_field(&H::msp_record, &MspRecord::Cuota)},
      {"MSP.ACUM_PAG", real_field(&H::msp_record, &MspRecord::ACUM_PAG)},
      {"MSP.I", real_field(&H::msp_record, &MspRecord::I)},
      {"MSP.Tasa_Cargo", real_field(&H::msp_record, &MspRecord::Tasa_Cargo)},
      {"MSP.Per_I", long_field(&H::msp_record, &MspRecord::Per_I)},
      {"MSP.Plazo", long_field(&H::msp_record, &MspRecord::Plazo)},
      {"MSP.Transcurrido", long_field(&H::msp_record, &MspRecord::Transcurrido)},
      {"MSP.Amortizacion", long_field(&H::msp_record, &MspRecord::Amortizacion)},
      {"MSP.CuotasPag", text_field(&H::msp_record, &MspRecord::CuotasPag)},
      {"MSP.TipoDias", text_field(&H::msp_record, &MspRecord::TipoDias)},
      {"MSP.Pag_Interes", text_field(&H::msp_record, &MspRecord::Pag_Interes)},
      {"CMP.Clase_pre", text_field(&H::cmp_record, &CmpRecord::Clase_pre)},
      {"CMP.Cpto_K", text_field(&H::cmp_record, &CmpRecord::Cpto_K)},
      {"CMP.Cpto_I", text_field(&H::cmp_record, &CmpRecord::Cpto_I)},
      {"CMP.Cpto_Cargo", text_field(&H::cmp_record, &CmpRecord::Cpto_Cargo)},
      {"CMP.Cpto_iM", text_field(&H::cmp_record, &CmpRecord::Cpto_iM)},
      {"CMP.Ajuste_Sld", real_field(&H::cmp_record, &CmpRecord::Ajuste_Sld)},
      {"CMP.Tasa_Cargo", real_field(&H::cmp_record, &CmpRecord::Tasa_Cargo)},
      {"CMP.Valor_Min", real_field(&H::cmp_record, &CmpRecord::Valor_Min)},
      {"CMP.Tasa_IM", real_field(&H::cmp_record, &CmpRecord::Tasa_IM)},
      {"CMP.Puntos_IM", real_field(&H::cmp_record, &CmpRecord::Puntos_IM)},
      {"CMP.TIPINT_IM", text_field(&H::cmp_record, &CmpRecord::TIPINT_IM)},
      {"CMP.MONEDAINTM", text_field(&H::cmp_record, &CmpRecord::MONEDAINTM)},
      {"CMP.Suma_Ptos", text_field(&H::cmp_record, &CmpRecord::Suma_Ptos)},
      {"CPR.Periodo", text_field(&H::cpr_record, &CprRecord::Periodo)},
      {"CPR.Tipo_Nomina", text_field(&H::cpr_record, &CprRecord::Tipo_Nomina)},
      {"CPR.F_ini", day_field(&H::cpr_record, &CprRecord::F_ini)},
      {"CPR.F_Fin", day_field(&H::cpr_record, &CprRecord::F_Fin)},
      {"TNM.Codigo", text_field(&H::tnm_record, &TnmRecord::Codigo)},
      {"TNM.Dias", real_field(&H::tnm_record, &TnmRecord::Dias)},
      {"TNM.Factor", real_field(&H::tnm_record, &TnmRecord::Factor)},
      {"TNM.Base", real_field(&H::tnm_record, &TnmRecord::Base)},
      {"MAM.Codigo", text_field(&H::mam_record, &MamRecord::Codigo)},
      {"MAM.GEN_CUOTA", text_field(&H::mam_record, &MamRecord::GEN_CUOTA)},
      {"GLO.ANO", text_field(&H::globals, &Globals::ANO)},
      {"GLO.MES", text_field(&H::globals, &Globals::MES)},
      {"GLO.STRING", text_field(&H::globals, &Globals::STRING)},
      {"GLO.NUMERO", long_field(&H::globals, &Globals::NUMERO)},
      {"GLO.VALORES", real_field(&H::globals, &Globals::VALORES)},
  };
  return all;
}

// Reads the name at words[at] and the value right after it, without checking that they exist:
// callers make sure of the number of words first.
void set_field(MemoryHost& host, const CaseLine& line, std::size_t at) {
  const auto found = setters().find(line.words[at]);
  if (found == setters().end()) bad_line(line, "no field " + line.words[at]);
  found->second(host, line, line.words[at + 1]);
}

// An MSP change of an expectation, made on a buffer of its own.
void change_msp(MspRecord& msp, const CaseLine& line) {
  // Without this test a name such as CMP.Cpto_K would be set on the scratch host and dropped with
  // it, and the expectation would hold without checking anything.
  if (line.words[1].rfind("MSP.", 0) != 0) bad_line(line, "not a field of MSP");
  // The setters work on a whole host, so the record is lent to a temporary one and copied back
  // after the change.
  MemoryHost scratch;
  scratch.msp_record = msp;
  set_field(scratch, line, 1);
  msp = scratch.msp_record;
}

// Applies one line to the host. Lines take effect in order: a later "set" of the same field
// replaces the earlier one, so a case can use a setup and then change part of it, while
// "ledger-row" and "rate-row" add a row each time.
void apply_input(MemoryHost& h, const CaseLine& l) {
  const std::vector<std::string>& w = l.words;
  // The count includes the keyword itself, so arity(3) asks for two words after it and the message
  // says "takes 2 words". It runs before any w[1] or later word is read.
  const auto arity = [&](std::size_t n) {
    if (w.size() != n) bad_line(l, w[0] + " takes " + std::to_string(n - 1) + " words");
  };
  if (w[0] == "set") {
    arity(3);
    set_field(h, l, 1);
  } else if (w[0] == "setting") {
    arity(3);
    h.settings[w[1]] = w[2];
  } else if (w[0] == "variable") {
    arity(4);
    // The key is the pair of the first two words, so the same second word under another first word
    // is a separate variable.
    h.concept_variables[{w[1], w[2]}] = w[3];
  } else if (w[0] == "balance") {
    arity(3);
    // The star sets the host's single balance; any other word is a key in its table of balances.
    if (w[1] == "*") {
      h.balance = real(l, w[2]);
    } else {
      h.balances[w[1]] = real(l, w[2]);
    }
  } else if (w[0] == "ledger-row") {
    arity(7);
    // The row starts zeroed, so fields that the table has no word for hold zero and not leftover
    // memory.
    LibRecord row{};
    set_text(row.EMPLEADO, w[1]);
    set_text(row.N_PRESTAMO, w[2]);
    row.FECHA = day(l, w[3]);
    row.Valor = real(l, w[4]);
    row.Excluido = real(l, w[5]);
    set_text(row.Marca, w[6]);
    h.any_lib_rows.push_back(row);
  } else if (w[0] == "rate-row") {
    arity(4);
    MndcRecord row{};
    set_text(row.ORIGEN, w[1]);
    row.FECHA = day(l, w[2]);
    row.Tasa = real(l, w[3]);
    h.any_mndc_rows.push_back(row);
  } else if (w[0] == "fail-sql") {
    arity(4);
    (w[1] == "lib" ? h.failing_lib : h.failing_mndc) = SqlOutcome{w[2], w[3]};
  } else if (w[0] == "stop") {
    arity(2);
    // Only the word "end-program" selects kEndProgram; any other word selects kGoOn.
    h.stop_choice = w[1] == "end-program" ? StopChoice::kEndProgram : StopChoice::kGoOn;
  } else {
    bad_line(l, "not an input line: " + w[0]);
  }
}

// The quotes make blanks at either end of a text visible in a message. Nothing inside is escaped.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string entry_text(const Entry& entry) {
  return "(" + entry.concept_code + ", " + real_text(entry.amount) + ")";
}

std::string statement_text(const std::pair<SqlTable, std::string>& s) {
  return (s.first == SqlTable::kLib ? "lib " : "mndc ") + quoted(s.second);
}

// Lists the differences between two lists of values, naming each by its
// place: "trace row 2: expected ..., got ...".
template <class T, class Text>
void compare_lists(std::string_view what, const std::vector<T>& expected,
                   const std::vector<T>& actual, Text text, std::vector<std::string>& out) {
  // Runs to the end of the longer list, so both missing and surplus values are reported. Places
  // count from 0: with three rows expected and two written, the message is about row 2. Values are
  // matched by place alone, so one extra row early in the list makes the later ones differ too.
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    const std::string place = std::string(what) + " " + std::to_string(i) + ": ";
    if (i >= actual.size()) {
      out.push_back(place + "missing, expected " + text(expected[i]));
    } else if (i >= expected.size()) {
      out.push_back(place + "not expected, got " + text(actual[i]));
    } else if (!(expected[i] == actual[i])) {
      // Equality is decided on the values themselves; the text function serves only the message.
      out.push_back(place + "expected " + text(expected[i]) + ", got " + text(actual[i]));
    }
  }
}

// Every field of the loan record as "name value". A real is written with the
// shortest digits that read back as it, so different reals give different
// texts.
std::vector<std::string> msp_fields(const MspRecord& msp) {
  const auto text = [](std::string_view name, std::string_view value) {
    return std::string(name) + " " + quoted(value);
  };
  const auto real_value = [](std::string_view name, double value) {
    return std::string(name) + " " + real_text(value);
  };
  // Takes 64 bits so that day numbers and the record's 32-bit numbers share one helper.
  const auto whole = [](std::string_view name, std::int64_t value) {
    return std::string(name) + " " + std::to_string(value);
  };
  return {
      text("MSP:N_PRESTAMO", text_of(msp.N_PRESTAMO)),
      text("MSP:EMPLEADO", text_of(msp.EMPLEADO)),
      text("MSP:Clase_pre", text_of(msp.Clase_pre)),
      text("MSP:Tipo_Amort", text_of(msp.Tipo_Amort)),
      whole("MSP:Fecha", msp.Fecha),
      whole("MSP:F_Ult_Dscto", msp.F_Ult_Dscto),
      whole("MSP:F_Ult_Int", msp.F_Ult_Int),
      real_value("MSP:Valor", msp.Valor),
      real_value("MSP:Cuota", msp.Cuota),
      real_value("MSP:ACUM_PAG", msp.ACUM_PAG),
      real_value("MSP:I", msp.I),
      real_value("MSP:Tasa_Cargo", msp.Tasa_Cargo),
      whole("MSP:Per_I", msp.Per_I),
      whole("MSP:Plazo", msp.Plazo),
      whole("MSP:Transcurrido", msp.Transcurrido),
      whole("MSP:Amortizacion", msp.Amortizacion),
      text("MSP:CuotasPag", text_of(msp.CuotasPag)),
      text("MSP:TipoDias", text_of(msp.TipoDias)),
      text("MSP:Pag_Interes", text_of(msp.Pag_Interes)),
  };
}

// Both lists come from msp_fields, so they have the same length and the same field at each place,
// and comparing by index is enough. Each text begins with the field's name, which tells the reader
// which one differs.
void compare_msp(std::string_view what, const MspRecord& expected, const MspRecord& actual,
                 std::vector<std::string>& out) {
  const std::vector<std::string> want = msp_fields(expected);
  const std::vector<std::string> got = msp_fields(actual);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      out.push_back(std::string(what) + ": expected " + want[i] + ", got " + got[i]);
    }
  }
}

// The case file's lines that hold words, numbered as in the file.
std::vector<CaseLine> read_lines(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<CaseLine> lines;
  std::string text;
  // The number goes up for blank and comment lines as well, though they are not kept; otherwise
  // messages would point at the wrong line.
  for (int number = 1; std::getline(file, text); ++number) {
    CaseLine line = split(text, number);
    // Dropping lines without words is what lets the functions below read words[0] without a check.
    if (!line.words.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

using Setups = std::map<std::string, std::vector<CaseLine>>;

// The setups by name: their lines up to "end".
Setups read_setups(const std::vector<CaseLine>& lines) {
  Setups setups;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].words[0] != "setup") continue;
    // A second setup with the same name adds its lines to the first one's. The inner loop leaves i
    // on the "end" line, and the outer loop then steps past it.
    std::vector<CaseLine>& body = setups[lines[i].words.at(1)];
    while (++i < lines.size() && lines[i].words[0] != "end") body.push_back(lines[i]);
  }
  return setups;
}

// An input line, or the lines of the setup that a "use" line names.
void expand(const Setups& setups, const CaseLine& line, std::vector<CaseLine>& out) {
  // A setup's lines are expanded in turn, so a setup may use others. They keep their own line
  // numbers: an error in a setup is reported where the setup is written, not at the "use" line.
  if (line.words[0] != "use") {
    out.push_back(line);
    return;
  }
  const auto setup = setups.find(line.words.at(1));
  if (setup == setups.end()) bad_line(line, "no setup " + line.words[1]);
  for (const CaseLine& l : setup->second) expand(setups, l, out);
}

// Adds an "expect-..." line to the case; false for a line that is none.
bool add_expectation(WholeCallCase& c, const CaseLine& l) {
  // Each branch tests the number of words along with the keyword. An expectation with the wrong
  // number matches none of them and reaches the "expect" prefix test, which reports it, so it
  // can't slip through as an input line.
  const std::vector<std::string>& w = l.words;
  if (w[0] == "expect-entry" && w.size() == 3) {
    c.entries.push_back({w[1], real(l, w[2])});
  } else if (w[0] == "expect-trace" && w.size() == 2) {
    c.trace.push_back(w[1]);
  } else if (w[0] == "expect-msp" && w.size() == 3) {
    // The line is stored and not applied, because the record it changes exists only once the
    // case's input has been put on a host.
    c.msp_after.push_back(l);
  } else if (w[0] == "expect-rewrite" && (w.size() == 1 || w.size() == 3)) {
    // With no more words the line expects a rewrite of the record as the input left it; with a
    // field and a value it also expects that change. Several such lines still describe one
    // rewrite.
    c.rewritten = true;
    if (w.size() == 3) c.rewrite.push_back(l);
  } else if (w[0] == "expect-sql" && w.size() == 3) {
    c.statements.emplace_back(w[1] == "lib" ? SqlTable::kLib : SqlTable::kMndc, w[2]);
  } else if (w[0] == "expect-clipboard" && w.size() == 2) {
    c.clipboard.push_back(w[1]);
  } else if (w[0] == "expect-stop" && w.size() == 2) {
    c.stops.push_back(w[1]);
  } else if (w[0].rfind("expect", 0) == 0) {
    bad_line(l, "not an expectation: " + w[0]);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Setups are gathered from the whole file first, so a case may use one that is written after it.
std::vector<WholeCallCase> read_whole_call_cases(const std::string& path) {
  const std::vector<CaseLine> lines = read_lines(path);
  const Setups setups = read_setups(lines);
  std::vector<WholeCallCase> cases;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines outside a case are passed over here, among them the setups' bodies.
    if (lines[i].words[0] != "case") continue;
    WholeCallCase c;
    c.name = lines[i].words.at(1);
    while (++i < lines.size() && lines[i].words[0] != "end") {
      // Expectations are taken out first; what is left is input, and a keyword unknown to both is
      // refused when the probe applies it.
      if (!add_expectation(c, lines[i])) expand(setups, lines[i], c.input);
    }
    // Reading the input now names a bad line before any case runs.
    MemoryHost probe;
    // The probe is dropped afterwards, and run_whole_call fills a host of its own. The changes of
    // "expect-msp" and "expect-rewrite" are not applied here, so a wrong field name in one of them
    // is reported only when its case runs.
    for (const CaseLine& l : c.input) apply_input(probe, l);
    cases.push_back(std::move(c));
  }
  return cases;
}

// An empty result means that the case holds. Differences are gathered and not thrown, so one run
// shows them all; a line that can't be applied still throws.
std::vector<std::string> run_whole_call(const WholeCallCase& c, void (*duvak)()) {
  MemoryHost host;
  for (const CaseLine& line : c.input) apply_input(host, line);
  // The expected record starts as the input record, so a case names only the fields that change
  // and the rest must stay as they were. Both copies have to be taken before the call, which may
  // change host.msp_record.
  MspRecord expected_msp = host.msp_record;
  for (const CaseLine& line : c.msp_after) change_msp(expected_msp, line);
  MspRecord expected_rewrite = host.msp_record;
  for (const CaseLine& line : c.rewrite) change_msp(expected_rewrite, line);

  {
    // The procedure takes no arguments, so the host is bound around the call. The block ends the
    // binding before the results are compared.
    ScopedHostBinding binding(host, host);
    duvak();
  }

  std::vector<std::string> out;
  compare_lists("GLO:TAB_N entry", c.entries, host.entries, entry_text, out);
  // The width is checked on the rows as the host holds them, apart from the comparison of their
  // text, so a row of the wrong length is reported even if its text is the expected one.
  for (std::size_t i = 0; i < host.rru_rows.size(); ++i) {
    if (host.rru_rows[i].size() != kTraceWidth) {
      out.push_back("trace row " + std::to_string(i) + " has " +
                    std::to_string(host.rru_rows[i].size()) + " characters");
    }
  }
  compare_lists("trace row", c.trace, host.trace_lines(), quoted, out);
  compare_msp("MSP buffer", expected_msp, host.msp_record, out);
  const std::size_t rewrites = c.rewritten ? 1 : 0;
  // When the counts differ only that is reported; the fields are compared just when one rewrite
  // was both expected and made, which also makes front() valid.
  if (host.rewrites.size() != rewrites) {
    out.push_back("MSP rewritten " + std::to_string(host.rewrites.size()) + " times, expected " +
                  std::to_string(rewrites));
  } else if (rewrites == 1) {
    // Compared with a record of its own and not with expected_msp: the record as it was rewritten
    // and the buffer at the end of the call are separate expectations.
    compare_msp("rewritten MSP", expected_rewrite, host.rewrites.front(), out);
  }
  // Statements, clipboard texts and stop messages are each checked for order within their own
  // list; the order between the lists is not compared.
  compare_lists("statement", c.statements, host.statements, statement_text, out);
  compare_lists("clipboard text", c.clipboard, host.clipboard, quoted, out);
  compare_lists("stop message", c.stops, host.stops, quoted, out);
  return out;
}

}  // namespace duvak::testing
