// The main frame's key pre-translation and its command ids, without the toolkit.
//
// The translation turns a key press (the layout's keysym, the modifiers, the character) into a
// virtual key and a character, kept apart: virtual keys exist only for the named keys (editing,
// moving, F1-F12, their keypad twins, Ctrl), A-Z and 0-9, so no typed character ever stands for
// Delete, an arrow or Page Up, whatever its code.
//
// The router decides, in a fixed order, where a key or a middle-button press goes: a text field
// or a dropped list that has the keyboard keeps every key whose meaning is an edit (the Ctrl
// editing keys without Alt, the keyboard's Undo, Redo, Copy, Cut and Paste keys); otherwise the
// keyboard's application keys run their kernel menu rows, then the kernel's menu accelerators
// (Ctrl without Alt), its Alt shortcuts, the kernel's key translation, an edit control that must
// keep Backspace and Delete, the menu bar's shortcut table, or the framework. It hands virtual
// keys to the lookups that take virtual keys and characters to those that take characters. Its
// lookups are injected so the order is tested without menus.
//
// Command ids: the kernel's menu items and the help links have ids above the toolkit's limit
// (0x7FFF); one table maps them to toolkit ids and back, and the framework's redo and help ids to
// the toolkit's stock ids.
#pragma once

#include <cstdint>
#include <string>

enum class KeyKind { KeyDown, SysKeyDown, SysChar, MiddleDown, Other };

// Virtual keys.
inline constexpr uint32_t kVkBack = 0x08;
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkPageUp = 0x21;
inline constexpr uint32_t kVkPageDown = 0x22;
inline constexpr uint32_t kVkEnd = 0x23;
inline constexpr uint32_t kVkHome = 0x24;
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;
inline constexpr uint32_t kVkDelete = 0x2E;
inline constexpr uint32_t kVkF1 = 0x70;  // F1 ... F12: 0x70 ... 0x7B
inline constexpr uint32_t kVkF10 = 0x79;

// A key press as the toolkit reports it.
struct KeyPress {
    uint32_t keysym;  // the key's symbol in the layout (the X keysym numbering)
    bool shift, ctrl, alt;
    char32_t character;  // what the key types in the layout, 0 for none
};
// What a key press means to the program.
struct KeyMeaning {
    uint32_t vk;         // the virtual key, 0 for none
    char32_t character;  // the typed character (32 and up, not 127), 0 for none
};
// The virtual key of a named key (editing, moving, F1-F12, the keypad's twins of those, Ctrl), of
// a letter (A-Z, either case) or of a digit; every other key has none. The character is the
// press's own when it is printable: control codes (Backspace's 8, Return's 13, Delete's 127) are
// left to the virtual key.
KeyMeaning KeyTranslate(const KeyPress& press);

struct KeyRecord {
    KeyKind kind;
    uint32_t vk;          // the virtual key, 0 for none
    char32_t character;   // the typed character, 0 for none
    bool ctrl, alt;       // modifiers held
    bool focusIsEdit;     // an edit control, or a dropped list, has the keyboard
    bool shift = false;   // Shift held
    uint32_t keysym = 0;  // the key's symbol (X keysym), for the application keys
};

// What the router may ask; a null lookup finds nothing.
struct KeyLookups {
    int (*accelFind)(uint32_t vk);          // a command id of the Ctrl shortcut table, or 0
    int (*altKeyFind)(char32_t character);  // a command id of the Alt shortcuts, or 0
    int (*keyToKernel)(uint32_t vk);        // 1 when the kernel took the key
    int (*hasTextEditor)();                 // an in-place text editor is active
    void (*extendCaretRight)();             // the editor's selection grows one place to the right
    int (*canNudge)();                      // the sketch accepts keyboard commands
    void (*cycleTool)(int direction, int flag);
    // A command id of the menu bar's shortcut table for a key the other steps left, or 0: its
    // virtual-key rows match the virtual key, its other rows the character.
    int (*tableFind)(uint32_t vk, char32_t character, bool ctrl, bool shift, bool alt);
    // The kernel menu row of an application key (New, Open, Undo, Copy...), or -1.
    int (*appKeyRow)(uint32_t keysym) = nullptr;
};

enum class KeyRoute {
    Command,      // send `command` to the frame; consumed
    Consumed,     // taken by the kernel
    EditControl,  // Backspace as a character, Delete as a key-down, to the focused edit control
    Framework,    // the framework's own handling
    AppRow,       // run kernel menu row `command` (an application key)
};

struct KeyOutcome {
    KeyRoute route;
    int command;      // for Command; the row for AppRow
    uint32_t vk = 0;  // for EditControl: kVkBack or kVkDelete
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
// Routes a key press as the main frame's hook does: translated, then with Alt held (and not Ctrl)
// first as a system character and, when nothing took it, as a system key; otherwise as a key.
KeyOutcome FrameRoutePress(const KeyPress& press, bool focusIsEdit, const KeyLookups& lookups);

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

// A text field's undo, as edit fields have it where the toolkit's have none: one step, the text
// and selection before the field's last change; typing one character after another is one change.
// Undoing puts that text back and keeps the undone one, so a second undo takes the undo back. The
// shell shows it every key before the field gets it and asks it on the field's undo key.
struct FieldText {
    std::u16string text;
    long from = 0, to = 0;  // the selection
};
class FieldUndo {
  public:
    // Before a key goes to field: the field as it is now, and whether the key types a character.
    void BeforeKey(const void* field, const FieldText& now, bool typing);
    // The text to put in field for an undo, or false when it has nothing to undo.
    bool Undo(const void* field, const FieldText& now, FieldText* out);

  private:
    // The key shown last changed the field when its text is no longer the one before the key.
    void settle(const FieldText& now);
    const void* field_ = nullptr;
    FieldText before_;  // the field before the key shown last
    bool pending_ = false, pendingTyping_ = false;
    FieldText undo_;  // the field before its last change
    bool hasUndo_ = false, lastTyping_ = false;
};
