// Update rectangles, the redraw pass and the activity tick. Nothing is drawn as a side effect of a
// change: changes add screen rectangles to the current sketch's update rectangle, and the shell's
// view later asks for a redraw pass over its dirty area. The pass draws the drawing-layer rings
// 1 to 11 bottom-up through the class table's slots, with selection marks, held-back highlighted
// objects, traces, labels and overlays, and keeps the sketch's content extent as a by-product; two
// more modes draw every object at the print scale, or the selected ones between metafile group
// markers. Each sketch also owns a 33 ms activity tick that steps motions, blinks the caret, polls
// buttons and balloons, fades traces, follows a drop hover and refreshes the views; it unlinks
// itself on the first quiet tick. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/rect16.h"

struct DrawPort;
struct GObj;
struct IdleTask;
struct SketchRecord;

// Redraw pass modes.
inline constexpr int kPassScreen = 0;    // the screen: draw slot, marks, traces, overlays, extent
inline constexpr int kPassScaled = 1;    // every object through the draw-scaled slot
inline constexpr int kPassSelected = 2;  // the selected objects, scaled, between group markers

inline constexpr int kResizeDelayMs = 500;  // the view's resize waits this long after a change
inline constexpr int kResizePriority = 5;
inline constexpr int kTickLateMs = 100;        // a tick that starts later than this is late
inline constexpr int kBackOffStepUp = 30;      // ms added per busy idle poll
inline constexpr int kBackOffStepDown = 15;    // ms taken off per quiet idle poll
inline constexpr int kBackOffGrowBelow = 250;  // the back-off grows only while below this

// Milliseconds added to the tick interval of background sketches while throttling is on,
// 0 ... 270.
extern int SketchIdleBackOff;
// Cleared before each run of the idle tasks; set by a tick that starts late.
extern int SketchIdleBusy;

// For a defined, shown object: adds its bounds and its label's rectangle to the current sketch's
// update rectangle. Nothing without a current sketch.
void SketchInvalidateObject(GObj* obj);
// The same area as the object's painted box (GObjPaintedBox): a laid-out label is read as stored
// and only a pending layout asks the label service. The recompute, undo and drag paths use it.
void SketchInvalidatePainted(GObj* obj);
// Adds rect to the current sketch's update rectangle; null replaces it by everything
// ({-20000, -20000, 20000, 20000}). Nothing without a current sketch.
void SketchUnionUpdateRect(const Rect16* rect);

// The box of the current sketch's defined, shown objects (only the selected ones with
// selectedOnly) with their label rectangles, into *out (empty when there is none). With useExtent
// a class whose drawn area is its second rectangle gives that rectangle instead of its bounds;
// with clipOversized a sampled curve wider or taller than 7 inches of the screen is cut to the
// sketch's window.
void SketchComputeExtent(int selectedOnly, int useExtent, int clipOversized, Rect16* out);
// contentExtent = SketchComputeExtent (0, 1, clipOversized), plus the text editor's frame box
// when one is active, plus, while printing, the traced area inside the window.
void SketchUpdateExtent(int clipOversized);
// Recomputes contentExtent; when it changed, schedules the view's resize (below).
void SketchCheckExtentChanged();

// The redraw pass of the current sketch over rect on port in one of the kPass* modes; extra is
// the caller's print layout, not read here. Objects whose box misses rect grown by the pen reach
// are skipped. In the screen mode an empty rect draws nothing and keeps contentExtent; otherwise
// contentExtent follows the objects and a change schedules the view's resize once. redrawRect
// holds the pass rectangle during the pass and is restored afterwards.
void SketchUpdatePass(DrawPort* port, const Rect16* rect, int mode, void* extra);
// ---- the screen pass as a cull and its replay
//
// SketchUpdatePass in the screen mode is SketchPaintCull, SketchPaintReplay of every entry and
// SketchPaintFinish on one port. A banded paint culls once on the user-interface thread, draws the
// traces the bands will show (SketchPaintTracesBefore), replays on each band's port the entries
// that meet the band, draws the other traces (SketchPaintTracesAfter), then finishes on the first
// port. The cull does every write the drawing needs (label layouts, the new extent); the replay
// only reads the sketch, except for the trace entries of an unplanned list, which draw into the
// layers and grow the traced area.

enum PaintEntryKind : uint8_t {
    kPaintLayers,       // the layers due before the plane's first object (ViewPaintIfDirty)
    kPaintMarks,        // the plane's selection marks
    kPaintObject,       // the object through its draw slot
    kPaintLabel,        // the object's label
    kPaintTrace,        // the object into its trace layer (a writer)
    kPaintLayersAtEnd,  // the layers still due after the last plane
    kPaintMarkedText,   // where the marks draw a selected object's text: nothing drawn, band
                        // edges keep off the box
};

// One entry of the cull, in drawing order, with the box it draws in (everything for the layers
// and marks, else the object's bounds and label).
struct PaintEntry {
    GObj* obj;
    Rect16 box;
    uint8_t kind;
    uint8_t category;
    int8_t composeTo;  // traces planned, layer entries: the last slot composed there, -1 none
    bool traceAfter;   // traces planned, a trace: its slot was composed before it, it draws after
                       // the bands
    const struct PaintPlan* plan = nullptr;  // what the cull worked out for the draw, or null
};

