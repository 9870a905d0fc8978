// The tools-and-interaction services that the kernel calls: activities, action buttons, motions,
// the script view, the status line, tool documents, tracking and menu state. The free functions
// forward through the installed ToolServices record, so tests can put a recording fake in its
// place. Records change only on the user-interface thread, never during a worker-pool job.
#pragma once

#include <cstdint>

struct DocRecord;
struct GObj;
struct SketchRecord;

// One entry of a document's list of custom tools.
struct ToolListEntry {
    SketchRecord* toolDoc;  // the tool document; null when the tool's file is missing
    uint32_t value;         // starts at 0
    int32_t useCount;       // references held by the current custom tool and users of the entry
    uint8_t flags;          // edit marks of the document options
};

// A list of custom tools: one kernel-heap block of this header and capacity entries.
struct ToolDocList {
    int32_t count;     // entries in use
    int32_t capacity;  // entries the block holds
    DocRecord* owner;  // the owning document; null for the tools-folder list
};

// The entries of a list, behind its header.
inline ToolListEntry* ToolDocListEntries(ToolDocList* list) {
    return reinterpret_cast<ToolListEntry*>(list + 1);
}

// The callback that a tool or a handle installs in the tracking record: (owner object, the point
// as {x, y}, modifiers, code 0 cancel / 1 hover / 2 press / 3 move / 4 release, user data, out
// cursor code). 0 ends the tracking.
using TrackCallback = int (*)(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                              int* cursor);
// The codes a tracking callback is told.
constexpr int kTrackCodeCancel = 0;
constexpr int kTrackCodeHover = 1;
constexpr int kTrackCodePress = 2;
constexpr int kTrackCodeMove = 3;
constexpr int kTrackCodeRelease = 4;

// A status-line provider: one static record per kind of text, owned by the code that installs it.
// The callback stores a new 256-unit kernel-heap text in *text (the status state owns it from then
// on) or stores null; its return value is not read. Two installs with the same callback and id
// build the same text.
struct StatusProvider {
    int (*callback)(char16_t** text, StatusProvider* provider);
    uint32_t id;  // identity of the text
};

// The one status state of the status line.
struct StatusState {
    StatusProvider* provider;                                    // installed provider, or null
    int (*installedCallback)(char16_t** text, StatusProvider*);  // copies taken at install
    uint32_t installedId;
    int dirty;       // 1 when the text must be rebuilt before it is next read
    char16_t* text;  // the text built last (kernel heap), or null
};

// The global activity bits: 0x01 tool gesture, 0x02 motions, 0x04 paused motions, 0x08 text
// editing, 0x10 information balloons, 0x20 ink stroke.
extern uint32_t ActivityWord;
// 1 while a transformation dialog has hover tracking running.
extern int32_t HoverActive;
// The one status state.
extern StatusState StatusLine;

inline constexpr uint32_t kTrackDropHover = 13;  // tracking state: data dragged over a sketch

// The one tracking record of the sketch windows (tools/track.h).
struct ToolTrackRecord;
extern ToolTrackRecord ToolTrack;
inline constexpr int16_t kTrackPointNone = -32767;  // ToolTrack.point: no pointer position

struct SketchToolEntry;
// Hover tracking callbacks (the user record is the caller's): whether an object may be picked in
// the mode; the pick of the hovered object (row: a caption whose row is hovered, or null; out: the
// caller's word); a change of the hovered object (next null: none).
using HoverAcceptFn = int (*)(GObj* obj, int mode, void* user);
using HoverPickFn = void (*)(GObj* obj, GObj* row, int mode, void* user, int32_t* out);
using HoverChangeFn = int (*)(GObj* previous, GObj* next, int mode, void* user);
struct UndoDescriptor;

