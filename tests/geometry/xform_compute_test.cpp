// The transformation variants, the parameters of images computed from their parents and stored
// values, images of every transformable class through the kernel, and the inverse map of drags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/anglemark.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "geometry/xform.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"

namespace {

using geomtest::Build;
using geomtest::BuildWith;
using geomtest::FreePoint;
using geomtest::Pos;
using geomtest::ValueObject;

// Radians per degree, and the last digits matter. 90 times this value is about 1.5707963267949,
// some 3e-15 above the double nearest to a quarter turn, 1.5707963267948966.
// EqualStoredRotationsAreOneImage relies on that gap to tell the two apart.
constexpr double kDeg = 0.017453292519943334;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Row numbers of ConstraintTable, in the same numbering as the literal rows 20 to 41 passed to
// Build and BuildWith below. Reordering the table means changing both.
constexpr int kRowAngleMark = 116;
constexpr int kRowPolygon = 8;
constexpr int kRowInterior = 10;
constexpr int kRowArcThreePoints = 93;
constexpr int kRowSector = 94;

// --- The variant table ---

TEST(XformVariants, RowsMatchTheirDefinition) {
    // family, flags, parents, stored words, older stored words
    const struct {
        uint32_t family, flags;
        int parents, stored, older;
    } rows[kXformVariantCount] = {
        {0, 0x200, 3, 0, 0},  {0, 0x3000, 1, 12, 4}, {0, 0x1100, 2, 6, 2},  {0, 0x2080, 2, 6, 2},
        {0, 0x180, 3, 0, 0},  {0, 0x5400, 1, 14, 6}, {0, 0x5008, 4, 6, 2},  {0, 0x5000, 3, 6, 2},
        {0, 0x5004, 2, 6, 2}, {0, 0x25000, 2, 6, 2}, {0, 0x4480, 2, 8, 4},  {0, 0x4088, 5, 0, 0},
        {0, 0x4080, 4, 0, 0}, {0, 0x4084, 3, 0, 0},  {0, 0x24080, 3, 0, 0}, {1, 0x401, 2, 8, 4},
        {1, 0x9, 5, 0, 0},    {1, 0x1, 4, 0, 0},     {1, 0x5, 3, 0, 0},     {1, 0x20001, 3, 0, 0},
        {2, 0x801, 2, 2, 2},  {2, 0x41, 4, 0, 0},    {2, 0x21, 5, 0, 0},    {2, 0x11, 3, 0, 0},
        {3, 0x2, 2, 0, 0},    {1, 0x8000, 0, 2, 2},  {4, 0x0, 0, 0, 0},
    };
    // The index is streamed into every check, so a mismatch names the row of the table that
    // differs.
    for (int v = 0; v < kXformVariantCount; v++) {
        const XformVariant& row = XformVariantTable[v];
        EXPECT_EQ(row.family, rows[v].family) << v;
        EXPECT_EQ(row.flags, rows[v].flags) << v;
        EXPECT_EQ(row.parents, rows[v].parents) << v;
        EXPECT_EQ(row.storedWords, rows[v].stored) << v;
        EXPECT_EQ(row.olderWords, rows[v].older) << v;
        EXPECT_EQ(row.zero, 0) << v;
        if (v == 25) continue;  // the unit point's own value
        // Stored words follow from the stored flags: 8 per angle, 2 per ratio, 6 per x or y; the
        // older form keeps 4, 2 and 2.
        const uint32_t f = row.flags;
        // The double negation turns each masked bit into 0 or 1 so that it can be counted and
        // multiplied. With x and y both stored, lengths is 2, giving 12 words and 4 in the older
        // form. An angle with one length gives 8 + 6 = 14, and 4 + 2 = 6.
        const int lengths = !!(f & kXformStoredX) + !!(f & kXformStoredY);
        EXPECT_EQ(row.storedWords,
                  8 * !!(f & kXformStoredAngle) + 2 * !!(f & kXformStoredRatio) + 6 * lengths)
            << v;
        EXPECT_EQ(row.olderWords,
                  4 * !!(f & kXformStoredAngle) + 2 * !!(f & kXformStoredRatio) + 2 * lengths)
            << v;
    }
}

// Counts how many constructions name each variant. The extra last slot collects the rows whose
// variant equals kXformVariantCount, which is one past the table and so stands for no
// transformation. The assertion on v must come before the increment, because a larger value would
// index outside the vector.
TEST(XformVariants, ConstructionsNameTheirVariants) {
    std::vector<int> named(kXformVariantCount + 1, 0);
    for (int r = 0; r < kConstraintCount; r++) {
        const int v = ConstraintTable[r].xformVariant;
        ASSERT_LE(v, kXformVariantCount) << r;
        named[size_t(v)]++;
        // The rows in this range have to share one compute function;
        // EveryConstructionFromItsSources builds each of them once.
        if (r >= 20 && r <= 41) {
            EXPECT_EQ(ConstraintTable[r].compute, XformCompute) << r;
        }
    }
    // Variants 7, 12 and 17 are in the table but no construction names them; the other 24 are
    // named exactly once. A new construction that reuses a variant, or takes up one of these
    // three, has to change this expectation.
    for (int v = 0; v < kXformVariantCount; v++)
        EXPECT_EQ(named[size_t(v)], v == 7 || v == 12 || v == 17 ? 0 : 1) << v;
    EXPECT_EQ(ConstraintTable[kRowUnitAlt].xformVariant, 25);
    EXPECT_EQ(ConstraintTable[kRowParamColour].xformVariant, 26);
}

// --- Parameters ---

// Stored values: an angle (sinSlot, cos, entered value, unit), a length (pixels, entered, unit).
std::vector<double> StoredAngle(double degrees) {
    // The sine is stored negated because screen y grows downwards, so a counter-clockwise turn on
    // the screen has a negative slot. For 30 degrees the result is {-0.5, 0.866, 30, 1}, where the
    // final 1 marks the entered value as degrees.
    const double th = degrees * kDeg;
    return {-std::sin(th), std::cos(th), degrees, 1};
}
// Unit 0 is pixels, so the entered number equals the pixel value: 7 gives {7, 7, 0}.
std::vector<double> StoredLength(double pixels) {
    return {pixels, pixels, 0};
}
// Takes the first list by value, so the caller's list is not changed by the append. Order matters
// to the callers: an angle goes before a length, and x before y.
std::vector<double> Cat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the parameter computation directly on the image's own parent list, without recomputing the
// image. A failure is recorded but does not stop the test, so the caller still gets a record back
// and its later checks may fail as well.
XformParams ParamsOf(GObj* image) {
    XformParams p = {};
    EXPECT_TRUE(
        XformComputeParams(image, reinterpret_cast<const ObjRef*>(ArenaItems(image->parents)), &p))
        << image->constraint;
    return p;
}

// The counterpart of ParamsOf for sources that must be refused: here a false result is the
// expected one, so it is returned instead of being reported as a test failure.
bool ParamsFail(GObj* image) {
    XformParams p = {};
    return !XformComputeParams(image, reinterpret_cast<const ObjRef*>(ArenaItems(image->parents)),
                               &p);
}

// One scene of sources; angles measured in degrees, distances in pixels.
struct Scene {
    // The member initialisers create the objects, so a Scene has to be declared after the sketch
    // of its test.
    GObj* pre = FreePoint(3, 4);
    GObj* centre = FreePoint(100, 50);
    // Horizontal at y = 5; its two end points are expected back unchanged as the mirror's P and Q.
    GObj* mirror = Build(kRowSegment, {FreePoint(0, 5), FreePoint(10, 5)});
    GObj* angle = ValueObject(30);
    // u = (10, 0), w = (0, -10): a quarter turn counter-clockwise on the screen.
    GObj* a1 = FreePoint(10, 0);
    GObj* v = FreePoint(0, 0);
    GObj* a2 = FreePoint(0, -10);
    // The second arm points down the screen. The test reads the resulting sweep from the mark
    // instead of assuming its sign or size.
    GObj* mark = Build(kRowAngleMark, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)});
    GObj* ratio = ValueObject(2.5);
    // T projects at 3/4 of AB.
    GObj* rA = FreePoint(0, 0);
    GObj* rB = FreePoint(4, 0);
    GObj* rT = FreePoint(3, 5);
    // Lengths 6 and 4, so the ratio of the two segments is 6 / 4 = 1.5.
    GObj* s1 = Build(kRowSegment, {FreePoint(0, 0), FreePoint(6, 0)});
    GObj* s2 = Build(kRowSegment, {FreePoint(0, 1), FreePoint(0, 5)});
    GObj* xm = ValueObject(7);
    GObj* ym = ValueObject(3);
    // The vector from vecA to vecB is (3, 4), which is the expected translation.
    GObj* vecA = FreePoint(1, 1);
    GObj* vecB = FreePoint(4, 5);
};

