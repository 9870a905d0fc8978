// The markup editor on the fixed-metrics text port (at size 16 a unit advances 8, ascent 12,
// descent 4), with a fake clock: keys, typing and structures, the mouse, and the undo snapshot.
#include "text/mfseditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "plat/system.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/mfs_check.h"
#include "tests/text/markup_fixture.h"
#include "tests/text/markup_trees.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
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
using MfsEditorClipboard = EditorTest;

std::string Form(const MfsClipForms& forms, int i) {
    return forms.form[i] ? std::string(forms.form[i], forms.length[i]) : "<none>";
}

// The plain text of markup read as UTF-8.
std::string PlainOfMarkup(const std::string& markup) {
    MfsParseContext in{};
    in.encoding = 9;
    MfsNode* tree = nullptr;
    if (MfsParseTemplate(&in, &tree, markup.data(), markup.size()) != 0) return "<unread>";
    MfsWriteContext out{};
    out.flags = kMfsWritePlain;
    out.encoding = 9;
    std::string plain = WriteA(tree, &out);
    MfsTreeFree(tree);
    return plain;
}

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

// Enter over a selection deletes it and breaks the row there, as one edit; where the row cannot
// be broken (inside a fraction) nothing is deleted either, and it beeps.
TEST_F(MfsEditorInsert, EnterOverASelectionDeletesItAndBreaksOrChangesNothing) {
    struct Case {
        const char16_t* markup;
        int start, end;
        const char* plain;
        int caret, beeps;
    } cases[] = {
        {u"<T'abcd'>", 1, 3, "a\r\nd", 2, 0},
        {u"<VL<T'ab'><T'cd'>>", 1, 4, "a\r\nd", 2, 0},
        {u"<SW2<T'abcd'>>", 0, 4, "\r\n", 1, 0},
        {u"<H<T'a'></<T'123'><T'4'>>>", 2, 3, "a(123/4)", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.markup));
        ASSERT_NE(Open(c.markup), nullptr);
        MfsEditorSetSel(c.start, c.end, e);
        MfsNode* tree = e->tree;
        plat::ResetBeepCount();
        MfsEditKey(e, kEnter, 0);
        EXPECT_EQ(Plain(), c.plain) << Dump();
        EXPECT_EQ(plat::BeepCount(), c.beeps);
        if (c.beeps) {
            EXPECT_EQ(e->tree, tree);
            EXPECT_EQ(Sel(), std::make_pair(c.start, c.end));
        } else {
            EXPECT_EQ(Sel(), std::make_pair(c.caret, c.caret));
        }
        EXPECT_EQ(MfsCheckTree(e->tree), "");
        MfsTreeFree(MfsEditorFreeBody(e, 0));
        e = nullptr;
    }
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

// Typed text with line breaks and Enter over a selection are one undo step each; refused for
// lack of memory, they leave the tree's nodes, the selection and the snapshot as they were.
TEST_F(MfsEditorUndoSteps, TypedLinesAndEnterOverASelectionAreOneStepOrNothing) {
    ASSERT_NE(Open(u"<T'ab cd'>"), nullptr);
    MfsEditorSetSel(1, 3, e);
    MfsEditKey(e, kEnter, 0);
    EXPECT_EQ(Plain(), "a\r\ncd");
    EXPECT_EQ(Sel(), std::make_pair(2, 2));
    Type(u"x\ny");
    EXPECT_EQ(Plain(), "a\r\nx\r\nycd");
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Plain(), "ab cd");
    EXPECT_EQ(Sel(), std::make_pair(1, 3));
    MfsEditorUndoBody(e, 1);
    EXPECT_EQ(Plain(), "a\r\nx\r\nycd");
    // A new step of typed lines alone.
    MfsEditKey(e, kEnd, 0);
    Type(u"\r\nz");
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Plain(), "a\r\nx\r\nycd");
    MfsEditorUndoBody(e, 1);
    // Refused: the same nodes, selection, snapshot and validity; Enter beeps.
    MfsEditorSetSel(1, 3, e);
    const std::string dump = Dump();
    MfsNode* tree = e->tree;
    MfsNode* snapshot = e->snapshot;
    const int valid = e->snapshotValid, undoStep = e->newUndoStep;
    plat::ResetBeepCount();
    {
        FailingAllocator failing;
        RawAllocatorGuard guard(failing.Record());
        failing.FailAlways();
        MfsEditKey(e, kEnter, 0);
        EXPECT_EQ(MfsEditorInsertText(3, u"p\nq", e), 0);
        EXPECT_GT(failing.failures(), 0);
    }
    KernelReservesAlloc();
    EXPECT_EQ(plat::BeepCount(), 1);
    EXPECT_EQ(e->tree, tree);
    EXPECT_EQ(Dump(), dump);
    EXPECT_EQ(Sel(), std::make_pair(1, 3));
    EXPECT_EQ(e->snapshot, snapshot);
    EXPECT_EQ(e->snapshotValid, valid);
    EXPECT_EQ(e->newUndoStep, undoStep);
    EXPECT_EQ(MfsCheckTree(e->tree), "");
}

