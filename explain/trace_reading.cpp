/*
 * Turns the text rows of a call's trace into a TraceReading, from which the accounts take their
 * figures. read_trace offers each row to read_row, which tries one table of labels after another
 * through read_as until one fits; a row that fits none is kept only if it reports a failed ledger
 * statement. Values are stored as the text the row shows, and Shown converts them to a number or a
 * day number when asked. Adding or changing a kind of line means keeping its struct, its optional
 * in TraceReading and its label table in step.
 */
#include "explain/trace_reading.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "refhost/trace_rows.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

// A label as the procedure writes it, and the member its value goes to: the
// value runs from the label to the next label, or to the end of the line.
template <typename Line>
struct Label {
  // A view, not a copy: the tables below pass string literals, which outlive the call.
  std::string_view text;
  // A pointer to member lets the one read_as fill every line type, each table saying where its
  // values go.
  Shown Line::*value;
};

// The row as a line of the labels given, the first of which opens it; into
// keeps the first line of its kind. False when the row is not such a line.
template <typename Line>
bool read_as(std::string_view row, std::optional<Line>& into,
             std::initializer_list<Label<std::type_identity_t<Line>>> labels) {
  // The type_identity_t in the parameter keeps the braced table out of template deduction, so Line
  // is deduced from into alone. The labels must be listed in the order the row holds them, because
  // each is searched for only after the one before.
  const Label<Line>* label = labels.begin();
  if (!row.starts_with(label->text)) return false;
  // Filled locally first, so a row that opens correctly but lacks a later label leaves into
  // untouched.
  Line line;
  std::size_t at = label->text.size();
  // Here label is the one whose value is being cut and next the one that ends it. With " Mora
  // LOC:TASA 20 CMP:MONEDAINTM X", the second label is found after "20", so "20" goes to the first
  // label's member. After the loop label is the last one, whose value runs to the end of the row.
  // Only that value is trimmed; the others keep any extra blanks.
  for (const Label<Line>* next = label + 1; next != labels.end(); label = next++) {
    const std::size_t found = row.find(next->text, at);
    if (found == std::string_view::npos) return false;
    (line.*(label->value)).text = row.substr(at, found - at);
    at = found + next->text.size();
  }
  (line.*(label->value)).text = trim_right(row.substr(at));
  // A repeated line is still recognised and returns true, but its values are dropped.
  if (!into) into = std::move(line);
  return true;
}

// The five lines of the late-payment rate and amount.
bool read_late_row(std::string_view row, TraceReading& r) {
  using Fixed = LateFixedLine;
  using Found = LateFoundLine;
  using Conv = LateConvertedLine;
  using Rate = LateRateLine;
  using Amount = LateAmountLine;
  // Spacing and case tell these lines apart: " Mora wiNT " with one blank opens the fixed rate, "
  // Mora  wiNT " with two the rate determined, and " MOra " the amount. Tidying a label would stop
  // its line from being read, or have it taken for another kind.
  return read_as(row, r.late_fixed,
                 {{" Mora wiNT ", &Fixed::rate},
                  {" CMP:TIPINT_IM ", &Fixed::rate_type},
                  {" Cmp:Clase_pre ", &Fixed::loan_class}}) ||
         read_as(row, r.late_found,
                 {{" Mora LOC:TASA ", &Found::rate},
                  {" CMP:MONEDAINTM ", &Found::origin},
                  {" Cmp:Clase_pre ", &Found::loan_class}}) ||
         read_as(row, r.late_converted,
                 {{" LOC:TASA ", &Conv::rate},
                  {" EXPO4$ ", &Conv::fourth_power},
                  {" DivTasa$ ", &Conv::quarter_rate},
                  {" DivTota$ ", &Conv::discount},
                  {" EXPO12$ ", &Conv::twelfth_root},
                  {" Exp$ ", &Conv::exponent},
                  {" wiNT ", &Conv::yearly_rate}}) ||
         read_as(row, r.late_rate,
                 {{" Mora  wiNT ", &Rate::rate},
                  {" wFact$ ", &Rate::factor},
                  {" Cmp:Clase_pre ", &Rate::loan_class},
                  {" CMP:Cpto_iM ", &Rate::late_concept}}) ||
         read_as(row, r.late_amount,
                 {{" MOra SldTtl$ ", &Amount::balance},
                  {" wiNT ", &Amount::rate},
                  {" wFact$ ", &Amount::factor},
                  {" Vlr$ ", &Amount::amount},
                  {" CMP:Cpto_iM ", &Amount::late_concept}});
}

