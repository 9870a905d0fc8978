/*
 * Draws three symbol codes as shapes scaled from the ascent, between saving and restoring the port
 * state. Other codes return before the port is touched.
 */
#include "text/mfssymbol.h"

#include <cmath>

#include "draw/curport.h"
#include "draw/portgdi.h"

int MfsDrawSymbolShape(MfsRenderContext* context, int code, int ascent, int descent) {
    if (code != 0x100 && code != 0x102 && code != 0x103) return 0;
    const int a = ascent;
    const int p = int(std::floor(a * 0.0625)) + 1;
    const float x = context->x, y = context->baseline;
    CurPortSaved saved{};
    CurPortSave(&saved);
    const CurPortState state{context->port, DrawPortStyleColor(context), 1.0f, float(p), 2};
    CurPortSet(&state);
    if (code == 0x100) {
        // Ascent 32 gives p = 3 and r = 13, so the ring's centre lies 13 above the baseline.
        const int r = a / 2 - p;
        const float cx = x + a / 2, cy = y - r;
        CurPortFillOval(cx - p, cy - p, cx + p, cy + p);
        if (r > 0) CurPortFrameOval(cx - r, cy - r, cx + r - 1, cy + r - 1);
    } else if (code == 0x102) {
        const int s = a - 3 * p;
        if (s > 0) {
            const int x1 = int(x) + p;
            int x2 = x1 + s;
            // An even sum puts the apex on a whole pixel: 5 and 16 become 5 and 15, apex 10.
            if ((x1 + x2) % 2 != 0) --x2;
            const float base = y - std::floor(p * 0.5) - 1;
            const GpPointF points[3] = {
                {float(x1), base}, {float(x2), base}, {(x1 + x2) / 2.0f, base - s}};
            CurPortFramePolygon(points, 3);
        }
    } else {
        // Ascent 32 and descent 8 put the bar 1 to the right, 12 above the baseline and 16 wide.
        const float left = x + std::floor(a / 32.0);
        const float top = y - std::floor(a * 0.5 - descent * 0.28125 - p * 0.5);
        CurPortFillRect(left, top, left + std::ceil(a * 0.5), top + p);
    }
    CurPortRestore(&saved);
    return 1;
}
