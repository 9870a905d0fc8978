// Kernel start-up texts; see engine.h.
#include "kernel/engine.h"

#include "app/shellsvc.h"
#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "docfile/genusname.h"
#include "docfile/prefs.h"
#include "docfile/recentfonts.h"
#include "docfile/stream.h"
#include "draw/imagestore.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "kernel/codepage.h"
#include "kernel/deferred.h"
#include "kernel/heap.h"
#include "kernel/strgroup.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

// Brings the kernel's services up in one fixed sequence and takes them down again at exit, and
// holds the single pending action that passes between the exit command and the shell. Start-up
// notes in a local progress record which steps succeeded, so that a failure undoes those and no
// others that depend on a note. Shut-down keeps no such record and releases everything, so it
// belongs after a start-up that returned 1. The ellipsis buffers are static, so the public
// pointers are valid even before the texts are loaded.
ListenerList EngineShutdownListeners;

static char16_t ellipsisBuffers[2][16];

const char16_t* KernelEllipsis = ellipsisBuffers[0];
const char16_t* KernelEllipsisTemplate = ellipsisBuffers[1];

void EngineLoadStrings() {
    StrGroupLoadW(kStrGroupKernelTexts, 30, ellipsisBuffers[0], 16);
    StrGroupLoadW(kStrGroupKernelTexts, 31, ellipsisBuffers[1], 16);
    KernelEllipsis = ellipsisBuffers[0];
    KernelEllipsisTemplate = ellipsisBuffers[1];
}

namespace {

struct PendingAction {
    int flag = 0;
    uintptr_t firstWord = 0;
    int secondWord = 0;
};
PendingAction pending;

// The steps of start-up that a failure must undo, in the order they were reached.
struct StartupProgress {
    bool createdStreamTable = false;
    bool colorsInstalled = false;
    bool statusReset = false;
    bool imageStoreCreated = false;
};

// Undoes the noted steps in reverse order. The menu items and the reserves are freed on every
// failure, whatever was reached. The result is always 0, so EngineStartup can return this call
// directly.
int startupFailed(const StartupProgress& done) {
    if (done.imageStoreCreated) ImageStoreDestroy();
    if (done.statusReset) StatusTextFree();
    if (done.colorsInstalled) ColorSetCustomList(nullptr);
    MenuItemsFree();
    if (done.createdStreamTable) StreamTableFree();
    KernelReservesFree();
    return 0;
}

}  // namespace

void EngineSetPending(uintptr_t firstWord, int secondWord) {
    pending.flag = 1;
    pending.firstWord = firstWord;
    pending.secondWord = secondWord;
}

int EngineGetPending(uintptr_t* firstWord, int* secondWord) {
    if (pending.flag) {
        if (firstWord) *firstWord = pending.firstWord;
        if (secondWord) *secondWord = pending.secondWord;
    }
    return pending.flag;
}

// Clears the flag alone. Both words stay, because EngineShutdown still reads the first one after
// the idle pass has cleared the action.
void EngineClearPending() {
    pending.flag = 0;
}

int EngineStartup() {
    StartupProgress done;
    KernelHeapInit();  // both reserves, unchecked; EngineFatalStop as the low-memory handler
    // A stream table that already exists is kept, and createdStreamTable then stays false so that
    // a later failure does not free it.
    if (!StreamTable) {
        if (StreamTableInit() != 0) return startupFailed(done);
        done.createdStreamTable = true;
    }
    CodePageDefaultIndex = CodePageIndexOfAcp();
    EngineLoadStrings();
    ColorSetCustomList(ColorGetDefaultList());
    done.colorsInstalled = true;
    StyleTablesSetScale(1.0);
    PrefSetDefaults(&KernelPrefs, 1);
    PrefLoad();
    KernelPrefs.startCount += 1;
    MetricsSetDefaults();
    StatusTextReset();
    done.statusReset = true;
    pending.flag = 0;
    pending.firstWord = 0;
    ViewScaleFit(nullptr, nullptr);
    GenusNameTableInit();
    if (!ImageStoreCreate()) return startupFailed(done);
    done.imageStoreCreated = true;
    DocFolderScanStart(0);
    return 1;
}

void EngineShutdown() {
    if (pending.firstWord != 0) PrefSave();
    DeferredCallFlushAll();
    PicFreeImageCache();
    ImageStoreDestroy();
    MenuItemsFree();
    StreamTableFree();
    StatusTextFree();
    ColorSetCustomList(nullptr);
    // The main frame is gone by now; records of listeners it cancelled are freed here.
    RecentListReleaseListeners();
    NotifyReleaseAll(&EngineShutdownListeners);
    KernelReservesFree();
}
