// Picture objects: corners, bounds and the defined range, the five constructions, images under
// transformations sharing the source's pixels, the base-picture walk; and the picture data
// operations (pixel addressing, fractional sampling, the polygon crop).
#include "draw/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/prefs.h"
#include "draw/imagestore.h"
#include "draw/picdata.h"
#include "geometry/constraint.h"
#include "geometry/mat23.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "plat/system.h"
#include "tests/draw/draw_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/command.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Move;

constexpr int kRowPolygon = 8;
constexpr int kRowRotateStored = 33;

// The cast checks nothing, so obj must be of kPicClass. PicObject here is the kernel's type
// because this function stands above the alias that gives the fixture the same name. Further down
// in this namespace an unqualified PicObject means the fixture, so new helpers should reach the
// fields through this function.
PicObject& Pic(GObj* obj) {
    return *reinterpret_cast<PicObject*>(obj);
}

// A picture of w x h whose pixel (x, y) is 0xFF000000 | y << 8 | x, stored and shared.
int32_t storeImage(int w, int h) {
    // The block is zeroed because only the picture, width and height are filled in below. It is
    // not freed here: ImageStoreAdd takes it over at the end.
    auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
    item->picture = PixBufNewBlank(w, h);
    PixelLock lock;
    EXPECT_TRUE(PixelLockTake(*item->picture, true, &lock));
    // Each pixel encodes its own position, so a test can tell which source pixel arrived
    // somewhere. Pixel (5, 6) holds 0xFF000605. The coding is unique only up to a width of 256,
    // since a larger x would run into the bits of y.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) PixelLockRow(&lock, y)[x] = 0xFF000000u | uint32_t(y) << 8 | x;
    PixelLockRelease(&lock);
    PixBufReplicateBorder(*item->picture);
    item->width = w;
    item->height = h;
    // The index comes with one reference that belongs to the caller. Every test using it must call
    // ImageStoreRelease before the fixture is torn down, or the count check there fails.
    return ImageStoreAdd(item, 0);
}

// Fixture that gives each test an image store and a sketch, with helpers to build pictures in it.
// The store has to outlive the sketch, because destroying the sketch is what makes its pictures
// hand back their image references.
class PicObjectTest : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        ASSERT_EQ(ImageStoreCreate(), 1);
        sketch_ = std::make_unique<ScopedSketch>();
    }
    // The steps reverse SetUp. The sketch goes first so that its pictures release their images,
    // then the counts are checked, and only then is the store destroyed. A reference leaked by a
    // test or by the code under test shows up as a nonzero slot, printed by its index.
    void TearDown() override {
        sketch_.reset();
        // Every picture gave its reference back with its sketch.
        for (int32_t i = 1; i <= ImageStoreSlotCount(); i++) EXPECT_EQ(ImageStoreRefs(i), 0) << i;
        ImageStoreDestroy();
        DrawFixture::TearDown();
    }

    // A picture of a construction with the given image size (and its store index, when given).
    GObj* make(int row, std::initializer_list<GObj*> parents, int w, int h, int32_t index = 0,
               std::initializer_list<double> values = {}) {
        const int16_t sizes[4] = {int16_t(w), int16_t(h), int16_t(w), int16_t(h)};
        uint16_t status = 0;
        ArenaList list = values.size() ? gobjtest::Values(values) : 0;
        GObj* obj = GObjCreate(row, 0, gobjtest::Parents(parents), const_cast<int16_t*>(sizes),
                               list, 1, 0, &status);
        EXPECT_NE(obj, nullptr);
        // Creation knows nothing of the image, so the index is set by hand. The object needs a
        // reference of its own, apart from the caller's, because it gives one back when it is
        // destroyed.
        if (obj && index) {
            ImageStoreAddRef(index);
            Pic(obj).imageIndex = index;
        }
        // Recomputing comes last so that the matrix, corners and defined flag are worked out with
        // the image already attached. For a crop this is also the step that makes its image.
        if (obj) GObjRecompute(obj, nullptr, 0);
        return obj;
    }

    // A free picture of w x h at matrix m.
    GObj* freePicture(int w, int h, int32_t index, const Mat23& m) {
        // Genus 62 is an ordinary picture; 63 would be a drawing, which has other properties.
        GObj* obj = gobjtest::FreeOfClass(kPicClass, 62);
        EXPECT_NE(obj, nullptr);
        Pic(obj).imageWidth = Pic(obj).displayWidth = int16_t(w);
        Pic(obj).imageHeight = Pic(obj).displayHeight = int16_t(h);
        // The picture takes its own reference, so after storeImage and one freePicture the count
        // is 2.
        if (index) ImageStoreAddRef(index);
        Pic(obj).imageIndex = index;
        Pic(obj).matrix = m;
        // Must follow the size and matrix assignments: it carries the image rectangle through the
        // matrix to get the corners, and from them come the bounds and the defined flag that the
        // tests read straight afterwards.
        PicCornersFromMatrix(obj);
        return obj;
    }

  private:
    std::unique_ptr<ScopedSketch> sketch_;
};

using PicObject = PicObjectTest;

// The fields are in row order: x' = a x + b y + c and y' = d x + e y + f. The offsets c and f are
// sketch coordinates, often in the hundreds, and so get a looser tolerance than the scale and
// rotation terms.
void expectMatrix(const Mat23& m, const Mat23& want) {
    EXPECT_NEAR(m.a, want.a, 1e-12);
    EXPECT_NEAR(m.b, want.b, 1e-12);
    EXPECT_NEAR(m.c, want.c, 1e-9);
    EXPECT_NEAR(m.d, want.d, 1e-12);
    EXPECT_NEAR(m.e, want.e, 1e-12);
    EXPECT_NEAR(m.f, want.f, 1e-9);
}

// The parents are the top-left, bottom-right and bottom-left corners, in that order. The width
// vector is Q - R = (100, 0) over 50 pixels, giving a = 2, and the height vector is R - P = (0,
// 100) over 20 pixels, giving e = 5. With Q on R the width vector is zero and the picture has no
// area.
TEST_F(PicObject, ThreePointsStretchThePicture) {
    GObj* P = FreePoint(0, 0);
    GObj* Q = FreePoint(100, 100);
    GObj* R = FreePoint(0, 100);
    GObj* pic = make(99, {P, Q, R}, 50, 20);
    ASSERT_EQ(pic->defined, 1);
    expectMatrix(Pic(pic).matrix, {2, 0, 0, 0, 5, 0});
    // Pixel (0, 20) lands on R, (50, 20) on Q.
    EXPECT_DOUBLE_EQ(Pic(pic).corners[3].x, 0);
    EXPECT_DOUBLE_EQ(Pic(pic).corners[3].y, 100);
    EXPECT_DOUBLE_EQ(Pic(pic).corners[2].x, 100);
    EXPECT_DOUBLE_EQ(Pic(pic).corners[2].y, 100);
    EXPECT_EQ(Pic(pic).motionFlag, 1);
    // Q on R: undefined.
    Move(Q, 0, 100);
    EXPECT_EQ(pic->defined, 0);
}

