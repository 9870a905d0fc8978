// Sketches: one page of a document with its objects, settings, selection, drawing-layer rings,
// undo history, update rectangle and activity tick; the current-sketch switch; the front sketch;
// and the overlay stack drawn over sketches.
//
// Almost every kernel function acts on the current sketch, whose arena is the arena of every list
// handle. While a sketch is current the arena global holds its arena base (the block may move as
// it grows) and the sketch's own arenaBase field is stale; SketchSetCurrent saves the base back
// into the outgoing sketch and loads the incoming one's. SketchIsFront is 1 exactly when the
// current sketch is not null and is the front sketch.
#pragma once

#include <cstdint>

#include "calc/calcsvc.h"
#include "docfile/docsvc.h"
#include "geometry/xform.h"
#include "kernel/clock.h"
#include "kernel/idletask.h"
#include "kernel/mark.h"
#include "kernel/notify.h"
#include "kernel/rect16.h"
#include "kernel/update.h"

struct CDVNView;
struct CustomXformRecord;
struct DocRecord;
struct DrawPort;
struct GObj;
struct InfoBalloon;
struct MfsEditor;
struct UndoRecord;

// Load modes: how the sketch is being used. The sketch reader and the tool and clip code set the
// mode around their work and restore 0.
inline constexpr int kLoadInteractive = 0;   // used by the user
inline constexpr int kLoadDocumentRead = 1;  // a document page is being read
inline constexpr int kLoadClipRead = 2;      // a clip form is being read
inline constexpr int kLoadToolBuild = 3;     // a tool document is built from the sketch
inline constexpr int kLoadClipBuild = 4;     // a clip form is built
inline constexpr int kLoadToolApply = 5;     // custom-tool or script steps are applied
inline constexpr int kLoadPaste = 6;         // a clip form is pasted
inline constexpr int kLoadToolDocument = 7;  // a finished tool document

// A paste position's x when the sketch has no paste placed yet.
inline constexpr int16_t kNoPastePosition = 0x7FFF;

// Colour categories: indices into the sketch settings' colour list, one default colour each.
inline constexpr int kColourPoints = 0;
inline constexpr int kColourStraights = 1;
inline constexpr int kColourCurves = 2;     // circles and arcs
inline constexpr int kColourInteriors = 3;  // polygons, circle interiors, sectors, arc segments
inline constexpr int kColourHighlight = 6;
inline constexpr int kColourBackground = 7;
inline constexpr int kColourTexts = 9;
inline constexpr int kColourMarks = 13;          // angle and segment marks
inline constexpr int kColourCategoryCount = 15;  // categories 0 ... 14 have a colour
inline constexpr int kColourCategoryNone = 15;   // a class or object without a category

inline constexpr int kSketchTickInterval = 33;  // ms between activity ticks
inline constexpr double kSketchUnitLength = 100.0;

// The sketch's activity tick. The task is armed while it is installed in the idle-task list.
struct SketchActivity {
    IdleTask task;          // the timed tick; installed = armed
    int32_t fadeCountdown;  // ticks left before the trace layers fade one step
    SketchRecord* owner;    // the sketch the tick belongs to
    ClockStamp lateStamp;   // a tick that starts after this stamp is late
    uint32_t tickCount;     // ticks run
};

// An object of the custom tool in use and the genus it stands for.
struct SketchToolEntry {
    GObj* obj;
    int32_t genus;
};

struct RunningMotion;

