// Hit testing: the layer walk, filters and states, hit parts and pending intersections.
#include "tools/hittest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "draw/render.h"
#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/straightobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/isect_fake.h"
#include "tests/support/sketch_snapshot.h"

namespace {

using gobjtest::ClassTableGuard;
using gobjtest::FreeOfClass;

// Calls of the recording class hit test, and the objects it accepts.
std::vector<std::string> calls;
// Pointers are just looked up here and not followed, so an object destroyed during a test may stay
// in the set until the next fixture clears it.
std::set<GObj*> accepting;

// The call is logged before the answer is chosen, so the tests can tell a class test that said no
// from one that was not reached.
int recordingHit(Point16, GObj* obj) {
    calls.push_back("hit");
    return accepting.count(obj) ? 1 : 0;
}

// Sets and restores the pick tolerance.
class ToleranceGuard {
  public:
    explicit ToleranceGuard(int tolerance) : saved_(KernelPrefs.selectionMagnetism) {
        KernelPrefs.selectionMagnetism = tolerance;
    }
    // Guards may nest: each puts back the value it found, so an inner one returns the tolerance to
    // that of the outer one.
    ~ToleranceGuard() { KernelPrefs.selectionMagnetism = saved_; }

  private:
    int32_t saved_;
};

// A sketch whose point and straight classes hit-test through recordingHit; recording text and
// calculation services.
class HitTesting : public testing::Test {
  protected:
    HitTesting()
        : tools_(RecordingToolServices()),
          text_(RecordingTextServices()),
          calc_(RecordingCalcServices()) {
        // rows_ is already constructed when this body runs, so the changes to the class table fall
        // under its guard. Both classes share one recorder, which leaves the accepting set to
        // decide what is hit.
        rows_[kClassPoint].hitTest = recordingHit;
        rows_[kClassStraight].hitTest = recordingHit;
        rows_[kClassStraight].hasLabel = [](GObj*) { return 1; };
        calls.clear();
        accepting.clear();
        ServiceLog().Clear();
    }
    // This body runs before the members are destroyed, so the selection is dropped while sketch_
    // and its objects still exist.
    ~HitTesting() override { SelClearSelection(); }
    // A defined object of the class over the bounds, accepted by the recording hit test.
    GObj* Make(int objClass, int genus, Rect16 bounds) {
        // State and bounds are set by hand and nothing is recomputed, so the bounds passed in are
        // exactly those the walk tests.
        GObj* obj = FreeOfClass(objClass, genus);
        obj->defined = 1;
        obj->bounds = bounds;
        accepting.insert(obj);
        return obj;
    }
    GObj* Hit(int16_t x, int16_t y, int mode = 1, GObj** selected = nullptr,
              uint8_t* part = nullptr, const HitFilter* filter = nullptr) {
        TrackHitArgs args = {{x, y}, selected, mode, part};
        return TrackHitTest(&args, filter);
    }

