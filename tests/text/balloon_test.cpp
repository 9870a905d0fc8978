// Information balloons: one balloon per owner, a hidden owner shown while its balloon lives,
// freezing, aging and fading on the activity tick, closing, the text size animation, the owner
// moving off the anchor, the owner deleted and undone while its balloon fades, and the hit test.
#include "text/balloon.h"

#include <gtest/gtest.h>

#include <vector>

#include "docfile/prefs.h"
#include "geometry/pointobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_trees.h"
#include "tools/activity.h"
#include "tools/command.h"
#include "tools/toolsvc.h"

namespace {

class BalloonLife : public MarkupTreeTest {
  protected:
    void SetUp() override {
        MarkupTreeTest::SetUp();
        sketch_ = std::make_unique<ScopedSketch>();
        CurrentSketch->window = Rect16{0, 0, 640, 480};
        BalloonSetTextSize(12);
        BalloonResetTips();
        savedKind_ = KernelPrefs.newBalloons;
    }
    void TearDown() override {
        KernelPrefs.newBalloons = savedKind_;
        BalloonResetTips();
        sketch_.reset();
        BalloonSetTextSize(12);
        ActivityWord &= ~kActivityBalloons;
        MarkupTreeTest::TearDown();
    }

    // A balloon with a short text at the anchor, owned by owner when given.
    InfoBalloon* Make(Point16 at, GObj* owner = nullptr) {
        InfoBalloon* b = BalloonCreate(&at, 1, owner ? 0 : kBalloonKindTip, owner ? 1 : 0,
                                       ReadTree(u"<T'opis objekta'>"), nullptr);
        if (b && owner && !BalloonSetOwner(b, owner)) return nullptr;
        return b;
    }

    static std::vector<InfoBalloon*> All() {
        std::vector<InfoBalloon*> out;
        for (InfoBalloon* b = CurrentSketch->balloons; b; b = b->next) out.push_back(b);
        return out;
    }

    // Advances the clock by ms in activity ticks of 33 ms.
    void Run(int64_t ms) {
        for (int64_t t = 0; t < ms; t += 33) {
            clock.AdvanceMs(33);
            BalloonTimerTick();
        }
    }

    FakeClock clock;
    std::unique_ptr<ScopedSketch> sketch_;
    int savedKind_ = 0;
};

class BalloonMouse : public BalloonLife {
  protected:
    // One pointer event of the information tool; the cursor it gives.
    int Event(Point16 at, int event, GObj* obj) {
        int cursor = 0;
        BalloonTrackMouse(at, event, obj, &cursor);
        return cursor;
    }
};

}  // namespace

TEST_F(BalloonLife, OneBalloonPerOwnerAndAHiddenOwnerIsShownMeanwhile) {
    GObj* p = ScenePoint(200, 200);
    ASSERT_NE(p, nullptr);
    GObjSetHidden(p, 1, 0);
    InfoBalloon* first = Make({200, 200}, p);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p->hidden, 0) << "shown while its balloon lives";
    EXPECT_TRUE(ActivityWord & kActivityBalloons);
    EXPECT_EQ(first->countdown, -1);
    EXPECT_EQ(first->rc.opacity, 1.0f);
    EXPECT_TRUE(Rect16Contains(&first->box, &first->body));
    InfoBalloon* second = Make({200, 200}, p);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(All(), std::vector<InfoBalloon*>{second}) << "the earlier balloon of p went";
    EXPECT_EQ(p->hidden, 0);
    BalloonFree(second);
    EXPECT_EQ(p->hidden, 1) << "hidden again after";
    EXPECT_FALSE(ActivityWord & kActivityBalloons);
    // Unless the user toggled its hidden state through the balloon.
    InfoBalloon* third = Make({200, 200}, p);
    ASSERT_NE(third, nullptr);
    third->hideToggled = 1;
    BalloonFree(third);
    EXPECT_EQ(p->hidden, 0);
}

