/*
 * Turns one line of trace text into a kind and the list of values between its labels. A fixed
 * table gives each kind its labels in order; reading tries the table's shapes one by one until a
 * line fits completely. Callers collect the results and then look up a kind among them. Values
 * stay text until a caller asks for a number, so dates and codes pass through unchanged.
 */
#include "explain/trace_reading.hpp"

#include <array>
#include <initializer_list>

#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {
namespace {

struct LineShape {
  TraceLineKind kind;
  // Blanks are part of each label: they alone tell " Mora wiNT " from " Mora  wiNT ", which open
  // different kinds. The views point at string literals, so they never dangle.
  std::vector<std::string_view> labels;  // the first opens the line
};

// The labels of every line, exactly as the procedure writes them.
const std::vector<LineShape>& shapes() {
  // No opening label is a prefix of another, so at most one shape can fit a line and the order of
  // the entries doesn't affect the result.
  static const std::vector<LineShape> all = {
      {TraceLineKind::kDue,
       {" FPAGAR$ ", " FCTCTL$ ", " MSPF_Ult_Dscto$ ", " MSPAmortizacion$ ", " NVAAMO$ ",
        " CPR:F_Fin ", " DiasExc# ", " 0-No se paga, 1-si se paga "}},
      {TraceLineKind::kInstallment,
       {" mam:GEN_CUOTA ", " pRESTAMO ", " EMPLEADO ", " MSP:Cuota ", " Ano ", " Mes ", " CuotaK$ ",
        " MSP:Pag_Interes "}},
      {TraceLineKind::kGeneration,
       {"Genera cuota capital  wInt ", " factor ", " MSP:Cuota ", " MSP:Valor ", " VlrIni$ ",
        " n_r_k$ "}},
      {TraceLineKind::kVerification,
       {"verificaper Prestamo ", " empleado ", " Saldo ", " MSP:F_Ult_Int ", " DiaPrd# ",
        " MSP:Per_I ", " +  DiasExc# ", "  CPR:F_Fin "}},
      {TraceLineKind::kControl,
       {" Antes de Comparar Prestamo ", " empleado ", " Ctrin$ ", " Ctrfn$ "}},
      {TraceLineKind::kNotGenerated,
       {"  Intereses No Generados  Prestamo ", " empleado ", " Ctrin$ ", " Mayor que Ctrfn$ ",
        " MSP:F_Ult_Int ", "  MSP:Per_I ", "  CPR:F_Fin ", "  DiasExc# "}},
      {TraceLineKind::kInterestDays,
       {" -- DiaInt$ ", " MSP:F_Ult_Int ", " DiaPrd#  ", " FchFnlInt$  ", " CPR:F_ini ",
        " CPR:F_Fin "}},
      {TraceLineKind::kInterest,
       {"Prestamo ", " empleado ", " SldTtl$ ", " VlrInt$ ", " MSP:I ", " PrcInt$ ", " MSP:Per_I ",
        " DiaAno$ ", " DiaInt$ ", " CuotaK$ ", " MSP:VerificaPerI "}},
      {TraceLineKind::kCapital,
       {" Capital SldTtl$ ", " pRESTAMO ", " VlrInt$ ", " MSP:Cuota ", " CuotaK$ ",
        " CMP:Cpto_K "}},
      {TraceLineKind::kLateFixed, {" Mora wiNT ", " CMP:TIPINT_IM ", " Cmp:Clase_pre "}},
      {TraceLineKind::kLateFound, {" Mora LOC:TASA ", " CMP:MONEDAINTM ", " Cmp:Clase_pre "}},
      {TraceLineKind::kLateConverted,
       {" LOC:TASA ", " EXPO4$ ", " DivTasa$ ", " DivTota$ ", " EXPO12$ ", " Exp$ ", " wiNT "}},
      {TraceLineKind::kLateRate, {" Mora  wiNT ", " wFact$ ", " Cmp:Clase_pre ", " CMP:Cpto_iM "}},
      {TraceLineKind::kLateAmount,
       {" MOra SldTtl$ ", " wiNT ", " wFact$ ", " Vlr$ ", " CMP:Cpto_iM "}},
  };
  return all;
}

// Gives one value per label, or nothing if a label is missing or out of order. For " Mora wiNT 2
// CMP:TIPINT_IM 1 Cmp:Clase_pre 3" the values are "2", "1" and "3".
std::optional<TraceLine> split(std::string_view line, const LineShape& shape) {
  if (!line.starts_with(shape.labels.front())) return std::nullopt;
  TraceLine read{shape.kind, {}};
  std::size_t at = shape.labels.front().size();
  for (std::size_t i = 1; i < shape.labels.size(); ++i) {
    // Searching from the end of the previous label keeps the order; in the example the first value
    // starts at 11, the next label is found at 12, and reading resumes at 27.
    const std::size_t next = line.find(shape.labels[i], at);
    if (next == std::string_view::npos) return std::nullopt;
    read.values.emplace_back(line.substr(at, next - at));
    at = next + shape.labels[i].size();
  }
  // The last value has no closing label, so it runs to the end of the line.
  read.values.emplace_back(trim_right(line.substr(at)));
  return read;
}

}  // namespace

std::optional<TraceLine> read_trace_line(std::string_view line) {
  for (const LineShape& shape : shapes()) {
    if (auto read = split(line, shape)) return read;
  }
  return std::nullopt;
}

// The pointer refers into the caller's vector and holds only while that vector is alive and
// unchanged; null means no such line.
const TraceLine* find_line(const std::vector<TraceLine>& lines, TraceLineKind kind) {
  for (const TraceLine& line : lines) {
    if (line.kind == kind) return &line;
  }
  return nullptr;
}

double number_value(const std::string& text) { return text_number(text); }

}  // namespace duvak::explain
