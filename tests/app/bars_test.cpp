// The rules of the text format bar and the motion bar without windows: reading and showing sizes,
// the swallowed characters, the font list's entries and what choosing a font does, the style the
// bar mirrors, hiding, and the motion bar's refresh, speed-field flags, target captions, spin
// direction and command mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/barrules.h"
#include "draw/fonttable.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/sketch.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_recent_fonts.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/test_fonts.h"
#include "tools/menudirty.h"

namespace {

using fakefonts::recent;

// Checks the two bars as plain rules, with no window behind them. The format bar tests run on a
// table built from test fonts and a replaced recent list, and follow a size or font from typed
// text to the current style and back to what the bar shows. The motion bar tests hand a model a
// fake set of controls, refresh it entry by entry and read what the controls were told. Font
// numbers count from 1 while list rows and the recent list hold an index one lower, a difference
// many of the expected values rest on.
class FormatBarRules : public ::testing::Test {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        ASSERT_TRUE(plattest::BuildTestFontTable());
        // The tests read faces up to index 3, which is entry 4, so a smaller table would have them
        // read past its end.
        ASSERT_GE(FontTableCount(), 4);
        fakefonts::InstallRecentList(docs_.record());
    }
    void TearDown() override {
        // The table was built while the test fonts were installed, so it goes before they do.
        plattest::FreeTestFontTable();
        fonts_.reset();
    }
    // Takes the index used by rows and the recent list; the table is asked by font number, so
    // index 3 reads entry 4.
    static std::u16string face(int index) { return FontEntryAt(index + 1)->face; }

    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
    // SetUp installs the recent list into this guard's record, so the font rules reach the test's
    // own list.
    DocServicesGuard docs_{*DocServicesDefault()};
};

TEST_F(FormatBarRules, SizesReadAsTwentiethsOfAPoint) {
    // A good size is the number times 20, so 11 gives 220. Blank text gives -1 and text that is no
    // whole number gives -2, while "-5" comes back as 0 and is left to the range check. 1639 gives
    // 32780, which no longer fits a signed 16-bit value; 1638 gives 32760, which does.
    const struct {
        const char16_t* text;
        int32_t value;
    } cases[] = {
        {u"", -1},      {u" \t ", -1},   {u"12a", -2},     {u"1 2", -2},
        {u" 11 ", 220}, {u"0", 0},       {u"1639", 32780}, {u"1638", 32760},
        {u"-5", 0},     {u"\t9\t", 180}, {u".", -2},       {u"12.5", -2},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBarReadSize(c.text), c.value) << c.value;
}

TEST_F(FormatBarRules, RefusedSizesNameTheirMessage) {
    EXPECT_EQ(FormatBarSizeMessage(-2), kStrBadNumber);
    EXPECT_EQ(FormatBarSizeMessage(FormatBarReadSize(u"0")), kStrSizeRange);
    EXPECT_EQ(FormatBarSizeMessage(FormatBarReadSize(u"1639")), kStrSizeRange);
    // The lower limit is one point, 20 twentieths, so 19 is refused and 20 on the next line
    // passes.
    EXPECT_EQ(FormatBarSizeMessage(19), kStrSizeRange);
    EXPECT_EQ(FormatBarSizeMessage(20), 0u);
    EXPECT_EQ(FormatBarSizeMessage(FormatBarReadSize(u"1638")), 0u);
    EXPECT_EQ(FormatBarSizeMessage(-1), 0u) << "an empty box applies nothing and says nothing";
}

TEST_F(FormatBarRules, SizesShowWholePointsWithoutADecimalPoint) {
    EXPECT_EQ(FormatBarSizeText(230), u"11.5");
    EXPECT_EQ(FormatBarSizeText(240), u"12");
    // 225 twentieths are 11.25 points, yet the text is 11.5, the same as for 230: the box shows
    // halves and no finer fraction.
    EXPECT_EQ(FormatBarSizeText(225), u"11.5");
    EXPECT_EQ(FormatBarSizeText(220), u"11");
}

TEST_F(FormatBarRules, OnlyDigitsAndControlKeysReachTheSizeBox) {
    // Backspace, tab and return must pass, or the user could neither correct the number nor leave
    // the box with the keyboard.
    for (char16_t c : std::u16string(u"0123456789\b\t\r")) EXPECT_TRUE(FormatBarSizeCharAllowed(c));
    for (char16_t c : std::u16string(u".,a -+e"))
        EXPECT_FALSE(FormatBarSizeCharAllowed(c)) << int(c);
}

