// The application keys; see appcmd.h.
#include "app/appcmd.h"

#include "app/idle.h"
#include "docfile/link.h"
#include "draw/viewpaint.h"
#include "geometry/customxform.h"
#include "kernel/sketch.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/menumodel.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

struct KeyRow {
    uint32_t keysym;
    int row;
    bool edits = false;  // the key means an edit, which a text field takes for its own
};
// Print has no application key here (Print Screen belongs to the desktop).
constexpr KeyRow kKeyRows[] = {
    {0xff6a, kAppHelpRow},    // Help
    {0x1008ff68, 23},         // XF86New
    {0x1008ff6b, 16},         // XF86Open
    {0x1008ff56, 100},        // XF86Close
    {0x1008ff77, 18},         // XF86Save
    {0xff65, 24, true},       // Undo
    {0xff66, 25, true},       // Redo
    {0x1008ff57, 111, true},  // XF86Copy
    {0x1008ff58, 110, true},  // XF86Cut
    {0x1008ff6d, 112, true},  // XF86Paste
};

// Activities that survive a command: motions, paused motions, text editing and balloons.
constexpr uint32_t kKeepActivities = 0x1e;
constexpr int kHelpLink = 1;

const AppCommandHooks kDefault = {WebLinkOpenById, MenuRowLookup,     MenuItemRecompute,
                                  MenuItemEnabled, MenuRowAllowedNow, MenuExecuteItem};
const AppCommandHooks* hooks = &kDefault;

// After a command, with the front sketch current: what lies under the resting pointer may have
// changed, so the kernel's last mouse point becomes none and hover is fed again at the pointer.
void refreshAfterCommand() {
    if (!FrontSketch) return;
    TrackResetPoint();
    AppRefreshHover();
}

}  // namespace

const AppCommandHooks* AppCommandHooksInstall(const AppCommandHooks* next) {
    const AppCommandHooks* previous = hooks;
    hooks = next ? next : &kDefault;
    return previous;
}

int AppCommandToRow(uint32_t keysym) {
    for (const KeyRow& k : kKeyRows) {
        if (k.keysym == keysym) return k.row;
    }
    return -1;
}

int AppCommandEdits(uint32_t keysym) {
    for (const KeyRow& k : kKeyRows) {
        if (k.keysym == keysym) return k.edits ? 1 : 0;
    }
    return 0;
}

int AppMenuItemRefresh(MenuItemRec* item) {
    SketchRecord* previous = CurrentSketch;
    hooks->itemRecompute(item);
    SketchSetCurrent(previous, nullptr);
    return hooks->itemEnabled(item) ? 1 : 0;
}

int AppRunCommandRow(int row) {
    if (row == kAppHelpRow) {
        hooks->openLink(kHelpLink);
        return 1;
    }
    MenuItemRec* item = hooks->rowLookup(row);
    if (!item) return 0;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ActivityEndExcept(kKeepActivities);
    int ran = 0;
    if (AppMenuItemRefresh(item) && hooks->rowAllowedNow(row)) {
        hooks->executeItem(item);
        refreshAfterCommand();
        ViewPaintRefresh(0);
        ran = 1;
    }
    SketchSetCurrent(previous, nullptr);
    return ran;
}

int AppCommandAllowedNow(int handlingAppKey) {
    const int nesting = AppPumpDepth > 1 ? AppPumpDepth - 1 : 0;
    return nesting == 0 || (nesting == 1 && handlingAppKey) ? 1 : 0;
}

void UiRunCustomXform(int n) {
    if (!FrontSketch) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ActivityEndExcept(kKeepActivities);
    if (n >= 0 && n < CustomXformCount(FrontSketch)) CustomXformApply(n);
    refreshAfterCommand();
    ViewPaintRefresh(0);
    SketchSetCurrent(previous, nullptr);
}

void UiRunKernelCommand(int item) {
    MenuFlushUpdates();
    const MenuItem* it = MenuItemAt(item);
    if (!it || !it->enabled) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    ActivityEndExcept(kKeepActivities);
    MenuFlushUpdates();
    it = MenuItemAt(item);
    if (it && it->enabled) MenuExecuteItem(item);
    if (FrontSketch) {
        refreshAfterCommand();
        ViewPaintRefresh(0);
    }
    SketchSetCurrent(previous, nullptr);
}
