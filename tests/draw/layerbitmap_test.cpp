// Layer bitmaps: rectangle arithmetic, creation and its failures, clearing, the dirty rectangle,
// growth with kept pixels, byte-level scrolling and fading, drawing in sketch coordinates and
// composition limited to dirty, clip and extent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "draw/layer.h"
#include "kernel/check.h"
#include "kernel/rect16.h"
#include "tests/draw/draw_fixture.h"
#include "tests/support/failing_allocator.h"

// Found by argument-dependent lookup, so beside LayerRect.
bool operator==(const LayerRect& a, const LayerRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& os, const LayerRect& r) {
    return os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

class LayerBitmap : public DrawFixture {
  protected:
    void TearDown() override {
        LayerFree(&layer);
        DrawFixture::TearDown();
    }
    DrawLayer layer{};
};

LayerRect extentOf(const DrawLayer& l) {
    return {l.x, l.y, l.width, l.height};
}
LayerRect dirtyOf(const DrawLayer& l) {
    return {l.dirtyX, l.dirtyY, l.dirtyWidth, l.dirtyHeight};
}

uint32_t wordAt(const DrawLayer& l, int bx, int by) {
    uint32_t w;
    std::memcpy(&w, l.bitmap->pixels + size_t(by) * l.bitmap->stride + size_t(bx) * 4, 4);
    return w;
}
void setWord(DrawLayer& l, int bx, int by, uint32_t w) {
    std::memcpy(l.bitmap->pixels + size_t(by) * l.bitmap->stride + size_t(bx) * 4, &w, 4);
}

// A word that names a sketch position, so moved pixels can be traced back.
uint32_t tag(int sx, int sy) {
    return 0xFF000000u | uint32_t(uint16_t(sx + 1000)) << 12 |
           uint32_t(uint16_t(sy + 1000) & 0xFFF);
}

// Gives the layer a bitmap of extent {x, y, w, h} and tags every pixel with its sketch position.
void makeTagged(DrawLayer& l, int x, int y, int w, int h) {
    const Rect16 r = {int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + h)};
    LayerEnsureCovers(&r, &l);
    ASSERT_NE(l.bitmap, nullptr);
    for (int by = 0; by < h; ++by)
        for (int bx = 0; bx < w; ++bx) setWord(l, bx, by, tag(x + bx, y + by));
}

// Every pixel of the layer holds the tag of its sketch position when that lay in old, else 0.
void expectTagsKept(const DrawLayer& l, const LayerRect& old) {
    for (int by = 0; by < l.height; ++by)
        for (int bx = 0; bx < l.width; ++bx) {
            const int sx = l.x + bx, sy = l.y + by;
            const bool kept =
                sx >= old.x && sx < old.x + old.width && sy >= old.y && sy < old.y + old.height;
            ASSERT_EQ(wordAt(l, bx, by), kept ? tag(sx, sy) : 0u)
                << "bitmap pixel " << bx << ", " << by;
        }
}

TEST_F(LayerBitmap, RectangleIntersectionAndUnion) {
    struct Case {
        LayerRect a, b;
        LayerRect meet;
        int meets;
        LayerRect join;
        int joins;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, 1, {0, 0, 15, 15}, 1},
        {{0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}, 1, {0, 0, 100, 100}, 1},
        {{0, 0, 5, 5}, {5, 0, 5, 5}, {5, 0, 0, 5}, 0, {0, 0, 10, 5}, 1},  // touching
        {{0, 0, 4, 4}, {10, 10, 4, 4}, {10, 10, -6, -6}, 0, {0, 0, 14, 14}, 1},
        {{3, 3, 0, 0}, {0, 0, 10, 10}, {3, 3, 0, 0}, 0, {0, 0, 10, 10}, 1},  // empty a
        {{0, 0, 10, 10}, {20, 20, 0, 5}, {20, 20, -10, -10}, 0, {0, 0, 20, 25}, 1},
        {{0, 0, -5, 10}, {0, 0, 10, 10}, {0, 0, -5, 10}, 0, {0, 0, 10, 10}, 1},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0, 0}, 0},
        {{-2147483647, 0, 10, 1},
         {2147483637, 0, 10, 1},
         {2147483637, 0, INT32_MIN, 1},
         0,
         {-2147483647, 0, 2147483647, 1},
         1},  // edges beyond 32 bits are clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        LayerRect out{};
        EXPECT_EQ(RectIntersect(&c.a, &c.b, &out), c.meets);
        EXPECT_EQ(out, c.meet);
        EXPECT_EQ(RectUnion(&c.a, &c.b, &out), c.joins);
        EXPECT_EQ(out, c.join);
        // The result may overwrite either input.
        LayerRect a = c.a, b = c.b;
        EXPECT_EQ(RectIntersect(&a, &b, &a), c.meets);
        EXPECT_EQ(a, c.meet);
        a = c.a;
        EXPECT_EQ(RectIntersect(&a, &b, &b), c.meets);
        EXPECT_EQ(b, c.meet);
        b = c.b;
        EXPECT_EQ(RectUnion(&a, &b, &a), c.joins);
        EXPECT_EQ(a, c.join);
        a = c.a;
        EXPECT_EQ(RectUnion(&a, &b, &b), c.joins);
        EXPECT_EQ(b, c.join);
    }
}

