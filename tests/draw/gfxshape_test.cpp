// Shape utilities: clipping, parallel pairs, arrows, arcs and chords, rounded rectangles, the
// shared point vector and pictures from resources.
#include "draw/gfxshape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/numconv.h"
#include "plat/gdiplus_draw.h"
#include "plat/global_mem.h"
#include "plat/image_codec.h"
#include "plat/resources.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

using rendertest::CallNames;
using rendertest::CallsNamed;
using rendertest::Canvas;

// Checks the shape helpers in two ways: by the GDI+ calls that a call log records, and by the
// pixels or path points that result. A typical test makes a canvas over the fixture's sketch, sets
// a clip or enters GDI+ through a guard, draws, then compares logged arguments with values worked
// out by hand. Helpers that take a guard run between entering and leaving the port; the others
// take the port itself. Pens, brushes and paths are freed by the test that made them. The last
// test loads pictures from a temporary resource table and compares live-object counts before and
// after.
class GfxShape : public rendertest::RenderFixture {};

// Left, top, right, bottom. The far edges count as inside: the case at (50, 10) is expected to be
// accepted.
const RECT kRect = {0, 0, 50, 10};

TEST_F(GfxShape, ClipSegment) {
    struct Case {
        const char* what;
        GeomPoint a, b;
        bool inside;
        // The ends expected after the call. They are compared for rejected segments too, so a
        // segment that misses the rectangle must come back unchanged.
        GeomPoint ea, eb;
    };
    // Take "diagonal": on the line y = x the height 0..10 is a tighter limit than the width 0..50,
    // so the ends become (0, 0) and (10, 10). "Corner touch" runs along x + y = 0 and meets the
    // rectangle only at (0, 0); it still counts as inside, with both ends on that one point.
    const Case cases[] = {
        {"horizontal through", {-100, 5}, {100, 5}, true, {0, 5}, {50, 5}},
        {"reversed", {100, 5}, {-100, 5}, true, {50, 5}, {0, 5}},
        {"corner touch", {-5, 5}, {5, -5}, true, {0, 0}, {0, 0}},
        {"degenerate inside", {20, 5}, {20, 5}, true, {20, 5}, {20, 5}},
        {"degenerate on the edge", {50, 10}, {50, 10}, true, {50, 10}, {50, 10}},
        {"degenerate outside", {60, 5}, {60, 5}, false, {60, 5}, {60, 5}},
        {"wholly outside", {60, 0}, {80, 10}, false, {60, 0}, {80, 10}},
        {"parallel outside", {-10, 20}, {60, 20}, false, {-10, 20}, {60, 20}},
        {"vertical", {20, -10}, {20, 30}, true, {20, 0}, {20, 10}},
        {"diagonal", {-10, -10}, {60, 60}, true, {0, 0}, {10, 10}},
        {"inside untouched", {10, 2}, {40, 8}, true, {10, 2}, {40, 8}},
        {"one end out", {25, 5}, {75, 5}, true, {25, 5}, {50, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clipping works in place, so it gets copies; the float variant below needs the original
        // ends again.
        GeomPoint a = c.a, b = c.b;
        EXPECT_EQ(GfxClipSegment(&kRect, &a, &b), c.inside);
        EXPECT_DOUBLE_EQ(a.x, c.ea.x);
        EXPECT_DOUBLE_EQ(a.y, c.ea.y);
        EXPECT_DOUBLE_EQ(b.x, c.eb.x);
        EXPECT_DOUBLE_EQ(b.y, c.eb.y);
        GpPointF fa{}, fb{};
        EXPECT_EQ(GfxClipToFloat(c.a, c.b, &kRect, &fa, &fb), c.inside);
        // The float ends are compared only for accepted segments; this test sets no rule for what
        // they hold after a rejection.
        if (c.inside) {
            EXPECT_EQ(fa.X, REAL(c.ea.x));
            EXPECT_EQ(fa.Y, REAL(c.ea.y));
            EXPECT_EQ(fb.X, REAL(c.eb.x));
            EXPECT_EQ(fb.Y, REAL(c.eb.y));
        }
    }
    // A point on the left and bottom edges is inside; half a unit past the right edge is not.
    EXPECT_TRUE(GfxPointInRect(&kRect, {0, 10}));
    EXPECT_FALSE(GfxPointInRect(&kRect, {50.5, 10}));
}

TEST_F(GfxShape, LineIsClippedToThePort) {
    Canvas canvas(sketch, 40, 30);
    // The clip is 50 wide on a canvas of 40. The expected end at x = 50 shows that the segment is
    // cut by clipRect and not by the canvas size.
    canvas.port.clipRect = kRect;
    GpPen* pen = GfxPenMake(0xFF000000, 1, 2);
    plat::CallLog log;
    GfxDrawSegment({100, 5}, {-100, 5}, &canvas.port, pen);
    // Lies wholly to the right of x = 50, so it must add no line: the single logged call belongs
    // to the segment above.
    GfxDrawSegmentF(pen, &canvas.port, 60, 0, 80, 10);
    const auto lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 1u);
    // The cut ends are (50, 5) and (0, 5), and the line is issued from the second to the first.
    EXPECT_EQ(lines[0].args, (std::vector<double>{0, 5, 50, 5}));
    GdipDeletePen(pen);
}

TEST_F(GfxShape, ParallelPairAlongTheNormal) {
    Canvas canvas(sketch, 60, 40);
    canvas.port.clipRect = RECT{0, 0, 50, 30};
    GpPen* pen = GfxPenMake(0xFF000000, 1, 2);
    RenderGuard guard;
    GObj* obj = Point({0, 0});
    DrawPortEnterGdiPlus(&guard, &canvas.port, obj);
    plat::CallLog log;
    GfxDrawParallelPair(&guard, {10, 20}, {40, 20}, 2, pen);
    auto lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 2u);
    // u = (a - b) / |a - b| = (-1, 0); the normal (-uy, ux) times 2 is (0, -2).
    EXPECT_EQ(lines[0].args, (std::vector<double>{10, 18, 40, 18}));
    // The second line takes the opposite offset, 20 + 2 = 22.
    EXPECT_EQ(lines[1].args, (std::vector<double>{10, 22, 40, 22}));
    log.Clear();
    // Clipped first, then shifted: the pair of a line crossing the clip is cut at its edges.
    GfxParallelPairArgs args = {&canvas.port, pen, 3};
    // The clip cuts this to y 0..30. Here u = (0, -1), so the normal (-uy, ux) times 3 is (3, 0),
    // which gives x = 28 first and then 22.
    GfxDrawParallelPairAt(&args, {25, -50}, {25, 50});
    lines = CallsNamed(log, "GdipDrawLine");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].args, (std::vector<double>{28, 0, 28, 30}));
    EXPECT_EQ(lines[1].args, (std::vector<double>{22, 0, 22, 30}));
    log.Clear();
    GfxDrawParallelPair(&guard, {70, 20}, {90, 20}, 2, pen);  // outside
    GfxDrawParallelPair(&guard, {10, 10}, {10, 10}, 2, pen);  // a point
    // The unclipped segment has a length, but the clip leaves only (0, 0). The zero-length check
    // must therefore hold for the clipped ends, or the direction would be a division by zero.
    GfxDrawParallelPair(&guard, {-5, 5}, {5, -5}, 2, pen);    // clipped to a corner
    EXPECT_TRUE(CallsNamed(log, "GdipDrawLine").empty());
    DrawPortLeaveGdiPlus(&guard);
    GdipDeletePen(pen);
}

