// Segment marks: their geometry on each kind of path, the stored record and its codec, the
// initial data, and a page with marks saved and read back through the sketch stream.
#include "geometry/segmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "docfile/pickle.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

// Row passed to GObjCreate for the marks built here. The page test at the end finds the same
// objects by objClass 19.
constexpr int kRowMark = 120;

// Views an object as the mark it belongs to. The cast holds just for objects created from
// kRowMark, and nothing here checks for null, so callers assert the pointer first.
SegmentMark& S(GObj* obj) {
    return *reinterpret_cast<SegmentMark*>(obj);
}

// A mark of the state on the path, drawn with pen width 1, computed.
GObj* MarkOn(GObj* path, double position, int ticks = 1, int style = 0, int flip = 1) {
    // Fields in order: position along the path, ticks, style, flip, and a last word that the codec
    // does not carry.
    SegMarkState state = {position, ticks, style, flip, 0};
    uint16_t status = 0;
    GObj* m = GObjCreate(kRowMark, 0, gobjtest::Parents({path}), &state, 0, 1, 0, &status);
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    m->lineWidth = 1;  // LineStyleTable[1]: 1 pixel
    // The pen width was set after creation and the mark's size depends on it, so the geometry must
    // be computed again: r = 1.5 x 1 + 6 = 7.5.
    GObjRecompute(m, nullptr, 0);
    return m;
}

// Position 0 on the segment lies at a and position 1 at b, so 0.25 on (0, 0)-(0, 100) is y = 25.
GObj* Segment(GeomPoint a, GeomPoint b) {
    return Build(kRowSegment, {FreePoint(a.x, a.y), FreePoint(b.x, b.y)});
}

using Corner = std::pair<int, int>;

// Keeps the order of the four corners, so an expected list also fixes which corner comes first and
// which way round the outline runs.
std::vector<Corner> CornersOf(const Point16* c) {
    std::vector<Corner> out;
    for (int i = 0; i < 4; ++i) out.push_back({c[i].x, c[i].y});
    return out;
}

std::vector<Corner> Corners(GObj* m) {
    return CornersOf(S(m).outline);
}

TEST(SegMarkCompute, OneTickOnAHorizontalSegment) {
    ScopedSketch sketch;
    GObj* m = MarkOn(Segment({100, 100}, {200, 100}), 0.5);
    ASSERT_TRUE(m->defined);
    EXPECT_EQ(S(m).anchor[0], 150);
    EXPECT_EQ(S(m).anchor[1], 100);
    EXPECT_EQ(S(m).anchor16.x, 150);
    EXPECT_EQ(S(m).direction[0], 7.5);
    EXPECT_EQ(S(m).direction[1], 0);
    // 9 = 1.2 x 7.5 along, 10.5 = 1.4 x 7.5 across: 110.5 and 89.5 round up.
    EXPECT_EQ(Corners(m), (std::vector<Corner>{{141, 111}, {159, 111}, {159, 90}, {141, 90}}));
    // Corners 0 and 1 widened by 1, then each further corner included and widened by 1.
    EXPECT_EQ(m->bounds.left, 138);
    // In x, 141..159 grows to 140..160 with corners 0 and 1, to 139..161 with corner 2 and to
    // 138..162 with corner 3. In y, 111 becomes 110..112, then 89..113 once 90 is included, then
    // 88..114.
    EXPECT_EQ(m->bounds.right, 162);
    EXPECT_EQ(m->bounds.top, 88);
    EXPECT_EQ(m->bounds.bottom, 114);
}

