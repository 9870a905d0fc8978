// The drawing port: the record every renderer draws on, its GDI+ holder, the mode protocol, the
// mode guards, borrowing a port for code that has none, GDI+ start-up and shut-down, and the
// colours a view's port takes from its sketch.
//
// Mode protocol: 0 no graphics attached, 1 GDI on the context taken from the port's graphics,
// 2 GDI+. Mode 1 implies `dc` is the context taken from `graphics`; mode 2 implies `dc` is null;
// a taken context is given back before its graphics is deleted or drawn on with GDI+. Every
// routine that switches the mode switches back before it returns. User-interface thread only.
#pragma once

#include <cstdint>

#include "plat/gdiplus.h"
#include "plat/win_types.h"

struct DrawLayer;
struct ShapeCache;
struct SketchRecord;

// A GDI+ graphics and the last failure of a call on it. Every GDI+ call made on a holder stores a
// non-Ok status here and is otherwise ignored: drawing goes on, the call's effect is missing.
// Allocated with GdipAlloc.
struct GfxGraphics {
    GpGraphics* native;   // the graphics, owned
    GpStatus lastStatus;  // Ok, or the status of the last failed call
};

// A port's GDI+ graphics with its source and taken device contexts; owned by its creator.
struct PortGraphics {
    HDC sourceDC;           // the context the graphics was created on; null when wrapped
    GfxGraphics* graphics;  // the holder, null in an empty holder
    HDC takenDC;            // the context taken with GdipGetDC, null when none
};

// One off-screen layer of a view and the graphics over its bitmap during a paint pass.
struct DrawPortLayer {
    DrawLayer* layer;        // owned by the view
    PortGraphics* graphics;  // exists only during a paint pass
};

struct DrawPort {
    HWND window;                 // the owning view's window; null on a bare context
    int32_t mode;                // 0 none, 1 GDI on a context taken from graphics, 2 GDI+
    HDC dc;                      // mode 1: the taken context; 2: null; 0: the owner's context
    PortGraphics* graphics;      // the current holder; null in mode 0
    HDC windowDC;                // the window's own context; source of temporary graphics
    HDC backDC;                  // memory context of the view's back buffer
    HBITMAP backBitmap;          // selected out of backDC while the back buffer is in
    DrawPortLayer layers[3];     // the view's layers and their paint-pass graphics
    int32_t layerIndex;          // the next layer to compose, 0 ... 3
    PortGraphics* mainGraphics;  // the paint pass's graphics over the back buffer
    struct {
        int16_t x, y;  // sketch position of the client area's top-left corner
    } scrollOrigin;
    RECT clipRect;              // lines are clipped to it, logical pixels
    RECT bufferRect;            // the client rectangle the back buffer was made for
    RECT visibleRect;           // the rectangle being drawn, logical pixels
    COLORREF background;        // the sketch background
    COLORREF contrast;          // black, or white on dark backgrounds
    COLORREF selection;         // selected objects
    COLORREF highlight;         // the sketch's highlight colour
    COLORREF blendedHighlight;  // fill of selected text runs
    int32_t fadeStepsLeft;      // fading steps left for the view's layers
    struct {
        int32_t step, countdown, count;  // every-n-th-instance counters of renderers
    } everyNth;
    int32_t savedBkMode;  // background mode saved by text drawing
    ShapeCache* shapes;   // pens and brushes kept for the paint pass, owned by it; null outside one
    const struct PaintPlan* drawPlan;  // during a draw slot of the pass's replay: what the cull
                                       // worked out for the object (owned by the paint list)
};

// A mode guard, on the caller's stack or, where a renderer keeps it in a heap record, allocated
// with KernelAlloc.
struct DrawPortModeGuard {
    DrawPort* port;    // the guarded port
    int32_t previous;  // the mode to go back to; after the end, the mode it left
};

// ---- GDI+ start-up
// -------------------------------------------------------------------------------

// Starts GDI+ once (version 1, background thread suppressed, external codecs allowed) and installs
// the notification hook. Returns whether GDI+ is started; a failure leaves it not started.
bool GfxStartup();
// When started: removes the notification hook and shuts GDI+ down. Otherwise nothing.
void GfxShutdown();

// ---- graphics holders
// ------------------------------------------------------------------------------

// Stores a non-Ok status as the holder's last status and returns the status unchanged.
GpStatus GfxKeepStatus(GfxGraphics* holder, GpStatus status);