// The arrow's path, read from the path GfxDrawArrow draws.
struct ArrowPath {
    // Parallel to types: entry i of each describes the same path point.
    std::vector<plat::gdip::Pt> pts;
    std::vector<uint8_t> types;
};

// Takes b before a, in the order GfxArrowPath expects. The points are copied out before the path
// that owns them is deleted.
ArrowPath Arrow(GeomPoint b, GeomPoint a, bool atA, bool atB, double length) {
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    GfxArrowPath(b, a, atA, atB, length, path);
    ArrowPath out{path->d.pts, path->d.types};
    GdipDeletePath(path);
    return out;
}

TEST_F(GfxShape, ArrowHeads) {
    // Each barb is 10 long at 30 degrees to the shaft, so it ends 10 cos 30 = 8.66 back from the
    // tip and 10 sin 30 = 5 to either side.
    const double back = 10 * std::cos(kNumPi / 6);  // 8.66
    // A horizontal line from a = (20, 50) to b = (80, 50), head at a.
    ArrowPath p = Arrow({80, 50}, {20, 50}, true, false, 10);
    // Two points for the shaft, then barb, tip, barb.
    ASSERT_EQ(p.pts.size(), 5u);
    EXPECT_EQ(p.pts[0].x, 80);
    EXPECT_EQ(p.pts[1].x, 20);
    // The mask drops the close flag 0x80; a remaining 0 marks the start of a figure.
    EXPECT_EQ(p.types[2] & 0x7F, 0);  // the head is a figure of its own
    EXPECT_NEAR(p.pts[2].x, 20 + back, 1e-4);
    EXPECT_NEAR(p.pts[2].y, 55, 1e-4);
    EXPECT_NEAR(p.pts[3].x, 20, 1e-4);
    EXPECT_NEAR(p.pts[3].y, 50, 1e-4);
    EXPECT_NEAR(p.pts[4].x, 20 + back, 1e-4);
    EXPECT_NEAR(p.pts[4].y, 45, 1e-4);
    // Head at b points the other way.
    p = Arrow({80, 50}, {20, 50}, false, true, 10);
    ASSERT_EQ(p.pts.size(), 5u);
    EXPECT_NEAR(p.pts[2].x, 80 - back, 1e-4);
    // Only the distance from the shaft is checked, so either barb may come first.
    EXPECT_NEAR(std::abs(p.pts[2].y - 50), 5, 1e-4);
    EXPECT_NEAR(p.pts[3].x, 80, 1e-4);
    // Two shaft points and three for each head: 2 + 3 + 3 = 8.
    EXPECT_EQ(Arrow({80, 50}, {20, 50}, true, true, 10).pts.size(), 8u);
    EXPECT_EQ(Arrow({80, 50}, {20, 50}, false, false, 10).pts.size(), 2u);
    // Coinciding ends have no direction: only the zero-length line.
    EXPECT_EQ(Arrow({30, 30}, {30, 30}, true, true, 10).pts.size(), 2u);
    // Drawn, the path and the pen are all that was made.
    Canvas canvas(sketch, 100, 100);
    GpPen* pen = GfxPenMake(0xFF000000, 1, 2);
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, &canvas.port, Point({0, 0}));
    plat::CallLog log;
    GfxDrawArrow({80, 50}, {20, 50}, &guard, true, true, 10, pen);
    // Shaft and both heads share one path, so they go out in a single draw call.
    EXPECT_EQ(CallNames(log, {"GdipDrawPath"}).size(), 1u);
    DrawPortLeaveGdiPlus(&guard);
    GdipDeletePen(pen);
}

