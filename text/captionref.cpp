// The pointer over the references of a dynamic text: hovering highlights the referenced object,
// pressing flashes it (shown or hidden, faded, highlighted, in a repeating table of steps) until
// the release, which puts everything back and presses a referenced button.
#include <cmath>
#include <iterator>

#include "draw/render.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/idletask.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "tools/button.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kCursorReference = 30, kCursorPressed = 31, kCursorButton = 3;
constexpr int kPromptReference = 58, kPromptButton = 3;
constexpr int kHiddenFlash = 4;

struct FlashStep {
    float opacity;
    int ms;
    int highlighted;
};
constexpr FlashStep kFlash[] = {
    {0.25f, 50, 0}, {0.5f, 50, 0}, {0.75f, 50, 0}, {1.0f, 100, 0}, {1.0f, 250, 1},
    {0.75f, 50, 0}, {0.5f, 50, 0}, {0.25f, 50, 0}, {0.0f, 200, 0},
};
static_assert(std::size(kFlash) == kCaptionFlashSteps);

// The one reference state: the pointer is over at most one reference at a time.
struct RefState {
    IdleTask task;  // first: the task's callback gets back to the record
    ObjRef text;    // the dynamic text whose reference is hovered or pressed
    ObjRef target;  // the referenced object
    int32_t index;  // 0-based reference number
    int32_t step;   // the flash step shown
    int32_t pressed;
    int32_t savedHidden;
    int32_t wasSelected;
    int32_t labelShown;    // 1 when the press showed the label
    int32_t savedFade;     // the fade level before the flash
    int32_t setHighlight;  // 1 when the hover set the target's highlight bit
    uint8_t savedFlags;    // the target's highlight and fading bits before the press
};
RefState state{};
// 1 while the tracking callback works on the width handle, 0 on a reference.
int resizing = 0;

GObj* live(ObjRef ref) {
    if (!ref || !ObjRefIsLive(ref)) return nullptr;
    GObj* obj = ObjRefDeref(ref);
    return obj && GObjIsListed(obj) ? obj : nullptr;
}

bool isButton(const GObj* obj) {
    return obj->objClass == kClassButton;
}

// The reference of a dynamic text under the point, captions skipped.
bool referenceAt(GObj* text, Point16 point, GObj** object, int* index) {
    if (!text || text->constraint != kRowDynamicText) return false;
    NodeSlotList* list = reinterpret_cast<TextObject*>(text)->refs;
    for (int i = 0; list && i < list->count; ++i) {
        Rect16 r;
        GObj* o = nullptr;
        if (!CaptionRefRect(list, i, text, &o, &r) || !o || o->genus == kGenusCaption) continue;
        if (point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom) {
            *object = o;
            *index = i;
            return true;
        }
    }
    return false;
}

void clearHover() {
    GObj* text = live(state.text);
    GObj* target = live(state.target);
    if (text) {
        reinterpret_cast<TextObject*>(text)->refAnchor = 0;
        SketchInvalidateObject(text);
    }
    if (target && state.setHighlight) {
        target->flags &= ~kGObjFlagHighlighted;
        SketchInvalidateObject(target);
    }
    state.text = 0;
    state.target = 0;
    state.setHighlight = 0;
}

void setHover(GObj* text, GObj* target, int index) {
    if (state.text == text->ref && state.target == target->ref && state.index == index) return;
    clearHover();
    state.text = text->ref;
    state.target = target->ref;
    state.index = index;
    reinterpret_cast<TextObject*>(text)->refAnchor = index + 1;
    state.setHighlight = (target->flags & kGObjFlagHighlighted) ? 0 : 1;
    target->flags |= kGObjFlagHighlighted;
    SketchInvalidateObject(text);
    SketchInvalidateObject(target);
}

void applyStep(GObj* target, int step) {
    const FlashStep& s = kFlash[step];
    GObjSetHiddenIfChanged(target, s.opacity == 0.0f ? kHiddenFlash : 0, 0);
    if (s.highlighted)
        target->flags |= kGObjFlagHighlighted;
    else
        target->flags &= ~kGObjFlagHighlighted;
    const int n = int(std::floor(s.opacity * 22.0f + 0.5f));
    if (n >= 1 && n <= 20) {
        target->flags |= kRenderFlagFading;
        RenderFadeLevel = 21 - n;
    } else {
        target->flags &= ~kRenderFlagFading;
        RenderFadeLevel = state.savedFade;
    }
    SketchInvalidateObject(target);
}

constexpr uint8_t kFlashFlags = kGObjFlagHighlighted | kRenderFlagFading;

