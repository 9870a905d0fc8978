// The preferences model; see prefmodel.h.
#include "docfile/prefmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shellsvc.h"
#include "calc/derive.h"
#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "draw/picmesh.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toollib.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"
#include "tools/track.h"

// Runs the preferences sheet on a working copy, so nothing in use changes until the user confirms.
// PrefApplyAll fills PrefWorkCopy from KernelPrefs, lays the current sketch's settings over it,
// and has PrefPagesBuild load one row of fields per page. While the sheet is open,
// PrefSheetCallback keeps dependent fields in step. PrefPagesEnd then stores the fields into the
// copy or drops them, and PrefApplyAll carries a confirmed copy to the kernel, the sketch and the
// screen. The load must be matched by a store or release before PrefPagesFree, because some fields
// own heap blocks.
KernelPrefsRecord PrefWorkCopy;
// 1 while the settings in the working copy came from a sketch; PrefResetAll then makes the
// defaults reach both the sketch and the kernel.
int PrefSettingsFromSketch = 0;
// Where a confirmed sheet goes: 0 gives the settings to the sketch alone, 1 to the kernel
// preferences alone, 2 to both. Without a sketch PrefApplyAll acts as for 1.
int PrefApplyMode = 1;
// The row of PrefPageTable shown last, kept between openings so that the sheet comes back on the
// same page.
int PrefLastPage = 0;
// The distance unit in which the system page's speed and resolution are expressed at this moment.
// It may change only together with those two values, since every conversion starts from it.
int PrefSystemUnit = 0;
// Fields of the system page point straight at these two buffers, so refilling them changes the
// labels without touching the fields.
char16_t PrefSpeedUnitLabel[256];
char16_t PrefResolutionUnitLabel[256];
// The rows of the open sheet, indexed like PrefPageTable; a null row is a page that the sheet does
// not have.
PreferencesRecord PrefRecord;

namespace {

constexpr int32_t kOn = kFieldEnabled | kFieldShown;
constexpr int kFieldCustomColour = 9;  // a colour swatch of the colour page
constexpr int kFieldColourList = 10;   // the custom colour list of the system page
constexpr int kFieldStyleBlock = 14;   // the six text styles of the text page
// The list position picks the value: 0 gives 2, 1 gives 5, 2 gives 9.
constexpr int kMagnetism[3] = {2, 5, 9};
constexpr int kClipboardScales[4] = {1, 2, 4, 8};
constexpr int kSettingsColours = 9;  // the colour page edits colours 0 ... 8
constexpr int kHelpPreferences = 24;
constexpr int kCustomToolId = 16;
constexpr MenuGroup kMenuGroupPrefs = kMenuGroupCustomXforms;  // group 0x10
// About 90.9, so a speed factor of 1 shows as 90.9 when the unit is pixels.
constexpr double kSpeedScale = 3 / 0.033;
constexpr double kCmPerInch = 2.54;

// Leaves the value alone; it starts as zero because PrefPagesBuild allocates zeroed rows.
void setField(FieldDescriptor* f, int32_t kind, int32_t flags, int32_t maximum = 0,
              int32_t minimum = 0) {
    f->kind = kind;
    f->flags = flags;
    f->maximum = maximum;
    f->minimum = minimum;
}

// A flag loads as 1 when nonzero and stores as 1 only for a value of exactly 1.
int32_t flagIn(int32_t v) {
    return v != 0 ? 1 : 0;
}
int32_t flagOut(const FieldDescriptor& f) {
    return f.value.i == 1 ? 1 : 0;
}

// The pixels of one unit of distance unit u (pixels count as 1).
double unitFactor(int unit) {
    // Callers divide by the result, so an unknown unit or a factor that is not positive counts as
    // 1 rather than giving a zero divisor.
    if (unit <= 0 || unit > 2) return 1;
    const double f = PrefWorkCopy.unitFactors[unit];
    return f > 0 ? f : 1;
}

// Pixels per unit of resolution: inches, or centimetres for unit 1.
double resolutionDivisor(int unit) {
    return unit == 1 ? kCmPerInch : 1;
}

// Ends custom-tool use on its sketch when one runs.
void endCustomToolUse() {
    // ToolUseEnd runs with the tool's own sketch made current, which need not be the one current
    // now; the earlier one is put back afterwards.
    SketchRecord* sketch = ToolUseGesture.sketch;
    if (ToolCurrentId != kCustomToolId || !sketch) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    ToolUseEnd(1, 1, 0);
    SketchSetCurrent(previous, nullptr);
}

// Arms the activity tick of a document's front page that shows.
int startFading(DocRecord*, SketchRecord* front, void*) {
    if (front && !Rect16IsEmpty(&front->window)) SketchStartActivityTick(front);
    return 1;
}

}  // namespace

