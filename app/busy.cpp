// Busy feedback: the timeline of a long operation and its status text.
#include "app/busy.h"

#include "kernel/clock.h"
#include "kernel/heap.h"
#include "kernel/strgroup.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

int BusyCursorFlag = 0;

namespace {

void noCursor(int) {}
DelayDialog* noDialog(const char16_t*, int, int) {
    return nullptr;
}
void noPump(int, DelayDialog*) {}
void noClose(DelayDialog*) {}

const BusyUi kHeadless = {noCursor, noDialog, noPump, noClose};
const BusyUi* ui = &kHeadless;

// The one busy status provider; its id is the title item of the operation that installed it.
StatusProvider busyProvider = {BusyStatusText, 0};

bool elapsed(const BusyRecord* record, int ms) {
    return ClockReached(record->start + ClockMsToUnits(ms)) != 0;
}

}  // namespace

const BusyUi* BusyUiHeadless() {
    return &kHeadless;
}

const BusyUi* BusyUiInstall(const BusyUi* hooks) {
    const BusyUi* old = ui;
    ui = hooks ? hooks : &kHeadless;
    return old;
}

void BusyBeginBody(int titleItem, int range, int cancellable, BusyRecord** out) {
    auto* record = static_cast<BusyRecord*>(KernelAlloc(sizeof(BusyRecord), kAllocZero));
    if (record) {
        ClockNow(&record->start);
        record->titleItem = titleItem;
        record->range = range;
        record->cancellable = cancellable;
    }
    *out = record;
    BusyKeepGoing = 1;
}

int BusyStepBody(BusyRecord* record, int position) {
    if (!record) return BusyKeepGoing;
    if (!record->dialog && !record->dialogTried && elapsed(record, kBusyDialogMs)) {
        BusyCursorFlag = 0;
        ui->showCursor(0);
        char16_t title[kStatusTextUnits];
        if (StrGroupLoadW(kStrGroupProgressTitles, record->titleItem & 0xffff, title,
                          kStatusTextUnits) <= 0)
            title[0] = 0;
        record->dialog = ui->dialogOpen(title, record->range, record->cancellable);
        // A dialog that could not be made is not tried again: the steps go on with the wait
        // cursor and the status.
        record->dialogTried = 1;
        return BusyKeepGoing;
    }
    if (!elapsed(record, kBusySilentMs)) return BusyKeepGoing;
    BusyCursorFlag = 1;
    ui->showCursor(1);
    if (StatusLine.installedCallback != BusyStatusText ||
        StatusLine.installedId != uint32_t(record->titleItem)) {
        busyProvider.id = uint32_t(record->titleItem);
        StatusSetProviderNow(&busyProvider);
    }
    record->statusShown = 1;
    if (record->dialog) ui->dialogPump(position, record->dialog);
    return BusyKeepGoing;
}

void BusyEndBody(BusyRecord* record) {
    if (!record) return;
    // The toolkit keeps a cursor that was set until it is set again, so the arrow comes back here.
    if (BusyCursorFlag) ui->showCursor(0);
    BusyCursorFlag = 0;
    if (record->statusShown && StatusLine.provider) StatusTextClear();
    if (record->dialog) ui->dialogClose(record->dialog);
    KernelFree(record);
}

int BusyStatusText(char16_t** text, StatusProvider* provider) {
    auto* out = static_cast<char16_t*>(KernelAlloc(kStatusTextUnits * sizeof(char16_t), 0));
    *text = out;
    if (!out) return 0;
    const int n =
        StrGroupLoadW(kStrGroupProgressTitles, int(provider->id & 0xffff), out, kStatusTextUnits);
    if (n <= 0) out[0] = 0;
    return n > 0 ? n : 0;
}

void BusyCancelPressed(int cancellable) {
    if (cancellable) BusyKeepGoing = 0;
}
