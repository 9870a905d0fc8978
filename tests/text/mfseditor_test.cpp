// The markup editor on the fixed-metrics text port (at size 16 a unit advances 8, ascent 12,
// descent 4), with a fake clock: keys, typing and structures, the mouse, and the undo snapshot.
#include "text/mfseditor.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/heap.h"
#include "plat/system.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/mfs_check.h"
#include "tests/text/markup_fixture.h"
#include "tests/text/markup_trees.h"
#include "text/mfsedit.h"
#include "text/mfsnode.h"

namespace {

constexpr int kLeft = 2, kRight = 3, kUp = 4, kDown = 5, kBackspace = 6, kDelete = 7, kEnter = 8,
              kTab = 9, kSelectAll = 10, kHome = 11, kEnd = 12, kWordRight = 17, kWordLeft = 18;

// An editor over a tree read from markup, at (10, 20); freed with its tree.
class EditorTest : public MarkupTreeTest {
  protected:
    void TearDown() override {
        if (e) MfsTreeFree(MfsEditorFreeBody(e, 0));
        e = nullptr;
        MarkupTreeTest::TearDown();
    }
    MfsEditor* Open(const std::u16string& markup) {
        MfsNode* tree = markup.empty() ? MfsNewNode(kMfsEmpty, nullptr, 0) : ReadTree(markup);
        rc = SizedContext(16);
        const Rect16 frame = {10, 20, 10, 20};
        e = MfsEditorNew(tree, &rc, &frame);
        return e;
    }
    std::string Dump() { return MfsDumpTree(e->tree); }
    std::string Plain() {
        MfsWriteContext ctx{};
        ctx.flags = kMfsWritePlain;
        ctx.encoding = 9;
        return WriteA(e->tree, &ctx);
    }
    void Type(const std::u16string& text) { MfsEditorInsertText(int(text.size()), text.data(), e); }
    std::pair<int, int> Sel() const { return {e->selStart, e->selEnd}; }
    // The sketch point in the middle of the caret line at a position.
    Point16 PointOf(int position) {
        POINT top{}, bottom{};
        MfsRenderContext at = e->renderContext;
        at.x = e->originX;
        at.baseline = e->originBaseline;
        MfsCaretBox(e->tree, &at, position, &top, &bottom);
        return Point16{int16_t(top.x), int16_t((top.y + bottom.y) / 2)};
    }