TEST(SegMarkCompute, StylesTicksAndFlip) {
    ScopedSketch sketch;
    GObj* seg = Segment({100, 100}, {200, 100});
    // Worked for style 1 with one tick: the centre is 150 - 0.25 x 7.5 = 148.125, and 9 either way
    // gives 139.125 and 157.125, rounded to 139 and 157. With flip 0 the direction is -7.5, so the
    // centre moves to 151.875 and the first corner to 160.875, rounded to 161. The across
    // direction turns too, which is why that outline starts at y = 90.
    const struct {
        int style, ticks, flip;
        double dx;
        std::vector<Corner> corners;
    } cases[] = {
        // Ticks never reverse; arrows reverse with flip 0 and are shifted back by 0.25.
        {0, 1, 1, 7.5, {{141, 111}, {159, 111}, {159, 90}, {141, 90}}},
        {0, 1, 0, 7.5, {{141, 111}, {159, 111}, {159, 90}, {141, 90}}},
        {1, 1, 1, 7.5, {{139, 111}, {157, 111}, {157, 90}, {139, 90}}},
        {1, 1, 0, -7.5, {{161, 90}, {143, 90}, {143, 111}, {161, 111}}},
        {1, 3, 1, 7.5, {{134, 111}, {163, 111}, {163, 90}, {134, 90}}},
        // Four hollow arrows: half-length 2.7, from 150 - 2.95 x 7.5 to 150 + 2.45 x 7.5.
        {2, 4, 1, 7.5, {{128, 111}, {168, 111}, {168, 90}, {128, 90}}},
        {2, 4, 0, -7.5, {{172, 90}, {132, 90}, {132, 111}, {172, 111}}},
        {3, 2, 1, 7.5, {{135, 111}, {161, 111}, {161, 90}, {135, 90}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.ticks << " " << c.flip);
        // All marks share one segment, so each case must differ in style, ticks or flip; an
        // identical mark would be reused instead of created.
        GObj* m = MarkOn(seg, 0.5, c.ticks, c.style, c.flip);
        ASSERT_TRUE(m->defined);
        EXPECT_EQ(S(m).direction[0], c.dx);
        EXPECT_EQ(Corners(m), c.corners);
        // The bounds reach at least 3 pixels beyond corners 0 and 1 on every side.
        const Point16 a = S(m).outline[0], b = S(m).outline[1];
        // Corners 0 and 1 enter the bounds first and are followed by three widenings of 1, hence
        // the margin of 3. Corners 2 and 3 are followed by fewer, so the same margin does not hold
        // for them.
        EXPECT_LE(m->bounds.left, std::min(a.x, b.x) - 3);
        EXPECT_GE(m->bounds.right, std::max(a.x, b.x) + 3);
        EXPECT_LE(m->bounds.top, std::min(a.y, b.y) - 3);
        EXPECT_GE(m->bounds.bottom, std::max(a.y, b.y) + 3);
    }
}

TEST(SegMarkCompute, ThePenWidthSetsTheSize) {
    ScopedSketch sketch;
    GObj* m = MarkOn(Segment({0, 0}, {0, 100}), 0.25);
    m->lineWidth = 2;  // 3 pixels: r = 1.5 x 3 + 6
    // MarkOn computed the mark at width 1; without this second pass the direction would still have
    // length 7.5 instead of 10.5.
    GObjRecompute(m, nullptr, 0);
    EXPECT_EQ(S(m).anchor[1], 25);
    EXPECT_NEAR(S(m).direction[0], 0, 1e-12);
    EXPECT_EQ(S(m).direction[1], 10.5);
}

// Moving every defining point by (30, -20) moves the anchor by as much and keeps the direction.
TEST(SegMarkCompute, MarksFollowTheirPathWhenItMoves) {
    ScopedSketch sketch;
    struct Path {
        const char* name;
        int row;
        std::vector<GeomPoint> points;
        double position;
    } paths[] = {
        {"circle", kRowCircle, {{100, 100}, {150, 100}}, 1.0},
        {"arc", 93, {{50, 100}, {100, 50}, {150, 100}}, 0.4},
        {"polygon", 8, {{0, 0}, {100, 0}, {100, 80}}, 0.6},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        std::vector<GObj*> points;
        for (GeomPoint q : p.points) points.push_back(FreePoint(q.x, q.y));
        // The number of points varies by path, so the parent list is built at run time, in the
        // order the row expects its points.
        ArenaList parents = 0;
        for (GObj* q : points) ASSERT_TRUE(GObjListAppend(&parents, q));
        uint16_t status = 0;
        GObj* path = GObjCreate(p.row, 0, parents, nullptr, 0, 1, 0, &status);
        ASSERT_NE(path, nullptr);
        // The path must be defined before the mark is made on it, since a mark on an undefined
        // path is itself undefined.
        GObjRecompute(path, nullptr, 0);
        ASSERT_TRUE(path->defined);
        GObj* m = MarkOn(path, p.position);
        ASSERT_TRUE(m->defined);
        // Copied out before the move, because S(m) refers to the live object and will show the new
        // values afterwards.
        const double ax = S(m).anchor[0], ay = S(m).anchor[1];
        const double dx = S(m).direction[0], dy = S(m).direction[1];
        EXPECT_NEAR(std::hypot(dx, dy), 7.5, 1e-9);
        // The points move one at a time, so the path passes through distorted shapes and is a pure
        // translation just after the last step. Nothing recomputes the mark explicitly: the change
        // has to travel from the points through the path to the mark.
        for (size_t i = 0; i < points.size(); ++i)
            Move(points[i], p.points[i].x + 30, p.points[i].y - 20);
        ASSERT_TRUE(m->defined);
        EXPECT_NEAR(S(m).anchor[0], ax + 30, 1e-9);
        EXPECT_NEAR(S(m).anchor[1], ay - 20, 1e-9);
        EXPECT_NEAR(S(m).direction[0], dx, 1e-9);
        EXPECT_NEAR(S(m).direction[1], dy, 1e-9);
        EXPECT_EQ(S(m).anchor16.x, NumScreenRound(ax + 30));
    }
}

TEST(SegMarkCompute, AFailedEvaluationLeavesTheMarkUndefinedAndUnchanged) {
    ScopedSketch sketch;
    GObj* seg = Segment({100, 100}, {200, 100});
    GObj* m = MarkOn(seg, 0.5);
    ASSERT_TRUE(m->defined);
    // A full copy, not a reference, so it keeps the last good geometry while the calls below work
    // on the mark itself.
    const SegmentMark before = S(m);
    // Beyond the end of a segment the path has no point.
    S(m).position = 1.5;
    const ObjRef parents[1] = {ObjRefOf(seg)};
    // Called directly with a hand-made parent list, so the outcome depends on the mark's position
    // and the segment's state alone.
    SegMarkCompute(m, parents);
    EXPECT_FALSE(m->defined);
    EXPECT_EQ(std::memcmp(S(m).anchor, before.anchor, sizeof before.anchor), 0);
    EXPECT_EQ(std::memcmp(S(m).direction, before.direction, sizeof before.direction), 0);
    EXPECT_EQ(Corners(m), CornersOf(before.outline));
    EXPECT_EQ(std::memcmp(&m->bounds, &before.obj.bounds, sizeof(Rect16)), 0);
    // An undefined path: the same.
    S(m).position = 0.5;
    // The position is valid again, so the cleared flag is the one reason left to fail. The
    // segment's own geometry is not touched, and setting the flag back is enough to restore it.
    seg->defined = 0;
    SegMarkCompute(m, parents);
    EXPECT_FALSE(m->defined);
    EXPECT_EQ(S(m).anchor[0], before.anchor[0]);
    seg->defined = 1;
    // Being undefined does not stick: the next computation with valid input defines the mark
    // again.
    SegMarkCompute(m, parents);
    EXPECT_TRUE(m->defined);
}

TEST(SegMarkCompute, CornersAreLimitedToTheScreenRange) {
    ScopedSketch sketch;
    GObj* m = MarkOn(Segment({29995, -40000}, {29995, 40000}), 0.0);
    ASSERT_TRUE(m->defined);
    // The double anchor keeps its true value; limiting applies to the 16-bit screen values.
    EXPECT_EQ(S(m).anchor[1], -40000);
    EXPECT_EQ(S(m).anchor16.y, -30000);
    EXPECT_EQ(S(m).anchor16.x, 29995);
    for (const Corner& c : Corners(m)) {
        // The segment is vertical, so x spreads by 10.5 across it: 29984.5 rounds up to 29985, and
        // 30005.5 is limited to 30000. Both y values, 9 either side of -40000, end at -30000.
        EXPECT_GE(c.first, 29985);
        EXPECT_LE(c.first, 30000);
        EXPECT_EQ(c.second, -30000);
    }
    // Widening around corners that already sit on the limit does not push the bounds past it.
    EXPECT_EQ(m->bounds.right, 30000);
    EXPECT_EQ(m->bounds.top, -30000);
}

// ---- the stored record

class SegMarkRecord : public StreamTest {};

TEST_F(SegMarkRecord, CodecRoundTripAndLayout) {
    // Flip 7 and last word 99 are deliberately not what comes back: flip is stored as its bit 0,
    // here 1, and the last word as 0.
    SegMarkState in = {0.625, 3, 2, 7, 99};
    uint8_t bytes[16];
    // The fill shows that the zero bytes checked below were really written, not left over.
    std::memset(bytes, 0xAA, sizeof bytes);
    ASSERT_EQ(SegMarkRecordCodec(bytes, 16, 1, &in), 0);
    double position = 0;
    std::memcpy(&position, bytes, 8);
    EXPECT_EQ(position, 0.625);
    // After the 8-byte position come four little-endian 16-bit words: ticks, style, flip and a
    // zero.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 8, bytes + 16),
              (std::vector<uint8_t>{3, 0, 2, 0, 1, 0, 0, 0}));
    SegMarkState out = {};
    ASSERT_EQ(SegMarkRecordCodec(bytes, 16, 0, &out), 0);
    EXPECT_EQ(out.position, 0.625);
    EXPECT_EQ(out.ticks, 3);
    EXPECT_EQ(out.style, 2);
    EXPECT_EQ(out.flip, 1);
    // Flip is bit 0 of its word; the last word is skipped.
    bytes[12] = 0xFE;
    bytes[14] = 0x55;
    // 0xFE has all bits but bit 0 set, so reading flip as "not zero" would give 1 here.
    ASSERT_EQ(SegMarkRecordCodec(bytes, 16, 0, &out), 0);
    EXPECT_EQ(out.flip, 0);
    in.flip = 0;
    ASSERT_EQ(SegMarkRecordCodec(bytes, 16, 1, &in), 0);
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[14], 0);
}

