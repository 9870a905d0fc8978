// Mouse tracking; see track.h.
#include "tools/track.h"

#include <cstdlib>

#include "app/shellsvc.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/propmodel.h"
#include "draw/marquee.h"
#include "draw/picture.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/isectsolve.h"
#include "geometry/marker.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "text/txtedit.h"
#include "tools/activity.h"
#include "tools/button.h"
#include "tools/drag.h"
#include "tools/hittest.h"
#include "tools/hover.h"
#include "tools/menudirty.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/tooluse.h"

namespace {
// Turns presses, moves, releases and hovering into actions of the current tool through one state
// machine kept in ToolTrack. A press picks a state from the tool and from what the hit test finds,
// moves are routed by that state, and TrackRelease finishes or aborts what the state began.
// Hovering can arm a callback, which then receives the press, the moves and the release as codes
// 2, 3 and 4. Objects are remembered by reference and resolved again when needed, because an undo
// can take them away during a press. Drop hover shares the state word, so it begins only from
// idle.
ToolTrackRecord initialRecord() {
    ToolTrackRecord r = {};
    // A point of none makes TrackMouseMove treat the first move as new, whatever the zeroed fields
    // beside it hold.
    r.point[0] = r.point[1] = kTrackPointNone;
    r.lastModifiers = -1;
    return r;
}
}  // namespace

ToolTrackRecord ToolTrack = initialRecord();
Point16 TrackLastToolPoint = {kTrackPointNone, kTrackPointNone};

