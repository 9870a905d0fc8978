// Rows, columns, wrapping, brackets, radicals, fractions and scripts on the fixed-metrics text
// port: at size f a run has ascent 3f/4, descent f - 3f/4 and advances f/2 per unit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw/viewscale.h"
#include "kernel/rect16.h"
#include "plat/call_log.h"
#include "tests/support/failing_allocator.h"
#include "tests/text/markup_trees.h"
#include "text/mfsedit.h"
#include "text/mfsmethods.h"
#include "text/mfsstyle.h"
#include "text/mfstextport.h"

namespace {

// Counts from 0 and gives null when the node has too few children.
MfsNode* Child(MfsNode* n, int i) {
    MfsNode* c = n->firstChild;
    while (c && i-- > 0) c = c->next;
    return c;
}

// A type's point-to-caret answer as a position in the whole tree.
int PointAt(MfsNode* node, int size, int x, int y, int* flag = nullptr) {
    MfsRenderContext rc = SizedContext(size);
    MfsNode* answered = node;
    int f = 0;
    // The method may move answered down to a descendant, and p then counts from that node's start.
    // Adding the node's own position in the tree makes answers from any depth comparable.
    const int p = MfsTypeRow(node->type)->pointToCaret(&answered, &rc, x, y, &f);
    if (flag) *flag = f;
    return p + MfsPositionInTree(answered);
}

// Normalising can put another node at the root, as when a row of one run becomes the run, so only
// the returned pointer may be used and freed afterwards.
MfsNode* Normalized(const std::u16string& markup) {
    return MfsNormalize(ReadTree(markup), nullptr);
}

// Keeps the records in call order, so a test can compare the first and second call by index.
std::vector<plat::CallRecord> Named(const plat::CallLog& log, const char* name) {
    std::vector<plat::CallRecord> out;
    for (const plat::CallRecord& r : log.Records())
        if (r.name == name) out.push_back(r);
    return out;
}

void SetRowValues(MfsNode* column, std::vector<uint16_t> values) {
    auto* col = static_cast<MfsColumnNode*>(column);
    // The array exists only once the column has a wrap width, so MfsSetWrapWidth has to come
    // first. rowCount counts the gaps between rows, not the rows: a column of three rows takes two
    // values, and value i belongs to the break after row i.
    ASSERT_NE(col->rowValues, nullptr);
    ASSERT_EQ(size_t(col->rowCount), values.size());
    for (size_t i = 0; i < values.size(); ++i) col->rowValues[i] = values[i];
}

// ---- rows --------------------------------------------------------------------------------------

using MfsRow = MarkupTreeTest;

// At size 16 a run is 8 wide per unit. In the first case the fraction is raised by 12 / 2 = 6, so
// the row's top is 19 + 6 = 25 and its descent 20 - 6 = 14. The caret count is the sum of the
// children's: 2 + 5 + 2 = 9.
TEST_F(MfsRow, FractionsStayCentredOnTheTextBesideThem) {
    struct Case {
        const char16_t* markup;
        std::vector<int> xs, ys;
        int width, top, descent, count;
    } cases[] = {
        // Runs of ascent 12; the fraction (top 19, descent 20) rises by half of it.
        {u"<H<T'ab'></<T'a'><T'b'>><T'cd'>>", {0, 16, 32}, {0, -6, 0}, 48, 25, 14, 9},
        {u"<H</<T'a'><T'b'>>>", {0}, {0}, 16, 19, 20, 5},
        // Text after a leading fraction drops by half its own ascent.
        {u"<H</<T'a'><T'b'>><T'c'>>", {0, 16}, {0, 6}, 24, 19, 20, 6},
    };
    for (const Case& c : cases) {
        MfsTree tree(ReadTree(c.markup));
        LayOut(tree.get(), 16);
        std::vector<int> xs, ys;
        for (MfsNode* n = tree->firstChild; n; n = n->next) {
            xs.push_back(n->x);
            ys.push_back(n->y);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(ys, c.ys);
        EXPECT_EQ(tree->width, c.width);
        EXPECT_EQ(tree->top, c.top);
        EXPECT_EQ(tree->ascent, c.top);
        EXPECT_EQ(tree->descent, c.descent);
        EXPECT_EQ(tree->caretCount, c.count);
        EXPECT_EQ(MfsCheckTree(tree.get()), "");
    }
}

// First checks that the row takes over the overhang of its last child, then that a query at either
// end of a row describes the child standing there.
TEST_F(MfsRow, OverhangIsTheLastChildsAndEdgesComeFromTheEnds) {
    MfsStyle italic{};
    italic.italic = 2;
    for (bool italicLast : {true, false}) {
        MfsTree row(MfsNewNode(kMfsRow, nullptr, 0));
        MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
        static_cast<MfsStyleNode*>(span)->style = italic;
        MfsNewTextNodeA(span, "b", 1);
        // The span goes in either before or after the upright run. An italic run of ascent 12
        // hangs over by 12 / 8 + 1 = 2, which the row may report only when that run ends it.
        if (!italicLast) MfsAppendChild(row.get(), span);
        MfsNewTextNodeA(row.get(), "a", 1);
        if (italicLast) MfsAppendChild(row.get(), span);
        LayOut(row.get(), 16);
        EXPECT_EQ(row->overhang, italicLast ? 12 / 8 + 1 : 0);
    }
    // The answer is 1 where a run stands at the end asked about and 0 where a fraction does. The
    // shift is the child's own: -6 for the fraction raised beside text, 6 for the text lowered
    // after a leading fraction.
    struct Case {
        const char16_t* markup;
        int leading, leadingAscent, trailing, trailingDy;
    } cases[] = {
        {u"<H<T'a'></<T'b'><T'c'>>>", 1, 12, 0, -6},
        {u"<H</<T'b'><T'c'>><T'a'>>", 0, 19, 1, 6},
    };
    for (const Case& c : cases) {
        MfsTree tree(ReadTree(c.markup));
        LayOut(tree.get(), 16);
        int dy = 0, ascent = -1;
        EXPECT_EQ(MfsGroupEdgeQuery(tree.get(), 1, &dy, &ascent), c.leading);
        EXPECT_EQ(ascent, c.leadingAscent);
        // Cleared so that a value left by the leading query cannot pass for the trailing one.
        dy = 0;
        EXPECT_EQ(MfsGroupEdgeQuery(tree.get(), 0, &dy, &ascent), c.trailing);
        EXPECT_EQ(dy, c.trailingDy);
    }
}

// The runs cover 0 to 16 and 16 to 32. At x 16 the first run answers with its end, at 17 the
// second with its start, and both are position 2 of the tree. Points outside the row clamp to 0
// and 4.
TEST_F(MfsRow, PointGoesToTheFirstChildReachingIt) {
    MfsTree tree(ReadTree(u"<H<T'ab'><T'cd'>>"));
    LayOut(tree.get(), 16);
    struct Case {
        int x, position;
    } cases[] = {{-5, 0}, {10, 1}, {16, 2}, {17, 2}, {30, 4}, {100, 4}};
    for (const Case& c : cases) EXPECT_EQ(PointAt(tree.get(), 16, c.x, 0), c.position) << c.x;
}

// Rows of one child dissolve, empty nodes vanish, inner rows flatten, and neighbouring runs or
// spans join when their styles agree: W2 joins W2 but not U2. A column inside a row pulls the
// row's other content into itself: what stands before it joins the first row and what follows
// joins the last, so a, (b, c), d becomes the rows ab and cd.
TEST_F(MfsRow, Normalisation) {
    struct Case {
        const char16_t* in;
        const char* out;
    } cases[] = {
        {u"<H<T'a'>>", "T[a]"},
        {u"<H<T'a'><0><T'b'>>", "T[ab]"},
        {u"<H<T'a'><H<(<T'b'>><T'c'>>>", "H(T[a],((T[b]),T[c])"},
        {u"<H<T'a'><T'b'>>", "T[ab]"},
        {u"<H<T'a'><SW2<VL<T'b'><T'c'>>>>", "VL(H(T[a],S{W2}(T[b])),S{W2}(T[c]))"},
        {u"<H<T'a'><VL<T'b'><T'c'>><T'd'>>", "VL(T[ab],T[cd])"},
        {u"<H<SW2<T'a'>><0><SW2<T'b'>><T'c'>>", "H(S{W2}(T[ab]),T[c])"},
        {u"<H<SW2<T'a'>><SW2<(<T'b'>>>>", "S{W2}(H(T[a],((T[b])))"},
        {u"<H<SW2<T'a'>><SU2<T'b'>>>", "H(S{W2}(T[a]),S{U2}(T[b]))"},
    };
    for (const Case& c : cases) {
        MfsTree tree(Normalized(c.in));
        EXPECT_EQ(MfsDumpTree(tree.get()), c.out) << MarkupOf(tree.get());
        EXPECT_EQ(MfsCheckTree(tree.get()), "");
    }
}

// ---- columns -----------------------------------------------------------------------------------

using MfsColumn = MarkupTreeTest;

// At size 20 the rows are 100, 60 and 80 wide and each is 20 high. Centring moves the second by
// (100 - 60) / 2 = 20, right alignment by 40. A row's caret start is the units before it plus one
// for each break: 10 + 1 = 11, then 11 + 6 + 1 = 18.
TEST_F(MfsColumn, RowsStackOnTheFirstBaselineAndAlign) {
    struct Case {
        const char16_t* markup;
        std::vector<int> xs;
    } cases[] = {
        {u"<VC<T'aaaaaaaaaa'><T'aaaaaa'><T'aaaaaaaa'>>", {0, 20, 10}},
        {u"<VL<T'aaaaaaaaaa'><T'aaaaaa'><T'aaaaaaaa'>>", {0, 0, 0}},
        {u"<VR<T'aaaaaaaaaa'><T'aaaaaa'><T'aaaaaaaa'>>", {0, 40, 20}},
    };
    for (const Case& c : cases) {
        MfsTree col(ReadTree(c.markup));
        LayOut(col.get(), 20);
        std::vector<int> xs, ys, starts;
        for (MfsNode* r = col->firstChild; r; r = r->next) {
            xs.push_back(r->x);
            ys.push_back(r->y);
            starts.push_back(MfsColumnChildCaretPos(col.get(), r));
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(ys, (std::vector<int>{0, 20, 40}));
        EXPECT_EQ(starts, (std::vector<int>{0, 11, 18}));
        EXPECT_EQ(col->width, 100);
        EXPECT_EQ(col->top, 15);
        EXPECT_EQ(col->descent, 60 - 15);
        EXPECT_EQ(col->caretCount, 24 + 2);
    }
}

// The second row starts at position 11 and is 60 wide. An x of 90 lies past its end and gives 11 +
// 6 = 17 with the flag set. An x of 10 lies left of the right-aligned row, which starts at 40, and
// gives the row's start with the flag clear. Heights beyond the column pick the first or last row.
TEST_F(MfsColumn, PointPicksTheRowByHeightAndTellsWhereXWasClamped) {
    struct Case {
        const char16_t* markup;
        int x, y, position, flag;
    } cases[] = {
        {u"<VL<T'aaaaaaaaaa'><T'aaaaaa'>>", 5, 25, 11, 0},
        {u"<VL<T'aaaaaaaaaa'><T'aaaaaa'>>", 90, 25, 17, 1},
        {u"<VR<T'aaaaaaaaaa'><T'aaaaaa'>>", 10, 25, 11, 0},
        {u"<VL<T'aaaaaaaaaa'><T'aaaaaa'>>", 0, -100, 0, 0},
        {u"<VL<T'aaaaaaaaaa'><T'aaaaaa'>>", 30, 500, 14, 0},
    };
    for (const Case& c : cases) {
        MfsTree col(ReadTree(c.markup));
        LayOut(col.get(), 20);
        int flag = -1;
        EXPECT_EQ(PointAt(col.get(), 20, c.x, c.y, &flag), c.position) << c.x << "," << c.y;
        EXPECT_EQ(flag, c.flag) << c.x << "," << c.y;
    }
}

TEST_F(MfsColumn, NormalisationDissolvesAndFlattens) {
    MfsTree one(Normalized(u"<VL<T'a'>>"));
    EXPECT_EQ(MfsDumpTree(one.get()), "T[a]");
    // A wrapping column of one row stays.
    MfsNode* kept = ReadTree(u"<VL<T'a'>>");
    ASSERT_TRUE(MfsSetWrapWidth(&kept, 50, 1));
    MfsTree keptTree(MfsNormalize(kept, nullptr));
    EXPECT_EQ(MfsDumpTree(keptTree.get()), "VL/50:(T[a])");

    // A nested column's rows take its place with its row values in step.
    MfsNode* outer = ReadTree(u"<VL<T'a'><SW2<VR<T'b'><T'c'>>><T'd'>>");
    // The second row of outer is a style span and the inner column is that span's child.
    MfsNode* inner = Child(Child(outer, 1), 0);
    ASSERT_TRUE(MfsSetWrapWidth(&outer, 300, 1));
    ASSERT_TRUE(MfsSetWrapWidth(&inner, 300, 1));
    // The values differ, so the dump shows their order: the inner 32 has to land between the outer
    // 1 and 0. The span is repeated on each row it covered, and the rows take the outer column's
    // left alignment in place of the inner right one.
    SetRowValues(outer, {1, 0});
    SetRowValues(inner, {32});
    MfsMarkStructureChanged(inner);
    MfsTree flat(MfsNormalize(outer, nullptr));
    EXPECT_EQ(MfsDumpTree(flat.get()), "VL/300:1,32,0(T[a],S{W2}(T[b]),S{W2}(T[c]),T[d])");
    EXPECT_EQ(MfsCheckTree(flat.get()), "");
}

TEST_F(MfsColumn, WrapWidthOperations) {
    // A tree that is not a column is wrapped in a left column, through its spans.
    MfsNode* tree = ReadTree(u"<SW2<T'ab'>>");
    ASSERT_TRUE(MfsSetWrapWidth(&tree, 100, 1));
    // Ownership is taken only after the call, because the call replaced tree with the new column
    // around it.
    MfsTree owned(tree);
    EXPECT_EQ(MfsDumpTree(tree), "VL/100:(S{W2}(T[ab]))");
    MfsNode* col = MfsFindColumn(tree);
    ASSERT_EQ(col, tree);
    // The layout leaves the rows clean, which is what lets the next checks tell a width that
    // changed from one that did not.
    LayOut(tree, 16);
    // Rows are marked dirty only when something changed.
    ASSERT_TRUE(MfsSetWrapWidth(&tree, 100, 1));
    EXPECT_EQ(tree->firstChild->dirty, 0);
    ASSERT_TRUE(MfsSetWrapWidth(&tree, 90, 1));
    EXPECT_EQ(tree->firstChild->dirty, 1);
    // Width 0 frees the values.
    ASSERT_TRUE(MfsSetWrapWidth(&tree, 0, 0));
    EXPECT_EQ(static_cast<MfsColumnNode*>(col)->rowValues, nullptr);
    EXPECT_EQ(MfsCheckTree(tree), "");

    // Each call answers with the setting it replaces, so the second one both proves that 0 was
    // stored and puts 1 back for the tests that follow.
    EXPECT_EQ(MfsSetColumnWrap(0), 1);
    EXPECT_EQ(MfsSetColumnWrap(1), 0);
}

// The new wrap width is the widest row plus 1: 4 * 8 + 1 = 33, or 3 * 8 + 1 = 25 for the single
// row. The shift is the room given up on the left: none for left alignment, all 67 for right, and
// 67 / 2 = 33 for centred.
TEST_F(MfsColumn, ShrinkToFitShiftsByAlignment) {
    struct Case {
        const char16_t* markup;
        int single, shift, wrap;
    } cases[] = {
        {u"<VL<T'abcd'><T'ab'>>", 0, 0, 33},
        {u"<VR<T'abcd'><T'ab'>>", 0, 100 - 33, 33},
        {u"<VC<T'abcd'><T'ab'>>", 0, (100 - 33) / 2, 33},
        {u"<VR<T'abc'>>", 1, 100 - 25, 25},
    };
    for (const Case& c : cases) {
        MfsNode* tree = ReadTree(c.markup);
        ASSERT_TRUE(MfsSetWrapWidth(&tree, 100, 1));
        MfsTree owned(tree);
        LayOut(tree, 16);
        MfsRenderContext rc = SizedContext(16);
        EXPECT_EQ(MfsColumnShrinkToFit(tree, &rc, c.single), c.shift) << MarkupOf(tree);
        EXPECT_EQ(static_cast<MfsColumnNode*>(tree)->wrapWidth, c.wrap);
    }
}

// Of the three breaks, only the one with value 32 returns a character, the space between ab and
// cd. Values 1 and 0 add nothing, and the pieces then merge into one run inside the span.
TEST_F(MfsColumn, ToRowPutsSoftBreakCharactersBack) {
    MfsNode* tree = ReadTree(u"<SW2<VL<T'ab'><T'cd'><T'ef'><T'gh'>>>");
    // The column sits inside the span, so the wrap width is set on the column itself, while the
    // conversion gets the root and has to find the column through the span.
    MfsNode* col = tree->firstChild;
    ASSERT_TRUE(MfsSetWrapWidth(&col, 300, 1));
    SetRowValues(col, {32, 1, 0});
    ASSERT_TRUE(MfsColumnToRow(&tree));
    MfsTree owned(tree);
    EXPECT_EQ(MfsDumpTree(tree), "S{W2}(T[ab cdefgh])");
    EXPECT_EQ(MfsCheckTree(tree), "");
}

// ---- wrapping --------------------------------------------------------------------------------

class MfsColumnWrap : public MarkupTreeTest {
  protected:
    // A column of the rows (runs) with the values, wrapped to width in the mode at size 16.
    static MfsNode* Wrapped(std::vector<const char*> rows, std::vector<uint16_t> values, int width,
                            int mode) {
        MfsNode* col = MfsNewNode(kMfsColumn, nullptr, 0);
        for (const char* r : rows) MfsNewTextNodeA(col, r, int32_t(std::strlen(r)));
        MfsNode* tree = col;
        EXPECT_TRUE(MfsSetWrapWidth(&tree, width, mode));
        // The values go in after the wrap width, which creates their array, and before the layout,
        // which reads them to decide which rows may join. One row takes an empty list.
        SetRowValues(col, values);
        LayOut(col, 16);
        return col;
    }
};

// A unit is 8 wide at size 16. In the first case "aaa bbb" is 56 and fits in 70, while adding "
// ccc" would make 88. The space at the break leaves the text and is kept as the value 32. In the
// second case the 12 letters are 96 wide, so the width grows to 97.
TEST_F(MfsColumnWrap, RowsBreakAtSpacesJoinAndWiden) {
    struct Case {
        std::vector<const char*> rows;
        std::vector<uint16_t> values;
        int width, mode;
        const char* dump;
    } cases[] = {
        // Each row narrower than the width where a space allows.
        {{"aaa bbb ccc ddd"}, {}, 70, 1, "VL/70:32(T[aaa bbb],T[ccc ddd])"},
        // A word wider than the width widens it to that row's width plus 1 (mode 1).
        {{"aa bbbbbbbbbbbb cc"}, {}, 50, 1, "VL/97:32,32(T[aa],T[bbbbbbbbbbbb],T[cc])"},
        // Mode 0 leaves the row wider.
        {{"aa bbbbbbbbbbbb cc"}, {}, 50, 0, "VL/50:32,32(T[aa],T[bbbbbbbbbbbb],T[cc])"},
        // The start of a row moves up to a short row before a soft break.
        {{"aa", "bbb ccccccccc"}, {32}, 80, 1, "VL/80:32(H(T[aa bbb]),T[ccccccccc])"},
        // A hard break never joins.
        {{"aa", "bbb ccccccccc"}, {0}, 80, 1, "VL/80:0,32(T[aa],T[bbb],T[ccccccccc])"},
        // Value 1 joins without a character.
        {{"aa", "bb"}, {1}, 80, 1, "VL/80:(H(T[aabb]))"},
    };
    for (const Case& c : cases) {
        MfsTree col(Wrapped(c.rows, c.values, c.width, c.mode));
        EXPECT_EQ(MfsDumpTree(col.get()), c.dump);
        EXPECT_EQ(MfsCheckTree(col.get()), "");
        const int w = static_cast<MfsColumnNode*>(col.get())->wrapWidth;
        // Checked in mode 1 alone, since mode 0 lets a row of 96 stand in a width of 50. The
        // comparison is strict because a widened column keeps one unit more than its widest row.
        for (MfsNode* r = col->firstChild; r && c.mode == 1; r = r->next) {
            EXPECT_LT(r->width, w) << c.dump;
        }
    }
}

// The first layout puts 88 of the 120 units of width on the first row. Cut to "aaa", that row has
// room for "ddd" again: with the space restored from the value 32, the joined row is 7 * 8 = 56
// wide.
TEST_F(MfsColumnWrap, ShorteningTheTextRejoinsTheRows) {
    MfsTree col(Wrapped({"aaa bbb ccc ddd"}, {}, 100, 1));
    ASSERT_EQ(MfsDumpTree(col.get()), "VL/100:32(T[aaa bbb ccc],T[ddd])");
    ASSERT_TRUE(MfsSetTextA(col->firstChild, "aaa", 3));
    // Marks the row for measuring again, so that the next layout takes up the shorter text.
    MfsMarkDirty(col->firstChild);
    LayOut(col.get(), 16);
    EXPECT_EQ(MfsDumpTree(col.get()), "VL/100:(H(T[aaa ddd]))");
    EXPECT_EQ(MfsCheckTree(col.get()), "");
}

TEST_F(MfsColumnWrap, AColumnWithoutRowValuesGetsThemWhenItWraps) {
    MfsTree col(ReadTree(u"<VL<T'aaa bbb'><T'cc'>>"));
    // Writing the field directly skips MfsSetWrapWidth, so the layout itself has to create the
    // values. The new break inside "aaa bbb" gets 32, and the break that was already there before
    // "cc" gets 0, a hard one.
    static_cast<MfsColumnNode*>(col.get())->wrapWidth = 40;
    LayOut(col.get(), 16);
    EXPECT_EQ(MfsDumpTree(col.get()), "VL/40:32,0(T[aaa],T[bbb],T[cc])");
    EXPECT_EQ(MfsCheckTree(col.get()), "");
}

// A width of -1 asks for a fit to the content: 3 * 8 + 1 = 25. The run is wrapped in a column
// first, which is why tree can be cast to one.
TEST_F(MfsColumnWrap, AutomaticWidthBecomesTheWidthPlusOne) {
    MfsNode* tree = ReadTree(u"<T'abc'>");
    ASSERT_TRUE(MfsSetWrapWidth(&tree, -1, 1));
    MfsTree owned(tree);
    LayOut(tree, 16);
    EXPECT_EQ(static_cast<MfsColumnNode*>(tree)->wrapWidth, 25);
}

// Lays out a fresh column again and again, letting allocations fail one step later each time.
// After a failure the column may be wrapped only in part, but it has to pass the tree check and
// leak nothing.
TEST_F(MfsColumnWrap, AllocationFailuresKeepTheColumnConsistent) {
    for (long failAt = 0;; ++failAt) {
        MfsNode* col = MfsNewNode(kMfsColumn, nullptr, 0);
        MfsNewTextNodeA(col, "aaa bbb ccc ddd eee fff", 23);
        MfsNode* tree = col;
        ASSERT_TRUE(MfsSetWrapWidth(&tree, 70, 1));
        FailingAllocator fake;
        std::string dump;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            LayOut(col, 16);
            // Allocation works again before the check and the dump, so that neither suffers from
            // the failure meant for the layout.
            fake.SucceedAlways();
            EXPECT_EQ(MfsCheckTree(col), "") << failAt;
            dump = MfsDumpTree(col);
            // Freed while the guard is still in place, so that blocks obtained during the layout
            // go back to the allocator that counts them.
            MfsTreeFree(col);
            EXPECT_EQ(fake.liveBlocks(), 0u) << failAt;
        }
        // The complete result means that the failure point now lies beyond what the layout needs,
        // which ends the loop; the limit below stops a layout that would never get there.
        if (dump == "VL/70:32,32(T[aaa bbb],T[ccc ddd],T[eee fff])") break;
        ASSERT_LT(failAt, 200);
    }
}

// ---- brackets and radicals
// -----------------------------------------------------------------------

using MfsBracket = MarkupTreeTest;

// typeParam tells how the signs are made: 1 by characters of the font, 2 by enlarged glyphs, 0 by
// strokes. A character is as wide as a unit, so (ab) is 8 + 16 + 8 = 32. The fraction is taller
// than a character and gets enlarged glyphs. The bars add 5 on each side, and the radical puts 23
// before its content and 2 after.
TEST_F(MfsBracket, MetricsInTheThreeModes) {
    struct Case {
        const char16_t* markup;
        int size, mode, leftWidth, width, top, descent, contentX;
    } cases[] = {
        {u"<(<T'ab'>>", 16, 1, 8, 32, 12, 4, 8},
        {u"<(</<T'a'><T'b'>>>", 12, 2, 9, 31, 16, 17, 9},
        {u"<|<T'ab'>>", 40, 0, 1, 40 + 10, 32, 12, 5},
        {u"<R<T'ab'>>", 40, 0, 21, 40 + 25, 33, 10, 23},
    };
    for (const Case& c : cases) {
        MfsTree tree(ReadTree(c.markup));
        LayOut(tree.get(), c.size);
        auto* b = static_cast<MfsBracketNode*>(tree.get());
        EXPECT_EQ(b->typeParam, c.mode);
        EXPECT_EQ(b->leftWidth, c.leftWidth);
        EXPECT_EQ(b->width, c.width);
        EXPECT_EQ(b->top, c.top);
        EXPECT_EQ(b->descent, c.descent);
        EXPECT_EQ(b->firstChild->x, c.contentX);
        EXPECT_EQ(b->caretCount, b->firstChild->caretCount + 2);
    }
}

TEST_F(MfsBracket, EnlargedGlyphsFallBackToCharacters) {
    // A copy of the current port with one service replaced, so everything else still measures as
    // before. Zero sizes stand for a pair that cannot be had.
    MfsTextPort noGlyphs = *MfsTextPortCurrent();
    noGlyphs.DrawPortMeasureBracketPair = [](int* ow, int* cw, MfsRenderContext*, int, int, int,
                                             int* ascent,
                                             int* descent) { *ow = *cw = *ascent = *descent = 0; };
    const MfsTextPort* previous = MfsTextPortInstall(&noGlyphs);
    MfsTree tree(ReadTree(u"<(</<T'a'><T'b'>>>"));
    LayOut(tree.get(), 12);
    // Put back before the checks, because noGlyphs is a local and must not stay installed after
    // the test ends. The fallback uses two characters of 6 around the fraction of 14 and keeps the
    // fraction's own top and descent.
    MfsTextPortInstall(previous);
    EXPECT_EQ(tree->typeParam, 1);
    EXPECT_EQ(tree->width, 14 + 6 + 6);
    EXPECT_EQ(tree->top, 15);
    EXPECT_EQ(tree->descent, 16);
}

TEST_F(MfsBracket, Drawing) {
    CanvasPort canvas(120, 100);
    {
        // Glyphs centred on the node's box: 25 above their baseline, 8 below, on a box from
        // 16 above to 17 below the node's baseline.
        MfsTree tree(ReadTree(u"<(</<T'a'><T'b'>>>"));
        MfsRenderContext rc = SizedContext(12, &canvas.port);
        rc.x = 10;
        rc.baseline = 50;
        // No layout call comes first, so drawing has to measure the tree itself.
        MfsDraw(&rc, tree.get(), nullptr);
        std::vector<FakeTextDraw> pairs;
        for (const FakeTextDraw& d : text.draws)
            if (d.service == "DrawBracketPair") pairs.push_back(d);
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].x, 10);
        // The box starts at 50 - 16 = 34, and the glyph's baseline lies 25 below that, at 59. Its
        // lower edge, 59 + 8 = 67, meets the bottom of the box at 50 + 17.
        EXPECT_EQ(pairs[0].baseline, 50 - 16 + 25);
        EXPECT_EQ(pairs[0].code, '(');
    }
    {
        // The port gathers draws over the whole test, so those of the parenthesis are dropped
        // first. The closing sign then stands at 8 + 16 = 24.
        text.draws.clear();
        MfsTree tree(ReadTree(u"<[<T'ab'>>"));
        MfsRenderContext rc = SizedContext(16, &canvas.port);
        MfsDraw(&rc, tree.get(), nullptr);
        std::vector<std::pair<int, int>> symbols;
        for (const FakeTextDraw& d : text.draws)
            if (d.service == "DrawSymbol") symbols.push_back({d.code, d.x});
        EXPECT_EQ(symbols, (std::vector<std::pair<int, int>>{{'[', 0}, {']', 24}}));
    }
    {
        MfsTree tree(ReadTree(u"<|<T'ab'>>"));
        MfsRenderContext rc = SizedContext(40, &canvas.port);
        rc.x = 10;
        rc.baseline = 50;
        plat::CallLog log;
        MfsDraw(&rc, tree.get(), nullptr);
        // Node top 50 - 32 = 18; strokes t = 1 below it, 42 high, a = 1 wide, 2 from each edge.
        const auto rects = Named(log, "Rectangle");
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0].args, (std::vector<double>{12, 19, 13, 61}));
        // The node is 50 wide and ends at 60, which puts the right stroke between 57 and 58.
        EXPECT_EQ(rects[1].args, (std::vector<double>{57, 19, 58, 61}));
    }
    {
        MfsTree tree(ReadTree(u"<R<T'ab'>>"));
        // The points are asked for directly, without drawing, so the metrics they use have to be
        // laid out here.
        LayOut(tree.get(), 40);
        MfsRenderContext rc = SizedContext(40);
        rc.x = 10;
        rc.baseline = 50;
        GpPointF p[5];
        EXPECT_EQ(MfsRadicalPoints(tree.get(), &rc, p), 1);
        const int x = 10, b = 50, c = 40;
        // The sign stays one unit inside the node's box, which is 65 wide, 33 high above the
        // baseline and 10 deep. It runs from x + 1 to x + 64, and from 32 above the baseline to 9
        // below it.
        const float want[5][2] = {{x + 1.f, b - 4.f},
                                  {x + 6.f, b - 4.f},
                                  {x + 11.f, b + 9.f},
                                  {x + 22.f, b - 32.f},
                                  {float(x + c + 24), b - 32.f}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p[i].X, want[i][0]) << i;
            EXPECT_EQ(p[i].Y, want[i][1]) << i;
        }
        plat::CallLog log;
        rc.port = &canvas.port;
        MfsDraw(&rc, tree.get(), nullptr);
        EXPECT_EQ(Named(log, "GdipDrawLines").size(), 1u);
    }
}