// ---- the page rows

void PrefPageUnitDefaults(FieldDescriptor* r) {
    // The highest list index per field, in the order of the exchange's table: a unit has 0 ... 2,
    // a precision 0 ... 5. Storing clamps to these same maxima.
    const int32_t maxima[5] = {2, 5, 2, 5, 5};
    for (int d = 0; d < 5; ++d) setField(&r[d], kFieldList2, kOn, maxima[d]);
}

int PrefPageUnitExchange(int op, GObj*, FieldDescriptor* r) {
    DocSettingsBlock& s = PrefWorkCopy.settings;
    // Field 0 must stay the distance unit, because PrefSheetCallback reads it there to convert the
    // system page.
    int32_t* fields[5] = {&s.distanceUnit, &s.precisions[0], &s.angleUnit, &s.precisions[1],
                          &s.precisions[2]};
    for (int d = 0; d < 5; ++d) {
        if (op == kPrefLoad) r[d].value.i = *fields[d];
        if (op == kPrefStore) *fields[d] = std::clamp(r[d].value.i, 0, r[d].maximum);
    }
    return 0;
}

void PrefPageColorDefaults(FieldDescriptor* r) {
    setField(&r[0], kFieldCheck, 7);
    setField(&r[1], kFieldInteger, kOn, 15, 0);
    setField(&r[2], kFieldCheck, kOn);
    setField(&r[3], kFieldCheck, 7);
    for (int d = 4; d < 4 + kSettingsColours; ++d) setField(&r[d], kFieldCustomColour, kOn);
}

// The sign of traceFading tells whether fading is on and its size holds the rate, reversed for the
// user. A stored 7 shows as checked with rate 9, and 16 - 9 stores 7 again; -7 shows the same rate
// unchecked. A rate of 0 ... 15 stores as 16 ... 1, never 0, so switching on always gives a
// positive value.
int PrefPageColorExchange(int op, GObj*, FieldDescriptor* r) {
    DocSettingsBlock& s = PrefWorkCopy.settings;
    if (op == kPrefLoad) {
        r[0].value.i = s.traceFading > 0 ? 1 : 0;
        // A stored 0 holds no remembered rate, so the field offers 9.
        r[1].value.i = s.traceFading == 0 ? 9 : 16 - std::abs(s.traceFading);
        r[2].value.i = flagIn(s.recolourOnChange);
        r[3].value.i = flagIn(s.randomInteriors);
        for (int i = 0; i < kSettingsColours; ++i) r[4 + i].value.i = int32_t(s.colours[i]);
    } else if (op == kPrefStore) {
        // Switched off, the rate stays remembered as a negative value.
        s.traceFading =
            r[0].value.i == 1 ? 16 - std::clamp(r[1].value.i, 0, 15) : -std::abs(s.traceFading);
        s.recolourOnChange = flagOut(r[2]);
        s.randomInteriors = flagOut(r[3]);
        for (int i = 0; i < kSettingsColours; ++i) s.colours[i] = uint32_t(r[4 + i].value.i);
    }
    return 0;
}

void PrefPageTextDefaults(FieldDescriptor* r) {
    for (int d = 0; d < 7; ++d) setField(&r[d], kFieldCheck, kOn);
    setField(&r[7], kFieldStyleBlock, kOn);
}

