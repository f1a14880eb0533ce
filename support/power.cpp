#include "support/power.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace duvak {
namespace {

// A double-double: the unevaluated sum hi + lo with |lo| at most half an
// ulp of hi, about 106 bits of precision. Built from plain double operations
// only, each rounded to double (SSE2 on both platforms), so the results are
// the same everywhere.
struct Dd {
  double hi;
  double lo;
};

Dd quick_two_sum(double a, double b) {  // requires |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

Dd two_sum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// The halves of a double with 26 significant bits each (Dekker).
Dd split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

Dd two_prod(double a, double b) {
  const double p = a * b;
  const Dd x = split(a);
  const Dd y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

Dd add(Dd a, Dd b) {
  Dd s = two_sum(a.hi, b.hi);
  const Dd t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

Dd mul(Dd a, Dd b) {
  Dd p = two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quick_two_sum(p.hi, p.lo);
}

Dd mul(Dd a, double b) {
  Dd p = two_prod(a.hi, b);
  p.lo += a.lo * b;
  return quick_two_sum(p.hi, p.lo);
}

Dd div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  Dd r = add(a, mul(b, -q1));
  const double q2 = r.hi / b.hi;
  r = add(r, mul(b, -q2));
  const double q3 = r.hi / b.hi;
  return add(quick_two_sum(q1, q2), Dd{q3, 0});
}

constexpr Dd kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// The terms of the logarithm's series below.
constexpr int kTerms = 23;

// 1 / (2k + 1) for k from 0 to kTerms, the coefficients of the logarithm's
// series: the same quotients as computing them in every call would give,
// computed once.
const std::array<Dd, kTerms + 1>& odd_reciprocals() {
  static const std::array<Dd, kTerms + 1> reciprocals = [] {
    std::array<Dd, kTerms + 1> r{};
    for (int k = 0; k <= kTerms; ++k) {
      r[static_cast<std::size_t>(k)] = div(Dd{1, 0}, Dd{2.0 * k + 1, 0});
    }
    return r;
  }();
  return reciprocals;
}

// The natural logarithm of a positive finite x.
Dd log_dd(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752) {
    m *= 2;
    --e;
  }
  // log m = 2 atanh s = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1);
  // |s| < 0.172, so 23 terms reach beyond 106 bits.
  const Dd s = div(Dd{m - 1, 0}, two_sum(m, 1));
  const Dd s2 = mul(s, s);
  const std::array<Dd, kTerms + 1>& c = odd_reciprocals();
  Dd sum = c[kTerms];
  for (int k = kTerms - 1; k >= 0; --k) sum = add(mul(sum, s2), c[static_cast<std::size_t>(k)]);
  const Dd log_m = mul(mul(s, sum), 2.0);
  return add(mul(kLn2, static_cast<double>(e)), log_m);
}

// e^z for z.hi between -708.39 and 709.79; infinite beyond the largest
// double.
double exp_dd(Dd z) {
  // z = k ln 2 + r with |r| <= ln 2 / 2; e^r from e^(r / 2^10) by squaring.
  const double k = std::nearbyint(z.hi / kLn2.hi);
  const Dd r = add(z, mul(kLn2, -k));
  constexpr int kHalvings = 10;
  const Dd t = {std::ldexp(r.hi, -kHalvings), std::ldexp(r.lo, -kHalvings)};
  // e^t - 1 = t (1 + t/2 (1 + t/3 (1 + ... t/10))), |t| < 3.4e-4.
  Dd series = {1, 0};
  for (int n = 10; n >= 2; --n) {
    series = add(Dd{1, 0}, div(mul(series, t), Dd{static_cast<double>(n), 0}));
  }
  Dd em1 = mul(series, t);
  // e^(2t) - 1 = (e^t - 1)(e^t - 1 + 2)
  for (int i = 0; i < kHalvings; ++i) em1 = mul(em1, add(em1, Dd{2, 0}));
  const Dd result = add(Dd{1, 0}, em1);
  return std::ldexp(result.hi + result.lo, static_cast<int>(k));
}

bool is_integer(double y) { return std::trunc(y) == y; }

}  // namespace

double power(double base, double exponent) {
  if (exponent == 0 || base == 1) return 1;
  if (std::isnan(base) || std::isnan(exponent)) return base + exponent;
  if (base == 0 || std::isinf(base) || std::isinf(exponent)) return std::pow(base, exponent);
  if (base < 0) {
    if (!is_integer(exponent)) return std::pow(base, exponent);  // NaN
    const bool odd = std::fmod(exponent, 2.0) != 0;
    const double magnitude = power(-base, exponent);
    return odd ? -magnitude : magnitude;
  }
  // Beyond these the result is 0 or infinite for any base other than 1
  // within a few ulps, where std::pow is exact on every platform.
  if (std::fabs(exponent) > 0x1p900) return std::pow(base, exponent);
  const Dd z = mul(log_dd(base), exponent);
  if (z.hi > 709.79) return HUGE_VAL;                   // beyond the largest double
  if (z.hi < -708.39) return std::pow(base, exponent);  // below the normal range
  return exp_dd(z);
}

}  // namespace duvak
