// Measurements: every kind computed from small constructions built through the kernel, the
// sign and unit conventions, caption items and deferred text building.
#include "calc/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "geometry/straightobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "text/captionobj.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// Builds points in pixel coordinates, with y growing downwards, feeds them to constructions by row
// number, and compares the value, caption or record bytes that result. Build takes no sketch
// argument, so a CalcSketch has to be alive before an object is made; its constructor arguments
// choose the angle and distance units. Most checks read the finished measurement through valueOf
// or CaptionOf, while a few change an object's state by hand and call the measuring routine
// directly with an array of parent references. The record tests work on raw trailer bytes and need
// a construction sketch only where trees are involved.
constexpr double kUndef = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Expected centimetre values are pixel results divided by this, once for a length and twice for an
// area.
constexpr double kCm = calctest::kPixelsPerCm;

// Rows of the constructions used below.
constexpr int kSegment = 2;
constexpr int kCircle = 3;
constexpr int kPolygon = 8;
constexpr int kDisk = 10;
// Parents are the centre, the start point and a point that gives the end.
constexpr int kArcByCentre = 92;
// Parents are three points in order along the arc; the middle one decides which way it bulges.
constexpr int kArcThrough = 93;
constexpr int kSector = 94;
constexpr int kArcSegment = 95;
constexpr int kMark = 116;
// The enum is unscoped so that a value converts to the int row that Build takes. The numbers are
// table positions with gaps between them, so they must not be renumbered to run on.
enum MeasureRow {
    kLength = 43,
    kDistance = 44,
    kPointLine = 45,
    // Accepts one arc, or a circle followed by two or three points; kArcLength takes the same
    // parent lists.
    kPerimeter = 46,
    kCircumference = 47,
    kAngle = 48,
    kMarkDirection = 49,
    // Accepts two segments or three points, and each form has its own rule for zero lengths.
    kArea = 50,
    kArcAngle = 51,
    kArcLength = 52,
    kSlope = 53,
    kRadius = 54,
    kRatio = 55,
    kAbscissa = 73,
    kOrdinate = 74,
    kPolarR = 75,
    kPolarTheta = 76,
    kCoordDistance = 102,
    kCoordSlope = 103,
    kPointValue = 109,
};

GObj* seg(double x0, double y0, double x1, double y1) {
    return Build(kSegment, {FreePoint(x0, y0), FreePoint(x1, y1)});
}

// The second point lies straight below the centre at distance r, so r is the radius in pixels.
GObj* circle(double r) {
    return Build(kCircle, {FreePoint(0, 0), FreePoint(0, r)});
}

// The quarter arc of radius 2 about the origin from (2, 0) counter-clockwise on the screen.
GObj* quarter() {
    // With y down, (0, -2) is above the centre, so going there from (2, 0) is a positive quarter
    // turn: angle pi / 2, length pi, sector area pi.
    return Build(kArcByCentre, {FreePoint(0, 0), FreePoint(2, 0), FreePoint(0, -2)});
}

GObj* square(double side) {
    return Build(kPolygon,
                 {FreePoint(0, 0), FreePoint(side, 0), FreePoint(side, side), FreePoint(0, side)});
}

// NaN when the measurement has no value.
// The caption as plain text, choices as shown.
std::string CaptionOf(GObj* m) {
    // The cast relies on the object being a measurement; passing a point or segment here would
    // read the wrong layout.
    return calctest::CaptionPlainText(reinterpret_cast<MeasureObject*>(m)->text.tree);
}

// Either flag being clear gives NaN, so a test expecting kUndef does not tell an undefined object
// from a defined one without a value.
double valueOf(GObj* m) {
    const CalcValuePart* n = CalcValueOf(m);
    if (!m->defined || !n->valueDefined) return kUndef;
    return n->value;
}

}  // namespace