    FakeClock clock;
    MfsRenderContext rc{};
    MfsEditor* e = nullptr;
};

using MfsEditorKeys = EditorTest;
using MfsEditorInsert = EditorTest;
using MfsEditorMouse = EditorTest;
using MfsEditorUndoSteps = EditorTest;

TEST_F(MfsEditorKeys, MovesByCharactersEndsAndWordsWithTheAnchorSwapping) {
    ASSERT_NE(Open(u"<T'ab cd'>"), nullptr);
    EXPECT_EQ(Sel(), std::make_pair(0, 0));
    EXPECT_EQ(e->caretShown, 1);
    struct Step {
        int code, shift;
        int start, end, anchorAtStart;
    } steps[] = {
        {kRight, 0, 1, 1, 1},     {kRight, 1, 1, 2, 1},    {kRight, 1, 1, 3, 1},
        {kLeft, 1, 1, 2, 1},      {kLeft, 1, 1, 1, 1},     {kLeft, 1, 0, 1, 0},
        {kRight, 0, 1, 1, 1},     {kEnd, 0, 5, 5, 1},      {kHome, 1, 0, 5, 0},
        {kLeft, 0, 0, 0, 1},      {kEnd, 1, 0, 5, 1},      {kRight, 0, 5, 5, 1},
        {kWordLeft, 0, 3, 3, 1},  {kWordLeft, 0, 0, 0, 1}, {kWordRight, 0, 2, 2, 1},
        {kWordRight, 1, 2, 5, 1}, {kHome, 0, 0, 0, 1},     {kLeft, 0, 0, 0, 1},
        {kSelectAll, 0, 0, 5, 1}, {kLeft, 0, 0, 0, 1},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        MfsEditKey(e, s.code, s.shift);
        EXPECT_EQ(Sel(), std::make_pair(s.start, s.end));
        EXPECT_EQ(e->anchorAtStart, s.anchorAtStart);
        // The caret is shown exactly at a bare caret.
        EXPECT_EQ(e->caretShown, s.start == s.end ? 1 : 0);
    }
}

TEST_F(MfsEditorKeys, AnEmptyTreeStaysAtZeroAndReportsTheContextStyle) {
    ASSERT_NE(Open(u""), nullptr);
    for (int code : {kHome, kEnd, kLeft, kRight, kUp, kDown, kWordLeft, kWordRight}) {
        MfsEditKey(e, code, 0);
        EXPECT_EQ(Sel(), std::make_pair(0, 0)) << code;
    }
    EXPECT_EQ(e->currentStyle.size, 16);
}

TEST_F(MfsEditorKeys, BackspaceAtTheStartAndDeleteAtTheEndChangeNothingNotEvenTheSnapshot) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    plat::ResetBeepCount();
    MfsEditKey(e, kBackspace, 0);
    EXPECT_EQ(e->snapshot, nullptr);
    EXPECT_EQ(Plain(), "ab");
    MfsEditKey(e, kEnd, 0);
    MfsNode* snapshot = e->snapshot;
    const int valid = e->snapshotValid;
    MfsEditKey(e, kDelete, 0);
    EXPECT_EQ(e->snapshot, snapshot);
    EXPECT_EQ(e->snapshotValid, valid);
    EXPECT_EQ(Plain(), "ab");
    // Inside the text both delete one position.
    MfsEditKey(e, kBackspace, 0);
    EXPECT_EQ(Plain(), "a");
    MfsEditKey(e, kHome, 0);
    MfsEditKey(e, kDelete, 0);
    EXPECT_EQ(Plain(), "");
    EXPECT_EQ(plat::BeepCount(), 0);
    EXPECT_EQ(MfsCheckTree(e->tree), "");
}

TEST_F(MfsEditorKeys, UpAndDownWalkRowsAndStopAtTheEnds) {
    ASSERT_NE(Open(u"<VL<T'abc'><T'de'>>"), nullptr);
    MfsEditKey(e, kRight, 0);
    // Up on the first line goes to 0.
    MfsEditKey(e, kUp, 0);
    EXPECT_EQ(Sel(), std::make_pair(0, 0));
    MfsEditKey(e, kRight, 0);
    MfsEditKey(e, kDown, 0);
    const int second = e->selEnd;
    EXPECT_GT(second, 3);
    EXPECT_LT(second, e->tree->caretCount);
    EXPECT_EQ(e->verticalRun, 1);
    // Down on the last line goes to the end; Shift extends from the anchor.
    MfsEditKey(e, kDown, 1);
    EXPECT_EQ(Sel(), std::make_pair(second, e->tree->caretCount));
    // Any other key ends the vertical run.
    MfsEditKey(e, kHome, 0);
    EXPECT_EQ(e->verticalRun, 0);
}

TEST_F(MfsEditorKeys, TabWalksThePlaceholdersAndWrapsAround) {
    ASSERT_NE(Open(u"<H<T'a'><T'?'><T'b'><T'?'>>"), nullptr);
    MfsEditKey(e, kTab, 0);
    EXPECT_EQ(Sel(), std::make_pair(1, 2));
    MfsEditKey(e, kTab, 0);
    EXPECT_EQ(Sel(), std::make_pair(3, 4));
    MfsEditKey(e, kTab, 0);
    EXPECT_EQ(Sel(), std::make_pair(1, 2));
    MfsEditKey(e, kTab, 1);
    EXPECT_EQ(Sel(), std::make_pair(3, 4));
    // Without a placeholder nothing changes.
    MfsTreeFree(MfsEditorFreeBody(e, 0));
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    MfsEditKey(e, kRight, 0);
    MfsEditKey(e, kTab, 0);
    EXPECT_EQ(Sel(), std::make_pair(1, 1));
}

