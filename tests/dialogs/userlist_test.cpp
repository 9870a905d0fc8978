// The user string list box's model over a fake list control and name edit, and the drag list's
// row, drop and drag-state rules.
#include "dialogs/userlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the list model against an in-memory list and edit, then checks the press, move and release
// rules of dragging. The model works on arrays the caller owns: filling copies the texts to the
// view and reports the selected id, and removing, moving or renaming changes arrays and view
// together, so the tests compare both. The list's current counts from 1 with 0 for none, while the
// view's selection counts from 0 with -1 for none.
class FakeView : public UserListView {
  public:
    void ListClear() override { rows.clear(), selection = -1; }
    void ListAppend(const std::u16string& t) override { rows.push_back(t); }
    // at() throws for a row that does not exist, so a wrong index from the model fails the test.
    void ListSetRow(int row, const std::u16string& t) override { rows.at(size_t(row)) = t; }
    int ListSelection() override { return selection; }
    // Only records the row and notifies nobody, so the ids logged by the fixture come from the
    // model's own calls.
    void ListSelect(int row) override { selection = row; }
    std::u16string EditText() override { return edit; }
    void EditSetText(const std::u16string& t) override { edit = t; }
    void EditEnable(bool e) override { enabled = e; }
    void EditSetReadOnly(bool r) override { readOnly = r; }

    std::vector<std::u16string> rows;
    int selection = -1;
    std::u16string edit;
    // Starts enabled and writable, so a disabled or read-only edit in a test was made so by the
    // model.
    bool enabled = true, readOnly = false;
};

// Owns the arrays that list points into and passes itself as the user pointer. It must outlive the
// model and stay where it is, since a copy's list would still point at the first fixture.
struct Fixture {
    explicit Fixture(std::vector<std::u16string> names, int current = 0) {
        // The spare entry keeps both arrays non-empty even without names.
        ids.resize(names.size() + 1);
        texts = std::make_unique<char16_t[][kUserStringUnits]>(names.size() + 1);
        for (size_t i = 0; i < names.size(); ++i) {
            // Ids are 10, 20, 30 and so on, so an id shows which row it started in after rows have
            // moved.
            ids[i] = int32_t(10 * (i + 1));
            std::copy(names[i].begin(), names[i].end(), texts[i]);
            texts[i][names[i].size()] = 0;
        }
        // The two 1 values turn on editing and reordering, which single tests switch off. The
        // selection callback logs each id it gets, and there is no rename callback until a test
        // sets one.
        list = {int32_t(names.size()),
                current,
                ids.data(),
                texts.get(),
                1,
                1,
                this,
                [](int32_t id, void* user) { static_cast<Fixture*>(user)->selected.push_back(id); },
                nullptr};
    }
    std::vector<std::u16string> Texts() const {
        std::vector<std::u16string> out;
        // Goes by the list's count and not by the array size, so removed rows no longer appear.
        for (int i = 0; i < list.count; ++i) out.emplace_back(texts[size_t(i)]);
        return out;
    }
    std::vector<int32_t> Ids() const { return {ids.begin(), ids.begin() + list.count}; }

    std::vector<int32_t> ids;
    std::unique_ptr<char16_t[][kUserStringUnits]> texts;
    UserStringList list;
    std::vector<int32_t> selected;
    FakeView view;
};

TEST(UserStringListBox, FillSelectsTheCurrentItem) {
    // Current 2 is the second item: row 1 in the view, text T2, id 20.
    Fixture f({u"T1", u"T2", u"T3"}, 2);
    UserStringListModel model(&f.list, &f.view);
    model.Bind();
    EXPECT_EQ(f.view.rows, (std::vector<std::u16string>{u"T1", u"T2", u"T3"}));
    EXPECT_EQ(f.view.selection, 1);
    EXPECT_EQ(f.view.edit, u"T2");
    EXPECT_TRUE(f.view.enabled);
    EXPECT_FALSE(f.view.readOnly);
    EXPECT_EQ(f.selected, std::vector<int32_t>{20});

    // With current 0 nothing is selected although the list has a row: the edit is disabled and the
    // callback gets id 0.
    Fixture none({u"A"}, 0);
    UserStringListModel m2(&none.list, &none.view);
    m2.Fill();
    EXPECT_EQ(none.view.selection, -1);
    EXPECT_FALSE(none.view.enabled);
    EXPECT_EQ(none.selected, std::vector<int32_t>{0});
}

TEST(UserStringListBox, NotEditableMakesTheEditReadOnly) {
    Fixture f({u"T1"}, 1);
    f.list.editable = 0;
    UserStringListModel model(&f.list, &f.view);
    model.Bind();
    EXPECT_TRUE(f.view.readOnly);
}

