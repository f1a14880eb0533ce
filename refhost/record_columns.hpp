// The columns of the host's tables that hold its records: one list per
// record, naming each field's column and saying what kind of value it holds.
//
// `columns(record, visitor)` calls the visitor once per field, in the order
// of the table, with the column name and the field:
//   v.text(name, TextField<N>&)    a text that must fit the field
//   v.code(name, ConceptCode&)     a payroll concept code, at most 4 characters
//   v.date(name, DayNumber&)       a date, stored as YYYY-MM-DD text or NULL
//   v.real(name, double&)          a finite number
//   v.integer(name, std::int32_t&) a whole number that fits a long
// The record may be const, and then so are the fields. Readers, writers, the
// schema and the command's output all work from these lists, so a field and
// its column cannot drift apart.
#pragma once

#include <type_traits>

#include "host/records.hpp"

namespace duvak {

template <class R, class V>
requires std::is_same_v<std::remove_const_t<R>, MspRecord>
void columns(R& r, V&& v) {
  v.text("N_PRESTAMO", r.N_PRESTAMO);
  v.text("EMPLEADO", r.EMPLEADO);
  v.text("Clase_pre", r.Clase_pre);
  v.text("Tipo_Amort", r.Tipo_Amort);
  v.date("Fecha", r.Fecha);
  v.date("F_Ult_Dscto", r.F_Ult_Dscto);
  v.date("F_Ult_Int", r.F_Ult_Int);
  v.real("Valor", r.Valor);
  v.real("Cuota", r.Cuota);
  v.real("ACUM_PAG", r.ACUM_PAG);
  v.real("I", r.I);
  v.real("Tasa_Cargo", r.Tasa_Cargo);
  v.integer("Per_I", r.Per_I);
  v.integer("Plazo", r.Plazo);
  v.integer("Transcurrido", r.Transcurrido);
  v.integer("Amortizacion", r.Amortizacion);
  v.text("CuotasPag", r.CuotasPag);
  v.text("TipoDias", r.TipoDias);
  v.text("Pag_Interes", r.Pag_Interes);
}

template <class R, class V>
requires std::is_same_v<std::remove_const_t<R>, CmpRecord>
void columns(R& r, V&& v) {
  v.text("Clase_pre", r.Clase_pre);
  v.code("Cpto_K", r.Cpto_K);
  v.code("Cpto_I", r.Cpto_I);
  v.code("Cpto_Cargo", r.Cpto_Cargo);
  v.code("Cpto_iM", r.Cpto_iM);
  v.real("Ajuste_Sld", r.Ajuste_Sld);
  v.real("Tasa_Cargo", r.Tasa_Cargo);
  v.real("Valor_Min", r.Valor_Min);
  v.real("Tasa_IM", r.Tasa_IM);
  v.real("Puntos_IM", r.Puntos_IM);
  v.text("TIPINT_IM", r.TIPINT_IM);
  v.text("MONEDAINTM", r.MONEDAINTM);
  v.text("Suma_Ptos", r.Suma_Ptos);
}

// The period's year and month (columns Ano and Mes) are read into GLO:ANO and
// GLO:MES, not into the record.
template <class R, class V>
requires std::is_same_v<std::remove_const_t<R>, CprRecord>
void columns(R& r, V&& v) {
  v.text("Periodo", r.Periodo);
  v.text("Tipo_Nomina", r.Tipo_Nomina);
  v.date("F_ini", r.F_ini);
  v.date("F_Fin", r.F_Fin);
}

template <class R, class V>
requires std::is_same_v<std::remove_const_t<R>, TnmRecord>
void columns(R& r, V&& v) {
  v.text("Codigo", r.Codigo);
  v.real("Dias", r.Dias);
  v.real("Factor", r.Factor);
  v.real("Base", r.Base);
}

template <class R, class V>
requires std::is_same_v<std::remove_const_t<R>, MamRecord>
void columns(R& r, V&& v) {
  v.text("Codigo", r.Codigo);
  v.text("GEN_CUOTA", r.GEN_CUOTA);
}

template <class R, class V>
requires std::is_same_v<std::remove_const_t<R>, LibRecord>
void columns(R& r, V&& v) {
  v.text("EMPLEADO", r.EMPLEADO);
  v.text("N_PRESTAMO", r.N_PRESTAMO);
  v.date("FECHA", r.FECHA);
  v.real("Valor", r.Valor);
  v.real("Excluido", r.Excluido);
  v.text("Marca", r.Marca);
}

template <class R, class V>
requires std::is_same_v<std::remove_const_t<R>, MndcRecord>
void columns(R& r, V&& v) {
  v.text("ORIGEN", r.ORIGEN);
  v.date("FECHA", r.FECHA);
  v.real("Tasa", r.Tasa);
}

}  // namespace duvak
