// Pictures on screen: drawing through the matrix with opacity, the crossed box of a picture without
// pixels, frames and handles, printing, recorded copies; hit tests by pixels, handles, rectangles
// and copies; the picture under a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/prefs.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "draw/viewscale.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/viewclass.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "tests/draw/render_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/plat_probes.h"
#include "text/mfsnode.h"
#include "text/textargs.h"
#include "text/textsvc.h"

using namespace rendertest;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

PicObject& Pic(GObj* obj) {
    return *reinterpret_cast<PicObject*>(obj);
}

class PicFixture : public RenderFixture {
  protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_EQ(ImageStoreCreate(), 1);
    }
    void TearDown() override {
        if (sketch) {
            SketchSetCurrent(sketch, nullptr);
            SelClearSelection();
            for (GObj* o : kinds_) o->constraint = 0;
            SketchDestroy(sketch);
            sketch = nullptr;
        }
        ImageStoreDestroy();
        RenderFixture::TearDown();
    }

    // A stored picture of w x h whose pixel (x, y) is pixel(x, y).
    template <typename F>
    int32_t store(int w, int h, F pixel) {
        auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
        item->picture = PixBufNewBlank(w, h);
        PixelLock lock;
        EXPECT_TRUE(PixelLockTake(*item->picture, true, &lock));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) PixelLockRow(&lock, y)[x] = pixel(x, y);
        PixelLockRelease(&lock);
        PixBufReplicateBorder(*item->picture);
        item->width = w;
        item->height = h;
        return ImageStoreAdd(item, 1);
    }

    // A free picture of w x h (store index, 0 for none) at matrix m.
    GObj* picture(int w, int h, int32_t index, const Mat23& m) {
        GObj* obj = gobjtest::FreeOfClass(kPicClass, 62);
        EXPECT_NE(obj, nullptr);
        obj->opacity = 1.0f;
        obj->colour = kInk;
        Pic(obj).imageWidth = Pic(obj).displayWidth = int16_t(w);
        Pic(obj).imageHeight = Pic(obj).displayHeight = int16_t(h);
        Pic(obj).imageIndex = index;
        Pic(obj).activeHandle = 4;
        Pic(obj).matrix = m;
        PicCornersFromMatrix(obj);
        return obj;
    }

    // Gives a free picture another construction's handles for a test; put back at tear-down.
    void setKind(GObj* obj, int kind) {
        obj->constraint = kind;
        kinds_.push_back(obj);
    }

    void select(GObj* obj) { SelAddObject(obj); }

  private:
    std::vector<GObj*> kinds_;
};

// A 4 x 4 picture of four coloured quadrants.
uint32_t quadrant(int x, int y) {
    return y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kYellow);
}

void expectNear(COLORREF got, COLORREF want, int tolerance, const char* what) {
    EXPECT_NEAR(GetRValue(got), GetRValue(want), tolerance) << what;
    EXPECT_NEAR(GetGValue(got), GetGValue(want), tolerance) << what;
    EXPECT_NEAR(GetBValue(got), GetBValue(want), tolerance) << what;
}

using PicDraw = PicFixture;

// Scaled 10 times and turned a quarter: picture (x, y) -> (60 - 10 y, 10 + 10 x).
TEST_F(PicDraw, QuadrantsFollowTheMatrixAndOpacityHalvesThem) {
    const int32_t index = store(4, 4, quadrant);
    GObj* obj = picture(4, 4, index, Mat23{0, -10, 60, 10, 0, 10});
    struct Probe {
        int x, y;
        COLORREF full, half;
    };
    // Quadrant centres: (1, 1) -> (50, 20), (3, 1) -> (50, 40), (1, 3) -> (30, 20), (3, 3) -> (30,
    // 40).
    const Probe probes[] = {{50, 20, RGB(255, 0, 0), RGB(255, 127, 127)},
                            {50, 40, RGB(0, 255, 0), RGB(127, 255, 127)},
                            {30, 20, RGB(0, 0, 255), RGB(127, 127, 255)},
                            {30, 40, RGB(255, 255, 0), RGB(255, 255, 127)}};
    for (float opacity : {1.0f, 0.5f}) {
        SCOPED_TRACE(opacity);
        obj->opacity = opacity;
        Canvas c(sketch, 80, 60);
        RenderPicture(&c.port, obj);
        const auto v = c.View();
        for (const Probe& p : probes)
            expectNear(plattest::RgbAt(v, p.x, p.y), opacity == 1 ? p.full : p.half, 4, "quadrant");
        // Outside the picture and without a frame (neither highlighted nor selected): background.
        EXPECT_EQ(plattest::RgbAt(v, 15, 25), RGB(255, 255, 255));
        EXPECT_EQ(plattest::RgbAt(v, 62, 25), RGB(255, 255, 255));
    }
}

