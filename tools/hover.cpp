// Hover highlighting; see hover.h.
#include "tools/hover.h"

#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "geometry/xform.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/caption.h"
#include "text/textsvc.h"
#include "tools/hittest.h"

namespace {

constexpr int kLabelLevelShowable = 3;  // labels of this level and above are shown while lit

// The single highlight.
struct SingleHighlight {
    ObjRef obj;      // the highlighted object, or none
    int32_t hidden;  // its hidden value before
    int32_t shown;   // this service showed the hidden object
    int32_t setBit;  // this service set its highlight bit
    int32_t label;   // this service showed its label
};
SingleHighlight single = {};
// The object the single highlight left while a preview ran, with what it had been given: nothing
// is released during a preview, so it is given back when the preview ends (or at the first
// change after it). Only an object lit outside a preview has anything to give back, so one
// record is enough.
SingleHighlight kept = {};

struct HoverRecord {
    HoverAcceptFn acceptFn;
    HoverPickFn pickFn;
    HoverChangeFn changeFn;
    HoverPickFn emptyPickFn;
    void* user;
    ObjRef hovered;          // the hovered object, or none
    ObjRef row;              // the caption whose row is hovered, or none
    int32_t rowIndex;        // the hovered row
    ObjRef highlightedByUs;  // the object whose highlight bit this service set
    ObjRef lastRejected;     // the last candidate acceptFn refused during a search
    int32_t mode;            // the caller's mode
    int32_t rowMode;         // the rows of dynamic text captions are candidates
    ObjRef rowHit;           // the row object of the last row test
    int32_t rowHitIndex;     // its row
};
HoverRecord hover = {};

GObj* live(ObjRef ref) {
    return ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
}

bool separateLabel(GObj* obj) {
    ObjPredicateFn has = GObjClassRows[obj->objClass].hasLabel;
    return has && has(obj);
}

// Undoes what the single highlight did to obj, as the record says.
void releaseSingle(GObj* obj, const SingleHighlight& record) {
    // The lit extent first, while it still takes in the label shown for the light.
    SketchInvalidateObject(obj);
    if (record.label) {
        obj->label.shown = 0;
        LabelInvalidate(obj);
    }
    if (record.shown) GObjSetHidden(obj, record.hidden, 0);
    if (record.setBit) obj->flags &= ~kGObjFlagHighlighted;
    SketchInvalidateObject(obj);
}

// Gives back what the kept object was given; an object that has gone is forgotten untouched.
void releaseKept() {
    if (GObj* obj = live(kept.obj)) releaseSingle(obj, kept);
    kept = {};
}

// Clears the bit this service set, and forgets the object.
void dropHighlight() {
    if (GObj* obj = live(hover.highlightedByUs)) {
        obj->flags &= ~kGObjFlagHighlighted;
        SketchInvalidateObject(obj);
    }
    hover.highlightedByUs = 0;
}

int tellChange(GObj* previous, GObj* next) {
    return hover.changeFn ? hover.changeFn(previous, next, hover.mode, hover.user) : 0;
}

int acceptable(GObj* obj) {
    return hover.acceptFn ? hover.acceptFn(obj, hover.mode, hover.user) : 1;
}

}  // namespace

GObj* HoverSetHighlight(GObj* obj) {
    GObj* previous = live(single.obj);
    if (single.obj && !previous) single = {};  // gone meanwhile: forgotten untouched
    if (previous == obj) return previous;
    const bool preview = SketchXformPreviewOn(CurrentSketch);
    if (preview) {
        // Nothing is released while the preview runs, but what the previous object was given
        // is remembered, so that its highlight does not stay for good.
        if (previous && (single.setBit || single.shown || single.label)) kept = single;
    } else {
        releaseKept();
        if (previous) releaseSingle(previous, single);
    }
    single = {};
    if (!obj) return previous;
    if (preview && live(kept.obj) == obj) {
        // Highlighted again during the preview: it keeps what it was given.
        single = kept;
        kept = {};
        return previous;
    }
    single.obj = ObjRefOf(obj);
    single.hidden = obj->hidden;
    if (preview) return previous;
    if (obj->label.level >= kLabelLevelShowable && !LabelIsShown(obj) && separateLabel(obj)) {
        obj->label.shown = 1;
        single.label = 1;
        LabelInvalidate(obj);
    }
    if (obj->hidden) {
        GObjSetHidden(obj, 0, 0);
        single.shown = 1;
    }
    if (!(obj->flags & kGObjFlagHighlighted)) {
        obj->flags |= kGObjFlagHighlighted;
        single.setBit = 1;
    }
    SketchInvalidateObject(obj);
    return previous;
}

