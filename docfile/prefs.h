// The preferences file's path.
#pragma once

// The preferences file's path (UTF-16, terminated); empty until PrefPathInit, and then nothing is
// read or written.
inline constexpr int kPrefPathUnits = 4096;
extern char16_t PrefFilePath[kPrefPathUnits];

// Fixes the path: prefValue (the "pref" switch's value), made absolute against the current folder,
// when given; else the user's configuration folder (created when missing) and the file name of
// string 1378. Without a configuration folder, or for a path that does not fit, it stays empty.
void PrefPathInit(const char16_t* prefValue);