TEST(UserStringListBox, RemovingRowsKeepsASelection) {
    Fixture f({u"A", u"B", u"C"}, 3);
    UserStringListModel model(&f.list, &f.view);
    model.Bind();
    model.RemoveItem(2);  // the last row: the new last row is selected
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(f.view.selection, 1);
    EXPECT_EQ(f.list.current, 2);
    EXPECT_EQ(f.view.edit, u"B");
    model.RemoveItem(0);  // the selection stays at index 0
    EXPECT_EQ(f.Texts(), std::vector<std::u16string>{u"B"});
    // The id moves up together with its text: B keeps 20 after A is gone.
    EXPECT_EQ(f.Ids(), std::vector<int32_t>{20});
    EXPECT_EQ(f.view.selection, 0);
    model.RemoveItem(0);  // the only row: the edit empties and is disabled
    EXPECT_EQ(f.list.count, 0);
    EXPECT_TRUE(f.view.rows.empty());
    EXPECT_EQ(f.view.edit, u"");
    EXPECT_FALSE(f.view.enabled);
    EXPECT_EQ(f.list.current, 0);
    // Emptying the list is reported too, with id 0 for no selection.
    EXPECT_EQ(f.selected.back(), 0);
}

TEST(UserStringListBox, MovesRotateTextsAndIds) {
    struct Case {
        int from, to;
        std::vector<std::u16string> texts;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {0, 2, {u"B", u"C", u"A", u"D"}, {20, 30, 10, 40}},
        {2, 0, {u"C", u"A", u"B", u"D"}, {30, 10, 20, 40}},
        {1, 1, {u"A", u"B", u"C", u"D"}, {10, 20, 30, 40}},
        {0, 3, {u"B", u"C", u"D", u"A"}, {20, 30, 40, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Fixture f({u"A", u"B", u"C", u"D"}, 1);
        UserStringListModel model(&f.list, &f.view);
        model.Bind();
        // The second argument is the row the item ends in: A moved from 0 to 2 gives B, C, A, D.
        // The ids must turn in the same way as the texts.
        model.MoveItem(c.from, c.to);
        EXPECT_EQ(f.Texts(), c.texts);
        EXPECT_EQ(f.Ids(), c.ids);
        EXPECT_EQ(f.view.rows, c.texts);
        // The moved item becomes the selected one. Moving row 1 onto itself is left out, because
        // the fixture starts with row 0 selected.
        if (c.from != c.to) {
            EXPECT_EQ(f.view.selection, c.to);
            EXPECT_EQ(f.list.current, c.to + 1);
        }
    }
}

TEST(UserStringListBox, DroppingFollowsTheDropRule) {
    struct Case {
        int source, target;
        std::vector<std::u16string> texts;
    };
    const Case cases[] = {
        {1, 2, {u"A", u"B", u"C"}},                              // onto the next row: nothing
        {1, 1, {u"A", u"B", u"C"}},                              // onto itself: nothing
        {0, 3, {u"B", u"C", u"A"}},                              // below the last row: to the end
        {2, 0, {u"C", u"A", u"B"}}, {0, 2, {u"B", u"A", u"C"}},  // before row 2: lands at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " at " << c.target);
        Fixture f({u"A", u"B", u"C"}, 1);
        UserStringListModel model(&f.list, &f.view);
        model.Bind();
        model.Press(c.source);
        // The drag is checked after a press and a move. The target is the row before which the
        // item would go, so 3 in a list of three means the end.
        model.Move(c.target);
        EXPECT_TRUE(model.IsDragging());
        // The mark shows the target itself, even where dropping there changes nothing, as with row
        // 1 at 1.
        EXPECT_EQ(model.InsertMark(), c.target);
        // True means that a drag was ended, not that a row moved; the cases that leave the order
        // alone return it too.
        EXPECT_TRUE(model.Release(c.target));
        EXPECT_EQ(model.InsertMark(), -1);
        EXPECT_EQ(f.Texts(), c.texts);
    }
}

TEST(UserStringListBox, DropRuleTable) {
    struct Case {
        int source, target, to;
    };
    const Case cases[] = {{0, 0, -1}, {0, 1, -1}, {0, 2, 1},   {0, 5, 4},
                          {3, 0, 0},  {3, 2, 2},  {-1, 2, -1}, {2, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DragListDropIndex(c.source, c.target), c.to) << c.source << " " << c.target;

    // Rows of 10 pixels, three rows ending at 30.
    struct Hit {
        int hit, y, target;
    };
    const Hit hits[] = {{1, 15, 1}, {-1, 30, 3}, {-1, 39, 3}, {-1, 40, -1}, {-1, -5, -1}};
    // A row that was hit is the target itself. Below the last row, one more row height still
    // counts as the end: 30 to 39 give 3, 40 gives -1.
    for (const Hit& h : hits) EXPECT_EQ(DragListTargetAt(h.hit, h.y, 30, 10, 3), h.target) << h.y;
    // An empty list has no end to drop at, although y 0 lies within one row height of its bottom.
    EXPECT_EQ(DragListTargetAt(-1, 0, 0, 10, 0), -1);
    EXPECT_EQ(DragListBandTop(30), 28);
}

TEST(UserStringListBox, RenameUsesTheCallbacksText) {
    Fixture f({u"A", u"B"}, 2);
    f.list.rename = [](int32_t id, char16_t* text, void* user) {
        // Logged as a negative id, so a rename can be told from a selection in the same list; the
        // check for -20 shows that the rename call came last.
        static_cast<Fixture*>(user)->selected.push_back(-id);
        if (text[0] != u'x') return 1;
        // Written into the buffer it was handed: "xz" becomes "yz", and the array, the view's row
        // and the selection must agree with it.
        text[0] = u'y';  // changed by the callback
        return 0;
    };
    UserStringListModel model(&f.list, &f.view);
    model.Bind();
    f.view.edit = u"xz";
    model.RenameFromEdit();
    EXPECT_EQ(f.Texts()[1], u"yz");
    EXPECT_EQ(f.view.rows[1], u"yz");
    EXPECT_EQ(f.view.selection, 1);
    EXPECT_EQ(f.selected.back(), -20);

    // No id: no callback; the typed text stands.
    f.ids[1] = 0;
    f.selected.clear();
    f.view.edit = u"xq";
    model.RenameFromEdit();
    EXPECT_TRUE(f.selected.empty());
    EXPECT_EQ(f.Texts()[1], u"xq");

    // 300 typed units keep 255; a surrogate pair is never cut in half.
    f.view.edit = std::u16string(300, u'n');
    model.RenameFromEdit();
    EXPECT_EQ(f.Texts()[1], std::u16string(255, u'n'));
    // Makes 256 units. A cut at 255 would keep only the first half of the pair, so the whole pair
    // is dropped and 254 units remain.
    f.view.edit = std::u16string(254, u'n') + u"\xD83D\xDE00";
    model.RenameFromEdit();
    EXPECT_EQ(f.Texts()[1], std::u16string(254, u'n'));
}

TEST(UserStringListBox, NoDragWithoutReordering) {
    Fixture f({u"A", u"B", u"C"}, 1);
    f.list.reorder = 0;
    UserStringListModel model(&f.list, &f.view);
    model.Bind();
    int marks = 0;
    // Counts changes of the insert mark; a list that cannot be reordered must not cause even one.
    model.markChanged = [&] { ++marks; };
    model.Press(0);
    model.Move(3);
    EXPECT_FALSE(model.IsDragging());
    EXPECT_FALSE(model.Release(3));
    EXPECT_EQ(marks, 0);
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    // With reordering on, the same place over a row shows the drag hand.
    EXPECT_EQ(model.CursorFor(0, 0), DragListCursor::Arrow);
}

// A list that refuses dragging, as the owner-drawn lists do by default.
class Refusing : public DragListCore {
  public:
    bool CanReorder() const override { return false; }
    int dropped = 0;

  protected:
    // Counts drops, so the test can tell that Release never got this far.
    void Dropped(int, int) override { ++dropped; }
};

TEST(UserStringListBox, RefusingListDrawsNoBandAndDropsNothing) {
    Refusing list;
    int marks = 0;
    list.markChanged = [&] { ++marks; };
    list.Press(1);
    // The moves go to targets on both sides of the pressed row, so the refusal does not depend on
    // the direction.
    list.Move(0);
    list.Move(2);
    EXPECT_EQ(list.InsertMark(), -1);
    EXPECT_FALSE(list.Release(2));
    EXPECT_EQ(list.dropped, 0);
    EXPECT_EQ(marks, 0);
}

TEST(UserStringListBox, CursorsAndCancel) {
    Fixture f({u"A", u"B"}, 1);
    UserStringListModel model(&f.list, &f.view);
    model.Bind();
    EXPECT_EQ(model.CursorFor(1, 1), DragListCursor::DragHand);
    EXPECT_EQ(model.CursorFor(-1, -1), DragListCursor::Arrow);
    model.Press(0);
    model.Move(2);
    EXPECT_EQ(model.CursorFor(1, 2), DragListCursor::SizeNS);
    // The same arguments gave the arrow before the press; during a drag, a place without a target
    // shows that dropping is not possible.
    EXPECT_EQ(model.CursorFor(-1, -1), DragListCursor::NoEntry);
    // Cancelling ends the drag and clears the mark, so the release that follows returns false and
    // moves nothing.
    model.Cancel();
    EXPECT_FALSE(model.IsDragging());
    EXPECT_EQ(model.InsertMark(), -1);
    EXPECT_FALSE(model.Release(2));
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"A", u"B"}));
}

}  // namespace