struct SketchRecord {
    uint32_t writerScratch;     // scratch word of the sketch writers
    Rect16 window;              // visible part in sketch coordinates, kept by the view
    DocSettingsBlock settings;  // copied from the preference defaults at creation
    uint32_t stylesUsed;        // bit g: the sketch's text style slot g has been set
    uint16_t sketchId;          // page id, unique in its document; 0 at creation
    GObj* firstObject;          // the object list, in dependency order
    GObj* lastObject;
    GObj* selection;                      // head of the selection chain, newest first
    GObj* rings[12];                      // head of each drawing-layer ring (drawn first)
    GObj* lastSelected[12];               // per drawing layer, the object selected last
    Rect16 updateRect;                    // area to redraw
    Rect16 contentExtent;                 // bounds of everything shown
    void* arenaBase;                      // the arena block while the sketch is not current
    MarkedSlot marked[kMarkedSlotCount];  // marked-object slots
    int32_t markCounts[kMarkFlagCount];   // objects carrying each bit-flag mark 25 ... 30
    LabelCounters labelCounters[kLabelCounterCount];  // automatic-name counters per alphabet
    uint32_t selectionCounter;                        // +1 on every selection change
    uint32_t structureCounter;      // +1 on every insertion, removal, parent-link change, list move
    uint32_t markGeneration;        // visit-mark generation and list-order counter
    uint32_t parseStampCounter;     // the expression parser's stamp counter; 0 at creation
    UndoRecord* undoTop;            // the last done record, or null
    UndoRecord* redoTop;            // the first undone record, or null
    UndoRecord* savedMark;          // undoTop when the document was last saved
    int32_t hiddenCount;            // listed objects whose hidden is exactly 1
    CDVNView* view;                 // the shell's view of this sketch, or null
    Rect16 tracedArea;              // area covered by traces since they were last cleared
    XformDialogRecord xformDialog;  // the transformation dialogs' settings
    int32_t xformPreviewOn;         // 1 while a transformation dialog shows its preview
    SketchActivity activity;        // the activity tick
    int32_t loadMode;               // kLoad*
    GObj* buttons;                  // running action buttons, or null
    DocRecord* doc;                 // owning document, or null
    char16_t* title;                // page title or path (kernel heap), or null
    MfsEditor* textEditor;          // in-place text editor, or null
    double unitLength;              // 100.0 at creation
    void* toolData;                 // custom-tool data of this page (kernel heap), or null
    SketchToolEntry* toolEntries;   // objects of the custom tool in use (kernel heap), or null
    char16_t* scriptComment;        // comment of the page's script (kernel heap), or null
    int32_t toolEntryCount;         // entries in toolEntries
    int32_t toolDocActive;          // above 0 while the settings of the custom tool in use apply
    ListenerList listeners;         // told event 1 when the sketch is destroyed
    InfoBalloon* balloons;          // information balloons, or null
    CustomXformRecord* customXforms;  // the sketch's custom transformations, or null
    Rect16 redrawRect;                // rectangle of the redraw pass in progress; empty otherwise
    RunningMotion* motions;           // running motions, newest first, or null
    int32_t motionPaused;             // 1 while the sketch's motions are paused
    GObj* motionChain;                // first object of the recompute chain, or null
    int32_t motionChainDirty;         // 1 when the chain must be rebuilt
    uint32_t motionChainStamp;        // structureCounter when the chain was built
    uint32_t motionSteps;             // ticks in which something moved or stopped
    int32_t motionNesting;            // motion-list walks in progress
    int32_t motionSweepPending;       // 1 when finished motions wait for the sweep
    int32_t gridSnapDrag;             // 1 while dragged points snap to the grid
    int32_t snapPoints;               // 1: the Snap Points option of the page is on
    Point16 pastePosition;            // where the last paste was placed; x 0x7FFF: none yet
};

// The kernel's sketch globals.
extern SketchRecord* CurrentSketch;  // the current sketch, or null
extern SketchRecord* FrontSketch;    // the page of the active window, or null
extern int SketchIsFront;            // 1 when the current sketch is the front one
extern DocRecord* CurrentDoc;        // the current sketch's document, or null
extern DocRecord* FrontDoc;          // the front sketch's document, or null

// A new empty sketch owned by doc (null for none): the record without the emergency reserves and
// a fresh arena; settings from the preference defaults; everything wholly dirty; null when out of
// memory.
SketchRecord* SketchCreate(DocRecord* doc);
// Stops the sketch's activity, discards its undo history, destroys its objects (last first),
// tells its listeners (event 1), takes its overlays off the stack and frees it. The previously
// current sketch is current again afterwards (none when it was this one); destroying the front
// sketch activates the front again.
void SketchDestroy(SketchRecord* sketch);
// Makes sketch (or none) current and reports the previous current sketch through previous.
void SketchSetCurrent(SketchRecord* sketch, SketchRecord** previous);
// Makes the current sketch the front sketch (both null without one).
void SketchActivateFront();
// Replaces the title by a copy of title (null for none). 0, or 100 with the title null.
int SketchSetTitle(const char16_t* title, SketchRecord* sketch);
// The genus obj stands for in the custom tool in use, else its own genus.
int SketchEffectiveGenus(GObj* obj);
// The current sketch's settings, or while a custom tool's settings apply those of the custom tool
// in use's document (the preference defaults without one); null without a current sketch.
DocSettingsBlock* SketchCurrentSettings();
// 1 while a transformation dialog of the sketch shows its preview; 0 for null.
int SketchXformPreviewOn(const SketchRecord* sketch);
// 1 when some object of the current sketch is defined and shown.
int SketchHasVisibleObject();

// --- Overlays ---

struct Overlay;
// Draws an overlay; the callback may push or remove overlays, its own included.
using OverlayCallback = void (*)(Overlay* overlay, const Rect16* rect, DrawPort* port);

// A drawing callback stacked over a sketch, drawn after its objects. The record belongs to the
// caller; the stack only links it.
struct Overlay {
    OverlayCallback draw;  // the drawing callback
    Overlay* next;         // the overlay below it
    SketchRecord* sketch;  // the sketch it belongs to; null: drawn over every sketch
    uint32_t drawPass;     // the last OverlayDrawAll pass that reached it; the stack's own
};

// Sets the callback and the sketch (the current sketch) and puts the overlay on top of the stack
// (taking it off first when it is on it already).
void OverlayPush(Overlay* overlay, OverlayCallback callback);
// Takes the overlay off the stack; nothing when it is not on it.
void OverlayRemove(Overlay* overlay);
// Draws, bottom to top, every overlay whose sketch is null or the current sketch. A pass draws
// each overlay at most once, whatever its callbacks push or remove; an overlay pushed during the
// pass that the pass has not drawn yet is drawn in it.
void OverlayDrawAll(const Rect16* rect, DrawPort* port);
// Whichever of a and b is nearer the top, or null when neither is on the stack.
Overlay* OverlayHigherOf(Overlay* a, Overlay* b);