// The load gives field 7 its own heap copy of the text styles, and both store and release free it.
// Loading twice without one of them between would lose the first block.
int PrefPageTextExchange(int op, GObj*, FieldDescriptor* r) {
    DocSettingsBlock& s = PrefWorkCopy.settings;
    int32_t* flags[7] = {&s.labelMeasured,    &s.labelNewPoints,    &s.textPaletteOnEdit,
                         &s.italicMathLabels, &s.functionNotationY, &s.parametersEditable,
                         &s.restyleExisting};
    auto* styles = static_cast<MfsStyle*>(r[7].value.p);
    if (op == kPrefLoad) {
        for (int d = 0; d < 7; ++d) r[d].value.i = flagIn(*flags[d]);
        styles = static_cast<MfsStyle*>(KernelAlloc(sizeof s.textStyles, 0));
        r[7].value.p = styles;
        // The flags are already loaded and the style pointer is null, so a later store keeps the
        // styles of the working copy.
        if (!styles) return 100;
        std::memcpy(styles, s.textStyles, sizeof s.textStyles);
        return 0;
    }
    if (op == kPrefStore) {
        for (int d = 0; d < 7; ++d) *flags[d] = flagOut(r[d]);
        if (styles) std::memcpy(s.textStyles, styles, sizeof s.textStyles);
    }
    // Reached by store and release alike; clearing the pointer keeps a second release from freeing
    // the block again.
    KernelFree(styles);
    r[7].value.p = nullptr;
    return 0;
}

void PrefPageStylusDefaults(FieldDescriptor* r) {
    setField(&r[0], kFieldList, kOn, 2);
    setField(&r[1], kFieldCheck, kOn);
    setField(&r[2], kFieldCheck, kOn);
    setField(&r[3], kFieldReal, kOn);
    setField(&r[4], kFieldRadio, kOn, 2);
    setField(&r[5], kFieldList, kOn, 2);
    setField(&r[6], kFieldRadio, kOn, 1);
}

int PrefPageStylusExchange(int op, GObj*, FieldDescriptor* r) {
    KernelPrefsRecord& p = PrefWorkCopy;
    if (op == kPrefLoad) {
        const int m = p.selectionMagnetism;
        const int* at = std::find(kMagnetism, kMagnetism + 3, m);
        // A value outside the table goes to a neighbouring choice: below 2 to the first, 3 to the
        // middle one, above 9 to the last. Confirming then stores the table's value, so a 3
        // becomes 5.
        r[0].value.i = at != kMagnetism + 3 ? int(at - kMagnetism) : m < 2 ? 0 : m <= 9 ? 1 : 2;
        r[1].value.i = flagIn(p.doubleClickDeselects);
        r[2].value.i = flagIn(p.framePolygonInteriors);
        r[3].value.d = double(p.newPolygonOpacity) * 100;
        r[4].value.i = p.newBalloons;
        r[5].value.i = p.markerInk;
        r[6].value.i = p.markerWidth;
    } else if (op == kPrefStore) {
        p.selectionMagnetism = kMagnetism[std::clamp(r[0].value.i, 0, 2)];
        p.doubleClickDeselects = flagOut(r[1]);
        p.framePolygonInteriors = flagOut(r[2]);
        // Unframed interiors never go below 10 % (they would vanish); the opacity is a fraction.
        double opacity = std::isfinite(r[3].value.d) ? std::clamp(r[3].value.d / 100, 0.0, 1.0) : 1;
        // With framing off an entry of 5 gives 0.05 and is raised to 0.1; with framing on it stays
        // 0.05. An entry that is not finite has become 1 above.
        if (opacity < 0.1 && r[2].value.i != 1) opacity = 0.1;
        p.newPolygonOpacity = float(opacity);
        p.newBalloons = std::clamp(r[4].value.i, 0, 2);
        p.markerInk = std::clamp(r[5].value.i, 0, 2);
        p.markerWidth = std::clamp(r[6].value.i, 0, 1);
    }
    return 0;
}

void PrefPageExportDefaults(FieldDescriptor* r) {
    setField(&r[0], kFieldCheck, kOn);
    setField(&r[1], kFieldList2, kOn, 3);
    setField(&r[2], kFieldRadio, kOn, 1);
}

int PrefPageExportExchange(int op, GObj*, FieldDescriptor* r) {
    KernelPrefsRecord& p = PrefWorkCopy;
    if (op == kPrefLoad) {
        r[0].value.i = flagIn(p.exportArrows);
        const int* at = std::find(kClipboardScales, kClipboardScales + 4, p.clipboardScale);
        // A scale outside the table shows as the first choice, so a 3 is stored as 1 when the
        // sheet is confirmed.
        r[1].value.i = at == kClipboardScales + 4 ? 0 : int(at - kClipboardScales);
        r[2].value.i = p.clipboardFormat;
    } else if (op == kPrefStore) {
        p.exportArrows = flagOut(r[0]);
        p.clipboardScale = kClipboardScales[std::clamp(r[1].value.i, 0, 3)];
        p.clipboardFormat = std::clamp(r[2].value.i, 0, 1);
    }
    return 0;
}

