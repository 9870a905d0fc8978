// Text captions: the text tool's new caption, the merge of a caption with a point and its
// source selection, the put-off rule of dynamic and merged texts, and style changes reaching a
// merged text.
#include "text/captionobj.h"

#include <gtest/gtest.h>

#include <string>

#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/nesting.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/caption_steps.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsedit.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "tools/command.h"

namespace {

constexpr int kGenusCaption = 19;

TextObject* T(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

int Listed() {
    int n = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) ++n;
    return n;
}

class CaptionObjects : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        CurrentSketch->window = {0, 0, 600, 400};
    }

    // A caption reading the text, at (x, y).
    GObj* Caption(const char16_t* text, int x, int y) {
        GObj* c = CaptionNewAtPointBody(x, y, 200, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        MfsTreeFree(T(c)->tree);
        int n = 0;
        while (text[n]) ++n;
        T(c)->tree = MfsNewTextNodeW(nullptr, text, n);
        ObjClassRelayout(0, c);
        return c;
    }

    void Select(std::initializer_list<GObj*> objects) {
        SelClearSelection();
        for (GObj* o : objects) SelAddObject(o);
    }

    void Merge() { CommandTable[kCommandStateCount + 17].execute(0); }

    GObj* LastListed() {
        GObj* last = nullptr;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) last = o;
        return last;
    }

    ScopedSketch sketch;
    ShellServicesGuard shell{RecordingShellServices()};
    TextServicesGuard text{NoEditTextServices()};
};

}  // namespace

TEST_F(CaptionObjects, NewCaptionWidthsStyleAndState) {
    struct Case {
        int x, width, expected;
    };
    const Case cases[] = {
        {60, 0, 200},    // a third of the visible width
        {500, 0, 80},    // kept 20 pixels inside the right edge
        {590, 0, 20},    // but at least 20
        {60, 150, 150},  // a given width is kept
    };
    CurrentSketch->settings.textStyles[ObjClassTable[kClassText].textGroup].size = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        GObj* obj = CaptionNewAtPointBody(c.x, 40, c.width, 30);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->objClass, kClassText);
        EXPECT_EQ(obj->constraint, kRowFree);
        EXPECT_EQ(obj->genus, kGenusCaption);
        EXPECT_EQ(obj->defined, 1);
        EXPECT_EQ(T(obj)->x, c.x);
        EXPECT_EQ(T(obj)->y, 40);
        EXPECT_EQ(T(obj)->style.size, 23);
        auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(T(obj)->tree));
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->wrapWidth, c.expected);
        EXPECT_EQ(column->wrapMode, 1);
        EXPECT_EQ(LastListed(), obj);
    }
}

TEST_F(CaptionObjects, OutOfMemoryMakesNothing) {
    for (long step = 0;; ++step) {
        SCOPED_TRACE(step);
        const int before = Listed();
        GObj* obj = nullptr;
        {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(step);
            obj = CaptionNewAtPointBody(10, 10, 0, 0);
            if (!obj) {
                EXPECT_EQ(fake.liveBlocks(), 0u);
            }
        }
        if (obj) {
            EXPECT_GT(step, 0);
            break;
        }
        EXPECT_EQ(Listed(), before);
        ASSERT_LT(step, 200);
    }
}

TEST_F(CaptionObjects, MergingACaptionWithAPointInEitherOrder) {
    for (bool textFirst : {true, false}) {
        SCOPED_TRACE(textFirst);
        GObj* caption = Caption(u"Kut", 30, 30);
        ASSERT_NE(caption, nullptr);
        T(caption)->style.size = 17;
        caption->colour = 0x123456;
        GObj* point = geomtest::FreePoint(300, 200);
        // The last two selected: the selection list runs most recent first.
        if (textFirst)
            Select({point, caption});
        else
            Select({caption, point});
        UndoRecord* undoBefore = CurrentSketch->undoTop;
        Merge();
        GObj* merged = LastListed();
        ASSERT_NE(merged, nullptr);
        ASSERT_EQ(merged->constraint, kRowMergedText);
        EXPECT_EQ(GObjListAt(merged->parents, 0), point);
        EXPECT_EQ(GObjListAt(merged->parents, 1), caption);
        EXPECT_EQ(CaptionRefsCount(merged), 1);
        EXPECT_EQ(PlainTextOf(merged), "Kut");
        EXPECT_EQ(T(merged)->style.size, 17);
        EXPECT_EQ(merged->colour, 0x123456u);
        const Rect16 b = merged->bounds;
        EXPECT_NEAR((b.left + b.right) / 2.0, 300, 1);
        EXPECT_NEAR((b.top + b.bottom) / 2.0, 200, 1);
        EXPECT_EQ(SelCount(), 1);
        EXPECT_EQ(CurrentSketch->selection, merged);
        EXPECT_NE(CurrentSketch->undoTop, undoBefore);
        // It follows its point.
        geomtest::Move(point, 100, 120);
        EXPECT_NEAR((merged->bounds.left + merged->bounds.right) / 2.0, 100, 1);
        EXPECT_NEAR((merged->bounds.top + merged->bounds.bottom) / 2.0, 120, 1);
        EXPECT_EQ(T(merged)->x, merged->bounds.left);
        // One undo takes it away.
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_NE(LastListed(), merged);
    }
}

