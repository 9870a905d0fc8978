// The menu bar builder: turns a menu description (tools/menudesc.h) into menus merged into the
// skeleton bar, gives each kernel item its command id (kCmdKernelFirst + item) and its shortcut,
// keeps the items' texts and states in step with the kernel's menu items, and assembles the
// sketch's context menu. It runs over a small backend (insert by position, remove, set text,
// check, enable, find a pop-up by title), so the toolkit's menus and a recording backend in the
// tests run the same code.
//
// Lifetime: the skeleton is made once per backend; everything a build inserts is listed and
// removed, in reverse, by the next build or when a build fails. Pop-ups made by a build die with
// their parent entry, so only entries in menus the build did not make are listed. Menu handles
// are never-reused numbers: a handle that names no live menu is refused by the backend, so a
// caller holding an old handle (the font menu) cannot reach freed memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/keyroute.h"
#include "app/shellsvc.h"

struct MfsStyle;

struct DocRecord;

enum class MenuEntryKind { Separator, Plain, Check, Popup };

// What an accelerator column shows: a key and its modifiers, display only.
struct MenuAccelShown {
    char16_t key = 0;  // 0 none; letters upper-case; U+2190 ... U+2193 the arrows; 0x7F Delete
    bool ctrl = false, shift = false, alt = false;
    bool operator==(const MenuAccelShown&) const = default;
};

struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Plain;
    int id = 0;  // command id (items)
    std::u16string text;
    bool enabled = true;
    bool checked = false;
    HMENU submenu = nullptr;  // pop-ups
    MenuAccelShown accel;
    bool swatch = false;      // a colour item: its picture is a swatch of colour
    uint32_t colour = 0;      // 0x00BBGGRR
    bool ownerDrawn = false;  // painted by its menu's owner from data
    uintptr_t data = 0;       // an owner-drawn item's data: its command id
};

// The toolkit's menus. Positions count every entry of a menu from 0; position -1 or the count
// appends. Calls with a handle that names no live menu fail (false, -1, nothing done).
class MenuBackend {
  public:
    virtual ~MenuBackend() = default;
    // The menu bar itself.
    virtual HMENU Bar() = 0;
    // A new empty pop-up not in any menu, or null.
    virtual HMENU NewPopup() = 0;
    // Destroys a pop-up that is in no menu, with its entries.
    virtual void DestroyPopup(HMENU menu) = 0;
    virtual int Count(HMENU menu) = 0;
    // The entry at position; false for none.
    virtual bool EntryAt(HMENU menu, int position, MenuEntry* out) = 0;
    // Inserts an entry (a pop-up entry takes over entry.submenu). False when refused.
    virtual bool Insert(HMENU menu, int position, const MenuEntry& entry) = 0;
    // Removes the entry at position; a pop-up is destroyed with its entries.
    virtual void Remove(HMENU menu, int position) = 0;
    // Sets text and shortcut, state, of the entry at position.
    virtual void SetText(HMENU menu, int position, const std::u16string& text,
                         const MenuAccelShown& accel) = 0;
    virtual void SetState(HMENU menu, int position, bool enabled, bool checked) = 0;
    // The menu and position of the entry with a command id, searched through the bar and its
    // pop-ups; false when none has it.
    virtual bool Locate(int id, HMENU* menu, int* position) = 0;
    // The bar's entries changed (redraw).
    virtual void Refresh() {}
    // Shows a pop-up at the screen point x, y over window and waits for the choice: the chosen
    // command id, 0 when none was chosen (or the backend shows no pop-ups).
    virtual int TrackPopup(HMENU, void*, int, int) { return 0; }
};

// Installs the backend the builder uses (null: none; every call then does nothing) and returns
// the previous one. Installing forgets the previous backend's build (its menus are its own).
MenuBackend* MenuBarInstallBackend(MenuBackend* backend);
MenuBackend* MenuBarBackend();

// Program start and end: the lists are made and freed; 1 on success.
int MenuBarInit();
void MenuBarFree();

// Results of a build.
inline constexpr int kMenuBuilt = 0;
inline constexpr int kMenuBuiltIncomplete = 2;
inline constexpr int kMenuReserveFailed = 3;
inline constexpr int kMenuDamaged = 4;

// Nesting of menu records stops here; deeper records make the description damaged.
inline constexpr int kMenuMaxDepth = 16;

// Puts the skeleton into the bar (once per backend) with the help links.
void MenuBarShowSkeleton();
// Inserts the help links (string group 22: pairs of text and link) at the top of the help menu
// ("Pomoć", group 24 item 0), entry k with command kCmdHelpLinkFirst + k: "-" a separator, a text
// starting "0" the rest, "1" the rest indented; up to the first empty entry. Nothing when they
// are there already. Returns the entries inserted.
int MenuBarInsertHelpLinks();
// Builds the bar from a description of size bytes (the skeleton is made first when needed). On
// 3 or 4 the bar is the bare skeleton and the kernel holds no items.
int MenuBarBuild(const uint8_t* description, int size);