TEST(XformParameters, EveryConstructionFromItsSources) {
    // Degrees and pixels are the sketch units, so the measured 30 is read as 30 degrees and the
    // measured 7 as 7 pixels without scaling.
    calctest::CalcSketch sketch(1, 0);
    Scene s;
    const double c30 = std::cos(30 * kDeg), s30 = std::sin(30 * kDeg);
    // The sweep enters the expected values with a plus sign on its sine, while the 30 degree
    // angles enter with a minus. The mark's sweep already follows the downward y axis. It must not
    // be 0, or the rows using the mark would only show that nothing turns.
    const double sweep = reinterpret_cast<AngleMark*>(s.mark)->sweep;
    ASSERT_NE(sweep, 0);
    const double r = 10;
    const struct Case {
        // Constraint row to build. The expected numbers can be checked by hand: row 26 turns by
        // the quarter from u to w and goes 10 pixels, giving (0, -10), and row 39 finds T at 3 of
        // the 4 pixels of AB, giving 0.75.
        int row;
        std::vector<GObj*> parents;  // after the pre-image
        std::vector<double> values;
        // Expected by family: translate (dx, dy); rotate (sinSlot, cos, centre); dilate (ratio,
        // centre); reflect (P, Q).
        double e0, e1, e2 = 0, e3 = 0;
    } cases[] = {
        {20, {s.vecA, s.vecB}, {}, 3, 4},
        {21, {}, Cat(StoredLength(7), StoredLength(3)), 7, -3},
        {22, {s.ym}, StoredLength(7), 7, -3},
        {23, {s.xm}, StoredLength(3), 7, -3},
        {24, {s.xm, s.ym}, {}, 7, -3},
        {25, {}, Cat(StoredAngle(30), StoredLength(r)), r * c30, -r * s30},
        {26, {s.a1, s.v, s.a2}, StoredLength(r), 0, -r},
        {27, {s.angle}, StoredLength(r), r * c30, -r * s30},
        {28, {s.mark}, StoredLength(r), r * std::cos(sweep), r * std::sin(sweep)},
        {29, {s.xm}, StoredAngle(30), 7 * c30, -7 * s30},
        {30, {s.a1, s.v, s.a2, s.xm}, {}, 0, -7},
        {31, {s.angle, s.xm}, {}, 7 * c30, -7 * s30},
        {32, {s.mark, s.xm}, {}, 7 * std::cos(sweep), 7 * std::sin(sweep)},
        {33, {s.centre}, StoredAngle(30), -s30, c30, 100, 50},
        {34, {s.centre, s.a1, s.v, s.a2}, {}, -1, 0, 100, 50},
        {35, {s.centre, s.angle}, {}, -s30, c30, 100, 50},
        {36, {s.centre, s.mark}, {}, std::sin(sweep), std::cos(sweep), 100, 50},
        {37, {s.centre}, {0.5}, 0.5, 100, 50},
        {38, {s.centre, s.s1, s.s2}, {}, 1.5, 100, 50},
        {39, {s.centre, s.rA, s.rB, s.rT}, {}, 0.75, 100, 50},
        {40, {s.centre, s.ratio}, {}, 2.5, 100, 50},
        {41, {s.mirror}, {}, 0, 5, 10, 5},
    };
    for (const Case& c : cases) {
        // The pre-image is the first parent in every construction; the sources of the
        // transformation follow in the order the table row lists them.
        std::vector<GObj*> parents = {s.pre};
        parents.insert(parents.end(), c.parents.begin(), c.parents.end());
        GObj* image = BuildWith(c.row, parents, c.values);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->defined, 1) << c.row;
        const XformParams p = ParamsOf(image);
        // The family is looked up from the construction through its variant, and decides which
        // fields of the record carry a meaning for this case.
        const int family = int(XformVariantTable[ConstraintTable[c.row].xformVariant].family);
        // Slots that a family does not fill stay 0, matching the defaults of e2 and e3, so all
        // four can be compared for every family.
        double got[4] = {};
        if (family == kXformTranslate) {
            got[0] = p.dx, got[1] = p.dy;
        } else if (family == kXformRotate) {
            got[0] = p.sinSlot, got[1] = p.cos, got[2] = p.centre[0], got[3] = p.centre[1];
        } else if (family == kXformDilate) {
            got[0] = p.ratio, got[1] = p.centre[0], got[2] = p.centre[1];
        } else {
            got[0] = p.mirrorP[0], got[1] = p.mirrorP[1], got[2] = p.mirrorQ[0];
            got[3] = p.mirrorQ[1];
        }
        const double expect[4] = {c.e0, c.e1, c.e2, c.e3};
        for (int k = 0; k < 4; k++) EXPECT_NEAR(got[k], expect[k], 1e-12) << c.row << " " << k;
    }
}