TEST_F(GfxShape, ArcDegrees) {
    REAL start = 0, sweep = 0;
    // The arguments are start and end angles in radians. An end below the start wraps through
    // zero: 10 - 350 = -340, plus 360 gives a sweep of 20.
    GfxArcDegrees(350 * kNumRadPerDeg, 10 * kNumRadPerDeg, &start, &sweep);
    EXPECT_NEAR(start, 350, 1e-4);
    EXPECT_NEAR(sweep, 20, 1e-4);
    GfxArcDegrees(kNumHalfPi, kNumPi, &start, &sweep);
    EXPECT_NEAR(start, 90, 1e-4);
    EXPECT_NEAR(sweep, 90, 1e-4);
}

TEST_F(GfxShape, ChordIsClosedAndArcIsNot) {
    // A quarter from 0 to 90 degrees about (20, 20) with radius 16: the chord passes through
    // (28, 28), the arc does not.
    const GeomPoint box[2] = {{4, 4}, {36, 36}};
    // The chord joins (36, 20) and (20, 36), the line x + y = 56, which holds (28, 28). That point
    // is about 11.3 from the centre, well short of the arc's radius of 16.
    auto inked = [&](bool chord) {
        Canvas canvas(sketch, 40, 40);
        GpPen* pen = GfxPenMake(0xFF000000, 2, 2);
        RenderGuard guard;
        DrawPortEnterGdiPlus(&guard, &canvas.port, Point({0, 0}));
        if (chord) {
            GfxDrawChord(&guard, pen, box, 0, kNumHalfPi);
        } else {
            GfxDrawArc(&guard, pen, box, 0, kNumHalfPi);
        }
        DrawPortLeaveGdiPlus(&guard);
        GdipDeletePen(pen);
        // Anything but pure white counts as ink, so a pixel that the pen covers only in part is
        // enough.
        return plattest::RgbAt(canvas.View(), 28, 28) != RGB(255, 255, 255);
    };
    EXPECT_TRUE(inked(true));
    EXPECT_FALSE(inked(false));
}

