// The main frame's key pre-translation with fake lookups, the key translation over both
// keyboard layouts with the built-in menus' shortcuts, and the command-id table.
#include "app/keyroute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appcmd.h"
#include "app/doccmds.h"
#include "app/menubuild.h"
#include "tests/support/recording_menus.h"
#include "tools/menu.h"
#include "tools/menudesc.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// The fakes add a word here when called, so comparing the whole string checks which lookups were
// asked, how often and in what order.
std::string calls;
// These two switches are what hasEditor and canNudge answer. Those fakes add nothing to calls, so
// a test cannot tell from the string whether they were asked.
bool editor = false;
bool nudge = true;

// B is the only key with a shortcut here; for other keys the 0 means "none found" and the routing
// goes on.
int accel(uint32_t key) {
    calls += "accel ";
    return key == 'B' ? 32882 : 0;
}
int altKey(char32_t key) {
    calls += "alt ";
    return key == 'p' ? 36900 : 0;
}
int toKernel(uint32_t key) {
    calls += "kernel ";
    return key == 0x25 || key == 0x79 ? 1 : 0;  // Left arrow, F10
}
int hasEditor() {
    return editor ? 1 : 0;
}
void extend() {
    calls += "extend ";
}
int canNudge() {
    return nudge ? 1 : 0;
}
// The two numbers are written without a space between them, so cycle(1, 1) is logged as "cycle 11
// ".
void cycle(int direction, int flag) {
    calls += "cycle " + std::to_string(direction) + std::to_string(flag) + " ";
}
// The entries are matched by position, so their order must follow the struct. The eighth, which
// finds rows of the shortcut table, is null here; kBuiltIn below fills it.
const KeyLookups kLookups = {accel, altKey, toKernel, hasEditor, extend, canNudge, cycle, nullptr};

