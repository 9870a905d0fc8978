// The command table: every menu command, whichever subsystem does its work, is one entry of
// CommandTable. Entries 0-21 are the state handlers of the menu rows (text, form, execute index,
// argument and enabled flag from the current state); entries 22-101 are the execute handlers, entry
// 22 + e for execute index e. Beside the table (command.cpp): the construction recipes behind
// the construct commands (cmdrecipes.cpp), and the execute handlers of the tool layer
// (cmdhandlers.cpp).
//
// An entry whose owner is not built has a null handler and is not ready: its rows show disabled,
// so no menu or key offers a command that does nothing. Owners fill their entry when they land.
//
// What the handlers reach in owners that are not built goes through the installed CommandServices
// record, so tests can script it.
#pragma once

#include <cstdint>

struct GObj;
struct SketchRecord;

// (item, row argument, out text index, out form, out execute index, out argument) -> enabled.
// The text index selects group 1 of the string table.
using CommandStateFn = int (*)(int item, int rowArgument, int* text, int* form, int* execute,
                               int32_t* argument);
// (argument).
using CommandExecFn = void (*)(int32_t argument);

struct CommandEntry {
    CommandStateFn state;   // entries 0-21
    CommandExecFn execute;  // entries 22-101
    bool ready;             // false: the owner is not built; the rows show disabled
};

inline constexpr int kCommandStateCount = 22;
inline constexpr int kCommandExecCount = 80;
inline constexpr int kCommandEntryCount = kCommandStateCount + kCommandExecCount;
extern const CommandEntry CommandTable[kCommandEntryCount];

// The state handler of the preferences row: its text follows the Shift state.
inline constexpr int kStatePreferences = 17;

// Execute indices the kernel names.
inline constexpr int kExecConstruct = 0;
inline constexpr int kExecStraight = 1;
inline constexpr int kExecIntersect = 2;
inline constexpr int kExecMark = 5;
inline constexpr int kExecUndoRedo = 14;
inline constexpr int kExecClear = 21;
inline constexpr int kExecSelectAll = 23;
inline constexpr int kExecEraseTraces = 32;
inline constexpr int kExecStyleVariant = 39;
inline constexpr int kExecMerge = 15;
inline constexpr int kExecSplit = 16;
inline constexpr int kExecCaptionMerge = 17;
inline constexpr int kExecArcInterior = 52;
inline constexpr int kExecLineEnd = 76;
inline constexpr int kExecClearDirect = 56;  // no row produces it
inline constexpr int kExecLabelObjects = 65;
inline constexpr int kExecArrange = 69;

// Style-variant argument bits.
inline constexpr int kStyleKindPoint = 0x00;
inline constexpr int kStyleKindLineDash = 0x80;
inline constexpr int kStyleKindLineWidth = 0xC0;
inline constexpr int kStyleKeepDefaults = 0x100;  // Shift: new objects keep their defaults

// Group 1 text indices the handlers give.
enum CommandText : int {
    kTextMergeSplit = 71,       // "Razjedinite/Sjedinite"
    kTextMergeTextPoint = 77,   // "Sjedinite tekst s točkom"
    kTextUndo = 78,             // "Poništite"
    kTextRedo = 79,             // "Ponovite"
    kTextUndoAction = 80,       // "Poništite ^A^B|b ^C"; 81 redo
    kTextUndoAll = 82,          // "Poništite sve"; 83 redo
    kTextSaveDialog = 84,       // "Spremite..."
    kTextSave = 85,             // "Spremite"
    kTextSaveAs = 86,           // "Spremite kao..."
    kTextSaveAsHtml = 87,       // "Spremite kao HTML..."
    kTextCloseDialog = 88,      // "Zatvorite..."
    kTextClose = 89,            // "Zatvorite"
    kTextShowToolbox = 96,      // "Prikažite alatnu traku"; 97 hide
    kTextShowTextPalette = 98,  // "Prikažite paletu teksta"; 99 hide
    kTextShowAllHidden = 100,   // "Prikažite sve sakriveno"
    kTextEraseTraces = 101,     // "Izbrišite tragove"
    kTextShowGrid = 102,        // "Pokažite mrežu"; 103 hide; 104, 105 the coordinate system
    kTextLineEnds = 136,        // "Prečka" ... "Strjelica natrag", 136 + argument
    kTextPreferences = 161,     // "Postavke..."; 162 the advanced ones
    kTextArrangeFront = 262,    // "Postavite naprijed"; 263 "Stavite u pozadinu"
};

