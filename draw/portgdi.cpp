// The GDI kit on a drawing port; see portgdi.h.
//
// Nesting rule of the state stack: every font and pen made by DrawPortSetTextStyle or
// DrawPortMakePen is tagged with the nesting count in force; a restore first lets RestoreDC
// deselect them, then deletes exactly the objects tagged at or above the level it closes. Font
// entries keep the style attributes they were made from, so that when the cached font is deleted
// the cache can fall back to an outer font together with that font's own attributes.
#include "draw/portgdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "app/shellsvc.h"
#include "draw/fonttable.h"
#include "geometry/objclass.h"
#include "kernel/check.h"
#include "kernel/pagedarray.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"

// Every stack and target below belongs to the thread drawing: several threads may draw at once,
// each through its own ports, and each sees exactly the nesting it made.

static constexpr DrawPortStateStack freshState() {
    DrawPortStateStack s{};
    s.fraction = 1.0f;
    return s;
}

constinit thread_local DrawPortStateStack DrawPortState = freshState();

namespace {

// An open DrawPortPushGdiMode.
struct ModeEntry {
    int32_t mode;    // the mode to restore, or kModeMadeByPush
    DrawPort* port;  // the pushed port
    HDC previousDC;  // kModeMadeByPush: the context the port had before
};
// The push made a temporary graphics, deleted by the pop.
constexpr int32_t kModeMadeByPush = -1;
thread_local std::deque<ModeEntry> modeStack;

// One DrawPortPushPen.
struct PenEntry {
    HPEN pen;                // the pushed pen, null when its creation failed
    HDC dc;                  // the context it was selected into, null when the port had none
    int32_t level;           // SaveDC's level, 0 when nothing was saved
    COLORREF previousColor;  // the current pen colour before the push
};

struct PenStack {
    PagedArray* entries;  // PenEntry records, created on first use
    int32_t count;        // entries in use
    int32_t lost;         // pushes that found no memory for their entry, popped first
    COLORREF color;       // the current pen colour
};
constinit thread_local PenStack pens{};

// A temporary graphics that DrawPortSaveState attached to a port without graphics.
struct TempGraphics {
    DrawPort* port;
    PortGraphics* holder;
    int32_t level;   // the nesting level whose restore deletes it
    HDC previousDC;  // the context the port had before
};
constexpr int kTempMax = 4;
constinit thread_local TempGraphics temps[kTempMax]{};
constinit thread_local int tempCount = 0;

// The context caret lines are drawn on when no port is given.
constinit thread_local HDC xorTarget = nullptr;

constexpr int kEntriesPerPage = 16;
constexpr int kExpectedEntries = 64;

DrawPortStateStack& state() {
    return DrawPortState;
}

void styleAttributes(const MfsStyle& s, int16_t out[8]) {
    const int16_t a[8] = {s.font,      s.size,     s.bold,  s.italic,
                          s.underline, s.overMark, s.width, s.steps};
    std::memcpy(out, a, sizeof a);
}

DrawPortStateEntry* entryAt(int i) {
    return static_cast<DrawPortStateEntry*>(PagedArrayAt(state().entries, i));
}

// The slot of the next entry, or null when memory runs out.
DrawPortStateEntry* nextEntry() {
    return entryAt(state().count);
}

void clearCaches() {
    DrawPortStateStack& s = state();
    s.cachedFont = nullptr;
    std::memset(s.cachedStyle, 0, sizeof s.cachedStyle);
    s.cachedPen = nullptr;
    s.cachedPenColor = 0;
    s.cachedPenWidth = 0;
    s.cachedPenDC = nullptr;
}

// The cached font was deleted: the nearest lower font made from a style takes its place.
void fontCacheFallBack(int below) {
    DrawPortStateStack& s = state();
    s.cachedFont = nullptr;
    for (int j = below; j >= 0; --j) {
        const DrawPortStateEntry* e = entryAt(j);
        if (e && e->handle && e->hasStyle && GetObjectType(e->handle) == OBJ_FONT) {
            s.cachedFont = static_cast<HFONT>(static_cast<FontHandle*>(e->handle));
            std::memcpy(s.cachedStyle, e->fontStyle, sizeof s.cachedStyle);
            return;
        }
    }
}

void deleteTemp(const TempGraphics& t) {
    if (t.port->graphics == t.holder) {
        t.port->graphics = nullptr;
        t.port->mode = 0;
        t.port->dc = t.previousDC;
    }
    PortGraphicsFree(t.holder);
}

void fillWith(HDC dc, const Rect16* rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return;
    const RECT r{rect->left, rect->top, rect->right, rect->bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void xorOn(HDC dc, uint32_t from, uint32_t to) {
    if (!dc) return;
    const int rop = SetROP2(dc, R2_NOT);
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, DrawPortPointX(from), DrawPortPointY(from), nullptr);
    LineTo(dc, DrawPortPointX(to), DrawPortPointY(to));
    if (pen) SelectObject(dc, pen);
    if (rop) SetROP2(dc, rop);
}

}  // namespace

// ---- colour
// ----------------------------------------------------------------------------------------

COLORREF DrawPortMapColor(const MfsStyle* style, COLORREF background, float fraction) {
    auto channel = [](int16_t stored) { return BYTE(std::clamp(stored - 1, 0, 255)); };
    const COLORREF color =
        style->red <= 0 ? COLORREF(0x010000)
                        : RGB(channel(style->red), channel(style->green), channel(style->blue));
    if (!(fraction < 1.0f)) return color;  // also NaN: the colour unchanged
    const double f = std::max(double(fraction), 0.0);
    auto mix = [f](BYTE b, BYTE c) {
        return BYTE(std::clamp(std::trunc((1.0 - f) * b + f * c), 0.0, 255.0));
    };
    return RGB(mix(GetRValue(background), GetRValue(color)),
               mix(GetGValue(background), GetGValue(color)),
               mix(GetBValue(background), GetBValue(color)));
}

COLORREF DrawPortStyleColor(const MfsRenderContext* context) {
    const COLORREF background = context->port ? context->port->background : 0;
    return DrawPortMapColor(&context->style, background, context->opacity);
}

// ---- mode stack
// ------------------------------------------------------------------------------------

void DrawPortPushGdiMode(DrawPort* port) {
    if (port->graphics) {
        modeStack.push_back({port->mode, port, nullptr});
        DrawPortSetMode(1, port);
        return;
    }
    modeStack.push_back({kModeMadeByPush, port, port->dc});
    if (PortGraphics* holder = PortGraphicsCreate(port->windowDC)) {
        DrawPortSetGraphicsFrom(port, holder);
        DrawPortSetMode(1, port);
    }
}

void DrawPortPopMode(DrawPort* port) {
    if (modeStack.empty()) return;
    const ModeEntry e = modeStack.back();
    modeStack.pop_back();
    if (e.mode != kModeMadeByPush) {
        DrawPortSetMode(e.mode, port);
        return;
    }
    PortGraphicsFree(port->graphics);
    port->graphics = nullptr;
    port->mode = 0;
    port->dc = e.previousDC;
}

void DrawPortBeginGdi(MfsRenderContext* context) {
    state().fraction = 1.0f;
    DrawPortPushGdiMode(context->port);
    DrawPortSaveState(context->port);
}

void DrawPortEndGdi(MfsRenderContext* context) {
    DrawPortRestoreState(context->port);
    DrawPortPopMode(context->port);
}

// ---- drawing-state stack
// --------------------------------------------------------------------------

void DrawPortSaveState(DrawPort* port) {
    DrawPortStateStack& s = state();
    if (!s.entries) {
        s.entries =
            PagedArrayCreate(kEntriesPerPage, int(sizeof(DrawPortStateEntry)), kExpectedEntries, 0);
        if (!s.entries) return;
    }
    // A port without graphics would leave the save without a context: it gets a temporary
    // graphics on its window context with that context taken, so the level's GDI work lands there.
    if (!port->graphics && port->windowDC && tempCount < kTempMax) {
        if (PortGraphics* holder = PortGraphicsCreate(port->windowDC)) {
            temps[tempCount++] = {port, holder, s.nesting + 1, port->dc};
            DrawPortSetGraphicsFrom(port, holder);
            DrawPortSetMode(1, port);
        }
    }
    HDC dc = port->dc;
    if (dc) SaveDC(dc);
    if (s.nesting == 0) {
        s.count = 0;
        PagedArrayTruncate(s.entries, -1);
        if (DrawPortStateEntry* base = nextEntry()) {
            HGDIOBJ selected = dc ? GetCurrentObject(dc, OBJ_FONT) : nullptr;
            *base = DrawPortStateEntry{selected, 0, 0, {}};
            s.count = 1;
        }
        clearCaches();
        s.outerDC = dc;
    }
    ++s.nesting;
}

void DrawPortRestoreState(DrawPort* port) {
    DrawPortStateStack& s = state();
    if (s.nesting == 0) return;  // its save could not create the stack
    if (kKernelChecked && s.nesting == 1 && port->dc != s.outerDC)
        KernelBugStop("DrawPortRestoreState on another port than its DrawPortSaveState");
    if (port->dc) RestoreDC(port->dc, -1);
    int i = s.count - 1;
    for (; i >= 0; --i) {
        DrawPortStateEntry* e = entryAt(i);
        if (!e || e->level < s.nesting) break;
        if (!e->handle) continue;
        if (e->handle == s.cachedPen) {
            s.cachedPen = nullptr;
            s.cachedPenDC = nullptr;
        }
        if (e->handle == s.cachedFont) fontCacheFallBack(i - 1);
        DeleteObject(e->handle);
        e->handle = nullptr;
    }
    s.count = i + 1;
    if (tempCount > 0 && temps[tempCount - 1].level == s.nesting) deleteTemp(temps[--tempCount]);
    if (--s.nesting == 0) {
        s.count = 0;
        PagedArrayTruncate(s.entries, -1);
        clearCaches();
        s.outerDC = nullptr;
    }
}

void DrawPortSetTextStyle(MfsRenderContext* context) {
    DrawPort* port = context->port;
    if (!port || !port->dc) return;
    DrawPortStateStack& s = state();
    HDC dc = port->dc;
    SetTextColor(dc, DrawPortMapColor(&context->style, port->background, s.fraction));
    s.textColor = DrawPortMapColor(&context->style, port->background, 1.0f);
    if (s.nesting == 0) {
        if (kKernelChecked) KernelBugStop("DrawPortSetTextStyle outside DrawPortSaveState");
        return;  // a font made here would never be deleted
    }
    int16_t attributes[8];
    styleAttributes(context->style, attributes);
    if (s.cachedFont && GetCurrentObject(dc, OBJ_FONT) == s.cachedFont && s.count > 1 &&
        std::memcmp(attributes, s.cachedStyle, sizeof attributes) == 0)
        return;
    DrawPortStateEntry* slot = nextEntry();
    if (!slot) return;  // no room to own a new font: keep the selected one
    HFONT font = FontCreateFromRecord(&context->style);
    *slot = DrawPortStateEntry{font, s.nesting, font ? 1 : 0, {}};
    std::memcpy(slot->fontStyle, attributes, sizeof attributes);
    ++s.count;
    if (!font) return;
    SelectObject(dc, font);
    s.cachedFont = font;
    std::memcpy(s.cachedStyle, attributes, sizeof attributes);
}

void DrawPortMakePen(MfsRenderContext* context, int width) {
    DrawPort* port = context->port;
    if (!port || !port->dc) return;
    DrawPortStateStack& s = state();
    if (s.nesting == 0) {
        if (kKernelChecked) KernelBugStop("DrawPortMakePen outside DrawPortSaveState");
        return;  // a pen made here would never be deleted
    }
    HDC dc = port->dc;
    const COLORREF color = DrawPortStyleColor(context);
    if (s.cachedPen && GetCurrentObject(dc, OBJ_PEN) == s.cachedPen && s.cachedPenColor == color &&
        s.cachedPenWidth == width && s.cachedPenDC == dc)
        return;
    DrawPortStateEntry* slot = nextEntry();
    if (!slot) return;
    HPEN pen = CreatePen(PS_SOLID, width, color);
    *slot = DrawPortStateEntry{pen, s.nesting, 0, {}};
    ++s.count;
    if (!pen) return;
    SelectObject(dc, pen);
    s.cachedPen = pen;
    s.cachedPenColor = color;
    s.cachedPenWidth = width;
    s.cachedPenDC = dc;
}

void DrawPortMakePenF(MfsRenderContext* context, float width) {
    // Widths beyond any screen are clamped before rounding, so lround never overflows.
    const double w = std::isfinite(width) ? std::clamp(double(width), 1.0, 32767.0) : 1.0;
    DrawPortMakePen(context, int(std::max(std::lround(w), 1L)));
}

// ---- pen stack
// -------------------------------------------------------------------------------------

void DrawPortPushPen(MfsRenderContext* context) {
    if (!pens.entries) {
        pens.entries =
            PagedArrayCreate(kEntriesPerPage, int(sizeof(PenEntry)), kExpectedEntries, 0);
    }
    auto* slot =
        pens.entries ? static_cast<PenEntry*>(PagedArrayAt(pens.entries, pens.count)) : nullptr;
    if (!slot) {
        ++pens.lost;  // its pop must not pop an outer entry
        return;
    }
    DrawPort* port = context->port;
    HDC dc = port ? port->dc : nullptr;
    const COLORREF color = DrawPortStyleColor(context);
    HPEN pen = dc ? CreatePen(PS_SOLID, 1, color) : nullptr;
    const int level = dc ? SaveDC(dc) : 0;
    *slot = PenEntry{pen, dc, level, pens.color};
    ++pens.count;
    pens.color = color;
    if (!dc) return;
    if (pen) SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
}

void DrawPortPopPen() {
    if (pens.lost > 0) {
        --pens.lost;
        return;
    }
    if (pens.count == 0) return;
    auto* e = static_cast<PenEntry*>(PagedArrayAt(pens.entries, pens.count - 1));
    if (!e) return;
    if (e->dc && e->level > 0) RestoreDC(e->dc, e->level);
    if (e->pen) DeleteObject(e->pen);
    pens.color = e->previousColor;
    *e = PenEntry{};
    --pens.count;
}

COLORREF DrawPortPenColor() {
    return pens.color;
}

void DrawPortStacksFree() {
    DrawPortStateStack& s = state();
    for (int i = s.count - 1; i >= 0; --i) {
        DrawPortStateEntry* e = entryAt(i);
        if (e && e->handle && e->level > 0) DeleteObject(e->handle);
    }
    while (tempCount > 0) deleteTemp(temps[--tempCount]);
    PagedArrayFree(s.entries);
    s = freshState();

    for (int i = pens.count - 1; i >= 0; --i) {
        auto* e = static_cast<PenEntry*>(PagedArrayAt(pens.entries, i));
        if (e && e->pen) DeleteObject(e->pen);
    }
    PagedArrayFree(pens.entries);
    pens = PenStack{};

    // Open pushes are undone on their ports, which frees the temporary graphics they made.
    while (!modeStack.empty()) DrawPortPopMode(modeStack.back().port);
    xorTarget = nullptr;
}

// ---- rectangles and lines
// ----------------------------------------------------------------------------

void DrawPortFillRect(MfsRenderContext* context, const Rect16* rect) {
    HDC dc = context->port ? context->port->dc : nullptr;
    if (!dc) return;
    const int level = SaveDC(dc);
    HBRUSH brush = CreateSolidBrush(pens.color);
    if (brush) SelectObject(dc, brush);
    Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    // RestoreDC deselects the brush, so it is deleted, not left selected.
    if (level) RestoreDC(dc, level);
    if (brush) DeleteObject(brush);
}

void DrawPortFrameRect(DrawPort* port, const Rect16* rect) {
    HDC dc = port ? port->dc : nullptr;
    if (!dc) return;
    const int level = SaveDC(dc);
    HPEN pen = CreatePen(PS_SOLID, 1, pens.color);
    if (pen) SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    if (level) RestoreDC(dc, level);
    if (pen) DeleteObject(pen);
}

void DrawPortEraseRect(const Rect16* rect, MfsRenderContext* context) {
    DrawPort* port = context->port;
    if (port && port->dc) fillWith(port->dc, rect, port->background);
}

void DrawPortHighlightRect(DrawPort* port, const Rect16* rect) {
    if (port && port->dc) fillWith(port->dc, rect, port->blendedHighlight);
}

void DrawPortMoveTo(DrawPort* port, int x, int y) {
    if (port->dc) MoveToEx(port->dc, x, y, nullptr);
}

void DrawPortLineTo(DrawPort* port, int x, int y) {
    if (port->dc) LineTo(port->dc, x, y);
}

void DrawPortDrawPixels(MfsRenderContext* context, PictureHandle picture, const Mat23* matrix) {
    if (context) PixBufDrawWithMatrix(matrix, context->opacity, picture, context->port);
}

// ---- XOR caret lines
// -----------------------------------------------------------------------------

void DrawPortXorLine(MfsRenderContext* context, uint32_t from, uint32_t to, int onPort) {
    if (!onPort) {
        xorOn(xorTarget, from, to);
        return;
    }
    DrawPort* port = context ? context->port : nullptr;
    if (!port || !xorTarget || port->windowDC != xorTarget) return;
    const int previous = DrawPortSetMode(1, port);
    xorOn(port->dc, from, to);
    DrawPortSetMode(previous, port);
}

void DrawPortForActiveView(DrawPort** out, int showHidden) {
    DrawPort* port = nullptr;
    if (!UiCurrentViewDrawCtx(&port) || !port) {
        *out = nullptr;
        return;
    }
    *out = port;
    xorTarget = port->windowDC;
    // Which window to show is the shell's affair.
    if (showHidden) UiShowNotationBarForEdit();
}

void DrawPortClearXorTarget() {
    xorTarget = nullptr;
}

HDC DrawPortXorTarget() {
    return xorTarget;
}

void DrawPortSwitchCurrent(MfsEditor* editor, HDC dc) {
    if (editor) {
        MfsEditorCaret caret{};
        MfsEditorCaretGet(editor, &caret);
        if (caret.selStart == caret.selEnd) {
            caret.blinkDeadline = 0;
            if (caret.caretShown) {
                xorOn(xorTarget, caret.caretTop, caret.caretBottom);
                caret.caretShown = 0;
            }
            MfsEditorCaretSet(editor, &caret);
        }
    }
    xorTarget = dc;
}

// The text group of captions.
static constexpr int kTextGroupCaptions = 1;

void DrawPortRefreshEditTarget() {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    SketchRecord* sketch = CurrentSketch;
    GObj* first = sketch ? sketch->selection : nullptr;
    if (first && first != kNoLink && first->objClass >= 0 && first->objClass < kObjClassCount &&
        ObjClassTable[first->objClass].textGroup == kTextGroupCaptions) {
        TxtBeginEdit(first, 0, 0, 0);
        DrawPort* view = nullptr;
        HDC dc = xorTarget;
        if (UiCurrentViewDrawCtx(&view) && view && view->windowDC) dc = view->windowDC;
        DrawPortSwitchCurrent(sketch->textEditor, dc);
    }
    SketchSetCurrent(previous, nullptr);
}

void DrawPortCursorPoint(Point16* out) {
    uint32_t packed = 0;
    UiCursorSketchPoint(&packed);
    out->x = int16_t(DrawPortPointX(packed));
    out->y = int16_t(DrawPortPointY(packed));
}
