// The renderers of texts, buttons, coordinate systems, axes and tables; see rendertext.h.
#include "draw/rendertext.h"

#include <algorithm>
#include <cmath>

#include "calc/coordsys.h"
#include "calc/iter.h"
#include "calc/table.h"
#include "draw/curport.h"
#include "draw/drawport.h"
#include "draw/picture.h"
#include "draw/render.h"
#include "draw/rendergeom.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/pool.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfslayout.h"
#include "tools/button.h"

namespace {

constexpr int kPreviewFadeLevel = 15;
constexpr int kSolid = 2;

const RenderTextCallees defaults = {
    .CaptionDrawBox = CaptionDrawBox,
    .LabelDraw = LabelDraw,
    .GridDrawRect = GridDrawRect,
    .GridDrawPolar = GridDrawPolar,
    .AxisDrawTicks = AxisDrawTicks,
    .TableDraw = TableDraw,
};

const RenderTextCallees* callees = &defaults;

bool highlighted(const GObj* obj) {
    return obj->flags & kGObjFlagHighlighted;
}

float baseOpacity(const GObj* obj) {
    return RenderObjectOpacity(obj->genus, obj->flags);
}

Rect16 rect16(const RECT& r) {
    return {MfsClamp16(r.left), MfsClamp16(r.top), MfsClamp16(r.right), MfsClamp16(r.bottom)};
}

// Keeps the fade level, at 15 while a preview is drawn, and puts it back at the end.
struct PreviewDimming {
    int saved;
    explicit PreviewDimming(const GObj* obj) : saved(RenderFadeLevel) {
        if (obj->flags & kRenderFlagPreview) RenderFadeLevel = kPreviewFadeLevel;
    }
    ~PreviewDimming() { RenderFadeLevel = saved; }
};

// Sets the selected-drawing bit and puts it back as found. A paint band leaves the object alone:
// other bands draw it at the same time, and the selected look is passed down instead.
struct SelectedDrawing {
    GObj* obj;
    uint8_t saved;
    explicit SelectedDrawing(GObj* o)
        : obj(PoolInPaintBand() ? nullptr : o), saved(o->flags & kRenderFlagSelectedDrawing) {
        if (obj) obj->flags |= kRenderFlagSelectedDrawing;
    }
    ~SelectedDrawing() {
        if (obj) obj->flags = uint8_t((obj->flags & ~kRenderFlagSelectedDrawing) | saved);
    }
};

// Draws a GDI rectangle with a new pen and brush (null brush: the stock hollow one) inside
// SaveDC/RestoreDC, then deletes what it made.
void gdiRect(HDC dc, int width, COLORREF penColour, const COLORREF* brushColour, int l, int t,
             int r, int b) {
    if (!dc) return;
    const int level = SaveDC(dc);
    HPEN pen = CreatePen(PS_SOLID, width, penColour);
    HBRUSH brush = brushColour ? CreateSolidBrush(*brushColour) : nullptr;
    SelectObject(dc, pen);
    SelectObject(dc, brush ? brush : GetStockObject(NULL_BRUSH));
    Rectangle(dc, l, t, r, b);
    RestoreDC(dc, level);
    if (pen) DeleteObject(pen);
    if (brush) DeleteObject(brush);
}

bool hasTextContent(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj)->tree != nullptr;
}

ARGB argbOf(COLORREF c, int alpha) {
    return (ARGB(alpha & 0xFF) << 24) | (ARGB(GetRValue(c)) << 16) | (ARGB(GetGValue(c)) << 8) |
           ARGB(GetBValue(c));
}

// Starts the current-port pen on port; the caller restores saved.
void beginPen(CurPortSaved* saved, DrawPort* port) {
    CurPortSave(saved);
    CurPortState s = *CurPortCurrent();
    s.port = port;
    CurPortSet(&s);
}

// A grid index of one side of the visible rectangle, checked as a double before it is narrowed.
bool gridIndex(double v, double origin, double spacing, int* out) {
    const double q = std::floor((v - origin) / spacing + 0.5);
    if (!std::isfinite(q)) return false;
    *out = q > 30000 ? 30000 : q < -30000 ? -30000 : int(q);
    return true;
}

}  // namespace

const RenderTextCallees* RenderTextCalleesDefault() {
    return &defaults;
}

const RenderTextCallees* RenderTextCalleesInstall(const RenderTextCallees* record) {
    const RenderTextCallees* previous = callees;
    callees = record ? record : &defaults;
    return previous;
}