TEST_F(MfsEditorKeys, TheCaretBlinksEvery500Ms) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    EXPECT_EQ(e->caretShown, 1);
    clock.AdvanceMs(499);
    MfsEditorBlinkBody(e);
    EXPECT_EQ(e->caretShown, 1);
    clock.AdvanceMs(1);
    MfsEditorBlinkBody(e);
    EXPECT_EQ(e->caretShown, 0);
    clock.AdvanceMs(500);
    MfsEditorBlinkBody(e);
    EXPECT_EQ(e->caretShown, 1);
    // A selection does not blink.
    MfsEditKey(e, kSelectAll, 0);
    EXPECT_EQ(e->caretShown, 0);
    clock.AdvanceMs(600);
    MfsEditorBlinkBody(e);
    EXPECT_EQ(e->caretShown, 0);
}

TEST_F(MfsEditorKeys, AlignmentKeysSetTheColumnAndBeepOutsideOne) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    plat::ResetBeepCount();
    MfsEditKey(e, 14, 0);
    EXPECT_EQ(plat::BeepCount(), 1);
    MfsTreeFree(MfsEditorFreeBody(e, 0));
    ASSERT_NE(Open(u"<VL<T'ab'><T'c'>>"), nullptr);
    MfsEditKey(e, 14, 0);
    EXPECT_EQ(MfsFindColumn(e->tree)->typeParam, 2);
    MfsEditKey(e, 15, 0);
    EXPECT_EQ(MfsFindColumn(e->tree)->typeParam, 1);
    MfsEditKey(e, 13, 0);
    EXPECT_EQ(MfsFindColumn(e->tree)->typeParam, 0);
}