TEST_F(GfxShape, FilledChordAndPie) {
    const GeomPoint box[2] = {{4, 4}, {36, 36}};
    auto probe = [&](bool pie, int x, int y) {
        Canvas canvas(sketch, 40, 40);
        GpSolidFill* brush = nullptr;
        GdipCreateSolidFill(0xFF000000, &brush);
        RenderGuard guard;
        DrawPortEnterGdiPlus(&guard, &canvas.port, Point({0, 0}));
        if (pie) {
            GfxFillPie(&guard, brush, box, 0, kNumHalfPi);
        } else {
            GfxFillChord(&guard, brush, box, 0, kNumHalfPi);
        }
        DrawPortLeaveGdiPlus(&guard);
        GdipDeleteBrush(brush);
        // Pure black is required here, so a probe must lie wholly within the filled area, away
        // from blended edges.
        return plattest::RgbAt(canvas.View(), x, y) == RGB(0, 0, 0);
    };
    // (24, 24) lies in the pie, between the centre and the chord; (30, 29) beyond the chord.
    EXPECT_TRUE(probe(true, 24, 24));
    // 24 + 24 = 48 is less than 56, the centre's side of the chord, which the chord fill leaves
    // out.
    EXPECT_FALSE(probe(false, 24, 24));
    EXPECT_TRUE(probe(true, 30, 29));
    // 30 + 29 = 59 is past the chord, and the distance from the centre, about 13.5, is still
    // within the radius of 16, so both shapes cover it.
    EXPECT_TRUE(probe(false, 30, 29));
}

TEST_F(GfxShape, RoundedRectangles) {
    Canvas canvas(sketch, 60, 60);
    GpPen* pen = GfxPenMake(0xFF000000, 1, 2);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF808080, &brush);
    struct Case {
        const char* what;
        int width, c;
        bool withPen, withBrush;
        // The calls in the order expected: the fill comes before the frame, since a later fill
        // would cover the inner part of the outline.
        std::vector<std::string> calls;
    };
    // Corners are rounded only if the width exceeds twice c: with c = 5, a width of 10 stays plain
    // and 11 is rounded.
    const Case cases[] = {
        {"10 wide, c 5: plain", 10, 5, true, true, {"GdipFillRectangle", "GdipDrawRectangle"}},
        {"c 0: plain", 40, 0, true, true, {"GdipFillRectangle", "GdipDrawRectangle"}},
        {"11 wide, c 5: rounded", 11, 5, true, true, {"GdipFillPath", "GdipDrawPath"}},
        {"no pen frames nothing", 40, 5, false, true, {"GdipFillPath"}},
        {"no pen, plain", 10, 5, false, true, {"GdipFillRectangle"}},
        {"no brush", 40, 5, true, false, {"GdipDrawPath"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::CallLog log;
        // The height is 40 in each case, so only the width and c decide between plain and rounded.
        GfxFillFrameRoundRect(&canvas.port, 5, 5, 5 + c.width, 45, c.c, c.withPen ? pen : nullptr,
                              c.withBrush ? brush : nullptr);
        EXPECT_EQ(CallNames(log, {"GdipFillRectangle", "GdipDrawRectangle", "GdipFillPath",
                                  "GdipDrawPath"}),
                  c.calls);
    }
    // The path: four quarter arcs of a c x c square each, closed.
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    // X, Y, width, height: the right edge is 10 + 40 = 50 and the bottom 20 + 30 = 50.
    const GpRectF r = {10, 20, 40, 30};
    GfxRoundRectPath(&r, path, 8);
    const auto& d = path->d;
    ASSERT_FALSE(d.pts.empty());
    EXPECT_NEAR(d.pts.front().x, 10, 1e-4);  // the first arc starts at 180 degrees
    // The size 8 is the side of each arc's square, so the radius is 4 and the first arc starts at
    // 20 + 4 = 24 on the left edge.
    EXPECT_NEAR(d.pts.front().y, 24, 1e-4);
    EXPECT_TRUE(d.types.back() & 0x80);  // closed
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const plat::gdip::Pt& p : d.pts) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(minX, 10, 1e-3);
    EXPECT_NEAR(maxX, 50, 1e-3);
    EXPECT_NEAR(minY, 20, 1e-3);
    EXPECT_NEAR(maxY, 50, 1e-3);
    GdipDeletePath(path);
    GdipDeleteBrush(brush);
    GdipDeletePen(pen);
}

