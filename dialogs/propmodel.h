// The object properties model: the kernel side of the object property sheet. One process-wide
// PropertyRecord holds 17 optional slots, each a FieldDescriptor array that one page edits; the
// slot table says how large each slot is and how it is filled from the object, applied back and
// defaulted. This module builds the slots for an object, runs the sheet through the shell's
// UiRunDialog (kind 4), retargets it when the user picks another object, applies or cancels the
// slots when it closes and frees them. It also holds the tables the sheet reads (the control of
// each descriptor, the page order) and the marked-slot switches of the transformation settings.
//
// Invariants: a slot is non-null only while a sheet runs (between PropSlotsBuild and
// PropSlotsFree), and then slot 0 exists and its first descriptor names the edited object; a
// cancel or an apply touches only slots whose fill ran in the current build. User-interface
// thread only; one object sheet at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dialogs/dlgfield.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"

struct GObj;
struct XformDialogRecord;

inline constexpr int kPropSlotCount = 17;
inline constexpr int kPropObjectSlotSize = 8;   // descriptors of slot 0
inline constexpr int kPropSheetKind = 4;        // UiRunDialog's kind of the object sheet
inline constexpr int kPropTitleLimit = 45;      // longest title, in UTF-16 units
inline constexpr int kPropPickPrompt = 54;      // tool prompt shown while an object is hovered
inline constexpr int kPropMenuItemBase = 4096;  // first command of the parents/children menus
inline constexpr int kPropMenuItemLast = 0x7FFF;

// Exchange operations of a slot.
inline constexpr int kPropFill = 0;    // object to record
inline constexpr int kPropApply = 1;   // record to object (the sheet was confirmed)
inline constexpr int kPropCancel = 2;  // restore what the fill prepared

// A row of a table of kernel records behind the pages of a sheet.
struct PropSlotDesc {
    uint32_t count;                                                 // descriptors of the record
    int (*exchange)(int operation, GObj* obj, FieldDescriptor* r);  // kProp*; 0 on success
    void (*defaults)(FieldDescriptor* r);                           // fills a zeroed record
    int32_t helpTopic;                                              // web link of the page
};

// The 17 slots in slot order: object, label, marks, opacity, plotting, value, animation,
// hide/show, move, move without targets, link, presentation, iteration, parameter, table, axis,
// function.
extern const std::array<PropSlotDesc, kPropSlotCount> PropSlotTable;

struct PropertyRecord {
    FieldDescriptor* slots[kPropSlotCount];  // null: the slot does not apply; else kernel heap
    int32_t pageToOpen;                      // slot of the page shown first; after the sheet
                                             //   closes, the slot validated last
};

// The record the sheet edits.
extern PropertyRecord PropRecord;

// The module's process-wide state besides the record.
struct PropModelState {
    GObj* newObject;          // the edited object when its caller just created it, else null
    int32_t lastPage;         // the page to open that the record held when the sheet last closed
    int32_t notConfirmed;     // 1 while the sheet is open, until confirmed or a pick applied
    int32_t lastValidated;    // the slot of the page validated last
    uint32_t filled;          // bit s: slot s was filled in the current build
    uint32_t objRef;          // the handle of the object of slot 0, to see that it still lives
    bool (*shiftHeld)();      // whether Shift is held (the shell's); null: never
    char16_t labelText[256];  // the label text the live update saw last
};
extern PropModelState PropState;
// Tests: frees the slots and clears the state.
void PropModelReset();

// --- Which slots apply ---

// Whether the slot applies to the object (the applicability table, then the special rules).
bool PropSlotApplies(int slot, GObj* obj);
// The slot of a button's action page: action types 0, 1 → 7; 2 → 6; 3 → 8; 4 → 9; 5, 6 → 10;
// 7 → 11; any other (sound) → 1.
int PropPageForKind(GObj* button);
// Whether the object belongs to the custom tool in use (its tool-step index lies in the current
// sketch's tool entries).
bool PropIsToolStep(GObj* obj);
// Whether the current sketch shows the steps of a custom tool.
bool PropToolStepSketch();

// --- Build, apply, free ---

// For every slot in order: when it applies, allocates it when missing (zeroed, then its
// defaults) and fills it; when it does not, frees it. Then stores the page to open and makes the
// object the selection. False when a slot cannot be allocated: the slots of this build whose
// fill ran are cancelled (operation 2), every slot is freed and the object stays as it was.
bool PropSlotsBuild(GObj* obj, int pageToOpen);
// Applies (confirmed) or cancels every slot filled in this build, on the object of slot 0.
void PropSlotsApply(bool confirmed);
// Frees every slot.
void PropSlotsFree();

// --- The sheet's run ---

