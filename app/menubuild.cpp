// The menu bar builder; see menubuild.h.
#include "app/menubuild.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/doccmds.h"
#include "app/keyroute.h"
#include "app/shellsvc.h"
#include "dialogs/dlgsvc.h"
#include "draw/fonttable.h"
#include "geometry/customxform.h"
#include "geometry/genus.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/textsvc.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudesc.h"
#include "tools/menudirty.h"
#include "tools/toollib.h"

namespace {

// Every menu function works through this pointer and returns early while it is null. The lists and
// flags below describe what has been put into this backend's menus, so they hold for one backend
// at a time and MenuBarInstallBackend resets them when another comes in.
MenuBackend* backend = nullptr;
bool initialised = false;

// Entries a build put into menus it did not make (or a placeholder it took out), in order.
struct Inserted {
    // The position is the one at the moment of insertion. Later insertions may shift the entry, so
    // it is valid again only once everything listed after it has been undone.
    HMENU menu;
    int position;
    bool placeholderRemoved;  // the skeleton's separator at position was taken out
};
// Entries inside pop-ups the build made itself are not listed, because they leave the bar together
// with their pop-up. Only changes to menus that outlive the build need undoing one by one.
std::vector<Inserted> inserted;
// Kept in the order the description's items were read. MenuBarAccelFind and MenuBarAltKeyFind
// search from the end, so of two records with the same key the later one wins.
std::vector<MenuAccelRecord> accels;
std::vector<MenuAccelTableEntry> table;
// Set once all four menus are in the bar. MenuBarFree leaves it set because the skeleton stays in
// the bar, so a later build does not add the menus twice.
bool skeletonMade = false;
const char16_t* lettersOverride = nullptr;
// Lets MenuBarApplyDescriptions skip rebuilding the built-in description. MenuBarBuild clears it
// before reading, so it stays false after a failed build.
bool showsDefault = false;
// The document's own description the bar shows (a copy), when it shows one.
std::vector<uint8_t> shownOwn;
bool showsOwn = false;

// Kinds of the kernel items' bindings (binding[0]).
constexpr uintptr_t kBindPlain = 0;
// An item of this kind has no menu entry; MenuBarItemSetState passes its value to the format bar
// instead.
constexpr uintptr_t kBindFormatBar = 1;
// The text pop-up's entry carries no command id, so it is found again through the menu and
// position kept in binding[1] and binding[2].
constexpr uintptr_t kBindTextPopup = 2;

// The arc-interior pop-up standing in for a kernel item.
struct ArcSwap {
    // The item index, or -1 while no pop-up stands in. At most one item is replaced at a time.
    int item = -1;
} arc;

// The custom-transformation section.
struct Section {
    HMENU menu = nullptr;
    // The anchor: the index in the menu where the section's first entry goes. The anchor itself
    // has no entry, so the section may be empty while exists is true.
    int position = 0;
    int count = 0;  // entries inserted at the anchor (separator included)
    // Remembered here as well as in the entries, so that entries made by a later
    // MenuRebuildDynamicSection start in the right state.
    bool enabled = false;
    bool exists = false;
} section;

HMENU textPopup = nullptr;  // row 97's pop-up ("Tekst")
HMENU colourMenu = nullptr;
HMENU colourPopup = nullptr;  // the second colour menu, outside the bar
constexpr int kColourCount = kCmdColourLast - kCmdColourFirst + 1;

constexpr int kSkeletonMenus = 4;
// Inserting from here on pushes the help menu, the skeleton's fourth, to the right, so it stays
// last in the bar.
constexpr int kFirstNewMenu = 3;  // new top-level menus go in after Datoteka, Uređivanje, Zaslon
constexpr int kRowCustomXform = 137;
constexpr int kRowTextStyle = 97;
constexpr int kRowFont = 98;
constexpr int kFormCheckOnly = 3;  // checked, with no text of its own
constexpr int kFormFontMenu = 12;
constexpr int kFormArcPopup = 13;
constexpr int kFormXformSection = 15;

constexpr int kMenuTextCapacity = 512;  // units a menu text is read with

// ---- skeleton

void makeSkeleton() {
    // Runs once per backend. It makes the menus a description can merge into by title, so that
    // their own entries survive when a build is dropped.
    if (skeletonMade || !backend) return;
    HMENU bar = backend->Bar();
    const char16_t* titles[kSkeletonMenus] = {u"Datoteka", u"Uređivanje", u"Zaslon", nullptr};
    std::u16string help = StrGroupText(kStrGroupHelpMenu, 0, kMenuTextCapacity);
    if (help.empty()) help = u"Pomoć";
    for (int i = 0; i < kSkeletonMenus; ++i) {
        HMENU popup = backend->NewPopup();
        if (!popup) return;
        // The lone separator is a placeholder. When a description fills a menu of the same title,
        // parseRecord takes it out, and removeInserted puts it back when that build is dropped.
        // The help menu also holds the About entry, so the test for a single entry fails there and
        // its separator stays.
        MenuEntry sep;
        sep.kind = MenuEntryKind::Separator;
        backend->Insert(popup, -1, sep);
        if (i == kSkeletonMenus - 1) {
            MenuEntry about;
            about.id = kCmdAbout;
            about.text = u"O Dorvaneu";
            about.enabled = true;
            backend->Insert(popup, -1, about);
        }
        MenuEntry entry;
        entry.kind = MenuEntryKind::Popup;
        entry.text = titles[i] ? titles[i] : help;
        entry.submenu = popup;
        if (!backend->Insert(bar, -1, entry)) {
            // The bar did not take the pop-up, so nothing else refers to it and it has to be
            // destroyed here.
            backend->DestroyPopup(popup);
            return;
        }
    }
    skeletonMade = true;
}

// ---- removing a build

void removeSection() {
    // Takes out the section's entries but keeps the anchor and the exists flag, so that
    // MenuRebuildDynamicSection can fill the same place again.
    if (!backend || !section.exists) return;
    // Highest index first: removing a lower entry would shift the ones still to be removed.
    for (int i = section.count - 1; i >= 0; --i)
        backend->Remove(section.menu, section.position + i);
    section.count = 0;
}

void removeInserted() {
    if (!backend) {
        inserted.clear();
        return;
    }
    // The section's entries are not in the inserted list and shift whatever follows the anchor, so
    // they must go before the listed positions can be trusted.
    removeSection();
    section = Section{};
    // Undone in reverse, each step finds the menu as it was right after that change. If a
    // placeholder was taken out at 0 and items went in at 0, 1 and 2, this removes 2, 1 and 0 and
    // then puts the separator back at 0.
    for (size_t i = inserted.size(); i-- > 0;) {
        const Inserted& e = inserted[i];
        if (e.placeholderRemoved) {
            MenuEntry sep;
            sep.kind = MenuEntryKind::Separator;
            backend->Insert(e.menu, e.position, sep);
        } else {
            backend->Remove(e.menu, e.position);
        }
    }
    inserted.clear();
    arc = ArcSwap{};
    textPopup = nullptr;
    colourMenu = nullptr;
}

// ---- reading

struct Reader {
    const uint8_t* data;
    int size;
    int at = 0;
    // Once false it stays false: further reads return 0 and do not move, so callers may read
    // several values in a row and check this once.
    bool ok = true;
    int u16() {
        if (!ok || size - at < 2) {
            ok = false;
            return 0;
        }
        // Low byte first: the bytes 34 12 (hex) give 0x1234.
        const int v = data[at] | data[at + 1] << 8;
        at += 2;
        return v;
    }
    void skip(int n) {
        if (!ok || n < 0 || size - at < n) {
            ok = false;
            return;
        }
        at += n;
    }
};

// The state of one parse, handed down through the nested records, as opposed to the file-level
// lists, which outlive it.
struct Build {
    Reader r;
    // Indexed by row: the character at position R is the shortcut of row R, and a space marks a
    // row without one.
    std::u16string letters;
    // Set when the stream is well formed but names something that is not shown. The build then
    // still succeeds, with kMenuBuiltIncomplete.
    bool incomplete = false;
    bool sawTextRows = false;
};

// Accelerator records and the shown key of an item of row R.
char16_t accelKeyOf(const Build& b, int row) {
    // The two arrow rows get their keys here and not from the letters. They must be tested before
    // the bounds check, so that they work with a short letters string too.
    if (row == 48) return u'\u2191';
    if (row == 49) return u'\u2193';
    if (row < 0 || size_t(row) >= b.letters.size()) return 0;
    const char16_t k = b.letters[size_t(row)];
    return k == u' ' ? 0 : k;
}

bool isAltKey(char16_t k) {
    return std::u16string_view(u"+-/=?[]`").find(k) != std::u16string_view::npos ||
           (k >= u'\u2190' && k <= u'\u2193');
}

// The key's character also encodes its modifiers: a capital means Ctrl, a small letter Ctrl+Shift,
// and the characters of isAltKey Alt. Any other character gets no modifier flag here.
void addAccel(int command, char16_t k, int row) {
    MenuAccelRecord rec{command, k, false, 0, false, false, false};
    if (k >= u'A' && k <= u'Z') {
        rec.ctrl = true;
    } else if (k >= u'a' && k <= u'z') {
        rec.ctrl = true;
        rec.shift = true;
    } else if (isAltKey(k)) {
        rec.alt = true;
    }
    // Rows of groups 5 to 7 change their meaning with Shift, so they get two records for one
    // command. With the key "K" the first has Ctrl and variantState 0, the second Ctrl+Shift and
    // variantState 1, and MenuBarAccelShownFor picks between them by the Shift state.
    const int group = MenuRowTable[row].group;
    if (group >= 5 && group <= 7) {
        // Both records carry the variant flag, so the shown key follows the Shift state.
        rec.variant = true;
        accels.push_back(rec);
        MenuAccelRecord second = rec;
        second.variantState = 1;
        second.shift = !rec.shift;
        accels.push_back(second);
    } else {
        accels.push_back(rec);
    }
}

// Turns a record into what the shortcut column shows: the letter is always a capital and Shift is
// spelled out. "k" becomes Ctrl, Shift and "K" (107 - 32 = 75).
MenuAccelShown shownOf(const MenuAccelRecord& rec) {
    MenuAccelShown s;
    const char16_t k = rec.key;
    if (k >= u'A' && k <= u'Z') {
        s.key = k;
        s.ctrl = true;
        s.shift = rec.variantState != 0;
    } else if (k >= u'a' && k <= u'z') {
        s.key = char16_t(k - 32);
        s.ctrl = true;
        s.shift = true;
    } else if (isAltKey(k)) {
        s.key = k;
        s.alt = true;
    } else if (k == u'8') {
        // The key "8" stands for Delete in the letters; MenuKeyName turns 0x7F into that key's
        // name.
        s.key = 0x7F;
    } else {
        s.key = k;
    }
    return s;
}

// The main frame's own shortcuts, which the kernel's records may take over: Ctrl+B, Ctrl+U and
// Ctrl+I for the text attributes, Alt with ">" or "." (larger) and "<" or "," (smaller), with or
// without the Shift the layout needs for them, and Ctrl+\ to stop every motion.
const MenuAccelTableEntry kFrameShortcuts[] = {
    {'B', 11, 32882}, {'U', 11, 32883}, {'I', 11, 32884}, {'>', 18, 32892},
    {'.', 18, 32892}, {'>', 22, 32892}, {'.', 22, 32892}, {'<', 18, 32893},
    {',', 18, 32893}, {'<', 22, 32893}, {',', 22, 32893}, {'\\', 10, kCmdStopAllMotions},
};

// The flags are sums of the usual accelerator bits: 1 virtual key, 2 no menu flash, 4 Shift, 8
// Ctrl, 16 Alt. So 11 is Ctrl with a virtual key, 15 adds Shift, 10 is Ctrl with a character, 18
// Alt with a character and 19 Alt with a virtual key.
void buildTable() {
    table.assign(std::begin(kFrameShortcuts), std::end(kFrameShortcuts));
    for (const MenuAccelRecord& rec : accels) {
        MenuAccelTableEntry e{0, 0, rec.command};
        const char16_t k = rec.key;
        if (k == u'8') {
            e = {kVkDelete, 11, rec.command};
        } else if (k >= u'A' && k <= u'Z') {
            // A capital letter's code equals its virtual-key code, so it needs no conversion.
            e = {uint32_t(k), uint8_t(rec.variantState ? 15 : 11), rec.command};
        } else if (k >= u'\u2190' && k <= u'\u2193') {
            // The characters from U+2190 on run left, up, right, down, the same order as the
            // virtual keys 0x25 to 0x28, so the offset serves as the index. Arrows have the alt
            // flag too, so this test has to come before the one that skips Alt records.
            static const uint32_t vk[4] = {0x25, 0x26, 0x27, 0x28};
            e = {vk[k - u'\u2190'], 19, rec.command};
        } else if (rec.alt || (k >= u'a' && k <= u'z')) {
            continue;  // found by MenuBarAltKeyFind and MenuBarAccelFind
        } else {
            e = {uint32_t(k), 10, rec.command};
        }
        // A record with the same key and flags replaces the command instead of adding a row, so
        // each combination occurs once. A kernel record for "B" gives key 66 with flags 11, which
        // is the frame's own Ctrl+B, and takes it over.
        bool taken = false;
        for (MenuAccelTableEntry& t : table) {
            if (t.key == e.key && t.flags == e.flags) {
                t.command = e.command;
                taken = true;
                break;
            }
        }
        if (!taken) table.push_back(e);
    }
}

// The title is a byte string ending in NUL, followed by tagged fields up to a tag of 0. The fields
// must be read to their end even when the title is already known, as the record's items follow
// directly.
bool readTitle(Build& b, std::u16string* title, bool* colour) {
    Reader& r = b.r;
    const int start = r.at;
    int end = start;
    while (end < r.size && r.data[end]) ++end;
    // No terminator before the end of the data means the stream is damaged.
    if (end >= r.size) {
        r.ok = false;
        return false;
    }
    const int length = end - start;
    r.at = end + 1;
    // Text and terminator together fill an even number of bytes: 4 letters and the NUL make 5, so
    // one pad byte follows, while 5 letters make 6 and need none.
    if (length % 2 == 0) r.skip(1);
    if (length > 0) {
        char16_t buf[512];
        int lossy = 0;
        // The count returned is taken to include the terminator, hence n - 1 below.
        const int n = DocTextToWideN(buf, 512, reinterpret_cast<const char*>(r.data + start),
                                     length, 0, &lossy);
        *title = std::u16string(buf, size_t(n > 1 ? n - 1 : 0));
    }
    for (;;) {
        const int tag = r.u16();
        if (!r.ok) return false;
        if (tag == 0) break;
        // Tags from 256 up carry a length and that many bytes, so unknown ones can be stepped
        // over. Tag 260 marks the colour menu. Smaller tags have no data: 1 to 22 replace the
        // title by item tag - 1 of the menu titles, and the rest are ignored.
        if (tag >= 256) {
            const int n = r.u16();
            r.skip(n);
            if (!r.ok) return false;
            if (tag == 260) *colour = true;
        } else if (tag >= 1 && tag <= 22) {
            *title = StrGroupText(kStrGroupMenuTitles, tag - 1, kMenuTextCapacity);
        }
    }
    return true;
}

// Matches the whole title exactly. This is how a description's menu is merged into one that
// already exists instead of appearing twice.
int findPopup(HMENU parent, const std::u16string& title, HMENU* popup) {
    const int n = backend->Count(parent);
    for (int i = 0; i < n; ++i) {
        MenuEntry e;
        if (backend->EntryAt(parent, i, &e) && e.kind == MenuEntryKind::Popup && e.text == title) {
            *popup = e.submenu;
            return i;
        }
    }
    return -1;
}

// Inserts an entry at the end of menu; listed when the menu is not one this build made.
bool insertEntry(HMENU menu, bool owned, const MenuEntry& entry, int position = -1) {
    // The end is resolved to a real index first, because the list needs a position that can be
    // undone later.
    const int at = position < 0 ? backend->Count(menu) : position;
    if (!backend->Insert(menu, at, entry)) return false;
    if (!owned) inserted.push_back({menu, at, false});
    return true;
}

// The text pop-up's own items before its fonts: plain, bold, underline, italic; the sizes; larger
// and smaller; the text style dialog. Each text is the string of its command id; the checkable
// ones are check items; a separator ends each group.
void addTextStyleItems(HMENU popup) {
    static const struct {
        int first, last;
    } groups[] = {
        {32881, 32884}, {32886, 32891}, {32892, 32893}, {kCmdTextStyleDialog, kCmdTextStyleDialog}};
    for (const auto& g : groups) {
        for (int id = g.first; id <= g.last; ++id) {
            MenuEntry e;
            e.id = id;
            char16_t text[64];
            // A command without a string is left out, and the rest of its group still goes in.
            if (!ResLoadString(uint32_t(id), text, 64)) continue;
            e.text = text;
            if (id <= 32891) e.kind = MenuEntryKind::Check;
            // This sets only the text of the shortcut column; the keys themselves work through
            // kFrameShortcuts.
            if (id >= 32882 && id <= 32884)
                e.accel = {.key = id == 32882 ? u'B' : id == 32883 ? u'U' : u'I', .ctrl = true};
            if (id == 32892 || id == 32893)
                e.accel = {.key = id == 32892 ? u'>' : u'<', .alt = true};
            backend->Insert(popup, -1, e);
        }
        MenuEntry separator;
        separator.kind = MenuEntryKind::Separator;
        backend->Insert(popup, -1, separator);
    }
}

// Records the row as a kernel item and returns its index, negative on failure. The stored position
// is a snapshot: ordinary items are later found by command id, because entries inserted before
// them move them.
int registerItem(int row, uintptr_t kind, HMENU menu, int position) {
    const uintptr_t binding[3] = {kind, reinterpret_cast<uintptr_t>(menu), uintptr_t(position)};
    return MenuAddItem(binding, row);
}

// Parses one record into parent (depth 0: the bar). menu gets the record's menu; *fresh tells
// whether it was made here. A stream fault clears b.r.ok; a refused insert returns false with the
// stream still read to the record's end.
bool parseRecord(Build& b, int depth, HMENU parent, bool parentOwned, HMENU* out, bool* fresh,
                 std::u16string* outTitle, bool* outColour);

// How reading a nested pop-up record went.
enum class PopupRead { Stopped, Failed, Done };

// Reads a nested pop-up record at the depth and inserts the pop-up it made into menu at the
// position (the end for -1, else at most the count), giving where in *at. Stopped: the data ended
// or is damaged, and a pop-up made is destroyed; Failed: the read went on but something could not
// go in (a pop-up that did not go in is destroyed).
PopupRead readPopup(Build& b, int depth, HMENU menu, bool owned, int position, int* at) {
    HMENU sub = nullptr;
    bool made = false;
    std::u16string title;
    bool colour = false;
    // The contents are read before the pop-up joins its parent. If the data turns out damaged, a
    // new pop-up can therefore be destroyed without having appeared in the parent.
    const bool ok = parseRecord(b, depth, menu, owned, &sub, &made, &title, &colour);
    if (!b.r.ok) {
        // A pop-up that was found and merged into is not destroyed, because it does not belong to
        // this record; what was added to it is in the inserted list.
        if (made && sub) backend->DestroyPopup(sub);
        return PopupRead::Stopped;
    }
    if (made && sub) {
        MenuEntry entry;
        entry.kind = MenuEntryKind::Popup;
        entry.text = title;
        entry.submenu = sub;
        // Clamped, because a bar with fewer entries than the wanted position would otherwise get
        // an index past its end.
        const int where = menu && position >= 0 ? std::min(position, backend->Count(menu)) : -1;
        if (!menu || !insertEntry(menu, owned, entry, where)) {
            backend->DestroyPopup(sub);
            return PopupRead::Failed;
        }
        *at = where;
    }
    return ok ? PopupRead::Done : PopupRead::Failed;
}

// The colour items recolour the edited text or the selection (TxtApplyColour).
bool colourItemsWork() {
    return true;
}

MenuEntry colourEntry(int i) {
    MenuEntry e;
    e.id = kCmdColourFirst + i;
    // Numbered from 01 with two digits: i = 8 gives "09" and i = 15 gives "16".
    const int k = i + 1;
    e.text = StrGroupText(kStrGroupMenuTitles, 19, kMenuTextCapacity) + u" " +
             char16_t(u'0' + k / 10) + char16_t(u'0' + k % 10);
    e.enabled = colourItemsWork();
    e.swatch = true;
    e.colour = ColorCustom[size_t(i)] & 0xFFFFFF;
    return e;
}

// The second colour menu, made once.
void makeColourPopup() {
    // This menu is not part of a build: dropBuild leaves it alone and MenuBarFree destroys it.
    if (colourPopup) return;
    colourPopup = backend->NewPopup();
    for (int i = 0; colourPopup && i < kColourCount; ++i)
        backend->Insert(colourPopup, -1, colourEntry(i));
}

// Reads count items, each starting with a 16-bit code. A refused insert only makes the result
// false and the reading goes on, so that the parent still finds its next item at the right place.
// Only bad data clears r.ok and stops everything.
bool parseItems(Build& b, int depth, HMENU menu, bool owned, int count, bool colour) {
    bool ok = true;
    Reader& r = b.r;
    if (colour && menu) {
        // The colour menu: the 16 colours first, the description's items after them.
        colourMenu = menu;
        for (int i = 0; i < kColourCount; ++i)
            if (!insertEntry(menu, owned, colourEntry(i))) ok = false;
    }
    for (int i = 0; i < count && r.ok; ++i) {
        const int code = r.u16();
        if (!r.ok) return false;
        if (code == 0) {
            MenuEntry sep;
            sep.kind = MenuEntryKind::Separator;
            if (menu && !insertEntry(menu, owned, sep)) ok = false;
        } else if (code == 1) {
            // The depth comes from the data, so without this limit a damaged stream could nest
            // until the stack runs out.
            if (depth + 1 > kMenuMaxDepth) {
                r.ok = false;
                return false;
            }
            int at = -1;
            const PopupRead read = readPopup(b, depth + 1, menu, owned, -1, &at);
            if (read == PopupRead::Stopped) return false;
            if (read == PopupRead::Failed) ok = false;
        } else if (code & 0x8000) {
            // The high bit marks a kernel item and the other 15 bits are its code: 0x8030 is code
            // 48. MenuPositionRow turns the code into a row of the row table. A code it does not
            // know is skipped without failing the build.
            const int c = code & 0x7FFF;
            int row = kMenuRowNone;
            if (c >= kMenuCodeCount || !MenuPositionRow(c, &row)) {
                b.incomplete = true;
                continue;
            }
            if (!menu) continue;
            // Taken before anything is inserted, so it is the index the new entry will get.
            const int position = backend->Count(menu);
            if (row == kRowCustomXform) {
                // Only the place is noted here. The transformations' entries are put in by
                // MenuRebuildDynamicSection, which can run again whenever their number changes.
                section = Section{menu, position, 0, section.enabled, true};
                registerItem(row, kBindPlain, menu, position);
                continue;
            }
            if (row == kRowTextStyle) {
                b.sawTextRows = true;
                HMENU popup = backend->NewPopup();
                if (!popup) {
                    ok = false;
                    continue;
                }
                MenuEntry entry;
                entry.kind = MenuEntryKind::Popup;
                entry.text = u"Tekst";
                entry.submenu = popup;
                // Starts disabled; MenuBarItemSetState enables it through the binding registered
                // below.
                entry.enabled = false;
                if (!insertEntry(menu, owned, entry)) {
                    backend->DestroyPopup(popup);
                    ok = false;
                    continue;
                }
                // Set before the fonts are built, because MenuBarInsertMenuW gives font entries a
                // check mark only in the menu this variable names.
                textPopup = popup;
                addTextStyleItems(popup);
                FontMenuBuild(popup, 0, 0);
                registerItem(row, kBindTextPopup, menu, position);
                continue;
            }
            if (row == kRowFont) b.sawTextRows = true;
            // The item has to exist before its entry, since the entry's command id is
            // kCmdKernelFirst plus the item's index.
            const int item = registerItem(row, kBindPlain, menu, position);
            if (item < 0) {
                ok = false;
                continue;
            }
            MenuEntry entry;
            entry.id = kCmdKernelFirst + item;
            // Placeholder text, replaced by the item's real one at its first MenuBarItemSetState.
            entry.text = u"X#";
            if (!insertEntry(menu, owned, entry)) {
                // Takes the registration back, so that no item is left without an entry to show
                // it.
                MenuRemoveItem(item);
                ok = false;
                continue;
            }
            if (const char16_t k = accelKeyOf(b, row)) addAccel(entry.id, k, row);
        } else if (code & 0x2000) {
            // Codes with this bit are recognised but not shown, and they carry no further data to
            // skip.
            b.incomplete = true;
        } else {
            r.ok = false;  // no such code: the stream is not a description
            return false;
        }
    }
    return ok;
}

// A record is a 16-bit word, the item count, four skipped bytes, the title and then the items. Its
// menu is the bar at depth 0, else a pop-up of the same title already in the parent, else a new
// one. When no menu can be made, the items are still read, to keep the stream in step, and the
// result is false.
bool parseRecord(Build& b, int depth, HMENU parent, bool parentOwned, HMENU* out, bool* fresh,
                 std::u16string* outTitle, bool* outColour) {
    Reader& r = b.r;
    r.u16();
    const int count = r.u16();
    r.skip(4);
    if (!r.ok) return false;
    std::u16string title;
    bool colour = false;
    if (!readTitle(b, &title, &colour)) return false;
    *outTitle = title;
    *outColour = colour;
    HMENU menu = nullptr;
    bool owned = false;
    *fresh = false;
    if (depth == 0) {
        menu = backend->Bar();
    } else if (parent) {
        HMENU found = nullptr;
        if (findPopup(parent, title, &found) >= 0) {
            menu = found;
            // A pop-up found inside one made by this build belongs to the build too, so its new
            // entries need no undo record.
            owned = parentOwned;
            // Applies to top-level menus that outlive the build. A single separator there is the
            // skeleton's placeholder, and its removal is listed so that dropping the build
            // restores it.
            if (depth == 1 && !parentOwned && backend->Count(menu) == 1) {
                MenuEntry only;
                if (backend->EntryAt(menu, 0, &only) && only.kind == MenuEntryKind::Separator) {
                    backend->Remove(menu, 0);
                    inserted.push_back({menu, 0, true});
                }
            }
        }
    }
    if (!menu && parent) {
        menu = backend->NewPopup();
        owned = true;
        *fresh = menu != nullptr;
    }
    *out = menu;
    bool ok = menu != nullptr;
    if (depth == 0) {
        // New top-level menus go in from position 3 on, one after the other.
        int next = kFirstNewMenu;
        for (int i = 0; i < count && r.ok; ++i) {
            const int code = r.u16();
            if (!r.ok) return false;
            if (code != 1) {
                // Items straight on the bar are not shown.
                if (code == 0 || (code & 0x8000) || (code & 0x2000)) {
                    b.incomplete = true;
                    continue;
                }
                r.ok = false;
                return false;
            }
            int at = -1;
            const PopupRead read = readPopup(b, 1, menu, false, next, &at);
            if (read == PopupRead::Stopped) return false;
            if (read == PopupRead::Failed) ok = false;
            // A merged menu leaves at at -1 and does not advance the position. With two new menus,
            // the first goes in at 3 and the second at 4, and the help menu moves from 3 to 5.
            if (at >= 0) next = at + 1;
        }
        return ok && r.ok;
    }
    if (!parseItems(b, depth, menu, owned, count, colour)) ok = false;
    return ok && r.ok;
}

// Drops every kernel item and every entry of the previous build.
void dropBuild() {
    // The accelerator records and the table name commands of the items freed here, so they are
    // emptied in the same step.
    MenuItemsFreeAll();
    removeInserted();
    accels.clear();
    table.clear();
}

std::u16string itemText(int item) {
    char16_t buf[256];
    const int n = MenuItemText(item, buf, 256);
    return MenuBarEscapeText(std::u16string(buf, size_t(n > 0 ? n : 0)).c_str());
}

}  // namespace

