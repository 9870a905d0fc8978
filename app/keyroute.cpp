// The main frame's key pre-translation and command ids; see keyroute.h.
#include "app/keyroute.h"

#include <iterator>

#include "app/appcmd.h"
#include "app/menubuild.h"
#include "app/shellsvc.h"
#include "tools/keynav.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// Keysyms of the named keys and their virtual keys; the keypad's twins of the editing and moving
// keys (Num Lock off) give the same virtual keys. Shift+Tab comes as ISO_Left_Tab.
constexpr struct {
    uint32_t keysym;
    uint32_t vk;
} kNamedKeys[] = {
    {0xff08, kVkBack},     {0xff09, kVkTab},    {0xfe20, kVkTab},     {0xff0d, kVkReturn},
    {0xff1b, kVkEscape},   {0xffff, kVkDelete}, {0xff50, kVkHome},    {0xff51, kVkLeft},
    {0xff52, kVkUp},       {0xff53, kVkRight},  {0xff54, kVkDown},    {0xff55, kVkPageUp},
    {0xff56, kVkPageDown}, {0xff57, kVkEnd},    {0xffe3, kVkControl}, {0xffe4, kVkControl},
    {0xff8d, kVkReturn},   {0xff95, kVkHome},   {0xff96, kVkLeft},    {0xff97, kVkUp},
    {0xff98, kVkRight},    {0xff99, kVkDown},   {0xff9a, kVkPageUp},  {0xff9b, kVkPageDown},
    {0xff9c, kVkEnd},      {0xff9f, kVkDelete},
};
constexpr uint32_t kKeysymF1 = 0xffbe;  // F1 ... F12 follow one another
constexpr uint32_t kFunctionKeys = 12;

// The keys a text field edits with while Ctrl is held: select all, copy, paste, cut, undo, redo,
// delete a word either side, move a word either side. In a field they are the field's, whatever
// shortcuts the menus give them.
bool fieldEditKey(uint32_t vk) {
    switch (vk) {
        case 'A':
        case 'C':
        case 'V':
        case 'X':
        case 'Z':
        case 'Y':
        case kVkBack:
        case kVkDelete:
        case kVkLeft:
        case kVkRight:
            return true;
        default:
            return false;
    }
}

// A text field or a dropped list has the keyboard and the key means an edit: it is the field's,
// whatever the menus or the application keys make of it elsewhere.
bool fieldKeeps(const KeyRecord& k) {
    return k.focusIsEdit && (AppCommandEdits(k.keysym) || (k.ctrl && !k.alt && fieldEditKey(k.vk)));
}

// A key's first steps: an edit stays in the field that has the keyboard; otherwise an
// application key runs its row. False when neither takes the key.
bool fieldOrAppKey(const KeyRecord& k, const KeyLookups& l, KeyOutcome* out) {
    if (fieldKeeps(k)) {
        *out = {KeyRoute::Framework, 0};
        return true;
    }
    const int row = l.appKeyRow && k.keysym ? l.appKeyRow(k.keysym) : -1;
    if (row < 0) return false;
    *out = {KeyRoute::AppRow, row};
    return true;
}

int find(int (*lookup)(uint32_t), uint32_t vk) {
    return lookup && vk ? lookup(vk) : 0;
}

// The last step: the menu bar's shortcut table.
KeyOutcome fromTable(const KeyRecord& k, const KeyLookups& l) {
    if (l.tableFind) {
        if (const int command = l.tableFind(k.vk, k.character, k.ctrl, k.shift, k.alt))
            return {KeyRoute::Command, command};
    }
    return {KeyRoute::Framework, 0};
}

}  // namespace

