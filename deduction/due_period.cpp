#include "deduction/steps.hpp"
#include "deduction/trace.hpp"
#include "support/day_number.hpp"
#include "support/text.hpp"

namespace duvak {
void due_period_check(Call& call) {
  const MspRecord& msp = call.host.msp();
  const CprRecord& cpr = call.host.cpr();
  WorkArea& wa = call.wa;

  call.SePaga = 1;
  // Installments spaced like the payroll period fall due in every period.
  if (call.host.tnm().Dias == static_cast<double>(msp.Amortizacion)) return;
  if (is_code(call.VerificaPag.view(), "S")) call.CtlPag = "S";
  // Without payment control the installment is due in every period too.
  if (!is_code(call.CtlPag.view(), "S")) return;

  wa.MSPF_Ult_Dscto = msp.F_Ult_Dscto;
  wa.MSPAmortizacion = msp.Amortizacion;
  if (wa.MSPF_Ult_Dscto <= 0) wa.MSPF_Ult_Dscto = msp.Fecha;
  wa.DiasExc = february_days_to_30(cpr.F_Fin);
  wa.FCTCTL = static_cast<double>(cpr.F_Fin) + wa.DiasExc;

  // The next due date counts from the last deduction as stored, also when
  // there is none; calendar days for "J", commercial days otherwise.
  if (is_code(text_of(msp.TipoDias), "J")) {
    wa.FPAGAR = static_cast<double>(msp.F_Ult_Dscto) + msp.Amortizacion;
  } else {
    wa.FPAGAR = call.host.O_FCHCOMERCIAL(msp.F_Ult_Dscto, msp.Amortizacion, '+');
  }

  // Due when the next due date falls by the control date and a whole
  // installment interval lies between the last deduction and that date.
  if (wa.FCTCTL < wa.FPAGAR) {
    call.SePaga = 0;
  } else {
    wa.NVAAMO = wa.FCTCTL - wa.MSPF_Ult_Dscto;
    if (wa.NVAAMO < wa.MSPAmortizacion) {
      call.SePaga = 0;
    } else {
      wa.FPAGAR = wa.MSPF_Ult_Dscto + wa.NVAAMO;
    }
  }

  trace::write(call, " FPAGAR$ ", trace::Date{wa.FPAGAR}, " FCTCTL$ ", trace::Date{wa.FCTCTL},
               " MSPF_Ult_Dscto$ ", trace::Date{wa.MSPF_Ult_Dscto}, " MSPAmortizacion$ ",
               trace::Real{wa.MSPAmortizacion}, " NVAAMO$ ", trace::Real{wa.NVAAMO}, " CPR:F_Fin ",
               trace::Date{static_cast<double>(cpr.F_Fin)}, " DiasExc# ", trace::Long{wa.DiasExc},
               " 0-No se paga, 1-si se paga ", trace::Long{call.SePaga});
}

}  // namespace duvak
