// Label placement: anchors, automatic placement, the clamp, dragging, the rectangle and painting.
#include "text/labelplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/anglemark.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "text/label.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

Point16 Anchor(GObj* obj) {
    // Position = anchor + offset - bounds corner.
    return {int16_t(obj->bounds.left + obj->label.positionX - obj->label.offsetX),
            int16_t(obj->bounds.top + obj->label.positionY - obj->label.offsetY)};
}

// The offset the scoring rule gives for a winning middle direction m.
Point16 OffsetFor(GObj* obj, double m) {
    const double a = obj->label.width / 2.0, b = obj->label.height / 2.0;
    return {int16_t(std::floor(std::cos(m) * (a + 8) - a + 0.5)),
            int16_t(std::floor(std::sin(m) * (b + 5) - b + 0.5))};
}

// Shows the label of a computed object and returns it.
GObj* Shown(GObj* obj) {
    EXPECT_NE(obj, nullptr);
    if (obj) LabelShow(obj, 1, nullptr, 0);
    return obj;
}

class LabelPlaceFixture : public ::testing::Test {
  protected:
    ScopedSketch sketch;
    FakeTextPort text;
};
class LabelPlacement : public LabelPlaceFixture {};
class LabelDrag : public LabelPlaceFixture {};
class AxisLabelPlacement : public LabelPlaceFixture {};

