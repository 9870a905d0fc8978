// The translate, rotate, dilate and reflect commands: images of every selected object, built from
// the sketch's transformation dialog record and its marked sources. While a dialog is up the images
// are a live preview, rebuilt after every change and taken back (one undo step) before the next
// build and when the dialog closes; the user may click sources in the sketch meanwhile.
#pragma once

#include <cstdint>

#include "geometry/xform.h"
#include "kernel/arena.h"

struct GObj;
struct UndoRecord;

// Command types and dialog kinds.
inline constexpr int kXformCmdTranslate = 0;
inline constexpr int kXformCmdRotate = 1;
inline constexpr int kXformCmdDilate = 2;
inline constexpr int kXformCmdReflect = 3;

// What one application of a transformation to the selection needs.
struct XformBatchRecord {
    ArenaList selection;  // the objects to transform (ObjRef items)
    ArenaList parents;    // the transformation parents after the pre-image (ObjRef items)
    ArenaList values;     // the stored values (words)
    int32_t row;          // the construction row
    int32_t parentCount;  // of the variant, the pre-image included
    int32_t storedWords;  // of the variant
    int32_t preview;      // 1: a preview (no alerts, no selection, preview-flagged images)
};

// The preview while a dialog is up.
struct XformPreviewState {
    int32_t active;            // preview images exist
    ArenaList savedSelection;  // the selection when the dialog came up (ObjRef items)
    uint32_t recordSerial;     // serial of the undo record that created the images, or 0
    int32_t undoFailed;        // the result of a failed step taking the preview back, or 0
};
extern XformPreviewState XformPreview;

// The command handler, type kXformCmd...: 0, or the result code of what failed (the alert shown).
int XformCommand(int type);
// The dialog of kind 0 translate, 1 rotate, 2 dilate, run for the command of the same type.
int XformRunDialog(int type, int kind);
// The construction row the record describes (20 ... 41).
int XformChooseConstruction(const XformDialogRecord* record);
// Fills the parents and stored values of batch (whose row is set) from the record and the marked
// slots. Outside a preview a failure shows its alert (or asks, for a missing source) and *result
// receives the code; result may be null.
bool XformBuildFromDialog(XformBatchRecord* batch, const XformDialogRecord* record, int preview,
                          int* result);
// Creates or finds the image of every object of batch->selection as one batch, then frees the
// three lists. False when the batch failed (nothing created).
bool XformApplyToSelection(XformBatchRecord* batch);
// The batch's getter: the image of object i of the selection.
GObj* XformImageGetter(int index, void* user, uint16_t* status);
// The dialogs' callback after every change: takes the preview back and builds it anew.
void XformPreviewRefresh(XformDialogRecord* record);
// Converts the record between internal units (radians, pixels) and the sketch's display units.
void XformDialogUnits(XformDialogRecord* record, int toDisplay, int type);

// Hover callbacks while a dialog is up; user is the dialog record.
int XformHoverAccept(GObj* obj, int mode, void* user);
void XformHoverClick(GObj* obj, GObj* row, int mode, void* user, int32_t* out);
int XformHoverChange(GObj* previous, GObj* next, int mode, void* user);
void XformHoverLeave(void* user);