TEST_F(BalloonLife, TheSecondAgingStartsAThreeSecondFade) {
    InfoBalloon* b = Make({300, 200});
    ASSERT_NE(b, nullptr);
    BalloonAgeAll();
    EXPECT_EQ(b->countdown, 0) << "the first press elsewhere unfreezes";
    Run(1000);
    EXPECT_EQ(All().size(), 1u);
    BalloonAgeAll();
    EXPECT_EQ(b->countdown, 10);
    std::vector<float> opacities;
    for (int ms = 0; ms < 3300 && !All().empty(); ms += 33) {
        clock.AdvanceMs(33);
        BalloonTimerTick();
        if (!All().empty() && (opacities.empty() || opacities.back() != b->rc.opacity))
            opacities.push_back(b->rc.opacity);
        if (ms < 2600) {
            EXPECT_EQ(All().size(), 1u) << ms;
        }
    }
    EXPECT_TRUE(All().empty()) << "gone 3 s later";
    ASSERT_GE(opacities.size(), 9u);
    EXPECT_FLOAT_EQ(opacities[1], 0.9f);
    EXPECT_FLOAT_EQ(opacities.back(), 0.1f);
}

TEST_F(BalloonLife, ClosingFadesInHalfASecondAndAPressFreezesAFade) {
    InfoBalloon* b = Make({300, 200});
    InfoBalloon* c = Make({100, 100});
    ASSERT_TRUE(b && c);
    BalloonAgeAll();
    BalloonAgeAll();
    Run(700);
    ASSERT_EQ(All().size(), 2u);
    EXPECT_LT(b->rc.opacity, 1.0f);
    BalloonFreeze(b);
    EXPECT_EQ(b->countdown, -1);
    EXPECT_EQ(b->rc.opacity, 1.0f);
    BalloonClose(c);
    EXPECT_EQ(c->kind, kBalloonKindClosing);
    BalloonFreeze(c);
    EXPECT_NE(c->countdown, -1) << "a closing balloon is not frozen";
    // Ten steps of 50 ms, each on the first 33-ms tick past its deadline.
    BalloonClose(b);
    Run(450);
    EXPECT_EQ(All().size(), 2u) << "both still fading";
    Run(250);
    EXPECT_TRUE(All().empty());
}

TEST_F(BalloonLife, CloseAllAndAStoppedSketch) {
    ASSERT_TRUE(Make({300, 200}) && Make({100, 100}));
    BalloonTickAll(0);
    EXPECT_FALSE(ActivityWord & kActivityBalloons);
    for (InfoBalloon* b : All()) EXPECT_EQ(b->kind, kBalloonKindClosing);
    Run(700);
    EXPECT_TRUE(All().empty());
    ASSERT_TRUE(Make({300, 200}) && Make({100, 100}));
    SketchStopActivity(CurrentSketch);
    EXPECT_TRUE(All().empty()) << "freed at once";
}

TEST_F(BalloonLife, LargerAndSmallerTextStepByHalves) {
    struct Case {
        int from, larger, to;
    };
    const Case cases[] = {{60, 1, 72}, {72, 1, 72}, {10, 0, 9}, {9, 0, 9}, {12, 1, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        BalloonSetTextSize(c.from);
        InfoBalloon* b = Make({300, 200});
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->rc.style.size, c.from);
        BalloonChangeSize(b, c.larger);
        EXPECT_EQ(BalloonTextSize(), c.to);
        if (c.from == c.to) {
            EXPECT_EQ(b->sizeTarget, 0);
        } else {
            std::vector<int> sizes;
            const Rect16 before = b->box;
            for (int ms = 0; ms < 1000 && b->sizeTarget; ms += 33) {
                BalloonTimerTick();
                if (sizes.empty() || sizes.back() != b->rc.style.size)
                    sizes.push_back(b->rc.style.size);
                clock.AdvanceMs(33);
            }
            EXPECT_EQ(b->rc.style.size, c.to);
            if (c.from == 60) {
                EXPECT_EQ(sizes, (std::vector<int>{66, 69, 70, 71, 72}));
            }
            EXPECT_FALSE(Rect16Equal(&before, &b->box)) << "relaid out";
        }
        BalloonFree(b);
    }
}

