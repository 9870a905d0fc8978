// Recording fakes of the neighbouring service records; see fake_services.h.
#include "tests/support/fake_services.h"

// Forgets both the recorded calls and the scripted results, so a test has to call Script after
// Clear, not before it. The lists behind UiRunDialogScript and UiRunCalculatorScript are separate
// statics and keep their contents.
void FakeServiceLog::Clear() {
    calls_.clear();
    results_.clear();
}

// Appends in call order and takes no lock, so calls must not arrive from two threads at once.
// Arguments are already reduced to numbers and addresses by ToFakeArg: a pointer is kept as its
// address, not as the data it pointed to at the time. A Point16 of (3, -2) is stored as the single
// integer 3 + 65534 * 65536 = 4294836227.
void FakeServiceLog::Record(const char* name, std::vector<FakeArg> args) {
    // Growing the vector may move its elements, so references taken from All() do not survive
    // another recorded call.
    calls_.push_back({name, std::move(args)});
}

// Keeps one result per name: a second Script for the same name replaces the first, and a result is
// not used up by being returned. The name is not checked against any record, so a misspelled one
// simply never matches. The variant type matters too, because FromFakeArg gives zero when a double
// is scripted for a function that returns an integer.
void FakeServiceLog::Script(const std::string& name, FakeArg result) {
    results_[name] = result;
}

// Matches the name exactly and returns copies in call order, so the result stays usable after
// later calls or a Clear. A name that was never called gives an empty vector, which a test must
// check before indexing into it.
std::vector<FakeCall> FakeServiceLog::Calls(const std::string& name) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : calls_) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

// The pointer leads into the map, so it is valid only until Clear; a later Script for the same
// name changes the value behind it.
const FakeArg* FakeServiceLog::Scripted(const std::string& name) const {
    // Uses find, not the subscript operator, which would insert an entry for a name that was never
    // scripted.
    auto it = results_.find(name);
    // Null means nothing was scripted, and FromFakeArg turns that into the zero value of the
    // return type.
    return it == results_.end() ? nullptr : &it->second;
}

FakeServiceLog& ServiceLog() {
    // Built on first use and shared by the whole process. Calls and results from one test are
    // still there in the next unless it starts with Clear.
    static FakeServiceLog log;
    return log;
}

TextServices NoEditTextServices() {
    // Works on a copy, so the default record itself stays as it was.
    TextServices t = *TextServicesDefault();
    // The lambda captures nothing, which lets it convert to the plain function pointer the field
    // holds. It does not record, so TxtBeginEdit leaves no entry in the log.
    t.TxtBeginEdit = [](GObj*, int, int, int) {};
    return t;
}

// Turns the field's name into both the designator and the text used in the log, so the two cannot
// drift apart. The name is also a template argument, which gives two fields of the same signature
// separate Call functions that log separately. The return and argument types come from the field's
// declared type, so a changed signature needs no edit here.
#define DV_REC(Record, Field) .Field = Recorder<#Field, decltype(Record::Field)>::Call

// Designated initializers must follow the order in which the record declares its fields, here and
// in the other builders. A new field needs its own entry, since one left out is not recorded.
TextServices RecordingTextServices() {
    return {
        DV_REC(TextServices, BalloonFree),          DV_REC(TextServices, BalloonTickAll),
        DV_REC(TextServices, BalloonTimerTick),     DV_REC(TextServices, CaptionTextEditUndo),
        DV_REC(TextServices, CaptionResizeUndo),    DV_REC(TextServices, CaptionUndoFree),
        DV_REC(TextServices, DescrObjectMarkup),    DV_REC(TextServices, LabelAutoName),
        DV_REC(TextServices, LabelAutoShowPoint),   DV_REC(TextServices, LabelBuild),
        DV_REC(TextServices, LabelComputeAnchor),   DV_REC(TextServices, LabelDescribe),
        DV_REC(TextServices, LabelGetNameAndText),  DV_REC(TextServices, LabelGetRect),
        DV_REC(TextServices, LabelGetText),         DV_REC(TextServices, LabelInitObject),
        DV_REC(TextServices, LabelInvalidate),      DV_REC(TextServices, LabelIsShown),
        DV_REC(TextServices, LabelLoadAlphabets),   DV_REC(TextServices, LabelPaint),
        DV_REC(TextServices, LabelPropagateChange), DV_REC(TextServices, LabelTextFree),
        DV_REC(TextServices, MfsEditorBlink),       DV_REC(TextServices, MfsEditorCaretGet),
        DV_REC(TextServices, MfsEditorCaretSet),    DV_REC(TextServices, MfsEditorFrameBox),
        DV_REC(TextServices, MfsEditorFree),        DV_REC(TextServices, MfsEditorUndo),
        DV_REC(TextServices, MfsFreeTree),          DV_REC(TextServices, NumFormatValue),
        DV_REC(TextServices, SegMarkDataEqual),     DV_REC(TextServices, TxtBeginEdit),
        DV_REC(TextServices, CaptionRowHit),        DV_REC(TextServices, LabelDragBegin),
        DV_REC(TextServices, LabelDragMove),        DV_REC(TextServices, LabelDragEnd),
        DV_REC(TextServices, CaptionNewAtPoint),    DV_REC(TextServices, TxtEditorClick),
        DV_REC(TextServices, LabelPickle),          DV_REC(TextServices, LabelCounterPickle),
        DV_REC(TextServices, BalloonTrackMouse),    DV_REC(TextServices, BalloonContextMenu),
        DV_REC(TextServices, BalloonHitTest),
    };
}

