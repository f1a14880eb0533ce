// What every account shares: amounts in words, the call's entries.
#include "explain/account.hpp"

#include <algorithm>
#include <cmath>

#include "support/amount.hpp"
#include "support/decimal.hpp"
#include "support/text.hpp"

namespace duvak::explain {

std::string Account::money(double value) const {
  // A negative `decimals` means that no fixed number of places is set.
  return words.number(decimals < 0 ? real_text(value) : amount_text(value, decimals));
}

std::string significant_text(double value, int digits) {
  // Zero has no logarithm, and infinity and NaN have no digits to round.
  if (value == 0 || !std::isfinite(value)) return real_text(value);
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // With 4 digits, 0.01234567 has magnitude -2 and keeps 5 places: 0.01235. For 1234567 the result
  // would be -3, so 0 is used and the whole part stays unrounded.
  const int places = std::clamp(digits - 1 - magnitude, 0, 17);
  return real_text(round_decimal(value, places));
}

std::string Account::rounded(const Shown& shown) const {
  return words.number(significant_text(shown.number(), kRateDigits));
}

unsigned long plural_count(double count) {
  const double size = std::fabs(count);
  if (size == 1) return 1;
  if (!std::isfinite(size) || size > 1e9) return 2;
  const auto whole = static_cast<unsigned long>(size);
  // A fraction such as 1.5 is cut to 1 but needs the plural, so it counts as 2; exactly 1 has
  // returned above.
  return whole == 1 ? 2 : whole;
}

std::string Account::days(const std::string& shown, double count) const {
  return fill(trn("{0} day", "{0} days", plural_count(count)), {shown});
}

std::string Account::installments(const std::string& shown, double count) const {
  return fill(trn("{0} installment", "{0} installments", plural_count(count)), {shown});
}

const ResultRow* Account::entry(const ConceptCode& code) const {
  if (is_blank(text_of(code))) return nullptr;
  for (const ResultRow& e : call.entries) {
    // The first match wins; blanks at the end of the code sought are ignored.
    if (e.concept_code == trim_right(text_of(code))) return &e;
  }
  return nullptr;
}

void add_figure(Part& part, std::string name, double value) {
  part.figures.push_back({std::move(name), value});
}

std::string quoted(std::string_view text) { return "'" + std::string(trim_right(text)) + "'"; }

}  // namespace duvak::explain