// Position 0 lies before the bracket, 1 to 3 inside it around the two letters, and 4 after it.
// Position 3 is therefore at 8 + 16 = 24. In the radical it is at 23 + 40 = 63, and the caret
// takes the height of the run, 30, instead of the node's 33.
TEST_F(MfsBracket, CaretsAndPoints) {
    struct Case {
        const char16_t* markup;
        int size, position, x, top, bottom;
    } cases[] = {
        {u"<(<T'ab'>>", 16, 0, 0, -12, 4},
        {u"<(<T'ab'>>", 16, 3, 24, -12, 4},
        {u"<R<T'ab'>>", 40, 3, 65 - 2, -30, 10},
    };
    for (const Case& c : cases) {
        MfsTree tree(ReadTree(c.markup));
        MfsRenderContext rc = SizedContext(c.size);
        POINT top{}, bottom{};
        MfsCaretBox(tree.get(), &rc, c.position, &top, &bottom);
        EXPECT_EQ(top.x, c.x) << c.position;
        EXPECT_EQ(top.y, c.top);
        EXPECT_EQ(bottom.y, c.bottom);
    }
    MfsTree tree(ReadTree(u"<(<T'ab'>>"));
    LayOut(tree.get(), 16);
    // Each sign is split at its middle: x 2 falls in the outer half of the left one and stays
    // outside, 5 goes in to the content. On the right, 26 still means the content's end, and 30
    // the place after the bracket.
    struct Point {
        int x, position;
    } points[] = {{2, 0}, {5, 1}, {26, 3}, {30, 4}, {99, 4}};
    for (const Point& p : points) EXPECT_EQ(PointAt(tree.get(), 16, p.x, 0), p.position) << p.x;
    // Word bounds take the whole bracket.
    MfsTree row(ReadTree(u"<H<T'x'><(<T'ab'>>>"));
    LayOut(row.get(), 16);
    MfsRenderContext rc = SizedContext(16);
    int s = -1, e = -1;
    MfsWordAt(row.get(), &rc, 1, 0, &s, &e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 5);
}

