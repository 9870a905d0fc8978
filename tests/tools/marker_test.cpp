// The marker tool: the gesture through its tracking callback (called directly, on the harness's
// fake clock), the vertex and line previews, the commit of angle marks with the points they
// need, and scripted gestures through the tracking.
#include "geometry/marker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "draw/render.h"
#include "geometry/anglemark.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/segmark.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/track_script.h"
#include "tools/activity.h"
#include "tools/command.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2 * kPi;

// The defaults of new marks, fresh for a test and put back after it (other suites cycle them).
struct MarkDefaultsGuard {
    // The members below are initialised before this body runs, so segment, arcs and arrow already
    // hold the old defaults when the fixed ones are assigned. Moving those copies into the body
    // after the assignments would make the destructor restore the test's own values.
    MarkDefaultsGuard() {
        // One tick to start with, which the cycling tests count from: clicks then give 2, 3, 4, 1.
        SegMarkDefaults = {0.0, 1, 0, 1, 0};
        MarkDefaultArcs = 1;
        MarkDefaultArrow = 0;
    }
    ~MarkDefaultsGuard() {
        SegMarkDefaults = segment;
        MarkDefaultArcs = arcs;
        MarkDefaultArrow = arrow;
    }
    SegMarkState segment = SegMarkDefaults;
    int32_t arcs = MarkDefaultArcs;
    int32_t arrow = MarkDefaultArrow;
};

// Direct calls of the tool's callback in a harness sketch; every test ends with the tool idle.
class MarkerFixture : public ::testing::Test {
  protected:
    // MarkToolState is global and outlives the fixture, so a cancel is sent whatever state the
    // test stopped in. A test that fails halfway through a gesture then can't hand its preview or
    // action on to the next one. The harness is still alive here, because members are destroyed
    // after TearDown.
    void TearDown() override {
        Call(kTrackCodeCancel, 0, 0);
        EXPECT_EQ(MarkToolState.preview, nullptr);
        EXPECT_EQ(MarkToolState.action, kMarkActNone);
    }
    // Sends one tracking event straight to the callback, past the event loop, and returns the
    // cursor it chose. The cursor starts at -1, so a callback that leaves it alone shows up in a
    // comparison with 24, 25 or 26.
    int Call(int code, int x, int y, int mods = 0) {
        const int16_t p[2] = {int16_t(x), int16_t(y)};
        int cursor = -1;
        MarkToolTrack(nullptr, p, mods, code, nullptr, &cursor);
        return cursor;
    }
    int Press(int x, int y, int mods = 0) { return Call(kTrackCodePress, x, y, mods); }
    void Move(int x, int y, int mods = 0) { Call(kTrackCodeMove, x, y, mods); }
    void Release(int x, int y, int mods = 0) { Call(kTrackCodeRelease, x, y, mods); }
    // Asks the tool what it would do at a point without sending a press to the callback. The user
    // pointer goes in as this and the callback as null, so the checks prove that MarkToolBegin
    // wrote both. Because no gesture is started, it can be called repeatedly in one test.
    int Hover(int x, int y) {
        const int16_t p[2] = {int16_t(x), int16_t(y)};
        void* user = this;
        int cursor = -1;
        TrackCallback cb = nullptr;
        EXPECT_EQ(MarkToolBegin(nullptr, p, 0, &user, &cursor, &cb), 1);
        EXPECT_EQ(cb, MarkToolTrack);
        EXPECT_EQ(user, nullptr);
        return cursor;
    }
    // Counts the whole object list, points included. Tests compare it with a count taken earlier,
    // which also exposes helper points that a mark brought along.
    static int Count() {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) ++n;
        return n;
    }
    // The tail of the object list, which the tests take to be the object just created. It is null
    // in an empty sketch.
    static GObj* Last() {
        GObj* last = nullptr;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) last = o;
        return last;
    }
    static std::vector<GObj*> OfClass(int objClass) {
        std::vector<GObj*> out;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            if (o->objClass == objClass) out.push_back(o);
        return out;
    }
    static GObj* Seg(GObj* a, GObj* b) { return Build(kRowSegment, {a, b}); }
    static bool Selected(GObj* obj) {
        for (GObj* o = CurrentSketch->selection; o; o = o->selNext)
            if (o == obj) return true;
        return false;
    }
    // The pointer at distance d from centre in direction theta.
    static Point16 OutFrom(GeomPoint centre, double d, double theta) {
        // y grows down the screen, so 1.5 pi points up. From (60, 120) at distance 50 and 1.75 pi
        // the exact point is (95.36, 84.64), rounded to the pixel (95, 85). The rounding shifts
        // the angle a little, so directions close to a limit need a large distance.
        return {int16_t(std::lround(centre.x + d * std::cos(theta))),
                int16_t(std::lround(centre.y + d * std::sin(theta)))};
    }

    // Declared before the harness, so the defaults are set before it is built and put back after
    // it is destroyed.
    MarkDefaultsGuard defaults;
    TrackHarness h;
};

// An unchecked cast: the caller must know that the object is a segment mark. Tests that take it
// from Last() check objClass first.
SegmentMark& S(GObj* obj) {
    return *reinterpret_cast<SegmentMark*>(obj);
}

// ---- the gesture

class MarkerGesture : public MarkerFixture {};

TEST_F(MarkerGesture, AClickOnASegmentPutsAMarkThere) {
    for (int mods : {0, 0x23}) {
        SCOPED_TRACE(mods);
        // A sketch of its own for each pass, so the mark and selection from the plain click don't
        // count in the Shift pass.
        ScopedSketch sketch;
        Seg(FreePoint(40, 80), FreePoint(200, 80));
        GObj* other = FreePoint(10, 10);
        SelAddObject(other);
        const int before = Count();
        EXPECT_EQ(Press(100, 80, mods), 24);
        // No other line meets this segment, so no line preview can start and the press is left
        // with two outcomes, a click or ink.
        EXPECT_EQ(MarkToolState.action, kMarkActClickOrInk);
        Release(100, 80, mods);
        ASSERT_EQ(Count(), before + 1);
        GObj* m = Last();
        EXPECT_EQ(m->objClass, kClassSegmentMark);
        EXPECT_EQ(m->constraint, 120);
        EXPECT_TRUE(m->defined);
        // (100 - 40) / (200 - 40) = 0.375, the fraction of the way from the first end point.
        EXPECT_DOUBLE_EQ(S(m).position, 0.375);
        EXPECT_EQ(S(m).ticks, 1);
        EXPECT_EQ(S(m).anchor16.x, 100);
        // The mark is selected; the selection before it stays only with Shift.
        EXPECT_EQ(SelCount(), mods ? 2 : 1);
        EXPECT_TRUE(Selected(m));
        EXPECT_EQ(Selected(other), mods != 0);
        EXPECT_EQ(MarkToolState.action, kMarkActNone);
    }
}

