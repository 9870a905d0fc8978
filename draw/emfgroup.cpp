// Metafile group markers and page clipping; see emfgroup.h.
#include "draw/emfgroup.h"

#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "kernel/loadstore.h"
#include "kernel/rect16.h"
#include "plat/gdi.h"

namespace {

constexpr uint32_t kGdicId = 0x43494447;  // "GDIC"
constexpr uint32_t kBeginGroup = 2;
constexpr uint32_t kEndGroup = 3;

// Writes one comment through a context taken from the port, then puts the mode back. Without a
// context to take (no graphics) nothing is written.
void writeComment(DrawPort* port, const BYTE* data, UINT size) {
    const int previous = DrawPortSetMode(1, port);
    if (port->mode == 1 && port->dc) GdiComment(port->dc, size, data);
    DrawPortSetMode(previous, port);
}

}  // namespace

void EmfGroupBegin(DrawPort* port, const Rect16* rect) {
    BYTE comment[28];
    StoreLe(comment + 0, kGdicId, 4);
    StoreLe(comment + 4, kBeginGroup, 4);
    // The 16-bit sides widen with their sign.
    StoreLe(comment + 8, uint32_t(int32_t(rect->left)), 4);
    StoreLe(comment + 12, uint32_t(int32_t(rect->top)), 4);
    StoreLe(comment + 16, uint32_t(int32_t(rect->right)), 4);
    StoreLe(comment + 20, uint32_t(int32_t(rect->bottom)), 4);
    StoreLe(comment + 24, 0, 4);  // no description
    writeComment(port, comment, sizeof comment);
}

void EmfGroupEnd(DrawPort* port) {
    BYTE comment[8];
    StoreLe(comment + 0, kGdicId, 4);
    StoreLe(comment + 4, kEndGroup, 4);
    writeComment(port, comment, sizeof comment);
}

void DrawPortNoOp() {}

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
