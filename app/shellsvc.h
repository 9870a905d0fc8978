// The application-shell services that the kernel calls: documents and views, messages, status,
// interrupts, the tools-folder scan and the menu-state refresh. The engine cannot link against
// the shell, so this record is the permanent boundary: it compiles into the engine, its defaults
// serve headless runs and tests, and the shell installs its own record at start-up. Records
// change only on the user-interface thread, never during a worker-pool job.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

struct CDVNAppDoc;
struct ClipCopyRequest;
struct GObj;
struct DocRecord;
struct SketchRecord;
// A callback of UiForEachDocument: (document, its front page, user data) -> 1.
using UiDocumentFn = int (*)(DocRecord* doc, SketchRecord* front, void* user);
struct CDVNView;
struct DrawPort;
struct MfsNode;
struct IdleTask;
struct DelayDialog;
struct SoundRecord;

// A long operation's progress record, from BusyBegin to BusyEnd (kernel heap).
struct BusyRecord {
    int64_t start;        // the kernel clock's stamp at BusyBegin
    int32_t titleItem;    // low 16 bits: an item of string group 19
    int32_t range;        // progress range; 0 or less: no progress bar
    int32_t cancellable;  // 1: the progress dialog offers Cancel
    int32_t statusShown;  // 1 once the busy status text is installed
    DelayDialog* dialog;  // the progress dialog, null until opened
    int32_t dialogTried;  // 1 once opening the dialog was tried (it may have failed)
};

// The program-wide keep-going flag: 1 from BusyBegin, 0 once the user cancelled.
extern int BusyKeepGoing;

// A menu of the shell: opaque below it.
using HMENU = struct MenuRec*;

// The framework's commands the kernel sends to the main window (UiSendMainCommand).
inline constexpr uint32_t kShellCmdFileNew = 57600;
inline constexpr uint32_t kShellCmdFileOpen = 57601;
inline constexpr uint32_t kShellCmdFileClose = 57602;
inline constexpr uint32_t kShellCmdFileSave = 57603;
inline constexpr uint32_t kShellCmdFileSaveAs = 57604;
inline constexpr uint32_t kShellCmdExportWebPage = 33902;  // the front document as a web page
inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_OWNERDRAW = 0x0100;

// Logical pixels per inch of the screen; the shell sets it at start-up.
extern int ScreenDpi;
// The locale's decimal separator, shown for the decimal point; "." until the shell sets it.
extern char16_t DecimalSeparator;