TEST_F(MarkerGesture, AHeldOrMovedPressIsNoClick) {
    GObj* a = FreePoint(40, 80);
    Seg(a, FreePoint(200, 80));
    const int before = Count();
    // Held past 500 ms, then moved by a pixel: ink.
    Press(100, 80);
    h.clock().AdvanceMs(600);
    // The time alone doesn't turn the press into ink here; the state is checked after the next
    // move, which one pixel is enough to trigger once 500 ms have passed.
    Move(101, 80);
    EXPECT_EQ(MarkToolState.action, kMarkActInk);
    EXPECT_TRUE(ActivityWord & kActivityInkStroke);
    Release(101, 80);
    EXPECT_EQ(Count(), before);
    // Moved 6 pixels it is still a click; 7 promote it.
    Press(100, 80);
    // The distance is taken per axis: 6 pixels both ways is about 8.5 in a straight line, yet
    // still a click, while 7 along x alone on the next move is ink.
    Move(106, 86);
    EXPECT_EQ(MarkToolState.action, kMarkActClickOrInk);
    Move(107, 80);
    EXPECT_EQ(MarkToolState.action, kMarkActInk);
    Release(107, 80);
    EXPECT_EQ(Count(), before);
    // A press released after 500 ms without a move makes nothing either.
    Press(100, 80);
    // No move arrives to promote this press, so the release has to check the time itself.
    h.clock().AdvanceMs(501);
    Release(100, 80);
    EXPECT_EQ(Count(), before);
}

TEST_F(MarkerGesture, APressWhereALinePreviewCanStartBecomesAPreview) {
    Seg(FreePoint(20, 80), FreePoint(220, 80));
    Seg(FreePoint(120, 10), FreePoint(120, 150));
    const int before = Count();
    // The second line crosses the pressed one at (120, 80), so the preview is created at the press
    // while a click is still possible. The gesture decides later which of the two is used.
    EXPECT_EQ(Press(60, 80), 24);
    EXPECT_EQ(MarkToolState.action, kMarkActPreviewOrClick);
    ASSERT_NE(MarkToolState.preview, nullptr);
    h.clock().AdvanceMs(600);
    // Held past the limit, one pixel of movement settles it as a preview, where the same move on a
    // lone segment gives ink.
    Move(60, 81);
    EXPECT_EQ(MarkToolState.action, kMarkActPreview);
    // Cancel frees the preview without committing.
    Call(kTrackCodeCancel, 60, 81);
    EXPECT_EQ(MarkToolState.preview, nullptr);
    EXPECT_EQ(Count(), before);
    // A click there is still a segment mark.
    Press(60, 80);
    // Released at once and in place, so the preview made at the press has to be dropped, and the
    // mark goes on the segment.
    Release(60, 80);
    EXPECT_EQ(Count(), before + 1);
    EXPECT_EQ(Last()->objClass, kClassSegmentMark);
    EXPECT_EQ(MarkToolState.preview, nullptr);
}

TEST_F(MarkerGesture, ASegmentMarkCyclesOnClickAndSlidesOnDrag) {
    Seg(FreePoint(40, 80), FreePoint(200, 80));
    Press(100, 80);
    Release(100, 80);
    GObj* m = Last();
    ASSERT_EQ(m->objClass, kClassSegmentMark);
    for (int expected : {2, 3, 4, 1}) {
        // The press now lands on the mark lying over the segment, and the mark wins: cursor 25
        // instead of 24, and a cycle instead of a second mark.
        EXPECT_EQ(Press(100, 80), 25);
        EXPECT_EQ(MarkToolState.action, kMarkActClickOrSlide);
        Release(100, 80);
        EXPECT_EQ(S(m).ticks, expected);
    }
    const int before = Count();
    Press(100, 80);
    // 40 pixels is well past the click distance, so the press becomes a slide. The position
    // follows the pointer during the move, before the release: (140 - 40) / 160 = 0.625.
    Move(140, 80);
    EXPECT_EQ(MarkToolState.action, kMarkActSlide);
    EXPECT_DOUBLE_EQ(S(m).position, 0.625);
    EXPECT_EQ(S(m).anchor16.x, 140);
    Release(140, 80);
    // The release of a slide doesn't cycle as well; the count is still the 1 that the four clicks
    // came back to.
    EXPECT_EQ(S(m).ticks, 1);
    EXPECT_EQ(Count(), before);
}

TEST_F(MarkerGesture, APressOnAnAngleMarkCyclesItsRingsAtThePress) {
    GObj* m = Build(116, {FreePoint(220, 120), FreePoint(60, 120), FreePoint(60, 0)});
    ASSERT_TRUE(m->defined);
    const auto* mark = reinterpret_cast<AngleMark*>(m);
    // A point on the bisector of the right angle, at 0.7 of the mark's radius from the vertex.
    // Dividing by the square root of 2 gives the equal x and y offsets, and y is subtracted
    // because the second arm goes up the screen.
    const double r = mark->baseRadius * 0.7 / std::sqrt(2.0);
    const int x = int(std::lround(60 + r)), y = int(std::lround(120 - r));
    const int first = mark->arcs;
    EXPECT_EQ(Hover(x, y), 26);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(Press(x, y), 26);
        // Checked before the release, since the press itself does the cycling, unlike a segment
        // mark. Starting from 1 the formula gives 2, 3, 4, 1, and it holds for any other first
        // value from 1 to 4.
        EXPECT_EQ(mark->arcs, (first - 1 + i) % 4 + 1);
        Release(x, y);
    }
    EXPECT_EQ(mark->arcs, first);
}

