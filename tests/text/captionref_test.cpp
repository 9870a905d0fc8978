// The pointer over a dynamic text's references: the hover highlight, the flash of the referenced
// object while the button is held (its nine steps on a fake clock), and everything put back on
// release, on cancel and when the object goes mid-press; a referenced button is pressed once.
#include <gtest/gtest.h>

#include <cmath>

#include "draw/render.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/idletask.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "tools/button.h"
#include "tools/command.h"
#include "tools/toolsvc.h"

namespace {

// The cast is unchecked, so obj must really be a text object.
TextObject* T(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

// One stage of the flash as the tests expect it: how strongly the target is drawn, how long the
// stage lasts on the clock, and whether the highlight flag is set meanwhile.
struct Step {
    float opacity;
    int ms;
    bool highlighted;
};
// Steps 0 to 3 fade the target in, step 4 holds it highlighted, steps 5 to 7 fade it out and step
// 8 keeps it hidden. One round takes 850 ms, and the step an object starts from depends on whether
// it was visible.
constexpr Step kSteps[kCaptionFlashSteps] = {
    {0.25f, 50, false}, {0.5f, 50, false},  {0.75f, 50, false},
    {1.0f, 100, false}, {1.0f, 250, true},  {0.75f, 50, false},
    {0.5f, 50, false},  {0.25f, 50, false}, {0.0f, 200, false},
};

// Each test stores its text in the text member first, because the pointer helpers and TearDown all
// work on that member. Pointer events go in through Track, and time passes only when a test
// advances the clock and then runs the due idle tasks.
class CaptionRefFlash : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        CurrentSketch->window = {0, 0, 600, 400};
        // The fade level is a global, so it is reset here to keep one test's value from reaching
        // the next.
        RenderFadeLevel = 0;
    }
    void TearDown() override {
        int cursor = 0;
        // Cancelling ends a flash that a failed assertion may have left running, while the sketch
        // and its objects still exist. The two checks below then hold for every test of the
        // fixture, whatever its own body looked at.
        if (text) CaptionRefTrack(text, {0, 0}, kTrackCodeCancel, &cursor);
        EXPECT_FALSE(CaptionRefFlashActive());
        EXPECT_EQ(RenderFadeLevel, 0);
        DrawFixture::TearDown();
    }

    // A dynamic text "Vidi " + a reference to target, laid out at (40, 50).
    GObj* TextOf(GObj* target) {
        TextServicesGuard noEdit(NoEditTextServices());
        GObj* c = CaptionNewAtPointBody(40, 50, 300, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        // CaptionNewRef fills this list while the tree is being built. The edit below then
        // receives the tree, its parents and its references together.
        ArenaList parents = 0;
        MfsNode* tree = MfsNewNode(kMfsRow, nullptr, 0);
        MfsNewTextNodeW(tree, u"Vidi ", 5);
        MfsAppendChild(tree, CaptionNewRef(&parents, target, 0));
        NodeSlotList* refs = nullptr;
        // The reference list is collected from the finished tree, so this has to come after the
        // reference node is appended.
        EXPECT_EQ(CaptionRebuildRefList(1, &refs, tree), 1);
        EXPECT_EQ(CaptionRecordTextEdit(tree, parents, refs, 0, c), 1);
        EXPECT_EQ(c->constraint, kRowDynamicText);
        ObjClassRelayout(0, c);
        return c;
    }
    // The centre of the text's reference, and a point over its plain words.
    Point16 OverReference() {
        Rect16 r{};
        GObj* object = nullptr;
        EXPECT_TRUE(CaptionRefRect(T(text)->refs, 0, text, &object, &r));
        return {int16_t((r.left + r.right) / 2), int16_t((r.top + r.bottom) / 2)};
    }
    Point16 OverWords() {
        Rect16 r{};
        EXPECT_TRUE(CaptionRefRect(T(text)->refs, 0, text, nullptr, &r));
        // Twenty pixels left of the reference at its mid-height lands on the words before it,
        // which relies on the words and the reference sharing a line.
        return {int16_t(r.left - 20), int16_t((r.top + r.bottom) / 2)};
    }
    int Track(Point16 p, int code) {
        // Starts at -1 so that a cursor left unset by the call cannot pass for one of the expected
        // numbers.
        int cursor = -1;
        const int16_t words[2] = {p.x, p.y};
        const int r = CaptionTrackHandles(text, words, 0, code, nullptr, &cursor);
        lastCursor = cursor;
        return r;
    }
    // Hovers before pressing, as a real pointer would. A failed assertion here leaves only this
    // helper, not the calling test.
    void Press() {
        ASSERT_EQ(Track(OverReference(), kTrackCodeHover), 1);
        ASSERT_EQ(Track(OverReference(), kTrackCodePress), 1);
    }
    // The target shows step s of the flash.
    void ExpectStep(GObj* target, int s) {
        SCOPED_TRACE(::testing::Message() << "step " << s);
        EXPECT_EQ(CaptionRefFlashStep(), s);
        // The flash hides its target with state 4, distinct from the state 1 the tests use for an
        // ordinarily hidden object.
        EXPECT_EQ(target->hidden, kSteps[s].opacity == 0.0f ? 4 : 0);
        EXPECT_EQ((target->flags & kGObjFlagHighlighted) != 0, kSteps[s].highlighted);
        // Opacity is scaled to 22 levels and rounded: 0.25 gives 6 and fade level 15, 0.5 gives 11
        // and level 10, 0.75 gives 17 and level 4. Opacity 1 gives 22 and opacity 0 gives 0, both
        // outside 1 to 20, so the fading flag must be clear for them.
        const int n = int(std::floor(kSteps[s].opacity * 22.0f + 0.5f));
        if (n >= 1 && n <= 20) {
            EXPECT_NE(target->flags & kRenderFlagFading, 0);
            EXPECT_EQ(RenderFadeLevel, 21 - n);
        } else {
            EXPECT_EQ(target->flags & kRenderFlagFading, 0);
        }
    }

    ScopedSketch sketch;
    FakeClock clock;
    GObj* text = nullptr;
    int lastCursor = 0;
};

}  // namespace