TEST_F(SegMarkRecord, ShortBuffers) {
    uint8_t bytes[16] = {};
    SegMarkState state = {0.5, 1, 0, 1, 0};
    EXPECT_EQ(SegMarkRecordCodec(bytes, 15, 0, &state), kPickleBadRecord);
    EXPECT_EQ(SegMarkRecordCodec(nullptr, 16, 0, &state), kPickleBadRecord);
    // Writing a truncated record aborts the save instead of warning.
    const int written = SegMarkRecordCodec(bytes, 15, 1, &state);
    EXPECT_TRUE(ResultIsAbort(written)) << written;
    // The size is checked before anything is stored, so a refused write leaves no partial record.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(16, 0));
}

TEST_F(SegMarkRecord, DamagedTickCountsAreLimited) {
    // The count is read as a signed 16-bit word, low byte first, and limited to 1..4: FF 7F is
    // 32767 and becomes 4, while FF FF is -1 and becomes 1.
    const struct {
        uint8_t lo, hi;
        int ticks;
    } cases[] = {{0, 0, 1}, {4, 0, 4}, {5, 0, 4}, {0xFF, 0x7F, 4}, {0xFF, 0xFF, 1}};
    for (const auto& c : cases) {
        uint8_t bytes[16] = {};
        bytes[8] = c.lo;
        bytes[9] = c.hi;
        SegMarkState out = {};
        ASSERT_EQ(SegMarkRecordCodec(bytes, 16, 0, &out), 0);
        EXPECT_EQ(out.ticks, c.ticks) << int(c.lo) << " " << int(c.hi);
    }
}

