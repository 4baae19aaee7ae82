// Rounding to the nearest integer with halves to the even neighbour.
#pragma once

#include <cmath>
#include <cstdint>

namespace kelvaron {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -0.5 -> -0): the same
// value as std::nearbyint under the default rounding mode (std::round would
// send halves away from zero). Adding and removing 2^52 leaves exactly that
// integer for |x| < 2^52, and larger doubles are integers already; done
// inline because it sits in every degree reduction, where a call into libm
// costs more than the rest of the reduction.
inline double RoundHalfEven(double x) {
    constexpr double TwoPow52 = 4503599627370496.0;
    if (!(std::fabs(x) < TwoPow52)) return x;
    const double r = x >= 0.0 ? (x + TwoPow52) - TwoPow52 : (x - TwoPow52) + TwoPow52;
    return std::copysign(r, x);
}

// The same, as a 64-bit integer. The caller keeps x within the int64 range.
inline std::int64_t RoundHalfEvenInt64(double x) {
    return static_cast<std::int64_t>(RoundHalfEven(x));
}

}  // namespace kelvaron
