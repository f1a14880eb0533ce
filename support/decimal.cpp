#include "support/decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "support/text.hpp"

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

// A non-negative finite value as the integer of its shortest decimal digits
// and a power of ten: value = digits x 10^exponent, with no leading zeros
// and no trailing zeros in `digits` (zero is "0").
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

DecimalDigits decimal_digits(double magnitude) {
  const std::string text = real_text(magnitude);
  DecimalDigits out;
  const std::size_t point = text.find('.');
  if (point == std::string::npos) {
    out.digits = text;
  } else {
    out.digits = text.substr(0, point) + text.substr(point + 1);
    out.exponent = -static_cast<int>(text.size() - point - 1);
  }
  const std::size_t first = out.digits.find_first_not_of('0');
  if (first == std::string::npos) return {"0", 0};
  out.digits.erase(0, first);
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();
    ++out.exponent;
  }
  return out;
}

// Adds one to a text of decimal digits.
void increment_digits(std::string& digits) {
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
}

// Whether the value is a whole number below 2^53 in magnitude: a 64-bit
// integer holds it exactly, and its shortest digits, which to_chars writes,
// are all its digits, without a point (a shorter text would be another
// double, as every whole number of the range is one).
bool small_whole(double value) { return std::fabs(value) < 0x1p53 && std::trunc(value) == value; }

}  // namespace

double round_decimal(double value, int places) {
  if (!std::isfinite(value)) return value;
  // No decimals to round, as the digits below would find.
  if (small_whole(value)) return value == 0 ? 0.0 : value;
  // The digits are rounded in place; the first character is kept free for
  // a carry out of the leading digit.
  char buffer[kFixedBuffer + 1];
  char* first = buffer + 1;
  const auto written =
      std::to_chars(first, buffer + sizeof buffer, value, std::chars_format::fixed);
  const std::string_view text(first, static_cast<std::size_t>(written.ptr - first));
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos ||
      text.size() - point - 1 <= static_cast<std::size_t>(places)) {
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
  const double rounded =
      parse_fixed(std::string_view(first, static_cast<std::size_t>(last - first)));
  return rounded == 0 ? 0.0 : rounded;
}

double decimal_divide(double dividend, double divisor) {
  if (divisor == 0) return 0;
  return dividend / divisor;
}

double round_quotient(double dividend, double divisor, int places) {
  if (divisor == 0) return 0;
  const double quotient = dividend / divisor;
  // Beyond 1e17 a double holds no fraction digits to round.
  if (!std::isfinite(quotient) || std::fabs(quotient) >= 1e17 || places < 0 || places > 17) {
    return round_decimal(quotient, places);
  }
  if (dividend == 0) return 0;

  const DecimalDigits a = decimal_digits(std::fabs(dividend));
  const DecimalDigits b = decimal_digits(std::fabs(divisor));
  // The shortest text of a double has at most 17 significant digits, so the
  // divisor's digits fit in 64 bits, and so does every remainder times 10.
  std::uint64_t divisor_digits = 0;
  for (const char c : b.digits)
    divisor_digits = divisor_digits * 10 + static_cast<std::uint64_t>(c - '0');

  // N = floor(|quotient| x 10^(places + 1)): the digits of the quotient up to
  // the first one beyond the multiple, by long division.
  const int shift = a.exponent - b.exponent + places + 1;
  std::string numerator = a.digits;
  if (shift >= 0) {
    numerator.append(static_cast<std::size_t>(shift), '0');
  } else {
    const std::size_t drop = static_cast<std::size_t>(-shift);
    numerator.resize(numerator.size() > drop ? numerator.size() - drop : 0);
  }
  std::string digits;
  std::uint64_t remainder = 0;
  for (const char c : numerator) {
    remainder = remainder * 10 + static_cast<std::uint64_t>(c - '0');
    digits += static_cast<char>('0' + remainder / divisor_digits);
    remainder %= divisor_digits;
  }

  // The first digit beyond the multiple decides: 5 or more goes away from zero.
  const bool round_up = !digits.empty() && digits.back() >= '5';
  if (!digits.empty()) digits.pop_back();
  if (round_up) increment_digits(digits);
  if (digits.size() <= static_cast<std::size_t>(places)) {
    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
  }
  std::string text = std::signbit(dividend) != std::signbit(divisor) ? "-" : "";
  text += digits.substr(0, digits.size() - static_cast<std::size_t>(places));
  if (places > 0) text += "." + digits.substr(digits.size() - static_cast<std::size_t>(places));
  const double rounded = parse_fixed(text);
  return rounded == 0 ? 0.0 : rounded;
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
  // A whole amount, as most are, written as the integer it is: the same
  // digits, without the search for the shortest ones.
  const auto result =
      small_whole(value)
          ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value))
          : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

double text_number(std::string_view text) {
  const std::string_view number = trim(text);
  if (number.empty()) return 0;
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

std::int32_t truncated_long(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  if (value <= kLowest) return std::numeric_limits<std::int32_t>::min();
  if (value >= kHighest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::uint8_t low_byte(double value) {
  if (!std::isfinite(value)) return 0;
  double r = std::fmod(std::trunc(value), 256.0);
  if (r < 0) r += 256.0;
  return static_cast<std::uint8_t>(r);
}

}  // namespace duvak