// Text forms.
inline constexpr int kFormPlain = 0;
inline constexpr int kFormUndoName = 5;
inline constexpr int kFormCheck = 10;

// Quit requests of CmdExit, polled by the shell on its next idle pass.
extern int CommandQuitRequests[3];

// The shell's bars as UiBarVisible numbers them.
inline constexpr int kBarPalette = 0;
inline constexpr int kBarFormat = 1;
inline constexpr int kBarMotion = 2;

struct CommandServices {
    // The script view: 1 when deleting may go ahead.
    int (*ScriptViewConfirmDelete)();
    // Marked-object slots: puts obj into slot type; 1 on success.
    int (*MarkSetSlot)(int type, GObj* obj);
    // Single-object slots (slot table flag 4).
    int (*MarkSlotIsSingle)(int type);
    // The marked coordinate system, else the default one, created when missing; null when none
    // can be had.
    GObj* (*GraphMarkedOrDefaultCoordSys)();
    // A coordinate system with the unit lengths; null when it cannot be had.
    GObj* (*GraphCoordSysWithUnits)(double unitX, double unitY);
    // The plottable domain test of a path object at the construction's position: 1 inside.
    int (*PlotDomainContains)(GObj* path, int construction, GObj* measurement);
    // Asks the domain question for `outside` of `total` objects lying outside their paths'
    // domains (alert 152 for one object, 153 when all of several, 154 when some); 1 on Yes.
    int (*AskOutsideDomain)(int outside, int total);
    // Fades objects in or out (mode 0 out, 1 out from half-way, 3 in, 4 out a cropped source),
    // fast at half the step time with no idle tasks run; the chain of the objects still alive
    // afterwards.
    GObj* (*ObjFadeAnimate)(GObj* chain, int mode, int fast);
    // Multiplies the speed of the motions (all, or only those of the selection).
    void (*MotionScaleSpeed)(double factor, int selectionOnly);
    // Ends script stepping when it is active.
    void (*ScriptStepEnd)();
    // Asks for the online library id, prefilled with initial (256 units, in place); 1 on OK.
    int (*UiAskLibraryId)(char16_t* id);
    // Opens a web address; 0 or a result code (105 cancelled).
    int (*UiOpenUrl)(const char16_t* url);
    // The palette, format bar, motion bar (kBar*): 1 when shown.
    int (*UiBarVisible)(int bar);
    void (*UiShowToolbox)(int show);
    void (*UiShowTextPalette)(int show);
    // The editor of the front sketch: undo state, select all, delete its selection.
    int (*MfsEditorCanUndo)(int redo);
    void (*MfsEditorSelectAll)();
    void (*MfsEditorDeleteSelection)();
    // The graph's merge/split analysis of the selection: 1 with *text (group 1), *textArgument
    // (the menu text's form), *execute (15 merge, 16 split) and *argument when one applies.
    int (*GraphMergeSplitCandidates)(int* text, int* textArgument, int* execute, int32_t* argument);
};

const CommandServices* CommandServicesDefault();
const CommandServices* CommandServicesInstall(const CommandServices* services);

// Runs the recipe at offset over the selection; coordSys (null: none) stands in for the marked or
// default coordinate system of opcode 4. Builds every object as one creation batch, so one undo
// removes them all. 0; 100 when the batch failed (nothing built); 1 when nothing was built by
// choice (a refused domain question, a failed angle mark, an offset outside the blob).
int CmdRunConstructRecipe(int offset, GObj* coordSys);
// The recipe blob, for the table checks.
const uint8_t* CommandRecipeBlob(int* size);

