// The sketch view without the toolkit: coordinate conversions between window pixels and 16-bit
// sketch coordinates, scroll arithmetic, the mouse modifier byte, and the view record with its
// drawing port, back buffer, layers and dirty rectangle, painted through the engine's paint road.
// The toolkit's canvas owns one record, forwards its events here and only copies pixels.
//
// Invariant: the back buffer, when there is one, is a compatible bitmap of exactly the client size
// remembered in port.bufferRect; the layers always cover the layer area of the last
// ViewEnsureBackBuffer. Every kernel call is made with the view's front sketch current and the
// previous current sketch restored afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw/drawport.h"
#include "draw/layer.h"
#include "draw/pixbuf.h"
#include "kernel/rect16.h"
#include "plat/win_types.h"
#include "tools/track.h"

struct InkRecord;
struct SketchRecord;

// ---- conversions

// Where the client area stands: scroll position in device pixels and the zoom per axis.
struct ViewGeom {
    int32_t scrollX = 0, scrollY = 0;  // device pixels of the top-left client corner
    double zoomX = 1.0, zoomY = 1.0;   // device pixels per sketch unit
};

// A device point (client pixels) to sketch coordinates: (scroll + device) / zoom per axis, taken
// as floor(v + 0.5) and clamped to +-30000.
Point16 ViewPointToSketch(const ViewGeom& g, int32_t x, int32_t y);
// The same rule for each edge of a device rectangle.
Rect16 ViewRectToSketch(const ViewGeom& g, const RECT& r);
// A sketch point to device pixels: sketch * zoom - scroll, rounded and clamped alike.
POINT ViewSketchToPoint(const ViewGeom& g, Point16 p);
// The same rule for each edge of a sketch rectangle.
RECT ViewSketchRectToDevice(const ViewGeom& g, const Rect16& r);

// ---- scrolling

// One scroll bar: its range, page and position, in device pixels.
struct ViewBar {
    int32_t min = 0, max = 0, page = 0, pos = 0;
};

enum class ViewBarAction {
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    Track,
    Top,
    Bottom,
    EndScroll,
    ThumbPosition
};

inline constexpr int kViewLineStep = 8;      // pixels of one line of a scroll bar
inline constexpr int kViewWheelLines = 3;    // wheel lines when the setting cannot be read
inline constexpr int kViewWheelDelta = 120;  // one notch

// The position a scroll-bar action leads to; track is the thumb position of Track.
int32_t ViewBarTarget(const ViewBar& bar, ViewBarAction action, int32_t track);
// The range of an axis: from min(server start, position) to max(server end, position + client),
// page = client.
ViewBar ViewBarRange(int32_t serverStart, int32_t serverEnd, int32_t pos, int32_t client);
// Sets the position; when it changes the range grows to include it (the maximum to position +
// page, the minimum down to the position). True when the position changed.
bool ViewBarSetPos(ViewBar* bar, int32_t pos);
// Pixels one wheel event moves: delta * 8 * lines / 120, rounded as MulDiv does, through 64 bits.
int32_t ViewWheelStep(int32_t delta, int32_t lines);
// Applies a wheel step to the sketch's window: a vertical wheel moves the top edge up by the step,
// a horizontal one the left edge right.
void ViewWheelApply(Rect16* window, int32_t step, bool horizontal);

// ---- mouse modifiers

// kModShift, kModAlt and kModRight are the tracking code's bits (tools/track.h).
inline constexpr uint8_t kModShiftAlt = kModShift | kModAlt;
inline constexpr uint8_t kModRightShift = kModRight | kModShift;

// The modifier byte of a left press: Alt alone counts (the press sequence adds Shift).
uint8_t ViewModsPress(bool alt);
// Of a move: Shift, Alt or both.
uint8_t ViewModsMove(bool shift, bool alt);
// Of a left release or a double click: Shift only.
uint8_t ViewModsRelease(bool shift);
// Of a right press.
uint8_t ViewModsRight(bool shift);

// ---- the guarded click
// When a document becomes active with the primary button down, or a menu has just closed, the
// press that caused it is not a click in the sketch: moves with the button down are ignored and
// the release only clears the guard.

struct ClickGuard {
    bool guard = false;    // ignore moves with the button down; the release is a move
    bool swallow = false;  // the next press is dropped
};
// Activation of the document; overOwnView: the pointer is over one of its sketch views.
void ClickGuardActivated(ClickGuard* g, bool buttonDown, bool overOwnView);
// A menu closed.
void ClickGuardMenuClosed(ClickGuard* g);
// A left press: false when it is swallowed; a guard set before it is cleared.
bool ClickGuardPress(ClickGuard* g);
// A move: false while guarded with the button down.
bool ClickGuardMove(const ClickGuard* g, bool buttonDown);
// A left release: false when guarded (both flags clear and the release acts as a move).
bool ClickGuardRelease(ClickGuard* g);

// ---- drops

// Picture source kind of a dropped name: 0 none, 1 a picture file, 2 an internet shortcut
// (".url", any case) whose name without it is a picture file's.
int ViewClassifyDroppedName(const std::u16string& name);
// What a drag offers.
struct DropOffer {
    std::vector<std::u16string> files;     // dropped file names
    bool dib = false;                      // a device-independent bitmap
    bool programPng = false;               // the program's own PNG picture format
    std::vector<uint8_t> pngBytes;         // the offered picture's bytes ("image/png"), if read
    std::vector<uint8_t> programPngBytes;  // the program's own PNG format's bytes, if read
};
// The pictures a drag carries: the image files among its files; else 1 for a bitmap or the
// program's PNG format; else 0.
int ViewCountDroppedPictures(const DropOffer& offer);
// Reads the pictures a drag carries, in this order, the first source that gives a picture ending
// the search: the files whose names match an image codec (each loaded, until the action returns
// false), the program's own PNG format, the offered picture's bytes. keepSize is handed to every
// loader (off: pictures are rescaled by their resolution). The action takes over each picture.
// Returns the number of pictures handed to it.
int ViewReadPictures(const DropOffer& offer, int keepSize,
                     const std::function<bool(PictureHandle)>& action);