// Installing the same backend again changes nothing. With a different one the bar counts as empty,
// and the skeleton and the description have to be built anew.
MenuBackend* MenuBarInstallBackend(MenuBackend* b) {
    MenuBackend* previous = backend;
    if (b != backend) {
        // The old backend's menus are its own: forget them without touching them.
        inserted.clear();
        accels.clear();
        table.clear();
        arc = ArcSwap{};
        section = Section{};
        textPopup = nullptr;
        colourMenu = nullptr;
        colourPopup = nullptr;
        skeletonMade = false;
        showsDefault = false;
        showsOwn = false;
    }
    backend = b;
    return previous;
}

MenuBackend* MenuBarBackend() {
    return backend;
}

int MenuBarInit() {
    initialised = true;
    inserted.reserve(256);
    accels.reserve(256);
    return 1;
}

void MenuBarFree() {
    // The undo needs both the backend and the list, so it runs before the vectors give up their
    // memory.
    if (backend) removeInserted();
    if (backend && colourPopup) backend->DestroyPopup(colourPopup);
    colourPopup = nullptr;
    std::vector<Inserted>().swap(inserted);
    std::vector<MenuAccelRecord>().swap(accels);
    std::vector<MenuAccelTableEntry>().swap(table);
    std::vector<uint8_t>().swap(shownOwn);
    showsDefault = false;
    showsOwn = false;
    initialised = false;
}