struct ToolServices {
    void (*ActivityEndExcept)(uint32_t mask);
    void (*BtnPerform)(GObj* button, void* extra);
    void (*BtnStop)(GObj* button);
    void (*BtnStopSounds)();
    int (*BtnPollRunning)();
    void (*BtnSyncTogglesOf)(GObj* obj);
    void (*MenuItemsFree)();
    void (*MenuMarkGroupDirty)(int group);
    void (*MotionPauseResume)();
    void (*MotionStopAll)(int flags);
    void (*MotionStopForObject)(GObj* obj, int geometric, int values);
    void (*MotionSyncStatusFlags)();
    int (*MotionTick)();
    int (*ScriptPlaybackControl)(int event, int arg, GObj* obj);
    void (*ScriptViewSetComment)(const char16_t* text, SketchRecord* sketch);
    void (*StatusSetToolPrompt)(int prompt);
    int (*StatusTextGet)(const char16_t** text);
    void (*ToolboxRefreshCustomTool)();
    int (*ToolDocsAdd)(ToolDocList** list, SketchRecord* toolDoc);
    void (*ToolDocsFreeAll)(ToolDocList* toolDocs);
    int (*ToolReleaseIfCurrent)(ToolDocList* toolDocs);
    void (*TrackAbort)();
    void (*TrackCancelCallback)(TrackCallback callback);
    int (*TrackDropHoverRefresh)();
    void (*ToolGivensSort)(SketchToolEntry* entries, int count);
    void (*BtnUpdateLinks)(SketchRecord* page, int direction);
    void (*HoverBeginTracking)(HoverAcceptFn acceptFn, HoverPickFn pickFn, HoverChangeFn changeFn,
                               HoverPickFn emptyPickFn, void* user);
    int (*HoverCancelTracking)();
    int (*BtnCaptionText)(GObj* button, char16_t* buffer, int size);
    int (*MoveRecordUndo)(const UndoDescriptor* undoHeader, GObj* chain);
};

const ToolServices* ToolServicesDefault();
const ToolServices* ToolServicesInstall(const ToolServices* services);

// Ends every running activity of the current sketch except those in mask.
void ActivityEndExcept(uint32_t mask);
// Puts the givens of a custom tool read from a stream in the order the tool asks them.
void ToolGivensSort(SketchToolEntry* entries, int count);
// Brings the page references of the page's link buttons up to date before writing (direction 1)
// and after reading (0).
void BtnUpdateLinks(SketchRecord* page, int direction);
// Performs an action button's action.
void BtnPerform(GObj* button, void* extra);
// The button's automatic caption into buffer (size units, terminated); 4 when it names its
// targets, else 6.
int BtnCaptionText(GObj* button, char16_t* buffer, int size);
void BtnStop(GObj* button);
void BtnStopSounds();
// Polls running buttons (presentation timers, finished sounds).
int BtnPollRunning();
// Brings the hide/show buttons among the object's children up to date after a visibility change.
void BtnSyncTogglesOf(GObj* obj);
void MenuItemsFree();
// Marks menu group 0 to 16 dirty and schedules the menu-state update.
void MenuMarkGroupDirty(int group);
// Toggles the pause of the front sketch's motions.
void MotionPauseResume();
void MotionStopAll(int flags);
void MotionStopForObject(GObj* obj, int geometric, int values);
void MotionSyncStatusFlags();
// Nonzero while motions run; steps each running motion once.
int MotionTick();
// Script playback control; event 0 forgets a deleted object. Nonzero when its script mark may go.
int ScriptPlaybackControl(int event, int arg, GObj* obj);
void ScriptViewSetComment(const char16_t* text, SketchRecord* sketch);
// Makes tool prompt n (string group 16) the status-line text.
void StatusSetToolPrompt(int prompt);
// Nonzero when the status text changed; *text receives it (null for none).
int StatusTextGet(const char16_t** text);
// Returns the palette to its default tool when the custom-tool button is current.
void ToolboxRefreshCustomTool();
// Appends a tool document to a tool-document list (which may move); 0 when out of memory.
int ToolDocsAdd(ToolDocList** list, SketchRecord* toolDoc);
void ToolDocsFreeAll(ToolDocList* toolDocs);
// 1 when the list held the current custom tool, which is then released; else 0.
int ToolReleaseIfCurrent(ToolDocList* toolDocs);
void TrackAbort();
// Cancels the installed tracking callback when it is the given one or none is given.
void TrackCancelCallback(TrackCallback callback);
// Repeats the last drop-hover request; 1 while an object is highlighted as the drop target.
int TrackDropHoverRefresh();
// Installs the hover callbacks and the user record: nothing hovered, mode 0, row mode off.
void HoverBeginTracking(HoverAcceptFn acceptFn, HoverPickFn pickFn, HoverChangeFn changeFn,
                        HoverPickFn emptyPickFn, void* user);
// Ends hover tracking without telling the caller. Returns 0.
int HoverCancelTracking();
// Writes and commits the undo record of the current moving set with the chain's shown, defined
// objects. 0 (also when nothing moves), or kDragNoMemory.
int MoveRecordUndo(const UndoDescriptor* undoHeader, GObj* chain);