TEST_F(GfxShape, PolygonsFromDoublesAndPairsAgree) {
    const GeomPoint doubles[5] = {{5, 5}, {35, 8}, {30, 30}, {12, 25}, {8, 15}};
    const Point16 pairs[5] = {{5, 5}, {35, 8}, {30, 30}, {12, 25}, {8, 15}};
    ASSERT_TRUE(GfxPointsToVectorD(doubles, 5));
    // Copied at once, because the next conversion refills the same shared vector.
    const std::vector<GpPointF> fromDoubles(GfxSharedPoints(), GfxSharedPoints() + 5);
    ASSERT_TRUE(GfxPointsToVector(pairs, 5));
    const std::vector<GpPointF> fromPairs(GfxSharedPoints(), GfxSharedPoints() + 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(fromDoubles[i].X, fromPairs[i].X);
        EXPECT_EQ(fromDoubles[i].Y, fromPairs[i].Y);
    }
    // A negative count is refused with false.
    EXPECT_FALSE(GfxPointsToVectorD(doubles, -1));

    GpPen* pen = GfxPenMake(0xFF000000, 1, 2);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF3060C0, &brush);
    // Draws on a fresh canvas and returns its pixels. The double variant adds a polyline and a
    // quad, so its picture is not meant to equal that of the pairs.
    auto draw = [&](bool fromD) {
        Canvas canvas(sketch, 40, 40);
        plat::CallLog log;
        if (fromD) {
            GfxFillPolygonD(&canvas.port, doubles, 5, brush);
            GfxDrawPolygonPoints(&canvas.port, doubles, 5, pen);
            GfxDrawPolyline(&canvas.port, doubles, 3, pen);
            GfxFillQuad(&canvas.port, doubles, brush);
        } else {
            GfxFillPolygon(&canvas.port, pairs, 5, brush);
            GfxDrawPolygonF(&canvas.port, pairs, 5, pen);
        }
        auto fills = CallsNamed(log, "GdipFillPolygon");
        // Point count and fill mode. If the call is absent, at() throws and the test fails instead
        // of reading past the end.
        EXPECT_EQ(fills.at(0).args, (std::vector<double>{5, FillModeAlternate}));
        EXPECT_EQ(CallsNamed(log, "GdipDrawPolygon").at(0).args, (std::vector<double>{5}));
        if (fromD) {
            EXPECT_EQ(CallsNamed(log, "GdipDrawLines").at(0).args.at(0), 3);
            EXPECT_EQ(fills.at(1).args, (std::vector<double>{4, FillModeAlternate}));
        }
        return plattest::RgbPixels(canvas.View());
    };
    const auto a = draw(true);
    Canvas reference(sketch, 40, 40);
    GfxFillPolygon(&reference.port, pairs, 5, brush);
    GfxDrawPolygonF(&reference.port, pairs, 5, pen);
    // The same two shapes as the reference, without the polyline and quad, so the pixels can be
    // compared exactly.
    Canvas fromDoublesOnly(sketch, 40, 40);
    GfxFillPolygonD(&fromDoublesOnly.port, doubles, 5, brush);
    GfxDrawPolygonPoints(&fromDoublesOnly.port, doubles, 5, pen);
    EXPECT_EQ(plattest::RgbPixels(fromDoublesOnly.View()), plattest::RgbPixels(reference.View()));
    EXPECT_EQ(draw(false), plattest::RgbPixels(reference.View()));
    EXPECT_NE(a, plattest::RgbPixels(reference.View()));  // the polyline and quad came on top
    GdipDeleteBrush(brush);
    GdipDeletePen(pen);
}