// Row 97 takes one point and three values: the x scale, the y scale and the angle in radians. The
// centre of the picture goes on the point, so a 40 x 20 picture at scale 1 on (100, 100) reaches
// 20 to either side and 10 up and down.
TEST_F(PicObject, ValuesCentreTheUnscaledPicture) {
    GObj* p = FreePoint(100, 100);
    GObj* pic = make(97, {p}, 40, 20, 0, {1, 1, 0});
    ASSERT_EQ(pic->defined, 1);
    const GeomPoint want[4] = {{80, 90}, {120, 90}, {120, 110}, {80, 110}};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(Pic(pic).corners[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(Pic(pic).corners[i].y, want[i].y, 1e-9) << i;
    }
    // The bounds are the corners' box widened by 4 on each side: 80 - 4 = 76 on the left, 110 + 4
    // = 114 at the bottom.
    const Rect16 b = pic->bounds;
    EXPECT_EQ(b.left, 76);
    EXPECT_EQ(b.top, 86);
    EXPECT_EQ(b.right, 124);
    EXPECT_EQ(b.bottom, 114);
    // A quarter turn at scale 2 about the point; the values are read back from the corners.
    Move(p, 50, 60);
    GObj* turned = make(97, {p}, 40, 20, 0, {2, 2, M_PI / 2});
    // Seen from the centre, the top-left pixel is at (-20, -10), which scale 2 makes (-40, -20).
    // The quarter turn sends (x, y) to (-y, x), giving (20, -40). With y growing downward, a
    // positive angle therefore turns clockwise on screen.
    EXPECT_NEAR(Pic(turned).corners[0].x, 50 + 20, 1e-9);
    EXPECT_NEAR(Pic(turned).corners[0].y, 60 - 40, 1e-9);
    // Clears the 24 bytes of the three doubles, so the values checked next can only have come from
    // PicComputeScale working back from the corners.
    std::memset(ArenaItems(turned->values), 0, 6 * 4);
    PicComputeScale(turned);
    EXPECT_NEAR(geomtest::PoolDouble(turned, 0), 2, 1e-12);
    EXPECT_NEAR(geomtest::PoolDouble(turned, 1), 2, 1e-12);
    EXPECT_NEAR(geomtest::PoolDouble(turned, 2), M_PI / 2, 1e-12);
}

// The limit applies to the corners and not to the widened bounds: an edge at exactly 30000 is
// still defined although its bounds reach 30004, and 30001 is not.
TEST_F(PicObject, TheDefinedRangeEndsAt30000) {
    struct Case {
        double x;  // where the right edge of a 10-pixel-wide picture lands
        int defined;
        int right;
    };
    for (const Case& c : {Case{30001, 0, 0}, Case{29999, 1, 30003}, Case{30000, 1, 30004}}) {
        // The matrix has scale 1 and offset x - 10, so the right edge of the 10-pixel picture
        // falls exactly on x.
        GObj* pic = freePicture(10, 10, 0, {1, 0, c.x - 10, 0, 1, 0});
        EXPECT_EQ(pic->defined, c.defined) << c.x;
        if (c.defined) {
            EXPECT_EQ(pic->bounds.right, c.right) << c.x;
        }
    }
    // Bounds collapsing to a line: undefined.
    GObj* flat = freePicture(10, 10, 0, {1, 0, 0, 0, 0.01, 5});
    EXPECT_EQ(flat->defined, 0);
    // A NaN in the matrix is out of range too.
    GObj* nan = freePicture(10, 10, 0, {NAN, 0, 0, 0, 1, 0});
    EXPECT_EQ(nan->defined, 0);
}

// The points are opposite corners. The display size is their distance on each axis, 70 - 10 = 60
// and 50 - 20 = 30, and the scales are that over the image size: 60 / 30 = 2 and 30 / 10 = 3. The
// offset is the smaller x and the smaller y, whichever point they come from.
TEST_F(PicObject, TwoPointsSpanTheRectangle) {
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(70, 50);
    GObj* pic = make(98, {a, b}, 30, 10);
    ASSERT_EQ(pic->defined, 1);
    EXPECT_EQ(Pic(pic).displayWidth, 60);
    EXPECT_EQ(Pic(pic).displayHeight, 30);
    expectMatrix(Pic(pic).matrix, {2, 0, 10, 0, 3, 20});
    Move(b, 10, 90);  // both points share an x
    EXPECT_EQ(pic->defined, 0);
    Move(b, 5, 90);  // the other way round is the same rectangle's mirror: still upright
    EXPECT_EQ(pic->defined, 1);
    // With the points at (10, 20) and (5, 90) the left edge is 5 and the width 5, so a = 5 / 30.
    // The height is 70 over 10 pixels, so e = 7. Both scales stay positive, which is what keeps
    // the picture upright.
    expectMatrix(Pic(pic).matrix, {5.0 / 30, 0, 5, 0, 7, 20});
}

// Row 96 rounds the point to whole pixels, 12.4 to 12 and 7.6 to 8, and uses scale 1. Row 97, in
// contrast, keeps the fraction and centres the picture.
TEST_F(PicObject, AtAPointTheTopLeftSitsOnIt) {
    GObj* p = FreePoint(12.4, 7.6);
    GObj* pic = make(96, {p}, 30, 10);
    ASSERT_EQ(pic->defined, 1);
    expectMatrix(Pic(pic).matrix, {1, 0, 12, 0, 1, 8});
}

TEST_F(PicObject, APolygonCropsThePicture) {
    const int32_t index = storeImage(20, 10);
    // The picture at scale 2 with its top-left at (100, 50).
    GObj* src = freePicture(20, 10, index, {2, 0, 100, 0, 2, 50});
    // A triangle over source pixels (4, 2), (12, 2), (4, 8).
    GObj* a = FreePoint(108, 54);
    GObj* b = FreePoint(124, 54);
    GObj* c = FreePoint(108, 66);
    GObj* tri = Build(kRowPolygon, {a, b, c});
    // The size is given as 0 x 0 with no image, because the crop derives both from its parents
    // when it is recomputed. The picture must be the first parent and the polygon the second.
    GObj* crop = make(kRowPictureOnPolygon, {src, tri}, 0, 0);
    ASSERT_NE(crop, nullptr);
    ASSERT_EQ(crop->defined, 1);
    EXPECT_EQ(crop->genus, src->genus);
    const int32_t own = Pic(crop).imageIndex;
    ASSERT_NE(own, 0);
    EXPECT_NE(own, index);
    // The vertices go back through the source's matrix: (108 - 100) / 2 = 4 and (124 - 100) / 2 =
    // 12 across, (54 - 50) / 2 = 2 and (66 - 50) / 2 = 8 down. The crop is the size of that box, 8
    // x 6.
    EXPECT_EQ(Pic(crop).imageWidth, 8);
    EXPECT_EQ(Pic(crop).imageHeight, 6);
    // Its matrix places its own pixel (0, 0) on source pixel (4, 2).
    expectMatrix(Pic(crop).matrix, {2, 0, 108, 0, 2, 54});
    PictureLock lock;
    ASSERT_EQ(PictureLockPixels(ImageStoreGet(own), &lock), 1);
    // Well inside: the source pixel; well outside (upper right of the hypotenuse): nothing.
    EXPECT_EQ(*PicturePixelAddress(&lock, 4, 1), 0xFF000000u | 6u << 8 | 5u);
    EXPECT_EQ(*PicturePixelAddress(&lock, 0, 7) >> 24, 0u);
    PictureUnlock(&lock);
    const int generation = Pic(crop).imageGeneration;
    // A moved vertex redraws the crop.
    Move(b, 132, 54);
    // The moved vertex maps to (132 - 100) / 2 = 16, and 16 - 4 = 12 pixels across. The generation
    // has to rise with it, since it is what tells a redrawn image from the one before.
    EXPECT_EQ(Pic(crop).imageWidth, 12);
    EXPECT_GT(Pic(crop).imageGeneration, generation);
    // The crop's image is its own: a shareable add of equal pixels never matches it.
    EXPECT_EQ(ImageStoreRefs(own), 1);
    // A polygon entirely left of the picture leaves the crop undefined.
    Move(a, 10, 54), Move(b, 20, 54), Move(c, 10, 66);
    EXPECT_EQ(crop->defined, 0);
    ImageStoreRelease(index);
}

// A transformed picture copies no pixels: it holds the source's index with a reference of its own
// and differs only in its matrix. The counts therefore go from 2 to 3 with the rotation and to 4
// with the reflection, and back to 3 when the reflection is destroyed.
TEST_F(PicObject, ImagesUnderTransformationsShareThePixels) {
    const int32_t index = storeImage(8, 4);
    GObj* src = freePicture(8, 4, index, {1, 0, 200, 0, 1, 100});
    ASSERT_EQ(ImageStoreRefs(index), 2);  // the test's and the picture's
    GObj* centre = FreePoint(200, 100);
    GObj* rotated =
        gobjtest::Make(kRowRotateStored, {src, centre}, 0, gobjtest::Values({-1, 0, 90, 1}));
    ASSERT_NE(rotated, nullptr);
    GObjRecompute(rotated, nullptr, 0);
    EXPECT_EQ(rotated->objClass, kPicClass);
    EXPECT_EQ(Pic(rotated).imageIndex, index);
    EXPECT_EQ(ImageStoreRefs(index), 3);
    // The rotation composes with the source's matrix: pixel (8, 0) goes from (208, 100) to
    // (200, 92) (a quarter turn, y growing downward on screen).
    const Mat23& m = Pic(rotated).matrix;
    GeomPoint corner = {8, 0};
    Mat23TransformPoints(&m, &corner, &corner, 1);
    const GeomPoint right = {208, 100};
    EXPECT_NEAR(std::hypot(corner.x - 200, corner.y - 100), 8, 1e-9);
    // A quarter turn about (200, 100) moves the corner 8 across and 8 along, 16 in sum, whichever
    // way it goes. The line before checks that its distance from the centre is still 8.
    EXPECT_NEAR(std::abs(corner.x - right.x) + std::abs(corner.y - right.y), 16, 1e-9);
    GObj* mirror = Build(kRowLine, {FreePoint(0, 0), FreePoint(0, 10)});
    GObj* reflected = Build(kRowReflection, {src, mirror});
    ASSERT_NE(reflected, nullptr);
    EXPECT_EQ(Pic(reflected).imageIndex, index);
    EXPECT_EQ(ImageStoreRefs(index), 4);
    // Mirroring in the line x = 0 negates the whole x row of the source's matrix: x' = -(x + 200),
    // hence a = -1 and c = -200. The y row is unchanged.
    expectMatrix(Pic(reflected).matrix, {-1, 0, -200, 0, 1, 100});
    // The base picture of both is the source.
    EXPECT_EQ(PicBasePicture(rotated), src);
    EXPECT_EQ(PicBasePicture(reflected), src);
    EXPECT_EQ(Pic(reflected).motionFlag, Pic(src).motionFlag);
    GObjDestroy(reflected, 1, 1);
    EXPECT_EQ(ImageStoreRefs(index), 3);
    ImageStoreRelease(index);
}

// PicIsPictureLike both tests and steps. It returns 1 and leaves the pointer alone on a picture;
// otherwise it returns 0 and moves the pointer to the parent to follow, or to null when there is
// none. PicBasePicture repeats this until it reaches a picture or null. The step goes to the first
// parent, except for genus 72, which follows the second and so needs two.
TEST_F(PicObject, TheBasePictureWalk) {
    GObj* base = freePicture(4, 4, 0, {1, 0, 0, 0, 1, 0});
    GObj* other = FreePoint(1, 1);
    struct Case {
        const char* what;
        int constraint;
        int genus;
        std::vector<GObj*> parents;
        GObj* step;  // where one step goes; base when the walk finds the picture
    };
    const std::vector<Case> cases = {
        {"iterated image", kRowIteratedImage, 4, {base, other}, base},
        {"locus", kRowLocus, 38, {base, other}, base},
        {"value locus", kRowValueLocus, 38, {base, other}, base},
        {"row 115", 115, 4, {base, other}, base},
        {"genus 72, two parents", 0, 72, {other, base}, base},
        {"genus 72, one parent", 0, 72, {base}, nullptr},
        {"anything else", 0, 4, {base}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* obj = gobjtest::FreeOfClass(7, c.genus);
        ASSERT_NE(obj, nullptr);
        // A plain object is dressed up as each construction by overwriting its constraint and
        // parents. Only the walk looks at it in this state, so the real constructions need not be
        // built.
        obj->constraint = c.constraint;
        ArenaList parents = 0;
        for (GObj* p : c.parents) GObjListAppend(&parents, p);
        obj->parents = parents;
        GObj* step = obj;
        EXPECT_EQ(PicIsPictureLike(&step), 0);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(PicBasePicture(obj), c.step);
        // Undo the surgery before the sketch frees the object.
        obj->constraint = 0;
        // The object only borrows the local list. Its field must be cleared before the list is
        // freed, or the sketch would later destroy an object pointing at freed storage.
        obj->parents = 0;
        ArenaFree(&parents);
    }
    GObj* found = base;
    EXPECT_EQ(PicIsPictureLike(&found), 1);
    EXPECT_EQ(found, base);
    EXPECT_EQ(PicBasePicture(nullptr), nullptr);
}

TEST_F(PicObject, DrawingsTakeColourOthersOnlyOpacity) {
    GObj* picture = gobjtest::FreeOfClass(kPicClass, 62);
    GObj* drawing = gobjtest::FreeOfClass(kPicClass, 63);
    // The two masks differ in the bit 0x02, the colour property, which only the drawing has. The
    // bit 0x40 is common to both.
    EXPECT_EQ(PicPropertyMask(picture), 0x40u);
    EXPECT_EQ(PicPropertyMask(drawing), 0x42u);
    EXPECT_EQ(PicColourCategory(picture), 14);
    EXPECT_EQ(Pic(picture).activeHandle, 4);
    EXPECT_EQ(Pic(picture).motionFlag, 0);
    // The argument is a construction row. Row 0, a free object, and row 99 count as pictures,
    // while 100 and the rotation's row 33 do not.
    EXPECT_EQ(PicKindIsNotPicture(0), 0);
    EXPECT_EQ(PicKindIsNotPicture(99), 0);
    EXPECT_EQ(PicKindIsNotPicture(100), 1);
    EXPECT_EQ(PicKindIsNotPicture(33), 1);
}

// Sharing must release the target's old image as well as take the new one. Image a ends with three
// holders, the test and both pictures, and b with the test alone.
TEST_F(PicObject, SharingMovesTheReference) {
    const int32_t a = storeImage(2, 2);
    const int32_t b = storeImage(3, 3);
    GObj* from = freePicture(2, 2, a, {1, 0, 0, 0, 1, 0});
    GObj* to = freePicture(3, 3, b, {1, 0, 0, 0, 1, 0});
    PicShareImage(from, to);
    EXPECT_EQ(Pic(to).imageIndex, a);
    EXPECT_EQ(ImageStoreRefs(a), 3);
    EXPECT_EQ(ImageStoreRefs(b), 1);
    ImageStoreRelease(a);
    ImageStoreRelease(b);
}

// ---- picture data

class PictureData : public DrawFixture {};

// The data pointer is the start of the memory for either sign of the stride. With a stride of -8
// and three rows, row 0 is found at (3 - 1) * 8 = 16 bytes in, the last stored row, and row 2 at
// the start.
TEST_F(PictureData, NegativeStridesCountRowsFromTheBottom) {
    uint32_t rows[3][2] = {{0x10, 0x11}, {0x20, 0x21}, {0x30, 0x31}};
    // Stored bottom-up: the first stored row is the picture's bottom row.
    PictureLock lock{nullptr, 2, 3, -8, reinterpret_cast<uint8_t*>(rows)};
    EXPECT_EQ(*PicturePixelAddress(&lock, 0, 1), 0x31u);
    EXPECT_EQ(*PicturePixelAddress(&lock, 2, 0), 0x10u);
    lock.stride = 8;
    EXPECT_EQ(*PicturePixelAddress(&lock, 0, 1), 0x11u);
    EXPECT_EQ(*PicturePixelAddress(&lock, 2, 0), 0x30u);
}

// Sampling goes in two stages: PictureSampleRows fixes the pair of rows and their weights for a y
// position, then PictureSampleAt blends along x. The rows must be set before any sample is taken
// and again whenever y or the picture changes.
TEST_F(PictureData, SamplingBlendsTwoTaps) {
    // 2 x 2: A opaque (200, 100, 0) at (0, 0); B at (1, 1) with alpha 128 and (10, 20, 30).
    uint32_t px[2][2] = {{0xFFC86400, 0xFF000000}, {0xFF000000, 0x800A141E}};
    PictureLock lock{nullptr, 2, 2, 8, reinterpret_cast<uint8_t*>(px)};
    PictureRowSampler s;
    uint32_t out = 0;
    PictureSampleRows(&s, &lock, 0);
    EXPECT_EQ(s.w0, 256);
    EXPECT_EQ(s.w1, 0);
    PictureSampleAt(&s, &out, 0);
    EXPECT_EQ(out, 0xFFC86400u);  // the upper-left sample unchanged
    // Half a pixel on both axes: kA = 256 * 255, kB = 256 * 128.
    PictureSampleRows(&s, &lock, 0.5);
    PictureSampleAt(&s, &out, 0.5);
    // Only the upper-left and lower-right taps count, each weighted by its alpha. Alpha is (255 +
    // 128) / 2 = 191. Red is (200 * 255 + 10 * 128) / 383 = 136, green (100 * 255 + 20 * 128) /
    // 383 = 73 and blue 30 * 128 / 383 = 10, all rounded down. The opaque black pixels on the
    // other diagonal add nothing; four taps would give an alpha of 223.
    EXPECT_EQ(out, uint32_t(191) << 24 | 136u << 16 | 73u << 8 | 10u);
    // Positions beyond the picture take its last row and column.
    PictureSampleRows(&s, &lock, 7.25);
    PictureSampleAt(&s, &out, -3);
    // Alpha 0x80 occurs only at (1, 1), so both coordinates ended on the last index. Note that the
    // negative column goes to the last one too and not to column 0.
    EXPECT_EQ(out >> 24, 0x80u);
    // Transparent taps: the background (white without a sketch), alpha 0.
    uint32_t clear[2][2] = {{0x00123456, 0}, {0, 0}};
    PictureLock empty{nullptr, 2, 2, 8, reinterpret_cast<uint8_t*>(clear)};
    PictureSampleRows(&s, &empty, 0.25);
    PictureSampleAt(&s, &out, 0.25);
    // With both alphas at zero the weights sum to zero and there is nothing to divide by, so the
    // background colour stands in. The hidden colour 0x123456 of the first pixel must not show
    // through.
    EXPECT_EQ(out, 0x00FFFFFFu);
}

TEST_F(PictureData, ACropLeftOfThePictureGivesNothing) {
    // These images live on the stack and are not entered in the store, so they are given back with
    // PictureFree and not by releasing an index.
    StoredImage source{PixBufNewBlank(10, 10), 10, 10};
    StoredImage target{nullptr, 0, 0};
    const GeomPoint left[3] = {{-20, 0}, {-5, 0}, {-5, 9}};
    int32_t origin[2] = {7, 7};
    EXPECT_EQ(PictureTransform(&source, &target, 3, left, origin), 0);
    EXPECT_EQ(target.picture, nullptr);
    // Converting a double that is NaN or too large to an integer is undefined in C++, so such
    // vertices must be refused before the box is turned into pixel numbers.
    const GeomPoint far[3] = {{-1e300, 0}, {NAN, 0}, {3, 9}};
    EXPECT_EQ(PictureTransform(&source, &target, 3, far, origin), 0);
    const GeomPoint inside[3] = {{-3, -2}, {5.5, 1}, {2, 7.2}};
    ASSERT_EQ(PictureTransform(&source, &target, 3, inside, origin), 1);
    // The polygon's box runs from (-3, -2) to (5.5, 7.2). Its low side is clipped to the picture
    // at 0 and its high side is rounded up to whole pixels, giving origin (0, 0) and size 6 x 8.
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[1], 0);
    EXPECT_EQ(target.width, 6);
    EXPECT_EQ(target.height, 8);
    PictureFree(&source);
    PictureFree(&target);
}

// Only a pixel that is zero in all four bytes is skipped. The third pixel also has alpha 0 but a
// nonzero colour byte, and it does take the new colour, becoming 0x00ABCDEF.
TEST_F(PictureData, RecolouredCopiesKeepAlphaAndZeroPixels) {
    StoredImage source{PixBufNewBlank(3, 1), 3, 1};
    PixelLock lock;
    ASSERT_TRUE(PixelLockTake(*source.picture, true, &lock));
    PixelLockRow(&lock, 0)[0] = 0;
    PixelLockRow(&lock, 0)[1] = 0x40102030;
    PixelLockRow(&lock, 0)[2] = 0x00000001;
    PixelLockRelease(&lock);
    StoredImage copy{};
    const uint8_t rgb[3] = {0xAB, 0xCD, 0xEF};
    ASSERT_EQ(PictureRecoloured(&copy, &source, rgb), 1);
    PictureLock pl;
    ASSERT_EQ(PictureLockPixels(&copy, &pl), 1);
    EXPECT_EQ(*PicturePixelAddress(&pl, 0, 0), 0u);
    EXPECT_EQ(*PicturePixelAddress(&pl, 0, 1), 0x40ABCDEFu);
    EXPECT_EQ(*PicturePixelAddress(&pl, 0, 2), 0x00ABCDEFu);
    PictureUnlock(&pl);
    PictureFree(&source);
    PictureFree(&copy);
}

TEST_F(PictureData, DibBitsFollowHeaderPaletteAndMasks) {
    std::vector<uint8_t> dib(200, 0);
    // Writes the low n bytes of v at the given offset, lowest byte first, as DIB headers store
    // their numbers. All cases edit the same buffer, so a field keeps its value until a later case
    // overwrites it.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; i++) dib[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 12, 4), put(10, 4, 2);  // core header, 4 bits: 16 three-byte colours
    EXPECT_EQ(DibBitsAddress(dib.data(), dib.size()), dib.data() + 12 + 48);
    // An info header has four-byte palette entries, so the 5 colours named at offset 32 take 20
    // bytes after the 40 of the header. Without that count, 8 bits would mean 256 entries.
    put(0, 40, 4), put(14, 8, 2), put(32, 5, 4);  // info header, 5 colours
    EXPECT_EQ(DibBitsAddress(dib.data(), dib.size()), dib.data() + 40 + 20);
    // Compression 3 at offset 16 means bit fields: three four-byte colour masks follow the 40-byte
    // header, so the pixels start at 40 + 12 = 52.
    put(14, 32, 2), put(16, 3, 4), put(32, 0, 4);  // bit fields
    EXPECT_EQ(DibBitsAddress(dib.data(), dib.size()), dib.data() + 52);
    // The count is chosen to wrap: 0x40000000 entries of 4 bytes make 2^32, which is 0 in 32-bit
    // arithmetic and would give an address inside the block. The size has to be worked out wider
    // than that or the count limited first.
    put(14, 8, 2), put(16, 0, 4), put(32, 0x40000000, 4);  // a palette past the block
    EXPECT_EQ(DibBitsAddress(dib.data(), dib.size()), nullptr);
    // A block of 20 bytes cannot hold the 40-byte header it declares, so the result is null
    // whatever the fields say.
    EXPECT_EQ(DibBitsAddress(dib.data(), 20), nullptr);
}

}  // namespace