TEST_F(MarkerGesture, HoverCursorsByWhatIsUnderThePointer) {
    GObj* a = FreePoint(60, 120);
    Seg(a, FreePoint(220, 120));
    Seg(a, FreePoint(60, 20));
    Seg(FreePoint(100, 20), FreePoint(200, 60));
    // Puts a mark at the middle of the separate segment, so the same segment can show cursor 24
    // beside the mark and 25 on it.
    Press(150, 40);
    Release(150, 40);
    EXPECT_EQ(Hover(60, 120), 26);   // two arms meet at the point
    EXPECT_EQ(Hover(140, 120), 26);  // a segment met by another
    EXPECT_EQ(Hover(125, 30), 24);   // a segment met by none
    EXPECT_EQ(Hover(150, 40), 25);   // the segment mark
    EXPECT_EQ(Hover(200, 150), 22);  // nothing
}

TEST_F(MarkerGesture, TheToolTakesAreasOnlyNearTheirBoundary) {
    GObj* centre = FreePoint(100, 80);
    GObj* circle = Build(kRowCircle, {centre, FreePoint(140, 80)});
    GObj* disk = Build(10, {circle});
    GObj* poly = Build(8, {FreePoint(10, 10), FreePoint(60, 10), FreePoint(60, 60)});
    GObj* seg = Seg(FreePoint(0, 150), FreePoint(50, 150));
    GObj* value = geomtest::ValueObject(2);
    // A sector of the arc over the top of the circle about (200, 100) of radius 40.
    GObj* sector =
        Build(94, {Build(93, {FreePoint(160, 100), FreePoint(200, 60), FreePoint(240, 100)})});
    const struct {
        const char* what;
        GObj* obj;
        Point16 at;
        int accepted;
    } cases[] = {
        {"disk at its rim", disk, {140, 80}, 1},
        {"disk at its centre", disk, {100, 80}, 0},
        {"polygon at an edge", poly, {35, 10}, 1},
        {"polygon inside", poly, {50, 30}, 0},
        {"sector at its arc", sector, {200, 60}, 1},
        {"sector inside", sector, {200, 85}, 0},
        {"circle", circle, {100, 40}, 1},
        {"point", centre, {100, 80}, 1},
        {"segment", seg, {20, 150}, 1},
        {"measurement", value, {0, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkToolAccept(c.obj, c.at), c.accepted) << c.what;
    // The nearest segment ends at (50, 150), 10 pixels away, which is too far for it to be taken.
    Press(60, 150);  // nothing taken: ink
    EXPECT_EQ(MarkToolState.action, kMarkActInk);
    Release(60, 150);
    // A click on a circle's rim marks the circle.
    Press(100, 40);
    Release(100, 40);
    EXPECT_EQ(Last()->objClass, kClassSegmentMark);
    // The disk shares this rim, so the parent is checked: it must be the circle, not the area
    // built on it.
    EXPECT_EQ(GObjListAt(Last()->parents, 0), circle);
}

// ---- vertex previews

class MarkerVertexPreview : public MarkerFixture {
  protected:
    // Segments A-B (direction 0) and A-C (direction 3 pi / 2) meeting at A = (60, 120).
    void SetUp() override {
        // A is an end point of both segments, so at A each gives one arm. C lies above A on the
        // screen, hence direction 3 pi / 2 and not pi / 2.
        a = FreePoint(60, 120);
        b = FreePoint(220, 120);
        c = FreePoint(60, 0);
        ab = Seg(a, b);
        ac = Seg(a, c);
    }
    // The pointer at distance d from A in direction theta.
    static Point16 Out(double d, double theta) {
        return {int16_t(std::lround(60 + d * std::cos(theta))),
                int16_t(std::lround(120 + d * std::sin(theta)))};
    }
    // Starts a preview as a press on A would. The caller holds the result and ends it with
    // MarkPreviewFree or passes it to MarkToolCommit; no test here frees a preview after a commit.
    MarkPreview* Begin() {
        MarkPreview* p = nullptr;
        EXPECT_EQ(MarkToolBeginPreview(1, a, &p, {60, 120}), 1);
        return p;
    }
    GObj *a = nullptr, *b = nullptr, *c = nullptr, *ab = nullptr, *ac = nullptr;
};

TEST_F(MarkerVertexPreview, NothingNearTheVertexThenTheAngleThePointerIsIn) {
    MarkPreview* p = Begin();
    ASSERT_NE(p, nullptr);
    const double r = PointStyleOf(a->pointSize).radius;
    // Four pixels beyond the drawn point still counts as being at the vertex, whichever direction
    // the pointer lies in. The same distance is tried again below after a valid drag, to see the
    // preview become invalid.
    EXPECT_EQ(MarkToolDrag(Out(r + 4, 1.75 * kPi), p), 0);
    EXPECT_FALSE(a->flags & kGObjFlagPressed);
    EXPECT_EQ(MarkToolDrag(Out(50, 1.75 * kPi), p), 1);
    EXPECT_EQ(p->first.obj, ObjRefOf(ac));
    EXPECT_EQ(p->second.obj, ObjRefOf(ab));
    EXPECT_DOUBLE_EQ(p->first.direction, 1.5 * kPi);
    // The arm to B has direction 0 but is stored as 2 pi, because the angle runs up to it from 1.5
    // pi. Keeping second above first makes second - first the sweep, here pi / 2; code that
    // reduces the directions to one turn would break that.
    EXPECT_DOUBLE_EQ(p->second.direction, kTwoPi);
    EXPECT_EQ(p->wideRadius, 0);
    EXPECT_EQ(p->vertex[0], 60);
    // The vertex is shown pressed exactly while the preview is valid.
    EXPECT_TRUE(a->flags & kGObjFlagPressed);
    EXPECT_GT(p->bounds.right, p->bounds.left);
    EXPECT_EQ(MarkToolDrag(Out(r + 4, 0.5 * kPi), p), 0);
    EXPECT_FALSE(a->flags & kGObjFlagPressed);
    // The other side of the arms: the reflex angle from B round to C.
    EXPECT_EQ(MarkToolDrag(Out(50, 0.75 * kPi), p), 1);
    EXPECT_DOUBLE_EQ(p->first.direction, 0);
    EXPECT_DOUBLE_EQ(p->second.direction, 1.5 * kPi);
    // Freed while the preview is still valid, so the free must clear the vertex's pressed flag
    // itself.
    MarkPreviewFree(p);
    EXPECT_FALSE(a->flags & kGObjFlagPressed);
}

TEST_F(MarkerVertexPreview, FarOutTheWidestAngleTheArmsAllow) {
    MarkPreview* p = Begin();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MarkToolDrag(Out(120, 1.75 * kPi), p), 1);
    EXPECT_DOUBLE_EQ(p->second.direction - p->first.direction, 0.5 * kPi);
    // The pointer keeps its direction and only moves out from 120 to 240 pixels. The result
    // changes from the pi / 2 angle it lies in to the 1.5 pi angle on the other side, which
    // doesn't contain the pointer at all.
    EXPECT_EQ(MarkToolDrag(Out(240, 1.75 * kPi), p), 1);
    EXPECT_DOUBLE_EQ(p->first.direction, 0);
    EXPECT_DOUBLE_EQ(p->second.direction, 1.5 * kPi);
    EXPECT_DOUBLE_EQ(p->wideRadius, 1.5 * PointStyleOf(KernelPrefs.creationStyles[2]).markRadius);
    // 3.110176727053902 is 0.99 pi, so the wide arc spans 1.98 pi, just short of a full circle.
    EXPECT_NEAR(p->wideEnd - p->wideStart, 2 * 3.110176727053902, 1e-9);
    MarkPreviewFree(p);
}

TEST_F(MarkerVertexPreview, ArmsAtAVertex) {
    const GeomPoint v = {100, 100};
    struct Case {
        const char* what;
        std::vector<double> directions;  // expected, sorted
    };
    // Lists the arms at v in the order MarkEnumArms returns them, so comparing with a sorted
    // vector also checks the order. The indexes are checked only where a case passes them. Each
    // case opens its own sketch, because objects left from an earlier one would add arms.
    auto arms = [&](std::vector<int> indexes = {}) {
        MarkArm out[16];
        const int n = MarkEnumArms(v, out, 16);
        std::vector<double> dirs;
        for (int i = 0; i < n; ++i) {
            dirs.push_back(out[i].direction);
            if (!indexes.empty()) {
                EXPECT_EQ(out[i].index, indexes[size_t(i)]);
            }
        }
        return dirs;
    };
    {
        ScopedSketch s;
        Build(kRowLine, {FreePoint(50, 100), FreePoint(150, 100)});
        EXPECT_EQ(arms({0, 1}), (std::vector<double>{0, kPi})) << "line";
    }
    {
        ScopedSketch s;
        Build(kRowRay, {FreePoint(100, 100), FreePoint(100, 150)});
        // This ray starts 4.24 pixels before the vertex, far enough to count as passing through,
        // so it gives an arm each way: pi / 4 and 1.25 pi. The ray starting exactly at the vertex
        // gives one.
        Build(kRowRay, {FreePoint(97, 97), FreePoint(103, 103)});
        EXPECT_EQ(arms(), (std::vector<double>{kPi / 4, kPi / 2, 1.25 * kPi}))
            << "rays starting at and 4.2 pixels before the vertex";
    }
    {
        ScopedSketch s;
        Build(kRowRay, {FreePoint(90, 100), FreePoint(200, 100)});
        EXPECT_EQ(arms({0, 1}), (std::vector<double>{0, kPi})) << "ray through the vertex";
    }
    {
        ScopedSketch s;
        // Three pixels back is treated as starting at the vertex, so there is no backward arm.
        // With the 4.24 pixel ray above, this brackets the tolerance between 3 and 4.24 pixels.
        Build(kRowRay, {FreePoint(100, 97), FreePoint(100, 200)});
        EXPECT_EQ(arms({0}), (std::vector<double>{kPi / 2})) << "ray starting 3 pixels back";
    }
    {
        ScopedSketch s;
        Build(kRowSegment, {FreePoint(100, 100), FreePoint(100, 50)});
        Build(kRowSegment, {FreePoint(97, 100), FreePoint(150, 100)});
        // Both ends are within 4 pixels of the vertex, so this segment gives no arm; otherwise pi
        // / 2 would appear in the list.
        Build(kRowSegment, {FreePoint(100, 103), FreePoint(100, 104)});
        EXPECT_EQ(arms(), (std::vector<double>{0, 1.5 * kPi})) << "segment ends";
    }
    {
        ScopedSketch s;
        // It runs exactly through (100, 100), so being hidden is the one reason that it gives no
        // arms.
        GObj* hidden = Build(kRowSegment, {FreePoint(50, 50), FreePoint(150, 150)});
        GObjSetHidden(hidden, 1, 0);
        EXPECT_TRUE(arms().empty()) << "a hidden segment";
    }
    {
        ScopedSketch s;
        Build(8, {FreePoint(100, 100), FreePoint(200, 100), FreePoint(100, 200)});
        EXPECT_EQ(arms({3, 4}), (std::vector<double>{0, kPi / 2})) << "polygon vertex";
    }
}

TEST_F(MarkerVertexPreview, TheArrowFlipsBeyondSixTenthsOfTheAngle) {
    // Arms 1e-9 apart: the only angle the pointer can be in is nearly a full turn.
    GObj* v = FreePoint(150, 30);
    Seg(v, FreePoint(230, 30));
    // 80e-9 up over 80 across is a direction of 1e-9.
    Seg(v, FreePoint(230, 30 + 80e-9));
    const struct {
        GObj* vertex;
        int arrow;
        double theta;
        int flips;
    } cases[] = {
        {a, 1, 1.5 * kPi + 0.7 * kPi / 2, 1},
        {a, 1, 1.5 * kPi + 0.5 * kPi / 2, 0},
        {a, 0, 1.5 * kPi + 0.7 * kPi / 2, 0},
        {v, 1, 1.5 * kPi, 0},
    };
    // With arms at 1.5 pi and 2 pi, 0.7 of the way in is past six tenths and flips the arrow, and
    // 0.5 isn't. Without an arrow there is nothing to flip. At v the pointer is about 0.75 of the
    // way round, past the limit too, but an angle of nearly a full turn keeps its arrow.
    for (const auto& c : cases) {
        MarkDefaultArrow = c.arrow;
        MarkPreview* p = nullptr;
        const GeomPoint at = PointObjPosition(c.vertex);
        ASSERT_EQ(MarkToolBeginPreview(0, c.vertex, &p, {int16_t(at.x), int16_t(at.y)}), 1);
        EXPECT_EQ(MarkToolDrag(OutFrom(at, 60, c.theta), p), 1);
        EXPECT_EQ(p->arrowFlips, c.flips) << c.theta;
        EXPECT_EQ(p->arrow, c.arrow);
        MarkPreviewFree(p);
    }
}

// ---- line previews

class MarkerLinePreview : public MarkerFixture {
  protected:
    // L1 from (20, 80) to (220, 80), L2 from (120, 10) to (120, 150): they meet at X = (120, 80).
    void SetUp() override {
        l1 = Seg(FreePoint(20, 80), FreePoint(220, 80));
        l2 = Seg(FreePoint(120, 10), FreePoint(120, 150));
    }
    // Presses on L1 at the given x. Unlike a vertex preview, the place of the press matters: it
    // decides which side of X the angle lies on.
    MarkPreview* Begin(int x) {
        MarkPreview* p = nullptr;
        EXPECT_EQ(MarkToolBeginPreview(1, l1, &p, {int16_t(x), 80}), 1);
        return p;
    }
    GObj *l1 = nullptr, *l2 = nullptr;
};

TEST_F(MarkerLinePreview, CrossingLinesGiveTheSmallerAngleOnTheSideOfThePress) {
    const struct {
        int pressX, viaY, atY;
        double first, second;
        int flips;
    } cases[] = {
        {60, 50, 40, kPi, 1.5 * kPi, 0},
        {180, 50, 40, 1.5 * kPi, kTwoPi, 0},
        {60, 110, 120, kPi / 2, kPi, 1},
        {180, 110, 120, 0, kPi / 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressX << " " << c.atY);
        MarkPreview* p = Begin(c.pressX);
        ASSERT_NE(p, nullptr);
        // Inside the band around the pressed line nothing shows.
        EXPECT_EQ(MarkToolDrag({int16_t(c.pressX), int16_t(80 + (c.atY > 80 ? 3 : -3))}, p), 0);
        EXPECT_FALSE(p->leftLine);
        // Leaves the band around L1 without reaching L2, so leftLine is set but there is no angle
        // yet. x = 90 is left of X even for the presses at 180, whose angles still come out on the
        // right: the side is taken from the press, not from the pointer's path.
        EXPECT_EQ(MarkToolDrag({90, int16_t(c.viaY)}, p), 0);
        EXPECT_TRUE(p->leftLine);
        EXPECT_EQ(MarkToolDrag({120, int16_t(c.atY)}, p), 1);
        EXPECT_DOUBLE_EQ(p->first.direction, c.first);
        EXPECT_DOUBLE_EQ(p->second.direction, c.second);
        EXPECT_EQ(p->arrowFlips, c.flips);
        // The default arrow is 0 here, set by the guard, so the 1 comes from the line preview
        // itself.
        EXPECT_EQ(p->arrow, 1);
        EXPECT_EQ(p->vertex[0], 120);
        EXPECT_EQ(p->vertex[1], 80);
        EXPECT_TRUE(l1->flags & kGObjFlagPressed);
        MarkPreviewFree(p);
        EXPECT_FALSE(l1->flags & kGObjFlagPressed);
    }
}

TEST_F(MarkerLinePreview, CrossingThePressedLineBeyondTheMeetingPointTakesTheOtherAngle) {
    MarkPreview* p = Begin(60);
    ASSERT_NE(p, nullptr);
    MarkToolDrag({90, 50}, p);
    // Across L1 right of X (at x = 126), then back up onto L2 above it (crossing at x = 140).
    MarkToolDrag({150, 100}, p);
    EXPECT_EQ(p->sideChanges, 1);
    // X is halfway along L1, so 0.5 separates the two sides of it. The crossing at x = 126 is (126
    // - 20) / 200 = 0.53 of the way, just beyond X as seen from the press at 60.
    EXPECT_GT(p->crossingParam, 0.5);
    EXPECT_EQ(MarkToolDrag({120, 40}, p), 1);
    // The pointer is above L1 again, as it would be after no crossing at all, so its final place
    // can't tell the two cases apart. The recorded crossings do, and they select 1.5 pi instead of
    // pi / 2.
    EXPECT_EQ(p->sideChanges, 2);
    EXPECT_DOUBLE_EQ(p->second.direction - p->first.direction, 1.5 * kPi);
    MarkPreviewFree(p);
    // Crossing left of X keeps the smaller angle.
    p = Begin(60);
    MarkToolDrag({90, 50}, p);
    MarkToolDrag({90, 110}, p);
    EXPECT_EQ(p->sideChanges, 1);
    // Crossed at x = 90, which is (90 - 20) / 200 = 0.35. The way back up crosses near x = 103,
    // also left of X, so two crossings by themselves don't switch the angle.
    EXPECT_LT(p->crossingParam, 0.5);
    EXPECT_EQ(MarkToolDrag({120, 40}, p), 1);
    EXPECT_DOUBLE_EQ(p->second.direction - p->first.direction, 0.5 * kPi);
    MarkPreviewFree(p);
}

TEST_F(MarkerLinePreview, AlongTheLineTheFarthestPointBetweenTenAndNinetyPercent) {
    GObj* m = FreePoint(120, 80);
    GObj* n = FreePoint(180, 80);
    FreePoint(195, 80);  // 96 % of the way: too far
    MarkDefaultArrow = 0;
    MarkPreview* p = Begin(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MarkToolDrag({45, 80}, p), 0);  // no point between
    // The share is measured from the press to the pointer, 40 to 200: m is at 50 % and n at 87.5
    // %, so n is the farthest one within range.
    EXPECT_EQ(MarkToolDrag({200, 80}, p), 1);
    EXPECT_EQ(p->straightPoint, ObjRefOf(n));
    EXPECT_EQ(p->vertex[0], 180);
    EXPECT_DOUBLE_EQ(p->second.direction - p->first.direction, kPi);
    EXPECT_EQ(p->arrow, 1);  // line previews always carry an arrow
    EXPECT_EQ(p->arrowFlips, 1);
    MarkPreviewFree(p);
    // Dragged the other way the arrow turns.
    p = Begin(200);
    // Now measured from 200 down to 40, n is at 12.5 % and m at 50 %. Both are in range, and the
    // farthest from the press is m.
    EXPECT_EQ(MarkToolDrag({40, 80}, p), 1);
    EXPECT_EQ(p->straightPoint, ObjRefOf(m));
    EXPECT_EQ(p->arrowFlips, 0);
    MarkPreviewFree(p);
}

// ---- the commit

class MarkerCommit : public MarkerVertexPreview {
  protected:
    // Commits a vertex preview dragged to the point; the batch committed, or null.
    GObj* CommitAt(GObj* vertex, Point16 at) {
        // Runs the steps of a real gesture: begin at the vertex, one drag, commit into a batch,
        // then commit the batch. A refused commit must leave the batch empty and the object count
        // as it was, which is checked here for every test that uses this. A null result is
        // therefore a clean refusal.
        MarkPreview* p = nullptr;
        const GeomPoint v = PointObjPosition(vertex);
        EXPECT_EQ(MarkToolBeginPreview(1, vertex, &p, {int16_t(v.x), int16_t(v.y)}), 1);
        if (!p) return nullptr;
        MarkToolDrag(at, p);
        ArenaList batch = 0;
        const int before = Count();
        if (!MarkToolCommit(p, &batch)) {
            EXPECT_EQ(batch, 0u);
            EXPECT_EQ(Count(), before);
            return nullptr;
        }
        EXPECT_EQ(BatchCommit(&batch), 1);
        GObj* mark = Last();
        EXPECT_EQ(mark->objClass, kClassAngleMark);
        EXPECT_TRUE(mark->defined);
        return mark;
    }
    static std::set<GObj*> Parents(GObj* obj) {
        // A set, because which arm comes first depends on the direction of the angle. The vertex
        // is always looked up separately as parent 1, with the arms at 0 and 2.
        std::set<GObj*> out;
        for (int i = 0; i < ArenaCountOf(obj->parents); ++i)
            out.insert(GObjListAt(obj->parents, i));
        return out;
    }
};

TEST_F(MarkerCommit, TheAngleOfTwoSegmentsOnTheirOwnEndPoints) {
    const int before = Count();
    GObj* m = CommitAt(a, Out(50, 1.75 * kPi));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->constraint, 116);
    // One object more: the arms use B and C, which are already there, so no helper points are
    // made.
    EXPECT_EQ(Count(), before + 1);
    EXPECT_EQ(GObjListAt(m->parents, 1), a);
    EXPECT_EQ(Parents(m), (std::set<GObj*>{a, b, c}));
    // The sign of the sweep depends on the order of the arms, so just its size is compared.
    EXPECT_NEAR(std::fabs(reinterpret_cast<AngleMark*>(m)->sweep), kPi / 2, 1e-12);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Far out: the reflex angle, kind 117.
    m = CommitAt(a, Out(240, 1.75 * kPi));
    ASSERT_NE(m, nullptr);
    // The same three points can carry both angles, so the constraint number is what tells the 1.5
    // pi angle from the pi / 2 one.
    EXPECT_EQ(m->constraint, 117);
    EXPECT_EQ(Count(), before + 2);
}