TEST(XformParameters, QuarterTurnOfUnitPointsAndIdentity) {
    ScopedSketch sketch;
    GObj* origin = FreePoint(50, 60);
    for (int unitRow : {kRowUnitX, kRowUnitY}) {
        GObj* unit = Build(unitRow, {origin}, {40});
        // The unit point is the only parent, yet the expected centre is the origin (50, 60), which
        // is the unit point's own parent.
        GObj* alt = Build(kRowUnitAlt, {unit});
        const XformParams p = ParamsOf(alt);
        EXPECT_EQ(p.centre[0], 50) << unitRow;
        EXPECT_EQ(p.centre[1], 60) << unitRow;
        EXPECT_EQ(p.cos, 0) << unitRow;
        // A slot of -1 turns an offset (1, 0) into (0, -1), up the screen. The other unit point
        // needs the opposite turn, +1, which takes (0, -1) back to (1, 0).
        EXPECT_EQ(p.sinSlot, unitRow == kRowUnitX ? -1 : 1) << unitRow;
    }
    // The identity row carries nothing: the record keeps its neutral values.
    GObj fake = {};
    // Only the constraint, the class and the parents are filled in, because this record goes
    // straight to XformComputeParams and is never built or recomputed as an image.
    fake.constraint = kRowParamColour;
    fake.objClass = kClassPoint;
    fake.parents = gobjtest::Parents({FreePoint(1, 2)});
    const XformParams p = ParamsOf(&fake);
    EXPECT_EQ(p.dx, 0);
    EXPECT_EQ(p.dy, 0);
    EXPECT_EQ(p.cos, 1);
    EXPECT_EQ(p.ratio, 1);
}