// A holder for a new GDI+ graphics on hdc (page unit pixel, smoothing high quality), hdc recorded
// as its source. Null when the graphics or the holder cannot be made.
PortGraphics* PortGraphicsCreate(HDC hdc);
// A holder taking over an existing graphics (set to page unit pixel and smoothing high quality).
// Null when memory runs out; the graphics is then deleted.
PortGraphics* PortGraphicsWrap(GpGraphics* graphics);
// A holder with all three fields null; null when memory runs out.
PortGraphics* PortGraphicsEmpty();
// Gives back the taken context, deletes the graphics and frees the holder. Null is ignored.
void PortGraphicsFree(PortGraphics* holder);
// Deletes a bare GDI+ graphics holder and its graphics. Null is ignored.
void GfxGraphicsDelete(GfxGraphics* graphics);

// Wraps graphics in a new holder and makes it current: dc = its taken context (none), mode 2,
// layerIndex 0. Nothing changes when no holder can be made.
void DrawPortAttachGraphics(DrawPort* port, GpGraphics* graphics);
// Makes holder current: dc = its taken context, mode 1 when there is one, else 2.
void DrawPortSetGraphicsFrom(DrawPort* port, PortGraphics* holder);
// Frees the current holder (giving back a taken context first); then graphics and dc are null and
// the mode is 0.
void DrawPortFreeGraphics(DrawPort* port);

// ---- modes
// ---------------------------------------------------------------------------------------

// Switches the port to mode and returns the previous mode. Nothing happens when the port is in
// mode already, or when it has no graphics (there is nothing to take a context from or give one
// back to). Switching to 1 takes a context from the graphics into dc; to any other mode gives the
// taken context back and sets dc null.
int DrawPortSetMode(int mode, DrawPort* port);
// Fills the guard with {port, current mode} and switches to mode 1 when the port is not in it.
void DrawPortTakeDC(DrawPort* port, DrawPortModeGuard* guard);
// Puts the guarded port back in the guard's mode; the mode it left goes into the guard.
void DrawPortRestoreMode(DrawPortModeGuard* guard);
// The same as DrawPortRestoreMode.
void GfxModeGuardEnd(DrawPortModeGuard* guard);
// Ends a heap guard (KernelAlloc) and frees it. Null is ignored.
void DrawPortGuardFree(DrawPortModeGuard* guard);
// Ends and frees the guard held in *slot unless it is guard itself, then stores guard.
void DrawPortGuardReplace(DrawPortModeGuard** slot, DrawPortModeGuard* guard);
// True while an object is drawn into a layer: the port has a current and a main graphics and they
// differ.
bool DrawPortInLayer(const DrawPort* port);

// ---- borrowing a port
// --------------------------------------------------------------------------------

// A port for code that has none; pair every call with DrawPortRelease (port), passing the same
// argument. A non-null port is handed back untouched. Otherwise the current sketch's primary view
// is asked for (its window context attached on first use): when its port has a window context and
// no graphics, a holder on that context becomes its graphics (mode 2). Otherwise, as inside a
// paint pass, the fallback port is handed out with a holder on the desktop context; when an outer
// acquire already gave the fallback port its holder, it is handed out again as it is. Without any
// context the fallback port comes back in mode 0 and drawing on it does nothing.
DrawPort* DrawPortAcquire(DrawPort* port);
// Undoes the innermost acquire: frees the holder it made (the port it handed out returns to mode 0
// with no graphics and no context) and gives back the desktop context it took. The argument must
// be that acquire's argument (checked builds stop otherwise).
void DrawPortRelease(DrawPort* port);
// Acquires not yet released; 0 between drawing operations.
int DrawPortAcquireDepth();

// ---- colours
// ---------------------------------------------------------------------------------------

// Sets a view port's colours from its sketch: background, then contrast black and selection
// RGB (250, 5, 5), or white and RGB (5, 250, 250) when the background's R + G + B is below 288;
// highlight, and the blended highlight (DrawPortBlendHighlight).
void DrawPortSetSketchColors(const SketchRecord* sketch, DrawPort* port);
// Each of the four bytes is the truncated mean of the sketch's highlight and background bytes.
COLORREF DrawPortBlendHighlight(const SketchRecord* sketch);
// The system window colour darkened by 25 in each channel; a channel of 25 or less becomes 1.
COLORREF DrawPortSelectionTint();

// ---- other
// ------------------------------------------------------------------------------------------

// The client rectangle of the port's window in logical units, converted on the port's window
// context (a fresh one when it has none). False when the window has no client rectangle.
bool DrawPortClientRectLogical(const DrawPort* port, RECT* rect);
// Takes a context (mode 1), then SaveDC on it with save true, or RestoreDC (-1) with save false,
// and returns the port to its previous mode. Nothing is saved on a port without graphics.
void DrawPortSaveDC(DrawPort* port, bool save);
// When backDC exists: selects backBitmap back in and deletes the bitmap that comes out, deletes
// backDC and clears both fields. True when backBitmap was set and so a bitmap was deleted.
bool DrawPortFreeBackBuffer(DrawPort* port);
