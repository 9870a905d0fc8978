// Forwarders of the tools-and-interaction services and their interim defaults; see toolsvc.h.
#include "tools/toolsvc.h"

#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tools/drag.h"
#include "tools/menudirty.h"
#include "tools/motion.h"

uint32_t ActivityWord = 0;
StatusProvider StatusLine = {nullptr, nullptr, 1};
ToolTrackRecord ToolTrack = {0, {-32767, -32767}, nullptr, {0, 0}};

namespace {

// INTERIM: activities are not built; none is running.
void activityEndExcept(uint32_t) {}
// INTERIM: action buttons are not built; nothing to perform.
void btnPerform(GObj*, void*) {}
// INTERIM: action buttons are not built; nothing to stop.
void btnStop(GObj*) {}
// INTERIM: sound buttons are not built; nothing to stop.
void btnStopSounds() {}
// INTERIM: action buttons are not built; none is running.
int btnPollRunning() {
    return 0;
}
// INTERIM: hide/show buttons are not built; nothing to bring up to date.
void btnSyncTogglesOf(GObj*) {}
// INTERIM: menu items are not built; there are none to free.
void menuItemsFree() {}
// INTERIM: frees every motion of the current sketch; the selection bits are not read yet.
void motionStopAll(int) {
    if (!CurrentSketch) return;
    while (RunningMotion* m = CurrentSketch->motions) {
        MotionFree(m);
        if (CurrentSketch->motions == m) break;  // only marked during a walk
    }
}
// INTERIM: stopping motions is not built; they run until they finish.
void motionStopForObject(GObj*, int, int) {}
// INTERIM: the motion bits are not kept in line with the front sketch yet.
void motionSyncStatusFlags() {}
// INTERIM: script playback is not built; nothing plays, so a mark may always go.
int scriptPlaybackControl(int, int, GObj*) {
    return 1;
}
// INTERIM: the script view is not built; no comment to refresh.
void scriptViewSetComment(const char16_t*, SketchRecord*) {}

// INTERIM: status prompts are not built; no provider ever gives a text.
int statusTextGet(const char16_t** text) {
    int changed = StatusLine.dirty;
    StatusLine.dirty = 0;
    if (text) *text = nullptr;
    return changed;
}

// INTERIM: the tool palette is not built; nothing to repaint.
void toolboxRefreshCustomTool() {}
// INTERIM: tool-document lists are not built; answers out of memory, the caller keeps the document.
int toolDocsAdd(ToolDocList**, SketchRecord*) {
    return 0;
}
// INTERIM: tool-document lists are not built; frees the list block, which holds no document yet.
void toolDocsFreeAll(ToolDocList* toolDocs) {
    KernelFree(toolDocs);
}

// INTERIM: custom tools are not built; no current tool to release.
void toolReleaseIfCurrent(int* released, ToolDocList*) {
    if (released) *released = 0;
}

// INTERIM: tracking is not built; the only gesture in progress can be a drag of the current
// sketch, which ends.
void trackAbort() {
    if (DragActiveHere()) DragEnd();
}
// INTERIM: tracking is not built; no callback installed.
void trackCancelCallback(TrackCallback) {}
// INTERIM: drop hovering is not built; nothing to follow.
void trackDropHoverAt(const int16_t*, GObj*, int) {}

const ToolServices kDefault = {
    .ActivityEndExcept = activityEndExcept,
    .BtnPerform = btnPerform,
    .BtnStop = btnStop,
    .BtnStopSounds = btnStopSounds,
    .BtnPollRunning = btnPollRunning,
    .BtnSyncTogglesOf = btnSyncTogglesOf,
    .MenuItemsFree = menuItemsFree,
    .MenuMarkGroupDirty = MenuGroupSetDirty,
    .MotionStopAll = motionStopAll,
    .MotionStopForObject = motionStopForObject,
    .MotionSyncStatusFlags = motionSyncStatusFlags,
    .MotionTick = MotionTickRun,
    .ScriptPlaybackControl = scriptPlaybackControl,
    .ScriptViewSetComment = scriptViewSetComment,
    .StatusTextGet = statusTextGet,
    .ToolboxRefreshCustomTool = toolboxRefreshCustomTool,
    .ToolDocsAdd = toolDocsAdd,
    .ToolDocsFreeAll = toolDocsFreeAll,
    .ToolReleaseIfCurrent = toolReleaseIfCurrent,
    .TrackAbort = trackAbort,
    .TrackCancelCallback = trackCancelCallback,
    .TrackDropHoverAt = trackDropHoverAt,
};

const ToolServices* current = &kDefault;

}  // namespace

const ToolServices* ToolServicesDefault() {
    return &kDefault;
}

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
    current->MenuMarkGroupDirty(group);
}
void MotionStopAll(int flags) {
    current->MotionStopAll(flags);
}
void MotionStopForObject(GObj* obj, int all, int notify) {
    current->MotionStopForObject(obj, all, notify);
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
void ToolReleaseIfCurrent(int* released, ToolDocList* toolDocs) {
    current->ToolReleaseIfCurrent(released, toolDocs);
}
void TrackAbort() {
    current->TrackAbort();
}
void TrackCancelCallback(TrackCallback callback) {
    current->TrackCancelCallback(callback);
}
void TrackDropHoverAt(const int16_t* point, GObj* obj, int flags) {
    current->TrackDropHoverAt(point, obj, flags);
}
