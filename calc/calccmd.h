// The calculation commands' shared pieces: the edit record that an undo entry of type 15 holds
// (one per object whose definition changes), applying and discarding such entries, and the
// process-wide refusal of the switch to radians.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "calc/calctoken.h"
#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/objref.h"
#include "text/textsvc.h"

struct GObj;
struct SketchRecord;
struct UndoRecord;

// A definition of one object. Applying a record exchanges it with the object's current
// definition, so after the swap the record holds the old one (the same record serves undo and
// redo). The arrays and the list are owned by whoever holds the record.
struct CalcEditRecord {
    ObjRef object;
    ArenaList parents;
    int32_t form;
    int32_t tokenCount;
    CalcToken* tokens;
    ExprProgram program;
    int32_t notation;
    int32_t genus;
};

// An entry payload: {u32 record count, records}, records read and written with memcpy (the
// payload bytes need not be aligned).
inline constexpr size_t kCalcEditHeader = sizeof(uint32_t);
inline size_t CalcEditPayloadSize(int count) {
    return kCalcEditHeader + size_t(count) * sizeof(CalcEditRecord);
}
uint32_t CalcEditCount(const void* payload);
CalcEditRecord CalcEditGet(const void* payload, int i);
void CalcEditPut(void* payload, int i, const CalcEditRecord& rec);

// Undo entry type 15: swaps every record with its object's definition (last first when undo),
// restores the object order, recomputes from the first object. Allocates nothing but the
// children lists of parents an object newly takes.
void CalcCmdUpdateChainImpl(void* payload, int undo);
// Frees the lists, token arrays and programs of every record of the payload.
void CalcCmdFreeTempImpl(void* payload);

// After a calculation's dimensions changed: its precision and genus follow them, and every
// dependent calculation whose dimensions change in turn (*spread set), and every function below,
// is handled the same way. 1 when a dependent with a value parent must be recomputed as a whole.
int CalcPropagateDimensions(GObj* obj, int* spread);

// Walks the derivatives below obj (children last first; function children are walked through):
// counts them in *count, and with a payload fills records 1, 2, ... with their new approximate
// definitions (of the form and notation given) and lists them. 1, or 0 when out of memory.
int CalcReparseDependents(GObj* obj, int* count, void* payload, int form, int notation,
                          ArenaList* list);

// Records and applies a definition change as one undo step (entry type 15): the object's new
// parent list, definition and program (all taken over, freed on failure) and notation, followed
// by the re-derived definitions of every derivative below it; the derivatives are then derived
// exactly. 1 when applied; 0 when out of memory with nothing changed.
int CalcCmdApplyEdit(GObj* obj, ArenaList parents, CalcKeyDef* def, ExprProgram* program,
                     int notation);

// What a command found when it started. A command that fails after some of its work went in with
// a record of its own (a coordinate system made for its plots, the objects made in the calculator
// before an edit), or whose batch failed after its questions, takes that record back and gives the
// selection, the angle unit and the automatic names back, so the failure leaves the sketch and its
// undo chain as they were.
struct CalcCommandStart {
    SketchRecord* sketch = nullptr;
    uint32_t undoTopSerial = 0;  // the serial of undoTop then, 0 without one
    int angleUnit = 0;
    LabelCounters counters[kLabelCounterCount] = {};
    std::vector<GObj*> selection;  // earliest selected first
};
CalcCommandStart CalcCommandStartOf(SketchRecord* sketch);
void CalcCommandTakeBack(const CalcCommandStart& start);
// The command succeeded: when its radians question switched the angle unit and it left an undo
// record, that record takes the switch back with it (one undo step gives the degrees back).
void CalcCommandKeepUnit(const CalcCommandStart& start);

// The notation switch of a function (f(x) = ... or y = ...) as one undoable action, performed at
// once: it flips the function and every derivative below it. 1, or 0 when it cannot be recorded.
int CalcScheduleFlagToggle(GObj* obj);
// Flips the notation of the function and, recursively, of every derivative whose first parent it
// is; an object a tool owns keeps its layout.
void CalcToggleFlagRec(GObj* obj, int mode);

// The calculator command (flags kCalcCmd*): creates a calculation, function (flag 4: with its
// plot) or parameter, or edits the first selected one, through the calculator dialog on the
// model's editing run; the result goes in as one creation batch or one undoable edit. An edit of a
// derivative or of a function defined by data is refused with its alert. A cancel, a result that
// does not parse or a failure destroys the objects made meanwhile and gives back the automatic
// names used.
void CalcCmdNewCalculationImpl(int flags);
// Execute handler 50: plots the selected functions in one creation batch, in a coordinate system
// that suits them all (polar when any is polar, else rectangular when any has a trigonometric axis;
// trigonometric axes only where every function wants one), found or made first. A degree sketch
// is offered radians for trigonometric functions.
void CalcCmdPlotFunctions(int32_t argument);

// Marks every object that the calculator may reference (measurements, calculations, parameters,
// functions; not the edited object nor anything depending on it) referable (flag mark 26) and
// builds the calculator's parent list: the edited object's parents (its tokens index them), then
// the selected referable objects. shown (may be null) tells whether a referable object is shown.
// 1, or 0 when out of memory (*list then 0).
int CalcMarkReferable(ArenaList* list, GObj* edited, int* shown);
// Hover callbacks while the calculator is open: accepts referable objects; a pick lists the object
// in the calculator's parents (selecting it when newly listed and shown) and gives its token,
// 0x7000 + index for a function, 0x6000 + index otherwise (0 when it cannot be listed); the status
// line prompts for the object under the mouse.
int CalcHoverAccept(GObj* obj, int mode, void* user);
void CalcHoverPick(GObj* obj, GObj* row, int mode, void* user, int32_t* out);
int CalcHoverStatus(GObj* previous, GObj* next, int mode, void* user);
// The item getter of the command's creation batch (a CalcBuild record).
GObj* CalcBatchBuildItem(int index, void* user, uint16_t* status);
// The model's idle callback during the run: the sketch's idle poll, views refreshed while tasks
// remain.
void CalcEdIdlePoll();
// The one radians question of the commands that make trigonometric functions: when trig is set,
// the current sketch measures angles in degrees and the user has not declined in this run, the
// views are refreshed and alert asks, with Yes and No (kind 0) or OK and Cancel (kind 1). Yes or
// OK switches the sketch to radians and recomputes it (the command's record takes the switch back:
// CalcCommandKeepUnit); No or Cancel remembers the refusal. Returns 1 when the sketch measures
// radians afterwards.
int CalcAskRadians(int trig, int alert, int kind);
// Direct (sin, cos, tg) and inverse (Arcsin, Arccos, Arctg) trigonometry in the definition: in a
// sketch not in radians asks alert (CalcAskRadians); *first and *second are the trigonometric
// flags of the plot's two axes by the form, none when the sketch stays in degrees.
void CalcOfferRadians(const CalcKeyDef* def, int* first, int* second, int alert);

// The user's refusal of radians (alerts 142 and 144), remembered while the program runs.
int CalcRadiansDeclined();
void CalcRadiansDecline();
// Tests: forget the refusal.
void CalcRadiansDeclinedReset();
