// The hit walk's per-layer lists: they follow the rings through every change, and the hit test
// that walks them finds objects where their last recompute put them.
#include "kernel/hitlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/hittest.h"

namespace {

using gobjtest::ClassTableGuard;
using gobjtest::FreeOfClass;
using gobjtest::Make;
using gobjtest::Ring;

// The layer-move step in FollowsTheRingsThroughEveryChange writes kPointLayer back into the point
// class's row, so it has to match the layer that row starts with.
constexpr int kPointLayer = 11;
constexpr int kStraightLayer = 5;
constexpr int kAreaLayer = 1;
constexpr int kMarkUndone = 2;  // the marked-slot event of an undone creation

// Every layer's list holds its ring, in ring order from the head; an empty ring has none.
void ExpectListsAreRings(const char* step) {
    // The step name and the layer number nest in the failure trace, so one helper can serve every
    // step and still say where a list and its ring parted.
    SCOPED_TRACE(step);
    for (int layer = 0; layer < kGObjCategoryCount; ++layer) {
        SCOPED_TRACE(layer);
        std::shared_ptr<const HitList> list = HitListOf(CurrentSketch, layer);
        if (!CurrentSketch->rings[layer]) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        // A fatal assert leaves just this helper: the layers after the failing one go unchecked
        // for that step, while the calling test carries on.
        ASSERT_NE(list, nullptr);
        // The vectors are compared element by element, so a wrong order or an object listed twice
        // fails as well as a missing one.
        EXPECT_EQ(list->items, Ring(layer));
    }
}

// The point goes into the current sketch. The recompute after setting the value matters, since the
// hit test finds an object where its last recompute put it.
GObj* PointAt(double x, double y) {
    GObj* p = Make(0, {});
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    GObjRecompute(p, nullptr, 0);
    return p;
}

// The null part means that neither a label nor an intersection is asked for; the result depends on
// the bodies alone.
GObj* HitAt(int16_t x, int16_t y, const HitFilter* filter = nullptr) {
    TrackHitArgs args = {{x, y}, nullptr, 1, nullptr};
    return TrackHitTest(&args, filter);
}

// Recording shell services, as the other hit-testing suites have them.
class HitListCoherence : public testing::Test {
  protected:
    HitListCoherence()
        : tools_(RecordingToolServices()),
          text_(RecordingTextServices()),
          calc_(RecordingCalcServices()) {}