// Highlight rectangles (left, top, right, bottom) of a range, in drawing order.
std::vector<std::vector<double>> Highlights(MfsNode* tree, int size, int start, int end) {
    CanvasPort canvas(120, 100);
    MfsRenderContext rc = SizedContext(size, &canvas.port);
    rc.x = 10;
    rc.baseline = 30;
    plat::CallLog log;
    MfsDrawHighlight(tree, &rc, start, end, 0);
    std::vector<std::vector<double>> out;
    for (const plat::CallRecord& r : Named(log, "FillRect"))
        out.push_back(std::vector<double>(r.args.begin(), r.args.begin() + 4));
    return out;
}

// With the origin at 10 and the baseline at 30, the box runs from 10 to 42 and from 18 to 34. The
// bracket fills the areas of its signs before the content gets its own. A sign's area is filled
// only if the range covers the position step over that sign, so 1 to 3 fills the content alone.
TEST_F(MfsBracket, HighlightFillsTheBracketAreasInTheRange) {
    MfsTree tree(ReadTree(u"<(<T'ab'>>"));
    LayOut(tree.get(), 16);
    using Rects = std::vector<std::vector<double>>;
    // Box 32 wide from 12 above to 4 below; the content from 8 to 24.
    EXPECT_EQ(Highlights(tree.get(), 16, 0, 4),
              (Rects{{10, 18, 18, 34}, {34, 18, 42, 34}, {18, 18, 34, 34}}));
    EXPECT_EQ(Highlights(tree.get(), 16, 1, 3), (Rects{{18, 18, 34, 34}}));
    EXPECT_EQ(Highlights(tree.get(), 16, 0, 1), (Rects{{10, 18, 18, 34}}));
}