class LabelPainting : public DrawFixture {
  protected:
    ScopedSketch sketch;
    FakeTextPort text;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST_F(LabelPlacement, LonePointSitsRightOfAndBelowItsPoint) {
    GObj* p = Shown(ScenePoint(100.4, 99.6));
    EXPECT_EQ(p->label.offsetX, 8);
    EXPECT_EQ(p->label.offsetY, 5);
    EXPECT_EQ(p->label.anchorParameter, 0);
    EXPECT_EQ(Anchor(p).x, 100);
    EXPECT_EQ(Anchor(p).y, 100);
    // The size is the laid-out tree's: width plus italic overhang, extent above and below.
    ASSERT_NE(p->label.tree, nullptr);
    EXPECT_GT(p->label.width, 0);
    EXPECT_EQ(p->label.width, p->label.tree->width + p->label.tree->overhang);
    EXPECT_EQ(p->label.height, p->label.tree->top + p->label.tree->descent);
    EXPECT_EQ(p->label.height, text.SizeFor(&p->label.style));
}

// A new point's label is drawn in the sketch's label style, the style its object carries: applying
// the object's own style again (as the property sheet's OK does) changes neither.
TEST_F(LabelPlacement, ANewPointsLabelIsDrawnInItsObjectsStyle) {
    StyleSlot saved{};
    StyleSlotLoad(&saved, 0);
    StyleSlot big = saved;
    big.size = 24;
    StyleSlotStore(0, &big);
    GObj* p = Shown(ScenePoint(100, 100));
    StyleSlotStore(0, &saved);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->textStyle.size, 24);
    EXPECT_EQ(p->label.style.size, 24);
    Rect16 before{};
    ASSERT_TRUE(LabelGetRect(p, &before));
    EXPECT_EQ(p->label.height, text.SizeFor(&p->textStyle));
    const StyleSlot own = p->textStyle;
    ObjClassApplyStyle(0, p, &own);
    Rect16 after{};
    ASSERT_TRUE(LabelGetRect(p, &after));
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

TEST_F(LabelPlacement, GapsBetweenLinesChooseTheOffset) {
    struct Case {
        const char* name;
        std::vector<GeomPoint> others;  // lines from the point through each
        double middle;                  // the winning gap's middle direction
    };
    const Case cases[] = {
        {"one horizontal line: the gap below wins over the gap above", {{200, 100}}, kPi / 2},
        {"two perpendicular lines: the lower right", {{200, 100}, {100, 200}}, kPi / 4},
        {"nearly perpendicular lines: the wider lower left gap beats the lower right",
         {{200, 100}, {101, 200}},
         (std::atan2(100.0, 1.0) + kPi) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GObj* a = ScenePoint(100, 100);
        for (GeomPoint q : c.others)
            ASSERT_NE(SceneMake(kRowLine, {a, ScenePoint(q.x, q.y)}), nullptr);
        Shown(a);
        const Point16 expected = OffsetFor(a, c.middle);
        EXPECT_EQ(a->label.offsetX, expected.x);
        EXPECT_EQ(a->label.offsetY, expected.y);
        // Nothing of the label box reaches past the clamp.
        EXPECT_LE(a->label.offsetX, 8);
        EXPECT_GE(a->label.offsetX, -(a->label.width + 8));
    }
}

TEST_F(LabelPlacement, CircleAndPolygonCrossingsAreCollected) {
    GObj* a = ScenePoint(100, 100);
    GObj* circle = SceneMake(kRowCircle, {ScenePoint(100, 150), a});
    GObj* tri = SceneMake(8, {a, ScenePoint(200, 100), ScenePoint(100, 200)});
    ASSERT_NE(circle, nullptr);
    ASSERT_NE(tri, nullptr);
    LabelDirections d{};
    d.capacity = 16;
    std::vector<double> angles(d.capacity);
    d.angles = angles.data();
    CircleRecordSet(&d.circle.obj, {100, 100}, kLabelDirectionRadius);
    LabelCollectFromList(a->children, &d);
    // The circle twice (just below the horizontal: its centre lies below), the triangle's two
    // edges leaving the vertex: right (0) and down (pi / 2). The roots just past the edges' ends,
    // snapped onto the vertex itself, give no direction.
    ASSERT_EQ(d.count, 4u);
    std::sort(angles.begin(), angles.begin() + 4);
    EXPECT_NEAR(angles[0], 0, 1e-9);
    EXPECT_NEAR(angles[1], 0.02, 0.001);
    EXPECT_NEAR(angles[2], kPi / 2, 1e-9);
    EXPECT_NEAR(angles[3], kPi - 0.02, 0.001);
    // The widest gap is the upper half; its middle is straight up.
    Shown(a);
    const Point16 up = OffsetFor(a, -kPi / 2);
    EXPECT_NEAR(a->label.offsetX, up.x, 1);
    EXPECT_EQ(a->label.offsetY, -(a->label.height + 5));
}

TEST_F(LabelPlacement, APolygonStopsAtTheEdgeOfItsThirdCrossing) {
    // Edges 0 and 2 pass 1 pixel above and below the centre (two crossings each); edge 4 would
    // add two more.
    const GeomPoint v[] = {{90, 99}, {110, 99}, {110, 101}, {90, 101}, {90, 100.5}, {110, 100.5}};
    std::vector<GObj*> pts;
    for (GeomPoint p : v) pts.push_back(ScenePoint(p.x, p.y));
    GObj* poly = SceneMake(8, {pts[0], pts[1], pts[2], pts[3], pts[4], pts[5]});
    ASSERT_NE(poly, nullptr);
    ASSERT_EQ(reinterpret_cast<PolygonObject*>(poly)->count, 6);
    LabelDirections d{};
    d.capacity = 16;
    std::vector<double> angles(d.capacity);
    d.angles = angles.data();
    CircleRecordSet(&d.circle.obj, {100, 100}, kLabelDirectionRadius);
    LabelCollectDirections(&d, poly);
    EXPECT_EQ(d.count, 4u);
}

TEST_F(LabelPlacement, ANonFiniteVertexLeavesTheFiniteEdgesDirections) {
    // A triangle at the point one of whose far vertices went non-finite: only finite directions
    // are collected, the edge to the finite vertex among them, and the offset stays in range.
    GObj* a = ScenePoint(100, 100);
    GObj* tri = SceneMake(8, {a, ScenePoint(200, 100), ScenePoint(100, 200)});
    ASSERT_NE(tri, nullptr);
    auto* poly = reinterpret_cast<PolygonObject*>(tri);
    for (const GeomPoint bad : {GeomPoint{NAN, NAN}, GeomPoint{INFINITY, 100}}) {
        poly->vertices[1] = bad;
        LabelDirections d{};
        d.capacity = 16;
        std::vector<double> angles(d.capacity, 0.0);
        d.angles = angles.data();
        CircleRecordSet(&d.circle.obj, {100, 100}, kLabelDirectionRadius);
        LabelCollectDirections(&d, tri);
        for (size_t i = 0; i < d.count; ++i) EXPECT_TRUE(std::isfinite(angles[i])) << i;
        // The edge to the finite vertex still counts: straight down.
        ASSERT_GE(d.count, 1u);
        EXPECT_NE(std::find_if(angles.begin(), angles.begin() + long(d.count),
                               [](double x) { return std::fabs(x - kPi / 2) < 1e-9; }),
                  angles.begin() + long(d.count));
        const Point16 o = LabelChooseOffset(&d, 10, 6);
        EXPECT_GE(o.x, -(10 + 8));
        EXPECT_LE(o.x, 8);
    }
}

TEST_F(LabelPlacement, ChooseOffsetScoresGapsAndSkipsNothingFinite) {
    // No direction: (8, 5). Directions are sorted in place and the spare slot takes the wrap.
    std::vector<double> angles = {kPi, 0, 0};
    LabelDirections d{};
    d.angles = angles.data();
    d.capacity = angles.size();
    Point16 o = LabelChooseOffset(&d, 10, 6);
    EXPECT_EQ(o.x, 8);
    EXPECT_EQ(o.y, 5);
    d.count = 2;
    o = LabelChooseOffset(&d, 10, 6);
    EXPECT_EQ(angles[0], 0);
    EXPECT_EQ(angles[2], 6.2831853071796);  // the first plus 2 pi
    EXPECT_EQ(o.x, -10);                    // cos(pi / 2) (10 + 8) - 10, below the point
    EXPECT_EQ(o.y, 5);
}

TEST_F(LabelPlacement, CurvesAnchorAtAFractionOfTheirVisibleRange) {
    struct Case {
        const char* name;
        GObj* curve;
        double fraction;
    };
    GObj* centre = ScenePoint(300, 300);
    const Case cases[] = {
        {"segment", SceneMake(kRowSegment, {ScenePoint(0, 100), ScenePoint(200, 100)}), 0.25},
        {"circle", SceneMake(kRowCircle, {centre, ScenePoint(350, 300)}), 0.875},
        {"ray", SceneMake(kRowRay, {ScenePoint(0, 400), ScenePoint(100, 400)}), 0.25},
        // An axis: a twentieth into its part in the window.
        {"axis", SceneMake(kRowAxisUnitPoint, {ScenePoint(50, 500), ScenePoint(90, 500)}), 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.curve, nullptr);
        const bool axis = c.fraction == 0.05;
        if (axis) {
            ASSERT_EQ(c.curve->objClass, kClassAxis);
        }
        const CurveClassRow* row = CurveRowOf(c.curve);
        ASSERT_NE(row, nullptr);
        double range[2];
        row->paramRange(c.curve, axis ? &CurrentSketch->window : nullptr, range);
        Shown(c.curve);
        const double t = range[0] + c.fraction * (range[1] - range[0]);
        EXPECT_DOUBLE_EQ(c.curve->label.anchorParameter, t);
        GeomPoint p;
        int defined = 0;
        row->pointAt(c.curve, t, &p, &defined);
        ASSERT_TRUE(defined);
        EXPECT_EQ(Anchor(c.curve).x, int(std::floor(p.x + 0.5)));
        EXPECT_EQ(Anchor(c.curve).y, int(std::floor(p.y + 0.5)));
    }
    // A stored parameter is kept: the label travels with the curve.
    GObj* seg = cases[0].curve;
    seg->label.anchorParameter = 0.5;
    LabelComputeAnchor(seg);
    EXPECT_EQ(Anchor(seg).x, 100);
}

// An axis is named a twentieth into the part of it in the window, counted from the start of its
// parameter: for the x axis, from the window's left edge wherever its origin lies.
TEST_F(AxisLabelPlacement, AnAxisIsNamedATwentiethFromTheStartOfItsPartInView) {
    struct Case {
        const char* name;
        Rect16 window;
        GeomPoint origin, unit;
    };
    const Case cases[] = {
        {"origin in view", {20, 10, 620, 410}, {300, 300}, {340, 300}},
        {"origin left of the view", {200, 0, 700, 400}, {50, 100}, {90, 100}},
        {"origin right of the view", {-400, 0, 100, 400}, {250, 200}, {260, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentSketch->window = c.window;
        GObj* axis = SceneMake(kRowAxisUnitPoint, {ScenePoint(c.origin.x, c.origin.y),
                                                   ScenePoint(c.unit.x, c.unit.y)});
        ASSERT_NE(axis, nullptr);
        ASSERT_EQ(axis->objClass, kClassAxis);
        ASSERT_TRUE(axis->defined);
        Shown(axis);
        const double width = c.window.right - c.window.left;
        EXPECT_NEAR(Anchor(axis).x, c.window.left + 0.05 * width, 1.0);
        EXPECT_EQ(Anchor(axis).y, int(c.origin.y));
    }
}

TEST_F(LabelPlacement, OtherObjectsAnchorAtTheirBoundsCentre) {
    GObj* obj = gobjtest::FreeOfClass(kClassInterior, kGenusInterior);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(CurveRowOf(obj), nullptr);
    obj->defined = 1;
    obj->bounds = {10, 20, 50, 80};
    obj->label.offsetX = 3;
    obj->label.offsetY = -4;
    obj->label.anchorParameter = 0;  // placed before
    obj->label.shown = 1;
    LabelComputeAnchor(obj);
    EXPECT_EQ(Anchor(obj).x, 30);
    EXPECT_EQ(Anchor(obj).y, 50);
    EXPECT_EQ(obj->label.positionX, 30 + 3 - 10);
    EXPECT_EQ(obj->label.positionY, 50 - 4 - 20);
}

TEST_F(LabelPlacement, HiddenUndefinedOrUnshownLabelsAreLeftAlone) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        GObj* p = Shown(ScenePoint(100, 100));
        p->label.positionX = 77;
        p->label.anchorParameter = kLabelNotPlaced;
        if (kind == 0) p->hidden = 1;
        if (kind == 1) p->defined = 0;
        if (kind == 2) p->label.shown = 0;
        LabelComputeAnchor(p);
        EXPECT_EQ(p->label.positionX, 77);
        EXPECT_EQ(p->label.anchorParameter, kLabelNotPlaced);
        p->hidden = 0;
        p->defined = 1;
    }
}

TEST_F(LabelPlacement, AnchorsFarAwayAreClamped) {
    GObj* seg = Shown(SceneMake(kRowSegment, {ScenePoint(0, 100), ScenePoint(200000, 100)}));
    ASSERT_NE(seg, nullptr);
    EXPECT_DOUBLE_EQ(seg->label.anchorParameter, 0.25);  // 50,000 pixels along
    EXPECT_EQ(Anchor(seg).x, 30000);
    Rect16 r;
    ASSERT_TRUE(LabelGetRect(seg, &r));
    EXPECT_LE(r.right, 30000);
}

TEST_F(LabelPlacement, AFailedDirectionsAllocationLeavesTheOffset) {
    GObj* a = ScenePoint(100, 100);
    ASSERT_NE(SceneMake(kRowLine, {a, ScenePoint(200, 100)}), nullptr);
    Shown(a);
    LabelShow(a, 0, nullptr, 0);
    a->label.offsetX = 3;
    a->label.offsetY = 4;
    a->label.anchorParameter = kLabelNotPlaced;
    a->label.shown = 1;
    LabelRelayout(a);  // the tree and size are made before the allocator fails
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    LabelComputeAnchor(a);
    EXPECT_GT(fake.failures(), 0);
    EXPECT_EQ(a->label.offsetX, 3);
    EXPECT_EQ(a->label.offsetY, 4);
    EXPECT_EQ(fake.liveBlocks(), 0u);
    fake.SucceedAlways();
    // With memory the placement runs (the gap below the line).
    a->label.anchorParameter = kLabelNotPlaced;
    LabelComputeAnchor(a);
    EXPECT_EQ(a->label.offsetY, 5);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(LabelPlacement, AngleMarkLabelsStartCentredNearTheOuterEnd) {
    GObj* v = ScenePoint(100, 100);
    GObj* mark = SceneMake(116, {ScenePoint(200, 100), v, ScenePoint(100, 200)});
    ASSERT_NE(mark, nullptr);
    ASSERT_EQ(mark->objClass, kClassAngleMark);
    mark->label.anchorParameter = kLabelNotPlaced;
    Shown(mark);
    EXPECT_DOUBLE_EQ(mark->label.anchorParameter, 0.9);
    GeomPoint inner, outer;
    LabelAngleMarkEnds(mark, &inner, &outer);
    // The ends lie on the bisector (pi / 4), inside and outside the rings.
    const AngleMark* m = reinterpret_cast<AngleMark*>(mark);
    EXPECT_NEAR(inner.x, 100 - 1.25 * m->baseRadius * std::cos(kPi / 4), 1e-9);
    EXPECT_NEAR(outer.y, 100 + 1.75 * m->baseRadius * std::sin(kPi / 4), 1e-9);
    const double ax = inner.x + 0.9 * (outer.x - inner.x);
    const double ay = inner.y + 0.9 * (outer.y - inner.y);
    // The box centre lies on the anchor: offset (0, 0) names the centre.
    Rect16 r;
    ASSERT_TRUE(LabelGetRect(mark, &r));
    EXPECT_EQ(mark->label.offsetX, 0);
    EXPECT_EQ(mark->label.offsetY, 0);
    EXPECT_EQ(r.left + mark->label.width / 2, int(std::floor(ax + 0.5)));
    EXPECT_EQ(r.top + mark->label.height / 2, int(std::floor(ay + 0.5)));
    // Its clamp is about the centre: at most 8 + half the width off.
    mark->label.offsetX = 500;
    LabelClampOffset(mark);
    EXPECT_EQ(mark->label.offsetX, 8 + mark->label.width / 2);
}

// --- Dragging ----------------------------------------------------------------------------------

TEST_F(LabelDrag, DraggedLabelsStayNearTheirAnchor) {
    SketchIsFront = 1;
    GObj* p = Shown(ScenePoint(100, 100));
    ToolServicesGuard tools(RecordingToolServices());
    DocServicesGuard docs(RecordingDocServices());
    ServiceLog().Clear();
    const UndoRecord* undoBefore = sketch->undoTop;
    Rect16 r;
    ASSERT_TRUE(LabelGetRect(p, &r));
    ASSERT_TRUE(LabelDragBegin(p, {int16_t(r.left + 2), int16_t(r.top + 2)}));
    EXPECT_EQ(LabelDragObject(), p);
    EXPECT_TRUE(p->flags & kGObjFlagLabelDragged);
    LabelDragMove({int16_t(r.left + 102), int16_t(r.top + 102)});
    LabelDragEnd({int16_t(r.left + 102), int16_t(r.top + 102)}, 1);
    EXPECT_EQ(LabelDragObject(), nullptr);
    EXPECT_FALSE(p->flags & kGObjFlagLabelDragged);
    EXPECT_EQ(p->label.offsetX, 8);
    EXPECT_EQ(p->label.offsetY, 5);
    // Dragged up and left by 100: at most the label's size plus the gap away.
    LabelDragBegin(p, {100, 100});
    LabelDragEnd({0, 0}, 1);
    EXPECT_EQ(p->label.offsetX, -(p->label.width + 8));
    EXPECT_EQ(p->label.offsetY, -(p->label.height + 5));
    // The position moved each time: modified, menu group 4 dirty, no undo record.
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 1u);
    ASSERT_EQ(ServiceLog().Calls("MenuMarkGroupDirty").size(), 1u);
    EXPECT_EQ(ServiceLog().Calls("MenuMarkGroupDirty")[0].args[0], FakeArg{int64_t(4)});
    EXPECT_EQ(sketch->undoTop, undoBefore);
    // Off the front sketch only the document hears of it.
    SketchIsFront = 0;
    LabelMoveTo(p, {105, 103});
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 2u);
    EXPECT_EQ(ServiceLog().Calls("MenuMarkGroupDirty").size(), 1u);
    // A move to where it already is reports nothing.
    LabelMoveTo(p, {105, 103});
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 2u);
}