// The help links come second because MenuBarInsertHelpLinks does nothing until the skeleton's help
// menu exists.
void MenuBarShowSkeleton() {
    makeSkeleton();
    MenuBarInsertHelpLinks();
}

// The texts are the even items of the string group: link k has item 2 * k. The first empty or
// blank text ends the list.
int MenuBarInsertHelpLinks() {
    if (!backend || !skeletonMade) return 0;
    const std::u16string title = StrGroupText(kStrGroupHelpMenu, 0, kMenuTextCapacity);
    HMENU help = nullptr;
    if (findPopup(backend->Bar(), title, &help) < 0) return 0;
    HMENU found = nullptr;
    int at = 0;
    if (backend->Locate(kCmdHelpLinkFirst, &found, &at)) return 0;  // already there
    // This counter hides the file-level list of the same name. The links are not recorded there,
    // so they stay when a build is dropped.
    int inserted = 0;
    for (int k = 0; k <= kCmdHelpLinkLast - kCmdHelpLinkFirst; ++k) {
        const std::u16string text = StrGroupText(kStrGroupHelpLearning, 2 * k, kMenuTextCapacity);
        if (text.empty() || text == u" ") break;
        MenuEntry e;
        e.id = kCmdHelpLinkFirst + k;
        if (text == u"-") {
            e.kind = MenuEntryKind::Separator;
        } else if (text[0] == u'0') {
            e.text = MenuBarEscapeText(text.substr(1).c_str());
        } else if (text[0] == u'1') {
            e.text = MenuBarEscapeText((u"     " + text.substr(1)).c_str());
        } else {
            e.text = MenuBarEscapeText(text.c_str());
        }
        // Link k goes in at index k, which places the links above the separator and the About
        // entry.
        if (backend->Insert(help, k, e)) ++inserted;
    }
    return inserted;
}

