// Sketches, the current-sketch switch, the front sketch and the overlay stack; see sketch.h.
#include "kernel/sketch.h"

#include <cmath>
#include <cstring>

#include "app/shellsvc.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/sketchhold.h"
#include "kernel/undo.h"
#include "kernel/wstr.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

SketchRecord* CurrentSketch = nullptr;
SketchRecord* FrontSketch = nullptr;
int SketchIsFront = 0;
DocRecord* CurrentDoc = nullptr;
DocRecord* FrontDoc = nullptr;

namespace {

Overlay* overlayTop = nullptr;  // the top of the overlay stack
uint32_t overlayPass = 0;       // the pass number of the latest OverlayDrawAll
int overlayDrawing = 0;         // 1 while OverlayDrawAll runs

// Takes every overlay bound to sketch off the stack; the records stay their owners'.
void unlinkOverlaysOf(SketchRecord* sketch) {
    Overlay** link = &overlayTop;
    while (*link) {
        Overlay* o = *link;
        if (o->sketch == sketch) {
            *link = o->next;
            o->next = nullptr;
        } else {
            link = &o->next;
        }
    }
}

// The length a new sketch's transformation dialogs start with: one preferred distance unit in
// pixels, or kSketchUnitLength pixels while the preferences measure in pixels.
double preferredUnitLength() {
    const int unit = KernelPrefs.settings.distanceUnit;
    const double pixels = unit == 1 || unit == 2 ? KernelPrefs.unitFactors[unit] : 0;
    return pixels > 0 && std::isfinite(pixels) ? pixels : kSketchUnitLength;
}

}  // namespace

SketchRecord* SketchCreate(DocRecord* doc) {
    auto* s =
        static_cast<SketchRecord*>(KernelAlloc(sizeof(SketchRecord), kAllocZero | kAllocNoReserve));
    if (!s) return nullptr;
    void* arena = ArenaCreateBlock();
    if (!arena) {
        KernelFree(s);
        return nullptr;
    }
    // The zero fill gives the empty lists, counters, history and links; the rest is set here.
    s->settings = KernelPrefs.settings;
    s->arenaBase = arena;
    s->updateRect = {-32640, -32640, 32639, 32639};  // a new sketch is wholly dirty
    Rect16SetEmpty(&s->contentExtent);
    Rect16SetEmpty(&s->tracedArea);
    Rect16SetEmpty(&s->redrawRect);
    // The integer fields stay 0 from the zero fill.
    s->xformDialog.angle = s->xformDialog.rotation = kNumHalfPi;
    s->xformDialog.length = s->xformDialog.y = preferredUnitLength();
    s->xformDialog.numerator = 1.0;
    s->xformDialog.denominator = 2.0;
    s->xformDialog.markedPoints = 1;
    s->xformDialog.valid = 1;
    s->unitLength = kSketchUnitLength;
    s->activity.task.interval = kSketchTickInterval;
    s->activity.owner = s;
    s->doc = doc;
    s->pastePosition = {kNoPastePosition, kNoPastePosition};
    LabelLoadAlphabets(s);
    return s;
}

void SketchDestroy(SketchRecord* sketch) {
    if (!sketch) return;
    const bool wasFront = sketch == FrontSketch;
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    SketchStopActivity(sketch);
    // A drop hover survives aborts; it must not keep following a sketch that is gone.
    if (ToolTrack.dropSketch == sketch) ToolTrack.dropSketch = nullptr;
    UndoClearAll(sketch);
    // Last first: children stand after their parents, so each object dies before its parents.
    for (GObj* obj = sketch->lastObject; obj && obj != kNoLink;) {
        GObj* prev = obj->listPrev;
        GObj* before = prev == kNoLink ? nullptr : prev;
        GObjDestroy(obj, 0, 1);
        obj = before;
    }
    sketch->firstObject = sketch->lastObject = nullptr;
    NotifyAll(&sketch->listeners, sketch, 1);
    NotifyReleaseAll(&sketch->listeners);
    unlinkOverlaysOf(sketch);
    ArenaDestroy();
    sketch->arenaBase = nullptr;
    KernelFree(sketch->title);
    KernelFree(sketch->toolData);
    KernelFree(sketch->toolEntries);
    KernelFree(sketch->scriptComment);
    SketchIsFront = 0;
    CurrentSketch = nullptr;
    CurrentDoc = nullptr;
    if (wasFront) {
        // Forget the dying sketch first, so that the activation does not make it current again.
        FrontSketch = nullptr;
        FrontDoc = nullptr;
        SketchActivateFront();
    }
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
    // No hold or scope may make the freed record current again.
    SketchHoldDrop(sketch);
    KernelFree(sketch);
}

