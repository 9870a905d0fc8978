// The preferences file's path; see prefs.h.
#include <cstddef>

#include "docfile/prefs.h"

char16_t PrefFilePath[kPrefPathUnits];

// INTERIM: keeps the given value as it stands (not made absolute) and finds no configuration
// folder; the preferences file itself is not read or written yet.
void PrefPathInit(const char16_t* prefValue) {
    PrefFilePath[0] = 0;
    if (!prefValue) return;
    size_t n = 0;
    while (prefValue[n] && n + 1 < size_t(kPrefPathUnits)) ++n;
    if (prefValue[n]) return;  // does not fit
    for (size_t i = 0; i <= n; ++i) PrefFilePath[i] = prefValue[i];
}