// A picture without pixels: a translucent box of the background over the canvas, and a red
// outline and diagonals.
TEST_F(PicDraw, MissingPixelsGiveTheCrossedBox) {
    GObj* obj = picture(40, 40, 0, Mat23{1, 0, 10, 0, 1, 10});
    Canvas c(sketch, 60, 60, RGB(0, 0, 0));
    RenderPicture(&c.port, obj);
    const auto v = c.View();
    // Inside, away from the lines: white at alpha (1 * 0.5) * 255 = 127 over black.
    expectNear(plattest::RgbAt(v, 30, 15), RGB(127, 127, 127), 2, "box");
    // On the diagonal from corner 0 to corner 2, and on the other from corner 1 to corner 3.
    for (const auto& at : {std::pair{20, 20}, std::pair{39, 20}}) {
        const COLORREF got = plattest::RgbAt(v, at.first, at.second);
        EXPECT_GT(int(GetRValue(got)), int(GetGValue(got)) + 40) << at.first << "," << at.second;
    }
    // Outside: the canvas.
    EXPECT_EQ(plattest::RgbAt(v, 5, 30), RGB(0, 0, 0));
}

// Hovered, not selected: a frame 5.5 wide in the selection colour and no handles.
TEST_F(PicDraw, HoverFramesWithoutHandles) {
    const int32_t index = store(40, 40, [](int, int) { return 0u; });
    GObj* obj = picture(40, 40, index, Mat23{1, 0, 20, 0, 1, 20});
    obj->flags |= 0x01;
    Canvas c(sketch, 80, 80);
    RenderPicture(&c.port, obj);
    RenderPictureSelected(&c.port, obj);
    const auto v = c.View();
    expectNear(plattest::RgbAt(v, 40, 20), kSelection, 10, "top edge");
    expectNear(plattest::RgbAt(v, 18, 40), kSelection, 10, "left edge, 2 out");
    // A 5.5 handle's ring would cover 6.4 pixels out along the diagonal.
    EXPECT_EQ(plattest::RgbAt(v, 15, 15), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(v, 64, 64), RGB(255, 255, 255));
}

// Selected: handles by construction; the dragged one drawn larger.
TEST_F(PicDraw, HandlesFollowTheConstruction) {
    const int32_t index = store(40, 40, [](int, int) { return 0u; });
    struct Case {
        int kind;
        bool handles[4];
    };
    const Case cases[] = {{0, {true, true, true, true}},
                          {97, {true, true, true, true}},
                          {96, {false, false, true, false}},
                          {98, {false, false, false, false}}};
    // Corners 0 to 3 and the outward diagonal of each.
    const int cx[4] = {20, 60, 60, 20}, cy[4] = {20, 20, 60, 60};
    const int ox[4] = {-1, 1, 1, -1}, oy[4] = {-1, -1, 1, 1};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        GObj* obj = picture(40, 40, index, Mat23{1, 0, 20, 0, 1, 20});
        ImageStoreAddRef(index);
        setKind(obj, k.kind);
        SelClearSelection();
        select(obj);
        Canvas c(sketch, 80, 80);
        RenderPicture(&c.port, obj);
        RenderPictureSelected(&c.port, obj);
        const auto v = c.View();
        // Frame 3.5 in the highlight colour.
        expectNear(plattest::RgbAt(v, 40, 20), kHighlight, 10, "frame");
        for (int i = 0; i < 4; i++) {
            // The pixel centred 2.5 out in x and y (3.5 along the diagonal): inside the ring of a
            // 7-pixel handle drawn 3.5 wide (1.75 to 5.25 from the corner), outside the frame.
            const COLORREF got =
                plattest::RgbAt(v, cx[i] + (ox[i] > 0 ? 2 : -3), cy[i] + (oy[i] > 0 ? 2 : -3));
            if (k.handles[i])
                expectNear(got, kHighlight, 40, "handle");
            else
                expectNear(got, RGB(255, 255, 255), 24, "no handle");
        }
    }
    // The dragged handle: diameter 3.5 * 0.5 + 9 = 10.75, its ring reaching 7.1 out.
    GObj* obj = picture(40, 40, index, Mat23{1, 0, 20, 0, 1, 20});
    ImageStoreAddRef(index);
    SelClearSelection();
    select(obj);
    int inked[2] = {};
    for (int active : {4, 0}) {
        Pic(obj).activeHandle = active;
        Canvas c(sketch, 80, 80);
        RenderPictureSelected(&c.port, obj);
        const auto v = c.View();
        // Pixels up and to the left of corner 0 (outside the frame) that the handle inks.
        int& n = inked[active == 0];
        for (int y = 8; y < 18; y++)
            for (int x = 8; x < 18; x++) n += plattest::RgbAt(v, x, y) != RGB(255, 255, 255);
        // Nothing reaches 7.5 out in x and y (10.6 along the diagonal).
        EXPECT_EQ(plattest::RgbAt(v, 12, 12), RGB(255, 255, 255));
    }
    // Rings of radii 3.5 and 5.4 drawn 3.5 wide: the larger inks about three times as many.
    EXPECT_GT(inked[0], 0);
    EXPECT_GT(inked[1], inked[0] + 8);
    Pic(obj).activeHandle = 4;
}

