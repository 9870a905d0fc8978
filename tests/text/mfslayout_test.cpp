// Layout, drawing, caret geometry, requests, style spans and wrap splits of markup trees, on the
// fixed-metrics text port: a run "AB" at size 16 is 16 wide with ascent 12 and descent 4.
#include "text/mfslayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw/portgdi.h"
#include "kernel/rect16.h"
#include "plat/call_log.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_text_port.h"
#include "text/mfsstyle.h"
#include "text/mfssymbol.h"

namespace {

// Builds small markup trees by hand, lays them out, draws them or sends them requests, then
// compares node fields, recorded text draws, logged platform calls and canvas pixels with numbers
// worked out on paper. That works because the fixture keeps a FakeTextPort installed, on which a
// character advances half the font size and the ascent and descent are three quarters and one
// quarter of it. Trees are held by Tree, which frees from the root down. Some calls put a new node
// above the one passed in or hand back separate pieces, so those tests take ownership only after
// the call. Drawing tests use a CanvasPort, while pure measuring gets by with a null port.
struct TreeFree {
    void operator()(MfsNode* n) const { MfsTreeFree(n); }
};
using Tree = std::unique_ptr<MfsNode, TreeFree>;

// Every field but the size stays zero, and a zero field counts as unset when styles merge, so an
// enclosing style shows through it. Tests that need bold, a colour or an over-mark start from this
// and set the one field.
MfsStyle Sized(int size) {
    MfsStyle s{};
    s.size = int16_t(size);
    return s;
}

// With a parent the new run joins that parent's children and is freed with it, so callers keep the
// raw pointer only to look at the run. Without a parent the caller owns it and wraps it in a Tree.
MfsNode* NewRun(const char* text, MfsNode* parent = nullptr) {
    return MfsNewTextNodeA(parent, text, int32_t(std::strlen(text)));
}

// The style is written straight into the node, which is fine before the first layout. A test that
// replaces the style of a span already measured has to call MfsMarkDirty as well, as
// CaretBoxInARunAndAtTheEnd does.
MfsNode* Span(const MfsStyle& style, MfsNode* parent = nullptr) {
    MfsNode* span = MfsNewNode(kMfsStyleSpan, parent, 0);
    static_cast<MfsStyleNode*>(span)->style = style;
    return span;
}

// The cast is unchecked, so the node must be a text run. Tests that may meet an empty leaf look at
// the type first, as the describe lambdas do. A run with no text buffer gives an empty string.
std::u16string TextOf(const MfsNode* n) {
    const auto* t = static_cast<const MfsTextNode*>(n);
    return t->text ? std::u16string(t->text, size_t(t->length)) : std::u16string();
}

// The origin is narrowed to 16 bits, so x and baseline must lie within -32768 to 32767.
// FarOffsetsSaturateInsteadOfWrapping starts from 30000 for this reason and gets past the limit
// through the child's own offset.
MfsRenderContext Context(DrawPort* port, const MfsStyle& style = {}, int x = 0, int baseline = 0,
                         float opacity = 1.0f) {
    return MfsRenderContext{port, style, int16_t(x), int16_t(baseline), opacity};
}

// Lays a tree out without a port.
void Layout(MfsNode* tree, const MfsStyle& style = {}) {
    // A null port is enough because the fake text port answers from the style alone. The context
    // dies with this call, but the results stay in the nodes, where the tests read them.
    MfsRenderContext rc = Context(nullptr, style);
    MfsLayout(&rc, tree);
}

// GoogleTest makes a fresh fixture object for each test, so the fake port and its list of recorded
// draws start anew every time. As a member, it is built after the DrawFixture base and destroyed
// before it. The suite names further down are aliases of this class, which groups the tests
// without separate fixtures.
class MarkupLayout : public DrawFixture {
  protected:
    FakeTextPort text;
};

// ---- the fake port -----------------------------------------------------------------------

using MfsTextPortFake = MarkupLayout;

// Size 12 gives 9 above and 3 below the baseline, size 40 gives 30 and 10. Size 0 is answered like
// 16, with 12 and 4. The outputs start at -1 so that a value left unwritten cannot pass for the
// expected leading of 0.
TEST_F(MfsTextPortFake, MetricsFollowTheFontSize) {
    struct Case {
        int size, ascent, descent;
    } cases[] = {{12, 9, 3}, {16, 12, 4}, {40, 30, 10}, {0, 12, 4}};
    for (const Case& c : cases) {
        MfsRenderContext rc = Context(nullptr, Sized(c.size));
        int a = -1, d = -1, l = -1;
        MfsTextPortCurrent()->DrawPortTextMetrics(&rc, &a, &d, &l);
        EXPECT_EQ(a, c.ascent) << c.size;
        EXPECT_EQ(d, c.descent) << c.size;
        EXPECT_EQ(l, 0);
    }
}

// At size 16 the plain advance is 8. Width 2 narrows it to 6, three quarters, and width 3 widens
// it to 10, five quarters. The value 7 shows that a width above 3 is answered like 3.
TEST_F(MfsTextPortFake, AdvanceFollowsTheWidthAttribute) {
    struct Case {
        int width, advance;
    } cases[] = {{1, 8}, {2, 6}, {3, 10}, {7, 10}};
    for (const Case& c : cases) {
        MfsStyle s = Sized(16);
        s.width = int16_t(c.width);
        MfsRenderContext rc = Context(nullptr, s);
        EXPECT_EQ(MfsTextPortCurrent()->DrawPortTextExtent(&rc, nullptr, u"AB", 2), 2 * c.advance)
            << c.width;
    }
}

// Boundaries lie at 0, 8, 16, 24 and 32. A point exactly half way goes to the left one, so x 4
// gives 0 while 5 gives 1. Points before the start or past the end are held to 0 and 4. The caret
// tests below rely on this rounding.
TEST_F(MfsTextPortFake, IndexTakesTheNearestBoundary) {
    struct Case {
        int x, index;
    } cases[] = {{-5, 0}, {0, 0}, {4, 0}, {5, 1}, {11, 1}, {13, 2}, {31, 4}, {100, 4}};
    MfsRenderContext rc = Context(nullptr, Sized(16));
    for (const Case& c : cases) {
        int index = -1, trailing = -1;
        MfsTextPortCurrent()->DrawPortTextIndexAt(c.x, nullptr, u"ABCD", 4, &rc, &index, &trailing);
        EXPECT_EQ(index, c.index) << c.x;
    }
}

// The last argument of the width call is the ascent. Code 0x103 takes half of it, 6 for 12, with 2
// more at ascent 40, while 0x70 ignores it and takes the text advance of 8. In the bracket case 63
// / 4 is 15.75, rounded up to 16 and raised by 1 to 17, and 21 / 4 is 5.25, rounded up to 6.
TEST_F(MfsTextPortFake, SymbolWidthsAndBracketPairs) {
    MfsRenderContext rc = Context(nullptr, Sized(16));
    const MfsTextPort* p = MfsTextPortCurrent();
    EXPECT_EQ(p->DrawPortSymbolWidth(&rc, 0x100, 12), 12);
    EXPECT_EQ(p->DrawPortSymbolWidth(&rc, 0x101, 12), 10);
    EXPECT_EQ(p->DrawPortSymbolWidth(&rc, 0x102, 12), 12);
    EXPECT_EQ(p->DrawPortSymbolWidth(&rc, 0x103, 12), 6);
    EXPECT_EQ(p->DrawPortSymbolWidth(&rc, 0x103, 40), 20 + 2);
    EXPECT_EQ(p->DrawPortSymbolWidth(&rc, 0x70, 12), 8);
    int open = 0, close = 0, ascent = 0, descent = 0;
    p->DrawPortMeasureBracketPair(&open, &close, &rc, '(', ')', 21, &ascent, &descent);
    EXPECT_EQ(ascent, 17);  // ceil(63 / 4) + 1
    EXPECT_EQ(descent, 6);  // ceil(21 / 4)
    EXPECT_EQ(open, 6);
    EXPECT_EQ(close, 7);
}

// Guards nest like a stack: the inner one takes over while it lives, and its end brings back the
// fixture's own, not the real services. The comparisons are by address, so a port that merely
// behaves alike would not pass.
TEST_F(MfsTextPortFake, GuardsRestoreWhatTheyFound) {
    const MfsTextPort* fake = MfsTextPortCurrent();
    EXPECT_NE(fake, MfsTextPortDefault());
    EXPECT_EQ(MfsTextPortDefault()->DrawPortTextExtent, &DrawPortTextExtent);
    EXPECT_EQ(FakeTextPort::Current(), &text);
    {
        FakeTextPort inner;
        EXPECT_EQ(FakeTextPort::Current(), &inner);
    }
    EXPECT_EQ(FakeTextPort::Current(), &text);
    EXPECT_EQ(MfsTextPortCurrent(), fake);
    // With every guard gone the real services are back.
    const MfsTextPort* previous = MfsTextPortInstall(nullptr);
    EXPECT_EQ(previous, fake);
    EXPECT_EQ(MfsTextPortCurrent(), MfsTextPortDefault());
    // Installing null selected the default services and returned the port that was in place. The
    // fake goes back in because the fixture's guard is still alive and ends only after the test
    // body.
    MfsTextPortInstall(fake);
}

// ---- leaf measures ------------------------------------------------------------------------

using MfsLeafMeasure = MarkupLayout;

// Holds the six measured values of a node so that one comparison covers them all. The defaulted
// equality compares each field, so a field added here is checked by every test that uses
// MetricsOf.
struct Metrics {
    int width, overhang, ascent, top, descent, caretCount;
    bool operator==(const Metrics&) const = default;
};
Metrics MetricsOf(const MfsNode* n) {
    return {n->width, n->overhang, n->ascent, n->top, n->descent, n->caretCount};
}
// GoogleTest finds this operator through the namespace of Metrics and prints readable values when
// a comparison fails, in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const Metrics& m) {
    return os << "{w " << m.width << " o " << m.overhang << " a " << m.ascent << " t " << m.top
              << " d " << m.descent << " c " << m.caretCount << "}";
}

