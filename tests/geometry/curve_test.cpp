/*
 * Checks the per-class table of path operations: parameter domains, intervals and their lengths,
 * points for given values, random redraws, storing, and anchor points on screen. Some tests call a
 * row directly or through CurveRowOf; others go through entry points that look the row up from an
 * object's genus. Those lookups use the shared pointer CurveClassRows, so a test that needs a fake
 * operation first swaps in a private table copy, and the swap ends with its scope. Bare records
 * get their genus by hand where a lookup needs it; the other tests build objects in a
 * ScopedSketch.
 */
#include "geometry/curve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/pickle.h"
#include "geometry/circleobj.h"
#include "geometry/geom.h"
#include "geometry/straightobj.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

// Points the curve operations at a copy of the table for its lifetime; rows may be changed.
class CurveRowsGuard {
  public:
    // The copy is taken from CurveClassTable, not from the rows in force, so a nested guard would
    // not inherit an outer guard's changes. The old pointer is kept so that guards unwind
    // correctly in reverse order.
    CurveRowsGuard() : previous_(CurveClassRows) {
        std::memcpy(rows_.data(), CurveClassTable, sizeof CurveClassTable);
        CurveClassRows = rows_.data();
    }
    ~CurveRowsGuard() { CurveClassRows = previous_; }
    CurveClassRow& operator[](int c) { return rows_[size_t(c)]; }

  private:
    std::array<CurveClassRow, kCurveClassCount> rows_;
    const CurveClassRow* previous_;
};

// A stand-in closed path of perimeter 40 for the polygon row: the point at t is (40 t, 0).
void testPointAt(GObj*, double t, GeomPoint* out, int* defined) {
    *out = {40 * t, 0};
    // The flag is optional: pointAt may be called with a null pointer when the caller needs just
    // the position.
    if (defined) *defined = 1;
}
void testLength(GObj*, const double range[2], double* length) {
    *length = (range[1] - range[0]) * 40;
}

// A path object of the genus, outside any sketch.
struct Path {
    // Zero-initialised, so the genus is 0 until a test sets it, and code that picks a row by genus
    // depends on that assignment.
    StraightObject s = {};
    GObj* obj() { return &s.obj; }
};

// The counter is a global because a table row holds a plain function pointer, which cannot carry
// state. Tests reset it before a call and read it afterwards to see whether the row was reached.
int picklePassed = 0;
int recordingPickle(PickleContext*) {
    ++picklePassed;
    return 0;
}

TEST(CurveClass, TableRowsAreComplete) {
    const uint16_t sizes[kCurveClassCount] = {2, 2, 2, 2, 4, 4, 2, 2};
    for (int c = 0; c < kCurveClassCount; c++) {
        const CurveClassRow& r = CurveClassTable[c];
        EXPECT_EQ(r.blockItems, sizes[c]) << c;
        // The operations have different signatures, so they are cast to one pointer type and
        // checked in a single loop. The second number in a failure message is the position in this
        // list.
        const void* ops[] = {reinterpret_cast<const void*>(r.pointAt),
                             reinterpret_cast<const void*>(r.pointAtBlock),
                             reinterpret_cast<const void*>(r.randomPoint),
                             reinterpret_cast<const void*>(r.nearestPoint),
                             reinterpret_cast<const void*>(r.paramRange),
                             reinterpret_cast<const void*>(r.withinRange),
                             reinterpret_cast<const void*>(r.sample),
                             reinterpret_cast<const void*>(r.pickleBlock),
                             reinterpret_cast<const void*>(r.domain),
                             reinterpret_cast<const void*>(r.intervalLength),
                             reinterpret_cast<const void*>(r.blockFromParam),
                             reinterpret_cast<const void*>(r.paramInterval),
                             reinterpret_cast<const void*>(r.relativePos),
                             reinterpret_cast<const void*>(r.valueAt),
                             reinterpret_cast<const void*>(r.solverOps)};
        for (size_t op = 0; op < std::size(ops); op++)
            EXPECT_NE(ops[op], nullptr) << c << " " << op;
    }
    Path p;
    const int domains[] = {kCurveDomainBounded, kCurveDomainRay,    kCurveDomainLine,
                           kCurveDomainLine,    kCurveDomainClosed, kCurveDomainClosed};
    // The same zeroed straight object goes to the first six rows, so the expected domain must come
    // from the row itself and not from the object's data.
    for (int c = 0; c < 6; c++) EXPECT_EQ(CurveClassTable[c].domain(p.obj()), domains[c]) << c;
}

