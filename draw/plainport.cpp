// Ports on plain device contexts; see plainport.h.
#include "draw/plainport.h"

#include "plat/system.h"

// INTERIM: DrawPortInitFromDC: the current-port pen and marquee of this module are not built.
void DrawPortInitFromDC(DrawPort* port, HDC dc) {
    *port = DrawPort{};
    port->background = GetSysColor(COLOR_WINDOW);
    const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
    auto half = [](COLORREF c, int shift) { return ((((c >> shift) & 0xFF) + 255) >> 1) << shift; };
    port->blendedHighlight = half(h, 0) | half(h, 8) | half(h, 16);
    PortGraphics* holder = PortGraphicsCreate(dc);
    if (!holder) return;
    holder->sourceDC = nullptr;
    DrawPortSetGraphicsFrom(port, holder);
    DrawPortSetMode(1, port);
}

// INTERIM: DrawPortFree: the current-port pen and marquee of this module are not built.
void DrawPortFree(DrawPort* port) {
    DrawPortFreeGraphics(port);
}
