// The print job without the toolkit: the view's print layout set up from a device's printable
// area and resolution and the sketch's print choices, the page count, one page printed on a
// printer context, and the reset of the kernel's print scale when the job ends. The toolkit's
// print operation, the preview and the tests all print through it.
//
// Invariant: between PrintJobSetup and PrintJobEnd the kernel's scale is in print mode; every road
// out of a job (last page, page past the count, cancel, error) ends with PrintJobEnd, which leaves
// the scale neutral.
#pragma once

#include <cstdint>

#include "draw/viewscale.h"
#include "plat/win_types.h"

struct SketchRecord;

// The view's print layout: the kernel's layout with the second fit switch and the extent mode.
struct ViewPrintLayout {
    PrintLayout layout{};
    int32_t fitSecond = 0;   // cleared whenever the scale is set
    int32_t extentMode = 1;  // handed to the extent computation
};

// The device a print run draws on: the printable area in device pixels and their resolution.
struct PrintDeviceInfo {
    int32_t width;
    int32_t height;
    int32_t dpi;
};

// A page's print choices, kept for the program run (no stored record holds them).
struct PrintChoices {
    double scale = 100.0;    // percent
    int32_t fit = 0;         // 1: fitted on one sheet
    int32_t extentMode = 1;  // 0: large drawings over several sheets
};
// The page's choices, the defaults until set; forgotten when the page is destroyed.
PrintChoices* PrintChoicesOf(SketchRecord* sketch);

// The sketch made current for a scope, the previous one current again after it.
class PrintSketchScope {
  public:
    explicit PrintSketchScope(SketchRecord* sketch);
    ~PrintSketchScope();
    PrintSketchScope(const PrintSketchScope&) = delete;
    PrintSketchScope& operator=(const PrintSketchScope&) = delete;

  private:
    SketchRecord* previous_ = nullptr;
};

// The largest resolution not above dpi (300 when dpi is not positive) at which a printable area of
// the given size in inches stays within 32767 device pixels each way (at least 1).
int32_t PrintJobResolution(double dpi, double widthInches, double heightInches);

// Inside the sketch's context: a tool gesture in progress ended (its tentative objects are no part
// of the page), then the content extent recomputed without the printing flag. An empty page shows
// alert 438 and gives false.
bool PrintJobHasContent(SketchRecord* sketch);

struct PrintJob {
    SketchRecord* sketch = nullptr;    // the page printed
    ViewPrintLayout* print = nullptr;  // the view's layout, set up by PrintJobSetup
    int32_t pageCount = 0;
    bool stopped = false;  // a page past the count was asked for
};

// Inside the sketch's context, a tool gesture in progress ended first: scale 100, fit switches 0,
// extent mode 1; the printable area and
// resolution of the device; the sketch's print scale, fit flag and extent mode over them; the
// extent recomputed with the extent mode, the layout fitted (print mode on) and the page count
// (columns x rows, 0 when either is below 1). Returns the page count.
int32_t PrintJobSetup(PrintJob* job, int32_t width, int32_t height, int32_t dpi);
// The same set-up with the given choices in place of the sketch's.
int32_t PrintJobSetupWith(PrintJob* job, const PrintDeviceInfo& device,
                          const PrintChoices& choices);

// Prints page (from 1) of the job on a printer context: a port over a GDI+ graphics on dc with the
// sketch's colours, the content extent in device units as its visible rectangle, and the kernel's
// page print. A page above the count stops the job (false) and draws nothing.
bool PrintJobPage(PrintJob* job, HDC dc, int32_t page);

// The kernel's scale reset (neutral) with the sketch current.
void PrintJobEnd(PrintJob* job);
