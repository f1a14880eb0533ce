// Decimal arithmetic on reals, as a payroll clerk expects it.
//
// Rounding works on the value's shortest decimal text (the digits that read
// back as the same double), not on its binary value: 1.005 rounds to 1.01 at
// two places although the double nearest 1.005 lies a little below it. An
// exact half goes away from zero, so 2.5 rounds to 3 and -2.5 to -3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace duvak {

// Decimal places of the multiples the procedure rounds to.
enum class Multiple : int {
  kUnit = 0,           // 1
  kTenThousandth = 4,  // 0.0001
  kMillionth = 6,      // 0.000001
};

// The value rounded to `places` decimal places (0 to 17). Non-finite values
// come back unchanged; a result of zero is always positive zero.
double round_decimal(double value, int places);
inline double round_to(double value, Multiple multiple) {
  return round_decimal(value, static_cast<int>(multiple));
}

// Decimal division. The quotient is the double nearest the exact quotient;
// a division by zero gives 0.
double decimal_divide(double dividend, double divisor);

// A quotient worked out in decimal arithmetic and rounded to `places` decimal
// places (0 to 17): the exact quotient of the two values' shortest decimal
// texts, an exact half away from zero. 10.167 / 1200 is 0.0084725 and gives
// 0.008473 at six places, although the double nearest the quotient lies just
// below the half. A division by zero gives 0; a quotient without a finite
// value, or too large for the places to matter, is rounded as round_decimal
// rounds it.
double round_quotient(double dividend, double divisor, int places);
inline double round_quotient(double dividend, double divisor, Multiple multiple) {
  return round_quotient(dividend, divisor, static_cast<int>(multiple));
}

// A real as a trace line writes it: the shortest digits that read back as the
// same double, in plain notation (no exponent, no trailing zeros or point,
// "0.02" not ".02"); negative zero is "0".
std::string real_text(double value);
// The same text appended to `out`, without a string of its own.
void append_real_text(std::string& out, double value);

// A text read as a number: leading and trailing blanks are ignored, a plain
// decimal number (optional sign, digits, optional point and fraction digits)
// gives its value, and anything else gives 0.
double text_number(std::string_view text);

// A real made a long: truncated toward zero, kept within the long's range
// instead of wrapping; NaN gives 0.
std::int32_t truncated_long(double value);

// The lowest 8 bits of a value made an integer (truncated toward zero), as an
// unsigned byte: 256 gives 0, -1 gives 255. Non-finite values give 0.
std::uint8_t low_byte(double value);

}  // namespace duvak