// The drop action in the current sketch: until one is placed, a picture replaces the pixels of the
// picture under the drop point, else becomes a new picture centred there; every later one becomes
// a new picture at the default place (placement 2). The transparent colour is keyed out unless
// Shift is held; Alt keeps the pictures' pixel size. Reading never stops early. True when a
// picture was placed.
bool ViewDropPictures(const DropOffer& offer, Point16 at, bool shift, bool alt);
// Whether a drop is taken: hover began, the tracked sketch is the front sketch, the drag carries
// pictures and the drop point has a target.
bool ViewDropAccepted(bool hover, bool trackedIsFront, int kind, bool targetAtPoint);

// ---- the view record

struct ViewCore;
// Told each device rectangle the view invalidates (already clipped to the client area).
using ViewInvalidateFn = void (*)(ViewCore* view, const RECT& rect);

struct ViewCore {
    DrawPort port{};           // window, contexts, back buffer, layer slots, colours
    DrawLayer layers[3] = {};  // slots 0, 1 traces, 2 ink; owned
    ViewGeom geom;             // scroll position and zoom
    Rect16 dirty{0x7FFF, 0x7FFF, int16_t(0x8000), int16_t(0x8000)};  // sketch coordinates
    Rect16 layerArea{0, 0, 0, 0};  // what the layers cover: client + scroll + tenths
    bool initialised = false;      // set at the end of the first update
    bool inPaint = false;          // the toolkit's paint handler runs
    bool updating = false;         // re-entry guard of ViewUpdateNow
    ViewInvalidateFn invalidate = nullptr;
    void* owner = nullptr;     // the toolkit's view
    float penX = 0, penY = 0;  // device position of the pen's (or the pointer's) last point
    float penPressure = 0;     // its pressure, 0 ... 0.5; 0 when none
    InkRecord* ink = nullptr;  // the pen's packets, on a display with a tablet; the glue's
    // What the view did, read by tests and measurements: paints of the dirty rectangle through
    // the engine and the device box of the last one; copies of the back buffer to the screen and
    // the union of their device boxes since copied was last emptied.
    uint32_t redraws = 0;
    RECT redrawn{0, 0, 0, 0};
    uint32_t copies = 0;
    RECT copied{0, 0, 0, 0};
};

// Takes the window's context into the port (kept for the view's life) and points the port's layer
// slots at the record's layers. The window must be registered with the platform layer.
void ViewCoreAttach(ViewCore* view, HWND window);
// Frees the back buffer, the layers and the window context.
void ViewCoreDetach(ViewCore* view);
// The client rectangle of the view's window (device pixels), empty without a window.
RECT ViewClientRect(const ViewCore* view);
// The layer area: the client rectangle moved by the scroll position and grown on each side by a
// tenth of its width and height (truncated).
Rect16 ViewLayerArea(const RECT& client, const ViewGeom& g);
// Puts the scroll position into the port: its origin, the viewport origin (minus the position)
// of the window context and of the back buffer, and the line-clipping rectangle (the client area
// grown by its own size on every side, in logical pixels).
void ViewApplyScrollOrigin(ViewCore* view);
// Grows the layers to the layer area, keeping their pixels; remakes the back buffer when the
// client size changed (with the scroll origin). Without a bitmap the view paints straight into
// the window.
void ViewEnsureBackBuffer(ViewCore* view);
// The paint road: the dirty rectangle cut to the client area is drawn into the back buffer (or the
// window) through the engine with the front sketch current; the dirty rectangle is then empty.
// Returns the rectangle drawn (empty when nothing was). A large enough rectangle is drawn in
// ViewCorePaintBands bands on the worker pool (0, the default: as many as the work asks, see
// ViewPaintRoadIn).
Rect16 ViewRedraw(ViewCore* view, SketchRecord* front);
extern int ViewCorePaintBands;
// Scrolls the view's pixels by (dx, dy) (positive: the picture moves right and down, the scroll
// position goes back by as much): the back buffer's pixels (the window's without one) move, the
// scroll origin follows, a primary view's front sketch takes the new client area as its window
// rectangle, the layers move with the view and only the uncovered strips are filled and redrawn
// (through the engine's refresh of the front sketch's update rectangle); the whole client is
// then invalidated for its copy from the back buffer. Nothing for (0, 0).
void ViewScrollBy(ViewCore* view, SketchRecord* front, int32_t dx, int32_t dy, bool primary);
// Update now: the front sketch's update rectangle grown by ViewUpdateMargin (tolerance) and cut to
// the client area is invalidated and joins the dirty rectangle; with now, the view redraws at once.
// Guarded against re-entry. True when something was invalidated.
bool ViewUpdateNow(ViewCore* view, SketchRecord* front, int tolerance, bool now);
// Counts a copy of the device box box from the back buffer to the screen (copies, copied).
void ViewCountCopy(ViewCore* view, const RECT& box);
// Adds the whole client area to the front sketch's update rectangle and the dirty rectangle and
// invalidates it (a resize or a colour change).
void ViewInvalidateAll(ViewCore* view, SketchRecord* front);
// One fading step of the trace layers: nothing while the front sketch has no traced area; else
// the steps count down, the trace layers clear (at 0 or below) or fade, and their rectangles join
// the update rectangle; the whole view is invalidated. The ink layer is left alone.
void ViewFadeStep(ViewCore* view, SketchRecord* front);
