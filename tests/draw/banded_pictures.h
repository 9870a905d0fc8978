// The pictures of the banded paint suites: pictures sharing stored images, at their own size,
// mirrored and turned by quarter turns, translucent, held back, selected and without pixels, spread
// so that they cross the rows where bands meet.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "draw/glbuffer.h"
#include "draw/imagestore.h"
#include "draw/picmesh.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "geometry/mat23.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "tests/draw/banded_scene.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/picmesh_scene.h"

namespace bandedtest {

struct TracedObjects;

class BandedPictureScene : public BandedScene {
  protected:
    // The trace scenes' traced objects (tests/draw/banded_traces.h), made through this fixture.
    TracedObjects MakeTraced();
    void SetUp() override {
        BandedScene::SetUp();
        ASSERT_EQ(ImageStoreCreate(), 1);
    }
    void TearDown() override {
        MeshAccelSet(nullptr);
        RenderBackendMode = 0;
        GLBufferShutdown();
        // The pictures give their images back before the store goes; the sketch goes after.
        for (GObj* pic : pictures_) {
            auto* p = reinterpret_cast<PicObject*>(pic);
            ImageStoreRelease(p->imageIndex);
            p->imageIndex = 0;
        }
        ImageStoreDestroy();
        BandedScene::TearDown();
    }

    // A stored w x h image of colour gradients whose alpha runs from opaque to clear by columns,
    // with a clear hole, so that its edges are resampled against transparency.
    int32_t StoreImage(int w, int h, uint32_t seed) {
        auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
        EXPECT_NE(item, nullptr);
        if (!item) return 0;
        item->picture = PixBufNewBlank(w, h);
        EXPECT_NE(item->picture, nullptr);
        PixelLock lock;
        EXPECT_TRUE(PixelLockTake(*item->picture, true, &lock));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t a = x < w / 2 ? 255 : 255 - uint32_t(200 * (x - w / 2) / w);
                const bool hole = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < 16;
                PixelLockRow(&lock, y)[x] =
                    hole ? 0u
                         : PixBufPack(a, (x * 255 / w + seed * 70) & 0xFF, y * 255 / h,
                                      ((x + y) * 37 + seed * 50) & 0xFF);
            }
        PixelLockRelease(&lock);
        PixBufReplicateBorder(*item->picture);
        item->width = w;
        item->height = h;
        return ImageStoreAdd(item, 1);
    }

    // A free picture of w x h pixels (store index, 0 for none) through the matrix; a picture of a
    // stored index takes one more reference of it.
    GObj* Picture(int w, int h, int32_t index, const Mat23& m) {
        GObj* obj = gobjtest::FreeOfClass(kPicClass, 62);
        EXPECT_NE(obj, nullptr);
        if (!obj) return nullptr;
        obj->opacity = 1.0f;
        obj->colour = rendertest::kInk;
        auto* pic = reinterpret_cast<PicObject*>(obj);
        pic->imageWidth = pic->displayWidth = int16_t(w);
        pic->imageHeight = pic->displayHeight = int16_t(h);
        if (index) ImageStoreAddRef(index);
        pic->imageIndex = index;
        pic->activeHandle = 4;
        pic->matrix = m;
        EXPECT_EQ(PicCornersFromMatrix(obj), 1);
        return obj;
    }

