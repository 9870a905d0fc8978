// The image mesh of a transformed picture: the grid, the sampling compute (positions, colours, the
// tear test, the coordinate limit), when colours are sampled again, the part counts, density
// classes, guide lines, hit tests; and drawing: the visible-rectangle test, the GDI+ fill, the
// accelerated path and its failures, hover and selection outlines, the print pass.
#include "draw/picmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/viewclass.h"
#include "kernel/arena.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "tests/draw/render_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plat_probes.h"

using namespace rendertest;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

class MeshFixture : public PictureFixture {
  protected:
    // A w x h picture of the pixels at picture (x, y) -> (ox + s x, oy + s y).
    template <typename F>
    GObj* picture(int w, int h, F pixel, double s = 1, double ox = 0, double oy = 0) {
        const int32_t index = meshscene::StorePicture(w, h, pixel);
        EXPECT_NE(index, 0);
        return meshscene::FreePicture(w, h, index, Mat23{s, 0, ox, 0, s, oy});
    }
    GObj* uniform(int w, int h, double s = 1, double ox = 0, double oy = 0) {
        return picture(
            w, h, [](int, int) { return kRed; }, s, ox, oy);
    }

    static std::vector<MeshQuad> quads(GObj* mesh) {
        int count = 0;
        const MeshQuad* q = PicMeshQuads(mesh, &count);
        return q ? std::vector<MeshQuad>(q, q + count) : std::vector<MeshQuad>{};
    }
    static int validCount(GObj* mesh) {
        int n = 0;
        for (const MeshQuad& q : quads(mesh)) n += q.valid;
        return n;
    }
    static void setTolerance(GObj* mesh, double t) {
        uint32_t words[2];
        std::memcpy(words, &t, sizeof words);
        std::memcpy(ArenaItems(mesh->values), words, sizeof words);
        GObjRecompute(mesh, nullptr, 0);
    }
};

using PicMesh = MeshFixture;
using MeshDraw = MeshFixture;

bool samePoint(Point16 p, int x, int y) {
    return p.x == x && p.y == y;
}

}  // namespace

TEST_F(PicMesh, GridFromThePictureSizeAndTheCount) {
    struct Case {
        int w, h, n, columns, rows;
    } cases[] = {{100, 50, 200, 20, 10}, {100, 50, 210, 20, 10}, {100, 50, 1, 1, 1},
                 {1, 1000, 50, 1, 50},   {1000, 1, 50, 50, 1},   {7, 3, 21, 7, 3}};
    for (const Case& c : cases) {
        int columns = 0, rows = 0;
        EXPECT_EQ(PicMeshGridOf(c.w, c.h, c.n, &columns, &rows), 1);
        EXPECT_EQ(columns, c.columns) << c.w << "x" << c.h << " n " << c.n;
        EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h << " n " << c.n;
    }
    int columns = 0, rows = 0;
    EXPECT_EQ(PicMeshGridOf(0, 10, 10, &columns, &rows), 0);
}

// A picture far wider than high: the square cells would need more columns than quads; the grid
// keeps within the count, and the quads of a 1000 x 1 picture stay inside their array (ASan).
TEST_F(PicMesh, AFlatPictureKeepsTheGridWithinTheCount) {
    GObj* pic = uniform(1000, 1, 1, 10, 10);
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), 50);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->defined, 1);
    int columns = 0, rows = 0;
    ASSERT_EQ(PicMeshGrid(mesh, &columns, &rows), 1);
    EXPECT_EQ(columns, 50);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(validCount(mesh), 50);
    EXPECT_TRUE(samePoint(quads(mesh)[49].corners[1], 1010, 10));
}