// ---- pictures from a source

namespace {

// A source picture of w x h in one colour, as the shell hands it over.
PictureHandle sourceOf(int w, int h, uint32_t colour) {
    // The caller gives the handle away: none of the tests frees it after passing it to a load or a
    // replace, even when that call is refused or fails.
    PictureHandle p = PixBufNewBlank(w, h);
    PixelLock lock;
    EXPECT_TRUE(PixelLockTake(*p, true, &lock));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) PixelLockRow(&lock, y)[x] = colour;
    PixelLockRelease(&lock);
    PixBufReplicateBorder(*p);
    return p;
}

// The pictures of the current sketch, in list order.
std::vector<GObj*> pictures() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->objClass == kPicClass) out.push_back(o);
    return out;
}

void select(std::initializer_list<GObj*> objs) {
    // The old selection is dropped first, and the order of the arguments is the order of
    // selecting, which decides the order of a new picture's parents.
    SelClearSelection();
    for (GObj* o : objs) SelAddObject(o);
}

// Every live slot's count, for comparing the store before and after.
std::vector<int32_t> storeCounts() {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= ImageStoreSlotCount(); i++) out.push_back(ImageStoreRefs(i));
    return out;
}

}  // namespace

class PicSource : public PicObjectTest {};

// The expected kind is the construction row of the new picture. One, two or three points alone
// give 97, 98 and 99; a selection with anything else in it, or with more points, is ignored and
// the picture is free, row 0.
TEST_F(PicSource, PlacementTwoPinsToTheSelectedPoints) {
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(70, 50);
    GObj* c = FreePoint(30, 90);
    GObj* d = FreePoint(90, 90);
    GObj* seg = Build(kRowSegment, {a, b});
    struct Case {
        const char* what;
        std::vector<GObj*> selected;
        int kind;
    };
    const std::vector<Case> cases = {
        {"two points", {a, b}, 98},       {"one point", {a}, 97},
        {"three points", {a, b, c}, 99},  {"a point and a segment", {a, seg}, 0},
        {"four points", {a, b, c, d}, 0}, {"nothing", {}, 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        SelClearSelection();
        for (GObj* o : cs.selected) SelAddObject(o);
        // Pictures from earlier cases stay in the sketch, so each case counts from where it
        // started. They all have the same pixels, and at the end their one shared slot must show
        // one reference per case, none held by the test.
        const size_t before = pictures().size();
        ASSERT_EQ(PicLoadImageFromSource(1, Point16{0, 0}, sourceOf(40, 20, 0xFF336699), 2), 1);
        ASSERT_EQ(pictures().size(), before + 1);
        GObj* pic = pictures().back();
        EXPECT_EQ(pic->constraint, cs.kind);
        EXPECT_EQ(Pic(pic).imageWidth, 40);
        EXPECT_EQ(Pic(pic).imageHeight, 20);
        EXPECT_NE(Pic(pic).imageIndex, 0);
        EXPECT_EQ(pic->defined, 1);
        EXPECT_TRUE(GObjIsSelected(pic));
        if (cs.kind == 98) {
            EXPECT_EQ(Pic(pic).displayWidth, 60);
            EXPECT_EQ(Pic(pic).displayHeight, 30);
        }
        if (cs.kind == 97) {
            EXPECT_DOUBLE_EQ(geomtest::PoolDouble(pic, 0), 1);
            EXPECT_DOUBLE_EQ(geomtest::PoolDouble(pic, 1), 1);
            EXPECT_DOUBLE_EQ(geomtest::PoolDouble(pic, 2), 0);
            // Centred on the point.
            EXPECT_NEAR(Pic(pic).corners[0].x, 10 - 20, 1e-9);
            EXPECT_NEAR(Pic(pic).corners[0].y, 20 - 10, 1e-9);
        }
        // The parents come in reverse order of selection: for points a then b, parent 0 is b and
        // parent 1 is a. Free pictures have no parents and are passed over through the kind.
        for (size_t i = 0; i < cs.selected.size() && cs.kind; i++)
            EXPECT_EQ(GObjListAt(pic->parents, int(i)), cs.selected[cs.selected.size() - 1 - i]);
    }
    // Every picture of equal pixels shares one slot.
    EXPECT_EQ(ImageStoreRefs(Pic(pictures()[0]).imageIndex), int32_t(cases.size()));
}

TEST_F(PicSource, PlacementsZeroOneAndThree) {
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(70, 50);
    // Two points are selected on purpose: placements 0 and 1 go by the given position, and the
    // selection must not turn the result into a construction between the points.
    select({a, b});
    // Centred, halves truncated toward zero: a 5 x 3 picture on (100, 100) starts at (98, 99).
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{100, 100}, sourceOf(5, 3, 0xFF000000), 0), 1);
    GObj* centred = pictures().back();
    EXPECT_EQ(centred->constraint, 0);
    expectMatrix(Pic(centred).matrix, {1, 0, 98, 0, 1, 99});
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{100, 100}, sourceOf(5, 3, 0xFF000001), 1), 1);
    expectMatrix(Pic(pictures().back()).matrix, {1, 0, 100, 0, 1, 100});
    // Placement 3 (ink pictures): top-left there, no anchors although two points are selected.
    select({a, b});
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{-7, 3}, sourceOf(5, 3, 0xFF000002), 3), 1);
    GObj* ink = pictures().back();
    EXPECT_EQ(ink->constraint, 0);
    EXPECT_EQ(ArenaCountOf(ink->parents), 0);
    expectMatrix(Pic(ink).matrix, {1, 0, -7, 0, 1, 3});
    // No source: no picture, nothing made.
    const size_t n = pictures().size();
    EXPECT_EQ(PicLoadImageFromSource(0, Point16{0, 0}, nullptr, 0), 0);
    EXPECT_EQ(pictures().size(), n);
}

