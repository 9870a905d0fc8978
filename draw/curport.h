// The current-port pen: one global port and pen description for drawing code that strokes many
// small shapes with one pen (axes, grids, the bracket and fraction shapes of formulas, plot
// marks), and the six primitives that draw with it.
//
// Two copies are kept: the working copy, which the primitives read and the setters change, and
// the installed copy, last set by CurPortSet. Nested users save both and restore them. A port
// freed through DrawPortFree (or named to CurPortForget) is cleared from both copies, so no
// primitive ever draws through a freed port. User-interface thread only.
#pragma once

#include <cstdint>

#include "plat/gdiplus.h"
#include "plat/win_types.h"

struct DrawPort;

struct CurPortState {
    DrawPort* port;   // the port drawn on; null draws nothing
    COLORREF colour;  // pen and brush colour
    float alpha;      // 0 to 1, never NaN
    float width;      // pen width, pixels
    int32_t dash;     // 0 dotted, 1 dashed, other values solid
};

// Both copies, as a nested user saves them.
struct CurPortSaved {
    CurPortState working;
    CurPortState installed;
};

// Installs state as the working and the installed copy.
void CurPortSet(const CurPortState* state);
// The working copy as the primitives read it.
const CurPortState* CurPortCurrent();
// Width 1, or floor(factor / 3 + 1) while printing in print mode 0; dash solid. Colour and alpha
// stay.
void CurPortDefaultPen();
// Colour and alpha of the working copy; alpha is clamped to [0, 1], a NaN stored as 0.
void CurPortSetColor(COLORREF colour, float alpha);
// Width and dash of the working copy.
void CurPortSetPen(float width, int dash);
void CurPortSave(CurPortSaved* out);
void CurPortRestore(const CurPortSaved* saved);
// Clears port from both copies when either names it; called when a port's graphics go away.
void CurPortForget(const DrawPort* port);

// The primitives. Each switches the current port to GDI+ for the call and back, makes its pen or
// brush, draws and deletes what it made. A null port, or one without graphics, draws nothing.
// A line clipped to the port's clipRect.
void CurPortDrawLine(float x1, float y1, float x2, float y2);
// The outline of the ellipse in the rectangle.
void CurPortFrameOval(float left, float top, float right, float bottom);
// The filled ellipse and rectangle, both moved half a pixel up and left.
void CurPortFillOval(float left, float top, float right, float bottom);
void CurPortFillRect(float left, float top, float right, float bottom);
// The closed outline through n points.
void CurPortFramePolygon(const GpPointF* points, int n);
// The open line through exactly five points.
void CurPortDrawPolyline(const GpPointF points[5]);