// A refused edit leaves the snapshot as it was: an Enter where no row can be split (inside a
// numerator) after a selection change keeps the previous step's snapshot, and Undo still takes
// that step back.
TEST_F(MfsEditorUndoSteps, ARefusedEnterKeepsTheSnapshotOfTheStepBefore) {
    ASSERT_NE(Open(u"<H<T'a'></<T'12'><T'3'>>>"), nullptr);
    Type(u"x");
    ASSERT_EQ(Plain(), "xa(12/3)");
    MfsNode* snapshot = e->snapshot;
    ASSERT_NE(snapshot, nullptr);
    MfsEditorSetSel(4, 4, e);
    plat::ResetBeepCount();
    MfsEditKey(e, kEnter, 0);
    EXPECT_EQ(plat::BeepCount(), 1);
    EXPECT_EQ(Plain(), "xa(12/3)");
    EXPECT_EQ(e->snapshot, snapshot);
    EXPECT_EQ(e->snapshotValid, 1);
    EXPECT_EQ(e->newUndoStep, 1);
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Plain(), "a(12/3)");
}

TEST_F(MfsEditorClipboard, CopyWritesMarkupPlainAndSymbolWordsEachNulTerminated) {
    ASSERT_NE(Open(u"<H<T'x '><SW2<T'ab'>><!70><T' y'>>"), nullptr);
    MfsEditorSetSel(1, 5, e);
    plat::ResetBeepCount();
    MfsClipForms forms{};
    ASSERT_EQ(MfsEditorCopy(&forms, e), 1);
    EXPECT_EQ(Form(forms, kMfsClipPlain), " abπ");
    EXPECT_EQ(Form(forms, kMfsClipSymbolWords), " abpi");
    const std::string markup = Form(forms, kMfsClipMarkup);
    EXPECT_NE(markup.find("W2"), std::string::npos) << markup;
    EXPECT_NE(markup.find("!70"), std::string::npos) << markup;
    EXPECT_EQ(PlainOfMarkup(markup), " abπ");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(forms.form[i][forms.length[i]], '\0') << i;
    MfsClipFormsFree(&forms);
    // A copy leaves the text, the selection and the undo state alone.
    EXPECT_EQ(Plain(), "x abπ y");
    EXPECT_EQ(Sel(), std::make_pair(1, 5));
    EXPECT_EQ(plat::BeepCount(), 0);
}

TEST_F(MfsEditorClipboard, AnEmptyCopyBeepsAndAnEmptyCutGivesEmptyOutputs) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    MfsEditorSetSel(1, 1, e);
    plat::ResetBeepCount();
    MfsClipForms forms{};
    EXPECT_EQ(MfsEditorCopy(&forms, e), 0);
    EXPECT_EQ(plat::BeepCount(), 1);
    EXPECT_EQ(MfsEditorCut(e, &forms), 0);
    EXPECT_EQ(plat::BeepCount(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(forms.form[i], nullptr);
        EXPECT_EQ(forms.length[i], 0u);
    }
    EXPECT_EQ(Plain(), "ab");
}

