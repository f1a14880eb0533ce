/*
 * Rounds an amount first, then writes its shortest digits, padded with zeros where fixed decimals
 * are wanted.
 */
#include "support/amount.hpp"

#include <algorithm>

#include "support/decimal.hpp"

namespace duvak {

double paid(double amount, int decimals) {
  return round_decimal(amount, std::clamp(decimals, 0, kMaxDecimals));
}

std::string amount_digits(double amount, int decimals) { return real_text(paid(amount, decimals)); }

std::string amount_text(double amount, int decimals) {
  // Clamped here too, because the padding below counts with it and a negative would become a huge
  // size_t.
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  std::string text = amount_digits(amount, decimals);
  // Infinity and NaN come out as letters and get no padding.
  if (decimals == 0 || text.find_first_not_of("-0123456789.") != std::string::npos) return text;
  std::size_t point = text.find('.');
  if (point == std::string::npos) {
    point = text.size();
    text += '.';
  }
  const std::size_t have = text.size() - point - 1;
  if (have < static_cast<std::size_t>(decimals)) text.append(decimals - have, '0');
  return text;
}

}  // namespace duvak
