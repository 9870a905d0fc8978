// Paths: joining segments, arcs, pies and chords, bounds, matrices and argument checks.
#include <cmath>

#include "plat/gdiplus_draw.h"
#include "tests/support/gdip_fixture.h"

using PlatGdipPath = GdipTest;

// The tests here build paths and matrices, then check stored points, bounds, filled pixels or
// returned statuses. The holder ties a path's lifetime to a scope, so an ASSERT that returns early
// still deletes it. It must not be copied, as both copies would delete the same path. Segments
// accumulate in a path, so a test that needs a clean start makes a new holder.
struct PathHolder {
    GpPath* p = nullptr;
    PathHolder() { GdipCreatePath(FillModeAlternate, &p); }
    ~PathHolder() { GdipDeletePath(p); }
};

TEST_F(PlatGdipPath, SegmentsJoinUnlessAFigureStarts) {
    struct Case {
        bool startFigure;
        std::vector<uint8_t> types;
    } cases[] = {
        {false, {plat::gdip::PtStart, plat::gdip::PtLine, plat::gdip::PtLine, plat::gdip::PtLine}},
        {true, {plat::gdip::PtStart, plat::gdip::PtLine, plat::gdip::PtStart, plat::gdip::PtLine}},
    };
    // Without a new figure, the second line's start (10,10) is reached by a joining line from
    // (10,0), so it is stored as a line point. With one, it becomes a second start point.
    for (const Case& c : cases) {
        PathHolder h;
        ASSERT_EQ(GdipAddPathLine(h.p, 0, 0, 10, 0), Ok);
        if (c.startFigure) {
            ASSERT_EQ(GdipStartPathFigure(h.p), Ok);
        }
        ASSERT_EQ(GdipAddPathLine(h.p, 10, 10, 0, 10), Ok);
        EXPECT_EQ(h.p->d.types, c.types) << c.startFigure;
    }
    // A segment starting where the last ended adds no joining line.
    PathHolder h;
    GdipAddPathLine(h.p, 0, 0, 10, 0);
    GdipAddPathLine(h.p, 10, 0, 10, 10);
    // Three points, not four: the shared point (10,0) is stored once.
    EXPECT_EQ(h.p->d.pts.size(), 3u);
}

TEST_F(PlatGdipPath, ArcSweepsClockwiseOnScreen) {
    PathHolder h;
    ASSERT_EQ(GdipAddPathArc(h.p, 0, 0, 100, 100, 0, 90), Ok);
    const auto& pts = h.p->d.pts;
    // Angle 0 is the right end of the box, (100,50). Since y grows downward, a positive sweep of
    // 90 ends at the bottom, (50,100).
    EXPECT_NEAR(pts.front().x, 100, 1e-9);
    EXPECT_NEAR(pts.front().y, 50, 1e-9);
    EXPECT_NEAR(pts.back().x, 50, 1e-9);
    EXPECT_NEAR(pts.back().y, 100, 1e-9);
    GpRectF r;
    ASSERT_EQ(GdipGetPathWorldBounds(h.p, &r, nullptr, nullptr), Ok);
    EXPECT_GE(r.Y, 50 - 1e-3);  // below the centre
    // On an ellipse the angles are polar angles of the end points.
    PathHolder e;
    // The centre is (100,50) with radii 100 and 50. Using 45 degrees as the ellipse's parameter
    // would end near (170.7,85.4), a polar angle of about 26.6 degrees; the true end is near
    // (144.7,94.7).
    ASSERT_EQ(GdipAddPathArc(e.p, 0, 0, 200, 100, 0, 45), Ok);
    plat::gdip::Pt end = e.p->d.pts.back();
    EXPECT_NEAR(std::atan2(end.y - 50, end.x - 100), M_PI / 4, 1e-9);
}

TEST_F(PlatGdipPath, PiesAndChords) {
    GpBitmap* b = NewBitmap(100, 100);
    GpGraphics* g = NewGraphics(b);
    // A quarter pie from 0 to 90 fills the lower right quadrant only.
    ASSERT_EQ(GdipFillPie(g, NewSolid(0xFF000000), 0, 0, 100, 100, 0, 90), Ok);
    EXPECT_EQ(Alpha(RawPixel(b, 60, 60)), 255u);
    EXPECT_EQ(Alpha(RawPixel(b, 40, 60)), 0u);
    EXPECT_EQ(Alpha(RawPixel(b, 60, 40)), 0u);
    // A chord (arc closed by its figure) leaves the corner near the centre empty.
    GpBitmap* c = NewBitmap(100, 100);
    GpGraphics* gc = NewGraphics(c);
    PathHolder h;
    ASSERT_EQ(GdipAddPathArc(h.p, 0, 0, 100, 100, 0, 90), Ok);
    ASSERT_EQ(GdipClosePathFigure(h.p), Ok);
    ASSERT_EQ(GdipFillPath(gc, NewSolid(0xFF000000), h.p), Ok);
    // The chord runs along x + y = 150, so (55,55) lies on the centre's side and stays empty.
    // (80,80) is beyond it and about 42 from the centre, inside the radius of 50.
    EXPECT_EQ(Alpha(RawPixel(c, 55, 55)), 0u);
    EXPECT_EQ(Alpha(RawPixel(c, 80, 80)), 255u);
    // This pie takes the upper left quarter, so the probe at (25,50) was not already painted by
    // the filled pie.
    ASSERT_EQ(GdipDrawPie(g, NewPen(0xFF000000, 1), 0, 0, 100, 100, 180, 90), Ok);
    EXPECT_EQ(Alpha(RawPixel(b, 25, 50)), 255u);  // the radius along y = 50
}