// One candidate description; a default one (global or built-in) is not built again while the
// bar shows a default one.
struct MenuDescriptionRef {
    const uint8_t* bytes;
    int size;
    bool isDefault;
};
// Builds the first candidate that gives 2 or less, trying them in order; returns the last
// result (0 for an empty list or when a shown default is kept).
int MenuBarApplyDescriptions(const MenuDescriptionRef* candidates, int count);
// The document's own description (when given), the global one (none kept here), then the
// built-in one.
int DocApplyMenuDescription(const uint8_t* ownDescription, int ownSize);
// 1 while the bar shows a default description.
int MenuBarShowsDefault();
// The menu step of a document that becomes the front one (its first window included): the help
// links (when not there yet), then the document's own description (its first stored record) when
// it has one, else the built-in one, as DocApplyMenuDescription. Nothing is built while the bar
// already shows that own description. Returns the build's result (0 when nothing was built).
int MenuBarApplyDocument(const DocRecord* doc);

// ---- shortcuts
struct MenuAccelRecord {
    int command;
    char16_t key;  // the arrows are U+2190 ... U+2193
    bool variant;  // a Shift variant
    int variantState;
    bool ctrl, alt, shift;
};
const std::vector<MenuAccelRecord>& MenuBarAccelRecords();
// The shortcut letters, one per menu row (group 3 item 0); tests give their own (null: the
// resource's again).
void MenuBarLettersOverride(const char16_t* letters);

// The table the router consults last: key (upper letter, virtual key for Delete and the arrows,
// else the character) and flags (FVIRTKEY 1, FNOINVERT 2, FSHIFT 4, FCONTROL 8, FALT 16).
struct MenuAccelTableEntry {
    uint32_t key;
    uint8_t flags;
    int command;
};
const std::vector<MenuAccelTableEntry>& MenuBarAccelTable();
inline constexpr uint8_t kAccelVirtKey = 1;  // FVIRTKEY: the row's key is a virtual key
// The command of the table entry for a key with the modifiers held, or 0: a virtual-key row
// matches the virtual key (0 none), any other row the typed character (0 none).
int MenuBarAccelTableFind(uint32_t vk, char32_t character, bool ctrl, bool shift, bool alt);

// A Ctrl letter shortcut, "A" ... "Z" (Shift+Ctrl while shift is down); searched from the end.
int MenuBarAccelFind(char16_t letter, bool shiftDown, int* command);
// The command of the custom transformation whose row shows Ctrl with the digit key vk ('1' to
// '9'), when that row exists and is enabled after the pending menu updates; else 0.
int MenuBarCustomXformFind(uint32_t vk);
// An Alt shortcut for a key; searched from the end.
int MenuBarAltKeyFind(char16_t key, int* command);
// What the item of a command shows in its shortcut column with the kernel's Shift state.
MenuAccelShown MenuBarAccelShownFor(int command, int shiftState);
// The words of a shortcut, the one text the menus and the help pages show for it: "Shift+",
// "Ctrl+" and "Alt+" in that order, then the key: a letter or sign as it is, an arrow as "Lijevo",
// "Gore", "Desno" or "Dolje", Delete as "Del". Empty without a key.
std::u16string MenuAccelText(const MenuAccelShown& accel);
// The word of one key (a letter or sign, an arrow U+2190 ... U+2193, or 0x7F Delete).
std::u16string MenuKeyName(char16_t key);
// Sets the shortcut column of every item with a Shift variant for the kernel's Shift state now
// (a Shift change alone changes no item state, so the shell calls this when a menu opens).
void MenuBarRefreshShownKeys();
// Brings the text pop-up's items up to date at a menu's opening: the text-style items enabled by
// the flag and checked where checked says so for the current style; every font item checked when
// its text is the face of the style's font.
void MenuBarTextPopupSync(bool enabled, const MfsStyle& style,
                          bool (*checked)(int command, const MfsStyle& style));
// The preferences command of the program's own menus.
inline constexpr int kCmdPreferences = 32858;
// Sets the text of every preferences item (command 32858, or an item of the kernel's preferences
// row) in the bar's top-level menus: item 161 of string group 1 ("Postavke..."), or with Shift
// held item 162 ("Napredne postavke...").
void FrameUpdatePrefsItem(bool shiftHeld);

// ---- item states (the shell record's MenuItemSetState)
void MenuBarItemSetState(int item, int text, int form, int previousForm, int value,
                         int textChanged);

