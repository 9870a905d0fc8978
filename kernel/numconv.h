// The system's numeric conventions: its own thirteen-decimal pi and 2 pi, the degree factor
// derived from that pi, and the rounding of a double to a 16-bit screen coordinate.
// Every angle wrap, reflection and screen conversion uses these, so results agree everywhere.
#pragma once

#include <cmath>
#include <cstdint>

// The system's pi and 2 pi. These are not M_PI: angles are wrapped against these values, and
// stored documents depend on the exact results.
inline constexpr double kNumPi = 3.1415926535898;
inline constexpr double kNumTwoPi = 6.2831853071796;

// Degrees per radian and radians per degree, derived from the system's pi.
inline constexpr double kNumDegPerRad = 180.0 / kNumPi;
inline constexpr double kNumRadPerDeg = kNumPi / 180.0;

// Screen coordinates are limited to plus or minus this value.
inline constexpr int kNumScreenLimit = 30000;

// floor(v + 0.5) clamped to [-30000, 30000]. Defined for every input: NaN gives 0 and the
// infinities give the clamp, so no caller ever converts an out-of-range double to an integer.
// The sum v + 0.5 is rounded before floor, so 0.49999999999999994 gives 1.
inline int16_t NumScreenRound(double v) {
    double r = std::floor(v + 0.5);
    if (r >= kNumScreenLimit) return kNumScreenLimit;
    if (r <= -kNumScreenLimit) return -kNumScreenLimit;
    if (r != r) return 0;  // NaN fails both comparisons above
    return static_cast<int16_t>(r);
}
