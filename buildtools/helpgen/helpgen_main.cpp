// dvhelpgen -o <help folder> -s <stamp> <fragment file>...: builds the help pages from the
// program's tables (read here, through the program's own code) and the written fragments. Prints
// "file:line: message" for every fault and exits with 1 without writing. Writes only pages whose
// text changed, then the stamp.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/keyroute.h"
#include "app/menubuild.h"
#include "buildtools/helpgen/helpgen.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/strgroup.h"
#include "plat/fileio.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

namespace fs = std::filesystem;

// Empty input and a failed conversion both come back as an empty string, so callers test for empty
// text and have no separate error to handle.
std::string utf8(const std::u16string& text) {
    std::string out;
    if (text.empty() || !plat::WidePathToUtf8(text.c_str(), &out)) return {};
    return out;
}

// Loads the string with this id through a buffer of 1024 units. A zero or negative count becomes
// length 0, since casting a negative count to size_t would ask for a huge string.
std::string idText(uint32_t id) {
    char16_t buf[1024];
    const int n = ResLoadString(id, buf, 1024);
    return utf8(std::u16string(buf, size_t(n > 0 ? n : 0)));
}

// Takes an item's place within a string group instead of a string id. An item that cannot be
// loaded gives an empty text, which readHelpLinks uses to find the end of its list.
std::string groupText(int group, int item) {
    char16_t buf[1024];
    const int n = StrGroupLoadW(group, item, buf, 1024);
    return utf8(std::u16string(buf, size_t(n > 0 ? n : 0)));
}

// A menu or control text as shown: "&&" is one "&", a single "&" marks the mnemonic.
std::string shown(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Stepping over one "&" and copying whatever follows serves both cases: "Save && E&xit"
        // becomes "Save & Exit". An "&" at the very end has nothing after it and is copied as it
        // stands.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return utf8(out);
}

// Strips spaces at both ends, but not tabs or line breaks. For a text of spaces alone the first
// loop runs to the end, a equals b, and the result is empty.
std::string trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return text.substr(a, b - a);
}

// The menus kept in memory, as the builder leaves them.
class MemoryMenus : public MenuBackend {
  public:
    // The bar is slot 0, which menus_ holds from construction, so NewPopup hands out slots from 1
    // upwards.
    HMENU Bar() override { return handle(0); }
    HMENU NewPopup() override {
        menus_.emplace_back();
        return handle(menus_.size() - 1);
    }
    // Empties the slot but leaves it in place. Handles are built from slot numbers, so erasing a
    // slot would make the later handles point at the wrong menus.
    void DestroyPopup(HMENU menu) override {
        if (Menu* m = get(menu)) m->clear();
    }
    // An unknown handle gives -1, which tells it apart from an existing menu without entries.
    int Count(HMENU menu) override { return get(menu) ? int(get(menu)->size()) : -1; }
    bool EntryAt(HMENU menu, int position, MenuEntry* out) override {
        Menu* m = get(menu);
        if (!m || position < 0 || position >= int(m->size())) return false;
        *out = (*m)[size_t(position)];
        return true;
    }
    bool Insert(HMENU menu, int position, const MenuEntry& entry) override {
        Menu* m = get(menu);
        if (!m) return false;
        // Any position outside the menu means "append": with three entries, both -1 and 7 insert
        // at 3.
        if (position < 0 || position > int(m->size())) position = int(m->size());
        m->insert(m->begin() + position, entry);
        return true;
    }
    void Remove(HMENU menu, int position) override {
        Menu* m = get(menu);
        if (m && position >= 0 && position < int(m->size())) m->erase(m->begin() + position);
    }
    void SetText(HMENU menu, int position, const std::u16string& text,
                 const MenuAccelShown& accel) override {
        Menu* m = get(menu);
        if (!m || position < 0 || position >= int(m->size())) return;
        (*m)[size_t(position)].text = text;
        (*m)[size_t(position)].accel = accel;
    }
    void SetState(HMENU menu, int position, bool enabled, bool checked) override {
        Menu* m = get(menu);
        if (!m || position < 0 || position >= int(m->size())) return;
        (*m)[size_t(position)].enabled = enabled;
        (*m)[size_t(position)].checked = checked;
    }
    // Searches the bar first and then the popups in the order they were created; the first match
    // wins. Popup and separator entries are passed over, so an id they carry is not taken for a
    // command. The outputs stay untouched when nothing matches.
    bool Locate(int id, HMENU* menu, int* position) override {
        for (size_t i = 0; i < menus_.size(); ++i)
            for (size_t p = 0; p < menus_[i].size(); ++p)
                if (menus_[i][p].kind != MenuEntryKind::Popup &&
                    menus_[i][p].kind != MenuEntryKind::Separator && menus_[i][p].id == id) {
                    *menu = handle(i);
                    *position = int(p);
                    return true;
                }
        return false;
    }
    // Returns a copy, so a caller can walk the entries and descend into submenus without holding a
    // pointer into menus_. An unknown handle gives an empty list.
    std::vector<MenuEntry> Entries(HMENU menu) { return get(menu) ? *get(menu) : Menu{}; }