namespace {

// One press stores its code in ToolTrack.refusal and the next compares it, so 0 has to stay free
// for no refusal.
constexpr int kRefusalPegged = 1;
constexpr int kRefusalAxis = 2;
constexpr int kRefusalComputed = 3;
constexpr int kHitModeArrow = 0;
constexpr int kHitModeAny = 1;
constexpr int kTextGroupLabel = 0;
constexpr int kTextGroupCaption = 1;
constexpr int kTextGroupValue = 2;
constexpr int kTextGroupButton = 3;
constexpr int kTextGroupTable = 4;
constexpr int kTextGroupAxis = 5;

// Tool kinds, indexed by tool id - 1.
enum ToolKind : uint8_t {
    kKindArrow,
    kKindConstruct,
    kKindInfo,
    kKindText,
    kKindMarker,
    kKindNone
};
// The position is the tool id minus one: ids 1 to 3 are arrows, 4 to 11 and 16 construct, 12
// informs, 13 is text and 17 the marker, while 14 and 15 react to nothing. A new tool id needs an
// entry at its own place.
constexpr ToolKind kToolKinds[] = {
    kKindArrow,     kKindArrow,     kKindArrow,     kKindConstruct, kKindConstruct, kKindConstruct,
    kKindConstruct, kKindConstruct, kKindConstruct, kKindConstruct, kKindConstruct, kKindInfo,
    kKindText,      kKindNone,      kKindNone,      kKindConstruct, kKindMarker,
};
static_assert(std::size(kToolKinds) == kToolCount - 1);

ToolKind kindOf(int tool) {
    // Id 0, which ToolLayerTestReset sets, and ids beyond the table read as no kind, so the index
    // never leaves the table.
    return tool >= 1 && tool < kToolCount ? kToolKinds[tool - 1] : kKindNone;
}
bool isArrow(int tool) {
    return kindOf(tool) == kKindArrow;
}

// The object of a reference while it is in the sketch: an object undone since (kept detached for
// redo, and freed when the redo list goes) reads as none.
GObj* live(ObjRef ref) {
    if (!ref || !ObjRefIsLive(ref)) return nullptr;
    GObj* obj = ObjRefDeref(ref);
    return GObjIsListed(obj) ? obj : nullptr;
}
const int16_t* pointWords(Point16* p) {
    return &p->x;
}
void setPointNone() {
    ToolTrack.point[0] = ToolTrack.point[1] = kTrackPointNone;
}
void setPoint(Point16 p) {
    ToolTrack.point[0] = p.x;
    ToolTrack.point[1] = p.y;
}
Point16 recordPoint() {
    return {ToolTrack.point[0], ToolTrack.point[1]};
}
bool beyondThreshold(Point16 a, Point16 b) {
    // The test is per axis and strict: the quiet zone is a square, and a distance equal to the
    // threshold still counts as inside. The subtraction runs in int, so distant 16-bit coordinates
    // do not overflow.
    return std::abs(a.x - b.x) > kTrackDragThreshold || std::abs(a.y - b.y) > kTrackDragThreshold;
}

GObj* hitTest(Point16 point, int mode, uint8_t* part, GObj** selected, const HitFilter* filter) {
    TrackHitArgs args = {point, selected, mode, part};
    // The outputs are cleared before the search, so callers may test the part bits even after a
    // miss, as rightPress does.
    if (part) *part = 0;
    if (selected) *selected = nullptr;
    return TrackHitTest(&args, filter);
}

// Calls the installed callback with a code; the state's callback fields are read afresh, so a
// callback that cancels itself is seen.
int callCallback(int code, int modifiers, Point16 point, int* cursor) {
    // Code 1 is a hover, 2 the press, 3 a move and 4 the release; the end, code 0, is sent
    // elsewhere. Without a callback the result is 0, which callers read as finished, and cursor is
    // not written.
    TrackCallback cb = ToolTrack.callback;
    if (!cb) return 0;
    int out = 0;
    const int r = cb(live(ToolTrack.owner), pointWords(&point), modifiers, code,
                     ToolTrack.callbackData, &out);
    if (cursor) *cursor = out;
    return r;
}

// Leaves states 5 and 6 through code 0: the callback is told once and forgotten first, so a
// callback that re-enters the tracking finds nothing armed.
void cancelArmed(int modifiers) {
    TrackCallback cb = ToolTrack.callback;
    void* data = ToolTrack.callbackData;
    GObj* owner = live(ToolTrack.owner);
    ToolTrack.callback = nullptr;
    ToolTrack.callbackData = nullptr;
    ToolTrack.state = kTrackStateIdle;
    KernelCursorCode = 0;
    setPointNone();
    if (cb) {
        // The record's point was reset above, so a callback ended this way receives
        // kTrackPointNone for both coordinates, not a place in the sketch.
        Point16 p = recordPoint();
        int out = 0;
        cb(owner, pointWords(&p), modifiers, 0, data, &out);
    }
}

void memoRefill(GObj* obj, GObj* pressed, int label) {
    // Stamps the press with sketch, structure counter and tool, which TrackDoubleClick compares
    // before it acts on the remembered object. Each press first clears the objects; arrowPress
    // fills them in once it knows what was hit.
    ToolTrack.pressSketch = CurrentSketch;
    ToolTrack.pressChange = CurrentSketch ? CurrentSketch->structureCounter : 0;
    ToolTrack.pressTool = ToolCurrentId;
    ToolTrack.memoObject = ObjRefOf(obj);
    ToolTrack.memoPressed = ObjRefOf(pressed);
    ToolTrack.memoLabel = label;
}

void alert(int code) {
    AlertShowError(code, 0);
}

void bandUpdate(const Rect16* r) {
    if (!Rect16IsEmpty(r)) SketchUnionUpdateRect(r);
}

void bandRemove() {
    // The band's area must be handed on for repainting before the rectangle is emptied, since
    // bandUpdate ignores an empty one.
    bandUpdate(&ToolTrack.rect);
    OverlayRemove(&ToolTrack.overlay);
    Rect16SetEmpty(&ToolTrack.rect);
}

void drawBand(Overlay* overlay, const Rect16*, DrawPort* port, bool marquee) {
    // The cast holds only while overlay is the first member of ToolTrackRecord; a member placed
    // before it would shift every field read here.
    auto* t = reinterpret_cast<ToolTrackRecord*>(overlay);
    if (Rect16IsEmpty(&t->rect)) return;
    const RECT r = {t->rect.left, t->rect.top, t->rect.right, t->rect.bottom};
    if (marquee) GfxTranslucentRect(&r, port);
    MarqueeDrawWithGrip(&r, port, 0);
}
void marqueeOverlay(Overlay* o, const Rect16* r, DrawPort* port) {
    drawBand(o, r, port, true);
}
void textBoxOverlay(Overlay* o, const Rect16* r, DrawPort* port) {
    drawBand(o, r, port, false);
}

// The normalised band of the press point and the point, or empty below 8 x 8.
Rect16 bandOf(Point16 a, Point16 b) {
    Rect16 r = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    // Both sides must fall short for the band to become empty. With a minimum of 8, a 7 by 7 band
    // is dropped but one 100 wide and 2 high still counts.
    if (r.right < r.left + kTrackBandMinimum && r.bottom < r.top + kTrackBandMinimum)
        Rect16SetEmpty(&r);
    return r;
}

bool selectableInBand(GObj* obj, const Rect16* grown) {
    // Objects already selected are passed over because marqueeSelect has just added the kept ones.
    // The bounds comparison rules out distant objects before the class's own test runs, and a
    // class without a rectTest is never taken.
    if (!GObjIsShownAndDefined(obj) || GObjIsSelected(obj) || !obj->selectable) return false;
    if (obj->preview) return false;
    if (!Rect16Overlap(&obj->bounds, grown)) return false;
    ObjRectTestFn test = GObjClassRows[obj->objClass].rectTest;
    return test && test(grown, obj);
}

// The live marquee: the kept objects plus whatever the grown band takes.
void marqueeSelect() {
    // The selection is rebuilt from nothing at each step, so an object the band no longer touches
    // drops out again while the kept ones stay.
    SelClearSelection();
    const int n = ToolTrack.kept ? int(ArenaCountOf(ToolTrack.kept)) : 0;
    for (int i = 0; i < n; ++i) {
        GObj* obj = GObjListAt(ToolTrack.kept, i);
        if (obj && GObjIsShownAndDefined(obj) && !GObjIsSelected(obj)) SelAddObject(obj);
    }
    if (Rect16IsEmpty(&ToolTrack.rect)) return;
    // The band is widened by the pick radius, so an object just outside its edge is caught with
    // the same tolerance as a click.
    Rect16 grown = ToolTrack.rect;
    Rect16InsetSaturated(&grown, -TrackPickRadius(), -TrackPickRadius());
    for (GObj* obj = CurrentSketch->firstObject; obj; obj = obj->listNext)
        if (selectableInBand(obj, &grown)) SelAddObject(obj);
}

void bandStep(Point16 point) {
    const Rect16 band = bandOf(ToolTrack.pressPoint, point);
    const bool changed = !Rect16Equal(&band, &ToolTrack.rect);
    // Both the old and the new band are marked for repainting; with the new one alone, a shrinking
    // band would leave its former outline on the screen.
    if (changed) {
        bandUpdate(&ToolTrack.rect);
        bandUpdate(&band);
        ToolTrack.rect = band;
    }
    // While motions run, objects can enter or leave a band that has not changed, so the selection
    // is then taken again at every step.
    if (ToolTrack.state == kTrackStateMarquee && (changed || (ActivityWord & kActivityMotions)))
        marqueeSelect();
}

// The undo header of a drag of the current arrow mode, or of an axis scale.
UndoDescriptor dragHeader(bool axis) {
    if (axis) return {kUndoActionScaleAxis, -2, 0, nullptr};
    // The mode is added to the translate code, so the undo action codes of the arrow modes must be
    // consecutive and in the same order as the modes.
    return {kUndoActionTranslate + ToolUseArrowMode(), -1, 0, nullptr};
}

void unselectPressed() {
    GObj* pressed = live(ToolTrack.pressed);
    if (pressed && GObjIsSelected(pressed)) {
        SelRemoveBySearch(pressed);
        // While this flag is set, TrackRelease skips the step that selects the pressed object.
        // TrackMouseUp clears it once the release is done.
        ToolTrack.unselectedByDoubleClick = 1;
    }
}

// State 1 past the threshold: extract the subgraph and begin the drag.
void beginDrag(int modifiers, Point16 point) {
    // The state goes idle first and becomes a drag only after DragBegin succeeds, so every early
    // return leaves a press whose remaining moves and release do nothing.
    ToolTrack.state = kTrackStateIdle;
    // A press whose object was undone since has nothing to drag.
    if (!live(ToolTrack.pressed) && !live(ToolTrack.axis)) return;
    // The default centre of a turn or a dilation is made before the subgraph is taken: making it
    // writes an undo record, which frees whatever the redo list held.
    const int mode = ToolUseArrowMode();
    if (!live(ToolTrack.axis) && mode != kDragTranslate) MarkCentreOrDefault(mode);
    GObj* pressed = live(ToolTrack.pressed);
    GObj* axis = live(ToolTrack.axis);
    GObj* under = live(ToolTrack.selectedUnder);
    GObj* chain = nullptr;
    // A plain press on an unselected object drags that object alone. An extending press, or one
    // with a selected object under it, drags the whole selection. An axis press comes this way
    // too, because arrowPress clears extend and selectedUnder for it.
    if (!ToolTrack.extend && !under) {
        if (!axis) SelClearSelection();
        // An axis press drags its unit point: the grabbed number follows the pointer while the
        // origin stays (the axis itself would move whole with its origin).
        chain = pressed;
        if (axis && !AxisUnitPoint(axis, &chain)) chain = nullptr;
        if (chain) chain->chainNext = nullptr;
    } else {
        chain = SelBuildChain();
    }
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    // A null chain means an empty selection or an axis without a unit point; it is refused with
    // the same alert as a subgraph that cannot be extracted.
    if (!chain || !SubgraphExtract(mode, chain, &steps, &pairs)) {
        alert(kAlertCannotDrag);
        return;
    }
    // The selection may have been cleared above. The pressed object is selected only once the
    // extraction has succeeded, so a refused drag does not select it.
    if (!SelCount() && !axis && pressed) SelAddObject(pressed);
    const UndoDescriptor header = dragHeader(axis != nullptr);
    const int16_t press[2] = {ToolTrack.pressPoint.x, ToolTrack.pressPoint.y};
    if (!DragBegin(pressed, axis, press, steps, pairs, &header)) return;
    if (!axis) StatusTextClear();
    ToolTrack.state = kTrackStateDrag;
    // The drag was begun at the press point, so this first step covers the distance the pointer
    // travelled before the threshold or the deadline was reached.
    const int16_t p[2] = {point.x, point.y};
    DragMoveToPoint(p, modifiers & kModAngleSnap);
}

void scrollStep(Point16 point) {
    // The view converts each point with the current scroll, so the step is taken from the
    // current top-left: the point under the pointer stays where it was pressed.
    const Rect16& w = CurrentSketch->window;
    // Example: with left 100 and a press at x 250, a pointer now read as 260 gives left 100 - 10 =
    // 90. The same pixel, 160 from the edge, then reads 250 again.
    const Point16 topLeft = {int16_t(w.left - (point.x - ToolTrack.pressPoint.x)),
                             int16_t(w.top - (point.y - ToolTrack.pressPoint.y))};
    if (topLeft.x != w.left || topLeft.y != w.top) UiSetSketchTopLeft(topLeft);
}

// --- Construction tools ---

void toolMove(int modifiers, Point16 point) {
    if (ToolTrack.state != kTrackStateGesture) {
        // Two things hold back a new gesture: the mark that one has just ended, and a pointer
        // still within the threshold of the last tool point. Without them the next gesture would
        // begin at once on the spot where the last one finished.
        if (ToolTrack.gestureJustEnded) return;
        if (TrackLastToolPoint.x != kTrackPointNone && !beyondThreshold(point, TrackLastToolPoint))
            return;
        if (!ToolUseBegin()) return;
    }
    // With Alt held and no button down the gesture is stepped at its own last click, and
    // TrackLastToolPoint keeps its value because the pointer's place was not used.
    if ((modifiers & kModAlt) && !ToolTrack.pressActive) {
        ToolUseConstructAtLastClick();
        KernelCursorCode = 13;
        StatusSetToolPrompt(13);
    } else {
        ToolUseConstruct(point, modifiers & kModExtend);
        TrackLastToolPoint = point;
    }
    ViewPaintRefresh(0);
}

void toolClick(int modifiers, Point16 point) {
    if (ToolTrack.state != kTrackStateGesture) {
        // With no gesture running, the click first begins one through toolMove; clearing the x of
        // the last point lets it pass the distance test. If a gesture had just ended, the click
        // stops there, otherwise it goes on to place the first given.
        const int ended = ToolTrack.gestureJustEnded;
        ToolTrack.gestureJustEnded = 0;
        TrackLastToolPoint.x = kTrackPointNone;
        toolMove(modifiers, point);
        if (ended || ToolTrack.state != kTrackStateGesture) return;
    }
    ToolUseClick(point, modifiers & kModExtend, modifiers & kModAngleSnap);
    // A gesture that ends while the button is down is marked, so the moves before the release
    // begin no other. One that ends on the release leaves no mark, since TrackMouseUp has already
    // cleared pressActive.
    if (ToolTrack.state != kTrackStateGesture) ToolTrack.gestureJustEnded = ToolTrack.pressActive;
}

// --- Text ---

// A hit whose genus is caption (only with Shift) or that bears the link mark, which a text edit
// gives the objects it may reference.
GObj* textObjectAt(Point16 point, int modifiers) {
    GObj* obj = hitTest(point, kHitModeAny, nullptr, nullptr, nullptr);
    if (!obj) return nullptr;
    if (GenusIsA(obj->genus, kGenusCaption))
        return (modifiers & kModShift) == kModShift ? obj : nullptr;
    return MarkHasFlag(obj, kMarkFlagReferable) ? obj : nullptr;
}

// The press goes to the running editor, which follows the moves and the release.
void handToEditor(Point16 point, int modifiers) {
    // From here the editor uses the same callback state as an armed handle: moves reach
    // TxtEditorTrack as code 3 and the release as code 4.
    TxtEditorClick(CurrentSketch->textEditor, point, modifiers);
    ToolTrack.callback = TxtEditorTrack;
    ToolTrack.callbackData = nullptr;
    ToolTrack.state = kTrackStateCallback;
    KernelCursorCode = 12;
}

void editorClick(Point16 point, int modifiers) {
    MfsEditor* editor = CurrentSketch->textEditor;
    Rect16 frame;
    int onHandle = 0;
    if ((MfsEditorFrameBox(editor, &frame) && Rect16ContainsPoint(&frame, point)) ||
        TxtHitTestFrame(point, &onHandle)) {
        handToEditor(point, modifiers);
        return;
    }
    if (GObj* obj = textObjectAt(point, modifiers)) {
        // The editor's reference gesture; a Shift press inserts at once and tracks nothing.
        int cursor = 0;
        if (TxtMouseDown(modifiers, obj, point, &cursor)) {
            ToolTrack.callback = TxtReferenceTrack;
            ToolTrack.callbackData = nullptr;
            ToolTrack.owner = ObjRefOf(obj);
            ToolTrack.state = kTrackStateCallback;
            KernelCursorCode = cursor;
        } else {
            // Nothing is tracked after the insertion, so the press is closed here and TrackMouseUp
            // will ignore its release.
            ToolTrack.pressActive = 0;
        }
        return;
    }
    // A press outside the frame that meets no referable object just ends the edit; it is not
    // passed on to the current tool.
    ActivityEnd(kActivityTextEdit);
}

void labelPress(GObj* obj, Point16 point) {
    ToolTrack.owner = ObjRefOf(obj);
    if (LabelDragBegin(obj, point)) ToolTrack.state = kTrackStateLabel;
}

void refuse(int code, int alertCode) {
    // The first refused press is silent and only records its code. A second one in a row with the
    // same code shows the alert and records nothing, so a third is silent again.
    if (ToolTrack.previousRefusal == code)
        alert(alertCode);
    else
        ToolTrack.refusal = code;
}

void textClick(Point16 point, int second) {
    if (CurrentSketch->textEditor) {
        editorClick(point, 0);
        return;
    }
    if (GObj* label = TrackLabelAt(point)) {
        if (second) {
            ToolTrack.pressActive = 0;
            PropDialogRun(0, label, PropState.lastPage, nullptr);
        } else {
            labelPress(label, point);
        }
        return;
    }
    uint8_t part = 0;
    GObj* obj = hitTest(point, kHitModeAny, &part, nullptr, nullptr);
    const int group = obj ? GObjClassRows[obj->objClass].textGroup : kTextGroupNone;
    const bool textHit = obj && group != kTextGroupTable && group != kTextGroupNone &&
                         !(part & (kHitLabel | kHitAxisScale));
    if (textHit) {
        ObjPredicateFn hasLabel = GObjClassRows[obj->objClass].hasLabel;
        const bool labelled = hasLabel && hasLabel(obj);
        // A single click on a labelled object toggles its label. The second click of a pair skips
        // this, because the first has already toggled it.
        if (labelled && !second) {
            LabelShow(obj, LabelIsShown(obj) ? 0 : 1, nullptr, 1);
            if (GObjIsSelected(obj))
                MenuMarkGroupsDirty((1u << kMenuGroupSelection) | (1u << kMenuGroupTextStyle));
        }
        switch (group) {
            case kTextGroupLabel:
            case kTextGroupAxis:
                if (second && labelled) {
                    // The first click of the pair may have hidden a label that was showing, so it
                    // is shown again before the dialog opens.
                    if (!LabelIsShown(obj)) LabelShow(obj, 1, nullptr, 1);
                    MenuGroupSetDirty(kMenuGroupSelection);
                    ToolTrack.pressActive = 0;
                    PropDialogRun(0, obj, PropState.lastPage, nullptr);
                }
                return;
            case kTextGroupCaption:
                ToolTrack.pressActive = 0;
                if (obj->genus == kGenusComputedText) {
                    refuse(kRefusalComputed, kAlertTextTool);
                } else if (obj->constraint == kRowMergedText) {
                    // The first press on merged text is only recorded; the next one in a row goes
                    // on to select the caption's target.
                    refuse(kRefusalPegged, 0);
                    if (ToolTrack.previousRefusal == kRefusalPegged) {
                        ToolTrack.refusal = 0;
                        CaptionSelectTarget(obj);
                    }
                } else if (TxtBeginEdit(obj, 0, 0, 0), CurrentSketch->textEditor) {
                    // Whether editing began is judged by the editor now present in the sketch. The
                    // press was closed above in case it did not; it is reopened here because the
                    // editor needs the moves and the release.
                    ToolTrack.pressActive = 1;
                    handToEditor(point, 0);
                }
                return;
            case kTextGroupValue:
                ToolTrack.pressActive = 0;
                if (!second) {
                    TxtBeginEdit(obj, 0, 0, 1);
                    if (CurrentSketch->textEditor) {
                        ToolTrack.pressActive = 1;
                        handToEditor(point, 0);
                    }
                } else if (obj->genus == kGenusMeasurement || obj->genus == kGenusFunction) {
                    PropDialogRun(0, obj, PropState.lastPage, nullptr);
                } else {
                    alert(kAlertTextTool);
                }
                return;
            case kTextGroupButton:
                if (second) {
                    ToolTrack.pressActive = 0;
                    PropDialogRun(0, obj, PropState.lastPage, nullptr);
                }
                return;
            default:
                return;
        }
    }
    // A single press that met nothing to edit waits as a possible text box, which opens once the
    // pointer passes the threshold or the deadline is reached. Released earlier, it does nothing.
    // A second click makes a caption at the point instead.
    if (!second) {
        ToolTrack.pressPoint = point;
        ToolTrack.state = kTrackStateTextPress;
        ClockDeadline(&ToolTrack.deadline, kTrackClickMs);
        return;
    }
    if (obj && (part & (kHitLabel | kHitAxisScale))) return;
    CaptionNewAtPoint(point.x, point.y, 0, 0);
}

// --- Information tool ---

// Hands the pointer event to the balloons with the object under the point; their answer is the
// cursor.
void balloonEvent(Point16 point, int event) {
    // Events are 0 for hovering, 1 for a press, 2 for an extending press, 3 for a move and 4 for
    // the release. The cursor starts from the present code, so it stays when the balloons set
    // none.
    GObj* obj = hitTest(point, kHitModeAny, nullptr, nullptr, nullptr);
    int cursor = KernelCursorCode;
    BalloonTrackMouse(point, event, obj, &cursor);
    KernelCursorCode = cursor;
}

// --- Arrow press ---

void arrowPress(int modifiers, Point16 point) {
    if (ToolTrack.state != kTrackStateIdle) return;
    uint8_t part = 0;
    GObj* under = nullptr;
    GObj* obj = hitTest(point, kHitModeArrow, &part, &under, nullptr);
    ToolTrack.pressPoint = point;
    GObj* axis = nullptr;
    if (!obj) {
        KernelReserveRestore();
        // The selection survives a press on nothing when the press extends or when deselecting is
        // left to a double click. In both cases the marquee then adds to what was selected.
        if (!(modifiers & kModExtend) && !KernelPrefs.doubleClickDeselects) SelClearSelection();
        Rect16SetEmpty(&ToolTrack.rect);
        if (KernelReservesPresent() & kReserveLarge) {
            int count = 0;
            ArenaList kept = 0;
            // The marquee needs a copy of the selection, as marqueeSelect clears and rebuilds it
            // at each step. If the copy fails the press stays idle; otherwise TrackRelease frees
            // the list.
            if (SelCopyToArenaList(0, &count, 1, nullptr, &kept)) {
                ToolTrack.kept = kept;
                OverlayPush(&ToolTrack.overlay, marqueeOverlay);
                ToolTrack.state = kTrackStateMarquee;
            }
        }
        return;
    }
    if (part & kHitButtonFace) {
        // The press just shows the button pushed in. It acts on the release, and only if the
        // pointer is still on it, because moves take the pressed flag away and give it back.
        ToolTrack.owner = ObjRefOf(obj);
        ToolTrack.state = kTrackStateButton;
        if (!(obj->flags & kGObjFlagPressed)) BtnSetPressed(obj, 1);
        return;
    }
    if (part & kHitDomainEnd) {
        if (PlotDragDomainBegin(obj, point)) ToolTrack.state = kTrackStateDomain;
        return;
    }
    if (part & kHitLabel) {
        if (modifiers & kModOpen) {
            PropDialogRun(0, obj, PropState.lastPage, nullptr);
            return;
        }
        labelPress(obj, point);
        // Remembered as a label, so that TrackDoubleClick looks for this label under the pointer
        // and does not test the object's shape.
        ToolTrack.memoObject = ObjRefOf(obj);
        ToolTrack.memoLabel = 1;
        return;
    }
    if (part & kHitAxisScale) {
        if (!AxisHasAdjustableSystem(obj)) {
            refuse(kRefusalAxis, kAlertAxisUnit);
            return;
        }
        axis = obj;
    } else if (part & kHitIntersection) {
        GeomPoint at;
        GObj *first = nullptr, *second = nullptr;
        int construction = 0;
        TrackPendingIntersection(&at, &first, &second, &construction);
        // Until now the crossing was only something the hit test reported. The point is created
        // here and takes the place of the hit object, so the rest of the press, and any drag,
        // works on a real object.
        if (construction && first && second) {
            ArenaList parents = 0;
            if (!GObjListAppend(&parents, first) || !GObjListAppend(&parents, second)) {
                ArenaFree(&parents);
                return;
            }
            // A curve crossing is one of several: the new point keeps the index of the one
            // nearest the press.
            ArenaList values = 0;
            if (construction == kRowCurveMeet &&
                !IsectNewPairHandle(&values, first, second, {double(point.x), double(point.y)})) {
                ArenaFree(&parents);
                return;
            }
            uint16_t status = 0;
            GObj* made = GObjCreate(construction, 0, parents, nullptr, values, 1, 1, &status);
            if (!made) return;
            GObjRecompute(made, nullptr, 1);
            LabelAutoShowPoint(made);
            SketchInvalidateObject(made);
            obj = made;
            // A point made a moment ago cannot have been selected before the press, so the press
            // goes on as one on an unselected object.
            under = nullptr;
        }
    }
    ToolTrack.state = kTrackStatePress;
    if (axis) {
        ToolTrack.axis = ObjRefOf(axis);
        ToolTrack.pressed = 0;
        ToolTrack.selectedUnder = 0;
        ToolTrack.extend = 0;
    } else {
        ToolTrack.axis = 0;
        ToolTrack.pressed = ObjRefOf(obj);
        ToolTrack.selectedUnder = ObjRefOf(under);
        ToolTrack.extend = (modifiers & kModExtend) ? 1 : 0;
        // Selecting happens on the press, but deselecting waits for TrackRelease, since a press on
        // a selected object may turn into a drag of the whole selection.
        if (!GObjIsSelected(obj) && !under) SelAddObject(obj);
        // When a selected object lies under a different topmost one, a double click is tried on
        // the selected object; otherwise it is tried on the one pressed.
        if (under == obj || !under) {
            ToolTrack.memoObject = ObjRefOf(obj);
            ToolTrack.memoLabel = (part & kHitLabel) ? 1 : 0;
        } else {
            ToolTrack.memoObject = ObjRefOf(under);
            ToolTrack.memoPressed = ObjRefOf(obj);
        }
    }
    // Once this deadline is reached, the next move step starts the drag even if the pointer is
    // still within the threshold.
    ClockDeadline(&ToolTrack.deadline, kTrackClickMs);
}

void rightPress(int modifiers, Point16 point) {
    if (BalloonContextMenu(point, 1)) {
        ToolTrack.pressActive = 0;
        return;
    }
    ActivityEndExcept(kActivityMotions | kActivityMotionsPaused);
    GObj* under = nullptr;
    GObj* obj = hitTest(point, kHitModeAny, nullptr, &under, nullptr);
    // A plain right press on an object reduces the selection to that object. One on empty space
    // keeps the selection, so the menu can still apply to it.
    if (obj && !(modifiers & kModExtend)) SelClearSelection();
    uint8_t part = 0;
    obj = hitTest(point, kHitModeAny, &part, nullptr, nullptr);
    if (part & (kHitLabel | kHitAxisScale)) obj = nullptr;
    if (obj && !GObjIsSelected(obj)) SelAddObject(obj);
    // The menu runs a loop of its own, so the drawing and the menu states are brought up to date
    // first, and the press is closed because its release will not arrive here.
    ViewPaintRefresh(0);
    MenuFlushUpdates();
    ToolTrack.pressActive = 0;
    MenuBarContextMenu(point, obj ? 1 : 0);
}

// The press of the current tool (the dispatch of step 9).
void dispatchPress(int modifiers, Point16 point) {
    switch (kindOf(ToolCurrentId)) {
        case kKindArrow:
            arrowPress(modifiers, point);
            break;
        case kKindConstruct:
            toolClick(modifiers, point);
            break;
        case kKindInfo:
            balloonEvent(point, (modifiers & kModExtend) ? 2 : 1);
            ToolTrack.state = kTrackStateInfo;
            break;
        case kKindText:
            textClick(point, (modifiers & kModOpen) ? 1 : 0);
            break;
        case kKindMarker:
            // The hover arms the marker's callback at the point; an armed callback then takes
            // the press as its code 2 (dispatched by the tracking itself: no lost release).
            TrackHoverStep(modifiers);
            if (ToolTrack.state == kTrackStateArmed) {
                // The state is armed by now, so this second entry returns before it reaches
                // dispatchPress and cannot recurse further.
                TrackMouseDownDispatched(modifiers, point);
                return;
            }
            break;
        case kKindNone:
            break;
    }
    ViewPaintRefresh(0);
}

}  // namespace

