/*
 * Checks angle marks of kinds 116 to 119, from the computed sweep and bounds through hits and
 * anchors to the stored record, label and text routines. The helpers build a mark from three free
 * points, and the tests read its fields straight from the object. Expected radii come from the
 * style tables, so no pixel size is fixed here. Besides radians, directions are given as a measure
 * that counts 2 per quarter turn and 8 for a full one. The default arc count and the fake label
 * text are globals, so they carry over from one call to the next.
 */
#include "geometry/anglemark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "docfile/pickle.h"
#include "draw/render.h"
#include "kernel/doc.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "text/textargs.h"

using namespace geomtest;

namespace {

// Kept apart from kNumHalfPi because startDir and endDir are compared exactly, and a direction
// from atan2 may differ from that constant in its last digits.
const double kHalfPiExact = std::atan2(10.0, 0.0);  // the direction of (0, 10)

AngleMark& M(GObj* obj) {
    return *reinterpret_cast<AngleMark*>(obj);
}

// The parents go in as P, V, Q, with the vertex in the middle. The new points are not handed back,
// so a test that has to move them builds the mark itself.
GObj* Mark(int kind, GeomPoint p, GeomPoint v, GeomPoint q) {
    return Build(kind, {FreePoint(p.x, p.y), FreePoint(v.x, v.y), FreePoint(q.x, q.y)});
}

double Base(GObj* obj) {
    return PointStyleOf(obj->pointSize).markRadius;
}
// With n arcs, n at least 1, the outermost radius is Base + (n - 1) * Spacing.
double Spacing(GObj* obj) {
    return LineStyleOf(obj->lineWidth).markWidth + PointStyleOf(obj->pointSize).extra;
}

TEST(AngleMark, ComputeOfTheRightAngleForEachKind) {
    ScopedSketch sketch;
    // The sweep is signed from P to Q, while the measures rise from start to end. For this right
    // angle kind 116 turns +pi/2, measures 0 to 2. Kind 117 goes the other way round, pi/2 - 2 pi
    // = -3/2 pi, so Q's direction becomes the start and P's the end, and the end measure is 8
    // instead of 0 to keep the range rising.
    struct Case {
        int kind;
        double sweep, startDir, endDir, startMeasure, endMeasure;
        int right;
    } cases[] = {
        {116, kNumHalfPi, 0, kHalfPiExact, 0, 2, 1},
        {117, kNumHalfPi - kNumTwoPi, kHalfPiExact, 0, 2, 8, 0},
        {118, kNumHalfPi - kNumTwoPi, kHalfPiExact, 0, 2, 8, 0},
        {119, kNumHalfPi, 0, kHalfPiExact, 0, 2, 1},
    };
    for (const Case& c : cases) {
        GObj* m = Mark(c.kind, {10, 0}, {0, 0}, {0, 10});
        ASSERT_TRUE(m->defined) << c.kind;
        EXPECT_EQ(M(m).sweep, c.sweep) << c.kind;
        EXPECT_EQ(M(m).startDir, c.startDir) << c.kind;
        EXPECT_EQ(M(m).endDir, c.endDir) << c.kind;
        EXPECT_EQ(M(m).startMeasure, c.startMeasure) << c.kind;
        EXPECT_EQ(M(m).endMeasure, c.endMeasure) << c.kind;
        EXPECT_EQ(M(m).rightAngle, c.right) << c.kind;
        EXPECT_EQ(M(m).vertex[0], 0);
        EXPECT_EQ(M(m).baseRadius, Base(m));
        EXPECT_EQ(M(m).spacing, Spacing(m));
    }
}

TEST(AngleMark, CollinearArms) {
    ScopedSketch sketch;
    // Arms on one line are where the kinds part. Opposite arms give -pi for 116 and 119 but +pi
    // for 117 and 118. Arms on the same side give 0, except for kind 117, which takes them as a
    // full turn.
    struct Case {
        int kind;
        double qx;
        double sweep;
    } cases[] = {
        {116, -10, -kNumPi}, {117, -10, kNumPi},  {118, -10, kNumPi}, {119, -10, -kNumPi},
        {116, 5, 0},         {117, 5, kNumTwoPi}, {118, 5, 0},        {119, 5, 0},
    };
    for (const Case& c : cases) {
        GObj* m = Mark(c.kind, {10, 0}, {0, 0}, {c.qx, 0});
        ASSERT_TRUE(m->defined) << c.kind << " " << c.qx;
        EXPECT_EQ(M(m).sweep, c.sweep) << c.kind << " " << c.qx;
    }
    // The full turn is exactly the value the bounds and hit test look for.
    GObj* full = Mark(117, {10, 0}, {0, 0}, {5, 0});
    EXPECT_EQ(std::fabs(M(full).sweep), 6.2831853071796);
}

TEST(AngleMark, DegenerateArmsLeaveTheMarkUndefinedAndUnchanged) {
    ScopedSketch sketch;
    struct Case {
        const char* what;
        GeomPoint p, v, q;
    } cases[] = {
        {"Q at P", {10, 0}, {0, 0}, {10, 0}},
        {"V at P", {0, 0}, {0, 0}, {0, 10}},
        {"no angle", {0.01, 0}, {0, 0}, {0, 0.01}},
        {"Q at V", {10, 0}, {0, 0}, {0.00001, 0}},
    };
    for (const Case& c : cases) {
        // The points are kept so that one mark can go from a good state to a bad one. They move
        // one at a time: in the "no angle" case P reaches (0.01, 0) first, still in direction 0
        // from V, so this step brings no new angle.
        GObj* pts[3] = {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)};
        GObj* m = Build(116, {pts[0], pts[1], pts[2]});
        ASSERT_TRUE(m->defined);
        AngleMark before = M(m);
        Move(pts[0], c.p.x, c.p.y);
        Move(pts[1], c.v.x, c.v.y);
        Move(pts[2], c.q.x, c.q.y);
        EXPECT_FALSE(m->defined) << c.what;
        AngleMark after = M(m);
        // The GObj part is left out because defined changes there. The fields behind it must keep
        // their last good values byte for byte.
        EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&after) + sizeof(GObj),
                              reinterpret_cast<char*>(&before) + sizeof(GObj),
                              sizeof(AngleMark) - sizeof(GObj)),
                  0)
            << c.what;
    }
}

