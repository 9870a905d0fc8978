// Action buttons: the running count and the sketch's list of running buttons, performing each
// action (presentations among them), pressing and shortcut keys.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/sound.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "tools/btnmotion.h"
#include "tools/button.h"
#include "tools/command.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"

// --- Running count and list ---

void BtnRunBegin(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running++ == 0) SketchInvalidateObject(button);
}

namespace {

int memberCount(GObj* button) {
    return GObjParentCount(button);
}

// kNoLink marks a button outside the list. Null cannot serve for that, because the last listed
// button has a null link.
bool listed(GObj* button) {
    return BtnOf(button)->runningNext != kNoLink;
}

int presentNext(GObj* button);
void presentStop(GObj* button);

// The end of a presentation's own run: it and then its owner in turn.
void endOwnRun(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running <= 0) return;
    // The whole count goes at once, and the owner link is cleared before the owner hears of it, so
    // an owner that stops its members in response no longer finds this button among its own.
    b->running = 0;
    SketchInvalidateObject(button);
    GObj* owner = b->owner;
    b->owner = nullptr;
    if (owner) BtnRunEnd(owner);
}

}  // namespace

// Gives back one hold. A presentation counts one hold for its own run and one for each member it
// started, so a count of 1 means that no member runs any more: with two running members it stands
// at 3, and the second end brings it to 1 and closes the presentation's own run. Other buttons are
// finished once their count reaches 0 and their owner has been told.
void BtnRunEnd(GObj* button) {
    if (!button) return;
    ButtonObject* b = BtnOf(button);
    if (b->running <= 0) return;
    if (--b->running == 0) {
        SketchInvalidateObject(button);
        GObj* owner = b->owner;
        b->owner = nullptr;
        if (owner) BtnRunEnd(owner);
    }
    if (b->action != kBtnPresentation) return;
    if (b->flags & 0x01) {
        // A sequence with members left goes on through the list: the poll calls presentNext after
        // the pause of value tenths. A count of 0 means the run is already over, so nothing is
        // scheduled.
        if (b->member < memberCount(button)) {
            if (b->running > 0) BtnSchedule(button, b->value);
        } else {
            if (listed(button)) BtnUnschedule(button);
            if (b->running == 1) endOwnRun(button);
        }
    } else {
        // Mode 1 in bits 4 and 5 ends the whole presentation as soon as one member ends.
        // presentStop clears these bits while it stops the others, which keeps their ends from
        // coming back in here.
        if (((b->flags >> 4) & 3) == 1 && b->running > 0) presentStop(button);
        if (b->running <= 1 && listed(button)) BtnUnschedule(button);
        if (b->running == 1) endOwnRun(button);
    }
}

// Appends the button to the current sketch's list, so that sketch must be the button's own. With
// tenths at 0 the deadline stays 0, which the poll takes as due at once for a presentation; 25
// tenths set a deadline 2500 ms away.
void BtnSchedule(GObj* button, int tenths) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    ButtonObject* b = BtnOf(button);
    // A listed button has to leave first: clearing its link in place would drop the buttons behind
    // it, and the append would then link it to itself.
    if (listed(button)) BtnUnschedule(button);
    b->deadline = 0;
    if (tenths > 0) ClockDeadline(&b->deadline, int64_t(tenths) * 100);
    b->runningNext = nullptr;
    GObj** at = &s->buttons;
    while (*at) at = &BtnOf(*at)->runningNext;
    *at = button;
    SketchStartActivityTick(s);
}

void BtnUnschedule(GObj* button) {
    ButtonObject* b = BtnOf(button);
    SketchRecord* s = CurrentSketch;
    if (s && listed(button)) {
        for (GObj** at = &s->buttons; *at; at = &BtnOf(*at)->runningNext) {
            if (*at == button) {
                *at = b->runningNext;
                break;
            }
        }
    }
    b->runningNext = kNoLink;
    b->deadline = 0;
}

namespace {

void stopSound(GObj* button) {
    ButtonObject* b = BtnOf(button);
    SoundFree(static_cast<SoundRecord*>(b->sound));
    b->sound = nullptr;
    // BtnRunEnd takes only presentations off the list, so a sound has to leave it here.
    if (listed(button)) BtnUnschedule(button);
    BtnRunEnd(button);
}

}  // namespace