// Printing at factor 2 with page origin (10, 0): corner (5, 5) lands on (30, 10); the object's
// matrix, corners and bounds are put back.
TEST_F(PicDraw, PrintingScalesAndRestores) {
    const int32_t index = store(10, 10, [](int, int) { return kBlue; });
    GObj* obj = picture(10, 10, index, Mat23{1, 0, 5, 0, 1, 5});
    std::vector<unsigned char> before(sizeof(PicObject) - sizeof(GObj));
    std::memcpy(before.data(), reinterpret_cast<char*>(obj) + sizeof(GObj), before.size());
    const Rect16 bounds = obj->bounds;
    PrintScale.printing = 1;
    PrintScale.factor = 2;
    PrintScale.origin = {10, 0};
    Canvas c(sketch, 80, 60);
    PicDrawScaled(&c.port, obj);
    const auto v = c.View();
    expectNear(plattest::RgbAt(v, 31, 11), RGB(0, 0, 255), 4, "top-left inside");
    expectNear(plattest::RgbAt(v, 48, 28), RGB(0, 0, 255), 4, "bottom-right inside");
    EXPECT_EQ(plattest::RgbAt(v, 28, 12), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(v, 40, 32), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(v, 8, 8), RGB(255, 255, 255));  // not at the screen place
    EXPECT_EQ(
        std::memcmp(before.data(), reinterpret_cast<char*>(obj) + sizeof(GObj), before.size()), 0);
    EXPECT_EQ(std::memcmp(&obj->bounds, &bounds, sizeof bounds), 0);
}

