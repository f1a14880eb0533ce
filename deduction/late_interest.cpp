// Late-payment interest: a fixed annual rate, or the dated rate of the
// payroll month converted from quarterly in advance to monthly compounding,
// applied monthly to the loan's balance and multiplied by FacPrd.
#include <cmath>
#include <optional>
#include <string>

#include "deduction/steps.hpp"
#include "deduction/trace.hpp"
#include "support/day_number.hpp"
#include "support/decimal.hpp"
#include "support/picture.hpp"
#include "support/power.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// A year and a month as the number yyyymm: the year through "n04" followed
// by the month through "n02", read back as one number. A month written 3 or
// 03 gives the same number. Whole values that fit the pictures, which every
// rate row's date gives, come out as year · 100 + month without the texts.
double year_month(double year, double month) {
  const bool fits = year >= 0 && year <= 9999 && month >= 0 && month <= 99;
  if (fits && std::trunc(year) == year && std::trunc(month) == month) return year * 100 + month;
  return text_number(picture_text(year, "n04") + picture_text(month, "n02"));
}

// Looks for the rate of the payroll month among the rows of CMP:MONEDAINTM in
// date order: the first row of the month gives LOC:TASA, earlier months are
// passed over and a later month ends the search without a rate. A failed
// statement raises the stop message; the user may end the program there.
void search_rate_table(Call& call) {
  WorkArea& wa = call.wa;
  const HostCalls& zolt = call.host;
  const Globals& glo = zolt.glo();

  wa.PeriodoNomina = year_month(text_number(text_of(glo.ANO)), text_number(text_of(glo.MES)));

  std::string statement = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = ";
  statement += call.host.FNSQLFMT(text_of(zolt.cmp().MONEDAINTM));
  statement += " ORDER BY MNDC.FECHA";
  call.SqlTexto = statement;
  const SqlOutcome outcome = zolt.submit_sql(SqlTable::kMndc, trim_right(call.SqlTexto.view()));
  if (!trim_right(outcome.error).empty()) {
    const StopChoice choice = zolt.stop(outcome.error + " MNDC " + outcome.driver_error);
    if (choice == StopChoice::kEndProgram) {
      call.program_ended = true;
      return;
    }
  }

  const MndcRecord& row = zolt.mndc();
  while (zolt.next_row(SqlTable::kMndc)) {
    const CivilDate date = civil_date(row.FECHA);
    wa.PeriodoTasa = year_month(date.year, date.month);
    if (wa.PeriodoTasa < wa.PeriodoNomina) continue;
    if (wa.PeriodoTasa > wa.PeriodoNomina) break;
    call.LOC_TASA = row.Tasa;
    break;
  }
}

// Sets wInt, the late-payment rate in percent per year, and LOC:TASA.
void late_rate_determination(Call& call) {
  WorkArea& wa = call.wa;
  const CmpRecord& cmp = call.host.cmp();

  call.wInt = cmp.Tasa_IM;
  call.LOC_TASA = cmp.Tasa_IM;
  trace::write(call, " Mora wiNT ", trace::Real{call.wInt}, " CMP:TIPINT_IM ", cmp.TIPINT_IM,
               " Cmp:Clase_pre ", cmp.Clase_pre);
  // Any rate type but "Moneda" keeps the fixed rate, without points or
  // conversion.
  if (!is_code(text_of(cmp.TIPINT_IM), "Moneda")) return;

  call.wInt = 0;
  call.LOC_TASA = 0;
  search_rate_table(call);
  if (call.program_ended) return;
  trace::write(call, " Mora LOC:TASA ", trace::Real{call.LOC_TASA}, " CMP:MONEDAINTM ",
               cmp.MONEDAINTM, " Cmp:Clase_pre ", cmp.Clase_pre);
  if (call.LOC_TASA <= 0) return;

  if (is_code(text_of(cmp.Suma_Ptos), "S")) call.LOC_TASA = call.LOC_TASA + cmp.Puntos_IM;
  // The rate is read as payable quarterly in advance, which has a meaning
  // only below 400 percent: at 400 nothing is left of a quarter's capital.
  if (call.LOC_TASA <= 0 || call.LOC_TASA >= 400) return;

  // From a nominal annual rate payable quarterly in advance to the nominal
  // annual rate compounded monthly: a year grows by (1 / (1 - rate/400))^4,
  // a month by the twelfth root of that.
  wa.DivTasa = call.LOC_TASA / 400;
  wa.DivTota = 1 - wa.DivTasa;
  wa.EXPO4 = power(1 / wa.DivTota, 4);
  wa.Exp = decimal_divide(1, 12);
  wa.EXPO12 = power(wa.EXPO4, wa.Exp);
  call.wInt = ((wa.EXPO12 - 1) * 12) * 100;
  trace::write(call, " LOC:TASA ", trace::Real{call.LOC_TASA}, " EXPO4$ ", trace::Real{wa.EXPO4},
               " DivTasa$ ", trace::Real{wa.DivTasa}, " DivTota$ ", trace::Real{wa.DivTota},
               " EXPO12$ ", trace::Real{wa.EXPO12}, " Exp$ ", trace::Real{wa.Exp}, " wiNT ",
               trace::Real{call.wInt});
}

}  // namespace

void late_interest_step(Call& call) {
  WorkArea& wa = call.wa;
  const CmpRecord& cmp = call.host.cmp();
  wa.VlrMora = 0;
  if (call.mode_p()) return;

  late_rate_determination(call);
  if (call.program_ended) return;
  // wFact is still the one the periodic charge left.
  trace::write(call, " Mora  wiNT ", trace::Real{call.wInt}, " wFact$ ", trace::Real{wa.wFact},
               " Cmp:Clase_pre ", cmp.Clase_pre, " CMP:Cpto_iM ", cmp.Cpto_iM);
  if (call.wInt <= 0) return;

  call.wInt = round_to(call.wInt, Multiple::kTenThousandth);
  wa.wFact = round_quotient(call.wInt, 1200, Multiple::kMillionth);
  wa.SldTtl = call.host.O_SLDMSP(text_of(call.host.msp().N_PRESTAMO), text_of(cmp.Cpto_K), 0, 0, 1);
  if (wa.SldTtl <= 0) return;

  // FacPrd is 1 only after the periodic charge's "C" branch; otherwise the
  // amount is 0 and no entry is made.
  wa.Vlr = (wa.SldTtl * wa.wFact) * wa.FacPrd;
  trace::write(call, " MOra SldTtl$ ", trace::Real{wa.SldTtl}, " wiNT ", trace::Real{call.wInt},
               " wFact$ ", trace::Real{wa.wFact}, " Vlr$ ", trace::Real{wa.Vlr}, " CMP:Cpto_iM ",
               cmp.Cpto_iM);
  wa.VlrMora = wa.Vlr;

  if (wa.VlrMora > 0) {
    append_entry(call, text_of(cmp.Cpto_iM), wa.VlrMora);
  }
}

}  // namespace duvak