TEST_F(FormatBarRules, RecentFontsComeFirstWithASeparatorOnlyWhenThereAreAny) {
    std::vector<FontFaceRow> rows = FormatBarFontEntries();
    // One row fewer than the table has entries: the list starts at index 1, so index 0 gets no
    // row.
    ASSERT_EQ(rows.size(), size_t(FontTableCount() - 1));
    EXPECT_EQ(rows[0].index, 1);
    for (const FontFaceRow& r : rows) EXPECT_GE(r.index, 0) << "no separator without recents";

    recent = {1, 3};
    // Index 7 reads entry 8, so it joins only when the table has at least that many entries.
    if (FontTableCount() > 7) recent.push_back(7);
    rows = FormatBarFontEntries();
    const size_t n = recent.size();
    // Recent fonts are repeated in the full list, not moved out of it. With recents 1, 3 and 7 and
    // a table of 8 entries that makes 3 + 1 + 7 = 11 rows.
    ASSERT_EQ(rows.size(), n + 1 + size_t(FontTableCount() - 1));
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(rows[i].index, recent[i]);
        EXPECT_EQ(rows[i].face, face(recent[i]));
    }
    EXPECT_EQ(rows[n].index, -1);
    EXPECT_TRUE(rows[n].face.empty());
    EXPECT_EQ(rows[n + 1].index, 1);
}

TEST_F(FormatBarRules, ChoosingAFont) {
    // One recent font fixes the layout used below: row 0 is the recent font, row 1 the separator
    // and row 2 the start of the full list.
    recent = {2};
    const std::vector<FontFaceRow> rows = FormatBarFontEntries();
    const std::u16string last = face(1);
    const std::u16string exact = face(3);

    // An exact name: that entry's font (table index + 1).
    FormatBarFontChoice c = FormatBarChooseFont(rows, -1, exact, last);
    EXPECT_EQ(c.kind, FormatBarFontChoice::kApply);
    EXPECT_EQ(c.font, 4);
    EXPECT_EQ(rows[size_t(c.row)].face, exact);

    // A prefix: the first entry that begins with it.
    const std::u16string prefix = exact.substr(0, exact.size() - 1);
    c = FormatBarChooseFont(rows, -1, prefix, last);
    EXPECT_EQ(c.kind, FormatBarFontChoice::kApply);
    size_t first = 0;
    // Finds the expected row independently of the tested function. The separator is skipped by its
    // negative index, and the loop must end because the face the prefix was cut from is in the
    // list.
    while (rows[first].index < 0 || rows[first].face.compare(0, prefix.size(), prefix) != 0)
        ++first;
    EXPECT_EQ(c.row, int(first));

    // Empty, or the separator chosen: the last font again, nothing applied.
    c = FormatBarChooseFont(rows, -1, u"", last);
    EXPECT_EQ(c.kind, FormatBarFontChoice::kReselectLast);
    EXPECT_EQ(c.shown, last);
    EXPECT_EQ(rows[size_t(c.row)].face, last);
    // Row 1 is the separator, as the next line confirms; choosing it has to act like empty text
    // and not apply a font.
    c = FormatBarChooseFont(rows, 1, u"", last);
    ASSERT_EQ(rows[1].index, -1);
    EXPECT_EQ(c.kind, FormatBarFontChoice::kReselectLast);
    EXPECT_EQ(c.shown, last);

    // A name that matches nothing: font 1, the default face.
    c = FormatBarChooseFont(rows, -1, u"Nema takvog pisma", last);
    EXPECT_EQ(c.kind, FormatBarFontChoice::kApply);
    EXPECT_EQ(c.font, 1);
    // No row is selected, although a font is still applied; a caller must not use this row as an
    // index.
    EXPECT_EQ(c.row, -1);
}

TEST_F(FormatBarRules, AFontAppliedGoesToTheStyleAndTheRecentList) {
    ScopedSketch sketch;
    FormatBarApplyFont(4);
    MfsStyle style{};
    ASSERT_TRUE(TxtGetCurrentTextStyle(&style));
    EXPECT_EQ(style.font, 4);
    // Font number 4 is stored in the recent list as index 3, the form the rows use.
    EXPECT_EQ(recent, std::vector<int>{3});
    EXPECT_EQ(FormatBarFontEntries()[0].face, face(3)) << "the font moves to the top section";

    FormatBarApplySize(14 * 20);
    ASSERT_TRUE(TxtGetCurrentTextStyle(&style));
    // The bar passes 280 twentieths, but the style keeps whole points, so 14 is stored.
    EXPECT_EQ(style.size, 14);
    EXPECT_EQ(style.font, 4) << "a size change keeps the font";
}