// Each case spoils one source and expects two things: the image comes out undefined when it is
// built, and the parameter computation itself reports failure. The second check rules out that the
// image is undefined only because of its class.
TEST(XformParameters, DegenerateSourcesLeaveTheImageUndefined) {
    ScopedSketch sketch;
    GObj* pre = FreePoint(3, 4);
    GObj* centre = FreePoint(100, 50);
    // Serves as the angle's vertex and, in the zero-leg case, also as the end of a leg. The dead
    // band cases use (0.01, 0.01) instead, about 0.014 pixels away: not zero, but still too short
    // to give a direction.
    GObj* o = FreePoint(0, 0);
    const struct {
        const char* what;
        int row;
        std::vector<GObj*> parents;
    } cases[] = {
        {"angle leg in the dead band", 34, {centre, FreePoint(0.01, 0.01), o, FreePoint(0, 9)}},
        {"angle of a zero leg", 34, {centre, FreePoint(9, 0), o, o}},
        {"three-point ratio of a short base",
         39,
         {centre, o, FreePoint(0.01, 0.01), FreePoint(5, 5)}},
        {"second segment of length 0",
         38,
         {centre, Build(kRowSegment, {o, FreePoint(3, 0)}), Build(kRowSegment, {o, o})}},
        {"NaN angle", 35, {centre, ValueObject(kNaN)}},
        {"infinite angle", 35, {centre, ValueObject(kInf)}},
        {"undefined angle", 35, {centre, ValueObject(30, 0)}},
        {"NaN ratio", 40, {centre, ValueObject(kNaN)}},
        {"infinite x", 24, {ValueObject(kInf), ValueObject(1)}},
        {"NaN y", 24, {ValueObject(1), ValueObject(kNaN)}},
        {"infinite polar length", 31, {ValueObject(10), ValueObject(-kInf)}},
    };
    for (const auto& c : cases) {
        // No stored values are passed, so the failure can come only from the parents.
        std::vector<GObj*> parents = {pre};
        parents.insert(parents.end(), c.parents.begin(), c.parents.end());
        GObj* image = BuildWith(c.row, parents, {});
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->defined, 0) << c.what;
        EXPECT_TRUE(ParamsFail(image)) << c.what;
    }
}

TEST(XformParameters, ZeroRatios) {
    ScopedSketch sketch;
    GObj* centre = FreePoint(100, 50);
    GObj* a = FreePoint(0, 0);
    // The base from a to b is 4 pixels long, well clear of the dead band. The ratio in the next
    // construction is therefore a real 0 / 4 = 0 and not a failed computation.
    GObj* b = FreePoint(4, 0);
    GObj* point = FreePoint(3, 4);
    GObj* seg = Build(kRowSegment, {FreePoint(1, 1), FreePoint(2, 7)});
    // The third point on the first: ratio 0, a point image lies on the centre...
    GObj* pImage = Build(39, {point, centre, a, b, a});
    // Coordinates are read only once the image is known to be defined, since an undefined one may
    // still hold an earlier position.
    ASSERT_EQ(pImage->defined, 1);
    EXPECT_EQ(Pos(pImage).x, 100);
    EXPECT_EQ(Pos(pImage).y, 50);
    // ...and a segment image is undefined.
    EXPECT_EQ(Build(39, {seg, centre, a, b, a})->defined, 0);
    EXPECT_EQ(Build(40, {seg, centre, ValueObject(0)})->defined, 0);
    // A stored ratio of 0 is used as it stands, whatever the class then makes of it.
    EXPECT_EQ(ParamsOf(Build(37, {seg, centre}, {0})).ratio, 0);
    GObj* stored = Build(37, {point, centre}, {0});
    ASSERT_EQ(stored->defined, 1);
    EXPECT_EQ(Pos(stored).x, 100);
    EXPECT_EQ(Pos(stored).y, 50);
}

TEST(XformParameters, MeasuredDistancesUseTheSketchUnit) {
    calctest::CalcSketch sketch(0, 1);  // centimetres
    GObj* pre = FreePoint(10, 20);
    // x times the unit factor; y upwards.
    GObj* moved = Build(24, {pre, ValueObject(2), ValueObject(10)});
    // Both measurements are scaled from centimetres to pixels. The y part is subtracted because a
    // positive measurement means up, while screen y grows downwards.
    EXPECT_NEAR(Pos(moved).x, 10 + 2 * calctest::kPixelsPerCm, 1e-9);
    EXPECT_NEAR(Pos(moved).y, 20 - 10 * calctest::kPixelsPerCm, 1e-9);
    // Here x is stored as 0 pixels and only y is measured, so the point may move vertically only.
    GObj* up = Build(22, {pre, ValueObject(10)}, {0, 0, 1});
    EXPECT_NEAR(Pos(up).y, 20 - 10 * calctest::kPixelsPerCm, 1e-9);
    EXPECT_EQ(Pos(up).x, 10);
    // Polar: the length measurement in pixels of the unit, the angle in radians.
    sketch.SetUnits(0, 2);
    // The angle unit is now 0, so 0.25 is taken as radians. A length of 1.5 units at 96 pixels
    // each is 144 pixels, which puts the point near (149.52, -15.63).
    const double th = 0.25;
    GObj* polar = Build(31, {pre, ValueObject(th), ValueObject(1.5)});
    EXPECT_NEAR(Pos(polar).x, 10 + 1.5 * 96 * std::cos(th), 1e-9);
    EXPECT_NEAR(Pos(polar).y, 20 - 1.5 * 96 * std::sin(th), 1e-9);
}

