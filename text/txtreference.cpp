// Reference clicks during a text edit: a press on an object the edit may reference highlights it
// (or begins an angle-mark preview), its release puts the reference in at the caret, and a
// rectangle flies from the object to the caret. See txtedit.h.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "draw/marquee.h"
#include "draw/plainport.h"
#include "geometry/genus.h"
#include "geometry/marker.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "text/caption.h"
#include "text/mfseditor.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/txtedit.h"
#include "text/txteditstate.h"
#include "tools/hittest.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

using txtedit::edit;
using txtedit::endReferencePress;
using txtedit::inflated;

// A reference press ends: its preview goes, the object it highlighted loses the highlight.
void txtedit::endReferencePress() {
    MarkPreview* preview = edit.preview;
    edit.preview = nullptr;
    MarkPreviewFree(preview);
    if (GObj* obj = ObjRefIsLive(edit.pressed) ? ObjRefDeref(edit.pressed) : nullptr) {
        obj->flags &= uint8_t(~kGObjFlagHighlighted);
        SketchInvalidateObject(obj);
    }
    edit.pressed = ObjRef{};
}

namespace {

constexpr int kFlightStepMs = 50;
constexpr int kCursorReference = 29;

// The flying rectangle from a referenced object to the caret: an overlay that draws it and a
// timed task that moves it; the record frees itself after the last step.
struct Flight {
    Overlay overlay;  // first: the overlay callback is handed this field
    IdleTask task;
    Rect16 from;
    Rect16 to;
    int index;    // steps taken, from -1; the fraction flown is index / span
    double span;  // steps of the whole flight: 20 per second of its duration
    void* block;
    Flight* nextFlight;  // the flights still running, newest first
};
int flightsLive = 0;
Flight* flights = nullptr;

Rect16 flightRect(const Flight* f) {
    const auto lerp = [f](int a, int b) {
        return MfsClamp16(int(std::floor(a + (b - a) * (f->index / f->span) + 0.5)));
    };
    return Rect16{lerp(f->from.left, f->to.left), lerp(f->from.top, f->to.top),
                  lerp(f->from.right, f->to.right), lerp(f->from.bottom, f->to.bottom)};
}

bool flightShown(const Flight* f) {
    return f->index > 0 && f->index <= f->span + 1e-9;
}

// The drawn area of the rectangle: inflated by 5, and a pixel more for the marquee's edges.
void invalidateFlight(const Flight* f) {
    if (!flightShown(f)) return;
    Rect16 r = flightRect(f);
    Rect16InsetSaturated(&r, -6, -6);
    SketchUnionUpdateRect(&r);
}

void flightDraw(Overlay* overlay, const Rect16*, DrawPort* port) {
    const auto* f = reinterpret_cast<const Flight*>(overlay);
    if (!flightShown(f) || !port) return;
    Rect16 r = flightRect(f);
    Rect16InsetSaturated(&r, -5, -5);
    MarqueeDrawTranslucent(&r, port, 0);
}

void flightFree(Flight* f) {
    for (Flight** link = &flights; *link; link = &(*link)->nextFlight) {
        if (*link == f) {
            *link = f->nextFlight;
            break;
        }
    }
    IdleTaskRemove(&f->task);
    OverlayRemove(&f->overlay);
    void* block = f->block;
    f->~Flight();
    KernelFree(block);
    --flightsLive;
}

int flightStep(IdleTask* task, int phase) {
    auto* f = reinterpret_cast<Flight*>(reinterpret_cast<char*>(task) - offsetof(Flight, task));
    invalidateFlight(f);
    ++f->index;
    invalidateFlight(f);
    if (phase == 1 || f->index > f->span + 1e-9) {
        flightFree(f);
        return 0;
    }
    return 1;
}

Point16 centreOf(const Rect16& r) {
    return Point16{int16_t((r.left + r.right) / 2), int16_t((r.top + r.bottom) / 2)};
}

// The rectangle's flight from a referenced object (its box for a text or a measurement, else a
// 4 x 4 box around start) to the caret line inflated by 10, or to the frame around a selection.
void flightStart(GObj* obj, Point16 start) {
    MfsEditor* e = edit.editor;
    if (!e) return;
    Rect16 from{}, to{};
    if (GenusIsA(obj->genus, kGenusText) || GenusIsA(obj->genus, kGenusMeasurement))
        from = obj->bounds;
    else
        from = Rect16{int16_t(start.x - 2), int16_t(start.y - 2), int16_t(start.x + 2),
                      int16_t(start.y + 2)};
    if (e->selStart == e->selEnd) {
        to = MfsEditorCaretRect(e);
        Rect16InsetSaturated(&to, -10, -10);
    } else {
        to = inflated(e->frame);
    }
    TxtFlyRect(&from, &to);
}

// The point still hits the object (its class's test, or its label).
bool stillHits(GObj* obj, Point16 point) {
    HitFilter only{};
    only.accept = [](GObj* candidate, TrackHitArgs*, void* user) {
        return candidate == static_cast<GObj*>(user) ? 1 : 0;
    };
    only.userData = obj;
    uint8_t part = 0;
    TrackHitArgs args = {point, nullptr, 1, &part};
    return TrackHitTest(&args, &only) == obj || TrackLabelAt(point) == obj;
}

void setPressed(GObj* obj, bool on) {
    const uint8_t before = obj->flags;
    if (on)
        obj->flags |= kGObjFlagHighlighted;
    else
        obj->flags &= uint8_t(~kGObjFlagHighlighted);
    if (obj->flags != before) SketchInvalidateObject(obj);
}

}  // namespace

