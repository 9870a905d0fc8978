// Update rectangles, the redraw pass and the activity tick; see update.h.
//
// The pass reaches objects only through the class table that creation reads (GObjClassRows), so a
// test can hand it recording slots. Rings are circular: a walk starts at the head and ends when it
// comes back to it.
#include "kernel/update.h"

#include <algorithm>
#include <cstddef>

#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "draw/drawport.h"
#include "draw/emfgroup.h"
#include "draw/picture.h"
#include "draw/render.h"
#include "draw/rendertext.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "geometry/objclass.h"
#include "geometry/viewclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/idletask.h"
#include "kernel/pool.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

int SketchIdleBackOff = 0;
int SketchIdleBusy = 0;

namespace {

constexpr int kFirstDrawnCategory = 1;  // category 0, iterations, is never drawn
constexpr int kSampledCurveClass = 6;
constexpr int kOversizedInches = 7;

// How each category treats its selected objects: 0 marks first, then the objects; 1 the objects,
// then the marks of the selected ones; 2 selected objects only as marks, after the others.
constexpr int8_t kSelectionMode[kGObjCategoryCount] = {2, 1, 1, 2, 0, 0, 0, 2, 1, 1, 0, 0};
constexpr int kHeldBackMax = 2;  // highlighted objects held back per category

// Grows a by b unless b is empty (any empty rectangle, not only the sentinel).
void addRect(Rect16* a, const Rect16* b) {
    if (!Rect16IsEmpty(b)) Rect16Union(a, b);
}

// r grown by the pen reach on each side that stays inside the 16-bit range.
Rect16 grownByReach(const Rect16& r) {
    const int reach = StylePenReach;
    Rect16 g = r;
    if (g.left > reach - 32768) g.left = int16_t(g.left - reach);
    if (g.top > reach - 32768) g.top = int16_t(g.top - reach);
    if (g.right < 32767 - reach) g.right = int16_t(g.right + reach);
    if (g.bottom < 32767 - reach) g.bottom = int16_t(g.bottom + reach);
    return g;
}

// The next object of a ring, or null after the last.
GObj* ringNext(GObj* obj, GObj* head) {
    GObj* next = obj->ringNext;
    return next == head || next == kNoLink ? nullptr : next;
}

// The area a class draws: the second rectangle for classes whose drawn area it is.
Rect16 extentBox(const GObj* obj, const ObjClassRow& row) {
    return row.secondRectExtent ? obj->extent : obj->bounds;
}

bool labelDrawn(GObj* obj, const ObjClassRow& row) {
    return LabelIsShown(obj) && row.hasLabel && row.hasLabel(obj);
}

CDVNAppDoc* shellDocOf(const SketchRecord* sketch) {
    return sketch->doc ? sketch->doc->owner : nullptr;
}

// Arms the shell document's resize task unless it is armed: priority 5, due 500 ms from now.
void scheduleResize(SketchRecord* sketch) {
    if (!sketch->view) return;
    IdleTask* task = AppDocResizeTask(shellDocOf(sketch));
    if (!task || task->installed) return;
    IdleTaskInstall(task, UiDocResizeTask, kResizePriority);
    ClockDeadline(&task->deadline, kResizeDelayMs);
}

// The state of one ring's walk in the screen mode.
struct RingWalk {
    bool started = false;       // an object met the pass rectangle
    bool marksPending = false;  // a selected object's marks come after the ring
    GObj* heldBack[kHeldBackMax] = {};
    Rect16 heldBox[kHeldBackMax] = {};
    int heldCount = 0;
};

constexpr Rect16 kEverywhere = {-32768, -32768, 32767, 32767};

void record(PaintList* list, PaintEntryKind kind, int category, GObj* obj, const Rect16& box) {
    list->entries.push_back(PaintEntry{obj, box, uint8_t(kind), uint8_t(category), -1, false});
    // Copies drawn through their traced object write that object while they are drawn.
    if (kind == kPaintObject && ViewClassDrawsThroughTraced(obj)) list->serial = true;
}

// Records an object's drawing. Its class's lazy layout is done here first and its box grown by
// where its markup may draw; what still writes as it draws (see RenderPaintPrepare) keeps the pass
// on the pass's own thread.
void recordObject(PaintList* list, int category, GObj* obj, Rect16 box, DrawPort* port) {
    std::unique_ptr<PaintPlan> plan;
    if (!RenderPaintPrepare(port, obj, &box, kRenderDrawSlot, list->forBands ? &plan : nullptr))
        list->serial = true;
    record(list, kPaintObject, category, obj, box);
    if (!plan) return;
    list->entries.back().plan = plan.get();
    // Drawn nothing by the replay: the rows where the draw puts text, kept free of band edges.
    for (const Rect16& text : plan->textBoxes) record(list, kPaintMarkedText, category, obj, text);
    list->plans.push_back(std::move(plan));
}

// The box a label's text may draw in: its rectangle is the text's measured box, and glyphs leave
// it (descenders, overhangs, italics) by less than the text's height. Only the text: band edges
// keep off these rows, and a long object (an axis across the view) must not hold them all.
Rect16 labelInk(GObj* obj, const Rect16& box) {
    Rect16 label;
    if (!LabelGetRect(obj, &label)) return box;
    const int grow = std::max(int(label.bottom) - label.top, 0) + StylePenReach;
    auto clamp = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    return {clamp(label.left - grow), clamp(label.top - grow), clamp(label.right + grow),
            clamp(label.bottom + grow)};
}

// Records the category's selection marks, doing first the lazy work of the selected objects that
// SketchDrawSelectionMarks will draw over the pass.
void recordMarks(SketchRecord* sketch, int category, DrawPort* port, PaintList* list) {
    record(list, kPaintMarks, category, nullptr, kEverywhere);
    // The selected objects of the category's ring, found through the selection, which is short.
    for (GObj* obj = sketch->selection; obj; obj = obj->selNext) {
        if (obj->ringNext == kNoLink || GObjCategory(obj) != category) continue;
        if (!GObjIsSelected(obj) || !obj->defined || !Rect16Overlap(&obj->bounds, &list->pass))
            continue;
        if (!GObjClassRows[obj->objClass].drawSelected) continue;
        Rect16 ink = obj->bounds;
        if (!RenderPaintPrepare(port, obj, &ink, kRenderSelectedSlot, nullptr)) list->serial = true;
        if (SketchPaintClassHoldsText(obj->objClass))
            record(list, kPaintMarkedText, category, obj, ink);
    }
}

void cullScreenObject(GObj* obj, const ObjClassRow& row, int category, DrawPort* port,
                      const Rect16& box, RingWalk* walk, PaintList* list) {
    const int selectionMode = kSelectionMode[category];
    if (!walk->started) {
        walk->started = true;
        record(list, kPaintLayers, category, nullptr, kEverywhere);
        if (selectionMode == 0) recordMarks(CurrentSketch, category, port, list);
    }
    const bool selected = GObjIsSelected(obj);
    if (!selected || selectionMode != 2) {
        if ((obj->flags & kGObjFlagHighlighted) && walk->heldCount < kHeldBackMax) {
            walk->heldBox[walk->heldCount] = box;
            walk->heldBack[walk->heldCount++] = obj;
        } else if (row.draw) {
            recordObject(list, category, obj, box, port);
        }
    }
    if (obj->traced && obj->motionState != 0) record(list, kPaintTrace, category, obj, box);
    if (labelDrawn(obj, row)) {
        // The lazy label work is done here, so that drawing the label only reads it.
        LabelPaintPrepare(obj, port);
        record(list, kPaintLabel, category, obj, labelInk(obj, box));
    }
    if (selected && selectionMode != 0) walk->marksPending = true;
}

void drawScaledObject(GObj* obj, const ObjClassRow& row, int category, DrawPort* port, int mode,
                      const Rect16& box, RingWalk* walk) {
    if (mode == kPassSelected && !GObjIsSelected(obj)) return;
    if (!row.drawScaled) return;
    if (!walk->started) {
        walk->started = true;
        ViewPaintIfDirty(port, category);
    }
    if (mode == kPassSelected) EmfGroupBegin(port, &box);
    row.drawScaled(port, obj);
    if (labelDrawn(obj, row)) LabelPaint(obj, port);
    if (mode == kPassSelected) EmfGroupEnd(port);
}

// Walks one ring in a scaled mode: culls and draws.
void drawScaledRing(SketchRecord* sketch, int category, DrawPort* port, int mode,
                    const Rect16& pass) {
    RingWalk walk;
    GObj* head = sketch->rings[category];
    for (GObj* obj = head; obj; obj = ringNext(obj, head)) {
        if (!GObjIsShownAndDefined(obj)) continue;
        const ObjClassRow& row = GObjClassRows[obj->objClass];
        Rect16 box = obj->bounds;
        const Rect16 extent = extentBox(obj, row);
        Rect16 label;
        if (LabelGetRect(obj, &label)) addRect(&box, &label);
        if (!Rect16Overlap(&box, &pass)) continue;
        drawScaledObject(obj, row, category, port, mode, extent, &walk);
    }
}

// Culls one ring in the screen mode: records its entries and grows the new extent.
void cullRing(SketchRecord* sketch, int category, DrawPort* port, PaintList* list) {
    RingWalk walk;
    GObj* head = sketch->rings[category];
    for (GObj* obj = head; obj; obj = ringNext(obj, head)) {
        if (!GObjIsShownAndDefined(obj)) continue;
        const ObjClassRow& row = GObjClassRows[obj->objClass];
        Rect16 box = obj->bounds;
        const Rect16 extent = extentBox(obj, row);
        addRect(&list->newExtent, &extent);
        Rect16 label;
        if (LabelGetRect(obj, &label)) {
            addRect(&list->newExtent, &label);
            addRect(&box, &label);
        }
        if (!Rect16Overlap(&box, &list->pass)) continue;
        // A band draws the object when the area it draws in, its extent included, meets the band.
        Rect16 drawn = box;
        addRect(&drawn, &extent);
        cullScreenObject(obj, row, category, port, drawn, &walk, list);
    }
    // The last held back is drawn first, so the first one ends on top.
    for (int i = walk.heldCount - 1; i >= 0; --i) {
        GObj* obj = walk.heldBack[i];
        if (GObjClassRows[obj->objClass].draw)
            recordObject(list, category, obj, walk.heldBox[i], port);
    }
    if (walk.marksPending && walk.started) recordMarks(sketch, category, port, list);
}

// The last slot a layer entry composes on a port whose next layer to compose is layerIndex: the
// plane's (ViewPaintIfDirty), or at the end the trace slots; -1 none. Both need a traced area.
int layersDue(const PaintEntry& e, int layerIndex) {
    if (e.kind == kPaintLayers) return ViewPaintDueSlot(layerIndex, e.category);
    if (layerIndex >= kLayerSlotCount || Rect16IsEmpty(&CurrentSketch->tracedArea)) return -1;
    return kTraceSlotCount - 1;
}

}  // namespace

