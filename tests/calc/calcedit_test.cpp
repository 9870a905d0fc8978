// The calculator's editing model: tokens put and deleted with automatic brackets, the key states
// from what may follow the caret, the cursor and selection keys, layout, scrolling, hit test,
// caret and painting on an off-screen port with the private fonts, and mouse selection by press,
// motion and release on the fake clock.
#include "calc/calcedit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calc/calctype.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/heap.h"
#include "kernel/textstyle.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/calc_script.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/test_fonts.h"
#include "text/mfsnode.h"
#include "tools/keynav.h"

namespace {

using calctest::CalcScript;
using calctest::RunTokens;
using calctest::Show;
using calctest::Toks;

// One digit for each key flag in index order, so a whole key state compares as one string and a
// failure prints all nine flags at once. It relies on the flags being single digits: '0' + 1 gives
// "1".
std::string Keys() {
    std::string s;
    for (int k = 0; k < kCalcKeyCount; ++k) s += char('0' + CalcEd.keys[k]);
    return s;
}

// Menu group marks made through the tool services.
std::vector<int>& Marks() {
    // Function-local static, because the service entry is a plain function pointer and cannot
    // carry a reference to the fixture. It outlives the single test, so SetUp clears it.
    static std::vector<int> marks;
    return marks;
}
void RecordMark(int group) {
    Marks().push_back(group);
}

// A run without a port: tokens, keys and selection only.
class CalcEditHeadless : public ::testing::Test {
  protected:
    // The marks are emptied before the recorder goes in, so a test counts its own marks and not
    // those of the test before it.
    void SetUp() override {
        Marks().clear();
        tools_.record().MenuMarkGroupDirty = RecordMark;
    }
    // CalcEd is global state shared by the tests. Without this reset an open run would pass into
    // the next test, where CalcEdBegin refuses to open a second one.
    void TearDown() override { CalcEdResetForTests(); }
    bool Begin(std::string_view notation, int form = kCalcFormCalculation) {
        return script.Begin(notation, form);
    }
    // Declaration order matters here: script takes the clock's address, so the clock is built
    // before it and destroyed after it, and the sketch outlives them both.
    calctest::CalcSketch sketch;
    FakeClock clock;
    ToolServicesGuard tools_{InstalledServices<ToolServices, ToolServicesInstall>()};
    // A null port means that nothing is drawn, so a test that needs layout nodes has to make them
    // itself.
    CalcScript script{nullptr, MfsStyle{}, &clock};
};

using CalcEditTokens = CalcEditHeadless;
using CalcEditKeys = CalcEditHeadless;

// The caret counts tokens, not characters: a function token carries its own bracket. "2+" with sin
// put gives 2, +, sin( and ), and the caret stops at 3, between sin( and the added ")".
TEST_F(CalcEditTokens, PuttingBracketsAndFunctions) {
    // The second and fourth rows show what decides the fate of a typed ")". In "()" the brackets
    // balance, so the caret steps over the existing one. In "((1)" with the caret at 3 one opener
    // is still unclosed, so a new ")" goes in and the caret moves to 4.
    struct Case {
        const char* name;
        const char* start;  // the tokens, caret at the end unless moved
        const char* moves;  // script lines before the put
        const char* put;
        const char* tokens;
        int caret;
    } cases[] = {
        {"( at the end pairs", "", "", "(", "()", 1},
        {") before ) steps over", "()", "key left", ")", "()", 2},
        {") with an unclosed opener is put", "(1", "", ")", "(1)", 3},
        {") before ) with an unclosed opener is put", "((1)", "key left", ")", "((1))", 4},
        {"function at the end closes", "2+", "", "sin", "2+sin()", 3},
        {"function before other tokens does not close", "1+2", "key home", "sin", "sin(1+2", 1},
        {"function before only ) closes", "(3)", "key left", "sin", "(3sin())", 3},
        {"call at the end closes", "", "", "@0(", "@0()", 1},
        {"digit after the caret is no )", "(1", "key left", "(", "((1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Begin(c.start));
        script.Run(c.moves);
        for (CalcToken t : Toks(c.put)) CalcEdPutToken(t);
        // Both sides go through Show, so a mismatch prints as readable notation instead of token
        // numbers.
        EXPECT_EQ(Show(RunTokens()), Show(Toks(c.tokens)));
        // Equal ends are how the editor holds a plain caret, so both are checked: a put must leave
        // no selection behind.
        EXPECT_EQ(CalcEd.selStart, c.caret);
        EXPECT_EQ(CalcEd.selEnd, c.caret);
        EXPECT_EQ(CalcEd.previewStale, 1);
    }
}

// Deleting an opener takes the ")" right after it as well, but not when the brackets are
// unbalanced. "(()" with the caret at 2 loses just its second "(", which leaves the balanced "()"
// and the caret at 1.
TEST_F(CalcEditTokens, DeletingPairsAndEdges) {
    // In the selection row, "1234" starts with the caret at 4. One left gives 3, two shifted lefts
    // select 1 to 3, and backspace removes 2 and 3, leaving the caret where the selection began.
    struct Case {
        const char* name;
        const char* start;
        const char* script;
        const char* tokens;
        int caret;
    } cases[] = {
        {"backspace on ( before its ) deletes both", "()", "key left\nkey backspace", "", 0},
        {"backspace on sin( before its ) deletes both", "1+sin()", "key left\nkey backspace", "1+",
         2},
        {"unbalanced: only (", "(()", "key left\nkey backspace", "()", 1},
        {"delete on ( before its ) deletes both", "2()", "key left\nkey left\nkey delete", "2", 1},
        {"delete at the end does nothing", "12", "key delete", "12", 2},
        {"backspace at 0 does nothing", "12", "key home\nkey backspace", "12", 0},
        {"backspace of a selection", "1234",
         "key left\nkey left shift\nkey left shift\nkey "
         "backspace",
         "14", 1},
        {"delete of the token after the caret", "123", "key home\nkey delete", "23", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Begin(c.start));
        CalcEd.previewStale = 0;
        script.Run(c.script);
        EXPECT_EQ(Show(RunTokens()), Show(Toks(c.tokens)));
        EXPECT_EQ(CalcEd.selStart, c.caret);
        EXPECT_EQ(CalcEd.selEnd, c.caret);
    }
}

TEST_F(CalcEditTokens, ReplacingASelectionFreesItsNodes) {
    // Nodes exist for every token once drawn; replacing them must free them (ASan watches).
    FakeClock clock;
    ASSERT_TRUE(Begin("12+sin(3)"));
    // No port is attached, so no drawing has made these nodes. They are created by hand to give
    // the replacement something to free.
    for (int i = 0; i < CalcEd.count; ++i)
        CalcEd.layout[i].node = CalcEdTokenNode(CalcEd.layout[i].token);
    script.Run("key all\nput 5");
    EXPECT_EQ(Show(RunTokens()), "5");
    // The new token takes over slot 0 of the layout. A node pointer left over from the old token
    // would be used after it was freed.
    EXPECT_EQ(CalcEd.layout[0].node, nullptr);
    // The caret stands after the 5, so one shifted left selects it. This covers replacing a single
    // token as well as the whole run.
    script.Run("key left shift\nput 7");
    EXPECT_EQ(Show(RunTokens()), "7");
}

TEST_F(CalcEditTokens, EndStoresTheTokensWithTheirClosingBrackets) {
    ASSERT_TRUE(Begin("sin(3"));
    // The definition starts with other tokens and notation with -1, a value the run does not
    // store, so both checks below prove that CalcEdEnd wrote them.
    calctest::KeyDef out("1");
    int notation = -1;
    CalcEdEnd(out.get(), &notation);
    EXPECT_EQ(Show(out.tokens()), Show(Toks("sin(3)")));
    EXPECT_EQ(notation, 1);
    EXPECT_EQ(CalcEd.open, 0);
    // A second run may open only after the first ended.
    ASSERT_TRUE(Begin("1"));
    calctest::KeyDef other("2");
    // The refusal must also leave the open run alone, which the token check after it confirms.
    EXPECT_EQ(CalcEdBegin(other.get(), 0, u"", 1), 0);
    EXPECT_EQ(Show(RunTokens()), "1");
}

TEST_F(CalcEditTokens, AFailingAllocatorNeverWritesPastTheLayout) {
    // k is the number of requests that succeed before failures begin, so successive rounds break
    // the two puts at successively later allocations.
    for (long k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(Begin(""));
        // Nineteen tokens leave one free place in a layout of 20. The "(" takes it, and the ")"
        // that follows automatically is the first token that needs the layout to grow.
        for (int i = 0; i < 19; ++i) CalcEdPutToken(1);
        ASSERT_EQ(CalcEd.capacity, 20);
        FailingAllocator fake;
        {
            // The guard has a block of its own, so the failing allocator is out of use before the
            // reset below and before the next round opens its run.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            CalcEdPutToken(kTokOpen);  // fills the layout, then its ")" needs room
            CalcEdPutToken(2);
            EXPECT_LE(CalcEd.count, CalcEd.capacity);
            // The tokens put before the failure must survive it, whether or not the layout was
            // moved to grow.
            for (int i = 0; i < 19; ++i) ASSERT_EQ(CalcEd.layout[i].token, 1);
            // A late k may lie beyond the requests these puts make. Then nothing fails and the key
            // states stay ordinary, so the check applies to rounds with a real failure.
            if (fake.failures() > 0) {
                EXPECT_EQ(Keys(), "000000000");
                EXPECT_EQ(CalcEd.changed, 1);
            }
        }
        CalcEdResetForTests();
    }
    // Every request failing: the put that fills the layout cannot grow it, so every key goes off;
    // the next put finds it full and writes nothing.
    ASSERT_TRUE(Begin(""));
    for (int i = 0; i < 19; ++i) CalcEdPutToken(1);
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    // This is the twentieth token. It still fits, which is why count may reach capacity here but
    // not pass it.
    CalcEdPutToken(3);
    EXPECT_EQ(CalcEd.count, CalcEd.capacity);
    EXPECT_EQ(Keys(), "000000000");
    const std::vector<CalcToken> before = RunTokens();
    // Cleared by hand, because the previous put already set it. The last check then shows that a
    // put which stores nothing still reports a change.
    CalcEd.changed = 0;
    CalcEdPutToken(4);
    EXPECT_EQ(RunTokens(), before);
    EXPECT_EQ(Keys(), "000000000");
    EXPECT_EQ(CalcEd.changed, 1);
}

TEST_F(CalcEditKeys, KeyStatesFromWhatMayFollowTheCaret) {
    // digits, point, operators, minus, close, operands, units, backspace, accept
    struct Case {
        // Reading "1" as 111101111: just the fifth flag, close, is off, because no bracket is
        // open. "(1" turns it on and keeps accept on, as the missing ")" is supplied when the run
        // ends. "1+*2" and "1)+2" lose accept alone, since they cannot be parsed.
        const char* tokens;
        int form;
        const char* keys;
    } cases[] = {
        {"", 4, "110101000"},     {"1", 4, "111101111"},    {"1+", 4, "110101010"},
        {"sin(", 4, "110101011"}, {"x", 0, "001100011"},    {"x", 1, "001100011"},
        {"x", 2, "001100011"},    {"x", 3, "001100011"},    {"(1", 4, "111111111"},
        {"1+*2", 4, "111111110"}, {"1)+2", 4, "111111110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        ASSERT_TRUE(Begin(c.tokens, c.form));
        EXPECT_EQ(Keys(), c.keys);
        // The menu flag must agree with the operands flag, index 5 of the string.
        EXPECT_EQ(CalcEd.menuFlag, c.keys[5] - '0');
        // A minus may stand wherever an operator may, but not the other way round: after "1+" the
        // minus is on and the operators are off.
        if (CalcEd.keys[kCalcKeyOperators]) {
            EXPECT_EQ(CalcEd.keys[kCalcKeyMinus], 1);
        }
    }
}

// With the caret at 1, what counts is the "1" before it, so the keys equal those of "1"
// (111101111) except for accept, which stays off because the whole run still has its error.
TEST_F(CalcEditKeys, OnlyTheTokensBeforeTheCaretCount) {
    ASSERT_TRUE(Begin("1+*2"));
    script.Run("key home\nkey right");
    // The error lies at the caret, not before it: the probe decides.
    EXPECT_EQ(CalcEd.errorPos, 2);
    EXPECT_EQ(Keys(), "111101110");
}

// activeEnd names the end that moves: 0 for selStart, 1 for selEnd. The other end is the anchor,
// which is why a shifted right after two shifted lefts shrinks 3 to 5 into 4 to 5 instead of
// extending it.
TEST_F(CalcEditKeys, CursorKeysAndTheSelection) {
    ASSERT_TRUE(Begin("12345"));
    script.Run("key left shift\nexpect sel 4 5");
    EXPECT_EQ(CalcEd.activeEnd, 0);
    script.Run("key left shift\nexpect sel 3 5\nkey right shift\nexpect sel 4 5");
    script.Run("key left\nexpect sel 4 4");  // collapses to the start
    script.Run("key left shift\nkey left shift\nkey right\nexpect sel 4 4");  // to the end
    script.Run("key right shift\nexpect sel 4 5");
    EXPECT_EQ(CalcEd.activeEnd, 1);
    script.Run("key right shift\nexpect sel 4 5");  // not past the count
    // The anchor is 4, so jumping home with shift carries the active end across it and turns 4 to
    // 5 into 0 to 4.
    script.Run("key home shift\nexpect sel 0 4");
    script.Run("key end\nexpect sel 5 5\nkey home\nexpect sel 0 0\nkey left\nexpect sel 0 0");
    script.Run("key all\nexpect sel 0 5\nkey end shift\nexpect sel 0 5");
    script.Run("key right\nkey right\nexpect sel 5 5");
}

// CalcEdGetState returns the changed flag and clears it: a new run reports 1 once, then 0 until a
// key state really differs. Both output pointers may be null.
TEST_F(CalcEditKeys, ChangedIsSetOnlyWhenAFlagChanges) {
    ASSERT_TRUE(Begin("123"));
    EXPECT_EQ(CalcEdGetState(nullptr, nullptr), 1);
    EXPECT_EQ(CalcEdGetState(nullptr, nullptr), 0);
    script.Run("key left");  // "12|3": the same keys as after 3
    EXPECT_EQ(CalcEdGetState(nullptr, nullptr), 0);
    script.Run("key home");  // nothing before the caret
    int keys[kCalcKeyCount];
    int menu = -1;
    EXPECT_EQ(CalcEdGetState(keys, &menu), 1);
    EXPECT_EQ(keys[kCalcKeyBackspace], 0);
    EXPECT_EQ(keys[kCalcKeyOperators], 0);
    EXPECT_EQ(menu, 1);
}

// A mark is made when an edit starts a new series. Moving the caret makes no mark itself but ends
// the series, so the next put marks again, while the backspace after that put belongs to the same
// series.
TEST_F(CalcEditKeys, EditsMarkTheMenuGroupAfterASelectionOnly) {
    ASSERT_TRUE(Begin("1"));
    EXPECT_TRUE(Marks().empty());
    script.Run("put 2");  // the first mark of the run
    EXPECT_EQ(Marks(), std::vector<int>{6});
    script.Run("put 3");  // an edit after an edit
    EXPECT_EQ(Marks().size(), 1u);
    script.Run("key left");  // a selection mark
    EXPECT_EQ(Marks().size(), 1u);
    script.Run("put 4");  // an edit after a selection
    EXPECT_EQ(Marks(), (std::vector<int>{6, 6}));
    script.Run("key backspace");
    EXPECT_EQ(Marks().size(), 2u);
}

// ---- on a port with the private fonts

class CalcEditPorted : public DrawFixture {
  protected:
    // The order matters: the private fonts must be there before the font table is built, and the
    // table before FontTableFind looks up the face. The style holds the table index plus one.
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        DrawFixture::SetUp();
        ASSERT_TRUE(plattest::BuildTestFontTable());
        canvas = std::make_unique<CanvasPort>(220, 80);
        canvas->port.windowDC = canvas->canvas.dc;
        // Pure blue, so the selection test can recognise box pixels by their exact colour.
        canvas->port.selection = RGB(0, 0, 255);
        style.font = int16_t(FontTableFind(u"DejaVu Sans") + 1);
        style.size = 12;
        style.red = style.green = style.blue = 1;
    }
    // Taken down from the user to the used: the script points at the canvas's port, so it goes
    // before the canvas, and the fonts go last.
    void TearDown() override {
        script.reset();
        CalcEdResetForTests();
        canvas.reset();
        DrawPortClearXorTarget();
        DrawPortStacksFree();
        plattest::FreeTestFontTable();
        DrawFixture::TearDown();
        fonts_.reset();
    }
    // A second call builds the new script before the assignment destroys the old one. A test that
    // needs the old run closed first must reset script itself.
    CalcScript& Script(Rect16 area = Rect16{0, 0, 199, 59}) {
        script = std::make_unique<CalcScript>(&canvas->port, style, &clock, area);
        return *script;
    }
    // A point in token i's row, corrected for scrolling. A negative dx lands in the left half,
    // which picks the position before the token, and a positive one in the right half, which picks
    // the position after it. The token needs a node, so the run must have been laid out.
    static Point16 Mid(int i, int dx = 0) {
        const CalcEdLayoutEntry& e = CalcEd.layout[i];
        return Point16{int16_t(e.x + e.node->width / 2 + dx),
                       int16_t(CalcEd.area.top + e.y + 2 - CalcEd.firstLine * CalcEd.lineHeight)};
    }
    calctest::CalcSketch sketch;
    FakeClock clock;
    MfsStyle style{};
    std::unique_ptr<CanvasPort> canvas;
    std::unique_ptr<CalcScript> script;
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};

using CalcEditLayout = CalcEditPorted;

// The pixels of token i's box (its width by the line height, unscrolled) that pass the test.
long PixelsInToken(const plat::PixelView& v, int i, bool (*test)(int r, int g, int b)) {
    // The box comes straight from the layout without taking firstLine off, so the counts hold just
    // for a pane that is not scrolled and starts at the canvas's corner.
    const CalcEdLayoutEntry& e = CalcEd.layout[i];
    long n = 0;
    for (int y = e.y; y < e.y + CalcEd.lineHeight; ++y)
        for (int x = e.x; x < e.x + e.node->width; ++x) {
            const COLORREF c = plattest::RgbAt(v, x, y);
            if (test(GetRValue(c), GetGValue(c), GetBValue(c))) ++n;
        }
    return n;
}
using CalcEditMouse = CalcEditPorted;

// The text keeps 2 pixels free at both sides, so in a pane 80 wide a token wraps once its right
// edge would reach 78. The root makes one token taller than the digits, and its height then sets
// the height of every line.
TEST_F(CalcEditLayout, WrapsAtTheRightEdgeWithTheTallestLine) {
    CalcScript& s = Script(Rect16{0, 0, 80, 79});
    ASSERT_TRUE(s.Begin("123456789+123456789*sqrt(2)", 4));
    int tallest = 0;
    for (int i = 0; i < CalcEd.count; ++i) {
        const CalcEdLayoutEntry& e = CalcEd.layout[i];
        ASSERT_NE(e.node, nullptr);
        tallest = std::max(tallest, e.node->ascent + e.node->descent + 2);
        // A token at the start of its line is exempt, since moving it to another line would not
        // give it more room.
        if (e.x > 2) {
            EXPECT_LT(e.x + e.node->width, 80 - 2) << i;
        }
        if (i > 0 && e.line != CalcEd.layout[i - 1].line) {
            EXPECT_EQ(e.line, CalcEd.layout[i - 1].line + 1);
            EXPECT_EQ(e.x, 2);
            // It did not fit after its predecessor.
            const CalcEdLayoutEntry& p = CalcEd.layout[i - 1];
            EXPECT_GE(p.x + p.node->width + e.node->width, 80 - 2);
        }
        EXPECT_EQ(e.y, e.line * CalcEd.lineHeight + 2);
    }
    EXPECT_GT(CalcEd.layout[CalcEd.count - 1].line, 1);
    EXPECT_EQ(CalcEd.lineHeight, std::max(12, tallest));
}

TEST_F(CalcEditLayout, ScrollingKeepsTheActiveEndVisible) {
    CalcScript& s = Script(Rect16{0, 0, 60, 30});
    ASSERT_TRUE(s.Begin("1234567890123456789012345678901234567890", 4));
    const int last = CalcEd.layout[CalcEd.count - 1].line;
    ASSERT_GT(last, 2);
    EXPECT_GE(CalcEd.visibleLines, 1);
    EXPECT_EQ(CalcEd.firstLine, last - CalcEd.visibleLines + 1);
    s.Run("key home");
    EXPECT_EQ(CalcEd.firstLine, 0);
    s.Run("key end");
    EXPECT_EQ(CalcEd.firstLine, last - CalcEd.visibleLines + 1);
}

TEST_F(CalcEditLayout, UpAndDownAcrossWrappedLines) {
    CalcScript& s = Script(Rect16{0, 0, 80, 79});
    ASSERT_TRUE(s.Begin("1234567890123456789012345678901234567890", 4));
    ASSERT_GE(CalcEd.layout[CalcEd.count - 1].line, 2);
    s.Run("key home\nkey right\nkey right\nkey right");
    // The left edge of token 3 is where the caret stands after three moves right. It is the column
    // the vertical moves below try to keep.
    const int x0 = CalcEd.layout[3].x;
    s.Run("key up\nexpect sel 0 0");  // up on the first line
    s.Run("key end\nkey down");
    EXPECT_EQ(CalcEd.selEnd, CalcEd.count);  // down on the last line
    s.Run("key home\nkey right\nkey right\nkey right\nkey down");
    const int b1 = CalcEd.selEnd;
    EXPECT_EQ(CalcEd.layout[b1].line, 1);
    s.Run("key down");
    const int b2 = CalcEd.selEnd;
    EXPECT_EQ(CalcEd.layout[b2].line, 2);
    // Two moves up return exactly to 3 because the series aims at the column it started from.
    // Taking the column afresh on each line could drift by a token.
    s.Run("key up\nkey up");
    EXPECT_EQ(CalcEd.selEnd, 3);  // the run of moves kept its x
    EXPECT_LE(std::abs(CalcEd.layout[b1].x - x0), CalcEd.layout[b1].node->width);
    s.Run("key down shift");
    EXPECT_EQ(CalcEd.selStart, 3);
    EXPECT_EQ(CalcEd.selEnd, b1);
}

// The result is a caret position and side tells which neighbour was hit: 1 for the token after the
// position, 0 for the one before it. The left half of token 2 gives 2 with side 1, its right half
// 3 with side 0.
TEST_F(CalcEditLayout, HitTestHalvesAboveAndPastTheEnd) {
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("12+34", 4));
    int side = -1;
    const CalcEdLayoutEntry& e = CalcEd.layout[2];
    const int16_t y = int16_t(e.y + 4);
    EXPECT_EQ(CalcEdHitTest(Point16{int16_t(e.x + 1), y}, &side), 2);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(CalcEdHitTest(Point16{int16_t(e.x + e.node->width - 1), y}, &side), 3);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(CalcEdHitTest(Point16{int16_t(e.x + 1), -5}, &side), 0);  // above the text
    // The first line starts at y 2, so y 0 already counts as above the text and gives position 0
    // whatever the x.
    EXPECT_EQ(CalcEdHitTest(Point16{int16_t(e.x + 1), 0}, &side), 0);
    EXPECT_EQ(CalcEdHitTest(Point16{190, y}, &side), 5);  // past the end
    EXPECT_EQ(CalcEdHitTest(Point16{5, 55}, &side), 5);   // below the last line
}

TEST_F(CalcEditLayout, TokensFromTheErrorOnAreRed) {
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("12+*3", 4));
    ASSERT_EQ(CalcEd.errorPos, 3);
    const plat::PixelView v = canvas->View();
    auto red = [](int r, int g, int b) { return r > 200 && g < 120 && b < 120; };
    auto dark = [](int r, int g, int b) { return r < 80 && g < 80 && b < 80; };
    // The unary plus turns the lambdas into function pointers. Without it the two arms of the
    // conditional would have different closure types.
    auto count = [&](int i, bool wantRed) { return PixelsInToken(v, i, wantRed ? +red : +dark); };
    EXPECT_GT(count(4, true), 0);  // the 3 after the error
    EXPECT_EQ(count(4, false), 0);
    EXPECT_GT(count(3, true), 0);  // the operator at the error
    EXPECT_EQ(count(0, true), 0);  // the 1 before it
    EXPECT_GT(count(0, false), 0);
}