struct ShellServices {
    void (*AppDocClearTraces)(CDVNAppDoc* doc);
    void (*AppDocFadeTraces)(CDVNAppDoc* doc);
    CDVNView* (*AppDocFindSketchView)(CDVNAppDoc* doc);
    void (*AppDocShowPage)(CDVNAppDoc* doc, int page);
    void (*AppDocUpdateViews)(CDVNAppDoc* doc, int clear);
    void (*AppDocFitFrames)(CDVNAppDoc* doc);
    void (*DocFolderScanStart)(int arg);
    void (*ScheduleCommandUpdate)(int arg);
    int (*UiIsFileNameFree)(const char16_t* name);
    int (*UiErrorDialog)(int okFlag, const char16_t* text, const char16_t* caption, int helpLinkId,
                         int nested);
    int (*UiMessageBox)(uint32_t flags, const char16_t* text, void* owner, int nested,
                        const char16_t* caption);
    int (*UiPollInterrupt)(int mask);
    void (*UiSetStatusText)(const char16_t* text);
    int (*ViewSyncSketchRect)(CDVNView* view);
    int (*UiDocResizeTask)(IdleTask* task, int phase);
    int (*UiCurrentViewDrawCtx)(DrawPort** out);
    void (*UiCursorSketchPoint)(uint32_t* point);
    void (*UiShowNotationBarForEdit)();
    int (*AppDocPrimaryPort)(CDVNAppDoc* doc, DrawPort** out);
    IdleTask* (*AppDocResizeTask)(CDVNAppDoc* doc);
    void (*UiSendMainCommand)(uint32_t command);
    int (*AppendMenuW)(HMENU menu, uint32_t flags, uintptr_t id, const char16_t* text);
    int (*InsertMenuW)(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id,
                       const char16_t* text);
    int (*ModifyMenuW)(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id,
                       const char16_t* text);
    int (*GetMenuItemCount)(HMENU menu);
    void (*MenuItemSetState)(int item, int text, int form, int previousForm, int value,
                             int textChanged);
    int (*CodePageUsable)(int index);
    void (*InkStrokeToolPhase)(int phase);
    void (*UiStatusTextSchedule)(int now);
    int (*UiStatusTextTask)(IdleTask* task, int phase);
    void (*UiToolboxPostRefresh)();
    int (*UiOpenUrl)(const char16_t* displayName, const char16_t* link, int origin);
    char16_t* (*UiHelpRootUrl)();
    void (*WinOsDescription)(char16_t* out, int capacity);
    void (*BusyBegin)(int titleItem, int range, int cancellable, BusyRecord** out);
    int (*BusyStep)(BusyRecord* record, int position);
    void (*BusyEnd)(BusyRecord* record);
    void (*MenuBarContextMenu)(Point16 point, int onObject);
    int (*MenuBarTrackPopupAt)(HMENU menu, Point16 point, int* command);
    // A new empty pop-up of the menu backend, or null (headless: none); destroys such a pop-up.
    HMENU (*CreatePopupMenu)();
    void (*DestroyMenu)(HMENU menu);
    // The next of the program's own shown windows that cover the current sketch's view: the
    // covered part in sketch coordinates. *iterator starts at 0; 0 when there are no more.
    int (*UiNextCoveringWindowRect)(int* iterator, Rect16* out);
    void (*UiSetSketchTopLeft)(Point16 point);
    int (*UiRunDialog)(int mode, int (*callback)(void* data), int kind, void* data, int helpLinkId);
    int (*UiFormulaPopupMenu)(MfsNode* const* items, int count, int preselect, Point16 point);
    // Pop-up menu items of the tool menus and the calculator.
    int (*MenuAppendItem)(int* outId, int* idCursor, HMENU menu, int type, const char16_t* text,
                          int check, int ownerDrawn);
    int (*UiAskName)(char16_t* buffer, int capacity);
    // Motions: shows (1) or hides (0) the motion controller bar.
    void (*UiShowMotionBar)(int show);
    // Calls callback (document, its front page, user) for every open document in order.
    void (*UiForEachDocument)(UiDocumentFn callback, void* user);
    int (*UiAskTransformName)(char16_t* name);
    // The calculator over the model's open editing run; 1 on OK.
    int (*UiRunCalculator)(int helpTopic, int titleItem);
    // The script view window; headless, nothing is shown and it holds no text.
    void (*ScriptViewUpdate)(int rows, const char16_t* comment);
    void (*ScriptViewUpdateToolbar)();
    void (*ScriptViewSetTitle)(const char16_t* text);
    char16_t* (*ScriptViewGetText)();
    int (*ScriptViewIsVisible)();
    void (*ScriptViewShow)(int show);
    void (*ScriptStepListFill)(int rows);
    void (*ScriptStepListScrollTo)(int row);
    // The folder dialog with a check box: 1 on OK with the chosen folder (UTF-8, terminated, at
    // most capacity bytes; a longer path is refused) in path and the box's state in *checked.
    int (*FolderDialogRun)(const char16_t* title, const char16_t* prompt, const char16_t* checkText,
                           const char16_t* buttonText, char* path, int capacity, int* checked);
    // An open document's name as the shell shows it, into out (capacity units); 0 without one.
    int (*UiDocumentTitle)(DocRecord* doc, char16_t* out, int capacity);
    int (*UiAskOnlineLibraryId)(char16_t* id);
    // The text format bar: shows (1) or hides (0) it; the bar's visibility before, or 1 while
    // the bar is locked. Headless: nothing is shown, 0.
    int (*UiShowFormatBar)(int show);
    // Brings the format bar in line with the current text style, its controls enabled by the
    // flag. Headless: nothing.
    void (*FormatBarSyncStyle)(int enable);
    // Brings the motion bar's control of one state entry (0 ... 7) in line with the kernel's
    // table. Headless: nothing.
    void (*MotionBarRefresh)(int entry);
    // The speed text of a range of user speeds: the low end alone when both ends agree (empty for
    // 0), else both ends with kMotionSpeedRangeSeparator between them; into out (capacity units,
    // terminated), its length. Headless: an empty text.
    int (*MenuBarSpeedRangeText)(double minimum, double maximum, char16_t* out, int capacity);
    // The document's page tabs built again, and its frames' titles renewed. Headless: nothing.
    void (*DocRebuildPageTabs)(DocRecord* doc);
    void (*DocUpdateFrameTitles)(DocRecord* doc);
    // Sound output of a sound record: opens its stream (0, 100 out of memory, 418 any device
    // error; headless: 418), queues slot 0 or 1, closes the stream, and reads a slot's busy flag
    // under the stream's lock.
    int (*SoundStreamOpen)(SoundRecord* record);
    void (*SoundStreamQueue)(int slot, SoundRecord* record);
    void (*SoundStreamClose)(SoundRecord* record);
    int (*SoundStreamBusy)(SoundRecord* record, int slot);
    // The desktop clipboard (headless: empty, and a copy is not accepted). ClipCopySelection puts
    // one copy on it and frees the request's payload; 1 when the clipboard accepted the data.
    int (*ClipCopySelection)(ClipCopyRequest* request);
    // The own block's payload (kernel heap, the caller's) with its two values; *older set for the
    // previous version's format; null when there is nothing to paste.
    uint8_t* (*ClipReadSketchData)(int* older, uint32_t* length, int32_t values[2]);
    // Puts the formula block (or nothing) and the UTF-8 text (or nothing) on the clipboard: 1
    // when the clipboard took them, 0 when it refused (or there was nothing to put).
    int (*ClipPutData)(const char* text, uint32_t textLength, const uint8_t* formula,
                       uint32_t formulaLength);
    // A text or formula format read into a kernel-heap buffer (ClipGetDataFromBytes); 0, 100 or
    // 101.
    int (*ClipGetData)(int kind, uint8_t** out, uint32_t* size, int* codePage);
    // 1 with the letter of the picture genus marker on the clipboard ('b' or 'N'), else 0.
    int (*ClipGenusAvailable)(int* letter);
    // The colour chooser, starting from *colour (0x00BBGGRR); 1 on OK with the chosen colour in
    // *colour (headless: cancelled, 0).
    int (*FrameChooseColor)(uint32_t* colour);
    // The bytes of the first picture on the clipboard (the own PNG, PNG, another image type the
    // codecs read, or an image file a URI list names), kernel heap and the caller's, with the
    // picture kind (98 with the drawing marker, else 78); null when there is none.
    uint8_t* (*ClipReadPicture)(uint32_t* length, int* kind);
    // The pointer's primary button as the window system reports it now: 1 while it is held (a
    // release already made reads as up, even while its event still waits to be handled).
    // Headless: 0.
    int (*UiPrimaryButtonDown)();
};

