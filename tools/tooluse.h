// Tool use: the construction engine behind the construction tools (point, compass, segment, ray,
// line and the three polygon tools) and behind a custom tool being applied. One gesture runs at a
// time for every sketch window. A gesture works through its givens click by click; each is
// satisfied by an existing object, a point on a path, an intersection or a new free point.
// Tentative objects (the point following the pointer and what the next click would make) carry
// the GObj preview flag, so hit tests skip them; they use up no automatic labels and no random
// numbers, since both are saved when a given begins and put back whenever tentative objects go.
// When every given is satisfied, everything the gesture created or showed becomes one undo record.
//
// Invariants: the gesture bit of ActivityWord is set exactly while a gesture runs (slots
// allocated); the slots name objects by handle, so an object destroyed behind the engine's back
// reads as none; the chain of slots from chainHead visits each linked slot once and ends with
// kToolSlotEnd.
#pragma once

#include <cstdint>

#include "geometry/curve.h"
#include "kernel/arena.h"
#include "kernel/notify.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct GObj;
struct SketchRecord;
struct StatusProvider;

// One slot: the object standing for a tool-document object (or an extra vertex or edge).
struct ToolGestureSlot {
    ObjRef object;   // the object in the current sketch; 0 while not made
    uint16_t flags;  // kToolSlot... bits
    uint16_t next;   // next slot in application order; kToolSlotEnd, kToolSlotUnordered
};
inline constexpr uint16_t kToolSlotExisting =
    0x01;                                         // existed before the gesture (matched or reused)
inline constexpr uint16_t kToolSlotShown = 0x02;  // that existing object was hidden and shown
inline constexpr uint16_t kToolSlotReversed = 0x04;  // orientation reversed against the source
inline constexpr uint16_t kToolSlotEnd = 0xFFFF;
inline constexpr uint16_t kToolSlotUnordered = 0xFFFE;
// Slot links are 16-bit and the two values above are taken: the array never grows past this.
inline constexpr int kToolSlotMax = 0xFFFD;

// The copy map of custom-tool copying: the first six fields of the gesture record, so that a
// gesture serves as its own copy map.
struct ToolCopyMap {
    SketchRecord* source;    // the tool document (or clip form) copied from; null built-in
    int32_t givenCount;      // givens; slots below this index are givens
    int32_t slotCount;       // objects of the source (givens and steps)
    int32_t slotCapacity;    // slots allocated
    ToolGestureSlot* slots;  // kernel heap, slotCapacity entries
    ArenaList derivatives;   // derivatives made by copying, re-derived on commit; 0 empty
};

// The one gesture record.
struct ToolGesture {
    ToolCopyMap map;          // tool document, counts, slots, derivative list
    int32_t extraSlots;       // slots appended from map.slotCount on (vertices, edges)
    int32_t firstVertexSlot;  // the extra slot of the first vertex; -1 none
    int32_t vertexCount;      // vertices placed so far for a polygon given
    uint16_t chainHead;       // first slot of the application order
    int32_t currentSlot;      // the slot of the given being satisfied
    int32_t givenGenus;       // the genus of that given; 0 before the first given
    int32_t pointsNeeded;     // clicks still needed to build the current object
    int32_t phase;            // 0 point; 1 no point of the object yet; 2 placing; 3 existing
    int32_t targetMode;     // 0 nothing since the click; 1 object; 2 path; 3 meet; 4 space; 5 none
    ObjRef target;          // the hovered object
    ObjRef secondTarget;    // the second object of an intersection
    ObjRef tentativePoint;  // the point following the pointer
    int16_t lastClick[2];   // sketch coordinates of the last click; x = kToolNoClick none
    double snapOrigin[2];   // the last fixed point, centre of 15-degree snapping
    CurveParamBlock pathParam;  // the nearest-point parameter block of the hovered path
    Rect16 chainBounds;         // the tentative chain at its last recompute; empty none
    uint32_t savedSeed;         // the random seed when the current given began
    LabelCounters savedAlphabets[kLabelCounterCount];  // the sketch's counters, saved
    LabelCounters savedPointAlphabet;                  // the point alphabet set aside
    int32_t isectConstruction;                         // the intersection under the pointer
    bool firstClickPending;
    bool angleSnapAllowed;
    bool randomPlacementPending;
    SketchRecord* sketch;  // the sketch the gesture runs in (its arena holds the derivative list)
    ListenerNode* sketchListener;  // on that sketch's listeners: its destruction ends the gesture
};

extern ToolGesture ToolUseGesture;

