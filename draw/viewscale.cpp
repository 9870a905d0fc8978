// Drawing metrics, view scale and printing; see viewscale.h.
#include "draw/viewscale.h"

#include <algorithm>
#include <cmath>

#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/emfgroup.h"
#include "draw/render.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"

// Keeps the global mapping from sketch pixels to device pixels and derives from it the scaled
// metrics, page sizes, page counts and page origins. ViewScaleFit and ViewScaleSetPrint set the
// factor from a layout and rescale the metrics; the page functions then read the margin, page size
// and centring offsets stored in that layout, and ViewScalePrintPage turns a page number into an
// origin and a redraw pass. PrintScale and DrawMetrics are shared by all of this, so a pass has to
// end in ViewScaleReset or ViewScaleSetPrint(nullptr) to bring back the neutral state.
PrintScaleRecord PrintScale = {0, 0, 1.0, {0, 0}};

namespace {

constexpr DrawMetricsRecord kDefaultMetrics = {
    .fracBarMin = 1,
    .fracOverhang = 2,
    .fracGap = 3,
    .fracSpare = 5,
    .axisLabelGap = 5,
    .axisLabelSpare = 2,
    .tickMinSpacing = 3.5,
    .tickSpanMax = 35.0,
    .gridCellMinArea = 500.0,
    .tickLabelSpan = 15.0,
    .axisPad = 2,
    .spareA = 5,
    .spareB = 5,
    .buttonTextX = 5,
    .buttonTextY = 1,
    .buttonExtraBottom = 1,
    .buttonExtraRight = 1,
    .buttonPadX = 3,
    .buttonPadY = 0,
    .buttonFrame = 1,
    .labelOffsetX = 4,
    .labelOffsetY = 2,
    .textMarginX = 4,
    .textMarginY = 2,
    .tableLine = 1,
    .tablePadX = 6,
    .tablePadY = 2,
};

constexpr int kCoordSystemClass = 8;
constexpr int kMarginDivisor = 4;  // the margin is a quarter inch

// floor(v * s + 0.5) held in 16 bits.
int32_t scaledMetric(int32_t v, double s) {
    const double r = std::floor(v * s + 0.5);
    // Only NaN differs from itself. It has to go before the clamp, which would hand it on to an
    // undefined integer conversion.
    if (!(r == r)) return 0;
    return int32_t(std::clamp(r, double(INT16_MIN), double(INT16_MAX)));
}

// Printer pixels per screen pixel; the screen dpi is never below 1 here.
double dpiRatio(int printerDpi) {
    return double(printerDpi) / double(std::max(ScreenDpi, 1));
}

// The page size of a printable size at the print factor.
int16_t pageSize(int printable, double factor) {
    // Rounded up so that a partly covered sketch pixel still counts: at factor 6.25, 4800 printer
    // pixels give 768 and 4801 give 769.
    return NumScreenClamp(std::ceil(printable / factor));
}

// Resets the globals only. Objects laid out at the old scale keep that layout until they are
// relaid out, which ViewScaleReset does and ViewScaleSetPrint(nullptr) does not.
void neutralScale() {
    PrintScale.printing = 0;
    PrintScale.printMode = 0;
    PrintScale.factor = 1.0;
    PrintScale.origin = {0, 0};
    MetricsSetDefaults();
    StyleTablesSetScale(1.0);
}

}  // namespace

DrawMetricsRecord DrawMetrics = kDefaultMetrics;

int16_t ViewScaleValue(double v, double factor) {
    // The limits are tested before the cast because converting an out-of-range double to int16_t
    // is undefined; NaN fails both tests and is caught by the third. Halves round upwards: 2.5
    // gives 3, -2.5 gives -2.
    const double s = v * factor;
    if (s >= kNumScreenLimit) return kNumScreenLimit;
    if (s <= -kNumScreenLimit) return -kNumScreenLimit;
    if (s != s) return 0;
    return int16_t(std::floor(s + 0.5));
}

// ---- metrics

void MetricsSetDefaults() {
    DrawMetrics = kDefaultMetrics;
}

