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

}  // namespace

// The row is tested before kPrefPages is subscripted, and the index is held to that row's own
// descriptor count rather than to the table's width of 13. Rows with fewer initialisers are filled
// up with 0, which reads as "no control".
int PrefControlId(int row, int index) {
    if (row < 0 || row >= kPrefRows || index < 0 || index >= kPrefPages[size_t(row)].count)
        return 0;
    return kControls[row][index];
}

void CodePageSort(std::vector<CodePageEntry>* entries) {
    // Digit runs compare as numbers, so a name starting with 874 goes before one starting with
    // 1250, where a plain text compare would put 1250 first. The stable sort keeps table order
    // among names that compare equal.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const CodePageEntry& a, const CodePageEntry& b) {
                         return StrCmpLogicalW(a.name, b.name) < 0;
                     });
}

const std::vector<CodePageEntry>& CodePageList() {
    // The list is built once and then left unchanged, so the returned reference stays valid and a
    // position means the same entry in CodePageByIndex and CodePageIndexOf.
    static const std::vector<CodePageEntry> list = [] {
        std::vector<CodePageEntry> entries;
        for (int row = 0; row < kCodePageRows; ++row) {
            const CodePageRow& r = CodePageTable[row];
            // Code page 0 is skipped first because Windows takes 0 as the system's default code
            // page, not as a particular one.
            if (r.codePage == 0 || !r.flagsAllowed || !IsValidCodePage(uint32_t(r.codePage)))
                continue;
            CPINFOEXW info;
            if (!GetCPInfoExW(uint32_t(r.codePage), 0, &info)) continue;
            CodePageEntry e = {};
            // Sorting moves the entries, so each one carries its table row; that row, not the list
            // position, is the encoding number.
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
    // Position 0 is also the first entry's own position, so the result does not tell a miss from a
    // match there.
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
    // Runs on the state after the click, so at least one box stays ticked: unticking 1264 while
    // 1265 is off ticks 1265.
    if (c->CheckState(kPrefThisSketch) || c->CheckState(kPrefNewSketches)) return;
    c->SetCheckState(id == kPrefThisSketch ? kPrefNewSketches : kPrefThisSketch, 1);
}

void ColorListTakeBack(uint32_t* list, const std::array<uint32_t, 16>& chosen) {
    if (!list) return;
    // The prefix limits the copy: a count of 5 writes list[1] to list[5] and drops the other
    // eleven colours. The count itself is not changed.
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
    // Rounds half up to one decimal before formatting: 33.36 becomes floor(334.1) / 10 = 33.4.
    NumFormatValue(text, std::floor(percent * 10 + 0.5) / 10, 64, 1);
    return text;
}

int PrefBackendShown(int stored) {
    return stored > 0 ? kPrefBackendOpenGl : kPrefBackendNone;
}