// 100 x 50 with 200 quads: 20 x 10 cells of 5 pixels; with 210 the same grid and quads 200-209
// not drawn.
TEST_F(PicMesh, StepsAndTheQuadsBeyondTheGrid) {
    GObj* pic = uniform(100, 50, 1, 40, 30);
    const meshscene::Map map = meshscene::Rotation(0, 0, 0);
    for (int n : {200, 210}) {
        SCOPED_TRACE(n);
        GObj* mesh = meshscene::Mesh(pic, map, n);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->defined, 1);
        int columns = 0, rows = 0;
        ASSERT_EQ(PicMeshGrid(mesh, &columns, &rows), 1);
        EXPECT_EQ(columns, 20);
        EXPECT_EQ(rows, 10);
        const auto q = quads(mesh);
        ASSERT_EQ(int(q.size()), n);
        // Row 0 (even): U(i), U(i + 1), L(i + 1), L(i); row 1 (odd): L(i), L(i + 1), U(i + 1),
        // U(i).
        EXPECT_TRUE(samePoint(q[0].corners[0], 40, 30));
        EXPECT_TRUE(samePoint(q[0].corners[1], 45, 30));
        EXPECT_TRUE(samePoint(q[0].corners[2], 45, 35));
        EXPECT_TRUE(samePoint(q[0].corners[3], 40, 35));
        EXPECT_TRUE(samePoint(q[20].corners[0], 40, 40));
        EXPECT_TRUE(samePoint(q[20].corners[3], 40, 35));
        EXPECT_TRUE(samePoint(q[199].corners[1], 140, 80));
        for (int i = 0; i < 200; i++) EXPECT_EQ(q[i].valid, 1) << i;
        for (int i = 200; i < n; i++) EXPECT_EQ(q[i].valid, 0) << i;
        EXPECT_EQ(mesh->bounds.left, 40);
        EXPECT_EQ(mesh->bounds.bottom, 80);
    }
}

// An identity map draws the picture's own shape, each quad the average of its corners' colours.
TEST_F(PicMesh, IdentityMapKeepsEveryQuadWithTheCornerAverages) {
    // Left half red, right half blue; 4 x 4 cells of 2 pixels.
    GObj* pic = picture(
        8, 8, [](int x, int) { return x < 4 ? kRed : kBlue; }, 10, 0, 0);
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), 16);
    ASSERT_NE(mesh, nullptr);
    for (double t : {0.001, 0.25, 0.6}) {
        setTolerance(mesh, t);
        ASSERT_EQ(mesh->defined, 1);
        EXPECT_EQ(validCount(mesh), 16) << t;
    }
    const auto q = quads(mesh);
    for (int row = 0; row < 4; row++) {
        EXPECT_EQ(q[size_t(row) * 4 + 0].colour, kRed) << row;
        // Corners at x = 2 (red) and x = 4 (blue): per-byte (2 x 255) >> 2.
        EXPECT_EQ(q[size_t(row) * 4 + 1].colour, 0xFF7F007Fu) << row;
        EXPECT_EQ(q[size_t(row) * 4 + 3].colour, kBlue) << row;
    }
}

// The image of P on a circle about O along the ray OP jumps across O: the cell holding O is torn
// at tolerance 0.25 and drawn at 0; cells away from O pass either way.
TEST_F(PicMesh, TornCellsLeftOutAtTheTolerance) {
    GObj* pic = uniform(40, 40, 1, 0, 0);
    GObj* origin = meshscene::FreePoint(12.5, 12.5);
    GObj* rim = meshscene::FreePoint(12.5 + 300, 12.5);
    GObj* circle = meshscene::Make(kRowCircle, {origin, rim});
    GObj* driver = meshscene::FreePoint(30, 30);
    GObj* ray = meshscene::Make(kRowRay, {origin, driver});
    GObj* image = meshscene::Make(kRowStraightCircleMeet, {ray, circle});
    ASSERT_NE(image, nullptr);
    if (!image->defined) image = meshscene::Make(kRowStraightCircleMeet + 1, {ray, circle});
    ASSERT_EQ(image->defined, 1);
    GObj* mesh = meshscene::Mesh(pic, {driver, image, origin}, 16);
    ASSERT_NE(mesh, nullptr);
    // 4 x 4 cells of 10 pixels; O lies in cell (1, 1), quad 5.
    setTolerance(mesh, 0.25);
    ASSERT_EQ(mesh->defined, 1);
    EXPECT_EQ(quads(mesh)[5].valid, 0);
    EXPECT_EQ(quads(mesh)[15].valid, 1);
    setTolerance(mesh, 0);
    EXPECT_EQ(validCount(mesh), 16);
}

