// The sketch view without the toolkit; see viewcore.h.
#include "app/viewcore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/picture.h"
#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"

// Does the sketch view's work without the toolkit: converting coordinates, scrolling, repainting,
// filtering clicks and taking dropped pictures. Zoom and scroll link client pixels to sketch
// units: pixel 100 with scroll 50 and zoom 2 is sketch 75. Changes gather in the view's dirty
// rectangle, ViewRedraw paints them into the back buffer when there is one, and the invalidate
// callback has the window show them. ViewCoreAttach must come first, because it gives the port its
// window and layers; ViewEnsureBackBuffer then fits the buffer to the client area.
Point16 ViewPointToSketch(const ViewGeom& g, int32_t x, int32_t y) {
    return {NumScreenRound((double(g.scrollX) + x) / g.zoomX),
            NumScreenRound((double(g.scrollY) + y) / g.zoomY)};
}

// Each corner is rounded on its own, so equal pixel sizes at different places can differ by one
// sketch unit.
Rect16 ViewRectToSketch(const ViewGeom& g, const RECT& r) {
    const Point16 a = ViewPointToSketch(g, r.left, r.top);
    const Point16 b = ViewPointToSketch(g, r.right, r.bottom);
    return {a.x, a.y, b.x, b.y};
}

// The inverse of ViewPointToSketch apart from rounding: sketch 75 at zoom 2 with scroll 50 is
// pixel 100 again.
POINT ViewSketchToPoint(const ViewGeom& g, Point16 p) {
    return {NumScreenRound(p.x * g.zoomX - g.scrollX), NumScreenRound(p.y * g.zoomY - g.scrollY)};
}

RECT ViewSketchRectToDevice(const ViewGeom& g, const Rect16& r) {
    const POINT a = ViewSketchToPoint(g, {r.left, r.top});
    const POINT b = ViewSketchToPoint(g, {r.right, r.bottom});
    return {a.x, a.y, b.x, b.y};
}

int32_t ViewBarTarget(const ViewBar& bar, ViewBarAction action, int32_t track) {
    // The last position that still shows a full page: 0 to 1000 with a page of 300 gives 700. A
    // page larger than the range gives min.
    const int32_t last = std::max(bar.min, bar.max - bar.page);
    switch (action) {
        case ViewBarAction::LineUp:
            // Line steps are not held to the range, unlike pages and tracking; ViewBarSetPos
            // widens the range when a position lies outside it.
            return bar.pos - kViewLineStep;
        case ViewBarAction::LineDown:
            return bar.pos + kViewLineStep;
        case ViewBarAction::PageUp:
            return std::max(bar.min, bar.pos - bar.page);
        case ViewBarAction::PageDown:
            return std::min(last, bar.pos + bar.page);
        case ViewBarAction::Track:
            return std::clamp(track, bar.min, last);
        case ViewBarAction::Top:
            return bar.min;
        case ViewBarAction::Bottom:
            return bar.max;
        // The end of a scroll and the thumb's final position move nothing, since tracking has
        // already followed the thumb.
        case ViewBarAction::EndScroll:
        case ViewBarAction::ThumbPosition:
            break;
    }
    return bar.pos;
}

// The range covers both the served extent and what is visible now. An extent of 0 to 500 seen from
// -20 with a client of 300 gives -20 to 500.
ViewBar ViewBarRange(int32_t serverStart, int32_t serverEnd, int32_t pos, int32_t client) {
    return {std::min(serverStart, pos), std::max(serverEnd, pos + client), client, pos};
}

bool ViewBarSetPos(ViewBar* bar, int32_t pos) {
    if (pos == bar->pos) return false;
    // The range grows to fit the new position and never shrinks here: position 800 with a page of
    // 300 raises a max of 1000 to 1100.
    if (pos + bar->page > bar->max) bar->max = pos + bar->page;
    if (pos < bar->min) bar->min = pos;
    bar->pos = pos;
    return true;
}

int32_t ViewWheelStep(int32_t delta, int32_t lines) {
    // MulDiv: the exact product over 64 bits, rounded half away from zero.
    const int64_t product = int64_t(delta) * 8 * lines;
    // Half the divisor is added to the magnitude, and the sign is put back afterwards, so steps up
    // and down round alike.
    const int64_t q = (std::llabs(product) + kViewWheelDelta / 2) / kViewWheelDelta;
    return int32_t(product < 0 ? -q : q);
}