// Recorded copies: each drawn through its own matrix; the picture's matrix, corners, bounds and
// defined flag put back after.
TEST_F(PicDraw, CopiesDrawEachThroughItsOwnMatrix) {
    const int32_t index = store(10, 10, [](int, int) { return kGreen; });
    GObj* obj = picture(10, 10, index, Mat23{1, 0, 0, 0, 1, 0});
    GObj* owner = gobjtest::FreeOfClass(kClassIterImage, 0);
    ASSERT_NE(owner, nullptr);
    owner->parents = gobjtest::Parents({obj});
    owner->defined = 1;
    owner->opacity = 1.0f;
    const ViewClassRow* row = ViewClassRowOf(obj);
    ASSERT_EQ(row, &ViewClassTable[kViewPictures]);
    int first = 0, size = 0;
    row->recordSize(0, obj, &first, &size);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(size, int(sizeof(PicInstanceRecord)));
    ViewClassContext ctx{};
    ViewClassCopier copy = row->snapshot(&ctx, obj);
    ctx.recordSize = ctx.stride = size;
    // Copies at (10, 10), (40, 10) and an undefined one.
    std::vector<PicInstanceRecord> records(3);
    for (int i = 0; i < 2; i++) {
        Pic(obj).matrix = Mat23{1, 0, 10.0 + 30 * i, 0, 1, 10};
        PicCornersFromMatrix(obj);
        copy(&ctx, obj, &records[size_t(i)]);
    }
    EXPECT_EQ(records[1].bounds.left, 40);
    EXPECT_EQ(records[1].bounds.top, 10);
    EXPECT_EQ(records[1].bounds.right, 50);
    EXPECT_EQ(records[1].bounds.bottom, 20);
    records[2].defined = 0;
    Pic(obj).matrix = Mat23{1, 0, 0, 0, 1, 0};
    PicCornersFromMatrix(obj);
    std::vector<unsigned char> before(sizeof(PicObject));
    std::memcpy(before.data(), obj, before.size());
    ViewClassArray array{records.data(), 3, size};
    ViewClassRecord view{ctx, kViewPictures};
    sketch->window = {0, 0, 80, 40};
    Canvas c(sketch, 80, 40);
    row->draw(&c.port, owner, &view, ViewClassEnumArray, &array);
    const auto v = c.View();
    expectNear(plattest::RgbAt(v, 15, 15), RGB(0, 255, 0), 4, "first copy");
    expectNear(plattest::RgbAt(v, 45, 15), RGB(0, 255, 0), 4, "second copy");
    EXPECT_EQ(plattest::RgbAt(v, 5, 5), RGB(255, 255, 255));  // the picture's own place
    EXPECT_EQ(plattest::RgbAt(v, 30, 15), RGB(255, 255, 255));
    EXPECT_EQ(std::memcmp(before.data(), obj, before.size()), 0);

    // Hit by their own quadrilaterals only.
    EXPECT_EQ(row->hitTest({15, 15}, owner, &view, ViewClassEnumArray, &array), 1);
    EXPECT_EQ(row->hitTest({45, 19}, owner, &view, ViewClassEnumArray, &array), 1);
    EXPECT_EQ(row->hitTest({30, 15}, owner, &view, ViewClassEnumArray, &array), 0);
    EXPECT_EQ(row->hitTest({5, 5}, owner, &view, ViewClassEnumArray, &array), 0);
}

// Reference image: the quadrant picture scaled 10 times and turned a quarter, at opacity 0.5,
// selected (frame and four handles); independent probes beside it.
TEST_F(PicDraw, ReferenceImageOfASelectedTurnedPicture) {
    const int32_t index = store(4, 4, quadrant);
    // Picture (x, y) -> (80 - 10 y, 20 + 10 x): corners (80, 20), (80, 60), (40, 60), (40, 20).
    GObj* obj = picture(4, 4, index, Mat23{0, -10, 80, 10, 0, 20});
    obj->opacity = 0.5f;
    SelAddObject(obj);
    Canvas c(sketch, 120, 80);
    RenderPicture(&c.port, obj);
    RenderPictureSelected(&c.port, obj);
    const auto v = c.View();
    EXPECT_TRUE(plattest::CompareToGolden("picture_selected_turned", v));
    expectNear(plattest::RgbAt(v, 70, 30), RGB(255, 127, 127), 4, "red quadrant, half");
    expectNear(plattest::RgbAt(v, 70, 50), RGB(127, 255, 127), 4, "green quadrant, half");
    expectNear(plattest::RgbAt(v, 50, 30), RGB(127, 127, 255), 4, "blue quadrant, half");
    expectNear(plattest::RgbAt(v, 50, 50), RGB(255, 255, 127), 4, "yellow quadrant, half");
    expectNear(plattest::RgbAt(v, 80, 40), kHighlight, 10, "frame");
    expectNear(plattest::RgbAt(v, 82, 17), kHighlight, 40, "handle at corner 0");
    expectNear(plattest::RgbAt(v, 37, 62), kHighlight, 40, "handle at corner 2");
    EXPECT_EQ(plattest::RgbAt(v, 10, 10), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(v, 100, 40), RGB(255, 255, 255));
}

using PicHit = PicFixture;

// One opaque pixel at (5, 5) of a transparent 10 x 10 picture placed at (100, 100): only the four
// neighbours of the click are looked at.
TEST_F(PicHit, TheNeighboursOfTheClickDecide) {
    const int32_t index =
        store(10, 10, [](int x, int y) { return x == 5 && y == 5 ? 0xFF000000u : 0u; });
    GObj* obj = picture(10, 10, index, Mat23{1, 0, 100, 0, 1, 100});
    EXPECT_EQ(PicHitTest({105, 105}, obj), 0);  // on it, its neighbours transparent
    EXPECT_EQ(PicHitTest({105, 106}, obj), 1);  // (105, 105) above it
    EXPECT_EQ(PicHitTest({104, 105}, obj), 1);
    EXPECT_EQ(PicHitTest({107, 105}, obj), 0);
    EXPECT_EQ(PicHitTest({50, 50}, obj), 0);
}

