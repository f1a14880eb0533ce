// The host's record buffers, globals and result entry, as the procedure sees
// them. Field names follow the host's data dictionary.
//
// Texts are NUL-terminated (CText) with the capacities below, except
// RRU:Texto, a text of 1500. Dates are day numbers (support/day_number.hpp):
// a host converts its stored dates when it positions a record and converts
// back when it writes one; 0 is a date field that holds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/day_number.hpp"
#include "support/text.hpp"

namespace duvak {

// Capacities of the host's text fields, terminator included.
inline constexpr std::size_t kKeyCapacity = 21;     // loan numbers, employees, classes, codes
inline constexpr std::size_t kConceptCapacity = 5;  // payroll concept codes: at most 4 characters
inline constexpr std::size_t kSwitchCapacity = 11;  // one-letter switches as a host stores them
inline constexpr std::size_t kNumberCapacity = 21;  // numbers held as text
inline constexpr std::size_t kTraceWidth = 1500;    // RRU:Texto
inline constexpr std::size_t kModeCapacity = 256;   // GLO:STRING

using KeyText = CText<kKeyCapacity>;
using ConceptCode = CText<kConceptCapacity>;
using SwitchText = CText<kSwitchCapacity>;

// The loan.
struct MspRecord {
  KeyText N_PRESTAMO;                // loan number
  KeyText EMPLEADO;                  // employee
  KeyText Clase_pre;                 // loan class (host column: positions CMP)
  KeyText Tipo_Amort;                // amortization type (host column: positions MAM)
  DayNumber Fecha = 0;               // date of the loan
  DayNumber F_Ult_Dscto = 0;         // last deduction
  DayNumber F_Ult_Int = 0;           // last interest date
  double Valor = 0;                  // loan value
  double Cuota = 0;                  // installment
  double ACUM_PAG = 0;               // paid so far
  double I = 0;                      // interest rate, percent per year
  double Tasa_Cargo = 0;             // periodic charge rate, percent
  std::int32_t Per_I = 0;            // days of one interest period
  std::int32_t Plazo = 0;            // term in days
  std::int32_t Transcurrido = 0;     // days of the term already run
  std::int32_t Amortizacion = 0;     // days between two installments
  CText<kNumberCapacity> CuotasPag;  // installments already paid, as text
  SwitchText TipoDias;               // "J": calendar days
  SwitchText Pag_Interes;            // "A" or "V": interest is paid
};

// Concept parameters of a loan class.
struct CmpRecord {
  KeyText Clase_pre;
  ConceptCode Cpto_K;      // capital
  ConceptCode Cpto_I;      // interest
  ConceptCode Cpto_Cargo;  // periodic charge
  ConceptCode Cpto_iM;     // late-payment interest
  double Ajuste_Sld = 0;   // balance adjustment of the interest step
  double Tasa_Cargo = 0;   // annual charge rate, percent
  double Valor_Min = 0;    // smallest loan value that bears the charge
  double Tasa_IM = 0;      // fixed late-payment rate, percent per year
  double Puntos_IM = 0;    // points added to a rate from the rates table
  KeyText TIPINT_IM;       // late rate type: "Moneda" reads MNDC
  KeyText MONEDAINTM;      // origin of the MNDC rows
  SwitchText Suma_Ptos;    // "S": add the points
};

// The payroll period.
struct CprRecord {
  KeyText Periodo;
  KeyText Tipo_Nomina;  // host column: positions TNM
  DayNumber F_ini = 0;  // first day of the period
  DayNumber F_Fin = 0;  // last day of the period
};

// The payroll type.
struct TnmRecord {
  KeyText Codigo;
  double Dias = 0;    // days of the payroll period
  double Factor = 0;  // multiplier of the day-based charge
  double Base = 0;    // divisor of the day-based charge, taken 1000 times
};

// The amortization type.
struct MamRecord {
  KeyText Codigo;
  SwitchText GEN_CUOTA;  // "G": generate the installment in every call
};

// A row of the payments ledger.
struct LibRecord {
  KeyText EMPLEADO;
  KeyText N_PRESTAMO;
  DayNumber FECHA = 0;
  double Valor = 0;
  double Excluido = 0;
  KeyText Marca;
};

// A row of the dated rates table.
struct MndcRecord {
  KeyText ORIGEN;
  DayNumber FECHA = 0;
  double Tasa = 0;  // annual percentage
};

// A row of the trace table.
struct RruRecord {
  FixedText<kTraceWidth> Texto;
};

// An entry of the result queue GLO:TAB_N.
struct ResultEntry {
  ConceptCode Concepto;
  double Valor = 0;
};

// The globals the procedure reads, and the result queue's buffer.
struct Globals {
  CText<kNumberCapacity> ANO;   // year of the period, digits
  CText<kNumberCapacity> MES;   // month of the period, digits
  CText<kModeCapacity> STRING;  // first character: the run mode
  std::int32_t NUMERO = 0;      // mode "P": number of installments
  double VALORES = 0;           // mode "P": principal and balance
  ResultEntry TAB_N;            // buffer of the result queue
};

}  // namespace duvak
