// The idle driver's rules; see idle.h.
#include "app/idle.h"

#include <iterator>

#include "draw/viewpaint.h"
#include "kernel/alert.h"
#include "kernel/clock.h"
#include "kernel/deferred.h"
#include "kernel/engine.h"
#include "kernel/idletask.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/update.h"
#include "tools/command.h"
#include "tools/menudirty.h"

int AppKernelReady = 0;
int AppPumpDepth = 0;

namespace {

int noShift() {
    return 0;
}
void noExit() {}
const AppIdleHooks kNoHooks = {noShift, noExit, nullptr, nullptr, nullptr};
const AppIdleHooks* hooks = &kNoHooks;

int stepGuard = 0;
int exitRunning = 0;
uintptr_t exitFirstWord = 0;  // the words of the pending exit the running command was run for
int exitSecondWord = 0;
int skipNextTimerStep = 0;
bool forcedOnce = false;
ClockStamp lastForced = 0;

constexpr int64_t kForcedStepMs = 16;
constexpr int64_t kModalSlowStepMs = 20;
// While held, the loop comes back this often to see whether the hold has ended.
constexpr int64_t kHeldRecheckMs = 16;

}  // namespace

const ModalRow kModalRows[] = {
    {ModalKind::KernelMessage, "kernel message boxes and error dialogs", ModalIdle::Waits},
    {ModalKind::ProgramDialog, "dialogs, sheets, the calculator", ModalIdle::GoesOn},
    {ModalKind::Menu, "menus, context menus, formula pop-ups, the palette's held button",
     ModalIdle::GoesOn},
    {ModalKind::Chooser, "file open and save, the folder picker, the colour chooser",
     ModalIdle::GoesOn},
    {ModalKind::Print, "print, page setup and print preview", ModalIdle::MotionsEnd},
};
static_assert(std::size(kModalRows) == size_t(ModalKind::Count));

const ModalRow& AppModalRow(ModalKind kind) {
    return kModalRows[int(kind)];
}

int AppTakeForcedStep() {
    ClockStamp now;
    ClockNow(&now);
    // A stamp that reads as earlier than the last (more than 2^31 ms apart) makes a step due too.
    const int64_t since = ClockUnitsBetween(lastForced, now);
    if (forcedOnce && since >= 0 && since < ClockMsToUnits(kForcedStepMs)) return 0;
    forcedOnce = true;
    lastForced = now;
    return 1;
}

namespace {

IdlePlan planNow(int pending) {
    ClockStamp deadline = 0;
    const int timed = pending ? IdleTaskNextDeadline(&deadline) : 0;
    int64_t ms = 0;
    if (timed) {
        ClockStamp now;
        ClockNow(&now);
        const int64_t units = deadline == 0 ? 0 : ClockUnitsBetween(now, deadline);
        const int64_t perMs = ClockMsToUnits(1);
        ms = units <= 0 ? 0 : (units + perMs - 1) / perMs;
    }
    return IdlePolicy(pending, timed, ms);
}

// The step with the front sketch current; no sketch is current afterwards.
int stepAndDetach(int force) {
    const int pending = UiIdleStep(force);
    SketchSetCurrent(nullptr, nullptr);
    return pending;
}

}  // namespace

const AppIdleHooks* AppIdleHooksInstall(const AppIdleHooks* next) {
    const AppIdleHooks* previous = hooks;
    hooks = next ? next : &kNoHooks;
    return previous;
}

int AppIdleHeld() {
    return BusyDepth > 0 ? 1 : 0;
}

int AppExitRunning(uintptr_t* firstWord, int* secondWord) {
    if (firstWord) *firstWord = exitRunning ? exitFirstWord : 0;
    if (secondWord) *secondWord = exitRunning ? exitSecondWord : 0;
    return exitRunning;
}

int UiIdleStep(int force) {
    if (stepGuard) return 1;
    stepGuard = 1;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    if (!hooks->menuOpen || !hooks->menuOpen()) {
        const int held = hooks->shiftHeld() ? 1 : 0;
        if (held != MenuShiftHeld) MenuSetShiftState(held);
    }
    int pending = 0;
    if (AppKernelReady) {
        if (!KernelMessageBoxFlag && !AppIdleHeld()) pending = SketchIdlePoll();
        if (FrontSketch) {
            ViewPaintRefresh(1);
            if (force && hooks->extentCheckDue && hooks->extentCheckDue(FrontSketch)) {
                SketchCheckExtentChanged();
            }
        }
    }
    SketchSetCurrent(previous, nullptr);
    stepGuard = 0;
    return pending;
}

IdlePlan IdlePolicy(int pending, int hasDeadline, int64_t msUntilDeadline) {
    if (!pending) return {0, -1};
    if (!hasDeadline || msUntilDeadline <= 0) return {1, -1};
    return {0, msUntilDeadline};
}

IdlePlan AppIdlePass() {
    // The kernel's quit command leaves its request for this pass: it becomes the pending exit.
    bool quit = false;
    for (int& r : CommandQuitRequests) {
        quit = quit || r != 0;
        r = 0;
    }
    if (quit && !EngineGetPending(nullptr, nullptr)) EngineSetPending(1, 1);
    if (AppIdleHeld()) {
        // Only the views repaint: the operation that holds the kernel is half done.
        stepAndDetach(AppTakeForcedStep());
        return {0, kHeldRecheckMs};
    }
    SketchRecord* previous = nullptr;
    if (FrontSketch) SketchSetCurrent(FrontSketch, &previous);
    DeferredCallRunHead();
    SketchSetCurrent(nullptr, nullptr);
    // The exit closes every document and the main window: it waits while a modal loop holds a
    // page of one, and while any other loop runs above the main one (a box owned by the main
    // window would be destroyed under its own loop); a pass after that loop ends takes it.
    if (!exitRunning && AppPumpDepth <= 1 && !SketchHoldNamesDoc(nullptr) &&
        EngineGetPending(&exitFirstWord, &exitSecondWord)) {
        // Cleared first: the command's questions run modal loops whose passes must not take the
        // same exit again.
        EngineClearPending();
        exitRunning = 1;
        hooks->exitCommand();
        exitRunning = 0;
        return {0, -1};
    }
    if (FrontSketch && hooks->hoverFeed) hooks->hoverFeed();
    return planNow(stepAndDetach(AppTakeForcedStep()));
}

IdlePlan AppTimerStep() {
    const bool modal = AppPumpDepth > 1;
    if (modal && skipNextTimerStep) {
        skipNextTimerStep = 0;
        return planNow(1);
    }
    skipNextTimerStep = 0;
    ClockStamp start, end;
    ClockNow(&start);
    const int pending = stepAndDetach(AppTakeForcedStep());
    ClockNow(&end);
    if (modal && ClockUnitsBetween(start, end) > ClockMsToUnits(kModalSlowStepMs))
        skipNextTimerStep = 1;
    return planNow(pending);
}

void AppRefreshHover() {
    if (hooks->refreshHover) hooks->refreshHover();
}

void AppIdleReset() {
    stepGuard = 0;
    exitRunning = 0;
    skipNextTimerStep = 0;
    forcedOnce = false;
    lastForced = 0;
}