void BtnStopBody(GObj* button) {
    if (!button || button->objClass != kClassButton) return;
    ButtonObject* b = BtnOf(button);
    if (listed(button)) BtnUnschedule(button);
    // Members never name a presentation that goes; they are its targets.
    for (int i = 0; i < GObjParentCount(button); ++i) {
        GObj* m = GObjParentAt(button, i);
        // A member may be held by another presentation at this moment; that link stays.
        if (m && m->objClass == kClassButton && BtnOf(m)->owner == button)
            BtnOf(m)->owner = nullptr;
    }
    // The motions' ends must not reach the owner: its hold is given back once, here.
    GObj* owner = b->owner;
    b->owner = nullptr;
    MotionStopOwned(button);
    SoundFree(static_cast<SoundRecord*>(b->sound));
    b->sound = nullptr;
    const bool wasRunning = b->running > 0;
    b->running = 0;
    if (owner && wasRunning) BtnRunEnd(owner);
}

int BtnStopSoundsBody() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    int stopped = 0;
    for (GObj* o = s->buttons; o;) {
        GObj* next = BtnOf(o)->runningNext;
        if (BtnOf(o)->sound) {
            stopSound(o);
            stopped = 1;
        }
        o = next;
    }
    return stopped;
}

int BtnPollRunningBody() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    GObj* o = s->buttons;
    while (o) {
        ButtonObject* b = BtnOf(o);
        GObj* next = b->runningNext;
        // Only presentations wait for a deadline. A listed sound also has deadline 0, but it is
        // there to be refilled on each poll.
        if (b->action == kBtnPresentation && (b->deadline == 0 || ClockReached(b->deadline))) {
            BtnUnschedule(o);
            if (b->flags & 0x01)
                presentNext(o);
            else
                presentStop(o);
            // Either call may list or unlist buttons, so a saved next link can no longer be
            // followed and the walk starts again at the head. This comes to an end because the
            // presentation was unlisted first, and a sequence that lists itself again has moved on
            // by at least one member.
            o = s->buttons;
            continue;
        }
        // A sound plays until it is stopped: its drained buffers are refilled.
        if (b->sound) SoundRefill(static_cast<SoundRecord*>(b->sound));
        o = next;
    }
    return s->buttons != nullptr;
}

// --- Performing ---