TEST_F(MarkerCommit, StraightAnglesByTheArrow) {
    // Each case at its own point of A-B; the arms there are A-B's two: a sweep of pi.
    const struct {
        double x;
        int arrow;
        double theta;
        int kind;
    } cases[] = {
        {100, 0, 1.5 * kPi, 119}, {140, 1, 1.5 * kPi + 0.2, 119}, {180, 1, 1.7 * kPi, 118}};
    for (const auto& c : cases) {
        MarkDefaultArrow = c.arrow;
        GObj* mid = FreePoint(c.x, 120);
        GObj* m = CommitAt(mid, OutFrom({c.x, 120}, 50, c.theta));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->constraint, c.kind) << c.theta;
        EXPECT_EQ(GObjListAt(m->parents, 1), mid);
        // The segment's own ends are the arms, although by the second case the free point of the
        // first one lies nearer on the same side.
        EXPECT_EQ(Parents(m), (std::set<GObj*>{a, mid, b}));
    }
}

// The arm along line D-V (forward, to the right of V) takes the best point on it.
TEST_F(MarkerCommit, ArmPointRanking) {
    struct Scene {
        GObj* v;
        GObj* line;
    };
    auto scene = [&]() {
        // D lies behind V, so the arm to the right has no point defining the line on it. Each case
        // adds its own candidates there, and they compete with nothing else.
        GObj* v = FreePoint(60, 120);
        GObj* d = FreePoint(20, 120);
        GObj* line = Build(kRowLine, {d, v});
        Seg(v, FreePoint(60, 20));
        return Scene{v, line};
    };
    auto commit = [&](GObj* v) {
        GObj* m = CommitAt(v, {95, 85});
        EXPECT_NE(m, nullptr);
        return m;
    };
    auto armOf = [](GObj* m, GObj* v) {
        // Finds the arm at the same height as the vertex. The exact comparison works because the
        // other arm goes straight up from V.
        for (int i : {0, 2}) {
            GObj* p = GObjListAt(m->parents, i);
            if (PointObjPosition(p).y == PointObjPosition(v).y) return p;
        }
        return static_cast<GObj*>(nullptr);
    };
    {
        ScopedSketch s;
        Scene sc = scene();
        GObj* far = FreePoint(200, 120);
        GObj* nearer = FreePoint(100, 120);
        EXPECT_EQ(armOf(commit(sc.v), sc.v), nearer) << "nearer the target";
        (void)far;
    }
    {
        ScopedSketch s;
        Scene sc = scene();
        GObj* far = FreePoint(200, 120);
        FreePoint(100, 120);
        // The label outranks distance: the same two points as in the case before, with the
        // opposite winner.
        far->label.shown = 1;
        EXPECT_EQ(armOf(commit(sc.v), sc.v), far) << "label shown";
    }
    {
        ScopedSketch s;
        Scene sc = scene();
        GObj* shown = FreePoint(200, 120);
        GObj* hidden = FreePoint(100, 120);
        GObjSetHidden(hidden, 1, 0);
        EXPECT_EQ(armOf(commit(sc.v), sc.v), shown) << "shown";
    }
    {
        ScopedSketch s;
        Scene sc = scene();
        FreePoint(100, 120);
        // The position is in units of D-V, which is 40 long: 20 + 4.5 * 40 = 200. The point is
        // farther away than the free one at 100 and still wins, since it is constructed on the
        // line.
        ArenaList values = gobjtest::Values({1.0 + 140.0 / 40.0});
        uint16_t st = 0;
        GObj* onLine = GObjCreate(kRowPointOnPath, 0, gobjtest::Parents({sc.line}), nullptr, values,
                                  1, 0, &st);
        ASSERT_NE(onLine, nullptr);
        GObjRecompute(onLine, nullptr, 0);
        ASSERT_TRUE(onLine->defined);
        EXPECT_EQ(armOf(commit(sc.v), sc.v), onLine) << "related by construction";
    }
    {
        ScopedSketch s;
        Scene sc = scene();
        GObj* first = FreePoint(150, 120);
        // The midpoint is at x = 105 and so nearer than 150, but it is built from the other
        // candidate, which is therefore preferred.
        GObj* dependent = Build(kRowMidpoint, {Build(kRowSegment, {sc.v, first})});
        ASSERT_TRUE(dependent->defined);
        EXPECT_EQ(armOf(commit(sc.v), sc.v), first) << "not one depending on the best";
    }
    {
        ScopedSketch s;
        Scene sc = scene();
        const int before = Count();
        GObj* m = commit(sc.v);
        GObj* made = armOf(m, sc.v);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->constraint, kRowPointOnPath);
        // With no candidate on the arm, a point is made on the line itself, so it stays on the
        // line when that moves. It sits 2.5 mark radii from V, and the count rises by two: this
        // point and the mark.
        EXPECT_EQ(GObjListAt(made->parents, 0), sc.line);
        const double radius = PointStyleOf(KernelPrefs.creationStyles[2]).markRadius;
        EXPECT_NEAR(PointObjPosition(made).x, 60 + 2.5 * radius, 1e-9);
        EXPECT_EQ(Count(), before + 2);
    }
}