// The stream is a word that is not used, the words a and n, the bar's record and a closing word.
// The previous build is dropped before anything is read, so after a failure the bar holds the
// skeleton and the help links, but no kernel items.
int MenuBarBuild(const uint8_t* description, int size) {
    if (!backend) return kMenuDamaged;
    makeSkeleton();
    dropBuild();
    // Whatever the bar showed is gone; a caller that knows what it built says so after.
    showsDefault = false;
    showsOwn = false;
    // Null bytes get size 0, so the first read fails and the result is kMenuDamaged.
    Build b{Reader{description, description ? size : 0}, {}, false, false};
    b.r.u16();
    const int a = b.r.u16();
    const int n = b.r.u16();
    if (!b.r.ok) return kMenuDamaged;
    // The item storage is reserved up front from the announced count n; a count over the cap is
    // refused before any menu is touched.
    if (n > kMenuItemCap || !MenuItemsReserve(n)) {
        MenuItemsFreeAll();
        return kMenuReserveFailed;
    }
    b.letters = lettersOverride ? std::u16string(lettersOverride)
                                : StrGroupText(kStrGroupKernelTexts, 0, kMenuTextCapacity);
    HMENU bar = nullptr;
    bool fresh = false;
    std::u16string title;
    bool colour = false;
    const bool parsed = parseRecord(b, 0, nullptr, false, &bar, &fresh, &title, &colour);
    const int trailer = b.r.u16();
    // The closing word must equal n + a in 16 bits, which catches a stream that was cut or read
    // out of step. With n = 40 and a = 65520 the sum 65560 wraps to 24.
    if (!parsed || !b.r.ok || trailer != ((n + a) & 0xFFFF)) {
        dropBuild();
        backend->Refresh();
        return kMenuDamaged;
    }
    buildTable();
    // The second colour menu comes with the first build that marks a colour menu.
    if (colourMenu) makeColourPopup();
    backend->Refresh();
    // Adds a second item for the text style row, with no entry in any menu, so that the format bar
    // receives its updates as well.
    if (b.sawTextRows) {
        const uintptr_t binding[3] = {kBindFormatBar, 0, 0};
        MenuAddItem(binding, kRowTextStyle);
    }
    inserted.shrink_to_fit();
    return b.incomplete ? kMenuBuiltIncomplete : kMenuBuilt;
}