TEST_F(CaptionObjects, ASelectedMergedTextLeadsBackToItsCaption) {
    GObj* caption = Caption(u"Kut", 30, 30);
    GObj* point = geomtest::FreePoint(300, 200);
    GObj* merged = CaptionNewFromPair(caption, point);
    ASSERT_NE(merged, nullptr);
    GObjSetHidden(caption, 1, 0);
    ServiceLog().Clear();
    ServiceLog().Script("UiMessageBox", FakeArg{0});
    EXPECT_EQ(CaptionSelectTarget(merged), 0);  // No: nothing changes
    EXPECT_EQ(CurrentSketch->selection, merged);
    EXPECT_EQ(caption->hidden, 1);
    ServiceLog().Script("UiMessageBox", FakeArg{1});
    EXPECT_EQ(CaptionSelectTarget(merged), 1);
    EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), 2u);
    EXPECT_EQ(caption->hidden, 0);
    EXPECT_EQ(SelCount(), 1);
    EXPECT_EQ(CurrentSketch->selection, caption);
    EXPECT_EQ(CaptionSelectTarget(caption), 0);  // not a merged text
}

TEST_F(CaptionObjects, ThePutOffRule) {
    GObj* caption = Caption(u"Kut", 30, 30);
    GObj* point = geomtest::FreePoint(300, 200);
    GObj* merged = CaptionNewFromPair(caption, point);
    ASSERT_NE(merged, nullptr);
    struct Case {
        const char* what;
        int hidden;
        int16_t nesting;
        bool clone;
        bool pending;    // the pending bit is set
        bool refreshed;  // the reference was built again
    };
    const Case cases[] = {
        {"shown, not nested", 0, 0, false, false, true},
        {"hidden, no flagged child", 1, 0, false, true, false},
        {"nesting 1, no flagged child", 0, 1, false, true, false},
        {"nesting 2", 0, 2, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        T(merged)->pendingRecompute = 0;
        NodeSlot& slot = T(merged)->refs->slots[0];
        slot.changeCount = int32_t(caption->recomputeCount) - 1;  // due for a rebuild
        merged->hidden = c.hidden;
        const int16_t saved = KernelNestingCounter;
        KernelNestingCounter = c.nesting;
        MergedTextCompute(merged);
        KernelNestingCounter = saved;
        merged->hidden = 0;
        EXPECT_EQ(T(merged)->pendingRecompute != 0, c.pending);
        EXPECT_EQ(slot.changeCount == int32_t(caption->recomputeCount), c.refreshed);
    }
    // A clone (no tree of its own) only records that it is due.
    MfsNode* tree = T(merged)->tree;
    T(merged)->tree = nullptr;
    T(merged)->pendingRecompute = 0;
    merged->hidden = 1;
    DynamicTextCompute(merged);
    merged->hidden = 0;
    T(merged)->tree = tree;
    EXPECT_EQ(T(merged)->pendingRecompute, 1);
}

TEST_F(CaptionObjects, AStyledMergedTextStaysCentredOnItsPoint) {
    GObj* caption = Caption(u"Kut", 30, 30);
    GObj* point = geomtest::FreePoint(300, 200);
    GObj* merged = CaptionNewFromPair(caption, point);
    ASSERT_NE(merged, nullptr);
    const uint32_t computed = merged->recomputeCount;
    MfsStyle style = T(merged)->style;
    style.size = int16_t(style.size * 3);
    ObjClassApplyStyle(0, merged, &style);
    EXPECT_EQ(T(merged)->style.size, style.size);
    EXPECT_GT(merged->recomputeCount, computed);  // updated from its parents
    EXPECT_NEAR((merged->bounds.left + merged->bounds.right) / 2.0, 300, 1);
    EXPECT_NEAR((merged->bounds.top + merged->bounds.bottom) / 2.0, 200, 1);
}

// --- Undo of widths and text edits ------------------------------------------------------------

namespace {

class CaptionUndo : public CaptionObjects {};

int WrapWidth(GObj* obj) {
    auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(T(obj)->tree));
    return column ? column->wrapWidth : -100;
}

}  // namespace

