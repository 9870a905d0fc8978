// The preferences sheet's rules; see prefdlg.h.
#include "dialogs/prefdlg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialogs/dlgsvc.h"
#include "dialogs/fontdlg.h"
#include "docfile/prefs.h"
#include "kernel/codepage.h"
#include "kernel/strgroup.h"
#include "plat/textconv.h"
#include "text/mfsstyle.h"

namespace {

// The control of each descriptor, by row; 0 for a descriptor without one.
constexpr int kControls[kPrefRows][13] = {
    {1110, 1108, 1111, 1112, 1115},
    {1159, 1166, 1261, 1262},
    {1105, 1106, 1159, 1160, 1261, 1262, 1713},
    {1442, 1441, 1553, 1252, 1266, 1556, 1557},
    {1159, 1280, 1266},
    {1256, 1257, 1258, 1259},
    {1252, 1254, 1253, 1255, 0, 1433, 1434, 1700},
};
static_assert(std::size(kControls[0]) >= 13);  // the largest row (colours) has 13 descriptors

constexpr int kMagnetism[3] = {2, 5, 9};
constexpr int kClipboardScales[4] = {1, 2, 4, 8};

FieldDescriptor field(int32_t kind, int32_t flags, int32_t value, int32_t maximum = 0,
                      int32_t minimum = 0) {
    FieldDescriptor f = {};
    f.kind = kind;
    f.flags = flags;
    f.value.i = value;
    f.maximum = maximum;
    f.minimum = minimum;
    return f;
}

FieldDescriptor realField(double value) {
    FieldDescriptor f = {};
    f.kind = kFieldReal;
    f.flags = kFieldEnabled | kFieldShown;
    f.value.d = value;
    return f;
}

FieldDescriptor pointerField(int32_t kind, void* value) {
    FieldDescriptor f = {};
    f.kind = kind;
    f.flags = kFieldEnabled | kFieldShown;
    f.value.p = value;
    return f;
}

constexpr int32_t kOn = kFieldEnabled | kFieldShown;

FieldDescriptor check(int32_t flag) {
    return field(kFieldCheck, kOn, flag != 0);
}

}  // namespace

int PrefControlId(int row, int index) {
    if (row < 0 || row >= kPrefRows || index < 0 || index >= kPrefPages[size_t(row)].count)
        return 0;
    return kControls[row][index];
}

void CodePageSort(std::vector<CodePageEntry>* entries) {
    std::stable_sort(entries->begin(), entries->end(),
                     [](const CodePageEntry& a, const CodePageEntry& b) {
                         return StrCmpLogicalW(a.name, b.name) < 0;
                     });
}

const std::vector<CodePageEntry>& CodePageList() {
    static const std::vector<CodePageEntry> list = [] {
        std::vector<CodePageEntry> entries;
        for (int row = 0; row < kCodePageRows; ++row) {
            const CodePageRow& r = CodePageTable[row];
            if (r.codePage == 0 || !r.flagsAllowed || !IsValidCodePage(uint32_t(r.codePage)))
                continue;
            CPINFOEXW info;
            if (!GetCPInfoExW(uint32_t(r.codePage), 0, &info)) continue;
            CodePageEntry e = {};
            e.row = row;
            e.codePage = r.codePage;
            std::memcpy(e.name, info.CodePageName, sizeof e.name);
            e.name[std::size(e.name) - 1] = 0;
            entries.push_back(e);
        }
        CodePageSort(&entries);
        return entries;
    }();
    return list;
}

int CodePageByIndex(int position) {
    const std::vector<CodePageEntry>& list = CodePageList();
    if (position < 0 || size_t(position) >= list.size()) return CodePageDefaultIndex;
    return list[size_t(position)].row;
}

int CodePageIndexOf(int encoding) {
    const std::vector<CodePageEntry>& list = CodePageList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].row == encoding) return int(i);
    return 0;
}

void PrefApplyToLoad(DlgControls* c, int mode, bool fromSketch) {
    int first = 0, second = 0;
    FontDlgApplyBoxes(mode, &first, &second);
    c->SetCheckState(kPrefThisSketch, first);
    c->SetCheckState(kPrefNewSketches, second);
    c->Enable(kPrefThisSketch, fromSketch);
    c->Enable(kPrefNewSketches, fromSketch);
}

int PrefApplyToSave(DlgControls* c) {
    return FontDlgApplyChoice(c->CheckState(kPrefThisSketch), c->CheckState(kPrefNewSketches));
}

void PrefApplyToClick(DlgControls* c, int id) {
    if (id != kPrefThisSketch && id != kPrefNewSketches) return;
    if (c->CheckState(kPrefThisSketch) || c->CheckState(kPrefNewSketches)) return;
    c->SetCheckState(id == kPrefThisSketch ? kPrefNewSketches : kPrefThisSketch, 1);
}

void ColorListTakeBack(uint32_t* list, const std::array<uint32_t, 16>& chosen) {
    if (!list) return;
    const uint32_t n = std::min<uint32_t>(list[0], 16);
    for (uint32_t i = 0; i < n; ++i) list[1 + i] = chosen[i];
}

std::array<uint32_t, 16> ColorListPalette(const uint32_t* list) {
    std::array<uint32_t, 16> palette = ColorCustom;
    const uint32_t n = list ? std::min<uint32_t>(list[0], 16) : 0;
    for (uint32_t i = 0; i < n; ++i) palette[i] = list[1 + i];
    return palette;
}