// One copy to the clipboard: the construction's clip stream, the picture of its area and a text.
struct ClipCopyRequest {
    Rect16 bounds;           // the picture's area in sketch coordinates; empty: no picture
    GObj* picture;           // a lone picture object, or null
    const char* text;        // UTF-8 text (a lone table's contents), or null
    uint32_t textLength;     // bytes of text
    uint8_t* payload;        // the clip stream (kernel heap, freed by the writer), or null
    uint32_t payloadLength;  // bytes of payload
    int32_t values[2];       // the own block's two kernel values (the copied rectangle)
};

// Origins of a link handed to UiOpenUrl.
inline constexpr int kLinkOriginLocal = 0;   // the program's own addresses, a local document
inline constexpr int kLinkOriginRemote = 1;  // read from a downloaded document or index

// Button bits of UiMessageBox.
inline constexpr uint32_t kMsgBoxOk = 0x01;
inline constexpr uint32_t kMsgBoxCancel = 0x02;
inline constexpr uint32_t kMsgBoxYes = 0x04;
inline constexpr uint32_t kMsgBoxNo = 0x08;

// Request bits of UiPollInterrupt.
inline constexpr int kInterruptKey = 1;
inline constexpr int kInterruptClick = 2;
inline constexpr int kInterruptEscape = 4;

