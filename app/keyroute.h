// The main frame's key pre-translation and its command ids, without the toolkit.
//
// The router decides, in a fixed order, where a key or a middle-button press goes: the kernel's
// menu accelerators (Ctrl without Alt), its Alt shortcuts, the kernel's key translation, an edit
// control that must keep Backspace and Delete, the menu bar's shortcut table, or the framework. Its
// lookups are injected so the order is tested without menus.
//
// Command ids: the kernel's menu items and the help links have ids above the toolkit's limit
// (0x7FFF); one table maps them to toolkit ids and back, and the framework's redo and help ids to
// the toolkit's stock ids.
#pragma once

#include <cstdint>

enum class KeyKind { KeyDown, SysKeyDown, SysChar, MiddleDown, Other };

inline constexpr uint32_t kVkBack = 0x08;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkDelete = 0x2E;

struct KeyRecord {
    KeyKind kind;
    uint32_t key;        // a virtual key or a character
    bool ctrl, alt;      // modifiers held
    bool focusIsEdit;    // the window with the focus is an edit control
    bool shift = false;  // Shift held
};

// What the router may ask; a null lookup finds nothing.
struct KeyLookups {
    int (*accelFind)(uint32_t key);    // a command id of the Ctrl shortcut table, or 0
    int (*altKeyFind)(uint32_t key);   // a command id of the Alt shortcuts, or 0
    int (*keyToKernel)(uint32_t key);  // 1 when the kernel took the key
    int (*hasTextEditor)();            // an in-place text editor is active
    void (*extendCaretRight)();        // the editor's selection grows one place to the right
    int (*canNudge)();                 // the sketch accepts keyboard commands
    void (*cycleTool)(int direction, int flag);
    // A command id of the menu bar's shortcut table for a key the other steps left, or 0.
    int (*tableFind)(uint32_t key, bool ctrl, bool shift, bool alt);
};

enum class KeyRoute {
    Command,      // send `command` to the frame; consumed
    Consumed,     // taken by the kernel
    EditControl,  // Backspace as a character, Delete as a key-down, to the focused edit control
    Framework,    // the framework's own handling
};

struct KeyOutcome {
    KeyRoute route;
    int command;  // for Command
};

// The keys the kernel takes: a virtual key and its kernel key code (tools/keynav.h) alone, with
// Alt and with Ctrl held (0: not taken that way).
struct KernelKeyRow {
    uint32_t vk;
    uint16_t plain, withAlt, withCtrl;
};
extern const KernelKeyRow kKernelKeys[];
extern const int kKernelKeyCount;

// The kernel's key code (tools/keynav.h) of a virtual key with Alt or Ctrl held, or 0 for a key the
// kernel does not take that way: Alt wins over Ctrl.
int KeyToKernelCode(uint32_t vk, bool alt, bool ctrl);

// Routes one key record. A middle-button press also sets the tracking record's last point to
// none (32769, 32769).
KeyOutcome FrameRouteKey(const KeyRecord& key, const KeyLookups& lookups);

// Command ids.
inline constexpr int kCmdKernelFirst = 36864;  // kernel menu item n = id - 36864
inline constexpr int kCmdKernelLast = 45055;
inline constexpr int kCmdHelpLinkFirst = 45056;  // help-link entry k = id - 45056
inline constexpr int kCmdHelpLinkLast = 45119;
inline constexpr int kCmdRedo = 57644;
inline constexpr int kCmdHelpIndex = 57667;
inline constexpr int kCmdHelpUsing = 57670;
inline constexpr int kCmdHelpContext = 57671;
inline constexpr int kCmdAbout = 57664;
// Shell commands above the toolkit's limit below the kernel's range: the colour, arc-interior and
// font commands.
inline constexpr int kCmdHighFirst = 32768;
inline constexpr int kCmdHighLast = 36863;

// The toolkit's id limit and stock range, and the stock ids the framework ids become.
inline constexpr int kToolkitIdLimit = 0x7FFF;
inline constexpr int kToolkitStockFirst = 4999;
inline constexpr int kToolkitStockLast = 5999;
inline constexpr int kToolkitRedo = 5008;
inline constexpr int kToolkitOpen = 5000;  // and close 5001, new 5002, save 5003, save as 5004
inline constexpr int kToolkitAbout = 5014;
inline constexpr int kToolkitHelpContents = 5015;
inline constexpr int kToolkitHelpIndex = 5016;
inline constexpr int kToolkitHelpSearch = 5017;

// One row of the id table: ids first ... last map to toolkit ids from toolkitFirst on.
struct CommandIdRange {
    int first, last;
    int toolkitFirst;
};
extern const CommandIdRange kCommandIdRanges[];
extern const int kCommandIdRangeCount;

// The toolkit id of a command id (the id itself when no row has it).
int CommandIdToToolkit(int id);
// The command id of a toolkit id (the id itself when no row has it).
int CommandIdFromToolkit(int toolkitId);
