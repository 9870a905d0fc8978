// Drawing metrics, view scale and printing: the one global PrintScale record that says whether a
// print, preview or export pass is running and how sketch pixels map to device pixels during it;
// the DrawMetrics block of fixed pixel sizes that layouts use, rescaled in one place when printing
// begins and reset when it ends; the print layout record; fitting a sketch to a page or a zoom,
// laying its content extent out on pages, and printing one page.
//
// Between print passes PrintScale is neutral: not printing, factor 1, origin (0, 0), the default
// metrics and the style tables at scale 1. While printing a sketch point p is drawn at device
// position (p + origin) * factor, rounded and clamped to +-30000. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

struct DrawPort;
struct GObj;
struct SketchRecord;

struct PrintScaleRecord {
    int32_t printing;   // non-zero while a print, preview or export pass runs
    int32_t printMode;  // 0 printing to a printer; a caller's value for previews and exports
    double factor;      // device pixels per sketch pixel; 1.0 on screen
    struct {
        int16_t x, y;  // sketch point p is drawn at (p + origin) * factor
    } origin;
};

extern PrintScaleRecord PrintScale;

// The fixed pixel sizes of layouts, in this order of storage.
struct DrawMetricsRecord {
    int32_t fracBarMin;         // fraction bar thickness for sizes below 25; button face
    int32_t fracOverhang;       // fraction bar overhang on each side; button face
    int32_t fracGap;            // gap between a fraction bar and its numerator or denominator
    int32_t fracSpare;          // read by nobody
    int32_t axisLabelGap;       // coordinate-system label layout; scaled by printer / screen dpi
    int32_t axisLabelSpare;     // read by nobody; scaled by printer / screen dpi
    double tickMinSpacing;      // axis tick spacing
    double tickSpanMax;         // axis tick and grid spacing
    double gridCellMinArea;     // grid cell area limit, square pixels; scaled by factor squared
    double tickLabelSpan;       // axis spacing
    int32_t axisPad;            // coordinate-system layout
    int32_t spareA;             // read by nobody
    int32_t spareB;             // read by nobody
    int32_t buttonTextX;        // action-button caption inset
    int32_t buttonTextY;        // action-button caption inset
    int32_t buttonExtraBottom;  // action-button layout
    int32_t buttonExtraRight;   // action-button layout
    int32_t buttonPadX;         // action-button layout, twice horizontally
    int32_t buttonPadY;         // action-button layout, twice vertically
    int32_t buttonFrame;        // action-button layout
    int32_t labelOffsetX;       // label placement and label boxes
    int32_t labelOffsetY;       // label placement and label boxes
    int32_t textMarginX;        // captions, text boxes, in-place editing
    int32_t textMarginY;        // captions, text boxes, in-place editing
    int32_t tableLine;          // table drawing
    int32_t tablePadX;          // table layout
    int32_t tablePadY;          // table layout
};

extern DrawMetricsRecord DrawMetrics;

// The print layout of a view, owned by the shell's print code.
struct PrintLayout {
    int16_t printableWidth;   // device pixels
    int16_t printableHeight;  // device pixels
    int32_t printerDpi;       // printer pixels per inch
    double zoom;              // percent; 100 by default
    int32_t fitToPage;        // 1: ViewScaleFit chooses the zoom
    int32_t pageNumber;       // the page to print, counted from 1
    int16_t pageWidth;        // sketch pixels
    int16_t pageHeight;       // sketch pixels
    int16_t margin;           // sketch pixels
    int32_t noMargin;         // 1: no quarter-inch margin
    int32_t initialised;      // 1 once PrintLayoutInit has run
    int16_t centreX;          // sketch pixels that centre the extent on the pages
    int16_t centreY;
};

// Pages across and down a layout covers.
struct PrintPages {
    int32_t across;
    int32_t down;
};

// The standard print commands sent to the main window.
inline constexpr uint32_t kCommandPrint = 57607;
inline constexpr uint32_t kCommandPrintPreview = 57609;
inline constexpr uint32_t kCommandPrintSetup = 57606;