void HoverBeginTrackingBody(HoverAcceptFn accept, HoverPickFn pick, HoverChangeFn change,
                            HoverPickFn emptyPick, void* user) {
    GObj* previous = live(hover.hovered);
    dropHighlight();
    hover = {};
    hover.acceptFn = accept;
    hover.pickFn = pick;
    hover.changeFn = change;
    hover.emptyPickFn = emptyPick;
    hover.user = user;
    if (previous) tellChange(previous, nullptr);
}

int HoverCancelTrackingBody() {
    dropHighlight();
    hover = {};
    return 0;
}

int HoverFinalCheck(GObj* obj, const TrackHitArgs* args, void*) {
    if (hover.rowMode && obj->objClass == kClassText) {
        int row = 0;
        if (CaptionRowHit(obj, args->point, &row)) {
            // The row stands for the object its reference shows.
            GObj* rowObject = nullptr;
            Rect16 rect{};
            CaptionRefRect(reinterpret_cast<TextObject*>(obj)->refs, row, obj, &rowObject, &rect);
            if (rowObject && acceptable(rowObject)) {
                hover.rowHit = ObjRefOf(obj);
                hover.rowHitIndex = row;
                return 1;
            }
        }
    }
    if (acceptable(obj)) return 1;
    if (!hover.lastRejected) hover.lastRejected = ObjRefOf(obj);
    return 0;
}

int HoverFindObject(Point16 point) {
    hover.lastRejected = 0;
    hover.rowHit = 0;
    hover.rowHitIndex = 0;
    const HitFilter filter = {nullptr, HoverFinalCheck, nullptr, 0};
    uint8_t part = 0;
    TrackHitArgs args = {point, nullptr, 1, &part};
    GObj* hit = TrackHitTest(&args, &filter);
    GObj* next = nullptr;
    GObj* row = nullptr;
    int rowIndex = 0;
    if (GObj* caption = live(hover.rowHit)) {
        next = caption;
        row = caption;
        rowIndex = hover.rowHitIndex;
    } else if (hit && !(part & (kHitLabel | kHitAxisScale))) {
        next = hit;
    }
    if (next != live(hover.hovered) || row != live(hover.row)) HoverSwitch(next, row, rowIndex);
    return live(hover.hovered) != nullptr;
}

int HoverSwitch(GObj* obj, GObj* row, int rowIndex) {
    GObj* previous = live(hover.hovered);
    dropHighlight();
    if (obj && !(obj->flags & kGObjFlagHighlighted)) {
        obj->flags |= kGObjFlagHighlighted;
        hover.highlightedByUs = ObjRefOf(obj);
        SketchInvalidateObject(obj);
    }
    hover.hovered = ObjRefOf(obj);
    hover.row = ObjRefOf(row);
    hover.rowIndex = rowIndex;
    return tellChange(previous, obj);
}

int HoverAccept(int32_t* out, Point16 point) {
    if (HoverFindObject(point)) {
        if (hover.pickFn)
            hover.pickFn(live(hover.hovered), live(hover.row), hover.mode, hover.user, out);
        return 1;
    }
    if (!hover.emptyPickFn) return 0;
    hover.emptyPickFn(live(hover.lastRejected), nullptr, hover.mode, hover.user, out);
    return 1;
}

void HoverSetMode(int mode) {
    if (mode == hover.mode) return;
    GObj* obj = live(hover.hovered);
    GObj* row = live(hover.row);
    const int rowIndex = hover.rowIndex;
    HoverEndTracking();
    hover.mode = mode;
    if (obj && acceptable(obj)) HoverSwitch(obj, row, rowIndex);
}

int HoverEndTracking() {
    GObj* previous = live(hover.hovered);
    dropHighlight();
    hover.hovered = 0;
    hover.row = 0;
    hover.rowIndex = 0;
    if (!previous) return 0;
    return tellChange(previous, nullptr);
}

void HoverEndAndRowMode() {
    HoverEndTracking();
    hover.rowMode = 1;
}

GObj* HoverHovered() {
    return live(hover.hovered);
}

void HoverPreviewEnded() {
    releaseKept();
}

void HoverTestReset() {
    single = {};
    kept = {};
    hover = {};
}