TEST(CurveClass, ClosedIntervalTakesTheShortWayRound) {
    CurveRowsGuard rows;
    rows[kCurvePolygon].intervalLength = testLength;
    Path p;
    p.obj()->genus = 15;  // polygon
    const struct {
        double p, q;
        double length;
        int forward;
    } cases[] = {
        {0.1, 0.9, 0.2 * 40, 0},  // 0.8 of the way forward: the other way is shorter
        {0.9, 0.1, 0.2 * 40, 1},
        {0.2, 0.4, 0.2 * 40, 1},
        {0.5, 0.5, 0.0, 0},
    };
    for (const auto& c : cases) {
        // The outputs start at -1, a value no case expects, so an output left unwritten fails the
        // check.
        double range[2], length = -1;
        int forward = -1;
        CurveParamInterval(p.obj(), c.p, c.q, range, &length, &forward);
        EXPECT_NEAR(length, c.length, 1e-12) << c.p << " " << c.q;
        EXPECT_EQ(forward, c.forward) << c.p << " " << c.q;
        EXPECT_EQ(range[0], 0.0);
        EXPECT_EQ(range[1], 1.0);
    }
}

// The points are 5 apart, so going from 0.75 to -2 measures 2.75 * 5 = 13.75 in all three cases:
// the length is not clipped to the domain, although -2 lies off the segment and the ray. The range
// does depend on the domain: the whole of 0 to 1 for a segment, from the start to the larger
// parameter for a ray, and from the smaller to the larger for a line. Forward is 0 because the
// parameter falls.
TEST(CurveClass, IntervalRangesFollowTheDomain) {
    Path p;
    StraightRecordSet({0, 0}, {3, 4}, &p.s.line);
    const struct {
        int genus;
        double lo, hi;
    } cases[] = {{14, 0, 1}, {13, 0, 0.75}, {12, -2, 0.75}};
    for (const auto& c : cases) {
        p.obj()->genus = c.genus;
        double range[2], length;
        int forward;
        CurveParamInterval(p.obj(), 0.75, -2, range, &length, &forward);
        EXPECT_EQ(range[0], c.lo) << c.genus;
        EXPECT_EQ(range[1], c.hi) << c.genus;
        EXPECT_EQ(length, 2.75 * 5) << c.genus;
        EXPECT_EQ(forward, 0) << c.genus;
    }
}

// Circle parameters are angles in radians, so lengths are angle times radius. From 0.1 to 6.0 is
// 5.9 forward, more than half a turn; the way back is 2 pi - 5.9, about 0.383, which gives 3.83 at
// radius 10. From 1.0 to 2.5 the forward way is the shorter and measures 1.5 * 10 = 15.
TEST(CurveClass, CircleIntervalBetweenAngles) {
    CircleObject c = {};
    CircleRecordSet(&c.obj, {0, 0}, 10);
    c.obj.genus = 22;
    double range[2], length;
    int forward;
    CurveClassTable[kCurveCircle].paramInterval(&c.obj, 0.1, 6.0, range, &length, &forward);
    EXPECT_EQ(length, (kNumTwoPi - (6.0 - 0.1)) * 10);
    EXPECT_NEAR(length, 3.831853071796, 1e-9);
    EXPECT_EQ(forward, 0);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], kNumTwoPi);
    CurveClassTable[kCurveCircle].paramInterval(&c.obj, 1.0, 2.5, range, &length, &forward);
    EXPECT_EQ(length, 15.0);
    EXPECT_EQ(forward, 1);
}