// v * factor: 30000 when that is 30000 or more, -30000 when -30000 or less, else
// floor(v * factor + 0.5). NaN gives 0.
int16_t ViewScaleValue(double v, double factor);

// ---- metrics

// Stores the default metrics.
void MetricsSetDefaults();
// Rescales the style tables by PrintScale.factor, stores the defaults, then each integer metric
// becomes floor(value * s + 0.5) (limited to 16 bits) with s = factor, or printerDpi / screen dpi
// for axisLabelGap and axisLabelSpare; the doubles are multiplied by factor, gridCellMinArea by
// its square.
void MetricsRescale(int printerDpi);

// ---- layouts and scale

// Zoom 100, fit-to-page 0, no-margin 0, initialised 1; the other fields are left alone.
void PrintLayoutInit(PrintLayout* layout);
// Without a sketch: factor 1 and nothing else. Otherwise, with the margin d a quarter inch of
// printer pixels (0 with noMargin) and e = printerDpi / screen dpi: with fitToPage the zoom that
// fits the sketch's content extent inside the printable area less the margins (kept as it was
// when that is not a positive, finite value, as for an empty or zero-sized extent); factor =
// e * zoom / 100 and MetricsRescale; the margin, page size and centring offsets in sketch pixels.
void ViewScaleFit(PrintLayout* layout, SketchRecord* sketch);
// printing 1, printMode mode, then ViewScaleFit.
void ViewScaleSetPreview(int mode, PrintLayout* layout, SketchRecord* sketch);
// Null leaves printing: the neutral state (printing 0, mode 0, factor 1, origin 0, default
// metrics, style tables at 1). Otherwise factor = printerDpi / screen dpi * zoom / 100 (the exact
// quotient, as ViewScaleFit uses), MetricsRescale, the layout's page size, and printing 1.
void ViewScaleSetPrint(PrintLayout* layout);
// With the sketch current: the neutral state (factor 1, not printing, mode 0, origin 0, default
// metrics, style tables at 1), every object whose class has a text relayout slot relaid out, then
// every object recomputed with its old and new bounds invalidated.
void ViewScaleReset(SketchRecord* sketch);
// The content extent grown by the margin on every side (16-bit, clamped); empty when the extent is.
void ViewScaleGrownExtent(Rect16* out, SketchRecord* sketch, const PrintLayout* layout);
// Pages across = (w - 1) / page width + 1 and down likewise, w and h the grown extent's size. A
// page size of 0 or less gives 0 pages that way.
void ViewScalePageRect(SketchRecord* sketch, const PrintLayout* layout, PrintPages* out);
// across * down, or 0 when either is not positive.
int ViewScalePageCount(SketchRecord* sketch, const PrintLayout* layout);
// Prints the layout's page of the sketch on port: ends the sketch's running activities, takes the
// grown extent (nothing when empty or when the page does not exist), walks the pages from its
// top-left less the centring offsets left to right, then down, sets origin to minus the page's
// top-left, clips the port to the page and runs the redraw pass in the scaled mode over the page
// with the sketch current and printing set; printing is 0 afterwards.
void ViewScalePrintPage(SketchRecord* sketch, DrawPort* port, PrintLayout* layout);
// Recomputes the current sketch's content extent with printing set (extentMode is the oversized
// curves' clip switch); when it is empty, the bounds and labels of the defined parents of every
// defined, shown coordinate system are added. Returns whether the extent is not empty.
int ViewScaleRecomputeExtent(int extentMode);
// With the front sketch current: its extent computed both ways (0 and 1) into first and second,
// its stored extent restored; whether the two are equal.
int ViewScaleCompareExtents(Rect16* first, Rect16* second);
// Draws the object through its class's draw slot with its bounds mapped by PrintScale, then puts
// the bounds back.
void ViewScaleObjectRect(DrawPort* port, GObj* obj);

// ---- print commands

void PrintCommandPrint();
void PrintCommandPreview();
void PrintCommandSetup();