// A recording function does not write through its pointer arguments, so output parameters keep
// whatever the caller put there. A test that needs them filled has to replace that field in the
// guard's record.
CalcServices RecordingCalcServices() {
    return {
        DV_REC(CalcServices, CalcCmdFreeTemp),         DV_REC(CalcServices, CalcCmdUpdateChain),
        DV_REC(CalcServices, CalcDefinitionEquals),    DV_REC(CalcServices, CalcDefinitionText),
        DV_REC(CalcServices, CalcIsParameter),         DV_REC(CalcServices, CalcSetParamValue),
        DV_REC(CalcServices, TableDefaultStyle),       DV_REC(CalcServices, CoordSysAxes),
        DV_REC(CalcServices, CoordSysTrigFlags),       DV_REC(CalcServices, CoordSysIsRectangular),
        DV_REC(CalcServices, CoordSysUndoChange),      DV_REC(CalcServices, GraphCoordSysReusable),
        DV_REC(CalcServices, GraphCreateAxesObjects),  DV_REC(CalcServices, GraphSelectCoordSystem),
        DV_REC(CalcServices, GraphUndoCoordChange),    DV_REC(CalcServices, PlotUndoDomainSwap),
        DV_REC(CalcServices, PlotHitDomainEnd),        DV_REC(CalcServices, AxisValueAtScreen),
        DV_REC(CalcServices, PlotEquationText),        DV_REC(CalcServices, PlotDragDomainBegin),
        DV_REC(CalcServices, PlotDragDomainMove),      DV_REC(CalcServices, PlotDragDomainEnd),
        DV_REC(CalcServices, AxisHasAdjustableSystem), DV_REC(CalcServices, CalcEditValueDialog),
        DV_REC(CalcServices, GraphUndoCoordFree),      DV_REC(CalcServices, CalcCmdNewCalculation),
        DV_REC(CalcServices, TableAddEntry),           DV_REC(CalcServices, TableRemoveLastRow),
    };
}

// Returned by value and without effect until a guard installs a copy. Calls with no scripted
// result return zero, false or null, so code under test must be able to go on from that answer, or
// the test must script another.
ToolServices RecordingToolServices() {
    return {
        DV_REC(ToolServices, ActivityEndExcept),
        DV_REC(ToolServices, BtnPerform),
        DV_REC(ToolServices, BtnStop),
        DV_REC(ToolServices, BtnStopSounds),
        DV_REC(ToolServices, BtnPollRunning),
        DV_REC(ToolServices, BtnSyncTogglesOf),
        DV_REC(ToolServices, MenuItemsFree),
        DV_REC(ToolServices, MenuMarkGroupDirty),
        DV_REC(ToolServices, MotionPauseResume),
        DV_REC(ToolServices, MotionStopAll),
        DV_REC(ToolServices, MotionStopForObject),
        DV_REC(ToolServices, MotionSyncStatusFlags),
        DV_REC(ToolServices, MotionTick),
        DV_REC(ToolServices, ScriptPlaybackControl),
        DV_REC(ToolServices, ScriptViewSetComment),
        DV_REC(ToolServices, StatusSetToolPrompt),
        DV_REC(ToolServices, StatusTextGet),
        DV_REC(ToolServices, ToolboxRefreshCustomTool),
        DV_REC(ToolServices, ToolDocsAdd),
        DV_REC(ToolServices, ToolDocsFreeAll),
        DV_REC(ToolServices, ToolReleaseIfCurrent),
        DV_REC(ToolServices, TrackAbort),
        DV_REC(ToolServices, TrackCancelCallback),
        DV_REC(ToolServices, TrackDropHoverRefresh),
        DV_REC(ToolServices, ToolGivensSort),
        DV_REC(ToolServices, BtnUpdateLinks),
        DV_REC(ToolServices, HoverBeginTracking),
        DV_REC(ToolServices, HoverCancelTracking),
        DV_REC(ToolServices, BtnCaptionText),
        DV_REC(ToolServices, MoveRecordUndo),
    };
}

