// Forwarders of the application-shell services and their headless defaults; see shellsvc.h.
#include "app/shellsvc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/busy.h"
#include "app/ink.h"
#include "app/linksvc.h"
#include "app/menubuild.h"
#include "draw/drawport.h"
#include "draw/layer.h"
#include "draw/viewpaint.h"
#include "kernel/alert.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/rect16.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "plat/clock.h"
#include "plat/system.h"
#include "plat/textconv.h"
#include "tools/menudirty.h"
#include "tools/toollib.h"
#include "tools/toollist.h"
#include "tools/toolsvc.h"

int ScreenDpi = 96;
int BusyKeepGoing = 1;
char16_t DecimalSeparator = u'.';

namespace {

std::string utf8(const char16_t* text) {
    if (!text || !*text) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(size_t(n - 1));
    return s;
}

// Headless messages go to standard error: the caption, then the text.
void writeMessage(const char16_t* caption, const char16_t* text) {
    std::fprintf(stderr, "%s: %s\n", utf8(caption).c_str(), utf8(text).c_str());
}

// Headless: clears the primary port's trace layers.
void appDocClearTraces(CDVNAppDoc* doc) {
    DrawPort* port = nullptr;
    if (AppDocPrimaryPort(doc, &port) && port) ViewPaintClearLayers(port);
}

// Headless: one fading step of the primary port's trace layers; at the last step the current
// sketch's traces are cleared.
void appDocFadeTraces(CDVNAppDoc* doc) {
    DrawPort* port = nullptr;
    SketchRecord* sketch = CurrentSketch;
    if (!AppDocPrimaryPort(doc, &port) || !port) return;
    if (ViewPaintFadeStep(port, sketch) && port->fadeStepsLeft <= 0) SketchClearTraces(sketch);
}
// Headless: a document has no sketch view.
CDVNView* appDocFindSketchView(CDVNAppDoc*) {
    return nullptr;
}
// Headless: no view to bring to the page.
void appDocShowPage(CDVNAppDoc*, int) {}
// Headless: no view to redraw.
void appDocUpdateViews(CDVNAppDoc*, int) {}
// Headless there are no frames to fit.
void appDocFitFrames(CDVNAppDoc*) {}
void docFolderScanStart(int report) {
    ToolFolderScanStart(report);
}

// Headless: no view to invalidate; menu group 13 is marked.
void scheduleCommandUpdate(int) {
    MenuMarkGroupDirty(kMenuGroupTraces);
}

// Headless: no document is open, so every name is free.
int uiIsFileNameFree(const char16_t*) {
    return 1;
}

// Headless: writes the message and answers OK.
int uiErrorDialog(int, const char16_t* text, const char16_t* caption, int, int) {
    writeMessage(caption, text);
    return 1;
}

// Headless: writes the message; an OK-only box answers OK, any other No or Cancel.
int uiMessageBox(uint32_t flags, const char16_t* text, void*, int, const char16_t* caption) {
    writeMessage(caption, text);
    bool yesNo = (flags & (kMsgBoxYes | kMsgBoxNo)) == (kMsgBoxYes | kMsgBoxNo);
    bool okOnly = !yesNo && !(flags & kMsgBoxCancel);
    return okOnly ? 1 : 0;
}

// Headless: there is no input, so no interrupt is pending.
int uiPollInterrupt(int) {
    return 0;
}
// Headless: there is no status bar.
void uiSetStatusText(const char16_t*) {}
// Headless: no view, no rectangle to store.
int viewSyncSketchRect(CDVNView*) {
    return 0;
}
// Headless: no view to resize; the task ends at once.
int uiDocResizeTask(IdleTask*, int) {
    return 0;
}

// Headless: there is no current view, so no port.
int uiCurrentViewDrawCtx(DrawPort** out) {
    if (out) *out = nullptr;
    return 0;
}
// Headless: there is no cursor; it reads as the origin.
void uiCursorSketchPoint(uint32_t* point) {
    if (point) *point = 0;
}
// Headless there is no notation bar to show.
void uiShowNotationBarForEdit() {}
// Headless: a document has no view, so no port.
int appDocPrimaryPort(CDVNAppDoc*, DrawPort** out) {
    if (out) *out = nullptr;
    return 0;
}
// Headless: no shell document, so no resize task to arm.
IdleTask* appDocResizeTask(CDVNAppDoc*) {
    return nullptr;
}

// Headless: there is no main window; the command reaches nothing.
void uiSendMainCommand(uint32_t) {}
// The status-text refresh task: linked at most once, 5 ms ahead, so that a burst of status
// changes shows one text.
IdleTask statusTask = {};

int uiStatusTextTask(IdleTask*, int) {
    const char16_t* text = nullptr;
    if (StatusTextGet(&text)) UiSetStatusText(text);
    return 0;
}
void uiStatusTextSchedule(int now) {
    if (now) {
        IdleTaskRemove(&statusTask);
        UiStatusTextTask(&statusTask, 1);
        return;
    }
    if (!statusTask.installed) IdleTaskInstallTimed(&statusTask, UiStatusTextTask, 5, 0);
}
// Headless there is no palette to repaint; the shell's record repaints its bar.
void uiToolboxPostRefresh() {}

// The menu calls reach the installed menu backend (none headless: nothing is added).
int appendMenuW(HMENU menu, uint32_t flags, uintptr_t id, const char16_t* text) {
    return MenuBarAppendMenuW(menu, flags, id, text);
}
int insertMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text) {
    return MenuBarInsertMenuW(menu, position, flags, id, text);
}
int modifyMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text) {
    return MenuBarModifyMenuW(menu, position, flags, id, text);
}
int getMenuItemCount(HMENU menu) {
    return MenuBarGetMenuItemCount(menu);
}
void menuItemSetState(int item, int text, int form, int previousForm, int value, int textChanged) {
    MenuBarItemSetState(item, text, form, previousForm, value, textChanged);
}

