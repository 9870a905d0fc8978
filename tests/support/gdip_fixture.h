// GDI+ test fixture: starts GDI+ for each test, checks at the end that every GDI+ object, global
// block and stream was freed, and offers small pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "plat/gdiplus.h"
#include "plat/global_mem.h"

class GdipTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A bitmap in own memory, freed with the fixture.
    GpBitmap* NewBitmap(int w, int h, PixelFormat fmt = PixelFormat32bppPARGB);
    // A graphics over `bmp`, freed with the fixture.
    GpGraphics* NewGraphics(GpBitmap* bmp);
    GpSolidFill* NewSolid(ARGB c);
    GpPen* NewPen(ARGB c, REAL w);

  private:
    ULONG_PTR token_ = 0;
    long liveAtStart_ = 0;
    std::vector<GpBitmap*> bitmaps_;
    std::vector<GpGraphics*> graphics_;
    std::vector<GpBrush*> brushes_;
    std::vector<GpPen*> pens_;
};

// Raw 32-bit pixel of a bitmap's memory as stored (premultiplied for PARGB, straight for ARGB).
uint32_t RawPixel(GpBitmap* bmp, int x, int y);
inline uint32_t Alpha(uint32_t p) {
    return p >> 24;
}