TEST_F(PicSource, TheKeyColourClearsMatchingPixels) {
    // RGB packs red in the lowest byte, giving 0x00336699, while a pixel has red above green above
    // blue, 0xFF996633. The match therefore needs the channels swapped. The first argument of the
    // load switches the key on; with 0 the same pixels stay opaque.
    KernelPrefs.pictureColour = RGB(0x99, 0x66, 0x33);
    ASSERT_EQ(PicLoadImageFromSource(1, Point16{0, 0}, sourceOf(2, 2, 0xFF996633), 1), 1);
    const StoredImage* keyed = ImageStoreGet(Pic(pictures().back()).imageIndex);
    ASSERT_EQ(PixBufHasAlpha(*keyed->picture), 1);
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{0, 0}, sourceOf(2, 2, 0xFF996633), 1), 1);
    const StoredImage* kept = ImageStoreGet(Pic(pictures().back()).imageIndex);
    EXPECT_EQ(PixBufHasAlpha(*kept->picture), 0);
}

// Replacing, undoing and redoing swap the image between the picture and the undo entry. Whichever
// index the picture is not showing is held by the entry with one reference, so neither image can
// disappear while the history may still need it. UndoStep(1) undoes and UndoStep(0) redoes; both
// return 0 on success.
TEST_F(PicSource, ReplaceUndoAndRedo) {
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{0, 0}, sourceOf(4, 4, 0xFF00FF00), 1), 1);
    GObj* pic = pictures().back();
    const int32_t oldIndex = Pic(pic).imageIndex;
    const int oldGenus = pic->genus;
    PictureHandle drawing = sourceOf(6, 2, 0xFFFF0000);
    (*drawing)->genusSerial = 98;  // drawings
    ASSERT_EQ(PicReplaceImage(0, pic, drawing), 1);
    const int32_t newIndex = Pic(pic).imageIndex;
    EXPECT_NE(newIndex, oldIndex);
    EXPECT_EQ(Pic(pic).imageWidth, 6);
    EXPECT_EQ(Pic(pic).imageHeight, 2);
    EXPECT_EQ(Pic(pic).displayWidth, 6);
    EXPECT_EQ(pic->genus, 63);
    EXPECT_EQ(ImageStoreRefs(oldIndex), 1);  // held by the undo entry
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Pic(pic).imageIndex, oldIndex);
    EXPECT_EQ(Pic(pic).imageWidth, 4);
    EXPECT_EQ(Pic(pic).imageHeight, 4);
    EXPECT_EQ(Pic(pic).displayWidth, 4);  // the old image size
    EXPECT_EQ(Pic(pic).displayHeight, 4);
    EXPECT_EQ(pic->genus, oldGenus);
    EXPECT_EQ(ImageStoreRefs(newIndex), 1);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(Pic(pic).imageIndex, newIndex);
    EXPECT_EQ(Pic(pic).imageWidth, 6);
    EXPECT_EQ(pic->genus, 63);
    // Identical pixels beep and record nothing.
    const int64_t beeps = plat::BeepCount();
    UndoRecord* top = CurrentSketch->undoTop;
    // This source is an ordinary picture and not a drawing, yet it is refused, so the pixels alone
    // decide. The count of 1 checked below shows that the refused copy left no extra reference
    // behind.
    EXPECT_EQ(PicReplaceImage(0, pic, sourceOf(6, 2, 0xFFFF0000)), 0);
    EXPECT_EQ(plat::BeepCount(), beeps + 1);
    EXPECT_EQ(CurrentSketch->undoTop, top);
    EXPECT_EQ(ImageStoreRefs(newIndex), 1);
    // Clearing the history releases the index the entry held.
    UndoClearAll(CurrentSketch);
    EXPECT_EQ(ImageStoreRefs(oldIndex), 0);
}

