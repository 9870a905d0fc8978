// Information balloons: one balloon per owner, a hidden owner shown while its balloon lives,
// freezing, aging and fading on the activity tick, closing, the text size animation, the owner
// moving off the anchor, the owner deleted and undone while its balloon fades, and the hit test.
#include "text/balloon.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/menubuild.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/recording_menus.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "tests/text/markup_trees.h"
#include "text/linkedtext.h"
#include "text/richtext.h"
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

    // For the link tests: segment AB (200, 150)-(400, 150) and its midpoint M.
    void LinkScene() {
        a = NamedPoint(u"A", 200, 150);
        b = NamedPoint(u"B", 400, 150);
        ab = SceneMake(kRowSegment, {a, b});
        m = Named(SceneMake(kRowMidpoint, {ab}), u"M");
        ASSERT_NE(m, nullptr);
        KernelPrefs.newBalloons = 0;
    }

    InfoBalloon* Click(GObj* obj, int event = 1) {
        Event(Point16{300, 150}, event, obj);
        return CurrentSketch->balloons;
    }

    // The link of the balloon with that action and target.
    static RichTextLink* LinkOf(InfoBalloon* balloon, int action, GObj* target) {
        for (RichTextLink* l = balloon ? balloon->links : nullptr; l; l = l->next)
            if (l->action == action && RichTextLinkTarget(l) == target) return l;
        return nullptr;
    }

    // A point of the balloon's body over the link (the hit test's own answer), or (-1, -1).
    static Point16 Over(InfoBalloon* balloon, RichTextLink* link) {
        const Rect16& r = balloon->body;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) {
                void* under = nullptr;
                const Point16 p{int16_t(x), int16_t(y)};
                if (BalloonHitTest(p, &under) == balloon && under == link) return p;
            }
        return Point16{-1, -1};
    }

    static bool Highlighted(GObj* obj) { return (obj->flags & kGObjFlagHighlighted) != 0; }

    GObj *a = nullptr, *b = nullptr, *ab = nullptr, *m = nullptr;
};

// The balloons' pop-up menu through recording menus while it lives: the items shown, and the one
// chosen by its text.
class ContextMenus {
  public:
    ContextMenus() {
        previousBackend = MenuBarInstallBackend(&menus);
        shell.record().MenuBarTrackPopupAt = [](HMENU menu, Point16, int* command) {
            *command = 0;
            for (const MenuEntry& e : active->menus.Entries(menu)) {
                active->shown.push_back(e);
                if (!active->choose.empty() && e.text == active->choose) *command = e.id;
            }
            return *command ? 1 : 0;
        };
        active = this;
    }
    ~ContextMenus() {
        active = nullptr;
        MenuBarInstallBackend(previousBackend);
    }
    // Opens the menu of the balloon at its body's corner, choosing the item with that text.
    int Choose(InfoBalloon* balloon, const std::u16string& item) {
        choose = item;
        shown.clear();
        return BalloonContextMenu(Point16{balloon->body.left, balloon->body.top}, 1);
    }

    static ContextMenus* active;
    RecordingMenus menus;
    MenuBackend* previousBackend = nullptr;
    ShellServicesGuard shell{*ShellServicesDefault()};
    std::u16string choose;
    std::vector<MenuEntry> shown;
};
ContextMenus* ContextMenus::active = nullptr;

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