TEST_F(CalcEditLayout, TheSelectionBoxIsFilledWithTheSelectionColour) {
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("12+3", 4));
    s.Run("key home\nkey right shift\nkey right shift");
    const plat::PixelView v = canvas->View();
    const CalcEdLayoutEntry& e = CalcEd.layout[0];
    // More than half of the box is enough, because the digit's own pixels cover part of the blue.
    const long blue =
        PixelsInToken(v, 0, [](int r, int g, int b) { return r == 0 && g == 0 && b == 255; });
    EXPECT_GT(blue, e.node->width * CalcEd.lineHeight / 2);
    const CalcEdLayoutEntry& f = CalcEd.layout[3];
    EXPECT_NE(plattest::RgbAt(v, f.x + 1, f.y + 1), RGB(0, 0, 255));
}

TEST_F(CalcEditLayout, TheCaretBlinksAndDrawingItTwiceRestoresThePixels) {
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("12", 4));
    s.Run("tick 1");  // the first tick shows the caret
    ASSERT_EQ(CalcEd.caretShown, 1);
    const std::vector<COLORREF> shown = plattest::RgbPixels(canvas->View());
    // The tick that showed the caret starts the 500 ms interval: after 499 more it is still shown,
    // and the next one hides it.
    s.Run("tick 499");
    EXPECT_EQ(CalcEd.caretShown, 1);
    s.Run("tick 1");
    EXPECT_EQ(CalcEd.caretShown, 0);
    const std::vector<COLORREF> hidden = plattest::RgbPixels(canvas->View());
    EXPECT_NE(hidden, shown);
    Point16 top;
    int height = 0;
    CalcEdCaretGeometry(2, &top, &height);
    EXPECT_EQ(top.x, CalcEd.layout[1].x + CalcEd.layout[1].node->width);
    // Checked while the caret is hidden: the pixel halfway down its line must be back to the white
    // background.
    EXPECT_EQ(plattest::RgbAt(canvas->View(), top.x, top.y + height / 2), RGB(255, 255, 255));
    s.Run("tick 500");
    EXPECT_EQ(CalcEd.caretShown, 1);
    EXPECT_EQ(plattest::RgbPixels(canvas->View()), shown);
    s.Run("tick 500");
    EXPECT_EQ(plattest::RgbPixels(canvas->View()), hidden);
}

