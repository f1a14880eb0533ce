#include "support/decimal.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace duvak {
namespace {

// The fixed notation of the smallest doubles has a little over 340 digits.
constexpr std::size_t kFixedBuffer = 400;


double parse_fixed(std::string_view digits) {
  double value = 0;
  const char* first = digits.data();
  const char* last = first + digits.size();
  if (first != last && *first == '+') ++first;
  const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr != last) return 0;
  return value;
}

}  // namespace

double round_decimal(double value, int places) {
  if (!std::isfinite(value)) return value;
  // The digits are rounded in place; the first character is kept free for
  // a carry out of the leading digit.
  char buffer[kFixedBuffer + 1];
  char* first = buffer + 1;
  const auto written =
      std::to_chars(first, buffer + sizeof buffer, value, std::chars_format::fixed);
  const std::string_view text(first, static_cast<std::size_t>(written.ptr - first));
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || text.size() - point - 1 <= static_cast<std::size_t>(places)) {
    return value == 0 ? 0.0 : value;
  }
  const bool round_up = text[point + 1 + places] >= '5';
  char* const last = first + (places == 0 ? point : point + 1 + places);
  if (round_up) {
    // Add one unit in the last kept place, carrying leftward over the point.
    char* digit = last;
    while (true) {
      if (digit == first) {
        // Every digit carried: a new leading 1.
        *--first = '1';
        break;
      }
      if (digit[-1] == '-') {
        // The same after the sign, which moves one place left.
        digit[-1] = '1';
        *--first = '-';
        break;
      }
      --digit;
      if (*digit == '.') continue;
      if (*digit == '9') {
        *digit = '0';
        continue;
      }
      ++*digit;
      break;
    }
  }
  const double rounded = parse_fixed(std::string_view(first, static_cast<std::size_t>(last - first)));
  return rounded == 0 ? 0.0 : rounded;
}

double decimal_divide(double dividend, double divisor) {
  if (divisor == 0) return 0;
  return dividend / divisor;
}

std::string real_text(double value) {
  std::string text;
  append_real_text(text, value);
  return text;
}

void append_real_text(std::string& out, double value) {
  if (value == 0) {
    out += '0';
    return;
  }
  char buffer[kFixedBuffer];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

double text_number(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  std::size_t last = text.find_last_not_of(' ');
  std::string_view number = text.substr(first, last - first + 1);
  std::size_t i = 0;
  if (number[i] == '+' || number[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return 0;
    }
  }
  if (digits == 0) return 0;
  return parse_fixed(number);
}

std::uint8_t low_byte(double value) {
  if (!std::isfinite(value)) return 0;
  double r = std::fmod(std::trunc(value), 256.0);
  if (r < 0) r += 256.0;
  return static_cast<std::uint8_t>(r);
}

}  // namespace duvak