inline constexpr int16_t kToolNoClick = -32768;         // lastClick x: none
inline constexpr int16_t kToolPointerOutside = -32768;  // ToolUseConstruct x: outside the window

// Tool result codes.
inline constexpr int kToolOk = 0;
inline constexpr int kToolNoMemory = 100;
inline constexpr int kToolTemplateFailed = 202;
inline constexpr int kToolAllGiven = 203;

// Prompt kinds of the status triple (string group 15 items 0 ... 10); 12 none.
inline constexpr int kToolPromptNone = 12;

// The status triple and its provider (the id counts changes).
struct ToolStatusRecord {
    int32_t genus;
    int32_t kind;
    ObjRef object;
};
extern ToolStatusRecord ToolUseStatus;
extern StatusProvider ToolUseStatusProvider;

// A built-in tool's row: the genus it builds and the initial slot capacity.
struct ToolConstructionRow {
    int16_t genus;
    int16_t capacity;
};
inline constexpr int kToolFirstConstruction = 4;  // tools 4 ... 11
extern const ToolConstructionRow ToolConstructionTable[8];

// --- Entry points of the tracking layer ---

// Ends a running gesture; then, in the front sketch, begins one of the current tool (custom for
// tool 16). 1 when a gesture runs (also when the current sketch is not the front one: nothing
// begins); 0 on failure, the palette back at its default tool. Without the large reserve
// (EngineReserveRestore) alert 100 shows and no gesture begins.
int ToolUseBegin();
// A pointer move: hit test, snapping, target, tentative objects and status. x kToolPointerOutside:
// the pointer left the window. snapAngle: Shift.
void ToolUseConstruct(Point16 point, int snapAngle);
// The move while Alt is held without a press: the engine steps at its own last click.
void ToolUseConstructAtLastClick();
// A click; 1 while the gesture continues, 0 when it ended (committed or cancelled).
int ToolUseClick(Point16 point, int keepSelection, int snapAngle);
// A double click; 1 when it acted (polygon gestures).
int ToolUseDoubleClick(Point16 point);
// Ends the gesture: with cancel the tentative part goes; what earlier givens made is committed as
// one undo record; resetTracking puts tracking in state 0; refreshPalette walks the palette back
// to its default tool (also done when the commit ran out of memory). Callers outside the engine
// pass (1, 1, 0). Nothing when no gesture runs.
void ToolUseEnd(int cancel, int resetTracking, int refreshPalette);
// The object of slot n while the gesture applies the tool document shown in the script view;
// else null.
GObj* ToolUseSlotObject(int n);

// --- Steps (exported for the custom-tool code and tests) ---

int ToolUseBeginBuiltin();
int ToolUseBeginCustom();
int ToolUseStart();
int ToolUseNextGiven();
// Initialises the record for a tool document (withVertexRoom adds room for the points of givens
// built from points; withDerivatives starts an empty derivative list). 0 or 100.
int ToolGestureInit(SketchRecord* toolDoc, int withVertexRoom, int withDerivatives);
int ToolUseInitCustom(SketchRecord* toolDoc);
int ToolUsePrepareCustom();
// Links the slots in application order: givens holding objects first, each followed by the steps
// it makes computable, then every empty given with the steps it makes computable. The tool
// document must hold the map's source objects.
void ToolUseOrderSlots();
int ToolUseSatisfyGiven(GObj* obj, int existing, int wasHidden, int tentative);
void ToolUseCopyGivenLabel();
void ToolUseRecomputeChain(int undefineCurrent);
int ToolUseAcceptTentative();
int ToolUseAdvance();
void ToolUseDiscardTentative();
// 0, or 100 when the record could not be allocated: the gesture's objects are then rolled back.
int ToolUseCommitUndo(int cancel);
void ToolUseSelectResult();
int ToolUseMakePoint(int construction, GObj** out, uint16_t* flags);
int ToolUseAppendSlot(GObj* obj, uint16_t flags);
int ToolUseAddVertex();
// Stores the target; 1 when mode or objects changed (highlights moved), else 0.
int ToolUseSetTarget(int mode, GObj* second, GObj* obj);
void ToolUseHighlightTentative(int on);
// The status triple; kind 12 (or a null call) clears the tool's status text.
void ToolUseSetStatus(int genus, int kind, GObj* obj);
// The provider's callback: a 256-unit kernel-heap text, group 15 item kind expanded, cut at 255
// characters.
int ToolUseStatusText(char16_t** text, StatusProvider* provider);
