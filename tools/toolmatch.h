// Custom tools: the genus each given and step of a tool requires, and matching givens (assumed
// givens found by label, the selection against the givens, the menu text of a tool).
#pragma once

#include <cstdint>

struct GObj;
struct SketchRecord;
struct SketchToolEntry;
struct ToolCopyMap;

inline constexpr int kToolGenusNone = 98;   // two requirements with no common genus
inline constexpr int kToolMaxGivens = 100;  // a tool applies to the selection below this
inline constexpr int kToolTextMax = 255;    // characters of a menu text or undo name
inline constexpr int kToolMissingGivens = 206;

// One object of a tool (or clip form) being built: givens first, then steps.
struct ToolBuildRecord {
    GObj* obj;
    int32_t genus;  // the genus the copy must have; starts at 1 (any object)
    int32_t kind;   // kToolRecord...
    int32_t spare;
    int32_t hidden;  // the hidden value the copy gets
};
inline constexpr int kToolRecordGiven = 0;
inline constexpr int kToolRecordImplicit = 2;
inline constexpr int kToolRecordStep = 3;

// 1 when an object of genus a may stand where genus b is required: GenusIsA for a simple a; a
// union a only when both its alternatives are-a b.
int ToolGenusIsA(int a, int b);
// The genus that satisfies both requirements; kToolGenusNone when none does.
int ToolGenusCombine(int a, int b);
// Works out each record's genus from the constructions of the steps (records 0 ... givenCount -
// 1 the givens, then stepCount steps in dependency order).
void ToolInferGenera(ToolBuildRecord* records, int givenCount, int stepCount);

// Puts every assumed given before the others, keeping their order (stable bubble sort of whole
// entries); the body of the ToolGivensSort service.
void ToolGivensSortBody(SketchToolEntry* entries, int count);
// The bit of a given's GObj flags that marks it assumed: matched by label in the target sketch.
inline constexpr uint8_t kGObjFlagAssumed = 0x20;
// 1 when a given of a tool document is assumed.
int ToolGivenIsAssumed(const GObj* given);
void ToolGivenSetAssumed(GObj* given, int assumed);

// The selection against a tool's givens (ToolMatchSelection).
struct ToolSelectionMatch {
    GObj* matched[kToolMaxGivens];  // per entry of the givens list; null for assumed givens
    int32_t repeated;               // the givens-list entry the extra objects stand for; -1 none
    int32_t extraCount;
    GObj** extras;  // kernel heap, extraCount objects (in selection order, newest first); or null
};
// Matches the front sketch's selection against the tool's givens: the number of applications (0:
// the selection does not fit). out may be null; its extras are the caller's to free
// (ToolSelectionMatchFree) also on a result of 0.
int ToolMatchSelection(SketchRecord* tool, ToolSelectionMatch* out);
void ToolSelectionMatchFree(ToolSelectionMatch* match);

// Fills the empty slots of the leading assumed givens with objects of the current sketch found by
// label (a coordinate-system given takes the sketch's coordinate system, unless stopOnMissing and
// another given went unmatched). Returns the number matched; *unmatched (may be null) the count of
// those not found.
int ToolMatchAssumedGivens(ToolCopyMap* map, int* unmatched, int stopOnMissing);
// The current sketch's object whose label equals the given's and whose genus is-a genus, scored
// by a shown label (2) and not being hidden (1); null when none or the given has no label text.
GObj* ToolFindObjectByLabel(GObj* given, int genus);

// The tool's text in menus and undo names into out (kToolTextMax + 1 units): "Konstrukcije"
// without a document, its title for count 1, else the title with the count.
void ToolMenuItemText(SketchRecord* tool, int count, char16_t* out);
// Cuts text in place to at most max units without splitting a surrogate pair.
void ToolCutText(char16_t* text, int max);