TEST_F(MfsEditorClipboard, CutRemovesTheSelectionAsOneUndoStepAndPasteBringsItBack) {
    ASSERT_NE(Open(u"<H<T'a'><SW2<T'bc'>><T'd'>>"), nullptr);
    MfsEditorSetSel(1, 3, e);
    MfsClipForms forms{};
    ASSERT_EQ(MfsEditorCut(e, &forms), 1);
    EXPECT_EQ(Form(forms, kMfsClipPlain), "bc");
    EXPECT_EQ(Plain(), "ad");
    EXPECT_EQ(Sel(), std::make_pair(1, 1));
    EXPECT_EQ(MfsCheckTree(e->tree), "");
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(Plain(), "abcd");
    MfsEditorUndoBody(e, 1);
    EXPECT_EQ(Plain(), "ad");
    // The markup form pasted at the end keeps the bold.
    MfsEditKey(e, kEnd, 0);
    plat::ResetBeepCount();
    EXPECT_EQ(MfsEditorInsertTemplate(forms.form[kMfsClipMarkup], e,
                                      int(forms.length[kMfsClipMarkup]), 1),
              1);
    EXPECT_EQ(Plain(), "adbc");
    EXPECT_NE(Dump().find("W2"), std::string::npos) << Dump();
    EXPECT_EQ(Sel(), std::make_pair(4, 4));
    EXPECT_EQ(plat::BeepCount(), 0);
    EXPECT_EQ(MfsCheckTree(e->tree), "");
    MfsClipFormsFree(&forms);
}

TEST_F(MfsEditorClipboard, PastedBytesReadAsUtf8ElseInTheDefaultEncodingElseBeep) {
    const int savedEncoding = CodePageDefaultIndex;
    CodePageDefaultIndex = 89;  // Windows-1250
    struct Case {
        const char* bytes;
        const char* plain;  // after pasting at position 1 of "ab"; null: refused
    } cases[] = {
        {"<T'\xC4\x8D\xC5\xA1'>", "ačšb"},  // UTF-8
        {"<T'\xE8\x9A'>", "ačšb"},          // no UTF-8: the same letters in 1250
        {"<T'ab", nullptr},                 // no markup in either
        {"plain words", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Open(u"<T'ab'>"), nullptr);
        MfsEditorSetSel(1, 1, e);
        MfsEditKey(e, kRight, 0);
        MfsEditKey(e, kLeft, 0);
        MfsNode* snapshot = e->snapshot;
        plat::ResetBeepCount();
        const int inserted = MfsEditorInsertTemplate(c.bytes, e, int(std::strlen(c.bytes)), 1);
        if (c.plain) {
            EXPECT_EQ(inserted, 1) << c.bytes;
            EXPECT_EQ(Plain(), c.plain) << c.bytes;
            EXPECT_EQ(plat::BeepCount(), 0) << c.bytes;
        } else {
            EXPECT_EQ(inserted, 0) << c.bytes;
            EXPECT_EQ(Plain(), "ab") << c.bytes;
            EXPECT_EQ(plat::BeepCount(), 1) << c.bytes;
            EXPECT_EQ(e->snapshot, snapshot) << c.bytes;
            EXPECT_EQ(Sel(), std::make_pair(1, 1)) << c.bytes;
        }
        EXPECT_EQ(MfsCheckTree(e->tree), "") << c.bytes;
        MfsTreeFree(MfsEditorFreeBody(e, 0));
        e = nullptr;
    }
    CodePageDefaultIndex = savedEncoding;
}

TEST_F(MfsEditorClipboard, APasteFilterRefusalAndPlainTextPaste) {
    ASSERT_NE(Open(u"<T'ab'>"), nullptr);
    MfsEditKey(e, kEnd, 0);
    e->onPasteFilter = [](MfsEditor*, MfsNode*) { return 0; };
    plat::ResetBeepCount();
    const char markup[] = "<T'cd'>";
    EXPECT_EQ(MfsEditorInsertTemplate(markup, e, int(sizeof markup - 1), 1), 0);
    EXPECT_EQ(Plain(), "ab");
    EXPECT_EQ(plat::BeepCount(), 1);
    // Plain text is typed, line breaks and all; the filter sees only markup.
    const std::u16string text = u"c\r\nd";
    EXPECT_EQ(MfsEditorInsertTemplate(text.data(), e, int(text.size()), 0), 1);
    EXPECT_EQ(MfsChildCount(MfsFindColumn(e->tree)), 2) << Dump();
    EXPECT_EQ(plat::BeepCount(), 1);
}

