// The tool palette model and the current tool. A layout is one kernel-heap block: a header with
// the entry count, then the entries in pre-order (the header entry, the root group, its members,
// each group followed by its members). Installing validates it wholly against its count, so the
// navigation below never reads outside the block. An entry whose resolved field is 0 is hidden.
//
// A palette position is (group, index): group 0 is the root, index counts its visible members
// from 1; group g > 0 is the g-th visible root member (a group), index counting its visible
// members. (0xFFFF, 0xFFFF) is no position.
#pragma once

#include <cstdint>

struct SketchRecord;
struct ToolDocList;

// Tool ids.
inline constexpr int kToolTranslateArrow = 1;
inline constexpr int kToolRotateArrow = 2;
inline constexpr int kToolDilateArrow = 3;
inline constexpr int kToolPoint = 4;
inline constexpr int kToolPolygonInterior = 11;
inline constexpr int kToolInformation = 12;
inline constexpr int kToolText = 13;
inline constexpr int kToolCustomButton = 14;
inline constexpr int kToolCustomInUse = 16;
inline constexpr int kToolMarker = 17;
inline constexpr int kToolCount = 18;  // ids 0 ... 17

inline constexpr uint16_t kToolboxNone = 0xFFFF;

// Entry types.
inline constexpr uint16_t kToolboxHeader = 0;
inline constexpr uint16_t kToolboxTool = 1;
inline constexpr uint16_t kToolboxGroup = 2;
inline constexpr uint16_t kToolboxCustom = 3;

// Result codes of ToolboxInstall.
inline constexpr int kToolboxMalformed = 39;
inline constexpr int kToolboxNoTool = 300;
inline constexpr int kToolboxSomeHidden = 301;

struct ToolboxEntry {
    uint16_t type;   // kToolbox...
    uint16_t value;  // header: default entry index; tool: id; group: member entries; custom: index
    uint16_t resolved;  // header: current group position; tool: id or 0; group: valid members
    uint16_t current;   // header: position in the current group; group: current member (1-based)
};

struct ToolboxLayout {
    uint16_t count;  // entries behind the header
    uint16_t reserved[3];
};

inline ToolboxEntry* ToolboxEntries(ToolboxLayout* layout) {
    return reinterpret_cast<ToolboxEntry*>(layout + 1);
}

// A new kernel-heap layout block of count entries, zeroed; null when out of memory.
ToolboxLayout* ToolboxLayoutAlloc(int count);
// A new copy of the 20-entry default layout; null when out of memory. The caller frees it
// (KernelFree) once it is no longer installed.
ToolboxLayout* ToolboxDefaultLayout();
// Validates and installs a layout (null removes the palette). *previous receives the layout
// that was installed, which the caller frees; null when nothing was installed. 0 installed; 39
// malformed; 300 no usable tool; 301 installed with hidden entries. A refused layout changes
// nothing.
int ToolboxInstall(ToolboxLayout* layout, ToolboxLayout** previous);
// The installed layout, or null.
ToolboxLayout* ToolboxCurrentLayout();

// Visible members of root member g (g >= 1; 0 when it is not a group); g = 0: the root's.
int ToolboxGroupSize(int group);
// The tool at a position (0 for none). isCurrent: the position is current (or group 0 and the
// current group); hasSub: a group with more than one visible member, or an entry inside a group;
// customIndex: a custom-tool entry's index (tool id 16). Outputs may be null.
int ToolboxToolAt(int group, int index, int* isCurrent, int* hasSub, int* customIndex);
// Searches group's positions for the tool, descending from the root into sub-palettes.
bool ToolboxFindTool(int tool, int group, int* outGroup, int* outIndex);
// Makes a position current; see the source for the steps.
void ToolboxSetCurrent(int group, int index, int fallBack);
// ToolboxSetCurrent without fall back, with the front sketch current.
void ToolboxSelectPosition(int group, int index);
// Makes the layout's default tool current (else the first visible tool, else no position).
void ToolboxLayoutWalk();
// The current position.
void ToolboxPosition(int* group, int* index);
// The body of the ToolboxRefreshCustomTool entry.
void ToolboxRefreshCustomToolBody();

// The current tool id, the cursor code the view shows, and the flag that arms label placement
// with the marker tool.
extern int32_t ToolCurrentId;
extern int32_t KernelCursorCode;
extern int32_t ToolLabelPlacementFlag;
// The current custom tool: the document applied as tool 16, and the tool-list entry it came from
// (null list: none).
extern SketchRecord* ToolCustomDoc;
extern ToolDocList* ToolCustomList;
extern int32_t ToolCustomIndex;

// Makes a tool current: ends activities, sets cursor and status, begins a construction gesture
// for tools 4 to 11 (its result), else 1.
int ToolActivate(int tool);
// Makes a tool document current as tool 16 and begins its gesture; the gesture's result.
int ToolActivateCustom(SketchRecord* toolDoc);
// Makes entry index of a tool list the current custom tool; 1, or 0 (missing file: alert 204).
int ToolSelect(ToolDocList* list, int index);
// The body of the ToolReleaseIfCurrent entry.
int ToolReleaseIfCurrentBody(ToolDocList* list);
// Appends a tool document to a list (ToolDocsAdd); the current custom tool follows a list that
// moved. ToolDocsAdd's result.
int ToolAcquireKeepCurrent(ToolDocList** list, SketchRecord* toolDoc);

// Drag mode of the current arrow: 1 rotate, 2 dilate, 0 otherwise.
int ToolUseArrowMode();

struct ToolSelectAllRow {
    int16_t genus;  // the genus Select All selects
    int16_t text;   // item of string group 1
};
extern const ToolSelectAllRow ToolSelectAllTable[kToolCount];

// The Select All command's state for the current tool.
struct ToolSelectAllState {
    int text;     // item of string group 1
    int genus;    // genus to select
    int exec;     // execute handler number (23)
    int second;   // cleared
    int enabled;  // a front sketch exists
};
void ToolUseSelectAllState(ToolSelectAllState* state);