void PrefPageSampleDefaults(FieldDescriptor* r) {
    // The maximum of 0 here and in the next field is only a placeholder: the load sets it from the
    // maximum sample count, and PrefSheetCallback follows that field while it is edited.
    setField(&r[0], kFieldInteger, kOn, 0, 20);
    setField(&r[1], kFieldInteger, kOn, 0, 20);
    setField(&r[2], kFieldInteger, kOn, kPrefMaxSamples, 20);
    setField(&r[3], kFieldInteger, kOn, kPrefMaxIterationSamples, 5);
}

int PrefPageSampleExchange(int op, GObj*, FieldDescriptor* r) {
    KernelPrefsRecord& p = PrefWorkCopy;
    int32_t* fields[4] = {&p.locusSamples, &p.plotSamples, &p.maxSamples, &p.maxIterationSamples};
    if (op == kPrefLoad) {
        r[0].maximum = r[1].maximum = p.maxSamples;
        for (int d = 0; d < 4; ++d) r[d].value.i = *fields[d];
    } else if (op == kPrefStore) {
        for (int d = 0; d < 4; ++d) *fields[d] = r[d].value.i;
    }
    return 0;
}

// PrefSystemUnit must be set first. Units 0 ... 2 take speed texts 25 ... 27; the resolution has
// only two texts, 28 for unit 1 and 29 for the others.
void PrefSystemUnitLabels() {
    const int unit = std::clamp(PrefSystemUnit, 0, 2);
    StrGroupLoadW(kStrGroupButtonTexts, 25 + unit, PrefSpeedUnitLabel, 256);
    StrGroupLoadW(kStrGroupButtonTexts, unit == 1 ? 28 : 29, PrefResolutionUnitLabel, 256);
}

void PrefPageSystemDefaults(FieldDescriptor* r) {
    setField(&r[0], kFieldReal, kOn);
    setField(&r[1], kFieldText, kOn);
    setField(&r[2], kFieldReal, kOn);
    setField(&r[3], kFieldText, kOn);
    setField(&r[4], kFieldColourList, kOn);
    setField(&r[5], kFieldList2, kOn);
    setField(&r[6], kFieldCheck, kOn);
    setField(&r[7], kFieldList2, kOn);
}

namespace {

// A kernel-heap copy of a count-prefixed colour list (at most 16 colours); null when out of
// memory.
uint32_t* colourListCopy(const uint32_t* list) {
    // The palette has 16 entries whatever the list holds, so a missing list still gives a full
    // copy. A list of 3 colours gives four words, the count first. The caller owns the block.
    const std::array<uint32_t, 16> palette = ColorListPalette(list);
    const uint32_t n = list ? std::min<uint32_t>(list[0], 16) : 16;
    auto* copy = static_cast<uint32_t*>(KernelAlloc((1 + n) * sizeof(uint32_t), 0));
    if (!copy) return nullptr;
    copy[0] = n;
    std::copy(palette.begin(), palette.begin() + n, copy + 1);
    return copy;
}

// The resolution entered on the system page: more than 1 pixel per inch away from the resolution
// in use or the next one, it becomes the next resolution (held to the file's bounds) and the user
// hears that a restart is needed.
void storeResolution(double entered) {
    KernelPrefsRecord& p = PrefWorkCopy;
    if (!std::isfinite(entered)) return;
    const double ppi = entered * resolutionDivisor(PrefSystemUnit);
    // The margin absorbs the rounding of a converted entry: with 96 in use and pending, 38 per
    // centimetre is 96.52 and changes nothing. Both must be near, so entering the resolution in
    // use still cancels a different pending one.
    if (std::fabs(ppi - p.resolution) <= 1 && std::fabs(ppi - p.nextResolution) <= 1) return;
    // Adding 0.5 before the cut to an integer rounds to the nearest: 40 per centimetre is 101.6
    // and gives 102. Clamping comes before the cast, so a huge entry cannot overflow it.
    p.nextResolution =
        int32_t(std::clamp(ppi + 0.5, double(kPrefMinResolution), double(kPrefMaxResolution)));
    AlertShowError(kAlertRestartNeeded, 0);
}

}  // namespace