TEST_F(MfsEditorClipboard, OutOfMemoryCopiesAndCutsNothing) {
    ASSERT_NE(Open(u"<T'abcd'>"), nullptr);
    MfsEditorSetSel(1, 3, e);
    for (long failFrom = 0;; ++failFrom) {
        ASSERT_LT(failFrom, 200);
        MfsClipForms forms{};
        plat::ResetBeepCount();
        int cut = 0;
        {
            FailingAllocator failing;
            RawAllocatorGuard guard(failing.Record());
            failing.FailFrom(failFrom);
            cut = MfsEditorCut(e, &forms);
        }
        KernelReservesAlloc();
        if (cut) {
            EXPECT_EQ(Form(forms, kMfsClipPlain), "bc");
            EXPECT_EQ(Plain(), "ad");
            MfsClipFormsFree(&forms);
            break;
        }
        EXPECT_EQ(plat::BeepCount(), 1) << failFrom;
        EXPECT_EQ(forms.form[0], nullptr) << failFrom;
        EXPECT_EQ(Plain(), "abcd") << failFrom;
        EXPECT_EQ(Sel(), std::make_pair(1, 3)) << failFrom;
    }
}

using MfsEditPositions = EditorTest;

// The caret position of the first "Z" of the tree, or -1.
int PositionOfZ(MfsNode* node) {
    for (; node; node = node->next) {
        if (node->type == kMfsText) {
            auto* t = static_cast<MfsTextNode*>(node);
            for (int i = 0; i < t->length; ++i)
                if (t->text[i] == u'Z') return MfsPositionInTree(node) + i;
        }
        if (const int p = PositionOfZ(node->firstChild); p >= 0) return p;
    }
    return -1;
}

// At every caret position of every kind of container: a real caret box, word bounds around the
// position, "Z" inserted exactly there, and a line break that either works or refuses leaving the
// text counted and laid out as it was.
TEST_F(MfsEditPositions, EveryPositionOfEveryContainerAnswers) {
    const char16_t* trees[] = {
        u"<T'abc'>",
        u"<H<T'ab'><T'cd'>>",
        u"<SW2<T'ab'>>",
        u"<VL<T'ab'><T'cd'>>",
        u"<SW2<VL<T'ab'><T'cd'>>>",
        u"</<T'1'><T'2'>>",
        u"<H<T'a'><+<T'x'><T'2'>><T'b'>>",
        u"<H<T'a'><-<T'x'><T'i'>>>",
        u"<H<T'a'><R<T'bc'>>>",
        u"<H<(<T'a'>><[<T'b'>>>",
    };
    MfsRenderContext at = SizedContext(16);
    for (const char16_t* markup : trees) {
        MfsNode* tree = ReadTree(markup);
        ASSERT_NE(tree, nullptr);
        MfsLayout(&at, tree);
        MfsRecountTree(tree);
        const int count = tree->caretCount;
        const std::string name(MfsDumpTree(tree));
        for (int p = 0; p <= count; ++p) {
            SCOPED_TRACE(name + " at " + std::to_string(p));
            POINT top{}, bottom{};
            MfsCaretBox(tree, &at, p, &top, &bottom);
            EXPECT_GT(bottom.y, top.y);
            int ws = -1, we = -1;
            MfsWordAt(tree, &at, p, 0, &ws, &we);
            EXPECT_LE(ws, p);
            EXPECT_GE(we, p);
            // "Z" lands at p.
            MfsNode* copy = MfsCopyTree(tree);
            ASSERT_NE(copy, nullptr);
            MfsLayout(&at, copy);
            int position = p;
            const char16_t z = u'Z';
            EXPECT_EQ(MfsInsertAt(&copy, &position, &at, MfsNewTextNodeW(nullptr, &z, 1), 1), 1);
            MfsRecountTree(copy);
            EXPECT_EQ(PositionOfZ(copy), p) << MfsDumpTree(copy);
            EXPECT_EQ(copy->caretCount, count + 1);
            EXPECT_EQ(MfsCheckTree(copy), "");
            MfsTreeFree(copy);
            // A break works, or leaves the text as it was, counted and laid out as before.
            copy = MfsCopyTree(tree);
            ASSERT_NE(copy, nullptr);
            MfsLayout(&at, copy);
            MfsRecountTree(copy);
            const std::string dump = MfsDumpTree(copy);
            const int width = copy->width, ascent = copy->ascent;
            if (MfsBreakLine(&copy, p, &at, 0)) {
                MfsRecountTree(copy);
                EXPECT_EQ(copy->caretCount, count + 1) << MfsDumpTree(copy);
            } else {
                EXPECT_EQ(MfsDumpTree(copy), dump);
                EXPECT_EQ(copy->caretCount, count);
                EXPECT_EQ(copy->width, width);
                EXPECT_EQ(copy->ascent, ascent);
                EXPECT_FALSE(copy->dirty);
            }
            EXPECT_EQ(MfsCheckTree(copy), "");
            MfsTreeFree(copy);
        }
        MfsTreeFree(tree);
    }
}

