// The document's menu commands without the toolkit: the text-style table with its toggles, sizes,
// steps and check marks; the commands applied only with a current style; the font commands with
// the recent-fonts record; stopping the motions of every open document.
#include "app/doccmds.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/shellsvc.h"
#include "draw/fonttable.h"
#include "geometry/objclass.h"
#include "kernel/sketch.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_recent_fonts.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/test_fonts.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"

namespace {

// For the three attributes 1 is off and 2 is on; 0 is neither. The font and the other members stay
// zero, as the struct is cleared first.
MfsStyle styleOf(int bold, int italic, int underline, int size) {
    MfsStyle s{};
    s.bold = int16_t(bold);
    s.italic = int16_t(italic);
    s.underline = int16_t(underline);
    s.size = int16_t(size);
    return s;
}

TEST(DocCommandsShell, TextStyleCommandsMakeTheirChanges) {
    // The columns after the current style are the expected change, not the resulting style. A 0
    // there leaves that property alone, so 32886 changes only the size, to 9.
    const struct {
        int command;
        MfsStyle current;
        int bold, italic, underline, size, step;
    } cases[] = {
        {32881, styleOf(2, 2, 2, 12), 1, 1, 1, 0, 0},
        {32882, styleOf(0, 1, 1, 12), 2, 0, 0, 0, 0},   // bold 0 -> 2
        {32882, styleOf(-3, 1, 1, 12), 2, 0, 0, 0, 0},  // at or below 0 -> 2
        {32882, styleOf(2, 1, 1, 12), 1, 0, 0, 0, 0},   // 2 -> 1
        {32882, styleOf(1, 1, 1, 12), 2, 0, 0, 0, 0},   // 1 -> 2
        {32883, styleOf(1, 1, 2, 12), 0, 0, 1, 0, 0},
        {32884, styleOf(1, 0, 1, 12), 0, 2, 0, 0, 0},
        {32885, styleOf(1, 1, 1, 12), 0, 0, 0, 0, 0},  // no row: an empty change
        {32886, styleOf(1, 1, 1, 12), 0, 0, 0, 9, 0},
        {32887, styleOf(1, 1, 1, 12), 0, 0, 0, 10, 0},
        {32888, styleOf(1, 1, 1, 9), 0, 0, 0, 12, 0},
        {32889, styleOf(1, 1, 1, 12), 0, 0, 0, 14, 0},
        {32890, styleOf(1, 1, 1, 12), 0, 0, 0, 18, 0},
        {32891, styleOf(1, 1, 1, 12), 0, 0, 0, 24, 0},
        {32892, styleOf(1, 1, 1, 12), 0, 0, 0, 0, 1},
        {32893, styleOf(1, 1, 1, 12), 0, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        // Filled with values no row expects, so a field the function forgets to write shows up as
        // a 9, or the step as a 7.
        MfsStyle change = styleOf(9, 9, 9, 9);
        int step = 7;
        // This holds for 32885 too: the command is accepted, but its change is empty.
        ASSERT_TRUE(DocTextStyleChange(c.command, c.current, &change, &step)) << c.command;
        EXPECT_EQ(change.bold, c.bold) << c.command;
        EXPECT_EQ(change.italic, c.italic) << c.command;
        EXPECT_EQ(change.underline, c.underline) << c.command;
        EXPECT_EQ(change.size, c.size) << c.command;
        EXPECT_EQ(change.font, 0) << c.command;
        EXPECT_EQ(step, c.step) << c.command;
    }
    MfsStyle change{};
    int step = 0;
    // The numbers just outside the range 32881 to 32893 are refused.
    EXPECT_FALSE(DocTextStyleChange(32880, styleOf(1, 1, 1, 12), &change, &step));
    EXPECT_FALSE(DocTextStyleChange(32894, styleOf(1, 1, 1, 12), &change, &step));
}

TEST(DocCommandsShell, CheckMarksFollowTheCurrentStyle) {
    const MfsStyle plain = styleOf(1, 1, 1, 14);
    const MfsStyle bold = styleOf(2, 1, 2, 24);
    // Checked only when bold, italic and underline are all 1.
    EXPECT_TRUE(DocTextStyleChecked(32881, plain));
    EXPECT_FALSE(DocTextStyleChecked(32881, bold));
    EXPECT_FALSE(DocTextStyleChecked(32881, styleOf(0, 1, 1, 12))) << "0 is not off";
    EXPECT_TRUE(DocTextStyleChecked(32882, bold));
    EXPECT_FALSE(DocTextStyleChecked(32882, plain));
    EXPECT_TRUE(DocTextStyleChecked(32883, bold));
    EXPECT_FALSE(DocTextStyleChecked(32884, bold));
    // 32889 is the size 14, which this style has; 32888 below is 12.
    EXPECT_TRUE(DocTextStyleChecked(32889, plain));
    EXPECT_FALSE(DocTextStyleChecked(32888, plain));
    EXPECT_TRUE(DocTextStyleChecked(32891, bold));
    // The two step commands carry no mark, as they name a change and not a state.
    EXPECT_FALSE(DocTextStyleChecked(32892, bold));
    EXPECT_FALSE(DocTextStyleChecked(32893, bold));
}

// The current text style is the default text style until the text editor styles selections: the
// commands change it, and the fixture puts it back.
class DocCommandsStyle : public fakefonts::RecentFontsTest {
  protected:
    // Slot 1 holds the default text style that the commands change. It is saved after the base
    // class has set up and restored before the base class tears down.
    void SetUp() override {
        RecentFontsTest::SetUp();
        StyleSlotLoad(&saved_, 1);
    }
    void TearDown() override {
        StyleSlotStore(1, &saved_);
        RecentFontsTest::TearDown();
    }
    // The check does not stop the test; if the call fails, the caller gets a style of zeros.
    static MfsStyle current() {
        MfsStyle s{};
        EXPECT_TRUE(TxtGetCurrentTextStyle(&s));
        return s;
    }
    static void setCurrent(const MfsStyle& s) { StyleSlotStore(1, &s); }

    StyleSlot saved_{};
};

TEST_F(DocCommandsStyle, CommandsChangeTheCurrentStyle) {
    ScopedSketch front;
    // Starts from the real current style, so only bold and size are given known values.
    MfsStyle s = current();
    s.bold = 0;
    s.size = 12;
    setCurrent(s);
    EXPECT_TRUE(DocTextCommandsEnabled());
    // Bold goes from 0 to 2 here and from 2 to 1 on the second call, as in the table above.
    DocTextStyleCommand(32882);
    EXPECT_EQ(current().bold, 2);
    DocTextStyleCommand(32882);
    EXPECT_EQ(current().bold, 1);
    DocTextStyleCommand(32890);
    EXPECT_EQ(current().size, 18);
    EXPECT_EQ(current().bold, 1) << "a size leaves the attributes";
    DocTextStyleCommand(32881);
    EXPECT_EQ(current().italic, 1);
    EXPECT_EQ(current().underline, 1);
}

TEST_F(DocCommandsStyle, FontCommandsApplyTheFontAndRecordIt) {
    ScopedSketch front;
    const int count = FontTableCount();
    // With three entries or more, the last one and entry 1 are different fonts, which the order of
    // the recent list below depends on.
    ASSERT_GE(count, 3);
    // The font menu's items are the table's entries 1 ... n from 32900 on.
    const int command = 32899 + count - 1;
    ASSERT_TRUE(DocFontCommand(command));
    // The style's font number is one more than the menu entry. With a count of 5 the command is
    // 32903, which is entry 4 and font 5.
    EXPECT_EQ(current().font, count);
    EXPECT_EQ(fakefonts::recent, (std::vector<int>{count - 1}));
    ASSERT_TRUE(DocFontCommand(32900));
    EXPECT_EQ(current().font, 2);
    // The font used last comes first, and the record holds menu entries, not style font numbers.
    EXPECT_EQ(fakefonts::recent, (std::vector<int>{1, count - 1}));
    // Past the table: nothing.
    EXPECT_FALSE(DocFontCommand(32899 + count));
    EXPECT_FALSE(DocFontCommand(33901));
    EXPECT_EQ(current().font, 2);
    EXPECT_EQ(fakefonts::recent.size(), 2u);
}

// Stopping every motion: each document's front sketch is current while its motions stop.
std::vector<SketchRecord*> stoppedIn;
std::vector<SketchRecord*> fronts;
// Notes which sketch is current at the moment of the call; that is what the test compares.
void recordStop(int flags) {
    EXPECT_EQ(flags, 0);
    stoppedIn.push_back(CurrentSketch);
}
// Stands in for the walk over open documents. It passes null as the callback's first argument, so
// the code under test has to work from the front sketch alone.
void twoDocuments(UiDocumentFn callback, void* user) {
    for (SketchRecord* front : fronts) callback(nullptr, front, user);
}

TEST(DocCommandsShell, StopAllMotionsVisitsEveryDocument) {
    ScopedSketch a;
    ScopedSketch b;
    fronts = {a.get(), b.get()};
    stoppedIn.clear();
    // Starts from the default services and replaces just the one call; the shell services below
    // are treated alike.
    ToolServicesGuard tools{*ToolServicesDefault()};
    tools.record().MotionStopAll = recordStop;
    ShellServicesGuard shell{*ShellServicesDefault()};
    shell.record().UiForEachDocument = twoDocuments;
    SketchRecord* const before = CurrentSketch;
    DocStopAllMotions();
    // Compares the order as well as the sketches: a, then b, once each.
    EXPECT_EQ(stoppedIn, fronts);
    EXPECT_EQ(CurrentSketch, before) << "the current sketch is given back";
}

}  // namespace