const ShellServices* ShellServicesDefault();
const ShellServices* ShellServicesInstall(const ShellServices* services);

// Clears the trace layers of every sketch view of the document and resets their fade-step counts.
// Each view of the document resizes its frame to the sketch page.
void AppDocFitFrames(CDVNAppDoc* doc);
void AppDocClearTraces(CDVNAppDoc* doc);
// One fading step of the trace layers of every sketch view of the document; when no view has
// steps left, the current sketch's traces are cleared.
void AppDocFadeTraces(CDVNAppDoc* doc);
// The document's primary sketch view, else its first, else null.
CDVNView* AppDocFindSketchView(CDVNAppDoc* doc);
// Brings every view of the document to a newly shown page.
void AppDocShowPage(CDVNAppDoc* doc, int page);
// Redraws the document's views now; with clear, then empties the sketch's update rectangle.
void AppDocUpdateViews(CDVNAppDoc* doc, int clear);
// Starts the tools-folder scan as an idle task of priority 2.
void DocFolderScanStart(int arg);
// The script view window: rebuilds the list for rows rows with the comment (no rows: empties it);
// refreshes the status text and buttons (ScriptViewStatusText); sets the title; a copy of the
// comment field (a KernelAlloc block: the caller frees it with KernelFree) or null; 1 while shown;
// shows or hides it; refills the list; scrolls row (from 1) into view.
void ScriptViewUpdate(int rows, const char16_t* comment);
void ScriptViewUpdateToolbar();
void ScriptViewSetTitle(const char16_t* text);
char16_t* ScriptViewGetText();
int ScriptViewIsVisible();
void ScriptViewShow(int show);
void ScriptStepListFill(int rows);
void ScriptStepListScrollTo(int row);
// An open document's name as the shell shows it; 0 without one.
int UiDocumentTitle(DocRecord* doc, char16_t* out, int capacity);
// Asks for a document number of the online library, showing the buffer's text (256 units) and
// copying the edited text back (at most 255 characters). 1 on OK, 0 on Cancel (headless: 0).
int UiAskOnlineLibraryId(char16_t* id);
// The folder dialog: path holds the initial folder and receives the chosen one; 1 on OK.
int FolderDialogRun(const char16_t* title, const char16_t* prompt, const char16_t* checkText,
                    const char16_t* buttonText, char* path, int capacity, int* checked);
// Invalidates the current document's views and, for the front sketch, marks menu group 13.
void ScheduleCommandUpdate(int arg);
// 1 when no open document has this title or path (compared without regard to case).
int UiIsFileNameFree(const char16_t* name);
// 1 when a text-encoding number can be used here: a row of CodePageTable (below 135) with a code
// page that this system converts.
int CodePageUsable(int index);
// Shows a message (note kind for okFlag 1, error kind for 0); helpLinkId is handed to the dialog.
int UiErrorDialog(int okFlag, const char16_t* text, const char16_t* caption, int helpLinkId,
                  int nested);
// A message box with the buttons of flags; 1 when the user chose OK or Yes.
int UiMessageBox(uint32_t flags, const char16_t* text, void* owner, int nested,
                 const char16_t* caption);
