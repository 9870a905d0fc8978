// The paint pass of a sketch view: the bracket around the kernel's redraw pass (background fill,
// clip, graphics over the back buffer and over each layer), the composition of the layers at fixed
// planes, the drawing of traced objects into a layer, scrolling, clearing and the fade interval,
// and the refresh that the kernel calls after changes. The view's paint road, which runs the
// bracket in one band or in several, is viewpaintroad.h.
//
// Layer slots: 0 takes the traces of plane 1 (interiors), 1 the traces of every other plane, 2 the
// ink strokes. Fading and clearing touch the trace slots 0 and 1 only: the ink slot holds the
// stroke being drawn, which becomes a picture when the stroke ends. Within one paint layerIndex
// runs 0 ... 3 and each slot is composed at most once; layer graphics exist only between
// ViewPaintBegin and ViewPaintEnd. Every GDI object a routine here makes is deleted before it
// returns. User-interface thread only, except on a band's own port, which a worker of a banded
// paint opens, draws and closes through the same routines.
#pragma once

#include <cstdint>

struct DrawPort;
struct GObj;
struct Rect16;
struct SketchRecord;

inline constexpr int kLayerSlotCount = 3;
inline constexpr int kLayerSlotInk = 2;
inline constexpr int kTraceSlotCount = 2;           // slots 0 and 1 hold traces
inline constexpr int kFadeStepsAfterTrace = 40;     // fading steps before the layers are cleared
inline constexpr double kTraceFadeFactor = 0.9375;  // one fading step: 15/16
inline constexpr uint8_t kObjFlagsTrace = 0x80;     // an object drawn as a trace: no highlight

// Opens a paint on the port. With a context (dc, as the view has set it): a given clipRect
// becomes the context's clip region; fillRect, or without it the port's bufferRect, is filled
// with the background. Then the main graphics is made on that context, layerIndex becomes 0,
// every layer that has a bitmap gets a graphics in sketch coordinates, and the main graphics
// becomes current (mode 2). Without a main graphics the port stays in mode 0.
void ViewPaintBegin(const Rect16* fillRect, const Rect16* clipRect, DrawPort* port);
// Closes the paint: frees the main graphics (giving back a taken context) and the layer
// graphics, removes the clip region from the context that ViewPaintBegin clipped, and leaves the
// port with no graphics, no context and mode 0.
void ViewPaintEnd(DrawPort* port);
// ViewPaintBegin clipped to clipRect without the background fill.
void ViewPaintBeginClipped(const Rect16* clipRect, DrawPort* port);
// Between ViewPaintBegin and ViewPaintEnd: fills rect with the port's background on the context
// the paint was opened on, whatever the port's mode. Nothing when the paint has no context.
void ViewPaintFill(DrawPort* port, const Rect16& rect);
// Before the first object of a plane: while layers are pending and the current sketch's traced
// area is not empty, composes the layers up to slot 0 (planes 0 and 1) or slot 1 (the others).
void ViewPaintIfDirty(DrawPort* port, int plane);
// The last slot ViewPaintIfDirty composes for the plane on a port whose next layer to compose is
// layerIndex, with the current sketch's traced area as it is now: -1 when nothing is due.
int ViewPaintDueSlot(int layerIndex, int plane);
// Composes every slot from layerIndex to lastSlot that has a layer, in order, into the current
// graphics, clipped to visibleRect (while printing: whole, at the print scale about the page
// origin); layerIndex ends one past lastSlot. The port's mode is the same afterwards.
void ViewPaintLayers(DrawPort* port, int lastSlot);
// ViewPaintLayers up to the ink slot.
void ViewPaintAllLayers(DrawPort* port);
// The slot a trace of the plane goes into: the highest of {0} (plane 1) or {1, 0} (other planes)
// whose layer graphics exists in this paint; -1 when none does.
int DrawPortTopLayer(const DrawPort* port, int plane);
// Draws a traced object into its layer through its class's draw slot, as a trace (flags 0x80;
// its colour and flags are restored afterwards), sets fadeStepsLeft to 40, adds rect to the
// layer's dirty rectangle and leaves in rect the part of it inside the layer's extent (or the
// empty rectangle). Without layer graphics for the plane nothing happens and rect is untouched.
void ViewPaintObjectToLayer(GObj* obj, DrawPort* port, int plane, Rect16* rect);
// Clears the trace layers to transparent with empty dirty rectangles; fadeStepsLeft becomes 0.
void ViewPaintClearLayers(DrawPort* port);
// After the view's pixels moved by (dx, dy): with the sketch current, moves the layers the other
// way, fills the strips that came into view with the sketch's background, adds them to the
// update rectangle and refreshes the views (after each strip when scrolling diagonally by less
// than half the client area, else once). Nothing without a context or with dx = dy = 0.
void ViewPaintScroll(DrawPort* port, SketchRecord* sketch, int dx, int dy);
// With a current sketch, not printing, and a non-empty update rectangle: redraws every view of
// the sketch's document now; with clear, the update rectangle is emptied afterwards.
void ViewPaintRefresh(int clear);
// Calls of ViewPaintRefresh since the start that went on to redraw the views (the others return
// at once).
extern uint32_t ViewPaintRefreshRedraws;
// Brings the sketch's views up to date; 0 when the sketch has no view, else 1.
int ViewPaintRedrawSketch(SketchRecord* sketch);
// Ticks of 33 ms between fading steps: (17 - s) / 2 for the current sketch's trace-fade setting
// s (0 without a current sketch), at least 1.
int ViewPaintFadeInterval();
// One fading step of a view's trace layers with sketch current: nothing (false) while the sketch
// has no traced area; else the port's steps count down, each trace layer clears (at 0 or below) or
// fades by kTraceFadeFactor, and its whole rectangle joins the update rectangle. The ink layer is
// left alone. True when a step ran.
bool ViewPaintFadeStep(DrawPort* port, SketchRecord* sketch);
// Pixels an update-now pass adds around the update rectangle, beside the hit tolerance, at least.
inline constexpr int kViewUpdateGrowth = 7;
// What an update-now pass adds around the update rectangle: the hit tolerance plus the larger of
// kViewUpdateGrowth and the pen reach, and one pixel more. Object bounds leave out what the pen
// draws around them (a point's bounds are its pixel, its selection ring reaches StylePenReach at
// the largest style), and a point is drawn at its unrounded place, antialiased: without the reach
// the ring's outer pixels stay behind where a dragged point was.
int ViewUpdateMargin(int tolerance);
// The area an update-now pass repaints: the update rectangle grown by grow pixels on each side; a
// left or top edge at -30000 or below and a right or bottom edge at 30000 or above stays put.
void ViewUpdateGrow(Rect16* rect, int grow);
// Unless the background is white, fills visibleRect with it in GDI mode (printing and export,
// where nothing pre-fills the target).
void ViewPaintBackground(DrawPort* port);