// Angle unit 0 is radians, 1 plain degrees and 2 directed degrees; distance unit 0 is pixels and 1
// centimetres.
TEST(MeasureCompute, EveryKindInTheSketchsUnits) {
    struct Case {
        const char* what;
        int angleUnit;
        int distanceUnit;
        // Held as a callable because the objects can only be built once the loop has created the
        // sketch with this case's units.
        std::function<GObj*()> make;
        double expected;  // NaN: undefined
    };
    const double pi = kNumPi;
    const Case cases[] = {
        {"3-4-5 length", 0, 0, [] { return Build(kLength, {seg(0, 0, 3, 4)}); }, 5},
        {"3-4-5 length in cm", 0, 1, [] { return Build(kLength, {seg(0, 0, 3, 4)}); }, 5 / kCm},
        {"length of coincident points", 0, 0, [] { return Build(kLength, {seg(7, 7, 7, 7)}); }, 0},
        {"point-point distance", 0, 0,
         [] {
             // The differences are 3 and 4, giving 5.
             return Build(kDistance, {FreePoint(1, 1), FreePoint(4, 5)});
         },
         5},
        {"point-line distance", 0, 0,
         [] {
             // The line is y = x, so the distance is |0 - 10| / sqrt(2), which is sqrt(50).
             return Build(kPointLine, {FreePoint(0, 10), seg(0, 0, 10, 10)});
         },
         std::sqrt(50.0)},
        {"point to a vertical line", 0, 0,
         [] {
             // The foot of the perpendicular, (4, 50), is far beyond the segment's end at y = 10:
             // the distance is to the whole line, 4 - (-3) = 7.
             return Build(kPointLine, {FreePoint(-3, 50), seg(4, 0, 4, 10)});
         },
         7},
        {"unit square perimeter", 0, 1, [] { return Build(kPerimeter, {square(kCm)}); }, 4},
        {"unit square area", 0, 1, [] { return Build(kArea, {square(kCm)}); }, 1},
        {"square area in pixels", 0, 0, [] { return Build(kArea, {square(3)}); }, 9},
        {"circumference", 0, 0, [] { return Build(kCircumference, {circle(2)}); }, 4 * pi},
        {"circle area", 0, 0, [] { return Build(kArea, {circle(2)}); }, 4 * pi},
        {"disk area", 0, 0, [] { return Build(kArea, {Build(kDisk, {circle(2)})}); }, 4 * pi},
        {"circle radius", 0, 0, [] { return Build(kRadius, {circle(2)}); }, 2},
        {"sector area", 0, 0, [] { return Build(kArea, {Build(kSector, {quarter()})}); }, pi},
        {"arc segment area", 0, 0, [] { return Build(kArea, {Build(kArcSegment, {quarter()})}); },
         pi - 2},
        {"arc angle of an arc", 0, 0, [] { return Build(kArcAngle, {quarter()}); }, pi / 2},
        {"arc angle in degrees", 1, 0, [] { return Build(kArcAngle, {quarter()}); }, 90},
        {"arc length of an arc", 0, 0, [] { return Build(kArcLength, {quarter()}); }, pi},
        {"arc angle, circle and two points", 0, 0,
         [] {
             // Without a third point the arc runs directly from the first point to the second, a
             // quarter turn counter-clockwise.
             return Build(kArcAngle, {circle(10), FreePoint(10, 0), FreePoint(0, -10)});
         },
         pi / 2},
        {"arc angle, circle and three points", 0, 0,
         [] {
             // With three points the arc goes from the first to the last by way of the middle one:
             // up through (0, -10) and round to (0, 10), three quarter turns instead of the short
             // quarter.
             return Build(kArcAngle,
                          {circle(10), FreePoint(10, 0), FreePoint(0, -10), FreePoint(0, 10)});
         },
         3 * pi / 2},
        {"arc length, circle and three points", 0, 0,
         [] {
             // The same three-quarter arc at radius 10: 10 * 3 * pi / 2 = 15 * pi.
             return Build(kArcLength,
                          {circle(10), FreePoint(10, 0), FreePoint(0, -10), FreePoint(0, 10)});
         },
         15 * pi},
        {"radius of a straight arc", 0, 0,
         [] {
             // Three points on a line still make a usable arc, whose radius reads as infinity and
             // not as undefined.
             return Build(kRadius, {Build(kArcThrough,
                                          {FreePoint(0, 0), FreePoint(5, 0), FreePoint(10, 0)})});
         },
         kInf},
        {"right angle, radians", 0, 0,
         [] {
             // On the screen (0, 10) is below the vertex, so turning from the first arm to the
             // second is clockwise and the radian value is negative.
             return Build(kAngle, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)});
         },
         -pi / 2},
        {"right angle reversed, radians", 0, 0,
         [] {
             return Build(kAngle, {FreePoint(0, 10), FreePoint(0, 0), FreePoint(10, 0)});
         },
         pi / 2},
        {"right angle, degrees", 1, 0,
         [] {
             return Build(kAngle, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)});
         },
         90},
        {"right angle reversed, degrees", 1, 0,
         [] {
             return Build(kAngle, {FreePoint(0, 10), FreePoint(0, 0), FreePoint(10, 0)});
         },
         90},
        {"right angle, directed degrees", 2, 0,
         [] {
             return Build(kAngle, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)});
         },
         -90},
        {"right angle reversed, directed degrees", 2, 0,
         [] {
             return Build(kAngle, {FreePoint(0, 10), FreePoint(0, 0), FreePoint(10, 0)});
         },
         90},
        {"angle with Q on V", 0, 0,
         [] {
             // An arm of zero length has no direction, so the angle has no value; the next case
             // puts the other arm's point on the vertex.
             return Build(kAngle, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 0)});
         },
         kUndef},
        {"angle with P on V", 0, 0,
         [] {
             return Build(kAngle, {FreePoint(0, 0), FreePoint(0, 0), FreePoint(0, 10)});
         },
         kUndef},
        {"slope", 0, 0, [] { return Build(kSlope, {seg(0, 0, 10, 5)}); }, -0.5},
        {"slope of a vertical segment", 0, 0, [] { return Build(kSlope, {seg(3, 0, 3, 5)}); },
         kUndef},
        {"ratio of segments", 0, 0,
         [] {
             // The first length is divided by the second: 3 / 6.
             return Build(kRatio, {seg(0, 0, 3, 0), seg(0, 0, 0, 6)});
         },
         0.5},
        {"ratio of points", 0, 0,
         [] {
             // The third point is off the line, and only its component along P1P2 counts: 4 of 10
             // gives 0.4, with the 3 across it ignored.
             return Build(kRatio, {FreePoint(0, 0), FreePoint(10, 0), FreePoint(4, 3)});
         },
         0.4},
        {"ratio, P1 = P2 != P3", 0, 0,
         [] {
             // A zero base with a non-zero numerator gives infinity; when the numerator is zero
             // too, as in the next case, there is no value.
             return Build(kRatio, {FreePoint(1, 1), FreePoint(1, 1), FreePoint(4, 3)});
         },
         kInf},
        {"ratio, all equal", 0, 0,
         [] {
             return Build(kRatio, {FreePoint(1, 1), FreePoint(1, 1), FreePoint(1, 1)});
         },
         kUndef},
        {"x coordinate", 0, 0,
         [] {
             // The system has its origin at (100, 100) and units of 50 pixels, so (150, 50) is one
             // unit right and one unit up, since y is flipped: (1, 1).
             return Build(kAbscissa, {FreePoint(150, 50), geomtest::CoordSys(100, 100, 50, 50)});
         },
         1},
        {"y coordinate", 0, 0,
         [] {
             return Build(kOrdinate, {FreePoint(150, 50), geomtest::CoordSys(100, 100, 50, 50)});
         },
         1},
        {"polar r", 0, 0,
         [] {
             return Build(kPolarR, {FreePoint(150, 50), geomtest::CoordSys(100, 100, 50, 50)});
         },
         std::sqrt(2.0)},
        {"polar theta, radians", 0, 0,
         [] {
             return Build(kPolarTheta, {FreePoint(150, 50), geomtest::CoordSys(100, 100, 50, 50)});
         },
         pi / 4},
        {"polar theta signed in plain degrees", 1, 0,
         [] {
             // The point is at (1, -1) in the system. Unlike a measured angle, the polar direction
             // keeps its sign in plain degrees.
             return Build(kPolarTheta, {FreePoint(150, 150), geomtest::CoordSys(100, 100, 50, 50)});
         },
         -45},
        {"coordinate distance", 0, 0,
         [] {
             // Each axis is scaled by its own unit before the distance is taken: 50 / 50 = 1
             // across and 50 / 25 = 2 up, giving sqrt(5).
             return Build(kCoordDistance, {FreePoint(150, 50), FreePoint(100, 100),
                                           geomtest::CoordSys(100, 100, 50, 25)});
         },
         std::sqrt(1.0 + 4.0)},
        {"coordinate slope", 0, 0,
         [] {
             // In system units the segment runs 10 / 50 = 0.2 right and 5 / 25 = 0.2 down, so the
             // slope is -1, although the plain slope of the same segment is -0.5.
             return Build(kCoordSlope, {seg(0, 0, 10, 5), geomtest::CoordSys(0, 0, 50, 25)});
         },
         -1},
        {"relative position on a segment", 0, 0,
         [] {
             // The point is 3 pixels off the segment; its projection lies at 2.5 of 10.
             return Build(kPointValue, {FreePoint(2.5, 3), seg(0, 0, 10, 0)});
         },
         0.25},
        {"angle-mark direction, degrees", 1, 0,
         [] {
             return Build(
                 kMarkDirection,
                 {Build(kMark, {FreePoint(110, 100), FreePoint(100, 100), FreePoint(100, 110)})});
         },
         90},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new sketch for each case keeps its units and objects apart from the others, and it
        // must exist before make runs.
        calctest::CalcSketch sketch(k.angleUnit, k.distanceUnit);
        GObj* m = k.make();
        ASSERT_NE(m, nullptr);
        const double v = valueOf(m);
        // NaN and infinity need branches of their own: NaN equals nothing, and infinity minus
        // infinity is NaN, which no tolerance accepts. The tolerance is relative but never below
        // 1e-9, so an expected 0 still has some room.
        if (std::isnan(k.expected))
            EXPECT_TRUE(std::isnan(v)) << v;
        else if (std::isinf(k.expected))
            EXPECT_EQ(v, k.expected);
        else
            EXPECT_NEAR(v, k.expected, 1e-9 * std::max(1.0, std::fabs(k.expected)));
    }
}

