// The built help folder, read as a user reads it: each row of the program's tables (the palette's
// tools, the menus with their shortcuts, the shortcut table, the kernel's keys, the dialog
// templates and the preference pages) is found on its page by the text the program shows; every
// help address of string groups 21 and 22 and every dialog's help topic leads to a page on its
// subject; every link and anchor resolves; the pages are UTF-8 HTML in Croatian, without
// placeholder sentences, and pass the Croatian spelling check with the project's word list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/keyroute.h"
#include "app/menubuild.h"
#include "dialogs/dlglayout.h"
#include "dialogs/prefdlg.h"
#include "dialogs/propmodel.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/strgroup.h"
#include "plat/fileio.h"
#include "tests/support/recording_menus.h"
#include "tests/support/test_paths.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

namespace fs = std::filesystem;

// Converts UTF-16 to UTF-8 for comparison with the pages' bytes. An empty text returns at once
// without a conversion. A failed conversion is recorded as a test failure but doesn't stop the
// caller, which goes on with whatever is in the result.
std::string U8(const std::u16string& text) {
    std::string out;
    if (!text.empty()) {
        EXPECT_TRUE(plat::WidePathToUtf8(text.c_str(), &out));
    }
    return out;
}

// One item of a string group as UTF-8. A length of zero or less becomes an empty string, and a
// negative one must not reach size_t, where it would turn into a huge length. The loop over the
// help menu relies on the empty result to find its end.
std::string Group(int group, int item) {
    char16_t buf[1024];
    const int n = StrGroupLoadW(group, item, buf, 1024);
    return U8(std::u16string(buf, size_t(n > 0 ? n : 0)));
}

// The same as Group, but for a string addressed by its resource id.
std::string Id(uint32_t id) {
    char16_t buf[1024];
    const int n = ResLoadString(id, buf, 1024);
    return U8(std::u16string(buf, size_t(n > 0 ? n : 0)));
}

