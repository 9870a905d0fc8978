// The command table: the menu rows' state handlers, the forwarders to the owners' commands and
// the installed services record; see command.h. The construction recipes live in
// cmdrecipes.cpp, the tool layer's execute handlers in cmdhandlers.cpp.
#include "tools/command.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calccmd.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/derive.h"
#include "calc/graph.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "calc/table.h"
#include "dialogs/labelmulti.h"
#include "dialogs/propmodel.h"
#include "docfile/doclists.h"
#include "docfile/prefmenu.h"
#include "docfile/prefmodel.h"
#include "draw/viewscale.h"
#include "geometry/customxform.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/segmark.h"
#include "geometry/xformcmd.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/merge.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "text/captionobj.h"
#include "text/mfseditor.h"
#include "text/objmark.h"
#include "tools/button.h"
#include "tools/cmdshared.h"
#include "tools/editcmd.h"
#include "tools/fade.h"
#include "tools/menudirty.h"
#include "tools/menurule.h"
#include "tools/motion.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

using namespace cmdshared;

int CommandQuitRequests[3] = {0, 0, 0};

namespace {

// The marking plays its animation when it completes a slot group.
int markSetSlot(int type, GObj* obj) {
    return MarkSetSlot(type, obj, nullptr, 1);
}
// A slot that ends its group takes the walk's last object.
int markSlotIsSingle(int type) {
    return type >= 0 && type < kMarkedSlotCount &&
           (MarkedSlotTable[type].flags & kMarkSlotGroupLast) != 0;
}
// The marked coordinate system, else the best existing one, else a new square one.
GObj* graphMarkedOrDefaultCoordSys() {
    return MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, nullptr, 0, 0, 0);
}
// The same, a new system being fitted to the magnitudes unitX and unitY.
GObj* graphCoordSysWithUnits(double unitX, double unitY) {
    return MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, nullptr, 0, unitX, unitY);
}
int askOutsideDomain(int outside, int total) {
    return AlertAskConfirm(0, total == 1 ? 152 : outside == total ? 153 : 154, 0);
}
GObj* objFadeAnimate(GObj* chain, int mode, int fast) {
    return ObjFadeRun(chain, mode, fast);
}
void motionScaleSpeed(double factor, int selectionOnly) {
    MotionSetSpeed(selectionOnly, factor, 1);
}
void execStopMotions(int32_t flags) {
    MotionStopAll(flags);
}
void execProperties(int32_t) {
    PropCommand();
}
void execPauseResume(int32_t) {
    MotionPauseResume();
}
// Playback of a custom tool ends, its hidden steps hidden and its created steps selected.
void scriptStepEnd() {
    ScriptViewEndStepping(1, 1, 1);
}
// The shell's document-number question.
int uiAskLibraryId(char16_t* id) {
    return UiAskOnlineLibraryId(id);
}
// The link dispatcher with no display name, as one of the program's own addresses.
int uiOpenUrl(const char16_t* url) {
    return UiOpenUrl(nullptr, url, kLinkOriginLocal);
}
// Headless no bar is shown; the shell installs its own record.
int uiBarVisible(int) {
    return 0;
}
// Headless there is no palette to show.
void uiShowToolbox(int) {}
// Headless there is no text palette to show.
void uiShowTextPalette(int) {}
// The Undo and Redo items while editing exchange the editor's snapshot.
int mfsEditorCanUndo(int) {
    return FrontSketch && MfsEditorCanUndo(FrontSketch->textEditor);
}
void mfsEditorSelectAll() {
    if (CurrentSketch && CurrentSketch->textEditor) MfsEditKey(CurrentSketch->textEditor, 10, 0);
}
// Clear while editing deletes the editor's selection.
void mfsEditorDeleteSelection() {
    MfsEditor* e = CurrentSketch ? CurrentSketch->textEditor : nullptr;
    if (!e || e->selStart == e->selEnd) return;
    int start = e->selStart, end = e->selEnd;
    MfsEditorDeleteRange(&end, e, &start);
}