TEST_F(PlatGdipPath, BezierAndTransformedBounds) {
    PathHolder h;
    // Height along the curve is 300t(1 - t), which gives 75 at t = 0.5.
    ASSERT_EQ(GdipAddPathBezier(h.p, 0, 0, 0, 100, 100, 100, 100, 0), Ok);
    GpRectF r;
    ASSERT_EQ(GdipGetPathWorldBounds(h.p, &r, nullptr, nullptr), Ok);
    EXPECT_NEAR(r.X, 0, 1e-4);
    EXPECT_NEAR(r.Width, 100, 1e-4);
    EXPECT_NEAR(r.Height, 75, 0.3);  // the curve peaks at 75, not at its control points
    GpMatrix* m;
    ASSERT_EQ(GdipCreateMatrix2(2, 0, 0, 2, 10, 20, &m), Ok);
    // Passing a matrix measures the transformed path but leaves the path alone. Had it been
    // changed here, the transform below would double it again and give a height of 300.
    ASSERT_EQ(GdipGetPathWorldBounds(h.p, &r, m, nullptr), Ok);
    EXPECT_NEAR(r.X, 10, 1e-4);
    EXPECT_NEAR(r.Y, 20, 1e-4);
    EXPECT_NEAR(r.Width, 200, 1e-3);
    ASSERT_EQ(GdipTransformPath(h.p, m), Ok);
    ASSERT_EQ(GdipGetPathWorldBounds(h.p, &r, nullptr, nullptr), Ok);
    EXPECT_NEAR(r.Height, 150, 0.6);
    GdipDeleteMatrix(m);
}

TEST_F(PlatGdipPath, Matrices) {
    GpMatrix* m;
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists.
    ASSERT_EQ(GdipCreateMatrix2(1, 2, 2, 4, 0, 0, &m), Ok);
    EXPECT_EQ(GdipInvertMatrix(m), InvalidParameter);
    GdipDeleteMatrix(m);
    ASSERT_EQ(GdipCreateMatrix2(2, 0, 0, 4, 1, 1, &m), Ok);
    // Appending applies the shift after the scale, for a total offset of (4,6); prepending would
    // scale it first and give (7,21). The inverse takes (6,10) to ((6 - 4) / 2, (10 - 6) / 4) =
    // (1,1).
    ASSERT_EQ(GdipTranslateMatrix(m, 3, 5, MatrixOrderAppend), Ok);
    ASSERT_EQ(GdipInvertMatrix(m), Ok);
    GpPointF p{2 * 1 + 1 + 3, 4 * 1 + 1 + 5};
    ASSERT_EQ(GdipTransformMatrixPoints(m, &p, 1), Ok);
    EXPECT_FLOAT_EQ(p.X, 1);
    EXPECT_FLOAT_EQ(p.Y, 1);
    GdipDeleteMatrix(m);
}

// Refused calls must leave the bitmap untouched, so arguments have to be checked before any pixel
// is written.
TEST_F(PlatGdipPath, ArgumentChecks) {
    GpBitmap* b = NewBitmap(20, 20);
    GpGraphics* g = NewGraphics(b);
    GpPen* pen = NewPen(0xFF000000, 1);
    GpSolidFill* s = NewSolid(0xFF000000);
    GpPointF pts[3] = {{1, 1}, {10, 1}, {10, 10}};
    EXPECT_EQ(GdipDrawLines(g, pen, pts, 1), InvalidParameter);
    EXPECT_EQ(GdipFillPolygon(g, s, pts, 2, FillModeAlternate), InvalidParameter);
    // The bad value sits in the middle point, so checking only the first or last would miss it.
    GpPointF nan[3] = {{1, 1}, {NAN, 1}, {10, 10}};
    EXPECT_EQ(GdipFillPolygon(g, s, nan, 3, FillModeAlternate), ValueOverflow);
    EXPECT_EQ(GdipDrawLine(g, pen, 0, 0, 1e7f, 5), ValueOverflow);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) ASSERT_EQ(RawPixel(b, x, y), 0u);
}