// The press after step 1; the tracking's own re-dispatches enter here, so a press it dispatches
// is never mistaken for one whose release was lost.
void TrackMouseDownDispatched(int modifiers, Point16 point) {
    // Set before the checks below, so that a press refused for lack of memory still gets its
    // release and hovering resumes afterwards.
    ToolTrack.pressActive = 1;
    memoRefill(nullptr, nullptr, 0);
    if (KernelReserveRestore()) {
        alert(kResultNoMemory);
        return;
    }
    // Shifting the code here is what lets refuse see two refusals in a row: any press in between
    // that is not refused leaves 0.
    ToolTrack.previousRefusal = ToolTrack.refusal;
    ToolTrack.refusal = 0;
    setPoint(point);
    if (modifiers & kModAlt) {
        ToolTrack.pressPoint = point;
        // Scrolling can interrupt another state, such as a construction gesture or an armed
        // callback. That state is put back on the release, so the gesture goes on after the view
        // has moved.
        ToolTrack.savedState = ToolTrack.state;
        ToolTrack.state = kTrackStateScroll;
        KernelCursorCode = 14;
        StatusSetToolPrompt(14);
        return;
    }
    if (modifiers & kModRight) {
        rightPress(modifiers, point);
        return;
    }
    if (ToolTrack.state == kTrackStateArmed) {
        int cursor = 0;
        // A callback that answers 0 declines the press. It is forgotten, and the press is not
        // offered to the current tool.
        if (callCallback(2, modifiers, point, &cursor)) {
            KernelCursorCode = cursor;
            ToolTrack.state = kTrackStateCallback;
        } else {
            ToolTrack.state = kTrackStateIdle;
            ToolTrack.callback = nullptr;
        }
        setPointNone();
        return;
    }
    if (CurrentSketch->textEditor) {
        editorClick(point, modifiers);
        return;
    }
    dispatchPress(modifiers, point);
}