// Tries the candidates in order and stops at the first that builds, skipping those without bytes.
// When all fail, the last failure's code is returned.
int MenuBarApplyDescriptions(const MenuDescriptionRef* candidates, int count) {
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const MenuDescriptionRef& c = candidates[i];
        if (!c.bytes) continue;
        // A failed build clears showsDefault, so this can only be reached before any build in this
        // call, and result is then still 0.
        if (c.isDefault && showsDefault) return result;
        result = MenuBarBuild(c.bytes, c.size);
        // Relies on the success codes being the smallest ones, with kMenuBuiltIncomplete the
        // highest of them.
        if (result <= kMenuBuiltIncomplete) {
            showsDefault = c.isDefault;
            showsOwn = !c.isDefault;
            // A copy, so that MenuBarApplyDocument can compare later even if the document and its
            // bytes are gone.
            if (showsOwn) shownOwn.assign(c.bytes, c.bytes + c.size);
            return result;
        }
    }
    return result;
}

// The built-in description is the fallback: it is used when the document has none (null) and when
// its own cannot be built.
int DocApplyMenuDescription(const uint8_t* own, int ownSize) {
    int size = 0;
    const uint8_t* builtin = MenuBuiltinDescription(&size);
    const MenuDescriptionRef candidates[2] = {{own, ownSize, false}, {builtin, size, true}};
    return MenuBarApplyDescriptions(candidates, 2);
}

int MenuBarShowsDefault() {
    return showsDefault ? 1 : 0;
}

int MenuBarApplyDocument(const DocRecord* doc) {
    const uint8_t* own = nullptr;
    int size = 0;
    if (doc && doc->lists[kDocStoredRecords].count > 0 && doc->lists[kDocStoredRecords].items) {
        const DocStoredRecord& r =
            static_cast<const DocStoredRecord*>(doc->lists[kDocStoredRecords].items)[0];
        // A record too large for an int counts as no description, since the parser works with int
        // sizes.
        if (r.data && r.size <= size_t(INT32_MAX)) {
            own = static_cast<const uint8_t*>(r.data);
            size = int(r.size);
        }
    }
    // The help links go in first (once): inserted after a build they would move the entries the
    // build put into the help menu away from the positions it listed.
    MenuBarShowSkeleton();
    // Switching between documents that carry identical descriptions leaves the bar as it is. The
    // bytes are compared, not the pointers.
    const bool same = own && showsOwn && shownOwn.size() == size_t(size) &&
                      std::equal(shownOwn.begin(), shownOwn.end(), own);
    return same ? kMenuBuilt : DocApplyMenuDescription(own, size);
}

const std::vector<MenuAccelRecord>& MenuBarAccelRecords() {
    return accels;
}

// The pointer is kept, not the text, so the string must stay valid until it is replaced. It takes
// effect at the next build; null goes back to the string group.
void MenuBarLettersOverride(const char16_t* letters) {
    lettersOverride = letters;
}

const std::vector<MenuAccelTableEntry>& MenuBarAccelTable() {
    return table;
}

// The bits 4, 8 and 16 must match exactly, while 1 and 2 are masked out by 28. Ctrl+Shift wants
// 12, which fits an entry with flags 15 but not one with 11. An event that supplies no key code or
// character is 0 and matches nothing.
int MenuBarAccelTableFind(uint32_t vk, char32_t character, bool ctrl, bool shift, bool alt) {
    const uint8_t want = uint8_t((shift ? 4 : 0) | (ctrl ? 8 : 0) | (alt ? 16 : 0));
    for (const MenuAccelTableEntry& e : table) {
        const uint32_t key = (e.flags & kAccelVirtKey) ? vk : uint32_t(character);
        if (key && e.key == key && (e.flags & 28) == want) return e.command;
    }
    return 0;
}

int MenuBarCustomXformFind(uint32_t vk) {
    if (vk < '1' || vk > '9' || !FrontSketch) return 0;
    const int n = int(vk - '1');
    // section.enabled is written by the item updates, so pending ones have to run before it is
    // tested.
    MenuFlushUpdates();
    // Key "3" is the transformation with index 2 and needs at least three of them.
    if (!section.exists || !section.enabled || n >= CustomXformCount(FrontSketch)) return 0;
    return kCmdCustomXformFirst + n;
}

int MenuBarAccelFind(char16_t letter, bool shiftDown, int* command) {
    // Letter and record are both folded to capitals, as a small letter in a record only encodes
    // Shift. That is compared separately through the shift flag.
    if (letter >= u'a' && letter <= u'z') letter = char16_t(letter - 32);
    if (letter < u'A' || letter > u'Z') return 0;
    for (size_t i = accels.size(); i-- > 0;) {
        const MenuAccelRecord& a = accels[i];
        char16_t k = a.key;
        if (k >= u'a' && k <= u'z') k = char16_t(k - 32);
        if (k == letter && a.ctrl && !a.alt && a.shift == shiftDown) {
            *command = a.command;
            return 1;
        }
    }
    return 0;
}

int MenuBarAltKeyFind(char16_t key, int* command) {
    for (size_t i = accels.size(); i-- > 0;) {
        const MenuAccelRecord& a = accels[i];
        if (a.alt && a.key == key) {
            *command = a.command;
            return 1;
        }
    }
    return 0;
}

MenuAccelShown MenuBarAccelShownFor(int command, int shiftState) {
    for (const MenuAccelRecord& a : accels) {
        if (a.command != command) continue;
        // A variant command has two records, and the one for the current Shift state is used. A
        // command without a record gets an empty result, which MenuAccelText shows as no text.
        if (!a.variant || a.variantState == (shiftState ? 1 : 0)) return shownOf(a);
    }
    return {};
}

namespace {

// The words of the shortcut column.
constexpr uint32_t kStrCtrlPlus = 1366;
constexpr uint32_t kStrAltPlus = 1368;
constexpr uint32_t kStrShiftPlus = 1369;
constexpr uint32_t kStrDelete = 1370;
constexpr uint32_t kStrUp = 1418;  // then down, left, right

std::u16string resText(uint32_t id) {
    char16_t buf[32];
    const int n = ResLoadString(id, buf, 32);
    return std::u16string(buf, size_t(n > 0 ? n : 0));
}

}  // namespace

// The names are stored in the order up, down, left, right, which differs from the order of the
// arrow characters, so each case is written out.
std::u16string MenuKeyName(char16_t key) {
    switch (key) {
        case u'\u2191':
            return resText(kStrUp);
        case u'\u2193':
            return resText(kStrUp + 1);
        case u'\u2190':
            return resText(kStrUp + 2);
        case u'\u2192':
            return resText(kStrUp + 3);
        case 0x7F:
            return resText(kStrDelete);
        default:
            return std::u16string(1, key);
    }
}

std::u16string MenuAccelText(const MenuAccelShown& accel) {
    if (!accel.key) return {};
    std::u16string text;
    if (accel.shift) text += resText(kStrShiftPlus);
    if (accel.ctrl) text += resText(kStrCtrlPlus);
    if (accel.alt) text += resText(kStrAltPlus);
    return text + MenuKeyName(accel.key);
}

// In a menu text a single "&" marks the mnemonic letter, so a literal one has to be doubled. The
// limit of 255 applies to the escaped text, and a pair is not split: after 254 characters an "&"
// ends the text instead of going in halfway.
std::u16string MenuBarEscapeText(const char16_t* text) {
    std::u16string out;
    if (!text) return out;
    constexpr size_t kMax = 255;
    for (const char16_t* p = text; *p; ++p) {
        if (*p == u'&') {
            if (out.size() + 2 > kMax) break;
            out += u"&&";
        } else {
            if (out.size() + 1 > kMax) break;
            out += *p;
        }
    }
    return out;
}