// Holds the entry to whole-number bounds in the shown unit; rounding the minimum up and the
// maximum down keeps both inside the real range. A refused entry is replaced by the nearer bound.
// In quiet mode everything passes, and storeResolution clamps later.
bool PrefResolutionFieldSave(DlgControls* dlg, int id, FieldDescriptor* field, DlgExchange* ctx) {
    const double divisor = resolutionDivisor(PrefSystemUnit);
    const auto minimum = int32_t(std::ceil(kPrefMinResolution / divisor));
    const auto maximum = int32_t(std::floor(kPrefMaxResolution / divisor));
    const double entered = field->Real();
    if ((entered >= minimum && entered <= maximum) || (ctx && ctx->quiet)) return true;
    const int32_t nearest = entered > maximum ? maximum : minimum;
    DialogRefuseRange(dlg, id, minimum, maximum, &nearest, ctx);
    field->SetReal(nearest);
    return false;
}

int PrefPageSystemExchange(int op, GObj*, FieldDescriptor* r) {
    KernelPrefsRecord& p = PrefWorkCopy;
    if (op == kPrefLoad) {
        // Set before anything else, since the labels and both conversions below depend on it.
        PrefSystemUnit = std::clamp(int(p.settings.distanceUnit), 0, 2);
        PrefSystemUnitLabels();
        // The factor becomes pixels first, then whole units: with 40 pixels to the unit, a factor
        // of 1 shows as 90.9 / 40, about 2.27.
        double speed = p.speedFactor * kSpeedScale;
        if (PrefSystemUnit != 0) speed /= unitFactor(PrefSystemUnit);
        r[0].value.d = speed;
        r[1].value.p = PrefSpeedUnitLabel;
        // Shows the pending resolution, not the one in use, so a change waiting for a restart
        // stays visible.
        r[2].value.d = p.nextResolution / resolutionDivisor(PrefSystemUnit);
        r[3].value.p = PrefResolutionUnitLabel;
        // An editable copy that belongs to the field until store hands it on or release frees it.
        r[4].value.p = colourListCopy(ColorCurrentCustomList());
        r[5].value.i = CodePageIndexOf(p.textEncoding);
        // The encoding can be chosen only while the override is on; otherwise the list is shown
        // but disabled.
        r[5].flags = p.encodingOverride ? kOn : kFieldShown;
        r[6].value.i = flagIn(p.encodingOverride);
        r[7].value.i = p.renderBackend;
        return 0;
    }
    if (op == kPrefStore) {
        double speed = r[0].value.d;
        if (PrefSystemUnit != 0) speed *= unitFactor(PrefSystemUnit);
        // Zero, a negative or a non-finite speed is dropped and the earlier factor stays.
        if (std::isfinite(speed) && speed > 0) p.speedFactor = speed / kSpeedScale;
        storeResolution(r[2].value.d);
        // The list goes to the kernel, which owns it from now on.
        if (auto* colours = static_cast<uint32_t*>(r[4].value.p)) {
            // Cleared before the hand-over so that no later release frees a list the kernel owns.
            r[4].value.p = nullptr;
            ColorSetCustomList(colours);
        }
        p.encodingOverride = flagOut(r[6]);
        p.textEncoding = CodePageByIndex(r[5].value.i);
        p.renderBackend = r[7].value.i;
        return 0;
    }
    KernelFree(r[4].value.p);
    r[4].value.p = nullptr;
    return 0;
}

namespace {

// The row number is the page number. PrefSheetCallback and PrefResetAll address pages 0, 5 and 6
// by number, and the rows from kPrefFirstAdvancedRow on belong to the advanced sheet, so a
// reordering must follow there too.
constexpr std::array<PropSlotDesc, kPrefRows> kPageTable = {{
    {5, PrefPageUnitExchange, PrefPageUnitDefaults, 25},
    {13, PrefPageColorExchange, PrefPageColorDefaults, 26},
    {8, PrefPageTextExchange, PrefPageTextDefaults, 27},
    {7, PrefPageStylusExchange, PrefPageStylusDefaults, 28},
    {3, PrefPageExportExchange, PrefPageExportDefaults, 29},
    {4, PrefPageSampleExchange, PrefPageSampleDefaults, 30},
    {8, PrefPageSystemExchange, PrefPageSystemDefaults, 31},
}};

// The sheet's page table (templates, help topics) and the model's rows agree.
static_assert(kPageTable.size() == kPrefPages.size());
static_assert([] {
    for (size_t i = 0; i < kPrefPages.size(); ++i)
        if (int(kPageTable[i].count) != kPrefPages[i].count ||
            kPageTable[i].helpTopic != kPrefPages[i].help)
            return false;
    return true;
}());

}  // namespace