// The reflection holds the index itself, so a replace has to reach every picture derived from the
// target, and so does its undo. The size must move with the index: 4 to 3 and back to 4.
TEST_F(PicSource, DerivedPicturesFollowAReplace) {
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{10, 10}, sourceOf(4, 4, 0xFF00FF00), 1), 1);
    GObj* pic = pictures().back();
    GObj* mirror = Build(kRowLine, {FreePoint(0, 0), FreePoint(0, 10)});
    GObj* reflected = Build(kRowReflection, {pic, mirror});
    ASSERT_EQ(Pic(reflected).imageIndex, Pic(pic).imageIndex);
    ASSERT_EQ(PicReplaceImage(0, pic, sourceOf(3, 3, 0xFF0000FF)), 1);
    EXPECT_EQ(Pic(reflected).imageIndex, Pic(pic).imageIndex);
    EXPECT_EQ(Pic(reflected).imageWidth, 3);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Pic(reflected).imageIndex, Pic(pic).imageIndex);
    EXPECT_EQ(Pic(reflected).imageWidth, 4);
}

TEST_F(PicSource, AReplaceAimedAtAPointMakesAPictureOnIt) {
    GObj* p = FreePoint(50, 60);
    // A target that is not a picture is used as the anchor. The 8 x 6 image is centred on (50,
    // 60), so its top-left lands on (50 - 4, 60 - 3) = (46, 57).
    ASSERT_EQ(PicReplaceImage(0, p, sourceOf(8, 6, 0xFF123456)), 1);
    GObj* pic = pictures().back();
    EXPECT_EQ(pic->constraint, 97);
    EXPECT_EQ(GObjListAt(pic->parents, 0), p);
    EXPECT_NEAR(Pic(pic).corners[0].x, 46, 1e-9);
    EXPECT_NEAR(Pic(pic).corners[0].y, 57, 1e-9);
}

