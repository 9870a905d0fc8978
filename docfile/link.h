// The link list: addresses of string group 21 opened with the desktop's opener.
#pragma once

// Opens item n of string group 21; returns the answer of the alert shown for a failure (0 when
// none was shown).
int WebLinkOpenById(int n);