TEST_F(FormatBarRules, TheMirrorFollowsTheStyle) {
    ScopedSketch sketch;
    // Font 0 shows an empty name. Font 1 shows the face at the default index instead of index 0,
    // and other numbers show the face one index lower, so 3 shows index 2.
    const struct {
        int font;
        std::u16string shown;
    } cases[] = {
        {0, u""},
        {1, face(FontDefaultIndex())},
        {3, face(2)},
    };
    for (const auto& c : cases) {
        MfsStyle style{};
        // The slot is loaded before it is stored so that only font and size change and its other
        // fields stay as they were.
        StyleSlotLoad(&style, 1);
        style.font = int16_t(c.font);
        style.size = 0;
        StyleSlotStore(1, &style);
        const FormatBarMirror m = FormatBarReadStyle();
        EXPECT_TRUE(m.styled);
        EXPECT_EQ(m.font, c.shown) << "font " << c.font;
        EXPECT_TRUE(m.size.empty()) << "a style without size empties the box";
    }
    MfsStyle style{};
    StyleSlotLoad(&style, 1);
    style.size = 12;
    StyleSlotStore(1, &style);
    const FormatBarMirror m = FormatBarReadStyle();
    EXPECT_EQ(m.size, u"12");
    // The remembered size is in twentieths, 12 * 20 = 240, while the style field and the text are
    // in points.
    EXPECT_EQ(m.lastSize, 240);
}

TEST_F(FormatBarRules, HidingMarksTheTextPaletteGroupAndResetsTheNotationCode) {
    // A non-zero start value, so that the reset to 0 can be seen.
    NotationBarShowCode = 4;
    FormatBarHidden();
    EXPECT_NE(MenuDirtyBits() & 0x8000u, 0u);
    EXPECT_EQ(NotationBarShowCode, 0);
    MenuFlushUpdates();
}

// ---- motion bar

class FakeMotionControls : public MotionBarControls {
  public:
    void SetButton(int command, bool enabled, bool pressed) override {
        // Calls are appended, not overwritten, so a test can also tell that a button was set
        // exactly once.
        buttons.push_back({command, enabled, pressed});
    }
    void SetSpinEnabled(bool enabled) override { spin = enabled; }
    void SetTargetEnabled(bool enabled) override { target = enabled; }
    void SetSpeedEnabled(bool enabled) override {
        speedEnabled = enabled;
        // The flag is sampled inside the call because the model lowers it again before Refresh
        // returns; checking afterwards would miss it.
        disablingSeen = model && model->speedDisabling;
    }
    void SetSpeedText(const std::u16string& t) override {
        text = t;
        // Sampled during the write for the same reason: the busy flag tells the model's own text
        // change from typing only while the write runs.
        busySeen = model && model->speedTextBusy;
        ++writes;
    }
    bool SpeedHasFocus() const override { return focused; }

    struct Button {
        int command;
        bool enabled, pressed;
    };
    std::vector<Button> buttons;
    // -1 means the control was never told anything, which stays distinct from being disabled (0)
    // or enabled (1).
    int spin = -1, target = -1, speedEnabled = -1;
    bool disablingSeen = false, busySeen = false, focused = false;
    std::u16string text;
    int writes = 0;
    // Set after construction, since the model needs the controls first; until then the null checks
    // above keep the samples false.
    MotionBarModel* model = nullptr;
};

TEST(MotionBarRules, RefreshMirrorsEachEntryInEachState) {
    for (int state = 0; state <= 2; ++state) {
        for (int entry = 0; entry < kMotionBarEntries; ++entry) {
            FakeMotionControls c;
            MotionBarModel m(&c);
            c.model = &m;
            int32_t states[kMotionBarEntries] = {};
            // Only the refreshed entry has a non-zero state: 0 is enabled, 1 enabled and pressed,
            // 2 disabled.
            states[entry] = state;
            m.Refresh(entry, states, u"1.5", 7);
            const bool enabled = state != 2;
            SCOPED_TRACE(testing::Message() << "entry " << entry << " state " << state);
            switch (entry) {
                case 0:
                case 1:
                case 2:
                case 7:
                    ASSERT_EQ(c.buttons.size(), 1u);
                    EXPECT_EQ(c.buttons[0].command, MotionBarEntryCommand(entry));
                    EXPECT_EQ(c.buttons[0].enabled, enabled);
                    EXPECT_EQ(c.buttons[0].pressed, state == 1);
                    break;
                // Entries 3 and 4 both drive the one spin control.
                case 3:
                case 4:
                    EXPECT_EQ(c.spin, int(enabled));
                    break;
                case 6:
                    EXPECT_EQ(c.target, int(enabled));
                    break;
                case 5:
                    EXPECT_EQ(c.speedEnabled, int(enabled));
                    // The disabling flag is up only when the field is being turned off, not on
                    // every call.
                    EXPECT_EQ(c.disablingSeen, !enabled);
                    EXPECT_EQ(c.text, enabled ? u"1.5" : u"");
                    EXPECT_TRUE(c.busySeen);
                    EXPECT_FALSE(m.speedTextBusy);
                    EXPECT_FALSE(m.speedDisabling);
                    break;
            }
            // Refreshing any other entry must leave the speed text alone, or it could overwrite
            // what the user is typing.
            if (entry != 5) {
                EXPECT_EQ(c.writes, 0);
            }
        }
    }
    EXPECT_EQ(MotionBarEntryCommand(0), 1189);
    EXPECT_EQ(MotionBarEntryCommand(1), 1190);
    EXPECT_EQ(MotionBarEntryCommand(2), 1191);
    EXPECT_EQ(MotionBarEntryCommand(7), 1192);
}