TEST_F(PicHit, AlphaSixteenCatchesTheMouse) {
    for (uint32_t alpha : {0u, 15u, 16u, 255u}) {
        SCOPED_TRACE(alpha);
        const int32_t index = store(10, 10, [&](int, int) { return alpha << 24 | 0x00102030; });
        GObj* obj = picture(10, 10, index, Mat23{2, 0, 10, 0, 2, 10});
        EXPECT_EQ(PicHitTest({20, 20}, obj), alpha >= 16 ? 1 : 0);
    }
}

// Without pixels or with a singular matrix only the handles of a selected picture are hit.
TEST_F(PicHit, NoPixelsOrSingularMatrixHitOnlyHandles) {
    const int32_t index = store(10, 10, [](int, int) { return 0xFF000000u; });
    GObj* empty = picture(10, 10, 0, Mat23{2, 0, 100, 0, 2, 100});
    GObj* flat = picture(10, 10, index, Mat23{1, 1, 200, 1, 1, 200});
    EXPECT_EQ(PicHitTest({105, 105}, empty), 0);
    EXPECT_EQ(PicHitTest({205, 205}, flat), 0);
    select(empty);
    select(flat);
    EXPECT_EQ(PicHitTest({110, 110}, empty), 0);
    EXPECT_EQ(PicHitTest({120, 120}, empty), 1);  // corner 2
    EXPECT_EQ(PicHitTest({100, 100}, empty), 1);  // corner 0
    EXPECT_EQ(PicHitTest({210, 210}, flat), 1);   // corners 1 and 3 at (210, 210)
    EXPECT_EQ(PicHitTest({230, 230}, flat), 0);
    // Not selectable: no handles.
    empty->selectable = 0;
    EXPECT_EQ(PicHitTest({120, 120}, empty), 0);
    empty->selectable = 1;
}

// The point's square has half-width tolerance / 2 (truncated); a handle's is 4.
TEST_F(PicHit, PickToleranceAgainstTheHandleSquare) {
    const int32_t index = store(10, 10, [](int, int) { return 0u; });
    GObj* obj = picture(10, 10, index, Mat23{5, 0, 100, 0, 5, 100});
    select(obj);
    struct Case {
        int tolerance, dx, dy, hit;
    };
    const Case cases[] = {{1, 4, 0, 1}, {1, 5, 0, 0}, {1, -4, -4, 1}, {1, -4, -5, 0},
                          {9, 8, 0, 1}, {9, 9, 0, 0}, {9, -8, 8, 1},  {9, 0, -9, 0},
                          {2, 5, 5, 1}, {2, 6, 0, 0}, {3, 5, 0, 1}};
    for (const Case& k : cases) {
        KernelPrefs.selectionMagnetism = k.tolerance;
        int handle = -1;
        EXPECT_EQ(PicHitHandle({int16_t(100 + k.dx), int16_t(100 + k.dy)}, obj, &handle), k.hit)
            << k.tolerance << " " << k.dx << "," << k.dy;
        if (k.hit) {
            EXPECT_EQ(handle, 0);
        }
        EXPECT_EQ(PicHitTest({int16_t(100 + k.dx), int16_t(100 + k.dy)}, obj), k.hit);
    }
    KernelPrefs.selectionMagnetism = 3;
    int handle = -1;
    EXPECT_EQ(PicHitHandle({150, 150}, obj, &handle), 1);
    EXPECT_EQ(handle, 2);
}

// A rectangle hits a picture when it touches one of the corner quadrilateral's edges (holding one
// touches it); one inside the picture touches none.
TEST_F(PicHit, RectanglesTouchTheEdges) {
    GObj* obj = picture(40, 20, 0, Mat23{1, 0, 100, 0, 1, 100});
    struct Case {
        Rect16 r;
        int hit;
    };
    const Case cases[] = {{{90, 105, 102, 110}, 1},  {{110, 95, 120, 101}, 1},
                          {{138, 105, 145, 110}, 1}, {{110, 118, 120, 125}, 1},
                          {{105, 105, 130, 115}, 0}, {{10, 10, 50, 50}, 0},
                          {{141, 105, 150, 110}, 0}, {{90, 90, 150, 130}, 1}};
    for (const Case& k : cases)
        EXPECT_EQ(PicHitRect(&k.r, obj), k.hit) << k.r.left << "," << k.r.top;
}

