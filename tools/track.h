// Mouse tracking: every mouse event of every sketch window ends here. From the tracking state,
// the current tool and what lies under the pointer, an event selects, drags, scrolls, edits text,
// starts a construction gesture, presses a button or goes to a callback that another part armed.
// One record (ToolTrack) serves all sketch windows, since only one pointer exists.
//
// Invariants: pressActive brackets one press, from TrackMouseDown (or TrackDoubleClick) to
// TrackMouseUp or TrackAbort; the record's overlay is on the overlay stack exactly in states 9
// and 14; every way out of states 5 and 6 calls the installed callback once with code 0 (or 4
// for a real release from state 6); state 13 is entered only from idle and survives TrackAbort.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "kernel/clock.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tools/toolsvc.h"

struct GObj;
struct SketchRecord;

// The one tracking record of the sketch windows (only one pointer exists). Object references are
// handles: one whose object has gone reads as none.
struct ToolTrackRecord {
    Overlay overlay;           // states 9 and 14: the rubber band's overlay; on the stack only then
    uint32_t state;            // the tracking state, 0 ... 14
    int16_t point[2];          // latest pointer position (x, y); x = y = -32767 means none
    Point16 pressPoint;        // rubber-band, scroll and drag anchor
    ObjRef owner;              // 5/6 the callback's owner, 3 the label's object, 11 the button
    TrackCallback callback;    // 5/6: the installed callback, or null
    void* callbackData;        // 5/6: the callback's user data
    ClockStamp deadline;       // 1/8: the click deadline
    int32_t extend;            // 1: the press's extend flag (0x02)
    Rect16 rect;               // 9/14: the rubber band; empty below 8 x 8 pixels
    ObjRef pressed;            // 1: the pressed object
    ArenaList kept;            // 14: the objects that stay selected during the marquee
    ObjRef selectedUnder;      // 1: a selected object under the pointer, or none
    ObjRef axis;               // 1: the axis whose scale is pressed, or none
    SketchRecord* dropSketch;  // 13: the sketch under the drop
    ObjRef dropTarget;         // 13: the highlighted drop target, or none
    Point16 dropPoint;         // 13: the last drop point
    int32_t dropWant;          // 13: the last highlight request
    int32_t dropHighlighted;   // 13: the last request highlighted an object
    Point16 lastMovePoint;     // move filter: the point of the last move
    uint32_t lastMotionCount;  // move filter: the sketch's motion counter at the last move
    int32_t lastTool;          // move filter: the current tool at the last move
    int32_t lastModifiers;     // move filter: the last move's modifiers; -1 none yet
    Point16 lastTopLeft;       // move filter: the sketch window's top-left at the last move
    uint32_t lastModalHolds;   // move filter: ModalHoldCount at the last move
    uint32_t savedState;       // 4: the state that hand scrolling interrupted
    int32_t refusal;  // refusal code of this press: 0, 1 pegged text, 2 axis, 3 computed text
    int32_t previousRefusal;    // refusal code of the previous press
    int32_t pressActive;        // a press is in progress
    int32_t gestureJustEnded;   // a construction gesture ended during this press
    SketchRecord* pressSketch;  // press memo: the current sketch
    uint32_t pressChange;       // press memo: the sketch's structure counter
    int32_t pressTool;          // press memo: the current tool
    ObjRef memoObject;          // press memo: the object a double click acts on
    ObjRef memoPressed;         // press memo: the pressed object when a selected one was preferred
    int32_t memoLabel;          // press memo: the press was on the object's label
    int32_t unselectedByDoubleClick;  // the double click took the pressed object out
    int32_t hitTolerance;             // pixels point hit queries add to the pick tolerance; 0
};

// MouseModifiers bits.
inline constexpr int kModAngleSnap = 0x01;
inline constexpr int kModExtend = 0x02;
inline constexpr int kModRight = 0x04;
inline constexpr int kModOpen = 0x08;
inline constexpr int kModAlt = 0x10;
inline constexpr int kModShiftText = 0x20;
inline constexpr int kModShift = 0x23;  // what the view sends for Shift
inline constexpr int kModSecondPress = 0x40;

