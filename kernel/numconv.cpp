// Compile-time checks of the numeric conventions; the functions themselves are inline.
#include "kernel/numconv.h"

static_assert(kNumTwoPi == 6.2831853071796);
static_assert(kNumDegPerRad > 57.2957795 && kNumDegPerRad < 57.2957796);