TEST_F(LabelDrag, DraggingAlongASegmentMovesTheAnchorToTheNearestPoint) {
    GObj* seg = Shown(SceneMake(kRowSegment, {ScenePoint(0, 100), ScenePoint(200, 100)}));
    ASSERT_NE(seg, nullptr);
    Rect16 r;
    ASSERT_TRUE(LabelGetRect(seg, &r));
    ASSERT_TRUE(LabelDragBegin(seg, {r.left, r.top}));
    LabelDragMove({150, 90});
    EXPECT_DOUBLE_EQ(seg->label.anchorParameter, 0.75);
    EXPECT_EQ(Anchor(seg).x, 150);
    EXPECT_EQ(Anchor(seg).y, 100);
    EXPECT_EQ(seg->label.offsetX, 0);
    EXPECT_EQ(seg->label.offsetY, -10);
    // Past the end the anchor stops at the end.
    LabelDragEnd({260, 120}, 1);
    EXPECT_DOUBLE_EQ(seg->label.anchorParameter, 1.0);
    EXPECT_EQ(Anchor(seg).x, 200);
}

TEST_F(LabelDrag, ADragWhoseObjectIsDestroyedEndsQuietly) {
    GObj* p = Shown(ScenePoint(100, 100));
    ASSERT_TRUE(LabelDragBegin(p, {110, 110}));
    GObjDestroy(p, 1, 1);
    EXPECT_EQ(LabelDragObject(), nullptr);
    LabelDragMove({120, 120});
    LabelDragEnd({120, 120}, 1);
    EXPECT_EQ(LabelDragObject(), nullptr);
}

