// The script view bar's rules over a scripted model: measuring rows, highlights, the size
// buttons, the splitter, the drop rule, scrolling a row into view, updates and the context menu.
#include "tools/scriptviewbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "tests/support/fake_text_port.h"
#include "text/mfsnode.h"

namespace {

// One scripted row: its text (null: a separator), state, object and given (-1 none).
struct FakeRow {
    const char16_t* text;
    int state;
    GObj* object;
    int given;
};

// A row tree holding text.
MfsNode* TextRow(const std::u16string& text) {
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    MfsNewTextNodeW(row, text.c_str(), int32_t(text.size()));
    return row;
}

struct FakeModel {
    std::vector<FakeRow> rows;
    bool canReorder = true;
    std::vector<std::pair<int, int>> moves;  // (given, toward) of each MoveGiven
    int growAtMove = -1;                     // the move after which a separator row is added
    std::u16string status;                   // empty: no status text
    int steppingEnded = 0;
};
FakeModel fake;

int rowInfo(int row, ScriptRow* out) {
    if (row < 1 || row > int(fake.rows.size())) return 0;
    const FakeRow& r = fake.rows[size_t(row - 1)];
    *out = ScriptRow{r.object, r.given, r.state, r.text ? kScriptRowText : kScriptRowStepsGap};
    return 1;
}
MfsNode* rowMarkup(int row) {
    if (row < 1 || row > int(fake.rows.size()) || !fake.rows[size_t(row - 1)].text) return nullptr;
    return TextRow(fake.rows[size_t(row - 1)].text);
}
int givenAtRow(int row, int* canReorder) {
    if (canReorder) *canReorder = 0;
    if (row < 1 || row > int(fake.rows.size())) return -1;
    const int given = fake.rows[size_t(row - 1)].given;
    if (canReorder) *canReorder = given >= 0 && fake.canReorder;
    return given;
}
FakeRow* rowOfGiven(int given) {
    for (FakeRow& r : fake.rows)
        if (r.given == given) return &r;
    return nullptr;
}
// One place toward the other given: the objects of the two neighbouring givens' rows swap.
int moveGiven(int given, int toward, int* rows) {
    fake.moves.emplace_back(given, toward);
    FakeRow* a = rowOfGiven(given);
    FakeRow* b = rowOfGiven(toward > given ? given + 1 : given - 1);
    if (!a || !b) return 0;
    std::swap(a->object, b->object);
    std::swap(a->text, b->text);
    if (int(fake.moves.size()) == fake.growAtMove) fake.rows.push_back({nullptr, 0, nullptr, -1});
    *rows = int(fake.rows.size());
    return 1;
}
int highlight(GObj*) {
    return 1;
}
void onStep(GObj*) {}
void run(int) {}
void endStepping(int, int, int) {
    ++fake.steppingEnded;
}
int statusText(char16_t* text, int* flag) {
    *flag = fake.status.empty() ? 1 : 0;
    std::copy(fake.status.begin(), fake.status.end(), text);
    text[fake.status.size()] = 0;
    return fake.status.empty() ? 0 : 1;
}
void markToolEdited() {}
int playbackPosition() {
    return -1;
}
int state() {
    return kScriptGivens;
}

const ScriptViewModel kFake = {rowInfo,          rowMarkup, givenAtRow,  moveGiven,  highlight,
                               onStep,           run,       endStepping, statusText, markToolEdited,
                               playbackPosition, state};

class ScriptBarRows : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = FakeModel{};
        previous_ = ScriptViewModelInstall(&kFake);
    }
    void TearDown() override { ScriptViewModelInstall(previous_); }

    // A script of a heading, the givens (rows 2 ...) and a separator.
    void Givens(int n) {
        fake.rows.push_back({u"Zadano:", 0, nullptr, -1});
        for (int i = 0; i < n; ++i)
            fake.rows.push_back({names_[size_t(i)], 0, &objects_[size_t(i)], i});
        fake.rows.push_back({nullptr, 0, nullptr, -1});
    }
    GObj* ObjectAtRow(int row) { return fake.rows[size_t(row - 1)].object; }

    GObj objects_[4]{};
    const char16_t* names_[4] = {u"Točka A", u"Točka B", u"Točka C", u"Točka D"};

  private:
    const ScriptViewModel* previous_ = nullptr;
};