int codePageUsable(int index) {
    return index >= 0 && index < kCodePageRows && CodePageTable[index].codePage != 0 &&
           IsValidCodePage(uint32_t(CodePageTable[index].codePage));
}
int uiOpenUrl(const char16_t* displayName, const char16_t* link, int origin) {
    return LinkOpenForKernel(displayName, link, origin);
}
char16_t* uiHelpRootUrl() {
    return HelpRootUrlMake();
}
void winOsDescription(char16_t* out, int capacity) {
    if (!out || capacity <= 0) return;
    std::string text = plat::OsDescription();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), out, capacity - 1);
    out[n > 0 ? n : 0] = 0;
}
// Headless there is no context menu to show.
void menuBarContextMenu(Point16, int) {}
// Headless there is no menu to track: nothing is chosen.
int menuBarTrackPopupAt(HMENU, Point16, int* command) {
    if (command) *command = 0;
    return 0;
}
HMENU createPopupMenu() {
    MenuBackend* backend = MenuBarBackend();
    return backend ? backend->NewPopup() : nullptr;
}
void destroyMenu(HMENU menu) {
    if (MenuBackend* backend = MenuBarBackend(); backend && menu) backend->DestroyPopup(menu);
}
// Headless no window covers the sketch.
int uiNextCoveringWindowRect(int*, Rect16*) {
    return 0;
}
// Headless: no view to scroll; the current sketch's window moves to the point.
void uiSetSketchTopLeft(Point16 point) {
    if (!CurrentSketch) return;
    Rect16* w = &CurrentSketch->window;
    Rect16Offset(w, point.x - w->left, point.y - w->top);
}
// Without the shell no dialog can be shown: Cancel, without calling back.
int uiRunDialog(int, int (*)(void*), int, void*, int) {
    return 0;
}
// Without the shell no name can be asked: Cancel.
int uiAskName(char16_t*, int) {
    return 0;
}
// Headless there is no menu to show: nothing is chosen.
int uiFormulaPopupMenu(MfsNode* const*, int, int, Point16) {
    return -1;
}
// Without the shell no name can be asked: Cancel.
int uiAskTransformName(char16_t*) {
    return 0;
}

// Without the shell no calculator can be shown: Cancel.
int uiRunCalculator(int, int) {
    return 0;
}