// Plain degrees read an angle the same whichever order its points were picked in; radians and
// directed degrees keep the sign the picking order gives (counter-clockwise positive), so a
// radian value is the directed-degree value in radians.
TEST(MeasureCompute, OnlyPlainDegreesDropTheSignOfTheTurn) {
    // Angle ABC with B = (0, 0), A = (10, 0), C = (1, 10): acos(1 / sqrt(101)).
    constexpr double kRad = 1.4711276743037347, kDeg = 84.28940686250037;
    // C lies below and slightly right of B on the screen, so turning from A to C is clockwise and
    // the signed value is negative.
    const auto abc = [] {
        return Build(kAngle, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(1, 10)});
    };
    const auto cba = [] {
        return Build(kAngle, {FreePoint(1, 10), FreePoint(0, 0), FreePoint(10, 0)});
    };
    // This arc runs upwards from (10, 0) to (0, -10), counter-clockwise, so its signed value is
    // positive where that of abc is negative.
    const auto arc = [] {
        return Build(kArcAngle, {circle(10), FreePoint(10, 0), FreePoint(0, -10)});
    };
    const auto arcReversed = [] {
        return Build(kArcAngle, {circle(10), FreePoint(0, -10), FreePoint(10, 0)});
    };
    // The second arm points down from the vertex, so the mark turns clockwise and reads -90 in
    // directed degrees.
    const auto mark = [] {
        return Build(
            kMarkDirection,
            {Build(kMark, {FreePoint(110, 100), FreePoint(100, 100), FreePoint(100, 110)})});
    };
    const auto markReversed = [] {
        return Build(
            kMarkDirection,
            {Build(kMark, {FreePoint(100, 110), FreePoint(100, 100), FreePoint(110, 100)})});
    };
    const struct {
        const char* what;
        int angleUnit;
        std::function<GObj*()> make;
        double expected;
    } cases[] = {
        {"ABC, radians", 0, abc, -kRad},
        {"CBA, radians", 0, cba, kRad},
        {"ABC, degrees", 1, abc, kDeg},
        {"CBA, degrees", 1, cba, kDeg},
        {"ABC, directed degrees", 2, abc, -kDeg},
        {"CBA, directed degrees", 2, cba, kDeg},
        {"circle arc, radians", 0, arc, kNumPi / 2},
        {"circle arc reversed, radians", 0, arcReversed, -kNumPi / 2},
        {"circle arc, degrees", 1, arc, 90},
        {"circle arc reversed, degrees", 1, arcReversed, 90},
        {"circle arc, directed degrees", 2, arc, 90},
        {"circle arc reversed, directed degrees", 2, arcReversed, -90},
        {"angle mark, radians", 0, mark, -kNumPi / 2},
        {"angle mark reversed, radians", 0, markReversed, kNumPi / 2},
        {"angle mark, degrees", 1, mark, 90},
        {"angle mark reversed, degrees", 1, markReversed, 90},
        {"angle mark, directed degrees", 2, mark, -90},
        {"angle mark reversed, directed degrees", 2, markReversed, 90},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        calctest::CalcSketch sketch(k.angleUnit);
        GObj* m = k.make();
        ASSERT_NE(m, nullptr);
        // A purely relative tolerance is enough because no expected value here is zero.
        EXPECT_NEAR(valueOf(m), k.expected, 1e-9 * std::fabs(k.expected));
    }
}