// --- Images ---

TEST(XformImages, EveryTransformableClassFollowsItsClosedForm) {
    ScopedSketch sketch;
    // Rotation by 30 degrees counter-clockwise on the screen about (10, 20).
    GObj* centre = FreePoint(10, 20);
    const std::vector<double> angle = StoredAngle(30);
    const double c = std::cos(30 * kDeg), s = std::sin(30 * kDeg);
    // Closed form of the expected turn, written out here so that the results are not compared with
    // the kernel's own arithmetic. For (40, 25) the offset is (30, 5), and the image is about
    // (38.48, 9.33).
    auto rot = [&](GeomPoint p) -> GeomPoint {
        const double x = p.x - 10, y = p.y - 20;
        return {10 + x * c + y * s, 20 + y * c - x * s};
    };
    auto expectAt = [](GeomPoint got, GeomPoint want, const char* what) {
        EXPECT_NEAR(got.x, want.x, 1e-9) << what;
        EXPECT_NEAR(got.y, want.y, 1e-9) << what;
    };
    GObj* p1 = FreePoint(40, 25);
    GObj* p2 = FreePoint(-5, 70);
    GObj* p3 = FreePoint(15, -30);
    expectAt(Pos(BuildWith(33, {p1, centre}, angle)), rot({40, 25}), "point");
    // Segment, ray and line keep the same record of two points, so one check serves all three.
    for (int row : {kRowSegment, kRowRay, kRowLine}) {
        GObj* image = BuildWith(33, {Build(row, {p1, p2}), centre}, angle);
        ASSERT_EQ(image->defined, 1) << row;
        const StraightRecord* r = StraightObjRecord(image);
        expectAt({r->x0, r->y0}, rot({40, 25}), "straight start");
        expectAt({r->x1, r->y1}, rot({-5, 70}), "straight end");
    }
    // An interior is built from its circle but is read through the same structure, so its image
    // needs a centre and radius of its own. The turn leaves the radius at the distance from p1 to
    // p2, hypot(45, 45).
    for (int row : {kRowCircle, kRowInterior}) {
        GObj* circle = Build(kRowCircle, {p1, p2});
        GObj* pre = row == kRowCircle ? circle : Build(kRowInterior, {circle});
        auto* img = reinterpret_cast<CircleObject*>(BuildWith(33, {pre, centre}, angle));
        ASSERT_EQ(img->obj.defined, 1) << row;
        expectAt({img->centre[0], img->centre[1]}, rot({40, 25}), "circle centre");
        EXPECT_NEAR(img->radius, std::hypot(45, 45), 1e-9);
    }
    auto* poly = reinterpret_cast<PolygonObject*>(
        BuildWith(33, {Build(kRowPolygon, {p1, p2, p3}), centre}, angle));
    ASSERT_EQ(poly->obj.defined, 1);
    // Stops the test before the vertices are indexed if the image has another number of them.
    ASSERT_EQ(poly->count, 3);
    expectAt(poly->vertices[0], rot({40, 25}), "vertex 0");
    expectAt(poly->vertices[2], rot({15, -30}), "vertex 2");
    GObj* arc = Build(kRowArcThreePoints, {FreePoint(10, 0), FreePoint(7, 7), FreePoint(0, 10)});
    for (GObj* pre : {arc, Build(kRowSector, {arc})}) {
        auto* img = reinterpret_cast<ArcObject*>(BuildWith(33, {pre, centre}, angle));
        ASSERT_EQ(img->obj.defined, 1);
        const auto* src = reinterpret_cast<ArcObject*>(pre);
        expectAt({img->centre[0], img->centre[1]}, rot({src->centre[0], src->centre[1]}),
                 "arc centre");
        EXPECT_NEAR(img->radius, src->radius, 1e-9);
        // A rotation keeps the sense in which the arc runs. A reflection reverses it, as the next
        // test checks.
        EXPECT_EQ(img->orientation, src->orientation);
    }
    // A box-class object: its box centre moves, rounded to the screen.
    GObj* caption = gobjtest::FreeOfClass(kClassText, 17);
    // A 20 by 10 box centred on (40, 25), the same point as p1. Its size is even, so halving the
    // sums of its edges loses nothing. The turned centre (38.48, 9.33) is expected to round to
    // (38, 9).
    caption->bounds = {30, 20, 50, 30};
    caption->defined = 1;
    GObj* boxImage = BuildWith(33, {caption, centre}, angle);
    const GeomPoint bc = rot({40, 25});
    EXPECT_EQ((boxImage->bounds.left + boxImage->bounds.right) / 2, std::lround(bc.x));
    EXPECT_EQ((boxImage->bounds.top + boxImage->bounds.bottom) / 2, std::lround(bc.y));
    EXPECT_EQ(boxImage->defined, 1);
}

