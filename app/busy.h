// Busy feedback of long operations that run on the user-interface thread: nothing for the first
// half second, then the wait cursor and the operation's title on the status line, and from one
// second on a progress dialog (optionally with Cancel) that every step updates and pumps. The
// timeline and the status handling live here; the cursor and the dialog are the shell's hooks, so
// headless runs (no dialog can open) follow the same rules.
#pragma once

#include <cstdint>

#include "app/shellsvc.h"

struct StatusProvider;

// The toolkit's side of busy feedback.
struct BusyUi {
    // Shows the wait cursor (1) or the arrow (0).
    void (*showCursor)(int wait);
    // Opens and shows the progress dialog with the title, the range (0 or less: no bar) and Cancel
    // when cancellable; the main window then shows the wait cursor and is disabled. Null when the
    // dialog could not be made.
    DelayDialog* (*dialogOpen)(const char16_t* title, int range, int cancellable);
    // Sets the bar's position, then dispatches every waiting event.
    void (*dialogPump)(int position, DelayDialog* dialog);
    // Enables the main window, ends its wait cursor and destroys the dialog.
    void (*dialogClose)(DelayDialog* dialog);
};

// The headless hooks: no cursor, and no dialog ever opens.
const BusyUi* BusyUiHeadless();
// Installs hooks (null: the headless ones) and returns the previous ones.
const BusyUi* BusyUiInstall(const BusyUi* ui);

// 1 while the wait cursor is meant to show; the sketch view keeps the arrow then.
extern int BusyCursorFlag;

inline constexpr int kBusySilentMs = 500;
inline constexpr int kBusyDialogMs = 1000;

// The bodies of the BusyBegin, BusyStep and BusyEnd entries of the shell record.
void BusyBeginBody(int titleItem, int range, int cancellable, BusyRecord** out);
int BusyStepBody(BusyRecord* record, int position);
void BusyEndBody(BusyRecord* record);

// The status provider's callback: the title item (provider id) of string group 19 as a new
// 256-unit kernel-heap text.
int BusyStatusText(char16_t** text, StatusProvider* provider);

// The progress dialog's Cancel: lowers the keep-going flag when the operation is cancellable.
void BusyCancelPressed(int cancellable);