// Two characters at advance 8 give width 16, and the run has two caret steps. The run is marked
// dirty before the second layout because a clean tree is not measured again. The overhang is an
// integer division of the ascent: 12 / 8 is 1, plus 1.
TEST_F(MfsLeafMeasure, RunTakesTheExtentAndTheFontMetrics) {
    Tree run(NewRun("AB"));
    Layout(run.get(), Sized(16));
    EXPECT_EQ(MetricsOf(run.get()), (Metrics{16, 0, 12, 12, 4, 2}));
    MfsStyle italic = Sized(16);
    italic.italic = 2;
    MfsMarkDirty(run.get());
    Layout(run.get(), italic);
    EXPECT_EQ(run->overhang, 2);  // 12 / 8 + 1
}

// Only the top moves; the ascent stays 12, so the baseline geometry of the letters is untouched.
// Mark 1 adds nothing, the bar 2, either arrow 9, the arc 5 and the hat 6. The hat grows with the
// run: a quarter of the width 16 plus 16 / 13 is about 5.23, rounded up to 6.
TEST_F(MfsLeafMeasure, OverMarkRaisesTheTop) {
    struct Case {
        int mark, top;
    } cases[] = {{1, 12}, {2, 14}, {3, 21}, {4, 21}, {5, 17}, {6, 18}};
    for (const Case& c : cases) {
        Tree run(NewRun("AB"));
        MfsStyle s = Sized(16);
        s.overMark = int16_t(c.mark);
        Layout(run.get(), s);
        EXPECT_EQ(run->top, c.top) << "O " << c.mark;
        EXPECT_EQ(run->ascent, 12);
    }
}

// The style asks for a hat, yet the top stays equal to the ascent, since a leaf without text has
// nothing to mark. Keeping the font's height lets an empty place still have a line height, while
// the caret count of 0 means it takes up no position.
TEST_F(MfsLeafMeasure, TextlessLeavesHaveTheFontHeightAndNoCaretStep) {
    MfsStyle s = Sized(16);
    s.overMark = 6;
    Tree empty(NewRun(""));
    Tree leaf(MfsNewNode(kMfsEmpty, nullptr, 0));
    Tree foreign(MfsNewNode(kMfsForeign, nullptr, 0));
    for (MfsNode* n : {empty.get(), leaf.get(), foreign.get()}) {
        Layout(n, s);
        EXPECT_EQ(MetricsOf(n), (Metrics{0, 0, 12, 12, 4, 0})) << n->type;
    }
}

// The line-drawn widths come from the ascent, not the size: at size 40 the ascent is 30, so 0x103
// is 15 wide. A symbol counts as one caret step whatever its width.
TEST_F(MfsLeafMeasure, SymbolsTakeTheirAdvance) {
    struct Case {
        int code, size, width;
    } cases[] = {{0x70, 16, 8}, {0x103, 16, 6}, {0x100, 16, 12}, {0x101, 16, 10}, {0x103, 40, 15}};
    for (const Case& c : cases) {
        Tree sym(MfsNewSymbolNode(nullptr, c.code));
        Layout(sym.get(), Sized(c.size));
        EXPECT_EQ(sym->width, c.width) << std::hex << c.code;
        EXPECT_EQ(sym->caretCount, 1);
    }
}