// Text as the page writes it.
std::string Html(const std::string& s) {
    // Working byte by byte is enough for UTF-8 too: the four characters replaced are ASCII, and
    // the bytes of a multi-byte letter are all 0x80 or above, so Croatian letters pass through
    // whole.
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// A menu or control text as the user reads it: "&&" one "&", a lone "&" marks the mnemonic, blanks
// around it dropped.
std::string Shown(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the marker and takes the character after it unseen, so the second "&" of a pair is
        // not read as a marker itself: "&Open" gives "Open", "A&&B" gives "A&B". An "&" at the
        // very end has nothing to mark and is kept.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    // The blanks are trimmed after the markers are gone, so a blank that stood behind a leading
    // "&" is dropped as well.
    std::string s = U8(out);
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

fs::path HelpFolder() {
    return dvtest::BuildPath("app/Dorvane Help");
}

// Binary mode keeps the bytes as they are on disk, which the UTF-8 check and the comparison of the
// first lines need. A file that can't be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads a page by its path under the help folder. A missing page records a failure with its name
// and reads as empty text, so the caller's searches in it find nothing.
std::string Page(const std::string& relative) {
    const fs::path path = HelpFolder() / relative;
    EXPECT_TRUE(fs::is_regular_file(path)) << relative;
    return ReadFile(path);
}

std::string Title(const std::string& page) {
    // The title starts 7 characters after its opening tag, the length of "<title>". If either tag
    // is absent the result is empty, which the page test reports as a failure.
    const size_t open = page.find("<title>"), close = page.find("</title>");
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : page.substr(open + 7, close - open - 7);
}

// The table rows of a page, each as its HTML text.
std::vector<std::string> Rows(const std::string& page) {
    std::vector<std::string> rows;
    // Searching for "<tr" without the closing bracket also finds rows with attributes. When no
    // "</tr>" follows, the count passed to substr is larger than what is left, and the row runs to
    // the end of the page.
    for (size_t at = page.find("<tr"); at != std::string::npos; at = page.find("<tr", at + 1))
        rows.push_back(page.substr(at, page.find("</tr>", at) - at));
    return rows;
}

// The parts must all stand in one and the same row. A tool's name in one row and its description
// in another don't count, which is what ties a shortcut to its own menu entry in the tests below.
// Order inside the row doesn't matter.
bool RowWith(const std::string& page, const std::vector<std::string>& parts) {
    for (const std::string& row : Rows(page)) {
        bool all = true;
        for (const std::string& p : parts) all = all && row.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// Key names as the pages write them.
std::string KeyName(uint32_t key, bool virtualKey) {
    // The flag decides how a code is read, since the two ranges overlap: 0x25 is the left arrow
    // key as a virtual key and gives "Lijevo", but as a character it is "%". Virtual keys not
    // listed here go on to the character part, so 0x41 gives "A".
    if (virtualKey) {
        switch (key) {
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
                return "Lijevo";
            case 0x26:
                return "Gore";
            case 0x27:
                return "Desno";
            case 0x28:
                return "Dolje";
            case 0x2E:
                return "Del";
        }
    }
    // Characters that have no printable form of their own, or that the pages write as a word: the
    // delete character and the four arrow signs.
    switch (key) {
        case 0x7F:
            return "Del";
        case 0x2190:
            return "Lijevo";
        case 0x2191:
            return "Gore";
        case 0x2192:
            return "Desno";
        case 0x2193:
            return "Dolje";
    }
    return U8(std::u16string(1, char16_t(key)));
}

// A shortcut as the menus write it: Shift, Ctrl, Alt, then the key.
std::string Keys(bool ctrl, bool alt, bool shift, const std::string& key) {
    // The order is fixed and must match the pages letter for letter, since the result is searched
    // as text: ctrl and shift with "S" give "Shift+Ctrl+S", never "Ctrl+Shift+S".
    return std::string(shift ? "Shift+" : "") + (ctrl ? "Ctrl+" : "") + (alt ? "Alt+" : "") + key;
}

// Where each dialog template is documented: the help topic its dialog opens (an item of string
// group 21), or the page of a window that has none.
struct DialogPlace {
    // Must be unique in the table: one test takes the first row with an id, another the last.
    int templateId;
    int topic;         // 0: page below
    const char* page;  // for a dialog without a help topic
};
// One row for each dialog template, in rising order of id. Templates may share a topic, as 168,
// 181 and 283 do with topic 9; each then has its own section on that page. A new template needs a
// row here, or the size check and the lookup by template fail.
const DialogPlace kDialogs[] = {
    {140, 2, nullptr},
    {141, 3, nullptr},
    {142, 4, nullptr},
    {152, 0, "Reference Center/tools_cust_toolfolder.htm"},
    {167, 7, nullptr},
    {168, 9, nullptr},
    {169, 8, nullptr},
    {170, 10, nullptr},
    {171, 0, "Reference Center/windows.htm"},
    {172, 39, nullptr},
    {174, 27, nullptr},
    {175, 25, nullptr},
    {180, 65, nullptr},
    {181, 9, nullptr},
    {182, 12, nullptr},
    {183, 11, nullptr},
    {184, 13, nullptr},
    {185, 34, nullptr},
    {186, 14, nullptr},
    {187, 15, nullptr},
    {191, 26, nullptr},
    {199, 46, nullptr},
    {200, 47, nullptr},
    {201, 48, nullptr},
    {225, 31, nullptr},
    {226, 58, nullptr},
    {237, 50, nullptr},
    {238, 30, nullptr},
    {239, 29, nullptr},
    {240, 17, nullptr},
    {244, 45, nullptr},
    {245, 18, nullptr},
    {251, 49, nullptr},
    {252, 16, nullptr},
    {259, 0, "Reference Center/tools_cust_toolfolder.htm"},
    {261, 19, nullptr},
    {269, 52, nullptr},
    {270, 53, nullptr},
    {273, 38, nullptr},
    {281, 59, nullptr},
    {282, 21, nullptr},
    {283, 9, nullptr},
    {285, 20, nullptr},
    {287, 28, nullptr},
    {288, 62, nullptr},
    {289, 63, nullptr},
    {293, 22, nullptr},
    {294, 0, "Reference Center/windows.htm"},
    {301, 0, "Reference Center/windows.htm"},
    {302, 22, nullptr},
    {304, 23, nullptr},
    {306, 36, nullptr},
    {311, 37, nullptr},
    {312, 65, nullptr},
    {313, 60, nullptr},
};

// The subject of each help page of string group 21, as its title reads.
const std::map<int, const char*> kTopicTitles = {
    {1, "Centar za upute"},
    {2, "Translacija"},
    {3, "Rotacija"},
    {4, "Dilatacija"},
    {5, "Zrcaljenje"},
    {6, "Svojstva objekata"},
    {7, "Kartica Objekt"},
    {8, "Oznake objekata"},
    {9, "Crtanje lokusa i grafova"},
    {10, "Vrijednosti i mjerenja"},
    {11, "Tipka za animaciju"},
    {12, "Tipka za sakrivanje i pokazivanje"},
    {13, "Tipka za pokretanje"},
    {14, "Tipka za pomicanje prozora"},
    {15, "Tipka s poveznicom"},
    {16, "Tipka za prezentaciju"},
    {17, "Svojstva iteracije"},
    {18, "Parametri"},
    {19, "Tablice"},
    {20, "Neprozirnost"},
    {21, "Koordinatne osi"},
    {22, "Oznake kutova i dužina"},
    {23, "Funkcije zadane crtežom"},
    {24, "Postavke"},
    {25, "Postavke: jedinice"},
    {26, "Postavke: boja"},
    {27, "Postavke: tekst"},
    {28, "Postavke: alati"},
    {29, "Napredne postavke: izvoz"},
    {30, "Napredne postavke: uzorci"},
    {31, "Napredne postavke: sustav"},
    {32, "Tekst i natpisi"},
    {33, "Svojstva objekata"},
    {34, "Crtanje točaka"},
    {35, "Crtanje točaka"},
    {36, "Ucrtavanje vrijednosti"},
    {37, "Crtanje parametarske krivulje"},
    {38, "Grafički prikaz podataka iz tablice"},
    {39, "Računalo"},
    {40, "Uređivanje definicije"},
    {41, "Nova funkcija"},
    {42, "Uređivanje definicije"},
    {43, "Računalo"},
    {44, "Uređivanje definicije"},
    {45, "Novi parametar"},
    {46, "Boja prema parametru"},
    {47, "Boja prema parametru"},
    {48, "Svojstva datoteke"},
    {49, "Iteracija"},
    {50, "Prikaz ispisa"},
    {51, "Izbornici"},
    {52, "Dodavanje podataka u tablicu"},
    {53, "Brisanje podataka iz tablice"},
    {54, "Korisnički alati i mapa s alatima"},
    {55, "Što može poći po zlu"},
    {56, "Što može poći po zlu"},
    {57, "Izbor boje"},
    {58, "Izbornik boja"},
    {59, "Oznake višestrukih objekata"},
    {60, "Nedostaju preuzeti objekti"},
    {61, "Znakovi koji se ne mogu spremiti"},
    {62, "Definiranje korisničke transformacije"},
    {63, "Uređivanje korisničkih transformacija"},
    {65, "Stil teksta"},
    {66, "Prvi koraci"},
    {67, "Licenca"},
};

std::string TopicPage(int topic) {
    const std::string address = Group(21, topic);
    EXPECT_EQ(address.rfind("help://", 0), 0u) << "topic " << topic << ": " << address;
    return address.rfind("help://", 0) == 0 ? address.substr(7) : std::string();
}

// Collects the pages from the help folder and its subfolders. The order is the one the file system
// gives, so no test may depend on it. The extensions are compared as written, in lower case.
std::vector<fs::path> AllPages() {
    std::vector<fs::path> pages;
    for (const auto& e : fs::recursive_directory_iterator(HelpFolder()))
        if (e.path().extension() == ".htm" || e.path().extension() == ".html")
            pages.push_back(e.path());
    return pages;
}

// Checks for the built folder before each test. The assertion is fatal, so the test body doesn't
// run when the folder is absent and the walk over the directory can't throw.
class HelpPages : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fs::is_directory(HelpFolder())) << HelpFolder(); }
};

// Installs the default layout, notes the tool numbers it holds, puts the former layout back, and
// only then compares the tools with the page.
TEST_F(HelpPages, EveryPaletteToolIsOnTheToolsPage) {
    ToolboxLayout* layout = ToolboxDefaultLayout();
    ASSERT_NE(layout, nullptr);
    ToolboxLayout* previous = nullptr;
    // The installed layout is swapped for the former one, which comes back in previous and has to
    // be installed again later.
    ASSERT_LE(ToolboxInstall(layout, &previous), kToolboxSomeHidden);
    std::vector<int> tools;
    // Group 0 is the palette itself and positions count from 1. Where a position has a subgroup,
    // the members of the group with that position's number are taken in place of the single tool.
    for (int p = 1; p <= ToolboxGroupSize(0); ++p) {
        int sub = 0;
        const int tool = ToolboxToolAt(0, p, nullptr, &sub, nullptr);
        if (sub)
            for (int m = 1; m <= ToolboxGroupSize(p); ++m)
                tools.push_back(ToolboxToolAt(p, m, nullptr, nullptr, nullptr));
        else
            tools.push_back(tool);
    }
    // The former layout goes back before the page is read, so a fatal assertion in the loop below
    // can't leave the default one installed. The second swap hands the default layout back in
    // mine, and it is freed only now that it is no longer in use.
    ToolboxLayout* mine = nullptr;
    ToolboxInstall(previous, &mine);
    KernelFree(mine);
    // Guards against a palette that reads as empty or nearly so, with which the loop below would
    // pass without checking much.
    EXPECT_GE(tools.size(), 14u);
    const std::string page = Page("Reference Center/tools.htm");
    for (int tool : tools) {
        // A tool's string holds two lines, the status text and then the tooltip. For tool 3 it is
        // string 34010; the text before the line break goes to status, the text after it to tip,
        // and the row must carry the id "alat-3".
        const std::string text = Id(uint32_t(34007 + tool));
        const size_t br = text.find('\n');
        ASSERT_NE(br, std::string::npos) << tool;
        const std::string status = text.substr(0, br), tip = text.substr(br + 1);
        EXPECT_TRUE(RowWith(page, {"id=\"alat-" + std::to_string(tool) + "\"",
                                   "<b>" + Html(tip) + "</b>", Html(status)}))
            << tip;
    }
}

// Builds the menu bar into a recording backend with no document, then walks the recorded entries.
// The checks are all non-fatal so that the clean-up at the end is reached: the backend is a local
// object and must not stay installed after the test.
TEST_F(HelpPages, EveryMenuRowIsOnTheMenusPageWithItsShortcut) {
    RecordingMenus menus;
    // Items left by an earlier test are freed and pending updates flushed while the former backend
    // is still installed, so none of them ends up in the recording.
    MenuItemsFreeAll();
    MenuFlushUpdates();
    MenuBackend* previous = MenuBarInstallBackend(&menus);
    MenuBarApplyDocument(nullptr);
    MenuFlushUpdates();
    const std::string page = Page("Reference Center/menus.htm");
    int rows = 0;
    // A std::function rather than a plain lambda with auto, because it calls itself for submenus.
    // A popup's own text isn't checked here, only the entries inside it; separators have no text
    // to look for.
    std::function<void(HMENU)> walk = [&](HMENU menu) {
        for (const MenuEntry& e : menus.Entries(menu)) {
            if (e.kind == MenuEntryKind::Popup) {
                walk(e.submenu);
                continue;
            }
            if (e.kind == MenuEntryKind::Separator) continue;
            const std::string text = Shown(e.text);
            std::vector<std::string> parts = {"<b>" + Html(text) + "</b>"};
            // A key of 0 means the entry has no shortcut. Otherwise the shortcut must fill a whole
            // cell: with the cell tags around it, "Ctrl+S" isn't found inside "Shift+Ctrl+S".
            if (e.accel.key)
                parts.push_back("<td>" +
                                Html(Keys(e.accel.ctrl, e.accel.alt, e.accel.shift,
                                          KeyName(e.accel.key, false))) +
                                "</td>");
            // Only commands in the kernel's range have a menu row; their offset from the first
            // kernel command is what MenuItemRowOf takes. For others -1 stands for "no row", and
            // just the text and the shortcut are checked.
            const int row = e.id >= kCmdKernelFirst && e.id <= kCmdKernelLast
                                ? MenuItemRowOf(e.id - kCmdKernelFirst)
                                : -1;
            if (row >= 0) {
                // The row number is also the item number in string group 4, and that text must
                // stand in the same table row as the entry.
                parts.push_back(Html(Group(4, row)));
                ++rows;
            }
            EXPECT_TRUE(RowWith(page, parts)) << text << " (row " << row << ")";
        }
    };
    for (const MenuEntry& top : menus.Entries(menus.Bar())) {
        if (top.kind != MenuEntryKind::Popup) continue;
        // The menus at the top of the bar are headings on the page, not table rows, so they are
        // searched as text with Croatian quotation marks around the name.
        EXPECT_NE(page.find("Izbornik „" + Html(Shown(top.text)) + "“"), std::string::npos)
            << Shown(top.text);
        walk(top.submenu);
    }
    // Without this an empty or nearly empty recording would pass, since the walk would have
    // nothing to compare.
    EXPECT_GT(rows, 100);
    // The bar and the items are freed and the updates flushed while the recording backend still
    // exists and is installed; the former backend comes back last.
    MenuBarFree();
    MenuItemsFreeAll();
    MenuFlushUpdates();
    MenuBarInstallBackend(previous);
}

// Compares three sources with the keyboard page: the accelerator table, the shortcuts as the menus
// show them, and the kernel's own keys. The menu bar has to be built first, because the first two
// are read from it.
TEST_F(HelpPages, EveryShortcutAndKernelKeyIsOnTheKeyboardPage) {
    RecordingMenus menus;
    MenuItemsFreeAll();
    MenuFlushUpdates();
    MenuBackend* previous = MenuBarInstallBackend(&menus);
    MenuBarApplyDocument(nullptr);
    const std::string page = Page("Reference Center/keyboard.htm");
    int shortcuts = 0;
    for (const MenuAccelTableEntry& e : MenuBarAccelTable()) {
        // The flags are bits: 1 for a virtual key, 4 for Shift, 8 for Ctrl, 16 for Alt. Flags of
        // 13 are 8 + 4 + 1, so a virtual key 0x2E is looked for as "Shift+Ctrl+Del".
        const bool virtualKey = (e.flags & 1) != 0;
        const std::string keys =
            Keys(e.flags & 8, e.flags & 16, e.flags & 4, KeyName(e.key, virtualKey));
        EXPECT_TRUE(RowWith(page, {"<b>" + Html(keys) + "</b>"})) << keys;
        ++shortcuts;
    }
    for (const MenuAccelRecord& r : MenuBarAccelRecords()) {
        // The shown form is looked up by command and variant state and is checked on its own,
        // apart from the table entry. Its key is a character, not a virtual key, hence the false.
        const MenuAccelShown a = MenuBarAccelShownFor(r.command, r.variantState);
        const std::string keys = Keys(a.ctrl, a.alt, a.shift, KeyName(a.key, false));
        EXPECT_TRUE(RowWith(page, {"<b>" + Html(keys) + "</b>"})) << keys;
    }
    EXPECT_GT(shortcuts, 20);
    // Ctrl+\ stops the motions: a shortcut without a menu entry is named and explained.
    EXPECT_TRUE(RowWith(page, {"<b>Ctrl+\\</b>", "Zaustavite sva kretanja"}));
    for (int i = 0; i < kKernelKeyCount; ++i) {
        // Each flag of a row stands for one combination and needs its own table row. A row with vk
        // 0x25 and both plain and withAlt set needs "Lijevo" and "Alt+Lijevo".
        const KernelKeyRow& k = kKernelKeys[i];
        const std::string name = KeyName(k.vk, true);
        if (k.plain) {
            EXPECT_TRUE(RowWith(page, {"<b>" + Html(name) + "</b>"})) << name;
        }
        if (k.withAlt) {
            EXPECT_TRUE(RowWith(page, {"<b>Alt+" + Html(name) + "</b>"})) << name;
        }
        if (k.withCtrl) {
            EXPECT_TRUE(RowWith(page, {"<b>Ctrl+" + Html(name) + "</b>"})) << name;
        }
    }
    MenuBarFree();
    MenuItemsFreeAll();
    MenuFlushUpdates();
    MenuBarInstallBackend(previous);
}

// The program's own tables of help topics agree with the table above.
TEST_F(HelpPages, TheTopicTableIsTheProgramsOwn) {
    // Gives -1 for a template that isn't in the table, so that it can't be mistaken for one listed
    // with topic 0, which means it has a page but no topic.
    auto topicOf = [](int templateId) {
        for (const DialogPlace& d : kDialogs)
            if (d.templateId == templateId) return d.topic;
        return -1;
    };
    for (const PrefPageDesc& p : kPrefPages)
        EXPECT_EQ(topicOf(p.templateId), p.help) << p.templateId;
    for (const PropPageRow& r : PropPageOrder) {
        // This value is a marker in place of a template id, so there is no row to look up for it.
        if (r.templateId != kPropTemplateByRecord) {
            EXPECT_EQ(topicOf(r.templateId), r.helpTopic) << r.templateId;
        }
    }
    EXPECT_EQ(topicOf(167), kPropObjectHelp);
    EXPECT_EQ(kDialogs[0].templateId, 140);
    // Equal sizes alone don't show that each template is listed, since a repeated row could hide a
    // missing one; the lookup by template in the next test covers that.
    EXPECT_EQ(std::size(kDialogs), kResDialogCount) << "every template has its place";
}

// Each dialog's title, as its heading, and each of its labelled controls are on the page of its
// help topic (or of its window).
TEST_F(HelpPages, EveryDialogAndItsLabelledControlsAreOnThePageOfItsTopic) {
    for (size_t i = 0; i < kResDialogCount; ++i) {
        const DialogTemplate& t = kResDialogs[i];
        const DialogPlace* place = nullptr;
        // Stays null for a template missing from the table, which the assertion below reports by
        // its id.
        for (const DialogPlace& d : kDialogs)
            if (d.templateId == t.id) place = &d;
        ASSERT_NE(place, nullptr) << "template " << t.id;
        const std::string where = place->topic ? TopicPage(place->topic) : place->page;
        const std::string page = Page(where);
        const std::string caption = Html(Shown(t.caption));
        // The section of a dialog is found by the anchor in its heading, "prozor-" and the
        // template id, so template 140 needs "prozor-140". The later searches start from this
        // position, so its absence ends the test.
        const size_t heading = page.find("<h2 id=\"prozor-" + std::to_string(t.id) + "\">");
        ASSERT_NE(heading, std::string::npos) << t.id << " on " << where;
        EXPECT_NE(page.find("„" + caption + "“", heading), std::string::npos) << t.id;
        // The section ends at the next heading of the same level or, for the last one, at the end
        // of the page. Cutting it out matters where dialogs share a page: a control named only
        // under another dialog doesn't count.
        const size_t end = page.find("<h2", heading + 1);
        const std::string section =
            page.substr(heading, end == std::string::npos ? end : end - heading);
        for (int c = 0; c < t.controlCount; ++c) {
            const DialogControl& ctl = t.controls[c];
            if (ctl.flags & kDlgHidden) continue;
            const std::string text = Shown(ctl.text);
            if (text.empty()) continue;
            // Buttons, check boxes, radio buttons and group frames always count as labelled.
            // Static text counts only if it has no id of its own or ends with a colon. Other
            // kinds, such as input fields, are passed over. Reading the last character relies on
            // the test for empty text above.
            bool labelled = false;
            switch (ctl.kind) {
                case DlgKind::kCheck:
                case DlgKind::kCheck3:
                case DlgKind::kRadio:
                case DlgKind::kPush:
                case DlgKind::kDefPush:
                case DlgKind::kGroup:
                    labelled = true;
                    break;
                case DlgKind::kLText:
                case DlgKind::kCText:
                case DlgKind::kRText:
                    labelled = ctl.id == kDlgNoId || text.back() == ':';
                    break;
                default:
                    break;
            }
            if (labelled) {
                // The text must fill a whole cell, so a label that is merely part of a longer one
                // isn't accepted.
                EXPECT_NE(section.find("<td>" + Html(text) + "</td>"), std::string::npos)
                    << "template " << t.id << ": " << text;
            }
        }
    }
}

// A dialog whose caller gives no help topic still answers its Help button: every template with
// one leads to an existing page that documents that template.
TEST_F(HelpPages, EveryHelpButtonWithoutATopicOpensThePageOfItsDialog) {
    for (size_t i = 0; i < kResDialogCount; ++i) {
        const DialogTemplate& t = kResDialogs[i];
        bool helpButton = false;
        // The Help button is recognised by its control id, 57670, not by its text.
        for (int c = 0; c < t.controlCount; ++c)
            helpButton = helpButton || t.controls[c].id == 57670;
        const DlgTemplateHelp help = DialogTemplateHelp(t.id);
        // The rule holds in both directions: a template without the button must have neither a
        // topic nor a page.
        if (!helpButton) {
            EXPECT_TRUE(help.topic == 0 && help.page == nullptr) << t.id;
            continue;
        }
        // A topic goes through string group 21; without one the template's own page address is
        // used. A null page becomes an empty text, so the assertion below fails with the
        // template's number.
        const std::string address =
            help.topic ? Group(21, help.topic) : U8(help.page ? help.page : u"");
        ASSERT_EQ(address.rfind("help://", 0), 0u) << "template " << t.id << ": " << address;
        std::string relative = address.substr(7);
        const std::string page = Page(relative);
        EXPECT_NE(page.find("<h2 id=\"prozor-" + std::to_string(t.id) + "\">"), std::string::npos)
            << "template " << t.id << " on " << relative;
    }
}

TEST_F(HelpPages, EveryHelpAddressLeadsToAPageOnItsSubject) {
    uint16_t first = 0, last = 0;
    ASSERT_TRUE(StrGroupRange(21, &first, &last));
    int pages = 0;
    for (int item = 1; item <= last - first; ++item) {
        const std::string address = Group(21, item);
        if (address.rfind("help://", 0) != 0) continue;
        ++pages;
        auto title = kTopicTitles.find(item);
        ASSERT_NE(title, kTopicTitles.end()) << item;
        EXPECT_EQ(Title(Page(address.substr(7))), title->second) << item << ": " << address;
    }
    // The loop has shown that each address has a title in the table. As each item number is met
    // once, equal counts also show the reverse: no title in the table is left without an address.
    EXPECT_EQ(size_t(pages), kTopicTitles.size());
    // The help menu: each entry's page is titled as the entry reads.
    int entries = 0;
    // Group 22 holds pairs: for entry k the text is item 2k and the address item 2k + 1, so entry
    // 3 is items 6 and 7. An empty text or a single blank ends the list.
    for (int k = 0;; ++k) {
        const std::string text = Group(22, 2 * k);
        if (text.empty() || text == " ") break;
        const std::string address = Group(22, 2 * k + 1);
        // Separators and entries that lead somewhere other than a help page have no title to
        // compare.
        if (text == "-" || address.rfind("help://", 0) != 0) continue;
        ++entries;
        // The first character of the entry's text isn't part of the title and is cut off before
        // the comparison.
        EXPECT_EQ(Title(Page(address.substr(7))), text.substr(1)) << address;
    }
    EXPECT_GE(entries, 10);
}

TEST_F(HelpPages, EveryLinkAndAnchorResolves) {
    int links = 0;
    for (const fs::path& path : AllPages()) {
        const std::string page = ReadFile(path);
        for (size_t at = page.find("href=\""); at != std::string::npos;
             at = page.find("href=\"", at + 1)) {
            const size_t start = at + 6;
            const size_t end = page.find('"', start);
            ASSERT_NE(end, std::string::npos) << path;
            const std::string href = page.substr(start, end - start);
            std::string target = href;
            // Links to the web and mail addresses are left alone, so the test needs no network;
            // they don't count towards the total either.
            if (target.rfind("http", 0) == 0 || target.rfind("mailto:", 0) == 0) continue;
            ++links;
            std::string anchor;
            // Splits the link at the first "#": "menus.htm#top" gives the file "menus.htm" and the
            // anchor "top".
            if (const size_t hash = target.find('#'); hash != std::string::npos) {
                anchor = target.substr(hash + 1);
                target = target.substr(0, hash);
            }
            std::string decoded;
            for (size_t i = 0; i < target.size(); ++i) {
                // Blanks are the one escape decoded, as in "Reference%20Center/tools.htm". Adding
                // 2 here and 1 in the loop header steps over the three characters.
                if (target.compare(i, 3, "%20") == 0) {
                    decoded += ' ';
                    i += 2;
                } else {
                    decoded += target[i];
                }
            }
            // A link that is only an anchor points into the page it stands on. Others are relative
            // to the folder of that page, not to the root of the help folder.
            const fs::path file = decoded.empty() ? path : path.parent_path() / decoded;
            ASSERT_TRUE(fs::is_regular_file(file)) << path << " links to " << href;
            if (!anchor.empty()) {
                EXPECT_NE(ReadFile(file).find("id=\"" + anchor + "\""), std::string::npos)
                    << path << " links to " << href;
            }
        }
    }
    // Makes sure the search for links found something; with a changed way of writing them the loop
    // could pass without checking one.
    EXPECT_GT(links, 100);
}

// Checks the form of the bytes: a lead byte gives the length of the character, and each byte after
// it must start with the bits 10. For "č", bytes C4 8D, C4 shifted by 5 is 6, so two bytes, and 8D
// shifted by 6 is 2.
bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
        // A length of 0 means the byte can't start a character. The second condition catches a
        // character cut off by the end of the text and keeps the loop below inside the string.
        if (!n || i + size_t(n) > s.size()) return false;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) >> 6) != 2) return false;
        i += size_t(n);
    }
    return true;
}