TEST_F(LayerBitmap, CreationIsZeroedAndFailsCleanly) {
    BitmapWithPixels* b = nullptr;
    ASSERT_EQ(BitmapWithPixelsCreate(5, 3, &b), Ok);
    EXPECT_EQ(b->stride, 20);
    EXPECT_EQ(b->format, PixelFormat32bppPARGB);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(b->pixels[i], 0) << i;
    BitmapWithPixelsFree(b);

    // Sizes whose stride or byte count cannot be had, and sizes GDI+ refuses.
    for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {2147483647 / 4 + 1, 1}, {40000, 1}}) {
        b = reinterpret_cast<BitmapWithPixels*>(1);
        EXPECT_NE(BitmapWithPixelsCreate(w, h, &b), Ok) << w << " x " << h;
        EXPECT_EQ(b, nullptr);
    }

    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    for (long failAt : {0L, 1L}) {
        fake.FailFrom(failAt);
        b = nullptr;
        EXPECT_EQ(BitmapWithPixelsCreate(5, 3, &b), OutOfMemory);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
    // A failed creation through LayerNewBitmap leaves the owner empty, its old bitmap freed.
    fake.SucceedAlways();
    BitmapWithPixels* owner = nullptr;
    LayerNewBitmap(&owner, 4, 4);
    ASSERT_NE(owner, nullptr);
    fake.FailAlways();
    LayerNewBitmap(&owner, 8, 8);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(LayerBitmap, ClearEmptiesPixelsAndDirtyRectangle) {
    LayerClear(&layer);  // no bitmap: nothing, and nothing breaks
    makeTagged(layer, 3, 4, 6, 5);
    layer.dirtyX = 4, layer.dirtyY = 5, layer.dirtyWidth = 2, layer.dirtyHeight = 2;
    LayerClear(&layer);
    for (int i = 0; i < 6 * 5 * 4; ++i) ASSERT_EQ(layer.bitmap->pixels[i], 0) << i;
    EXPECT_EQ(dirtyOf(layer), (LayerRect{0, 0, 0, 0}));
    EXPECT_EQ(extentOf(layer), (LayerRect{3, 4, 6, 5}));
}

TEST_F(LayerBitmap, AddDirty) {
    struct Case {
        LayerRect before, added, after;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {5, 6, 7, 8}, {5, 6, 7, 8}},      // empty dirty takes the rectangle
        {{5, 6, 7, 8}, {0, 0, 2, 2}, {0, 0, 12, 14}},    // union
        {{5, 6, 7, 8}, {100, 100, 0, 9}, {5, 6, 7, 8}},  // empty rectangle: no change
        {{5, 6, 7, 8}, {-50, -50, 4, -1}, {5, 6, 7, 8}},
        {{9, 9, -3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},  // a dirty width below 1 is empty
    };
    for (const Case& c : cases) {
        layer.dirtyX = c.before.x, layer.dirtyY = c.before.y;
        layer.dirtyWidth = c.before.width, layer.dirtyHeight = c.before.height;
        LayerAddDirty(&c.added, &layer);
        EXPECT_EQ(dirtyOf(layer), c.after) << c.before << " + " << c.added;
    }
}

TEST_F(LayerBitmap, FadeScalesEveryNonZeroByteOfTheDirtyPartOnly) {
    makeTagged(layer, 10, 20, 8, 6);
    for (int by = 0; by < 6; ++by)
        for (int bx = 0; bx < 8; ++bx) setWord(layer, bx, by, 0xFF000100u);  // bytes 0, 1, 0, 255
    // Dirty reaches beyond the extent's right edge; only its part inside is faded.
    layer.dirtyX = 12, layer.dirtyY = 22, layer.dirtyWidth = 20, layer.dirtyHeight = 2;
    LayerFade(&layer, 0.9375);
    for (int by = 0; by < 6; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            const bool inside = bx >= 2 && by >= 2 && by < 4;
            EXPECT_EQ(wordAt(layer, bx, by), inside ? 0xEF000000u : 0xFF000100u)
                << bx << ", " << by;
        }
    // An empty dirty rectangle fades nothing.
    layer.dirtyWidth = 0;
    LayerFade(&layer, 0.5);
    EXPECT_EQ(wordAt(layer, 3, 3), 0xEF000000u);
    // Each byte on its own: 255 -> 239, 1 -> 0, 0 stays, 16 -> 15.
    setWord(layer, 0, 0, 0x00FF0110u);
    layer.dirtyX = 10, layer.dirtyY = 20, layer.dirtyWidth = 1, layer.dirtyHeight = 1;
    LayerFade(&layer, 0.9375);
    EXPECT_EQ(wordAt(layer, 0, 0), 0x00EF000Fu);
}

TEST_F(LayerBitmap, FadeByOneOrMoreIsABug) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    makeTagged(layer, 0, 0, 2, 2);
    layer.dirtyWidth = layer.dirtyHeight = 2;
    // f would be 256 & 255 = 0, clearing the layer instead of keeping it.
    EXPECT_DEATH(LayerFade(&layer, 1.0), "LayerFade");
    EXPECT_DEATH(LayerFade(&layer, -0.5), "LayerFade");
}