// A point rotated by a marked angle measurement turns by the value the measurement reads: plain
// degrees always counter-clockwise; radians and directed degrees by the signed angle, so the
// picking order decides the sense there and a document made in radians keeps its turn.
TEST(MeasureCompute, RotationByAMeasuredAngleTurnsByTheSignTheUnitKeeps) {
    constexpr int kRotateByMeasure = 35;  // pre-image, centre, angle measurement
    // B = (100, 100), A = B + (10, 0), C = B + (1, 10); P = B + (50, 0). Turning P about B by the
    // angle ABC (cos 1 / sqrt(101), sin 10 / sqrt(101)) counter-clockwise on the screen (y down).
    const double root = std::sqrt(101.0);
    // The arm of 50 is scaled by the cosine 1 / root and the sine 10 / root, giving offsets of 50
    // / root and 500 / root; subtracting from y moves up the screen, which is counter-clockwise.
    const GeomPoint counter = {100 + 50 / root, 100 - 500 / root};
    const GeomPoint clockwise = {100 + 50 / root, 100 + 500 / root};
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "CBA" : "ABC");
        calctest::CalcSketch sketch(1);
        GObj* a = FreePoint(110, 100);
        GObj* b = FreePoint(100, 100);
        GObj* c = FreePoint(101, 110);
        // b is both the vertex of the angle and the centre of the rotation. Listing c first flips
        // the sign of the angle without moving a point.
        GObj* angle = reversed ? Build(kAngle, {c, b, a}) : Build(kAngle, {a, b, c});
        GObj* image = Build(kRotateByMeasure, {FreePoint(150, 100), b, angle});
        ASSERT_NE(image, nullptr);
        // Units 1 and 0 come up again after other units, so a turn left over from an earlier
        // setting would show. With CBA the signed angle is already positive, and all units agree
        // on counter-clockwise.
        const struct {
            int unit;
            GeomPoint expected;
        } units[] = {{1, counter},
                     {0, reversed ? counter : clockwise},
                     {1, counter},
                     {2, reversed ? counter : clockwise},
                     {0, reversed ? counter : clockwise}};
        for (const auto& u : units) {
            SCOPED_TRACE(testing::Message() << "angle unit " << u.unit);
            sketch.SetUnits(u.unit, 0);
            // The image depends on the angle measurement, so both have to be recomputed under the
            // new unit before the position is read.
            SketchRecomputeAll(0);
            ASSERT_EQ(image->defined, 1);
            const GeomPoint p = geomtest::Pos(image);
            EXPECT_NEAR(p.x, u.expected.x, 1e-9);
            EXPECT_NEAR(p.y, u.expected.y, 1e-9);
        }
    }
}