TEST_F(CaptionRefFlash, HoverSetsAndClearsTheNumberAndTheHighlight) {
    GObj* point = geomtest::FreePoint(200, 200);
    text = TextOf(point);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(Track(OverReference(), kTrackCodeHover), 1);
    EXPECT_EQ(lastCursor, 30);
    // The number is one-based: the reference in slot 0 reads as 1, which leaves 0 to mean no
    // reference.
    EXPECT_EQ(T(text)->refAnchor, 1);
    EXPECT_NE(point->flags & kGObjFlagHighlighted, 0);
    // Over the plain words: no reference, both cleared.
    EXPECT_EQ(Track(OverWords(), kTrackCodeHover), 0);
    EXPECT_EQ(T(text)->refAnchor, 0);
    EXPECT_EQ(point->flags & kGObjFlagHighlighted, 0);
    // Back, then the tracking is cancelled.
    ASSERT_EQ(Track(OverReference(), kTrackCodeHover), 1);
    Track(OverReference(), kTrackCodeCancel);
    EXPECT_EQ(T(text)->refAnchor, 0);
    EXPECT_EQ(point->flags & kGObjFlagHighlighted, 0);
}

TEST_F(CaptionRefFlash, ThePressStartsAtTheStepOfTheObjectsState) {
    struct Case {
        const char* what;
        bool button;
        int hidden;
        int first;
    };
    // A shown object starts at step 5, already fading out, so the press is visible at once. A
    // hidden point starts fading in at step 0, while a hidden button begins with the hidden step
    // 8.
    for (const Case c : {Case{"a shown point", false, 0, 5}, Case{"a hidden point", false, 1, 0},
                         Case{"a hidden button", true, 1, 8}, Case{"a shown button", true, 0, 5}}) {
        SCOPED_TRACE(c.what);
        GObj* target = c.button ? BtnCreate(kBtnHide, geomtest::FreePoint(300, 300), 0)
                                : geomtest::FreePoint(200, 200);
        ASSERT_NE(target, nullptr);
        GObjSetHidden(target, c.hidden, 0);
        text = TextOf(target);
        ASSERT_NE(text, nullptr);
        Press();
        EXPECT_EQ(lastCursor, c.button ? 3 : 31);
        EXPECT_TRUE(CaptionRefFlashActive());
        ExpectStep(target, c.first);
        // Releasing away from the reference ends the flash without pressing the button, so the
        // hidden state compared below can only come from the restore.
        Track(OverWords(), kTrackCodeRelease);
        EXPECT_FALSE(CaptionRefFlashActive());
        EXPECT_EQ(target->hidden, c.hidden);
        EXPECT_EQ(target->flags & kRenderFlagFading, 0);
        EXPECT_EQ(RenderFadeLevel, 0);
    }
}

TEST_F(CaptionRefFlash, TheNineStepsRepeatWithTheirDurations) {
    GObj* point = geomtest::FreePoint(200, 200);
    // Hiding the point makes the press begin at step 0, in line with the loop below.
    GObjSetHidden(point, 1, 0);
    text = TextOf(point);
    ASSERT_NE(text, nullptr);
    Press();
    // The second round checks that step 8 wraps to step 0 and that the durations stay the same.
    for (int round = 0; round < 2; ++round) {
        for (int s = 0; s < kCaptionFlashSteps; ++s) {
            ExpectStep(point, s);
            // One millisecond short of the duration the step must still stand; the next
            // millisecond moves it on.
            clock.AdvanceMs(kSteps[s].ms - 1);
            IdleTaskRunDue();
            EXPECT_EQ(CaptionRefFlashStep(), s) << "before its time";
            clock.AdvanceMs(1);
            IdleTaskRunDue();
        }
    }
    ExpectStep(point, 0);
}