// The points are (10, 20) and (30, 20), so x is 10 + 20 * value: 0.25 gives 15, 1.7 gives 44 and
// -1 gives -10. Whether a value is accepted depends on the genus: a segment takes 0 to 1, a ray
// takes 3 but refuses -1, and a line takes both directions.
TEST(CurveClass, PointForValueStatuses) {
    Path p;
    StraightRecordSet({10, 20}, {30, 20}, &p.s.line);
    const struct {
        int genus;
        double value;
        int status;
        GeomPoint at;
    } cases[] = {
        {14, 1.7, kCurveValueOutOfRange, {}},
        {14, -0.1, kCurveValueOutOfRange, {}},
        {14, 0.25, kCurveValueDefined, {15, 20}},
        {12, 1.7, kCurveValueDefined, {44, 20}},  // beyond P1
        {12, -1, kCurveValueDefined, {-10, 20}},
        {13, -1, kCurveValueOutOfRange, {}},
        {13, 3, kCurveValueDefined, {70, 20}},
    };
    for (const auto& c : cases) {
        p.obj()->genus = c.genus;
        const CurveClassRow* row = CurveRowOf(p.obj());
        ASSERT_NE(row, nullptr);
        GeomPoint out = {-1, -1};
        double range[2];
        EXPECT_EQ(row->valueAt(p.obj(), &c.value, &out, range), c.status)
            << c.genus << " " << c.value;
        if (c.status == kCurveValueDefined) {
            EXPECT_EQ(out.x, c.at.x) << c.genus << " " << c.value;
            EXPECT_EQ(out.y, c.at.y) << c.genus << " " << c.value;
        }
    }
    // Without a value, the range of each domain.
    const struct {
        int genus;
        double lo, hi;
    } ranges[] = {{14, 0, 1}, {13, 0, INFINITY}, {12, -INFINITY, INFINITY}};
    for (const auto& r : ranges) {
        p.obj()->genus = r.genus;
        // Preset to 7 so that a range left unwritten cannot pass for a valid answer.
        double range[2] = {7, 7};
        GeomPoint out;
        EXPECT_EQ(CurveRowOf(p.obj())->valueAt(p.obj(), nullptr, &out, range), kCurveValueDefined);
        EXPECT_EQ(range[0], r.lo);
        EXPECT_EQ(range[1], r.hi);
    }
}

// A closed path uses the value minus its floor, so -0.25 and 2.75 both become 0.75, at x = 30. For
// -1e-20 that subtraction rounds to exactly 1.0 in double arithmetic, and the result has to be 0
// so that the parameter stays below 1.
TEST(CurveClass, ClosedValueWrapsIntoTheUnitInterval) {
    CurveRowsGuard rows;
    rows[kCurvePolygon].pointAt = testPointAt;
    Path p;
    p.obj()->genus = 15;
    const double values[] = {-0.25, 0.75, 2.75, -1e-20};
    const double params[] = {0.75, 0.75, 0.75, 0.0};
    for (size_t i = 0; i < std::size(values); i++) {
        GeomPoint out;
        double range[2];
        EXPECT_EQ(CurveValueOnClosed(p.obj(), &values[i], &out, range), kCurveValueDefined);
        EXPECT_EQ(out.x, 40 * params[i]) << values[i];
    }
    // A circle takes the fractional part as a fraction of the turn.
    CircleObject c = {};
    CircleRecordSet(&c.obj, {0, 0}, 10);
    c.obj.genus = 22;
    const double v = -0.25;
    GeomPoint out;
    double range[2];
    EXPECT_EQ(CurveClassTable[kCurveCircle].valueAt(&c.obj, &v, &out, range), kCurveValueDefined);
    EXPECT_NEAR(out.x, 0, 1e-9);
    EXPECT_NEAR(out.y, 10, 1e-9);  // three quarters counter-clockwise: below the centre on screen
}