namespace {

// A press whose handling ran a modal loop (a dialog, a message, a menu) lost its release to that
// loop's window: once the button is up, the press ends here as its release would have ended it,
// so hover and the status line follow the pointer again.
void endPressAfterModal(uint32_t holdsBefore, int modifiers, Point16 point) {
    if (ModalHoldCount == holdsBefore || !ToolTrack.pressActive || MouseStillDown()) return;
    // The second-press, open and right-button bits belong to the press. Left in, the right-button
    // bit would make the hover step after the release show the context menu's cursor.
    TrackMouseUp(modifiers & ~(kModOpen | kModSecondPress | kModRight), point);
}

}  // namespace

void TrackMouseDown(int modifiers, Point16 point) {
    if (!CurrentSketch) return;
    // A press still open here has lost its release, so it is finished at the new point first;
    // otherwise its state, perhaps a drag, would run on into the new press.
    if (ToolTrack.pressActive) TrackMouseUp(modifiers, point);
    // Read before the dispatch, so that a modal loop run while the press is handled shows as a
    // changed count.
    const uint32_t holds = ModalHoldCount;
    TrackMouseDownDispatched(modifiers, point);
    endPressAfterModal(holds, modifiers, point);
}

void TrackMouseMove(int modifiers, Point16 point) {
    if (!CurrentSketch) return;
    const uint32_t motion = CurrentSketch->motionSteps;
    // The point is in sketch coordinates: after a scroll the same point is another place on the
    // screen, so the window's top-left is compared too (hand scrolling keeps the sketch point
    // under the pointer, and would otherwise see every move after the first dropped).
    const Point16 topLeft = {CurrentSketch->window.left, CurrentSketch->window.top};
    // A drag's own steps count as motion steps, and the drag steps by itself when a motion moves
    // what it hangs on: for it the same point is no new position.
    const bool sameMotion =
        motion == ToolTrack.lastMotionCount || ToolTrack.state == kTrackStateDrag;
    // A point reset to none (a command, an armed callback, a tool change) makes the next move
    // new even at the same place: what lies under the pointer may have changed.
    const bool pointKnown = ToolTrack.point[0] != kTrackPointNone;
    // So does a modal loop run since (a dialog or a message closed over the resting pointer).
    const bool modalRan = ModalHoldCount != ToolTrack.lastModalHolds;
    ToolTrack.lastModalHolds = ModalHoldCount;
    if (pointKnown && !modalRan && modifiers == ToolTrack.lastModifiers &&
        point.x == ToolTrack.lastMovePoint.x && point.y == ToolTrack.lastMovePoint.y &&
        sameMotion && ToolCurrentId == ToolTrack.lastTool && topLeft.x == ToolTrack.lastTopLeft.x &&
        topLeft.y == ToolTrack.lastTopLeft.y)
        return;
    ToolTrack.lastTopLeft = topLeft;
    ToolTrack.lastModifiers = modifiers;
    ToolTrack.lastMovePoint = point;
    ToolTrack.lastMotionCount = motion;
    ToolTrack.lastTool = ToolCurrentId;
    setPoint(point);
    const uint32_t s = ToolTrack.state;
    if (s == kTrackStateIdle || s == kTrackStateArmed) {
        // In these states an active press has nothing to track, for example after a refusal, so
        // its moves are ignored and hovering resumes with the release.
        if (!ToolTrack.pressActive) TrackHoverStep(modifiers);
    } else {
        TrackMoveStep(modifiers, point);
    }
}