// A pop-up item over the installed record's menu calls. Separators take no id; owner-drawn items
// are painted by their menu from the id they carry, so they need no text.
int menuAppendItem(int* outId, int* idCursor, HMENU menu, int type, const char16_t* text, int check,
                   int ownerDrawn) {
    if (type == 0) return AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    int id;
    if (idCursor) {
        id = (*idCursor)++;
    } else {
        const int count = GetMenuItemCount(menu);
        if (count < 0) return 0;
        id = count + 1;
    }
    if (outId) *outId = id;
    uint32_t flags = MF_STRING;
    if (type == 1 || type == 2) flags |= MF_GRAYED;
    if (check) flags |= MF_CHECKED;
    if (ownerDrawn) return AppendMenuW(menu, flags | MF_OWNERDRAW, uintptr_t(id), nullptr);
    return MenuBarAppendText(text ? text : u"", menu, flags, id);
}
// Headless there is no motion bar to show.
void uiShowMotionBar(int) {}
// Headless there is no list of open documents: the front sketch's document stands for it.
void uiForEachDocument(UiDocumentFn callback, void* user) {
    if (FrontDoc) callback(FrontDoc, FrontDoc->frontPage, user);
}

// Headless script view: nothing is shown and the comment field is empty.
void scriptViewUpdate(int, const char16_t*) {}
void scriptViewUpdateToolbar() {}
void scriptViewSetTitle(const char16_t*) {}
char16_t* scriptViewGetText() {
    return nullptr;
}
int scriptViewIsVisible() {
    return 0;
}
void scriptViewShow(int) {}
void scriptStepListFill(int) {}
void scriptStepListScrollTo(int) {}
// Headless documents have no shown names.
int uiDocumentTitle(DocRecord*, char16_t*, int) {
    return 0;
}
// Without the shell no document number can be asked: Cancel.
int uiAskOnlineLibraryId(char16_t*) {
    return 0;
}
// Headless there are no bars.
int uiShowFormatBar(int) {
    return 0;
}
void formatBarSyncStyle(int) {}
void motionBarRefresh(int) {}
int menuBarSpeedRangeText(double, double, char16_t* out, int capacity) {
    if (out && capacity > 0) out[0] = 0;
    return 0;
}
// Without a shell there is no sound: every stream is refused as a device error.
int soundStreamOpen(SoundRecord*) {
    return 418;
}
void soundStreamQueue(int, SoundRecord*) {}
void soundStreamClose(SoundRecord*) {}
int soundStreamBusy(SoundRecord*, int) {
    return 0;
}
// Headless the clipboard is empty and takes nothing.
int clipCopySelection(ClipCopyRequest* request) {
    KernelFree(request->payload);
    request->payload = nullptr;
    return 0;
}
uint8_t* clipReadSketchData(int* older, uint32_t* length, int32_t values[2]) {
    *older = 0;
    *length = 0;
    values[0] = values[1] = 0;
    return nullptr;
}
// Headless there is no clipboard to take anything.
int clipPutData(const char*, uint32_t, const uint8_t*, uint32_t) {
    return 0;
}
int clipGetData(int, uint8_t** out, uint32_t* size, int*) {
    *out = nullptr;
    *size = 0;
    return 101;
}
int clipGenusAvailable(int*) {
    return 0;
}
int frameChooseColor(uint32_t*) {
    return 0;
}
uint8_t* clipReadPicture(uint32_t* length, int*) {
    *length = 0;
    return nullptr;
}
// Headless there is no folder dialog: cancelled.
int folderDialogRun(const char16_t*, const char16_t*, const char16_t*, const char16_t*, char*, int,
                    int*) {
    return 0;
}

