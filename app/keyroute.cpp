// The main frame's key pre-translation and command ids; see keyroute.h.
#include "app/keyroute.h"

#include <iterator>

#include "app/menubuild.h"
#include "app/shellsvc.h"
#include "tools/keynav.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

int find(int (*lookup)(uint32_t), uint32_t key) {
    return lookup ? lookup(key) : 0;
}

// The last step: the menu bar's shortcut table.
KeyOutcome fromTable(const KeyRecord& k, const KeyLookups& l) {
    if (l.tableFind) {
        if (const int command = l.tableFind(k.key, k.ctrl, k.shift, k.alt))
            return {KeyRoute::Command, command};
    }
    return {KeyRoute::Framework, 0};
}

}  // namespace

KeyOutcome FrameRouteKey(const KeyRecord& k, const KeyLookups& l) {
    switch (k.kind) {
        case KeyKind::MiddleDown:
            if (l.hasTextEditor && l.hasTextEditor()) {
                if (l.extendCaretRight) l.extendCaretRight();
            } else if (l.canNudge && l.canNudge() && l.cycleTool) {
                l.cycleTool(1, 1);
            }
            ToolTrack.point[0] = kTrackPointNone;
            ToolTrack.point[1] = kTrackPointNone;
            return {KeyRoute::Consumed, 0};
        case KeyKind::KeyDown:
            if (k.ctrl && !k.alt && k.key != kVkControl) {
                if (const int command = find(l.accelFind, k.key)) {
                    return {KeyRoute::Command, command};
                }
            }
            if (k.focusIsEdit) {
                const bool edits = k.key == kVkBack || k.key == kVkDelete;
                return {edits ? KeyRoute::EditControl : KeyRoute::Framework, 0};
            }
            if (find(l.keyToKernel, k.key)) return {KeyRoute::Consumed, 0};
            return fromTable(k, l);
        case KeyKind::SysChar:
            if (k.alt && !k.ctrl) {
                if (const int command = find(l.altKeyFind, k.key)) {
                    return {KeyRoute::Command, command};
                }
            }
            return {KeyRoute::Framework, 0};
        case KeyKind::SysKeyDown:
            if (find(l.keyToKernel, k.key)) return {KeyRoute::Consumed, 0};
            return fromTable(k, l);
        case KeyKind::Other:
            break;
    }
    return {KeyRoute::Framework, 0};
}

const KernelKeyRow kKernelKeys[] = {
    {kVkBack, kKeyBackspace, 0, 0},
    {0x09, kKeyTab, 0, 0},
    {0x0D, kKeyEnter, 0, 0},
    {0x1B, kKeyEscape, 0, 0},
    {0x21, kKeyPageUp, 0, 0},
    {0x22, kKeyPageDown, 0, 0},
    {0x23, kKeyEnd, 0, 0},
    {0x24, kKeyHome, 0, 0},
    {0x25, kKeyLeft, kKeyAltLeft, kKeyCtrlLeft},
    {0x26, kKeyUp, 15, 0},
    {0x27, kKeyRight, 14, 17},
    {0x28, kKeyDown, 16, 0},
    {kVkDelete, kKeyDelete, 0, 0},
};
const int kKernelKeyCount = int(std::size(kKernelKeys));

int KeyToKernelCode(uint32_t vk, bool alt, bool ctrl) {
    for (const KernelKeyRow& k : kKernelKeys) {
        if (k.vk != vk) continue;
        if (alt) return k.withAlt;
        if (ctrl) return k.withCtrl;
        return k.plain;
    }
    return 0;
}

// The print commands and the ids they become: in the toolkit's stock range, but not its own print
// ids, which its document manager would take for its own printing.
constexpr int kCmdPrintSetup = 57606;
constexpr int kCmdPrint = 57607;
constexpr int kCmdPrintPreview = 57609;
constexpr int kToolkitPrint = 5980;
constexpr int kToolkitPrintSetup = 5981;
constexpr int kToolkitPrintPreview = 5982;

const CommandIdRange kCommandIdRanges[] = {
    {kCmdKernelFirst, kCmdKernelLast, 10000},
    {kCmdHelpLinkFirst, kCmdHelpLinkLast, 10000 + (kCmdKernelLast - kCmdKernelFirst + 1)},
    {kCmdHighFirst, kCmdHighLast, 20000},
    {kCmdCustomXformFirst, kCmdCustomXformLast, kCmdCustomXformFirst},
    {kShellCmdFileNew, kShellCmdFileNew, kToolkitOpen + 2},
    {kShellCmdFileOpen, kShellCmdFileOpen, kToolkitOpen},
    {kShellCmdFileClose, kShellCmdFileClose, kToolkitOpen + 1},
    {kShellCmdFileSave, kShellCmdFileSaveAs, kToolkitOpen + 3},
    {kCmdRedo, kCmdRedo, kToolkitRedo},
    {kCmdAbout, kCmdAbout, kToolkitAbout},
    {kCmdHelpIndex, kCmdHelpIndex, kToolkitHelpIndex},
    {kCmdHelpUsing, kCmdHelpUsing, kToolkitHelpContents},
    {kCmdHelpContext, kCmdHelpContext, kToolkitHelpSearch},
    {kCmdPrint, kCmdPrint, kToolkitPrint},
    {kCmdPrintSetup, kCmdPrintSetup, kToolkitPrintSetup},
    {kCmdPrintPreview, kCmdPrintPreview, kToolkitPrintPreview},
};
const int kCommandIdRangeCount = int(std::size(kCommandIdRanges));

int CommandIdToToolkit(int id) {
    for (const CommandIdRange& r : kCommandIdRanges) {
        if (id >= r.first && id <= r.last) return r.toolkitFirst + (id - r.first);
    }
    return id;
}

int CommandIdFromToolkit(int toolkitId) {
    for (const CommandIdRange& r : kCommandIdRanges) {
        const int last = r.toolkitFirst + (r.last - r.first);
        if (toolkitId >= r.toolkitFirst && toolkitId <= last) {
            return r.first + (toolkitId - r.toolkitFirst);
        }
    }
    return toolkitId;
}