void TrackMoveStep(int modifiers, Point16 point) {
    switch (ToolTrack.state) {
        case kTrackStatePress: {
            ClockStamp deadline = ToolTrack.deadline;
            if (!beyondThreshold(point, ToolTrack.pressPoint) && !ClockReached(deadline)) return;
            beginDrag(modifiers, point);
            return;
        }
        case kTrackStateDrag: {
            const int16_t p[2] = {point.x, point.y};
            DragMoveToPoint(p, modifiers & kModAngleSnap);
            return;
        }
        case kTrackStateLabel:
            LabelDragMove(point);
            return;
        case kTrackStateScroll:
            scrollStep(point);
            return;
        case kTrackStateCallback:
            // By answering 0 the callback ends the tracking itself. It is not told again, and the
            // release then finds an idle state.
            if (!callCallback(3, modifiers, point, nullptr)) {
                ToolTrack.state = kTrackStateIdle;
                ToolTrack.callback = nullptr;
            }
            return;
        case kTrackStateGesture:
            toolMove(modifiers, point);
            return;
        case kTrackStateTextPress:
            if (!beyondThreshold(point, ToolTrack.pressPoint) && !ClockReached(ToolTrack.deadline))
                return;
            // This move merely opens the box with an empty rectangle; the band takes its size from
            // the next move. The rectangle is emptied before the overlay is pushed because the
            // overlay draws from it.
            ToolTrack.state = kTrackStateTextBox;
            Rect16SetEmpty(&ToolTrack.rect);
            OverlayPush(&ToolTrack.overlay, textBoxOverlay);
            return;
        case kTrackStateTextBox:
        case kTrackStateMarquee:
            bandStep(point);
            return;
        case kTrackStateButton:
            if (GObj* button = live(ToolTrack.owner)) {
                // The face is released when the pointer leaves the button and pressed again when
                // it returns. BtnSetPressed is called only when the answer changes.
                const int on = BtnPressTest(button, point) ? 1 : 0;
                if (on != ((button->flags & kGObjFlagPressed) ? 1 : 0)) BtnSetPressed(button, on);
            }
            return;
        case kTrackStateInfo:
            balloonEvent(point, 3);
            return;
        case kTrackStateDomain:
            PlotDragDomainMove(point);
            return;
        default:
            return;
    }
}

void TrackMouseUp(int modifiers, Point16 point) {
    // A press that ended in a dialog or was closed early has already cleared the flag, so a late
    // release changes nothing.
    if (!ToolTrack.pressActive) return;
    ToolTrack.pressActive = 0;
    if (!CurrentSketch) return;
    setPoint(point);
    TrackRelease(modifiers, point, 1);
    ToolTrack.unselectedByDoubleClick = 0;
    ViewPaintRefresh(0);
    TrackHoverStep(modifiers);
}