// The arc through three points as its middle point is dragged: an arc, then the segment between
// its ends when the three fall on a line, then an arc again; lengths in centimetres.
TEST(MeasureCompute, ArcLengthThroughCollinearPoints) {
    calctest::CalcSketch sketch(1, 1);
    GObj* middle = FreePoint(300, 250);
    GObj* arc = Build(kArcThrough, {FreePoint(200, 300), middle, FreePoint(450, 300)});
    GObj* length = Build(kArcLength, {arc});
    ASSERT_NE(length, nullptr);
    // Through (300, 250) the centre is (325, 425): a quarter of a circle of radius 125 sqrt 2.
    const double quarter = kNumPi / 2 * 125 * std::sqrt(2.0);
    // Through (300, 400) the centre is (325, 275), radius sqrt(16250), the ends 25 below it.
    const double r = std::sqrt(16250.0);
    // Half the arc spans acos(25 / r) measured from straight down, where 25 is the drop from the
    // centre to the chord. With r about 127.5 the arc is about 350 pixels long, against 250 for
    // the chord.
    const double lower = 2 * r * std::acos(25 / r);
    // The same objects are dragged through all the steps, so the straight case is both entered
    // from an arc and left for one, and a stale centre or radius would show in the later lengths.
    const struct {
        double x, y, pixels;
    } steps[] = {{300, 250, quarter}, {300, 300, 250}, {300, 250, quarter}, {300, 400, lower}};
    for (const auto& k : steps) {
        SCOPED_TRACE(testing::Message() << "middle at (" << k.x << ", " << k.y << ")");
        geomtest::Move(middle, k.x, k.y);
        ASSERT_EQ(arc->defined, 1);
        EXPECT_NEAR(valueOf(length), k.pixels / kCm, 1e-9);
    }
}

// The routines that must never show -0, at inputs that give a zero.
TEST(MeasureCompute, NoNegativeZero) {
    struct Case {
        const char* what;
        std::function<GObj*()> make;
    };
    const Case cases[] = {
        {"slope of a horizontal segment", [] { return Build(kSlope, {seg(0, 5, 10, 5)}); }},
        {"polar direction of 0",
         [] {
             return Build(kPolarTheta, {FreePoint(150, 100), geomtest::CoordSys(100, 100, 50, 50)});
         }},
        {"y coordinate on the axis",
         [] {
             return Build(kOrdinate, {FreePoint(150, 100), geomtest::CoordSys(100, 100, 50, 50)});
         }},
        {"zero angle-mark direction",
         [] {
             // Both arms point right, at distances 10 and 20, so the mark has no turn to measure.
             return Build(
                 kMarkDirection,
                 {Build(kMark, {FreePoint(110, 100), FreePoint(100, 100), FreePoint(120, 100)})});
         }},
        {"coordinate slope of a horizontal segment",
         [] {
             return Build(kCoordSlope, {seg(0, 5, 10, 5), geomtest::CoordSys(0, 0, 50, 25)});
         }},
    };
    // The zero is checked in each angle unit because the sign handling and conversion differ
    // between them.
    for (int unit : {0, 1, 2}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.what << ", angle unit " << unit);
            calctest::CalcSketch sketch(unit);
            GObj* m = k.make();
            ASSERT_NE(m, nullptr);
            const double v = valueOf(m);
            EXPECT_EQ(v, 0);
            // -0 compares equal to 0, so the check before this one cannot tell them apart; only
            // the sign bit can.
            EXPECT_FALSE(std::signbit(v));
        }
    }
}