void MetricsRescale(int printerDpi) {
    // The factor is read from PrintScale, so callers store it there before calling.
    const double f = PrintScale.factor;
    StyleTablesSetScale(f);
    // Starting from the defaults keeps repeated calls from compounding: at factor 2, textMarginX
    // goes from 4 to 8 on every call, never on to 16.
    MetricsSetDefaults();
    DrawMetricsRecord& m = DrawMetrics;
    const double dpi = dpiRatio(printerDpi);
    for (int32_t* v : {&m.fracBarMin,       &m.fracOverhang,
                       &m.fracGap,          &m.fracSpare,
                       &m.axisPad,          &m.spareA,
                       &m.spareB,           &m.buttonTextX,
                       &m.buttonTextY,      &m.buttonExtraBottom,
                       &m.buttonExtraRight, &m.buttonPadX,
                       &m.buttonPadY,       &m.buttonFrame,
                       &m.labelOffsetX,     &m.labelOffsetY,
                       &m.textMarginX,      &m.textMarginY,
                       &m.tableLine,        &m.tablePadX,
                       &m.tablePadY})
        *v = scaledMetric(*v, f);
    // These two follow the dpi ratio and ignore the zoom. With a 600 dpi printer, a 96 dpi screen
    // and zoom 50, axisLabelGap becomes floor(5 * 6.25 + 0.5) = 31, while axisPad at factor 3.125
    // becomes 6.
    m.axisLabelGap = scaledMetric(m.axisLabelGap, dpi);
    m.axisLabelSpare = scaledMetric(m.axisLabelSpare, dpi);
    m.tickMinSpacing *= f;
    m.tickSpanMax *= f;
    m.gridCellMinArea *= f * f;
    m.tickLabelSpan *= f;
}

// ---- layouts and scale

void PrintLayoutInit(PrintLayout* layout) {
    layout->zoom = 100.0;
    layout->fitToPage = 0;
    layout->noMargin = 0;
    layout->initialised = 1;
}

void ViewScaleFit(PrintLayout* layout, SketchRecord* sketch) {
    // This path touches neither the layout nor the metrics, so the layout may be null as well.
    if (!sketch) {
        PrintScale.factor = 1.0;
        return;
    }
    const int d = layout->noMargin ? 0 : layout->printerDpi / kMarginDivisor;
    const double e = dpiRatio(layout->printerDpi);
    if (layout->fitToPage) {
        const Rect16& x = sketch->contentExtent;
        const double w = double(x.right) - x.left, h = double(x.bottom) - x.top;
        // Printer pixels left between the margins, divided by the content's size in printer pixels
        // at zoom 100. With 4800 printable, d = 150, e = 6.25 and content 720 wide, zw = 4500 *
        // 100 / 4500 = 100. The smaller zoom is taken so that both directions fit.
        const double zh = (layout->printableHeight - 2.0 * d) * 100.0 / (e * h);
        const double zw = (layout->printableWidth - 2.0 * d) * 100.0 / (e * w);
        // An empty extent has a negative size and a single point none: the zoom is kept then,
        // as it is when the margins leave no room, rather than turned negative or infinite.
        const double zoom = std::min(zh, zw);
        if (w > 0 && h > 0 && zoom > 0 && std::isfinite(zoom)) layout->zoom = zoom;
    }
    PrintScale.factor = e * layout->zoom / 100.0;
    MetricsRescale(layout->printerDpi);
    const double f = PrintScale.factor;
    // The margin goes from printer to sketch pixels: 150 at factor 6.25 gives 24. It and the page
    // sizes must be stored before the two calls below, which read them from the layout.
    layout->margin = NumScreenClamp(std::floor(d / f));
    layout->pageWidth = pageSize(layout->printableWidth, f);
    layout->pageHeight = pageSize(layout->printableHeight, f);
    Rect16 grown;
    ViewScaleGrownExtent(&grown, sketch, layout);
    PrintPages pages;
    ViewScalePageRect(sketch, layout, &pages);
    const int64_t gw = int64_t(grown.right) - grown.left, gh = int64_t(grown.bottom) - grown.top;
    // Half of the space the pages leave over: one page 768 wide with a grown extent of 548 gives
    // 110.
    layout->centreX = NumClamp16((int64_t(pages.across) * layout->pageWidth - gw) / 2);
    layout->centreY = NumClamp16((int64_t(pages.down) * layout->pageHeight - gh) / 2);
}