namespace {

// The targets as a chain (linked by chainNext) of those pred accepts.
template <class P>
GObj* targetChain(GObj* button, P pred, int* count) {
    // The chain runs through the objects' own chainNext, so an object can be in one such chain at
    // a time and building another breaks the first.
    GObj* chain = nullptr;
    GObj** tail = &chain;
    *count = 0;
    for (int i = 0; i < GObjParentCount(button); ++i) {
        GObj* t = GObjParentAt(button, i);
        if (!t || !pred(t)) continue;
        bool seen = false;
        // A repeated target must not be linked twice. For targets A, B, A the second A would reset
        // its own link and leave a chain of A alone, with a count of 3.
        for (GObj* c = chain; c; c = c->chainNext) seen = seen || c == t;
        if (seen) continue;
        *tail = t;
        t->chainNext = nullptr;
        tail = &t->chainNext;
        ++*count;
    }
    return chain;
}

int undoNameOf(GObj* chain, int count) {
    int genus = -1;
    // The undo name comes from the nearest genus shared by the whole chain; an empty chain has
    // none and gives -2.
    for (GObj* c = chain; c; c = c->chainNext)
        genus = genus < 0 ? c->genus : GenusCommonAncestor(genus, c->genus);
    return genus < 0 ? -2 : UndoGenusNameIndex(genus, count);
}

int performHideShow(GObj* button, GObj* presentation) {
    ButtonObject* b = BtnOf(button);
    const bool show = b->action == kBtnShow;
    int count = 0;
    // Only targets whose state will change are taken, so showing what is already shown records no
    // undo step.
    GObj* chain = targetChain(
        button, [&](GObj* t) { return show ? t->hidden != 0 : t->hidden == 0; }, &count);
    // Members of a presentation that runs them all together do not fade, since the fade would
    // finish before the next member could start.
    const bool together = presentation && !(BtnOf(presentation)->flags & 0x01);
    const bool fade = (b->flags & kBtnFade) && !together;
    int result = 0;
    if (chain) {
        if (fade) {
            SelClearSelection();
            if (show)
                for (GObj* c = chain; c; c = c->chainNext) GObjSetHidden(c, 0, 0);
            // Run by a presentation, the fade is fast: half the step, no idle tasks meanwhile.
            chain = ObjFadeAnimate(chain, show ? 3 : 0, presentation ? 1 : 0);
        }
        const UndoDescriptor d = {show ? kUndoShown : kUndoHidden, undoNameOf(chain, count), 0,
                                  nullptr};
        if (!chain) {
            // Every faded target went away during the fade: nothing is left to record.
        } else if (!(fade && show)) {
            // Only a fading show has already unhidden its targets by now, and it passes 0 below.
            // In the other cases this method has not touched the hidden state, and they pass 1.
            if (UndoRecordObjectList(&d, chain, 1) == kResultNoMemory) result = kResultNoMemory;
        } else if (UndoRecordObjectList(&d, chain, 0) == kResultNoMemory) {
            result = kResultNoMemory;
        }
    }
    SelClearSelection();
    if (show && (b->flags & kBtnSelectAfterShow)) {
        // The selection covers all defined targets, also those that were shown before, so it walks
        // the parents and not the chain. The test of selNext passes over a target that is already
        // selected, such as one listed twice.
        for (int i = 0; i < GObjParentCount(button); ++i) {
            GObj* t = GObjParentAt(button, i);
            if (t && t->defined && t->selNext == kNoLink) SelAddObject(t);
        }
    }
    return result;
}

int performAnimate(GObj* button) {
    ButtonObject* b = BtnOf(button);
    // Performing a running animation stops it. Presentations rely on this: they stop a running
    // member by performing it again.
    if (b->running > 0) {
        MotionStopOwned(button);
        return 0;
    }
    BtnMotionRefreshFlags(button);
    int count = 0;
    GObj* chain = targetChain(
        button, [](GObj*) { return true; }, &count);
    if (!chain) return 0;
    RunningMotion* list = MotionBuildForTargets(chain);
    if (!list) return kResultNoMemory;
    MotionApplyRecords(list, button);
    int newObjects = 0, started = 0, code = 0;
    while (list && list != kMotionNoLink) {
        // The next motion is read before the link is reset, because each motion is handed to
        // MotionStart on its own.
        RunningMotion* next = list->next;
        list->next = kMotionNoLink;
        BtnRunBegin(button);
        int fresh = 0;
        const int rc = MotionStart(button, list, &fresh);
        if (rc == 0) {
            ++started;
            newObjects |= fresh;
        } else {
            code = rc;
        }
        list = next;
    }
    if (newObjects) {
        // Built again because the calls since the first chain may have used chainNext for their
        // own lists.
        chain = targetChain(
            button, [](GObj*) { return true; }, &count);
        const UndoDescriptor d = {kUndoActionAnimate, undoNameOf(chain, count), 0, nullptr};
        MoveRecordUndo(&d, chain);
    }
    // A failure is reported only when no motion started at all; a partly started animation counts
    // as a success, and a missing path stays silent.
    if (!started && code && code != kAlertPathGone) return code;
    return 0;
}

int performScroll(GObj* button) {
    ButtonObject* b = BtnOf(button);
    GObj* point = GObjParentAt(button, 0);
    SketchRecord* s = CurrentSketch;
    if (!s || !point || !point->defined) return 0;
    // Scrolls in eight equal steps from the window's present corner. From 0 to a target of 80 the
    // corner goes to 10, 20 and so on; the eighth step gives the start no weight and lands exactly
    // on the target. Nonzero flags put the point in the middle: in a window 400 wide, a point at
    // 500 asks for a left edge of 300.
    const bool centre = b->flags != 0;
    auto clamp = [](double v) { return int32_t(std::clamp(std::lround(v), -30000L, 30000L)); };
    const int32_t ox = s->window.left, oy = s->window.top;
    for (int u = 1; u <= 8; ++u) {
        // The point is looked up afresh at each step, so a moving target is followed, and the
        // scroll stops where it is if the point becomes undefined.
        if (!point->defined) break;
        const GeomPoint at = PointObjPosition(point);
        int32_t tx = clamp(at.x), ty = clamp(at.y);
        if (centre) {
            tx -= (s->window.right - s->window.left) / 2;
            ty -= (s->window.bottom - s->window.top) / 2;
            ViewPaintRefresh(1);
        }
        const int32_t x = (ox * (8 - u) + tx * u) / 8;
        const int32_t y = (oy * (8 - u) + ty * u) / 8;
        UiSetSketchTopLeft(
            {int16_t(std::clamp(x, -30000, 30000)), int16_t(std::clamp(y, -30000, 30000))});
    }
    return 0;
}

int performPageLink(GObj* button, GObj* presentation) {
    ButtonObject* b = BtnOf(button);
    if (presentation) {
        ButtonObject* p = BtnOf(presentation);
        // Inside a presentation a page link may only be the last member of a sequence. presentNext
        // has advanced member before performing the link, so with three members the third sees 3
        // and passes, while the second sees 2 and is refused.
        if (!(p->flags & 0x01) || p->member < memberCount(presentation))
            return kAlertLinkInPresentation;
    }
    SketchRecord* s = CurrentSketch;
    DocRecord* doc = s ? s->doc : nullptr;
    int index = -1;
    if (!doc || !DocFindSketchById(doc, b->pageId, &index)) return kAlertPageMissing;
    const int rc = DocActivateSketchAt(index, b->value);
    return rc == kAlertNoSuchButton ? 0 : rc;
}

int performWebLink(GObj* button, GObj* presentation) {
    ButtonObject* b = BtnOf(button);
    if (presentation) return kAlertUrlInPresentation;
    if (!b->url || !b->url[0]) return kAlertUrlRefused;
    char16_t name[kLabelTextMax + 1];
    int length = 0;
    const char16_t* caption = LabelGetText(button, kLabelProvisional, &length);
    // The caption is cut to the buffer, whose one extra unit holds the closing zero.
    length = std::min(length, kLabelTextMax);
    if (caption && length) std::memcpy(name, caption, size_t(length) * sizeof(char16_t));
    name[length] = 0;
    // The link was read from the button's document: remote when that was downloaded, and when
    // the page has no document to tell.
    const SketchRecord* s = CurrentSketch;
    const bool local = s && s->doc && !s->doc->remote;
    return UiOpenUrl(name, b->url, local ? kLinkOriginLocal : kLinkOriginRemote);
}

bool isParameter(GObj* obj) {
    // Values can be moved only in calculations of this kind; btnMove skips others with code 104.
    return obj->objClass == kClassCalc && obj->constraint == kRowFree;
}

// The object's value or position; false when it has none.
bool moveValue(GObj* obj, bool value, double* x, double* y) {
    if (!obj || !obj->defined) return false;
    if (value) {
        *y = 0;
        // An infinite value or a NaN counts as no value, which keeps it out of the distances and
        // speeds.
        return CalcObjValue(obj, x) && std::isfinite(*x);
    }
    const GeomPoint at = PointObjPosition(obj);
    *x = at.x;
    *y = at.y;
    return true;
}

// The move of the pairs (object, destination) at the speed index (3 instant); follow keeps
// moving towards a destination that moves.
int btnMove(GObj* button, int speedIndex, bool follow) {
    static constexpr double kPresets[3] = {1.0, 3.0, 5.0};
    const bool instant = speedIndex >= 3 || speedIndex < 0;
    const double speed = instant ? 0 : kPresets[speedIndex] * MotionSpeedUnit();
    // Parents come in pairs of object and destination; an odd one at the end is ignored, so five
    // parents make two pairs.
    const int pairs = GObjParentCount(button) / 2;
    int code = 0;
    bool anything = false;
    double largestValue = 0, largestSquare = 0;
    bool pointMoves = false;
    // A distance of -1 marks a pair that the second pass leaves out.
    std::vector<double> distance(size_t(pairs), -1.0);
    for (int i = 0; i < pairs; ++i) {
        GObj* obj = GObjParentAt(button, 2 * i);
        GObj* dest = GObjParentAt(button, 2 * i + 1);
        const bool value = obj && GenusIsA(obj->genus, 18);
        double x = 0, y = 0, dx = 0, dy = 0;
        if (!moveValue(obj, value, &x, &y)) {
            code = value ? 109 : 108;
            continue;
        }
        // A destination without a value or position does not drop the pair; 100 stands in for the
        // distance. Point distances are kept squared, so for a point this means a length of 10.
        double d = 100;
        if (moveValue(dest, value, &dx, &dy)) {
            d = value ? std::fabs(dx - x) : (dx - x) * (dx - x) + (dy - y) * (dy - y);
            if (d == 0) {
                code = value ? 111 : kMotionNothingToMove;
                continue;
            }
        }
        distance[size_t(i)] = d;
        anything = true;
        if (value) {
            largestValue = std::max(largestValue, d);
        } else {
            pointMoves = true;
            largestSquare = std::max(largestSquare, d);
        }
    }
    (void)largestValue;
    if (!anything) return code;
    // All pairs share one duration so that they arrive together. The farthest point sets it: with
    // points 300 and 100 away and a speed of 3 it is 100 ticks, and the pairs move at 3 and 1.
    // When only values move, the duration is 400 divided by the speed, however far they go.
    double ticks = 0;
    if (speed > 0) ticks = pointMoves ? std::sqrt(largestSquare) / speed : 400 / speed;
    int newObjects = 0;
    std::vector<GObj*> moved;
    int twice = 0;
    for (int i = 0; i < pairs; ++i) {
        if (distance[size_t(i)] < 0) continue;
        GObj* obj = GObjParentAt(button, 2 * i);
        GObj* dest = GObjParentAt(button, 2 * i + 1);
        const bool value = GenusIsA(obj->genus, 18);
        if (value && !isParameter(obj)) {
            code = 104;
            continue;
        }
        const double length = value ? distance[size_t(i)] : std::sqrt(distance[size_t(i)]);
        // Speed 0 stands for an instant move, and is also used when there is no duration to divide
        // by.
        const double pairSpeed = instant || !(ticks > 0) ? 0 : length / ticks;
        RunningMotion* m = MotionNew(4, obj, dest, follow ? 2 : 0, pairSpeed);
        if (!m) return kResultNoMemory;
        BtnRunBegin(button);
        int fresh = 0;
        const int rc = MotionStart(button, m, &fresh);
        if (rc) {
            code = rc;
            continue;
        }
        newObjects |= fresh;
        if (std::find(moved.begin(), moved.end(), obj) != moved.end()) ++twice;
        moved.push_back(obj);
    }
    if (newObjects) {
        GObj* chain = nullptr;
        int count = 0;
        // Walking backwards and adding at the front leaves the chain in the order of movement. An
        // object moved twice takes its last place: A, B, A gives B, A.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            bool seen = false;
            for (GObj* c = chain; c; c = c->chainNext) seen = seen || c == *it;
            if (seen) continue;
            (*it)->chainNext = chain;
            chain = *it;
            ++count;
        }
        const UndoDescriptor d = {kUndoActionAnimate, undoNameOf(chain, count), 0, nullptr};
        MoveRecordUndo(&d, chain);
        // Once something new moves, the failures of single pairs are not reported.
        code = 0;
    }
    SketchRecord* s = CurrentSketch;
    if (twice && s && s == FrontSketch) {
        // An object moved by more than one pair brings up a message, and motions rest while the
        // box is open. MotionPauseResume toggles, so it is called in a pair, and only if the
        // motions were not paused already.
        const bool paused = s->motionPaused;
        if (!paused) MotionPauseResume();
        char16_t caption[64], text[256];
        StrGroupLoadW(kStrGroupAlertTexts, 8, caption, 64);
        StrGroupLoadW(kStrGroupAlertTexts, 60, text, 256);
        UiMessageBox(kMsgBoxOk, text, nullptr, 0, caption);
        if (!paused) MotionPauseResume();
    }
    return code;
}