// ---- update rectangles and the extent

void SketchInvalidateObject(GObj* obj) {
    if (CurrentSketch && obj) GObjUnionBounds(obj, &CurrentSketch->updateRect);
}

void SketchInvalidatePainted(GObj* obj) {
    PoolCheckNotInBand("update rectangle");
    Rect16 box;
    if (CurrentSketch && obj && GObjPaintedBox(obj, &box))
        Rect16Union(&CurrentSketch->updateRect, &box);
}

void SketchUnionUpdateRect(const Rect16* rect) {
    PoolCheckNotInBand("update rectangle");
    if (!CurrentSketch) return;
    if (!rect) {
        CurrentSketch->updateRect = {-20000, -20000, 20000, 20000};
        return;
    }
    addRect(&CurrentSketch->updateRect, rect);
}

void SketchComputeExtent(int selectedOnly, int useExtent, int clipOversized, Rect16* out) {
    Rect16SetEmpty(out);
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    const int oversized = kOversizedInches * ScreenDpi;
    for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext) {
        if (!GObjIsShownAndDefined(obj) || (selectedOnly && !GObjIsSelected(obj))) continue;
        const ObjClassRow& row = GObjClassRows[obj->objClass];
        Rect16 box = useExtent ? extentBox(obj, row) : obj->bounds;
        const Rect16& b = obj->bounds;
        if (clipOversized && obj->objClass == kSampledCurveClass &&
            (int(b.right) - b.left > oversized || int(b.bottom) - b.top > oversized))
            Rect16Intersect(&sketch->window, &box);
        addRect(out, &box);
        Rect16 label;
        if (LabelGetRect(obj, &label)) addRect(out, &label);
    }
}

