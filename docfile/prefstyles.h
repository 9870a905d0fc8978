// Which default text styles the preferences have taken from sketches. No file holds these; the
// rest of the preferences live in KernelPrefs (prefs.h).
#pragma once

#include <cstdint>

// 1 when the preferences record the text styles that sketches set.
extern int32_t PrefRecordStyles;
// Bit g: text style g of the preference defaults has been set.
extern uint32_t PrefStylesUsed;