// The index is 1-based, and 0, 3 and -1 select nothing and give all zeros. The cases run 2, 1,
// then 3 so that the zeros also show that the metrics of the earlier choice are cleared. The caret
// count is 1 even for the three letters of "BCD", because the choice is a single step. MfsSetParam
// alone is enough to get it measured again.
TEST_F(MfsLeafMeasure, ChoiceTakesTheSelectedAlternative) {
    Tree choice(MfsNewNode(kMfsChoice, nullptr, 0));
    ASSERT_EQ(MfsChoiceAddAlternative(choice.get(), NewRun("A")), 1);
    ASSERT_EQ(MfsChoiceAddAlternative(choice.get(), NewRun("BCD")), 2);
    struct Case {
        int index;
        Metrics metrics;
    } cases[] = {{0, {0, 0, 0, 0, 0, 0}},
                 {2, {24, 0, 12, 12, 4, 1}},
                 {1, {8, 0, 12, 12, 4, 1}},
                 {3, {0, 0, 0, 0, 0, 0}},
                 {-1, {0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        MfsSetParam(choice.get(), c.index);
        Layout(choice.get(), Sized(16));
        EXPECT_EQ(MetricsOf(choice.get()), c.metrics) << c.index;
    }
}

// Changing the first alternative while the second is selected cannot alter the choice's metrics,
// so the choice stays clean. Once the selected one changes, the choice becomes dirty and the next
// layout takes its new width, three letters at 8.
TEST_F(MfsLeafMeasure, ChoiceMarkDirtyFollowsTheSelectedAlternative) {
    Tree choice(MfsNewNode(kMfsChoice, nullptr, 0));
    MfsNode* first = NewRun("A");
    MfsNode* second = NewRun("B");
    MfsChoiceAddAlternative(choice.get(), first);
    MfsChoiceAddAlternative(choice.get(), second);
    MfsSetParam(choice.get(), 2);
    Layout(choice.get(), Sized(16));
    ASSERT_EQ(choice->dirty, 0);
    MfsSetTextA(first, "XYZ", 3);
    MfsChoiceMarkDirty(choice.get());
    EXPECT_EQ(choice->dirty, 0);
    MfsSetTextA(second, "XYZ", 3);
    MfsChoiceMarkDirty(choice.get());
    EXPECT_NE(choice->dirty, 0);
    Layout(choice.get(), Sized(16));
    EXPECT_EQ(choice->width, 24);
}

// The return value, which normally says that the metrics changed, doubles here as a probe: it is 1
// only when both the context's opacity and the drawing services' fraction are 1. The test reads it
// back as the result of MfsLayoutNode.
int itemMeasure(MfsNode* node, MfsRenderContext* rc) {
    node->width = 30;
    node->ascent = node->top = 20;
    node->descent = 5;
    // Layout measures at full colour with the services' fraction set to match.
    return rc->opacity == 1.0f && DrawPortState.fraction == 1.0f ? 1 : 0;
}

TEST_F(MfsLeafMeasure, InlineItemMeasuresThroughItsCallbackOrKeepsItsSize) {
    Tree item(MfsNewNode(kMfsInlineItem, nullptr, 0));
    MfsItemSetMeasureCallback(item.get(), itemMeasure);
    CanvasPort canvas(40, 40);
    MfsRenderContext rc = Context(&canvas.port, Sized(16), 0, 0, 0.5f);
    // A stale fraction is planted so that the callback can only see 1.0 if DrawPortBeginGdi has
    // set it from the inner context's opacity. MfsLayoutNode is called directly here, so the test
    // has to supply the begin and end calls around it.
    DrawPortState.fraction = 0.25f;
    MfsMarkDirty(item.get());
    MfsRenderContext inner = rc;
    inner.opacity = 1.0f;
    DrawPortBeginGdi(&inner);
    EXPECT_EQ(MfsLayoutNode(item.get(), &inner), 1);
    DrawPortEndGdi(&inner);
    EXPECT_EQ(MetricsOf(item.get()), (Metrics{30, 0, 20, 20, 5, 1}));

    // Setting a fixed size drops the callback and marks the item dirty, so the next measure cannot
    // overwrite 7, 6 and 2 with the callback's numbers. The top follows the ascent.
    MfsItemSetSize(item.get(), 7, 6, 2);
    EXPECT_NE(item->dirty, 0);
    EXPECT_EQ(static_cast<MfsItemNode*>(item.get())->measure, nullptr);
    // Without a callback the size stays and every measure reports a change.
    for (int pass = 0; pass < 2; ++pass) {
        MfsMarkDirty(item.get());
        EXPECT_EQ(MfsLayoutNode(item.get(), &rc), 1) << pass;
        EXPECT_EQ(MetricsOf(item.get()), (Metrics{7, 0, 6, 6, 2, 1}));
    }
}

// ---- the layout pass ----------------------------------------------------------------------

using MfsLayoutPass = MarkupLayout;

// The counters are kept per node type and reset before each pass. A run that changes text but
// keeps its metrics is measured once and its span not at all. At three letters the width goes from
// 16 to 24 and the caret count from 2 to 3, so the span is measured too. A clean tree costs no
// measure.
TEST_F(MfsLayoutPass, OnlyChangedMetricsTravelUp) {
    Tree span(Span(MfsStyle{}));
    MfsNode* run = NewRun("AB", span.get());
    Layout(span.get(), Sized(16));
    EXPECT_EQ(span->width, 16);

    MfsResetMeasureCalls();
    MfsSetTextA(run, "CD", 2);  // same width
    Layout(span.get(), Sized(16));
    EXPECT_EQ(MfsMeasureCalls[kMfsText], 1);
    EXPECT_EQ(MfsMeasureCalls[kMfsStyleSpan], 0);

    MfsResetMeasureCalls();
    MfsSetTextA(run, "CDE", 3);
    Layout(span.get(), Sized(16));
    EXPECT_EQ(MfsMeasureCalls[kMfsText], 1);
    EXPECT_EQ(MfsMeasureCalls[kMfsStyleSpan], 1);
    EXPECT_EQ(span->width, 24);
    EXPECT_EQ(span->caretCount, 3);

    MfsResetMeasureCalls();
    Layout(span.get(), Sized(16));  // nothing dirty
    EXPECT_EQ(MfsMeasureCalls[kMfsText] + MfsMeasureCalls[kMfsStyleSpan], 0);
}

TEST_F(MfsLayoutPass, ChildCountChangeForcesAMeasure) {
    Tree span(Span(MfsStyle{}));
    NewRun("AB", span.get());
    Layout(span.get(), Sized(16));
    MfsNode* extra = NewRun("CD");
    // Both dirty marks are cleared by hand so that only one thing can trigger the measure: the
    // span has two children while its layoutChildCount still holds the 1 from the last layout.
    // MfsLayoutNode is used directly, and the new count is remembered afterwards.
    extra->dirty = 0;
    MfsAppendChild(span.get(), extra);
    span->dirty = 0;  // a count change alone, with no dirty mark, still measures
    MfsResetMeasureCalls();
    MfsRenderContext rc = Context(nullptr, Sized(16));
    MfsLayoutNode(span.get(), &rc);
    EXPECT_EQ(MfsMeasureCalls[kMfsStyleSpan], 1);
    EXPECT_EQ(span->layoutChildCount, 2);
}

// Merging inherits the font from the outer span but adds the steps, so 1 and 1 make level 2. The
// inner style leaves its font at zero, which lets the outer 3 come through.
TEST_F(MfsLayoutPass, NestedSpansMergeOnTheWayDown) {
    MfsStyle outerStyle{};
    outerStyle.font = 3;
    outerStyle.steps = 1;
    MfsStyle innerStyle{};
    innerStyle.steps = 1;
    Tree outer(Span(outerStyle));
    MfsNode* inner = Span(innerStyle, outer.get());
    MfsNode* run = NewRun("A", inner);
    Layout(outer.get());
    // Size 0 at level 2 is 12 x 0.8 x 0.8 = 7.68, so 8: ascent 6, advance 4.
    EXPECT_EQ(run->ascent, 6);
    EXPECT_EQ(run->width, 4);
    EXPECT_EQ(outer->width, 4);

    // Drawing has to merge the styles again in the same way as layout, or the text would not fit
    // the box measured for it. The recorded draw shows the merged style and the origin passed down
    // through both spans unchanged.
    CanvasPort canvas(60, 40);
    MfsRenderContext rc = Context(&canvas.port, MfsStyle{}, 5, 20);
    MfsDraw(&rc, outer.get(), nullptr);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].style.font, 3);
    EXPECT_EQ(text.draws[0].style.steps, 2);
    EXPECT_EQ(text.draws[0].x, 5);
    EXPECT_EQ(text.draws[0].baseline, 20);
}

// Layout switches the port to full colour and the drawing services' state while it measures, so
// the mode and nesting depth are noted before and compared after. The width 20 is two letters at
// advance 10, which shows that the span's size 20 won over the context's 16.
TEST_F(MfsLayoutPass, PortComesBackAsFound) {
    Tree span(Span(Sized(20)));
    NewRun("AB", span.get());
    CanvasPort canvas(60, 40);
    const int mode = canvas.port.mode;
    const int nesting = DrawPortState.nesting;
    MfsRenderContext rc = Context(&canvas.port, Sized(16), 0, 0, 0.5f);
    MfsLayout(&rc, span.get());
    EXPECT_EQ(canvas.port.mode, mode);
    EXPECT_EQ(DrawPortState.nesting, nesting);
    EXPECT_EQ(span->width, 20);
}

// ---- the draw pass ------------------------------------------------------------------------