int performPresentation(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running > 0) {
        presentStop(button);
        return 0;
    }
    if (b->flags & 0x02) SelClearSelection();
    if (b->flags & 0x04) MotionStopAll(0);
    if (b->flags & 0x08) {
        SketchRecord* s = CurrentSketch;
        if (s && !Rect16IsEmpty(&s->tracedArea)) EraseTracesCommand(0);
    }
    if (b->flags & 0x01) {
        b->member = 0;
        return presentNext(button);
    }
    // The presentation takes its own hold before any member starts. Without it, a member that ends
    // early could bring the count to 0 while others are still to be started.
    BtnRunBegin(button);
    for (int i = 0; i < memberCount(button); ++i) {
        GObj* m = GObjParentAt(button, i);
        if (!m || m->objClass != kClassButton || m == button) continue;
        // A member that already runs is first stopped by performing it, since performing it once
        // for the presentation would only switch it off.
        if (BtnOf(m)->running > 0) BtnPerformBody(m, nullptr);
        BtnPerformBody(m, button);
    }
    // In mode 2 the value is the time after which the poll stops the members. If none is left
    // running, as with hide and show buttons alone, the presentation ends on the next line.
    if (((b->flags >> 4) & 3) == 2 && b->running > 1) BtnSchedule(button, b->value);
    if (b->running == 1 && !listed(button)) endOwnRun(button);
    return 0;
}