// A central projection: P' is where the line OP meets a fixed line of direction (1, 3). Grid
// vertex (20, 20) lies just off the parallel to that line through O, so its image lands beyond
// 30000 pixels (still defined); the four quads around it are not drawn, every other one is.
TEST_F(PicMesh, AVertexBeyondTheLimitDropsItsFourQuads) {
    GObj* pic = uniform(40, 40);
    GObj* origin = meshscene::FreePoint(0, -40 + 0.4);
    GObj* driver = meshscene::FreePoint(10, 10);
    GObj* ray = meshscene::Make(kRowLine, {origin, driver});
    GObj* fixed =
        meshscene::Make(kRowLine, {meshscene::FreePoint(100, 0), meshscene::FreePoint(101, 3)});
    GObj* image = meshscene::Make(kRowStraightMeet, {ray, fixed});
    ASSERT_NE(image, nullptr);
    geomtest::Move(driver, 20, 20);
    ASSERT_EQ(image->defined, 1);
    const GeomPoint far = PointObjPosition(image);
    ASSERT_GT(std::max(std::fabs(far.x), std::fabs(far.y)), 30000);
    ASSERT_LT(std::max(std::fabs(far.x), std::fabs(far.y)), 100000);
    geomtest::Move(driver, 10, 10);
    GObj* mesh = meshscene::Mesh(pic, {driver, image, origin}, 16);
    ASSERT_NE(mesh, nullptr);
    setTolerance(mesh, 0);
    ASSERT_EQ(mesh->defined, 1);
    const auto q = quads(mesh);
    for (size_t i = 0; i < q.size(); i++)
        EXPECT_EQ(q[i].valid, i == 5 || i == 6 || i == 9 || i == 10 ? 0 : 1) << i;
}

// Moving the map's centre moves the quads without sampling colours again; a new picture
// generation and a new count sample them.
TEST_F(PicMesh, ColoursAreSampledOnlyForANewPictureOrCount) {
    GObj* pic = uniform(20, 20, 1, 100, 100);
    const meshscene::Map map = meshscene::Rotation(0, 0, kNumPi / 2);
    GObj* mesh = meshscene::Mesh(pic, map, 16);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->defined, 1);
    const uint32_t first = PicMeshColourSamplings();
    const Point16 before = quads(mesh)[0].corners[0];
    geomtest::Move(map.centre, 50, 0);
    const Point16 after = quads(mesh)[0].corners[0];
    EXPECT_EQ(PicMeshColourSamplings(), first);
    EXPECT_EQ(after.x - before.x, 50);
    EXPECT_EQ(after.y - before.y, -50);
    EXPECT_EQ(quads(mesh)[0].colour, kRed);
    reinterpret_cast<PicObject*>(pic)->imageGeneration++;
    GObjRecompute(mesh, nullptr, 0);
    EXPECT_EQ(PicMeshColourSamplings(), first + 1);
    ASSERT_EQ(LocusSetSampleCount(mesh, 25), 1);
    EXPECT_EQ(PicMeshColourSamplings(), first + 2);
}

// An image point coloured by a parameter gives every vertex its colour made opaque, whatever the
// picture's pixels.
TEST_F(PicMesh, AnImageColouredByAParameterColoursTheQuads) {
    GObj* pic = uniform(20, 20, 1, 50, 50);
    const meshscene::Map map = meshscene::Rotation(0, 0, 0);
    GObj* parameter = calctest::MakeParameter(0.25);
    GObj* coloured = geomtest::ParamColoured(map.image, {parameter}, 0x10, 0.0, 1.0);
    ASSERT_NE(coloured, nullptr);
    ASSERT_EQ(coloured->defined, 1);
    GObj* mesh = meshscene::Mesh(pic, {map.driver, coloured, map.centre}, 16);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->defined, 1);
    const uint32_t c = coloured->colour;
    const uint32_t opaque = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
    ASSERT_NE(opaque, kRed);
    for (const MeshQuad& q : quads(mesh)) EXPECT_EQ(q.colour, opaque);
    EXPECT_EQ(validCount(mesh), 16);
}

TEST_F(PicMesh, PartCounts) {
    struct Case {
        int count, colours, current, parts;
    } cases[] = {{5000, 0, 1, 4},     {200000, 0, 1, 128}, {1023, 0, 1, 1},   {132095, 0, 1, 128},
                 {132096, 0, 1, 128}, {131071, 0, 1, 127}, {200000, 1, 1, 1}, {200000, 0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(PicMeshPartsRequested(c.count, c.colours, c.current), c.parts)
            << c.count << " " << c.colours << " " << c.current;
}

TEST_F(PicMesh, DensityClassesBothWays) {
    struct Case {
        double tolerance;
        int densityClass;
    } cases[] = {{0, 3}, {0.0005, 0}, {0.001, 0}, {0.0011, 1}, {0.25, 1}, {0.3, 2}, {0.6, 2}};
    for (const Case& c : cases) EXPECT_EQ(PicGridDensityClassOf(c.tolerance), c.densityClass);
    GObj* pic = uniform(10, 10);
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), 25);
    ASSERT_NE(mesh, nullptr);
    // A new mesh starts at 0.6.
    EXPECT_EQ(PicGridDensityClass(mesh), 2);
    const double values[4] = {0.001, 0.25, 0.6, 0.0};
    for (int k = 0; k < 4; k++) {
        ASSERT_EQ(PicGridDensitySet(mesh, k), 1);
        EXPECT_EQ(PicMeshTolerance(mesh), values[k]);
        EXPECT_EQ(PicGridDensityClass(mesh), k);
    }
}

