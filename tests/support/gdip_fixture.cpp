/*
 * Brings GDI+ up and down around a test and owns what the New helpers create. Each helper stores
 * its pointer in a member list, and TearDown empties GDI+ of those objects before it compares the
 * live counts, so a difference points to something the test itself left behind.
 */
#include "tests/support/gdip_fixture.h"

#include <cstring>

#include "plat/gdiplus_internal.h"

void GdipTest::SetUp() {
    GdiplusStartupInput in{1, nullptr, 0, 0};
    ASSERT_EQ(GdiplusStartup(&token_, &in, nullptr), Ok);
    // Taken after startup, so objects that startup creates belong to the baseline.
    liveAtStart_ = plat::GdipLiveObjects();
}

void GdipTest::TearDown() {
    // Graphics go before the bitmaps they draw on.
    for (GpGraphics* g : graphics_) EXPECT_EQ(GdipDeleteGraphics(g), Ok);
    for (GpBitmap* b : bitmaps_) EXPECT_EQ(GdipDisposeImage(b), Ok);
    for (GpBrush* b : brushes_) EXPECT_EQ(GdipDeleteBrush(b), Ok);
    for (GpPen* p : pens_) EXPECT_EQ(GdipDeletePen(p), Ok);
    EXPECT_EQ(plat::GdipLiveObjects(), liveAtStart_);
    EXPECT_EQ(plat::GlobalLiveBlocks(), 0);
    EXPECT_EQ(plat::StreamLive(), 0);
    GdiplusShutdown(token_);
}

GpBitmap* GdipTest::NewBitmap(int w, int h, PixelFormat fmt) {
    GpBitmap* b = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, fmt, nullptr, &b), Ok);
    bitmaps_.push_back(b);
    return b;
}

GpGraphics* GdipTest::NewGraphics(GpBitmap* bmp) {
    GpGraphics* g = nullptr;
    EXPECT_EQ(GdipGetImageGraphicsContext(bmp, &g), Ok);
    graphics_.push_back(g);
    return g;
}

GpSolidFill* GdipTest::NewSolid(ARGB c) {
    GpSolidFill* b = nullptr;
    EXPECT_EQ(GdipCreateSolidFill(c, &b), Ok);
    brushes_.push_back(b);
    return b;
}

GpPen* GdipTest::NewPen(ARGB c, REAL w) {
    GpPen* p = nullptr;
    EXPECT_EQ(GdipCreatePen1(c, w, UnitWorld, &p), Ok);
    pens_.push_back(p);
    return p;
}

uint32_t RawPixel(GpBitmap* bmp, int x, int y) {
    // Cairo may still hold drawing back; the flush brings it into the memory read below.
    if (bmp->surface) cairo_surface_flush(bmp->surface);
    uint32_t p;
    std::memcpy(&p, bmp->data + (size_t)y * bmp->stride + (size_t)x * 4, 4);
    return p;
}