const ShellServices kDefault = {
    .AppDocClearTraces = appDocClearTraces,
    .AppDocFadeTraces = appDocFadeTraces,
    .AppDocFindSketchView = appDocFindSketchView,
    .AppDocShowPage = appDocShowPage,
    .AppDocUpdateViews = appDocUpdateViews,
    .AppDocFitFrames = appDocFitFrames,
    .DocFolderScanStart = docFolderScanStart,
    .ScheduleCommandUpdate = scheduleCommandUpdate,
    .UiIsFileNameFree = uiIsFileNameFree,
    .UiErrorDialog = uiErrorDialog,
    .UiMessageBox = uiMessageBox,
    .UiPollInterrupt = uiPollInterrupt,
    .UiSetStatusText = uiSetStatusText,
    .ViewSyncSketchRect = viewSyncSketchRect,
    .UiDocResizeTask = uiDocResizeTask,
    .UiCurrentViewDrawCtx = uiCurrentViewDrawCtx,
    .UiCursorSketchPoint = uiCursorSketchPoint,
    .UiShowNotationBarForEdit = uiShowNotationBarForEdit,
    .AppDocPrimaryPort = appDocPrimaryPort,
    .AppDocResizeTask = appDocResizeTask,
    .UiSendMainCommand = uiSendMainCommand,
    .AppendMenuW = appendMenuW,
    .InsertMenuW = insertMenuW,
    .ModifyMenuW = modifyMenuW,
    .GetMenuItemCount = getMenuItemCount,
    .MenuItemSetState = menuItemSetState,
    .CodePageUsable = codePageUsable,
    .InkStrokeToolPhase = InkStrokeToolPhaseBody,
    .UiStatusTextSchedule = uiStatusTextSchedule,
    .UiStatusTextTask = uiStatusTextTask,
    .UiToolboxPostRefresh = uiToolboxPostRefresh,
    .UiOpenUrl = uiOpenUrl,
    .UiHelpRootUrl = uiHelpRootUrl,
    .WinOsDescription = winOsDescription,
    .BusyBegin = BusyBeginBody,
    .BusyStep = BusyStepBody,
    .BusyEnd = BusyEndBody,
    .MenuBarContextMenu = menuBarContextMenu,
    .MenuBarTrackPopupAt = menuBarTrackPopupAt,
    .CreatePopupMenu = createPopupMenu,
    .DestroyMenu = destroyMenu,
    .UiNextCoveringWindowRect = uiNextCoveringWindowRect,
    .UiSetSketchTopLeft = uiSetSketchTopLeft,
    .UiRunDialog = uiRunDialog,
    .UiFormulaPopupMenu = uiFormulaPopupMenu,
    .MenuAppendItem = menuAppendItem,
    .UiAskName = uiAskName,
    .UiShowMotionBar = uiShowMotionBar,
    .UiForEachDocument = uiForEachDocument,
    .UiAskTransformName = uiAskTransformName,
    .UiRunCalculator = uiRunCalculator,
    .ScriptViewUpdate = scriptViewUpdate,
    .ScriptViewUpdateToolbar = scriptViewUpdateToolbar,
    .ScriptViewSetTitle = scriptViewSetTitle,
    .ScriptViewGetText = scriptViewGetText,
    .ScriptViewIsVisible = scriptViewIsVisible,
    .ScriptViewShow = scriptViewShow,
    .ScriptStepListFill = scriptStepListFill,
    .ScriptStepListScrollTo = scriptStepListScrollTo,
    .FolderDialogRun = folderDialogRun,
    .UiDocumentTitle = uiDocumentTitle,
    .UiAskOnlineLibraryId = uiAskOnlineLibraryId,
    .UiShowFormatBar = uiShowFormatBar,
    .FormatBarSyncStyle = formatBarSyncStyle,
    .MotionBarRefresh = motionBarRefresh,
    .MenuBarSpeedRangeText = menuBarSpeedRangeText,
    .DocRebuildPageTabs = [](DocRecord*) {},
    .DocUpdateFrameTitles = [](DocRecord*) {},
    .SoundStreamOpen = soundStreamOpen,
    .SoundStreamQueue = soundStreamQueue,
    .SoundStreamClose = soundStreamClose,
    .SoundStreamBusy = soundStreamBusy,
    .ClipCopySelection = clipCopySelection,
    .ClipReadSketchData = clipReadSketchData,
    .ClipPutData = clipPutData,
    .ClipGetData = clipGetData,
    .ClipGenusAvailable = clipGenusAvailable,
    .FrameChooseColor = frameChooseColor,
    .ClipReadPicture = clipReadPicture,
    .UiPrimaryButtonDown = [] { return 0; },
};

const ShellServices* current = &kDefault;

}  // namespace

namespace {

// Every entry reports, in checked builds, a return with another sketch current than it was
// entered with. An entry that may run a modal loop (a box, a dialog, a pop-up, a pump, a chooser,
// a clipboard wait, a link that opens a document) also holds the caller's sketch across it; when
// that sketch was destroyed meanwhile, the caller gets the entry's cancelled answer.
template <class R, class F>
R held(const char* name, R cancelled, F call) {
    SketchHoldCheck serviceEntry(name);
    ModalSketchHold hold;
    const R result = call();
    return hold.Lost() ? cancelled : result;
}
template <class F>
void heldVoid(const char* name, F call) {
    SketchHoldCheck serviceEntry(name);
    ModalSketchHold hold;
    call();
}

}  // namespace

const ShellServices* ShellServicesDefault() {
    return &kDefault;
}

