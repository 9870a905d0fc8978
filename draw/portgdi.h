// The GDI kit on a drawing port for the text engine, the calculator and tables: the colour rule
// that fades a style colour towards the background, a mode stack that puts a port into GDI mode
// and back, a drawing-state stack that owns every font and pen created inside a save level and
// deletes them at the matching restore (after RestoreDC has deselected them), a pen stack for
// one-pixel framing pens, rectangles, lines and the XOR caret line.
//
// The stacks are global and shared by every port: a restore is made on the port of its save, and
// fonts and pens are made only inside a save level (checked builds stop otherwise).
// User-interface thread only.
#pragma once

#include <cstdint>

#include "draw/drawport.h"
#include "draw/pixbuf.h"
#include "text/textsvc.h"

struct Mat23;
struct Point16;
struct Rect16;
struct PagedArray;

// One object of the drawing-state stack.
struct DrawPortStateEntry {
    HGDIOBJ handle;        // the font or pen, null when its creation failed
    int32_t level;         // the nesting count in force when it was created
    int32_t hasStyle;      // 1 for a font made from a style: fontStyle holds its attributes
    int16_t fontStyle[8];  // P, #, W, S, U, O, T and + of that style
};

// The drawing-state stack and the caches that make repeated calls free of GDI calls.
struct DrawPortStateStack {
    PagedArray* entries;     // DrawPortStateEntry records, created on first use
    int32_t count;           // entries in use
    int32_t nesting;         // open saves
    HDC outerDC;             // the context of the outermost save
    HFONT cachedFont;        // the font last selected by DrawPortSetTextStyle, or null
    int16_t cachedStyle[8];  // the attributes it was made from
    HPEN cachedPen;          // the pen last selected by DrawPortMakePen, or null
    COLORREF cachedPenColor;
    int32_t cachedPenWidth;
    HDC cachedPenDC;
    COLORREF textColor;  // the current text colour, unfaded
    float fraction;      // the colour fraction in force; 1.0 outside text drawing
    HPEN preTextPen;     // the pen selected before text drawing began
};

// The calling thread's stack: each drawing thread has its own.
extern constinit thread_local DrawPortStateStack DrawPortState;

// ---- colour
// ----------------------------------------------------------------------------------------

// The style colour (R-1, G-1, L-1), or 0x010000 when R is 0 or below. Below fraction 1.0 each
// channel becomes trunc((1 - f) * background + f * colour); at 1.0 or more the colour is unchanged.
COLORREF DrawPortMapColor(const MfsStyle* style, COLORREF background, float fraction);
// DrawPortMapColor of the context's style over its port's background at its opacity.
COLORREF DrawPortStyleColor(const MfsRenderContext* context);

// ---- mode stack
// ------------------------------------------------------------------------------------

// Puts the port into mode 1 and remembers how to go back: a port with graphics pushes its mode; a
// port without gets a temporary graphics on windowDC, deleted again by the pop.
void DrawPortPushGdiMode(DrawPort* port);
// Undoes the last push: restores the pushed mode, or deletes the temporary graphics and returns
// the port to mode 0 with the context it had. Nothing when no push is open.
void DrawPortPopMode(DrawPort* port);
// Fraction 1.0, DrawPortPushGdiMode and DrawPortSaveState on the context's port.
void DrawPortBeginGdi(MfsRenderContext* context);
// DrawPortRestoreState and DrawPortPopMode on the context's port.
void DrawPortEndGdi(MfsRenderContext* context);

// ---- drawing-state stack
// --------------------------------------------------------------------------

// Opens a save level: SaveDC on the port's context. A port without graphics first gets a temporary
// graphics on windowDC with its context taken (deleted by the outermost restore). At the outermost
// level the stack restarts with the currently selected font and the caches are cleared. Does
// nothing when the stack cannot be created.
void DrawPortSaveState(DrawPort* port);
// Closes a save level: RestoreDC, then deletes every object created inside the level. Cached
// objects of outer levels stay cached and selected.
void DrawPortRestoreState(DrawPort* port);
// Sets the text colour (the style colour faded by the fraction in force) and selects a font for
// the style, made by FontCreateFromRecord unless the cached font already matches. Nothing when the
// port has no context.
void DrawPortSetTextStyle(MfsRenderContext* context);
// Selects a solid pen of the width in the context's faded style colour, unless the cached pen with
// the same colour, width and context is selected already. Nothing when the port has no context.
void DrawPortMakePen(MfsRenderContext* context, int width);
// DrawPortMakePen with the width rounded to the nearest integer, at least 1.
void DrawPortMakePenF(MfsRenderContext* context, float width);

