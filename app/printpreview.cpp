/*
 * Keeps a preview record, its print layout and the sketch's stored print choices in step as the
 * user changes scale, fit, extent mode, zoom or page. A change to the layout runs in a fixed
 * order: the layout fields are set, the layout is fitted, and the pages are counted from the
 * result. Zoom changes skip the fit and only recount, while page moves touch the current page
 * alone. The record must be created before the other calls, since they reach the layout through
 * its job.
 */
#include "app/printpreview.h"

#include <algorithm>
#include <cmath>

#include "draw/viewscale.h"
#include "kernel/alert.h"
#include "kernel/sketch.h"
#include "plat/system.h"

namespace {

PrintLayout* layoutOf(PreviewRecord* p) {
    return &p->job.print->layout;
}

// The layout fitted with the sketch current (print mode on, as the pages are drawn).
void fit(PreviewRecord* p) {
    PrintSketchScope scope(p->job.sketch);
    ViewScaleSetPreview(0, layoutOf(p), p->job.sketch);
}

int32_t truncatedZoom(const PreviewRecord* p) {
    const double z = p->job.print->layout.zoom;
    // Clamping before the cast keeps a huge value within int32_t, where the conversion would
    // otherwise be undefined; 66.7 gives 66.
    return std::isfinite(z) ? int32_t(std::clamp(std::trunc(z), -2e9, 2e9)) : 0;
}

int32_t lastFirstPage(const PreviewRecord* p) {
    // With 5 pages and 2 shown this is 4; with no pages the outer max still gives 1.
    return std::max(1, p->job.pageCount - p->pagesShown + 1);
}

}  // namespace

void PreviewCreate(PreviewRecord* p, SketchRecord* sketch, ViewPrintLayout* print,
                   const PrintDeviceInfo& device) {
    p->job.sketch = sketch;
    p->job.print = print;
    p->device = device;
    // The flag keeps a repeated create from raising BusyDepth twice for one record.
    if (!p->holding) {
        ++BusyDepth;
        p->holding = true;
    }
    {
        PrintSketchScope scope(sketch);
        p->extentsDiffer = !ViewScaleCompareExtents(&p->extents[0], &p->extents[1]);
    }
    PrintJobSetup(&p->job, device.width, device.height, device.dpi);
    p->scale = truncatedZoom(p);
    // The setup has already counted the pages; this call is needed for pagesShown and currentPage.
    PreviewSetPageCount(p);
}

void PreviewDestroy(PreviewRecord* p) {
    if (p->holding && BusyDepth > 0) --BusyDepth;
    p->holding = false;
    PrintJobEnd(&p->job);
}

int32_t PreviewSetPageCount(PreviewRecord* p) {
    p->job.pageCount = ViewScalePageCount(p->job.sketch, layoutOf(p));
    p->pagesShown = p->job.pageCount > 1 && p->zoom == 0 ? 2 : 1;
    p->currentPage = std::clamp(p->currentPage, 1, std::max(1, p->job.pageCount));
    return p->job.pageCount;
}

int32_t PreviewScaleChanged(PreviewRecord* p, int32_t value) {
    if (value < kPreviewScaleMin) {
        value = 100;
        MessageBeep(0);
    } else if (value > kPreviewScaleMax) {
        value = kPreviewScaleMax;
        MessageBeep(0);
    }
    PrintLayout* layout = layoutOf(p);
    layout->fitToPage = 0;
    p->job.print->fitSecond = 0;
    layout->zoom = value;
    fit(p);
    PreviewSetPageCount(p);
    // The choices can be null when the listener cannot be added; the preview then changes but
    // nothing is remembered for the sketch.
    if (PrintChoices* c = PrintChoicesOf(p->job.sketch)) {
        c->fit = 0;
        c->scale = value;
    }
    p->scale = value;
    return value;
}

int32_t PreviewFitOnePage(PreviewRecord* p) {
    PrintLayout* layout = layoutOf(p);
    layout->fitToPage = 1;
    p->job.print->fitSecond = 0;
    fit(p);
    PreviewSetPageCount(p);
    // Read after the fit, so the box gets the fitted layout's scale; the layout itself keeps any
    // fraction.
    p->scale = truncatedZoom(p);
    if (PrintChoices* c = PrintChoicesOf(p->job.sketch)) {
        c->scale = p->scale;
        c->fit = 1;
    }
    return p->scale;
}

bool PreviewLargeEnabled(const PreviewRecord* p) {
    return p->extentsDiffer;
}

bool PreviewLargeChecked(const PreviewRecord* p) {
    return p->job.print->extentMode == 0;
}

void PreviewLargeClicked(PreviewRecord* p, bool checked) {
    if (!p->extentsDiffer) return;
    const int32_t mode = checked ? 0 : 1;
    p->job.print->extentMode = mode;
    PrintChoices* c = PrintChoicesOf(p->job.sketch);
    if (c) c->extentMode = mode;
    // The mode doubles as the index into the extents taken at creation, and the swap must come
    // before the fit.
    p->job.sketch->contentExtent = p->extents[mode];
    fit(p);
    p->scale = truncatedZoom(p);
    if (c) c->scale = p->scale;
    PreviewSetPageCount(p);
}

void PreviewZoomIn(PreviewRecord* p) {
    p->zoom = std::min(p->zoom + 1, kPreviewZoomMax);
    // The recount matters because zoom decides whether one or two pages show.
    PreviewSetPageCount(p);
}

void PreviewZoomOut(PreviewRecord* p) {
    p->zoom = std::max(p->zoom - 1, 0);
    PreviewSetPageCount(p);
}

void PreviewZoomClick(PreviewRecord* p) {
    p->zoom = (p->zoom + 1) % (kPreviewZoomMax + 1);
    PreviewSetPageCount(p);
}

void PreviewNextPage(PreviewRecord* p) {
    if (PreviewNextEnabled(p)) ++p->currentPage;
}

void PreviewPrevPage(PreviewRecord* p) {
    if (PreviewPrevEnabled(p)) --p->currentPage;
}

bool PreviewNextEnabled(const PreviewRecord* p) {
    // Compares the last page shown: with 5 pages and 2 shown, page 3 allows a step (4 < 5) and
    // page 4 does not.
    return p->currentPage + p->pagesShown - 1 < p->job.pageCount;
}

bool PreviewPrevEnabled(const PreviewRecord* p) {
    return p->currentPage > 1;
}

PreviewScrollBar PreviewScrollState(const PreviewRecord* p) {
    PreviewScrollBar bar;
    // Zoomed in, the default bar goes back, which is hidden.
    if (p->zoom != 0) return bar;
    bar.shown = p->job.pageCount >= 1 && p->job.pageCount > p->pagesShown;
    bar.min = 1;
    bar.max = lastFirstPage(p);
    bar.page = 1;
    bar.pos = p->currentPage;
    return bar;
}

void PreviewScrollTo(PreviewRecord* p, int32_t pos) {
    p->currentPage = std::clamp(pos, 1, lastFirstPage(p));
}
