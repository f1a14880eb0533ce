#include <cmath>

#include "deduction/steps.hpp"
#include "deduction/trace.hpp"
#include "support/decimal.hpp"
#include "support/picture.hpp"
#include "support/power.hpp"
#include "support/text.hpp"

namespace duvak {
namespace {

// The level-annuity factor wInt·X / (X − 1) with X = (1 + wInt)^n_r_k. Where
// the formula has no finite value the factor is the one of its limit: a loan
// without interest repays n_r_k equal parts, no installment left counts as
// one, and anything else asks for the whole principal (factor 1).
double annuity_factor(double wInt, double n_r_k) {
  const double X = power(1 + wInt, n_r_k);
  const double factor = (wInt * X) / (X - 1);
  if (std::isfinite(factor)) return factor;
  if (wInt == 0 && n_r_k > 0) return 1 / n_r_k;
  if (n_r_k == 0) return 1 + wInt;
  return 1;
}

// The installment generated anew: MSP:Cuota from the principal and the
// installments left at the loan's periodic rate, stored outside the mode "P".
void generate_installment(Call& call) {
  MspRecord& msp = call.host.msp();
  const Globals& glo = call.host.glo();
  WorkArea& wa = call.wa;

  // Only an upper-case J gives the 365-day year here.
  wa.BaseDias = is_code_as_stored(text_of(msp.TipoDias), "J") ? 365 : 360;
  if (call.mode_p()) {
    wa.n_r_k = glo.NUMERO;
    wa.VlrIni = glo.VALORES;
    trace::write(call, " Prestamo", msp.N_PRESTAMO, " n_r_k$ ", trace::Real{wa.n_r_k}, " VlrIni$ ",
                 trace::Real{wa.VlrIni}, " ANO ", glo.ANO, " Mes ", glo.MES);
  } else {
    // The remaining term in installment intervals, fraction kept; no
    // interval at all gives 0, and 0 counts as one installment.
    wa.n_r_k = decimal_divide(static_cast<double>(msp.Plazo) - msp.Transcurrido, msp.Amortizacion);
    if (wa.n_r_k == 0) wa.n_r_k = 1;
    if (call.gen_nomina_c()) {
      wa.VlrIni =
          call.host.O_SLDMSP(text_of(msp.N_PRESTAMO), text_of(call.host.cmp().Cpto_K), 0, 0, 0);
      wa.n_r_k = wa.n_r_k - text_number(text_of(msp.CuotasPag));
    } else {
      wa.VlrIni = msp.Valor;
    }
  }

  call.wInt = through_picture((msp.I * msp.Per_I) / (wa.BaseDias * 100), "n15.8");
  call.factor = annuity_factor(call.wInt, wa.n_r_k);

  wa.Abonos = 0;
  payments_scan(call);

  // An installment without a finite value (from a principal without one) is
  // not stored: the stored one stays and nothing is rewritten.
  const double installment = round_to(wa.VlrIni * call.factor, Multiple::kUnit);
  if (std::isfinite(installment)) {
    msp.Cuota = installment;
    if (!call.mode_p()) call.host.rewrite_msp();
  }

  trace::write(call, "Genera cuota capital  wInt ", trace::Real{call.wInt}, " factor ",
               trace::Real{call.factor}, " MSP:Cuota ", trace::Real{msp.Cuota}, " MSP:Valor ",
               trace::Real{msp.Valor}, " VlrIni$ ", trace::Real{wa.VlrIni}, " n_r_k$ ",
               trace::Real{wa.n_r_k});
}

}  // namespace

void installment_step(Call& call) {
  const MspRecord& msp = call.host.msp();
  const MamRecord& mam = call.host.mam();
  const Globals& glo = call.host.glo();
  WorkArea& wa = call.wa;

  wa.GeneraCuota = 0;
  if (is_code(text_of(mam.GEN_CUOTA), "G")) wa.GeneraCuota = 1;
  if (msp.Cuota <= 0) wa.GeneraCuota = 1;
  if (wa.GeneraCuota == 1) generate_installment(call);
  wa.CuotaK = msp.Cuota;

  trace::write(call, " mam:GEN_CUOTA ", mam.GEN_CUOTA, " pRESTAMO ", msp.N_PRESTAMO, " EMPLEADO ",
               msp.EMPLEADO, " MSP:Cuota ", trace::Real{msp.Cuota}, " Ano ", glo.ANO, " Mes ",
               glo.MES, " CuotaK$ ", trace::Real{wa.CuotaK}, " MSP:Pag_Interes ", msp.Pag_Interes);
}

}  // namespace duvak
