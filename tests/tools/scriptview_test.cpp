// The script view model: rows and their states, matching the selection against the givens,
// reordering givens, comments and titles, and the status line.
#include "tools/scriptview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/genus.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/mark.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/palette_fixture.h"
#include "tests/support/undo_reader.h"
#include "tests/tools/tool_fixture.h"
#include "text/label.h"
#include "text/mfsnode.h"
#include "tools/command.h"
#include "tools/toolmatch.h"

using geomtest::Build;
using geomtest::FreePoint;
using tooltest::TestTool;

namespace {

std::u16string U16(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

// A point of the tool being built, labelled.
GObj* Point(double x, double y, const char16_t* label) {
    GObj* p = FreePoint(x, y);
    LabelSetTextUser(p, label, 0);
    return p;
}

// The text the comment field answers with (a kernel block, as the window gives it).
std::u16string typedComment;
char16_t* typedText() {
    auto* copy =
        static_cast<char16_t*>(KernelAlloc((typedComment.size() + 1) * sizeof(char16_t), 0));
    std::memcpy(copy, typedComment.c_str(), (typedComment.size() + 1) * sizeof(char16_t));
    return copy;
}

// What the window was told last: its title, the rows and comment of its last update, and the
// texts of the alerts shown.
std::u16string shownTitle;
std::u16string shownComment;
int shownRows = -1;
std::vector<std::u16string> alertTexts;
void captureTitle(const char16_t* text) {
    ServiceLog().Record("ScriptViewSetTitle", {});
    shownTitle = U16(text);
}
void captureUpdate(int rows, const char16_t* comment) {
    ServiceLog().Record("ScriptViewUpdate", {});
    shownRows = rows;
    shownComment = U16(comment);
}
int captureAlert(int, const char16_t* text, const char16_t*, int, int) {
    ServiceLog().Record("UiErrorDialog", {});
    alertTexts.push_back(U16(text));
    return 1;
}

// The palette fixture with the real givens sort and a front page that holds objects to select.
class ScriptViewTest : public palettetest::PaletteTest {
  protected:
    ScriptViewTest() {
        tools_.record().ToolGivensSort = ToolServicesDefault()->ToolGivensSort;
        shell_.record().ScriptViewGetText = typedText;
        shell_.record().ScriptViewSetTitle = captureTitle;
        shell_.record().ScriptViewUpdate = captureUpdate;
        shell_.record().UiErrorDialog = captureAlert;
        tools_.record().ScriptViewSetComment = ToolServicesDefault()->ScriptViewSetComment;
        alertTexts.clear();
        typedComment.clear();
        SketchActivateFront();
    }
    ~ScriptViewTest() override {
        ScriptViewShowTool(nullptr, nullptr);
        SelClearSelection();
    }
    // A tool of labelled point givens (assumed where asked) and one segment step on the first two.
    void MakeTool(TestTool& t, const std::vector<int>& assumed) {
        const char16_t* names[] = {u"A", u"B", u"C", u"D"};
        std::vector<std::pair<int, int>> givens;
        for (size_t i = 0; i < assumed.size(); ++i) {
            t.objects.push_back(Point(double(i) * 10, 0, names[i]));
            ToolGivenSetAssumed(t.objects.back(), assumed[i]);
            givens.push_back({int(i), kGenusPoint});
        }
        t.objects.push_back(Build(kRowSegment, {t.objects[0], t.objects[1]}));
        t.Finish(givens);
    }
    static std::string RowText(int row) {
        MfsNode* tree = ScriptViewRowMarkup(row);
        if (!tree) return "";
        const std::string text = calctest::CaptionPlainText(tree);
        MfsFreeTree(tree);
        return text;
    }
    static ScriptRow Row(int row) {
        ScriptRow r = {};
        EXPECT_EQ(ScriptViewRowInfo(row, &r), 1) << row;
        return r;
    }
};

class ScriptViewRows : public ScriptViewTest {};
class ScriptViewGivens : public ScriptViewTest {};
class ScriptViewStatus : public ScriptViewTest {};

}  // namespace

// --- ScriptViewRows ---

TEST_F(ScriptViewRows, HeaderRowsOfAssumedPlainAndMixedGivens) {
    struct Case {
        std::vector<int> assumed;
        int headerRows;
        std::string first;
        std::vector<int> kinds;  // kind of each row from 1
    };
    const Case cases[] = {
        {{1, 1}, 5, "Uz pretpostavku:", {0, 0, 0, 2, 0, 0}},
        {{0, 0}, 5, "Zadano:", {0, 0, 0, 2, 0, 0}},
        {{1, 0}, 7, "Uz pretpostavku:", {0, 0, 1, 0, 0, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        TestTool t;
        MakeTool(t, c.assumed);
        ScriptViewShowTool(nullptr, t.doc);
        EXPECT_EQ(ScriptViewHeaderRows(), c.headerRows);
        EXPECT_EQ(ScriptViewRowCount(), c.headerRows + 1);
        EXPECT_EQ(RowText(1), c.first);
        EXPECT_EQ(RowText(c.headerRows), "Koraci:");
        for (size_t r = 0; r < c.kinds.size(); ++r) EXPECT_EQ(Row(int(r) + 1).kind, c.kinds[r]);
        // Givens by row, the step after the heading.
        EXPECT_EQ(ScriptViewRowOfObject(t.objects[0]), 2);
        EXPECT_EQ(ScriptViewRowOfObject(t.objects[1]), c.headerRows == 7 ? 5 : 3);
        EXPECT_EQ(ScriptViewRowOfObject(t.objects[2]), c.headerRows + 1);
        EXPECT_EQ(Row(ScriptViewRowOfObject(t.objects[1])).given, 1);
        EXPECT_EQ(Row(c.headerRows + 1).object, t.objects[2]);
        EXPECT_EQ(Row(c.headerRows + 1).given, -1);
        ScriptRow outside;
        EXPECT_EQ(ScriptViewRowInfo(c.headerRows + 2, &outside), 0);
        EXPECT_EQ(ScriptViewRowInfo(0, &outside), 0);
        if (c.headerRows == 7) {
            EXPECT_EQ(RowText(4), "Zadano:");
        }
        ScriptViewShowTool(nullptr, nullptr);
    }
}

TEST_F(ScriptViewRows, GivenAndStepRowsReadAsTheirMarkup) {
    TestTool t;
    MakeTool(t, {0, 0});
    ScriptViewShowTool(nullptr, t.doc);
    const std::string a = RowText(2);
    EXPECT_NE(a.find('A'), std::string::npos) << a;
    EXPECT_EQ(a.find("Označeno"), std::string::npos) << a;
    EXPECT_NE(RowText(3).find('B'), std::string::npos);
    EXPECT_EQ(RowText(4), "");  // the blank row
    // The step row is the segment's construction description.
    const std::string step = RowText(6);
    EXPECT_FALSE(step.empty());
    EXPECT_NE(step.find("AB"), std::string::npos) << step;
    // An assumed coordinate-system given reads as marked.
    ScriptViewShowTool(nullptr, nullptr);
    TestTool c;
    c.objects = {Point(0, 0, u"K"), Point(5, 5, u"P")};
    ToolGivenSetAssumed(c.objects[0], 1);
    c.Finish({{0, kScriptCoordGenus}, {1, kGenusPoint}});
    ScriptViewShowTool(nullptr, c.doc);
    const std::string k = RowText(2);
    EXPECT_EQ(k.rfind("1. Označeno ", 0), 0u) << k;
    EXPECT_EQ(k.back(), 'K') << k;
}

TEST_F(ScriptViewRows, TitlesCommentsAndTheDefaultComment) {
    char16_t text[256] = {};
    ScriptViewComposeTitle(nullptr, nullptr, text);
    EXPECT_EQ(U16(text), u"Skripta");
    TestTool t;
    MakeTool(t, {0, 0});
    ScriptViewComposeTitle(t.doc, nullptr, text);
    EXPECT_EQ(U16(text), u"Skripta");  // an empty title
    SketchSetTitle(u"Simetrala", t.doc);
    ScriptViewComposeTitle(t.doc, nullptr, text);
    EXPECT_EQ(U16(text), u"Simetrala skripta");
    ScriptViewComposeTitle(t.doc, u"Drugo", text);
    EXPECT_EQ(U16(text), u"Drugo skripta");
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    ScriptViewDefaultComment(doc, text);
    EXPECT_EQ(U16(text), u"Upišite svoj komentar.");
    ScriptViewDefaultComment(nullptr, text);
    EXPECT_EQ(U16(text), u"(Ovaj alat je spremljen u Alatnoj mapi.)");
    // Showing the tool: title, rows and the default comment go to the window.
    ServiceLog().Clear();
    ScriptViewShowTool(doc, t.doc);
    EXPECT_EQ(ServiceLog().Calls("ScriptViewSetTitle").size(), 1u);
    EXPECT_EQ(shownTitle, u"Simetrala skripta");
    EXPECT_EQ(ServiceLog().Calls("ScriptViewUpdate").size(), 1u);
    EXPECT_EQ(shownRows, 6);
    EXPECT_EQ(shownComment, u"Upišite svoj komentar.");
    // A renamed shown tool renews the title.
    ServiceLog().Clear();
    SketchSetTitle(u"Nova", t.doc);
    EXPECT_EQ(ServiceLog().Calls("ScriptViewSetTitle").size(), 1u);
    EXPECT_EQ(shownTitle, u"Nova skripta");
    // Another tool's name changes nothing.
    TestTool other;
    other.Finish({});
    ServiceLog().Clear();
    SketchSetTitle(u"Drugi", other.doc);
    EXPECT_TRUE(ServiceLog().Calls("ScriptViewSetTitle").empty());
    // A comment equal to the default stores none; another text is stored.
    typedComment = u"Upišite svoj komentar.";
    ScriptViewStoreComment();
    EXPECT_EQ(t.doc->scriptComment, nullptr);
    typedComment = u"Simetrala dužine.";
    ScriptViewStoreComment();
    EXPECT_EQ(U16(t.doc->scriptComment), u"Simetrala dužine.");
    // Showing another tool stores the comment typed for the previous one.
    typedComment = u"Promijenjeno.";
    ScriptViewShowTool(nullptr, nullptr);
    EXPECT_EQ(U16(t.doc->scriptComment), u"Promijenjeno.");
    typedComment = u"";
    ScriptViewShowTool(doc, t.doc);
    EXPECT_EQ(shownComment, u"Promijenjeno.");
    ScriptViewStoreComment();  // an empty field clears the comment
    EXPECT_EQ(t.doc->scriptComment, nullptr);
    ScriptViewShowTool(nullptr, nullptr);
    DocFree(doc);
}

TEST_F(ScriptViewRows, RowStatesInGivensModeAndWhileTheToolIsInUse) {
    TestTool t;
    MakeTool(t, {0, 0});
    GObj* p = FreePoint(0, 0);
    GObj* q = FreePoint(10, 0);
    ScriptViewShowTool(nullptr, t.doc);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(ScriptViewCurrentGiven(), 0);
    EXPECT_EQ(Row(2).state, kScriptRowCurrent);
    EXPECT_EQ(Row(3).state, kScriptRowPlain);
    SelAddObject(p);
    ScriptViewMatchSelection();
    EXPECT_EQ(ScriptViewCurrentGiven(), 1);
    EXPECT_EQ(Row(2).state, kScriptRowDone);
    EXPECT_EQ(Row(3).state, kScriptRowCurrent);
    EXPECT_EQ(Row(6).state, kScriptRowPlain);
    SelAddObject(q);
    ScriptViewMatchSelection();
    EXPECT_EQ(ScriptViewCurrentGiven(), 2);
    EXPECT_EQ(Row(3).state, kScriptRowDone);
    EXPECT_EQ(Row(6).state, kScriptRowCurrent);  // every given supplied: the first step
    // Tool use names the given by its slot and scrolls to its row.
    ServiceLog().Clear();
    ScriptViewSetCurrentGiven(t.objects[1]->toolIndex, 1);
    EXPECT_EQ(ScriptViewState(), kScriptToolInUse);
    EXPECT_EQ(Row(3).state, kScriptRowCurrent);
    EXPECT_EQ(Row(2).state, kScriptRowPlain);  // no gesture fills its slot
    EXPECT_EQ(Row(6).state, kScriptRowPlain);
    auto scrolls = ServiceLog().Calls("ScriptStepListScrollTo");
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(scrolls[0].args[0]), 3);
    int canReorder = 1;
    EXPECT_EQ(ScriptViewGivenAtRow(3, &canReorder), 1);
    EXPECT_EQ(canReorder, 0);
    int rows = 0;
    EXPECT_EQ(ScriptViewMoveGiven(0, 1, &rows), 0);
    // The gesture ends: givens mode again, the selection matched.
    ScriptViewSetCurrentGiven(-1, 0);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(ScriptViewCurrentGiven(), 2);
    EXPECT_EQ(ScriptViewGivenAtRow(3, &canReorder), 1);
    EXPECT_EQ(canReorder, 1);
    EXPECT_EQ(ScriptViewGivenAtRow(6, &canReorder), -1);
    EXPECT_EQ(canReorder, 0);
}

// --- ScriptViewGivens ---

TEST_F(ScriptViewGivens, SelectionMatchingWalk) {
    GObj* p = FreePoint(0, 0);
    GObj* x = FreePoint(10, 0);
    GObj* s = Build(kRowSegment, {p, x});
    TestTool t;
    {
        GObj* a = Point(0, 0, u"K");
        GObj* b = Point(1, 0, u"A");
        GObj* c = Point(2, 0, u"B");
        t.objects = {a, b, c, Build(kRowSegment, {b, c})};
        ToolGivenSetAssumed(a, 1);
    }
    // An assumed coordinate system, then a point and a segment given.
    t.Finish({{0, kScriptCoordGenus}, {1, kGenusPoint}, {3, kGenusSegment}});
    ScriptViewShowTool(nullptr, t.doc);
    struct Case {
        std::vector<GObj*> selected;  // in selection order
        int current;
    };
    const Case cases[] = {
        {{}, 1},          // the coordinate system is passed over
        {{p}, 2},         // the point consumed
        {{p, s}, 3},      // all filled
        {{s}, -1},        // a segment does not fit the point given: left over
        {{p, s, x}, -1},  // one too many
        {{x, p}, -1},     // the second point does not fit the segment given
    };
    for (const Case& c : cases) {
        SelClearSelection();
        for (GObj* o : c.selected) SelAddObject(o);
        ScriptViewMatchSelection();
        EXPECT_EQ(ScriptViewCurrentGiven(), c.current) << c.selected.size();
    }
}

TEST_F(ScriptViewGivens, MovingGivensSwapsOrChangesTheirGroup) {
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    TestTool t;
    MakeTool(t, {1, 1, 0});
    ScriptViewShowTool(doc, t.doc);
    GObj* a = t.objects[0];
    GObj* b = t.objects[1];
    GObj* c = t.objects[2];
    EXPECT_EQ(ScriptViewHeaderRows(), 8);  // 3 + 5, mixed
    int rows = 0;
    // Within the assumed group: a swap.
    ASSERT_EQ(ScriptViewMoveGiven(0, 1, &rows), 1);
    EXPECT_EQ(t.doc->toolEntries[0].obj, b);
    EXPECT_EQ(t.doc->toolEntries[1].obj, a);
    EXPECT_EQ(rows, 9);
    EXPECT_EQ(doc->modified, 1);  // a document's tool is marked modified
    // The last assumed given moved down leaves its group in place; still mixed.
    ASSERT_EQ(ScriptViewMoveGiven(1, 2, &rows), 1);
    EXPECT_FALSE(ToolGivenIsAssumed(a));
    EXPECT_EQ(t.doc->toolEntries[1].obj, a);
    EXPECT_EQ(rows, 9);
    EXPECT_EQ(ScriptViewRowOfObject(a), 5);
    // The only assumed given moved down: no longer mixed, two rows fewer.
    ASSERT_EQ(ScriptViewMoveGiven(0, 2, &rows), 1);
    EXPECT_FALSE(ToolGivenIsAssumed(b));
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(ScriptViewHeaderRows(), 6);
    EXPECT_EQ(RowText(1), "Zadano:");
    // Moved back up, it becomes assumed again and the heading returns.
    ASSERT_EQ(ScriptViewMoveGiven(0, 0, &rows), 0);  // toward itself
    ASSERT_EQ(ScriptViewMoveGiven(1, 0, &rows), 1);  // a and b swap within the group
    EXPECT_EQ(t.doc->toolEntries[0].obj, a);
    EXPECT_EQ(t.doc->toolEntries[2].obj, c);
    // Refused outside the list.
    EXPECT_EQ(ScriptViewMoveGiven(0, 3, &rows), 0);
    EXPECT_EQ(ScriptViewMoveGiven(-1, 0, &rows), 0);
    ScriptViewShowTool(nullptr, nullptr);
    // One given: nothing to reorder.
    TestTool one;
    one.objects = {Point(0, 0, u"A"), Point(1, 1, u"B")};
    one.Finish({{0, kGenusPoint}});
    ScriptViewShowTool(doc, one.doc);
    int canReorder = 1;
    EXPECT_EQ(ScriptViewGivenAtRow(2, &canReorder), 0);
    EXPECT_EQ(canReorder, 0);
    EXPECT_EQ(ScriptViewMoveGiven(0, 1, &rows), 0);
    ScriptViewShowTool(nullptr, nullptr);
    DocFree(doc);
}

TEST_F(ScriptViewGivens, EditsOfAToolsFolderToolWarnOncePerShownTool) {
    TestTool t;
    MakeTool(t, {0, 0});
    ScriptViewShowTool(nullptr, t.doc);
    ServiceLog().Clear();
    // Edits are noticed only with the tool document current and for its own objects.
    ScriptViewOnObjectChanged(t.objects[2], 1);
    EXPECT_TRUE(ServiceLog().Calls("UiErrorDialog").empty());
    SketchRecord* previous = nullptr;
    SketchSetCurrent(t.doc, &previous);
    ScriptViewOnObjectChanged(t.objects[2], 1);
    ScriptViewOnObjectChanged(t.objects[0], 1);
    ScriptViewOnObjectChanged(t.objects[0], 0);
    SketchSetCurrent(previous, nullptr);
    ASSERT_EQ(alertTexts.size(), 1u);
    EXPECT_EQ(alertTexts[0].rfind(u"Promjene u mapi Alata neće se spremiti", 0), 0u);
    // Showing it again resets the warning.
    ScriptViewShowTool(nullptr, nullptr);
    ScriptViewShowTool(nullptr, t.doc);
    ScriptViewMarkToolEdited();
    EXPECT_EQ(alertTexts.size(), 2u);
    // An edit that made an assumed given of a later one is sorted to the front.
    SketchSetCurrent(t.doc, &previous);
    ToolGivenSetAssumed(t.objects[1], 1);
    ScriptViewOnObjectChanged(t.objects[1], 1);
    SketchSetCurrent(previous, nullptr);
    EXPECT_EQ(t.doc->toolEntries[0].obj, t.objects[1]);
    EXPECT_EQ(ScriptViewHeaderRows(), 7);
}

// --- ScriptViewStatus ---

TEST_F(ScriptViewStatus, StatusLineByState) {
    GObj* p = FreePoint(0, 0);
    TestTool t;
    MakeTool(t, {0, 0});
    ScriptViewShowTool(nullptr, t.doc);
    char16_t text[kScriptStatusMax + 1];
    int flag = -1;
    // Givens mode, first given.
    EXPECT_EQ(ScriptViewStatusText(text, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(U16(text).rfind(u"Za primjenu na odabrano prvo odaberite točku", 0), 0u);
    EXPECT_NE(U16(text).find(u"da bi prilagodili Zadano točke A."), std::u16string::npos);
    // A later given.
    SelAddObject(p);
    ScriptViewMatchSelection();
    ScriptViewStatusText(text, &flag);
    EXPECT_EQ(U16(text).rfind(u"Za primjenu na odabrano u nastavku odaberite", 0), 0u);
    EXPECT_NE(U16(text).find(u"B."), std::u16string::npos);
    // Every given supplied: the apply buttons, no text.
    SelAddObject(FreePoint(5, 5));
    ScriptViewMatchSelection();
    EXPECT_EQ(ScriptViewStatusText(text, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(text[0], 0);
    // A selection that does not fit names the first given.
    SelAddObject(FreePoint(6, 6));
    ScriptViewMatchSelection();
    EXPECT_EQ(ScriptViewCurrentGiven(), -1);
    ScriptViewStatusText(text, &flag);
    EXPECT_NE(U16(text).find(u"A."), std::u16string::npos);
    EXPECT_EQ(flag, 0);
    // Tool in use: clicked or constructed, or clicked only.
    ScriptViewSetCurrentGiven(t.objects[0]->toolIndex, 1);
    ScriptViewStatusText(text, &flag);
    EXPECT_EQ(U16(text).rfind(u"Za korištenje ovog alata kliknite ili konstruirajte", 0), 0u);
    ScriptViewSetCurrentGiven(t.objects[1]->toolIndex, 0);
    ScriptViewStatusText(text, &flag);
    EXPECT_EQ(U16(text).rfind(u"Za korištenje ovog alata kliknite  ", 0), 0u);
    // An assumed given reads "Pretpostavimo".
    ToolGivenSetAssumed(t.objects[1], 1);
    ScriptViewStatusText(text, &flag);
    EXPECT_NE(U16(text).find(u"Pretpostavimo"), std::u16string::npos);
    // No front sketch: nothing.
    SketchRecord* front = FrontSketch;
    FrontSketch = nullptr;
    EXPECT_EQ(ScriptViewStatusText(text, &flag), 0);
    EXPECT_EQ(text[0], 0);
    FrontSketch = front;
    ScriptViewSetCurrentGiven(-1, 0);
}

TEST_F(ScriptViewStatus, StatusLineIsCutAt255) {
    TestTool t;
    const std::u16string longLabel(300, u'x');
    t.objects = {Point(0, 0, longLabel.c_str()), Point(1, 1, u"B")};
    t.Finish({{0, kGenusPoint}});
    ScriptViewShowTool(nullptr, t.doc);
    char16_t text[kScriptStatusMax + 1];
    int flag = 0;
    ScriptViewStatusText(text, &flag);
    EXPECT_LE(std::char_traits<char16_t>::length(text), size_t(kScriptStatusMax));
    EXPECT_GT(std::char_traits<char16_t>::length(text), 0u);
}

// --- ScriptPlayback ---

namespace {

// The palette fixture with the real playback mark service and the memory reserves in place.
class ScriptPlayback : public ScriptViewTest {
  protected:
    ScriptPlayback() {
        tools_.record().ScriptPlaybackControl = ToolServicesDefault()->ScriptPlaybackControl;
        KernelReservesAlloc();
    }
    ~ScriptPlayback() override { ScriptViewEndStepping(0, 0, 0); }
    // A tool of two point givens whose steps are their segment, its midpoint (hidden in the
    // tool) and the perpendicular there.
    void MakeBisector(TestTool& t) {
        GObj* a = Point(0, 0, u"A");
        GObj* b = Point(100, 0, u"B");
        GObj* s = Build(kRowSegment, {a, b});
        GObj* m = Build(kRowMidpoint, {s});
        m->hidden = 2;
        GObj* perp = Build(kRowPerpendicular, {m, s});
        t.objects = {a, b, s, m, perp};
        t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
        SketchSetTitle(u"Simetrala", t.doc);
    }
    // The bisector tool shown, two free points selected for it and steps of it played.
    void PlayBisector(TestTool& t, int steps) {
        MakeBisector(t);
        ScriptViewShowTool(nullptr, t.doc);
        SelAddObject(FreePoint(10, 20));
        SelAddObject(FreePoint(130, -40));
        for (int i = 0; i < steps; ++i) ScriptViewRun(0);
    }
    static int Count(int row) {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
            n += o->constraint == row;
        return n;
    }
    static GObj* First(int row) {
        for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
            if (o->constraint == row) return o;
        return nullptr;
    }
    static int ScriptMarks() { return CurrentSketch->markCounts[30 - kMarkFlagFirst]; }
};

}  // namespace

TEST_F(ScriptPlayback, StartIsRefusedWithoutEveryGivenOrTheReserve) {
    TestTool t;
    MakeBisector(t);
    ScriptViewShowTool(nullptr, t.doc);
    GObj* p = FreePoint(10, 10);
    GObj* q = FreePoint(90, 30);
    SelAddObject(p);
    ScriptViewRun(0);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(Count(kRowSegment), 0);
    // Without the large reserve nothing starts either.
    SelAddObject(q);
    KernelReservesFree();
    ScriptViewRun(0);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(Count(kRowSegment), 0);
    KernelReservesAlloc();
    ScriptViewRun(0);
    EXPECT_EQ(ScriptViewState(), kScriptPlayback);
    EXPECT_EQ(Count(kRowSegment), 1);
}

TEST_F(ScriptPlayback, ACoordinateSystemGivenWithNoneFailsSilently) {
    TestTool t;
    t.objects = {Point(0, 0, u"K"), Point(10, 10, u"P")};
    t.objects.push_back(Build(kRowSegment, {t.objects[0], t.objects[1]}));
    ToolGivenSetAssumed(t.objects[0], 1);
    t.Finish({{0, kScriptCoordGenus}, {1, kGenusPoint}});
    ScriptViewShowTool(nullptr, t.doc);
    GObj* p = FreePoint(10, 10);
    SelAddObject(p);
    ScriptViewMatchSelection();
    ASSERT_EQ(ScriptViewCurrentGiven(), 2);
    ServiceLog().Clear();
    ScriptViewRun(0);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(ScriptMarks(), 0);
    EXPECT_EQ(p->markBits, 0u);
    EXPECT_EQ(CurrentSketch->selection, nullptr);
    EXPECT_TRUE(alertTexts.empty());
    EXPECT_EQ(Count(kRowSegment), 0);
}

// The fades asked of the command services, by mode, with the objects of each chain; the real fade
// runs as well.
struct FadeRecorder {
    struct Fade {
        int mode;
        std::vector<GObj*> objects;
    };
    static CommandServices Recording() {
        CommandServices s = InstalledServices<CommandServices, CommandServicesInstall>();
        real = s.ObjFadeAnimate;
        fades.clear();
        s.ObjFadeAnimate = [](GObj* chain, int mode, int fast) {
            Fade f{mode, {}};
            for (GObj* o = chain; o; o = o->chainNext) f.objects.push_back(o);
            fades.push_back(f);
            return real(chain, mode, fast);
        };
        return s;
    }
    static inline GObj* (*real)(GObj*, int, int) = nullptr;
    static inline std::vector<Fade> fades;
    ServicesGuard<CommandServices, CommandServicesInstall> guard{Recording()};
};

TEST_F(ScriptPlayback, SingleStepsAreUndoStepsAndTheEndHidesTheGhosts) {
    FadeRecorder fading;
    TestTool t;
    MakeBisector(t);
    ScriptViewShowTool(nullptr, t.doc);
    GObj* p = FreePoint(10, 20);
    GObj* q = FreePoint(130, -40);
    SelAddObject(p);
    SelAddObject(q);
    const size_t records = UndoHistory().size();
    ScriptViewRun(0);  // starts and copies the segment
    EXPECT_EQ(ScriptViewState(), kScriptPlayback);
    EXPECT_EQ(ScriptViewPlaybackPosition(), 3);
    EXPECT_EQ(UndoHistory().size(), records + 1);
    GObj* seg = First(kRowSegment);
    ASSERT_NE(seg, nullptr);
    EXPECT_TRUE(GObjIsSelected(seg));
    EXPECT_EQ(ScriptMarks(), 3);  // the two givens and the segment
    int flag = 0;
    char16_t text[kScriptStatusMax + 1];
    EXPECT_EQ(ScriptViewStatusText(text, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Row(ScriptViewHeaderRows() + 1).state, kScriptRowDone);
    EXPECT_EQ(Row(ScriptViewHeaderRows() + 2).state, kScriptRowCurrent);
    ScriptViewRun(0);  // the midpoint, hidden in the tool but shown while playing
    EXPECT_EQ(UndoHistory().size(), records + 2);
    GObj* mid = First(kRowMidpoint);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->hidden, 0);
    ScriptViewRun(0);  // the perpendicular: the midpoint becomes a ghost, then playback ends
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(ScriptViewPlaybackPosition(), -1);
    const std::vector<UndoRecord*> history = UndoHistory();
    ASSERT_EQ(history.size(), records + 4);
    const UndoRecordView hide = ReadUndoRecord(history.back());
    ASSERT_EQ(hide.entries.size(), 1u);
    EXPECT_EQ(hide.entries[0].type, kUndoHidden);
    EXPECT_EQ(hide.entries[0].objects, std::vector<GObj*>{mid});
    EXPECT_EQ(mid->hidden, 1);
    EXPECT_EQ(mid->flags & 0x04, 0);
    // The ghost fades out from half-way before it hides.
    ASSERT_EQ(FadeRecorder::fades.size(), 1u);
    EXPECT_EQ(FadeRecorder::fades[0].mode, 1);
    EXPECT_EQ(FadeRecorder::fades[0].objects, std::vector<GObj*>{mid});
    GObj* perp = First(kRowPerpendicular);
    ASSERT_NE(perp, nullptr);
    EXPECT_TRUE(GObjIsSelected(seg));
    EXPECT_TRUE(GObjIsSelected(perp));
    EXPECT_FALSE(GObjIsSelected(mid));
    EXPECT_EQ(ScriptMarks(), 0);
    EXPECT_EQ(p->markBits & 0x20u, 0u);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(ScriptPlayback, RunAllAndEscapeSwitchesToSingleSteps) {
    TestTool t;
    MakeBisector(t);
    ScriptViewShowTool(nullptr, t.doc);
    GObj* p = FreePoint(10, 20);
    GObj* q = FreePoint(130, -40);
    SelAddObject(p);
    SelAddObject(q);
    // Escape pending: the run takes one step and waits.
    ServiceLog().Script("UiPollInterrupt", int64_t{1});
    ScriptViewRun(1);
    EXPECT_EQ(ScriptViewState(), kScriptPlayback);
    EXPECT_EQ(ScriptViewPlaybackPosition(), 3);
    EXPECT_EQ(std::get<int64_t>(ServiceLog().Calls("UiPollInterrupt")[0].args[0]), 4);
    ServiceLog().Script("UiPollInterrupt", int64_t{0});
    ScriptViewRun(1);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(Count(kRowPerpendicular), 1);
    EXPECT_EQ(First(kRowMidpoint)->hidden, 1);
}

TEST_F(ScriptPlayback, DeletingDuringPlaybackAsksAndYesEndsIt) {
    TestTool t;
    MakeBisector(t);
    ScriptViewShowTool(nullptr, t.doc);
    SelAddObject(FreePoint(10, 20));
    SelAddObject(FreePoint(130, -40));
    EXPECT_EQ(ScriptViewConfirmDelete(), 1);  // not playing: no question
    ScriptViewRun(0);
    ASSERT_EQ(ScriptViewState(), kScriptPlayback);
    ServiceLog().Clear();
    ServiceLog().Script("UiMessageBox", int64_t{0});
    EXPECT_EQ(ScriptViewConfirmDelete(), 0);
    EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), 1u);
    EXPECT_EQ(ScriptViewState(), kScriptPlayback);
    ServiceLog().Script("UiMessageBox", int64_t{1});
    EXPECT_EQ(ScriptViewConfirmDelete(), 1);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
}

TEST_F(ScriptPlayback, UndoStepsBackAndUndoingTheFirstStepEnds) {
    TestTool t;
    PlayBisector(t, 2);
    ASSERT_EQ(ScriptViewPlaybackPosition(), 4);
    ASSERT_EQ(UndoStep(1), 0);  // the midpoint goes
    EXPECT_EQ(ScriptViewPlaybackPosition(), 3);
    EXPECT_EQ(Count(kRowMidpoint), 0);
    ScriptViewRun(0);  // made again
    EXPECT_EQ(ScriptViewPlaybackPosition(), 4);
    EXPECT_EQ(Count(kRowMidpoint), 1);
    ASSERT_EQ(UndoStep(1), 0);
    ASSERT_EQ(UndoStep(1), 0);  // the segment, the first step: playback ends
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(Count(kRowSegment), 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(ScriptPlayback, ClosingThePlaybackDocumentEndsPlayback) {
    TestTool t;
    MakeBisector(t);
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* page = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
    SketchRecord* previous = CurrentSketch;
    SketchSetCurrent(page, nullptr);
    SketchActivateFront();
    ScriptViewShowTool(nullptr, t.doc);
    SelAddObject(FreePoint(10, 20));
    SelAddObject(FreePoint(130, -40));
    ScriptViewRun(0);
    ASSERT_EQ(ScriptViewState(), kScriptPlayback);
    DocFree(doc);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(ScriptViewPlaybackPosition(), -1);
    SketchSetCurrent(previous, nullptr);
    SketchActivateFront();
    ScriptViewRun(0);  // nothing selected here: nothing starts, nothing dangles
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
}

TEST_F(ScriptPlayback, RedoStepsForwardAndPlaybackGoesOnFromThere) {
    TestTool t;
    PlayBisector(t, 2);
    ASSERT_EQ(ScriptViewPlaybackPosition(), 4);
    ASSERT_EQ(UndoStep(1), 0);
    ASSERT_EQ(ScriptViewPlaybackPosition(), 3);
    ASSERT_EQ(UndoStep(0), 0);  // redo: the midpoint is back and playback past it
    EXPECT_EQ(ScriptViewPlaybackPosition(), 4);
    EXPECT_EQ(Count(kRowMidpoint), 1);
    EXPECT_EQ(Row(ScriptViewHeaderRows() + 2).state, kScriptRowDone);
    EXPECT_EQ(Row(ScriptViewHeaderRows() + 3).state, kScriptRowCurrent);
    ScriptViewRun(0);  // the perpendicular on the redone midpoint ends it
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_EQ(Count(kRowMidpoint), 1);
    EXPECT_EQ(Count(kRowPerpendicular), 1);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(ScriptPlayback, AHighlightedRowLightsItsPlaybackObjectUntilTheEnd) {
    TestTool t;
    MakeBisector(t);
    GObj* toolA = t.objects[0];
    GObj* toolSegment = t.objects[2];
    GObj* toolPerp = t.objects[4];
    ScriptViewShowTool(nullptr, t.doc);
    GObj* p = FreePoint(10, 20);
    GObj* q = FreePoint(130, -40);
    SelAddObject(p);
    SelAddObject(q);
    // Not playing: nothing to light.
    EXPECT_EQ(ScriptViewHighlight(toolSegment), 0);
    ScriptViewRun(0);
    ASSERT_EQ(ScriptViewState(), kScriptPlayback);
    GObj* seg = First(kRowSegment);
    ASSERT_NE(seg, nullptr);
    auto lit = [](GObj* o) { return (o->flags & kGObjFlagHighlighted) != 0; };
    EXPECT_EQ(ScriptViewHighlight(toolSegment), 1);
    EXPECT_TRUE(lit(seg));
    // The first given stands for the point selected first; the previous light goes.
    EXPECT_EQ(ScriptViewHighlight(toolA), 1);
    EXPECT_TRUE(lit(p));
    EXPECT_FALSE(lit(seg));
    // A step not made yet, and an object of no tool, light nothing and take the light off.
    EXPECT_EQ(ScriptViewHighlight(toolPerp), 0);
    EXPECT_FALSE(lit(p));
    EXPECT_EQ(ScriptViewHighlight(toolSegment), 1);
    EXPECT_EQ(ScriptViewHighlight(q), 0);
    EXPECT_FALSE(lit(seg));
    // Ending playback takes the light off.
    EXPECT_EQ(ScriptViewHighlight(toolSegment), 1);
    ScriptViewEndStepping(0, 0, 0);
    EXPECT_FALSE(lit(seg));
    EXPECT_EQ(ScriptViewHighlight(toolSegment), 0);
}

TEST_F(ScriptPlayback, ARowsPropertiesOpenInTheToolDocument) {
    TestTool t;
    MakeBisector(t);
    ScriptViewShowTool(nullptr, t.doc);
    SketchRecord* during = nullptr;
    UiRunDialogScript().push_back([&during](void*) { during = CurrentSketch; });
    SketchRecord* before = CurrentSketch;
    ServiceLog().Clear();
    ScriptViewOnStep(t.objects[2]);
    UiRunDialogScript().clear();
    EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
    EXPECT_EQ(during, t.doc);
    EXPECT_EQ(CurrentSketch, before);
    // Cancelled: the tool is not changed. Confirmed: it is, and a tools-folder tool warns.
    EXPECT_TRUE(alertTexts.empty());
    ServiceLog().Script("UiRunDialog", int64_t{1});
    ScriptViewOnStep(t.objects[2]);
    ASSERT_EQ(alertTexts.size(), 1u);
    EXPECT_EQ(alertTexts[0].rfind(u"Promjene u mapi Alata neće se spremiti", 0), 0u);
    // A document's tool marks its document modified.
    DocRecord* owner = nullptr;
    ASSERT_EQ(DocCreate(&owner, nullptr), 0);
    ScriptViewShowTool(owner, t.doc);
    owner->modified = 0;
    ScriptViewOnStep(t.objects[2]);
    EXPECT_EQ(owner->modified, 1);
    ScriptViewShowTool(nullptr, nullptr);
    DocFree(owner);
    // An object that is not the shown tool's opens nothing.
    ServiceLog().Clear();
    ScriptViewOnStep(FreePoint(5, 5));
    ScriptViewOnStep(nullptr);
    EXPECT_TRUE(ServiceLog().Calls("UiRunDialog").empty());
}

namespace {
int tailTicks = 0;
int countTailTick(IdleTask*, int) {
    ++tailTicks;
    return 1;
}
}  // namespace

TEST_F(ScriptPlayback, TheDueIdleWorkRunsOn300MsAfterTheLastStep) {
    TestTool t;
    PlayBisector(t, 2);
    IdleTask task{};
    IdleTaskInstallTimed(&task, countTailTick, 20, 20);
    tailTicks = 0;
    ClockStamp start;
    ClockNow(&start);
    ScriptViewRun(0);  // the last step
    ClockStamp end;
    ClockNow(&end);
    IdleTaskRemove(&task);
    EXPECT_EQ(ScriptViewState(), kScriptGivens);
    EXPECT_GE(end - start, ClockMsToUnits(kScriptTailMs));
    EXPECT_GE(tailTicks, 5);
    // A step that is not the last runs no idle work.
    SelClearSelection();
    SelAddObject(FreePoint(40, 20));
    SelAddObject(FreePoint(90, 60));
    IdleTaskInstallTimed(&task, countTailTick, 0, 20);
    tailTicks = 0;
    ScriptViewRun(0);
    IdleTaskRemove(&task);
    EXPECT_EQ(ScriptViewState(), kScriptPlayback);
    EXPECT_EQ(tailTicks, 0);
}