// Returns a reference so that tests can add to the list directly. The list outlives guards, and
// edits left in it would run on the data of the next test's dialog, which may be of another type.
std::vector<std::function<void(void* data)>>& UiRunDialogScript() {
    static std::vector<std::function<void(void* data)>> edits;
    return edits;
}

namespace {

// Records the call, applies the scripted edits with a callback after each, and answers the result
// scripted for "UiRunDialog" (0, Cancel, by default).
int runDialogScripted(int mode, int (*callback)(void* data), int kind, void* data, int helpLinkId) {
    // Logged before the edits run, so calls made by an edit or by the callback come after this
    // entry in the log.
    ServiceLog().Record("UiRunDialog", {ToFakeArg(mode), ToFakeArg(callback), ToFakeArg(kind),
                                        ToFakeArg(data), ToFakeArg(helpLinkId)});
    // An edit must not add to or clear this list, as that would invalidate the loop's iterators.
    // With two edits the order is edit, callback, edit, callback; with none the callback is not
    // called at all.
    for (const auto& edit : UiRunDialogScript()) {
        // The data arrives untyped, so each edit must cast it to the type the calling dialog
        // really passes.
        edit(data);
        // The callback's return value is ignored, so it cannot end the sequence early.
        if (callback) callback(data);
    }
    // Looked up last, so an edit or the callback may still script the answer. Scripting int64_t{1}
    // returns 1.
    return FromFakeArg<int>(ServiceLog().Scripted("UiRunDialog"));
}

}  // namespace

// Kept apart from the dialog's list because these steps take no data; they reach their objects
// through what they capture or through globals.
std::vector<std::function<void()>>& UiRunCalculatorScript() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

namespace {

// Records the call, runs the scripted steps while the caller's editing run is open, and answers
// the result scripted for "UiRunCalculator" (0, Cancel, by default).
int runCalculatorScripted(int helpTopic, int titleItem) {
    // Logged first, so service calls made by the steps follow this entry.
    ServiceLog().Record("UiRunCalculator", {ToFakeArg(helpTopic), ToFakeArg(titleItem)});
    // Everything runs inside this call, before the caller gets its result back. A step must not
    // alter the list while it is being walked.
    for (const auto& step : UiRunCalculatorScript()) step();
    // Read after the steps, so a step can decide the answer.
    return FromFakeArg<int>(ServiceLog().Scripted("UiRunCalculator"));
}

}  // namespace