  private:
    using Menu = std::vector<MenuEntry>;
    std::vector<Menu> menus_ = std::vector<Menu>(1);
    // A handle is the slot index plus one, so that slot 0 does not become a null handle. get()
    // takes the one off again and answers nullptr for null and for handles past the last slot.
    static HMENU handle(size_t i) { return reinterpret_cast<HMENU>(i + 1); }
    // The pointer holds until the next NewPopup, because growing menus_ may move its elements.
    Menu* get(HMENU h) {
        const size_t i = reinterpret_cast<size_t>(h);
        return i >= 1 && i <= menus_.size() ? &menus_[i - 1] : nullptr;
    }
};

std::string shortcutOf(const MenuAccelShown& a) {
    return utf8(MenuAccelText(a));
}

// A row of the main window's table as the menus would show it.
std::string shortcutOf(const MenuAccelTableEntry& e) {
    MenuAccelShown a;
    a.key = char16_t(e.key);
    if (e.flags & kAccelVirtKey) {
        // As virtual key codes the arrows and Delete share their numbers with printable characters
        // (0x25 is also '%', 0x2E also '.'), so they are mapped to the codes that virtualKeyName
        // passes to MenuKeyName. For example 0x26 gives U+2190 + 1 = U+2191, the up arrow.
        if (e.key >= 0x25 && e.key <= 0x28)
            a.key = char16_t(u'\u2190' + (e.key - 0x25));
        else if (e.key == 0x2E)
            a.key = 0x7F;
    }
    // The bits are those of a Windows accelerator entry: 4 is Shift, 8 is Ctrl and 16 is Alt.
    a.shift = e.flags & 4;
    a.ctrl = e.flags & 8;
    a.alt = e.flags & 16;
    return shortcutOf(a);
}

std::string virtualKeyName(uint32_t vk) {
    switch (vk) {
        case 0x08:
            return "Backspace";
        case 0x09:
            return "Tab";
        case 0x0D:
            return "Enter";
        case 0x1B:
            return "Esc";
        case 0x21:
            return "Page Up";
        case 0x22:
            return "Page Down";
        case 0x23:
            return "End";
        case 0x24:
            return "Home";
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x28:
            return utf8(MenuKeyName(char16_t(u'\u2190' + (vk - 0x25))));
        case 0x2E:
            return utf8(MenuKeyName(0x7F));
        // Letters and digits have virtual key codes equal to their characters, so 0x41 gives "A".
        // A key without that property needs a case of its own above.
        default:
            return utf8(std::u16string(1, char16_t(vk)));
    }
}

// Turns one entry of the memory menus into its help form, descending through submenu handles. The
// depth of the recursion is that of the menu tree, so a popup must not contain itself.
HelpMenuEntry entryOf(MemoryMenus& menus, const MenuEntry& e) {
    HelpMenuEntry out;
    out.command = e.id;
    out.text = trim(shown(e.text));
    out.shortcut = shortcutOf(e.accel);
    switch (e.kind) {
        case MenuEntryKind::Separator:
            out.kind = HelpMenuEntry::Separator;
            break;
        case MenuEntryKind::Popup:
            out.kind = HelpMenuEntry::Popup;
            for (const MenuEntry& c : menus.Entries(e.submenu))
                out.children.push_back(entryOf(menus, c));
            break;
        default:
            // Ids in the kernel range are offsets into the item rows: kCmdKernelFirst itself asks
            // for row offset 0. A negative row means the command has none, and then no status text
            // is loaded. Ids outside the range keep the defaults of HelpMenuEntry.
            if (e.id >= kCmdKernelFirst && e.id <= kCmdKernelLast) {
                out.row = MenuItemRowOf(e.id - kCmdKernelFirst);
                if (out.row >= 0) out.status = groupText(4, out.row);
            }
            break;
    }
    return out;
}