namespace {

// Records the guide lines: each drawn run as its points.
struct MarkRecorder {
    GfxPolyline builder{};
    std::vector<GpPointF> run;
    std::vector<std::vector<GpPointF>> runs;
    static MarkRecorder* current;
    MarkRecorder() {
        builder.op = [](int op, GfxPolyline*, float x, float y, int) {
            if (op == 0) current->run.clear();
            if (op == 1) current->run.push_back({x, y});
            if (op == 2) current->runs.push_back(current->run);
        };
        current = this;
    }
};
MarkRecorder* MarkRecorder::current = nullptr;

}  // namespace

TEST_F(PicMesh, GuideLinesOutlineOrAllAndBreakAtInvalidQuads) {
    // 6 x 6 cells of 10 pixels at (0, 0).
    GObj* pic = uniform(6, 6, 10);
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), 36);
    ASSERT_NE(mesh, nullptr);
    {
        MarkRecorder r;
        PicMeshDrawGridMarks(mesh, &r.builder, 0);
        ASSERT_EQ(r.runs.size(), 4u);
        // The first row along its top edge, the last along its bottom.
        ASSERT_EQ(r.runs[0].size(), 7u);
        EXPECT_EQ(r.runs[0][0].Y, 0);
        EXPECT_EQ(r.runs[0][6].X, 60);
        EXPECT_EQ(r.runs[1][0].Y, 60);
        EXPECT_EQ(r.runs[2][6].X, 0);
        EXPECT_EQ(r.runs[3][0].X, 60);
    }
    {
        MarkRecorder r;
        PicMeshDrawGridMarks(mesh, &r.builder, 1);
        // Rows 0, 5, 2 (at 0.5), 1 (0.25), 3 (0.75); the same across.
        ASSERT_EQ(r.runs.size(), 10u);
        EXPECT_EQ(r.runs[2][0].Y, 25);
        EXPECT_EQ(r.runs[3][0].Y, 12.5f);
        EXPECT_EQ(r.runs[4][0].Y, 37.5f);
        EXPECT_EQ(r.runs[7][0].X, 25);
    }
    {
        int count = 0;
        PicMeshQuads(mesh, &count)[2].valid = 0;
        MarkRecorder r;
        PicMeshDrawGridMarks(mesh, &r.builder, 0);
        // Row 0 breaks around quad 2: 0-20 and 30-60.
        ASSERT_EQ(r.runs.size(), 5u);
        EXPECT_EQ(r.runs[0].size(), 3u);
        EXPECT_EQ(r.runs[1].size(), 4u);
        EXPECT_EQ(r.runs[1][0].X, 30);
    }
}

TEST_F(PicMesh, HitTestsByQuadsInChunks) {
    // 20 x 10 quads of 5 pixels from (100, 100): 200 quads, four chunks.
    GObj* pic = uniform(100, 50, 1, 100, 100);
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), 200);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(PicMeshHitPoint({172, 142}, mesh), 1);  // quad 8 x 14 + ... in the third chunk
    EXPECT_EQ(PicMeshHitPoint({98, 120}, mesh), 0);
    EXPECT_EQ(PicMeshHitPoint({197, 147}, mesh), 1);  // the last quad
    int count = 0;
    MeshQuad* q = PicMeshQuads(mesh, &count);
    q[199].valid = 0;
    EXPECT_EQ(PicMeshHitPoint({197, 147}, mesh), 0);
    // A whole chunk not valid is skipped by its box.
    for (int i = 128; i < 192; i++) q[i].valid = 0;
    EXPECT_EQ(PicMeshHitPoint({172, 142}, mesh), 0);
    const Rect16 touching = {196, 90, 210, 101};
    EXPECT_EQ(PicMeshHitRect(&touching, mesh), 1);
    const Rect16 apart = {201, 90, 210, 99};
    EXPECT_EQ(PicMeshHitRect(&apart, mesh), 0);
    // Through the object's class: row 7's hooks.
    EXPECT_EQ(ObjClassTable[mesh->objClass].hitTest({102, 102}, mesh), 1);
}

