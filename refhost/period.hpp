// The payroll period of a run: its CPR row and the TNM row of its payroll
// type, read once and shared by the run's loans.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/records.hpp"
#include "refhost/row_reader.hpp"
#include "sql/sql_connection.hpp"

namespace duvak {

// The payroll period of a run, positioned once and shared by its loans.
struct PeriodRecords {
  CprRecord cpr{};
  TnmRecord tnm{};
  std::string ano;  // GLO:ANO, from CPR.Ano
  std::string mes;  // GLO:MES, from CPR.Mes
  // Bad data in the period's rows: every loan of the run is skipped with it.
  std::optional<BadData> error;
};

// The period does not exist; `known` lists the periods that do.
class UnknownPeriod : public std::runtime_error {
 public:
  UnknownPeriod(const std::string& period, std::vector<std::string> known);
  const std::vector<std::string>& known() const { return known_; }

 private:
  std::vector<std::string> known_;
};

// The period's own rows are bad data: no loan of it can be settled.
class BadPeriod : public std::runtime_error {
 public:
  BadPeriod(const std::string& period, const BadData& error);
  const std::string& period() const { return period_; }
  const BadData& error() const { return error_; }

 private:
  std::string period_;
  BadData error_;
};

// Reads the period's CPR row and its TNM row. Throws UnknownPeriod.
PeriodRecords load_period(sql::Connection& db, std::string_view period);

// Throws BadPeriod when the period's rows are bad data, so that a command
// refuses the period once instead of skipping each of its loans.
void require_sound_period(const PeriodRecords& records, std::string_view period);

}  // namespace duvak
