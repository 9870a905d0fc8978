// Alerts: result codes become messages through the alert table (caption and text items of
// string group 9, the extra number handed to the message dialog, note or error), shown at once
// or queued as deferred message boxes for a later idle pass. The codes that callers name are
// declared here, once.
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

inline constexpr size_t kAlertRowCount = 128;
extern const AlertRow AlertTable[kAlertRowCount];

// Result codes that callers outside this module raise or test, by the row each shows.
inline constexpr int kResultNoMemory = 100;
inline constexpr int kAlertPathGone = 102;  // an animated point's path is gone
inline constexpr int kAlertQuiet = 105;     // shows nothing without a row
inline constexpr int kAlertNoMirror = 106;
inline constexpr int kAlertNoLocus = 113;
inline constexpr int kAlertNotSplittable = 114;
inline constexpr int kAlertZeroRotation = 115;
inline constexpr int kAlertZeroNumerator = 116;
inline constexpr int kAlertZeroDenominator = 117;
inline constexpr int kAlertNoAngle = 118;
inline constexpr int kAlertNoRatio = 119;
inline constexpr int kAlertNoCentre = 120;
inline constexpr int kAlertNoDistance = 121;
inline constexpr int kAlertNoVector = 122;
inline constexpr int kAlertNoMirrorNow = 123;
inline constexpr int kAlertOnlyCentre = 124;
inline constexpr int kAlertOnlyMirror = 125;
inline constexpr int kAlertMergedText = 126;
inline constexpr int kAlertReferencesFromAnotherSketch =
    127;  // a paste of references copied in another sketch
inline constexpr int kAlertUnitsChange = 128;
inline constexpr int kAlertNewSystem = 129;        // a shown system exists
inline constexpr int kAlertNewOrShowSystem = 130;  // a hidden system with a hidden axis exists
inline constexpr int kAlertTextTool = 131;
inline constexpr int kAlertTooComplex = 134;
inline constexpr int kAlertEditDerivative = 137;
inline constexpr int kAlertCannotDrag = 138;  // the selection cannot be moved
inline constexpr int kAlertRestartNeeded = 139;
inline constexpr int kAlertAxisUnit = 141;
inline constexpr int kAlertSwitchToRadians = 142;
inline constexpr int kAlertTrigUnits = 143;  // switch degrees to radians
inline constexpr int kAlertRadiansForDerivatives = 144;
inline constexpr int kAlertNoPointImages = 145;
inline constexpr int kAlertNoValueImages = 146;
inline constexpr int kAlertNoImages = 147;
inline constexpr int kAlertConflict = 148;
inline constexpr int kAlertLinkInPresentation = 149;
inline constexpr int kAlertUrlInPresentation = 150;
inline constexpr int kAlertToolFolderReadOnly = 151;
inline constexpr int kAlertOutsideDomain = 152;
inline constexpr int kAlertNoFunction = 155;
inline constexpr int kAlertToolUnavailable = 204;
inline constexpr int kAlertPageMissing = 400;
inline constexpr int kAlertNoSuchButton = 402;
inline constexpr int kAlertUrlRefused = 403;   // a link that cannot be opened
inline constexpr int kAlertLinksBroken = 410;  // the page commit
inline constexpr int kAlertPagesRemoved = 411;
inline constexpr int kAlertSoundNotOscillating =
    419;  // the analysis of sound ("Problemi sa zvukom")
inline constexpr int kAlertSoundTooSlow = 420;
inline constexpr int kAlertSoundTooQuiet = 421;
inline constexpr int kAlertSoundClamped = 422;
inline constexpr int kAlertEditDataFunction = 423;
inline constexpr int kAlertOpaqueDrawing = 424;
inline constexpr int kAlertNoNumbers = 425;
inline constexpr int kAlertOnlyChainOne = 426;
inline constexpr int kAlertOnlyChainSeveral = 427;
inline constexpr int kAlertNotConnected = 428;
inline constexpr int kAlertNoPoints = 429;
inline constexpr int kAlertNeverDefine = 430;
inline constexpr int kAlertNeverApply = 431;
inline constexpr int kAlertConstantDefine = 432;
inline constexpr int kAlertConstantApply = 433;
inline constexpr int kAlertNameUsed = 434;
inline constexpr int kAlertNoOpenGL = 435;
inline constexpr int kAlertPrintFailed = 437;
inline constexpr int kAlertEmptyPage = 438;
inline constexpr int kAlertDefineNeedsPoints = 441;  // what the define command needs, said once
inline constexpr int kAlertDefineNeedsColour = 442;  // the same for the colour variant
inline constexpr int kAlertCropApart = 443;  // a picture cropped to a polygon it does not meet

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
// AlertShowError for a failed open: the rows of a locked file or folder, a full disk, too many
// open files and a device error (22, 27, 28, 31) speak of saving, so those codes show the
// generic error.
int AlertShowOpenError(int code, int quiet);
// AlertShowError for a failed save: a file or folder not found (24), whose row tells of a failed
// download, shows that the file cannot be saved because its folder does not exist.
int AlertShowSaveError(int code, int quiet);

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