// The name of a shortcut's command: its menu entry's text (with its row and status text), or the
// shell's string of that id.
std::string commandName(const HelpSources& s, int command, int* row, std::string* status) {
    *row = -1;
    std::string found;
    // A lambda cannot call itself by name, so it receives itself as the first argument. The test
    // at the top of the loop ends the search at all levels once a text is found, so the first
    // entry in menu order names the command.
    auto walk = [&](auto& self, const std::vector<HelpMenuEntry>& entries) -> void {
        for (const HelpMenuEntry& e : entries) {
            if (!found.empty()) return;
            if (e.kind == HelpMenuEntry::Popup) self(self, e.children);
            if (e.kind == HelpMenuEntry::Item && e.command == command) {
                found = e.text;
                *row = e.row;
                *status = e.status;
            }
        }
    };
    for (const HelpMenu& m : s.menus) walk(walk, m.entries);
    // For a command that no menu shows, row stays -1 and status is left as the caller set it.
    return found.empty() ? idText(uint32_t(command)) : found;
}

// Lists the tools by installing the default layout for a while and asking the toolbox itself where
// each tool sits. The layout installed before is put back at the end.
void readTools(HelpSources* s) {
    ToolboxLayout* layout = ToolboxDefaultLayout();
    ToolboxLayout* previous = nullptr;
    // Results up to kToolboxSomeHidden still count as installed. Above that the layout remains
    // this function's to free, and no tools are listed.
    if (!layout || ToolboxInstall(layout, &previous) > kToolboxSomeHidden) {
        KernelFree(layout);
        return;
    }
    auto add = [&](int tool, int position, bool grouped) {
        // A tool's string id is 34007 plus its number, so tool 3 reads string 34010. The text is
        // "status", a line break, then "tip"; without a line break the whole text serves as both.
        const std::string text = idText(uint32_t(34007 + tool));
        const size_t br = text.find('\n');
        HelpTool t;
        t.id = tool;
        t.group = position;
        t.grouped = grouped;
        t.status = text.substr(0, br);
        t.tip = br == std::string::npos ? text : text.substr(br + 1);
        s->tools.push_back(t);
    };
    // Group 0 is the top level, and positions count from 1. Where sub is set, position p stands
    // for group p and its members are listed under that position; a position with neither a group
    // nor a tool is skipped.
    for (int p = 1; p <= ToolboxGroupSize(0); ++p) {
        int sub = 0;
        const int tool = ToolboxToolAt(0, p, nullptr, &sub, nullptr);
        if (sub) {
            for (int m = 1; m <= ToolboxGroupSize(p); ++m)
                add(ToolboxToolAt(p, m, nullptr, nullptr, nullptr), p, true);
        } else if (tool) {
            add(tool, p, false);
        }
    }
    // Putting the earlier layout back hands out the default one through mine, so it is freed after
    // it has gone out of use.
    ToolboxLayout* mine = nullptr;
    ToolboxInstall(previous, &mine);
    KernelFree(mine);
}