// UiRunDialog and UiRunCalculator get their own functions instead of a Recorder, because they must
// run scripted work before returning. Both record under the field's name, so Calls and Script work
// for them as for the other fields.
ShellServices RecordingShellServices() {
    return {
        DV_REC(ShellServices, AppDocClearTraces),
        DV_REC(ShellServices, AppDocFadeTraces),
        DV_REC(ShellServices, AppDocFindSketchView),
        DV_REC(ShellServices, AppDocShowPage),
        DV_REC(ShellServices, AppDocUpdateViews),
        DV_REC(ShellServices, AppDocFitFrames),
        DV_REC(ShellServices, DocFolderScanStart),
        DV_REC(ShellServices, ScheduleCommandUpdate),
        DV_REC(ShellServices, UiIsFileNameFree),
        DV_REC(ShellServices, UiErrorDialog),
        DV_REC(ShellServices, UiMessageBox),
        DV_REC(ShellServices, UiPollInterrupt),
        DV_REC(ShellServices, UiSetStatusText),
        DV_REC(ShellServices, ViewSyncSketchRect),
        DV_REC(ShellServices, UiDocResizeTask),
        DV_REC(ShellServices, UiCurrentViewDrawCtx),
        DV_REC(ShellServices, UiCursorSketchPoint),
        DV_REC(ShellServices, UiShowNotationBarForEdit),
        DV_REC(ShellServices, AppDocPrimaryPort),
        DV_REC(ShellServices, AppDocResizeTask),
        DV_REC(ShellServices, UiSendMainCommand),
        DV_REC(ShellServices, AppendMenuW),
        DV_REC(ShellServices, InsertMenuW),
        DV_REC(ShellServices, ModifyMenuW),
        DV_REC(ShellServices, GetMenuItemCount),
        DV_REC(ShellServices, MenuItemSetState),
        DV_REC(ShellServices, CodePageUsable),
        DV_REC(ShellServices, InkStrokeToolPhase),
        DV_REC(ShellServices, UiStatusTextSchedule),
        DV_REC(ShellServices, UiStatusTextTask),
        DV_REC(ShellServices, UiToolboxPostRefresh),
        DV_REC(ShellServices, UiOpenUrl),
        DV_REC(ShellServices, UiHelpRootUrl),
        DV_REC(ShellServices, WinOsDescription),
        DV_REC(ShellServices, BusyBegin),
        DV_REC(ShellServices, BusyStep),
        DV_REC(ShellServices, BusyEnd),
        DV_REC(ShellServices, MenuBarContextMenu),
        DV_REC(ShellServices, MenuBarTrackPopupAt),
        DV_REC(ShellServices, CreatePopupMenu),
        DV_REC(ShellServices, DestroyMenu),
        DV_REC(ShellServices, UiNextCoveringWindowRect),
        DV_REC(ShellServices, UiSetSketchTopLeft),
        .UiRunDialog = runDialogScripted,
        DV_REC(ShellServices, UiFormulaPopupMenu),
        DV_REC(ShellServices, MenuAppendItem),
        DV_REC(ShellServices, UiAskName),
        DV_REC(ShellServices, UiShowMotionBar),
        DV_REC(ShellServices, UiForEachDocument),
        DV_REC(ShellServices, UiAskTransformName),
        .UiRunCalculator = runCalculatorScripted,
        DV_REC(ShellServices, ScriptViewUpdate),
        DV_REC(ShellServices, ScriptViewUpdateToolbar),
        DV_REC(ShellServices, ScriptViewSetTitle),
        DV_REC(ShellServices, ScriptViewGetText),
        DV_REC(ShellServices, ScriptViewIsVisible),
        DV_REC(ShellServices, ScriptViewShow),
        DV_REC(ShellServices, ScriptStepListFill),
        DV_REC(ShellServices, ScriptStepListScrollTo),
        DV_REC(ShellServices, FolderDialogRun),
        DV_REC(ShellServices, UiDocumentTitle),
        DV_REC(ShellServices, UiAskOnlineLibraryId),
        DV_REC(ShellServices, UiShowFormatBar),
        DV_REC(ShellServices, FormatBarSyncStyle),
        DV_REC(ShellServices, MotionBarRefresh),
        DV_REC(ShellServices, MenuBarSpeedRangeText),
        DV_REC(ShellServices, DocRebuildPageTabs),
        DV_REC(ShellServices, DocUpdateFrameTitles),
        DV_REC(ShellServices, SoundStreamOpen),
        DV_REC(ShellServices, SoundStreamQueue),
        DV_REC(ShellServices, SoundStreamClose),
        DV_REC(ShellServices, SoundStreamBusy),
        DV_REC(ShellServices, ClipCopySelection),
        DV_REC(ShellServices, ClipReadSketchData),
        DV_REC(ShellServices, ClipPutData),
        DV_REC(ShellServices, ClipGetData),
        DV_REC(ShellServices, ClipGenusAvailable),
        DV_REC(ShellServices, FrameChooseColor),
        DV_REC(ShellServices, ClipReadPicture),
        DV_REC(ShellServices, UiPrimaryButtonDown),
    };
}

// Replaces the whole record, so none of the real dialog services run under it, and colour queries
// answer only what was scripted.
DialogServices RecordingDialogServices() {
    return {
        DV_REC(DialogServices, ColorGetDefaultList),    DV_REC(DialogServices, ColorSetCustomList),
        DV_REC(DialogServices, ColorCurrentCustomList), DV_REC(DialogServices, ColorSchemeInit),
        DV_REC(DialogServices, PropSetMarkedFlag),
    };
}
