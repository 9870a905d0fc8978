// The current-port pen; see curport.h.
#include "draw/curport.h"

#include <algorithm>
#include <cmath>

#include "draw/drawport.h"
#include "draw/gfxshape.h"
#include "draw/render.h"
#include "draw/viewscale.h"

namespace {

// With a null port the primitives draw nothing until a port is installed. Dash 2 is solid.
constexpr CurPortState kInitial = {nullptr, RGB(0, 0, 0), 1.0f, 1.0f, 2};
// Per thread: each drawing thread has its own current port.
constinit thread_local CurPortState working = kInitial;
constinit thread_local CurPortState installed = kInitial;

// The port switched to GDI+ for one primitive, and its previous mode; null when it cannot draw.
struct Switch {
    DrawPort* port = nullptr;
    int previous = 0;
    GfxGraphics* holder = nullptr;
    Switch() {
        DrawPort* p = working.port;
        // Nothing is switched unless there is a graphics to draw with; port then stays null, which
        // tells both the caller and the destructor to do nothing.
        if (!p || !p->graphics || !p->graphics->graphics) return;
        port = p;
        previous = DrawPortSetMode(2, p);
        holder = p->graphics->graphics;
    }
    ~Switch() {
        // Runs on every way out of stroke and fill, including a failed pen or brush, so the port
        // never stays in mode 2 by accident.
        if (port) DrawPortSetMode(previous, port);
    }
    // A copy would put the mode back a second time.
    Switch(const Switch&) = delete;
    Switch& operator=(const Switch&) = delete;
};

ARGB argbOf() {
    return GfxColorToArgb(working.colour, working.alpha);
}

// Makes the pen anew from the working copy on each call, so a setter takes effect with the next
// primitive. The pen is deleted before s goes out of scope and the port's mode is restored.
template <class Draw>
void stroke(Draw draw) {
    Switch s;
    if (!s.port) return;
    GpPen* pen = GfxPenMake(argbOf(), working.width, working.dash);
    if (!pen) return;
    draw(s, pen);
    GdipDeletePen(pen);
}

template <class Draw>
void fill(Draw draw) {
    Switch s;
    if (!s.port) return;
    GpSolidFill* brush = nullptr;
    // A failed brush is recorded in the holder's lastStatus, and the shape is skipped.
    if (GfxKeepStatus(s.holder, GdipCreateSolidFill(argbOf(), &brush)) != Ok) return;
    draw(s, brush);
    GdipDeleteBrush(brush);
}

}  // namespace

void CurPortSet(const CurPortState* state) {
    working = *state;
    installed = *state;
}

// The pointer is to the live, per-thread copy, so later setters show through it.
const CurPortState* CurPortCurrent() {
    return &working;
}

void CurPortDefaultPen() {
    working.width = 1.0f;
    // A factor of 8 gives floor(8 / 3 + 1) = 3 pixels; factors below 3 keep the width at 1.
    if (PrintScale.printing && PrintScale.printMode == 0)
        working.width = float(std::floor(PrintScale.factor / 3.0 + 1.0));
    working.dash = 2;
}

void CurPortSetColor(COLORREF colour, float alpha) {
    working.colour = colour;
    // NaN is tested separately because std::clamp would pass it through.
    working.alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
}

void CurPortSetPen(float width, int dash) {
    working.width = width;
    working.dash = dash;
}

void CurPortSave(CurPortSaved* out) {
    out->working = working;
    out->installed = installed;
}

void CurPortRestore(const CurPortSaved* saved) {
    working = saved->working;
    installed = saved->installed;
}

void CurPortForget(const DrawPort* port) {
    if (!port) return;
    // Only addresses are compared and the port is not read, so this also works while it is being
    // torn down.
    if (working.port == port) working.port = nullptr;
    if (installed.port == port) installed.port = nullptr;
}

void CurPortDrawLine(float x1, float y1, float x2, float y2) {
    stroke([&](Switch& s, GpPen* pen) { GfxDrawSegmentF(pen, s.port, x1, y1, x2, y2); });
}

void CurPortFrameOval(float left, float top, float right, float bottom) {
    stroke([&](Switch& s, GpPen* pen) {
        // GDI+ takes a width and height rather than the far corner: left 10 and right 30 become 10
        // and 20.
        GfxKeepStatus(s.holder, GdipDrawEllipse(s.holder->native, pen, left, top, right - left,
                                                bottom - top));
    });
}

void CurPortFillOval(float left, float top, float right, float bottom) {
    fill([&](Switch& s, GpSolidFill* brush) {
        GfxKeepStatus(s.holder, GdipFillEllipse(s.holder->native, brush, left - 0.5f, top - 0.5f,
                                                right - left, bottom - top));
    });
}

void CurPortFillRect(float left, float top, float right, float bottom) {
    fill([&](Switch& s, GpSolidFill* brush) {
        // By default GDI+ puts pixel centres on whole coordinates, so pixel 10 spans 9.5 to 10.5.
        // The half-pixel shift makes a fill from 10 to 20 cover exactly pixels 10 to 19.
        GfxKeepStatus(s.holder, GdipFillRectangle(s.holder->native, brush, left - 0.5f, top - 0.5f,
                                                  right - left, bottom - top));
    });
}

void CurPortFramePolygon(const GpPointF* points, int n) {
    if (!points || n < 2) return;
    stroke([&](Switch& s, GpPen* pen) {
        GfxKeepStatus(s.holder, GdipDrawPolygon(s.holder->native, pen, points, n));
    });
}

// The array bound is not enforced, since the parameter is a plain pointer: the caller must supply
// five readable points.
void CurPortDrawPolyline(const GpPointF points[5]) {
    if (!points) return;
    stroke([&](Switch& s, GpPen* pen) {
        GfxKeepStatus(s.holder, GdipDrawLines(s.holder->native, pen, points, 5));
    });
}