// Edge cases that need a parent's state the constructions do not make: routines called directly.
TEST(MeasureCompute, ZeroLengthSegmentsAndUndefinedParents) {
    calctest::CalcSketch sketch;
    GObj* a = seg(0, 0, 3, 4);
    GObj* b = seg(0, 0, 6, 8);
    GObj* ratio = Build(kRatio, {a, b});
    ASSERT_DOUBLE_EQ(valueOf(ratio), 0.5);
    StraightRecord* ra = StraightObjRecord(a);
    StraightRecord* rb = StraightObjRecord(b);
    const ObjRef parents[] = {a->ref, b->ref};
    // Clears the length in the second segment's record while the segment stays defined, leaving 5
    // / 0. The routine is called directly so that the changed record is what it reads.
    rb->dx = rb->dy = 0;
    MeasureRatio(ratio, parents);
    EXPECT_EQ(valueOf(ratio), kInf);
    // Now both lengths are zero, and 0 / 0 has no value where 5 / 0 read as infinity.
    ra->dx = ra->dy = 0;
    MeasureRatio(ratio, parents);
    EXPECT_TRUE(std::isnan(valueOf(ratio)));

    // A segment undefined for another reason than coincident points.
    GObj* s = seg(0, 0, 3, 4);
    GObj* len = Build(kLength, {s});
    ASSERT_EQ(valueOf(len), 5);
    // Follows the segment's own parent list to its second end point. The ends stay at (0, 0) and
    // (3, 4), so the zero length that coincident points give does not apply.
    GObj* end = ObjRefDeref(ArenaItems(s->parents)[1]);
    end->defined = 0;
    s->defined = 0;
    const ObjRef lp[] = {s->ref};
    MeasureLength(len, lp);
    // The measurement itself becomes undefined, and the 5 it held before must not survive as a
    // valid reading.
    EXPECT_EQ(len->defined, 0);
}

TEST(MeasurePlace, CaptionItemsByKindAndOverride) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* what;
        std::function<GObj*()> make;
        int item;
    };
    // The item depends on the kind and on the number and type of parents: an arc angle uses 8, 9
    // or 10 for an arc, two points or three points, and an arc length 11, 12 or 13.
    const Case cases[] = {
        {"length", [] { return Build(kLength, {seg(0, 0, 1, 0)}); }, 0},
        {"arc angle of an arc", [] { return Build(kArcAngle, {quarter()}); }, 8},
        {"arc angle, two points",
         [] {
             return Build(kArcAngle, {circle(10), FreePoint(10, 0), FreePoint(0, -10)});
         },
         9},
        {"arc angle, three points",
         [] {
             return Build(kArcAngle,
                          {circle(10), FreePoint(10, 0), FreePoint(0, -10), FreePoint(0, 10)});
         },
         10},
        {"arc length of an arc", [] { return Build(kArcLength, {quarter()}); }, 11},
        {"arc length, two points",
         [] {
             return Build(kArcLength, {circle(10), FreePoint(10, 0), FreePoint(0, -10)});
         },
         12},
        {"arc length, three points",
         [] {
             return Build(kArcLength,
                          {circle(10), FreePoint(10, 0), FreePoint(0, -10), FreePoint(0, 10)});
         },
         13},
        {"ratio of segments",
         [] {
             return Build(kRatio, {seg(0, 0, 1, 0), seg(0, 0, 2, 0)});
         },
         16},
        {"ratio of points",
         [] {
             return Build(kRatio, {FreePoint(0, 0), FreePoint(1, 0), FreePoint(2, 0)});
         },
         17},
        {"ratio with a parent count no row has",
         [] {
             // Four points fit neither form of the ratio, and the caption falls back to item 34.
             return Build(kRatio,
                          {FreePoint(0, 0), FreePoint(1, 0), FreePoint(2, 0), FreePoint(3, 0)});
         },
         34},
        {"angle-mark direction",
         [] {
             return Build(
                 kMarkDirection,
                 {Build(kMark, {FreePoint(110, 100), FreePoint(100, 100), FreePoint(100, 110)})});
         },
         6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GObj* m = k.make();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(reinterpret_cast<MeasureObject*>(m)->part.captionItem, k.item);
    }
    // A free class-11 object reads as the calculation row in form 4, else as the function row.
    GObj* p = calctest::MakeParameter(1);
    EXPECT_EQ(MeasureKindOf(p), kMeasureKindCalc);
    // Only the form is changed, so the kind is worked out from the object's current state at each
    // call.
    calctest::AsCalc(p)->form = 0;
    EXPECT_EQ(MeasureKindOf(p), kMeasureKindFunction);
}