// The text given goes into the first child, and a second child starts as an empty run. The target
// is the child to edit next: the first for brackets, radicals and fractions, the script for
// superscripts and subscripts.
TEST_F(MfsBracket, EditorConstructors) {
    struct Case {
        int type;
        const char* dump;
        bool targetFirst;
    } cases[] = {
        {kMfsParens, "((T[ab])", true},
        {kMfsSquare, "[(T[ab])", true},
        {kMfsCurly, "{(T[ab])", true},
        {kMfsBars, "|(T[ab])", true},
        {kMfsRadical, "R(T[ab])", true},
        {kMfsFraction, "/(T[ab],T[])", true},
        {kMfsSuperscript, "+(T[ab],T[])", false},
        {kMfsSubscript, "-(T[ab],T[])", false},
    };
    for (const Case& c : cases) {
        MfsNode *first = nullptr, *second = nullptr, *target = nullptr;
        MfsTree node(MfsTypeRow(c.type)->newForEditor("ab", &first, &second, &target));
        ASSERT_TRUE(node);
        EXPECT_EQ(MfsDumpTree(node.get()), c.dump);
        EXPECT_EQ(first, node->firstChild);
        EXPECT_EQ(target, c.targetFirst ? first : second);
        EXPECT_EQ(MfsCheckTree(node.get()), "");
    }
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // Whichever of the first three allocations fails, the constructor has to return null, leave
    // target unset and give back what it had already obtained.
    for (long failAt = 0; failAt < 3; ++failAt) {
        fake.FailFrom(failAt);
        MfsNode *first = nullptr, *second = nullptr, *target = nullptr;
        EXPECT_EQ(MfsFractionNewForEditor("ab", &first, &second, &target), nullptr);
        EXPECT_EQ(target, nullptr);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
}

// ---- fractions
// -------------------------------------------------------------------------------------

using MfsFraction = MarkupTreeTest;

// At size 12 a run is 6 wide, 9 above and 3 below. The numerator's baseline is 3 + 3 = 6 above the
// rule, so the top is 6 + 9 = 15. The denominator's is 1 + 3 + 9 = 13 below, so the descent is 13
// + 3 = 16. The width is 6 + 2 * (2 + 2) = 14.
TEST_F(MfsFraction, MetricsAndRule) {
    MfsTree tree(ReadTree(u"</<T'a'><T'b'>>"));
    LayOut(tree.get(), 12);
    EXPECT_EQ(tree->typeParam, 1);
    EXPECT_EQ(static_cast<MfsFractionNode*>(tree.get())->sideSpace, 2);
    EXPECT_EQ(tree->width, 14);
    EXPECT_EQ(tree->top, 15);
    EXPECT_EQ(tree->descent, 16);
    EXPECT_EQ(tree->caretCount, 5);
    EXPECT_EQ(Child(tree.get(), 0)->x, 4);
    EXPECT_EQ(Child(tree.get(), 0)->y, -6);
    EXPECT_EQ(Child(tree.get(), 1)->x, 4);
    EXPECT_EQ(Child(tree.get(), 1)->y, 13);
    CanvasPort canvas(60, 60);
    MfsRenderContext rc = SizedContext(12, &canvas.port);
    rc.x = 10;
    rc.baseline = 30;
    plat::CallLog log;
    MfsDraw(&rc, tree.get(), nullptr);
    const auto rects = Named(log, "Rectangle");
    ASSERT_EQ(rects.size(), 1u);
    // The rule lies 2 inside each end of the node, which runs from 10 to 24, and is 1 thick from
    // the baseline down.
    EXPECT_EQ(rects[0].args, (std::vector<double>{12, 30, 22, 31}));

    struct Rule {
        int size, rule;
    } rules[] = {{12, DrawMetrics.fracBarMin}, {24, DrawMetrics.fracBarMin}, {30, 2}, {36, 3}};
    for (const Rule& r : rules) {
        MfsTree f(ReadTree(u"</<T'a'><T'b'>>"));
        LayOut(f.get(), r.size);
        EXPECT_EQ(f->typeParam, r.rule) << r.size;
    }
    MfsTree wide(ReadTree(u"</<T'aaaaaaaaaa'><T'b'>>"));
    LayOut(wide.get(), 20);
    // The side space follows the wider part, 100 / 32 = 3, whereas the narrow fraction above has
    // 2.
    EXPECT_EQ(static_cast<MfsFractionNode*>(wide.get())->sideSpace, 100 / 32);
    EXPECT_EQ(wide->width, 100 + 2 * (3 + 2));
}

TEST_F(MfsFraction, PrintingUsesTheRescaledMetrics) {
    // The print scale and the metrics are global, so they have to be restored before the test
    // ends.
    const PrintScaleRecord saved = PrintScale;
    PrintScale.printing = 1;
    PrintScale.factor = 2.0;
    MetricsRescale(192);
    // Read after rescaling, so the expected values follow the print metrics. The side space stays
    // a plain 2 in the width below; only the overhang beside it grows.
    const int bar = DrawMetrics.fracBarMin, m = DrawMetrics.fracOverhang, g = DrawMetrics.fracGap;
    MfsTree tree(ReadTree(u"</<T'a'><T'b'>>"));
    LayOut(tree.get(), 12);  // printed at 24: runs 12 wide, ascent 18, descent 6
    const int top = bar / 2 + 6 + 18 + g, width = 12 + 2 * (2 + m);
    // Everything needed is already computed, so the screen state returns before the first check.
    PrintScale = saved;
    MetricsRescale(96);
    EXPECT_EQ(tree->typeParam, bar);
    EXPECT_EQ(tree->top, top);
    EXPECT_EQ(tree->width, width);
    // At 96 the three metrics are 1, 2 and 3. If rescaling did nothing, the checks above would
    // prove nothing about printing.
    EXPECT_GT(bar + m + g, 1 + 2 + 3) << "the metrics were rescaled";
}

// Position 0 is before the fraction, with a caret as high as the whole node. Positions 1 and 2 are
// the ends of the numerator, 3 and 4 those of the denominator, and 5 is after it. Position 2
// stands at 4 + 6 = 10, from -6 - 9 = -15 down to -6 + 3 = -3.
TEST_F(MfsFraction, CaretPositionsPointsAndWords) {
    MfsTree tree(ReadTree(u"</<T'a'><T'b'>>"));
    MfsRenderContext rc = SizedContext(12);
    struct Box {
        int position, x, top, bottom;
    } boxes[] = {{0, 0, -15, 16}, {2, 10, -15, -3}, {4, 10, 4, 16}, {1, 4 - 1, -15, -3}};
    for (const Box& b : boxes) {
        POINT top{}, bottom{};
        MfsCaretBox(tree.get(), &rc, b.position, &top, &bottom);
        EXPECT_EQ(top.x, b.x) << b.position;
        EXPECT_EQ(top.y, b.top) << b.position;
        EXPECT_EQ(bottom.y, b.bottom) << b.position;
    }
    // Close to the rule the height decides: at x 7, a y of 0 or -3 gives the numerator's end, and
    // 1 or 3 the denominator's start. From 4 away x decides within the run, and 8 is past its
    // middle at 7, so the answers are 2 and 4.
    struct Point {
        int x, y, position;
    } points[] = {{7, 1, 3}, {7, 0, 2}, {7, -3, 2}, {7, 3, 3}, {8, -4, 2}, {8, 4, 4}};
    for (const Point& p : points)
        EXPECT_EQ(PointAt(tree.get(), 12, p.x, p.y), p.position) << p.x << "," << p.y;
    MfsTree row(ReadTree(u"<H<T'x'></<T'a'><T'b'>>>"));
    LayOut(row.get(), 12);
    int s = -1, e = -1;
    MfsWordAt(row.get(), &rc, 1, 0, &s, &e);
    // The x takes position 0 to 1, and the fraction follows as one word of five positions, 1 to 6.
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 6);
}