TEST_F(GfxShape, NothingIsDrawnOnAPortWithoutGraphics) {
    // Value-initialised, so the port has no graphics. The clip, the pen and the shapes are all
    // usable, which leaves the absent graphics as the only reason to draw nothing.
    DrawPort bare{};
    bare.clipRect = RECT{0, 0, 10, 10};
    GpPen* pen = GfxPenMake(0xFF000000, 1, 2);
    const GeomPoint pts[3] = {{1, 1}, {5, 1}, {3, 4}};
    // Started after the pen is made and checked before it is deleted, so neither step can show up
    // in the log.
    plat::CallLog log;
    GfxDrawSegment({1, 1}, {5, 5}, &bare, pen);
    GfxDrawPolygonPoints(&bare, pts, 3, pen);
    GfxFillFrameRoundRect(&bare, 0, 0, 8, 8, 2, pen, nullptr);
    EXPECT_TRUE(log.Records().empty());
    GdipDeletePen(pen);
}

// ---- pictures from resources

class ResourceTable {
  public:
    // Registers a pointer into the member copy, not into the argument, so the registration stays
    // valid as long as this object lives. The entries still point at the caller's bytes, which
    // must outlive it.
    explicit ResourceTable(std::vector<plat::ResourceEntry> entries) : entries_(entries) {
        plat::RegisterResources(entries_.data(), entries_.size());
    }
    // Unregisters before entries_ is destroyed. Do not copy this class: the copy's destructor
    // would also clear the table.
    ~ResourceTable() { plat::RegisterResources(nullptr, 0); }

  private:
    std::vector<plat::ResourceEntry> entries_;
};

TEST_F(GfxShape, ResourceImages) {
    const uint32_t pixels[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                0x80FFFFFF, 0xFF000000, 0x00000000};
    std::vector<uint8_t> png;
    // Three pixels of 4 bytes each give the stride of 12.
    ASSERT_EQ(
        plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(pixels), 3, 2, 12, 96, 96, &png), Ok);
    // Begins like a PNG signature but goes wrong after four bytes, so the entry is found and its
    // decoding has to fail.
    const uint8_t junk[16] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // Gives the empty entry a valid pointer, so that only its zero length makes it unusable.
    const uint8_t one = 0;
    ResourceTable table({{u"ICON", 0, png.data(), png.size()},
                         {u"EMPTY", 0, &one, 0},
                         {u"JUNK", 0, junk, sizeof junk}});
    // Taken once the table stands, as the baseline for the leak checks at the end.
    const long blocks = plat::GlobalLiveBlocks(), streams = plat::StreamLive();
    const long gdip = plat::GdipLiveObjects();

    // The entry is registered as "ICON": the lookup ignores case.
    ResourceImage* image = ResourceImageLoad(u"icon");
    ASSERT_NE(image, nullptr);
    UINT w = 0, h = 0;
    GdipGetImageWidth(image->image, &w);
    GdipGetImageHeight(image->image, &h);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    ARGB c = 0;
    GdipBitmapGetPixel(image->image, 1, 0, &c);
    EXPECT_EQ(c, 0xFF00FF00u);
    ResourceImageFree(image);
    // Freeing null is allowed and does nothing that the counts below would show.
    ResourceImageFree(nullptr);

    for (const char16_t* name : {u"MISSING", u"EMPTY", u"JUNK"}) {
        EXPECT_EQ(ResourceImageLoad(name), nullptr);
    }
    // An integer id is a small number stored in the pointer, not a string; it must yield null
    // without being read as a name.
    EXPECT_EQ(ResourceImageLoad(MAKEINTRESOURCEW(7)), nullptr);
    // One load that was freed and four that failed must leave no memory block, stream or GDI+
    // object behind.
    EXPECT_EQ(plat::GlobalLiveBlocks(), blocks);
    EXPECT_EQ(plat::StreamLive(), streams);
    EXPECT_EQ(plat::GdipLiveObjects(), gdip);
}

}  // namespace