    // The guards are fixture members, so they are in place before a test body makes its sketch and
    // outlast that sketch.
    ToolServicesGuard tools_;
    TextServicesGuard text_;
    CalcServicesGuard calc_;
};

TEST_F(HitListCoherence, FollowsTheRingsThroughEveryChange) {
    ClassTableGuard rows;
    ScopedSketch sketch;
    // The areas get the keys 0, 10, 20 and 30, which leaves gaps for a later step to move one area
    // between two others.
    std::vector<GObj*> points, segments, areas;
    for (int i = 0; i < 4; ++i) {
        points.push_back(FreeOfClass(kClassPoint, kGenusPoint));
        segments.push_back(FreeOfClass(kClassStraight, kGenusSegment));
        areas.push_back(FreeOfClass(kClassPolygon, kGenusPolygon, 10 * i));
    }
    ExpectListsAreRings("made");
    // Each step changes the rings the way one caller does; the lists must follow.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The order of the steps counts: several put back what the step before took away, and all work
    // on the same three vectors.
    const Step steps[] = {
        {"a middle object removed", [&] { GObjRemoveFromSketch(points[1]); }},
        {"put back at the end", [&] { GObjInsertInSketch(points[1], kNoLink); }},
        {"the head destroyed",
         [&] {
             // The destroyed head is also erased from segments, or the step that empties the layer
             // would destroy it a second time.
             GObj* head = sketch->rings[kStraightLayer];
             GObjDestroy(head, 1, 1);
             std::erase(segments, head);
         }},
        {"an area ordered between two others",
         [&] {
             // The key 15 falls between areas[1] with 10 and areas[2] with 20, so the relink has
             // to move areas[0] past areas[1].
             areas[0]->layerKey = 15;
             GObjRelinkClassList(areas[0]);
         }},
        {"a point moved to the straight objects' layer",
         [&] {
             // The class row is changed just for the length of the relink. points[2] then sits in
             // layer 5 while its class says 11 again, which lets the next step bring it home with
             // a plain relink.
             rows[kClassPoint].layer = kStraightLayer;
             GObjRelinkClassList(points[2]);
             rows[kClassPoint].layer = kPointLayer;
         }},
        {"moved back", [&] { GObjRelinkClassList(points[2]); }},
        {"detached for undo", [&] { UndoDetachObject(points[3], kMarkUndone); }},
        {"put back where it stood", [&] { EXPECT_EQ(UndoReattachObjectExact(points[3]), 0); }},
        {"a layer emptied",
         [&] {
             // points[2] has left this layer by now, so destroying the segments empties the ring,
             // and the check that follows expects a null list.
             for (GObj* s : segments) GObjDestroy(s, 1, 1);
             segments.clear();
         }},
        {"a layer filled again",
         [&] { segments.push_back(FreeOfClass(kClassStraight, kGenusSegment)); }},
    };
    for (const Step& step : steps) {
        step.run();
        ExpectListsAreRings(step.name);
    }
    EXPECT_NE(sketch->rings[kAreaLayer], nullptr);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// Both points lie at the same place, so a hit that walked the other sketch's list would return the
// wrong object and not merely miss.
TEST_F(HitListCoherence, EachSketchHasItsOwnLists) {
    ScopedSketch first;
    GObj* a = PointAt(10, 10);
    SketchRecord* other = SketchCreate(nullptr);
    ASSERT_NE(other, nullptr);
    SketchSetCurrent(other, nullptr);
    GObj* b = PointAt(10, 10);
    ExpectListsAreRings("the other sketch");
    EXPECT_EQ(HitAt(10, 10), b);
    SketchSetCurrent(first.get(), nullptr);
    ExpectListsAreRings("the first sketch");
    EXPECT_EQ(HitAt(10, 10), a);
    SketchDestroy(other);
    SketchSetCurrent(first.get(), nullptr);
    EXPECT_EQ(HitAt(10, 10), a);
}

TEST_F(HitListCoherence, TheHitTestFindsObjectsWhereTheirRecomputeMovedThem) {
    ScopedSketch sketch;
    GObj* a = PointAt(100, 100);
    GObj* b = PointAt(200, 100);
    GObj* segment = Make(2, {a, b});
    GObj* mid = Make(1, {segment});
    // Parents are recomputed first: the midpoint is worked out from the segment's current ends.
    GObjRecompute(segment, nullptr, 0);
    GObjRecompute(mid, nullptr, 0);
    ASSERT_TRUE(mid->defined);
    EXPECT_EQ(HitAt(150, 100), mid);
    EXPECT_EQ(HitAt(100, 300), nullptr);
    // The drag of a: its bounds and its dependents' change, and nothing relinks a ring.
    PointObjSetValue(a, 100, 500, 1, nullptr, 0);
    GObjUpdateFrom(a);
    // With a at (100, 500) and b still at (200, 100), the midpoint moves to (150, 300). Its old
    // place at (150, 100) must be empty, as the segment now passes well away from it.
    EXPECT_EQ(HitAt(100, 500), a);
    EXPECT_EQ(HitAt(150, 300), mid);
    EXPECT_EQ(HitAt(150, 100), nullptr);
    ExpectListsAreRings("dragged");
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// A filter whose accept changes the ring and hit-tests again while the outer walk holds its list.
struct Reentrant {
    static int accept(GObj*, TrackHitArgs*, void* user) {
        auto* self = static_cast<Reentrant*>(user);
        // The first call alone adds a point; without this test every object offered to the filter
        // would add another one. The inner hit test passes no filter, so it does not come back
        // here.
        if (self->made) return 1;
        self->made = PointAt(500, 500);
        self->inner = HitAt(500, 500);
        return 1;
    }
    GObj* made = nullptr;
    GObj* inner = nullptr;
};

TEST_F(HitListCoherence, AWalkKeepsItsListWhenACallbackChangesTheRing) {
    ScopedSketch sketch;
    // None of the forty points at y 20 is near (50, 80), so the target is the one object the outer
    // walk can return. They also keep the ring long while it is being changed.
    for (int i = 0; i < 40; ++i) PointAt(10 * i, 20);
    GObj* target = PointAt(50, 80);
    Reentrant re;
    const HitFilter filter = {Reentrant::accept, nullptr, &re, 0};
    EXPECT_EQ(HitAt(50, 80, &filter), target);
    ASSERT_NE(re.made, nullptr);
    // The inner walk must already see the point made a moment before, although the outer walk is
    // still on the list it took earlier.
    EXPECT_EQ(re.inner, re.made);
    ExpectListsAreRings("after the walk");
    EXPECT_EQ(SketchCheckInvariants(), "");
}

}  // namespace