const CommandServices kDefault = {
    .ScriptViewConfirmDelete = ScriptViewConfirmDelete,
    .MarkSetSlot = markSetSlot,
    .MarkSlotIsSingle = markSlotIsSingle,
    .GraphMarkedOrDefaultCoordSys = graphMarkedOrDefaultCoordSys,
    .GraphCoordSysWithUnits = graphCoordSysWithUnits,
    .PlotDomainContains = PlotDomainContains,
    .AskOutsideDomain = askOutsideDomain,
    .ObjFadeAnimate = objFadeAnimate,
    .MotionScaleSpeed = motionScaleSpeed,
    .ScriptStepEnd = scriptStepEnd,
    .UiAskLibraryId = uiAskLibraryId,
    .UiOpenUrl = uiOpenUrl,
    .UiBarVisible = uiBarVisible,
    .UiShowToolbox = uiShowToolbox,
    .UiShowTextPalette = uiShowTextPalette,
    .MfsEditorCanUndo = mfsEditorCanUndo,
    .MfsEditorSelectAll = mfsEditorSelectAll,
    .MfsEditorDeleteSelection = mfsEditorDeleteSelection,
    .GraphMergeSplitCandidates = GraphMergeSplitCandidates,
};

}  // namespace

namespace cmdshared {

const CommandServices* svc = &kDefault;

// The selection in selection order (most recent first).
std::vector<GObj*> selectionList() {
    std::vector<GObj*> out;
    if (CurrentSketch)
        for (GObj* o = CurrentSketch->selection; o; o = o->selNext) out.push_back(o);
    return out;
}

}  // namespace cmdshared

const CommandServices* CommandServicesDefault() {
    return &kDefault;
}

const CommandServices* CommandServicesInstall(const CommandServices* services) {
    const CommandServices* old = svc;
    svc = services ? services : &kDefault;
    return old;
}

