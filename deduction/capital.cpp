// The capital part of the installment. On entry CuotaK is the installment
// less the period's interest; it never exceeds the balance, and with the
// ledger's payments added it never exceeds the balance either.
#include <optional>

#include "deduction/steps.hpp"
#include "deduction/trace.hpp"
#include "support/text.hpp"

namespace duvak {

void capital_step(Call& call) {
  WorkArea& wa = call.wa;
  const MspRecord& msp = call.host.msp();
  const CmpRecord& cmp = call.host.cmp();

  wa.SldTtl = call.mode_p() ? call.host.glo().VALORES
                            : call.host.O_SLDMSP(text_of(msp.N_PRESTAMO), text_of(cmp.Cpto_K), 0, 0,
                                                 std::nullopt);
  // The line shows the capital part before the caps.
  trace::write(call, " Capital SldTtl$ ", trace::Real{wa.SldTtl}, " pRESTAMO ", msp.N_PRESTAMO,
               " VlrInt$ ", trace::Real{wa.VlrInt}, " MSP:Cuota ", trace::Real{msp.Cuota},
               " CuotaK$ ", trace::Real{wa.CuotaK}, " CMP:Cpto_K ", cmp.Cpto_K);

  if (wa.SldTtl < wa.CuotaK) wa.CuotaK = wa.SldTtl;
  // A loan class without a capital concept gets no capital entry.
  if (is_blank(text_of(cmp.Cpto_K))) return;

  wa.Abonos = 0;
  payments_scan(call);
  // What the ledger has received counts against the balance.
  if (wa.Abonos > wa.SldTtl - wa.CuotaK) wa.CuotaK = wa.SldTtl - wa.Abonos;

  if (wa.CuotaK > 0) {
    append_entry(call, text_of(cmp.Cpto_K), wa.CuotaK);
  }
}

}  // namespace duvak
