// The fade animation; see fade.h.
#include "tools/fade.h"

#include <vector>

#include "draw/render.h"
#include "draw/viewpaint.h"
#include "kernel/clock.h"
#include "kernel/gobj.h"
#include "kernel/objref.h"
#include "kernel/update.h"

// Hides or shows a chain of objects gradually by stepping the shared RenderFadeLevel and
// repainting once per step. Each frame looks the objects up again through their references, and
// the same references rebuild the chain at the end. An unknown mode returns the chain untouched.
GObj* ObjFadeRun(GObj* chain, int mode, int fast) {
    int phase = 0, direction = 1, duration = 500;
    switch (mode) {
        case kFadeOut:
            phase = 1;
            break;
        case kFadeOutFromHalf:
            phase = 10;
            break;
        case kFadeIn:
            phase = kFadeLevelMax;
            direction = -1;
            break;
        case kFadeOutSlow:
            phase = 1;
            duration = 1000;
            break;
        default:
            return chain;
    }
    // The objects are held by reference: an idle task run during the fade may destroy one.
    std::vector<ObjRef> objects;
    for (GObj* o = chain; o; o = o->chainNext) {
        objects.push_back(o->ref);
        o->flags |= kRenderFlagFading;
    }
    const auto live = [](ObjRef r) { return ObjRefIsLive(r) ? ObjRefDeref(r) : nullptr; };
    // A 500 ms fade over 20 levels gives 25 ms a step, or 12 ms when fast.
    const int stepMs = fast ? duration / kFadeLevelMax / 2 : duration / kFadeLevelMax;
    const int savedLevel = RenderFadeLevel;
    int step = 1;
    while (phase >= 1 && phase <= kFadeLevelMax) {
        ClockStamp deadline = 0;
        // Set before the frame's work, so that idle tasks and painting count against the step
        // time.
        ClockDeadline(&deadline, stepMs);
        RenderFadeLevel = phase;
        if (!fast) SketchIdlePoll();
        for (ObjRef r : objects)
            if (GObj* o = live(r)) SketchInvalidateObject(o);
        ViewPaintRefresh(1);
        if (ClockReached(deadline)) {
            ++step;
        } else {
            ClockSleepUntil(deadline);
            // The step stays at least 1, so the phase always leaves the range and the loop ends.
            if (step > 1) --step;
        }
        phase += direction * step;
    }
    RenderFadeLevel = savedLevel;
    // The chain again, of the objects still alive, in its order.
    GObj* head = nullptr;
    // Links are rewritten from the references, because a destroyed object's chainNext cannot be
    // followed.
    GObj** tail = &head;
    for (ObjRef r : objects) {
        GObj* o = live(r);
        if (!o) continue;
        o->flags &= uint8_t(~kRenderFlagFading);
        SketchInvalidateObject(o);
        *tail = o;
        tail = &o->chainNext;
    }
    *tail = nullptr;
    ViewPaintRefresh(1);
    return head;
}