// The nodes of a tree in walk order (alternatives of choices not included).
void CollectNodes(const MfsNode* node, std::vector<const MfsNode*>* out) {
    for (; node; node = node->next) {
        out->push_back(node);
        CollectNodes(node->firstChild, out);
    }
}

// One editing operation of the engine on a tree: 1 done, 0 refused.
struct RangeEdit {
    const char* name;
    int (*run)(MfsNode** root, MfsRenderContext* rc, int start, int end);
};

int InsertZ(MfsNode** root, MfsRenderContext* rc, int start, int) {
    const char16_t z = u'Z';
    int p = start;
    return MfsInsertAt(root, &p, rc, MfsNewTextNodeW(nullptr, &z, 1), 1);
}
int BreakAt(MfsNode** root, MfsRenderContext* rc, int start, int) {
    return MfsBreakLine(root, start, rc, 0);
}
int MakeBold(MfsNode** root, MfsRenderContext* rc, int start, int end) {
    MfsStyle bold{};
    bold.bold = 2;
    return MfsApplyStyleToRange(root, rc, start, end, &bold);
}
int DeleteRange(MfsNode** root, MfsRenderContext* rc, int start, int end) {
    return MfsReplaceRange(root, &start, &end, rc, nullptr, nullptr);
}
int ReplaceByZ(MfsNode** root, MfsRenderContext* rc, int start, int end) {
    const char16_t z = u'Z';
    MfsNode* insert = MfsNewTextNodeW(nullptr, &z, 1);
    return insert ? MfsReplaceRange(root, &start, &end, rc, insert, nullptr) : 0;
}
int CutRange(MfsNode** root, MfsRenderContext* rc, int start, int end) {
    MfsNode* removed = nullptr;
    const int done = MfsReplaceRange(root, &start, &end, rc, nullptr, &removed);
    MfsTreeFree(removed);
    return done;
}
// The two compound edits of the editor, run through an editor over the tree: 1 when the tree
// changed. The editor is made and the selection set before the edit's first request, so the
// failing allocations all fall in the edit.
template <typename Edit>
int ThroughEditor(MfsNode** root, MfsRenderContext* rc, int start, int end, Edit edit) {
    const Rect16 frame = {10, 20, 10, 20};
    MfsEditor* ed = MfsEditorNew(*root, rc, &frame);
    if (!ed) return 0;
    MfsEditorSetSel(start, end, ed);
    const int done = edit(ed);
    *root = MfsEditorFreeBody(ed, 0);
    return done;
}
int TypeLinesOverRange(MfsNode** root, MfsRenderContext* rc, int start, int end) {
    return ThroughEditor(root, rc, start, end, [](MfsEditor* ed) {
        const std::u16string typed = u"x\r\nyz\nw";
        return MfsEditorInsertText(int(typed.size()), typed.data(), ed);
    });
}
int TypeLinesAtCaret(MfsNode** root, MfsRenderContext* rc, int start, int) {
    return TypeLinesOverRange(root, rc, start, start);
}
int EnterOverRange(MfsNode** root, MfsRenderContext* rc, int start, int end) {
    plat::ResetBeepCount();
    return ThroughEditor(root, rc, start, end, [](MfsEditor* ed) {
        MfsEditKey(ed, kEnter, 0);
        return plat::BeepCount() == 0 ? 1 : 0;
    });
}

// The plain text of a tree.
std::string PlainOf(MfsNode* tree) {
    MfsWriteContext ctx{};
    ctx.flags = kMfsWritePlain;
    ctx.encoding = 9;
    return WriteA(tree, &ctx);
}