// Performs members until one keeps running or a pause is due. Take Hide, Animate, Show with a
// value of 0: Hide is done at once, Animate raises the count to 2 and the method returns. When
// Animate ends, BtnRunEnd brings the count to 1 and lists the presentation, the poll calls here
// again, Show is performed, and the count of 1 after the loop closes the run.
int presentNext(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running == 0) {
        b->running = 1;
        SketchInvalidateObject(button);
    }
    int result = 0;
    while (b->member < memberCount(button)) {
        GObj* m = GObjParentAt(button, b->member);
        ++b->member;
        if (!m || m->objClass != kClassButton || m == button) continue;
        const int rc = BtnPerformBody(m, button);
        if (rc) result = rc;
        // The member holds the presentation now; BtnRunEnd schedules the next one when it ends.
        if (b->running > 1) return result;
        if (b->value > 0 && b->member < memberCount(button)) {
            BtnSchedule(button, b->value);
            return result;
        }
    }
    if (b->running == 1) presentStop(button);
    return result;
}

void presentStop(GObj* button) {
    ButtonObject* b = BtnOf(button);
    const bool sequence = b->flags & 0x01;
    const uint16_t mode = b->flags & 0x30;
    // Both changes keep the ends of the members from acting on the presentation while they are
    // being stopped: a sequence that stands past its last member schedules no further one, and
    // without the mode bits BtnRunEnd does not call back into this method.
    if (sequence)
        b->member = memberCount(button);
    else if (mode == 0x10)
        b->flags &= uint16_t(~0x30);
    for (int i = 0; i < memberCount(button); ++i) {
        GObj* m = GObjParentAt(button, i);
        // Only members that this presentation holds are stopped; one started by hand or by another
        // presentation runs on.
        if (m && m->objClass == kClassButton && BtnOf(m)->owner == button && BtnOf(m)->running > 0)
            BtnPerformBody(m, nullptr);
    }
    if (!sequence && mode == 0x10) b->flags = uint16_t((b->flags & ~0x30) | mode);
    if (listed(button)) BtnUnschedule(button);
    // The last member's end may already have closed the run through BtnRunEnd, so the own hold is
    // given back only if it still stands.
    if (b->running == 1) {
        endOwnRun(button);
        if (sequence) b->member = 0;
    }
}

}  // namespace