void SketchSetCurrent(SketchRecord* sketch, SketchRecord** previous) {
    if (previous) *previous = CurrentSketch;
    if (sketch != CurrentSketch) {
        void* outgoing = ArenaSwapBase(sketch ? sketch->arenaBase : nullptr);
        if (CurrentSketch) CurrentSketch->arenaBase = outgoing;
        CurrentSketch = sketch;
        CurrentDoc = sketch ? sketch->doc : nullptr;
        SketchIsFront = sketch && sketch == FrontSketch;
    } else if (!sketch) {
        SketchIsFront = 0;
    }
}

// The custom-transformation commands finish within their call and leave no idle task behind, so
// none is removed here.
void SketchActivateFront() {
    // A provider's text may belong to the sketch that is leaving the front: drop it and show the
    // rebuilt text at once, since the idle loop may not run soon.
    StatusTextClearNow();
    if (FrontSketch && FrontSketch != CurrentSketch) {
        SketchRecord* previous;
        SketchSetCurrent(FrontSketch, &previous);
        TrackCancelCallback(nullptr);
        SketchSetCurrent(previous, nullptr);
    }
    MotionSyncStatusFlags();
    ActivityEndExcept(6);
    FrontSketch = CurrentSketch;
    FrontDoc = CurrentSketch ? CurrentSketch->doc : nullptr;
    if (CurrentSketch && CurrentSketch->activity.task.installed) {
        CurrentSketch->activity.task.interval = kSketchTickInterval;
        CurrentSketch->activity.task.deadline = 0;
    }
    SketchIsFront = CurrentSketch != nullptr;
    for (int group = kMenuGroupSelection; group < kMenuGroupCount; ++group)
        MenuMarkGroupDirty(group);
}

int SketchSetTitle(const char16_t* title, SketchRecord* sketch) {
    // The copy is made before the old title is freed: title may be the old title itself.
    char16_t* copy = nullptr;
    int result = 0;
    if (title) {
        size_t bytes = (size_t(WStrLen(title)) + 1) * sizeof(char16_t);
        copy = static_cast<char16_t*>(KernelAlloc(bytes, 0));
        if (copy)
            std::memcpy(copy, title, bytes);
        else
            result = 100;
    }
    KernelFree(sketch->title);
    sketch->title = copy;
    ScriptViewSetComment(sketch->title, sketch);
    return result;
}

int SketchEffectiveGenus(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    if (s && obj->toolIndex >= 0 && obj->toolIndex < s->toolEntryCount) {
        for (int i = 0; i < s->toolEntryCount; ++i)
            if (s->toolEntries[i].obj == obj) return s->toolEntries[i].genus;
    }
    return obj->genus;
}

int SketchXformPreviewOn(const SketchRecord* sketch) {
    return sketch ? sketch->xformPreviewOn : 0;
}

DocSettingsBlock* SketchCurrentSettings() {
    if (!CurrentSketch) return nullptr;
    if (CurrentSketch->toolDocActive <= 0) return &CurrentSketch->settings;
    // The settings of the custom tool in use's document; the defaults without one.
    return ToolCustomDoc ? &ToolCustomDoc->settings : &KernelPrefs.settings;
}

int SketchHasVisibleObject() {
    if (!CurrentSketch) return 0;
    for (GObj* obj = CurrentSketch->firstObject; obj && obj != kNoLink; obj = obj->listNext)
        if (GObjIsShownAndDefined(obj)) return 1;
    return 0;
}

void OverlayPush(Overlay* overlay, OverlayCallback callback) {
    OverlayRemove(overlay);
    overlay->draw = callback;
    overlay->sketch = CurrentSketch;
    // Inside a pass the mark stays: an overlay that the pass has drawn and that a callback pushes
    // again is not drawn twice. Outside a pass any old mark is below the next pass's number.
    if (!overlayDrawing) overlay->drawPass = 0;
    overlay->next = overlayTop;
    overlayTop = overlay;
}

void OverlayRemove(Overlay* overlay) {
    for (Overlay** link = &overlayTop; *link; link = &(*link)->next) {
        if (*link == overlay) {
            *link = overlay->next;
            overlay->next = nullptr;
            return;
        }
    }
}

// Each round walks the stack afresh and draws the lowest overlay this pass has not reached, so a
// callback may take any overlay (its own included) off the stack, or push new ones, safely.
void OverlayDrawAll(const Rect16* rect, DrawPort* port) {
    const uint32_t pass = ++overlayPass == 0 ? ++overlayPass : overlayPass;
    const int outer = overlayDrawing;
    overlayDrawing = 1;
    for (;;) {
        Overlay* lowest = nullptr;
        for (Overlay* o = overlayTop; o; o = o->next)
            if (o->drawPass != pass) lowest = o;
        if (!lowest) break;
        lowest->drawPass = pass;
        if (!lowest->sketch || lowest->sketch == CurrentSketch) lowest->draw(lowest, rect, port);
    }
    overlayDrawing = outer;
}

Overlay* OverlayHigherOf(Overlay* a, Overlay* b) {
    for (Overlay* o = overlayTop; o; o = o->next)
        if (o == a || o == b) return o;
    return nullptr;
}