// Puts back what the press changed. A destroyed object is left alone; one taken out of the sketch
// (undone) gets its own fields back, so that a redo does not bring it back flashed.
void endFlash() {
    if (!state.pressed) return;
    IdleTaskRemove(&state.task);
    state.pressed = 0;
    RenderFadeLevel = state.savedFade;
    GObj* target = state.target && ObjRefIsLive(state.target) ? ObjRefDeref(state.target) : nullptr;
    if (!target) {
        state.target = 0;
        return;
    }
    target->flags = uint8_t((target->flags & ~kFlashFlags) | state.savedFlags);
    if (state.labelShown) target->label.shown = 0;
    if (!GObjIsListed(target)) {
        target->hidden = state.savedHidden;
        state.labelShown = 0;
        state.target = 0;
        return;
    }
    GObjSetHiddenIfChanged(target, state.savedHidden, 0);
    if (state.labelShown) LabelInvalidate(target);
    state.labelShown = 0;
    if (state.wasSelected && !GObjIsSelected(target)) SelAddObject(target);
    SketchInvalidateObject(target);
}

int flashTask(IdleTask*, int phase) {
    GObj* target = live(state.target);
    if (!target || phase == 1) {
        endFlash();  // the object went while the button was held: the task ends
        return 0;
    }
    state.step = (state.step + 1) % kCaptionFlashSteps;
    applyStep(target, state.step);
    IdleTaskSetInterval(&state.task, kFlash[state.step].ms, kFlash[state.step].ms);
    return 1;
}

void beginFlash(GObj* target) {
    state.pressed = 1;
    state.savedHidden = target->hidden;
    state.wasSelected = GObjIsSelected(target) ? 1 : 0;
    state.savedFade = RenderFadeLevel;
    state.savedFlags = uint8_t(target->flags & kFlashFlags);
    state.labelShown = 0;
    const ObjClassRow& row = ObjClassTable[target->objClass];
    if (row.hasLabel && row.hasLabel(target) && target->label.level >= kLabelMeasured &&
        !target->label.shown) {
        target->label.shown = 1;
        state.labelShown = 1;
        LabelInvalidate(target);
    }
    if (state.wasSelected) SelRemoveBySearch(target);
    state.step = target->hidden == 0 ? 5 : isButton(target) ? 8 : 0;
    applyStep(target, state.step);
    IdleTaskInstallTimed(&state.task, flashTask, kFlash[state.step].ms, kFlash[state.step].ms);
}

}  // namespace

int CaptionRefTrack(GObj* obj, Point16 point, int type, int* cursor) {
    switch (type) {
        case kTrackCodeHover: {
            GObj* target = nullptr;
            int index = 0;
            if (!referenceAt(obj, point, &target, &index)) {
                clearHover();
                return 0;
            }
            setHover(obj, target, index);
            const bool button = isButton(target);
            if (cursor) *cursor = button ? kCursorButton : kCursorReference;
            StatusSetToolPrompt(button ? kPromptButton : kPromptReference);
            return 1;
        }
        case kTrackCodePress: {
            GObj* target = live(state.target);
            if (!target || live(state.text) != obj) return 0;
            if (cursor) *cursor = isButton(target) ? kCursorButton : kCursorPressed;
            endFlash();
            beginFlash(target);
            return 1;
        }
        case kTrackCodeMove:
            return 1;
        case kTrackCodeRelease: {
            GObj* target = live(state.target);
            endFlash();
            GObj* under = nullptr;
            int index = -1;
            const bool over = target && referenceAt(obj, point, &under, &index) &&
                              under == target && index == state.index;
            clearHover();
            if (over && isButton(target)) BtnPress(target);
            return 1;
        }
        default:
            endFlash();
            clearHover();
            return 1;
    }
}

int CaptionRefFlashStep() {
    return state.pressed ? state.step : -1;
}

bool CaptionRefFlashActive() {
    return state.pressed && state.task.installed;
}

int CaptionTrackHandles(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                        int* cursor) {
    (void)modifiers;
    (void)user;
    const Point16 p{point[0], point[1]};
    if (code == kTrackCodeHover) {
        if (CaptionResizeTrack(obj, p, code, cursor)) {
            clearHover();
            resizing = 1;
            return 1;
        }
        resizing = 0;
        return CaptionRefTrack(obj, p, code, cursor);
    }
    return resizing ? CaptionResizeTrack(obj, p, code, cursor)
                    : CaptionRefTrack(obj, p, code, cursor);
}