const std::array<PropSlotDesc, kPrefRows> PrefPageTable = kPageTable;

// ---- building, ending, the sheet's callback

void PrefPagesBuild(int advanced) {
    // A row that already exists is kept and only loaded again. Its fields must have been released
    // before, because the load overwrites the pointers of the text and system pages.
    for (int row = 0; row < kPrefRows; ++row) {
        FieldDescriptor*& r = PrefRecord.pages[row];
        const PropSlotDesc& desc = PrefPageTable[size_t(row)];
        if (row >= kPrefFirstAdvancedRow && advanced <= 0) {
            KernelFree(r);
            r = nullptr;
            continue;
        }
        if (!r) {
            // Zeroed memory matters: the exchanges may meet a pointer field before anything was
            // put in it.
            r = static_cast<FieldDescriptor*>(
                KernelAlloc(desc.count * sizeof(FieldDescriptor), kAllocZero));
            // Out of memory costs only this page; the row stays null and the other functions skip
            // it.
            if (!r) continue;
            desc.defaults(r);
        }
        desc.exchange(kPrefLoad, nullptr, r);
    }
    if (advanced <= 0) {
        // The basic sheet falls back to its first page when an advanced one was shown last,
        // without forgetting that page here.
        PrefRecord.activePage = PrefLastPage >= kPrefFirstAdvancedRow ? 0 : PrefLastPage;
    } else if (advanced == 2) {
        // An argument of 2 opens the advanced sheet directly on its last page.
        PrefLastPage = kPrefRows - 1;
        PrefRecord.activePage = PrefLastPage;
    } else {
        if (PrefLastPage < kPrefFirstAdvancedRow) PrefLastPage = kPrefFirstAdvancedRow;
        PrefRecord.activePage = PrefLastPage;
    }
}

// Frees the rows but not the blocks their fields own, so PrefPagesEnd has to run first.
void PrefPagesFree() {
    for (FieldDescriptor*& r : PrefRecord.pages) {
        KernelFree(r);
        r = nullptr;
    }
}

namespace {

void releaseOrStore(int op) {
    // Noted before the rows are handled, so a rebuild after a reset returns to the page the user
    // was on.
    PrefLastPage = std::clamp(int(PrefRecord.activePage), 0, kPrefRows - 1);
    for (int row = kPrefRows - 1; row >= 0; --row)
        if (FieldDescriptor* r = PrefRecord.pages[row])
            PrefPageTable[size_t(row)].exchange(op, nullptr, r);
}

}  // namespace

// Storing reaches only the working copy, apart from the custom colour list, which goes to the
// kernel at once. Either way the style block is freed and the rows themselves remain.
void PrefPagesEnd(int confirmed) {
    releaseOrStore(confirmed ? kPrefStore : kPrefRelease);
}

int PrefSheetCallback(void*) {
    bool changed = false;
    if (FieldDescriptor* sampling = PrefRecord.pages[5]) {
        const int32_t maximum = sampling[2].value.i;
        // Compared before the new maximum is written, otherwise a change could not be noticed.
        changed = sampling[0].maximum != maximum || sampling[1].maximum != maximum;
        sampling[0].maximum = sampling[1].maximum = maximum;
    }
    FieldDescriptor* system = PrefRecord.pages[6];
    const FieldDescriptor* units = PrefRecord.pages[0];
    // Without the unit page the working copy's unit stands (the advanced sheet shows no units).
    const int unit = units ? units[0].value.i : PrefWorkCopy.settings.distanceUnit;
    // An unknown unit leaves the page as it is. Otherwise the speed goes back to pixels through
    // the old unit and on to the new one, and the resolution goes through inches: 96 per inch
    // becomes 96 / 2.54, about 37.8 per centimetre.
    if (system && unit != PrefSystemUnit && unit >= 0 && unit <= 2) {
        const int old = PrefSystemUnit;
        double speed = system[0].value.d;
        if (old != 0) speed *= unitFactor(old);
        if (unit != 0) speed /= unitFactor(unit);
        system[0].value.d = speed;
        system[2].value.d = system[2].value.d * resolutionDivisor(old) / resolutionDivisor(unit);
        // Follows the conversion, which needs the old unit; without it the next call would convert
        // the same values again.
        PrefSystemUnit = unit;
        PrefSystemUnitLabels();
        changed = true;
    }
    // Only a change reloads the fields: a reload while the user types would retype the edit.
    return changed ? 1 : 0;
}