TEST_F(LayerBitmap, ScrollKeepsSketchPositionsAndClearsWhatComesIntoView) {
    struct Case {
        int dx, dy;
    };
    const Case cases[] = {{3, 0}, {-3, 0}, {0, -2}, {0, 2}, {2, 1},  {-1, -3},
                          {6, 0}, {0, 4},  {-6, 1}, {9, 9}, {0, -4}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scroll " << c.dx << ", " << c.dy);
        LayerFree(&layer);
        makeTagged(layer, 40, 30, 6, 4);
        const LayerRect old = extentOf(layer);
        LayerScroll(&layer, c.dx, c.dy);
        EXPECT_EQ(extentOf(layer), (LayerRect{40 + c.dx, 30 + c.dy, 6, 4}));
        expectTagsKept(layer, old);
    }
    // Without a bitmap only the extent moves.
    LayerFree(&layer);
    layer.x = 7, layer.y = 8;
    LayerScroll(&layer, -3, 5);
    EXPECT_EQ(extentOf(layer), (LayerRect{4, 13, 0, 0}));
    EXPECT_EQ(layer.bitmap, nullptr);
}

TEST_F(LayerBitmap, EnsureCovers) {
    struct Case {
        const char* name;
        Rect16 r;
        LayerRect extent;  // afterwards
        long failAbove;    // pixel-memory requests above this many bytes fail; -1 none
    };
    // The layer starts as {0, 0, 20, 10}.
    const Case cases[] = {
        {"inside", {2, 2, 12, 8}, {0, 0, 20, 10}, -1},
        {"whole", {0, 0, 20, 10}, {0, 0, 20, 10}, -1},
        {"crossing", {-5, 3, 25, 7}, {-5, 0, 30, 10}, -1},
        {"taller crossing", {4, -6, 9, 16}, {0, -6, 20, 22}, -1},
        {"shifted", {5, 2, 25, 12}, {5, 2, 20, 10}, -1},
        {"adjacent", {20, 0, 30, 10}, {20, 0, 10, 10}, -1},
        {"far", {100, 100, 120, 110}, {100, 100, 20, 10}, -1},
        {"union refused", {-5, 3, 25, 7}, {-5, 3, 30, 4}, 30 * 4 * 4},
        {"all refused", {-5, 3, 25, 7}, {0, 0, 20, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerFree(&layer);
        makeTagged(layer, 0, 0, 20, 10);
        layer.dirtyX = 1, layer.dirtyY = 2, layer.dirtyWidth = 3, layer.dirtyHeight = 4;
        const LayerRect old = extentOf(layer);
        BitmapWithPixels* before = layer.bitmap;
        {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            if (c.failAbove >= 0) fake.FailAbove(size_t(c.failAbove));
            LayerEnsureCovers(&c.r, &layer);
        }
        EXPECT_EQ(extentOf(layer), c.extent);
        EXPECT_EQ(dirtyOf(layer), (LayerRect{1, 2, 3, 4}));
        ASSERT_NE(layer.bitmap, nullptr);
        EXPECT_EQ(layer.bitmap->width, c.extent.width);
        EXPECT_EQ(layer.bitmap->height, c.extent.height);
        if (c.extent == old) {
            EXPECT_EQ(layer.bitmap, before);
        }
        expectTagsKept(layer, old);
    }
    // A layer without a bitmap gets one of the rectangle's size.
    LayerFree(&layer);
    const Rect16 r = {-8, -6, 88, 66};
    LayerEnsureCovers(&r, &layer);
    EXPECT_EQ(extentOf(layer), (LayerRect{-8, -6, 96, 72}));
    ASSERT_NE(layer.bitmap, nullptr);
    EXPECT_EQ(wordAt(layer, 95, 71), 0u);
}

TEST_F(LayerBitmap, GraphicsDrawInSketchCoordinatesSeenByByteReads) {
    EXPECT_EQ(LayerGraphics(&layer), nullptr);  // no bitmap
    makeTagged(layer, 100, 50, 20, 20);
    std::memset(layer.bitmap->pixels, 0, 20 * 20 * 4);
    GpGraphics* g = LayerGraphics(&layer);
    ASSERT_NE(g, nullptr);
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFFFF0000u, &brush), Ok);
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeNone), Ok);
    ASSERT_EQ(GdipFillRectangle(g, brush, 105, 55, 2, 3), Ok);
    GdipDeleteBrush(brush);
    GdipDeleteGraphics(g);
    for (int by = 0; by < 20; ++by)
        for (int bx = 0; bx < 20; ++bx) {
            const bool red = bx >= 5 && bx < 7 && by >= 5 && by < 8;
            EXPECT_EQ(wordAt(layer, bx, by), red ? 0xFFFF0000u : 0u) << bx << ", " << by;
        }
}