TEST_F(MfsEditorInsert, LineBreaksAndNulSplitTheTypedText) {
    struct Case {
        std::u16string text;
        const char* plain;
        int rows;
    } cases[] = {
        {std::u16string(u"a\r\nb"), "a\r\nb", 2},
        {std::u16string(u"a\n\rb"), "a\r\nb", 2},
        {std::u16string(u"a\n\nb"), "a\r\n\r\nb", 3},
        {std::u16string(u"a\0b", 3), "a", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        ASSERT_NE(Open(u"<VL<T''>>"), nullptr);
        Type(c.text);
        MfsNode* column = MfsFindColumn(e->tree);
        EXPECT_EQ(column ? MfsChildCount(column) : 1, c.rows) << Dump();
        EXPECT_EQ(e->selEnd, e->tree->caretCount);
        EXPECT_EQ(MfsCheckTree(e->tree), "");
        MfsTreeFree(MfsEditorFreeBody(e, 0));
        e = nullptr;
    }
}

TEST_F(MfsEditorInsert, AHeldStyleLastsUntilTheCaretMoves) {
    MfsStyle bold{};
    bold.bold = 2;
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    MfsEditKey(e, kEnd, 0);
    MfsEditorApplyStyle(&bold, e);
    EXPECT_EQ(e->currentStyle.bold, 2);
    Type(u"X");
    EXPECT_NE(Dump().find("W2"), std::string::npos) << Dump();
    EXPECT_EQ(Plain(), "abX");
    // Chosen again, then a click elsewhere: the next typing is plain.
    MfsTreeFree(MfsEditorFreeBody(e, 0));
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    MfsEditorApplyStyle(&bold, e);
    MfsEditKey(e, kRight, 0);
    Type(u"Y");
    EXPECT_EQ(Dump().find("W2"), std::string::npos) << Dump();
    EXPECT_EQ(Plain(), "aYb");
}

TEST_F(MfsEditorInsert, TypingOverASelectionKeepsItsStyle) {
    ASSERT_NE(Open(u"<H<T'a'><SW2<T'bc'>><T'd'>>"), nullptr);
    MfsEditorSetSel(1, 3, e);
    Type(u"Z");
    EXPECT_EQ(Plain(), "aZd");
    EXPECT_NE(Dump().find("W2"), std::string::npos) << Dump();
    EXPECT_EQ(Sel(), std::make_pair(2, 2));
}

TEST_F(MfsEditorInsert, StructuresTakeTheCaretOrTheSelection) {
    // A fraction at a bare caret: typing goes to the numerator, Down to the denominator.
    ASSERT_NE(Open(u"<T'a'>"), nullptr);
    MfsEditKey(e, kEnd, 0);
    MfsEditKey(e, kMfsKeyFraction, 0);
    Type(u"1");
    MfsEditKey(e, kDown, 0);
    Type(u"2");
    EXPECT_EQ(Dump().find("/("), Dump().find('/')) << Dump();
    EXPECT_NE(Dump().find("T[1]"), std::string::npos) << Dump();
    EXPECT_NE(Dump().find("T[2]"), std::string::npos) << Dump();
    EXPECT_EQ(MfsCheckTree(e->tree), "");
    // x, superscript, 2, 3: x²³.
    MfsTreeFree(MfsEditorFreeBody(e, 0));
    ASSERT_NE(Open(u"<T''>"), nullptr);
    Type(u"x");
    MfsEditKey(e, kMfsKeySuperscript, 0);
    Type(u"2");
    Type(u"3");
    EXPECT_NE(Dump().find("T[23]"), std::string::npos) << Dump();
    EXPECT_EQ(MfsCheckTree(e->tree), "");
    // A root over a selection moves the selection into it and keeps it selected.
    MfsTreeFree(MfsEditorFreeBody(e, 0));
    ASSERT_NE(Open(u"<T'abc'>"), nullptr);
    MfsEditorSetSel(1, 2, e);
    MfsEditKey(e, kMfsKeyRadical, 0);
    const std::string dump = Dump();
    const size_t root = dump.find('R');
    ASSERT_NE(root, std::string::npos) << dump;
    EXPECT_NE(dump.find("b", root), std::string::npos) << dump;
    EXPECT_EQ(Plain().find('b') != std::string::npos, true);
    EXPECT_EQ(e->selEnd - e->selStart, 1);
    // A symbol key inserts the symbol.
    MfsEditKey(e, kEnd, 0);
    MfsEditKey(e, kMfsKeySymbol + 0x61, 0);
    EXPECT_NE(Dump().find("!61"), std::string::npos) << Dump();
}

TEST_F(MfsEditorInsert, EnterCarriesTheStyleWithoutItsSizeStep) {
    ASSERT_NE(Open(u"<VL<SW2<T'ab'>>>"), nullptr);
    MfsEditorSetSel(1, 1, e);
    MfsEditKey(e, kEnter, 0);
    EXPECT_EQ(MfsChildCount(MfsFindColumn(e->tree)), 2) << Dump();
    EXPECT_EQ(e->heldStyle.bold, 2);
    EXPECT_EQ(e->heldStyle.steps, 0);
    EXPECT_EQ(e->selEnd, 2);
}

TEST_F(MfsEditorInsert, AWrappingWidthSurvivesTheRootChanging) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    ASSERT_TRUE(MfsSetWrapWidth(&e->tree, 120, 1));
    MfsEditKey(e, kSelectAll, 0);
    MfsEditKey(e, kDelete, 0);
    Type(u"z");
    auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(e->tree));
    ASSERT_NE(column, nullptr) << Dump();
    EXPECT_EQ(column->wrapWidth, 120);
}

TEST_F(MfsEditorMouse, ClickDragAndShiftExtend) {
    ASSERT_NE(Open(u"<T'abcdef'>"), nullptr);
    MfsEditorMouseSelect(e, PointOf(2), 0);
    EXPECT_EQ(Sel(), std::make_pair(2, 2));
    MfsEditorMouseMove(e, PointOf(5));
    EXPECT_EQ(Sel(), std::make_pair(2, 5));
    MfsEditorMouseMove(e, PointOf(0));
    EXPECT_EQ(Sel(), std::make_pair(0, 2));
    EXPECT_EQ(e->anchorAtStart, 0);
    MfsEditorMouseUp(e, PointOf(0));
    clock.AdvanceMs(600);
    MfsEditorMouseSelect(e, PointOf(1), 0);
    MfsEditorMouseUp(e, PointOf(1));
    clock.AdvanceMs(600);
    MfsEditorMouseSelect(e, PointOf(4), 1);
    EXPECT_EQ(Sel(), std::make_pair(1, 4));
    MfsEditorMouseUp(e, PointOf(4));
    // Moves without the button held change nothing.
    MfsEditorMouseMove(e, PointOf(6));
    EXPECT_EQ(Sel(), std::make_pair(1, 4));
}