TEST_F(SegMarkRecord, StreamRecordPasses) {
    ScopedSketch sketch;
    GObj* seg = Segment({0, 0}, {100, 0});
    GObj* m = MarkOn(seg, 0.25, 3, 1, 0);
    PickleContext ctx = {};
    // The measuring pass needs neither an object nor a buffer; it reports the record size in
    // destination.size.
    ctx.pass = kPicklePassMeasure;
    EXPECT_EQ(SegMarkStreamRecord(&ctx), 0);
    EXPECT_EQ(ctx.destination.size, 16);

    uint8_t bytes[16] = {};
    ctx = {};
    // With the pass left at zero, the kinds of the two sides decide the direction: object to
    // record writes, record to object reads.
    ctx.source = {kPickleSideObject, 0, nullptr, 0, m, {}};
    ctx.destination = {kPickleSideRecord, 16, bytes, 0, nullptr, {}};
    EXPECT_EQ(SegMarkStreamRecord(&ctx), 0);
    EXPECT_EQ(bytes[8], 3);
    EXPECT_EQ(bytes[10], 1);
    EXPECT_EQ(bytes[12], 0);
    ctx.destination.size = 15;
    EXPECT_TRUE(ResultIsAbort(SegMarkStreamRecord(&ctx)));

    // Differs from the first mark in position, ticks, style and flip, so a read that changed
    // nothing would be noticed.
    GObj* other = MarkOn(seg, 0.75);
    ctx = {};
    ctx.source = {kPickleSideRecord, 16, bytes, 0, nullptr, {}};
    ctx.destination = {kPickleSideObject, -1, nullptr, 0, other, {}};
    EXPECT_EQ(SegMarkStreamRecord(&ctx), 0);
    EXPECT_EQ(S(other).position, 0.25);
    EXPECT_EQ(S(other).ticks, 3);
    EXPECT_EQ(S(other).style, 1);
    EXPECT_EQ(S(other).flip, 0);
    ctx.source.size = 15;
    EXPECT_EQ(SegMarkStreamRecord(&ctx), kPickleBadRecord);

    // The exchange swaps the record with the object's state.
    S(other).position = 0.5;
    S(other).ticks = 2;
    ctx = {};
    ctx.pass = kPicklePassExchange;
    ctx.source = {kPickleSideRecord, 16, bytes, 0, nullptr, {}};
    ctx.destination = {kPickleSideObject, -1, nullptr, 0, other, {}};
    EXPECT_EQ(SegMarkStreamRecord(&ctx), 0);
    EXPECT_EQ(S(other).position, 0.25);
    EXPECT_EQ(S(other).ticks, 3);
    // The record now holds the object's former 2 ticks, while the object took the 3 that the
    // record had kept from the first mark.
    EXPECT_EQ(bytes[8], 2);
}