TEST(FrameKeyRouting, KeysGoWhereTheOrderSays) {
    struct Case {
        const char* what;
        // In order: the kind, the virtual key, the character, Ctrl, Alt, and whether an edit field
        // has the keyboard.
        KeyRecord key;
        KeyRoute route;
        int command;
        // The expected log, with a space after each word. An empty string means that the route was
        // chosen without asking any logging lookup. Ctrl+Z shows the difference: in the sketch it
        // is "accel kernel ", in a field it is empty. With Ctrl and Alt held together neither the
        // Ctrl nor the Alt lookup is asked, so Ctrl+Alt+B logs only "kernel ".
        const char* calls;
    } cases[] = {
        {"Ctrl+B",
         {KeyKind::KeyDown, 'B', 0, true, false, false},
         KeyRoute::Command,
         32882,
         "accel "},
        {"Ctrl+Alt+B",
         {KeyKind::KeyDown, 'B', 0, true, true, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"Ctrl alone",
         {KeyKind::KeyDown, kVkControl, 0, true, false, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"Ctrl+B in an edit field",
         {KeyKind::KeyDown, 'B', 0, true, false, true},
         KeyRoute::Command,
         32882,
         "accel "},
        // A field's own editing keys stay with the field, whatever the shortcuts say.
        {"Ctrl+A in an edit field",
         {KeyKind::KeyDown, 'A', 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+C in an edit field",
         {KeyKind::KeyDown, 'C', 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+V in an edit field",
         {KeyKind::KeyDown, 'V', 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+X in an edit field",
         {KeyKind::KeyDown, 'X', 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Z in an edit field",
         {KeyKind::KeyDown, 'Z', 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Y in an edit field",
         {KeyKind::KeyDown, 'Y', 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Backspace in an edit field",
         {KeyKind::KeyDown, kVkBack, 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Delete in an edit field",
         {KeyKind::KeyDown, kVkDelete, 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Left in an edit field",
         {KeyKind::KeyDown, kVkLeft, 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Right in an edit field",
         {KeyKind::KeyDown, kVkRight, 0, true, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Alt+Z in an edit field",
         {KeyKind::KeyDown, 'Z', 0, true, true, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Ctrl+Z in the sketch",
         {KeyKind::KeyDown, 'Z', 0, true, false, false},
         KeyRoute::Framework,
         0,
         "accel kernel "},
        {"Alt+p", {KeyKind::SysChar, 0, 'p', false, true, false}, KeyRoute::Command, 36900, "alt "},
        {"Ctrl+Alt+p", {KeyKind::SysChar, 0, 'p', true, true, false}, KeyRoute::Framework, 0, ""},
        {"Alt+q", {KeyKind::SysChar, 0, 'q', false, true, false}, KeyRoute::Framework, 0, "alt "},
        {"F10",
         {KeyKind::SysKeyDown, 0x79, 0, false, false, false},
         KeyRoute::Consumed,
         0,
         "kernel "},
        {"Alt+F4",
         {KeyKind::SysKeyDown, 0x73, 0, false, true, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"Backspace in an edit field",
         {KeyKind::KeyDown, kVkBack, 0, false, false, true},
         KeyRoute::EditControl,
         0,
         ""},
        {"Delete in an edit field",
         {KeyKind::KeyDown, kVkDelete, 0, false, false, true},
         KeyRoute::EditControl,
         0,
         ""},
        {"Left in an edit field",
         {KeyKind::KeyDown, 0x25, 0, false, false, true},
         KeyRoute::Framework,
         0,
         ""},
        {"Left in the sketch",
         {KeyKind::KeyDown, 0x25, 0, false, false, false},
         KeyRoute::Consumed,
         0,
         "kernel "},
        {"Delete in the sketch",
         {KeyKind::KeyDown, kVkDelete, 0, false, false, false},
         KeyRoute::Framework,
         0,
         "kernel "},
        {"something else", {KeyKind::Other, 0, 0, false, false, false}, KeyRoute::Framework, 0, ""},
    };
    for (const Case& c : cases) {
        // The fakes only append, so without this a case would also see the words of the cases
        // before it.
        calls.clear();
        const KeyOutcome out = FrameRouteKey(c.key, kLookups);
        EXPECT_EQ(out.route, c.route) << c.what;
        EXPECT_EQ(out.command, c.command) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
    // Without lookups nothing is found and nothing crashes.
    EXPECT_EQ(FrameRouteKey({KeyKind::KeyDown, 'B', 0, true, false, false}, KeyLookups{}).route,
              KeyRoute::Framework);
}

// The keyboard's application keys run their rows before any other step; in a field (or a
// dropped list) those whose meaning is an edit are the field's, the others still run.
TEST(FrameKeyRouting, AFieldKeepsTheKeyboardsEditKeysAndTheOtherApplicationKeysRun) {
    // A copy of the fakes with the real application key table added, so any step beyond that table
    // would still show in calls.
    KeyLookups lookups = kLookups;
    lookups.appKeyRow = AppCommandToRow;
    struct Case {
        const char* name;
        // These are X keysyms, as FrameRoutePress takes the key before it is translated to a
        // virtual key.
        uint32_t keysym;
        int row;
        bool edits;
    } cases[] = {
        {"Help", 0xff6a, kAppHelpRow, false}, {"XF86New", 0x1008ff68, 23, false},
        {"XF86Open", 0x1008ff6b, 16, false},  {"XF86Close", 0x1008ff56, 100, false},
        {"XF86Save", 0x1008ff77, 18, false},  {"Undo", 0xff65, 24, true},
        {"Redo", 0xff66, 25, true},           {"XF86Copy", 0x1008ff57, 111, true},
        {"XF86Cut", 0x1008ff58, 110, true},   {"XF86Paste", 0x1008ff6d, 112, true},
    };
    for (const Case& c : cases) {
        for (bool field : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (field ? " in a field" : ""));
            calls.clear();
            const KeyOutcome out =
                FrameRoutePress({c.keysym, false, false, false, 0}, field, lookups);
            if (field && c.edits) {
                EXPECT_EQ(out.route, KeyRoute::Framework);
            } else {
                // On this route the command is a menu row and not a command id: the New key gives
                // row 23.
                EXPECT_EQ(out.route, KeyRoute::AppRow);
                EXPECT_EQ(out.command, c.row);
            }
            // This holds on both branches: a key that runs its row and an edit key left to the
            // field are both settled before the other lookups.
            EXPECT_EQ(calls, "") << "no other step was asked";
        }
    }
    // The other keys take their usual road.
    calls.clear();
    // 0xff51 is the Left arrow. It has no application row, becomes virtual key 0x25, and the fake
    // kernel takes it.
    EXPECT_EQ(FrameRoutePress({0xff51, false, false, false, 0}, false, lookups).route,
              KeyRoute::Consumed);
    EXPECT_EQ(calls, "kernel ");
}

// An open editor extends the caret; without one the tool is cycled, but only if nudging is
// allowed. In all three cases the click is consumed and the track point is reset, even when
// nothing else happens.
TEST(FrameKeyRouting, TheMiddleButtonCyclesTheToolOrExtendsTheCaret) {
    struct Case {
        bool editor, nudge;
        const char* calls;
    } cases[] = {{true, true, "extend "}, {false, true, "cycle 11 "}, {false, false, ""}};
    for (const Case& c : cases) {
        calls.clear();
        editor = c.editor;
        nudge = c.nudge;
        // Any values other than the reset one will do; they make sure that the click itself does
        // the reset.
        ToolTrack.point[0] = 5;
        ToolTrack.point[1] = 6;
        const KeyOutcome out =
            FrameRouteKey({KeyKind::MiddleDown, 0, 0, false, false, false}, kLookups);
        EXPECT_EQ(out.route, KeyRoute::Consumed);
        EXPECT_EQ(calls, c.calls);
        // 32769 does not fit a signed 16-bit number, which would hold it as -32767. The cast makes
        // the comparison hold either way.
        EXPECT_EQ(uint16_t(ToolTrack.point[0]), 32769);
        EXPECT_EQ(uint16_t(ToolTrack.point[1]), 32769);
    }
    // Other tests use the same fakes and expect the starting values.
    editor = false;
    nudge = true;
}

// Walks through each id of each range in both directions. The mapping must stay below the
// toolkit's limit and lead back to the same id, or a menu event would run another command.
TEST(FrameKeyRouting, CommandIdsRoundTripBelowTheToolkitLimit) {
    for (int r = 0; r < kCommandIdRangeCount; ++r) {
        const CommandIdRange& range = kCommandIdRanges[r];
        // Ids from 57000 up must land in the toolkit's stock block and the lower ones outside it;
        // the comparison below checks both directions at once.
        const bool framework = range.first >= 57000;
        for (int id = range.first; id <= range.last; ++id) {
            const int t = CommandIdToToolkit(id);
            // ASSERT stops at the first bad id, where EXPECT would report each id of a wrong
            // range.
            ASSERT_LT(t, kToolkitIdLimit) << id;
            ASSERT_EQ(CommandIdFromToolkit(t), id) << id;
            const bool stock = t >= kToolkitStockFirst && t <= kToolkitStockLast;
            ASSERT_EQ(stock, framework) << id;
        }
    }
    // Toolkit ids of no row stay themselves; ranges do not overlap on either side.
    EXPECT_EQ(CommandIdToToolkit(3201), 3201);
    // The toolkit id 100 belongs to no range and comes back unchanged.
    EXPECT_EQ(CommandIdFromToolkit(100), 100);
    for (int a = 0; a < kCommandIdRangeCount; ++a) {
        // Starting at a + 1 compares each pair once and no range with itself.
        for (int b = a + 1; b < kCommandIdRangeCount; ++b) {
            const CommandIdRange& x = kCommandIdRanges[a];
            const CommandIdRange& y = kCommandIdRanges[b];
            // Both ends belong to the range, so two ranges that share a single id already overlap
            // and the comparison has to be strict.
            EXPECT_TRUE(x.last < y.first || y.last < x.first);
            // The last toolkit id of a range, as the offset within the range is kept: ids 100 to
            // 109 mapped from 5000 would end at 5009. Ranges apart on the command side could still
            // collide here.
            const int xl = x.toolkitFirst + x.last - x.first,
                      yl = y.toolkitFirst + y.last - y.first;
            EXPECT_TRUE(xl < y.toolkitFirst || yl < x.toolkitFirst);
        }
    }
}

// ---- the key translation

// Typing in the US and the Croatian layout: the printable characters that need Shift, and those
// that need AltGr (which the toolkit reports as neither Ctrl nor Alt); the others are typed alone.
struct Layout {
    const char* name;
    // With 32-bit characters Č or € is one element, so find can look up a single typed character.
    std::u32string shifted, altGr;
};
const Layout kLayouts[] = {
    {"US", U"!\"#$%&()*+:<>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_{|}~", U""},
    {"Croatian", U"!\"#$%&()*/:;=?ABCDEFGHIJKLMNOPQRSTUVWXYZ_~ČĆŽŠĐ", U"<>@[\\]^{|}€"},
};
// Every character typed in a layout, with the keysym the layout gives it.
struct Typed {
    char32_t character;
    uint32_t keysym;
    bool shift;
};
// Lists the printable ASCII characters for both layouts and adds the Croatian letters and the euro
// sign for the second. The choice goes by the layout's name, so renaming the layout would drop
// those letters from the tests.
std::vector<Typed> typedIn(const Layout& layout) {
    std::vector<Typed> out;
    auto add = [&](char32_t c, uint32_t keysym) {
        out.push_back({c, keysym, layout.shifted.find(c) != std::u32string::npos});
    };
    // For printable ASCII the X keysym equals the character code, so one number serves as both.
    for (char32_t c = 32; c < 127; ++c) add(c, uint32_t(c));
    if (std::string(layout.name) == "Croatian") {
        // Outside ASCII the two can differ: č is U+010D but its keysym is 0x1e8, so both have to
        // be written out.
        const struct {
            char32_t c;
            uint32_t keysym;
        } letters[] = {{U'č', 0x1e8}, {U'ć', 0x1e6}, {U'ž', 0x1be}, {U'š', 0x1b9},
                       {U'đ', 0x1f0}, {U'Č', 0x1c8}, {U'Ć', 0x1c6}, {U'Ž', 0x1ae},
                       {U'Š', 0x1a9}, {U'Đ', 0x1d0}, {U'€', 0x20ac}};
        for (const auto& l : letters) add(l.c, l.keysym);
    }
    return out;
}

// The lookups of the main frame over the built-in menus: the kernel's key translation as
// KeyToKernelCode gives it, the finds and the table; each records what it found.
std::vector<std::string> found;
// Passes on whether the kernel knows the key, as 1 or 0; the code itself goes only into found.
// Both modifier flags are false, so only the plain meaning of the key is asked for.
int kernelKey(uint32_t vk) {
    const int code = KeyToKernelCode(vk, false, false);
    if (code) found.push_back("kernel key " + std::to_string(code));
    return code ? 1 : 0;
}
int ctrlLetter(uint32_t vk) {
    int command = 0;
    if (!MenuBarAccelFind(char16_t(vk), false, &command)) return 0;
    found.push_back("Ctrl letter " + std::to_string(command));
    return command;
}
int altShortcut(char32_t character) {
    int command = 0;
    // Characters above 0xFFFF are turned away before the cast to 16 bits, which would cut U+10041
    // down to 0x0041 and so find the shortcut of 'A'.
    if (character > 0xFFFF || !MenuBarAltKeyFind(char16_t(character), &command)) return 0;
    found.push_back("Alt key " + std::to_string(command));
    return command;
}
// The table gets the virtual key, the character and the modifiers together, since a shortcut may
// be given by its key or by its character.
int tableRow(uint32_t vk, char32_t character, bool ctrl, bool shift, bool alt) {
    const int command = MenuBarAccelTableFind(vk, character, ctrl, shift, alt);
    if (command) found.push_back("table " + std::to_string(command));
    return command;
}
// The lookups for the editor, the caret and the tool cycling are null; the tests over the real
// menus send key presses only and no middle clicks.
const KeyLookups kBuiltIn = {ctrlLetter, altShortcut, kernelKey, nullptr,
                             nullptr,    nullptr,     nullptr,   tableRow};

class KeyTranslationMenus : public testing::Test {
  protected:
    // Items and pending updates left by earlier tests are cleared before the recording backend
    // goes in, and the menus are built after it, so that it receives the build.
    void SetUp() override {
        MenuItemsFreeAll();
        MenuSetShiftState(0);
        MenuFlushUpdates();
        previous_ = MenuBarInstallBackend(&menus_);
        int size = 0;
        const uint8_t* bytes = MenuBuiltinDescription(&size);
        // Has to succeed: with no menus the lookups would find nothing, and the test that typed
        // characters run no command would pass without testing anything.
        ASSERT_EQ(MenuBarBuild(bytes, size), kMenuBuilt);
    }
    // The menus are freed while the recording backend is still installed, and the earlier backend
    // is put back afterwards. That must happen here, as menus_ goes away with the fixture and its
    // pointer must not stay installed.
    void TearDown() override {
        MenuBarFree();
        MenuItemsFreeAll();
        MenuSetShiftState(0);
        MenuFlushUpdates();
        MenuBarInstallBackend(previous_);
        found.clear();
    }
    RecordingMenus menus_;
    MenuBackend* previous_ = nullptr;
};
using KeyTranslation = KeyTranslationMenus;

// The virtual key and the character are separate answers. Keypad 7 has a character but no virtual
// key, so it can only be typed; Delete has a virtual key, and the 127 that the toolkit reports for
// it is dropped. Both 'a' and 'Z' give capital virtual keys but keep the character as typed.
TEST_F(KeyTranslation, OnlyNamedKeysLettersAndDigitsHaveVirtualKeys) {
    struct Case {
        const char* what;
        uint32_t keysym;
        char32_t character;  // as the toolkit gives it
        uint32_t vk;
        char32_t typed;
    } cases[] = {
        {"Backspace", 0xff08, 8, kVkBack, 0},
        {"Tab", 0xff09, 9, kVkTab, 0},
        {"Shift+Tab", 0xfe20, 0, kVkTab, 0},
        {"Return", 0xff0d, 13, kVkReturn, 0},
        {"keypad Enter", 0xff8d, 13, kVkReturn, 0},
        {"Escape", 0xff1b, 27, kVkEscape, 0},
        {"Delete", 0xffff, 127, kVkDelete, 0},
        {"keypad Delete", 0xff9f, 127, kVkDelete, 0},
        {"Home", 0xff50, 0, kVkHome, 0},
        {"keypad Home", 0xff95, 0, kVkHome, 0},
        {"End", 0xff57, 0, kVkEnd, 0},
        {"keypad End", 0xff9c, 0, kVkEnd, 0},
        {"Page Up", 0xff55, 0, kVkPageUp, 0},
        {"keypad Page Down", 0xff9b, 0, kVkPageDown, 0},
        {"Left", 0xff51, 0, kVkLeft, 0},
        {"keypad Up", 0xff97, 0, kVkUp, 0},
        {"Right", 0xff53, 0, kVkRight, 0},
        {"keypad Down", 0xff99, 0, kVkDown, 0},
        {"left Ctrl", 0xffe3, 0, kVkControl, 0},
        {"right Ctrl", 0xffe4, 0, kVkControl, 0},
        {"F1", 0xffbe, 0, kVkF1, 0},
        {"F10", 0xffc7, 0, kVkF10, 0},
        {"F12", 0xffc9, 0, 0x7B, 0},
        {"a", 'a', 'a', 'A', 'a'},
        {"Z", 'Z', 'Z', 'Z', 'Z'},
        {"7", '7', '7', '7', '7'},
        {"keypad 7 (Num Lock on)", 0xffb7, '7', 0, '7'},
        {"keypad +", 0xffab, '+', 0, '+'},
        {"keypad decimal point", 0xffae, '.', 0, '.'},
        {"Shift", 0xffe1, 0, 0, 0},
        {"Alt", 0xffe9, 0, 0, 0},
        {"AltGr", 0xfe03, 0, 0, 0},
        {"space", ' ', ' ', 0, ' '},
        {"c with caron", 0x1e8, u'č', 0, u'č'},
        {"D with stroke", 0x1d0, u'Đ', 0, u'Đ'},
        {"euro", 0x20ac, u'€', 0, u'€'},
    };
    for (const Case& c : cases) {
        const KeyMeaning m = KeyTranslate({c.keysym, false, false, false, c.character});
        EXPECT_EQ(m.vk, c.vk) << c.what;
        EXPECT_EQ(m.character, c.typed) << c.what;
    }
    // Every punctuation key's own code stays a character: "." is no Delete, "(" no Down.
    for (char32_t ch = 33; ch < 127; ++ch) {
        // In the Windows numbering of virtual keys 46 is Delete and 40 is Down, and these are also
        // the codes of '.' and '('. Only letters and digits may therefore take their own code as
        // virtual key.
        const bool named =
            (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        const KeyMeaning m = KeyTranslate({uint32_t(ch), false, false, false, ch});
        EXPECT_EQ(m.vk != 0, named) << char(ch);
        EXPECT_EQ(m.character, ch) << char(ch);
    }
}

// Presses each character of both layouts, in the sketch and in an edit field. All must go to the
// framework with no lookup finding anything, otherwise typing would run a command.
TEST_F(KeyTranslation, NoTypedCharacterRunsAKeyCommand) {
    for (const Layout& layout : kLayouts) {
        for (const Typed& t : typedIn(layout)) {
            for (bool edit : {false, true}) {
                found.clear();
                // Ctrl and Alt are false even for characters that need AltGr, because that is how
                // the toolkit reports them.
                const KeyPress press{t.keysym, t.shift, false, false, t.character};
                const KeyOutcome out = FrameRoutePress(press, edit, kBuiltIn);
                const std::string what = std::string(layout.name) + " U+" +
                                         std::to_string(uint32_t(t.character)) +
                                         (edit ? " in an edit" : " in the sketch");
                EXPECT_EQ(out.route, KeyRoute::Framework) << what;
                // The message is only put together when the check fails, and then found has an
                // element. Calling front() on the empty list of a passing case would be undefined.
                EXPECT_TRUE(found.empty()) << what << ": " << found.front();
                EXPECT_EQ(KeyTranslate(press).character, t.character) << what;
            }
        }
    }
}

TEST_F(KeyTranslation, ShortcutCharactersStillFindTheirCommands) {
    // The kernel's Alt keys of the built-in menus.
    std::vector<std::pair<char32_t, int>> altKeys;
    // Taken from the built menus and not written out here, so a new Alt key among these characters
    // is tested too.
    for (const MenuAccelRecord& a : MenuBarAccelRecords()) {
        if (a.alt && std::u16string_view(u"+-/=?[]`").find(a.key) != std::u16string_view::npos)
            altKeys.push_back({a.key, a.command});
    }
    // Without this an empty list would leave the menus' own Alt keys untested and the test would
    // still pass.
    ASSERT_FALSE(altKeys.empty());
    for (const Layout& layout : kLayouts) {
        // The same character may need Shift in one layout only: '/' is typed alone in the US
        // layout and with Shift in the Croatian one. Both presses have to find the same command,
        // so Shift must not count against a match by character.
        auto shifted = [&](char32_t c) { return layout.shifted.find(c) != std::u32string::npos; };
        struct Case {
            char32_t character;
            bool ctrl, alt;
            int command;
        };
        // '>' and '.' share one command, as do '<' and ','. They are pairs on one key in the US
        // layout but not in the Croatian one, so each character is tried by itself.
        std::vector<Case> cases = {
            {'>', false, true, 32892},
            {'.', false, true, 32892},
            {'<', false, true, 32893},
            {',', false, true, 32893},
            {'\\', true, false, kCmdStopAllMotions},
        };
        for (const auto& [c, command] : altKeys) cases.push_back({c, false, true, command});
        for (const Case& c : cases) {
            found.clear();
            const KeyPress press{uint32_t(c.character), shifted(c.character), c.ctrl, c.alt,
                                 c.character};
            const KeyOutcome out = FrameRoutePress(press, false, kBuiltIn);
            const std::string what = std::string(layout.name) + " " + char(c.character);
            EXPECT_EQ(out.route, KeyRoute::Command) << what;
            EXPECT_EQ(out.command, c.command) << what;
        }
    }
    // The named keys keep their kernel codes and the edit fields keep Backspace and Delete.
    EXPECT_EQ(FrameRoutePress({0xff51, false, false, false, 0}, false, kBuiltIn).route,
              KeyRoute::Consumed);
    const KeyOutcome del = FrameRoutePress({0xffff, false, false, false, 127}, true, kBuiltIn);
    EXPECT_EQ(del.route, KeyRoute::EditControl);
    // The outcome also carries the virtual key, which tells Delete from Backspace on this shared
    // route.
    EXPECT_EQ(del.vk, kVkDelete);
    // Alt+Right reaches the kernel as code 14; an apostrophe with Alt (the key code of Right
    // once) does not.
    EXPECT_EQ(KeyToKernelCode(KeyTranslate({0xff53, false, false, true, 0}).vk, true, false), 14);
    EXPECT_EQ(KeyTranslate({'\'', false, false, true, '\''}).vk, 0u);
}

// A field driven as the shell drives it: each key is shown to the undo, then changes the text as
// the toolkit's field would; "^Z" asks for the undo and puts back what it gives.
struct FieldScript {
    FieldUndo undo;
    FieldText field;
    // Takes the whole text as it stands after the key and puts the caret at its end. The typing
    // flag is true for a typed character; the default stands for other changes, such as a paste.
    void Key(const std::u16string& after, bool typing = false) {
        // Must come before the text is changed, since the undo can only give back a state it was
        // shown. The script's own address serves as the identity of the field.
        undo.BeforeKey(this, field, typing);
        field.text = after;
        field.from = field.to = long(after.size());
    }
    bool Undo() {
        // The result goes into a separate object, so a refused undo leaves the field as it was.
        FieldText back;
        if (!undo.Undo(this, field, &back)) return false;
        field = back;
        return true;
    }
};

TEST(FieldUndo, TakesTheLastChangeBackAndAgainRedoesIt) {
    FieldScript f;
    f.field.text = u"Arial";
    EXPECT_FALSE(f.Undo()) << "nothing changed yet";
    // Select all (no change), cut, then undo: the cut text is back, selected as it was.
    f.undo.BeforeKey(&f, f.field, false);
    f.field.from = 0;
    f.field.to = 5;
    // This call sees "Arial" with 0 to 5 selected, just before the cut. It is the state the undo
    // has to give back, selection included, and not the earlier one without a selection.
    f.undo.BeforeKey(&f, f.field, false);
    f.field.text.clear();
    f.field.from = f.field.to = 0;
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.field.text, u"Arial");
    EXPECT_EQ(f.field.from, 0);
    EXPECT_EQ(f.field.to, 5);
    // A second undo takes the undo back.
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.field.text, u"");
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.field.text, u"Arial");
}

TEST(FieldUndo, TypingIsOneChangeAndAPasteAnother) {
    FieldScript f;
    f.Key(u"1", true);
    f.Key(u"12", true);
    // A change that is not typing ends the run before it, and the typing after it starts a new
    // one. One undo from "12abcde" therefore goes back to "12abc" and takes away both d and e.
    f.Key(u"12abc");  // a paste
    f.Key(u"12abcd", true);
    f.Key(u"12abcde", true);
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.field.text, u"12abc") << "the typing after the paste";
    FieldScript g;
    g.Key(u"x", true);
    g.Key(u"xy", true);
    ASSERT_TRUE(g.Undo());
    EXPECT_EQ(g.field.text, u"") << "all the typing";
    // Keys that change nothing (moves, a copy) keep the last change to undo.
    FieldScript h;
    // The first key changes the empty text to "ab". The next two show the undo the same "ab"
    // again, which must not replace the kept empty text.
    h.Key(u"ab");
    h.Key(u"ab");
    h.Key(u"ab");
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(h.field.text, u"");
}

TEST(FieldUndo, AnotherFieldStartsAfresh) {
    FieldScript f;
    f.Key(u"abc");
    // Only the address of this variable matters; it stands for a second field.
    int other = 0;
    // Showing the undo a key of another field drops what it kept for the first one, so text of one
    // field cannot be put into another.
    f.undo.BeforeKey(&other, FieldText{u"z"}, true);
    EXPECT_FALSE(f.Undo()) << "the undo went with the focus";
    FieldText back;
    // The second field now holds "zz", which differs from the "z" seen before its key, so there is
    // a change to take back.
    ASSERT_TRUE(f.undo.Undo(&other, FieldText{u"zz"}, &back)) << "the other field's own change";
    EXPECT_EQ(back.text, u"z");
    // A null identity matches no field, so there is nothing to undo.
    EXPECT_FALSE(f.undo.Undo(nullptr, FieldText{}, &back));
}

}  // namespace