TEST_F(PicSource, RecolouringADrawingMovesItsImages) {
    PictureHandle ink = sourceOf(3, 3, 0x80102030);
    (*ink)->genusSerial = 98;
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{10, 10}, ink, 1), 1);
    GObj* drawing = pictures().back();
    EXPECT_EQ(drawing->genus, 63);
    EXPECT_EQ(PicPropertyMask(drawing), 0x42u);
    GObj* mirror = Build(kRowLine, {FreePoint(0, 0), FreePoint(0, 10)});
    GObj* reflected = Build(kRowReflection, {drawing, mirror});
    const int32_t old = Pic(drawing).imageIndex;
    // The call is made on the reflection, but it recolours the base drawing and everything showing
    // its image. Afterwards nothing holds the old image, and the new one has two holders, the
    // drawing and the reflection.
    ASSERT_EQ(PicRecolourImage(reflected, RGB(0xAA, 0xBB, 0xCC)), 1);
    const int32_t now = Pic(drawing).imageIndex;
    EXPECT_NE(now, old);
    EXPECT_EQ(ImageStoreRefs(old), 0);
    EXPECT_EQ(Pic(reflected).imageIndex, now);
    EXPECT_EQ(ImageStoreRefs(now), 2);
    EXPECT_EQ(drawing->colour, RGB(0xAA, 0xBB, 0xCC));
    EXPECT_EQ(reflected->colour, RGB(0xAA, 0xBB, 0xCC));
    PictureLock lock;
    ASSERT_EQ(PictureLockPixels(ImageStoreGet(now), &lock), 1);
    EXPECT_EQ(*PicturePixelAddress(&lock, 1, 1), 0x80AABBCCu);
    PictureUnlock(&lock);
}

