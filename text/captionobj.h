// Text caption objects: coordinate and equation texts, dynamic and pegged texts, caption handles
// and the text-argument providers of the class rows. The computes and handle tracking are least
// implementations (each marked where it is defined) until the caption objects are built.
#pragma once

#include "geometry/slots.h"
#include "kernel/arena.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct MfsNode;
struct NodeSlotList;

// The creation record of text-bearing objects (captions, measurements, calculations).
struct CaptionText {
    MfsNode* tree;   // caption markup, owned until installed
    MfsStyle style;  // text style
    int32_t x;       // position, sketch pixels
    int32_t y;
    int32_t precision;    // decimals, 0 ... 5
    int32_t captionMode;  // 0 description, 1 value only, 2 own name markup, 3 described name
    MfsNode* secondTree;  // the own name markup of mode 2, owned, may be null
};

// --- Coordinate and equation texts (constructions 57, 58, 59, 88) -----------------------------
// Their reference list holds the value slots: entry 0 the form choice (the text's tree, one
// alternative per form of the construction), entries 3k + 1 ... 3k + 3 the NumValueSlot of letter
// argument k ("%a" is 0 ... "%l" 11); for polar coordinates entry 7 keeps, as its sub-mode, the
// sketch's angle unit the text was built with.
inline constexpr int kCoordSlotChoice = 0;
inline constexpr int kCoordSlotFirstValue = 1;
inline constexpr int kCoordSlotAngleUnit = 7;
inline constexpr int kCoordLetters = 12;
inline constexpr int kCoordSlotCount = kCoordSlotFirstValue + 3 * kCoordLetters;

struct CoordSystem;
// Compute of the four constructions (parents: the described object and the coordinate system).
// Builds the text when it has no slots (or, for polar coordinates, the angle unit changed), else
// only writes the numbers into the slots and selects the form.
void CaptionComputeCoordText(GObj* obj, const ObjRef* parents);
// The form (0 ... 9) and up to four values of the described object in the system's units for the
// construction; -1 for another construction.
int CoordTextForm(GObj* described, const CoordSystem* system, int construction, double* values);
// Builds the choice of every form of the text's construction with a new slot list; on success
// both replace the text's tree and list (1), else the old ones stay (0).
int CoordTextBuild(GObj* obj);
// Writes the form's values into their slots with the sketch's precisions and selects the form.
// 1, or 0 when a number could not be written (its old text stays) or there is no slot list.
int CoordTextFill(GObj* obj, int form, const double* values);
// Template item of string group 6 parsed (UTF-16) with the computed-text arguments into slots;
// null when it fails.
MfsNode* CoordTextTemplate(GObj* obj, NodeSlotList* slots, int item);
// value, or x when value lies within 1e-10 of it.
double SnapToValue(double x, double value);

// --- Captions, dynamic texts (construction 87) and merged texts (104) ---------------------------
// Computes: the references are refreshed unless the put-off rule defers them (a hidden text or a
// nested recompute: nothing inside a nesting above 1; the refresh-pending bit alone for a clone
// or when no dependent needs the text now). A merged text is then centred on its point.
void DynamicTextCompute(GObj* obj);
void MergedTextCompute(GObj* obj);
// The text tool's new caption at (x, y): the sketch's caption style, an empty tree wrapping at
// width (0: a third of the visible width, kept 20 pixels inside the right edge, at least 20),
// defined, then the in-place editor is opened on it. Null when out of memory (nothing listed).
GObj* CaptionNewAtPointBody(int x, int y, int width, int height);
// A text merged with a point: construction 104 over (point, text) showing the caption through one
// reference, with the caption's style and colour, selected and its creation recorded for undo.
// Null when the pair does not fit or memory runs out (nothing made).
GObj* CaptionNewFromPair(GObj* text, GObj* point);
// For a merged text: asks alert 126 and on Yes selects its source caption alone (shown again when
// hidden). 1 when it did.
int CaptionSelectTarget(GObj* obj);
void CaptionRelayout(GObj* obj);

// --- The width handle and the undo entries of text edits (14) and widths (20) -----------------
// A shown, selected caption or dynamic text has a width handle: the 7 x 7 square at the lower
// right corner of its box, edges included.
int CaptionIsResizable(GObj* obj);
int CaptionHitRightEdge(GObj* obj, Point16 point);
// The width drag: the press records the box corner and wrap width as undo entry 20 (0 when the
// record cannot be made: no drag); each move sets the wrap width to the pointer (at least 10);
// the end shrinks the column to its rows and moves the box by what that shifts.
int CaptionResizeBegin(Point16 point, GObj* obj);
void CaptionResizeMove(Point16 point);
void CaptionResizeEnd();
// The drag as a tracking callback: type 1 hit test (cursor 27, prompt 57), 2 press (cursor 28),
// 3 move, 0 and 4 end.
int CaptionResizeTrack(GObj* obj, Point16 point, int type, int* cursor);
// Undo and redo of entry 20: exchanges the stored corner and width with the object's.
void CaptionResizeUndoBody(void* payload);
// Records a finished text edit as undo entry 14 {object, tree, parents, references, dx} and
// applies it at once: the object takes the given tree, parent list and reference list (becoming a
// dynamic text with parents, a plain caption without) and its box moves by dx; the entry keeps
// what the object had. 1, or 0 when the record cannot be made (nothing changes; the caller keeps
// what it passed).
int CaptionRecordTextEdit(MfsNode* tree, ArenaList parents, NodeSlotList* refs, int dx, GObj* obj);
// The same, the text's style and the object's colour exchanged with the given ones too.
int CaptionRecordTextEditStyled(MfsNode* tree, ArenaList parents, NodeSlotList* refs, int dx,
                                const MfsStyle* style, uint32_t colour, GObj* obj);
// Undo and redo of entry 14 (an exchange), and its discard (frees the stored tree and lists).
void CaptionTextEditUndoBody(void* payload);
void CaptionUndoFreeBody(void* payload);
// The class's handle operation: the width handle through CaptionResizeTrack, else a reference of
// a dynamic text through CaptionRefTrack (the hover decides which the press goes to).
int CaptionTrackHandles(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                        int* cursor);
// A reference of a dynamic text under the pointer: type 1 hover (the text's hovered number and the
// object's highlight; cursor 30, prompt 58, 3 and 3 for a button; 0 when no reference is there),
// 2 press (the flash starts: cursor 31, 3 for a button), 3 move, 4 release (everything put back; a
// button under the pointer is pressed once), 0 cancel (put back, nothing pressed).
int CaptionRefTrack(GObj* obj, Point16 point, int type, int* cursor);
// The flash's steps: {opacity, duration, highlight} repeating while the button is held.
inline constexpr int kCaptionFlashSteps = 9;
// The step the flash shows, -1 when no press is flashing; whether its idle task is installed.
int CaptionRefFlashStep();
bool CaptionRefFlashActive();
// Text-argument providers (object class slot 27): the described name without a genus name
// (classes 1 ... 6, 9, 10, 12, 13) or with it in case 0 (classes 8, 15, 17, 19), and the rows of
// measurements, calculations and parameters (label, value, value as a sum, name or calculation).
const TextArgRoutines* DescrProviderNamed(GObj* obj);
const TextArgRoutines* DescrProviderGenus(GObj* obj);
const TextArgRoutines* CaptionMeasureTextArgs(GObj* obj);