TEST_F(MfsFraction, HighlightFromNumeratorIntoDenominatorFillsTheRuleArea) {
    MfsTree tree(ReadTree(u"</<T'a'><T'b'>>"));
    LayOut(tree.get(), 12);
    using Rects = std::vector<std::vector<double>>;
    // Rule band: 3 above to 1 + 3 below the baseline 30; the runs at baselines 24 and 43.
    EXPECT_EQ(Highlights(tree.get(), 12, 1, 4),
              (Rects{{10, 27, 24, 34}, {14, 15, 20, 27}, {14, 34, 20, 46}}));
    // A range that stays within the numerator does not cross the rule, so the band is left
    // unfilled.
    EXPECT_EQ(Highlights(tree.get(), 12, 1, 2), (Rects{{14, 15, 20, 27}}));
}

// A break before the whole fraction needs no permission and makes a column with an empty first
// row. A break inside a part is refused unless allow is set, and the tree then stays as it was.
// When allowed, the part becomes a centred column of its own.
TEST_F(MfsFraction, LineBreaks) {
    struct Case {
        const char16_t* markup;
        int position, allow, ok;
        const char* after;
    } cases[] = {
        {u"</<T'a'><T'b'>>", 0, 0, 1, "VL(0,/(T[a],T[b]))"},
        {u"</<T'a'><T'b'>>", 2, 0, 0, "/(T[a],T[b])"},
        {u"</<T'a'><T'b'>>", 2, 1, 1, "/(VC(T[a],0),T[b])"},
        {u"</<T'a'><T'b'>>", 4, 1, 1, "/(T[a],VC(T[b],0))"},
        {u"</<T'ab'><T'c'>>", 2, 1, 1, "/(VC(T[a],T[b]),T[c])"},
    };
    for (const Case& c : cases) {
        // Held as a plain pointer because the break may put a new column at the root, so the tree
        // is freed by hand at the end.
        MfsNode* tree = ReadTree(c.markup);
        MfsRenderContext rc = SizedContext(12);
        MfsLayout(&rc, tree);
        EXPECT_EQ(MfsBreakLine(&tree, c.position, &rc, c.allow), c.ok);
        EXPECT_EQ(MfsDumpTree(tree), c.after);
        EXPECT_EQ(MfsCheckTree(tree), "");
        MfsTreeFree(tree);
    }
}