// ---- drawing

namespace {

// A 2 x 2 mesh of 20-pixel cells at (10, 10), quads coloured as given.
GObj* twoByTwo(GObj* pic, const uint32_t colours[4]) {
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), 5);
    if (!mesh) return nullptr;
    int count = 0;
    MeshQuad* q = PicMeshQuads(mesh, &count);
    int columns = 0, rows = 0;
    PicMeshGrid(mesh, &columns, &rows);
    if (columns != 2 || rows != 2) return nullptr;
    for (int i = 0; i < 4; i++) q[i].colour = colours[i];
    return mesh;
}

constexpr uint32_t kColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
constexpr COLORREF kFull[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
constexpr COLORREF kHalf[4] = {RGB(255, 127, 127), RGB(127, 255, 127), RGB(127, 127, 255),
                               RGB(255, 255, 127)};
constexpr int kCentres[4][2] = {{20, 20}, {40, 20}, {20, 40}, {40, 40}};

void expectNear(COLORREF got, COLORREF want, int tolerance, const std::string& what) {
    EXPECT_NEAR(GetRValue(got), GetRValue(want), tolerance) << what;
    EXPECT_NEAR(GetGValue(got), GetGValue(want), tolerance) << what;
    EXPECT_NEAR(GetBValue(got), GetBValue(want), tolerance) << what;
}

// Accelerated buffers that log their calls; each step may fail.
struct FakeAccel {
    static std::vector<std::string> log;
    static bool beginWorks, readBackWorks;
    static int begin(int mode, const Rect16* r, Rect16* frame) {
        log.push_back("begin " + std::to_string(mode));
        *frame = *r;
        return beginWorks;
    }
    static void draw(int, GObj*) { log.push_back("draw"); }
    static int readBack(int, uint8_t* bytes, int w, int h) {
        log.push_back("readBack");
        if (!readBackWorks) return 0;
        // Opaque red, blue first.
        for (int i = 0; i < w * h; i++) {
            bytes[4 * i] = 0;
            bytes[4 * i + 1] = 0;
            bytes[4 * i + 2] = 255;
            bytes[4 * i + 3] = 255;
        }
        return 1;
    }
};
std::vector<std::string> FakeAccel::log;
bool FakeAccel::beginWorks = true;
bool FakeAccel::readBackWorks = true;
constexpr MeshAccel kFakeAccel = {FakeAccel::begin, FakeAccel::draw, FakeAccel::readBack};

}  // namespace

TEST_F(MeshDraw, NothingOutsideTheVisibleRectangle) {
    GObj* pic = uniform(2, 2, 20, 10, 10);
    GObj* mesh = twoByTwo(pic, kColours);
    ASSERT_NE(mesh, nullptr);
    Canvas c(sketch, 80, 80);
    c.port.visibleRect = {60, 60, 80, 80};
    EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 0);
    EXPECT_EQ(plattest::RgbAt(c.View(), 20, 20), RGB(255, 255, 255));
    c.port.visibleRect = {0, 0, 80, 80};
    EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 1);
}

TEST_F(MeshDraw, GdiPlusFillPerQuadAtTheOpacity) {
    GObj* pic = uniform(2, 2, 20, 10, 10);
    GObj* mesh = twoByTwo(pic, kColours);
    ASSERT_NE(mesh, nullptr);
    for (float opacity : {1.0f, 0.5f}) {
        mesh->opacity = opacity;
        Canvas c(sketch, 80, 80);
        // Through the object's class and view row 7.
        ObjClassTable[mesh->objClass].draw(&c.port, mesh);
        for (int i = 0; i < 4; i++)
            expectNear(plattest::RgbAt(c.View(), kCentres[i][0], kCentres[i][1]),
                       opacity == 1 ? kFull[i] : kHalf[i], 3,
                       "quad " + std::to_string(i) + " at " + std::to_string(opacity));
        EXPECT_EQ(plattest::RgbAt(c.View(), 60, 60), RGB(255, 255, 255));
    }
}