// --- Texts ----------------------------------------------------------------------------------

void RenderTextBody(DrawPort* port, GObj* obj) {
    if (!port || !obj) return;
    PreviewDimming dimming(obj);
    DrawPortModeGuard guard;
    DrawPortTakeDC(port, &guard);
    if (hasTextContent(obj)) {
        const Rect16 visible = rect16(port->visibleRect);
        callees->CaptionDrawBox(obj, port, baseOpacity(obj) * obj->opacity, &visible);
    }
    if (highlighted(obj)) {
        const Rect16& b = obj->bounds;
        gdiRect(port->dc, 3, port->selection, nullptr, b.left - 2, b.top - 2, b.right + 2,
                b.bottom + 2);
    }
    DrawPortRestoreMode(&guard);
}

void RenderText(DrawPort* port, GObj* obj) {
    RenderTextBody(port, obj);
}

void RenderTextSelected(DrawPort* port, GObj* obj) {
    if (!port || !obj) return;
    DrawPortModeGuard guard;
    DrawPortTakeDC(port, &guard);
    // The frames, the text colour and the body are drawn inside one saved context state.
    HDC dc = port->dc;
    const int level = dc ? SaveDC(dc) : 0;
    if (dc) {
        const Rect16& b = obj->bounds;
        gdiRect(dc, 0, port->contrast, nullptr, b.left - 1, b.top - 1, b.right + 1, b.bottom + 1);
        gdiRect(dc, 0, port->background, &port->blendedHighlight, b.left, b.top, b.right, b.bottom);
        SetTextColor(dc, highlighted(obj) ? port->selection : COLORREF(obj->colour));
        if (obj->objClass == kClassText && GObjIsSelected(obj) && obj->selectable &&
            (obj->constraint == kRowFree || obj->constraint == kRowDynamicText))
            gdiRect(dc, 0, port->background, &port->contrast, b.right - 4, b.bottom - 4,
                    b.right + 1, b.bottom + 1);
    }
    {
        SelectedDrawing bit(obj);
        RenderTextBody(port, obj);
    }
    if (dc && port->dc == dc) RestoreDC(dc, level);
    DrawPortRestoreMode(&guard);
}

// --- Buttons --------------------------------------------------------------------------------

void RenderTextColorBlend(const DrawPort* port, COLORREF* colour) {
    const int level = RenderFadeLevel;
    if (level == 0) return;
    auto blend = [level](int b, int c) {
        return BYTE((level * b + (kFadeLevelMax - level) * c) / 20);
    };
    const COLORREF bg = port->background, c = *colour;
    *colour = RGB(blend(GetRValue(bg), GetRValue(c)), blend(GetGValue(bg), GetGValue(c)),
                  blend(GetBValue(bg), GetBValue(c)));
}

namespace {

// The colour the button's caption is drawn in: its text colour, dimmed while it previews or fades.
COLORREF buttonCaptionColour(const DrawPort* port, const GObj* obj) {
    const MfsStyle& ts = obj->textStyle;
    COLORREF colour =
        ts.red <= 0 ? RGB(0, 0, 1) : RGB(BYTE(ts.red - 1), BYTE(ts.green - 1), BYTE(ts.blue - 1));
    if (obj->flags & (kRenderFlagPreview | kRenderFlagFading)) RenderTextColorBlend(port, &colour);
    return colour;
}

// The label's style with the caption's colour standing for its own.
MfsStyle buttonCaptionStyle(const GObj* obj, COLORREF colour) {
    MfsStyle style = obj->label.style;
    style.red = int16_t(GetRValue(colour) + 1);
    style.green = int16_t(GetGValue(colour) + 1);
    style.blue = int16_t(GetBValue(colour) + 1);
    return style;
}

void buttonFace(DrawPort* port, GObj* obj, bool selectedLook);

}  // namespace

void RenderButtonFace(DrawPort* port, GObj* obj) {
    if (!port || !obj) return;
    buttonFace(port, obj, obj->flags & kRenderFlagSelectedDrawing);
}

