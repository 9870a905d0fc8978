// Metafile group markers and page clipping; see emfgroup.h.
#include "draw/emfgroup.h"

#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "kernel/rect16.h"
#include "plat/call_log.h"
#include "plat/gdi.h"

// INTERIM: EmfGroupBegin: the comment record is not written; the call goes to the call log.
void EmfGroupBegin(DrawPort* port, const Rect16* rect) {
    const int previous = DrawPortSetMode(1, port);
    plat::LogCall(
        "EmfGroupBegin", port,
        {double(rect->left), double(rect->top), double(rect->right), double(rect->bottom)});
    DrawPortSetMode(previous, port);
}

// INTERIM: EmfGroupEnd: the comment record is not written; the call goes to the call log.
void EmfGroupEnd(DrawPort* port) {
    const int previous = DrawPortSetMode(1, port);
    plat::LogCall("EmfGroupEnd", port, {});
    DrawPortSetMode(previous, port);
}

void RenderClippedToBounds(DrawPort* port, const PrintLayout* layout) {
    const int previous = DrawPortSetMode(1, port);
    const double f = PrintScale.factor;
    // The page's top-left is minus the origin, so its device position is always (0, 0).
    const RECT page = {0, 0, ViewScaleValue(layout->pageWidth, f),
                       ViewScaleValue(layout->pageHeight, f)};
    port->clipRect = page;
    port->visibleRect = page;
    if (port->dc) IntersectClipRect(port->dc, page.left, page.top, page.right, page.bottom);
    ViewPaintBackground(port);
    DrawPortSetMode(previous, port);
}