// Changes only the working copy and the fields; the kernel and the sketch see the defaults when
// the sheet is confirmed.
int PrefResetAll() {
    // Frees what the fields own before the rebuild below loads new pointers over them.
    releaseOrStore(kPrefRelease);
    PrefSetDefaults(&PrefWorkCopy, 0);
    if (PrefSettingsFromSketch) PrefApplyMode = 2;
    // The presence of the system page tells which of the two sheets is open, so the same pages are
    // rebuilt.
    PrefPagesBuild(PrefRecord.pages[6] ? 1 : 0);
    if (FieldDescriptor* system = PrefRecord.pages[6]) {
        // The rebuild loaded the custom list in use; the default list takes its place and from
        // then on belongs to the field.
        KernelFree(system[4].value.p);
        system[4].value.p = ColorGetDefaultList();
    }
    return 1;
}

// ---- applying

void PrefRefreshObjects() {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    for (GObj* obj = s->firstObject; obj; obj = obj->listNext) {
        Rect16 r;
        const bool shown = obj->label.shown && obj->hidden == 0;
        // The label's area is added once with the old layout and once with the new, so both the
        // place it leaves and the place it takes are repainted. The old area must be read before
        // the tree is freed.
        if (shown && LabelGetRect(obj, &r)) SketchUnionUpdateRect(&r);
        MfsFreeTree(obj->label.tree);
        obj->label.tree = nullptr;
        obj->label.width = -1;
        if (shown && LabelGetRect(obj, &r)) SketchUnionUpdateRect(&r);
        // The class number indexes the class table, so one outside the table is skipped, as is a
        // class without a relayout function.
        if (obj->objClass >= 0 && obj->objClass < kObjClassCount) {
            if (ObjRelayoutFn relayout = GObjClassRows[obj->objClass].relayout) relayout(obj);
        }
    }
}

int PrefBackendRefreshDoc(DocRecord* doc, SketchRecord* front, void*) {
    if (!doc) return 1;
    SketchRecord* previous = nullptr;
    // Setting the current sketch to itself serves only to obtain the one to restore at the end.
    SketchSetCurrent(CurrentSketch, &previous);
    const DocElementList& pages = doc->lists[kDocPages];
    auto* const* items = static_cast<SketchRecord* const*>(pages.items);
    for (int32_t i = 0; i < pages.count && items; ++i) {
        SketchRecord* page = items[i];
        if (!page) continue;
        // SketchRecomputeAll takes no sketch and works on the current one, so each page is made
        // current in turn.
        SketchSetCurrent(page, nullptr);
        SketchRecomputeAll(0);
        // Every page is recomputed, but only the front page with a visible window updates the
        // views, and only while no tool tracking is under way.
        if (page == front && ToolTrack.state == kTrackStateIdle && !Rect16IsEmpty(&page->window) &&
            doc->owner)
            AppDocUpdateViews(doc->owner, 0);
    }
    SketchSetCurrent(previous, nullptr);
    return 1;
}