TEST(AngleMark, BoundsCoverTheQuartersTheMarkPasses) {
    ScopedSketch sketch;
    for (int arcs = 0; arcs <= 4; ++arcs) {
        GObj* r = Mark(116, {110, 100}, {100, 100}, {100, 110});  // 0 to pi/2, measures 0 ... 2
        M(r).arcs = arcs;
        GObjRecompute(r, nullptr, 0);
        const double R = arcs < 2 ? Base(r) : Base(r) + (arcs - 1) * Spacing(r);
        // The radius is widened by 0.5 and the sides are rounded half up: with R = 20 they come
        // out as floor(80) = 80 and floor(121) = 121.
        const int lo = int(std::floor(100 - (R + 0.5) + 0.5));
        const int hi = int(std::floor(100 + (R + 0.5) + 0.5));
        // Quarters 0, 2 and 4 are visited: right, bottom and left move out; top stays.
        EXPECT_EQ(r->bounds.left, lo) << arcs;
        EXPECT_EQ(r->bounds.top, 100) << arcs;
        EXPECT_EQ(r->bounds.right, hi) << arcs;
        EXPECT_EQ(r->bounds.bottom, hi) << arcs;
    }
    // A mark from measure 6 through 8 wraps round: top, right and bottom move out.
    GObj* w = Mark(116, {100, 90}, {100, 100}, {110, 100});
    // P is at measure 6 and Q at 8, so quarters 6, 8 and 10 are met, and 10 is 2 again, the
    // bottom. The extent is taken from Base alone, which holds while new marks start with fewer
    // than two arcs.
    const double rp = Base(w) + 0.5;
    const int lo = int(std::floor(100 - rp + 0.5));
    const int hi = int(std::floor(100 + rp + 0.5));
    EXPECT_EQ(w->bounds.top, lo);
    EXPECT_EQ(w->bounds.right, hi);
    EXPECT_EQ(w->bounds.bottom, hi);
    EXPECT_EQ(w->bounds.left, 100);
    // The full turn: the square vertex +- (R + 0.5).
    GObj* full = Mark(117, {110, 100}, {100, 100}, {105, 100});
    EXPECT_EQ(full->bounds.left, lo);
    EXPECT_EQ(full->bounds.top, lo);
    EXPECT_EQ(full->bounds.right, hi);
    EXPECT_EQ(full->bounds.bottom, hi);
}