// Every engine edit, and the editor's compound edits (typed lines, Enter over a selection), at a
// caret or over a range, with the allocator failing from each request on: a refusal gives back
// the very nodes the tree had, with their text, counts and layout; an edit that is done is done
// whole; nothing allocated on the way stays behind.
TEST_F(MfsEditPositions, ARefusedEditGivesBackTheSameNodesLaidOut) {
    const char16_t* trees[] = {
        u"<T'abcd'>",
        u"<H<T'ab'><T'cd'>>",
        u"<SW2<T'abcd'>>",
        u"<VL<T'ab'><T'cd'>>",
        u"<SW2<VL<T'ab'><T'cd'>>>",
        u"<H<T'a'></<T'12'><T'34'>><T'b'>>",
        u"<H<T'a'><+<T'x'><T'23'>><T'b'>>",
        u"<H<T'a'><R<T'bc'>><(<T'de'>>>",
    };
    const RangeEdit edits[] = {
        {"insert", InsertZ},
        {"break", BreakAt},
        {"bold", MakeBold},
        {"delete", DeleteRange},
        {"replace", ReplaceByZ},
        {"cut", CutRange},
        {"typed lines", TypeLinesAtCaret},
        {"typed lines over", TypeLinesOverRange},
        {"enter over", EnterOverRange},
    };
    MfsRenderContext at = SizedContext(16);
    for (const char16_t* markup : trees) {
        MfsNode* base = ReadTree(markup);
        ASSERT_NE(base, nullptr);
        MfsLayout(&at, base);
        MfsRecountTree(base);
        const int count = base->caretCount;
        const std::string name = MfsDumpTree(base);
        for (const RangeEdit& edit : edits) {
            for (int start = 0; start <= count; ++start) {
                const int end = std::min(count, start + 2);
                // The edit without failures.
                MfsNode* whole = MfsCopyTree(base);
                ASSERT_NE(whole, nullptr);
                MfsLayout(&at, whole);
                MfsRecountTree(whole);
                const int wholeDone = edit.run(&whole, &at, start, end);
                const std::string wholePlain = PlainOf(whole);
                MfsTreeFree(whole);
                for (long failFrom = 0;; ++failFrom) {
                    SCOPED_TRACE(name + " " + edit.name + " " + std::to_string(start) + ".." +
                                 std::to_string(end) + " failing from " + std::to_string(failFrom));
                    ASSERT_LT(failFrom, 400);
                    FailingAllocator failing;
                    int done = 0;
                    long failures = 0;
                    {
                        RawAllocatorGuard guard(failing.Record());
                        failing.SucceedAlways();
                        MfsNode* tree = MfsCopyTree(base);
                        ASSERT_NE(tree, nullptr);
                        MfsLayout(&at, tree);
                        MfsRecountTree(tree);
                        std::vector<const MfsNode*> nodes;
                        CollectNodes(tree, &nodes);
                        const std::string dump = MfsDumpTree(tree);
                        const int width = tree->width, ascent = tree->ascent;
                        failing.FailFrom(failFrom);
                        done = edit.run(&tree, &at, start, end);
                        failures = failing.failures();
                        failing.SucceedAlways();
                        if (!done) {
                            std::vector<const MfsNode*> after;
                            CollectNodes(tree, &after);
                            EXPECT_EQ(after, nodes) << "the nodes are the ones it had";
                            EXPECT_EQ(MfsDumpTree(tree), dump);
                            MfsRecountTree(tree);
                            EXPECT_EQ(tree->caretCount, count);
                            MfsLayout(&at, tree);
                            EXPECT_EQ(tree->width, width);
                            EXPECT_EQ(tree->ascent, ascent);
                        } else {
                            EXPECT_EQ(done, wholeDone);
                            EXPECT_EQ(PlainOf(tree), wholePlain) << "done whole";
                        }
                        EXPECT_EQ(MfsCheckTree(tree), "") << MfsDumpTree(tree);
                        MfsTreeFree(tree);
                    }
                    KernelReservesAlloc();
                    EXPECT_EQ(failing.liveBlocks(), 0u) << "nothing leaks";
                    if (done || failures == 0) break;
                }
            }
        }
        MfsTreeFree(base);
    }
}

// One random editor operation: its kind and arguments drawn once, so the same step can be run
// again on a fresh editor.
struct RandomStep {
    int kind;   // 0 type, 1 key, 2 structure, 3 symbol, 4 bold, 5 cut, 6 paste
    int a, b;   // selection before the step
    int value;  // text index, key code, structure or symbol code
};

// Typed texts, with line breaks too (CR LF and LF CR count as one).
const char16_t* const kTyped[] = {u"ab",     u"Z",          u"x y", u"\u010d\U0001D400",
                                  u"p\r\nq", u"\nr\n\rs\n", u"\n"};