void SketchUpdateExtent(int clipOversized) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    Rect16 extent;
    SketchComputeExtent(0, 1, clipOversized, &extent);
    Rect16 frame;
    if (sketch->textEditor && MfsEditorFrameBox(sketch->textEditor, &frame))
        addRect(&extent, &frame);
    if (PrintScale.printing && !Rect16IsEmpty(&sketch->tracedArea)) {
        Rect16 traced = sketch->tracedArea;
        if (Rect16Intersect(&sketch->window, &traced)) addRect(&extent, &traced);
    }
    sketch->contentExtent = extent;
}

void SketchCheckExtentChanged() {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    const Rect16 before = sketch->contentExtent;
    SketchUpdateExtent(0);
    if (!Rect16Equal(&before, &sketch->contentExtent)) scheduleResize(sketch);
}

// ---- the redraw pass

bool SketchPaintClassHoldsText(int objClass) {
    switch (objClass) {
        case kClassCoordSystem:  // grid lines and dots only
        case kClassIterRule:     // draws nothing
        case kClassPoint:
        case kClassStraight:
        case kClassCircle:
        case kClassPolygon:
        case kClassInterior:
        case kClassSampled:
        case kClassArc:
        case kClassArcArea:
        case kClassAngleMark:
        case kClassSegmentMark:
        case kClassPicture:
        case kClassAxis:
        case kClassIterImage:
            return false;
        default:
            return true;
    }
}