// --- Rectangle and painting --------------------------------------------------------------------

TEST_F(LabelPainting, RectangleHitTestAndInvalidation) {
    GObj* p = Shown(ScenePoint(100, 100));
    LabelTreeFree(p);
    ASSERT_EQ(p->label.width, -1);
    Rect16 r;
    ASSERT_TRUE(LabelGetRect(p, &r));  // a stale label is laid out first
    EXPECT_GT(p->label.width, 0);
    EXPECT_EQ(r.left, 108);
    EXPECT_EQ(r.top, 105);
    EXPECT_EQ(r.right, 108 + p->label.width);
    EXPECT_EQ(r.bottom, 105 + p->label.height);
    const int16_t cx = int16_t((r.left + r.right) / 2), cy = int16_t((r.top + r.bottom) / 2);
    struct Probe {
        Point16 at;
        bool hit;
    };
    const Probe probes[] = {
        {{r.left, cy}, true},   {{int16_t(r.left - 1), cy}, false},
        {{r.right, cy}, true},  {{int16_t(r.right + 1), cy}, false},
        {{cx, r.top}, true},    {{cx, int16_t(r.top - 1)}, false},
        {{cx, r.bottom}, true}, {{cx, int16_t(r.bottom + 1)}, false},
    };
    for (const Probe& pr : probes)
        EXPECT_EQ(LabelHitTest(p, pr.at) != 0, pr.hit) << pr.at.x << "," << pr.at.y;

    sketch->updateRect = {0, 0, 0, 0};
    LabelInvalidate(p);
    EXPECT_LE(sketch->updateRect.left, r.left);
    EXPECT_GE(sketch->updateRect.right, r.right);
    EXPECT_LE(sketch->updateRect.top, r.top);
    EXPECT_GE(sketch->updateRect.bottom, r.bottom);
    // A hidden label has no rectangle and invalidates nothing.
    LabelShow(p, 0, nullptr, 0);
    EXPECT_FALSE(LabelGetRect(p, &r));
    EXPECT_FALSE(LabelHitTest(p, {cx, cy}));
}