// A parameter inside the range is kept and consumes no random number, which keeps later draws
// repeatable. One outside is replaced by a draw from 0.1 to 0.4 or 0.6 to 0.9, away from the ends
// and the middle.
TEST(CurveClass, WithinRangeKeepsAnInsideParameterAndRedrawsAnOutsideOne) {
    ScopedSketch sketch;
    CurrentSketch->window = {0, 0, 400, 300};
    GObj* a = FreePoint(50, 50);
    GObj* b = FreePoint(350, 250);
    GObj* seg = Build(2, {a, b});
    const CurveClassRow* row = CurveRowOf(seg);
    ASSERT_NE(row, nullptr);

    double t = 0.5, range[2];
    GeomSetRandomSeed(7);
    row->withinRange(seg, &t, range);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 1.0);
    EXPECT_EQ(GeomRandomSeed(), 7u);  // nothing drawn

    for (uint32_t seed : {1u, 7u, 12345u}) {
        t = 1.5;
        GeomSetRandomSeed(seed);
        row->withinRange(seg, &t, range);
        EXPECT_GE(t, 0.1);
        EXPECT_LE(t, 0.9);
        EXPECT_FALSE(t > 0.4 && t < 0.6) << t;
        GeomPoint at;
        row->pointAt(seg, t, &at, nullptr);
        EXPECT_TRUE(Rect16ContainsPoint(&CurrentSketch->window,
                                        {NumScreenRound(at.x), NumScreenRound(at.y)}));
        // The same seed replays the same point.
        double again = -3;
        // The rejected value is now -3 instead of 1.5, so an equal result shows that the redraw
        // depends on the seed and not on the value it replaces.
        GeomSetRandomSeed(seed);
        row->withinRange(seg, &again, range);
        EXPECT_EQ(again, t);
    }
}

TEST(CurveClass, PointOnPathPickleFindsTheCurveClass) {
    CurveRowsGuard rows;
    // With the recorder in place of each row's own operation, a count of 1 shows that a row was
    // found and called, and 0 that the genus was refused first.
    for (int c = 0; c < kCurveClassCount; c++) rows[c].pickleBlock = recordingPickle;
    // Stored records: the genus serial is the kind word's third byte. A stored genus without a
    // curve class is data this version cannot use: 12, so the reader drops the point.
    const struct {
        int serial;
        int result;
    } cases[] = {
        {14, 0},    // segment
        {28, 0},    // circle
        {20, 12},   // maps to no genus
        {4, 12},    // a point has no curve class
        {100, 12},  // beyond the map
        {200, 12},  // negative as a signed byte
    };
    for (const auto& c : cases) {
        uint8_t record[12] = {15, 0, uint8_t(c.serial), 0};
        PickleContext ctx = {};
        ctx.pass = kPicklePassTransfer;
        ctx.source = {kPickleSideRecord, 12, record, 0, nullptr, {}};
        ctx.destination = {kPickleSideMemory, -1, nullptr, 0, nullptr, {}};
        picklePassed = 0;
        EXPECT_EQ(PointOnPathPickle(&ctx), c.result) << c.serial;
        EXPECT_EQ(picklePassed, c.result == 0 ? 1 : 0) << c.serial;
    }
    // A memory image holds the genus itself in the kind word's high half.
    const struct {
        uint32_t word;
        int result;
    } images[] = {{15 | (12u << 16), 0}, {15 | (4u << 16), 13}, {15 | (0xffffu << 16), 13}};
    // Here the genus needs no serial map: 12 << 16 is accepted as it stands. A genus without a
    // curve class gives 13, not the 12 of a stored record, so bad live data is not treated as a
    // point to drop.
    for (const auto& m : images) {
        uint8_t image[12];
        std::memcpy(image, &m.word, 4);
        PickleContext ctx = {};
        ctx.source = {kPickleSideMemory, 12, image, 0, nullptr, {}};
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, {}};
        EXPECT_EQ(PointOnPathPickle(&ctx), m.result) << std::hex << m.word;
    }
    // Too short for a kind word: a bad record.
    uint8_t shortRecord[2] = {15, 0};
    PickleContext ctx = {};
    ctx.source = {kPickleSideRecord, 2, shortRecord, 0, nullptr, {}};
    EXPECT_EQ(PointOnPathPickle(&ctx), 39);
}