void SketchPaintCull(DrawPort* port, const Rect16* rect, PaintList* list) {
    list->entries.clear();
    list->rect = *rect;
    list->walked = false;
    list->serial = false;
    list->plans.clear();
    list->tracesPlanned = false;
    Rect16SetEmpty(&list->newExtent);
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    list->savedRedraw = sketch->redrawRect;
    if (sketch->textEditor) {
        Rect16 frame;
        if (MfsEditorFrameBox(sketch->textEditor, &frame)) addRect(&list->newExtent, &frame);
    }
    // An empty rectangle skips the walk; the extent it would have measured is unknown then, so
    // contentExtent stays as it is.
    list->walked = !Rect16IsEmpty(rect);
    if (list->walked) {
        list->pass = grownByReach(*rect);
        sketch->redrawRect = list->pass;
        for (int category = kFirstDrawnCategory; category < kGObjCategoryCount; ++category)
            cullRing(sketch, category, port, list);
    }
    record(list, kPaintLayersAtEnd, 0, nullptr, kEverywhere);
}

void SketchPaintReplay(const PaintList* list, DrawPort* port, const Rect16* band) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    Rect16 reach = band ? grownByReach(*band) : kEverywhere;
    for (const PaintEntry& e : list->entries) {
        if (!Rect16Overlap(&e.box, &reach)) continue;
        switch (e.kind) {
            case kPaintLayers:
            case kPaintLayersAtEnd: {
                const int last = list->tracesPlanned ? e.composeTo : layersDue(e, port->layerIndex);
                if (last >= 0) ViewPaintLayers(port, last);
                break;
            }
            case kPaintMarks:
                SketchDrawSelectionMarks(e.category, port, &list->pass);
                break;
            case kPaintObject:
                port->drawPlan = e.plan;
                GObjClassRows[e.obj->objClass].draw(port, e.obj);
                port->drawPlan = nullptr;
                break;
            case kPaintLabel:
                LabelPaint(e.obj, port);
                break;
            case kPaintTrace:
                if (!list->tracesPlanned) SketchDrawTrace(e.obj, port, e.category);
                break;
            default:
                break;
        }
    }
}