namespace {

void buttonFace(DrawPort* port, GObj* obj, bool selectedLook) {
    const auto* button = reinterpret_cast<ButtonObject*>(obj);
    const int L = obj->bounds.left, T = obj->bounds.top, R = obj->bounds.right;
    const int Bo = obj->bounds.bottom;
    const int A = int(baseOpacity(obj) * obj->opacity * 255.0f);
    const int B = DrawMetrics.fracBarMin, O = DrawMetrics.fracOverhang;
    const int X = DrawMetrics.buttonTextX;
    const int s = L + X + B, f = s + B;
    const bool down = (button->running > 0) != ((obj->flags & kGObjFlagPressed) != 0);

    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    if (GpGraphics* g = RenderGraphics(&guard)) {
        const int grey = down ? 128 : 192;
        GpSolidFill* face = nullptr;
        GpSolidFill* strip = nullptr;
        GdipCreateSolidFill(argbOf(RGB(BYTE(grey), BYTE(grey), BYTE(grey)), A), &face);
        GdipCreateSolidFill(argbOf(port->contrast, A), &strip);
        GpPen* black = nullptr;
        GpPen* white = nullptr;
        GpPen* contrast = nullptr;
        GdipCreatePen1(argbOf(RGB(0, 0, 0), A), REAL(B), UnitPixel, &black);
        GdipCreatePen1(argbOf(RGB(255, 255, 255), A), REAL(B), UnitPixel, &white);
        GdipCreatePen1(argbOf(port->contrast, A), REAL(B), UnitPixel, &contrast);
        if (black) GdipSetPenWidth(black, REAL(O));
        if (face) GdipFillRectangle(g, face, REAL(f), REAL(T + B), REAL(R - f), REAL(Bo - T - B));
        if (strip) GdipFillRectangle(g, strip, REAL(L), REAL(T + B), REAL(s - L), REAL(Bo - T - B));
        // The white line lies one pixel further out when the bevel is wider than a pixel.
        const int out = B > 1 ? 1 : 0;
        const int tlX = down ? f : f - out, tlY = down ? T + 2 * B : T + 2 * B - out;
        const int brX = down ? R - B + out : R - B, brY = down ? Bo - B + out : Bo - B;
        const GpPointF topLeft[3] = {
            {REAL(tlX), REAL(Bo - B)}, {REAL(tlX), REAL(tlY)}, {REAL(R - B), REAL(tlY)}};
        const GpPointF bottomRight[3] = {
            {REAL(s), REAL(brY)}, {REAL(brX), REAL(brY)}, {REAL(brX), REAL(T + B)}};
        GpPen* tl = down ? black : white;
        GpPen* br = down ? white : black;
        if (tl) GdipDrawLines(g, tl, topLeft, 3);
        if (br) GdipDrawLines(g, br, bottomRight, 3);
        if (contrast) {
            GdipDrawRectangle(g, contrast, REAL(L), REAL(T + B), REAL(R - L), REAL(Bo - T - B));
            GdipDrawLine(g, contrast, REAL(s), REAL(T + B), REAL(s), REAL(Bo));
        }
        if (face) GdipDeleteBrush(face);
        if (strip) GdipDeleteBrush(strip);
        if (black) GdipDeletePen(black);
        if (white) GdipDeletePen(white);
        if (contrast) GdipDeletePen(contrast);
    }
    DrawPortLeaveGdiPlus(&guard);

    // The caption: the button's text colour, dimmed while it previews or fades.
    const COLORREF colour = buttonCaptionColour(port, obj);
    DrawPortModeGuard mode;
    DrawPortTakeDC(port, &mode);
    if (port->dc) SetTextColor(port->dc, colour);
    const int shift = down ? B : 0;
    const int x = L + O + DrawMetrics.buttonPadX + X + shift;
    const int y = T + DrawMetrics.buttonPadY + DrawMetrics.buttonTextY + shift;
    if (PoolInPaintBand()) {
        // Other bands draw the same button: its label is laid out and its style left alone.
        LabelDrawInStyle(obj, port, x, y, baseOpacity(obj), buttonCaptionStyle(obj, colour));
    } else {
        // The label draws in its style's colour: the caption's colour stands there for the call.
        MfsStyle& ls = obj->label.style;
        const MfsStyle saved = ls;
        ls = buttonCaptionStyle(obj, colour);
        callees->LabelDraw(obj, port, x, y, 0, baseOpacity(obj));
        ls.red = saved.red;
        ls.green = saved.green;
        ls.blue = saved.blue;
    }
    DrawPortRestoreMode(&mode);

    if (highlighted(obj) || selectedLook) {
        const bool h = highlighted(obj);
        const int i = h ? 2 : 3;
        RenderGuard frame;
        DrawPortEnterGdiPlus(&frame, port, obj);
        if (GpGraphics* g = RenderGraphics(&frame)) {
            GpPen* pen = nullptr;
            GdipCreatePen1(argbOf(h ? port->selection : port->highlight, 255), h ? 3.0f : 2.0f,
                           UnitPixel, &pen);
            if (pen) {
                GdipDrawRectangle(g, pen, REAL(L - i), REAL(T + B - i), REAL(R - L + 2 * i),
                                  REAL(Bo - T - B + 2 * i));
                GdipDeletePen(pen);
            }
        }
        DrawPortLeaveGdiPlus(&frame);
    }
}

}  // namespace