class MfsDrawPass : public MarkupLayout {
  protected:
    // The GDI and GDI+ drawing calls of a log.
    static std::vector<plat::CallRecord> Drawing(const plat::CallLog& log, const char* prefix) {
        // Calling rfind with position 0 looks only at the start of the name, so this is a prefix
        // test: "Arc" would also take a longer name that begins so. The records keep their call
        // order, which lets the tests pair a move with its line by index.
        std::vector<plat::CallRecord> out;
        for (const plat::CallRecord& r : log.Records())
            if (r.name.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
};

// Touching edges count as overlap: a clip that starts at the box's corner 26, 24 or ends at its
// corner 10, 8 still draws. One that starts at y 25, a pixel past the bottom, does not. When the
// node is skipped, not a single platform call is made, so the port is not even prepared.
TEST_F(MfsDrawPass, ClipDecidesWhetherAnythingIsDrawn) {
    Tree run(NewRun("AB"));
    CanvasPort canvas(80, 60);
    // At x 10, baseline 20 the box spans x 10 to 26 and y 8 to 24.
    struct Case {
        Rect16 clip;
        size_t draws;
    } cases[] = {{{40, 30, 60, 50}, 0},
                 {{0, 25, 60, 50}, 0},
                 {{26, 24, 40, 40}, 1},
                 {{0, 0, 10, 8}, 1},
                 {{12, 10, 14, 12}, 1}};
    MfsRenderContext layout = Context(nullptr, Sized(16));
    MfsLayout(&layout, run.get());
    for (const Case& c : cases) {
        text.draws.clear();
        MfsRenderContext rc = Context(&canvas.port, Sized(16), 10, 20);
        plat::CallLog log;
        MfsDraw(&rc, run.get(), &c.clip);
        EXPECT_EQ(text.draws.size(), c.draws) << c.clip.left << "," << c.clip.top;
        if (c.draws == 0) {
            EXPECT_TRUE(log.Records().empty());
        }
    }
}

TEST_F(MfsDrawPass, ChildOutsideTheClipIsSkipped) {
    Tree span(Span(MfsStyle{}));
    NewRun("AB", span.get());
    MfsNode* far = NewRun("CD", span.get());
    MfsRenderContext rc = Context(nullptr, Sized(16));
    MfsLayout(&rc, span.get());
    // The offset is set after layout, since layout would place the child itself. The run then lies
    // from x 200 to 216, beyond the clip's right edge at 50, while the span's own box still meets
    // the clip and the walk goes on inside it.
    far->x = 200;  // a second child far right, as a row would place it
    CanvasPort canvas(80, 60);
    rc = Context(&canvas.port, Sized(16), 0, 20);
    const Rect16 clip{0, 0, 50, 50};
    MfsDraw(&rc, span.get(), &clip);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].text, u"AB");
    text.draws.clear();
    MfsDraw(&rc, span.get(), nullptr);
    EXPECT_EQ(text.draws.size(), 2u);
}

// The child's origin is 30000 + 32000 = 62000, which a 16-bit sum would wrap to -3536, left of the
// canvas. It is held at 32767 instead.
TEST_F(MfsDrawPass, FarOffsetsSaturateInsteadOfWrapping) {
    Tree span(Span(MfsStyle{}));
    MfsNode* run = NewRun("AB", span.get());
    MfsRenderContext rc = Context(nullptr, Sized(16));
    MfsLayout(&rc, span.get());
    run->x = 32000;
    CanvasPort canvas(80, 60);
    rc = Context(&canvas.port, Sized(16), 30000, 20);
    MfsDraw(&rc, span.get(), nullptr);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].x, 32767);
    // Far right of any clip near the origin: skipped, not wrapped round to the left.
    text.draws.clear();
    // The clip reaches to the lowest 16-bit value on the left, so a coordinate that had wrapped to
    // a negative number would fall inside it and be drawn. With the origin at 0 the run lies at
    // 32000, far right of 100, and must be skipped.
    const Rect16 clip{-32768, 0, 100, 60};
    rc.x = 0;
    MfsDraw(&rc, span.get(), &clip);
    EXPECT_TRUE(text.draws.empty());
}

TEST_F(MfsDrawPass, ColourFadesByTheOpacity) {
    Tree run(NewRun("AB"));
    CanvasPort canvas(80, 60);
    canvas.port.background = RGB(255, 255, 255);
    MfsStyle red = Sized(16);
    // Colour fields hold the channel value plus one, because zero means unset: 256 is full red and
    // 1 is none.
    red.red = 256;
    red.green = red.blue = 1;
    MfsRenderContext rc = Context(&canvas.port, red, 10, 20, 0.5f);
    // Half opacity mixes the colour with the port's background: red stays 255, while green and
    // blue become half of 255, cut from 127.5 to 127. Without the white background set above, the
    // expected colour would differ.
    MfsDraw(&rc, run.get(), nullptr);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].colour, RGB(255, 127, 127));
}

TEST_F(MfsDrawPass, BarOverMarkIsALineAboveTheRun) {
    Tree run(NewRun("AB"));
    CanvasPort canvas(80, 60);
    MfsStyle s = Sized(16);
    s.overMark = 2;
    MfsRenderContext rc = Context(&canvas.port, s, 10, 30);
    MfsLayout(&rc, run.get());
    plat::CallLog log;
    MfsDraw(&rc, run.get(), nullptr);
    // top 14, mark height 2: y1 = 30 - 14 + 1 + 2; the line runs to x0 + w - 1, drawn inclusive.
    const auto moves = Drawing(log, "MoveToEx");
    // GDI's LineTo leaves out its end point, so a target of 26 inks up to pixel 25, the last
    // column of a run that starts at 10 and is 16 wide.
    const auto lines = Drawing(log, "LineTo");
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(moves[0].args[0], 10);
    EXPECT_EQ(moves[0].args[1], 19);
    EXPECT_EQ(lines[0].args[0], 26);
    EXPECT_EQ(lines[0].args[1], 19);
}

// Each arrowhead needs two strokes of its own, so one head makes 1 + 2 moves and two heads 1 + 4.
// The arc and the hat use no moves at all. The arc's box is a square of side 22, hence right 7 +
// 22 = 29 and bottom 43 + 22 = 65.
TEST_F(MfsDrawPass, ArrowAndArcOverMarks) {
    CanvasPort canvas(120, 90);
    struct Case {
        int mark;
        int moves;  // MoveToEx calls: the line and two per head
        bool arc;
    } cases[] = {{3, 3, false}, {4, 5, false}, {5, 0, true}, {6, 0, false}};
    for (const Case& c : cases) {
        Tree run(NewRun("AB"));
        MfsStyle s = Sized(16);
        s.overMark = int16_t(c.mark);
        MfsRenderContext rc = Context(&canvas.port, s, 10, 60);
        MfsLayout(&rc, run.get());
        plat::CallLog log;
        MfsDraw(&rc, run.get(), nullptr);
        EXPECT_EQ(Drawing(log, "MoveToEx").size(), size_t(c.moves)) << "O " << c.mark;
        const auto arcs = Drawing(log, "Arc");
        EXPECT_EQ(arcs.size(), c.arc ? 1u : 0u) << "O " << c.mark;
        if (c.arc && !arcs.empty()) {
            // c = trunc(16 x 1.414...) = 22, left at 10 + 8 - 11, top at 60 - 17.
            EXPECT_EQ(arcs[0].args[0], 7);
            EXPECT_EQ(arcs[0].args[1], 43);
            EXPECT_EQ(arcs[0].args[2], 29);
            EXPECT_EQ(arcs[0].args[3], 65);
        }
    }
}

TEST_F(MfsDrawPass, ItalicOverMarkLeansRight) {
    Tree run(NewRun("AB"));
    CanvasPort canvas(80, 60);
    MfsStyle s = Sized(16);
    s.overMark = 2;
    s.italic = 2;
    MfsRenderContext rc = Context(&canvas.port, s, 10, 30);
    plat::CallLog log;
    // No layout call comes first: the run is still dirty, and MfsDraw has to measure it before it
    // can know the top of 14. The lean is that top divided by 9 in integers, so 1 pixel, and the
    // line starts at x 11.
    MfsDraw(&rc, run.get(), nullptr);
    const auto moves = Drawing(log, "MoveToEx");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].args[0], 10 + 14 / 9);
}

TEST_F(MfsDrawPass, HatTakesTheStyleColourNotBlack) {
    Tree run(NewRun("ABCD"));
    CanvasPort canvas(120, 90);
    canvas.port.background = RGB(255, 255, 255);
    // At this size the run is 80 wide, so the hat is tall enough to hold plenty of fully covered
    // pixels. Only exact red is counted, since edge pixels may be blended with the white
    // background. A single black pixel would mean that the hat was filled with a default colour
    // instead of the style's.
    MfsStyle s = Sized(40);
    s.overMark = 6;
    s.red = 256;
    s.green = s.blue = 1;
    MfsRenderContext rc = Context(&canvas.port, s, 10, 70);
    MfsDraw(&rc, run.get(), nullptr);
    // width 80, top 30 + ceil(20 + 40 / 13): the hat fills from y 70 - top over 20 pixels.
    int red = 0, black = 0;
    const plat::PixelView view = canvas.View();
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            const COLORREF c = plattest::RgbAt(view, x, y);
            if (c == RGB(255, 0, 0)) ++red;
            if (c == RGB(0, 0, 0)) ++black;
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(black, 0);
}