// Rows measured on the fixed-metrics text port: at size f a unit advances f / 2, the ascent is
// 3f / 4 and the descent the rest.
TEST_F(ScriptBarRows, TextRowsAreTheirTreesWidthAndHeightPlusFourAndSeparatorsFourHigh) {
    FakeTextPort metrics;
    fake.rows = {{u"Neka je A točka.", 0, nullptr, -1},  // 16 units
                 {nullptr, 0, nullptr, -1},
                 {u"Pravac", 0, nullptr, -1}};
    std::vector<ScriptRowSize> sizes;
    ScriptRowsMeasureAt(12, 3, &sizes);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].width, 16 * 6);
    EXPECT_EQ(sizes[0].height, 12 + 4);
    EXPECT_EQ(sizes[1].width, 0);
    EXPECT_EQ(sizes[1].height, 4);
    EXPECT_EQ(sizes[2].width, 6 * 6);
    // At size 24; a row the model does not describe is 4 high.
    std::vector<ScriptRowSize> larger;
    ScriptRowsMeasureAt(24, 4, &larger);
    EXPECT_EQ(larger[0].width, 16 * 12);
    EXPECT_EQ(larger[0].height, 24 + 4);
    EXPECT_EQ(larger[3].height, 4);
    EXPECT_EQ(larger[3].width, 0);
}

TEST_F(ScriptBarRows, StatesGiveTheirHighlights) {
    EXPECT_EQ(ScriptRowHighlightOf(kScriptRowCurrent), kScriptHighlightLine);
    EXPECT_EQ(ScriptRowHighlightOf(kScriptRowDone), kScriptHighlightTint);
    EXPECT_EQ(ScriptRowHighlightOf(kScriptRowPlain), kScriptHighlightNone);
}

TEST_F(ScriptBarRows, SizeButtonsStepOnPressAndEveryQuarterSecondWhileHeldWithinTheirBounds) {
    EXPECT_EQ(ScriptRowSizeStep(257, +1), 257);
    EXPECT_EQ(ScriptRowSizeStep(8, -1), 8);
    EXPECT_EQ(ScriptRowSizeStep(12, -1), 11);

    ScriptTextSize size;
    EXPECT_EQ(size.Size(), 12);
    EXPECT_TRUE(size.Press(+1, 1000));
    EXPECT_EQ(size.Size(), 13);
    EXPECT_FALSE(size.Tick(1249));
    EXPECT_TRUE(size.Tick(1250));
    EXPECT_EQ(size.Size(), 14);
    // A late tick catches up with every step due.
    EXPECT_TRUE(size.Tick(2000));
    EXPECT_EQ(size.Size(), 17);
    size.Release();
    EXPECT_FALSE(size.Tick(5000));
    EXPECT_EQ(size.Size(), 17);
    // Held "-" stops at 8.
    size.Press(-1, 0);
    size.Tick(250 * 40);
    EXPECT_EQ(size.Size(), 8);
    EXPECT_FALSE(size.Tick(250 * 41));
}

TEST_F(ScriptBarRows, TheSplitterKeepsTheCommentAndTheListAtTheirLeast) {
    // Comment from y 20, a 2-pixel gap, the list to y 200: at most 200 - 20 - 2 - 36 = 142.
    EXPECT_EQ(ScriptSplitterCommentHeight(60, 20, 2, 200), 60);
    EXPECT_EQ(ScriptSplitterCommentHeight(5, 20, 2, 200), 18);
    EXPECT_EQ(ScriptSplitterCommentHeight(-40, 20, 2, 200), 18);
    EXPECT_EQ(ScriptSplitterCommentHeight(170, 20, 2, 200), 142);
    // A bar too low for both keeps the comment at its least.
    EXPECT_EQ(ScriptSplitterCommentHeight(30, 20, 2, 60), 18);
}