int BtnPerformBody(GObj* button, GObj* presentation) {
    if (!button || button->objClass != kClassButton) return 0;
    ButtonObject* b = BtnOf(button);
    int result = 0;
    switch (b->action) {
        case kBtnHide:
        case kBtnShow:
            result = performHideShow(button, presentation);
            break;
        case kBtnAnimate:
            result = performAnimate(button);
            break;
        case kBtnMove:
            if (b->running > 0) {
                MotionStopOwned(button);
                break;
            }
            // An odd value turns off following a destination that moves.
            result = btnMove(button, b->flags, !(b->value & 1));
            break;
        case kBtnScroll:
            result = performScroll(button);
            break;
        case kBtnPageLink:
            result = performPageLink(button, presentation);
            break;
        case kBtnWebLink:
            result = performWebLink(button, presentation);
            break;
        case kBtnPresentation:
            result = performPresentation(button);
            break;
        case kBtnSound:
        case kBtnSound2:
            // As with motions, performing a playing sound stops it.
            if (b->sound) {
                stopSound(button);
                break;
            }
            {
                SoundRecord* sound = nullptr;
                GObj* second = b->action == kBtnSound2 ? GObjParentAt(button, 1) : nullptr;
                result = SoundStart(GObjParentAt(button, 0), second, &sound);
                if (result == 0 && sound) {
                    b->sound = sound;
                    BtnRunBegin(button);
                    // The sound is listed without a deadline, only so that the poll keeps
                    // refilling its buffers.
                    BtnSchedule(button, 0);
                }
                break;
            }
        default:
            break;
    }
    // A member holds its presentation only while it runs. One that finished at once adds no hold,
    // and one that already has an owner keeps it, so each member gives back exactly one hold when
    // it ends.
    if (presentation && presentation != button && b->running > 0 && !b->owner) {
        b->owner = presentation;
        BtnRunBegin(presentation);
    }
    return result;
}