// The pen measure p is ascent / 16 + 1 in integers, and the rest follows from it. At ascent 30 the
// circle has p 2 and r 15 - 2 = 13; the dot starts at 25 - 2 - 0.5 = 22.5 and is 2p wide, and the
// ring starts at 25 - 13 = 12 and is 2r - 1 wide. At ascent 3 the radius is 0 and the triangle's
// side 3 - 3 = 0, so the ring and the triangle are left out.
TEST_F(MfsDrawPass, LineDrawnSymbolShapes) {
    CanvasPort canvas(100, 100);
    struct Case {
        int code, ascent, descent;
        std::vector<plat::CallRecord> calls;
    } cases[] = {
        // circle: p 1, r 5, centre (x + 6, y - 5); the dot moved half a pixel up and left
        {0x100,
         12,
         4,
         {{"GdipFillEllipse", 0, {14.5, 43.5, 2, 2}}, {"GdipDrawEllipse", 0, {11, 40, 9, 9}}}},
        // p 2, r 13, centre (x + 15, y - 13)
        {0x100,
         30,
         10,
         {{"GdipFillEllipse", 0, {22.5, 34.5, 4, 4}}, {"GdipDrawEllipse", 0, {12, 24, 25, 25}}}},
        // ascent 3: the dot only
        {0x100, 3, 1, {{"GdipFillEllipse", 0, {9.5, 48.5, 2, 2}}}},
        // triangle: p 1, s 9, base 11 to 19 (odd sum: one shorter) at y - 1, apex 9 above
        {0x102, 12, 4, {{"GdipDrawPolygon", 0, {3}}}},
        {0x102, 3, 1, {}},
        // minus: p 1, 6 long from x, top y - floor(6 - 1.125 - 0.5)
        {0x103, 12, 4, {{"GdipFillRectangle", 0, {9.5, 45.5, 6, 1}}}},
        // p 2, 15 long from x + 0, top y - floor(15 - 2.8125 - 1)
        {0x103, 30, 10, {{"GdipFillRectangle", 0, {9.5, 38.5, 15, 2}}}},
    };
    for (const Case& c : cases) {
        MfsRenderContext rc = Context(&canvas.port, Sized(16), 10, 50);
        plat::CallLog log;
        // The result says whether the code is one of the line-drawn shapes, not whether anything
        // was inked: the triangle at ascent 3 draws nothing and still gives 1. The codes 0x101 and
        // 0x70 below give 0, which tells the caller to draw them another way.
        EXPECT_EQ(MfsDrawSymbolShape(&rc, c.code, c.ascent, c.descent), 1);
        std::vector<plat::CallRecord> got;
        // Only the four shape calls are compared. Other platform calls made around them are
        // ignored, so a change in how pens or brushes are set up does not break the table.
        for (const plat::CallRecord& r : log.Records())
            if (r.name == "GdipFillEllipse" || r.name == "GdipDrawEllipse" ||
                r.name == "GdipDrawPolygon" || r.name == "GdipFillRectangle") {
                plat::CallRecord k = r;
                k.target = 0;
                got.push_back(k);
            }
        EXPECT_EQ(got.size(), c.calls.size())
            << std::hex << c.code << std::dec << " at " << c.ascent;
        for (size_t i = 0; i < got.size() && i < c.calls.size(); ++i) {
            EXPECT_EQ(got[i].name, c.calls[i].name);
            EXPECT_EQ(got[i].args, c.calls[i].args)
                << got[i].name << " " << std::hex << c.code << std::dec << " at " << c.ascent;
        }
    }
    MfsRenderContext rc = Context(&canvas.port, Sized(16), 10, 50);
    EXPECT_EQ(MfsDrawSymbolShape(&rc, 0x101, 12, 4), 0);
    EXPECT_EQ(MfsDrawSymbolShape(&rc, 0x70, 12, 4), 0);
}

// The box covers x 10 to 59 and y 20 to 69, so the probes at two opposite corners are inked, and
// those one pixel past the right edge and on the baseline row, 70, are blank. The blank centre
// shows an outline and not a fill.
TEST_F(MfsDrawPass, DefaultInlineItemIsAFiftyPixelOutline) {
    Tree item(MfsNewNode(kMfsInlineItem, nullptr, 0));
    MfsItemSetSize(item.get(), 50, 50, 0);
    CanvasPort canvas(100, 100);
    MfsRenderContext rc = Context(&canvas.port, Sized(16), 10, 70);
    MfsDraw(&rc, item.get(), nullptr);
    const plat::PixelView view = canvas.View();
    const COLORREF white = RGB(255, 255, 255);
    EXPECT_NE(plattest::RgbAt(view, 10, 20), white);
    EXPECT_NE(plattest::RgbAt(view, 59, 69), white);
    EXPECT_EQ(plattest::RgbAt(view, 60, 69), white);
    EXPECT_EQ(plattest::RgbAt(view, 10, 70), white);
    EXPECT_EQ(plattest::RgbAt(view, 30, 45), white);
}

// ---- caret geometry -----------------------------------------------------------------------

using MfsCaret = MarkupLayout;

// Position 1 is 10 + 8 - 1 = 17. A position past the end, 9 here, is answered as the end of the
// run, 41. No layout is run beforehand, so the caret call has to measure the new tree itself.
TEST_F(MfsCaret, CaretBoxInARunAndAtTheEnd) {
    Tree span(Span(MfsStyle{}));
    NewRun("ABCD", span.get());
    MfsRenderContext rc = Context(nullptr, Sized(16), 10, 30);
    struct Case {
        int position, x;
    } cases[] = {{0, 9}, {1, 17}, {3, 33}, {4, 41}, {9, 41}};
    for (const Case& c : cases) {
        POINT top{}, bottom{};
        MfsCaretBox(span.get(), &rc, c.position, &top, &bottom);
        EXPECT_EQ(top.x, c.x) << c.position;  // origin + extent, then one pixel left
        EXPECT_EQ(bottom.x, c.x) << c.position;
        EXPECT_EQ(top.y, 18);
        EXPECT_EQ(bottom.y, 34);
    }
    // An italic span tilts the caret.
    MfsStyle italic{};
    italic.italic = 2;
    static_cast<MfsStyleNode*>(span.get())->style = italic;
    MfsMarkDirty(span.get());
    POINT top{}, bottom{};
    MfsCaretBox(span.get(), &rc, 1, &top, &bottom);
    EXPECT_NE(top.x, bottom.x);
}

// A point outside the box is first brought to its nearest edge, so y -50 or 500 does not change
// the answer. From the run's left edge, x 21 is 11 in, nearer to 8 than to 16, and gives 1, while
// x 23 is 13 in and gives 2. The node handed back is the leaf run, not the span that was asked.
TEST_F(MfsCaret, PointToCaret) {
    Tree span(Span(MfsStyle{}));
    MfsNode* run = NewRun("ABCD", span.get());
    MfsRenderContext rc = Context(nullptr, Sized(16), 10, 30);
    // The box spans x 10 to 42 and y 18 to 34.
    struct Case {
        int x, y, position;
    } cases[] = {{21, 25, 1},  {23, 25, 2},  {0, 25, 0},  {100, 25, 4},
                 {21, -50, 1}, {23, 500, 2}, {10, 18, 0}, {41, 33, 4}};
    for (const Case& c : cases) {
        MfsNode* out = nullptr;
        EXPECT_EQ(MfsPointToCaret(span.get(), &rc, POINT{c.x, c.y}, &out), c.position)
            << c.x << "," << c.y;
        EXPECT_EQ(out, run);
    }
    Tree empty(MfsNewNode(kMfsEmpty, nullptr, 0));
    EXPECT_EQ(MfsPointToCaret(empty.get(), &rc, POINT{50, 50}, nullptr), 0);
}