TEST_F(CaptionRefFlash, ReleaseRestoresHiddenStateLabelAndSelection) {
    GObj* point = Named(geomtest::FreePoint(200, 200), u"P");
    ASSERT_GE(point->label.level, kLabelMeasured);
    // The label is off, the point hidden and selected, so each of the three differs from what the
    // flash shows and a missed restore would be noticed.
    point->label.shown = 0;
    GObjSetHidden(point, 1, 0);
    text = TextOf(point);
    ASSERT_NE(text, nullptr);
    SelClearSelection();
    SelAddObject(point);
    ASSERT_TRUE(GObjIsSelected(point));
    // Taken after the point is hidden and before the press, since the flash changes the hidden
    // state and must leave the sketch's count balanced.
    const uint32_t hiddenCount = CurrentSketch->hiddenCount;
    Press();
    EXPECT_EQ(point->label.shown, 1);
    EXPECT_FALSE(GObjIsSelected(point));
    // Moves to step 1 so that the release comes in mid-fade, with the fading flag set and the fade
    // level at 10.
    clock.AdvanceMs(50);
    IdleTaskRunDue();
    ExpectStep(point, 1);
    Track(OverReference(), kTrackCodeRelease);
    EXPECT_FALSE(CaptionRefFlashActive());
    EXPECT_EQ(point->hidden, 1);
    EXPECT_EQ(point->label.shown, 0);
    EXPECT_TRUE(GObjIsSelected(point));
    EXPECT_EQ(point->flags & (kRenderFlagFading | kGObjFlagHighlighted), 0);
    EXPECT_EQ(CurrentSketch->hiddenCount, hiddenCount);
    EXPECT_EQ(RenderFadeLevel, 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(CaptionRefFlash, CancelRestoresAndRemovesTheTask) {
    GObj* point = geomtest::FreePoint(200, 200);
    text = TextOf(point);
    ASSERT_NE(text, nullptr);
    Press();
    ExpectStep(point, 5);
    Track(OverReference(), kTrackCodeCancel);
    EXPECT_FALSE(CaptionRefFlashActive());
    // With no flash running the step reads -1.
    EXPECT_EQ(CaptionRefFlashStep(), -1);
    for (IdleTask* t = IdleTaskListHead(); t; t = t->next) EXPECT_TRUE(t->installed);
    EXPECT_EQ(point->hidden, 0);
    EXPECT_EQ(point->flags & (kRenderFlagFading | kGObjFlagHighlighted), 0);
    EXPECT_EQ(RenderFadeLevel, 0);
    EXPECT_EQ(T(text)->refAnchor, 0);
}

TEST_F(CaptionRefFlash, TheTargetDeletedMidPressEndsTheTaskAndComesBackUnflashed) {
    GObj* point = geomtest::FreePoint(200, 200);
    text = TextOf(point);
    ASSERT_NE(text, nullptr);
    Press();
    // Step 8 hides it with state 4.
    for (int s = 5; s < 8; ++s) {
        clock.AdvanceMs(kSteps[s].ms);
        IdleTaskRunDue();
    }
    ExpectStep(point, 8);
    // The press took the point out of the selection, so it is selected again for the delete
    // command.
    SelClearSelection();
    SelAddObject(point);
    ASSERT_EQ(CmdDeleteSelected(), 0);
    ASSERT_FALSE(GObjIsListed(point));
    // Step 8 lasts 200 ms, so the task falls due now and finds its target no longer listed.
    clock.AdvanceMs(200);
    IdleTaskRunDue();
    EXPECT_FALSE(CaptionRefFlashActive());
    EXPECT_EQ(RenderFadeLevel, 0);
    // The release finds nothing to do.
    Track(OverReference(), kTrackCodeRelease);
    // Undone: the point is back as it was before the press.
    ASSERT_EQ(UndoStep(1), 0);
    ASSERT_TRUE(GObjIsListed(point));
    // The point was deleted while in the flash's state 4; undo must bring back the 0 from before
    // the press, not that passing state.
    EXPECT_EQ(point->hidden, 0);
    EXPECT_EQ(point->flags & kRenderFlagFading, 0);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(CaptionRefFlash, ReleaseOverAButtonReferencePressesItOnce) {
    GObj* shown = geomtest::FreePoint(300, 300);
    GObj* button = BtnCreate(kBtnHide, shown, 0);
    ASSERT_NE(button, nullptr);
    BtnOf(button)->flags |= kBtnAlternate;  // a second press would show the point again
    text = TextOf(button);
    ASSERT_NE(text, nullptr);
    // Released away from the reference: no press.
    Press();
    Track(OverWords(), kTrackCodeRelease);
    // Two seconds of idle runs and button polling give a wrongly started press time to take effect
    // before the point is checked.
    for (int i = 0; i < 20; ++i) {
        clock.AdvanceMs(100);
        IdleTaskRunDue();
        BtnPollRunningBody();
    }
    EXPECT_EQ(shown->hidden, 0);
    // Released over it: one press.
    Press();
    Track(OverReference(), kTrackCodeRelease);
    for (int i = 0; i < 20; ++i) {
        clock.AdvanceMs(100);
        IdleTaskRunDue();
        BtnPollRunningBody();
    }
    // With the alternate flag a second press would have shown the point again, so a hidden point
    // here means exactly one press took effect.
    EXPECT_NE(shown->hidden, 0);
}
