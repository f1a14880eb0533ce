// The host's utility library for C++ hosts: settings, concept variables,
// balances, commercial dates and SQL literals. Header only, like zolt.hpp.
//
// The method names are those of the host's own functions. An option that the
// procedure omits is passed as std::nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records.hpp"

namespace duvak {

class Kerv {
 public:
  virtual ~Kerv() = default;

  // The value of the system setting `name` as text, or `default_value` when
  // the setting is not set. `option`, `description` and `type_word` describe
  // the setting to the host; the procedure always omits the two trailing
  // texts of the host's signature.
  virtual std::string LEERVSV(std::string_view name, std::uint8_t option,
                              std::string_view description, std::string_view type_word,
                              std::string_view default_value) = 0;

  // The value of the variable `variable` of the payroll concept `concept_code`, as
  // text; the empty text when the concept has no such variable. The procedure
  // always passes "No", "No" and 0 for the other arguments.
  virtual std::string VARCPTGEN(std::string_view concept_code, std::string_view first,
                                std::string_view second, std::string_view variable,
                                std::uint8_t option) = 0;

  // A balance of the loan under the concept, selected by the options. The
  // procedure passes the loan number and the capital concept code.
  virtual double O_SLDMSP(std::string_view loan, std::string_view concept_code,
                          std::uint8_t option1, std::uint8_t option2,
                          std::optional<std::uint8_t> option3) = 0;

  // The day number `days` days after (sign '+') or before (sign '-') `day` in
  // the host's commercial reckoning.
  virtual DayNumber O_FCHCOMERCIAL(DayNumber day, std::int32_t days, char sign) = 0;

  // The text written as one complete SQL literal for the host's driver,
  // whatever characters it holds; the procedure places it after "= ".
  virtual std::string FNSQLFMT(std::string_view text) = 0;
};

}  // namespace duvak