TEST(XformImages, ExactTurnsReflectedArcsAndNegativeDilation) {
    ScopedSketch sketch;
    GObj* origin = FreePoint(0, 0);
    GObj* unit = FreePoint(1, 0);
    // The cosine computed from 90 * kDeg is a few 1e-15 away from 0, yet the image is compared for
    // exact equality. That residue must not reach the coordinates.
    GObj* quarter = BuildWith(33, {unit, origin}, StoredAngle(90));
    EXPECT_EQ(Pos(quarter).x, 0);
    EXPECT_EQ(Pos(quarter).y, -1);
    // The sine computed for 180 degrees is off by about 7e-15, more than the tolerance of 1e-15
    // allowed on y, so it may not show in the image either.
    GObj* half = BuildWith(33, {unit, origin}, StoredAngle(180));
    EXPECT_EQ(Pos(half).x, -1);
    EXPECT_NEAR(Pos(half).y, 0, 1e-15);

    GObj* arc = Build(kRowArcThreePoints, {FreePoint(10, 0), FreePoint(7, 7), FreePoint(0, 10)});
    GObj* mirror = Build(kRowLine, {FreePoint(0, -3), FreePoint(5, 4)});
    auto* reflected = reinterpret_cast<ArcObject*>(Build(kRowReflection, {arc, mirror}));
    ASSERT_EQ(reflected->obj.defined, 1);
    // With an orientation of 0 the comparison below would hold even if the reflection changed
    // nothing.
    ASSERT_NE(reinterpret_cast<ArcObject*>(arc)->orientation, 0);
    EXPECT_EQ(reflected->orientation, -reinterpret_cast<ArcObject*>(arc)->orientation);

    // Centre (5, 5) and radius 5. Dilating by -2 about (1, 1) sends the centre to 1 - 2 * 4 = -7
    // in both coordinates, and the radius takes the absolute ratio, 2 * 5 = 10.
    GObj* circle = Build(kRowCircle, {FreePoint(5, 5), FreePoint(8, 9)});
    auto* big = reinterpret_cast<CircleObject*>(Build(37, {circle, FreePoint(1, 1)}, {-2}));
    ASSERT_EQ(big->obj.defined, 1);
    EXPECT_EQ(big->radius, 10);
    EXPECT_EQ(big->centre[0], -7);
    EXPECT_EQ(big->centre[1], -7);
}

// One rule for a ratio of 0, stored or measured: everything collapses onto the centre, so only a
// point image is defined; a circle of radius 0 is undefined like a segment of length 0.
TEST(ImageRatioZero, OnlyAPointImageIsDefined) {
    ScopedSketch sketch;
    GObj* centre = FreePoint(100, 50);
    GObj* a = FreePoint(20, 30);
    GObj* b = FreePoint(60, 0);
    // The circle and the arc are kept in variables because the interior and the sector are built
    // from them.
    GObj* circle = Build(kRowCircle, {a, b});
    GObj* arc = Build(kRowArcThreePoints, {FreePoint(10, 0), FreePoint(7, 7), FreePoint(0, 10)});
    struct Case {
        const char* what;
        GObj* pre;
    };
    const Case cases[] = {
        {"point", a},
        {"segment", Build(kRowSegment, {a, b})},
        {"line", Build(kRowLine, {a, b})},
        {"circle", circle},
        {"circle interior", Build(kRowInterior, {circle})},
        {"arc", arc},
        {"sector", Build(kRowSector, {arc})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.pre->defined, 1);
        // The free point is recognised by its pointer; the six other pre-images must all give an
        // undefined image.
        const int expected = c.pre == a ? 1 : 0;
        GObj* stored = Build(37, {c.pre, centre}, {0});
        EXPECT_EQ(stored->defined, expected) << "stored ratio 0";
        // The same ratio taken from a measurement must give the same answer as the stored one.
        EXPECT_EQ(Build(40, {c.pre, centre, ValueObject(0)})->defined, expected)
            << "measured ratio 0";
        // A ratio just off 0 keeps every image.
        EXPECT_EQ(Build(37, {c.pre, centre}, {1e-3})->defined, 1) << "stored ratio 0.001";
        if (expected) {
            EXPECT_EQ(Pos(stored).x, 100);
            EXPECT_EQ(Pos(stored).y, 50);
        }
    }
}

// Quarter and half turns place an arc's end points exactly, as they place points: no residue
// from cos and sin of the turned angles.
TEST(ImageRatioZero, QuarterTurnsOfArcsAreExact) {
    ScopedSketch sketch;
    GObj* centre = FreePoint(0, 0);
    // All three points lie on the circle of radius 10 about the origin, which is also the centre
    // of rotation. No offset has to be added back that could bring in rounding.
    GObj* arc = Build(kRowArcThreePoints, {FreePoint(10, 0), FreePoint(6, 8), FreePoint(0, 10)});
    const auto* src = reinterpret_cast<ArcObject*>(arc);
    ASSERT_EQ(arc->defined, 1);
    ASSERT_NE(src->orientation, 0);
    // A turn counter-clockwise on the screen (y down) about the origin: by 90 (x, y) -> (y, -x),
    // by 180 -> (-x, -y), by 270 -> (-y, x); the stored sine and cosine are exact, as the
    // dialogs store them for these angles.
    struct Case {
        int quarters;
        double sinSlot, cos;
    };
    const Case cases[] = {{1, -1, 0}, {2, 0, -1}, {3, 1, 0}};
    // Applies the quarter turn repeatedly. Swapping and negating lose no bits, so the expected
    // points can be compared for equality; a negative zero from the negation still equals 0.
    auto turned = [](GeomPoint p, int quarters) -> GeomPoint {
        for (int i = 0; i < quarters; ++i) p = {p.y, -p.x};
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(90 * c.quarters);
        const std::vector<double> angle = {c.sinSlot, c.cos, 90.0 * c.quarters, 1};
        // The sector runs over the same arc, so its image is checked against the end points and
        // radius of src too.
        for (GObj* pre : {arc, Build(kRowSector, {arc})}) {
            auto* img = reinterpret_cast<ArcObject*>(BuildWith(33, {pre, centre}, angle));
            ASSERT_EQ(img->obj.defined, 1);
            const GeomPoint p0 = turned(src->p0, c.quarters);
            const GeomPoint p1 = turned(src->p1, c.quarters);
            EXPECT_EQ(img->p0.x, p0.x);
            EXPECT_EQ(img->p0.y, p0.y);
            EXPECT_EQ(img->p1.x, p1.x);
            EXPECT_EQ(img->p1.y, p1.y);
            EXPECT_EQ(img->radius, src->radius);
        }
    }
}