TEST_F(BalloonMouse, HoverAndAPressReleasedOffTheLinkDoNothingReleasedOnItDescribesOnce) {
    LinkScene();
    InfoBalloon* balloon = Click(m);
    ASSERT_NE(balloon, nullptr);
    RichTextLink* segment = LinkOf(balloon, kLinkDescribe, ab);
    ASSERT_NE(segment, nullptr);
    const Point16 over = Over(balloon, segment);
    ASSERT_GE(over.x, 0) << "the segment's link is under some point of the body";
    const Point16 body = {balloon->body.left, balloon->body.top};

    // Hover: the link cursor, the link hot and its target highlighted; off it, both end.
    EXPECT_EQ(Event(over, 0, nullptr), 20);
    EXPECT_EQ(BalloonHot(), balloon);
    EXPECT_EQ(balloon->hotLink, segment);
    EXPECT_EQ(balloon->hotState, 1);
    EXPECT_TRUE(Highlighted(ab));
    EXPECT_EQ(Event(body, 0, nullptr), 19);
    EXPECT_EQ(BalloonHot(), nullptr);
    EXPECT_FALSE(Highlighted(ab));

    // Press, drag off, release off: nothing.
    EXPECT_EQ(Event(over, 1, nullptr), 20);
    EXPECT_EQ(balloon->hotState, 2);
    EXPECT_EQ(balloon->countdown, -1) << "a press on a link freezes its balloon";
    EXPECT_EQ(Event(body, 3, nullptr), 20);
    EXPECT_EQ(balloon->hotState, 3);
    EXPECT_TRUE(Highlighted(ab)) << "a pressed link stays hot";
    EXPECT_EQ(Event(over, 3, nullptr), 20);
    EXPECT_EQ(balloon->hotState, 2) << "back over the link";
    Event(body, 3, nullptr);
    Event(body, 4, nullptr);
    EXPECT_EQ(All().size(), 1u);
    EXPECT_EQ(BalloonHot(), nullptr);
    EXPECT_FALSE(Highlighted(ab));

    // Press and release on it: one balloon about the segment, of the same kind, away from this.
    Event(over, 1, nullptr);
    EXPECT_EQ(Event(over, 4, nullptr), 20);
    ASSERT_EQ(All().size(), 2u);
    InfoBalloon* made = CurrentSketch->balloons;
    EXPECT_EQ(made->owner, ab->ref);
    EXPECT_EQ(made->kind, 0);
    EXPECT_EQ(balloon->hotState, 1) << "the pointer rests on the link";
    Event(body, 0, nullptr);
    EXPECT_FALSE(Highlighted(ab));
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(BalloonMouse, TheSubjectLinkOpensThePropertiesAfterAllBalloonsAged) {
    LinkScene();
    ShellServicesGuard shell{RecordingShellServices()};
    ServiceLog().Clear();
    InfoBalloon* balloon = Click(m);
    ASSERT_NE(balloon, nullptr);
    RichTextLink* subject = LinkOf(balloon, kLinkProperties, m);
    ASSERT_NE(subject, nullptr);
    const Point16 over = Over(balloon, subject);
    ASSERT_GE(over.x, 0);
    Event(over, 2, nullptr);  // Shift: no aging
    EXPECT_EQ(balloon->countdown, -1);
    EXPECT_TRUE(ServiceLog().Calls("UiRunDialog").empty());
    Event(over, 4, nullptr);
    EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
    EXPECT_EQ(balloon->countdown, 0) << "aged before the properties opened";
    EXPECT_EQ(All().size(), 1u);
}

TEST_F(BalloonMouse, TheHideLinkTogglesTheOwnerAsOneUndoableAction) {
    LinkScene();
    GObjSetHidden(m, 1, 0);
    InfoBalloon* balloon = Click(m);
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(m->hidden, 0) << "shown while its balloon lives";
    RichTextLink* hide = LinkOf(balloon, kLinkToggleHidden, m);
    ASSERT_NE(hide, nullptr);
    ASSERT_NE(hide->item, nullptr);
    EXPECT_EQ(RichTextCheckBoxValue(hide->item), 1);
    const Point16 over = Over(balloon, hide);
    ASSERT_GE(over.x, 0);
    UndoRecord* before = CurrentSketch->undoTop;
    // Unticked: the owner stays shown for good, one undo action records it.
    Event(over, 1, nullptr);
    Event(over, 4, nullptr);
    EXPECT_EQ(balloon->hideToggled, 1);
    EXPECT_EQ(RichTextCheckBoxValue(hide->item), 0);
    EXPECT_EQ(m->hidden, 0);
    EXPECT_NE(CurrentSketch->undoTop, before);
    UndoRecord* shown = CurrentSketch->undoTop;
    // Ticked again: the owner is hidden, again one action.
    Event(over, 1, nullptr);
    Event(over, 4, nullptr);
    EXPECT_EQ(balloon->hideToggled, 0);
    EXPECT_EQ(RichTextCheckBoxValue(hide->item), 1);
    EXPECT_EQ(m->hidden, 1);
    EXPECT_NE(CurrentSketch->undoTop, shown);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(m->hidden, 0) << "undo shows it again";
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(BalloonMouse, ItemsInOrderWithTheKindCheckedAndEachChoice) {
    LinkScene();
    ContextMenus ctx;
    InfoBalloon* balloon = Click(m);
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(BalloonContextMenu(Point16{5, 5}, 1), 0) << "no balloon there";
    BalloonAgeAll();
    ASSERT_EQ(balloon->countdown, 0);
    const int live = ctx.menus.LiveMenus();
    EXPECT_EQ(ctx.Choose(balloon, u""), 1);
    EXPECT_EQ(balloon->countdown, -1) << "the menu freezes its balloon";
    EXPECT_EQ(ctx.menus.LiveMenus(), live) << "the pop-up is destroyed";
    const std::vector<std::u16string> texts = {u"Svojstva…",
                                               u"",
                                               u"Opiši roditelje",
                                               u"Opiši djecu",
                                               u"Opiši oboje",
                                               u"",
                                               u"Veći tekst",
                                               u"Manji tekst",
                                               u"",
                                               u"Zatvorite ovaj 'balon'"};
    ASSERT_EQ(ctx.shown.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ctx.shown[i].text, texts[i]);
        EXPECT_EQ(ctx.shown[i].kind == MenuEntryKind::Separator, texts[i].empty());
        EXPECT_EQ(ctx.shown[i].checked, i == 2) << "the balloon's kind (parents) is checked";
    }
    EXPECT_EQ(All().size(), 1u) << "nothing chosen: nothing changes";

    // Another kind: a new balloon of that kind for the owner at the same anchor replaces it.
    const Point16 anchor = balloon->anchor;
    ctx.Choose(balloon, u"Opiši oboje");
    ASSERT_EQ(All().size(), 1u);
    InfoBalloon* both = CurrentSketch->balloons;
    EXPECT_EQ(both->kind, 2);
    EXPECT_EQ(both->owner, m->ref);
    EXPECT_EQ(both->anchor.x, anchor.x);
    EXPECT_EQ(both->anchor.y, anchor.y);
    ctx.Choose(both, u"Opiši oboje");
    EXPECT_EQ(CurrentSketch->balloons, both) << "its own kind: nothing new";
    EXPECT_TRUE(ctx.shown[4].checked);

    // Larger and smaller text.
    ctx.Choose(both, u"Veći tekst");
    EXPECT_EQ(both->sizeTarget, 14);
    ctx.Choose(both, u"Manji tekst");
    EXPECT_EQ(BalloonTextSize(), 10);

    // Properties: every balloon ages, then the owner's properties open.
    {
        ShellServices rec = ctx.shell.record();
        rec.UiRunDialog = RecordingShellServices().UiRunDialog;
        ShellServicesGuard recording{rec};
        ServiceLog().Clear();
        ctx.Choose(both, u"Svojstva…");
        EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
        EXPECT_EQ(both->countdown, 0);
    }

    // Close: the balloon closes (kind 4, no owner) and fades out in ten quick steps.
    ctx.Choose(both, u"Zatvorite ovaj 'balon'");
    EXPECT_EQ(both->kind, kBalloonKindClosing);
    EXPECT_EQ(both->owner, 0u);
    Run(800);
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(ctx.menus.LiveMenus(), live);
}

TEST_F(BalloonMouse, ATipHasNoMenuButKeepsTheRightPress) {
    LinkScene();
    ContextMenus ctx;
    InfoBalloon* tip = Make({300, 200});
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(ctx.Choose(tip, u"Zatvorite ovaj 'balon'"), 1);
    EXPECT_TRUE(ctx.shown.empty());
    EXPECT_EQ(tip->kind, kBalloonKindTip);
}

// The windows the shell lists over the view push a new balloon away from them; the list is read
// to its end, at most nine.
TEST_F(BalloonLife, AWindowOverTheViewPushesTheBalloonAway) {
    static Rect16 covering{};
    static int asked = 0;
    ShellServices rec = *ShellServicesDefault();
    rec.UiNextCoveringWindowRect = [](int* it, Rect16* out) {
        ++asked;
        if (*it >= 12) return 0;
        ++*it;
        *out = covering;
        return 1;
    };
    ShellServicesGuard shell{rec};
    const Point16 at{320, 240};
    InfoBalloon* free = Make(at);
    ASSERT_NE(free, nullptr);
    const Rect16 chosen = free->box;
    BalloonFree(free);
    // A window over the place chosen without it: the balloon goes elsewhere.
    covering = chosen;
    asked = 0;
    InfoBalloon* pushed = Make(at);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(asked, 9) << "nine windows at most";
    Rect16 common = pushed->box;
    EXPECT_FALSE(Rect16Intersect(&chosen, &common) &&
                 (common.right - common.left) * (common.bottom - common.top) * 2 >
                     (chosen.right - chosen.left) * (chosen.bottom - chosen.top))
        << "not mostly under the window";
}

// ---- BalloonWrap: the texts of balloons and tips are wrapped to about five times as wide as high
// and kept inside the view, also when the text grows.

namespace {

class BalloonWrap : public BalloonMouse {
  protected:
    // The view of 640 x 480 shrunk by 10 pixels holds the box, and the text takes more than one
    // row.
    static void ExpectWrappedInside(const InfoBalloon* b, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_NE(b, nullptr);
        EXPECT_GE(b->box.left, 10);
        EXPECT_GE(b->box.top, 10);
        EXPECT_LE(b->box.right, 630);
        EXPECT_LE(b->box.bottom, 470);
        EXPECT_GT(b->tree->top + b->tree->descent, 2 * b->rc.style.size) << "one row only";
    }
    // "Veći tekst" three times, each size animation run to its end.
    void LargerThreeTimes(InfoBalloon* b) {
        for (int i = 0; i < 3; ++i) {
            BalloonChangeSize(b, 1);
            for (int ms = 0; ms < 2000 && b->sizeTarget; ms += 33) {
                clock.AdvanceMs(33);
                BalloonTimerTick();
            }
            ASSERT_EQ(b->sizeTarget, 0);
        }
    }
    // The tips of an empty page and of a page with a segment, at the remembered text size.
    void ShowBothTips(const char* size) {
        std::string what = std::string("tip 0 at ") + size;
        BalloonResetTips();
        sketch_.reset();  // the fixture's sketch first, so that the new one stays current
        sketch_ = std::make_unique<ScopedSketch>();
        CurrentSketch->window = Rect16{0, 0, 640, 480};
        Event({600, 400}, 1, nullptr);
        ASSERT_EQ(All().size(), 1u);
        ExpectWrappedInside(All()[0], what.c_str());
        SketchStopActivity(CurrentSketch);
        ASSERT_NE(SceneMake(kRowSegment, {ScenePoint(200, 150), ScenePoint(400, 150)}), nullptr);
        for (int i = 0; i < 3; ++i) Event({600, 400}, 1, nullptr);
        ASSERT_EQ(All().size(), 1u);
        what = std::string("tip 1 at ") + size;
        ExpectWrappedInside(All()[0], what.c_str());
        SketchStopActivity(CurrentSketch);
    }
};

}  // namespace

TEST_F(BalloonWrap, TipsAndADescriptionOfFiveChildrenStayInsideTheViewAsTheyGrow) {
    ShowBothTips("12");
    // A segment with its midpoint and four points on it, described with its children.
    LinkScene();
    for (int i = 0; i < 4; ++i) ASSERT_NE(SceneMake(kRowPointOnPath, {ab}), nullptr);
    KernelPrefs.newBalloons = 2;
    InfoBalloon* both = Click(ab);
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->kind, 2);
    ExpectWrappedInside(both, "the segment at 12");
    LargerThreeTimes(both);
    EXPECT_EQ(both->rc.style.size, 20);
    ExpectWrappedInside(both, "the segment after three larger steps");
    // Every link is still bound to a node of the rewrapped text.
    for (RichTextLink* l = both->links; l; l = l->next) EXPECT_NE(l->node, nullptr);
    // The tips come at the size the user chose.
    ASSERT_EQ(BalloonTextSize(), 20);
    ShowBothTips("20");
}
