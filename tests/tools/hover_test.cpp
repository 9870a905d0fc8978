// Hover highlighting: the single highlight of lists and links, and hover tracking for picking.
#include "tools/hover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/track_script.h"

using geomtest::FreePoint;

namespace {

bool Lit(GObj* obj) {
    return obj->flags & kGObjFlagHighlighted;
}

// Fixture with two shown free points 70 apart, so a position picks out one of them. The highlight
// is kept outside the fixture and outlives a test, which is why every test has to end with it
// released.
class HoverHighlight : public testing::Test {
  protected:
    void SetUp() override {
        a = FreePoint(50, 50);
        b = FreePoint(120, 50);
        // Gives the points their script names: a is #1 in the harness scripts below.
        h.NameNewObjects();
    }
    // Runs before the harness member is destroyed, so the release still finds the sketch and its
    // objects.
    void TearDown() override { HoverSetHighlight(nullptr); }
    TrackHarness h;
    GObj* a = nullptr;
    GObj* b = nullptr;
};

TEST_F(HoverHighlight, AHiddenPointIsShownWhileHighlighted) {
    GObjSetHidden(a, 1, 0);
    EXPECT_EQ(HoverSetHighlight(a), nullptr);
    EXPECT_EQ(a->hidden, 0);
    EXPECT_TRUE(Lit(a));
    // The count follows the temporary showing: 1 after GObjSetHidden, 0 while a is highlighted, 1
    // again once the highlight moves to b.
    EXPECT_EQ(h.sketch()->hiddenCount, 0);
    EXPECT_EQ(HoverSetHighlight(b), a);
    EXPECT_EQ(a->hidden, 1);
    EXPECT_FALSE(Lit(a));
    EXPECT_TRUE(Lit(b));
    EXPECT_EQ(h.sketch()->hiddenCount, 1);
    EXPECT_EQ(h.Run("expect hidden #1 1"), "");  // the checker's invariants hold too
}

TEST_F(HoverHighlight, ALabelIsShownForTheTimeFromLevelThree) {
    // Levels 3 and 4 show a hidden label and level 2 leaves it hidden. The last case starts with
    // the label shown, and releasing the highlight must not hide it.
    struct Case {
        int level;
        int shownBefore;
        int shownDuring;
    } cases[] = {{3, 0, 1}, {4, 0, 1}, {2, 0, 0}, {3, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        a->label.level = c.level;
        a->label.shown = c.shownBefore;
        // Scripts the service to answer with the same state as the field just written, so the two
        // agree in each case.
        ServiceLog().Script("LabelIsShown", int64_t(c.shownBefore));
        HoverSetHighlight(a);
        EXPECT_EQ(a->label.shown, c.shownDuring);
        HoverSetHighlight(nullptr);
        EXPECT_EQ(a->label.shown, c.shownBefore);
    }
}

TEST_F(HoverHighlight, ABitSetBeforeStays) {
    // The bit is set before the highlight arrives, so the highlight did not add it and must not
    // clear it on leaving. On b the highlight set the bit itself, so there it is cleared.
    a->flags |= kGObjFlagHighlighted;
    HoverSetHighlight(a);
    HoverSetHighlight(b);
    EXPECT_TRUE(Lit(a));
    HoverSetHighlight(nullptr);
    EXPECT_FALSE(Lit(b));
}

TEST_F(HoverHighlight, ADeadObjectIsForgottenUntouched) {
    HoverSetHighlight(a);
    GObjDestroy(a, 1, 1);
    a = nullptr;
    EXPECT_EQ(HoverSetHighlight(b), nullptr);  // the previous one has gone
    EXPECT_TRUE(Lit(b));
}

TEST_F(HoverHighlight, WhileAPreviewIsOnNothingIsReleasedOrShown) {
    // b starts hidden so that showing it by mistake would be visible in b->hidden.
    GObjSetHidden(b, 1, 0);
    HoverSetHighlight(a);
    ASSERT_TRUE(Lit(a));
    h.sketch()->xformPreviewOn = 1;
    // The previous object keeps its highlight; the new one is remembered but not shown.
    EXPECT_EQ(HoverSetHighlight(b), a);
    EXPECT_TRUE(Lit(a));
    EXPECT_FALSE(Lit(b));
    EXPECT_EQ(b->hidden, 1);
    h.sketch()->xformPreviewOn = 0;
    // Released after the preview: a gives back its highlight, b restores nothing it was not
    // given.
    EXPECT_EQ(HoverSetHighlight(nullptr), b);
    EXPECT_FALSE(Lit(a));
    EXPECT_FALSE(Lit(b));
    EXPECT_EQ(b->hidden, 1);
}

TEST_F(HoverHighlight, WhatAPreviewKeptIsGivenBackAfterIt) {
    // a is hidden and shown by the highlight; a preview begins and the highlight moves on.
    enum End { kPreviewEnds, kNextChange, kBackToA };
    // Three ways for a to get back its hidden state: the call that ends the preview, the next
    // highlight change without that call, or a highlight that returned to a during the preview and
    // then leaves.
    for (End end : {kPreviewEnds, kNextChange, kBackToA}) {
        SCOPED_TRACE(end);
        GObjSetHidden(a, 1, 0);
        HoverSetHighlight(a);
        ASSERT_EQ(a->hidden, 0);
        h.sketch()->xformPreviewOn = 1;
        EXPECT_EQ(HoverSetHighlight(b), a);
        if (end == kBackToA) {
            EXPECT_EQ(HoverSetHighlight(a), b);
        }
        h.sketch()->xformPreviewOn = 0;
        // Left out for kNextChange, so the HoverSetHighlight(nullptr) below has to release both b
        // and the kept a.
        if (end != kNextChange) HoverPreviewEnded();
        if (end == kBackToA) {
            // Highlighted again while the preview ran: a keeps what it was given until the
            // highlight moves on.
            EXPECT_TRUE(Lit(a));
            EXPECT_EQ(a->hidden, 0);
            EXPECT_EQ(HoverSetHighlight(nullptr), a);
        } else {
            if (end == kPreviewEnds) {
                EXPECT_FALSE(Lit(a));
                EXPECT_EQ(a->hidden, 1);
            }
            EXPECT_EQ(HoverSetHighlight(nullptr), b);
        }
        EXPECT_FALSE(Lit(a));
        EXPECT_EQ(a->hidden, 1);
        EXPECT_FALSE(Lit(b));
        EXPECT_EQ(h.Run("expect hidden #1 1"), "");
        // Shows a again so the next round starts from the same state.
        GObjSetHidden(a, 0, 0);
    }
}

// What the tracking callbacks were told, in order.
std::vector<std::string> told;
GObj* refusedObj = nullptr;
int refusedMode = -1;  // refusedObj is refused in this mode only (-1: every mode)

// Turns an address into a short label. It differs between runs, so expectations must build it with
// Name as well.
std::string Name(GObj* obj) {
    return obj ? std::to_string(reinterpret_cast<uintptr_t>(obj) % 9973) : "none";
}
// Logs the question even when the answer is no. With refusedObj a and refusedMode 1, a is refused
// in mode 1 but taken in modes 0 and 2.
int Accept(GObj* obj, int mode, void*) {
    told.push_back("accept " + Name(obj) + " " + std::to_string(mode));
    return !(obj == refusedObj && (refusedMode < 0 || refusedMode == mode));
}
// Writes 7 where EmptyPick writes 8, so the out value tells which of the two ran.
void Pick(GObj* obj, GObj*, int, void*, int32_t* out) {
    told.push_back("pick " + Name(obj));
    *out = 7;
}
void EmptyPick(GObj* obj, GObj*, int, void*, int32_t* out) {
    told.push_back("empty " + Name(obj));
    *out = 8;
}
int Change(GObj* previous, GObj* next, int, void*) {
    told.push_back("change " + Name(previous) + " " + Name(next));
    return 1;
}

// Adds tracking with logging callbacks. The base SetUp must run first because b, refused by
// default, is created there; TearDown cancels tracking before the base releases the highlight and
// the harness goes.
class HoverTracking : public HoverHighlight {
  protected:
    void SetUp() override {
        HoverHighlight::SetUp();
        told.clear();
        refusedObj = b;
        refusedMode = -1;
        HoverBeginTracking(Accept, Pick, Change, EmptyPick, nullptr);
    }
    void TearDown() override {
        HoverCancelTracking();
        HoverHighlight::TearDown();
    }
};

TEST_F(HoverTracking, AcceptChangeThenPickAndTheEmptyPick) {
    int32_t out = 0;
    EXPECT_EQ(HoverAccept(&out, {50, 50}), 1);
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(Lit(a));
    EXPECT_EQ(told, (std::vector<std::string>{"accept " + Name(a) + " 0", "change none " + Name(a),
                                              "pick " + Name(a)}));
    told.clear();
    // b lies here but is refused: a loses its highlight, the change goes to none, and the empty
    // pick still receives the refused b.
    EXPECT_EQ(HoverAccept(&out, {120, 50}), 1);
    EXPECT_EQ(out, 8);
    EXPECT_FALSE(Lit(a));
    EXPECT_FALSE(Lit(b));
    EXPECT_EQ(told, (std::vector<std::string>{"accept " + Name(b) + " 0",
                                              "change " + Name(a) + " none", "empty " + Name(b)}));
    // Without an empty pick nothing is picked.
    HoverBeginTracking(Accept, Pick, Change, nullptr, nullptr);
    told.clear();
    // No point lies here, so Accept is not even asked, and with nothing hovered before there is no
    // change to report.
    EXPECT_EQ(HoverAccept(&out, {200, 120}), 0);
    EXPECT_EQ(told, std::vector<std::string>{});
}

TEST_F(HoverTracking, AModeThatRefusesDropsTheHighlightAtOnce) {
    refusedObj = a;
    refusedMode = 1;
    ASSERT_EQ(HoverFindObject({50, 50}), 1);
    ASSERT_TRUE(Lit(a));
    told.clear();
    // The log order matters: the hovered object is released first, and only then is Accept asked
    // about it in the new mode.
    HoverSetMode(1);
    EXPECT_FALSE(Lit(a));
    EXPECT_EQ(HoverHovered(), nullptr);
    EXPECT_EQ(told, (std::vector<std::string>{"change " + Name(a) + " none",
                                              "accept " + Name(a) + " 1"}));
    // Back in a mode that accepts it, the object is hovered again.
    told.clear();
    HoverSetMode(0);
    EXPECT_EQ(HoverHovered(), nullptr);  // nothing was hovered when the mode changed
    ASSERT_EQ(HoverFindObject({50, 50}), 1);
    told.clear();
    // Here a is hovered when the mode changes, so it is asked about again, accepted in mode 2 and
    // highlighted anew.
    HoverSetMode(2);
    EXPECT_EQ(HoverHovered(), a);
    EXPECT_TRUE(Lit(a));
}

TEST_F(HoverTracking, CancelNeverTellsTheCaller) {
    ASSERT_EQ(HoverFindObject({50, 50}), 1);
    told.clear();
    EXPECT_EQ(HoverCancelTracking(), 0);
    EXPECT_FALSE(Lit(a));
    EXPECT_EQ(HoverFindObject({50, 50}), 1);  // no callbacks left: anything is taken
    // Ending is silent too, although a is hovered, because the cancel removed the Change callback.
    EXPECT_EQ(HoverEndTracking(), 0);
    EXPECT_EQ(told, std::vector<std::string>{});
}

TEST_F(HoverTracking, AHoveredObjectThatGoesIsForgottenUntold) {
    ASSERT_EQ(HoverFindObject({50, 50}), 1);
    GObjDestroy(a, 1, 1);
    a = nullptr;
    told.clear();
    EXPECT_EQ(HoverHovered(), nullptr);
    EXPECT_EQ(HoverEndTracking(), 0);
    // With the hovered object gone there is nothing to ask Accept about, but the mode is still
    // stored, as the "accept ... 1" below shows.
    HoverSetMode(1);
    EXPECT_EQ(told, std::vector<std::string>{});
    // The record still serves the next object.
    refusedObj = nullptr;
    // Unlike a cancel, HoverEndTracking left the callbacks in place, so both are called here. The
    // previous object is reported as none, not as the destroyed one.
    EXPECT_EQ(HoverFindObject({120, 50}), 1);
    EXPECT_TRUE(Lit(b));
    EXPECT_EQ(told,
              (std::vector<std::string>{"accept " + Name(b) + " 1", "change none " + Name(b)}));
}

TEST_F(HoverTracking, BeginTellsThePreviousCallerItsObjectWentAway) {
    ASSERT_EQ(HoverFindObject({50, 50}), 1);
    told.clear();
    // Starting over while a is hovered releases it through the earlier Change callback; Accept is
    // not asked until the next search.
    HoverBeginTracking(Accept, Pick, Change, EmptyPick, nullptr);
    EXPECT_FALSE(Lit(a));
    EXPECT_EQ(told, std::vector<std::string>{"change " + Name(a) + " none"});
}

}  // namespace