TEST_F(BalloonLife, AnOwnerDraggedOffTheAnchorLosesTheTailForGood) {
    GObj* p = ScenePoint(200, 200);
    InfoBalloon* b = Make({200, 200}, p);
    ASSERT_NE(b, nullptr);
    const Rect16 box = b->box;
    BalloonTimerTick();
    EXPECT_EQ(b->attached, 1);
    PointObjSetValue(p, 260, 230, 1, nullptr, 1);
    GObjUpdateFrom(p);
    BalloonTimerTick();
    EXPECT_EQ(b->attached, 0);
    EXPECT_TRUE(Rect16Equal(&box, &b->box)) << "it keeps its place";
    PointObjSetValue(p, 200, 200, 1, nullptr, 1);
    GObjUpdateFrom(p);
    BalloonTimerTick();
    EXPECT_EQ(b->attached, 0) << "for good";
}

TEST_F(BalloonLife, AnOwnerDeletedAndUndoneWhileItsBalloonFades) {
    GObj* p = ScenePoint(200, 200);
    GObjSetHidden(p, 1, 0);
    InfoBalloon* b = Make({200, 200}, p);
    ASSERT_NE(b, nullptr);
    BalloonAgeAll();
    BalloonAgeAll();
    Run(400);
    SelClearSelection();
    SelAddObject(p);
    ASSERT_EQ(CmdDeleteSelected(), 0);
    EXPECT_EQ(b->kind, kBalloonKindClosing);
    EXPECT_EQ(b->owner, 0u);
    ASSERT_EQ(UndoStep(1), 0);
    Run(3500);
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(p->hidden, 0) << "nothing restored on the object that went away";
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(BalloonLife, TheTopmostBodyCatchesThePointer) {
    InfoBalloon* a = Make({300, 200});
    InfoBalloon* b = Make({300, 200});
    ASSERT_TRUE(a && b);
    const Point16 inside = {int16_t((b->body.left + b->body.right) / 2),
                            int16_t((b->body.top + b->body.bottom) / 2)};
    void* link = reinterpret_cast<void*>(1);
    EXPECT_EQ(BalloonHitTest(inside, &link), b);
    EXPECT_EQ(link, nullptr);
    const Point16 corner = {b->body.right, b->body.bottom};
    EXPECT_EQ(BalloonHitTest(corner, nullptr), b) << "edges included";
    const Point16 outside = {int16_t(b->body.right + 1), b->body.bottom};
    if (!Rect16ContainsPoint(&a->body, outside)) {
        EXPECT_EQ(BalloonHitTest(outside, nullptr), nullptr);
    }
}

TEST_F(BalloonMouse, HoverCursorsAndOneBalloonPerClickedObject) {
    GObj* p = ScenePoint(200, 150);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Event({50, 50}, 0, nullptr), 17);
    EXPECT_EQ(Event({201, 151}, 0, p), 18);
    KernelPrefs.newBalloons = 1;
    EXPECT_EQ(Event({201, 151}, 1, p), 18);
    ASSERT_EQ(All().size(), 1u);
    InfoBalloon* b = All()[0];
    EXPECT_EQ(b->kind, 1) << "the preference's kind";
    EXPECT_EQ(b->owner, p->ref);
    EXPECT_EQ(b->anchor.x, 200) << "a point's own position";
    EXPECT_EQ(b->anchor.y, 150);
    const Point16 body = {int16_t((b->body.left + b->body.right) / 2),
                          int16_t((b->body.top + b->body.bottom) / 2)};
    EXPECT_EQ(Event(body, 0, nullptr), 19);
    Event({201, 151}, 1, p);
    ASSERT_EQ(All().size(), 1u) << "clicking it again replaces its balloon";
    EXPECT_NE(All()[0]->tree, nullptr);
}

TEST_F(BalloonMouse, PressesAgeBalloonsUnlessShiftIsHeld) {
    GObj* p = ScenePoint(200, 150);
    GObj* q = ScenePoint(400, 300);
    Event({200, 150}, 1, p);
    ASSERT_EQ(All().size(), 1u);
    InfoBalloon* first = All()[0];
    Event({400, 300}, 2, q);
    EXPECT_EQ(first->countdown, -1) << "a Shift press does not age";
    EXPECT_EQ(All().size(), 2u);
    Event({10, 470}, 1, nullptr);
    EXPECT_EQ(first->countdown, 0);
    // A press on a balloon's body freezes it again and brings it to the top.
    const Point16 body = {first->body.left, first->body.top};
    EXPECT_EQ(Event(body, 1, nullptr), 19);
    EXPECT_EQ(first->countdown, -1);
    EXPECT_EQ(BalloonHitTest(body, nullptr), first);
}