// Arc-interior pop-up commands and the colour commands.
inline constexpr int kCmdArcInteriorPlain = 32895;
inline constexpr int kCmdArcInteriorVariant = 33896;
inline constexpr int kCmdColourFirst = 32859;
inline constexpr int kCmdColourLast = 32874;
inline constexpr int kCmdCustomXformFirst = 3201;
inline constexpr int kCmdCustomXformLast = 3456;

// The kernel item the arc-interior pop-up stands in for, or -1.
int MenuBarArcInteriorItem();
// 1 when 32895 is enabled: one selected object, of genus 24.
int MenuBarArcInteriorPlainEnabled();
// A pop-up command (32895 or 33896) chosen: sets the kernel's command variant flag (32895: set,
// sectors; 33896: clear, arc segments) and gives the item to run. -1, the flag unchanged, without
// the pop-up or for another command.
int MenuBarArcInteriorCommand(int command);

// ---- the colour menu
// The menu a description marks as the colour menu holds the 16 custom colours first (commands
// kCmdColourFirst ... kCmdColourLast, each with its swatch), then the description's own items;
// a second pop-up of the 16 colour items, outside the bar, serves the other colour buttons and
// lives until MenuBarFree.
HMENU MenuBarColourMenu();
HMENU MenuBarColourPopup();
// Brings both colour menus in step: every item enabled by the flag (the colour items only while
// their command works); the bar's colour menu's last item (another colour) checked when a colour
// is given (0x00BBGGRR, the low 24 bits compared) that is none of the 16 custom colours.
void MenuBarUpdateState(const uint32_t* colour, int enabled);
// A colour command chosen: colour command - kCmdColourFirst of the custom colours goes to the
// text (TxtApplyColour) with the kernel's Shift state. 0 for another command.
int MenuBarColourCommand(int command);
// A colour item's picture, kMenuSwatchWidth x kMenuSwatchHeight pixels 0xAARRGGBB, rows from the
// top: the colour, opaque, framed by one black pixel.
inline constexpr int kMenuSwatchWidth = 24;
inline constexpr int kMenuSwatchHeight = 14;
void MenuBarSwatchPixels(uint32_t colour, uint32_t* pixels);

// ---- the custom-tools pop-up
// The tool palette's custom-tool button held: the tool library's custom-tools menu (commands from
// 3000) popped up at the screen point x, y over window, and the chosen command carried out; flags
// bit 0 Shift, bit 1 Alt. The chosen command, or 0.
int DocMenuPopup(uint32_t flags, void* window, int x, int y);
inline constexpr int kDocMenuFirstCommand = 3000;
// The custom-tools pop-up while it is shown, else null (window tests read it).
HMENU DocMenuPopupShown();
// A document's submenu in a tool menu (the tool library's appendPopup): a pop-up entry titled
// title appended to parent; null when the backend refuses it.
HMENU DocMenuAppendToolPopup(HMENU parent, const char16_t* title, void* user);

// ---- the custom-transformation section
// Rebuilds the section at its anchor with count items (names from the kernel's list).
void MenuRebuildDynamicSection(int count);

// ---- the shell record's menu calls (HMENU handles of this backend)
int MenuBarAppendText(const char16_t* text, HMENU menu, uint32_t flags, int id);
int MenuBarAppendMenuW(HMENU menu, uint32_t flags, uintptr_t id, const char16_t* text);
int MenuBarInsertMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id,
                       const char16_t* text);
int MenuBarModifyMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id,
                       const char16_t* text);
int MenuBarGetMenuItemCount(HMENU menu);

// Doubles every "&" and cuts at 255 units, never inside a pair.
std::u16string MenuBarEscapeText(const char16_t* text);

// ---- the context menu
// The entries of the sketch's context menu for an object (onObject) or empty space: the kernel
// items of the bar whose state matches, each text once (the first in bar order), separators
// between source menus and after rows 92 and 142, the colour pop-up's copy with the flag. Each copy
// is registered as a temporary kernel item, listed in *temporary (the caller removes them with
// MenuBarContextEnd); a chosen entry runs the bar's item it copies, which outlives the menu.
struct MenuContextEntry {
    MenuEntryKind kind;
    int command;  // items: the command of the bar's item it copies
    std::u16string text;
    bool enabled;
    bool checked;
    std::vector<MenuContextEntry> children;  // the colour pop-up
    bool swatch = false;                     // a colour item, as MenuEntry
    uint32_t colour = 0;
};
std::vector<MenuContextEntry> MenuBarContextEntries(bool onObject, std::vector<int>* temporary);
void MenuBarContextEnd(std::vector<int>* temporary);

// ---- the speed range of the motion controls
std::u16string MenuBarSpeedRangeText(double minimum, double maximum, char16_t separator);