// An atom has only the positions 0 and 1. Its middle is at 10 + 4 = 14, and the middle itself
// still counts as before. Its caret stands exactly on the left edge at 10, without the one pixel
// shift to the left that a run's caret has.
TEST_F(MfsCaret, AtomsAnswerByTheirMiddle) {
    Tree sym(MfsNewSymbolNode(nullptr, 0x70));  // 8 wide
    MfsRenderContext rc = Context(nullptr, Sized(16), 10, 30);
    struct Case {
        int x, position;
    } cases[] = {{10, 0}, {14, 0}, {15, 1}, {17, 1}, {60, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MfsPointToCaret(sym.get(), &rc, POINT{c.x, 25}, nullptr), c.position) << c.x;
    POINT top{}, bottom{};
    MfsCaretBox(sym.get(), &rc, 0, &top, &bottom);
    EXPECT_EQ(top.x, 10);
    EXPECT_EQ(top.y, 18);
    EXPECT_EQ(bottom.y, 34);
}

TEST_F(MfsCaret, HighlightCoversTheRangeOrWholeNodes) {
    Tree span(Span(MfsStyle{}));
    NewRun("ABCD", span.get());
    CanvasPort canvas(80, 60);
    canvas.port.blendedHighlight = RGB(0, 0, 255);
    MfsRenderContext rc = Context(&canvas.port, Sized(16), 10, 30);
    {
        plat::CallLog log;
        // Positions 1 to 3 cover x 10 + 8 = 18 up to, but not including, 10 + 24 = 34. The four
        // probes stand on either side of both edges, so a shift of one pixel shows.
        MfsDrawHighlight(span.get(), &rc, 1, 3, 0);
        std::vector<plat::CallRecord> fills;
        for (const plat::CallRecord& r : log.Records())
            if (r.name == "FillRect") fills.push_back(r);
        ASSERT_EQ(fills.size(), 1u);
        const plat::PixelView view = canvas.View();
        EXPECT_EQ(plattest::RgbAt(view, 17, 25), RGB(255, 255, 255));
        EXPECT_EQ(plattest::RgbAt(view, 18, 25), RGB(0, 0, 255));
        EXPECT_EQ(plattest::RgbAt(view, 33, 25), RGB(0, 0, 255));
        EXPECT_EQ(plattest::RgbAt(view, 34, 25), RGB(255, 255, 255));
    }
    {
        // The whole tree lies in [0, 4]: one box for the root, no descent into the run.
        plat::CallLog log;
        MfsDrawHighlight(span.get(), &rc, 0, 4, 1);
        int fills = 0;
        for (const plat::CallRecord& r : log.Records()) fills += r.name == "FillRect";
        EXPECT_EQ(fills, 1);
        // Column 10 lies outside the range highlighted before, so its colour can only come from
        // this second call, although the canvas is shared.
        EXPECT_EQ(plattest::RgbAt(canvas.View(), 10, 25), RGB(0, 0, 255));
    }
}

// ---- the request walker -------------------------------------------------------------------

using MfsRequestWalk = MarkupLayout;

// The visit hook is a plain function that receives only the node and the request, so the list it
// fills is reached through this pointer. It must point to a live vector before a request with
// countingVisit runs, and it is cleared at the end of the test so that it does not dangle.
std::vector<MfsNode*>* visited = nullptr;
// Records the node and then hands over to MfsVisitChild, so the walk goes on exactly as it would
// without the hook. The node is noted before its children, which puts parents first in the list.
int countingVisit(MfsNode* node, MfsRequest* rq) {
    visited->push_back(node);
    return MfsVisitChild(node, rq);
}

TEST_F(MfsRequestWalk, WalkVisitsTouchedChildrenAndStopsWhereAsked) {
    Tree row(MfsNewNode(kMfsRow, nullptr, 0));
    MfsNode* ab = NewRun("ab", row.get());
    MfsNode* cd = NewRun("cd", row.get());
    MfsNode* ef = NewRun("ef", row.get());
    // The walker finds children by their caret counts, and no layout runs in this test to fill
    // those in. After the recount "ab" covers positions 0 to 2, "cd" 2 to 4 and "ef" 4 to 6. The
    // highlight of 2 to 4 therefore leaves out both neighbours, which only touch the range at its
    // ends.
    MfsRecountTree(row.get());
    struct Case {
        int kind, start, end;
        std::vector<MfsNode*> nodes;
    } cases[] = {
        {kMfsReqWordBounds, 1, 5, {row.get(), ab, cd, ef}},
        {kMfsReqWordBounds, 2, 2, {row.get(), cd}},  // a child's end belongs to the next
        {kMfsReqHighlight, 2, 4, {row.get(), cd}},
        {kMfsReqCaretBox, 1, 5, {row.get(), ab}},  // the caret box ends the walk
        {kMfsReqApplyStyle, 0, 6, {row.get(), ab, cd, ef}},
    };
    for (const Case& c : cases) {
        std::vector<MfsNode*> seen;
        visited = &seen;
        POINT top{}, bottom{};
        MfsRequest rq{};
        rq.rc = Context(nullptr, Sized(16));
        rq.rangeStart = c.start;
        rq.rangeEnd = c.end;
        rq.kind = c.kind;
        rq.visit = countingVisit;
        rq.caretTop = &top;
        rq.caretBottom = &bottom;
        MfsRunRequest(row.get(), &rq);
        EXPECT_EQ(seen, c.nodes) << "kind " << c.kind << " [" << c.start << ", " << c.end << "]";
    }
    visited = nullptr;
}

// Position 2 lies between "ab" and the space. Without extendOverSpace it belongs to the word on
// its left, 0 to 2; with it the search steps over the space and takes the next word, 3 to 5.
// Inside a word, as at 4, the same word is found from any letter.
TEST_F(MfsRequestWalk, WordBoundsInARun) {
    Tree run(NewRun("ab cd"));
    struct Case {
        int position, extend, start, end;
    } cases[] = {{2, 0, 0, 2}, {2, 1, 3, 5}, {1, 0, 0, 2}, {4, 1, 3, 5}, {0, 0, 0, 2}};
    for (const Case& c : cases) {
        MfsRequest rq{};
        rq.rc = Context(nullptr, Sized(16));
        rq.rangeStart = rq.rangeEnd = c.position;
        rq.kind = kMfsReqWordBounds;
        rq.extendOverSpace = c.extend;
        MfsRunRequest(run.get(), &rq);
        EXPECT_EQ(rq.wordStart, c.start) << c.position << " " << c.extend;
        EXPECT_EQ(rq.wordEnd, c.end) << c.position << " " << c.extend;
    }
}

MfsRequest EditRequest(int kind, int position, MfsNode* insertion = nullptr) {
    MfsRequest rq{};
    rq.rc = Context(nullptr, Sized(16));
    rq.rangeStart = rq.rangeEnd = position;
    rq.kind = kind;
    rq.insertion = insertion;
    // The request starts out as failed, so a test that then expects 0 proves that the handler
    // reached its end and cleared the flag.
    rq.failed = 1;
    return rq;
}

// Splitting or inserting in a run that is itself the root puts a new parent above it. The caller's
// pointer is then no longer the top, and freeing from it would miss the rest, so tests climb to
// the root before taking ownership.
MfsNode* RootOf(MfsNode* n) {
    while (n->parent) n = n->parent;
    return n;
}

// A caret inside the run makes a row of two runs, whose caret counts 1 and 3 still add up to 4. At
// either end nothing is split and the run stays the root. The answer is then just a side:
// foundBefore is 1 at position 0 and 0 at position 4, meaning before or after foundNode.
TEST_F(MfsRequestWalk, SplitAtCaretInARun) {
    {
        MfsNode* run = NewRun("abcd");
        MfsRequest rq = EditRequest(kMfsReqSplitAtCaret, 1);
        MfsRunRequest(run, &rq);
        Tree root(RootOf(run));
        EXPECT_EQ(rq.failed, 0);
        EXPECT_EQ(rq.foundNode, run);
        EXPECT_EQ(rq.foundBefore, 0);
        ASSERT_EQ(root->type, kMfsRow);
        ASSERT_EQ(MfsChildCount(root.get()), 2);
        EXPECT_EQ(TextOf(root->firstChild), u"a");
        EXPECT_EQ(TextOf(root->firstChild->next), u"bcd");
        EXPECT_EQ(root->caretCount, 4);
    }
    struct Case {
        int position, before;
    } cases[] = {{0, 1}, {4, 0}};
    for (const Case& c : cases) {
        Tree run(NewRun("abcd"));
        MfsRequest rq = EditRequest(kMfsReqSplitAtCaret, c.position);
        MfsRunRequest(run.get(), &rq);
        EXPECT_EQ(rq.foundNode, run.get());
        EXPECT_EQ(rq.foundBefore, c.before) << c.position;
        EXPECT_EQ(run->parent, nullptr);
        EXPECT_EQ(TextOf(run.get()), u"abcd");
    }
}

// The inserted symbol becomes part of the tree, so it is freed with the root and not held by a
// Tree of its own. The count of 5 is two letters, one symbol and two letters, and is read only
// after a recount.
TEST_F(MfsRequestWalk, InsertPutsTheTreeBetweenTheHalves) {
    MfsNode* run = NewRun("abcd");
    MfsNode* sym = MfsNewSymbolNode(nullptr, 0x70);
    MfsRequest rq = EditRequest(kMfsReqInsert, 2, sym);
    EXPECT_EQ(MfsRunRequest(run, &rq), kMfsWalkStop);
    Tree root(RootOf(run));
    EXPECT_EQ(rq.failed, 0);
    EXPECT_EQ(rq.foundNode, sym);
    MfsRecountTree(root.get());
    EXPECT_EQ(root->caretCount, 5);
    // Leaves in order: "ab", the symbol, "cd".
    std::vector<MfsNode*> leaves;
    // Collects the leaves without recursion: go down to a first child, and from a leaf climb until
    // a node has a next sibling. Climbing past the root gives null and ends the loop. Looking at
    // leaves keeps the test independent of how the insertion nests its rows.
    for (MfsNode* n = root.get(); n;) {
        if (!n->firstChild) leaves.push_back(n);
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        while (n && !n->next) n = n->parent;
        if (n) n = n->next;
    }
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(TextOf(leaves[0]), u"ab");
    EXPECT_EQ(leaves[1], sym);
    EXPECT_EQ(TextOf(leaves[2]), u"cd");
}

// Unlike a split at the caret, a line break leaves the original run whole and returns two new
// trees that the caller must free. Both are always set for the positions tried here: at the very
// start or end, the side without text is an empty leaf, not null.
TEST_F(MfsRequestWalk, LineBreakPiecesOfARun) {
    struct Case {
        int position;
        std::u16string left, right;  // "0" an empty leaf
    } cases[] = {{2, u"ab", u"cd"}, {0, u"0", u"abcd"}, {4, u"abcd", u"0"}};
    auto describe = [](const MfsNode* n) {
        return n->type == kMfsEmpty ? std::u16string(u"0") : TextOf(n);
    };
    for (const Case& c : cases) {
        std::u16string text = u"abcd";
        Tree run(MfsNewTextNodeW(nullptr, text.data(), 4));
        MfsRequest rq = EditRequest(kMfsReqLineBreak, c.position);
        EXPECT_EQ(MfsRunRequest(run.get(), &rq), kMfsWalkStop);
        Tree l(rq.leftPiece), r(rq.rightPiece);
        ASSERT_TRUE(l && r) << c.position;
        EXPECT_EQ(describe(l.get()), c.left) << c.position;
        EXPECT_EQ(describe(r.get()), c.right) << c.position;
        EXPECT_EQ(TextOf(run.get()), u"abcd");
    }
}

// Each piece with text gets its own span, so the bold survives the break on both sides, but an
// empty side stays a bare leaf, as there is nothing to style.
TEST_F(MfsRequestWalk, LineBreakInASpanWrapsThePiecesInside) {
    MfsStyle bold{};
    bold.bold = 2;
    struct Case {
        int position;
        bool leftWrapped, rightWrapped;
    } cases[] = {{2, true, true}, {0, false, true}, {4, true, false}};
    for (const Case& c : cases) {
        Tree span(Span(bold));
        NewRun("abcd", span.get());
        MfsRecountTree(span.get());
        MfsRequest rq = EditRequest(kMfsReqLineBreak, c.position);
        MfsRunRequest(span.get(), &rq);
        // The end of the span is answered too: its last child owns the position.
        Tree l(rq.leftPiece), r(rq.rightPiece);
        ASSERT_TRUE(l && r);
        EXPECT_EQ(l->type == kMfsStyleSpan, c.leftWrapped) << c.position;
        EXPECT_EQ(r->type == kMfsStyleSpan, c.rightWrapped) << c.position;
    }
}

// The numbers separate the two styles clearly: with the span's size 40 the caret is at x 19 and y
// 20, whereas the context's size 16 would give 7 and 38.
TEST_F(MfsRequestWalk, StyledKindsApplyTheSpanStyle) {
    MfsStyle big = Sized(40);
    Tree span(Span(big));
    NewRun("ab", span.get());
    MfsRenderContext rc = Context(nullptr, Sized(16), 0, 50);
    MfsLayout(&rc, span.get());
    POINT top{}, bottom{};
    MfsCaretBox(span.get(), &rc, 1, &top, &bottom);
    EXPECT_EQ(top.x, 20 - 1);  // the advance at size 40
    EXPECT_EQ(top.y, 50 - 30);
}

// ---- style spans --------------------------------------------------------------------------

using MfsStyleSpan = MarkupLayout;

// MfsNormalize takes over the tree it is given and returns its new root, which need not be the
// same node. The tests therefore release the Tree into the call and wrap the result again.
TEST_F(MfsStyleSpan, Normalisation) {
    MfsStyle bold{};
    bold.bold = 2;
    {
        Tree span(Span(bold));
        MfsNode* leaf = MfsNewNode(kMfsEmpty, span.get(), 0);
        Tree result(MfsNormalize(span.release(), nullptr));
        EXPECT_EQ(result.get(), leaf);
        EXPECT_EQ(result->parent, nullptr);
    }
    {
        Tree span(Span(bold));
        // An empty leaf marked as a wrap piece is the exception to the case above: its span is
        // kept along with the style, where a plain empty leaf would lose it.
        MfsNewNode(kMfsEmpty, span.get(), kMfsWrapPiece);
        MfsNode* s = span.get();
        Tree result(MfsNormalize(span.release(), nullptr));
        EXPECT_EQ(result.get(), s);
        EXPECT_EQ(static_cast<MfsStyleNode*>(s)->style.bold, 2);
    }
    {
        MfsStyle outerStyle{};
        outerStyle.font = 3;
        outerStyle.steps = 1;
        Tree outer(Span(outerStyle));
        MfsNode* inner = Span(bold, outer.get());
        NewRun("A", inner);
        // Directly nested spans fold into the inner one. It keeps its own bold, takes the font it
        // had left unset, and has its steps added to the outer's, 0 + 1 = 1.
        Tree result(MfsNormalize(outer.release(), nullptr));
        ASSERT_EQ(result.get(), inner);
        const MfsStyle& merged = static_cast<MfsStyleNode*>(inner)->style;
        EXPECT_EQ(merged.font, 3);
        EXPECT_EQ(merged.bold, 2);
        EXPECT_EQ(merged.steps, 1);
    }
    {
        Tree span(Span(bold));
        MfsNode* run = NewRun("A", span.get());
        // The second argument is the style already in force around the tree. A span that asks for
        // nothing beyond it has no effect, so it goes and the run becomes the root.
        Tree result(MfsNormalize(span.release(), &bold));
        EXPECT_EQ(result.get(), run);
    }
}

// The edge argument 0 follows first children and 1 follows last children, merging the spans met on
// the way. The outer font is therefore found at both ends, but the bold only at the end, where the
// inner span stands.
TEST_F(MfsStyleSpan, StyleAtEdge) {
    MfsStyle p3{};
    p3.font = 3;
    MfsStyle bold{};
    bold.bold = 2;
    Tree outer(Span(p3));
    MfsNode* row = MfsNewNode(kMfsRow, outer.get(), 0);
    NewRun("a", row);
    MfsNode* inner = Span(bold, row);
    NewRun("b", inner);
    MfsStyle start{}, end{};
    MfsStyleAtEdge(outer.get(), 0, &start);
    MfsStyleAtEdge(outer.get(), 1, &end);
    EXPECT_EQ(start.font, 3);
    EXPECT_EQ(start.bold, 0);
    EXPECT_EQ(end.font, 3);
    EXPECT_EQ(end.bold, 2);
}

// ---- wrap splits --------------------------------------------------------------------------

using MfsWrapSplit = MarkupLayout;

// With mustFit the last space whose left part is narrower than the width wins, and equal does not
// fit: "ab cd" is 40 wide, so it is taken at 41 but not at 40. Without mustFit the first space
// whose left part is wider than the width wins, so -1 gives the first one and 20 skips "ab" at 16.
// The space itself goes into neither piece and is reported in breakChar.
TEST_F(MfsWrapSplit, RunBreaksAtASpace) {
    struct Case {
        const char* text;
        int width, mustFit;
        std::u16string left, right;  // "-3" for a wrap piece
    } cases[] = {
        {"ab cd", 20, 1, u"ab", u"cd"},        // between the extents of "ab" (16) and "ab c" (32)
        {"ab cd", -1, 0, u"ab", u"cd"},        // the first break
        {"ab cd ef", 41, 1, u"ab cd", u"ef"},  // "ab cd" is 40 wide
        {"ab cd ef", 40, 1, u"ab", u"cd ef"}, {"ab cd ef", 20, 0, u"ab cd", u"ef"},
        {" ab", -1, 0, u"-3", u"ab"},         {"ab ", 100, 1, u"ab", u"-3"},
    };
    for (const Case& c : cases) {
        Tree run(NewRun(c.text));
        MfsRenderContext rc = Context(nullptr, Sized(16));
        MfsNode *left = nullptr, *right = nullptr;
        char16_t breakChar = 0;
        ASSERT_EQ(MfsSplitAtWidth(run.get(), c.width, c.mustFit, &rc, &left, &right, &breakChar), 1)
            << c.text;
        Tree l(left), r(right);
        auto describe = [](const MfsNode* n) {
            // A space at the very start or end leaves one side without text. That side comes back
            // as an empty leaf carrying the wrap mark, and TextOf must not be called on it because
            // it is no text node.
            return n->type == kMfsEmpty && n->param == kMfsWrapPiece ? std::u16string(u"-3")
                                                                     : TextOf(n);
        };
        EXPECT_EQ(describe(left), c.left) << c.text;
        EXPECT_EQ(describe(right), c.right) << c.text;
        EXPECT_EQ(breakChar, u' ');
        EXPECT_EQ(TextOf(run.get()), std::u16string(c.text, c.text + std::strlen(c.text)));
    }
}

TEST_F(MfsWrapSplit, NoSpaceNoSplit) {
    Tree run(NewRun("abcd"));
    MfsRenderContext rc = Context(nullptr, Sized(16));
    // Both outputs start as non-null so that the checks prove that a failed split clears them.
    // Callers can then free or test them without first looking at the result. The break character
    // is optional and may be null.
    MfsNode *left = run.get(), *right = run.get();
    EXPECT_EQ(MfsSplitAtWidth(run.get(), 10, 1, &rc, &left, &right, nullptr), 0);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, nullptr);
}