// Moves the top-left corner only; right and bottom keep their values. The two directions have
// opposite signs: a positive step raises left but lowers top.
void ViewWheelApply(Rect16* window, int32_t step, bool horizontal) {
    if (horizontal) {
        window->left = NumClamp16(int64_t(window->left) + step);
    } else {
        window->top = NumClamp16(int64_t(window->top) - step);
    }
}

// The four functions look at different keys: a press at Alt, a move at both, a release and a right
// press at Shift alone.
uint8_t ViewModsPress(bool alt) {
    return alt ? kModAlt : 0;
}
uint8_t ViewModsMove(bool shift, bool alt) {
    if (alt) return shift ? kModShiftAlt : kModAlt;
    return shift ? kModShift : 0;
}
uint8_t ViewModsRelease(bool shift) {
    return shift ? kModShift : 0;
}
uint8_t ViewModsRight(bool shift) {
    return shift ? kModRightShift : kModRight;
}

void ViewCoreAttach(ViewCore* view, HWND window) {
    view->port.window = window;
    // The context is fetched once and held until ViewCoreDetach, so attaching again does not take
    // a second one.
    if (!view->port.windowDC) view->port.windowDC = GetDC(window);
    for (int slot = 0; slot < kLayerSlotCount; ++slot) {
        // The port points into the view's own layers, so the view must stay at the same address
        // while attached.
        view->port.layers[slot].layer = &view->layers[slot];
    }
}

void ViewCoreDetach(ViewCore* view) {
    for (DrawLayer& layer : view->layers) LayerFree(&layer);
    // The port's pointers are cleared along with the layers, so no later paint reaches freed ones.
    for (DrawPortLayer& slot : view->port.layers) slot.layer = nullptr;
    DrawPortFreeBackBuffer(&view->port);
    // ReleaseDC needs the window the context came from, so both fields are cleared only after it.
    if (view->port.windowDC) ReleaseDC(view->port.window, view->port.windowDC);
    view->port.windowDC = nullptr;
    view->port.window = nullptr;
}

// Without a window the rectangle is empty, which the callers treat as nothing to draw.
RECT ViewClientRect(const ViewCore* view) {
    RECT r{0, 0, 0, 0};
    if (view->port.window) GetClientRect(view->port.window, &r);
    return r;
}

// The scrolled client area with a tenth of its size added on each side, so short scrolls stay
// within the layers. A width of 1000 at scroll 200 covers 100 to 1300. Clamping keeps the sums
// from wrapping in 16 bits.
Rect16 ViewLayerArea(const RECT& client, const ViewGeom& g) {
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    return {NumClamp16(int64_t(client.left) + g.scrollX - w / 10),
            NumClamp16(int64_t(client.top) + g.scrollY - h / 10),
            NumClamp16(int64_t(client.right) + g.scrollX + w / 10),
            NumClamp16(int64_t(client.bottom) + g.scrollY + h / 10)};
}

void ViewApplyScrollOrigin(ViewCore* view) {
    DrawPort& port = view->port;
    const ViewGeom& g = view->geom;
    port.scrollOrigin.x = NumClamp16(g.scrollX);
    port.scrollOrigin.y = NumClamp16(g.scrollY);
    // With the origin at minus the scroll, the logical point (scrollX, scrollY) falls on the
    // client's top-left pixel, so drawing code can use scrolled coordinates directly.
    if (port.windowDC) SetViewportOrgEx(port.windowDC, -g.scrollX, -g.scrollY, nullptr);
    if (port.backDC) SetViewportOrgEx(port.backDC, -g.scrollX, -g.scrollY, nullptr);
    // Lines are clipped to the client area grown by its own size on every side.
    const RECT client = ViewClientRect(view);
    const int32_t cw = client.right - client.left, ch = client.bottom - client.top;
    // A client 800 wide at scroll 100 gives -700 to 1700.
    port.clipRect = RECT{g.scrollX - cw, g.scrollY - ch, g.scrollX + 2 * cw, g.scrollY + 2 * ch};
}