// Lets the program build its real menu bar into a MemoryMenus object and reads the result. The
// backend must be installed before the bar is applied, and the flush must come before reading so
// that pending updates have reached the entries.
void readMenus(HelpSources* s) {
    MemoryMenus menus;
    MenuBackend* before = MenuBarInstallBackend(&menus);
    MenuBarApplyDocument(nullptr);
    MenuFlushUpdates();
    for (const MenuEntry& top : menus.Entries(menus.Bar())) {
        if (top.kind != MenuEntryKind::Popup) continue;
        HelpMenu m;
        m.title = shown(top.text);
        for (const MenuEntry& e : menus.Entries(top.submenu))
            m.entries.push_back(entryOf(menus, e));
        s->menus.push_back(m);
    }
    // The shortcuts: the main window's table, then the Alt keys and the Ctrl+Shift letters that
    // the router finds in the records; each key combination once.
    std::vector<std::pair<std::string, int>> keys;
    for (const MenuAccelTableEntry& e : MenuBarAccelTable())
        keys.push_back({shortcutOf(e), e.command});
    for (const MenuAccelRecord& r : MenuBarAccelRecords()) {
        const MenuAccelShown a = MenuBarAccelShownFor(r.command, r.variantState);
        keys.push_back({shortcutOf(a), r.command});
    }
    // Combinations are compared as shown text, and the first one wins. If the accelerator table
    // and a record both give the same text, the table's command is kept because its rows were
    // added first. A key with no text is dropped.
    for (const auto& [combination, command] : keys) {
        bool seen = combination.empty();
        for (const HelpShortcut& h : s->shortcuts) seen |= h.keys == combination;
        if (seen) continue;
        HelpShortcut h;
        h.keys = combination;
        h.command = command;
        // The name is looked up in s->menus, so the menus must have been collected before this
        // loop.
        h.text = commandName(*s, command, &h.row, &h.status);
        s->shortcuts.push_back(h);
    }
    // The teardown and its flush run while the memory backend is still installed. The earlier
    // backend is restored last, before menus goes out of scope, so no pointer to a dead object
    // stays behind.
    MenuBarFree();
    MenuItemsFreeAll();
    MenuFlushUpdates();
    MenuBarInstallBackend(before);
}

// A row yields up to three keys, and a command of 0 means that combination is unused. A Tab row
// with plain and withCtrl set gives "Tab" and "Ctrl+Tab".
void readKeys(HelpSources* s) {
    for (int i = 0; i < kKernelKeyCount; ++i) {
        const KernelKeyRow& k = kKernelKeys[i];
        const std::string name = virtualKeyName(k.vk);
        if (k.plain) s->keys.push_back({name, k.plain});
        if (k.withAlt) s->keys.push_back({"Alt+" + name, k.withAlt});
        if (k.withCtrl) s->keys.push_back({"Ctrl+" + name, k.withCtrl});
    }
}

// The words go into the help text as they are. A nullptr marks a kind the help does not list, and
// readDialogs skips such controls.
const char* controlKind(DlgKind kind) {
    switch (kind) {
        case DlgKind::kLText:
        case DlgKind::kCText:
        case DlgKind::kRText:
            return "natpis";
        case DlgKind::kPush:
        case DlgKind::kDefPush:
            return "gumb";
        case DlgKind::kGroup:
            return "skupina";
        case DlgKind::kCheck:
        case DlgKind::kCheck3:
            return "potvrdni okvir";
        case DlgKind::kRadio:
            return "izborni gumb";
        default:
            return nullptr;
    }
}

void readDialogs(HelpSources* s) {
    for (size_t i = 0; i < kResDialogCount; ++i) {
        const DialogTemplate& t = kResDialogs[i];
        HelpDialog d;
        d.id = t.id;
        d.caption = shown(t.caption);
        for (int c = 0; c < t.controlCount; ++c) {
            const DialogControl& ctl = t.controls[c];
            const char* kind = controlKind(ctl.kind);
            const bool label = ctl.kind == DlgKind::kLText || ctl.kind == DlgKind::kCText ||
                               ctl.kind == DlgKind::kRText;
            if (!kind || (ctl.flags & kDlgHidden)) continue;
            const std::string text = trim(shown(ctl.text));
            // A static text the code addresses may be a place the code fills when the dialog
            // runs: only the fixed texts and those that name a field (ending in a colon) count.
            if (label && ctl.id != kDlgNoId && (text.empty() || text.back() != ':')) continue;
            // Starting from text.empty() also keeps controls without a text out of the list.
            bool listed = text.empty();  // a control shown in turns with its twin is listed once
            for (const HelpControl& c : d.controls) listed |= c.kind == kind && c.text == text;
            if (!listed) d.controls.push_back({kind, text});
        }
        s->dialogs.push_back(d);
    }
}

