// The interest of the period: the interest step, the interest computation and
// the interest period verification.
//
// Interest is simple interest on the balance SldTtl at the loan's yearly
// percentage MSP:I over DiaInt days of a year of DiaAno days, rounded to a
// whole amount. The verification decides first whether the loan's interest
// period has run out by the end of the payroll period, and counts the days.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "deduction/steps.hpp"
#include "deduction/trace.hpp"
#include "support/day_number.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// MSP:Pag_Interes and MSP:TipoDias are compared with their letters as stored.
bool pays_interest(const MspRecord& msp) {
  return is_code_as_stored(text_of(msp.Pag_Interes), "A") ||
         is_code_as_stored(text_of(msp.Pag_Interes), "V");
}
bool interest_due_on_installment(const MspRecord& msp) {
  return is_code_as_stored(text_of(msp.Pag_Interes), "V");
}
bool calendar_days(const MspRecord& msp) { return is_code_as_stored(text_of(msp.TipoDias), "J"); }

// Days of the calendar year in which the day lies: 365 or 366.
double days_of_year(DayNumber day) {
  const std::int32_t year = year_of(day);
  return day_number(year, 12, 31) - day_number(year, 1, 1) + 1;
}

void interest_computation(Call& call) {
  WorkArea& wa = call.wa;
  const MspRecord& msp = call.host.msp();
  const CmpRecord& cmp = call.host.cmp();

  // The balance is always asked for under the capital concept.
  if (call.gen_nomina_c()) {
    wa.SldTtl = call.mode_p() ? call.host.glo().VALORES
                              : call.host.O_SLDMSP(text_of(msp.N_PRESTAMO), text_of(cmp.Cpto_K), 6,
                                                   0, std::nullopt);
  } else {
    wa.SaldoBruto =
        call.host.O_SLDMSP(text_of(msp.N_PRESTAMO), text_of(cmp.Cpto_K), 0, 0, std::nullopt);
    wa.SldTtl = round_to(wa.SaldoBruto - cmp.Ajuste_Sld, Multiple::kUnit);
  }

  wa.DiaInt = msp.Per_I;
  interest_period_verification(call);
  if (wa.IntNoGenerado == 1) return;

  if (!calendar_days(msp)) {
    wa.DiaAno = 360;
  } else if (call.gen_nomina_c()) {
    wa.DiaAno = 365;
  } else {
    wa.DiaAno = days_of_year(call.host.cpr().F_Fin);
  }
  wa.PrcInt = ((msp.I / 100) / wa.DiaAno) * wa.DiaInt;
  wa.VlrInt = round_to(wa.SldTtl * wa.PrcInt, Multiple::kUnit);
  if (wa.VlrInt <= 0) wa.VlrInt = 0;

  // The installment never exceeds what remains of the balance plus this
  // period's interest.
  if (wa.SldTtl + wa.VlrInt < wa.CuotaK) wa.CuotaK = wa.SldTtl + wa.VlrInt;

  // Interest "V": the period's interest on the capital part of the
  // installment comes off the interest. No floor is applied.
  if (!call.gen_nomina_c() && interest_due_on_installment(msp) && wa.CuotaK > 0) {
    const double on_installment = round_to((wa.CuotaK - wa.VlrInt) * wa.PrcInt, Multiple::kUnit);
    wa.VlrInt = wa.VlrInt - on_installment;
  }

  trace::write(call, "Prestamo ", trim_right(text_of(msp.N_PRESTAMO)), " empleado ",
               trim_right(text_of(msp.EMPLEADO)), " SldTtl$ ", trace::Real{wa.SldTtl}, " VlrInt$ ",
               trace::Real{wa.VlrInt}, " MSP:I ", trace::Real{msp.I}, " PrcInt$ ",
               trace::Real{wa.PrcInt}, " MSP:Per_I ", trace::Long{msp.Per_I}, " DiaAno$ ",
               trace::Real{wa.DiaAno}, " DiaInt$ ", trace::Real{wa.DiaInt}, " CuotaK$ ",
               trace::Real{wa.CuotaK}, " MSP:VerificaPerI ", call.VerificaPerI);
}

}  // namespace

void interest_step(Call& call) {
  WorkArea& wa = call.wa;
  wa.VlrInt = 0;
  const CmpRecord& cmp = call.host.cmp();
  // A loan class without an interest concept, or a loan that pays no
  // interest, bears none.
  if (is_blank(text_of(cmp.Cpto_I))) return;
  if (!pays_interest(call.host.msp())) return;

  interest_computation(call);
  if (wa.VlrInt > 0) {
    append_entry(call, text_of(cmp.Cpto_I), wa.VlrInt);
  }
}