// Call it after a change of size or scroll. The layers are fitted each time, but the back buffer
// is rebuilt only when the client rectangle differs from the one it was made for.
void ViewEnsureBackBuffer(ViewCore* view) {
    DrawPort& port = view->port;
    const RECT client = ViewClientRect(view);
    view->layerArea = ViewLayerArea(client, view->geom);
    ViewApplyScrollOrigin(view);
    for (DrawLayer& layer : view->layers) LayerEnsureCovers(&view->layerArea, &layer);
    const RECT& was = port.bufferRect;
    if (port.backDC && (was.left != client.left || was.top != client.top ||
                        was.right != client.right || was.bottom != client.bottom)) {
        DrawPortFreeBackBuffer(&port);
    }
    if (port.backDC || !port.windowDC) return;
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    // A client area without width or height, as in a minimised window, gets no buffer, and
    // painting then goes to the window's own context.
    if (w <= 0 || h <= 0) return;
    port.backDC = CreateCompatibleDC(port.windowDC);
    if (!port.backDC) return;
    HBITMAP bitmap = CreateCompatibleBitmap(port.windowDC, w, h);
    if (!bitmap) {
        DeleteDC(port.backDC);
        // Cleared so that later calls fall back on the window's context and the next call here
        // tries again.
        port.backDC = nullptr;
        return;
    }
    // SelectObject returns the bitmap that was selected before. It is kept because the new bitmap
    // must be deselected before it can be deleted.
    port.backBitmap = static_cast<HBITMAP>(SelectObject(port.backDC, bitmap));
    port.bufferRect = client;
    // A new context starts with its origin at zero, so the scroll origin set above has to be
    // applied to it as well.
    ViewApplyScrollOrigin(view);
}

void ViewScrollBy(ViewCore* view, SketchRecord* front, int32_t dx, int32_t dy, bool primary) {
    if (dx == 0 && dy == 0) return;
    DrawPort& port = view->port;
    // With a back buffer the pixels move there, and the window gets them through the invalidation
    // at the end.
    HDC dc = port.backDC ? port.backDC : port.windowDC;
    const RECT client = ViewClientRect(view);
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    // The pixels move within their own context, in its logical units before the origin changes.
    if (dc && w > 0 && h > 0) {
        const int32_t x = view->geom.scrollX + client.left, y = view->geom.scrollY + client.top;
        BitBlt(dc, x + dx, y + dy, w, h, dc, x, y, SRCCOPY);
    }
    // The contents move by dx, so the scroll position goes the other way: moving the picture 10
    // pixels right takes 10 off scrollX.
    view->geom.scrollX = NumClamp32(int64_t(view->geom.scrollX) - dx);
    view->geom.scrollY = NumClamp32(int64_t(view->geom.scrollY) - dy);
    ViewApplyScrollOrigin(view);
    // Only the primary view records its visible area in the sketch; other views of it scroll
    // without touching it.
    if (primary && front) front->window = ViewRectToSketch(view->geom, client);
    if (dc) {
        // The layers move with the view (ViewPaintScroll), and so does the area they cover.
        Rect16Offset(&view->layerArea, -dx, -dy);
        // The port's drawing context is set only for this call, so nothing keeps drawing through
        // it afterwards.
        port.dc = dc;
        ViewPaintScroll(&port, front, dx, dy);
        port.dc = nullptr;
    }
    // The whole client area is shown again, since every pixel in it has moved.
    if (view->invalidate && w > 0 && h > 0) view->invalidate(view, client);
}

int ViewCorePaintBands = 0;

// Paints the visible part of the dirty rectangle and returns it in sketch units. The dirty
// rectangle is emptied in every case, so parts outside the client are dropped and must be marked
// again when they scroll into view.
Rect16 ViewRedraw(ViewCore* view, SketchRecord* front) {
    DrawPort& port = view->port;
    Rect16 r = view->dirty;
    const Rect16 client = ViewRectToSketch(view->geom, ViewClientRect(view));
    if (!front || !Rect16Intersect(&client, &r)) {
        Rect16SetEmpty(&view->dirty);
        // The 16-bit extremes the wrong way round, left 32767 and right -32768, make a rectangle
        // that holds no point.
        return Rect16{0x7FFF, 0x7FFF, int16_t(0x8000), int16_t(0x8000)};
    }
    port.visibleRect = RECT{r.left, r.top, r.right, r.bottom};
    // The layers grow to the drawn rectangle's own size on every side when it leaves them.
    if (!Rect16Contains(&view->layerArea, &r)) {
        const int w = r.right - r.left, h = r.bottom - r.top;
        // A drawn rectangle from 100 to 300 makes the layers cover -100 to 500.
        view->layerArea = {NumClamp16(int64_t(r.left) - w), NumClamp16(int64_t(r.top) - h),
                           NumClamp16(int64_t(r.right) + w), NumClamp16(int64_t(r.bottom) + h)};
        for (DrawLayer& layer : view->layers) LayerEnsureCovers(&view->layerArea, &layer);
    }
    port.dc = port.backDC ? port.backDC : port.windowDC;
    ViewPaintRoadIn(&port, front, &r, ViewCorePaintBands);
    Rect16SetEmpty(&view->dirty);
    ++view->redraws;
    // Kept in client pixels, unlike the returned rectangle, which is in sketch units.
    view->redrawn = ViewSketchRectToDevice(view->geom, r);
    return r;
}