TEST_F(HelpPages, PagesAreCroatianUtf8HtmlWithoutPlaceholders) {
    const std::vector<fs::path> pages = AllPages();
    EXPECT_GE(pages.size(), 60u);
    for (const fs::path& path : pages) {
        const std::string page = ReadFile(path);
        EXPECT_TRUE(ValidUtf8(page)) << path;
        // The start must match byte for byte, including the single line feed after the doctype.
        EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"hr\">", 0), 0u) << path;
        EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos) << path;
        EXPECT_FALSE(Title(page).empty()) << path;
        for (const char* placeholder :
             {"Ova stranica Pomoći opisuje temu", "{{", "}}", "TODO", "Lorem", "@page", "@row"})
            EXPECT_EQ(page.find(placeholder), std::string::npos) << placeholder << " in " << path;
        // A page says something: more than its heading and its links, a paragraph or a table
        // of its own text.
        std::string text;
        // Counting starts after the navigation, 6 characters past the start of "</nav>", so its
        // links don't count as the page's own text. A page without navigation is counted from its
        // beginning.
        const size_t body = page.find("</nav>");
        bool inTag = false;
        for (size_t i = body == std::string::npos ? 0 : body + 6; i < page.size(); ++i) {
            // The order of the three steps keeps both brackets out of the text: "<" sets the flag
            // before the character would be added, and ">" clears it only afterwards.
            if (page[i] == '<') inTag = true;
            if (!inTag) text += page[i];
            if (page[i] == '>') inTag = false;
        }
        EXPECT_GT(text.size() - Title(page).size(), 200u) << path;
    }
}