// The picture under a point for drops: a point under the pointer gives 0; without a point the
// single selected object's base picture.
TEST_F(PicHit, FindUnderPoint) {
    const int32_t index = store(20, 20, [](int, int) { return 0xFF808080u; });
    GObj* pic = picture(20, 20, index, Mat23{1, 0, 100, 0, 1, 100});
    GObj* point = geomtest::FreePoint(300, 300);
    ASSERT_NE(point, nullptr);
    GObj* hit = nullptr;
    GObj* found = nullptr;
    const Point16 onPicture{110, 110}, onPoint{300, 300}, onNothing{20, 20};
    EXPECT_EQ(PicFindUnderPoint(&onPicture, &hit, &found), 1);
    EXPECT_EQ(hit, pic);
    EXPECT_EQ(found, pic);
    EXPECT_EQ(PicFindUnderPoint(&onPoint, &hit, &found), 0);
    EXPECT_EQ(hit, point);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(PicFindUnderPoint(&onNothing, &hit, &found), 0);
    EXPECT_EQ(hit, nullptr);
    // Without a point: exactly one selected object.
    EXPECT_EQ(PicFindUnderPoint(nullptr, &hit, &found), 0);
    select(pic);
    EXPECT_EQ(PicFindUnderPoint(nullptr, &hit, &found), 1);
    EXPECT_EQ(found, pic);
    select(point);
    EXPECT_EQ(PicFindUnderPoint(nullptr, &hit, &found), 0);
    EXPECT_EQ(found, nullptr);
}

using PicMeasures = PicFixture;