void ViewCountCopy(ViewCore* view, const RECT& box) {
    ++view->copies;
    RECT& c = view->copied;
    // The first box replaces an empty record; joining the two would stretch the result to the
    // empty one's corner.
    if (c.right <= c.left || c.bottom <= c.top) {
        c = box;
        return;
    }
    c = RECT{std::min(c.left, box.left), std::min(c.top, box.top), std::max(c.right, box.right),
             std::max(c.bottom, box.bottom)};
}

static void invalidateDevice(ViewCore* view, const Rect16& sketchRect) {
    RECT d = ViewSketchRectToDevice(view->geom, sketchRect);
    const RECT c = ViewClientRect(view);
    d.left = std::max(d.left, c.left);
    d.top = std::max(d.top, c.top);
    d.right = std::min(d.right, c.right);
    d.bottom = std::min(d.bottom, c.bottom);
    // Nothing is sent for a part that lies wholly outside the client area.
    if (d.left < d.right && d.top < d.bottom && view->invalidate) view->invalidate(view, d);
}

bool ViewUpdateNow(ViewCore* view, SketchRecord* front, int tolerance, bool now) {
    // The updating flag stops a nested call, which could arise if the invalidate callback led back
    // here.
    if (view->updating || !front || Rect16IsEmpty(&front->updateRect)) return false;
    view->updating = true;
    Rect16 area = front->updateRect;
    ViewUpdateGrow(&area, ViewUpdateMargin(tolerance));
    const Rect16 client = ViewRectToSketch(view->geom, ViewClientRect(view));
    bool invalidated = false;
    if (Rect16Intersect(&client, &area)) {
        invalidateDevice(view, area);
        // Without now the area just waits in the dirty rectangle, joined with earlier ones, for a
        // later ViewRedraw. The sketch's own updateRect is read but not cleared here.
        Rect16Union(&view->dirty, &area);
        invalidated = true;
        if (now) ViewRedraw(view, front);
    }
    view->updating = false;
    return invalidated;
}

void ViewInvalidateAll(ViewCore* view, SketchRecord* front) {
    const Rect16 client = ViewRectToSketch(view->geom, ViewClientRect(view));
    if (front) {
        SketchRecord* previous = nullptr;
        // SketchUnionUpdateRect takes no sketch and works on the current one, so front is made
        // current for the call and the previous one is put back.
        SketchSetCurrent(front, &previous);
        SketchUnionUpdateRect(&client);
        SketchSetCurrent(previous, nullptr);
    }
    Rect16Union(&view->dirty, &client);
    invalidateDevice(view, client);
}

void ViewFadeStep(ViewCore* view, SketchRecord* front) {
    // A step that reports no change needs no repaint.
    if (!ViewPaintFadeStep(&view->port, front)) return;
    const RECT c = ViewClientRect(view);
    if (view->invalidate && c.right > c.left && c.bottom > c.top) view->invalidate(view, c);
}

// Keeps the click that activates the window from acting on the sketch. The guard holds back the
// drag and the release; swallow also eats the press when it falls on this view.
void ClickGuardActivated(ClickGuard* g, bool buttonDown, bool overOwnView) {
    if (!buttonDown) return;
    g->guard = true;
    if (overOwnView) g->swallow = true;
}

void ClickGuardMenuClosed(ClickGuard* g) {
    // Swallow stays unset, so the next press counts and clears the guard; until then held-button
    // moves and a stray release are ignored.
    g->guard = true;
}