void interest_period_verification(Call& call) {
  WorkArea& wa = call.wa;
  MspRecord& msp = call.host.msp();
  const CprRecord& cpr = call.host.cpr();

  wa.IntNoGenerado = 0;
  call.VerificaPerI =
      call.host.VARCPTGEN(text_of(call.host.cmp().Cpto_I), "No", "No", "Msp:VerificaPerI", 0)
          .substr(0, 4);
  // Switched off by the interest concept or by the kind of payroll generation.
  if (is_code(call.VerificaPerI.view(), "N")) return;
  if (call.gen_nomina_c()) return;

  // Days of the payroll period, both ends counted, never more than the
  // payroll type's days.
  wa.DiaPrd = cpr.F_Fin - cpr.F_ini + 1;
  if (call.host.tnm().Dias < wa.DiaPrd) wa.DiaPrd = truncated_long(call.host.tnm().Dias);

  // Complete the loan in its buffer: the interest period starts at the loan
  // date and lasts a payroll period unless the loan says otherwise. The
  // record is not rewritten.
  if (msp.F_Ult_Int <= 0) msp.F_Ult_Int = msp.Fecha;
  if (msp.Per_I == 0) msp.Per_I = wa.DiaPrd;

  wa.DiasExc = february_days_to_30(cpr.F_Fin);

  const std::string_view loan = trim_right(text_of(msp.N_PRESTAMO));
  const std::string_view employee = trim_right(text_of(msp.EMPLEADO));
  trace::write(call, "verificaper Prestamo ", loan, " empleado ", employee, " Saldo ",
               trace::Real{wa.SaldoBruto}, " MSP:F_Ult_Int ", trace::Date{double(msp.F_Ult_Int)},
               " DiaPrd# ", trace::Long{wa.DiaPrd}, " MSP:Per_I ", trace::Long{msp.Per_I},
               " +  DiasExc# ", trace::Long{wa.DiasExc}, "  CPR:F_Fin ",
               trace::Date{double(cpr.F_Fin)});

  // The current interest period is complete on Ctrin; the payroll period,
  // with February counted as 30 days, ends on Ctrfn.
  wa.Ctrin = double(msp.F_Ult_Int) + double(msp.Per_I);
  wa.Ctrfn = double(cpr.F_Fin) + double(wa.DiasExc);
  trace::write(call, " Antes de Comparar Prestamo ", loan, " empleado ", employee, " Ctrin$ ",
               trace::Date{wa.Ctrin}, " Ctrfn$ ", trace::Date{wa.Ctrfn});

  if (wa.Ctrfn < wa.Ctrin) {
    trace::write_always(
        call, "  Intereses No Generados  Prestamo ", loan, " empleado ", employee, " Ctrin$ ",
        trace::Date{wa.Ctrin}, " Mayor que Ctrfn$ ", trace::Date{wa.Ctrfn}, " MSP:F_Ult_Int ",
        trace::Date{double(msp.F_Ult_Int)}, "  MSP:Per_I ", trace::Long{msp.Per_I}, "  CPR:F_Fin ",
        trace::Date{double(cpr.F_Fin)}, "  DiasExc# ", trace::Long{wa.DiasExc});
    wa.IntNoGenerado = 1;
    return;
  }

  // On a loan with nothing paid yet, interest runs from the start of the
  // payroll period at the earliest.
  const bool nothing_paid = msp.ACUM_PAG <= 0;
  if (nothing_paid && msp.F_Ult_Int < cpr.F_ini) msp.F_Ult_Int = cpr.F_ini;

  // The last interest day is the end of the payroll period or, when the
  // payroll type's days cut the period, its DiaPrd-th day.
  wa.FchFnlInt = cpr.F_Fin;
  const double last_counted_day = double(cpr.F_ini) + double(wa.DiaPrd) - 1;
  if (last_counted_day < wa.FchFnlInt) wa.FchFnlInt = last_counted_day;

  // Both ends count until something has been paid; afterwards the last
  // interest date was already charged.
  wa.DiaInt = wa.FchFnlInt - double(msp.F_Ult_Int) + (nothing_paid ? 1 : 0);

  trace::write(call, " -- DiaInt$ ", trace::Real{wa.DiaInt}, " MSP:F_Ult_Int ",
               trace::Date{double(msp.F_Ult_Int)}, " DiaPrd#  ", trace::Long{wa.DiaPrd},
               " FchFnlInt$  ", trace::Date{wa.FchFnlInt}, " CPR:F_ini ",
               trace::Date{double(cpr.F_ini)}, " CPR:F_Fin ", trace::Date{double(cpr.F_Fin)});
  trace::write_blank(call);
}

}  // namespace duvak