    // Members are destroyed in reverse order: the sketch goes first, while the recording class
    // rows and services are still installed.
    ClassTableGuard rows_;
    ToolServicesGuard tools_;
    TextServicesGuard text_;
    CalcServicesGuard calc_;
    ScopedSketch sketch_;
};

TEST_F(HitTesting, PickBoxIsRadiusPlusTolerance) {
    ToleranceGuard tolerance(5);
    EXPECT_EQ(TrackPickRadius(), 3);
    // The bounds are the single position 100, and radius 3 plus tolerance 5 reaches 8 to each
    // side. So 92 and 108 get as far as the class test, while 91 and 109 are turned away by the
    // bounds.
    GObj* p = Make(kClassPoint, kGenusPoint, {100, 100, 100, 100});
    accepting.clear();  // only whether the class test runs matters here
    struct Case {
        int16_t x, y;
        bool tested;
    };
    const Case cases[] = {{92, 100, true},   {91, 100, false}, {108, 100, true},
                          {109, 100, false}, {100, 92, true},  {100, 109, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        calls.clear();
        // With nothing in the accepting set the result is null in each case; the call count is
        // what separates the cases.
        EXPECT_EQ(Hit(c.x, c.y), nullptr);
        EXPECT_EQ(calls.size(), c.tested ? 1u : 0u);
    }
    accepting.insert(p);
    EXPECT_EQ(Hit(92, 100), p);
}

TEST_F(HitTesting, RepeatedPressesCycleThroughOverlappingObjects) {
    GObj* a = Make(kClassStraight, kGenusSegment, {0, 0, 50, 50});
    GObj* b = Make(kClassStraight, kGenusSegment, {0, 0, 50, 50});
    GObj* first = Hit(10, 10);
    // Either object may come first. The test asks just that the selected one is passed over for
    // the other, whichever way round they lie.
    ASSERT_TRUE(first == a || first == b);
    GObj* other = first == a ? b : a;
    SelAddObject(first);
    EXPECT_EQ(Hit(10, 10), other);
    SelClearSelection();
    SelAddObject(other);
    EXPECT_EQ(Hit(10, 10), first);
}

TEST_F(HitTesting, ReportsASelectedObjectUnderTheHitOneInItsLayer) {
    GObj* lower = Make(kClassStraight, kGenusSegment, {0, 0, 50, 50});
    GObj* upper = Make(kClassStraight, kGenusSegment, {0, 0, 50, 50});
    SelAddObject(lower);
    // The variable starts out holding the wrong object, so the check below passes only if the hit
    // test wrote to it.
    GObj* selected = upper;
    EXPECT_EQ(Hit(10, 10, 1, &selected), upper);
    EXPECT_EQ(selected, lower);
    // A hit on the selected object itself reports it.
    SelClearSelection();
    SelAddObject(upper);
    // Here upper is selected, so the hit moves on to lower, yet the selected object reported is
    // still upper.
    EXPECT_EQ(Hit(10, 10, 1, &selected), lower);
    EXPECT_EQ(selected, upper);

    // A selected object in a lower layer is not reported.
    SelClearSelection();
    SelAddObject(lower);
    GObj* point = Make(kClassPoint, kGenusPoint, {5, 5, 15, 15});
    EXPECT_EQ(Hit(10, 10, 1, &selected), point);
    // The variable still held upper from the hit before, so null has to be written when the hit
    // layer has no selected object.
    EXPECT_EQ(selected, nullptr);
}

TEST_F(HitTesting, GenusFilterRejectsBeforeBoundsAndSuppressesTheLabel) {
    GObj* seg = Make(kClassStraight, kGenusSegment, {0, 0, 50, 50});
    accepting.clear();  // the body is not under the pointer; its label is
    seg->label.shown = 1;
    // The label box lies clear of the body's bounds, which end at 50, so a press at (70, 65) can
    // reach nothing but the label.
    text_.record().LabelGetRect = [](GObj*, Rect16* r) {
        *r = {60, 60, 80, 70};
        return 1;
    };
    struct Probe {
        static int accept(GObj*, TrackHitArgs*, void*) {
            calls.push_back("accept");
            return 1;
        }
    };
    const HitFilter points = {Probe::accept, nullptr, nullptr, kGenusPoint};
    // The part starts at 0xFF so that the 0 expected after a miss is known to have been written by
    // the hit test.
    uint8_t part = 0xFF;
    EXPECT_EQ(Hit(70, 65, 1, nullptr, &part, &points), nullptr);
    EXPECT_EQ(part, 0);
    // Now the class test would accept the body too. The empty call log shows that the genus alone
    // turned the segment away, before either accept or the class test ran.
    accepting.insert(seg);
    EXPECT_EQ(Hit(10, 10, 1, nullptr, &part, &points), nullptr);
    EXPECT_TRUE(calls.empty());

    // Without the filter the label is hit, but only when the part is asked for.
    accepting.clear();
    EXPECT_EQ(Hit(70, 65, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(Hit(70, 65, 1, nullptr, &part), seg);
    EXPECT_EQ(part, kHitLabel);
    const HitFilter straights = {Probe::accept, nullptr, nullptr, 7};  // genus 7: straights
    // The expected log holds no "hit": the press lies outside the body's bounds, so the class test
    // is not reached even though the genus matches.
    calls.clear();
    EXPECT_EQ(Hit(70, 65, 1, nullptr, &part, &straights), seg);
    // Once in the walk (accept runs before the bounds test), once for the label.
    EXPECT_EQ(calls, (std::vector<std::string>{"accept", "accept"}));
    // At 81 the press is just past a box whose edges go no further than 80; the label box is not
    // widened as an object's bounds are.
    EXPECT_EQ(Hit(81, 65, 1, nullptr, &part), nullptr);
}

TEST_F(HitTesting, SkippedStates) {
    struct Case {
        const char* name;
        void (*set)(GObj* obj);
        int mode;
        bool hit;
    };
    const Case cases[] = {
        {"plain", [](GObj*) {}, 0, true},
        {"hidden", [](GObj* o) { o->hidden = 1; }, 1, false},
        {"undefined", [](GObj* o) { o->defined = 0; }, 1, false},
        {"preview", [](GObj* o) { o->preview = 1; }, 1, false},
        {"provisional", [](GObj* o) { o->flags |= kRenderFlagPreview; }, 1, false},
        {"provisional with mark 30",
         [](GObj* o) {
             // Mark 30 is bit 5 of markBits and mark 29 is bit 4. Mark 30 makes a provisional
             // object hittable again; its neighbour in the next case must not.
             o->flags |= kRenderFlagPreview;
             o->markBits |= 1u << 5;
         },
         1, true},
        {"provisional with mark 29",
         [](GObj* o) {
             o->flags |= kRenderFlagPreview;
             o->markBits |= 1u << 4;
         },
         1, false},
        {"not selectable, arrow mode", [](GObj* o) { o->selectable = 0; }, 0, false},
        {"not selectable, any mode", [](GObj* o) { o->selectable = 0; }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object is made afresh for each case and destroyed at the end of it. One left over
        // from an earlier case would lie under the same press and be hit in its place.
        GObj* p = Make(kClassPoint, kGenusPoint, {0, 0, 10, 10});
        c.set(p);
        EXPECT_EQ(Hit(5, 5, c.mode), c.hit ? p : nullptr);
        GObjDestroy(p, 1, 1);
    }
}

TEST_F(HitTesting, AcceptRunsBeforeTheClassTestAndFinalCheckAfter) {
    GObj* p = Make(kClassPoint, kGenusPoint, {0, 0, 10, 10});
    struct Probe {
        static int accept(GObj*, TrackHitArgs* args, void* user) {
            calls.push_back("accept");
            EXPECT_EQ(args->point.x, 5);
            // The answers are bits: bit 0 is what accept says and bit 1 what the final check says.
            // 3 passes both, 1 is stopped by the final check after the class test, and 2 is
            // stopped by accept before it.
            return *static_cast<int*>(user) & 1;
        }
        static int finalCheck(GObj*, const TrackHitArgs* args, void* user) {
            calls.push_back("final");
            EXPECT_EQ(args->point.y, 6);  // the point is the block's first field
            // A yes from here is the value 2, so the caller has to take any non-zero answer as
            // agreement.
            return *static_cast<int*>(user) & 2;
        }
    };
    struct Case {
        int answers;
        std::vector<std::string> calls;
        bool hit;
    };
    const Case cases[] = {
        {3, {"accept", "hit", "final"}, true},
        {1, {"accept", "hit", "final"}, false},
        {2, {"accept"}, false},
    };
    for (const Case& c : cases) {
        int answers = c.answers;
        const HitFilter filter = {Probe::accept, Probe::finalCheck, &answers, 0};
        calls.clear();
        EXPECT_EQ(Hit(5, 6, 1, nullptr, nullptr, &filter), c.hit ? p : nullptr);
        EXPECT_EQ(calls, c.calls);
    }
}

// --- Intersections, with the real class tests ---

class HitIntersection : public testing::Test {
  protected:
    // The class rows are left as they are, so the real hit tests run. The tolerance is fixed at 2
    // because the near distances in these tests are worked out from it.
    HitIntersection()
        : tolerance_(2), tools_(RecordingToolServices()), text_(RecordingTextServices()) {}
    GObj* Line(GeomPoint p0, GeomPoint p1) {
        GObj* obj = FreeOfClass(kClassStraight, kGenusLine);
        obj->defined = 1;
        StraightObjSetPoints(obj, p0, p1);
        return obj;
    }
    GObj* Circle(GeomPoint c, double r) {
        GObj* obj = FreeOfClass(kClassCircle, 22);
        obj->defined = 1;
        // The record is set first, and the screen update then follows from it; the walk needs the
        // circle's screen data to match its new centre and radius.
        CircleRecordSet(obj, c, r);
        CircleObjUpdateScreen(obj);
        return obj;
    }
    // The part and pending construction of a press at the point.
    std::pair<int, int> Press(int16_t x, int16_t y, GeomPoint* at = nullptr) {
        uint8_t part = 0;
        // Passing a part is what asks for intersections. The pending one is read afterwards
        // through TrackPendingIntersection, since the hit test itself returns just the object and
        // the part.
        TrackHitArgs args = {{x, y}, nullptr, 1, &part};
        GObj* hit = TrackHitTest(&args, nullptr);
        int construction = 0;
        GeomPoint p = {};
        TrackPendingIntersection(&p, nullptr, nullptr, &construction);
        if (at) *at = p;
        // The pending construction counts only when this press set the intersection bit; otherwise
        // it is reported as 0, so that a leftover value cannot pass for a result. A miss gives -1
        // as the part.
        return {hit ? part : -1, (part & kHitIntersection) ? construction : 0};
    }

    ToleranceGuard tolerance_;
    ToolServicesGuard tools_;
    TextServicesGuard text_;
    ScopedSketch sketch_;
};

TEST_F(HitIntersection, TwoCrossingLines) {
    GObj* h = Line({0, 100}, {200, 100});
    GObj* v = Line({100, 0}, {100, 200});
    GeomPoint at = {};
    // The press is 2 and 1 pixels off the crossing, within reach. Part 3 is the body's 1 with the
    // intersection bit added, and the pending point is the exact crossing, not the pointer's
    // place.
    EXPECT_EQ(Press(102, 101, &at), std::make_pair(3, 9));
    EXPECT_EQ(at.x, 100);
    EXPECT_EQ(at.y, 100);
    GObj* first = nullptr;
    GObj* second = nullptr;
    TrackPendingIntersection(nullptr, &first, &second, nullptr);
    EXPECT_TRUE((first == h && second == v) || (first == v && second == h));
    // Away from the crossing only the body.
    EXPECT_EQ(Press(150, 101), std::make_pair(1, 0));
    // A pending object that is destroyed reads as none.
    GObjDestroy(v, 1, 1);
    // Both variables hold objects from the call above, so a null here must have been written by
    // this call. Which of the two it is depends on the order the pair was found in.
    TrackPendingIntersection(nullptr, &first, &second, nullptr);
    EXPECT_TRUE(first == nullptr || second == nullptr);
}

TEST_F(HitIntersection, LineAndCircleTakeTheNearerSolution) {
    // A line just inside the top of the circle: both solutions lie near the pointer.
    GObj* line = Line({0, 50.1}, {200, 50.1});
    GObj* circle = Circle({100, 100}, 50);
    struct Case {
        int16_t x;
        int construction;
    };
    const Case cases[] = {{98, 11}, {102, 12}, {100, 11}};  // the tie takes the first
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The pair is tested directly, without the layer walk, so the result does not hang on
        // which object a press would hit first. At 98 the first solution is about 1.2 away and the
        // second 5.2.
        EXPECT_TRUE(TrackIntersectionNear(line, {c.x, 50}, circle));
        int construction = 0;
        GObj* second = nullptr;
        TrackPendingIntersection(nullptr, nullptr, &second, &construction);
        EXPECT_EQ(construction, c.construction);
        EXPECT_EQ(second, circle);
    }
    // The circle given first still becomes the second object.
    EXPECT_TRUE(TrackIntersectionNear(circle, {98, 50}, line));
    GObj* second = nullptr;
    TrackPendingIntersection(nullptr, nullptr, &second, nullptr);
    EXPECT_EQ(second, circle);
    // Far apart solutions: only the one near the pointer counts.
    GObj* across = Line({0, 100}, {200, 100});
    GeomPoint at = {};
    // This line runs through the centre, so the solutions are at x 50 and 150, and the pointer at
    // 149 can reach just the second.
    EXPECT_TRUE(TrackIntersectionNear(across, {149, 101}, circle));
    TrackPendingIntersection(&at, nullptr, nullptr, nullptr);
    EXPECT_EQ(at.x, 150);
}

// The centres are 80 apart, so the circles cross at x 140, and the half chord is the root of 2500
// - 1600, which is 30: the solutions are at y 70 and 130. Each press is one pixel off in both
// directions, and the construction number tells which solution was taken.
TEST_F(HitIntersection, TwoCircles) {
    Circle({100, 100}, 50);
    Circle({180, 100}, 50);
    GeomPoint at = {};
    EXPECT_EQ(Press(141, 71, &at), std::make_pair(3, 13));
    EXPECT_NEAR(at.y, 70, 1e-9);
    EXPECT_EQ(Press(139, 129, &at), std::make_pair(3, 14));
    EXPECT_NEAR(at.y, 130, 1e-9);
}

// Each axis is measured by itself: (95, 95) counts as near though it is about 7 pixels away along
// the diagonal.
TEST_F(HitIntersection, NearPointIsTolerancePlusThree) {
    struct Case {
        double x, y;
        bool near;
    };
    // Tolerance 2: within 5 pixels after rounding to the nearest integer.
    const Case cases[] = {{105, 100, true},  {106, 100, false},  {95, 95, true},
                          {94, 100, false},  {100, 105.4, true}, {100, 105.5, false},
                          {94.5, 100, true}, {94.4, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Rounding comes before the comparison. 105.4 becomes 105, which is 5 away and near, while
        // 105.5 becomes 106 and is not; at the other side 94.5 becomes 95 and is near, 94.4
        // becomes 94 and is not.
        EXPECT_EQ(TrackNearPoint({c.x, c.y}, {100, 100}), c.near);
    }
}

TEST_F(HitIntersection, ALineAndACircleThatDoNotMeetGiveTheBodyOnly) {
    // The wider tolerance lets a press halfway between reach both bodies. The circle's top is at y
    // 50 and the line at 44, so at 47 each is 3 away, yet there is no solution to offer.
    ToleranceGuard wide(5);
    Line({0, 44}, {200, 44});
    Circle({100, 100}, 50);
    EXPECT_EQ(Press(100, 47), std::make_pair(1, 0));
}

TEST_F(HitIntersection, ALineAndAPlotMeetThroughTheCurveCache) {
    FakeCurveGuard fake;
    GObj* line = Line({0, 100}, {200, 100});
    GObj* plot = gobjtest::FreeOfClass(6, kGenusFunctionPlot);
    plot->defined = 1;
    // Crosses the line at x = 60 and x = 140.
    fake.Polyline(plot, {{20, 140}, {60, 100}, {100, 60}, {140, 100}, {180, 140}});
    struct Case {
        int16_t x, y;
        bool near;
        double atX;
    };
    // The first two presses are within 2 pixels of a crossing. The third lies on the line itself
    // but 40 pixels from either crossing, so being on one of the paths is not enough.
    const Case cases[] = {{61, 101, true, 60}, {138, 99, true, 140}, {100, 100, false, 0}};
    for (bool plotFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.x << "," << c.y << (plotFirst ? " plot first" : ""));
            GObj* first = plotFirst ? plot : line;
            GObj* second = plotFirst ? line : plot;
            ASSERT_EQ(TrackIntersectionNear(first, {c.x, c.y}, second), c.near);
            // After a failed search the test asks nothing about the pending intersection, which
            // need not belong to this press.
            if (!c.near) continue;
            GeomPoint at = {};
            GObj* a = nullptr;
            GObj* b = nullptr;
            int construction = 0;
            TrackPendingIntersection(&at, &a, &b, &construction);
            EXPECT_EQ(construction, 112);
            EXPECT_NEAR(at.x, c.atX, 1e-9);
            EXPECT_NEAR(at.y, 100, 1e-9);
            // Whatever the order asked, the pending pair is the path first, then the plot.
            EXPECT_EQ(a, line);
            EXPECT_EQ(b, plot);
        }
    }
}

}  // namespace
