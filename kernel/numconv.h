// The system's numeric conventions: its own thirteen-decimal pi and 2 pi, the degree factor
// derived from that pi, the rounding of a double to a 16-bit screen coordinate, and the clamps to
// the screen and the 16- and 32-bit ranges.
// Every angle wrap, reflection and screen conversion uses these, so results agree everywhere.
#pragma once

#include <cmath>
#include <cstdint>

// The system's pi and 2 pi. These are not M_PI: angles are wrapped against these values, and
// stored documents depend on the exact results.
inline constexpr double kNumPi = 3.1415926535898;
inline constexpr double kNumTwoPi = 6.2831853071796;
// The system's e, thirteen decimals like its pi; the e key stands for it.
inline constexpr double kNumE = 2.7182818284591;

// Degrees per radian and radians per degree, derived from the system's pi.
inline constexpr double kNumDegPerRad = 180.0 / kNumPi;
inline constexpr double kNumRadPerDeg = kNumPi / 180.0;

// Half and twelfth of the system's pi: right angles and the 15-degree snap step.
inline constexpr double kNumHalfPi = kNumPi / 2.0;
inline constexpr double kNumPiOver12 = kNumPi / 12.0;

// Geometry thresholds, each named by the test it serves.
// Dead band of line projection: dot and cross products (and squared lengths) below it count as 0.
inline constexpr double kNumDeadBand = 0.0004;
// Two straights are parallel when the determinant of their directions is below this.
inline constexpr double kNumParallelEps = 1e-8;
// A ray or segment parameter in [-kNumEndSnapLow, 0) snaps to 0, one in (1, kNumEndSnapHigh]
// to 1 (1 + 2^-51); beyond them there is no intersection.
inline constexpr double kNumEndSnapLow = 5e-16;
inline constexpr double kNumEndSnapHigh = 1.0000000000000004;
// A straight within this distance of a circle's radius counts as tangent.
inline constexpr double kNumTangentBand = 0.0002;
// End tolerance of a straight's parameter against a circle, before division by the direction.
inline constexpr double kNumEndTolerance = 0.00005;
// A boundary crossing at or behind a ray's first point has a parameter at most this.
inline constexpr double kNumBoundaryThreshold = 1e-14;
// An existing point is an intersection when its squared distance to the computed one is below this.
inline constexpr double kNumDuplicateDistance = 1e-8;
// Angle bisectors scale both arms to this length (sqrt(9000)); a result within the band of the
// vertex in x and y is a straight angle.
inline constexpr double kNumBisectorScale = 94.86832980505137;
inline constexpr double kNumBisectorBand = 0.01;
// A unit point keeps at least this distance from its origin.
inline constexpr double kNumUnitPointMin = 0.1;
// Grid snapping is ignored when the grid point is this many pixels away or more.
inline constexpr double kNumGridSnapLimit = 100.0;
// Newton refinement of a curve-curve intersection: converged when both coordinates of the gap
// are within the tolerance, failed after the step limit.
inline constexpr double kNumIsectTolerance = 1e-10;
inline constexpr int kNumIsectStepLimit = 50;
// The random generator's largest value; a draw u gives the fraction u / kNumRandomScale.
inline constexpr double kNumRandomScale = 32767.0;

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

// v truncated toward zero and clamped to [-30000, 30000]; NaN gives 0. For values already rounded
// or known to be integral, where NumScreenRound's half step is not wanted.
inline int16_t NumScreenClamp(double v) {
    if (v >= kNumScreenLimit) return kNumScreenLimit;
    if (v <= -kNumScreenLimit) return -kNumScreenLimit;
    if (v != v) return 0;
    return static_cast<int16_t>(v);
}

// v limited to the full 16-bit and 32-bit ranges (not the screen limit).
inline int16_t NumClamp16(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}
inline int32_t NumClamp32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