TEST_F(PicMeasures, CensusFlags) {
    struct Case {
        int w, h;
        uint32_t (*pixel)(int x, int y, int h);
        int opaque, transparent;
    };
    const Case cases[] = {
        {40, 30, [](int, int, int) { return 0xFF102030u; }, 1, 0},
        {40, 30, [](int, int, int) { return 0x7E102030u; }, 0, 1},
        // Transparent only in the last rows, with several parts.
        {300, 200, [](int, int y, int h) { return y >= h - 2 ? 0u : 0xFF000000u; }, 1, 1},
        {300, 1088, [](int, int y, int h) { return y == h - 1 ? 0x10000000u : 0x7F000000u; }, 1, 1},
        // Opaque only in the first column of the last row.
        {300, 1088, [](int x, int y, int h) { return x == 0 && y == h - 1 ? 0xFF000000u : 0u; }, 1,
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        const int32_t index = store(k.w, k.h, [&](int x, int y) { return k.pixel(x, y, k.h); });
        int opaque = -1, transparent = -1;
        PicAlphaCensus(ImageStoreGet(index)->picture, &opaque, &transparent);
        EXPECT_EQ(opaque, k.opaque);
        EXPECT_EQ(transparent, k.transparent);
    }
    int opaque = -1, transparent = -1;
    PicAlphaCensus(nullptr, &opaque, &transparent);
    EXPECT_EQ(opaque, 0);
    EXPECT_EQ(transparent, 0);
}

// Parts: height / 64, doubled above 256 columns; their rows are disjoint and cover the picture
// without reading past its last row (300 x 1088: 34 parts).
TEST_F(PicMeasures, CensusPartsCoverTheRowsOnce) {
    EXPECT_EQ(PicCensusParts(100, 100), 1);
    EXPECT_EQ(PicCensusParts(300, 200), 6);
    EXPECT_EQ(PicCensusParts(256, 200), 3);
    EXPECT_EQ(PicCensusParts(10, 10), 1);
    EXPECT_EQ(PicCensusParts(300, 1088), 34);
    for (const auto& [parts, height] : {std::pair{34, 1088}, std::pair{6, 200}, std::pair{1, 100},
                                        std::pair{7, 7}, std::pair{3, 1000}}) {
        SCOPED_TRACE(testing::Message() << parts << " parts, " << height << " rows");
        int32_t next = 0;
        for (int i = 0; i < parts; i++) {
            int32_t first = 0, last = 0;
            PicCensusRows(i, parts, height, &first, &last);
            EXPECT_EQ(first, next);
            EXPECT_LE(first, last);
            EXPECT_LE(last, height - 1);
            next = last + 1;
        }
        EXPECT_EQ(next, height);
    }
}

// A 10 x 10 picture at twice its size from (100, 50): the left half opaque from row 5, the right
// half from row 0.
TEST_F(PicMeasures, HeightProfile) {
    const int32_t index = store(
        10, 10, [](int x, int y) { return (x < 5 ? y >= 5 : true) ? 0xFF000000u : 0x20000000u; });
    GObj* obj = picture(10, 10, index, Mat23{2, 0, 100, 0, 2, 50});
    double heights[512];
    int32_t filled[512];
    int count = 0;
    double x0 = 0, step = 0;
    ASSERT_EQ(PicHeightProfile(512, obj, &count, heights, filled, &x0, &step), 1);
    EXPECT_EQ(count, 10);
    EXPECT_DOUBLE_EQ(x0, 100);
    EXPECT_DOUBLE_EQ(step, 2);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(filled[i], 1) << i;
        EXPECT_DOUBLE_EQ(heights[i], i < 5 ? 61 : 51) << i;
    }
    EXPECT_EQ(filled[10], 0);
    // At most n strips.
    ASSERT_EQ(PicHeightProfile(4, obj, &count, heights, filled, &x0, &step), 1);
    EXPECT_EQ(count, 4);
    EXPECT_DOUBLE_EQ(step, 5);

    // Turned a quarter: picture (x, y) -> (100 - 2 y, 50 + 2 x); the strips follow its 6 rows.
    ImageStoreAddRef(index);
    GObj* turned = picture(10, 6, index, Mat23{0, -2, 100, 2, 0, 50});
    ASSERT_EQ(PicHeightProfile(512, turned, &count, heights, filled, &x0, &step), 1);
    EXPECT_EQ(count, 6);
    EXPECT_DOUBLE_EQ(x0, 88);
    // Strip 0 holds row 5 (x = 89), whose opaque pixels start at column 0: y = 51.
    EXPECT_DOUBLE_EQ(heights[0], 51);

    // Narrower than two strips, a singular matrix, a non-finite one: no profile.
    ImageStoreAddRef(index);
    GObj* narrow = picture(1, 10, index, Mat23{1, 0, 0, 0, 1, 0});
    EXPECT_EQ(PicHeightProfile(512, narrow, &count, heights, filled, &x0, &step), 0);
    for (const Mat23& m : {Mat23{0, 0, 5, 0, 0, 5}, Mat23{NAN, 0, 5, 0, 1, 5}}) {
        Pic(narrow).matrix = m;
        PicCornersFromMatrix(narrow);
        narrow->defined = 1;  // the guard, not the defined flag, refuses it
        EXPECT_EQ(PicHeightProfile(512, narrow, &count, heights, filled, &x0, &step), 0);
        EXPECT_EQ(count, 0);
    }
}

using PicInlineNode = PicFixture;

TEST_F(PicInlineNode, FormsAndFlags) {
    GObj* obj = picture(60, 30, 0, Mat23{1, 0, 0, 0, 1, 0});
    const TextArgRoutines* args = PicTextArgs(obj);
    ASSERT_NE(args, nullptr);
    const TextArgRow* rows = nullptr;
    ASSERT_EQ(args->forms(obj, &rows), 2);
    EXPECT_EQ(rows[0].subMode, 17);
    EXPECT_EQ(rows[1].subMode, 27);
    struct Case {
        int form, a, b;
    };
    for (const Case& k : {Case{0, 1, 0}, Case{17, 1, 0}, Case{11, 0, 1}, Case{27, 0, 1},
                          Case{5, 0, 1}, Case{-1, 0, 1}}) {
        int a = -1, b = -1, c = -1;
        args->formFlags(obj, k.form, &a, &b, &c);
        EXPECT_EQ(a, k.a) << k.form;
        EXPECT_EQ(b, k.b) << k.form;
        EXPECT_EQ(c, 0) << k.form;
    }
}

