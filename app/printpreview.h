// The print preview's rules without the toolkit: the layout and page count of the previewed page,
// the scale box's corrections, fitting on one page, the large-drawings switch between the two
// content extents, the pages shown, the zoom states, the scroll bar and the buttons' states. The
// preview record also holds the kernel's idle work while it lives (one of the idle driver's
// holders, BusyDepth). A panel on the toolkit shows what the record says and forwards the user's
// input to these calls.
#pragma once

#include <cstdint>

#include "app/printjob.h"
#include "kernel/rect16.h"

struct SketchRecord;

inline constexpr int32_t kPreviewScaleMin = 1;
inline constexpr int32_t kPreviewScaleMax = 5000;
inline constexpr int32_t kPreviewZoomMax = 2;

struct PreviewRecord {
    PrintJob job;                // the previewed page and the view's layout
    PrintDeviceInfo device{};    // the sheet the pages are laid out on
    bool holding = false;        // counted in BusyDepth: the kernel's idle work waits
    bool extentsDiffer = false;  // the two extent modes give different extents
    Rect16 extents[2] = {};      // the content extent for extent mode 0 and 1
    int32_t currentPage = 1;     // the first page shown
    int32_t pagesShown = 1;      // 1 or 2
    int32_t zoom = 0;            // 0 whole pages, 1 and 2 zoomed in
    int32_t scale = 100;         // what the scale box shows
};

// The scroll bar of zoom state 0.
struct PreviewScrollBar {
    bool shown = false;
    int32_t min = 1, max = 1, page = 1, pos = 1;
};

// Creation: the kernel's idle work held, the two extents computed and compared. Then the
// activation: the box shows the sketch's scale, the sketch's content extent is the one of its
// extent mode, the layout is set up on the device and fitted, and the page count taken.
void PreviewCreate(PreviewRecord* p, SketchRecord* sketch, ViewPrintLayout* print,
                   const PrintDeviceInfo& device);
// Destruction: the hold let go (once) and the kernel's scale reset.
void PreviewDestroy(PreviewRecord* p);

// The page count of the current layout; the pages shown (2 when there are several, 1 while zoomed
// in) and the current page kept in range.
int32_t PreviewSetPageCount(PreviewRecord* p);

// The scale box changed to value: 0 or less becomes 100 and more than 5000 becomes 5000, each with
// a beep; the fit switches cleared, the layout takes the scale and is fitted, the pages counted,
// the sketch's fit flag cleared and its print scale set. Returns the box's value.
int32_t PreviewScaleChanged(PreviewRecord* p, int32_t value);
// "Smjestite na jednu stranicu": fit to page on, fitted; the truncated scale goes to the box and
// the sketch, whose fit flag is set. Returns the box's value.
int32_t PreviewFitOnePage(PreviewRecord* p);
// "Ispis velikih crteža": enabled only when the extents differ; checked for extent mode 0.
bool PreviewLargeEnabled(const PreviewRecord* p);
bool PreviewLargeChecked(const PreviewRecord* p);
// A click that leaves the box checked (or not): the extent mode 0 (or 1) stored in the layout and
// the sketch, the sketch's content extent that mode's, the layout fitted, the truncated scale
// stored in the sketch and the box, the pages counted.
void PreviewLargeClicked(PreviewRecord* p, bool checked);

// Zoom buttons (one state up, at most 2; one down, at least 0) and a click on a page (0, 1, 2, 0).
void PreviewZoomIn(PreviewRecord* p);
void PreviewZoomOut(PreviewRecord* p);
void PreviewZoomClick(PreviewRecord* p);

// Next and previous page, and their buttons' states.
void PreviewNextPage(PreviewRecord* p);
void PreviewPrevPage(PreviewRecord* p);
bool PreviewNextEnabled(const PreviewRecord* p);
bool PreviewPrevEnabled(const PreviewRecord* p);

// The vertical scroll bar: only in zoom state 0, shown when more pages exist than are shown; its
// range is page 1 to the last page less the pages shown plus 1, page size 1.
PreviewScrollBar PreviewScrollState(const PreviewRecord* p);
// A vertical scroll to pos: the current page, moved back so that the last pages fill the window.
void PreviewScrollTo(PreviewRecord* p, int32_t pos);