// ---- item states

namespace {

bool locateItem(int item, HMENU* menu, int* position) {
    // Searches by command id instead of using the stored position, which goes stale when entries
    // are inserted before the item.
    return backend && backend->Locate(kCmdKernelFirst + item, menu, position);
}

void fillArcPopup(HMENU popup, int textItem) {
    // The two names lie two items apart in the group: 232 and 234 for text item 18, 231 and 233
    // otherwise.
    const int first = textItem == 18 ? 232 : 231;
    const int ids[2] = {kCmdArcInteriorPlain, kCmdArcInteriorVariant};
    for (int i = 0; i < 2; ++i) {
        MenuEntry e;
        e.id = ids[i];
        e.text = MenuBarEscapeText(
            StrGroupText(kStrGroupConstructionNames, first + 2 * i, kMenuTextCapacity).c_str());
        backend->Insert(popup, -1, e);
    }
}

void swapInArc(int item, int textItem, HMENU menu, int position) {
    HMENU popup = backend->NewPopup();
    if (!popup) return;
    fillArcPopup(popup, textItem);
    MenuEntry entry;
    entry.kind = MenuEntryKind::Popup;
    // The pop-up keeps the item's command id, so locateItem still finds it and the context menu
    // treats it as one item.
    entry.id = kCmdKernelFirst + item;
    entry.text = itemText(item);
    entry.submenu = popup;
    backend->Remove(menu, position);
    // The old entry is gone by now. If the pop-up is refused, a plain entry takes the place, and
    // arc.item stays unset so that the next update tries again.
    if (!backend->Insert(menu, position, entry)) {
        backend->DestroyPopup(popup);
        MenuEntry plain;
        plain.id = kCmdKernelFirst + item;
        plain.text = itemText(item);
        backend->Insert(menu, position, plain);
        return;
    }
    arc.item = item;
}

void replaceKind(int item, HMENU menu, int position, MenuEntryKind kind) {
    MenuEntry e;
    // Called on every state update, so it does nothing when the entry already has the wanted kind.
    if (!backend->EntryAt(menu, position, &e) || e.kind == kind) return;
    MenuEntry fresh;
    fresh.kind = kind;
    fresh.id = kCmdKernelFirst + item;
    fresh.text = e.kind == MenuEntryKind::Popup ? itemText(item) : e.text;
    fresh.enabled = e.enabled;
    fresh.accel = e.accel;
    backend->Remove(menu, position);
    backend->Insert(menu, position, fresh);
    if (arc.item == item) arc.item = -1;
}

}  // namespace

// Brings one kernel item's entry in line with its state. The special kinds are handled first and
// return, because they have no entry that can be found by command id; the rest go through
// locateItem and have kind, text, shortcut and state set.
void MenuBarItemSetState(int item, int text, int form, int previousForm, int value,
                         int textChanged) {
    if (!backend) return;
    const MenuItem* rec = MenuItemAt(item);
    if (!rec) return;
    const uintptr_t kind = rec->binding[0];
    if (kind == kBindFormatBar) {
        FormatBarSyncStyle(value);
        return;
    }
    if (form == kFormXformSection) {
        // Stored even when the section is empty, because MenuRebuildDynamicSection and
        // MenuBarCustomXformFind read it.
        section.enabled = value != 0;
        for (int i = 0; i < section.count; ++i)
            backend->SetState(section.menu, section.position + i, section.enabled, false);
        return;
    }
    if (kind == kBindTextPopup || form == kFormFontMenu) {
        if (textPopup) {
            HMENU menu = reinterpret_cast<HMENU>(rec->binding[1]);
            const int position = int(rec->binding[2]);
            MenuEntry e;
            // The stored position may have shifted, so the entry is changed only if it still opens
            // the text pop-up.
            if (backend->EntryAt(menu, position, &e) && e.submenu == textPopup)
                backend->SetState(menu, position, value != 0, false);
        }
        return;
    }
    if (rec->row == kRowCustomXform) return;  // the anchor has no entry of its own
    HMENU menu = nullptr;
    int position = 0;
    if (!locateItem(item, &menu, &position)) return;
    if (form == kFormArcPopup) {
        if (arc.item != item) swapInArc(item, text, menu, position);
    } else if (previousForm == kFormArcPopup || arc.item == item) {
        replaceKind(item, menu, position, MenuEntryKind::Plain);
    }
    const bool check = form == kFormCheckOnly || form == kFormCheck;
    if (form != kFormArcPopup) {
        replaceKind(item, menu, position, check ? MenuEntryKind::Check : MenuEntryKind::Plain);
    }
    (void)textChanged;  // the text is set on every update: the shortcut follows the Shift state
    const int id = kCmdKernelFirst + item;
    backend->SetText(
        menu, position, itemText(item),
        form == kFormArcPopup ? MenuAccelShown{} : MenuBarAccelShownFor(id, MenuShiftState()));
    backend->SetState(menu, position, value != 0, check);
}

// Looks through the pop-ups directly on the bar and gives the preferences entry the text for the
// Shift state. Entries that already show it are passed over, so repeated calls cost no redraw.
void FrameUpdatePrefsItem(bool shiftHeld) {
    if (!backend) return;
    HMENU bar = backend->Bar();
    const std::u16string text =
        StrGroupText(kStrGroupConstructionNames, shiftHeld ? 162 : 161, kMenuTextCapacity);
    for (int i = 0, n = backend->Count(bar); i < n; ++i) {
        MenuEntry top;
        if (!backend->EntryAt(bar, i, &top) || top.kind != MenuEntryKind::Popup) continue;
        for (int j = 0, m = backend->Count(top.submenu); j < m; ++j) {
            MenuEntry e;
            if (!backend->EntryAt(top.submenu, j, &e) || e.kind != MenuEntryKind::Plain ||
                e.text == text)
                continue;
            // The entry can be the program's own command or a kernel item whose row has the
            // preferences handler, so kernel ids are first traced back to their row.
            const int row = e.id >= kCmdKernelFirst && e.id <= kCmdKernelLast
                                ? MenuItemRowOf(e.id - kCmdKernelFirst)
                                : -1;
            if (e.id == kCmdPreferences ||
                (row >= 0 && MenuRowTable[row].handler == kStatePreferences))
                backend->SetText(top.submenu, j, text, e.accel);
        }
    }
}

void MenuBarRefreshShownKeys() {
    if (!backend) return;
    const int shift = MenuShiftState();
    for (const MenuAccelRecord& a : accels) {
        // Each variant command has two records; taking the one with state 0 handles every such
        // entry once.
        if (!a.variant || a.variantState != 0) continue;
        HMENU menu = nullptr;
        int position = 0;
        MenuEntry e;
        if (backend->Locate(a.command, &menu, &position) && backend->EntryAt(menu, position, &e) &&
            e.kind != MenuEntryKind::Popup)
            backend->SetText(menu, position, e.text, MenuBarAccelShownFor(a.command, shift));
    }
}

int MenuBarArcInteriorItem() {
    return arc.item;
}

int MenuBarArcInteriorCommand(int command) {
    // Returns the kernel item to run, after setting the variant flag that tells the two choices
    // apart. The result is -1 for any other command or while no pop-up stands in.
    if (arc.item < 0 || (command != kCmdArcInteriorPlain && command != kCmdArcInteriorVariant))
        return -1;
    CmdSetVariantFlag(command == kCmdArcInteriorPlain);
    return arc.item;
}

int MenuBarArcInteriorPlainEnabled() {
    if (SelCount() != 1) return 0;
    GObj* chain = SelBuildChain();
    return chain && chain->genus == kGenusArc ? 1 : 0;
}

// ---- the colour menu

HMENU MenuBarColourMenu() {
    return colourMenu;
}

HMENU MenuBarColourPopup() {
    return colourPopup;
}