TEST_F(CaptionUndo, WidthDragWithUndoAndRedo) {
    GObj* c = Caption(u"", 40, 50);  // nothing wider than the narrowest width
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(MfsSetWrapWidth(&T(c)->tree, 120, 1));
    ObjClassRelayout(0, c);
    // Only a shown, selected caption has the handle.
    const Point16 corner = {c->bounds.right, c->bounds.bottom};
    int cursor = 0;
    SelClearSelection();
    EXPECT_EQ(CaptionResizeTrack(c, corner, 1, &cursor), 0);
    SelAddObject(c);
    EXPECT_EQ(CaptionResizeTrack(c, {int16_t(corner.x - 8), corner.y}, 1, &cursor), 0);
    ASSERT_EQ(CaptionResizeTrack(c, corner, 1, &cursor), 1);
    EXPECT_EQ(cursor, 27);
    const Rect16 before = c->bounds;
    UndoRecord* undoBefore = CurrentSketch->undoTop;
    ASSERT_EQ(CaptionResizeTrack(c, corner, 2, &cursor), 1);
    EXPECT_EQ(cursor, 28);
    EXPECT_NE(CurrentSketch->undoTop, undoBefore);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // The width follows the pointer from the grab, never below 10.
    const int grab = corner.x - before.left - 120;
    CaptionResizeTrack(c, {int16_t(before.left + 5), corner.y}, 3, &cursor);
    EXPECT_EQ(WrapWidth(c), 10);
    CaptionResizeTrack(c, {int16_t(before.left + grab + 80), corner.y}, 3, &cursor);
    EXPECT_EQ(WrapWidth(c), 80);
    CaptionResizeTrack(c, {int16_t(before.left + grab + 80), corner.y}, 4, &cursor);
    EXPECT_EQ(SketchCheckInvariants(), "");
    const Rect16 after = c->bounds;
    const int widthAfter = WrapWidth(c);
    // Undo puts the corner and the width back; redo the dragged ones.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(c->bounds.left, before.left);
    EXPECT_EQ(c->bounds.top, before.top);
    EXPECT_EQ(WrapWidth(c), 120);
    EXPECT_EQ(T(c)->x, before.left);
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(c->bounds.left, after.left);
    EXPECT_EQ(WrapWidth(c), widthAfter);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(CaptionUndo, ATextEditThatGainsReferencesMakesADynamicText) {
    GObj* point = geomtest::FreePoint(10, 10);
    GObj* c = Caption(u"Kut", 40, 50);
    ASSERT_NE(c, nullptr);
    MfsNode* oldTree = T(c)->tree;
    const int16_t left = c->bounds.left;
    // The edited text: "Kut " and a reference to the point; the caption stands before the point in
    // the list, and as a dynamic text it moves after it.
    const CaptionRefEdit edit = CaptionEditToReference(c, u"Kut ", point, 5);
    ASSERT_EQ(edit.result, 1);
    EXPECT_EQ(c->constraint, kRowDynamicText);
    EXPECT_EQ(c->genus, 56);
    EXPECT_EQ(GObjListAt(c->parents, 0), point);
    EXPECT_EQ(T(c)->tree, edit.tree);
    EXPECT_EQ(T(c)->refs, edit.refs);
    EXPECT_EQ(c->bounds.left, left + 5);
    bool pointSeen = false, after = false;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        if (o == point) pointSeen = true;
        if (o == c) after = pointSeen;
    }
    EXPECT_TRUE(after);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Undo: the plain caption with its old tree and no references.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(c->constraint, kRowFree);
    EXPECT_EQ(c->genus, kGenusCaption);
    EXPECT_EQ(c->parents, 0u);
    EXPECT_EQ(T(c)->tree, oldTree);
    EXPECT_EQ(c->bounds.left, left);
    EXPECT_EQ(PlainTextOf(c), "Kut");
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(c->constraint, kRowDynamicText);
    EXPECT_EQ(T(c)->tree, edit.tree);
    EXPECT_EQ(c->bounds.left, left + 5);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Undone again and then replaced by a new action: the redo side (the edited tree and its
    // lists) is discarded, which the leak check at the end sees.
    ASSERT_EQ(UndoStep(1), 0);
    geomtest::FreePoint(50, 50);
    GObj* other = CaptionNewFromPair(c, point);
    EXPECT_NE(other, nullptr);
}

// --- Captions with references follow their objects --------------------------------------------

namespace {

class LinkedCaption : public CaptionObjects {};

}  // namespace

// A caption quoting a point's name and one quoting the length of a segment ending at it: the
// point is renamed twice, then dragged; the texts read the new name and the new length (291
// pixels from (40, 60) to (331, 60), 242 to (274, 120)).
TEST_F(LinkedCaption, FollowsItsObjectsAfterARename) {
    GObj* a = NamedPoint(u"A", 40, 60);
    GObj* b = NamedPoint(u"B", 331, 60);
    GObj* length = geomtest::Build(43, {geomtest::Build(kRowSegment, {a, b})});
    ASSERT_NE(length, nullptr);
    struct Case {
        const char* what;
        GObj* object;
        const char16_t* prefix;
        const char16_t* suffix;
        const char* made;     // as made
        const char* renamed;  // after the renames to P and to R
        const char* moved;    // after the drag
    };
    const Case cases[] = {
        {"the point's name", b, u"Točka ", u" je ovdje", "Točka B je ovdje", "Točka R je ovdje",
         "Točka R je ovdje"},
        {"the length's value", length, u"Duljina je ", u"", "Duljina je 291 pikseli",
         "Duljina je 291 pikseli", "Duljina je 242 pikseli"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(LabelSetTextUser(b, u"B", 0), 0);
        geomtest::Move(b, 331, 60);
        GObj* c = Caption(u"x", 30, 30);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(CaptionEditToReference(c, k.prefix, k.object, 0, k.suffix).result, 1);
        EXPECT_EQ(PlainTextOf(c), k.made);
        ASSERT_EQ(LabelSetTextUser(b, u"P", 0), 0);
        ASSERT_EQ(LabelSetTextUser(b, u"R", 0), 0);
        EXPECT_EQ(PlainTextOf(c), k.renamed);
        geomtest::Move(b, 274, 120);
        EXPECT_EQ(PlainTextOf(c), k.moved);
    }
}

// A text merged with a point reads its caption's new text when the caption is edited, also after
// the merge was undone and done again, and after its point is dragged.
TEST_F(LinkedCaption, AMergedTextFollowsItsEditedCaption) {
    for (bool undoRedo : {false, true}) {
        SCOPED_TRACE(undoRedo);
        GObj* caption = Caption(u"Tekst", 30, 30);
        GObj* point = geomtest::FreePoint(300, 200);
        ASSERT_NE(caption, nullptr);
        Select({caption, point});
        Merge();
        GObj* merged = LastListed();
        ASSERT_EQ(merged->constraint, kRowMergedText);
        if (undoRedo) {
            ASSERT_EQ(UndoStep(1), 0);
            ASSERT_EQ(UndoStep(0), 0);
            ASSERT_EQ(LastListed(), merged);
        }
        EXPECT_EQ(PlainTextOf(merged), "Tekst");
        const std::u16string edited = u"Tekst X2";
        MfsNode* tree = MfsNewTextNodeW(nullptr, edited.c_str(), int(edited.size()));
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(CaptionRecordTextEdit(tree, 0, nullptr, 0, caption), 1);
        EXPECT_EQ(PlainTextOf(caption), "Tekst X2");
        EXPECT_EQ(PlainTextOf(merged), "Tekst X2");
        geomtest::Move(point, 100, 120);
        EXPECT_EQ(PlainTextOf(merged), "Tekst X2");
        EXPECT_NEAR((merged->bounds.left + merged->bounds.right) / 2.0, 100, 1);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}