void RenderButton(DrawPort* port, GObj* obj) {
    if (!obj) return;
    PreviewDimming dimming(obj);
    RenderButtonFace(port, obj);
}

void RenderButtonSelected(DrawPort* port, GObj* obj) {
    if (!obj) return;
    SelectedDrawing bit(obj);
    PreviewDimming dimming(obj);
    if (port) buttonFace(port, obj, true);
}

// --- Coordinate systems and axes ---------------------------------------------------------------

bool RenderGridRange(const DrawPort* port, GObj* obj, Rect16* range) {
    const auto* cs = reinterpret_cast<const CoordSystem*>(obj);
    if (!obj->defined) return false;
    for (int k = 0; k < 2; ++k)
        if (!(cs->spacing[k] > 0) || !std::isfinite(cs->spacing[k]) ||
            !std::isfinite(cs->origin[k]))
            return false;
    const RECT& v = port->visibleRect;
    int x0, x1, y0, y1;
    if (!gridIndex(v.left, cs->origin[0], cs->spacing[0], &x0) ||
        !gridIndex(v.right, cs->origin[0], cs->spacing[0], &x1) ||
        !gridIndex(v.top, cs->origin[1], cs->spacing[1], &y0) ||
        !gridIndex(v.bottom, cs->origin[1], cs->spacing[1], &y1))
        return false;
    // Units grow upwards: the screen's top is the highest grid line. The grid drawings walk
    // from the lower index to the higher one.
    *range = {int16_t(x0), int16_t(-y1), int16_t(x1), int16_t(-y0)};
    return true;
}

void RenderCoordGrid(DrawPort* port, GObj* obj, int selected) {
    if (!port || !obj) return;
    Rect16 range;
    if (!RenderGridRange(port, obj, &range)) return;
    const auto* cs = reinterpret_cast<const CoordSystem*>(obj);
    CurPortSaved saved;
    beginPen(&saved, port);
    if (selected) {
        CurPortSetColor(port->highlight, 1.0f);
        CurPortSetPen(3.0f, kSolid);
    } else {
        CurPortSetColor(highlighted(obj) ? port->selection : COLORREF(obj->colour),
                        baseOpacity(obj));
        CurPortSetPen(1.0f, kSolid);
    }
    const Rect16 clip = rect16(port->clipRect);
    const int lines = cs->display == 0, dots = cs->display == 1;
    if (cs->form == kCoordSysPolar)
        callees->GridDrawPolar(&range, port, cs->spacing, lines, dots, obj->pointSize, selected,
                               cs->origin[0], cs->origin[1], &clip);
    else
        callees->GridDrawRect(&clip, cs->spacing, lines, dots, obj->pointSize, selected,
                              cs->origin[0], cs->origin[1], port, &range);
    CurPortRestore(&saved);
}

void RenderCoordSystem(DrawPort* port, GObj* obj) {
    RenderCoordGrid(port, obj, 0);
}

void RenderCoordSystemSelected(DrawPort* port, GObj* obj) {
    RenderCoordGrid(port, obj, 1);
}

void RenderAxes(DrawPort* port, GObj* obj) {
    if (!port || !obj) return;
    // Traces of axes are lines only.
    if (DrawPortInLayer(port)) {
        RenderStraight(port, obj);
        return;
    }
    const float alpha = baseOpacity(obj) * obj->opacity;
    CurPortSaved saved;
    beginPen(&saved, port);
    CurPortSetColor(highlighted(obj) ? port->selection : COLORREF(obj->colour), alpha);
    CurPortSetPen(LineStyleOf(obj->lineWidth).width, obj->lineDash);
    const auto* plan = dynamic_cast<const AxisPaintPlan*>(port->drawPlan);
    if (plan && plan->axis == obj) {
        // The labels the cull laid out, at the opacity passed down: the axis is only read.
        AxisPaintDraw(port, obj, plan, alpha);
    } else {
        const float labelOpacity = AxisLabelOpacity;
        AxisLabelOpacity = alpha;
        callees->AxisDrawTicks(port, obj, 1.0);
        AxisLabelOpacity = labelOpacity;
    }
    CurPortRestore(&saved);
}