TEST(MotionBarRules, AUserEditIsKeptUntilTheSketchChanges) {
    FakeMotionControls c;
    MotionBarModel m(&c);
    const int32_t states[kMotionBarEntries] = {};
    m.Refresh(5, states, u"1", 10);
    EXPECT_EQ(c.text, u"1");
    // The edit is tied to change counter 10: a refresh with 10 keeps the typed text, and one with
    // 11 ends the edit.
    m.BeginEdit(10);
    c.text = u"2.5";  // typed
    m.Refresh(5, states, u"1", 10);
    EXPECT_EQ(c.text, u"2.5") << "the kernel's text waits while the counter holds";
    EXPECT_TRUE(m.speedEditing);
    m.Refresh(5, states, u"1", 11);
    EXPECT_EQ(c.text, u"1") << "after the sketch changed the kernel's text wins";
    EXPECT_FALSE(m.speedEditing);
    // The field with the focus is being edited.
    c.focused = true;
    // Entry 0 is refreshed, not the speed field, and the focus is still noticed.
    m.Refresh(0, states, u"1", 11);
    EXPECT_TRUE(m.speedEditing);
}

TEST(MotionBarRules, TargetCaptions) {
    // Seven pixels per character make the limit easy to follow: within 173, 24 characters (168)
    // fit and 25 (175) do not.
    auto width = [](const std::u16string& s) { return int(s.size()) * 7; };
    EXPECT_EQ(MotionTargetCaption(1, 0, 0, u"", 173, width), u"Cilj: svih kretanja");
    EXPECT_EQ(MotionTargetCaption(2, 3, kGenusPoint, u"", 173, width), u"Cilj: ništa");
    EXPECT_EQ(MotionTargetCaption(0, 1, kGenusPoint, u"Točka A", 173, width), u"Cilj: Točka A");
    // Without a name the genus supplies the word, and the second argument picks its form: 3 and 1
    // give different endings.
    EXPECT_EQ(MotionTargetCaption(0, 3, kGenusSegment, u"", 173, width), u"Cilj: dužina");
    EXPECT_EQ(MotionTargetCaption(0, 1, kGenusSegment, u"", 173, width), u"Cilj: dužine");
    const std::u16string wide = u"Točka na kružnici s vrlo dugim imenom";
    // The name alone is 37 characters, 259 wide, so the prefix is dropped but the name itself is
    // not shortened.
    EXPECT_EQ(MotionTargetCaption(0, 1, kGenusPoint, wide, 173, width), wide);
}

TEST(MotionBarRules, SpinDirection) {
    EXPECT_EQ(MotionSpinFaster(101, 100), 0) << "a larger position is slower";
    EXPECT_EQ(MotionSpinFaster(99, 100), 1);
    // At either end the position cannot move further, so equal values are decided by which end it
    // is: 200 is slower, 0 is faster.
    EXPECT_EQ(MotionSpinFaster(200, 200), 0) << "both at the top end is slower";
    EXPECT_EQ(MotionSpinFaster(0, 0), 1);
    // The two flags are packed into one number: the first adds 2, the second adds 1.
    EXPECT_EQ(MotionSpinArgument(1, 1), 3);
    EXPECT_EQ(MotionSpinArgument(0, 1), 1);
    EXPECT_EQ(MotionSpinArgument(1, 0), 2);
    EXPECT_EQ(MotionSpinArgument(0, 0), 0);
}

TEST(MotionBarRules, CommandMapping) {
    // Indexed by command minus 1189. The button commands 1189 to 1192 give back their entries 0,
    // 1, 2 and 7. Since 0 is a real type, shared by 1189, 1193 and 1194, commands outside the
    // range give -1.
    const int types[] = {0, 1, 2, 7, 0, 0, 5, 6, 3};
    for (int command = 1189; command <= 1197; ++command)
        EXPECT_EQ(MotionBarCommandType(command), types[command - 1189]) << command;
    EXPECT_EQ(MotionBarCommandType(1188), -1);
    EXPECT_EQ(MotionBarCommandType(1198), -1);
}

}  // namespace