TEST_F(MarkerCommit, AHiddenPointTakenIsShownAndLabelled) {
    DocSettingsBlock* settings = SketchCurrentSettings();
    ASSERT_NE(settings, nullptr);
    const int32_t saved = settings->labelNewPoints;
    settings->labelNewPoints = 1;
    // B is the sole point on that arm beyond A, so it is taken although hidden. A mark on an
    // invisible point would be puzzling, so the commit shows it, and with labelNewPoints on it is
    // labelled like a new point.
    GObjSetHidden(b, 1, 0);
    GObj* m = CommitAt(a, Out(50, 1.75 * kPi));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Parents(m), (std::set<GObj*>{a, b, c}));
    EXPECT_EQ(b->hidden, 0);
    EXPECT_TRUE(b->label.shown);
    settings->labelNewPoints = saved;
}

TEST_F(MarkerCommit, ImagesTakeTheImagesOfTheirPreImagesPoints) {
    GObj* mirror = Build(kRowLine, {FreePoint(0, 140), FreePoint(240, 140)});
    GObj* abImage = Build(kRowReflection, {ab, mirror});
    GObj* acImage = Build(kRowReflection, {ac, mirror});
    ASSERT_TRUE(abImage->defined && acImage->defined);
    ArenaList batch = 0;
    GObj* out[3] = {};
    // Called directly, without a preview. It fills out with the arm, vertex and arm points and
    // collects the new ones in the batch, which BatchCommit must still take over.
    ASSERT_EQ(MarkAngleOfLines(abImage, acImage, &batch, out), 1);
    EXPECT_EQ(out[1]->constraint, kRowReflection);
    // The pre-images' vertex is their shared end point, reused.
    EXPECT_EQ(GObjListAt(out[1]->parents, 0), a);
    for (GObj* arm : {out[0], out[2]}) {
        EXPECT_EQ(arm->constraint, kRowReflection);
        GObj* pre = GObjListAt(arm->parents, 0);
        EXPECT_TRUE(pre == b || pre == c);
    }
    // The mirror is the line y = 140, so A at 120 is reflected to 2 * 140 - 120 = 160.
    EXPECT_EQ(PointObjPosition(out[1]).y, 160);
    EXPECT_EQ(BatchCommit(&batch), 1);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(MarkerCommit, AnArmTooShortRollsEverythingBack) {
    // The first arm (up to C) takes a hidden point and shows it; the second arm, a segment 9
    // pixels long, has room for no point 10 pixels out.
    GObj* hidden = FreePoint(60, 60);
    GObjSetHidden(hidden, 1, 0);
    GObjSetHidden(c, 1, 0);
    GObjSetHidden(b, 1, 0);
    // A hidden segment gives no arm, so the short segment below is the one arm left to the right
    // of A.
    GObjSetHidden(ab, 1, 0);
    GObj* shortEnd = FreePoint(69, 120);
    Seg(a, shortEnd);
    // Taken after all the hiding above, so it holds exactly the state that the failed commit has
    // to restore, the hidden flags included. The first arm has already shown a point by the time
    // the second fails, so undoing the new objects alone wouldn't be enough.
    const SketchSnapshot before = TakeSketchSnapshot();
    UndoRecord* undo = CurrentSketch->undoTop;
    EXPECT_EQ(CommitAt(a, Out(50, 1.75 * kPi)), nullptr);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    // The failure must not add an undo entry either, or the user would get a step that does
    // nothing.
    EXPECT_EQ(CurrentSketch->undoTop, undo);
    EXPECT_EQ(hidden->hidden, 1);
    EXPECT_EQ(c->hidden, 1);
}

TEST_F(MarkerCommit, ATargetDeletedMidGestureFailsCleanly) {
    MarkPreview* p = Begin();
    ASSERT_EQ(MarkToolDrag(Out(50, 1.75 * kPi), p), 1);
    SelClearSelection();
    SelAddObject(c);  // takes A-C with it
    ASSERT_EQ(CmdDeleteSelected(), 0);
    const int before = Count();
    // The preview stores its arms as object references, not pointers, so a drag after the deletion
    // can find that A-C is gone and report no angle.
    EXPECT_EQ(MarkToolDrag(Out(52, 1.75 * kPi), p), 0);
    ArenaList batch = 0;
    EXPECT_EQ(MarkToolCommit(p, &batch), 0);
    EXPECT_EQ(Count(), before);
    EXPECT_EQ(SketchCheckInvariants(), "");
    // Deleted after the last drag: the commit still sees it gone.
    p = nullptr;
    GObj* d = FreePoint(220, 20);
    // A-C is gone, so this is the new upper arm, at about 1.82 pi. The drag to 1.85 pi falls
    // between it and A-B, which makes it one of the two arms of the preview.
    GObj* ad = Seg(a, d);
    ASSERT_EQ(MarkToolBeginPreview(1, a, &p, {60, 120}), 1);
    ASSERT_EQ(MarkToolDrag(Out(50, 1.85 * kPi), p), 1);
    SelClearSelection();
    SelAddObject(ad);
    ASSERT_EQ(CmdDeleteSelected(), 0);
    const int after = Count();
    // No drag follows the deletion, so the preview still describes an angle that was valid; the
    // commit has to look the arms up again itself.
    EXPECT_EQ(MarkToolCommit(p, &batch), 0);
    EXPECT_EQ(Count(), after);
}

// ---- scripted gestures through the tracking

TEST(MarkerScript, ClicksAndDragsThroughTheTracking) {
    MarkDefaultsGuard defaults;
    TrackHarness h;
    GObj* a = FreePoint(40, 80);
    Build(kRowSegment, {a, FreePoint(200, 80)});
    h.NameNewObjects();
    // The two points and the segment are #1 to #3, so the new mark is #4. Run returns an empty
    // string when every step and expectation holds, so comparing with "" prints the failing step.
    ASSERT_EQ(h.Run("tool 17; click 100 80; expect objects 4; expect selection #4"), "");
    GObj* mark = h.Obj(4);
    ASSERT_EQ(mark->objClass, kClassSegmentMark);
    EXPECT_DOUBLE_EQ(S(mark).position, 0.375);
    ASSERT_EQ(h.Run("click 100 80; click 100 80; expect objects 4"), "");
    EXPECT_EQ(S(mark).ticks, 3);
    // Plain clicks also move the default along, from 1 to 3, which is why the guard is needed
    // here.
    EXPECT_EQ(SegMarkDefaults.ticks, 3);
}

TEST(MarkerScript, AMarkDraggedAlongACircleFollowsThePointer) {
    MarkDefaultsGuard defaults;
    TrackHarness h;
    GObj* circle = Build(kRowCircle, {FreePoint(120, 80), FreePoint(170, 80)});
    h.NameNewObjects();
    ASSERT_EQ(h.Run("tool 17; click 120 130; expect objects 4"), "");
    GObj* mark = h.Obj(4);
    ASSERT_EQ(GObjListAt(mark->parents, 0), circle);
    EXPECT_EQ(S(mark).anchor16.x, 120);
    EXPECT_EQ(S(mark).anchor16.y, 130);
    // The drag runs straight from the bottom of the circle to its left side, so the pointer is
    // inside the circle on the way. The mark must still end on the rim under it, and the count of
    // 4 shows that it slid and no new mark was made.
    ASSERT_EQ(h.Run("drag 120 130 70 80 steps 4; expect objects 4"), "");
    EXPECT_EQ(S(mark).anchor16.x, 70);
    EXPECT_EQ(S(mark).anchor16.y, 80);
}

TEST(MarkerScript, AnAngleMarkFromAVertexAndAStraightAngleAlongALine) {
    MarkDefaultsGuard defaults;
    TrackHarness h;
    GObj* a = FreePoint(60, 120);
    Build(kRowSegment, {a, FreePoint(220, 120)});
    Build(kRowSegment, {a, FreePoint(60, 20)});
    h.NameNewObjects();
    // The press is on the shared point of the two segments, so this is a vertex preview. The five
    // objects so far supply both arm points, and the mark is the sixth.
    ASSERT_EQ(h.Run("tool 17; drag 60 120 95 85 steps 5; expect objects 6"), "");
    EXPECT_EQ(h.Obj(6)->constraint, 116);
    EXPECT_EQ(GObjListAt(h.Obj(6)->parents, 1), a);
    // Along a line with a point on it: a straight angle at that point.
    GObj* m = FreePoint(140, 120);
    h.NameNewObjects();
    // The press is on A-B away from its points, so this is a line preview. The new point, #7, is
    // at (140 - 80) / (200 - 80) = 50 % of the drag, well within the 10 to 90 % range, and the
    // mark becomes #8 without any helper points.
    ASSERT_EQ(h.Run("drag 80 120 200 120 steps 6; expect objects 8"), "");
    const int kind = h.Obj(8)->constraint;
    EXPECT_TRUE(kind == 118 || kind == 119) << kind;
    EXPECT_EQ(GObjListAt(h.Obj(8)->parents, 1), m);
}

}  // namespace