TEST_F(CalcEditLayout, APaneTooLowForALineStillShowsOne) {
    CalcScript& s = Script(Rect16{0, 0, 40, 3});
    ASSERT_TRUE(s.Begin("123456789012345", 4));
    // The pane is 3 pixels high, less than a line, yet the count is held at 1. With zero visible
    // lines, last - visibleLines + 1 would scroll past the last line.
    EXPECT_EQ(CalcEd.visibleLines, 1);
    const int last = CalcEd.layout[CalcEd.count - 1].line;
    EXPECT_EQ(CalcEd.firstLine, last);
    EXPECT_GE(CalcEd.lineHeight, 1);
    s.Run("key home\nkey down\nkey up");
    EXPECT_GE(CalcEd.firstLine, 0);
    EXPECT_LE(CalcEd.firstLine, last);
}

TEST_F(CalcEditMouse, AQuickClickSetsTheCaretAndArmsTheDoubleClick) {
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("12+34", 4));
    const Point16 p = Mid(3, -2);
    CalcEdMouseSelect(p, 0, s.rc());
    EXPECT_EQ(CalcEd.selStart, 3);
    EXPECT_EQ(CalcEd.selEnd, 3);
    // A release 100 ms after the press is well under the 250 ms at which a held press becomes a
    // drag, so it counts as a click.
    clock.AdvanceMs(100);
    CalcEdMouseRelease(p, s.rc());
    EXPECT_NE(CalcEd.doubleClickDeadline, 0);
    EXPECT_EQ(CalcEd.lastClickX, p.x);
    // A second press within 500 ms and 4 pixels is a double click on the number.
    clock.AdvanceMs(200);
    CalcEdMouseSelect(Point16{int16_t(p.x + 3), int16_t(p.y - 3)}, 0, s.rc());
    EXPECT_EQ(CalcEd.selStart, 3);
    EXPECT_EQ(CalcEd.selEnd, 5);
    // The double click uses up the deadline, so a third press starts over as a single click.
    EXPECT_EQ(CalcEd.doubleClickDeadline, 0);
}