// OpenGL mode: a begin that fails, or a read-back that fails after it, leaves the fill to GDI+.
TEST_F(MeshDraw, FailedAcceleratedBuffersFallBackToTheFill) {
    GObj* pic = uniform(2, 2, 20, 10, 10);
    GObj* mesh = twoByTwo(pic, kColours);
    ASSERT_NE(mesh, nullptr);
    MeshAccelSet(&kFakeAccel);
    RenderBackendMode = 2;
    struct Case {
        bool begin, readBack;
        std::vector<std::string> log;
    } cases[] = {{false, true, {"begin 2"}}, {true, false, {"begin 2", "draw", "readBack"}}};
    for (const Case& k : cases) {
        FakeAccel::log.clear();
        FakeAccel::beginWorks = k.begin;
        FakeAccel::readBackWorks = k.readBack;
        Canvas c(sketch, 80, 80);
        EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 1);
        EXPECT_EQ(FakeAccel::log, k.log);
        for (int i = 0; i < 4; i++)
            expectNear(plattest::RgbAt(c.View(), kCentres[i][0], kCentres[i][1]), kFull[i], 3,
                       "quad " + std::to_string(i));
    }
}

// A read-back is composited at the object's alpha: 0.5 halves it, 1 draws it as it is.
TEST_F(MeshDraw, CompositeAtTheObjectsAlpha) {
    GObj* pic = uniform(2, 2, 20, 10, 10);
    GObj* mesh = twoByTwo(pic, kColours);
    ASSERT_NE(mesh, nullptr);
    MeshAccelSet(&kFakeAccel);
    RenderBackendMode = 2;
    FakeAccel::beginWorks = FakeAccel::readBackWorks = true;
    for (float opacity : {1.0f, 0.5f}) {
        mesh->opacity = opacity;
        Canvas c(sketch, 80, 80);
        EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 1);
        // Every quad shows the read-back's red, not its own colour.
        for (int i = 0; i < 4; i++)
            expectNear(plattest::RgbAt(c.View(), kCentres[i][0], kCentres[i][1]),
                       opacity == 1 ? RGB(255, 0, 0) : RGB(255, 127, 127), 3,
                       "quad " + std::to_string(i));
    }
}

// Hovered: only the outer outline, in the selection colour; selected: every guide line.
TEST_F(MeshDraw, HoverOutlinesSelectionDrawsEveryGuideLine) {
    // 6 x 6 cells of 10 pixels from (10, 10); the middle row line at y = 35.
    GObj* pic = uniform(6, 6, 10, 10, 10);
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), 36);
    ASSERT_NE(mesh, nullptr);
    int count = 0;
    for (int i = 0; i < 36; i++) PicMeshQuads(mesh, &count)[i].colour = 0xFFFFFFFF;
    {
        mesh->flags = 0x01;
        Canvas c(sketch, 100, 100);
        ViewClassDrawImageMesh(&c.port, mesh);
        expectNear(plattest::RgbAt(c.View(), 40, 10), kSelection, 12, "hover, top");
        EXPECT_EQ(plattest::RgbAt(c.View(), 42, 35), RGB(255, 255, 255));
    }
    {
        mesh->flags = 0;
        Canvas c(sketch, 100, 100);
        ViewClassDrawImageMesh(&c.port, mesh);
        EXPECT_EQ(plattest::RgbAt(c.View(), 40, 10), RGB(255, 255, 255));
        ViewClassDrawImageMeshSelected(&c.port, mesh);
        expectNear(plattest::RgbAt(c.View(), 42, 35), kHighlight, 12, "selected, middle");
        expectNear(plattest::RgbAt(c.View(), 40, 10), kHighlight, 12, "selected, top");
    }
}

// Printing at factor 2 with origin (10, 0): quad corners at ((p + origin) x 2); the mesh keeps its
// own quads and bounds.
TEST_F(MeshDraw, PrintPassScalesTheQuads) {
    GObj* pic = uniform(2, 2, 20, 10, 10);
    GObj* mesh = twoByTwo(pic, kColours);
    ASSERT_NE(mesh, nullptr);
    const auto before = quads(mesh);
    const Rect16 bounds = mesh->bounds;
    PrintScale.printing = 1;
    PrintScale.factor = 2;
    PrintScale.origin = {10, 0};
    Canvas c(sketch, 140, 140);
    ObjClassTable[mesh->objClass].drawScaled(&c.port, mesh);
    // Quad 0's centre (20, 20) is printed at (60, 40), quad 3's (40, 40) at (100, 80).
    expectNear(plattest::RgbAt(c.View(), 60, 40), kFull[0], 3, "quad 0");
    expectNear(plattest::RgbAt(c.View(), 100, 80), kFull[3], 3, "quad 3");
    const auto after = quads(mesh);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(MeshQuad)), 0);
    EXPECT_TRUE(Rect16Equal(&bounds, &mesh->bounds));
}
