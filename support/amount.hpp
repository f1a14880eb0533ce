// Amounts as the payroll pays them: rounded to the currency's decimals with
// the library's decimal rounding (an exact half away from zero, on the
// value's shortest decimal text), for the outputs people read. The stored
// values and the json output keep the exact value.
#pragma once

#include <string>

namespace duvak {

// The currency's decimals unless --decimals says otherwise.
inline constexpr int kDefaultDecimals = 2;
// The most decimals an amount is shown with.
inline constexpr int kMaxDecimals = 9;

// The amount rounded to `decimals` places (0 to kMaxDecimals).
double paid(double amount, int decimals);

// The rounded amount with exactly `decimals` digits after the point (none
// and no point at 0): "11520.00" for 11519.999999999998. A table shows this.
std::string amount_text(double amount, int decimals);

// The rounded amount in its shortest digits: "11520" for 11519.999999999998,
// "9.5" for 9.5. csv shows this, so that a whole amount reads as it always did.
std::string amount_digits(double amount, int decimals);

}  // namespace duvak