// Whether a text holds a word that starts with "sketch" (any case): the old word for "skica".
bool HasSketchWord(const std::string& text) {
    // Only ASCII letters are lowered, which is enough for the word sought and leaves the bytes of
    // Croatian letters as they are.
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Bytes with the top bit set count as letters, since they belong to multi-byte characters such
    // as "č". A match right after one is thus inside a word and not at its start.
    auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c & 0x80);
    };
    for (size_t at = lower.find("sketch"); at != std::string::npos;
         at = lower.find("sketch", at + 1))
        if (at == 0 || !letter(lower[at - 1])) return true;
    return false;
}

// The program's own texts (each line of a string, a dialog's caption and control texts) that keep
// the old word, as a page writes them. A page may quote them word for word; a single word alone
// is no quotation.
std::vector<std::string> QuotedSketchTexts() {
    std::vector<std::string> texts;
    auto add = [&](const char16_t* text, size_t length) {
        std::u16string line;
        // Runs one step past the end, so that the last line is finished like the others; the
        // length is tested before the character is read.
        for (size_t i = 0; i <= length; ++i) {
            if (i < length && text[i] != u'\n' && text[i] != u'\r' && text[i] != u'\t') {
                line += text[i];
                continue;
            }
            // The line gets the same treatment as a text on a page, without mnemonic marks and
            // with HTML escapes, since it is later searched in the page as it stands.
            const std::string shown = Html(Shown(line));
            if (HasSketchWord(shown) && shown.find(' ') != std::string::npos)
                texts.push_back(shown);
            line.clear();
        }
    };
    // Resource strings bring their length with them; captions and control texts end at a null
    // character and are measured.
    for (size_t i = 0; i < kResStringCount; ++i) add(kResStrings[i].text, kResStrings[i].length);
    for (size_t i = 0; i < kResDialogCount; ++i) {
        const DialogTemplate& t = kResDialogs[i];
        add(t.caption, std::char_traits<char16_t>::length(t.caption));
        for (int k = 0; k < t.controlCount; ++k)
            add(t.controls[k].text, std::char_traits<char16_t>::length(t.controls[k].text));
    }
    // The longer first, so a text is taken out whole before a shorter one inside it.
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return texts;
}