// In ab over cd, position 2 lies between a and b, and 5 between c and d. A range over both parts
// moves a fraction made of the covered pieces, b over c, and leaves a over d. A range within one
// part moves just its text. A numerator that loses everything stays as an empty node, so the
// fraction survives.
TEST_F(MfsFraction, MovingPartOfAFraction) {
    struct Case {
        int start, end;
        const char* kept;
        const char* moved;
    } cases[] = {
        {2, 5, "/(T[a],T[d])", "S{#16}(/(T[b],T[c]))"},
        {0, 5, "/(0,T[d])", "S{#16}(/(T[ab],T[c]))"},
        {1, 2, "/(T[b],T[cd])", "S{#16}(T[a])"},
    };
    for (const Case& c : cases) {
        MfsNode* tree = ReadTree(u"</<T'ab'><T'cd'>>");
        MfsRenderContext rc = SizedContext(16);
        MfsLayout(&rc, tree);
        // Passed by address, hence the copies of the case's range.
        int s = c.start, e = c.end;
        MfsNode* removed = nullptr;
        ASSERT_EQ(MfsReplaceRange(&tree, &s, &e, &rc, nullptr, &removed), 1);
        EXPECT_EQ(MfsCheckTree(tree, true), "");
        tree = MfsNormalize(tree, &rc.style);
        EXPECT_EQ(MfsDumpTree(tree), c.kept);
        EXPECT_EQ(MfsDumpTree(removed), c.moved);
        // The tree that stays and the part taken out are separate, and both belong to the test.
        MfsTreeFree(tree);
        MfsTreeFree(removed);
    }
}