// A seeded random-edit sweep: on a run, a bold span and a row stack, each step of a random edit
// (typed lines and Enter over a selection among them) is run with the allocator failing from each
// request on. A refused or partly refused step
// leaves the text exactly as before or exactly as the step without failures makes it, never in
// between; the tree checks out and nothing leaks.
TEST_F(MfsEditPositions, ARandomEditSweepWithFailingMemoryNeverHalfEdits) {
    const char16_t* roots[] = {u"<T'abc def'>", u"<SW2<T'abc def'>>", u"<VL<T'ab'><T'cd ef'>>"};
    const int keys[] = {kBackspace, kDelete, kEnter, kLeft, kRight, kHome, kEnd, kWordRight};
    std::mt19937 random(20261214);
    for (const char16_t* root : roots) {
        std::u16string markup = root;
        for (int stepIndex = 0; stepIndex < 30; ++stepIndex) {
            // The step, drawn against the current text.
            MfsNode* probe = ReadTree(markup);
            ASSERT_NE(probe, nullptr);
            MfsRecountTree(probe);
            const int count = probe->caretCount;
            MfsTreeFree(probe);
            RandomStep step{};
            step.kind = int(random() % 7);
            step.a = int(random() % uint32_t(count + 1));
            step.b = random() % 2 ? step.a : int(random() % uint32_t(count + 1));
            switch (step.kind) {
                case 0:
                    step.value = int(random() % std::size(kTyped));
                    break;
                case 1:
                    step.value = keys[random() % std::size(keys)];
                    break;
                case 2:
                    step.value = 21 + int(random() % 8);
                    break;
                case 3:
                    step.value = kMfsKeySymbol + 0x61 + int(random() % 4);
                    break;
                default:
                    step.value = 0;
                    break;
            }
            const auto run = [&](MfsEditor* ed) {
                MfsEditorSetSel(step.a, step.b, ed);
                switch (step.kind) {
                    case 0: {
                        const std::u16string typed = kTyped[step.value];
                        MfsEditorInsertText(int(typed.size()), typed.data(), ed);
                        break;
                    }
                    case 1:
                        MfsEditKey(ed, step.value, 0);
                        break;
                    case 2:
                    case 3:
                        MfsEditKey(ed, step.value, 0);
                        break;
                    case 4: {
                        MfsStyle bold{};
                        bold.bold = 2;
                        MfsEditorApplyStyle(&bold, ed);
                        break;
                    }
                    case 5: {
                        MfsClipForms forms{};
                        MfsEditorCut(ed, &forms);
                        MfsClipFormsFree(&forms);
                        break;
                    }
                    case 6: {
                        const std::string pasted = "<H<T'q'><SW2<T'r'>>>";
                        MfsEditorInsertTemplate(pasted.data(), ed, int(pasted.size()), 1);
                        break;
                    }
                }
            };
            // What the text is: its plain text and the style of each position. (A normalisation
            // that could not allocate may leave two spans where one would do.)
            const auto meaningOf = [&](MfsNode* tree) {
                MfsWriteContext plain{};
                plain.flags = kMfsWritePlain;
                plain.encoding = 9;
                std::u16string out = U16(WriteA(tree, &plain));
                MfsRenderContext at = SizedContext(16);
                MfsRecountTree(tree);
                for (int p = 0; p < tree->caretCount; ++p) {
                    MfsStyle style{};
                    MfsCommonStyle(tree, &at, p, p + 1, &style);
                    out +=
                        u"|" + U16(std::to_string(style.bold) + "," + std::to_string(style.size));
                }
                return out;
            };
            // The step without failures.
            ASSERT_NE(Open(markup), nullptr);
            run(e);
            ASSERT_EQ(MfsCheckTree(e->tree), "");
            const std::u16string done = meaningOf(e->tree);
            const std::u16string doneMarkup = WriteW(e->tree);
            MfsTreeFree(MfsEditorFreeBody(e, 0));
            e = nullptr;
            // The step with the allocator failing from each request on.
            for (long failFrom = 0;; ++failFrom) {
                SCOPED_TRACE(U8(markup) + " step " + std::to_string(stepIndex) + " kind " +
                             std::to_string(step.kind) + " value " + std::to_string(step.value) +
                             " at " + std::to_string(step.a) + ".." + std::to_string(step.b) +
                             " failing from " + std::to_string(failFrom));
                ASSERT_LT(failFrom, 2000);
                FailingAllocator failing;
                long failures = 0;
                {
                    RawAllocatorGuard guard(failing.Record());
                    failing.SucceedAlways();
                    ASSERT_NE(Open(markup), nullptr);
                    MfsEditorSetSel(step.a, step.b, e);
                    const std::u16string before = meaningOf(e->tree);
                    failing.FailFrom(failFrom);
                    run(e);
                    failures = failing.failures();
                    failing.SucceedAlways();
                    const std::u16string after = meaningOf(e->tree);
                    EXPECT_TRUE(after == before || after == done)
                        << "before " << U8(before) << "\nafter  " << U8(after) << "\ndone   "
                        << U8(done) << "\n"
                        << MfsDumpTree(e->tree);
                    EXPECT_EQ(MfsCheckTree(e->tree), "");
                    MfsTreeFree(MfsEditorFreeBody(e, 0));
                    e = nullptr;
                }
                KernelReservesAlloc();
                EXPECT_EQ(failing.liveBlocks(), 0u) << "nothing leaks";
                if (failures == 0) break;
            }
            markup = doneMarkup;
        }
    }
}