// --- Tables ------------------------------------------------------------------------------------

void RenderTable(DrawPort* port, GObj* obj) {
    if (!port || !obj) return;
    PreviewDimming dimming(obj);
    const Rect16 visible = rect16(port->visibleRect);
    const float opacity = baseOpacity(obj) * obj->opacity;
    if (PoolInPaintBand()) {
        // Other bands draw the same table: its colour is passed rather than set on it.
        TableDrawColoured(obj, port, &visible, opacity,
                          highlighted(obj) ? port->selection : obj->colour);
        return;
    }
    const uint32_t colour = obj->colour;
    if (highlighted(obj)) obj->colour = port->selection;
    callees->TableDraw(obj, port, &visible, opacity);
    obj->colour = colour;
}

bool RenderPaintPrepare(DrawPort* port, GObj* obj, Rect16* ink, int slot,
                        std::unique_ptr<PaintPlan>* plan) {
    if (plan) plan->reset();
    if (!port || !obj) return true;
    switch (obj->objClass) {
        case kClassText:
        case kClassMeasure:
        case kClassCalc:
            return CaptionPaintPrepare(obj, port, ink);
        case kClassButton: {
            PreviewDimming dimming(obj);
            LabelText& l = obj->label;
            if (!l.tree) LabelBuildTree(obj);
            MfsNode* tree = l.tree;
            if (!tree) return false;
            if (tree->dirty) {
                MfsRenderContext rc{};
                rc.port = port;
                rc.style = buttonCaptionStyle(obj, buttonCaptionColour(port, obj));
                MfsLayout(&rc, tree);
            }
            // The caption's corner as buttonFace places it, pressed or not.
            const int B = DrawMetrics.fracBarMin;
            const int x = obj->bounds.left + DrawMetrics.fracOverhang + DrawMetrics.buttonPadX +
                          DrawMetrics.buttonTextX;
            const int y = obj->bounds.top + DrawMetrics.buttonPadY + DrawMetrics.buttonTextY;
            const int h = std::max(tree->top + tree->descent, 0);
            const Rect16 box = {MfsClamp16(x - h), MfsClamp16(y - h),
                                MfsClamp16(x + tree->width + tree->overhang + h + B),
                                MfsClamp16(y + 2 * h + B)};
            Rect16Union(ink, &box);
            return MfsTreePaintReady(tree);
        }
        case kClassTable:
            return TablePaintPrepare(obj, port, ink);
        case kClassPicture:
        case kClassSampled:
            // What a picture makes at its first draw is made here, so that bands only read its
            // pixels; a picture resampled at another size or angle, or a locus of pictures, is not.
            return RenderPicturePrepare(obj);
        case kClassAxis: {
            // The selected drawing is the axis's line only.
            if (slot == kRenderSelectedSlot) return true;
            // Each tick's label is written into the axis's shared templates as it draws: the
            // bands draw copies laid out here.
            if (!plan) return false;
            auto axisPlan = std::make_unique<AxisPaintPlan>();
            if (!AxisPaintPrepare(port, obj, axisPlan.get(), ink)) return false;
            *plan = std::move(axisPlan);
            return true;
        }
        case kClassIterImage:
            return IterImagePaintPrepare(obj);
        default:
            return true;
    }
}

void RenderTableSelected(DrawPort* port, GObj* obj) {
    if (!port || !obj) return;
    const Rect16 b = obj->bounds;
    RenderTable(port, obj);
    DrawPortModeGuard guard;
    DrawPortTakeDC(port, &guard);
    if (HDC dc = port->dc) {
        gdiRect(dc, 1, port->highlight, nullptr, b.left - 2, b.top - 2, b.right + 3, b.bottom + 3);
        gdiRect(dc, 1, port->highlight, nullptr, b.left + 2, b.top + 2, b.right - 2, b.bottom - 2);
    }
    DrawPortRestoreMode(&guard);
}