void SketchPaintTracesBefore(PaintList* list, DrawPort* port) {
    list->tracesPlanned = true;
    int index = port->layerIndex;  // the next slot one port's replay would compose
    if (CurrentSketch) {
        for (PaintEntry& e : list->entries) {
            if (e.kind == kPaintLayers || e.kind == kPaintLayersAtEnd) {
                // Whether the layers are due reads the traced area as the traces drawn so far
                // left it. Traces drawn after the bands come after a composition, which needed a
                // traced area already: they change no later decision.
                e.composeTo = int8_t(layersDue(e, index));
                if (e.composeTo >= 0) index = std::max(index, int(e.composeTo) + 1);
            } else if (e.kind == kPaintTrace) {
                // A slot composed before the trace shows it only in the next paint.
                const int slot = DrawPortTopLayer(port, e.category);
                e.traceAfter = slot >= 0 && slot < index;
                if (!e.traceAfter) SketchDrawTrace(e.obj, port, e.category);
            }
        }
    }
    list->layerIndex = index;
}

void SketchPaintTracesAfter(const PaintList* list, DrawPort* port) {
    if (!list->tracesPlanned) return;
    for (const PaintEntry& e : list->entries)
        if (e.kind == kPaintTrace && e.traceAfter) SketchDrawTrace(e.obj, port, e.category);
    // What draws after the replay (the ink's overlay composes up to the ink layer) starts above
    // the layers it composed.
    port->layerIndex = list->layerIndex;
}

void SketchPaintFinish(const PaintList* list, DrawPort* port) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    if (!Rect16IsEmpty(&list->rect)) OverlayDrawAll(&list->rect, port);
    if (list->walked && !Rect16Equal(&list->newExtent, &sketch->contentExtent)) {
        sketch->contentExtent = list->newExtent;
        scheduleResize(sketch);
    }
    sketch->redrawRect = list->savedRedraw;
}

void SketchUpdatePass(DrawPort* port, const Rect16* rect, int mode, void*) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    if (mode == kPassScreen) {
        PaintList list;
        SketchPaintCull(port, rect, &list);
        SketchPaintReplay(&list, port, nullptr);
        SketchPaintFinish(&list, port);
        return;
    }
    const Rect16 savedRedraw = sketch->redrawRect;
    if (mode == kPassSelected || !Rect16IsEmpty(rect)) {
        const Rect16 pass = grownByReach(*rect);
        sketch->redrawRect = pass;
        for (int category = kFirstDrawnCategory; category < kGObjCategoryCount; ++category)
            drawScaledRing(sketch, category, port, mode, pass);
    }
    if (port->layerIndex < kLayerSlotCount && !Rect16IsEmpty(&sketch->tracedArea))
        ViewPaintLayers(port, 1);
    sketch->redrawRect = savedRedraw;
}

void SketchDrawSelectionMarks(int category, DrawPort* port, const Rect16* rect) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch || category < 0 || category >= kGObjCategoryCount) return;
    // Nothing selected: no marks, and no walk of a ring that may hold every object of the page.
    if (!sketch->selection) return;
    bool saved = false;
    GObj* head = sketch->rings[category];
    for (GObj* obj = head; obj; obj = ringNext(obj, head)) {
        if (!GObjIsSelected(obj) || !obj->defined || !Rect16Overlap(&obj->bounds, rect)) continue;
        ObjDrawFn drawSelected = GObjClassRows[obj->objClass].drawSelected;
        if (!drawSelected) continue;
        if (!saved) {
            DrawPortSaveDC(port, true);
            saved = true;
        }
        drawSelected(port, obj);
    }
    if (saved) DrawPortSaveDC(port, false);
}

void SketchRedrawWindow(DrawPort* port) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    if (CDVNView* view = AppDocFindSketchView(shellDocOf(sketch))) ViewSyncSketchRect(view);
    const Rect16 window = sketch->window;
    SketchUpdatePass(port, &window, kPassSelected, nullptr);
}

void SketchDrawTrace(GObj* obj, DrawPort* port, int category) {
    PoolCheckNotInBand("trace");
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    Rect16 r = grownByReach(obj->bounds);
    const bool wasEmpty = Rect16IsEmpty(&sketch->tracedArea);
    ViewPaintObjectToLayer(obj, port, category, &r);
    addRect(&sketch->tracedArea, &r);
    if (SketchIsFront && wasEmpty && !Rect16IsEmpty(&sketch->tracedArea))
        MenuMarkGroupDirty(kMenuGroupTraces);
}