// "a𝐀b😀c": 𝐀 and 😀 are each two units (positions 2 and 5 lie inside them). Caret moves, Shift
// moves, deletions, selections, copies and clicks all keep each pair whole.
TEST_F(MfsEditPositions, SurrogatePairsAreNeverSplit) {
    const std::u16string text = u"a\U0001D400b\U0001F600c";
    ASSERT_EQ(text.size(), 7u);
    ASSERT_NE(Open(u"<T'" + text + u"'>"), nullptr);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        MfsEditKey(e, kRight, 0);
        seen.push_back(e->selEnd);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 6, 7, 7}));
    seen.clear();
    for (int i = 0; i < 6; ++i) {
        MfsEditKey(e, kLeft, 0);
        seen.push_back(e->selStart);
    }
    EXPECT_EQ(seen, (std::vector<int>{6, 4, 3, 1, 0, 0}));
    MfsEditorSetSel(1, 1, e);
    MfsEditKey(e, kRight, 1);
    EXPECT_EQ(Sel(), std::make_pair(1, 3));
    // A selection asked for across halves takes both characters whole; its copy is whole too.
    MfsEditorSetSel(2, 5, e);
    EXPECT_EQ(Sel(), std::make_pair(1, 6));
    MfsClipForms forms{};
    ASSERT_EQ(MfsEditorCopy(&forms, e), 1);
    EXPECT_EQ(Form(forms, kMfsClipPlain), U8(text.substr(1, 5)));
    MfsClipFormsFree(&forms);
    // A bare caret asked for inside a pair goes before it.
    MfsEditorSetSel(5, 5, e);
    EXPECT_EQ(Sel(), std::make_pair(4, 4));
    // Delete before 😀 and Backspace after 𝐀 each take a whole character.
    MfsEditKey(e, kDelete, 0);
    EXPECT_EQ(Plain(), U8(u"a\U0001D400bc"));
    MfsEditorSetSel(3, 3, e);
    MfsEditKey(e, kBackspace, 0);
    EXPECT_EQ(Plain(), "abc");
    EXPECT_EQ(Sel(), std::make_pair(1, 1));
    // A range deleted across halves takes the characters whole.
    MfsTreeFree(MfsEditorFreeBody(e, 0));
    ASSERT_NE(Open(u"<T'" + text + u"'>"), nullptr);
    int s = 2, t = 5;
    MfsEditorDeleteRange(&t, e, &s);
    EXPECT_EQ(Plain(), "ac");
    // Clicks at every pixel across the text never land inside a pair.
    MfsTreeFree(MfsEditorFreeBody(e, 0));
    ASSERT_NE(Open(u"<T'" + text + u"'>"), nullptr);
    const Point16 middle = PointOf(0);
    for (int x = e->frame.left - 2; x <= e->frame.right + 2; ++x) {
        clock.AdvanceMs(1000);  // no double clicks
        MfsEditorMouseSelect(e, Point16{int16_t(x), middle.y}, 0);
        MfsEditorMouseUp(e, Point16{int16_t(x), middle.y});
        EXPECT_NE(e->selEnd, 2) << x;
        EXPECT_NE(e->selEnd, 5) << x;
    }
    MfsEditorSetSel(0, 0, e);
    MfsEditorMouseSelect(e, PointOf(7), 1);
    MfsEditorMouseUp(e, PointOf(7));
    EXPECT_EQ(Sel(), std::make_pair(0, 7));
}

}  // namespace