void ViewScaleSetPreview(int mode, PrintLayout* layout, SketchRecord* sketch) {
    // The flag stays set after the return; ViewScalePrintPage clears it but leaves printMode,
    // which the neutral state sets back to 0.
    PrintScale.printing = 1;
    PrintScale.printMode = mode;
    ViewScaleFit(layout, sketch);
}

void ViewScaleSetPrint(PrintLayout* layout) {
    if (!layout) {
        neutralScale();
        return;
    }
    // The zoom is used as stored, even with fitToPage, and the margin and centring offsets are not
    // recomputed, so ViewScaleFit has to have filled them in before pages are printed.
    PrintScale.factor = dpiRatio(layout->printerDpi) * layout->zoom / 100.0;
    MetricsRescale(layout->printerDpi);
    layout->pageWidth = pageSize(layout->printableWidth, PrintScale.factor);
    layout->pageHeight = pageSize(layout->printableHeight, PrintScale.factor);
    PrintScale.printing = 1;
}

void ViewScaleReset(SketchRecord* sketch) {
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    // Comes before the relayout so that the relayout slots see the default metrics and scale 1. It
    // runs for a null sketch too.
    neutralScale();
    if (sketch) {
        for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext)
            if (ObjRelayoutFn relayout = GObjClassRows[obj->objClass].relayout) relayout(obj);
        SketchRecomputeAll(1);
    }
    SketchSetCurrent(previous, nullptr);
}

void ViewScaleGrownExtent(Rect16* out, SketchRecord* sketch, const PrintLayout* layout) {
    *out = sketch->contentExtent;
    // Growing an empty extent could turn it into a real rectangle and so produce a blank page.
    if (Rect16IsEmpty(out)) return;
    Rect16InsetSaturated(out, -layout->margin, -layout->margin);
}

void ViewScalePageRect(SketchRecord* sketch, const PrintLayout* layout, PrintPages* out) {
    *out = {0, 0};
    Rect16 grown;
    ViewScaleGrownExtent(&grown, sketch, layout);
    const int64_t w = NumClamp16(int64_t(grown.right) - grown.left);
    const int64_t h = NumClamp16(int64_t(grown.bottom) - grown.top);
    // Division rounded up: with pages 768 wide, w = 768 gives 1 and 769 gives 2. Since integer
    // division truncates towards zero, w = 0 also gives 1, so a page count alone does not show
    // that there is content.
    if (layout->pageWidth > 0) out->across = int32_t((w - 1) / layout->pageWidth + 1);
    if (layout->pageHeight > 0) out->down = int32_t((h - 1) / layout->pageHeight + 1);
}

int ViewScalePageCount(SketchRecord* sketch, const PrintLayout* layout) {
    PrintPages pages;
    ViewScalePageRect(sketch, layout, &pages);
    // Sizes are held to 16 bits, so neither count exceeds 32767 and the product fits in an int.
    return pages.across > 0 && pages.down > 0 ? pages.across * pages.down : 0;
}

