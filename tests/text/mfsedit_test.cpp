// The editing operations on caret ranges and the styles over a range, on the fixed-metrics text
// port (at size 16 a unit advances 8, ascent 12, descent 4).
#include "text/mfsedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/failing_allocator.h"
#include "tests/text/markup_trees.h"
#include "text/mfsstyle.h"

namespace {

MfsNode* Laid(const std::u16string& markup, int size = 16) {
    MfsNode* tree = ReadTree(markup);
    LayOut(tree, size);
    return tree;
}

MfsNode* NewRun(const char* text) {
    return MfsNewTextNodeA(nullptr, text, int32_t(std::strlen(text)));
}

MfsStyle Bold() {
    MfsStyle s{};
    s.bold = 2;
    return s;
}

using MfsEditOps = MarkupTreeTest;

TEST_F(MfsEditOps, CaretAndPointAtTheEdges) {
    // The caret after the end of a tree ending in a column stands after its last row's leaf.
    MfsTree tree(Laid(u"<H<T'a'><VL<T'bb'><T'c'>>>"));
    MfsRenderContext rc = SizedContext(16);
    POINT top{}, bottom{};
    MfsCaretBox(tree.get(), &rc, tree->caretCount, &top, &bottom);
    // The column (not text) is raised by half the run's ascent.
    EXPECT_EQ(top.x, 8 + 8 - 1);
    EXPECT_EQ(top.y, -6 + 16 - 12);
    EXPECT_EQ(bottom.y, -6 + 16 + 4);
    // A point left of the tree is position 0; one below it lands in the last row.
    MfsTree col(Laid(u"<VL<T'ab'><T'cd'>>"));
    EXPECT_EQ(MfsPointToCaret(col.get(), &rc, POINT{-50, 0}, nullptr), 0);
    EXPECT_EQ(MfsPointToCaret(col.get(), &rc, POINT{5, 500}, nullptr), 3 + 1);
}

TEST_F(MfsEditOps, ReplaceRange) {
    struct Case {
        const char16_t* markup;
        int start, end;
        const char* insert;
        int ok, newStart;
        const char* kept;     // dump of the tree (normalised)
        const char* removed;  // dump of the removed part
    } cases[] = {
        // The whole range with nothing: an empty tree, the old content returned.
        {u"<H<T'ab'><T'cd'>>", 0, 4, nullptr, 1, 0, "0", "S{#16}(T[abcd])"},
        // Across a soft boundary: its character comes back with the moved part.
        {u"<VL<T'ab'><T'cd'>>", 1, 4, nullptr, 1, 1, "VL/300:(T[ad])", "S{#16}(T[b c])"},
        // Across a hard boundary the moved part is a column.
        {u"<VR<T'ab'><T'cd'><T'ef'>>", 1, 7, nullptr, 1, 1, "VR/300:(T[af])",
         "S{#16}(VR(T[b cd],T[e]))"},
        // Start and end clamped to the tree.
        {u"<T'abcd'>", 3, 99, nullptr, 1, 3, "T[abc]", "S{#16}(T[d])"},
        {u"<T'abcd'>", 1, 3, "XY", 1, 1, "T[aXYd]", "S{#16}(T[bc])"},
        {u"<T'abcd'>", 2, 2, "XY", 1, 2, "T[abXYcd]", "null"},
    };
    for (const Case& c : cases) {
        MfsNode* tree = Laid(c.markup);
        if (tree->type == kMfsColumn) {
            ASSERT_TRUE(MfsSetWrapWidth(&tree, 300, 1));
            auto* col = static_cast<MfsColumnNode*>(tree);
            col->rowValues[0] = 32;
            LayOut(tree, 16);
        }
        MfsRenderContext rc = SizedContext(16);
        int s = c.start, e = c.end;
        MfsNode* removed = nullptr;
        EXPECT_EQ(
            MfsReplaceRange(&tree, &s, &e, &rc, c.insert ? NewRun(c.insert) : nullptr, &removed),
            c.ok);
        EXPECT_EQ(s, c.newStart);
        EXPECT_EQ(e, c.newStart);
        EXPECT_EQ(MfsCheckTree(tree, true), "");
        tree = MfsNormalize(tree, &rc.style);
        EXPECT_EQ(MfsDumpTree(tree), c.kept);
        EXPECT_EQ(removed ? MfsDumpTree(removed) : "null", c.removed);
        MfsTreeFree(tree);
        MfsTreeFree(removed);
    }
}

TEST_F(MfsEditOps, InsertAndBreak) {
    MfsRenderContext rc = SizedContext(16);
    {
        MfsNode* tree = Laid(u"<H<T'a'><VL<T'b'><T'c'>>>");
        int p = tree->caretCount;
        ASSERT_EQ(MfsInsertAt(&tree, &p, &rc, NewRun("z"), 1), 1);
        EXPECT_EQ(MfsDumpTree(tree), "VL(T[ab],T[cz])");
        EXPECT_EQ(p, 5);
        MfsTreeFree(tree);
    }
    struct Case {
        const char16_t* markup;
        int wraps, position;
        const char* after;
    } cases[] = {
        {u"<T'abcd'>", 0, 2, "VL(T[ab],T[cd])"},
        {u"<H<T'ab'><(<T'c'>>>", 0, 5, "VL(H(T[ab],((T[c])),0)"},
        {u"<VL<T'ab'><T'cd'>>", 0, 4, "VL(T[ab],T[c],T[d])"},
        {u"<VL<T'ab'><T'cd'>>", 1, 4, "VL/20:32,0(T[ab],T[c],T[d])"},
        {u"<VL<T'ab'><T'cd'>>", 1, 2, "VL/20:0,32(T[ab],0,T[cd])"},
    };
    for (const Case& c : cases) {
        MfsNode* tree = Laid(c.markup);
        if (c.wraps) {
            // Narrow enough that the soft break stays.
            ASSERT_TRUE(MfsSetWrapWidth(&tree, 20, 1));
            static_cast<MfsColumnNode*>(tree)->rowValues[0] = 32;
        }
        EXPECT_EQ(MfsBreakLine(&tree, c.position, &rc, 0), 1);
        EXPECT_EQ(MfsDumpTree(tree), c.after);
        EXPECT_EQ(MfsCheckTree(tree), "");
        MfsTreeFree(tree);
    }
}

TEST_F(MfsEditOps, WordsSplitsAndAlignment) {
    MfsRenderContext rc = SizedContext(16);
    struct Word {
        const char16_t* markup;
        int position, start, end;
    } words[] = {
        {u"<H<T'ab'><SW2<T'cd'>><T' ef'>>", 1, 0, 4},
        {u"<H<T'ab'><SW2<T'cd'>><T' ef'>>", 6, 5, 7},
        {u"<H<T'ab'></<T'x'><T'y'>><T'cd'>>", 1, 0, 2},
        {u"<H<T'ab'><+<T'x'><T'2'>>>", 1, 0, 2},
    };
    for (const Word& w : words) {
        MfsTree tree(Laid(w.markup));
        int s = -1, e = -1;
        MfsWordAt(tree.get(), &rc, w.position, 0, &s, &e);
        EXPECT_EQ(s, w.start) << w.position;
        EXPECT_EQ(e, w.end) << w.position;
    }
    {
        MfsNode* tree = Laid(u"<H<T'abc'><T'd'>>");
        int atStart = -1, boundary = -1;
        MfsNode* leaf = MfsSplitAtCaret(&tree, &rc, 1, &atStart, &boundary);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(MfsDumpTree(leaf), "T[a]");
        EXPECT_EQ(atStart, 0);
        EXPECT_EQ(boundary, 1);
        EXPECT_EQ(MfsDumpTree(tree), "H(H(T[a],T[bc]),T[d])");
        leaf = MfsSplitAtCaret(&tree, &rc, 4, &atStart, &boundary);
        EXPECT_EQ(MfsDumpTree(leaf), "T[d]");
        EXPECT_EQ(boundary, 4);
        EXPECT_EQ(MfsCheckTree(tree), "");
        MfsTreeFree(tree);
    }
    {
        MfsTree tree(Laid(u"<VL<T'a'><VC<T'b'><T'c'>>>"));
        MfsNode* inner = tree->firstChild->next;
        MfsSetAlignment(tree.get(), 2, 3, &rc, 1);
        EXPECT_EQ(tree->typeParam, 1);
        EXPECT_NE(tree->dirty, 0);
        EXPECT_EQ(inner->typeParam, 1);
        EXPECT_EQ(inner->dirty, 0);
    }
}

// Every entry point: allocation failure at request 0, 1, 2 ... until it succeeds; on each failure
// the result is 0, the tree's markup is as before and nothing leaks.
TEST_F(MfsEditOps, AllocationFailuresLeaveTheTreeAsItWas) {
    MfsRenderContext rc = SizedContext(16);
    struct Op {
        const char* name;
        const char16_t* markup;
        const char* after;  // once it succeeds; normalised except for the split
        std::function<int(MfsNode**)> run;
    } ops[] = {
        {"split", u"<H<T'abc'><T'd'>>", "H(H(T[a],T[bc]),T[d])",
         [&](MfsNode** t) { return MfsSplitAtCaret(t, &rc, 1, nullptr, nullptr) ? 1 : 0; }},
        {"replace", u"<VL<T'ab'><T'cd'><T'ef'>>", "VL(T[aZd],T[ef])",
         [&](MfsNode** t) {
             int s = 1, e = 4;
             MfsNode* removed = nullptr;
             const int ok = MfsReplaceRange(t, &s, &e, &rc, NewRun("Z"), &removed);
             MfsTreeFree(removed);
             return ok;
         }},
        {"replace fraction", u"<H<T'x'></<T'ab'><T'cd'>>>", "H(T[x],/(T[a],T[d]))",
         [&](MfsNode** t) {
             int s = 3, e = 6;
             return MfsReplaceRange(t, &s, &e, &rc, nullptr, nullptr);
         }},
        {"insert", u"<H<T'abc'><T'd'>>", "T[aZbcd]",
         [&](MfsNode** t) {
             int p = 1;
             return MfsInsertAt(t, &p, &rc, NewRun("Z"), 1);
         }},
        {"break", u"<H<T'abc'><T'd'>>", "VL(T[a],T[bcd])",
         [&](MfsNode** t) { return MfsBreakLine(t, 1, &rc, 0); }},
        {"break in fraction", u"</<T'ab'><T'c'>>", "/(VC(T[a],T[b]),T[c])",
         [&](MfsNode** t) { return MfsBreakLine(t, 2, &rc, 1); }},
        {"style", u"<H<T'abc'><T'def'>>", "H(T[a],S{W2}(T[bcde]),T[f])",
         [&](MfsNode** t) {
             const MfsStyle bold = Bold();
             return MfsApplyStyleToRange(t, &rc, 1, 5, &bold);
         }},
    };
    for (const Op& op : ops) {
        for (long failAt = 0;; ++failAt) {
            MfsNode* tree = Laid(op.markup);
            const std::string before = MfsDumpTree(tree);
            FailingAllocator fake;
            int ok = 0;
            {
                RawAllocatorGuard guard(fake.Record());
                fake.FailFrom(failAt);
                ok = op.run(&tree);
                fake.SucceedAlways();
                if (!ok) {
                    EXPECT_EQ(MfsDumpTree(tree), before) << op.name << " " << failAt;
                    EXPECT_EQ(MfsCheckTree(tree), "") << op.name << " " << failAt;
                } else {
                    // A success is the whole edit, never a half-done one.
                    if (std::string(op.name) != "split") tree = MfsNormalize(tree, &rc.style);
                    EXPECT_EQ(MfsDumpTree(tree), op.after) << op.name << " " << failAt;
                }
                MfsTreeFree(tree);
                EXPECT_EQ(fake.liveBlocks(), 0u) << op.name << " " << failAt;
            }
            if (ok) break;
            ASSERT_LT(failAt, 400) << op.name;
        }
    }
}

// ---- styles over a range
// -------------------------------------------------------------------------

using MfsRangeStyle = MarkupTreeTest;

TEST_F(MfsRangeStyle, ApplyWrapsOnlyWhereSomethingRemains) {
    struct Case {
        const char16_t* markup;
        int start, end;
        bool boldContext;
        const char* after;
    } cases[] = {
        {u"<H<T'abc'><T'def'>>", 1, 5, false, "H(T[a],S{W2}(T[bcde]),T[f])"},
        {u"<T'abcdef'>", 1, 5, true, "T[abcdef]"},
        {u"<H<T'ab'><SW2<T'cd'>>>", 0, 4, false, "S{W2}(T[abcd])"},
    };
    for (const Case& c : cases) {
        MfsNode* tree = Laid(c.markup);
        MfsRenderContext rc = SizedContext(16);
        if (c.boldContext) rc.style.bold = 2;
        const MfsStyle bold = Bold();
        EXPECT_EQ(MfsApplyStyleToRange(&tree, &rc, c.start, c.end, &bold), 1);
        EXPECT_EQ(MfsDumpTree(tree), c.after);
        EXPECT_EQ(MfsCheckTree(tree), "");
        EXPECT_EQ(tree->dirty, 0) << "laid out again";
        MfsTreeFree(tree);
    }
}

TEST_F(MfsRangeStyle, CommonStyle) {
    struct Case {
        const char16_t* markup;
        int start, end;
        int bold, red, green, blue;
    } cases[] = {
        {u"<H<SR100G1L1<T'a'>><SR1G1L100<T'b'>>>", 0, 2, 0, 0, 0, 0},
        {u"<H<SR100G1L1W2<T'a'>><SR100G1L1W2<T'b'>>>", 0, 2, 2, 256, 1, 1},
        // An empty range: the style in force there.
        {u"<H<T'a'><SW2<T'b'>>>", 1, 1, 2, 0, 0, 0},
        // At a column boundary: the end of the row before.
        {u"<VL<SW2<T'a'>><T'b'>>", 1, 1, 2, 0, 0, 0},
        {u"<VL<T'a'><SW2<T'b'>>>", 1, 1, 0, 0, 0, 0},
        // At a structure's own position: the end of the child before it.
        {u"</<SW2<T'a'>><T'b'>>", 2, 2, 2, 0, 0, 0},
        {u"<H<T'x'><(<SW2<T'a'>>>>", 3, 3, 2, 0, 0, 0},
        // A zero colour component clears all three.
        {u"<SR100<T'a'>>", 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MfsTree tree(Laid(c.markup));
        MfsRenderContext rc = SizedContext(16);
        MfsStyle out{};
        MfsCommonStyle(tree.get(), &rc, c.start, c.end, &out);
        EXPECT_EQ(out.bold, c.bold) << MfsDumpTree(tree.get());
        EXPECT_EQ(out.red, c.red) << MfsDumpTree(tree.get());
        EXPECT_EQ(out.green, c.green);
        EXPECT_EQ(out.blue, c.blue);
        EXPECT_EQ(out.size, 16);
    }
}

}  // namespace