// Deletes the selection with its descendants as one undo record. 0; 100 when memory runs out: the
// sketch is then exactly as before; 1 when the script view refused.
int CmdDeleteSelected();
// The Delete command: ends every activity but motions and text editing, then deletes the editor's
// selection or the selected objects.
void CmdClear(int32_t argument = 0);
// The same without ending activities.
void CmdClearDirect(int32_t argument = 0);
// Fades the chain of objects in or out (mode 0 out, 3 in) through the fading service, fast (half
// the step time, no idle tasks) when asked; returns the chain of the objects still alive
// afterwards (an idle task run meanwhile may destroy one).
GObj* ObjFadeAnimate(GObj* chain, int mode, int fast = 0);
// Execute handler 32: the views drop their traces; menu group 13 on the front sketch.
void EraseTracesCommand(int32_t argument = 0);
// Execute handler 41: with the marked or default coordinate system, one equation text per
// selected straight object (construction 58) or circle (59), built as one creation batch. 0; 100
// when out of memory or no system could be made (nothing built); 1 when nothing was to be built.
int CmdEquation(int32_t argument = 0);
// Execute handler 66: with the marked or default coordinate system, two measurements per selected
// point, built as one creation batch: abscissa and ordinate (73, 74), or with argument bit 0 polar
// distance and direction (75, 76). Results as CmdEquation's.
int CmdCoordinates(int32_t argument = 0);
// Segments (2), lines (71) or rays (72) through the selected points in selection order: one for
// two points, a closed chain for more.
void CmdConstructStraight(int32_t construction);
// Intersection points of the two selected objects.
void CmdIntersect(int32_t argument);
// The value of each selected point on a path: its relative position there (construction 109,
// parents the point and its path); one creation batch.
void CmdPointValue(int32_t argument);
// One point on each selected path at a random place of its visible part; one creation batch.
void CmdPointOnObject(int32_t argument);
// Marks the selection into slot type (and following slots).
void CmdMark(int32_t type);
// Argument 0 increases, 1 decreases the selected parameters by their key increments.
void CmdValueStep(int32_t argument);
// Argument 0 raises (x 1.33), 1 lowers (x 0.75) the sample count of each selected locus or plot,
// truncated and kept within its limits; each is computed again.
void CmdResolutionStep(int32_t fewer);
// The Iterate command; with argument 1 the first selected object gives the depth.
void CmdIterate(int32_t useDepthParam);
// Steps the depth of the selected iterations: deeper for argument 0, else shallower.
void CmdIterationDepth(int32_t argument);
// Points at every crossing of two selected curves (a path and a plot or locus): one per
// intersection the solver finds, the k-th taking crossing k; one creation batch.
void CmdIntersectVariant(int32_t argument);
// Sets the three quit requests after ending script stepping.
void CmdExit(int32_t argument);
// Asks for a library document id and opens its address.
void CmdOpenOnlineLibrary(int32_t argument);
// The font dialog on the current text style; on OK the style goes to the edited or selected
// texts, and with a nonzero argument it also becomes the sketch's default text style. Nothing
// without a current text style.
void CmdTextStyle(int32_t argument);
void CmdHide(int32_t argument);
void CmdShowAllHidden(int32_t argument);
void CmdTrace(int32_t argument);
// 0 hides, 1 shows the labels of the selected objects whose class has a separate label.
void CmdLabelsShowHide(int32_t show);
// Bit 1 faster (2^(1/3)) else slower; bit 0 only the selection's motions.
void CmdMotionSpeed(int32_t argument);
void CmdSelectAll(int32_t genus);
// 0 parents, 1 children.
void CmdSelectParentsChildren(int32_t children);
void CmdToolbarToggle(int32_t show);
void CmdTextPaletteToggle(int32_t show);
void CmdSetStyleVariant(int32_t argument);
// The command variant flag: the shell's two arc-interior commands set it (sectors) or clear it
// (arc segments) just before they run the arc-interior item. Clear at start.
void CmdSetVariantFlag(int set);
int CmdVariantFlag();
// Execute handler 52: the interiors of the selected arcs, one creation batch: sectors while the
// variant flag is set, arc segments while it is clear. Alert 100 when memory runs out.
void ArcInteriorCommand(int32_t argument = 0);
// Execute handler 75: the selected picture cut to the selected polygon (construction 100),
// selected. When the two do not overlap now (or one does not exist), without force the user is
// asked first, and a crop made anyway leaves the source shown. A crop of inputs that overlap is
// one undo record with its source picture, which fades out slowly and is hidden (value 4).
void CmdCropPicture(int32_t force);
// 0 bring to front, 1 send to back.
void CmdArrangeOrder(int32_t toBack);
// 1 when CmdArrangeOrder (toBack) would move something in some orderable layer.
int CmdArrangeWouldMove(int toBack);

// 1 when the shell shows the bar: 0 the tool palette, 1 the format bar, 2 the motion bar.
int CommandBarVisible(int bar);

// The Shift state of the menu rows (census flag 0), as MenuSetShiftState (menudirty.h) keeps it.
int MenuShiftState();