TEST_F(MfsEditorMouse, ADoubleClickSelectsAWordWithin500MsAnd4Pixels) {
    struct Case {
        int ms, dx;
        bool word;
    } cases[] = {{400, 3, true}, {400, 5, false}, {600, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        ASSERT_NE(Open(u"<T'ab cd'>"), nullptr);
        const Point16 p = PointOf(4);
        MfsEditorMouseSelect(e, p, 0);
        MfsEditorMouseUp(e, p);
        clock.AdvanceMs(c.ms);
        const Point16 q = {int16_t(p.x + c.dx), p.y};
        MfsEditorMouseSelect(e, q, 0);
        if (c.word) {
            EXPECT_EQ(Sel(), std::make_pair(3, 5));
            // Word mode grows by words both ways from the word clicked first.
            MfsEditorMouseMove(e, PointOf(1));
            EXPECT_EQ(Sel(), std::make_pair(0, 5));
        } else {
            EXPECT_EQ(e->selStart, e->selEnd);
        }
        MfsEditorMouseUp(e, q);
        MfsTreeFree(MfsEditorFreeBody(e, 0));
        e = nullptr;
    }
}

TEST_F(MfsEditorMouse, TheWidthHandleSetsAPositiveWrapWidth) {
    ASSERT_NE(Open(u"<T'ab cd'>"), nullptr);
    ASSERT_TRUE(MfsSetWrapWidth(&e->tree, 100, 1));
    MfsEditorDragWidth(e, 200);
    EXPECT_EQ(e->caretShown, 0);
    MfsEditorMouseMove(e, Point16{240, 30});
    EXPECT_EQ(static_cast<MfsColumnNode*>(MfsFindColumn(e->tree))->wrapWidth, 140);
    // A width that would not be positive is not taken.
    MfsEditorMouseMove(e, Point16{90, 30});
    EXPECT_EQ(static_cast<MfsColumnNode*>(MfsFindColumn(e->tree))->wrapWidth, 140);
    MfsEditorMouseUp(e, Point16{90, 30});
    EXPECT_EQ(e->caretShown, 1);
}

TEST_F(MfsEditorUndoSteps, EditsWithoutASelectionChangeAreOneStep) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    MfsEditKey(e, kEnd, 0);
    Type(u"c");
    Type(u"d");
    EXPECT_EQ(Plain(), "abcd");
    EXPECT_EQ(MfsEditorCanUndo(e), 1);
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Plain(), "ab");
    EXPECT_EQ(Sel(), std::make_pair(2, 2));
    MfsEditorUndoBody(e, 1);
    EXPECT_EQ(Plain(), "abcd");
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Plain(), "ab");
    // A selection change starts a new step: undo takes back only the edits after it.
    MfsEditorUndoBody(e, 1);
    MfsEditKey(e, kHome, 0);
    Type(u"X");
    Type(u"Y");
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Plain(), "abcd");
}

TEST_F(MfsEditorUndoSteps, AFailedSnapshotLeavesTheEditWithoutOne) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    MfsEditorSetSel(0, 2, e);
    ASSERT_NE(e->snapshot, nullptr);
    MfsStyle bold{};
    bold.bold = 2;
    {
        // Out of memory (reserves included) from the snapshot on: the old snapshot is let go,
        // no new one is made, and the refused edit leaves the tree as it was.
        FailingAllocator failing;
        RawAllocatorGuard guard(failing.Record());
        failing.FailAlways();
        MfsEditorApplyStyle(&bold, e);
        EXPECT_GT(failing.failures(), 0);
    }
    KernelReservesAlloc();
    EXPECT_EQ(Dump().find("W2"), std::string::npos) << Dump();
    EXPECT_EQ(e->snapshot, nullptr);
    EXPECT_EQ(e->snapshotValid, 0);
    EXPECT_EQ(MfsEditorCanUndo(e), 0);
    EXPECT_EQ(MfsCheckTree(e->tree), "");
    // With memory back the next edit takes a snapshot again and can be undone.
    MfsEditorApplyStyle(&bold, e);
    EXPECT_NE(Dump().find("W2"), std::string::npos) << Dump();
    EXPECT_EQ(MfsEditorCanUndo(e), 1);
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Dump().find("W2"), std::string::npos) << Dump();
}

}  // namespace