// A page without the program's texts it quotes: what the help says in its own words.
std::string OwnWords(std::string page, const std::vector<std::string>& quoted) {
    // Each quotation is replaced by a blank rather than by nothing, so the words on either side
    // don't join into one. The search goes on one character further, just past that blank.
    for (const std::string& q : quoted)
        for (size_t at = page.find(q); at != std::string::npos; at = page.find(q, at + 1))
            page.replace(at, q.size(), " ");
    return page;
}

TEST_F(HelpPages, NoPageSaysSketchButWhereItQuotesTheProgram) {
    const std::vector<std::string> quoted = QuotedSketchTexts();
    // The program's texts that keep the word are the ones its design quotes: the menu row, the
    // preference pages' check boxes.
    for (const char* text : {"Novi sketch", "Ovaj sketch", "Nove sketcheve"})
        EXPECT_NE(std::find(quoted.begin(), quoted.end(), text), quoted.end()) << text;
    // The helpers are tried on known texts before their answers about the pages are relied on:
    // upper case, an inflected form, a text without the word, the word inside another, and a
    // quotation next to the help's own words.
    EXPECT_TRUE(HasSketchWord("Nove Sketcheve"));
    EXPECT_TRUE(HasSketchWord("u sketchu."));
    EXPECT_FALSE(HasSketchWord("skica i skice"));
    EXPECT_FALSE(HasSketchWord("presketch"));
    EXPECT_EQ(OwnWords("<td>Ovaj sketch</td> u sketchu", quoted), "<td> </td> u sketchu");
    for (const fs::path& path : AllPages()) {
        const std::string own = OwnWords(ReadFile(path), quoted);
        EXPECT_FALSE(HasSketchWord(own)) << path;
    }
    // The written fragments, before the program's tables are merged in, likewise.
    for (const auto& e : fs::directory_iterator(dvtest::SourcePath("res/help"))) {
        // Only the fragments are read. Their lines that start with "#" are left out of the prose;
        // the others are joined again with the line breaks that getline took away.
        if (e.path().extension() != ".hlp") continue;
        std::string prose;
        std::istringstream in(ReadFile(e.path()));
        for (std::string line; std::getline(in, line);)
            if (line.empty() || line[0] != '#') prose += line + "\n";
        EXPECT_FALSE(HasSketchWord(OwnWords(prose, quoted))) << e.path();
    }
}