bool ClickGuardPress(ClickGuard* g) {
    if (g->swallow) {
        g->swallow = false;
        // The guard stays set, so the rest of this click is ignored too: its moves fail in
        // ClickGuardMove, and its release clears both flags and lets the next click through.
        return false;
    }
    g->guard = false;
    return true;
}

bool ClickGuardMove(const ClickGuard* g, bool buttonDown) {
    // Moves without a button pass even under the guard, so hovering goes on working.
    return !(g->guard && buttonDown);
}

bool ClickGuardRelease(ClickGuard* g) {
    if (!g->guard) return true;
    g->guard = false;
    g->swallow = false;
    return false;
}

namespace {

std::u16string lower(std::u16string s) {
    // Only the ASCII capitals are changed, which is enough for comparing an extension.
    for (char16_t& c : s) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return s;
}

// A name that some image codec reads.
bool isImageName(const std::u16string& name) {
    return PixBufHasEncoderFor(name.c_str()) != 0;
}

}  // namespace

// Answers 1 for a picture file, 2 for a link to one and 0 for anything else. With a codec for
// .png, "a/b.png" gives 1 and "b.png.URL" gives 2, because the link's extension is cut off before
// the rest is tested.
int ViewClassifyDroppedName(const std::u16string& name) {
    const size_t slash = name.find_last_of(u"/\\");
    const std::u16string leaf = slash == std::u16string::npos ? name : name.substr(slash + 1);
    const size_t dot = leaf.rfind(u'.');
    if (dot != std::u16string::npos && lower(leaf.substr(dot)) == u".url") {
        return isImageName(leaf.substr(0, dot)) ? 2 : 0;
    }
    return isImageName(leaf) ? 1 : 0;
}

int ViewCountDroppedPictures(const DropOffer& offer) {
    int n = 0;
    for (const std::u16string& f : offer.files) {
        if (ViewClassifyDroppedName(f) == 1) ++n;
    }
    // Files outrank bitmap data: three picture files offered together with a bitmap count as
    // three, not four.
    if (n > 0) return n;
    // The program's own PNG format counts as one picture, as pasting the same data reads it.
    return offer.dib || offer.programPng ? 1 : 0;
}

// Hands each picture to action and returns how many were given. Image data is tried only when no
// file could be read, so one drop never yields the same picture from both sources.
int ViewReadPictures(const DropOffer& offer, int keepSize,
                     const std::function<bool(PictureHandle)>& action) {
    int given = 0;
    for (const std::u16string& f : offer.files) {
        if (ViewClassifyDroppedName(f) != 1) continue;
        PictureHandle picture = PixBufFromImageFile(f.c_str(), keepSize);
        // An unreadable file is passed over without being counted.
        if (!picture) continue;
        ++given;
        // A false from action stops the reading; the picture just given is included in the count.
        if (!action(picture)) return given;
    }
    if (given) return given;
    // The first data that can be read wins, the program's own format before plain PNG.
    for (const std::vector<uint8_t>* bytes : {&offer.programPngBytes, &offer.pngBytes}) {
        if (PictureHandle picture = PixBufFromBytes(bytes->data(), bytes->size(), keepSize)) {
            action(picture);
            return 1;
        }
    }
    return 0;
}

bool ViewDropPictures(const DropOffer& offer, Point16 at, bool shift, bool alt) {
    bool placed = false;
    const int key = shift ? 0 : 1;
    ViewReadPictures(offer, alt ? 1 : 0, [&](PictureHandle picture) {
        // Once one picture has been placed, the later ones no longer look for a picture to
        // replace. Until then each picture replaces the one under the point or, if there is none,
        // is loaded there; a failure lets the next picture try the same.
        if (placed) {
            PicLoadImageFromSource(key, at, picture, 2);
        } else if (GObj* hit = nullptr, *under = nullptr; PicFindUnderPoint(&at, &hit, &under)) {
            placed = PicReplaceImage(key, under, picture) != 0;
        } else {
            placed = PicLoadImageFromSource(key, at, picture, 0) != 0;
        }
        // Reading goes on even after a failed placement, so one bad picture does not end the drop.
        return true;
    });
    return placed;
}

bool ViewDropAccepted(bool hover, bool trackedIsFront, int kind, bool targetAtPoint) {
    return hover && trackedIsFront && kind > 0 && targetAtPoint;
}