// Reads two string groups: 21 holds help addresses, stored under their item number, and 22 holds
// the Help menu's links as pairs.
void readHelpLinks(HelpSources* s) {
    uint16_t first = 0, last = 0;
    if (StrGroupRange(21, &first, &last))
        for (int item = 0; item <= last - first; ++item) {
            const std::string address = groupText(21, item);
            if (!address.empty()) s->helpAddresses[item] = address;
        }
    for (int k = 0;; ++k) {
        // Entry k takes items 2k (text) and 2k + 1 (address), so entry 3 reads items 6 and 7. The
        // loop has no other bound: an empty text or a single space ends it.
        const std::string text = groupText(22, 2 * k);
        if (text.empty() || text == " ") break;
        HelpMenuLink l;
        l.address = groupText(22, 2 * k + 1);
        if (text == "-") {
            l.separator = true;
        } else if (text[0] == '0' || text[0] == '1') {
            // The leading digit gives the indent and is not part of the text: "1Forum" becomes an
            // indented "Forum".
            l.indented = text[0] == '1';
            l.text = text.substr(1);
        } else {
            l.text = text;
        }
        s->helpMenu.push_back(l);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, stamp;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (a == "-s" && i + 1 < argc)
            stamp = argv[++i];
        else
            inputs.push_back(a);
    }
    if (output.empty() || stamp.empty() || inputs.empty()) {
        std::cerr << "usage: dvhelpgen -o <help folder> -s <stamp> <fragment file>...\n";
        return 2;
    }
    std::vector<HelpFragment> fragments;
    std::vector<HelpDiag> diags;
    bool ok = true;
    for (const std::string& in : inputs) {
        std::ifstream f(in, std::ios::binary);
        if (!f) {
            std::cerr << in << ": cannot be read\n";
            return 1;
        }
        std::stringstream ss;
        ss << f.rdbuf();
        // The parse call stands left of && so that it runs for each input even after a fault, and
        // one run reports the faults of all fragments.
        ok = HelpParseFragments(in, ss.str(), &fragments, &diags) && ok;
    }
    HelpSources sources;
    readTools(&sources);
    readMenus(&sources);
    readKeys(&sources);
    readDialogs(&sources);
    readHelpLinks(&sources);
    std::map<std::string, std::string> pages;
    // Pages are generated only from fragments that parsed; the diagnostics of both steps are
    // printed together below.
    if (ok) ok = HelpGenerate(sources, fragments, &pages, &diags);
    for (const HelpDiag& d : diags) std::cerr << HelpFormatDiag(d) << "\n";
    if (!ok) return 1;
    // Pages left from an earlier build that no fragment makes any more go.
    std::error_code ec;
    if (fs::is_directory(output, ec))
        for (const auto& entry : fs::recursive_directory_iterator(output, ec)) {
            // Page keys are paths relative to the output folder with forward slashes, hence
            // generic_string. Any regular file under that folder without a matching key is
            // deleted, so -o must name a folder that holds nothing but generated pages.
            const std::string rel = fs::relative(entry.path(), output, ec).generic_string();
            if (entry.is_regular_file() && !pages.count(rel)) fs::remove(entry.path(), ec);
        }
    for (const auto& [path, text] : pages) {
        const fs::path target = fs::path(output) / path;
        fs::create_directories(target.parent_path(), ec);
        // Both sides are read and written in binary mode, so the comparison sees the exact bytes
        // and an unchanged page keeps its modification time. A page that does not exist yet fails
        // to open and is written.
        std::ifstream old(target, std::ios::binary);
        std::stringstream was;
        if (old) was << old.rdbuf();
        if (old && was.str() == text) continue;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the test flushes the buffered text, so an error such as a full disk shows
        // up in the stream state.
        out.close();
        if (!out) {
            std::cerr << target.string() << ": cannot be written\n";
            return 1;
        }
    }
    // The stamp is rewritten even if no page changed, so its time marks the last successful run.
    // The error returns above leave it untouched.
    std::ofstream out(stamp, std::ios::binary | std::ios::trunc);
    out << pages.size() << " pages\n";
    out.close();
    if (!out) {
        std::cerr << stamp << ": cannot be written\n";
        return 1;
    }
    return 0;
}
