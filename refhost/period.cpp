/*
 * Reads a payroll period and its payroll type, and checks them before loans are settled with them.
 * load_period throws for an absent period but keeps a BadData in the records, which
 * require_sound_period raises as BadPeriod. The checks stop at the first failure, so records with
 * an error may be partly filled, the payroll type not at all.
 */
#include "refhost/period.hpp"

#include <cstdint>
#include <utility>

#include "refhost/query.hpp"
#include "support/text.hpp"

namespace duvak {

UnknownPeriod::UnknownPeriod(const std::string& period, std::vector<std::string> known)
    : std::runtime_error("no payroll period " + single_quoted(period)), known_(std::move(known)) {}

BadPeriod::BadPeriod(const std::string& period, const BadData& error)
    : std::runtime_error("period " + period + " cannot be settled: " + error.what()),
      period_(period),
      error_(error) {}

void require_sound_period(const PeriodRecords& records, std::string_view period) {
  if (records.error) throw BadPeriod(std::string(period), *records.error);
}

PeriodRecords load_period(sql::Connection& db, std::string_view period) {
  PeriodRecords records;
  auto cpr = db.prepare("SELECT * FROM CPR WHERE Periodo = ?");
  if (!query(*cpr, period)) {
    std::vector<std::string> known;
    auto all = db.prepare("SELECT Periodo FROM CPR ORDER BY Periodo");
    while (all->step()) known.emplace_back(all->column_text(0));
    throw UnknownPeriod(std::string(period), std::move(known));
  }
  try {
    records.cpr = RowReader<CprRecord>(*cpr, "CPR").read(*cpr);
    // The first letter tells the columns apart below: a further name not starting with A would be
    // checked and stored as a month.
    for (const char* column : {"Ano", "Mes"}) {
      const int index = row::find_column(*cpr, column);
      if (index < 0) throw BadData("CPR", column, "no such column");
      const std::int32_t value = row::integer(*cpr, index, "CPR", column);
      // The dates of the run are made from them: they must be of the calendar.
      const bool year = column[0] == 'A';
      // Mes 12 passes; Mes 13 or Ano 0 becomes the period's error.
      if (value < 1 || value > (year ? 9999 : 12)) {
        throw BadData("CPR", column,
                      std::string(year ? "the year " : "the month ") + std::to_string(value) +
                          (year ? " is not one of 1 to 9999" : " is not one of 1 to 12"));
      }
      (year ? records.ano : records.mes) = std::to_string(value);
    }
    // Interest and the charge count the period's days from both its ends.
    if (records.cpr.F_ini <= 0) throw BadData("CPR", "F_ini", "the period has no first day");
    if (records.cpr.F_Fin <= 0) throw BadData("CPR", "F_Fin", "the period has no last day");
    // Tested ahead of the lookup, so that a blank type gets its own message and not that of an
    // unknown type.
    if (is_blank(text_of(records.cpr.Tipo_Nomina))) {
      throw BadData("CPR", "Tipo_Nomina", "the period has no payroll type");
    }
    auto tnm = db.prepare("SELECT * FROM TNM WHERE Codigo = ?");
    if (!query(*tnm, text_of(records.cpr.Tipo_Nomina))) {
      throw BadData("TNM", "Codigo",
                    "no payroll type " + single_quoted(text_of(records.cpr.Tipo_Nomina)));
    }
    records.tnm = RowReader<TnmRecord>(*tnm, "TNM").read(*tnm);
  } catch (const BadData& e) {
    // Only BadData is kept here; an sql::SqlError still leaves the function.
    records.error = e;
  }
  return records;
}

}  // namespace duvak