const ShellServices* ShellServicesInstall(const ShellServices* services) {
    const ShellServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

void AppDocClearTraces(CDVNAppDoc* doc) {
    SketchHoldCheck serviceEntry("AppDocClearTraces");
    current->AppDocClearTraces(doc);
}
void AppDocFadeTraces(CDVNAppDoc* doc) {
    SketchHoldCheck serviceEntry("AppDocFadeTraces");
    current->AppDocFadeTraces(doc);
}
CDVNView* AppDocFindSketchView(CDVNAppDoc* doc) {
    SketchHoldCheck serviceEntry("AppDocFindSketchView");
    return current->AppDocFindSketchView(doc);
}
void AppDocShowPage(CDVNAppDoc* doc, int page) {
    SketchHoldCheck serviceEntry("AppDocShowPage");
    current->AppDocShowPage(doc, page);
}
void AppDocFitFrames(CDVNAppDoc* doc) {
    SketchHoldCheck serviceEntry("AppDocFitFrames");
    if (current->AppDocFitFrames) current->AppDocFitFrames(doc);
}
void AppDocUpdateViews(CDVNAppDoc* doc, int clear) {
    SketchHoldCheck serviceEntry("AppDocUpdateViews");
    current->AppDocUpdateViews(doc, clear);
}
void DocFolderScanStart(int arg) {
    SketchHoldCheck serviceEntry("DocFolderScanStart");
    current->DocFolderScanStart(arg);
}
void ScheduleCommandUpdate(int arg) {
    SketchHoldCheck serviceEntry("ScheduleCommandUpdate");
    current->ScheduleCommandUpdate(arg);
}
int UiIsFileNameFree(const char16_t* name) {
    SketchHoldCheck serviceEntry("UiIsFileNameFree");
    return current->UiIsFileNameFree(name);
}
int CodePageUsable(int index) {
    SketchHoldCheck serviceEntry("CodePageUsable");
    return current->CodePageUsable(index);
}
int UiErrorDialog(int okFlag, const char16_t* text, const char16_t* caption, int helpLinkId,
                  int nested) {
    return held("UiErrorDialog", int(kMsgBoxCancel),
                [&] { return current->UiErrorDialog(okFlag, text, caption, helpLinkId, nested); });
}
int UiMessageBox(uint32_t flags, const char16_t* text, void* owner, int nested,
                 const char16_t* caption) {
    return held("UiMessageBox", 0,
                [&] { return current->UiMessageBox(flags, text, owner, nested, caption); });
}
int UiPollInterrupt(int mask) {
    SketchHoldCheck serviceEntry("UiPollInterrupt");
    return current->UiPollInterrupt(mask);
}
void UiSetStatusText(const char16_t* text) {
    SketchHoldCheck serviceEntry("UiSetStatusText");
    current->UiSetStatusText(text);
}
int ViewSyncSketchRect(CDVNView* view) {
    SketchHoldCheck serviceEntry("ViewSyncSketchRect");
    return current->ViewSyncSketchRect(view);
}
int UiDocResizeTask(IdleTask* task, int phase) {
    SketchHoldCheck serviceEntry("UiDocResizeTask");
    return current->UiDocResizeTask(task, phase);
}
int UiCurrentViewDrawCtx(DrawPort** out) {
    SketchHoldCheck serviceEntry("UiCurrentViewDrawCtx");
    return current->UiCurrentViewDrawCtx(out);
}
void UiCursorSketchPoint(uint32_t* point) {
    SketchHoldCheck serviceEntry("UiCursorSketchPoint");
    current->UiCursorSketchPoint(point);
}
void UiShowNotationBarForEdit() {
    SketchHoldCheck serviceEntry("UiShowNotationBarForEdit");
    current->UiShowNotationBarForEdit();
}
int AppDocPrimaryPort(CDVNAppDoc* doc, DrawPort** out) {
    SketchHoldCheck serviceEntry("AppDocPrimaryPort");
    return current->AppDocPrimaryPort(doc, out);
}
IdleTask* AppDocResizeTask(CDVNAppDoc* doc) {
    SketchHoldCheck serviceEntry("AppDocResizeTask");
    return current->AppDocResizeTask(doc);
}
void UiSendMainCommand(uint32_t command) {
    SketchHoldCheck serviceEntry("UiSendMainCommand");
    current->UiSendMainCommand(command);
}
int AppendMenuW(HMENU menu, uint32_t flags, uintptr_t id, const char16_t* text) {
    SketchHoldCheck serviceEntry("AppendMenuW");
    return current->AppendMenuW(menu, flags, id, text);
}
int InsertMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text) {
    SketchHoldCheck serviceEntry("InsertMenuW");
    return current->InsertMenuW(menu, position, flags, id, text);
}
int ModifyMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text) {
    SketchHoldCheck serviceEntry("ModifyMenuW");
    return current->ModifyMenuW(menu, position, flags, id, text);
}
int GetMenuItemCount(HMENU menu) {
    SketchHoldCheck serviceEntry("GetMenuItemCount");
    return current->GetMenuItemCount(menu);
}
void MenuItemSetState(int item, int text, int form, int previousForm, int value, int textChanged) {
    SketchHoldCheck serviceEntry("MenuItemSetState");
    current->MenuItemSetState(item, text, form, previousForm, value, textChanged);
}
void InkStrokeToolPhase(int phase) {
    SketchHoldCheck serviceEntry("InkStrokeToolPhase");
    current->InkStrokeToolPhase(phase);
}
void UiStatusTextSchedule(int now) {
    SketchHoldCheck serviceEntry("UiStatusTextSchedule");
    current->UiStatusTextSchedule(now);
}
int UiStatusTextTask(IdleTask* task, int phase) {
    SketchHoldCheck serviceEntry("UiStatusTextTask");
    return current->UiStatusTextTask(task, phase);
}
void UiToolboxPostRefresh() {
    SketchHoldCheck serviceEntry("UiToolboxPostRefresh");
    current->UiToolboxPostRefresh();
}
int UiOpenUrl(const char16_t* displayName, const char16_t* link, int origin) {
    SketchHoldCheck serviceEntry("UiOpenUrl");
    ModalSketchHold hold;
    return current->UiOpenUrl(displayName, link, origin);
}
char16_t* UiHelpRootUrl() {
    SketchHoldCheck serviceEntry("UiHelpRootUrl");
    return current->UiHelpRootUrl();
}
void WinOsDescription(char16_t* out, int capacity) {
    SketchHoldCheck serviceEntry("WinOsDescription");
    current->WinOsDescription(out, capacity);
}
// The depth counts every operation, whichever record serves it; each BusyBegin is paired with one
// BusyEnd, also when the record could not be made.
void BusyBegin(int titleItem, int range, int cancellable, BusyRecord** out) {
    SketchHoldCheck serviceEntry("BusyBegin");
    ++BusyDepth;
    current->BusyBegin(titleItem, range, cancellable, out);
}
int BusyStep(BusyRecord* record, int position) {
    return held("BusyStep", 0, [&] { return current->BusyStep(record, position); });
}
void BusyEnd(BusyRecord* record) {
    SketchHoldCheck serviceEntry("BusyEnd");
    current->BusyEnd(record);
    if (BusyDepth > 0) --BusyDepth;
}
void MenuBarContextMenu(Point16 point, int onObject) {
    heldVoid("MenuBarContextMenu", [&] { current->MenuBarContextMenu(point, onObject); });
}
int MenuBarTrackPopupAt(HMENU menu, Point16 point, int* command) {
    SketchHoldCheck serviceEntry("MenuBarTrackPopupAt");
    ModalSketchHold hold;
    const int chosen = current->MenuBarTrackPopupAt(menu, point, command);
    if (!hold.Lost()) return chosen;
    if (command) *command = 0;
    return 0;
}
HMENU CreatePopupMenu() {
    SketchHoldCheck serviceEntry("CreatePopupMenu");
    return current->CreatePopupMenu();
}
void DestroyMenu(HMENU menu) {
    SketchHoldCheck serviceEntry("DestroyMenu");
    current->DestroyMenu(menu);
}
int UiNextCoveringWindowRect(int* iterator, Rect16* out) {
    SketchHoldCheck serviceEntry("UiNextCoveringWindowRect");
    return current->UiNextCoveringWindowRect(iterator, out);
}
void UiSetSketchTopLeft(Point16 point) {
    SketchHoldCheck serviceEntry("UiSetSketchTopLeft");
    current->UiSetSketchTopLeft(point);
}
int UiRunDialog(int mode, int (*callback)(void* data), int kind, void* data, int helpLinkId) {
    return held("UiRunDialog", 0,
                [&] { return current->UiRunDialog(mode, callback, kind, data, helpLinkId); });
}
int UiFormulaPopupMenu(MfsNode* const* items, int count, int preselect, Point16 point) {
    return held("UiFormulaPopupMenu", -1,
                [&] { return current->UiFormulaPopupMenu(items, count, preselect, point); });
}
int MenuAppendItem(int* outId, int* idCursor, HMENU menu, int type, const char16_t* text, int check,
                   int ownerDrawn) {
    SketchHoldCheck serviceEntry("MenuAppendItem");
    return current->MenuAppendItem(outId, idCursor, menu, type, text, check, ownerDrawn);
}