// ---- scripts
// ---------------------------------------------------------------------------------------

using MfsScript = MarkupTreeTest;

// The script is laid out smaller than its base: a run of it is 6 wide, 9 above and 4 below. The
// raised 2 therefore reaches 5 + 9 = 14, and the lowered one 3 + 4 = 7. Over a fraction of top 19
// the script rises to 19 - 9 = 10, so that the tops meet. The subscript drops to 20 - 4 = 16, so
// that the bottoms do.
TEST_F(MfsScript, ShiftsAndMetrics) {
    struct Case {
        const char16_t* markup;
        int width, top, descent, scriptY;
    } cases[] = {
        {u"<+<T'x'><T'2'>>", 14, 14, 4, -5},
        {u"<-<T'x'><T'2'>>", 14, 12, 7, 3},
        // A tall base lifts a short script to its top.
        {u"<+</<T'a'><T'b'>><T'2'>>", 22, 19, 20, -10},
        // A deep script is lifted by its descent.
        {u"<+<T'x'></<T'a'><T'b'>>>", 8 + 14, 17 + 16, 4, -17},
        // A subscript's bottom is never above the base's bottom.
        {u"<-</<T'a'><T'b'>><T'2'>>", 22, 19, 20, 16},
    };
    for (const Case& c : cases) {
        MfsTree tree(ReadTree(c.markup));
        LayOut(tree.get(), 16);
        EXPECT_EQ(tree->width, c.width) << MarkupOf(tree.get());
        EXPECT_EQ(tree->top, c.top) << MarkupOf(tree.get());
        EXPECT_EQ(tree->descent, c.descent) << MarkupOf(tree.get());
        EXPECT_EQ(Child(tree.get(), 1)->x, Child(tree.get(), 0)->width);
        EXPECT_EQ(Child(tree.get(), 1)->y, c.scriptY) << MarkupOf(tree.get());
    }
}