void SketchClearTraces(SketchRecord* sketch) {
    if (!sketch) return;
    if (sketch == FrontSketch) MenuMarkGroupDirty(kMenuGroupTraces);
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    AppDocClearTraces(shellDocOf(sketch));
    Rect16 traced = sketch->tracedArea;
    if (Rect16Intersect(&sketch->window, &traced)) SketchUnionUpdateRect(&traced);
    Rect16SetEmpty(&sketch->tracedArea);
    SketchSetCurrent(previous, nullptr);
}

// ---- the activity tick

namespace {

SketchActivity* activityOf(IdleTask* task) {
    return reinterpret_cast<SketchActivity*>(reinterpret_cast<char*>(task) -
                                             offsetof(SketchActivity, task));
}

}  // namespace

void SketchStartActivityTick(SketchRecord* sketch) {
    if (!sketch || sketch->activity.task.installed) return;
    IdleTaskInstallTimed(&sketch->activity.task, SketchActivityTick, 0, kSketchTickInterval);
    ClockDeadline(&sketch->activity.lateStamp, kTickLateMs);
}

int SketchActivityTick(IdleTask* task, int) {
    SketchActivity* activity = task            ? activityOf(task)
                               : CurrentSketch ? &CurrentSketch->activity
                                               : nullptr;
    if (!activity) return 0;
    SketchRecord* sketch = activity->owner;
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    ++activity->tickCount;
    if (ClockReached(activity->lateStamp)) SketchIdleBusy = 1;
    int interval = kSketchTickInterval;
    if (KernelPrefs.slowBackgroundTick && !SketchIsFront) interval += SketchIdleBackOff;
    activity->task.interval = kSketchTickInterval;
    ClockDeadline(&activity->task.deadline, interval);
    ClockDeadline(&activity->lateStamp, kTickLateMs);

    int result = MotionTick() ? 1 : 0;
    if (sketch->settings.traceFading > 0 && !Rect16IsEmpty(&sketch->tracedArea)) {
        result = 1;
        if (activity->fadeCountdown-- <= 0) {
            if (sketch->view) AppDocFadeTraces(shellDocOf(sketch));
            activity->fadeCountdown = ViewPaintFadeInterval();
        }
    }
    if (sketch->textEditor) {
        MfsEditorBlink(sketch->textEditor);
        result = 1;
    }
    if (sketch->buttons) {
        result = 1;
        BtnPollRunning();
    }
    if (sketch->balloons && BalloonTimerTick()) result = 1;
    if (ToolTrack.state == kTrackDropHover && TrackDropHoverRefresh()) result = 1;
    if (sketch->doc && sketch->doc->frontPage == sketch) ViewPaintRefresh(SketchIsFront ? 0 : 1);
    SketchSetCurrent(previous, nullptr);
    // A quiet sketch stops ticking; unlinking here also covers a direct call.
    if (!result) IdleTaskRemove(&activity->task);
    return result;
}

void SketchStopActivity(SketchRecord* sketch) {
    if (!sketch) return;
    if (sketch == CurrentSketch) {
        BtnStopSounds();
        TrackAbort();
    }
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    if (sketch->activity.task.installed) {
        MotionStopAll(0);
        if (SketchIsFront) ScheduleCommandUpdate(0);
        IdleTaskRemove(&sketch->activity.task);
    }
    // BalloonFree unlinks the balloon from the sketch; stop should the head not move.
    while (InfoBalloon* balloon = sketch->balloons) {
        BalloonFree(balloon);
        if (sketch->balloons == balloon) break;
    }
    ActivityWord &= ~uint32_t(0x10);
    // A running in-place edit ends with the sketch's activity.
    if (MfsEditor* editor = sketch->textEditor) {
        sketch->textEditor = nullptr;
        MfsEditorFree(editor, 1);
    }
    SketchSetCurrent(previous, nullptr);
}

int SketchIdlePoll() {
    SketchIdleBusy = 0;
    const int result = IdleTaskRunDue();
    if (SketchIdleBusy) {
        if (SketchIdleBackOff < kBackOffGrowBelow) SketchIdleBackOff += kBackOffStepUp;
    } else if (SketchIdleBackOff > 0) {
        SketchIdleBackOff = std::max(0, SketchIdleBackOff - kBackOffStepDown);
    }
    return result;
}