void TrackRelease(int modifiers, Point16 point, int real) {
    const uint32_t state = ToolTrack.state;
    // The state is idle before any case runs, so code called from here sees no tracking in
    // progress. The cases that still need the old state put it back. A zero real means an abort,
    // whose point is no place in the sketch.
    ToolTrack.state = kTrackStateIdle;
    switch (state) {
        case kTrackStateIdle:
            ToolTrack.gestureJustEnded = 0;
            break;
        case kTrackStatePress: {
            GObj* under = live(ToolTrack.selectedUnder);
            GObj* pressed = live(ToolTrack.pressed);
            if (!real || !under) break;
            // A pressed object undone during the press takes no part: the click changes nothing.
            if (!pressed) break;
            // With the pressed object lying over a different selected one, a plain click selects
            // the upper and deselects the lower, while an extending click keeps both. If they are
            // the same object, the click deselects it.
            if (!ToolTrack.unselectedByDoubleClick && pressed != under) {
                if (!GObjIsSelected(pressed)) SelAddObject(pressed);
                if (ToolTrack.extend) break;
            }
            if (GObjIsSelected(under)) SelRemoveBySearch(under);
            break;
        }
        case kTrackStateDrag:
            // An aborted drag still ends through DragEnd, but at the position of its last move.
            if (real) {
                const int16_t p[2] = {point.x, point.y};
                DragMoveToPoint(p, modifiers & kModAngleSnap);
            }
            DragEnd();
            break;
        case kTrackStateLabel:
            LabelDragEnd(point, real);
            break;
        case kTrackStateScroll: {
            // An abort's point lies far outside the window: its step would throw the view away.
            if (real) scrollStep(point);
            const uint32_t restored = ToolTrack.savedState;
            ToolTrack.state = restored;
            // The hover step runs in the restored state, so a resumed gesture follows the pointer
            // at once. The point is reset afterwards, so that the next move counts as new even at
            // the same place.
            if (real) {
                StatusTextClear();
                TrackHoverStep(modifiers);
                setPointNone();
            } else if (restored == kTrackStateGesture) {
                // An abort ends the interrupted construction gesture, as it ends one in state 7.
                ActivityEnd(kActivityToolGesture);
                ToolTrack.state = kTrackStateIdle;
            } else {
                // Another interrupted state is aborted by its own case; an armed callback, for
                // instance, is told that it ends. The idle state is then set whatever that case
                // left behind.
                TrackRelease(modifiers, point, 0);
                ToolTrack.state = kTrackStateIdle;
            }
            return;
        }
        case kTrackStateArmed:
            ToolTrack.state = state;
            cancelArmed(modifiers);
            break;
        case kTrackStateCallback:
            // A real release reaches the callback as code 4. An abort goes through cancelArmed,
            // which sends code 0 and resets cursor and point.
            if (real) {
                callCallback(4, modifiers, point, nullptr);
                ToolTrack.callback = nullptr;
            } else {
                ToolTrack.state = state;
                cancelArmed(modifiers);
            }
            break;
        case kTrackStateGesture:
            ToolTrack.state = state;
            // The release counts as a click too, so an object can be made by pressing at one place
            // and letting go at another. Tools 9 to 11 place points on presses alone.
            if (ToolCurrentId < 9 || ToolCurrentId > 11) toolClick(modifiers, point);
            ToolTrack.gestureJustEnded = 0;
            return;
        case kTrackStateTextBox: {
            // Copied first because bandRemove empties the record's rectangle.
            const Rect16 band = ToolTrack.rect;
            bandRemove();
            if (real && !Rect16IsEmpty(&band)) {
                // The frame's share is taken off the band: 100 wide gives 89, while 20 gives 9,
                // which is below 10 and is passed on as 0.
                int width = band.right - band.left - 11;
                if (width < 10) width = 0;
                CaptionNewAtPoint(band.left + DrawMetrics.textMarginX - 3,
                                  band.top + DrawMetrics.textMarginY - 1, width,
                                  band.bottom - band.top - 6);
            }
            break;
        }
        case kTrackStateButton:
            if (GObj* button = live(ToolTrack.owner)) {
                // If the pointer had left the button, the flag is already off and nothing happens.
                // An abort pushes the face back out without running the button.
                if (button->flags & kGObjFlagPressed) {
                    if (real)
                        BtnPress(button);
                    else
                        BtnSetPressed(button, 0);
                }
            }
            break;
        case kTrackStateInfo:
            // An abort's point lies far outside: nothing there acts, the hot element is cleared.
            balloonEvent(point, 4);
            break;
        case kTrackStateDomain:
            PlotDragDomainEnd(real);
            break;
        case kTrackStateMarquee:
            // The selection was kept up to date by every step, so nothing is left to apply. The
            // overlay and the kept list go, and the objects taken last stay selected, after an
            // abort too.
            bandRemove();
            ArenaFree(&ToolTrack.kept);
            break;
        default:
            break;
    }
}

void TrackDoubleClick(int modifiers, Point16 point) {
    if (!CurrentSketch) return;
    const uint32_t holds = ModalHoldCount;
    ToolTrack.refusal = 0;
    ToolTrack.pressActive = 1;
    const int tool = ToolCurrentId;
    bool dispatch = true;
    // If the first press was in another sketch or under another tool, the two do not make a pair,
    // and this one is dispatched as a press.
    if (ToolTrack.pressSketch == CurrentSketch && ToolTrack.pressTool == tool) {
        dispatch = false;
        GObj* memo = live(ToolTrack.memoObject);
        bool stillHit = false;
        // The remembered object must still be under the pointer. For a body hit the structure
        // counter must also be unchanged, so an object made or removed between the clicks cancels
        // the pair.
        if (ToolTrack.memoLabel) {
            stillHit = memo && TrackLabelAt(point) == memo;
        } else if (memo && CurrentSketch->structureCounter == ToolTrack.pressChange &&
                   GObjIsShownAndDefined(memo) && !memo->preview) {
            ObjHitTestFn hit = GObjClassRows[memo->objClass].hitTest;
            stillHit = ObjClassBoxHitTest(point, memo) && hit && hit(point, memo);
        }
        if (kindOf(tool) == kKindText) {
            textClick(point, 1);
        } else if (stillHit && ((isArrow(tool) && ToolTrack.state == kTrackStateIdle) ||
                                (tool == kToolPoint && memo->objClass == kClassPoint))) {
            if (ToolTrack.memoLabel) {
                textClick(point, 1);
            } else {
                switch (memo->objClass) {
                    case kClassPoint:
                    case kClassStraight:
                    case kClassAxis:
                        unselectPressed();
                        // Points go to slot 0, straight objects and axes to slot 1. The press is
                        // then dispatched as well, so that a drag can follow the marking without
                        // another click.
                        MarkSetSlot(memo->objClass == kClassPoint ? 0 : 1, memo, nullptr, 1);
                        dispatch = true;
                        break;
                    case kClassCalc:
                        unselectPressed();
                        // CalcCmdNewCalculation is given no object, so the calculation is made the
                        // sole selection before the command runs.
                        if (CurrentSketch->selection != memo) {
                            SelClearSelection();
                            SelAddObject(memo);
                        }
                        if (CalcIsParameter(memo))
                            CalcEditValueDialog(memo);
                        else
                            CalcCmdNewCalculation(
                                kCalcCmdEdit |
                                (memo->genus == kGenusFunction ? kCalcCmdFunction : 0));
                        break;
                    case kClassText:
                        if (memo->genus != kGenusComputedText && memo->constraint != kRowMergedText)
                            TxtBeginEdit(memo, 0, 0, 0);
                        break;
                    case kClassTable:
                        unselectPressed();
                        // On a value table a plain double click adds an entry and an extending one
                        // removes the last row. Other tables, or a removal that reports 0, give a
                        // beep.
                        if (memo->constraint == kRowValueTable && !(modifiers & kModExtend))
                            TableAddEntry(memo);
                        else if (memo->constraint != kRowValueTable || !TableRemoveLastRow(memo))
                            MessageBeep(0xFFFFFFFF);
                        dispatch = true;
                        break;
                    default:
                        break;
                }
            }
        } else if (ToolTrack.state == kTrackStateGesture && ToolUseDoubleClick(point)) {
        } else if (isArrow(tool) && KernelPrefs.doubleClickDeselects) {
            // This is the other half of arrowPress keeping the selection on empty space under this
            // preference: the double click is what clears it.
            SelClearSelection();
        } else if (kindOf(tool) == kKindConstruct && tool != kToolCustomInUse) {
            // The second press of a quick pair places nothing. The mark keeps toolMove from
            // beginning a gesture while the button is still down.
            ToolTrack.gestureJustEnded = 1;
        } else {
            dispatch = true;
        }
    }
    if (dispatch) {
        // A press the tracking dispatches itself: the release of the first press has come.
        TrackMouseDownDispatched((modifiers & ~kModOpen) | kModSecondPress, point);
    }
    // The remembered object is dropped, so a third quick click cannot repeat the action on it.
    memoRefill(nullptr, nullptr, 0);
    endPressAfterModal(holds, modifiers, point);
}