void TxtFlyRect(const Rect16* from, const Rect16* to) {
    if (!from || !to) return;
    void* block = KernelAlloc(sizeof(Flight), kAllocZero);
    if (!block) return;
    auto* f = new (block) Flight{};
    f->block = block;
    f->from = *from;
    f->to = *to;
    const Point16 a = centreOf(f->from), b = centreOf(f->to);
    const double d =
        std::clamp(std::hypot(double(b.x - a.x), double(b.y - a.y)) / 1000.0, 0.1, 0.5);
    f->span = 20.0 * d;
    f->index = -1;
    ++flightsLive;
    f->nextFlight = flights;
    flights = f;
    OverlayPush(&f->overlay, flightDraw);
    IdleTaskInstallTimed(&f->task, flightStep, kFlightStepMs, kFlightStepMs);
}

int TxtFlightsLive() {
    return flightsLive;
}

int TxtFlightRect(Rect16* out) {
    if (!flights || !flightShown(flights)) return 0;
    if (out) *out = flightRect(flights);
    return 1;
}

int TxtIsFlightOverlay(const Overlay* overlay) {
    for (const Flight* f = flights; f; f = f->nextFlight)
        if (&f->overlay == overlay) return 1;
    return 0;
}

namespace {

// The reference to obj at the caret: 1; 0 when it cannot be made, -1 when the editor refused it
// (and beeped), the references then as they were.
int insertReference(int kind, const Point16* start, GObj* obj) {
    MfsEditor* e = edit.editor;
    if (!e || edit.mode != kTxtEditText || !obj) return 0;
    const int before = ArenaCountOf(edit.references);
    MfsNode* node = CaptionNewRef(&edit.references, obj, kind);
    const int inserted = node ? MfsEditorInsertInline(node, e) : 0;
    MfsTreeFree(node);
    if (!inserted) {
        // The object joined the references for this reference alone.
        if (ArenaCountOf(edit.references) > before) {
            if (before == 0)
                ArenaFree(&edit.references);
            else
                ArenaSetCount(edit.references, uint32_t(before));
        }
        return node ? -1 : 0;
    }
    if (start) flightStart(obj, *start);
    TxtScrollCaretIntoView();
    return 1;
}

// The release of a reference press. A valid preview becomes an angle mark (with the points it
// needs, into the edit's batch) whose reference goes in; when the mark cannot be made or
// referenced, what the click made is rolled back and the system beeps. Otherwise a release over
// the object inserts its reference.
void releaseReference(GObj* obj, Point16 point) {
    MarkPreview* preview = edit.preview;
    edit.preview = nullptr;
    if (preview && preview->valid) {
        const int start = ArenaCountOf(edit.newMarks);
        GObj* mark = nullptr;
        MarkToolCommit(preview, &edit.newMarks, &mark);
        endReferencePress();
        const int inserted = mark ? insertReference(0, &point, mark) : 0;
        if (inserted != 1) {
            BatchRollbackTo(start, &edit.newMarks);
            if (inserted == 0) MessageBeep(0);
            return;
        }
        // What the click made may be referenced in turn.
        for (int i = start; i + 1 < ArenaCountOf(edit.newMarks); i += 2)
            if (GObj* made = GObjListAt(edit.newMarks, i); made && CaptionCanRef(made))
                MarkSetSlot(kMarkFlagReferable, made, nullptr, 0);
        return;
    }
    MarkPreviewFree(preview);
    const bool over = stillHits(obj, point);
    endReferencePress();
    if (over) TxtInsertReference(0, &point, obj);
}

}  // namespace

int TxtInsertReference(int kind, const Point16* start, GObj* obj) {
    if (!edit.editor || edit.mode != kTxtEditText || !obj) return 0;
    const int inserted = insertReference(kind, start, obj);
    if (inserted == 0) MessageBeep(0);
    return inserted == 1 ? 1 : 0;
}

int TxtMouseDown(int modifiers, GObj* obj, Point16 point, int* cursor) {
    if (cursor) *cursor = 0;
    if (!TxtIsStyledEditing() || !obj) return 0;
    endReferencePress();
    // Only what the edit marked may be referenced: not the text itself nor what depends on it.
    if (!MarkHasFlag(obj, kMarkFlagReferable)) return 0;
    if ((modifiers & 0x20) != 0) {
        TxtInsertReference(0, nullptr, obj);
        return 0;
    }
    edit.pressed = ObjRefOf(obj);
    setPressed(obj, true);
    // The marker's angle preview from the object, where one can start (a point where arms meet,
    // a straight object another crosses).
    MarkToolBeginPreview(1, obj, &edit.preview, point);
    if (cursor) *cursor = kCursorReference;
    StatusSetToolPrompt(kCursorReference);
    return 1;
}

int TxtReferenceTrack(GObj* obj, const int16_t* point, int, int code, void*, int* cursor) {
    if (cursor) *cursor = kCursorReference;
    if (!obj || !point || !ObjRefIsLive(edit.pressed) || ObjRefDeref(edit.pressed) != obj) {
        endReferencePress();
        return 0;
    }
    const Point16 p = {point[0], point[1]};
    switch (code) {
        case kTrackCodeMove:
            // The preview follows the pointer; without one the highlight shows whether the
            // release would land on the object.
            if (edit.preview)
                MarkToolDrag(p, edit.preview);
            else
                setPressed(obj, stillHits(obj, p));
            return 1;
        case kTrackCodeRelease:
            releaseReference(obj, p);
            return 0;
        case kTrackCodeCancel:
            endReferencePress();
            return 0;
        default:
            return 1;
    }
}

const MarkPreview* TxtReferencePreview() {
    return edit.preview;
}