// The labels of every line, exactly as the procedure writes them, tried in
// this order.
bool read_row(std::string_view row, TraceReading& r) {
  using Due = DueLine;
  using Inst = InstallmentLine;
  using Gen = GenerationLine;
  using Ver = VerificationLine;
  using Ctl = ControlLine;
  using NotGen = NotGeneratedLine;
  using Days = InterestDaysLine;
  using Int = InterestLine;
  using Cap = CapitalLine;
  // No opening label here or in read_late_row is the start of another, so a row can fit one kind
  // at most; a new label that breaks this would make the order decide. The same inner label may
  // feed different members: " MSP:Cuota " is the stored installment in two lines but the generated
  // one in the generation line.
  return read_as(row, r.due,
                 {{" FPAGAR$ ", &Due::falls_due},
                  {" FCTCTL$ ", &Due::control_date},
                  {" MSPF_Ult_Dscto$ ", &Due::last_deduction},
                  {" MSPAmortizacion$ ", &Due::interval},
                  {" NVAAMO$ ", &Due::days_since},
                  {" CPR:F_Fin ", &Due::period_end},
                  {" DiasExc# ", &Due::february_days},
                  {" 0-No se paga, 1-si se paga ", &Due::pays}}) ||
         read_as(row, r.installment,
                 {{" mam:GEN_CUOTA ", &Inst::regenerates},
                  {" pRESTAMO ", &Inst::loan},
                  {" EMPLEADO ", &Inst::employee},
                  {" MSP:Cuota ", &Inst::stored},
                  {" Ano ", &Inst::year},
                  {" Mes ", &Inst::month},
                  {" CuotaK$ ", &Inst::installment},
                  {" MSP:Pag_Interes ", &Inst::pays_interest}}) ||
         read_as(row, r.generation,
                 {{"Genera cuota capital  wInt ", &Gen::rate},
                  {" factor ", &Gen::factor},
                  {" MSP:Cuota ", &Gen::installment},
                  {" MSP:Valor ", &Gen::value},
                  {" VlrIni$ ", &Gen::principal},
                  {" n_r_k$ ", &Gen::installments}}) ||
         read_as(row, r.verification,
                 {{"verificaper Prestamo ", &Ver::loan},
                  {" empleado ", &Ver::employee},
                  {" Saldo ", &Ver::balance},
                  {" MSP:F_Ult_Int ", &Ver::last_interest},
                  {" DiaPrd# ", &Ver::period_days},
                  {" MSP:Per_I ", &Ver::interest_period},
                  {" +  DiasExc# ", &Ver::february_days},
                  {"  CPR:F_Fin ", &Ver::period_end}}) ||
         read_as(row, r.control,
                 {{" Antes de Comparar Prestamo ", &Ctl::loan},
                  {" empleado ", &Ctl::employee},
                  {" Ctrin$ ", &Ctl::from},
                  {" Ctrfn$ ", &Ctl::to}}) ||
         read_as(row, r.not_generated,
                 {{"  Intereses No Generados  Prestamo ", &NotGen::loan},
                  {" empleado ", &NotGen::employee},
                  {" Ctrin$ ", &NotGen::complete_on},
                  {" Mayor que Ctrfn$ ", &NotGen::control_date},
                  {" MSP:F_Ult_Int ", &NotGen::last_interest},
                  {"  MSP:Per_I ", &NotGen::interest_period},
                  {"  CPR:F_Fin ", &NotGen::period_end},
                  {"  DiasExc# ", &NotGen::february_days}}) ||
         read_as(row, r.interest_days,
                 {{" -- DiaInt$ ", &Days::days},
                  {" MSP:F_Ult_Int ", &Days::last_interest},
                  {" DiaPrd#  ", &Days::period_days},
                  {" FchFnlInt$  ", &Days::interest_end},
                  {" CPR:F_ini ", &Days::period_start},
                  {" CPR:F_Fin ", &Days::period_end}}) ||
         read_as(row, r.interest,
                 {{"Prestamo ", &Int::loan},
                  {" empleado ", &Int::employee},
                  {" SldTtl$ ", &Int::balance},
                  {" VlrInt$ ", &Int::amount},
                  {" MSP:I ", &Int::yearly_rate},
                  {" PrcInt$ ", &Int::rate_part},
                  {" MSP:Per_I ", &Int::interest_period},
                  {" DiaAno$ ", &Int::year_days},
                  {" DiaInt$ ", &Int::days},
                  {" CuotaK$ ", &Int::installment},
                  {" MSP:VerificaPerI ", &Int::verifies}}) ||
         read_as(row, r.capital,
                 {{" Capital SldTtl$ ", &Cap::balance},
                  {" pRESTAMO ", &Cap::loan},
                  {" VlrInt$ ", &Cap::interest},
                  {" MSP:Cuota ", &Cap::stored},
                  {" CuotaK$ ", &Cap::capital_part},
                  {" CMP:Cpto_K ", &Cap::capital_concept}}) ||
         read_late_row(row, r);
}

}  // namespace

// Parsed again at each call; the text stays the only stored form, so a sentence can quote a value
// just as the line wrote it.
double Shown::number() const { return text_number(text); }

// The length and both dots are checked first, which keeps the fixed positions read below within
// the text. "28.02.2024" gives day 28, month 2 and year 2024.
DayNumber Shown::date() const {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return 0;
  // Gives −1 at the first character that is not a digit, so a sign or a blank is refused too. The
  // range checks below turn that −1 into the result 0. At most four digits are read, so n cannot
  // overflow.
  const auto digits = [&](std::size_t from, std::size_t count) {
    std::int32_t n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  const std::int32_t day = digits(0, 2), month = digits(3, 2), year = digits(6, 4);
  if (day < 1 || month < 1 || month > 12 || year < 1) return 0;
  return day_number(year, month, day);
}

// Different kinds of line may come in any order, but among rows of one kind the first wins. The
// reading owns copies of its texts, so it may outlive rows.
TraceReading read_trace(const std::vector<std::string>& rows) {
  TraceReading reading;
  for (const std::string& row : rows) {
    if (read_row(row, reading)) continue;
    // Only rows that fitted no label table get here. A row with a known opening but a missing
    // later label does too, and is dropped without notice unless it is a failed ledger row.
    // Failures are all kept, in row order, and installment_account quotes the first.
    if (is_failed_ledger_row(row)) reading.ledger_failures.emplace_back(trim_right(row));
  }
  return reading;
}

}  // namespace duvak::explain