TEST(AngleMark, BoundsAreLimitedAtALargeScale) {
    ScopedSketch sketch;
    // The scale must be set before the mark is built, because the bounds are worked out then. It
    // goes back to 1 at once, as the style tables are shared with other tests. Without the limit
    // such a radius could overrun the 16-bit sides.
    StyleTablesSetScale(5000.0);
    GObj* full = Mark(117, {110, 100}, {100, 100}, {105, 100});
    StyleTablesSetScale(1.0);
    EXPECT_EQ(full->bounds.left, -30000);
    EXPECT_EQ(full->bounds.top, -30000);
    EXPECT_EQ(full->bounds.right, 30000);
    EXPECT_EQ(full->bounds.bottom, 30000);
}

TEST(AngleMark, HitTestInRadiusAndAngle) {
    ScopedSketch sketch;
    GObj* m = Mark(116, {110, 100}, {100, 100}, {100, 110});  // the quarter x >= 100, y >= 100
    // Truncation gives R <= Base < R + 1. The point at R - 1 across and 1 down is therefore less
    // than R away, and the one at R + 1 lies outside whatever the fraction.
    const int R = int(Base(m));
    struct Case {
        int x, y, hit;
        const char* what;
    } cases[] = {
        {100 + R - 1, 101, 1, "just inside the radius"},
        {100 + R + 1, 101, 0, "just outside the radius"},
        {105, 105, 1, "inside the angle"},
        {95, 105, 0, "outside the angle"},
        {105, 95, 0, "outside the angle, above"},
        {100, 100, 1, "the vertex"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkHitTest({int16_t(c.x), int16_t(c.y)}, m), c.hit) << c.what;
    GObj* full = Mark(117, {110, 100}, {100, 100}, {105, 100});
    EXPECT_EQ(MarkHitTest({95, 95}, full), 1) << "a full turn ignores the angle";
    // No recompute follows, so the reach of the hit test has to follow arcs as it stands at the
    // call.
    M(m).arcs = 3;
    const int outer = int(Base(m) + 2 * Spacing(m));
    EXPECT_EQ(MarkHitTest({int16_t(100 + outer - 1), 101}, m), 1) << "the outermost ring counts";
}

TEST(AngleMark, RectangleTest) {
    ScopedSketch sketch;
    GObj* m = Mark(116, {110, 100}, {100, 100}, {100, 110});
    const int R = int(Base(m));
    const Rect16 onArc = {int16_t(100 + R - 3), 102, int16_t(100 + R + 3), 106};
    // The nearest corner, (90, 90), is about 14.1 from the vertex. It is inside the disk but
    // opposite the marked quarter, so for kind 116 the angle rules it out.
    const Rect16 otherQuarter = {80, 80, 90, 90};
    const Rect16 far = {300, 300, 310, 310};
    EXPECT_EQ(MarkHitRect(&onArc, m), 1);
    EXPECT_EQ(MarkHitRect(&otherQuarter, m), 0);
    EXPECT_EQ(MarkHitRect(&far, m), 0);
    GObj* full = Mark(117, {110, 100}, {100, 100}, {105, 100});
    EXPECT_EQ(MarkHitRect(&otherQuarter, full), 1) << "the full turn tests the whole disk";
    EXPECT_EQ(MarkHitRect(&far, full), 0);
}

TEST(AngleMark, AnchorsOnTheBisector) {
    ScopedSketch sketch;
    GObj* m = Mark(116, {110, 100}, {100, 100}, {100, 110});
    Point16 p;
    // Anchor 0 lies halfway out and returns 1. Anchor 1 lies at the full radius and returns 0, yet
    // still writes the point.
    EXPECT_EQ(MarkAnchorPoint(m, 0, &p), 1);
    const double h = Base(m) / 2 * std::cos(kNumPi / 4);
    EXPECT_EQ(p.x, int(std::floor(100 + h + 0.5)));
    EXPECT_EQ(p.y, int(std::floor(100 + h + 0.5)));
    EXPECT_EQ(MarkAnchorPoint(m, 1, &p), 0);
    const double o = Base(m) * std::cos(kNumPi / 4);
    EXPECT_EQ(p.x, int(std::floor(100 + o + 0.5)));
}

TEST(AngleMark, StoredRecord) {
    uint8_t bytes[12];
    // Arcs take the first two bytes, low byte first, and arrow the next two. An arrow of 5 is
    // stored as 1.
    MarkRecordEncode(3, 5, bytes);
    const uint8_t expected[12] = {3, 0, 1, 0, 0, 0, 0, 0, 0xFE, 0xFE, 0xFE, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
    int32_t arcs = -1, arrow = -1;
    EXPECT_EQ(MarkRecordCodec(bytes, 11, &arcs, &arrow), 39);
    EXPECT_EQ(arcs, -1);
    EXPECT_EQ(MarkRecordCodec(bytes, 12, &arcs, &arrow), 0);
    EXPECT_EQ(arcs, 3);
    EXPECT_EQ(arrow, 1);
    // A damaged count is limited to what the tool and the sheet can set.
    const uint8_t damaged[12] = {0x60, 0xEA, 3, 0, 0, 0, 0, 0, 0xFE, 0xFE, 0xFE, 0};
    // The first two bytes read 0xEA60, which is 60000 unsigned but negative as a signed 16-bit
    // number. The result must be 4 either way.
    EXPECT_EQ(MarkRecordCodec(damaged, 12, &arcs, &arrow), 0);
    EXPECT_EQ(arcs, 4);
    const uint8_t nine[12] = {9, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFE, 0xFE, 0};
    EXPECT_EQ(MarkRecordCodec(nine, 12, &arcs, &arrow), 0);
    EXPECT_EQ(arcs, 4);
    EXPECT_EQ(arrow, 0);
}

TEST(AngleMark, StreamRecordRoundTrip) {
    ScopedSketch sketch;
    GObj* m = Mark(116, {110, 100}, {100, 100}, {100, 110});
    M(m).arcs = 2;
    M(m).arrow = 1;
    uint8_t bytes[12] = {};
    PickleContext ctx = {};
    // The measure pass needs neither an object nor a buffer; it just reports the 12 bytes that the
    // transfer will take.
    ctx.pass = kPicklePassMeasure;
    EXPECT_EQ(MarkStreamRecord(&ctx), 0);
    EXPECT_EQ(ctx.destination.size, 12);
    ctx = {};
    ctx.source = {kPickleSideObject, 0, nullptr, 0, m, {}};
    ctx.destination = {kPickleSideRecord, -1, bytes, 0, nullptr, {}};
    EXPECT_EQ(MarkStreamRecord(&ctx), 0);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[8], 0xFE);
    GObj* other = Mark(116, {110, 100}, {100, 100}, {100, 110});
    // Clearing the context keeps sizes and pointers of the last transfer out of this one. The
    // second mark still has its default count, so the 2 arcs can come from the bytes alone.
    ctx = {};
    ctx.source = {kPickleSideRecord, 12, bytes, 0, nullptr, {}};
    ctx.destination = {kPickleSideObject, -1, nullptr, 0, other, {}};
    EXPECT_EQ(MarkStreamRecord(&ctx), 0);
    EXPECT_EQ(M(other).arcs, 2);
    EXPECT_EQ(M(other).arrow, 1);
    ctx.source.size = 11;
    EXPECT_EQ(MarkStreamRecord(&ctx), 39);
}

TEST(AngleMark, ClassMethodsAndVertex) {
    ScopedSketch sketch;
    GObj* v = FreePoint(100, 100);
    GObj* m = Build(116, {FreePoint(110, 100), v, FreePoint(100, 110)});
    EXPECT_EQ(M(m).arcs, MarkDefaultArcs);
    EXPECT_EQ(MarkPropertyMask(m), 0x5Au);
    // Without arcs the mask loses its 0x08 bit, so it depends on the object's state and not just
    // on its kind.
    M(m).arcs = 0;
    EXPECT_EQ(MarkPropertyMask(m), 0x52u);
    EXPECT_EQ(MarkDefaultOpacity(m), 0.25f);
    EXPECT_EQ(MarkColourCategory(m), 13);
    const int32_t data[2] = {3, 1};
    EXPECT_EQ(MarkInitData(m, const_cast<int32_t*>(data)), 1);
    EXPECT_EQ(M(m).arcs, 3);
    EXPECT_EQ(M(m).arrow, 1);
    EXPECT_EQ(MarkAngleVertex(m), v);
    EXPECT_EQ(MarkAngleVertex(v), nullptr);
    EXPECT_EQ(MarkAngleVertex(nullptr), nullptr);
}

TEST(AngleMark, CycleArcsWrapsAndSetsTheDefault) {
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* page = nullptr;
    ASSERT_EQ(DocAddNewSketch(1, doc, &page, nullptr, 0), 0);
    SketchSetCurrent(page, nullptr);
    SketchActivateFront();
    ServiceLog().Clear();
    DocServicesGuard docs(RecordingDocServices());
    ShellServicesGuard shell(RecordingShellServices());
    // New marks take their count from this global. It is put back below because the bounds and hit
    // tests rely on marks that start with fewer than two arcs.
    const int32_t savedDefault = MarkDefaultArcs;
    {
        GObj* m = Mark(116, {110, 100}, {100, 100}, {100, 110});
        M(m).arcs = 4;
        const uint32_t before = m->recomputeCount;
        // Four is the top of the cycle and goes back to 1, not to 0. Without Shift the new count
        // also becomes the default.
        MarkCycleArcs(m, 0);
        EXPECT_EQ(M(m).arcs, 1);
        EXPECT_EQ(MarkDefaultArcs, 1);
        EXPECT_GT(m->recomputeCount, before);
        MarkCycleArcs(m, 0x01);  // with Shift: the default stays
        EXPECT_EQ(M(m).arcs, 2);
        EXPECT_EQ(MarkDefaultArcs, 1);
        EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 2u);
        EXPECT_EQ(ServiceLog().Calls("ScheduleCommandUpdate").size(), 2u);
    }
    MarkDefaultArcs = savedDefault;
    DocFree(doc);
}