TEST_F(CalcEditMouse, AHeldPressBecomesADragBothWays) {
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("123456", 4));
    int idles = 0;
    // The idle hook is a plain function pointer, so its lambda can capture nothing and reaches the
    // local count through this static pointer.
    static int* counter = nullptr;
    counter = &idles;
    CalcEd.idle = [] { ++*counter; };
    CalcEdMouseSelect(Mid(2, -2), 0, s.rc());
    EXPECT_EQ(CalcEd.selEnd, 2);
    CalcEdMouseDrag(Mid(4, 2), s.rc());  // before 250 ms: no drag yet
    EXPECT_EQ(CalcEd.selStart, 2);
    EXPECT_EQ(CalcEd.selEnd, 2);
    clock.AdvanceMs(250);
    CalcEdMouseDrag(Mid(4, 2), s.rc());
    EXPECT_EQ(CalcEd.selStart, 2);
    EXPECT_EQ(CalcEd.selEnd, 5);
    EXPECT_EQ(CalcEd.activeEnd, 1);
    CalcEdMouseDrag(Mid(0, -2), s.rc());  // back past the anchor
    EXPECT_EQ(CalcEd.selStart, 0);
    EXPECT_EQ(CalcEd.selEnd, 2);
    EXPECT_EQ(CalcEd.activeEnd, 0);
    // Three drag calls came with the button held, and the early one that selected nothing still
    // ran the idle hook.
    EXPECT_EQ(idles, 3);
    // The release applies its own point: the active end moves from 0 to 1 while the anchor stays
    // at 2.
    CalcEdMouseRelease(Mid(1, -2), s.rc());
    EXPECT_EQ(CalcEd.selStart, 1);
    EXPECT_EQ(CalcEd.selEnd, 2);
    EXPECT_EQ(CalcEd.doubleClickDeadline, 0);  // a drag arms no double click
    CalcEdMouseDrag(Mid(5), s.rc());           // no button held: nothing
    EXPECT_EQ(CalcEd.selStart, 1);
    EXPECT_EQ(idles, 3);
}

