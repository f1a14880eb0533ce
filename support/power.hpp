// The power of two reals, the same to the last bit on every platform.
//
// The C libraries of Linux and of 32-bit Windows round pow differently in
// the last bit for a few inputs in a hundred, which would show in trace lines
// and, now and then, in a rounded amount. power works in double-double
// arithmetic on the processor's own double operations and rounds once at the
// end: its result is the double nearest the exact power except in cases far
// rarer than any payroll meets.
#pragma once

namespace duvak {

// `base` raised to `exponent`. Special values follow std::pow: a zero or
// infinite base, a non-finite exponent, NaN, and a negative base with a
// fractional exponent (NaN). A negative base with an integer exponent gives
// the power of its magnitude, negative for an odd exponent.
double power(double base, double exponent);

}  // namespace duvak