void TrackHoverStep(int modifiers) {
    if (!CurrentSketch) return;
    const Point16 point = recordPoint();
    // A point reset to none means there is no known pointer position, so the cursor and the status
    // stay until the next move supplies one.
    if (point.x == kTrackPointNone && point.y == kTrackPointNone) return;
    if (modifiers & kModRight) {
        uint8_t part = 0;
        GObj* obj = hitTest(point, kHitModeAny, &part, nullptr, nullptr);
        // A label or an axis scale counts as no object here, in keeping with rightPress, which
        // opens the menu without one in that case.
        const bool nothing = !obj || (part & (kHitLabel | kHitAxisScale));
        if (BalloonHitTest(point, nullptr))
            KernelCursorCode = 21;
        else
            KernelCursorCode = nothing && (!SelCount() || !(modifiers & kModExtend)) ? 4 : 5;
        StatusSetToolPrompt(KernelCursorCode);
        if (ToolTrack.state == kTrackStateArmed) cancelArmed(modifiers);
        return;
    }
    if (modifiers & kModAlt) {
        KernelCursorCode = 13;
        StatusSetToolPrompt(13);
        // An Alt press will scroll, so an armed callback is told it ends now and does not stay
        // armed under the scroll cursor.
        if (ToolTrack.state == kTrackStateArmed) cancelArmed(modifiers);
        return;
    }
    if (ToolTrack.state == kTrackStateArmed) {
        GObj* owner = live(ToolTrack.owner);
        struct OwnerSeen {
            GObj* owner;
            int seen;
        } seen = {owner, 0};
        // The owner filter: only the owner is accepted, after its class hit test, so the search
        // tells whether the owner is among the hits whatever lies over it.
        const HitFilter filter = {nullptr,
                                  [](GObj* obj, const TrackHitArgs*, void* user) {
                                      auto* s = static_cast<OwnerSeen*>(user);
                                      if (obj != s->owner) return 0;
                                      s->seen = 1;
                                      return 1;
                                  },
                                  &seen, 0};
        hitTest(point, kHitModeAny, nullptr, nullptr, &filter);
        if (!owner || !seen.seen) {
            // Left the owner: told once, after the record forgot it (the callback may cancel).
            TrackCallback cb = ToolTrack.callback;
            void* data = ToolTrack.callbackData;
            ToolTrack.callback = nullptr;
            ToolTrack.callbackData = nullptr;
            ToolTrack.state = kTrackStateIdle;
            setPointNone();
            // Unlike cancelArmed, this end passes on the real hover point, which was read before
            // the record was reset. The owner can be null here when the object was undone.
            Point16 at = point;
            int out = 0;
            if (cb) cb(owner, pointWords(&at), modifiers, 0, data, &out);
            return;
        }
        // A callback that answers 0 has finished by itself, so it is disarmed without a code 0.
        if (!callCallback(1, modifiers, point, nullptr)) {
            ToolTrack.state = kTrackStateIdle;
            ToolTrack.callback = nullptr;
            setPointNone();
        }
        return;
    }
    if (CurrentSketch->textEditor) {
        Rect16 frame;
        int onHandle = 0;
        const bool inFrame = TxtHitTestFrame(point, &onHandle) ||
                             (MfsEditorFrameBox(CurrentSketch->textEditor, &frame) &&
                              Rect16ContainsPoint(&frame, point));
        if (inFrame && onHandle) {
            // The width handle: dragging it sets the text's margins.
            KernelCursorCode = 0;
            StatusSetToolPrompt(57);
        } else if (inFrame) {
            KernelCursorCode = 12;
            StatusTextClear();
        } else if (textObjectAt(point, modifiers)) {
            KernelCursorCode = 29;
            StatusSetToolPrompt(29);
        } else {
            // A press here would end the edit, as editorClick does outside the frame when no
            // referable object is hit.
            KernelCursorCode = 0;
            StatusSetToolPrompt(28);
        }
        return;
    }
    const int tool = ToolCurrentId;
    switch (kindOf(tool)) {
        case kKindArrow: {
            uint8_t part = 0;
            GObj* under = nullptr;
            GObj* obj = hitTest(point, kHitModeArrow, &part, &under, nullptr);
            if (!obj) {
                KernelCursorCode = 0;
                StatusSelectionSet();
                return;
            }
            // The domain end is answered before the class's trackHandle gets its chance, so an
            // object with both shows the drag cursor and arms nothing.
            if (part & kHitDomainEnd) {
                KernelCursorCode = 2;
                StatusSetToolPrompt(2);
                return;
            }
            if (GObjClassRows[obj->objClass].trackHandle &&
                TrackArmCallback(TrackClassHandleInstaller, modifiers, obj))
                return;
            if (part & kHitButtonFace) {
                KernelCursorCode = 3;
                // A running button is stopped by its press: it says so.
                StatusSetToolPrompt(obj->objClass == kClassButton && BtnOf(obj)->running > 0 ? 40
                                                                                             : 3);
            } else if (part & kHitLabel) {
                KernelCursorCode = 11;
                StatusSetToolPrompt(11);
            } else if (part & kHitAxisScale) {
                if (AxisHasAdjustableSystem(obj)) {
                    KernelCursorCode =
                        reinterpret_cast<const AxisObject*>(obj)->horizontal ? 32 : 33;
                    StatusSetToolPrompt(56);
                } else {
                    KernelCursorCode = 0;
                    StatusSelectionSet();
                }
            } else {
                KernelCursorCode = 1;
                TrackArrowStatusSet((part & kHitIntersection) ? 1 : 0,
                                    under && under != obj ? 1 : 0, obj);
            }
            return;
        }
        case kKindConstruct:
            // The custom tool with no document has nothing to apply, so hovering begins no
            // gesture.
            if (tool != kToolCustomInUse || ToolCustomDoc) toolMove(modifiers, point);
            return;
        case kKindInfo:
            balloonEvent(point, 0);
            StatusSetToolPrompt(KernelCursorCode);
            return;
        case kKindText: {
            if (TrackLabelAt(point)) {
                KernelCursorCode = 11;
                StatusSetToolPrompt(11);
                return;
            }
            uint8_t part = 0;
            GObj* obj = hitTest(point, kHitModeAny, &part, nullptr, nullptr);
            const int group = obj ? GObjClassRows[obj->objClass].textGroup : kTextGroupNone;
            // These defaults stand for empty space, labels, axis scales, tables and classes
            // without a text group.
            int cursor = 9, prompt = 9;
            if (!obj || (part & (kHitLabel | kHitAxisScale)) || group == kTextGroupTable ||
                group == kTextGroupNone) {
            } else if (group == kTextGroupLabel || group == kTextGroupAxis) {
                cursor = prompt = 10;
            } else if (group == kTextGroupCaption) {
                if (GObjClassRows[obj->objClass].trackHandle &&
                    TrackArmCallback(TrackClassHandleInstaller, modifiers, obj))
                    return;
                // textClick refuses to edit these two sorts of text, so they keep the plain cursor
                // and get a different prompt from editable captions.
                const bool fixed =
                    obj->genus == kGenusComputedText || obj->constraint == kRowMergedText;
                cursor = fixed ? 9 : 12;
                prompt = fixed ? 30 : 27;
            } else if (group == kTextGroupButton) {
                cursor = 12;
                prompt = 27;
            } else if (group == kTextGroupValue) {
                // This matches the double click in textClick, which opens the properties only for
                // a measurement or a function and shows an alert for other values.
                const bool editable =
                    obj->genus == kGenusMeasurement || obj->genus == kGenusFunction;
                cursor = editable ? 12 : 9;
                prompt = editable ? 27 : 30;
            }
            KernelCursorCode = cursor;
            StatusSetToolPrompt(prompt);
            return;
        }
        case kKindMarker:
            TrackArmCallback(MarkToolBegin, modifiers, nullptr);
            return;
        case kKindNone:
            return;
    }
}

// Offers the point to the class's own handle callback as a hover, code 1, and installs that
// callback only if it accepts. The outputs are written on success alone. The user data is null, so
// a class handle must find its state elsewhere.
int TrackClassHandleInstaller(GObj* owner, const int16_t* point, int modifiers, void** user,
                              int* cursor, TrackCallback* callback) {
    if (!owner) return 0;
    TrackCallback cb = GObjClassRows[owner->objClass].trackHandle;
    if (!cb) return 0;
    int out = 0;
    if (!cb(owner, point, modifiers, 1, nullptr, &out)) return 0;
    *user = nullptr;
    *cursor = out;
    *callback = cb;
    return 1;
}