KeyMeaning KeyTranslate(const KeyPress& p) {
    KeyMeaning m{0, 0};
    if (p.character >= 32 && p.character != 127) m.character = p.character;
    const uint32_t s = p.keysym;
    if ((s >= 'A' && s <= 'Z') || (s >= '0' && s <= '9')) {
        m.vk = s;
    } else if (s >= 'a' && s <= 'z') {
        m.vk = s - 32;
    } else if (s >= kKeysymF1 && s < kKeysymF1 + kFunctionKeys) {
        m.vk = kVkF1 + (s - kKeysymF1);
    } else {
        for (const auto& k : kNamedKeys) {
            if (k.keysym == s) m.vk = k.vk;
        }
    }
    return m;
}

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
            if (KeyOutcome out; fieldOrAppKey(k, l, &out)) return out;
            if (k.ctrl && !k.alt && k.vk != kVkControl) {
                if (const int command = find(l.accelFind, k.vk)) {
                    return {KeyRoute::Command, command};
                }
            }
            if (k.focusIsEdit) {
                if (k.vk == kVkBack || k.vk == kVkDelete) return {KeyRoute::EditControl, 0, k.vk};
                return {KeyRoute::Framework, 0};
            }
            if (find(l.keyToKernel, k.vk)) return {KeyRoute::Consumed, 0};
            return fromTable(k, l);
        case KeyKind::SysChar:
            if (k.alt && !k.ctrl && k.character && l.altKeyFind) {
                if (const int command = l.altKeyFind(k.character)) {
                    return {KeyRoute::Command, command};
                }
            }
            return {KeyRoute::Framework, 0};
        case KeyKind::SysKeyDown:
            if (KeyOutcome out; fieldOrAppKey(k, l, &out)) return out;
            if (find(l.keyToKernel, k.vk)) return {KeyRoute::Consumed, 0};
            return fromTable(k, l);
        case KeyKind::Other:
            break;
    }
    return {KeyRoute::Framework, 0};
}

KeyOutcome FrameRoutePress(const KeyPress& press, bool focusIsEdit, const KeyLookups& l) {
    const KeyMeaning m = KeyTranslate(press);
    KeyRecord key{KeyKind::KeyDown, m.vk,        m.character, press.ctrl,
                  press.alt,        focusIsEdit, press.shift, press.keysym};
    if (press.alt && !press.ctrl) {
        key.kind = KeyKind::SysChar;
        const KeyOutcome out = FrameRouteKey(key, l);
        if (out.route != KeyRoute::Framework) return out;
        key.kind = KeyKind::SysKeyDown;
    }
    return FrameRouteKey(key, l);
}

const KernelKeyRow kKernelKeys[] = {
    {kVkBack, kKeyBackspace, 0, 0},
    {kVkTab, kKeyTab, 0, 0},
    {kVkReturn, kKeyEnter, 0, 0},
    {kVkEscape, kKeyEscape, 0, 0},
    {kVkPageUp, kKeyPageUp, 0, 0},
    {kVkPageDown, kKeyPageDown, 0, 0},
    {kVkEnd, kKeyEnd, 0, 0},
    {kVkHome, kKeyHome, 0, 0},
    {kVkLeft, kKeyLeft, kKeyAltLeft, kKeyCtrlLeft},
    {kVkUp, kKeyUp, 15, 0},
    {kVkRight, kKeyRight, 14, 17},
    {kVkDown, kKeyDown, 16, 0},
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

void FieldUndo::settle(const FieldText& now) {
    if (!pending_) return;
    pending_ = false;
    if (now.text == before_.text) return;
    // Characters typed one after another stay one change: its start is kept.
    if (!(hasUndo_ && lastTyping_ && pendingTyping_)) undo_ = before_;
    hasUndo_ = true;
    lastTyping_ = pendingTyping_;
}

void FieldUndo::BeforeKey(const void* field, const FieldText& now, bool typing) {
    if (field != field_) {
        *this = FieldUndo{};
        field_ = field;
    } else {
        settle(now);
    }
    before_ = now;
    pending_ = true;
    pendingTyping_ = typing;
}

bool FieldUndo::Undo(const void* field, const FieldText& now, FieldText* out) {
    if (!field || field != field_) return false;
    settle(now);
    if (!hasUndo_ || undo_.text == now.text) return false;
    *out = undo_;
    undo_ = now;
    lastTyping_ = false;
    return true;
}
