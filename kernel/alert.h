// Alerts: result codes become messages through the alert table (caption and text items of
// string group 9, the extra number handed to the message dialog, note or error), shown at once
// or queued as deferred message boxes for a later idle pass.
#pragma once

#include <cstddef>
#include <cstdint>

struct AlertRow {
    int code;              // the result code
    uint16_t captionItem;  // item of group 9
    uint16_t textItem;     // item of group 9
    int extra;             // handed to the message dialog (its help-link id); 0 for most rows
    int note;              // 1 note (information), 0 error
};

inline constexpr size_t kAlertRowCount = 127;
extern const AlertRow AlertTable[kAlertRowCount];

// 1 while the kernel shows a message; the shell's idle step runs no kernel idle work then.
extern int KernelMessageBoxFlag;
// How many holders hold the kernel's idle work (0 when none): each long operation between BusyBegin
// and BusyEnd, so its progress dialog's pump runs no motion, deferred call or exit in the middle of
// it, and the print preview while it shows. The shell's idle driver holds while it is above 0.
extern int BusyDepth;

// The row of a code (linear search), or null.
const AlertRow* AlertFind(int code);

// Shows the alert of a code through UiErrorDialog. Codes 0 and 105 without a row show nothing
// and return 0; other codes without a row show the generic error (items 6 and 7). With quiet 0
// the message-box flag is set for the duration and restored afterwards. Returns the dialog's
// result.
int AlertShowError(int code, int quiet);
// AlertShowError for a failed open: the rows of a full disk, too many open files and a device
// error (27, 28, 31) speak of saving, so those codes show the generic error.
int AlertShowOpenError(int code, int quiet);

// Asks through UiMessageBox: Yes and No for kind 0, OK and Cancel otherwise. Returns 1 when the
// user chose Yes or OK. Without a row, code 0 answers 1 and code 105 answers 0, without a box.
int AlertAskConfirm(int kind, int code, int quiet);

// Copies the text of the code's row (at most 255 characters, terminated) into a 256-character
// buffer; returns its length, or 0 (empty text) when the code has no row.
int AlertLoadText(int code, char16_t* buffer);

// A message box waiting on the deferred-call queue (run-time allocator).
struct DeferredMessageBox {
    char16_t title[256];  // always terminated
    char16_t text[1024];  // always terminated
    int buttonFlags;      // MessageBoxFlags of the shell
    int value;            // the caller's value, kept but not used
    int quiet;            // handed to the message service
    int result;           // -1 until shown; 1 for OK or Yes
};

// Queues a message box shown on a later idle pass (title and text cut to 255 and 1,023
// characters). Returns 1, or 0 when the record or the post failed (nothing is then queued).
int DeferredBoxPost(const char16_t* title, const char16_t* text, int buttonFlags, int value,
                    int quiet);
// The deferred call of a queued box: phase 0 shows it; both phases free the record. Returns 1.
int DeferredBoxShow(void* record, int phase);

// Queues an error dialog (note flag 1, extra 54, quiet 1) shown on a later idle pass. Returns 1,
// or 0 when the record or the post failed.
int AlertPost(const char16_t* title, const char16_t* text);
// Queues the alert of a code as AlertShowError shows it (the row's caption, kind and extra, or the
// generic row's), with text in place of the row's text when text is given; shown on a later idle
// pass. For a failure that is found outside any command (a child process that ended). Returns 1,
// or 0 when nothing was queued (code 0 or 105 without a row, or the post failed).
int AlertPostText(int code, const char16_t* text);
// The deferred call of a queued error dialog: phase 0 shows it; both phases free it. Returns 1.
int DeferredErrorShow(void* record, int phase);
