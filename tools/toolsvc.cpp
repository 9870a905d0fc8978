// Forwarders of the tools-and-interaction services and their interim defaults; see toolsvc.h.
#include "tools/toolsvc.h"

#include "kernel/heap.h"
#include "kernel/pool.h"
#include "kernel/sketch.h"
#include "tools/activity.h"
#include "tools/button.h"
#include "tools/drag.h"
#include "tools/hover.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/scriptview.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/toollist.h"
#include "tools/toolmatch.h"
#include "tools/track.h"

// Routes the kernel's calls for tools, buttons, motions, menus, status and tracking through one
// table of function pointers, and defines the activity, hover and status-line state those parts
// share. A forwarder reads the table pointer at the moment of the call, so installing another
// table redirects later calls at once. Arguments and results pass through unchanged. The
// menu-group forwarder first checks that it is not called from a pool band, and the two forwarders
// for link buttons and given order accept a table that leaves their entry null.
uint32_t ActivityWord = 0;
int32_t HoverActive = 0;
// The dirty field starts at 1, so the first read rebuilds the text even though no provider has
// been installed yet.
StatusState StatusLine = {nullptr, nullptr, 0, 1, nullptr};

namespace {

// Adapts the untyped extra argument of the service to the typed body. With the default table, the
// caller of BtnPerform must therefore pass a GObj or null.
void btnPerform(GObj* button, void* presentation) {
    BtnPerformBody(button, static_cast<GObj*>(presentation));
}
void btnStopSounds() {
    BtnStopSoundsBody();
}

// C++ requires designated initialisers in the order of the struct's members, so a new service goes
// at the matching place in both. An entry left out would be null, and most forwarders call theirs
// without a test.
const ToolServices kDefault = {
    .ActivityEndExcept = ActivityEndExceptBody,
    .BtnPerform = btnPerform,
    .BtnStop = BtnStopBody,
    .BtnStopSounds = btnStopSounds,
    .BtnPollRunning = BtnPollRunningBody,
    .BtnSyncTogglesOf = BtnSyncTogglesOfBody,
    .MenuItemsFree = MenuItemsFreeAll,
    .MenuMarkGroupDirty = MenuGroupSetDirty,
    .MotionPauseResume = MotionPauseResumeBody,
    .MotionStopAll = MotionStopAllBody,
    .MotionStopForObject = MotionStopForObjectBody,
    .MotionSyncStatusFlags = MotionSyncStatusFlagsBody,
    .MotionTick = MotionTickRun,
    .ScriptPlaybackControl = ScriptPlaybackControlBody,
    .ScriptViewSetComment = ScriptViewSetCommentBody,
    .StatusSetToolPrompt = StatusSetToolPromptBody,
    .StatusTextGet = StatusTextGetBody,
    .ToolboxRefreshCustomTool = ToolboxRefreshCustomToolBody,
    .ToolDocsAdd = ToolDocsAddBody,
    .ToolDocsFreeAll = ToolDocsFreeAllBody,
    .ToolReleaseIfCurrent = ToolReleaseIfCurrentBody,
    .TrackAbort = TrackAbortBody,
    .TrackCancelCallback = TrackCancelCallbackBody,
    .TrackDropHoverRefresh = TrackDropHoverRefreshBody,
    .ToolGivensSort = ToolGivensSortBody,
    .BtnUpdateLinks = BtnUpdateLinksBody,
    .HoverBeginTracking = HoverBeginTrackingBody,
    .HoverCancelTracking = HoverCancelTrackingBody,
    .BtnCaptionText = BtnCaptionTextBody,
    .MoveRecordUndo = DragMoveRecordUndo,
};

// Initialised with a constant address, so the forwarders work before anything is installed.
const ToolServices* current = &kDefault;

}  // namespace

// Returns the built-in table whatever is installed, so a caller can copy it and replace single
// entries.
const ToolServices* ToolServicesDefault() {
    return &kDefault;
}

// Only the pointer is kept, so the record must outlive its installation. The previous table is
// returned for putting back later, and null selects the defaults.
const ToolServices* ToolServicesInstall(const ToolServices* services) {
    const ToolServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

void ActivityEndExcept(uint32_t mask) {
    current->ActivityEndExcept(mask);
}
void BtnPerform(GObj* button, void* extra) {
    current->BtnPerform(button, extra);
}
void BtnStop(GObj* button) {
    current->BtnStop(button);
}
void BtnStopSounds() {
    current->BtnStopSounds();
}
int BtnPollRunning() {
    return current->BtnPollRunning();
}
void BtnSyncTogglesOf(GObj* obj) {
    current->BtnSyncTogglesOf(obj);
}
void MenuItemsFree() {
    current->MenuItemsFree();
}
void MenuMarkGroupDirty(int group) {
    // The check stands in the forwarder and not in the body, so it also runs when a replacement
    // table is installed.
    PoolCheckNotInBand("menu mark");
    current->MenuMarkGroupDirty(group);
}
void MotionPauseResume() {
    current->MotionPauseResume();
}
void MotionStopAll(int flags) {
    current->MotionStopAll(flags);
}
void MotionStopForObject(GObj* obj, int geometric, int values) {
    current->MotionStopForObject(obj, geometric, values);
}
void MotionSyncStatusFlags() {
    current->MotionSyncStatusFlags();
}
int MotionTick() {
    return current->MotionTick();
}
int ScriptPlaybackControl(int event, int arg, GObj* obj) {
    return current->ScriptPlaybackControl(event, arg, obj);
}
void ScriptViewSetComment(const char16_t* text, SketchRecord* sketch) {
    current->ScriptViewSetComment(text, sketch);
}
void StatusSetToolPrompt(int prompt) {
    current->StatusSetToolPrompt(prompt);
}
int StatusTextGet(const char16_t** text) {
    return current->StatusTextGet(text);
}
void ToolboxRefreshCustomTool() {
    current->ToolboxRefreshCustomTool();
}
int ToolDocsAdd(ToolDocList** list, SketchRecord* toolDoc) {
    return current->ToolDocsAdd(list, toolDoc);
}
void ToolDocsFreeAll(ToolDocList* toolDocs) {
    current->ToolDocsFreeAll(toolDocs);
}
int ToolReleaseIfCurrent(ToolDocList* toolDocs) {
    return current->ToolReleaseIfCurrent(toolDocs);
}
void TrackAbort() {
    current->TrackAbort();
}
void TrackCancelCallback(TrackCallback callback) {
    current->TrackCancelCallback(callback);
}
int BtnCaptionText(GObj* button, char16_t* buffer, int size) {
    return current->BtnCaptionText(button, buffer, size);
}
int TrackDropHoverRefresh() {
    return current->TrackDropHoverRefresh();
}
void BtnUpdateLinks(SketchRecord* page, int direction) {
    // With a null entry the page's references stay as they are.
    if (current->BtnUpdateLinks) current->BtnUpdateLinks(page, direction);
}
void ToolGivensSort(SketchToolEntry* entries, int count) {
    // With a null entry the givens keep the order in which they were read.
    if (current->ToolGivensSort) current->ToolGivensSort(entries, count);
}
void HoverBeginTracking(HoverAcceptFn acceptFn, HoverPickFn pickFn, HoverChangeFn changeFn,
                        HoverPickFn emptyPickFn, void* user) {
    current->HoverBeginTracking(acceptFn, pickFn, changeFn, emptyPickFn, user);
}
int HoverCancelTracking() {
    return current->HoverCancelTracking();
}
int MoveRecordUndo(const UndoDescriptor* undoHeader, GObj* chain) {
    return current->MoveRecordUndo(undoHeader, chain);
}