TEST_F(BalloonMouse, TheTwoTips) {
    // Tip 0 once per run, on the first press in a sketch that shows nothing.
    Event({100, 100}, 1, nullptr);
    ASSERT_EQ(All().size(), 1u);
    EXPECT_EQ(All()[0]->kind, kBalloonKindTip);
    EXPECT_EQ(All()[0]->owner, 0u);
    SketchStopActivity(CurrentSketch);
    Event({100, 100}, 1, nullptr);
    EXPECT_TRUE(All().empty()) << "only once";
    // Tip 1 on the third press on empty space of a sketch that shows objects.
    ASSERT_NE(ScenePoint(300, 300), nullptr);
    Event({100, 100}, 1, nullptr);
    Event({100, 100}, 1, nullptr);
    EXPECT_TRUE(All().empty());
    Event({100, 100}, 1, nullptr);
    ASSERT_EQ(All().size(), 1u);
    EXPECT_EQ(All()[0]->kind, kBalloonKindTip);
    // Never once an object was clicked.
    SketchStopActivity(CurrentSketch);
    BalloonResetTips();
    GObj* p = ScenePoint(200, 200);
    Event({200, 200}, 1, p);
    SketchStopActivity(CurrentSketch);
    for (int i = 0; i < 4; ++i) Event({100, 100}, 1, nullptr);
    EXPECT_TRUE(All().empty());
}

TEST_F(BalloonMouse, OutOfMemoryLeavesNoBalloonAndNothingChanged) {
    GObj* p = ScenePoint(200, 150);
    GObjSetHidden(p, 1, 0);
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        const SketchSnapshot before = TakeSketchSnapshot();
        FailingAllocator fake;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            Event({200, 150}, 2, p);
        }
        if (fake.failures() == 0) {
            EXPECT_EQ(All().size(), 1u);
            break;
        }
        EXPECT_TRUE(All().empty());
        EXPECT_EQ(p->hidden, 1);
        EXPECT_EQ(TakeSketchSnapshot(), before);
        ASSERT_LT(k, 200);
    }
}

TEST_F(BalloonLife, DescribingAnObjectClosesABalloonThatHidesIt) {
    GObj* p = ScenePoint(200, 150);
    GObj* q = ScenePoint(420, 320);
    ASSERT_TRUE(p && q);
    InfoBalloon* over = Make({300, 200});
    ASSERT_NE(over, nullptr);
    // Move the balloon's box over q's bounds.
    const Rect16 hidden = q->bounds;
    over->box = Rect16{int16_t(hidden.left - 20), int16_t(hidden.top - 20),
                       int16_t(hidden.right + 20), int16_t(hidden.bottom + 20)};
    InfoBalloon* beside = Make({100, 100});
    ASSERT_NE(beside, nullptr);
    BalloonShow(beside, q, 0);
    EXPECT_EQ(over->kind, kBalloonKindClosing) << "more than 80 % of q under it";
    EXPECT_EQ(beside->kind, kBalloonKindTip) << "elsewhere: untouched";
    InfoBalloon* made = CurrentSketch->balloons;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->owner, q->ref);
    EXPECT_EQ(made->attached, 1) << "q shows in the window: anchored at it";
    // An object outside the window is described at the window's quarters, without a tail.
    PointObjSetValue(p, 5000, 5000, 1, nullptr, 1);
    GObjUpdateFrom(p);
    BalloonShow(nullptr, p, 2);
    made = CurrentSketch->balloons;
    EXPECT_EQ(made->owner, p->ref);
    EXPECT_EQ(made->kind, 2);
    EXPECT_EQ(made->attached, 0);
    const bool atQuarter = (made->anchor.x == 160 || made->anchor.x == 480) &&
                           (made->anchor.y == 120 || made->anchor.y == 360);
    EXPECT_TRUE(atQuarter) << made->anchor.x << "," << made->anchor.y;
}