// The pieces are trees of their own, each with a span that carries the same style, so either can
// be placed on its own line without the original. The source span still owns its run, and all
// three are freed separately.
TEST_F(MfsWrapSplit, SpanWrapsEachPiece) {
    MfsStyle bold{};
    bold.bold = 2;
    Tree span(Span(bold));
    NewRun("ab cd", span.get());
    MfsRenderContext rc = Context(nullptr, Sized(16));
    MfsNode *left = nullptr, *right = nullptr;
    ASSERT_EQ(MfsSplitAtWidth(span.get(), -1, 0, &rc, &left, &right, nullptr), 1);
    Tree l(left), r(right);
    for (const MfsNode* piece : {left, right}) {
        ASSERT_EQ(piece->type, kMfsStyleSpan);
        EXPECT_EQ(static_cast<const MfsStyleNode*>(piece)->style.bold, 2);
        ASSERT_NE(piece->firstChild, nullptr);
        EXPECT_EQ(piece->firstChild->type, kMfsText);
    }
    EXPECT_EQ(TextOf(left->firstChild), u"ab");
    EXPECT_EQ(TextOf(right->firstChild), u"cd");
}

TEST_F(MfsWrapSplit, CallersStyleIsSelectedAgainAfterTheSplit) {
    // A bold red span over a run, split for a blue caller: the run selects the span's font and
    // colour on the port to measure, and the caller's are selected again before the port's
    // state is given back, whether the run could break or not.
    MfsStyle blue = Sized(16);
    blue.red = blue.green = 1;
    blue.blue = 256;
    MfsStyle boldRed{};
    boldRed.bold = 2;
    boldRed.red = 256;
    boldRed.green = boldRed.blue = 1;
    // The first text breaks at its space and the second cannot, so both ways out of the split are
    // covered. For the second, both pieces stay null and the frees below do nothing.
    for (const char* text : {"ab cd", "abcd"}) {
        Tree span(Span(boldRed));
        NewRun(text, span.get());
        CanvasPort canvas(80, 40);
        MfsRenderContext rc = Context(&canvas.port, blue);
        // Layout runs before the log is opened, so its own font and colour calls are not mistaken
        // for those of the split.
        MfsLayout(&rc, span.get());
        MfsNode *left = nullptr, *right = nullptr;
        std::vector<plat::CallRecord> calls;
        {
            plat::CallLog log;
            MfsSplitAtWidth(span.get(), -1, 0, &rc, &left, &right, nullptr);
            calls = log.Records();
        }
        MfsTreeFree(left);
        MfsTreeFree(right);
        // The calls up to the state's restore: the colours and font weights set, in order.
        std::vector<double> colours, weights;
        for (const plat::CallRecord& c : calls) {
            // RestoreDC puts back the device's earlier state, so what matters is what was selected
            // just before it. The first colour and weight must be the span's red and 700, the last
            // ones the caller's blue and 400.
            if (c.name == "RestoreDC") break;
            if (c.name == "SetTextColor") colours.push_back(c.args[0]);
            if (c.name == "CreateFontIndirectW") weights.push_back(c.args[1]);
        }
        ASSERT_GE(colours.size(), 2u) << text;
        EXPECT_EQ(colours.front(), double(RGB(255, 0, 0))) << text;
        EXPECT_EQ(colours.back(), double(RGB(0, 0, 255))) << text;
        ASSERT_GE(weights.size(), 2u) << text;
        EXPECT_EQ(weights.front(), 700) << text;
        EXPECT_EQ(weights.back(), 400) << text;
    }
}

