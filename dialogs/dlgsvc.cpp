// Forwarders of the dialog services and their interim defaults; see dlgsvc.h.
#include "dialogs/dlgsvc.h"

#include <algorithm>
#include <array>

#include "app/shellsvc.h"
#include "dialogs/propmodel.h"
#include "draw/drawport.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "plat/system.h"

// Sends dialog-service calls through a replaceable table of function pointers and supplies the
// default table. Each forwarder reads the current table when called, so an installed table takes
// effect from the next call. The default colour functions share one kernel block, owned here, and
// the sixteen custom colours copied from it. Conversion, blending and the scheme refresh work
// directly, without the table.
ParamColorDialogRecord UniColorizeSettings = {0, 0, 0.0, 1.0};
ParamColorDialogRecord TriColorizeSettings = {0, 0, 0.0, 1.0};

// Components are not masked, so each must be 0 to 255: rgb(255, 128, 0) gives 0x0080FF.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16;
}

constexpr std::array<uint32_t, 16> kDefaultColours = {
    rgb(0, 0, 0),       rgb(255, 0, 0),    rgb(255, 128, 0),   rgb(255, 255, 0),
    rgb(0, 255, 0),     rgb(0, 255, 255),  rgb(0, 0, 255),     rgb(255, 0, 255),
    rgb(138, 102, 217), rgb(128, 0, 128),  rgb(0, 128, 0),     rgb(0, 0, 128),
    rgb(128, 0, 0),     rgb(192, 133, 74), rgb(192, 192, 192), rgb(128, 128, 128),
};

const std::array<uint32_t, 16> ColorDefaults = kDefaultColours;
std::array<uint32_t, 16> ColorCustom = kDefaultColours;

namespace {

// The list last installed, owned here.
uint32_t* installedList = nullptr;

uint32_t* colorGetDefaultList() {
    auto* list = static_cast<uint32_t*>(KernelAlloc(17 * sizeof(uint32_t), 0));
    if (!list) return nullptr;
    // Word 0 is the count that colorSetCustomList reads back, so the colours start at word 1.
    list[0] = 16;
    std::copy(ColorDefaults.begin(), ColorDefaults.end(), list + 1);
    return list;
}

void colorSetCustomList(uint32_t* list) {
    // The same list again must not be freed while it stays installed.
    if (list != installedList) KernelFree(installedList);
    installedList = list;
    if (!list) return;
    // Capped because ColorCustom holds 16 entries. A list of 3 replaces the first three colours
    // and leaves the other 13 as they were.
    const uint32_t n = std::min<uint32_t>(list[0], 16);
    std::copy(list + 1, list + 1 + n, ColorCustom.begin());
}

// The block stays owned here: the pointer is dead once a different list, or null, is installed.
uint32_t* colorCurrentCustomList() {
    return installedList;
}

void colorSchemeInit(uint32_t* scheme) {
    // Entry i takes default colour kFrom[i] (counted from 1); 0 marks the computed entries.
    static constexpr int kFrom[15] = {2, 12, 11, 9, 10, 13, 8, 0, 15, 0, 3, 0, 0, 0, 2};
    const uint32_t window = GetSysColor(COLOR_WINDOW) & 0xFFFFFF;
    const uint32_t sum = (window & 0xFF) + (window >> 8 & 0xFF) + (window >> 16 & 0xFF);
    // rgb(96, 96, 96) sums to exactly 288 and gets black; one step darker gets white.
    const uint32_t contrast = sum >= 288 ? rgb(0, 0, 0) : rgb(255, 255, 255);
    // Entry 0 has kFrom 2 and so takes ColorDefaults[1], red. The zeros at 7, 9, 11, 12 and 13 are
    // all overwritten below.
    for (int i = 0; i < 15; ++i) scheme[i] = kFrom[i] ? ColorDefaults[kFrom[i] - 1] : 0;
    scheme[7] = window;
    scheme[9] = contrast;
    scheme[11] = contrast;
    scheme[12] = rgb(96, 96, 96);
    scheme[13] = rgb(64, 64, 64);
}
void propSetMarkedFlag(void* transformSettings, int n, int flag) {
    PropSetMarkedFlagBody(static_cast<XformDialogRecord*>(transformSettings), n, flag);
}

const DialogServices kDefault = {
    .ColorGetDefaultList = colorGetDefaultList,
    .ColorSetCustomList = colorSetCustomList,
    .ColorCurrentCustomList = colorCurrentCustomList,
    .ColorSchemeInit = colorSchemeInit,
    .PropSetMarkedFlag = propSetMarkedFlag,
};

// Holds the caller's pointer, not a copy, so an installed table must outlive its use.
const DialogServices* current = &kDefault;

}  // namespace

const DialogServices* DialogServicesDefault() {
    return &kDefault;
}

// The returned table is never null and can be passed back to restore the previous services.
const DialogServices* DialogServicesInstall(const DialogServices* services) {
    const DialogServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

uint32_t* ColorGetDefaultList() {
    return current->ColorGetDefaultList();
}
void ColorSetCustomList(uint32_t* list) {
    current->ColorSetCustomList(list);
}
uint32_t* ColorCurrentCustomList() {
    return current->ColorCurrentCustomList();
}
void ColorSchemeInit(uint32_t* scheme) {
    current->ColorSchemeInit(scheme);
}
void PropSetMarkedFlag(void* transformSettings, int n, int flag) {
    current->PropSetMarkedFlag(transformSettings, n, flag);
}

bool ColorToRgb(const MfsStyle* style, uint32_t* out) {
    // Red alone decides whether the record is set. Test the result, not the colour: 0x10000 is
    // also a valid blue of 1.
    if (style->red <= 0) {
        *out = 0x10000;
        return false;
    }
    auto channel = [](int16_t v) { return uint32_t(v - 1) & 0xFF; };
    *out = channel(style->red) | channel(style->green) << 8 | channel(style->blue) << 16;
    return true;
}
void ColorFromRgb(MfsStyle* style, uint32_t rgb) {
    // 0x0080FF is stored as red 256, green 129, blue 1. Red is thus at least 1, which ColorToRgb
    // reads as set.
    style->red = int16_t((rgb & 0xFF) + 1);
    style->green = int16_t(((rgb >> 8) & 0xFF) + 1);
    style->blue = int16_t(((rgb >> 16) & 0xFF) + 1);
}

void ColorApplySchemeForMode(int mode) {
    if (mode != 6 && mode != 7) return;
    SketchRecord* sketch = CurrentSketch;
    CDVNAppDoc* doc = sketch && sketch->doc ? sketch->doc->owner : nullptr;
    DrawPort* port = nullptr;
    if (!doc || !AppDocPrimaryPort(doc, &port) || !port) return;
    // The port takes the colours before the redraw, so the views are drawn with the new ones.
    DrawPortSetSketchColors(sketch, port);
    AppDocUpdateViews(doc, 1);
}

// x must lie within 0 to 1. With x = 0.25, channels 255 and 0 blend to 63.75, stored as 63; the
// top byte stays 0.
void ColorBlend(uint32_t* out, uint32_t a, uint32_t b, float x) {
    uint32_t c = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF, w = x;
        c |= (uint32_t(w * ca + (1.0 - w) * cb) & 0xFF) << shift;
    }
    *out = c;
}
