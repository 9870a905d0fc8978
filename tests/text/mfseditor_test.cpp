// The markup editor on the fixed-metrics text port (at size 16 a unit advances 8, ascent 12,
// descent 4), with a fake clock: keys, typing and structures, the mouse, and the undo snapshot.
#include "text/mfseditor.h"

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