// ---- pen stack
// -------------------------------------------------------------------------------------

// Saves the context's state and selects a one-pixel pen in the context's faded style colour and
// the null brush; that colour becomes the current pen colour.
void DrawPortPushPen(MfsRenderContext* context);
// Restores the state saved by the last push, deletes its pen and restores the previous pen
// colour. Nothing when the stack is empty.
void DrawPortPopPen();
// The colour filled rectangles use.
COLORREF DrawPortPenColor();

// Frees the calling thread's stacks with every object they still own, undoes open mode pushes and
// temporary graphics on their ports (which must still exist), and resets the caches and the XOR
// target. Run at shut-down, by test fixtures after each test, and by any other thread that drew
// before it ends.
void DrawPortStacksFree();

// ---- rectangles and lines (left, top, right, bottom as GDI takes them)
// --------------------------------

// Rectangle with the selected pen and a solid brush of the current pen colour.
void DrawPortFillRect(MfsRenderContext* context, const Rect16* rect);
// Rectangle outline with a one-pixel pen of the current pen colour.
void DrawPortFrameRect(DrawPort* port, const Rect16* rect);
// Fills the rectangle with the port's background.
void DrawPortEraseRect(const Rect16* rect, MfsRenderContext* context);
// Fills the rectangle with the port's blended highlight (selected text).
void DrawPortHighlightRect(DrawPort* port, const Rect16* rect);
void DrawPortMoveTo(DrawPort* port, int x, int y);
void DrawPortLineTo(DrawPort* port, int x, int y);
// Draws a pixel buffer through a matrix at the context's opacity (PixBufDrawWithMatrix on the
// context's port); nothing without a picture or a matrix.
void DrawPortDrawPixels(MfsRenderContext* context, PictureHandle picture, const Mat23* matrix);

// ---- XOR caret lines
// -----------------------------------------------------------------------------

// Packed points: x in the low 16 bits, y in the high 16 bits, both signed.
inline uint32_t DrawPortPackPoint(int x, int y) {
    return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16;
}
inline int DrawPortPointX(uint32_t p) {
    return int16_t(uint16_t(p & 0xFFFF));
}
inline int DrawPortPointY(uint32_t p) {
    return int16_t(uint16_t(p >> 16));
}

// An inverted one-pixel line (R2_NOT, stock black pen), so that drawing it again erases it. With
// onPort, drawn only when the context's port has the XOR target as its window context, in mode 1
// (the port's mode is restored); without, drawn on the XOR target, if any.
void DrawPortXorLine(MfsRenderContext* context, uint32_t from, uint32_t to, int onPort);
// Asks the shell for the active view's port: when there is one it goes into *out and its window
// context becomes the XOR target; with showHidden the shell shows the notation bar for editing.
void DrawPortForActiveView(DrawPort** out, int showHidden);
// No XOR target: caret lines are drawn nowhere. A view clears the target before it releases the
// window context the target names, so that no caret line goes to a released context.
void DrawPortClearXorTarget();
// The current XOR target, or null.
HDC DrawPortXorTarget();
// For an editor with an empty selection: stops its blinking and, when its caret is shown, erases
// the caret line from the XOR target and marks it hidden. Then dc becomes the XOR target.
void DrawPortSwitchCurrent(MfsEditor* editor, HDC dc);
// With the front sketch current: when the first object of its selection belongs to a caption
// class (text group 1), restarts its in-place editing and switches the sketch's editor to the
// window context of the front sketch's view (the current XOR target when it has none).
void DrawPortRefreshEditTarget();
// The cursor position in the front sketch's logical client coordinates.
void DrawPortCursorPoint(Point16* out);