namespace {

// Execute handler 17: the last two selected objects, a caption and a point in either order.
void execCaptionMerge(int32_t) {
    const std::vector<GObj*> list = selectionList();
    if (list.size() < 2) return;
    GObj* text = list[0]->objClass == kClassText ? list[0] : list[1];
    GObj* point = text == list[0] ? list[1] : list[0];
    CaptionNewFromPair(text, point);
}

void execEquation(int32_t argument) {
    if (CmdEquation(argument) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void execCoordinates(int32_t argument) {
    if (CmdCoordinates(argument) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

// The shell's file commands: script stepping ends, then the main window gets the framework's
// command (new, open, save, save as, close).
void mainCommand(uint32_t command) {
    svc->ScriptStepEnd();
    UiSendMainCommand(command);
}
void execFileNew(int32_t) {
    mainCommand(kShellCmdFileNew);
}
void execFileOpen(int32_t) {
    mainCommand(kShellCmdFileOpen);
}
void execFileSave(int32_t argument) {
    static constexpr uint32_t commands[] = {kShellCmdFileSave, kShellCmdFileSaveAs,
                                            kShellCmdExportWebPage};
    if (argument >= 0 && argument < 3) mainCommand(commands[argument]);
}
void execCloseActive(int32_t) {
    mainCommand(kShellCmdFileClose);
}
void execPrint(int32_t) {
    PrintCommandPrint();
}
void execPrintPreview(int32_t) {
    PrintCommandPreview();
}
void execPageSetup(int32_t) {
    PrintCommandSetup();
}

}  // namespace

static void TableRemoveEntries(int32_t argument) {
    TableRemoveEntriesCommand(argument);
}

int CommandBarVisible(int bar) {
    return svc->UiBarVisible(bar);
}

// --- Shift ---

int MenuShiftState() {
    return MenuShiftHeld;
}

// --- State handlers ---

namespace {

int stateFixed(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument);

int stateFixedOf(int rowArgument, int row, int* text, int* form, int* execute, int32_t* argument) {
    *text = (rowArgument >> 7) & 0x1FF;
    *execute = rowArgument & 0x7F;
    *argument = row;
    *form = kFormPlain;
    return 1;
}

}  // namespace

// The row number of an item, from the menu model; without items, the row argument's row.
int MenuItemRowOf(int item);

namespace {

int stateFixed(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    return stateFixedOf(rowArgument, MenuItemRowOf(item), text, form, execute, argument);
}

int stateFixedSketch(int item, int rowArgument, int* text, int* form, int* execute,
                     int32_t* argument) {
    stateFixed(item, rowArgument, text, form, execute, argument);
    return CurrentSketch != nullptr;
}

int stateUndoRedo(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    const int redo = rowArgument & 1;
    *execute = kExecUndoRedo;
    *argument = rowArgument;
    *form = kFormPlain;
    *text = redo ? kTextRedo : kTextUndo;
    SketchRecord* s = CurrentSketch;
    if (s && FrontSketch && FrontSketch->textEditor) return svc->MfsEditorCanUndo(redo);
    if (!s || !(redo ? s->redoTop : s->undoTop)) return 0;
    if (MenuShiftState()) {
        *text = kTextUndoAll + redo;
        *argument |= kUndoCommandAll;
    } else {
        *text = kTextUndoAction + redo;
        *form = kFormUndoName;
    }
    return 1;
}

// State handler 3: with Shift, a text object and a point selected merge the text onto the point;
// otherwise the merge or split the graph's analysis finds.
int stateMergeSplit(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextMergeSplit;
    *form = kFormPlain;
    *execute = 0;
    *argument = 0;
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    if (MenuShiftState() && SelCount() == 2) {
        int texts = 0, points = 0;
        for (GObj* o = s->selection; o; o = o->selNext) {
            texts += o->objClass == kClassText;
            points += o->objClass == kClassPoint;
        }
        if (texts == 1 && points == 1) {
            *text = kTextMergeTextPoint;
            *execute = kExecCaptionMerge;
            return 1;
        }
    }
    int exec = 0, t = 0, textArgument = 0;
    int32_t arg = 0;
    if (!svc->GraphMergeSplitCandidates(&t, &textArgument, &exec, &arg) ||
        (exec != kExecMerge && exec != kExecSplit))
        return 0;
    *text = t;
    *form = textArgument;
    *execute = exec;
    *argument = arg;
    return 1;
}

// State handler 20: line-end row n (0-3 the end style, 4 forward, 5 backward) over the selected
// segment marks; checked when every selected mark has that style or direction. Directions need
// a mark with arrows.
int stateLineEnds(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    constexpr int kForward = 4, kBackward = 5;
    const int n = rowArgument;
    *text = kTextLineEnds + n;
    *form = kFormPlain;
    *execute = kExecLineEnd;
    *argument = n | (MenuShiftState() ? kStyleKeepDefaults : 0);
    SketchRecord* s = CurrentSketch;
    if (!s || n < 0 || n > kBackward) return 0;
    int marks = 0, arrows = 0, matching = 0;
    for (GObj* o = s->selection; o; o = o->selNext) {
        if (o->objClass != kClassSegmentMark) continue;
        const auto* m = reinterpret_cast<const SegmentMark*>(o);
        ++marks;
        arrows += m->style != 0;
        const bool forward = m->flip & 1;
        matching += n < kForward ? m->style == n : forward == (n == kForward);
    }
    if (!marks || (n >= kForward && !arrows)) return 0;
    if (matching == marks) *form = kFormCheck;
    return 1;
}

int stateMotions(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    *text = rowArgument >> 8;
    *execute = rowArgument & 0xFF;
    *argument = MenuItemRowOf(item);
    *form = kFormPlain;
    return (ActivityWord & 0x02) != 0 && (ActivityWord & 0x04) == 0;
}

int stateToolbar(int, int, int* text, int* form, int* execute, int32_t* argument) {
    const int shown = svc->UiBarVisible(0);
    *text = kTextShowToolbox + (shown ? 1 : 0);
    *form = kFormPlain;
    *execute = 38;
    *argument = shown ? 0 : 1;
    return 1;
}

// State handler 8: show or hide the grid (with Shift the whole coordinate system). The argument
// is GridAxesCommand's: bit 0 the new hidden state, bit 1 with the axes.
int stateGrid(int, int, int* text, int* form, int* execute, int32_t* argument) {
    const int axes = MenuShiftState() ? 1 : 0;
    GObj* marked = CurrentSketch ? GraphMarkedSystem() : nullptr;
    const int shown = marked && marked->hidden == 0 ? 1 : 0;
    *text = kTextShowGrid + 2 * axes + shown;
    *form = kFormPlain;
    *execute = 27;
    *argument = (axes ? 2 : 0) | shown;
    return CurrentSketch != nullptr;
}

int stateShowAllHidden(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextShowAllHidden;
    *form = kFormPlain;
    *execute = 12;
    *argument = 0;
    return CurrentSketch && CurrentSketch->hiddenCount > 0;
}

int stateEraseTraces(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextEraseTraces;
    *form = kFormPlain;
    *execute = kExecEraseTraces;
    *argument = 0;
    return CurrentSketch && !Rect16IsEmpty(&CurrentSketch->tracedArea);
}

int stateTextPalette(int, int, int* text, int* form, int* execute, int32_t* argument) {
    const int shown = svc->UiBarVisible(1);
    *text = kTextShowTextPalette + (shown ? 1 : 0);
    *form = kFormPlain;
    *execute = 44;
    *argument = shown ? 0 : 1;
    return 1;
}

int stateSave(int, int, int* text, int* form, int* execute, int32_t* argument) {
    DocRecord* doc = CurrentDoc;
    const int unsaved = doc ? DocHasUnsavedChanges(doc) : 0;
    // "Spremite..." while the document's front page is not tied to a file yet.
    const bool untitled = !doc || !doc->frontPage || !doc->frontPage->title;
    *text = unsaved && untitled ? kTextSaveDialog : kTextSave;
    *form = kFormPlain;
    *execute = 9;
    *argument = 0;
    return unsaved;
}

int stateSaveAs(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = MenuShiftState() ? kTextSaveAsHtml : kTextSaveAs;
    *form = kFormPlain;
    *execute = 9;
    *argument = MenuShiftState() ? 2 : 1;
    return CurrentDoc != nullptr;
}

int stateClose(int, int, int* text, int* form, int* execute, int32_t* argument) {
    DocRecord* doc = CurrentDoc;
    *text = doc && DocHasUnsavedChanges(doc) ? kTextCloseDialog : kTextClose;
    *form = kFormPlain;
    *execute = 46;
    *argument = 0;
    return doc != nullptr;
}

// The Select All row of the current tool: its text and the genus it selects.
int stateSelectAll(int, int, int* text, int* form, int* execute, int32_t* argument) {
    ToolSelectAllState state = {};
    ToolUseSelectAllState(&state);
    *text = state.text;
    *form = kFormPlain;
    *execute = state.exec;
    *argument = state.genus;
    return state.enabled;
}

int stateArrange(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextArrangeFront + (rowArgument & 1);
    *form = kFormPlain;
    *execute = kExecArrange;
    *argument = rowArgument & 1;
    return CmdArrangeWouldMove(rowArgument & 1);
}

void execConstruct(int32_t argument) {
    if (CmdRunConstructRecipe(argument & 0x3FFFFFFF, nullptr) == kResultNoMemory)
        AlertShowError(kResultNoMemory, 0);
}

// The command variant flag (CmdSetVariantFlag).
int variantFlag = 0;

void execUndoRedo(int32_t argument) {
    UndoRedoCommand(argument);
}

// Execute handler 4: translate, rotate, dilate or reflect (argument 0 ... 3) the selection.
void execXform(int32_t argument) {
    XformCommand(argument);
}

}  // namespace

void CmdSetVariantFlag(int set) {
    variantFlag = set ? 1 : 0;
}

int CmdVariantFlag() {
    return variantFlag;
}

namespace {

// The calculator command: the row argument's low bits are its flags.
void execCalculator(int32_t argument) {
    CalcCmdNewCalculation(argument & 0xF);
}
void execNewParameter(int32_t) {
    CalcCmdNewCalculation(kCalcCmdParameter);
}

}  // namespace

void ArcInteriorCommand(int32_t) {
    constexpr int kRecipeSectors = 130;
    constexpr int kRecipeArcSegments = 133;
    if (CmdRunConstructRecipe(variantFlag ? kRecipeSectors : kRecipeArcSegments, nullptr) == 100)
        AlertShowError(kResultNoMemory, 0);
}

// Entry order: state handlers 0-21, then execute handlers 0-79 at 22 + e. A null handler whose
// owner is not built is not ready.
#define DV_STATE(fn) \
    { .state = fn, .execute = nullptr, .ready = true }
#define DV_EXEC(fn) \
    { .state = nullptr, .execute = fn, .ready = true }
#define DV_ABSENT \
    { .state = nullptr, .execute = nullptr, .ready = false }
const CommandEntry CommandTable[kCommandEntryCount] = {
    DV_STATE(stateFixed),            // 0 MenuRowFixed
    DV_STATE(MenuRowState),          // 1 MenuRowState
    DV_STATE(stateUndoRedo),         // 2 MenuStateUndoRedo
    DV_STATE(stateMergeSplit),       // 3 MenuStateMergeSplit
    DV_STATE(stateMotions),          // 4 MenuStateMotions
    DV_STATE(stateToolbar),          // 5 MenuStateToolbar
    DV_STATE(stateSelectAll),        // 6 ToolUseSelectAllState
    DV_STATE(CoordSysMenuState),     // 7
    DV_STATE(stateGrid),             // 8 MenuStateGrid
    DV_STATE(stateShowAllHidden),    // 9 MenuStateShowAllHidden
    DV_STATE(stateEraseTraces),      // 10 MenuStateEraseTraces
    DV_STATE(GraphSnapMenuState),    // 11
    DV_STATE(stateTextPalette),      // 12 MenuStateTextPalette
    DV_STATE(stateFixedSketch),      // 13 MenuRowFixedSketch
    DV_STATE(stateSave),             // 14 MenuStateSave
    DV_STATE(stateSaveAs),           // 15 MenuStateSaveAs
    DV_STATE(stateClose),            // 16 MenuStateClose
    DV_STATE(MenuStatePreferences),  // 17
    DV_STATE(MenuStatePaste),        // 18
    DV_STATE(stateArrange),          // 19 MenuStateArrange
    DV_STATE(stateLineEnds),         // 20 MenuStateLineEnds
    DV_STATE(CustomXformMenuState),  // 21
    // Execute handlers.
    DV_EXEC(execConstruct),             // 0 CmdConstruct
    DV_EXEC(CmdConstructStraight),      // 1
    DV_EXEC(CmdIntersect),              // 2
    DV_EXEC(CmdPointOnObject),          // 3
    DV_EXEC(execXform),                 // 4 XformCommand
    DV_EXEC(CmdMark),                   // 5
    DV_EXEC(CmdExit),                   // 6
    DV_EXEC(execFileOpen),              // 7 ShellFileOpenCommand
    DV_EXEC(CmdOpenOnlineLibrary),      // 8
    DV_EXEC(execFileSave),              // 9 ShellFileSaveCommand
    DV_EXEC(LocusCommand),              // 10
    DV_EXEC(CmdHide),                   // 11
    DV_EXEC(CmdShowAllHidden),          // 12
    DV_EXEC(execFileNew),               // 13 ShellFileNewCommand
    DV_EXEC(execUndoRedo),              // 14 UndoRedoCommand
    DV_EXEC(GraphMergeCommand),         // 15 MergeCommand
    DV_EXEC(GraphSplitCommand),         // 16 SplitCommand
    DV_EXEC(execCaptionMerge),          // 17 CaptionMergeCommand
    DV_EXEC(CmdAnimate),                // 18
    DV_EXEC(CmdTrace),                  // 19
    DV_EXEC(CmdMotionSpeed),            // 20
    DV_EXEC(CmdClear),                  // 21
    DV_ABSENT,                          // 22 ShellAboutCommand
    DV_EXEC(CmdSelectAll),              // 23
    DV_EXEC(CmdSelectParentsChildren),  // 24
    DV_EXEC(CmdActionButton),           // 25
    DV_EXEC(CoordSystemCommand),        // 26
    DV_EXEC(GridAxesCommand),           // 27
    DV_EXEC(GraphToggleSnapPoints),     // 28
    DV_EXEC(PlotPointsCommand),         // 29
    DV_EXEC(PlotValueCommand),          // 30
    DV_EXEC(GraphGridFormCommand),      // 31
    DV_EXEC(EraseTracesCommand),        // 32
    DV_EXEC(execStopMotions),           // 33 MotionStopAll
    DV_EXEC(execPauseResume),           // 34 MotionPauseResume
    DV_EXEC(CmdLabelsShowHide),         // 35
    DV_EXEC(PrefApplyAll),              // 36
    DV_EXEC(execProperties),            // 37 PropCommand
    DV_EXEC(CmdToolbarToggle),          // 38
    DV_EXEC(CmdSetStyleVariant),        // 39
    DV_EXEC(execCalculator),            // 40 CalcCmdNewCalculation
    DV_EXEC(execEquation),              // 41 CmdEquation
    DV_EXEC(DocOptionsRunPages),        // 42
    DV_EXEC(CmdTextStyle),              // 43
    DV_EXEC(CmdTextPaletteToggle),      // 44
    DV_EXEC(MotionStopSketches),        // 45
    DV_EXEC(execCloseActive),           // 46 UiCloseActiveWindow
    DV_EXEC(ParamColorCommand),         // 47
    DV_EXEC(CmdColourOther),            // 48
    DV_EXEC(MotionBarShow),             // 49
    DV_EXEC(CalcCmdPlotFunctions),      // 50
    DV_EXEC(CalcCmdDerivative),         // 51
    DV_EXEC(ArcInteriorCommand),        // 52
    DV_EXEC(CmdCut),                    // 53
    DV_EXEC(CmdCopy),                   // 54
    DV_EXEC(CmdPaste),                  // 55
    DV_EXEC(CmdClearDirect),            // 56
    DV_EXEC(execPrint),                 // 57 ShellPrintCommand
    DV_EXEC(execPrintPreview),          // 58 ShellPrintPreviewCommand
    DV_EXEC(execPageSetup),             // 59 ShellPageSetupCommand
    DV_EXEC(execNewParameter),          // 60 new parameter
    DV_EXEC(CmdIterate),                // 61 IterateCommand
    DV_EXEC(TableAddEntriesCommand),    // 62
    DV_EXEC(TableRemoveEntries),        // 63 TableRemoveEntriesCommand
    DV_EXEC(TablePlotDataCommand),      // 64
    DV_EXEC(CmdLabelObjects),           // 65
    DV_EXEC(execCoordinates),           // 66 CmdCoordinates
    DV_EXEC(CmdPointValue),             // 67
    DV_EXEC(CmdIntersectVariant),       // 68
    DV_EXEC(CmdArrangeOrder),           // 69
    DV_EXEC(CmdValueStep),              // 70
    DV_EXEC(CmdResolutionStep),         // 71
    DV_EXEC(CmdIterationDepth),         // 72
    DV_EXEC(CustomXformFromSelection),  // 73
    DV_EXEC(CustomXformEdit),           // 74
    DV_EXEC(CmdCropPicture),            // 75
    DV_EXEC(MarkSetStyleCommand),       // 76
    DV_EXEC(CmdFunctionFromDrawing),    // 77
    DV_EXEC(GraphDottedGridCommand),    // 78
    DV_EXEC(PlotCurveCommand),          // 79
};
#undef DV_STATE
#undef DV_EXEC
#undef DV_ABSENT