int BtnPress(GObj* button) {
    if (!button) return 0;
    SketchRecord* sketch = CurrentSketch;
    BtnSetPressed(button, 1);
    const int rc = BtnPerformBody(button, nullptr);
    // A page link can make another sketch current; the button's own must be current again before
    // its pressed look is taken away and redrawn.
    if (CurrentSketch != sketch) SketchSetCurrent(sketch, nullptr);
    BtnSetPressed(button, 0);
    if (sketch && sketch->doc && sketch == sketch->doc->frontPage) ViewPaintRefresh(1);
    if (rc && rc != kAlertQuiet) AlertShowError(rc, 0);
    return rc;
}

int BtnPressSelected() {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    std::vector<GObj*> buttons;
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) {
        // One selected object that is not a button is enough to perform nothing. The buttons are
        // copied first because performing one can clear the selection and with it the links walked
        // here.
        if (o->objClass != kClassButton) return 0;
        buttons.push_back(o);
    }
    int performed = 0;
    for (GObj* o : buttons) {
        if (BtnOf(o)->action == kBtnWebLink) continue;
        // Set before the button is performed, so the result is 1 even if the action fails. The
        // first failure ends the round, and a quiet one does so without an alert.
        performed = 1;
        const int rc = BtnPerformBody(o, nullptr);
        if (rc && rc != kAlertQuiet) {
            AlertShowError(rc, 0);
            break;
        }
        if (rc) break;
    }
    return performed;
}

int BtnPressTest(GObj* button, Point16 pt) {
    if (!button) return 0;
    const Rect16& f = BtnOf(button)->face;
    // The face is kept relative to the corner of the bounds, and its right and bottom edges lie
    // outside: with bounds at 100 and a face from 0 to 80, 179 hits and 180 does not.
    const int x = pt.x - button->bounds.left, y = pt.y - button->bounds.top;
    return x >= f.left && x < f.right && y >= f.top && y < f.bottom;
}

void BtnSetPressed(GObj* button, int pressed) {
    if (pressed)
        button->flags |= kGObjFlagPressed;
    else
        button->flags &= ~kGObjFlagPressed;
    SketchInvalidateObject(button);
}

int BtnKeyIsValid(char16_t key) {
    // Zero means that a button has no key, which is what BtnKeyClear stores.
    return key != 0 && key != u' ' && key != u'!' && key != u'+' && key != u'-';
}

void BtnKeyClear(GObj* button) {
    if (button) BtnOf(button)->key = 0;
}

namespace {

char16_t asciiLower(char16_t c) {
    // Only A to Z are folded; other letters must match exactly.
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

template <class M>
std::vector<GObj*> buttonsWhere(M match) {
    // The matches are gathered before any is performed, so a button hidden by an earlier one in
    // the same round still gets its turn.
    std::vector<GObj*> out;
    SketchRecord* s = CurrentSketch;
    if (!s) return out;
    for (GObj* o = s->firstObject; o && o != kNoLink; o = o->listNext)
        if (o->objClass == kClassButton && GObjIsShownAndDefined(o) && match(BtnOf(o)->key))
            out.push_back(o);
    return out;
}

}  // namespace

int BtnKeyPress(char16_t key) {
    if (!BtnKeyIsValid(key)) return 0;
    // An exact match wins over one that ignores case. With buttons on a and A, typing A performs
    // only the second; if there is only a button on a, typing A falls through to the loose search
    // and performs it.
    const std::vector<GObj*> exact = buttonsWhere([&](char16_t k) { return k == key; });
    for (GObj* o : exact) {
        BtnSetPressed(o, 1);
        BtnPerformBody(o, nullptr);
        BtnSetPressed(o, 0);
    }
    if (!exact.empty()) return 1;
    const std::vector<GObj*> loose =
        buttonsWhere([&](char16_t k) { return k && asciiLower(k) == asciiLower(key); });
    for (GObj* o : loose) BtnPerformBody(o, nullptr);
    return !loose.empty();
}