// Presents a kernel menu item: its group 1 text index in the form (MenuItemText expands it), the
// enabled value; textChanged 1 for a full update, 0 when only the enabled state changed.
void MenuItemSetState(int item, int text, int form, int previousForm, int value, int textChanged);
// Nonzero when a requested interrupt (kInterrupt*) is pending; it is consumed.
int UiPollInterrupt(int mask);
// Shows a status text, or the idle prompt for null.
void UiSetStatusText(const char16_t* text);
// Stores the primary view's visible rectangle in the current sketch; nonzero when it did.
int ViewSyncSketchRect(CDVNView* view);
// The callback of a document's resize task.
int UiDocResizeTask(IdleTask* task, int phase);
// 1 with *out the drawing port of the current sketch's primary view (its window context attached
// on first use); 0 without a view.
int UiCurrentViewDrawCtx(DrawPort** out);
// The cursor position in the logical coordinates of the sketch view under the cursor, else of the
// front sketch's view, packed: x in the low 16 bits, y in the high 16 bits.
void UiCursorSketchPoint(uint32_t* point);
// As in-place editing begins: shows the hidden symbolic-notation bar (and its mini frame when it
// floats) without activating it when the user has chosen to show it, then lays the frame out.
void UiShowNotationBarForEdit();
// 1 with *out the drawing port of the document's primary view (its window context attached first
// when needed); 0 when there is none.
int AppDocPrimaryPort(CDVNAppDoc* doc, DrawPort** out);
// The document's resize task record (its callback is UiDocResizeTask), or null without one.
IdleTask* AppDocResizeTask(CDVNAppDoc* doc);
// Sends a command (WM_COMMAND with the command's id) to the main window.
void UiSendMainCommand(uint32_t command);
// Menu items (flags MF_*): appends an item; inserts one before the item at position (by position
// or by command); changes the item at position. Nonzero on success.
int AppendMenuW(HMENU menu, uint32_t flags, uintptr_t id, const char16_t* text);
int InsertMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text);
int ModifyMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text);
// The number of items of the menu; -1 for an invalid menu.
int GetMenuItemCount(HMENU menu);
// The freehand ink tool: 0 begins, 2 starts a stroke segment, 3 takes further packets, 1 ends
// the stroke (its box becomes a picture object).
void InkStrokeToolPhase(int phase);
// 0: links the status refresh task 5 ms ahead unless it is pending; nonzero: unlinks it and shows
// the status text at once.
void UiStatusTextSchedule(int now);
// The status refresh task: shows the status text when it changed. Returns 0 (runs once).
int UiStatusTextTask(IdleTask* task, int phase);
// Posts a repaint of the toolbox window.
void UiToolboxPostRefresh();
// The link dispatcher: opens a link target (a document, collection, web or help page) under a
// display name (or null). origin says where the target was read (kLinkOrigin*). Returns 0, 403
// for a refused link, 105 for a failure the user has been told of already (a local document the
// open road could not open), or the code of the failing step.
int UiOpenUrl(const char16_t* displayName, const char16_t* link, int origin);
// The address of the local help-documents folder in a new kernel block, or null.
char16_t* UiHelpRootUrl();
// The operating system's description, cut to capacity - 1 characters and terminated.
void WinOsDescription(char16_t* out, int capacity);
// Starts a long operation: a new record in *out (null when out of memory) and keep-going 1.
void BusyBegin(int titleItem, int range, int cancellable, BusyRecord** out);
// The progress call of a long loop; returns the keep-going flag (0: the user cancelled).
int BusyStep(BusyRecord* record, int position);
// Ends the operation and frees the record; null is ignored.
void BusyEnd(BusyRecord* record);
// Assembles and tracks the sketch's context menu at a sketch point; onObject: the press hit an
// object.
void MenuBarContextMenu(Point16 point, int onObject);
// Tracks a pop-up menu (a handle of the menu builder's backend) at a sketch point of the current
// sketch's view; 1 with *command the command chosen, 0 with *command 0 when nothing was chosen.
int MenuBarTrackPopupAt(HMENU menu, Point16 point, int* command);
HMENU CreatePopupMenu();
void DestroyMenu(HMENU menu);
int UiNextCoveringWindowRect(int* iterator, Rect16* out);
// Sets the top-left corner of the current sketch's window rectangle and scrolls its view there.
void UiSetSketchTopLeft(Point16 point);
// Runs the modal dialog of a kind on the caller's data (a floating palette disabled meanwhile);
// the dialog calls callback with data after every change and reloads its controls when it returns
// non-zero. mode 1 accepts picks in the sketch while it is up. 1 when the user confirmed, 0 when
// cancelled.
int UiRunDialog(int mode, int (*callback)(void* data), int kind, void* data, int helpLinkId);
// Asks the name of a new custom tool, starting from the buffer's text (capacity units, terminated);
// the edited name is copied back. 1 on OK, 0 on Cancel.
int UiAskName(char16_t* buffer, int capacity);
// Proposes "Alat #n" with the first n that names no tool of the front document and asks the name
// (UiAskName); a name that a tool of the front document has already asks whether to replace that
// tool, and No asks again. 1 with the name in the buffer, 0 when cancelled.
int UiAskNewToolName(char16_t* buffer, int capacity);
// A pop-up menu of formula items (markup trees, the caller's) at a sketch point with one item
// preselected; the index chosen, or -1 when nothing was.
int UiFormulaPopupMenu(MfsNode* const* items, int count, int preselect, Point16 point);
// Appends an item to a pop-up menu: type 0 a separator, 1 and 2 a greyed item, 3 and any other an
// enabled one. Its id comes from *idCursor, which advances by one (without a cursor: the menu's
// item count + 1), and is stored in *outId (may be null) for types 1 to 3. check adds a check mark;
// an owner-drawn item carries its id as its data and no text. Nonzero when appended.
int MenuAppendItem(int* outId, int* idCursor, HMENU menu, int type, const char16_t* text, int check,
                   int ownerDrawn);