// Both ends describe the base, even the trailing one where the script stands: a run as base
// answers 1, and a fraction answers 0.
TEST_F(MfsScript, EdgesAreTheBasesAndTheScriptIsSmaller) {
    MfsTree sup(ReadTree(u"<+<T'x'><T'2'>>"));
    LayOut(sup.get(), 16);
    int dy = 0, ascent = 0;
    EXPECT_EQ(MfsScriptEdgeQuery(sup.get(), 1, &dy, &ascent), 1);
    EXPECT_EQ(ascent, 12);
    EXPECT_EQ(MfsScriptEdgeQuery(sup.get(), 0, &dy, &ascent), 1);
    EXPECT_EQ(dy, 0);
    MfsTree frac(ReadTree(u"<+</<T'a'><T'b'>><T'2'>>"));
    LayOut(frac.get(), 16);
    EXPECT_EQ(MfsScriptEdgeQuery(frac.get(), 1, &dy, &ascent), 0);

    CanvasPort canvas(60, 60);
    MfsRenderContext rc = SizedContext(16, &canvas.port);
    MfsDraw(&rc, sup.get(), nullptr);
    // The base is drawn before its script. The script's style is one step down, and it starts at
    // the base's width, 8, on a baseline 5 higher.
    ASSERT_EQ(text.draws.size(), 2u);
    EXPECT_EQ(text.draws[0].style.steps, 0);
    EXPECT_EQ(text.draws[1].style.steps, 1);
    EXPECT_EQ(text.draws[1].x, 8);
    EXPECT_EQ(text.draws[1].baseline, -5);
}

TEST_F(MfsScript, PointToCaret) {
    MfsTree tree(ReadTree(u"<+<T'x'><T'2'>>"));
    LayOut(tree.get(), 16);
    // Positions 0 and 1 are the ends of the base, 2 and 3 those of the script, and 4 is after the
    // node. The base covers x 0 to 8 and the script 8 to 14, so the script's middle is 11: 12 high
    // up gives its end, while low down 9 falls back to the base's end and 13 goes on to 4.
    struct Case {
        int x, y, position;
    } cases[] = {
        {2, -10, 0},  {6, -10, 2},  // over the base, high: its halves
        {6, 13, 1},                 // below the base's top: to the base
        {20, 0, 4},                 // beyond the node
        {12, -12, 3},               // high over the script: to it, one level smaller
        {9, 2, 1},    {13, 2, 4},   // low over the script: its halves
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointAt(tree.get(), 16, c.x, c.y), c.position) << c.x << "," << c.y;
}

TEST_F(MfsScript, DeletingTheExponentAndLineBreaks) {
    MfsNode* tree = ReadTree(u"<+<T'x'><T'2'>>");
    MfsRenderContext rc = SizedContext(16);
    MfsLayout(&rc, tree);
    // The range covers the script's whole content. Normalising then drops the emptied script, and
    // the base alone takes the place of the node.
    int s = 2, e = 3;
    ASSERT_EQ(MfsReplaceRange(&tree, &s, &e, &rc, nullptr, nullptr), 1);
    tree = MfsNormalize(tree, &rc.style);
    EXPECT_EQ(MfsDumpTree(tree), "T[x]");
    MfsTreeFree(tree);

    // With two letters in the base, position 2 is its end and 3 the script's start. The base
    // becomes a right-aligned column, which keeps its rows against the script, and the script
    // becomes a left-aligned one. A break at either edge leaves an empty row.
    struct Case {
        int position, allow, ok;
        const char* after;
    } cases[] = {
        {1, 0, 0, "+(T[xy],T[2])"},
        {1, 1, 1, "+(VR(T[x],T[y]),T[2])"},
        {3, 1, 1, "+(T[xy],VL(0,T[2]))"},
        {2, 1, 1, "+(VR(T[xy],0),T[2])"},
    };
    for (const Case& c : cases) {
        MfsNode* t = ReadTree(u"<+<T'xy'><T'2'>>");
        MfsLayout(&rc, t);
        EXPECT_EQ(MfsBreakLine(&t, c.position, &rc, c.allow), c.ok);
        EXPECT_EQ(MfsDumpTree(t), c.after);
        EXPECT_EQ(MfsCheckTree(t), "");
        MfsTreeFree(t);
    }
}

}  // namespace
