// The payroll the tests of the procedure's steps on a payroll database start
// from; each test changes what it needs with UPDATE and INSERT.
//
// The monthly period P1 of March 2024 (payroll type MEN of 30 days), the
// amortization types F (the stored installment) and G (an installment
// generated in every call), the loan class C1 with only a capital concept K1
// and the fixed late rate 0, and the loan L1 of employee E1: 1,000 lent, an
// installment of 1,000 due in every period (installments 30 days apart), no
// interest, no charge. Without SALDOS rows every balance is MSP.Valor less
// MSP.ACUM_PAG, 1,000. Tracing is off.
#pragma once

namespace duvak::testing {

inline constexpr const char* kStepsPayroll = R"sql(
INSERT INTO VSV (Nombre, Valor) VALUES ('MSP:GenNomina', 'N'), ('MSP:DEBUGDUVAK', '0');
INSERT INTO TNM (Codigo, Dias, Factor, Base) VALUES ('MEN', 30, 1, 30);
INSERT INTO MAM (Codigo, GEN_CUOTA) VALUES ('F', 'N'), ('G', 'G');
INSERT INTO CPR (Periodo, Tipo_Nomina, F_ini, F_Fin, Ano, Mes)
  VALUES ('P1', 'MEN', '2024-03-01', '2024-03-31', 2024, 3);
INSERT INTO CMP (Clase_pre, Cpto_K, Cpto_I, Cpto_Cargo, Cpto_iM, Ajuste_Sld, Tasa_Cargo, Valor_Min,
                 Tasa_IM, Puntos_IM, TIPINT_IM, MONEDAINTM, Suma_Ptos)
  VALUES ('C1', 'K1', '', '', '', 0, 0, 0, 0, 0, 'Fija', 'DTF', 'N');
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, Clase_pre, Tipo_Amort, Fecha, F_Ult_Dscto, F_Ult_Int, Valor,
                 Cuota, ACUM_PAG, I, Tasa_Cargo, Per_I, Plazo, Transcurrido, Amortizacion, CuotasPag,
                 TipoDias, Pag_Interes)
  VALUES ('L1', 'E1', 'C1', 'F', '2023-03-01', '2024-02-29', '2024-02-29', 1000, 1000, 0, 0, 0, 30,
          360, 0, 30, '', '', '');
)sql";

}  // namespace duvak::testing