std::u16string PrefOpacityText(double percent) {
    char16_t text[64] = {};
    NumFormatValue(text, std::floor(percent * 10 + 0.5) / 10, 64, 1);
    return text;
}

int PrefBackendShown(int stored) {
    return stored > 0 ? kPrefBackendOpenGl : kPrefBackendNone;
}

// INTERIM: [F8] PrefApplyAll, PrefPagesBuild and the page exchanges are not built; the records
// are loaded from the preference record (operation 0 only) so that the sheet can run, and
// nothing is stored back or applied.
PrefPageRecords::PrefPageRecords(const KernelPrefsRecord& p, bool advanced, int activePage)
    : styles_(new MfsStyle[6]) {
    const DocSettingsBlock& s = p.settings;
    record_.activePage = activePage;
    if (!advanced) {
        auto& units = rows_[0];
        units = {
            field(kFieldList2, kOn, s.distanceUnit, 2), field(kFieldList2, kOn, s.precisions[0], 5),
            field(kFieldList2, kOn, s.angleUnit, 2), field(kFieldList2, kOn, s.precisions[1], 5),
            field(kFieldList2, kOn, s.precisions[2], 5)};
        auto& colours = rows_[1];
        const int fading = s.traceFading;
        colours = {field(kFieldCheck, 7, fading > 0),
                   field(kFieldInteger, kOn, fading == 0 ? 9 : 16 - std::abs(fading), 15, 0),
                   check(s.recolourOnChange), field(kFieldCheck, 7, s.randomInteriors != 0)};
        for (int i = 0; i < 9; ++i) colours.push_back(field(9, kOn, int32_t(s.colours[i])));
        std::copy(s.textStyles, s.textStyles + 6, styles_.get());
        rows_[2] = {check(s.labelMeasured),     check(s.labelNewPoints),
                    check(s.textPaletteOnEdit), check(s.italicMathLabels),
                    check(s.functionNotationY), check(s.parametersEditable),
                    check(s.restyleExisting),   pointerField(14, styles_.get())};
        int magnet = 0;
        const int m = p.selectionMagnetism;
        if (const int* at = std::find(kMagnetism, kMagnetism + 3, m); at != kMagnetism + 3)
            magnet = int(at - kMagnetism);
        else
            magnet = m < 2 ? 0 : m <= 9 ? 1 : 2;
        rows_[3] = {field(kFieldList, kOn, magnet, 2),
                    check(p.doubleClickDeselects),
                    check(p.framePolygonInteriors),
                    realField(double(p.newPolygonOpacity) * 100),
                    field(kFieldRadio, kOn, p.newBalloons, 2),
                    field(kFieldList, kOn, p.markerInk, 2),
                    field(kFieldRadio, kOn, p.markerWidth, 1)};
    } else {
        const int* scale = std::find(kClipboardScales, kClipboardScales + 4, p.clipboardScale);
        rows_[4] = {check(p.exportArrows),
                    field(kFieldList2, kOn,
                          scale == kClipboardScales + 4 ? 0 : int(scale - kClipboardScales), 3),
                    field(kFieldRadio, kOn, p.clipboardFormat, 1)};
        rows_[5] = {field(kFieldInteger, kOn, p.locusSamples, p.maxSamples, 20),
                    field(kFieldInteger, kOn, p.plotSamples, p.maxSamples, 20),
                    field(kFieldInteger, kOn, p.maxSamples, 500000, 20),
                    field(kFieldInteger, kOn, p.maxIterationSamples, 400000, 5)};
        const int unit = std::clamp(int(s.distanceUnit), 0, 2);
        StrGroupLoadW(17, 25 + unit, speedUnit_, 256);
        StrGroupLoadW(17, unit == 1 ? 28 : 29, resolutionUnit_, 256);
        double speed = p.speedFactor * 3 / 0.033;
        if (unit != 0 && p.unitFactors[unit] > 0) speed /= p.unitFactors[unit];
        const uint32_t* installed = ColorCurrentCustomList();
        const std::array<uint32_t, 16> palette = ColorListPalette(installed);
        colours_[0] = installed ? std::min<uint32_t>(installed[0], 16) : 16;
        std::copy(palette.begin(), palette.end(), colours_.begin() + 1);
        rows_[6] = {realField(speed),
                    pointerField(kFieldText, speedUnit_),
                    realField(unit == 1 ? p.nextResolution / 2.54 : p.nextResolution),
                    pointerField(kFieldText, resolutionUnit_),
                    pointerField(10, colours_.data()),
                    field(kFieldList2, p.encodingOverride ? kOn : kFieldShown,
                          CodePageIndexOf(p.textEncoding)),
                    check(p.encodingOverride),
                    field(kFieldList2, kOn, PrefBackendShown(p.renderBackend))};
    }
    for (int row = 0; row < kPrefRows; ++row) {
        if (!rows_[size_t(row)].empty()) {
            rows_[size_t(row)].resize(size_t(kPrefPages[size_t(row)].count));
            record_.pages[row] = rows_[size_t(row)].data();
        }
    }
}

PrefPageRecords::~PrefPageRecords() = default;

MfsStyle* PrefPageRecords::TextStyles() {
    return styles_.get();
}