// 1.5 times the line, at least 20 (40 at print factor 2); as wide as the picture's aspect.
TEST_F(PicInlineNode, SizeFollowsTheLine) {
    struct Case {
        int ascent, descent, leading, w, h;
        double factor;
        PicNodeSize want;
    };
    const Case cases[] = {{16, 4, 0, 60, 30, 1, {60, 23, 7}}, {16, 4, 0, 30, 60, 1, {15, 23, 7}},
                          {16, 4, 2, 10, 10, 1, {33, 24, 9}}, {4, 1, 0, 40, 20, 1, {40, 12, 8}},
                          {4, 1, 0, 40, 20, 2, {80, 22, 18}}, {16, 4, 0, 60, 30, 2, {80, 28, 12}},
                          {0, 0, 0, 0, 0, 1, {20, 10, 10}}};
    for (const Case& k : cases) {
        const PicNodeSize got =
            PicNodeMeasureSize(k.ascent, k.descent, k.leading, k.w, k.h, k.factor);
        EXPECT_EQ(got.width, k.want.width) << k.ascent << "/" << k.descent << " " << k.factor;
        EXPECT_EQ(got.ascent, k.want.ascent) << k.ascent << "/" << k.descent << " " << k.factor;
        EXPECT_EQ(got.descent, k.want.descent) << k.ascent << "/" << k.descent << " " << k.factor;
    }
}

// The inline node draws the picture in its box, copies its fallback tree with it, and once the
// picture is gone draws nothing and keeps its size.
TEST_F(PicInlineNode, DrawCopyAndAPictureDeleted) {
    const int32_t index = store(4, 2, [](int, int) { return kBlue; });
    GObj* obj = picture(4, 2, index, Mat23{1, 0, 0, 0, 1, 0});
    const TextArgRoutines* args = PicTextArgs(obj);
    MfsStyle style{};
    int keep = 0, reparse = -1;
    MfsNode* node = args->formTree(obj, 0, &reparse, nullptr, nullptr, &style, &keep, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, kMfsInlineItem);
    EXPECT_EQ(keep, 1);
    EXPECT_EQ(reparse, 0);
    auto* item = static_cast<MfsItemNode*>(node);
    EXPECT_EQ(item->data[0], uintptr_t(ObjRefOf(obj)));
    EXPECT_NE(item->data[2], 0u) << "the description as the fallback";
    ASSERT_NE(item->draw, nullptr);
    ASSERT_NE(item->measure, nullptr);
    // The description form gives the description tree itself.
    MfsNode* described = args->formTree(obj, 11, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(described == nullptr || described->type != kMfsInlineItem);
    MfsFreeTree(described);

    // A box of 40 x 20 drawn at (10, 30 - 15).
    node->width = 40;
    node->ascent = node->top = 15;
    node->descent = 5;
    Canvas c(sketch, 60, 40);
    MfsRenderContext rc{};
    rc.port = &c.port;
    rc.x = 10;
    rc.baseline = 30;
    rc.opacity = 1.0f;
    item->draw(node, &rc);
    expectNear(plattest::RgbAt(c.View(), 30, 25), RGB(0, 0, 255), 4, "inside");
    expectNear(plattest::RgbAt(c.View(), 12, 16), RGB(0, 0, 255), 4, "inside");
    EXPECT_EQ(plattest::RgbAt(c.View(), 52, 25), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(c.View(), 30, 12), RGB(255, 255, 255));

    // A copy owns its own fallback tree; the fallback callback gives a fresh copy.
    MfsNode* copy = MfsCopyTree(node);
    ASSERT_NE(copy, nullptr);
    auto* copied = static_cast<MfsItemNode*>(copy);
    EXPECT_EQ(copied->data[0], item->data[0]);
    EXPECT_NE(copied->data[2], 0u);
    EXPECT_NE(copied->data[2], item->data[2]);
    MfsNode* fallback = item->tree(node);
    MfsFreeTree(fallback);
    MfsFreeTree(copy);

    // The picture deleted: nothing drawn, the size kept.
    GObjDestroy(obj, 1, 1);
    Canvas after(sketch, 60, 40);
    rc.port = &after.port;
    item->draw(node, &rc);
    EXPECT_EQ(plattest::RgbAt(after.View(), 30, 25), RGB(255, 255, 255));
    EXPECT_EQ(item->measure(node, &rc), 0);
    EXPECT_EQ(node->width, 40);
    EXPECT_EQ(node->ascent, 15);
    MfsFreeTree(node);
}

}  // namespace
