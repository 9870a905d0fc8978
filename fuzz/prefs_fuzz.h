// Fuzz entry of the preferences-file reader, shared by the libFuzzer target and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

struct KernelPrefsRecord;

// The name of the first field of a preference record outside the range its readers rely on, or
// null when every field is in range (the custom-colour list's count included).
const char* PrefsOutOfRange(const KernelPrefsRecord& prefs);

// Loads one input as a preferences file into KernelPrefs (from the defaults, text encoding 9),
// then stops the process when a field is out of range or a stream stayed open; the custom-colour
// list read is freed again. Returns 0.
int FuzzPrefsInput(const uint8_t* data, size_t size);
