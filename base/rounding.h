// Rounding to the nearest integer with halves to the even neighbour.
#pragma once

#include <cmath>
#include <cstdint>

namespace kelvaron {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -0.5 -> -0). This is the
// processor's default conversion under the default rounding mode, which is
// what std::nearbyint uses; std::round would send halves away from zero.
inline double RoundHalfEven(double x) { return std::nearbyint(x); }

// The same, as a 64-bit integer. The caller keeps x within the int64 range.
inline std::int64_t RoundHalfEvenInt64(double x) {
    return static_cast<std::int64_t>(std::nearbyint(x));
}

}  // namespace kelvaron
