// Print scaling: the one global record that says whether a print, preview or export pass is
// running and how sketch pixels map to device pixels during it. On screen it is neutral: not
// printing, factor 1, origin (0, 0). Renderers, the redraw pass and the paint pass read it.
#pragma once

#include <cstdint>

struct PrintScaleRecord {
    int32_t printing;   // non-zero while a print, preview or export pass runs
    int32_t printMode;  // 0 printing to a printer; a caller's value for previews and exports
    double factor;      // device pixels per sketch pixel; 1.0 on screen
    struct {
        int16_t x, y;  // sketch point p is drawn at (p + origin) * factor
    } origin;
};

extern PrintScaleRecord PrintScale;