TEST(XformImages, FailedParametersKeepThePreviousGeometry) {
    ScopedSketch sketch;
    GObj* angle = ValueObject(0.5);
    GObj* image = Build(35, {FreePoint(30, 0), FreePoint(0, 0), angle});
    ASSERT_EQ(image->defined, 1);
    const GeomPoint before = Pos(image);
    // The value is written straight into the measurement and only the image is recomputed
    // afterwards, so the NaN is still there when the image reads its angle.
    reinterpret_cast<MeasureObject*>(angle)->part.num.value = kNaN;
    GObjRecompute(image, nullptr, 0);
    EXPECT_EQ(image->defined, 0);
    // Undefined does not mean cleared: the coordinates of the last successful computation stay in
    // the object.
    EXPECT_EQ(Pos(image).x, before.x);
    EXPECT_EQ(Pos(image).y, before.y);
    // The next recompute tries again.
    reinterpret_cast<MeasureObject*>(angle)->part.num.value = 0.5;
    GObjRecompute(image, nullptr, 0);
    EXPECT_EQ(image->defined, 1);
}

// Building a construction that equals an existing one returns the existing object, so these checks
// compare pointers. Two rotations count as equal when pre-image, centre and stored turn agree,
// even if the angle was entered in another unit.
TEST(XformImages, EqualStoredRotationsAreOneImage) {
    ScopedSketch sketch;
    GObj* pre = FreePoint(30, 40);
    GObj* centre = FreePoint(0, 0);
    // The way the dialogs store an angle entered in a unit.
    auto stored = [](double entered, int unit) {
        const double th = unit ? entered * kDeg : entered;
        return std::vector<double>{-std::sin(th), std::cos(th), entered, double(unit)};
    };
    GObj* degrees = BuildWith(33, {pre, centre}, stored(90, 1));
    GObj* radians = BuildWith(33, {pre, centre}, stored(1.5707963267949, 0));
    // Only about 3e-15 radians away from the value above, and still expected to be a separate
    // image. The comparison of stored turns leaves no room for differences of that size.
    GObj* exact = BuildWith(33, {pre, centre}, stored(1.5707963267948966, 0));
    EXPECT_EQ(radians, degrees);
    EXPECT_NE(exact, degrees);
    // A different centre is a different rotation even with equal values.
    EXPECT_NE(BuildWith(33, {pre, FreePoint(1, 0)}, stored(90, 1)), degrees);
    // Stored translations compare their pixel values only.
    GObj* t1 = BuildWith(21, {pre}, {7, 7, 0, 3, 3, 0});
    // The pixel values 7 and 3 match the first translation, while the entered numbers and the unit
    // differ.
    GObj* t2 = BuildWith(21, {pre}, {7, 0.07, 2, 3, 0.03, 2});
    GObj* t3 = BuildWith(21, {pre}, {7, 7, 0, 3.5, 3.5, 0});
    EXPECT_EQ(t1, t2);
    EXPECT_NE(t1, t3);
}

// --- The inverse map of drags ---

// The expected block: delta, direction, anchor.
struct Block {
    // The expected fields map onto XformParams as follows: dir is compared with sinSlot, and ax
    // and ay with centre.
    double dx, dy, dir, ax, ay;
};

// Input shared by the drag tests. The parameter record is reused as a carrier here: dx and dy hold
// the delta, sinSlot the direction and centre the anchor. The odd values of cos and ratio make it
// visible if either gets overwritten.
XformParams BlockIn() {
    XformParams b = {};
    b.dx = 5;
    b.dy = 2;
    b.sinSlot = 0.3;
    b.centre[0] = 7;
    b.centre[1] = 11;
    b.cos = 0.125;  // passes through
    b.ratio = 9;    // passes through
    return b;
}