void PrefApplyAll(int32_t advanced) {
    std::memcpy(&PrefWorkCopy, &KernelPrefs, sizeof PrefWorkCopy);
    SketchRecord* sketch = CurrentSketch;
    if (sketch) {
        PrefApplyMode = 0;
        // The sketch's own settings replace the kernel's in the copy, so the sheet shows what this
        // sketch uses.
        PrefWorkCopy.settings = sketch->settings;
        PrefSettingsFromSketch = 1;
    } else {
        PrefApplyMode = 1;
        PrefSettingsFromSketch = 0;
    }
    PrefPagesBuild(advanced);
    const int confirmed = UiRunDialog(0, PrefSheetCallback,
                                      advanced ? kDialogPreferencesAdvanced : kDialogPreferences,
                                      &PrefRecord, kHelpPreferences) == 1;
    // Has to come before the comparisons below, which read the stored values from the working
    // copy.
    PrefPagesEnd(confirmed);
    if (confirmed) {
        // The changes are worked out here because KernelPrefs is overwritten just below.
        const bool folderChanged = std::memcmp(PrefWorkCopy.toolsFolder, KernelPrefs.toolsFolder,
                                               sizeof KernelPrefs.toolsFolder) != 0;
        const bool backendChanged = PrefWorkCopy.renderBackend != KernelPrefs.renderBackend;
        const int mode = sketch ? PrefApplyMode : 1;
        if (mode == 1 || mode == 2) {
            std::memcpy(&KernelPrefs, &PrefWorkCopy, sizeof KernelPrefs);
        } else if (advanced) {
            // In mode 0 the copy's settings are the sketch's, so the kernel's own are saved and
            // put back; the rest of the copy is taken over.
            const DocSettingsBlock keep = KernelPrefs.settings;
            std::memcpy(&KernelPrefs, &PrefWorkCopy, sizeof KernelPrefs);
            KernelPrefs.settings = keep;
        } else {
            // The basic sheet in mode 0 hands over just the fields of the stylus page; its other
            // pages edit settings that go to the sketch.
            KernelPrefs.newPolygonOpacity = PrefWorkCopy.newPolygonOpacity;
            KernelPrefs.doubleClickDeselects = PrefWorkCopy.doubleClickDeselects;
            KernelPrefs.selectionMagnetism = PrefWorkCopy.selectionMagnetism;
            KernelPrefs.framePolygonInteriors = PrefWorkCopy.framePolygonInteriors;
            KernelPrefs.newBalloons = PrefWorkCopy.newBalloons;
            KernelPrefs.markerInk = PrefWorkCopy.markerInk;
            KernelPrefs.markerWidth = PrefWorkCopy.markerWidth;
        }
        if (sketch && mode != 1) {
            const DocSettingsBlock& next = PrefWorkCopy.settings;
            // True only when fading was off before, that is 0 or negative, and the value has
            // changed.
            const bool fadingStarted = next.traceFading != sketch->settings.traceFading &&
                                       sketch->settings.traceFading <= 0;
            const bool italicChanged = next.italicMathLabels != sketch->settings.italicMathLabels;
            const bool angleUnitChanged = next.angleUnit != sketch->settings.angleUnit;
            bool colourChanged[kSettingsColours];
            // Only the low 24 bits count as the colour, so a difference in the top byte applies
            // nothing. The comparison must precede the assignment of the new settings.
            for (int i = 0; i < kSettingsColours; ++i)
                colourChanged[i] =
                    ((next.colours[i] ^ sketch->settings.colours[i]) & 0xFFFFFF) != 0;
            sketch->settings = next;
            // Runs after the assignment because the call gets only the colour's index, not its
            // value.
            for (int i = 0; i < kSettingsColours; ++i)
                if (colourChanged[i]) ColorApplySchemeForMode(i);
            // Labels drop their old layout before the recompute that follows.
            if (italicChanged) PrefRefreshObjects();
            SketchRecomputeAll(0);
            // The rules' closed forms of trigonometry hold in radians only.
            if (angleUnitChanged) CalcRederiveForAngleUnit();
            if (fadingStarted) UiForEachDocument(startFading, nullptr);
            if (sketch->doc) {
                DocSetModified(sketch->doc, 1);
                if (sketch->doc == FrontDoc) MenuMarkGroupDirty(kMenuGroupPrefs);
            }
        }
        if (folderChanged) {
            // The running custom tool is ended before the library is freed, and the new folder is
            // scanned only after that.
            endCustomToolUse();
            ToolLibraryFree();
            DocFolderScanStart(0);
        }
        if (backendChanged) {
            // The next paint draws through the new back end.
            RenderBackendMode = PrefBackendShown(KernelPrefs.renderBackend);
            UiForEachDocument(PrefBackendRefreshDoc, nullptr);
        }
    }
    // Reached after confirming and cancelling alike; PrefPagesEnd has already dealt with what the
    // fields owned.
    PrefPagesFree();
}