void UiShowMotionBar(int show);
int UiShowFormatBar(int show);
void FormatBarSyncStyle(int enable);
void MotionBarRefresh(int entry);
int MenuBarSpeedRangeText(double minimum, double maximum, char16_t* out, int capacity);
// The clipboard entries of the installed record (see ShellServices).
int ClipCopySelection(ClipCopyRequest* request);
uint8_t* ClipReadSketchData(int* older, uint32_t* length, int32_t values[2]);
int ClipPutData(const char* text, uint32_t textLength, const uint8_t* formula,
                uint32_t formulaLength);
int ClipGetData(int kind, uint8_t** out, uint32_t* size, int* codePage);
int ClipGenusAvailable(int* letter);
int FrameChooseColor(uint32_t* colour);
uint8_t* ClipReadPicture(uint32_t* length, int* kind);
int UiPrimaryButtonDown();
void UiForEachDocument(UiDocumentFn callback, void* user);
// Asks for a custom transformation's name, showing the text of the buffer (256 units) and copying
// the edited text back (at most 255 characters). 1 on OK, 0 on Cancel.
int UiAskTransformName(char16_t* name);
// Runs the calculator dialog on the calculator model's open editing run (begun and ended by the
// caller), titled by item titleItem of string group 17, with the help topic. 1 when the user chose
// OK, 0 when cancelled (headless: 0, nothing shown).
int UiRunCalculator(int helpTopic, int titleItem);
// Builds the document's page tabs again (after its pages were added, removed, moved or renamed).
void DocRebuildPageTabs(DocRecord* doc);
// Renews the titles of the document's frames.
void DocUpdateFrameTitles(DocRecord* doc);
// The sound record's audio stream; see ShellServices.
int SoundStreamOpen(SoundRecord* record);
void SoundStreamQueue(int slot, SoundRecord* record);
void SoundStreamClose(SoundRecord* record);
int SoundStreamBusy(SoundRecord* record, int slot);