TEST_F(ScriptBarRows, DropTargetsAreMovableGivensOrTheGivenAbove) {
    Givens(3);  // heading 1, givens 2 ... 4, separator 5
    EXPECT_EQ(ScriptDropTarget(3, 5), 3);
    EXPECT_EQ(ScriptDropTarget(5, 5), 4);  // the separator: the given above
    EXPECT_EQ(ScriptDropTarget(6, 5), 0);  // below the separator: nothing
    EXPECT_EQ(ScriptDropTarget(1, 5), 0);  // the heading
    fake.canReorder = false;
    EXPECT_EQ(ScriptDropTarget(3, 5), 0);
}

TEST_F(ScriptBarRows, DroppingOntoItselfOrTheNextRowMovesNothing) {
    Givens(3);
    int count = 5;
    EXPECT_EQ(ScriptDropMove(2, 2, &count, nullptr), 0);
    EXPECT_EQ(ScriptDropMove(2, 3, &count, nullptr), 0);
    EXPECT_TRUE(fake.moves.empty());
}

TEST_F(ScriptBarRows, AGivenTwoRowsDownMovesOnePlaceAtATime) {
    Givens(3);
    GObj* dragged = ObjectAtRow(2);
    int count = 5;
    EXPECT_EQ(ScriptDropMove(2, 4, &count, nullptr), 2);
    ASSERT_EQ(fake.moves.size(), 2u);
    EXPECT_EQ(fake.moves[0], std::make_pair(0, 2));
    EXPECT_EQ(fake.moves[1], std::make_pair(1, 2));
    EXPECT_EQ(ObjectAtRow(4), dragged);
    // And back up to the top.
    fake.moves.clear();
    EXPECT_EQ(ScriptDropMove(4, 2, &count, nullptr), 2);
    EXPECT_EQ(ObjectAtRow(2), dragged);
}

TEST_F(ScriptBarRows, ARowCountChangeMidMoveRefillsTheList) {
    Givens(4);
    fake.growAtMove = 1;
    int count = 6;
    std::vector<int> refills;
    EXPECT_EQ(ScriptDropMove(2, 5, &count, [&](int rows) { refills.push_back(rows); }), 3);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(refills, std::vector<int>{7});
}

TEST_F(ScriptBarRows, ScrollingBringsARowIntoView) {
    std::vector<ScriptRowSize> sizes(10, ScriptRowSize{50, 10});
    // Above the top: the row becomes the top.
    EXPECT_EQ(ScriptScrollTop(sizes, 5, 35, 3, false), 2);
    // Visible already: nothing moves.
    EXPECT_EQ(ScriptScrollTop(sizes, 0, 35, 3, false), 0);
    // Below the bottom: the top moves down just enough (rows 4 to 6 fill 30 of 35).
    EXPECT_EQ(ScriptScrollTop(sizes, 0, 35, 6, false), 3);
    // Taller than the list: it stands at the top.
    sizes[5].height = 100;
    EXPECT_EQ(ScriptScrollTop(sizes, 0, 35, 6, false), 5);
    // While a tool is applied a row below goes to the top.
    sizes[5].height = 10;
    EXPECT_EQ(ScriptScrollTop(sizes, 0, 35, 6, true), 5);
    // Rows outside the list change nothing.
    EXPECT_EQ(ScriptScrollTop(sizes, 4, 35, 11, false), 4);
    EXPECT_EQ(ScriptScrollTop(sizes, 4, 35, 0, false), 4);
}

TEST_F(ScriptBarRows, UpdatesShowTheRowsAndHideAnEmptiedVisibleBarOnly) {
    struct Case {
        int had, rows;
        bool visible, shown, hide;
    } cases[] = {
        {0, 5, true, true, false},    // rows: the controls show
        {0, 0, true, false, false},   // still empty: the help text stays
        {5, 0, true, false, true},    // emptied while visible: the bar hides
        {5, 0, false, false, false},  // emptied while hidden
        {0, 5, false, true, false},   // filled again: it stays hidden (nothing shows it)
    };
    for (const Case& c : cases) {
        const ScriptBarUpdate u = ScriptBarUpdateRule(c.had, c.rows, c.visible);
        EXPECT_EQ(u.rowsShown, c.shown) << c.had << " " << c.rows;
        EXPECT_EQ(u.hide, c.hide) << c.had << " " << c.rows;
    }
}