TEST_F(CalcEditMouse, ShiftPressExtends) {
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("123456", 4));
    s.Run("key home\nkey right");
    // The shift argument keeps the caret at 1 as the anchor, and the right half of token 4 gives 5
    // as the other end.
    CalcEdMouseSelect(Mid(4, 2), 1, s.rc());
    EXPECT_EQ(CalcEd.selStart, 1);
    EXPECT_EQ(CalcEd.selEnd, 5);
    CalcEdMouseRelease(Mid(4, 2), s.rc());
}

TEST_F(CalcEditMouse, DoubleClicks) {
    // A double click takes a whole number, and a minus joins it when it is a sign. In "3-5" the
    // minus follows a digit, so just the 5 is selected, 2 to 3. In "3*-5" it follows an operator,
    // so the selection is 2 to 4.
    struct Case {
        const char* tokens;
        int token;  // the token double-clicked (left half)
        int start, end;
    } cases[] = {
        {"12.5+1", 2, 0, 4},  // a digit of 12.5: its four tokens
        {"(-12)", 2, 1, 4},   // the minus after "(" joins
        {"-12", 1, 0, 3},     // the minus first joins
        {"3-5", 2, 2, 3},     // after a digit it is a subtraction
        {"3*-5", 3, 2, 4},    // after an operator it is a sign
        {"12+34", 2, 2, 3},   // an operator alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        CalcScript& s = Script();
        ASSERT_TRUE(s.Begin(c.tokens, 4));
        const Point16 p = Mid(c.token, -1);
        CalcEdMouseSelect(p, 0, s.rc());
        CalcEdMouseRelease(p, s.rc());
        clock.AdvanceMs(50);
        CalcEdMouseSelect(p, 0, s.rc());
        EXPECT_EQ(CalcEd.selStart, c.start);
        EXPECT_EQ(CalcEd.selEnd, c.end);
        // Destroyed here so that the old run is closed before the next round's Script call builds
        // its successor.
        script.reset();
    }
    // After the last token the caret stays.
    CalcScript& s = Script();
    ASSERT_TRUE(s.Begin("12", 4));
    // Far to the right of the two digits but on their line: the hit test gives the end position,
    // where no token follows to be selected.
    const Point16 p{150, Mid(0).y};
    CalcEdMouseSelect(p, 0, s.rc());
    CalcEdMouseRelease(p, s.rc());
    CalcEdMouseSelect(p, 0, s.rc());
    EXPECT_EQ(CalcEd.selStart, 2);
    EXPECT_EQ(CalcEd.selEnd, 2);
    // Past 500 ms it is a new click.
    CalcEdMouseRelease(p, s.rc());
    clock.AdvanceMs(501);
    CalcEdMouseSelect(Mid(0, -1), 0, s.rc());
    EXPECT_EQ(CalcEd.selStart, 0);
    EXPECT_EQ(CalcEd.selEnd, 0);
}

}  // namespace
