#include "app/printjob.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "draw/drawport.h"
#include "kernel/alert.h"
#include "kernel/notify.h"
#include "kernel/sketch.h"
#include "tools/activity.h"
#include "tools/toolsvc.h"

namespace {

constexpr int32_t kDefaultDpi = 300;
constexpr int32_t kDevicePixelMax = 32767;  // the layout's device sizes are 16-bit

int16_t deviceSize(int32_t v) {
    return int16_t(std::clamp<int32_t>(v, 0, kDevicePixelMax));
}

std::unordered_map<const SketchRecord*, PrintChoices> choices;

// Told when a page with choices is destroyed (event 1) or lets go of its listeners.
void forgetChoices(void* subject, void* user, int event) {
    if (!subject || event == 1) choices.erase(static_cast<const SketchRecord*>(user));
}

// A tool gesture's tentative objects (the point following the pointer, say) are objects of the
// page until the gesture ends: a print ends it before it measures the page, as the page print
// does before it draws, so the layout is the construction's alone.
void endToolGesture() {
    if (ActivityWord & kActivityToolGesture) ActivityEnd(kActivityToolGesture);
}

}  // namespace

PrintSketchScope::PrintSketchScope(SketchRecord* sketch) {
    SketchSetCurrent(sketch, &previous_);
}

PrintSketchScope::~PrintSketchScope() {
    SketchSetCurrent(previous_, nullptr);
}

PrintChoices* PrintChoicesOf(SketchRecord* sketch) {
    if (!sketch) return nullptr;
    auto it = choices.find(sketch);
    if (it == choices.end()) {
        if (!NotifyAdd(&sketch->listeners, sketch, forgetChoices)) return nullptr;
        it = choices.emplace(sketch, PrintChoices{}).first;
    }
    return &it->second;
}

int32_t PrintJobResolution(double dpi, double widthInches, double heightInches) {
    const double wanted = dpi > 0 && std::isfinite(dpi) ? std::floor(dpi) : kDefaultDpi;
    const double inches = std::max(widthInches, heightInches);
    double best = wanted;
    if (inches > 0 && std::isfinite(inches))
        best = std::min(wanted, std::floor(kDevicePixelMax / inches));
    // Rounding of the caller's pixel sizes must not reach past the limit either.
    while (best > 1 && std::ceil(best * inches) > kDevicePixelMax) best -= 1;
    return int32_t(std::max(1.0, best));
}

bool PrintJobHasContent(SketchRecord* sketch) {
    if (!sketch) return false;
    int has;
    {
        PrintSketchScope scope(sketch);
        endToolGesture();
        has = ViewScaleRecomputeExtent(0);
    }
    if (!has) AlertShowError(kAlertEmptyPage, 0);
    return has != 0;
}

int32_t PrintJobSetup(PrintJob* job, int32_t width, int32_t height, int32_t dpi) {
    const PrintChoices* c = PrintChoicesOf(job->sketch);
    return PrintJobSetupWith(job, {width, height, dpi}, c ? *c : PrintChoices{});
}

int32_t PrintJobSetupWith(PrintJob* job, const PrintDeviceInfo& device,
                          const PrintChoices& choices) {
    job->pageCount = 0;
    job->stopped = false;
    if (!job->sketch || !job->print) return 0;
    PrintSketchScope scope(job->sketch);
    endToolGesture();
    ViewPrintLayout* print = job->print;
    PrintLayout* layout = &print->layout;
    PrintLayoutInit(layout);
    print->fitSecond = 0;
    print->extentMode = 1;
    layout->printableWidth = deviceSize(device.width);
    layout->printableHeight = deviceSize(device.height);
    layout->printerDpi = device.dpi;
    layout->pageNumber = 1;
    layout->zoom = choices.scale;
    layout->fitToPage = choices.fit;
    print->extentMode = choices.extentMode;
    ViewScaleRecomputeExtent(print->extentMode);
    ViewScaleSetPreview(0, layout, job->sketch);
    job->pageCount = ViewScalePageCount(job->sketch, layout);
    return job->pageCount;
}

bool PrintJobPage(PrintJob* job, HDC dc, int32_t page) {
    if (!job->sketch || !job->print || job->stopped) return false;
    if (page < 1 || page > job->pageCount) {
        job->stopped = true;
        return false;
    }
    PrintSketchScope scope(job->sketch);
    PrintLayout* layout = &job->print->layout;
    layout->pageNumber = page;
    DrawPort port{};
    DrawPortSetSketchColors(job->sketch, &port);
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    const Rect16& extent = job->sketch->contentExtent;
    const double f = PrintScale.factor;
    port.visibleRect = RECT{ViewScaleValue(extent.left, f), ViewScaleValue(extent.top, f),
                            ViewScaleValue(extent.right, f), ViewScaleValue(extent.bottom, f)};
    ViewScalePrintPage(job->sketch, &port, layout);
    DrawPortFreeGraphics(&port);
    // The page print leaves the flag off; the job stays in print mode until it ends.
    PrintScale.printing = 1;
    return true;
}

void PrintJobEnd(PrintJob* job) {
    ViewScaleReset(job ? job->sketch : nullptr);
}