// Each round lets failAt allocations succeed and fails the rest, starting from 0, until the call
// gets through. That way every allocation in the load, then in the replace, is once the first to
// fail, and each time the sketch, the image counts and the history must be unchanged.
TEST_F(PicSource, AllocationFailuresLeaveTheSketchAsItWas) {
    GObj* a = FreePoint(10, 20);
    GObj* b = FreePoint(70, 50);
    ASSERT_EQ(PicLoadImageFromSource(0, Point16{0, 0}, sourceOf(4, 4, 0xFF00FF00), 1), 1);
    GObj* target = pictures().back();
    FailingAllocator fake;
    for (int op = 0; op < 2; op++) {
        for (long failAt = 0;; ++failAt) {
            SCOPED_TRACE(testing::Message()
                         << (op ? "replace" : "load") << " failing at " << failAt);
            select({a, b});
            // The colour changes with failAt so that an attempt does not repeat the pixels of the
            // one before. Equal pixels would share a slot, or be refused by the replace, and skip
            // the steps being tested.
            PictureHandle source = sourceOf(5, 5, 0xFF0000FF + uint32_t(failAt));
            const SketchSnapshot before = TakeSketchSnapshot();
            const std::vector<int32_t> counts = storeCounts();
            UndoRecord* top = CurrentSketch->undoTop;
            int result;
            {
                // The guard covers only the call itself. The source, the snapshots and the
                // comparisons also allocate and must work normally.
                RawAllocatorGuard guard(fake.Record());
                fake.FailFrom(failAt);
                result = op ? PicReplaceImage(0, target, source)
                            : PicLoadImageFromSource(0, Point16{0, 0}, source, 2);
            }
            if (result == 1) {
                // Every step before this one failed and was checked.
                EXPECT_GT(failAt, op ? 1 : 3);
                break;
            }
            SketchSnapshot after = TakeSketchSnapshot();
            // The arena may keep the room it grew to during a failed attempt, so its size is left
            // out of the comparison.
            after.arenaWords = before.arenaWords;
            EXPECT_EQ(after, before);
            std::vector<int32_t> now = storeCounts();
            // Only the slots that existed before are compared; the vector is cut to that length in
            // case the store has grown meanwhile.
            now.resize(counts.size());
            EXPECT_EQ(now, counts);
            EXPECT_EQ(CurrentSketch->undoTop, top);
            // Ends the loop if the call keeps failing even with plenty of allocations allowed.
            ASSERT_LT(failAt, 200);
        }
    }
}

// --- The crop command ---

namespace {

// What the crop command asked and faded.
struct CropSeen {
    int asked = 0;          // questions put to the user
    int answer = 1;         // 1 Yes, 0 No
    int fades = 0;          // fades run
    int fadeMode = -1;      // the last one's mode
    GObj* faded = nullptr;  // the last one's chain
};
// The service callbacks below capture nothing, so they reach the running test's record through
// this pointer. It is set before they are installed and cleared when the fixture is torn down.
CropSeen* cropSeen = nullptr;

}  // namespace

class CropPicture : public PicObjectTest {
  protected:
    void SetUp() override {
        PicObjectTest::SetUp();
        cropSeen = &seen_;
        // Starting from a copy of the defaults keeps every other command service working; only the
        // fade is replaced, by one that records its arguments and returns at once. The table is
        // installed by address, so TearDown must put the previous one back before this object
        // goes.
        commands_ = *CommandServicesDefault();
        commands_.ObjFadeAnimate = [](GObj* chain, int mode, int) {
            ++cropSeen->fades;
            cropSeen->fadeMode = mode;
            cropSeen->faded = chain;
            return chain;
        };
        previous_ = CommandServicesInstall(&commands_);
        shell_.record().UiMessageBox = [](uint32_t, const char16_t*, void*, int, const char16_t*) {
            ++cropSeen->asked;
            return cropSeen->answer;
        };
        index_ = storeImage(20, 10);
        // The picture at scale 2 with its top-left at (100, 50): bounds (96, 46) - (144, 74).
        source_ = freePicture(20, 10, index_, {2, 0, 100, 0, 2, 50});
        a_ = FreePoint(108, 54);
        b_ = FreePoint(124, 54);
        c_ = FreePoint(108, 66);
        polygon_ = Build(kRowPolygon, {a_, b_, c_});
    }
    void TearDown() override {
        CommandServicesInstall(previous_);
        cropSeen = nullptr;
        // Gives back the reference from storeImage. It has to come before the base TearDown, which
        // expects all counts at zero once the sketch is gone and then destroys the store.
        ImageStoreRelease(index_);
        PicObjectTest::TearDown();
    }
    // The crops of the current sketch that are in its list.
    std::vector<GObj*> crops() const {
        std::vector<GObj*> out;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            if (o->constraint == kRowPictureOnPolygon) out.push_back(o);
        return out;
    }
    std::vector<GObj*> selection() const {
        std::vector<GObj*> out;
        for (GObj* o = CurrentSketch->selection; o; o = o->selNext) out.push_back(o);
        return out;
    }
    // The polygon moved wholly to the right of the picture.
    void polygonAway() { Move(a_, 300, 54), Move(b_, 316, 54), Move(c_, 300, 66); }

    CropSeen seen_;
    CommandServices commands_{};
    const CommandServices* previous_ = nullptr;
    ShellServicesGuard shell_{RecordingShellServices()};
    int32_t index_ = 0;
    GObj* source_ = nullptr;
    GObj *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
    GObj* polygon_ = nullptr;
};