TEST_F(ScriptBarRows, TheStatusTextReplacesTheApplyButtons) {
    char16_t text[kScriptStatusMax + 1];
    fake.status = u"Odaberite točku.";
    EXPECT_EQ(ScriptBarStatus(text), 1);
    EXPECT_EQ(std::u16string(text), u"Odaberite točku.");
    fake.status.clear();
    EXPECT_EQ(ScriptBarStatus(text), 0);
    EXPECT_EQ(text[0], 0);
}

// The commands of the entries of kind, in order.
std::vector<int> Commands(const std::vector<ScriptMenuEntry>& m, ScriptMenuKind kind) {
    std::vector<int> out;
    for (const ScriptMenuEntry& e : m)
        if (e.kind == kind) out.push_back(e.command);
    return out;
}
std::vector<int> Checked(const std::vector<ScriptMenuEntry>& m) {
    std::vector<int> out;
    for (const ScriptMenuEntry& e : m)
        if (e.checked) out.push_back(e.command);
    return out;
}

TEST_F(ScriptBarRows, TheContextMenuOffersWhatTheObjectsClassCanChange) {
    GObj o{};
    o.pointSize = 2;
    o.lineWidth = 1;
    o.lineDash = 0;  // dotted
    o.traced = 1;
    const std::vector<int> tail = {kScriptCmdProperties, kScriptCmdPageSetup, kScriptCmdPrint};
    auto with = [&](std::vector<int> items) {
        items.insert(items.end(), tail.begin(), tail.end());
        return items;
    };
    struct Case {
        uint32_t caps;
        std::vector<int> items;
        std::vector<int> checked;
        int submenus, separators, swatches;
    } cases[] = {
        {kObjPropPointSize, with({1000, 1001, 1002, 1003}), {1002}, 1, 2, 0},
        {kObjPropWidth, with({1004, 1005, 1006, 1007}), {1005}, 1, 2, 0},
        {kObjPropDash, with({1008, 1009, 1010}), {1010}, 1, 2, 0},
        {kObjPropWidth | kObjPropDash,
         with({1004, 1005, 1006, 1007, 1008, 1009, 1010}),
         {1005, 1010},
         1,
         3,
         0},
        {kObjPropColour, with({32875}), {}, 1, 3, 16},
        {kObjPropStyle, with({1011}), {1011}, 0, 2, 0},
        {0, with({}), {}, 0, 2, 0},
    };
    for (const Case& c : cases) {
        const std::vector<ScriptMenuEntry> m = ScriptMenuEntries(c.caps, &o);
        SCOPED_TRACE(c.caps);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m[0].kind, ScriptMenuKind::Name);
        EXPECT_EQ(Commands(m, ScriptMenuKind::Item), c.items);
        EXPECT_EQ(Checked(m), c.checked);
        EXPECT_EQ(Commands(m, ScriptMenuKind::SubmenuBegin).size(), size_t(c.submenus));
        EXPECT_EQ(Commands(m, ScriptMenuKind::SubmenuEnd).size(), size_t(c.submenus));
        EXPECT_EQ(Commands(m, ScriptMenuKind::Separator).size(), size_t(c.separators));
        EXPECT_EQ(Commands(m, ScriptMenuKind::Swatch).size(), size_t(c.swatches));
    }
    // Each dash command names its own dash: "Puna" solid, "Iscrtkana" dashed, "Točkasta" dotted.
    EXPECT_EQ(ScriptMenuDashOf(1008), 2);
    EXPECT_EQ(ScriptMenuDashOf(1009), 1);
    EXPECT_EQ(ScriptMenuDashOf(1010), 0);
}

}  // namespace