    // Pictures over the renderers' scene, most crossing the rows where 2, 3, 4 or 7 bands of the
    // whole view meet (near 34, 60, 80, 120, 160 and 180): at their own size on whole pixels and
    // between them, mirrored, turned by quarter turns, translucent, held back and selected, two
    // images shared by several pictures, and a picture without pixels. Every one is a picture bands
    // draw.
    void PictureScene() {
        const int32_t shared = StoreImage(40, 30, 0);
        const int32_t own = StoreImage(23, 17, 1);
        ASSERT_NE(shared, 0);
        ASSERT_NE(own, 0);
        struct Row {
            int32_t index;
            int w, h;
            Mat23 m;
            float opacity;
            int look;  // 0 plain, 1 held back, 2 selected
        };
        const Row rows[] = {
            {shared, 40, 30, {1, 0, 10, 0, 1, 20}, 1.0f, 0},           // whole pixels
            {shared, 40, 30, {1, 0, 62.5, 0, 1, 47.25}, 1.0f, 0},      // between pixels
            {shared, 40, 30, {-1, 0, 150.3, 0, 1, 45.6}, 1.0f, 0},     // mirrored
            {shared, 40, 30, {1, 0, 250.2, 0, -1, 140.6}, 1.0f, 0},    // upside down
            {shared, 40, 30, {0, -1, 40.4, 1, 0, 105.1}, 1.0f, 0},     // a quarter turn
            {shared, 40, 30, {-1, 0, 230.6, 0, -1, 190.2}, 0.5f, 0},   // a half, translucent
            {own, 23, 17, {0, 1, 270.8, -1, 0, 60.3}, 0.7f, 1},        // held back
            {own, 23, 17, {1, 0, 90.5, 0, 1, 150.5}, 1.0f, 2},         // selected
            {shared, 40, 30, {0, 1, 180.2, 1, 0, 165.9}, 1.0f, 2},     // mirrored, turned
            {0, 40, 30, {1.5, 0.2, 10.5, -0.3, 1.5, 170.5}, 1.0f, 0},  // no pixels
        };
        for (const Row& r : rows) {
            GObj* pic = Picture(r.w, r.h, r.index, r.m);
            ASSERT_NE(pic, nullptr);
            pic->opacity = r.opacity;
            if (r.look == 1) pic->flags = kGObjFlagHighlighted;
            if (r.look == 2) SelAddObject(pic);
            pictures_.push_back(pic);
        }
        // The scene's own references go: the pictures hold the images.
        ImageStoreRelease(shared);
        ImageStoreRelease(own);
    }

    // Takes the pictures' pixels for writing and gives them back unchanged: what a first draw makes
    // of them is made again by the next draw.
    void TouchImages() {
        for (GObj* pic : pictures_) {
            const StoredImage* image = ImageStoreGet(reinterpret_cast<PicObject*>(pic)->imageIndex);
            PixelLock lock;
            if (image && image->picture && PixelLockTake(*image->picture, true, &lock))
                PixelLockRelease(&lock);
        }
    }

    // The mesh of a picture turned about a point, crossing the rows where bands meet; null when it
    // cannot be made.
    GObj* MeshScene() {
        const int32_t index = StoreImage(90, 72, 2);
        GObj* pic = Picture(90, 72, index, {1, 0, 150.5, 0, 1, 60.5});
        ImageStoreRelease(index);
        if (!pic) return nullptr;
        pictures_.push_back(pic);
        return meshscene::Mesh(pic, meshscene::Rotation(160, 120, 0.6), 96);
    }

    std::vector<GObj*> pictures_;
};

// Accelerated buffers that notice two threads inside them at once and read back bytes that depend
// only on the frame: translucent colours by position.
struct TurnTakingAccel {
    static inline std::atomic<int> inside{0};
    static inline std::atomic<int> overlaps{0};
    static inline std::atomic<int> frames{0};
    static int begin(int, const Rect16* rect, Rect16* frame) {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        frames.fetch_add(1);
        *frame = *rect;
        return 1;
    }
    static void draw(int, GObj*) {}
    static int readBack(int, uint8_t* bytes, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = bytes + (size_t(y) * size_t(w) + size_t(x)) * 4;
                p[0] = uint8_t(x * 7);
                p[1] = uint8_t(y * 5);
                p[2] = uint8_t((x + y) * 3);
                p[3] = uint8_t(96 + (x * y) % 160);
            }
        inside.fetch_sub(1);
        return 1;
    }
};
inline constexpr MeshAccel kTurnTakingAccel = {TurnTakingAccel::begin, TurnTakingAccel::draw,
                                               TurnTakingAccel::readBack};

}  // namespace bandedtest