void MenuBarUpdateState(const uint32_t* colour, int enabled) {
    if (!backend) return;
    // True when a colour is given that matches none of the palette's, compared without the top
    // byte. A null colour counts as no match to report, so it stays false.
    bool other = colour != nullptr;
    for (int i = 0; other && i < kColourCount; ++i)
        if ((ColorCustom[size_t(i)] & 0xFFFFFF) == (*colour & 0xFFFFFF)) other = false;
    for (HMENU menu : {colourMenu, colourPopup}) {
        if (!menu) continue;
        const int n = backend->Count(menu);
        for (int i = 0; i < n; ++i) {
            MenuEntry e;
            if (!backend->EntryAt(menu, i, &e) || e.kind == MenuEntryKind::Separator) continue;
            const bool colourItem = e.id >= kCmdColourFirst && e.id <= kCmdColourLast;
            // A last entry of the bar's colour menu that is not a palette colour stands for any
            // other colour and gets its check mark from other. All remaining entries keep the mark
            // they have.
            const bool last = menu == colourMenu && i == n - 1 && !colourItem;
            backend->SetState(menu, i, enabled != 0 && (!colourItem || colourItemsWork()),
                              last ? other : e.checked);
        }
    }
}

int MenuBarColourCommand(int command) {
    if (command < kCmdColourFirst || command > kCmdColourLast) return 0;
    const uint32_t c = ColorCustom[size_t(command - kCmdColourFirst)];
    // Red is in the low byte: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF.
    const uint8_t rgb[3] = {uint8_t(c & 0xFF), uint8_t(c >> 8 & 0xFF), uint8_t(c >> 16 & 0xFF)};
    // The colour goes to the front page, as the kernel's own commands do.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    TxtApplyColour(rgb, MenuShiftState());
    SketchSetCurrent(previous, nullptr);
    return 1;
}

// The buffer must hold kMenuSwatchWidth * kMenuSwatchHeight pixels. Red and blue change places and
// the pixel becomes opaque: 0x112233 turns into 0xFF332211. The outermost pixels form a black
// frame.
void MenuBarSwatchPixels(uint32_t colour, uint32_t* pixels) {
    const uint32_t fill =
        0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    for (int y = 0; y < kMenuSwatchHeight; ++y) {
        for (int x = 0; x < kMenuSwatchWidth; ++x) {
            const bool frame =
                x == 0 || y == 0 || x == kMenuSwatchWidth - 1 || y == kMenuSwatchHeight - 1;
            pixels[y * kMenuSwatchWidth + x] = frame ? 0xFF000000u : fill;
        }
    }
}

// ---- the custom-tools pop-up

HMENU DocMenuAppendToolPopup(HMENU parent, const char16_t* title, void*) {
    // Called back while the tool library fills its menu. On null the caller has nothing to fill,
    // and a pop-up the parent refused has already been destroyed.
    if (!backend) return nullptr;
    HMENU sub = backend->NewPopup();
    if (!sub) return nullptr;
    MenuEntry e;
    e.kind = MenuEntryKind::Popup;
    e.text = MenuBarEscapeText(title);
    e.submenu = sub;
    if (!backend->Insert(parent, -1, e)) {
        backend->DestroyPopup(sub);
        return nullptr;
    }
    return sub;
}

namespace {

// Set only while TrackPopup runs, so it tells whether the tool pop-up is on the screen.
HMENU shownToolPopup = nullptr;

}  // namespace

HMENU DocMenuPopupShown() {
    return shownToolPopup;
}

// Bit 1 of flags is passed on as the Shift state for building the menu, and bit 2 goes to the
// command's execution. The result is the chosen command, or 0 when nothing was built or chosen.
int DocMenuPopup(uint32_t flags, void* window, int x, int y) {
    if (!backend) return 0;
    HMENU menu = backend->NewPopup();
    if (!menu) return 0;
    ToolMenuInfo info;
    info.menu = menu;
    info.mode = kToolMenuTools;
    info.firstId = kDocMenuFirstCommand;
    info.shift = flags & 1;
    info.appendPopup = DocMenuAppendToolPopup;
    int chosen = 0;
    if (ToolLibraryBuildMenu(&info)) {
        shownToolPopup = menu;
        chosen = backend->TrackPopup(menu, window, x, y);
        shownToolPopup = nullptr;
    }
    backend->DestroyPopup(menu);
    // The chosen command works on the front page.
    if (chosen) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        ToolMenuExecute(chosen, &info, FrontDoc, (flags & 2) != 0);
        SketchSetCurrent(previous, nullptr);
    }
    // Freed last, because running the chosen command still needs the info that was filled while
    // building the menu.
    ToolMenuInfoFree(&info);
    return chosen;
}

// ---- custom-transformation section

int customXformName(int n, char16_t* name, int) {
    CustomXformNames(n, name);
    int length = 0;
    while (name[length]) ++length;
    return length;
}

void MenuRebuildDynamicSection(int count) {
    if (!backend || !section.exists) return;
    // The old entries go first, so the count below sees the other entries alone and the section
    // always starts at its anchor.
    removeSection();
    if (count <= 0) return;
    int at = section.position;
    if (backend->Count(section.menu) > 0) {
        MenuEntry sep;
        sep.kind = MenuEntryKind::Separator;
        // The separator counts as part of the section, so removeSection takes it out too. It is
        // left off when the menu has nothing else to separate.
        if (backend->Insert(section.menu, at, sep)) ++at, ++section.count;
    }
    for (int i = 0; i < count; ++i) {
        char16_t name[256];
        const int n = customXformName(i, name, 256);
        MenuEntry e;
        e.id = kCmdCustomXformFirst + i;
        e.text = MenuBarEscapeText(std::u16string(name, size_t(n > 0 ? n : 0)).c_str());
        // Only the first nine have a digit key, Ctrl+1 to Ctrl+9, matching what
        // MenuBarCustomXformFind accepts.
        if (i < 9) {
            e.accel.key = char16_t(u'1' + i);
            e.accel.ctrl = true;
        }
        e.enabled = section.enabled;
        // Only entries that went in are counted, so a later removal does not touch entries that
        // follow the section.
        if (!backend->Insert(section.menu, at, e)) break;
        ++at;
        ++section.count;
    }
}

// ---- the shell record's menu calls

int MenuBarAppendText(const char16_t* text, HMENU menu, uint32_t flags, int id) {
    return MenuBarAppendMenuW(menu, flags, uintptr_t(id), text);
}

int MenuBarAppendMenuW(HMENU menu, uint32_t flags, uintptr_t id, const char16_t* text) {
    if (!backend) return 0;
    // The position becomes -1, which means the end. Without MF_BYPOSITION it would be looked up as
    // a command id.
    return MenuBarInsertMenuW(menu, uint32_t(-1), flags | MF_BYPOSITION, id, text);
}

int MenuBarInsertMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id,
                       const char16_t* text) {
    if (!backend) return 0;
    int at = int(position);
    if (!(flags & MF_BYPOSITION)) {
        HMENU found = nullptr;
        // When the command is not in this menu, the entry is appended at the end rather than
        // refused.
        if (!backend->Locate(int(position), &found, &at) || found != menu) at = -1;
    }
    MenuEntry e;
    e.id = int(id);
    if (flags & MF_SEPARATOR) {
        e.kind = MenuEntryKind::Separator;
    } else {
        if (flags & MF_OWNERDRAW) {
            // An owner-drawn entry has no text; the id is kept as its data as well.
            e.ownerDrawn = true;
            e.data = id;
        } else {
            e.text = MenuBarEscapeText(text);
        }
        e.enabled = !(flags & MF_GRAYED);
        if (flags & MF_CHECKED) {
            e.kind = MenuEntryKind::Check;
            e.checked = true;
        }
        // The text pop-up's fonts carry the check mark of the current style's face.
        if (menu == textPopup && e.id >= kCmdFontFirst && e.id <= kCmdFontLast)
            e.kind = MenuEntryKind::Check;
    }
    return backend->Insert(menu, at, e) ? 1 : 0;
}

int MenuBarModifyMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id,
                       const char16_t* text) {
    if (!backend) return 0;
    int at = int(position);
    if (!(flags & MF_BYPOSITION)) {
        HMENU found = nullptr;
        // Unlike inserting, changing needs an existing entry, so a command that is not in this
        // menu gives 0.
        if (!backend->Locate(int(position), &found, &at) || found != menu) return 0;
    }
    MenuEntry e;
    if (!backend->EntryAt(menu, at, &e)) return 0;
    // The entry is replaced, not edited: its check mark, shortcut and submenu are not carried
    // over, and an entry without MF_GRAYED comes back enabled.
    MenuEntry fresh;
    fresh.id = int(id);
    fresh.text = MenuBarEscapeText(text);
    fresh.enabled = !(flags & MF_GRAYED);
    if (flags & MF_SEPARATOR) fresh.kind = MenuEntryKind::Separator;
    backend->Remove(menu, at);
    return backend->Insert(menu, at, fresh) ? 1 : 0;
}