// A global, because the service slot takes a plain function, which cannot carry the test's data
// with it.
const char16_t* gLabel = nullptr;
const char16_t* LabelFromTest(GObj*, int, int* length) {
    if (length) *length = gLabel ? int(std::char_traits<char16_t>::length(gLabel)) : 0;
    return gLabel;
}

TEST(AngleMark, LabelIsAngleName) {
    ScopedSketch sketch;
    TextServicesGuard text(RecordingTextServices());
    text.record().LabelGetText = LabelFromTest;
    GObj* obj = FreePoint(0, 0);
    obj->label.level = 4;
    // A result of 0 means the label fits an angle and 1 that it does not. The angle sign also sets
    // sign to 1. Labels that fail still write sign as 0 and do not leave it at -1.
    struct Case {
        const char16_t* label;
        int result, sign;
    } cases[] = {
        {u"a", 0, 0}, {u"\u03b1", 0, 0}, {u"\u2220ABC", 0, 1},
        {u"A", 1, 0}, {u"1", 1, 0},      {u"", 1, 0},
    };
    for (const Case& c : cases) {
        gLabel = c.label;
        int sign = -1;
        EXPECT_EQ(MarkLabelIsAngleName(obj, &sign), c.result);
        EXPECT_EQ(sign, c.sign);
    }
    gLabel = u"a";
    obj->label.level = 2;
    EXPECT_EQ(MarkLabelIsAngleName(obj, nullptr), 1) << "no label text below state 4";
}

}  // namespace

