// The idle driver's rules: one idle step runs the kernel's due idle tasks and refreshes the front
// sketch's views; the idle pass around it runs the deferred-call head, carries out a pending exit
// and decides when the loop must come back. The toolkit side (app/shellapp.cpp) calls these from
// its idle event and from one one-shot timer, so the kernel keeps ticking inside every nested loop.
#pragma once

#include <cstdint>

struct SketchRecord;

// Set once the first document's menus exist (tests set it); until then no kernel work runs.
extern int AppKernelReady;
// How deep the toolkit's event loops are nested: 1 in the main loop, 2 in a modal loop above it.
extern int AppPumpDepth;

// What the shell gives the rules: the Shift key, the exit command (documents, then the main
// window), the views' state and the hover feed. Tests install their own; a null entry does
// nothing.
struct AppIdleHooks {
    int (*shiftHeld)();
    void (*exitCommand)();
    // 1 when the front sketch's document has no repaint pending and its last paint saw fewer
    // motion steps than the sketch has made: a forced step then re-checks the content extent.
    int (*extentCheckDue)(SketchRecord* front);
    // Feeds the pointer to the sketch view under it (or, after motions, to the captured view).
    void (*hoverFeed)();
    // Feeds the front document's primary view a move at the pointer, so hover and cursor are
    // evaluated again.
    void (*refreshHover)();
    // 1 while a menu of the main window is open: the menus keep the Shift form they opened
    // with, so what a row shows is what runs.
    int (*menuOpen)() = nullptr;
};
const AppIdleHooks* AppIdleHooksInstall(const AppIdleHooks* hooks);

// How each kind of modal window holds the kernel's idle work (the motions, the caret, the
// buttons' timers). The loops read their row; the window tests walk the table.
enum class ModalKind : int {
    KernelMessage,  // the kernel's message boxes and error dialogs, when not nested
    ProgramDialog,  // the program's dialogs and sheets, the calculator
    Menu,           // the menu bar, context menus, formula pop-ups, the palette's held button
    Chooser,        // file open and save, the folder picker, the colour chooser
    Print,          // print and print preview
    Count,
};
enum class ModalIdle : int {
    Waits,       // no idle task runs until the window closes (the kernel's modal flag is set):
                 // motions stand still, then go on
    GoesOn,      // the idle tasks run as under no window: motions move on
    MotionsEnd,  // as Waits, and a page printed ends every motion (the preview prints its pages
                 // as soon as it shows, and holds the idle work while it does)
};
struct ModalRow {
    ModalKind kind;
    const char* windows;  // what the row covers
    ModalIdle idle;
};
extern const ModalRow kModalRows[int(ModalKind::Count)];
const ModalRow& AppModalRow(ModalKind kind);

// 1 while the kernel's idle work is held: a long operation runs or the print preview shows
// (BusyDepth, the one count of holders, above 0). While held, the driver runs no idle tasks,
// deferred calls, hover feed or pending exit and keeps no timer for kernel work; the views still
// repaint and the operation's own dialog (or the preview) still gets its events. The first idle
// pass after the hold ends runs what was held.
int AppIdleHeld();

// One idle step: the menus follow the Shift key (not while a menu of the main window is open),
// the due idle tasks run and the front sketch's views repaint. 1 while kernel idle work remains.
// A nested call (from a pump inside kernel work) runs nothing and returns 1.
int UiIdleStep(int force);

// When the loop must come back: asking for more idle events at once, or a timer in timerMs
// milliseconds (-1: none).
struct IdlePlan {
    int more;
    int64_t timerMs;
};
// The policy: nothing pending -> nothing; untimed work or a task already due -> more; the next task
// not yet due -> a timer at its deadline.
IdlePlan IdlePolicy(int pending, int hasDeadline, int64_t msUntilDeadline);

// One idle pass of the loop (the idle event): the deferred-call head, a pending exit, then the
// idle step (forced at most every 16 ms) and the plan. The pending exit is taken once: the request
// is cleared before the exit command runs, no pass inside that command (its save questions run
// modal loops) takes an exit, and a request made while held waits for the hold's end. While held
// the plan is a short timer, so the pass after the hold's end comes without new input.
IdlePlan AppIdlePass();
// 1 while the exit command runs, with the words of the pending exit it was run for.
int AppExitRunning(uintptr_t* firstWord = nullptr, int* secondWord = nullptr);
// The timer's step: the idle step and the plan. Inside a modal loop a step that took over 20 ms
// makes the next timer step be skipped.
IdlePlan AppTimerStep();

// 1 when a forced step is due (the first, then at most every 16 ms), remembering its time.
int AppTakeForcedStep();

// The refresh-hover hook, when installed.
void AppRefreshHover();

// Resets the driver's state (the forced-step stamp, the skip flag, the guard); tests.
void AppIdleReset();