// Overlapping inputs: no question; the crop of both is made and selected alone, its source fades
// out slowly and is hidden as a construction hides what it replaces; one undo step takes both
// back, the next redo brings both again.
TEST_F(CropPicture, OverlappingInputsCropAndHideTheSourceInOneStep) {
    // Both orders of selecting must give the same parents, picture first and polygon second. The
    // command therefore sorts its inputs by what they are, unlike a load, where the order of
    // selection matters.
    for (GObj* first : {source_, polygon_}) {
        SCOPED_TRACE(first == source_ ? "picture first" : "polygon first");
        select({first, first == source_ ? polygon_ : source_});
        UndoRecord* top = CurrentSketch->undoTop;
        seen_ = {};
        CmdCropPicture(0);
        EXPECT_EQ(seen_.asked, 0);
        const std::vector<GObj*> made = crops();
        ASSERT_EQ(made.size(), 1u);
        GObj* crop = made[0];
        EXPECT_EQ(GObjListAt(crop->parents, 0), source_);
        EXPECT_EQ(GObjListAt(crop->parents, 1), polygon_);
        EXPECT_EQ(crop->defined, 1);
        // Source pixels (4, 2) to (12, 8): the polygon's box in the picture.
        EXPECT_EQ(Pic(crop).imageWidth, 8);
        EXPECT_EQ(Pic(crop).imageHeight, 6);
        EXPECT_EQ(selection(), std::vector<GObj*>{crop});
        EXPECT_EQ(seen_.fades, 1);
        EXPECT_EQ(seen_.fadeMode, 4) << "the slow fade";
        EXPECT_EQ(seen_.faded, source_);
        EXPECT_EQ(source_->hidden, 4);
        EXPECT_EQ(polygon_->hidden, 0);
        // One record.
        ASSERT_NE(CurrentSketch->undoTop, top);
        // The record below the new top is the old top, so the crop and the hiding of its source
        // went into a single undo step.
        EXPECT_EQ(UndoRecordPrevious(CurrentSketch->undoTop), top);
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(CurrentSketch->undoTop, top);
        EXPECT_TRUE(crops().empty());
        EXPECT_EQ(source_->hidden, 0);
        EXPECT_EQ(source_->defined, 1);
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        ASSERT_EQ(crops().size(), 1u);
        EXPECT_EQ(source_->hidden, 4) << "redo hides it as the command did";
        // Undone once more so that the second order starts from the same sketch as the first, with
        // the source shown and no crop.
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_TRUE(crops().empty());
    }
}

// Inputs apart ask first. No builds nothing and records
// nothing; Yes builds the crop, which does not exist now, and leaves the source in view, with
// the construction as one undo step. Force builds without asking.
TEST_F(CropPicture, InputsApartAskFirst) {
    struct Case {
        const char* what;
        int force;
        int answer;
        int asks;
        bool builds;
    };
    const Case cases[] = {
        {"apart, No", 0, 0, 1, false},
        {"apart, Yes", 0, 1, 1, true},
        {"apart, forced", 1, 0, 0, true},
    };
    polygonAway();
    ASSERT_EQ(polygon_->defined, 1);
    // The question depends on the two bounds overlapping. The source spans 96 to 144 across and
    // the polygon now starts near 300, so the setup is checked before the cases rely on it.
    ASSERT_FALSE(Rect16Overlap(&source_->bounds, &polygon_->bounds));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select({source_, polygon_});
        seen_ = {};
        // Must come after the reset above, which sets the answer back to 1, Yes.
        seen_.answer = c.answer;
        UndoRecord* top = CurrentSketch->undoTop;
        const SketchSnapshot before = TakeSketchSnapshot();
        CmdCropPicture(c.force);
        EXPECT_EQ(seen_.asked, c.asks);
        EXPECT_EQ(seen_.fades, 0);
        EXPECT_EQ(source_->hidden, 0);
        if (!c.builds) {
            EXPECT_EQ(TakeSketchSnapshot(), before);
            EXPECT_EQ(CurrentSketch->undoTop, top);
            std::vector<GObj*> kept = selection();
            // Sorted by address on both sides because only the set of selected objects matters
            // here, not their order.
            std::sort(kept.begin(), kept.end());
            std::vector<GObj*> both = {source_, polygon_};
            std::sort(both.begin(), both.end());
            EXPECT_EQ(kept, both);
            continue;
        }
        const std::vector<GObj*> made = crops();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->defined, 0);
        EXPECT_TRUE(selection().empty()) << "an undefined crop is not selected";
        ASSERT_NE(CurrentSketch->undoTop, top);
        EXPECT_EQ(UndoRecordPrevious(CurrentSketch->undoTop), top);
        // The crop follows its polygon once they meet.
        Move(a_, 108, 54), Move(b_, 124, 54), Move(c_, 108, 66);
        EXPECT_EQ(made[0]->defined, 1);
        // Puts the polygon out of reach again for the next case. Move leaves no undo record of its
        // own, so the step that follows still takes back the construction.
        polygonAway();
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_TRUE(crops().empty());
    }
}

// Without a picture and a polygon selected the command does nothing.
TEST_F(CropPicture, ItNeedsAPictureAndAPolygon) {
    // The picture alone, the polygon alone, two other objects, and nothing: the command must leave
    // without a question, a crop or an undo record.
    for (const std::vector<GObj*>& sel :
         {std::vector<GObj*>{source_}, {polygon_}, {a_, b_}, std::vector<GObj*>{}}) {
        SelClearSelection();
        for (GObj* o : sel) SelAddObject(o);
        UndoRecord* top = CurrentSketch->undoTop;
        seen_ = {};
        CmdCropPicture(0);
        EXPECT_EQ(seen_.asked, 0);
        EXPECT_TRUE(crops().empty());
        EXPECT_EQ(CurrentSketch->undoTop, top);
    }
}

// Memory running out at any step leaves the sketch, the selection and the history as they were,
// the source shown.
TEST_F(CropPicture, AllocationFailuresLeaveTheSketchAsItWas) {
    FailingAllocator fake;
    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(testing::Message() << "failing at " << failAt);
        select({source_, polygon_});
        const SketchSnapshot before = TakeSketchSnapshot();
        const std::vector<int32_t> counts = storeCounts();
        UndoRecord* top = CurrentSketch->undoTop;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            CmdCropPicture(0);
        }
        // The command returns no result, so a crop in the sketch is the sign that this round had
        // enough memory. A failed round leaves none, and goes on to the comparisons below.
        if (!crops().empty()) {
            EXPECT_EQ(source_->hidden, 4);
            EXPECT_GT(failAt, 0);
            break;
        }
        SketchSnapshot after = TakeSketchSnapshot();
        after.arenaWords = before.arenaWords;
        EXPECT_EQ(after, before);
        std::vector<int32_t> now = storeCounts();
        now.resize(counts.size());
        EXPECT_EQ(now, counts);
        EXPECT_EQ(CurrentSketch->undoTop, top);
        EXPECT_EQ(source_->hidden, 0);
        ASSERT_LT(failAt, 200);
    }
}