// Shows the sheet for the object, opening page pageToOpen when it applies (else 0); newFlag: the
// caller created the object just now (no undo records, some fields locked). TRUE when the sheet
// was confirmed. *notConfirmed (when given) receives the not-confirmed flag. FALSE without a
// sheet when memory fails.
int PropDialogRun(int newFlag, GObj* obj, int pageToOpen, int* notConfirmed);
// The Properties command: the sheet of the object selected last, on the last page.
void PropCommand();
// The sheet's kernel callback after every save; non-zero when the pages must reload.
int PropSheetLiveUpdate(void* record);
// Applies the slots to the old object and builds them for the object stored in slot 0's second
// descriptor (Shift keeps the last validated page when it applies). Returns TRUE.
int PropRetarget(void* record);
// The hover tracking callbacks of the sheet.
int PropPickAccept(GObj* obj, int mode, void* user);
void PropPickTarget(GObj* obj, GObj* row, int mode, void* user, int32_t* out);
int PropPickPrompt(GObj* previous, GObj* next, int mode, void* user);

// The body of the PropSetMarkedFlag entry: sets or clears the transformation settings' switches
// that belong to marked slot position + 2 (positions 0 ... 21; others change nothing).
void PropSetMarkedFlagBody(XformDialogRecord* record, int position, int flag);

// --- Slot 0, the object slot ---

int PropSlotObjectExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotObjectDefaults(FieldDescriptor* r);

// The other slots (dialogs/proplabel, propplot, propvalue, propiter and propbutton).
int PropSlotLabelExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotLabelDefaults(FieldDescriptor* r);
int PropSlotMarkerExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotMarkerDefaults(FieldDescriptor* r);
int PropSlotLayerExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotLayerDefaults(FieldDescriptor* r);
int PropSlotLocusExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotLocusDefaults(FieldDescriptor* r);
int PropSlotMeasureExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotMeasureDefaults(FieldDescriptor* r);
int PropSlotAnimationExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotAnimationDefaults(FieldDescriptor* r);
int PropSlotHideShowExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotHideShowDefaults(FieldDescriptor* r);
int PropSlotMoveExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotMoveDefaults(FieldDescriptor* r);
int PropSlotButtonExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotButtonDefaults(FieldDescriptor* r);
int PropSlotLinkExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotLinkDefaults(FieldDescriptor* r);
int PropSlotPresentExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotPresentDefaults(FieldDescriptor* r);
int PropSlotIterationExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotIterationDefaults(FieldDescriptor* r);
int PropSlotParameterExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotParameterDefaults(FieldDescriptor* r);
int PropSlotTableExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotTableDefaults(FieldDescriptor* r);
int PropSlotAxisExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotAxisDefaults(FieldDescriptor* r);
int PropSlotFunctionExchange(int operation, GObj* obj, FieldDescriptor* r);
void PropSlotFunctionDefaults(FieldDescriptor* r);

// --- What the sheet reads ---

// The control of descriptor index of a slot on its page; 0 = none.
int PropControlId(int slot, int index);

// A page of the sheet after the object page, in order.
struct PropPageRow {
    int32_t slot;
    int32_t templateId;     // the usual template; kPropTemplateByRecord: chosen by the record
    int32_t extentControl;  // the control that must fit into the sheet; 0 none
    int32_t helpTopic;
};
inline constexpr int kPropTemplateByRecord = -1;
inline constexpr int kPropObjectTemplate = 167;
inline constexpr int kPropObjectExtent = 1159;
inline constexpr int kPropObjectHelp = 7;
extern const std::array<PropPageRow, kPropSlotCount - 1> PropPageOrder;
// The template and extent control of a page for its slot's record (the marks and plotting pages
// choose by their descriptors); 0 when the slot has no page.
int PropPageTemplate(int slot, const FieldDescriptor* r, int* extentControl);

// The sheet's title for the object: "Svojstva" and the object's name; over kPropTitleLimit
// UTF-16 units, with its label; still over, the label text alone.
std::u16string PropSheetTitle(GObj* obj);
// How much a page grows the sheet: extent control edge - tab edge + 14, never negative.
int PropPageGrowth(int extentEdge, int tabEdge);

// The text of an object in the parents and children menus (at most 40 characters).
int PropMenuItemText(GObj* obj, char16_t* out, int capacity);

// The object of a page's undo callback for an undo (phase 2) or redo (3) step, or null: the
// discard phases (0, 1) free the action, which holds the object's reference as `obj`.
template <class Action>
GObj* PropActionObject(void* data, int phase) {
    auto* a = static_cast<Action*>(data);
    if (phase == 0 || phase == 1) {
        KernelFree(a);
        return nullptr;
    }
    if (phase != 2 && phase != 3) return nullptr;
    return a->obj && ObjRefIsLive(a->obj) ? ObjRefDeref(a->obj) : nullptr;
}