void ViewScalePrintPage(SketchRecord* sketch, DrawPort* port, PrintLayout* layout) {
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    ActivityEndExcept(0);
    Rect16 grown;
    ViewScaleGrownExtent(&grown, sketch, layout);
    PrintPages pages;
    ViewScalePageRect(sketch, layout, &pages);
    // Counted from 0 from here on, in 64 bits so that the subtraction cannot overflow.
    const int64_t page = int64_t(layout->pageNumber) - 1;
    if (!Rect16IsEmpty(&grown) && pages.across > 0 && pages.down > 0 && page >= 0 &&
        page < int64_t(pages.across) * pages.down) {
        // The remainder picks the column and the quotient the row: with 3 pages across, page
        // number 5 is index 4, so column 1 and row 1, one page width right and one page height
        // down.
        const int64_t left =
            int64_t(grown.left) - layout->centreX + page % pages.across * layout->pageWidth;
        const int64_t top =
            int64_t(grown.top) - layout->centreY + page / pages.across * layout->pageHeight;
        // Puts the page's top-left corner at device position (0, 0).
        PrintScale.origin = {NumClamp16(-left), NumClamp16(-top)};
        RenderClippedToBounds(port, layout);
        const Rect16 rect = {NumClamp16(left), NumClamp16(top),
                             NumClamp16(left + layout->pageWidth),
                             NumClamp16(top + layout->pageHeight)};
        PrintScale.printing = 1;
        SketchUpdatePass(port, &rect, kPassScaled, layout);
        PrintScale.printing = 0;
    }
    SketchSetCurrent(previous, nullptr);
}

int ViewScaleRecomputeExtent(int extentMode) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return 0;
    // Saved and put back, not cleared, so that a call during a print pass leaves the pass running.
    const int32_t printing = PrintScale.printing;
    PrintScale.printing = 1;
    SketchUpdateExtent(extentMode);
    PrintScale.printing = printing;
    Rect16& extent = sketch->contentExtent;
    if (Rect16IsEmpty(&extent)) {
        for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext) {
            if (obj->objClass != kCoordSystemClass || !obj->defined || obj->hidden != 0) continue;
            for (int i = 0, n = ArenaCountOf(obj->parents); i < n; ++i) {
                GObj* parent = GObjListAt(obj->parents, i);
                if (!parent || !parent->defined) continue;
                // Bounds and label are tested separately, so a parent with empty bounds can still
                // contribute its label.
                if (!Rect16IsEmpty(&parent->bounds)) Rect16Union(&extent, &parent->bounds);
                const ObjClassRow& row = GObjClassRows[parent->objClass];
                Rect16 label;
                if (row.hasLabel && row.hasLabel(parent) && LabelGetRect(parent, &label) &&
                    !Rect16IsEmpty(&label))
                    Rect16Union(&extent, &label);
            }
        }
    }
    return !Rect16IsEmpty(&extent);
}

int ViewScaleCompareExtents(Rect16* first, Rect16* second) {
    SketchRecord* sketch = FrontSketch;
    // Neither rectangle is written here, so the caller must not read them on the strength of the
    // result 1.
    if (!sketch) return 1;
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    // Each recompute below overwrites the sketch's own extent, hence the copy.
    const Rect16 stored = sketch->contentExtent;
    ViewScaleRecomputeExtent(0);
    *first = sketch->contentExtent;
    ViewScaleRecomputeExtent(1);
    *second = sketch->contentExtent;
    sketch->contentExtent = stored;
    SketchSetCurrent(previous, nullptr);
    return Rect16Equal(first, second);
}

void ViewScaleObjectRect(DrawPort* port, GObj* obj) {
    // The draw slot gets only the port and the object, so the mapped rectangle is passed through
    // the object's bounds for the length of the call. The origin is added before scaling: left 10
    // with origin -4 at factor 6.25 gives 37.5, rounded to 38.
    const Rect16 saved = obj->bounds;
    const double f = PrintScale.factor;
    const int ox = PrintScale.origin.x, oy = PrintScale.origin.y;
    obj->bounds = {
        ViewScaleValue(double(saved.left) + ox, f), ViewScaleValue(double(saved.top) + oy, f),
        ViewScaleValue(double(saved.right) + ox, f), ViewScaleValue(double(saved.bottom) + oy, f)};
    if (ObjDrawFn draw = GObjClassRows[obj->objClass].draw) draw(port, obj);
    obj->bounds = saved;
}

// ---- print commands

void PrintCommandPrint() {
    UiSendMainCommand(kCommandPrint);
}

void PrintCommandPreview() {
    UiSendMainCommand(kCommandPrintPreview);
}

void PrintCommandSetup() {
    UiSendMainCommand(kCommandPrintSetup);
}