// What the cull works out for an object whose drawing would otherwise write as it goes (an axis's
// tick labels, laid out into copies of its shared templates): owned by the paint list, handed to
// the draw slot on the port (DrawPort::drawPlan) and only read by the bands. textBoxes: where the
// draw puts text, kept free of band edges.
struct PaintPlan {
    virtual ~PaintPlan() = default;
    std::vector<Rect16> textBoxes;
};

struct PaintList {
    std::vector<PaintEntry> entries;
    Rect16 rect;            // the rectangle as given
    Rect16 pass;            // rect grown by the pen reach
    Rect16 newExtent;       // what the objects met measure
    Rect16 savedRedraw;     // redrawRect before the cull, back after SketchPaintFinish
    bool walked;            // the rings were walked (rect not empty)
    bool serial;            // an object is drawn whose drawing writes (its kind, or copies drawn
                            // through their traced object): the pass's thread only
    bool forBands = false;  // set by the caller before the cull when bands may replay the list:
                            // the cull then makes the plans bands need (PaintPlan)
    std::vector<std::unique_ptr<PaintPlan>> plans;  // the plans the entries point to
    bool tracesPlanned;  // SketchPaintTracesBefore ran: the replay composes the layers where it
                         // recorded and draws no trace
    int32_t layerIndex;  // traces planned: the port's layer index after the replay
};

// Whether objects of the class draw text: texts, measures, calculations, buttons and tables. Band
// edges keep off the rows where text is drawn. An axis's tick labels are kept off through its
// plan's text boxes; iterated images that bands draw are copies of points, straight objects and
// polygons (copies of texts keep the pass in one band).
bool SketchPaintClassHoldsText(int objClass);

// With the current sketch: records the screen pass over rect, lays out the labels and the markup
// of the objects it will draw (on port, which must have its graphics) and sets redrawRect to the
// pass rectangle.
void SketchPaintCull(DrawPort* port, const Rect16* rect, PaintList* list);
// Draws the entries on port in order: all of them with a null band, else those whose box meets
// the band grown by the pen reach (the layer and mark entries always).
void SketchPaintReplay(const PaintList* list, DrawPort* port, const Rect16* band);
// Before a replay in bands, on the user-interface thread with the port the cull ran on (its layer
// graphics open, its layer index as the replay starts): walks the entries as one port's replay
// would, from that layer index and with the traced area as the traces grow it. It draws on port
// the traces that such a replay draws before their slot is composed, in order, records at which
// layer entries which slots are composed (the replay then composes there, whatever the traced
// area), and marks the traces whose slot was composed before them. The list becomes planned.
void SketchPaintTracesBefore(PaintList* list, DrawPort* port);
// After the replay of a planned list, on the user-interface thread: draws on port, in order, the
// traces whose slot was composed before them (they show in the next paint), and leaves the port's
// layer index as after one port's replay. The traced area, its menu mark and the fading steps end
// as after one port's replay.
void SketchPaintTracesAfter(const PaintList* list, DrawPort* port);
// After the replay, on the user-interface thread: the overlays over the rectangle on port, the
// new extent (a change schedules the resize) and redrawRect restored.
void SketchPaintFinish(const PaintList* list, DrawPort* port);

// Draws the selection marks of the selected, defined objects of one ring whose bounds meet rect,
// through the draw-selected slot, inside one saved device-context level; the port's mode is the
// same afterwards.
void SketchDrawSelectionMarks(int category, DrawPort* port, const Rect16* rect);
// Brings the sketch's window up to date from its primary view and draws it on port in the
// selected-objects mode.
void SketchRedrawWindow(DrawPort* port);
// Draws a moving traced object into its trace layer and grows the traced area by what was drawn;
// the first trace of the front sketch marks menu group 13 dirty.
void SketchDrawTrace(GObj* obj, DrawPort* port, int category);
// Clears the trace layers of the sketch's views, adds the traced area inside the window to the
// update rectangle and empties the traced area. The front sketch marks menu group 13 dirty.
void SketchClearTraces(SketchRecord* sketch);

// Arms the sketch's activity tick unless it is armed: linked at the head of the idle tasks, due at
// once, every 33 ms; a tick that starts more than 100 ms after the previous one is late.
void SketchStartActivityTick(SketchRecord* sketch);
// One activity tick of the task's sketch (null: the current sketch's), with that sketch current
// during the tick. Returns 1 while something is active; 0 unlinks the task.
int SketchActivityTick(IdleTask* task, int phase);
// Stops what the sketch has running before it goes away: sounds and tracking (when it is
// current), its motions and its activity tick, and its balloons.
void SketchStopActivity(SketchRecord* sketch);
// Runs the due idle tasks and adjusts the background back-off: up by 30 ms after a busy run while
// below 250, down by 15 ms after a quiet one. Returns the result of the idle-task run.
int SketchIdlePoll();