TEST_F(SegMarkRecord, InitialDataAndTheClampWhileToolStepsApply) {
    ScopedSketch sketch;
    GObj* seg = Segment({0, 0}, {100, 0});
    // Without data the defaults.
    uint16_t status = 0;
    GObj* plain = GObjCreate(kRowMark, 0, gobjtest::Parents({seg}), nullptr, 0, 1, 0, &status);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(S(plain).position, SegMarkDefaults.position);
    EXPECT_EQ(S(plain).ticks, 1);
    EXPECT_EQ(S(plain).style, 0);
    EXPECT_EQ(S(plain).flip, 1);
    EXPECT_EQ(SegMarkInitData(nullptr, nullptr), 1);
    // A stored position off the segment stays as stored outside tool steps, and is brought into
    // [0, 1] while they apply.
    // (Different tick counts: an identical mark would be reused.)
    for (int mode : {kLoadInteractive, kLoadToolApply}) {
        sketch->loadMode = mode;
        const int ticks = mode == kLoadToolApply ? 3 : 2;
        GObj* m = MarkOn(seg, 3.5, ticks);
        // Restored before the assertions, since a failing ASSERT returns at once and would leave
        // the sketch in the other mode.
        sketch->loadMode = kLoadInteractive;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(S(m).ticks, ticks);
        if (mode == kLoadToolApply) {
            EXPECT_GE(S(m).position, 0);
            EXPECT_LE(S(m).position, 1);
            EXPECT_TRUE(m->defined);
        } else {
            EXPECT_EQ(S(m).position, 3.5);
            EXPECT_FALSE(m->defined);
        }
    }
}

TEST_F(SegMarkRecord, APageWithMarksSavesAndReadsBack) {
    ScopedSketch sketch;
    GObj* seg = Segment({10, 20}, {110, 20});
    GObj* circle = Build(kRowCircle, {FreePoint(200, 200), FreePoint(250, 200)});
    MarkOn(seg, 0.3, 2, 0, 1);
    MarkOn(circle, 2.0, 4, 3, 0);
    std::vector<SegMarkState> before;
    // The marks are collected in list order and later compared by index, so the page must also
    // come back with its objects in the same order.
    for (GObj* o = sketch->firstObject; o; o = o->listNext)
        if (o->objClass == 19) before.push_back(SegMarkStateOf(o));
    ASSERT_EQ(before.size(), 2u);
    SketchRecord* back = sketchtest::WriteAndReadPage(sketch.get());
    ASSERT_NE(back, nullptr);
    std::vector<SegMarkState> after;
    std::vector<GeomPoint> anchors;
    SketchRecord* previous = nullptr;
    // SketchRecomputeAll takes no sketch argument, so the page read back has to be made current
    // first.
    SketchSetCurrent(back, &previous);
    SketchRecomputeAll(0);
    for (GObj* o = back->firstObject; o; o = o->listNext) {
        if (o->objClass != 19) continue;
        after.push_back(SegMarkStateOf(o));
        EXPECT_TRUE(o->defined);
        anchors.push_back({S(o).anchor[0], S(o).anchor[1]});
    }
    SketchDestroy(back);
    // If the page read back was already current, previous points at the sketch just destroyed, so
    // null is set instead.
    SketchSetCurrent(previous == back ? nullptr : previous, nullptr);
    // Checked after the cleanup, so a failure does not leave the destroyed page current, and
    // before the loop that indexes both vectors up to 2.
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].position, before[i].position) << i;
        EXPECT_EQ(after[i].ticks, before[i].ticks) << i;
        EXPECT_EQ(after[i].style, before[i].style) << i;
        EXPECT_EQ(after[i].flip, before[i].flip) << i;
    }
    // The segment's mark was created first: 10 + 0.3 x 100 = 40, at the segment's height of 20.
    EXPECT_NEAR(anchors[0].x, 40, 1e-9);
    EXPECT_NEAR(anchors[0].y, 20, 1e-9);
}

}  // namespace