TEST_F(LayerBitmap, ComposeDrawsDirtyInsideClipAndExtentOnly) {
    CanvasPort canvas(40, 40);
    LayerRect clip = {10, 0, 30, 12};
    LayerCompose(&layer, canvas.port.graphics->graphics, &clip);  // no bitmap: nothing
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), RGB(255, 255, 255)).size(), 0u);

    makeTagged(layer, 0, 0, 30, 30);
    // Bytes written directly are what composition shows: opaque blue everywhere.
    for (int by = 0; by < 30; ++by)
        for (int bx = 0; bx < 30; ++bx) setWord(layer, bx, by, 0xFF0000FFu);
    layer.dirtyX = 5, layer.dirtyY = 5, layer.dirtyWidth = 40, layer.dirtyHeight = 20;
    LayerCompose(&layer, canvas.port.graphics->graphics, &clip);
    EXPECT_EQ(canvas.port.graphics->graphics->lastStatus, Ok);
    // dirty {5, 5, 40, 20} and clip {10, 0, 30, 12} and extent {0, 0, 30, 30}: x 10 ... 29,
    // y 5 ... 11.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool blue = x >= 10 && x < 30 && y >= 5 && y < 12;
            ASSERT_EQ(plattest::RgbAt(canvas.View(), x, y),
                      blue ? RGB(0, 0, 255) : RGB(255, 255, 255))
                << x << ", " << y;
        }
}

}  // namespace