// With an object as the source there is no stored genus to read, so the class comes from the first
// parent, here a segment.
TEST(CurveClass, PointOnPathPickleOfAnObjectReadsItsPath) {
    CurveRowsGuard rows;
    rows[kCurveSegment].pickleBlock = recordingPickle;
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* seg = Build(2, {a, b});
    GObj* on = Build(kRowPointOnPath, {seg}, {0.5});
    PickleContext ctx = {};
    ctx.source = {kPickleSideObject, 0, nullptr, 0, on, {}};
    ctx.destination = {kPickleSideRecord, -1, nullptr, 0, nullptr, {}};
    picklePassed = 0;
    EXPECT_EQ(PointOnPathPickle(&ctx), 0);
    EXPECT_EQ(picklePassed, 1);
    // A point whose first parent is not a path cannot be stored.
    GObj* mid = Build(1, {seg});
    ctx.source.obj = Build(kRowPointOnPath, {mid}, {0.5});
    EXPECT_EQ(PointOnPathPickle(&ctx), 13);
}

TEST(CurveClass, AnchorOfAnOffScreenPathIsTheViewCentre) {
    ScopedSketch sketch;
    CurrentSketch->window = {0, 0, 400, 300};
    GObj* far1 = FreePoint(1000, 1000);
    GObj* far2 = FreePoint(2000, 1500);
    GObj* seg = Build(2, {far1, far2});
    Point16 at;
    // A fixed seed keeps the result repeatable should the anchor search draw random points.
    GeomSetRandomSeed(3);
    EXPECT_EQ(CurveAnchorPoint(seg, 0, &at), 1);
    EXPECT_EQ(at.x, 200);
    EXPECT_EQ(at.y, 150);

    // On screen: the point at (type + 1) / 6 of the range.
    GObj* a = FreePoint(0, 100);
    GObj* b = FreePoint(300, 100);
    GObj* inside = Build(2, {a, b});
    // Types 0 to 2 give 1/6, 2/6 and 3/6 of the 300 wide segment, so x is 50, 100 and 150.
    for (int type = 0; type < 3; type++) {
        EXPECT_EQ(CurveAnchorPoint(inside, type, &at), 1);
        EXPECT_EQ(at.x, 50 * (type + 1));
        EXPECT_EQ(at.y, 100);
    }
    // A line uses its visible range: the middle of the window's width at type 2.
    GObj* line = Build(71, {a, b});
    EXPECT_EQ(CurveAnchorPoint(line, 2, &at), 1);
    EXPECT_EQ(at.x, 200);
    EXPECT_EQ(at.y, 100);
}

// The stored parameter 0.25 on the segment from (0, 0) to (8, 4) gives (2, 1).
TEST(CurveClass, PointAtStoredFollowsTheBlock) {
    ScopedSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(8, 4);
    GObj* seg = Build(2, {a, b});
    GObj* p = Build(kRowPointOnPath, {seg}, {0.25});
    EXPECT_EQ(p->defined, 1);
    EXPECT_EQ(Pos(p).x, 2);
    EXPECT_EQ(Pos(p).y, 1);
    // A point without its block is undefined.
    ArenaFree(&p->values);
    // Called directly, without a recompute, so the cleared flag can come from this function alone.
    CurvePointAtStored(seg, p);
    EXPECT_EQ(p->defined, 0);
}

}  // namespace