void TrackAbortBody() {
    // Callback and gesture states have their own way of ending, and the default releases the rest
    // with real = 0. Drop hover is left running; TrackDropHoverEnd ends it.
    switch (ToolTrack.state) {
        case kTrackStateArmed:
        case kTrackStateCallback:
            TrackCancelCallbackBody(nullptr);
            break;
        case kTrackStateGesture:
            ActivityEnd(kActivityToolGesture);
            break;
        case kTrackDropHover:
            break;
        default:
            TrackRelease(0, {-32700, -32700}, 0);
            break;
    }
    // A drag the arrow keys started runs outside state 2; it must not outlive its sketch.
    if (DragActiveHere()) DragEnd();
    ToolTrack.pressActive = 0;
}

void TrackCancelCallbackBody(TrackCallback callback) {
    if (ToolTrack.state != kTrackStateArmed && ToolTrack.state != kTrackStateCallback) return;
    // A caller that names its callback can cancel no one else's; null cancels whichever is
    // installed.
    if (callback && callback != ToolTrack.callback) return;
    cancelArmed(0);
}

void TrackSetState(uint32_t state) {
    // Only an armed callback is ended here. A caller replacing a drag, a band or a gesture must
    // have ended it already.
    if (ToolTrack.state == kTrackStateArmed) cancelArmed(0);
    ToolTrack.state = state;
}

uint32_t TrackGetState(int* pressActive, int endArmed) {
    // Cancelling comes before the state is read, so with endArmed the caller is told idle and not
    // armed.
    if (endArmed && ToolTrack.state == kTrackStateArmed) cancelArmed(0);
    if (pressActive) *pressActive = ToolTrack.pressActive;
    return ToolTrack.state;
}

int TrackArmCallback(TrackInstaller installer, int modifiers, GObj* owner) {
    if (!installer) return 0;
    Point16 p = recordPoint();
    void* user = nullptr;
    int cursor = 0;
    TrackCallback cb = nullptr;
    // The installer must both agree and supply a callback. Otherwise the record is left unchanged,
    // and the caller carries on with its ordinary cursor and prompt.
    if (!installer(owner, pointWords(&p), modifiers, &user, &cursor, &cb) || !cb) return 0;
    ToolTrack.callback = cb;
    ToolTrack.callbackData = user;
    ToolTrack.owner = ObjRefOf(owner);
    KernelCursorCode = cursor;
    ToolTrack.state = kTrackStateArmed;
    setPointNone();
    return 1;
}

int TrackResetPoint() {
    setPointNone();
    return kTrackPointNone;
}

GObj* TrackOwner() {
    return live(ToolTrack.owner);
}

// --- Drop hover ---

int TrackDropHoverBegin(SketchRecord* sketch) {
    // A gesture runs in the front sketch, which need not be the current one. It is made current
    // for the ending and the earlier sketch is put back afterwards.
    if (FrontSketch && (ActivityWord & kActivityToolGesture)) {
        SketchRecord* previous;
        SketchSetCurrent(FrontSketch, &previous);
        ToolUseEnd(1, 1, 0);
        SketchSetCurrent(previous, nullptr);
    }
    if (ToolTrack.state == kTrackStateArmed)
        cancelArmed(0);
    else if (ToolTrack.state == kTrackDropHover)
        TrackDropHoverEnd();
    // A press, drag or other state in progress refuses the hover, since both would use the same
    // state word.
    if (ToolTrack.state != kTrackStateIdle) return 0;
    ToolTrack.state = kTrackDropHover;
    ToolTrack.dropSketch = sketch;
    ToolTrack.dropTarget = 0;
    ToolTrack.dropHighlighted = 0;
    return 1;
}

void TrackDropHoverHighlight(GObj* obj) {
    // The previous target loses its flag before the reference is overwritten, so at most one
    // object is highlighted by the hover. Passing null just clears it.
    if (GObj* previous = live(ToolTrack.dropTarget)) {
        previous->flags &= ~kGObjFlagHighlighted;
        SketchInvalidateObject(previous);
    }
    ToolTrack.dropTarget = ObjRefOf(obj);
    if (obj) {
        obj->flags |= kGObjFlagHighlighted;
        SketchInvalidateObject(obj);
    }
    if (CurrentSketch) SketchStartActivityTick(CurrentSketch);
}

int TrackDropHoverAt(Point16 point, int wantHighlight, GObj** obj) {
    if (obj) *obj = nullptr;
    if (ToolTrack.state != kTrackDropHover) return 0;
    ToolTrack.dropPoint = point;
    ToolTrack.dropWant = wantHighlight;
    ToolTrack.dropHighlighted = 0;
    SketchRecord* sketch = ToolTrack.dropSketch;
    // If another page has come to the front during the hover, the old page's highlight is removed
    // first and the hover then follows the front page.
    if (sketch && sketch->doc && sketch->doc->frontPage != sketch) {
        if (live(ToolTrack.dropTarget)) TrackDropHoverHighlight(nullptr);
        ToolTrack.dropSketch = sketch = sketch->doc->frontPage;
    }
    if (!sketch || !Rect16ContainsPoint(&sketch->window, point)) return 0;
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    GObj* target = nullptr;
    if (wantHighlight) {
        GObj* hit = nullptr;
        // A picture under the point settles the target by itself. Only when there is none are
        // points looked for, and the filter keeps every other genus out.
        if (!PicFindUnderPoint(&point, &hit, &target)) {
            const HitFilter points = {nullptr, nullptr, nullptr, kGenusPoint};
            target = hitTest(point, kHitModeAny, nullptr, nullptr, &points);
        }
    }
    // The flag and the repainting are touched only when the target changes; an unchanged target
    // just keeps the activity tick going.
    if (target != live(ToolTrack.dropTarget)) {
        TrackDropHoverHighlight(target);
    } else if (target) {
        SketchStartActivityTick(sketch);
    }
    ToolTrack.dropHighlighted = target ? 1 : 0;
    SketchSetCurrent(previous, nullptr);
    if (obj) *obj = target;
    return 1;
}

int TrackDropHoverRefreshBody() {
    if (ToolTrack.state != kTrackDropHover) return 0;
    GObj* unused = nullptr;
    // Repeats the last hover with the remembered point and wish, so the target is found afresh
    // although the pointer has not moved.
    TrackDropHoverAt(ToolTrack.dropPoint, ToolTrack.dropWant, &unused);
    return ToolTrack.dropHighlighted;
}

void TrackDropHoverEnd() {
    if (live(ToolTrack.dropTarget)) TrackDropHoverHighlight(nullptr);
    ToolTrack.dropTarget = 0;
    ToolTrack.dropHighlighted = 0;
    ToolTrack.dropSketch = nullptr;
    ToolTrack.state = kTrackStateIdle;
    ToolTrack.owner = 0;
    KernelCursorCode = 0;
}

bool MouseStillDown() {
    return UiPrimaryButtonDown() != 0;
}

void ToolLayerTestReset() {
    // An armed callback is told it ends, so that what it holds (a marker preview) is freed.
    TrackCancelCallbackBody(nullptr);
    // The overlay, the kept list and a running gesture are ended while the record still refers to
    // them; once it is overwritten below, nothing could find them again.
    if (ActivityWord & kActivityToolGesture) ToolUseEnd(1, 0, 0);
    OverlayRemove(&ToolTrack.overlay);
    if (ToolTrack.kept && CurrentSketch) ArenaFree(&ToolTrack.kept);
    // The flag lives on the object and not in the record, so it would outlast the reset unless it
    // is cleared here.
    if (live(ToolTrack.dropTarget))
        ObjRefDeref(ToolTrack.dropTarget)->flags &= ~kGObjFlagHighlighted;
    ToolTrack = initialRecord();
    TrackLastToolPoint = {kTrackPointNone, kTrackPointNone};
    if (DragActiveHere()) DragEnd();
    HoverTestReset();
    StatusTextReset();
    ActivityWord = 0;
    KernelCursorCode = 0;
    ToolCurrentId = 0;
}