void MenuBarTextPopupSync(bool enabled, const MfsStyle& style,
                          bool (*checked)(int command, const MfsStyle& style)) {
    if (!backend || !textPopup) return;
    // Font numbers start at 1; anything outside the table gives an empty face, and then no font is
    // checked.
    const FontTableEntry* font =
        style.font > 0 && style.font <= FontTableCount() ? FontEntryAt(style.font) : nullptr;
    const std::u16string face = font ? std::u16string(font->face) : std::u16string();
    const int count = backend->Count(textPopup);
    for (int i = 0; i < count; ++i) {
        MenuEntry e;
        if (!backend->EntryAt(textPopup, i, &e) || e.kind == MenuEntryKind::Separator) continue;
        if (e.id >= kCmdTextPlain && e.id <= kCmdTextStyleLast) {
            // The callback may be null, and it is not asked while the items are disabled, so these
            // then carry no check mark.
            backend->SetState(textPopup, i, enabled, enabled && checked && checked(e.id, style));
        } else if (e.id == kCmdTextStyleDialog) {
            backend->SetState(textPopup, i, enabled, false);
        } else if (e.id >= kCmdFontFirst && e.id <= kCmdFontLast) {
            // The fonts stay enabled whatever the enabled argument says; the one whose text equals
            // the style's face gets the mark.
            backend->SetState(textPopup, i, true, !face.empty() && e.text == face);
        }
    }
}

int MenuBarGetMenuItemCount(HMENU menu) {
    return backend ? backend->Count(menu) : 0;
}

// ---- the context menu

namespace {

constexpr int kRowSeparatorAfter1 = 92;
constexpr int kRowSeparatorAfter2 = 142;

bool listed(const std::vector<MenuContextEntry>& entries, const std::u16string& text) {
    for (const MenuContextEntry& e : entries)
        if (e.kind != MenuEntryKind::Separator && e.text == text) return true;
    return false;
}

void collect(HMENU menu, HMENU source, bool onObject, std::vector<MenuContextEntry>* out,
             HMENU* lastSource, std::vector<int>* temporary) {
    const int n = backend->Count(menu);
    for (int i = 0; i < n; ++i) {
        MenuEntry e;
        if (!backend->EntryAt(menu, i, &e)) continue;
        if (e.kind == MenuEntryKind::Popup && e.submenu != colourMenu &&
            (e.id < kCmdKernelFirst || e.id > kCmdKernelLast)) {
            // The top-level menu is passed down as the source, so entries from its nested pop-ups
            // count as one group and get no separators between them.
            collect(e.submenu, source ? source : e.submenu, onObject, out, lastSource, temporary);
            continue;
        }
        if (e.id < kCmdKernelFirst || e.id > kCmdKernelLast) continue;
        const int item = e.id - kCmdKernelFirst;
        if (!MenuItemHasState(item, onObject ? 0 : 1, onObject ? 1 : 0)) continue;
        // A row may stand in two menus of the bar, and two rows may offer the same command under
        // one text (the mark row and its specific marks): the context menu lists it once.
        if (listed(*out, e.text)) continue;
        const int row = MenuItemRowOf(item);
        const uintptr_t binding[3] = {kBindPlain, 0, 0};
        // Each listed item gets a temporary twin with the same row and a copy of its state. The
        // twins are released by MenuBarContextEnd, so the caller has to call it once the menu is
        // done.
        const int temp = MenuAddItem(binding, row);
        if (temp < 0) continue;
        temporary->push_back(temp);
        // Looked up after the new item was added, so that no record pointer is held across a call
        // that changes the item list.
        const MenuItem* rec = MenuItemAt(item);
        MenuItemAssign(temp, rec->enabled, rec->text, rec->execute, rec->argument);
        // A separator goes in when the source menu changes, but not at the top and not after
        // another separator.
        if (!out->empty() && *lastSource != source && out->back().kind != MenuEntryKind::Separator)
            out->push_back({MenuEntryKind::Separator, 0, {}, true, false, {}});
        *lastSource = source;
        out->push_back(
            {e.kind == MenuEntryKind::Check ? MenuEntryKind::Check : MenuEntryKind::Plain,
             e.id,
             e.text,
             e.enabled,
             e.checked,
             {}});
        if (row == kRowSeparatorAfter1 || row == kRowSeparatorAfter2)
            out->push_back({MenuEntryKind::Separator, 0, {}, true, false, {}});
    }
}

}  // namespace

std::vector<MenuContextEntry> MenuBarContextEntries(bool onObject, std::vector<int>* temporary) {
    std::vector<MenuContextEntry> out;
    if (!backend || !skeletonMade) return out;
    // Pending updates run first, because the entries' text, check mark and enabled state are
    // copied from the bar as they stand.
    MenuFlushUpdates();
    HMENU bar = backend->Bar();
    HMENU last = nullptr;
    const int n = backend->Count(bar);
    for (int i = 0; i < n; ++i) {
        MenuEntry e;
        if (backend->EntryAt(bar, i, &e) && e.kind == MenuEntryKind::Popup)
            collect(e.submenu, e.submenu, onObject, &out, &last, temporary);
    }
    while (!out.empty() && out.back().kind == MenuEntryKind::Separator) out.pop_back();
    // Colours are offered for an object and only next to other commands; alone they do not make a
    // menu.
    if (onObject && colourMenu && !out.empty()) {
        MenuContextEntry colours{MenuEntryKind::Popup,
                                 0,
                                 StrGroupText(kStrGroupMenuTitles, 19, kMenuTextCapacity),
                                 true,
                                 false,
                                 {}};
        const int cn = backend->Count(colourMenu);
        for (int i = 0; i < cn; ++i) {
            MenuEntry e;
            // Only the palette's colours are copied; other entries the description added to the
            // colour menu are left out.
            if (backend->EntryAt(colourMenu, i, &e) && e.id >= kCmdColourFirst &&
                e.id <= kCmdColourLast)
                colours.children.push_back({MenuEntryKind::Plain,
                                            e.id,
                                            e.text,
                                            e.enabled,
                                            e.checked,
                                            {},
                                            e.swatch,
                                            e.colour});
        }
        out.push_back({MenuEntryKind::Separator, 0, {}, true, false, {}});
        out.push_back(std::move(colours));
    }
    return out;
}

void MenuBarContextEnd(std::vector<int>* temporary) {
    for (int item : *temporary) MenuRemoveItem(item);
    temporary->clear();
}

// ---- speed range

namespace {

int decimalsOf(double v) {
    v = std::fabs(v);
    // Numbers from 1 up, and 0 itself, get one decimal. Smaller ones get enough to show their
    // first digit, up to three: 0.5 gives 2, 0.05 gives 3, and 0.001 stays at 3.
    if (v == 0 || v >= 1) return 1;
    int d = 1;
    while (v < 1 && d < 3) {
        v *= 10;
        ++d;
    }
    return d;
}

std::u16string widen(const char* s) {
    std::u16string out;
    // Going through unsigned char keeps a byte above 127 from turning into a negative value and
    // then a wrong character.
    for (; *s; ++s) out += char16_t(static_cast<unsigned char>(*s));
    return out;
}

}  // namespace

std::u16string MenuBarSpeedRangeText(double minimum, double maximum, char16_t separator) {
    char buf[64];
    // Limits closer than 0.0001 are shown as one number, and as nothing when that is 0. Otherwise
    // both appear, each with its own decimals: 0.25 and 3 with the separator "-" give "0.25-3.0".
    if (maximum - minimum < 0.0001) {
        if (minimum == 0) return {};
        std::snprintf(buf, sizeof buf, "%.*f", decimalsOf(minimum), minimum);
        return widen(buf);
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimalsOf(minimum), minimum);
    std::u16string out = widen(buf);
    out += separator;
    std::snprintf(buf, sizeof buf, "%.*f", decimalsOf(maximum), maximum);
    return out + widen(buf);
}
