// The preferences sheet's rules without the toolkit: the page table (template, extent control,
// descriptor count, help topic of each page row), the control of each descriptor, the code pages
// offered for old documents, the apply-to boxes "Ovaj sketch" (1264) and "Nove sketcheve" (1265),
// the custom colours handed back by the colour chooser, and the page records built from a
// preference record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/dlgfield.h"

struct KernelPrefsRecord;
struct MfsStyle;

inline constexpr int kDialogPreferences = 5;
inline constexpr int kDialogPreferencesAdvanced = 22;
inline constexpr int kPrefRows = 7;
inline constexpr int kPrefFirstAdvancedRow = 4;  // rows 4 ... 6 are the advanced sheet's
inline constexpr int kPrefThisSketch = 1264;
inline constexpr int kPrefNewSketches = 1265;

// One page row: its template, the control that must fit into the sheet, its descriptor count
// and its help topic (a link number).
struct PrefPageDesc {
    int templateId;
    int extent;
    int count;
    int help;
};
inline constexpr std::array<PrefPageDesc, kPrefRows> kPrefPages = {{
    {175, 1265, 5, 25},   // units
    {191, 1265, 13, 26},  // colours
    {174, 1265, 8, 27},   // text
    {287, 1560, 7, 28},   // tools
    {239, 1717, 3, 29},   // export
    {238, 1730, 4, 30},   // sampling
    {225, 1260, 8, 31},   // system
}};

// The sheet's kernel data: one descriptor record per page row (null: the row is not built) and
// the page number (row) to open on, which the sheet sets to the page validated last on closing.
struct PreferencesRecord {
    FieldDescriptor* pages[kPrefRows];
    int32_t activePage;
};

// The control of descriptor index of a page row; 0 for none (also outside the table).
int PrefControlId(int row, int index);

// One code page offered on the system page: the kernel's text-encoding number (a row of
// CodePageTable), its code page, and its name.
struct CodePageEntry {
    int32_t row;
    int32_t codePage;
    char16_t name[260];
};
// Every row of CodePageTable with a code page, its flag set and usable here, named by the
// platform and sorted by name in the logical order (digit runs by value). Built on first use.
const std::vector<CodePageEntry>& CodePageList();
// Sorts entries by name in that order.
void CodePageSort(std::vector<CodePageEntry>* entries);
// The encoding of the entry at position; the default encoding outside the list.
int CodePageByIndex(int position);
// The position of the first entry of an encoding; 0 when none has it.
int CodePageIndexOf(int encoding);

// The apply-to boxes of the units, colours and text pages. Load ticks 1264 unless mode is 1 and
// 1265 unless mode is 0, both enabled only when the settings came from the current sketch. Save:
// 0 when only 1264 is ticked, 2 when both are, 1 otherwise. Click (after the box id changed):
// when neither is ticked now, the other one is ticked.
void PrefApplyToLoad(DlgControls* c, int mode, bool fromSketch);
int PrefApplyToSave(DlgControls* c);
void PrefApplyToClick(DlgControls* c, int id);

// Copies the chooser's 16 colours back into a count-prefixed colour list {count, colours}: only
// as many as the list holds (at most 16).
void ColorListTakeBack(uint32_t* list, const std::array<uint32_t, 16>& chosen);
// The chooser's 16 colours from a count-prefixed list: its colours, the rest from ColorCustom.
std::array<uint32_t, 16> ColorListPalette(const uint32_t* list);

// The opacity of new polygons shown on the tools page: floor(percent * 10 + 0.5) / 10 as the
// number formatter writes it.
std::u16string PrefOpacityText(double percent);

// The back ends offered: "nijedan" and "OpenGL" (Direct3D is never available here); a stored
// back end above 0 is shown and stored as 2.
inline constexpr int kPrefBackendNone = 0;
inline constexpr int kPrefBackendOpenGl = 2;
int PrefBackendShown(int stored);