TEST_F(MfsWrapSplit, AllocationFailureLeavesNothing) {
    MfsStyle bold{};
    bold.bold = 2;
    // Each round lets one more allocation succeed before all later ones fail, so the split is
    // stopped once at every allocation it makes. The first round in which it succeeds ends the
    // loop, and the bound of 100 keeps it from running forever if it never does.
    for (long failAt = 0;; ++failAt) {
        Tree span(Span(bold));
        NewRun("ab cd", span.get());
        MfsRenderContext rc = Context(nullptr, Sized(16));
        // The tree is built and laid out before the failing allocator is installed, so only the
        // split's own allocations are counted and made to fail.
        MfsLayout(&rc, span.get());
        FailingAllocator fake;
        MfsNode *left = nullptr, *right = nullptr;
        int ok = 0;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            ok = MfsSplitAtWidth(span.get(), -1, 0, &rc, &left, &right, nullptr);
            if (!ok) {
                EXPECT_EQ(left, nullptr);
                EXPECT_EQ(right, nullptr);
                EXPECT_EQ(fake.liveBlocks(), 0u) << failAt;
            }
            // The pieces are freed while the guard is still in place, because their blocks came
            // from the fake allocator and have to go back to it.
            MfsTreeFree(left);
            MfsTreeFree(right);
        }
        // Whether the split failed or not, the source run must keep its text, so a caller can go
        // on using the unbroken tree after a failure.
        EXPECT_EQ(TextOf(span->firstChild), u"ab cd");
        if (ok) {
            // Success in the very first round would mean that the split allocated nothing and no
            // failure had been tried at all.
            EXPECT_GT(failAt, 0);
            break;
        }
        ASSERT_LT(failAt, 100);
    }
}

}  // namespace