TEST(MeasurePlace, HiddenMeasurementsDeferTheirText) {
    calctest::CalcSketch sketch;
    GObj* p = FreePoint(0, 0);
    GObj* q = FreePoint(3, 4);
    GObj* m = Build(kDistance, {p, q});
    auto* part = &reinterpret_cast<MeasureObject*>(m)->part;
    const ObjRef parents[] = {p->ref, q->ref};
    // The trailing space makes the match cover the whole number, so a caption such as "= 5.5"
    // would not pass.
    ASSERT_NE(CaptionOf(m).find("= 5 "), std::string::npos) << CaptionOf(m);

    m->hidden = 1;
    geomtest::Move(q, 6, 8);
    // Hiding splits the work: the value goes on to 10 while the caption keeps the old 5 and
    // pendingFormat records that text is owed.
    MeasureComputeAndFormat(m, parents);
    EXPECT_EQ(valueOf(m), 10);  // computed all the same
    EXPECT_NE(CaptionOf(m).find("= 5 "), std::string::npos) << CaptionOf(m);
    EXPECT_NE(part->pendingFormat, 0);

    m->hidden = 0;
    // The same call on the visible object builds the owed text and clears the flag.
    MeasureComputeAndFormat(m, parents);
    EXPECT_NE(CaptionOf(m).find("= 10 "), std::string::npos) << CaptionOf(m);
    EXPECT_EQ(part->pendingFormat, 0);

    // While the caption is rebuilt, computing does nothing.
    part->rebuildGuard = 1;
    // q changes while the guard is set, so the 10 expected afterwards is the old value, kept
    // because the computation returned early.
    PointObjSetValue(q, 0, 1, 1, nullptr, 0);
    MeasureComputeAndFormat(m, parents);
    EXPECT_EQ(valueOf(m), 10);
    EXPECT_NE(CaptionOf(m).find("= 10 "), std::string::npos) << CaptionOf(m);
    part->rebuildGuard = 0;
}

TEST(MeasurePlace, RecordsAndTheirPlacement) {
    calctest::CalcSketch sketch;
    GObj* m = Build(kDistance, {FreePoint(0, 0), FreePoint(3, 4)});
    auto* mo = reinterpret_cast<MeasureObject*>(m);

    // Without a record the kind's own caption record is made: the sketch's precision for lengths.
    sketch->settings.precisions[0] = 4;
    ASSERT_EQ(MeasurePlace(m, nullptr), 1);
    EXPECT_EQ(mo->part.num.precision, 4);
    EXPECT_EQ(mo->part.num.captionMode, 0);
    EXPECT_NE(mo->text.tree, nullptr);

    // A given record is installed where it says, unless a custom tool is being replayed: then the
    // measurement takes a new free place and keeps its own style.
    Point16 fresh{};
    GObjPlaceNewPos(kClassMeasure, &fresh);
    // An offset from the free place ensures that the record's position and a newly chosen one can
    // never be mistaken for each other.
    const int away = fresh.x + 123;
    for (const int mode : {0, kLoadToolApply}) {
        SCOPED_TRACE(mode);
        sketch->loadMode = mode;
        // Reset on each pass to a size the record does not have, so 31 afterwards means the
        // measurement's own style was kept and 9 that the record's was installed.
        mo->text.style.size = 31;
        CaptionText rec{};
        rec.tree = MfsNewNode(kMfsEmpty, nullptr, 0);
        rec.x = away;
        rec.y = away;
        rec.precision = 1;
        rec.captionMode = 3;
        rec.style.size = 9;
        ASSERT_EQ(MeasurePlace(m, &rec), 1);
        EXPECT_EQ(mo->text.x, mode ? fresh.x : away);
        EXPECT_EQ(mo->text.y, mode ? fresh.y : away);
        EXPECT_EQ(mo->text.style.size, mode ? 31 : 9);
        // Precision and caption mode come from the record in both modes; only the position and
        // style are held back during a tool replay.
        EXPECT_EQ(mo->part.num.precision, 1);
        EXPECT_EQ(mo->part.num.captionMode, 3);
    }
    sketch->loadMode = 0;
}