TEST(XformInverse, AnchorAndDeltaGoThroughTheInverse) {
    ScopedSketch sketch;
    GObj* pre = FreePoint(0, 0);
    // Undoing (7, -3) moves the anchor (7, 11) to (0, 14) in all three modes, and leaves the delta
    // alone.
    GObj* translate = BuildWith(21, {pre}, {7, 7, 0, 3, 3, 0});             // (7, -3)
    // The anchor's offset from (10, 0) is (-3, 11); the inverse quarter makes it (-11, -3), so the
    // anchor lands on (-1, -3). In mode 0 the delta (5, 2) becomes (-2, 5), and the anchor goes
    // forward about the origin to (11, -7).
    GObj* rotate = BuildWith(33, {pre, FreePoint(10, 0)}, {-1, 0, 90, 1});  // quarter
    // Halving the offset from (1, 1) brings the anchor to (4, 6). In mode 0 the delta is halved
    // instead, and the anchor is doubled about the origin to (14, 22).
    GObj* dilate = BuildWith(37, {pre, FreePoint(1, 1)}, {2});              // by 2
    GObj* zero = BuildWith(37, {pre, FreePoint(1, 1)}, {0});                // counts as 1
    // The mirror is y = 5, so the anchor's y of 11 becomes 10 - 11 = -1. Mode 0 drops the mirror's
    // position and only flips signs, giving -11 and a delta of (5, -2). The direction changes sign
    // in modes 0 to 2.
    GObj* reflect =
        Build(kRowReflection, {pre, Build(kRowLine, {FreePoint(0, 5), FreePoint(10, 5)})});
    const struct {
        const char* what;
        GObj* image;
        int mode;
        Block want;
    } cases[] = {
        {"translate drag", translate, 0, {5, 2, 0.3, 0, 14}},
        {"translate rotate", translate, 1, {5, 2, 0.3, 0, 14}},
        {"translate dilate", translate, 2, {5, 2, 0.3, 0, 14}},
        // Inverse quarter turn about (10, 0); in mode 0 the delta turns back about the origin
        // and the anchor forward about it.
        {"rotate drag", rotate, 0, {-2, 5, 0.3, 11, -7}},
        {"rotate rotate", rotate, 1, {5, 2, 0.3, -1, -3}},
        {"rotate dilate", rotate, 2, {5, 2, 0.3, -1, -3}},
        {"dilate drag", dilate, 0, {2.5, 1, 0.3, 14, 22}},
        {"dilate rotate", dilate, 1, {5, 2, 0.3, 4, 6}},
        {"dilate dilate", dilate, 2, {5, 2, 0.3, 4, 6}},
        {"zero ratio drag", zero, 0, {5, 2, 0.3, 7, 11}},
        {"zero ratio dilate", zero, 2, {5, 2, 0.3, 7, 11}},
        {"reflect drag", reflect, 0, {5, -2, -0.3, 7, -11}},
        {"reflect rotate", reflect, 1, {5, 2, -0.3, 7, -1}},
        {"reflect dilate", reflect, 2, {5, 2, -0.3, 7, -1}},
        {"other mode", rotate, 3, {5, 2, 0.3, 7, 11}},
        {"other mode", reflect, -1, {5, 2, 0.3, 7, 11}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.image->defined, 1) << c.what;
        const XformParams in = BlockIn();
        // Left uninitialised on purpose of the checks: cos and ratio can match only if the call
        // carries them over from the input.
        XformParams out;
        XformApplyToPoints(reinterpret_cast<const ObjRef*>(ArenaItems(c.image->parents)), c.image,
                           &in, &out, c.mode);
        EXPECT_NEAR(out.dx, c.want.dx, 1e-12) << c.what;
        EXPECT_NEAR(out.dy, c.want.dy, 1e-12) << c.what;
        EXPECT_EQ(out.sinSlot, c.want.dir) << c.what;
        EXPECT_NEAR(out.centre[0], c.want.ax, 1e-12) << c.what;
        EXPECT_NEAR(out.centre[1], c.want.ay, 1e-12) << c.what;
        EXPECT_EQ(out.cos, 0.125) << c.what;
        EXPECT_EQ(out.ratio, 9) << c.what;
        // In place gives the same.
        XformParams same = in;
        // Input and output are the same record here, so a field must not be overwritten while its
        // old value is still needed. The byte comparison also covers the fields not checked one by
        // one above.
        XformApplyToPoints(reinterpret_cast<const ObjRef*>(ArenaItems(c.image->parents)), c.image,
                           &same, &same, c.mode);
        EXPECT_EQ(std::memcmp(&same, &out, sizeof out), 0) << c.what;
    }
}

TEST(XformInverse, FailingParametersLeaveTheBlockAlone) {
    ScopedSketch sketch;
    GObj* angle = ValueObject(0.5);
    GObj* image = Build(35, {FreePoint(3, 0), FreePoint(0, 0), angle});
    ASSERT_EQ(image->defined, 1);
    // Spoils the angle only after the image was built and found defined, so the failure arises
    // inside XformApplyToPoints.
    reinterpret_cast<MeasureObject*>(angle)->part.num.value = kInf;
    const XformParams in = BlockIn();
    // Starting from a copy of the input lets the final byte comparison show that nothing was
    // written.
    XformParams out = in;
    XformApplyToPoints(reinterpret_cast<const ObjRef*>(ArenaItems(image->parents)), image, &in,
                       &out, 1);
    // There is no recompute in this test, so it is the call above that marks the image undefined.
    EXPECT_EQ(image->defined, 0);
    EXPECT_EQ(std::memcmp(&out, &in, sizeof in), 0);
}

}  // namespace