namespace {

TEST(AngleMark, TextArgumentsKindsAndLabels) {
    ScopedSketch sketch;
    TextServicesGuard text(RecordingTextServices());
    const TextArgRoutines* r = MarkTextProvider(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->forms(nullptr, nullptr), 2);
    int name = -1, value = -1;
    r->formFlags(nullptr, 0, &name, &value, nullptr);
    EXPECT_EQ(name, 1);
    EXPECT_EQ(value, 0);
    const int kinds[][2] = {{1, 1}, {2, 10}, {10, 10}, {0, 11}, {3, 11}, {11, 11}, {-1, 11}};
    for (const auto& k : kinds) EXPECT_EQ(MarkTextKind(k[0]), k[1]) << k[0];

    GObj* m = Build(116, {FreePoint(110, 100), FreePoint(100, 100), FreePoint(100, 110)});
    // The kind is mapped first, 2 to 10 and 5 to 11. For 10, a label at level 0 or 1 is described;
    // the answer 2 ends there, while 0 leads on to the automatic name. At level 4 the label
    // services are not called. For 11 the object's markup is asked for, at level 0 as at level 6.
    struct Case {
        int kind, level;
        int64_t described;
        std::vector<std::string> calls;
    } cases[] = {
        {10, 0, 2, {"LabelDescribe"}},
        {2, 1, 0, {"LabelDescribe", "LabelAutoName"}},
        {10, 4, 0, {}},
        {11, 0, 0, {"DescrObjectMarkup"}},
        {5, 6, 0, {"DescrObjectMarkup"}},
    };
    for (const Case& c : cases) {
        ServiceLog().Clear();
        ServiceLog().Script("LabelDescribe", c.described);
        m->label.level = c.level;
        EXPECT_EQ(r->formTree(m, c.kind, nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
        std::vector<std::string> names;
        for (const FakeCall& call : ServiceLog().All()) names.push_back(call.name);
        EXPECT_EQ(names, c.calls) << c.kind << " " << c.level;
    }
    m->label.level = 0;
}

}  // namespace

// --- GeomFaultRows ---

// Arms on one line, Q beyond P: sweep 0 for kinds 116, 118 and 119 draws nothing, so the mark
// must neither be hit in its ring nor have bounds round the whole circle; kind 117 is the full
// turn. The far-away vertex makes the two arms' measures differ by rounding.
TEST(GeomFaultRows, SweepZeroMarkEndsWhereItStarts) {
    ScopedSketch sketch;
    const GeomPoint P = {11418.125358, 2110.956511}, V = {1525.247655, -9667.268777};
    const GeomPoint Q = {V.x + 3 * (P.x - V.x), V.y + 3 * (P.y - V.y)};
    for (int kind : {116, 117, 118, 119}) {
        SCOPED_TRACE(kind);
        GObj* m = Mark(kind, P, V, Q);
        ASSERT_TRUE(m->defined);
        const double R = Base(m);
        // The probe sits at half the radius, so its distance cannot reject it and the angle has to
        // decide.
        const double dir = M(m).startDir;
        // A point of the ring a quarter turn away from the arms.
        const Point16 across = {int16_t(std::lround(V.x + R / 2 * std::cos(dir + kNumHalfPi))),
                                int16_t(std::lround(V.y + R / 2 * std::sin(dir + kNumHalfPi)))};
        const Rect16 around = {int16_t(across.x - 1), int16_t(across.y - 1), int16_t(across.x + 1),
                               int16_t(across.y + 1)};
        const int width = m->bounds.right - m->bounds.left;
        const int height = m->bounds.bottom - m->bounds.top;
        if (kind == 117) {
            EXPECT_EQ(M(m).sweep, kNumTwoPi);
            EXPECT_EQ(M(m).endMeasure, M(m).startMeasure + 8);
            EXPECT_EQ(MarkHitTest(across, m), 1);
            EXPECT_EQ(MarkHitRect(&around, m), 1);
            EXPECT_GE(width, 2 * R);
            EXPECT_GE(height, 2 * R);
        } else {
            EXPECT_EQ(M(m).sweep, 0);
            EXPECT_EQ(M(m).endMeasure, M(m).startMeasure);
            EXPECT_EQ(MarkHitTest(across, m), 0);
            EXPECT_EQ(MarkHitRect(&around, m), 0);
            // Just the two sides together would mean bounds round the whole circle, so one long
            // side alone does not fail the test.
            EXPECT_FALSE(width >= 2 * R && height >= 2 * R) << width << " x " << height;
        }
    }
}