TEST_F(LabelPainting, PaintsAtThePositionOrAtThePrintScale) {
    CanvasPort canvas(64, 64);
    GObj* p = Shown(ScenePoint(100, 100));
    text.draws.clear();
    LabelPaint(p, &canvas.port);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].x, 108);
    EXPECT_EQ(text.draws[0].baseline, 105 + p->label.tree->top);
    const COLORREF full = text.draws[0].colour;

    // Printing at factor 2 with an origin: (origin + position) x 2, laid out at the print size.
    const PrintScaleRecord saved = PrintScale;
    PrintScale.factor = 2.0;
    PrintScale.origin = {3, -4};
    text.draws.clear();
    LabelPaint(p, &canvas.port);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].x, (108 + 3) * 2);
    EXPECT_EQ(text.draws[0].baseline, (105 - 4) * 2 + p->label.tree->top);
    // A fractional product is rounded: (108 + 3) x 1.5 = 166.5 and (105 - 4) x 1.5 = 151.5.
    PrintScale.factor = 1.5;
    text.draws.clear();
    LabelPaint(p, &canvas.port);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].x, 167);
    EXPECT_EQ(text.draws[0].baseline, 152 + p->label.tree->top);
    PrintScale.factor = 2.0;
    // Far away, the position is clamped.
    PointObjSetValue(p, 20000, 20000, 1, nullptr, 0);
    LabelComputeAnchor(p);
    text.draws.clear();
    LabelPaint(p, &canvas.port);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].x, 30000);
    PrintScale = saved;
    // Back on screen the size is the screen size again.
    const int16_t width = p->label.width;
    LabelPaint(p, &canvas.port);
    LabelRelayout(p);
    EXPECT_EQ(p->label.width, width);

    // The opacity is the object's drawing opacity: a preview draws faded.
    ASSERT_LT(RenderObjectOpacity(p->genus, kRenderFlagPreview), 1.0f);
    p->flags |= kRenderFlagPreview;
    text.draws.clear();
    LabelPaint(p, &canvas.port);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_NE(text.draws[0].colour, full);
    const COLORREF faded = text.draws[0].colour;
    text.draws.clear();
    LabelDraw(p, &canvas.port, 0, 0, 0, RenderObjectOpacity(p->genus, kRenderFlagPreview));
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].colour, faded);
}