TEST(MeasureRecord, TrailersBothFormats) {
    uint8_t out[8];
    // The trailer is 8 bytes long; with room for 7 the writer reports 0 and not a partial length.
    EXPECT_EQ(MeasureTrailerWrite(2, 3, out, 7), 0u);
    // The trailer is four 16-bit words, low byte first: 6, the caption mode, the precision and 0.
    ASSERT_EQ(MeasureTrailerWrite(2, 3, out, sizeof out), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{6, 0, 2, 0, 3, 0, 0, 0}));
    // The older form is also 8 bytes but takes a single value and no caption mode; 5 is stored as
    // 4 in its last word.
    ASSERT_EQ(MeasureTrailerWriteOld(5, out, sizeof out), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 4, 0}));

    struct Case {
        std::vector<uint8_t> bytes;
        int result, mode, precision;
    };
    // Mode 9 is limited to 3 and precision 9 to 5. A first word other than 6, or fewer than 8
    // bytes, gives error 39.
    const Case cases[] = {
        {{6, 0, 1, 0, 3, 0, 0, 0}, 0, 1, 3},
        {{6, 0, 9, 0, 9, 0, 0, 0}, 0, 3, 5},  // clamped
        {{7, 0, 1, 0, 3, 0, 0, 0}, 39, 0, 0},
        {{6, 0, 1, 0}, 39, 0, 0},
    };
    for (const Case& k : cases) {
        CaptionText rec = {};
        // The buffer is exactly as long as the size passed, so the short case really has only 4
        // bytes behind it.
        std::vector<uint8_t> exact(k.bytes);
        EXPECT_EQ(MeasureTrailerRead(exact.data(), exact.size(), &rec), k.result);
        // On an error the record's fields are not part of the contract checked here.
        if (k.result) continue;
        EXPECT_EQ(rec.captionMode, k.mode);
        EXPECT_EQ(rec.precision, k.precision);
        EXPECT_EQ(rec.secondTree, nullptr);
    }

    // Mode 2: the read tree becomes the second tree, an empty node the tree.
    calctest::CalcSketch sketch;
    MfsNode* tree = MfsNewNode(kMfsEmpty, nullptr, 0);
    ASSERT_NE(tree, nullptr);
    CaptionText rec = {};
    rec.tree = tree;
    const uint8_t two[8] = {6, 0, 2, 0, 1, 0, 0, 0};
    ASSERT_EQ(MeasureTrailerRead(two, sizeof two, &rec), 0);
    EXPECT_EQ(rec.secondTree, tree);
    ASSERT_NE(rec.tree, nullptr);
    // The two trees must be separate nodes, since each is freed on its own below.
    EXPECT_NE(rec.tree, tree);
    EXPECT_EQ(rec.tree->type, kMfsEmpty);
    MfsFreeTree(rec.tree);
    MfsFreeTree(rec.secondTree);

    // Without memory for the empty node: 100, and the record is released (its tree freed).
    FailingAllocator fake;
    // Declared after the sketch, so it is destroyed first and the sketch is torn down under the
    // allocator it was created with.
    RawAllocatorGuard guard(fake.Record());
    CaptionText failing = {};
    // Allocated under the fake allocator, so that releasing it is counted in liveBlocks.
    failing.tree = MfsNewNode(kMfsEmpty, nullptr, 0);
    ASSERT_NE(failing.tree, nullptr);
    // Failure starts only after the input tree exists, so the allocation that fails is the one
    // inside the read.
    fake.FailAlways();
    EXPECT_EQ(MeasureTrailerRead(two, sizeof two, &failing), 100);
    fake.SucceedAlways();
    EXPECT_EQ(failing.tree, nullptr);
    EXPECT_EQ(failing.secondTree, nullptr);
    // A count of zero shows the input tree was freed, not merely unlinked from the record.
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST(MeasureRecord, PreviousFormatCaptionMode) {
    struct Case {
        int nameSlotEmpty;
        const char16_t* label;
        int mode;
    };
    // With an empty name slot, text before the equals sign gives mode 2, a bare equals sign mode 1
    // and no equals sign mode 0; spaces do not matter. A filled slot gives 0 even for "AB = ".
    const Case cases[] = {
        {1, u"AB = ", 2}, {1, u"AB=", 2},  {1, u" = ", 1},   {1, u"=", 1},
        {1, u"AB", 0},    {1, u"AB  ", 0}, {0, u"AB = ", 0}, {1, u"", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.nameSlotEmpty << " '" << std::u16string(k.label).size() << "'");
        // The name slot is the trailer's second word, 0 when empty.
        const uint8_t old[8] = {0, 0, uint8_t(k.nameSlotEmpty ? 0 : 1), 0, 1, 0, 7, 0};
        CaptionText rec = {};
        // The length passed excludes the terminating null, so the empty label arrives as 0.
        const int n = int(std::u16string(k.label).size());
        ASSERT_EQ(MeasureTrailerReadOld(old, sizeof old, k.label, n, &rec), 0);
        EXPECT_EQ(rec.captionMode, k.mode);
        // The last word of the trailer is 7, and the precision comes out as 5.
        EXPECT_EQ(rec.precision, 5);
    }
}

// --- GeomFaultRows ---

// The area of a tiny polygon far from the origin: the shoelace sum taken on absolute coordinates
// cancels almost every digit there; taken relative to the first vertex it keeps them.
TEST(GeomFaultRows, PolygonAreaNearTheCoordinateLimit) {
    calctest::CalcSketch sketch{0, 0};
    // At 30000 the coordinate products are near 9e8, where neighbouring doubles are about 1.2e-7
    // apart, while the area sought is only 1e-6: one rounding step would already be over a tenth
    // of the result. The square at the origin is the control without that loss.
    const struct {
        double x, y, side;
    } cases[] = {
        {29999.7, 29999.7, 0.001},
        {-29999.7, 29999.7, 0.001},
        {12345.6, -29000.1, 0.0005},
        {0, 0, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " side " << c.side);
        GObj* poly =
            Build(kPolygon, {FreePoint(c.x, c.y), FreePoint(c.x + c.side, c.y),
                             FreePoint(c.x + c.side, c.y + c.side), FreePoint(c.x, c.y + c.side)});
        // Adding the side to 29999.7 rounds it by up to about 2e-12, a relative error near 2e-9 on
        // 0.001. Squaring c.side would therefore miss the 1e-9 tolerance, so the sides are
        // recovered from the rounded corners.
        const double want = (c.x + c.side - c.x) * (c.y + c.side - c.y);  // as the points stand
        EXPECT_NEAR(valueOf(Build(kArea, {poly})), want, want * 1e-9);
    }
}