// Tracking states.
inline constexpr uint32_t kTrackStateIdle = 0;
inline constexpr uint32_t kTrackStatePress = 1;
inline constexpr uint32_t kTrackStateDrag = 2;
inline constexpr uint32_t kTrackStateLabel = 3;
inline constexpr uint32_t kTrackStateScroll = 4;
inline constexpr uint32_t kTrackStateArmed = 5;
inline constexpr uint32_t kTrackStateCallback = 6;
inline constexpr uint32_t kTrackStateGesture = 7;
inline constexpr uint32_t kTrackStateTextPress = 8;
inline constexpr uint32_t kTrackStateTextBox = 9;
inline constexpr uint32_t kTrackStateInfo = 10;
inline constexpr uint32_t kTrackStateButton = 11;
inline constexpr uint32_t kTrackStateDomain = 12;
inline constexpr uint32_t kTrackStateMarquee = 14;

inline constexpr int kTrackDragThreshold = 6;  // pixels a press may move and stay a click
inline constexpr int kTrackClickMs = 500;      // a press held this long becomes a drag
inline constexpr int kTrackBandMinimum = 8;    // a rubber band smaller than 8 x 8 is empty

// Arms a callback for an owner: (owner, point, modifiers, out user data, out cursor code, out
// callback); nonzero arms it.
using TrackInstaller = int (*)(GObj* owner, const int16_t* point, int modifiers, void** user,
                               int* cursor, TrackCallback* callback);

// The entry points of the sketch view; the view's sketch is current.
void TrackMouseDown(int modifiers, Point16 point);
void TrackMouseMove(int modifiers, Point16 point);
void TrackMouseUp(int modifiers, Point16 point);
void TrackDoubleClick(int modifiers, Point16 point);

// The press without the lost-release check of TrackMouseDown: the tracking's own re-dispatches
// (the double click, the marker tool) enter here.
void TrackMouseDownDispatched(int modifiers, Point16 point);

// The installer that offers an object's class its handle callback (class slot 30): the callback
// is asked with code 1 at the point and armed when it answers nonzero.
int TrackClassHandleInstaller(GObj* owner, const int16_t* point, int modifiers, void** user,
                              int* cursor, TrackCallback* callback);

// The per-state release: real 1 for a true release, 0 for an abort.
void TrackRelease(int modifiers, Point16 point, int real);
// The per-state move, and the idle feedback (cursor code and status prompt).
void TrackMoveStep(int modifiers, Point16 point);
void TrackHoverStep(int modifiers);

// The bodies of the tools record's entries: end whatever is tracked; cancel the installed
// callback when it is the given one or none is given.
void TrackAbortBody();
void TrackCancelCallbackBody(TrackCallback callback);
// In state 5 first tells the callback code 0; then sets the state.
void TrackSetState(uint32_t state);
// The state and the press flag; with endArmed set and state 5 the callback is cancelled first.
uint32_t TrackGetState(int* pressActive, int endArmed);
// Calls the installer; on success the cursor code becomes its, state 5, the owner set, point
// none. Returns the installer's answer.
int TrackArmCallback(TrackInstaller installer, int modifiers, GObj* owner);
// Point none; returns -32767.
int TrackResetPoint();
// The owner object of states 3, 5, 6 and 11, or null.
GObj* TrackOwner();

// Drop hover (state 13) for data dragged over a sketch window.
int TrackDropHoverBegin(SketchRecord* sketch);
// 0 outside state 13; 1 inside the sketch's window, with *obj the highlighted object or null.
int TrackDropHoverAt(Point16 point, int wantHighlight, GObj** obj);
int TrackDropHoverRefreshBody();
void TrackDropHoverEnd();
void TrackDropHoverHighlight(GObj* obj);

// True while the pointer's primary button is held, as the window system reports it now (the
// shell's UiPrimaryButtonDown): a release already made reads as up before its event is handled.
bool MouseStillDown();

// The point of the last construction-tool move (x = -32767: none).
extern Point16 TrackLastToolPoint;

// Tests only: back to the start state (record, status line, drag, hover, current tool), taking
// the overlay off the stack and freeing the marquee's list.
void ToolLayerTestReset();