int UiAskName(char16_t* buffer, int capacity) {
    if (!current->UiAskName) return 0;
    return held("UiAskName", 0, [&] { return current->UiAskName(buffer, capacity); });
}

namespace {
constexpr uint32_t kStrNewToolName = 1390;  // "Alat #%i"
}  // namespace

int UiAskNewToolName(char16_t* buffer, int capacity) {
    if (!buffer || capacity < 2) return 0;
    ToolDocList* list =
        FrontDoc ? static_cast<ToolDocList*>(FrontDoc->lists[kDocToolDocs].items) : nullptr;
    char16_t pattern[64] = {};
    ResLoadString(kStrNewToolName, pattern, 64);
    const std::u16string form(pattern);
    const size_t at = form.find(u"%i");
    // The first free "Alat #n"; a list cannot hold more tools than ints.
    for (int n = 1; n > 0; ++n) {
        std::u16string text = form;
        if (at != std::u16string::npos) {
            const std::string digits = std::to_string(n);
            text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
        }
        const int k = std::min(int(text.size()), capacity - 1);
        std::copy(text.begin(), text.begin() + k, buffer);
        buffer[k] = 0;
        if (ToolFindByName(list, buffer) < 0) break;
    }
    char16_t caption[256] = {};
    char16_t question[256] = {};
    StrGroupLoadW(kStrGroupAlertTexts, 29, caption, 256);
    StrGroupLoadW(kStrGroupAlertTexts, 30, question, 256);
    for (;;) {
        if (!UiAskName(buffer, capacity)) return 0;
        if (ToolFindByName(list, buffer) < 0) return 1;
        if (UiMessageBox(kMsgBoxYes | kMsgBoxNo, question, nullptr, 0, caption)) return 1;
    }
}
void UiShowMotionBar(int show) {
    SketchHoldCheck serviceEntry("UiShowMotionBar");
    current->UiShowMotionBar(show);
}
void UiForEachDocument(UiDocumentFn callback, void* user) {
    SketchHoldCheck serviceEntry("UiForEachDocument");
    current->UiForEachDocument(callback, user);
}
int UiAskTransformName(char16_t* name) {
    return held("UiAskTransformName", 0, [&] { return current->UiAskTransformName(name); });
}
int UiRunCalculator(int helpTopic, int titleItem) {
    return held("UiRunCalculator", 0,
                [&] { return current->UiRunCalculator(helpTopic, titleItem); });
}
void ScriptViewUpdate(int rows, const char16_t* comment) {
    SketchHoldCheck serviceEntry("ScriptViewUpdate");
    current->ScriptViewUpdate(rows, comment);
}
void ScriptViewUpdateToolbar() {
    SketchHoldCheck serviceEntry("ScriptViewUpdateToolbar");
    current->ScriptViewUpdateToolbar();
}
void ScriptViewSetTitle(const char16_t* text) {
    SketchHoldCheck serviceEntry("ScriptViewSetTitle");
    current->ScriptViewSetTitle(text);
}
char16_t* ScriptViewGetText() {
    SketchHoldCheck serviceEntry("ScriptViewGetText");
    return current->ScriptViewGetText();
}
int ScriptViewIsVisible() {
    SketchHoldCheck serviceEntry("ScriptViewIsVisible");
    return current->ScriptViewIsVisible();
}
void ScriptViewShow(int show) {
    SketchHoldCheck serviceEntry("ScriptViewShow");
    current->ScriptViewShow(show);
}
void ScriptStepListFill(int rows) {
    SketchHoldCheck serviceEntry("ScriptStepListFill");
    current->ScriptStepListFill(rows);
}
void ScriptStepListScrollTo(int row) {
    SketchHoldCheck serviceEntry("ScriptStepListScrollTo");
    current->ScriptStepListScrollTo(row);
}
int FolderDialogRun(const char16_t* title, const char16_t* prompt, const char16_t* checkText,
                    const char16_t* buttonText, char* path, int capacity, int* checked) {
    return held("FolderDialogRun", 0, [&] {
        return current->FolderDialogRun(title, prompt, checkText, buttonText, path, capacity,
                                        checked);
    });
}
int UiDocumentTitle(DocRecord* doc, char16_t* out, int capacity) {
    SketchHoldCheck serviceEntry("UiDocumentTitle");
    return current->UiDocumentTitle(doc, out, capacity);
}
int UiAskOnlineLibraryId(char16_t* id) {
    return held("UiAskOnlineLibraryId", 0, [&] { return current->UiAskOnlineLibraryId(id); });
}
int UiShowFormatBar(int show) {
    SketchHoldCheck serviceEntry("UiShowFormatBar");
    return current->UiShowFormatBar(show);
}
void FormatBarSyncStyle(int enable) {
    SketchHoldCheck serviceEntry("FormatBarSyncStyle");
    current->FormatBarSyncStyle(enable);
}
void MotionBarRefresh(int entry) {
    SketchHoldCheck serviceEntry("MotionBarRefresh");
    current->MotionBarRefresh(entry);
}
int MenuBarSpeedRangeText(double minimum, double maximum, char16_t* out, int capacity) {
    SketchHoldCheck serviceEntry("MenuBarSpeedRangeText");
    return current->MenuBarSpeedRangeText(minimum, maximum, out, capacity);
}
void DocRebuildPageTabs(DocRecord* doc) {
    SketchHoldCheck serviceEntry("DocRebuildPageTabs");
    current->DocRebuildPageTabs(doc);
}
void DocUpdateFrameTitles(DocRecord* doc) {
    SketchHoldCheck serviceEntry("DocUpdateFrameTitles");
    current->DocUpdateFrameTitles(doc);
}
int SoundStreamOpen(SoundRecord* record) {
    SketchHoldCheck serviceEntry("SoundStreamOpen");
    return current->SoundStreamOpen(record);
}
void SoundStreamQueue(int slot, SoundRecord* record) {
    SketchHoldCheck serviceEntry("SoundStreamQueue");
    current->SoundStreamQueue(slot, record);
}
void SoundStreamClose(SoundRecord* record) {
    SketchHoldCheck serviceEntry("SoundStreamClose");
    current->SoundStreamClose(record);
}
int SoundStreamBusy(SoundRecord* record, int slot) {
    SketchHoldCheck serviceEntry("SoundStreamBusy");
    return current->SoundStreamBusy(record, slot);
}
int ClipCopySelection(ClipCopyRequest* request) {
    SketchHoldCheck serviceEntry("ClipCopySelection");
    ModalSketchHold hold;
    return current->ClipCopySelection(request);
}
uint8_t* ClipReadSketchData(int* older, uint32_t* length, int32_t values[2]) {
    SketchHoldCheck serviceEntry("ClipReadSketchData");
    ModalSketchHold hold;
    return current->ClipReadSketchData(older, length, values);
}
int ClipPutData(const char* text, uint32_t textLength, const uint8_t* formula,
                uint32_t formulaLength) {
    return held("ClipPutData", 0,
                [&] { return current->ClipPutData(text, textLength, formula, formulaLength); });
}
int ClipGetData(int kind, uint8_t** out, uint32_t* size, int* codePage) {
    SketchHoldCheck serviceEntry("ClipGetData");
    ModalSketchHold hold;
    return current->ClipGetData(kind, out, size, codePage);
}
int ClipGenusAvailable(int* letter) {
    SketchHoldCheck serviceEntry("ClipGenusAvailable");
    ModalSketchHold hold;
    return current->ClipGenusAvailable(letter);
}
int FrameChooseColor(uint32_t* colour) {
    return held("FrameChooseColor", 0, [&] { return current->FrameChooseColor(colour); });
}
uint8_t* ClipReadPicture(uint32_t* length, int* kind) {
    SketchHoldCheck serviceEntry("ClipReadPicture");
    ModalSketchHold hold;
    return current->ClipReadPicture(length, kind);
}
int UiPrimaryButtonDown() {
    return current->UiPrimaryButtonDown();
}