TEST_F(HelpPages, EveryPagePassesTheCroatianSpellingCheck) {
    // The word list without its comments, as hunspell's personal dictionary.
    const fs::path words =
        fs::path(dvtest::OutputDir()) / ("help_words_" + std::to_string(getpid()));
    {
        // The inner block closes the output, so the word list is complete on disk before hunspell
        // reads it. The process id in the file name keeps test processes that run at the same time
        // apart.
        std::ifstream in(dvtest::SourcePath("res/help/rijeci.txt"));
        ASSERT_TRUE(in) << "res/help/rijeci.txt";
        std::ofstream out(words);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') out << line << "\n";
    }
    // The program's own texts that keep the old word are left out: the list no longer takes it.
    const std::vector<std::string> quoted = QuotedSketchTexts();
    const fs::path own = fs::path(dvtest::OutputDir()) / ("help_page_" + std::to_string(getpid()));
    for (const fs::path& path : AllPages()) {
        // The stream is a temporary and closes at the end of the statement, so the page is fully
        // written before the command starts. The same file is overwritten for each page.
        std::ofstream(own, std::ios::binary) << OwnWords(ReadFile(path), quoted);
        const std::string command =
            "hunspell -d hr_HR -p \"" + words.string() + "\" -H -l < \"" + own.string() + "\" 2>&1";
        // hunspell runs once per page with the Croatian dictionary and the project's words, reads
        // the page as HTML and lists only the words it doesn't know. Its error output is merged
        // in, so a message about a missing dictionary shows up in the failure text.
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string unknown;
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, pipe)) unknown.append(buf, n);
        // The exit status is checked before the words, so a hunspell that is missing or can't
        // start is reported as that and not as a page with spelling errors. pclose must follow the
        // reading loop, which empties the pipe.
        const int status = pclose(pipe);
        ASSERT_EQ(status, 0) << "hunspell with hr_HR (buildtools/setup.sh installs it): "
                             << unknown;
        EXPECT_EQ(unknown, "") << path;
    }
    fs::remove(own);
    fs::remove(words);
}

}  // namespace
