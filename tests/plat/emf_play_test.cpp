// The metafile player: the writer's own output plays back as it was drawn, hand-built plain
// metafiles play at their frame, unknown records are counted and skipped, and a record whose
// fields disagree with its size ends the play without reading past it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "plat/emf.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"
#include "tests/support/gdip_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_paths.h"

namespace {

void Put32(std::vector<BYTE>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
}
void Put16(std::vector<BYTE>& v, std::uint16_t x) {
    v.push_back(BYTE(x));
    v.push_back(BYTE(x >> 8));
}
void Set32(std::vector<BYTE>& v, size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = BYTE(x >> (8 * i));
}

// Builds a plain EMF record by record. The reference device has 10 pixels to the millimetre, so
// a frame of 100 x 100 (0.01 mm) is 10 x 10 device pixels.
class EmfBuilder {
  public:
    EmfBuilder(LONG frameW, LONG frameH) {
        Put32(b_, 1);
        Put32(b_, 108);
        for (LONG v : std::initializer_list<LONG>{0, 0, frameW / 10 - 1, frameH / 10 - 1, 0, 0,
                                                  frameW, frameH})
            Put32(b_, std::uint32_t(v));
        Put32(b_, 0x464D4520);
        Put32(b_, 0x10000);
        Put32(b_, 0);  // nBytes, filled in by Bytes()
        Put32(b_, 0);  // nRecords
        Put16(b_, 8);  // handles
        Put16(b_, 0);
        for (std::uint32_t v : {0u, 0u, 0u, 1000u, 1000u, 100u, 100u, 0u, 0u, 0u, 100000u, 100000u})
            Put32(b_, v);
        records_ = 1;
    }
    // A record of `type` with the given 32-bit fields (its size word is computed).
    EmfBuilder& Rec(std::uint32_t type, std::initializer_list<std::uint32_t> fields) {
        Put32(b_, type);
        Put32(b_, std::uint32_t(8 + 4 * fields.size()));
        for (std::uint32_t f : fields) Put32(b_, f);
        ++records_;
        return *this;
    }
    // A record from raw bytes after the type and size words.
    EmfBuilder& Raw(std::uint32_t type, const std::vector<BYTE>& body) {
        Put32(b_, type);
        Put32(b_, std::uint32_t(8 + body.size()));
        b_.insert(b_.end(), body.begin(), body.end());
        ++records_;
        return *this;
    }
    std::vector<BYTE> Bytes() const {
        std::vector<BYTE> out = b_;
        for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(out, v);
        Set32(out, 48, std::uint32_t(out.size()));
        Set32(out, 52, std::uint32_t(records_ + 1));
        return out;
    }

  private:
    std::vector<BYTE> b_;
    int records_ = 0;
};

// EMR_STRETCHDIBITS of a 2 x 2 24-bit bottom-up DIB (top row red, green; bottom row blue, white)
// into (x, y, w, h). `bitsOffsetShift` moves the bits' offset, to make the record lie.
std::vector<BYTE> StretchDiBits(int x, int y, int w, int h, std::uint32_t bitsOffsetShift = 0) {
    std::vector<BYTE> body;
    for (std::uint32_t v :
         {std::uint32_t(x), std::uint32_t(y), std::uint32_t(x + w - 1), std::uint32_t(y + h - 1)})
        Put32(body, v);
    for (std::uint32_t v : {std::uint32_t(x), std::uint32_t(y), 0u, 0u, 2u, 2u}) Put32(body, v);
    Put32(body, 80);                     // offBmiSrc
    Put32(body, 40);                     // cbBmiSrc
    Put32(body, 120 + bitsOffsetShift);  // offBitsSrc
    Put32(body, 16);                     // cbBitsSrc
    Put32(body, DIB_RGB_COLORS);
    Put32(body, SRCCOPY);
    Put32(body, std::uint32_t(w));
    Put32(body, std::uint32_t(h));
    for (std::uint32_t v : {40u, 2u, 2u}) Put32(body, v);
    Put16(body, 1);
    Put16(body, 24);
    for (std::uint32_t v : {0u, 16u, 0u, 0u, 0u, 0u}) Put32(body, v);
    // Bottom row first: blue, white; then red, green. Rows padded to 8 bytes.
    for (BYTE v : {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}) body.push_back(v);
    return body;
}

// A POLYGON16 record body of the given points.
std::vector<BYTE> Polygon16(std::initializer_list<std::pair<int, int>> pts, std::uint32_t count) {
    std::vector<BYTE> body(16, 0);
    Put32(body, count);
    for (auto [x, y] : pts) {
        Put16(body, std::uint16_t(x));
        Put16(body, std::uint16_t(y));
    }
    return body;
}

constexpr std::uint32_t kCreatePen = 38, kCreateBrush = 39, kSelect = 37, kRectangle = 43,
                        kDelete = 40, kStretchDiBits = 81, kPolygon16 = 86, kSaveDc = 33,
                        kRestoreDc = 34, kSetWindowExt = 9, kSetViewportExt = 11, kSetMapMode = 17,
                        kAlphaBlend = 114, kPolyPolygon16 = 91;

// The plain picture: a red rectangle with a blue outline, a green triangle and the 2 x 2 DIB.
EmfBuilder PlainPicture() {
    EmfBuilder e(400, 400);  // 40 x 40 device pixels
    e.Rec(kCreatePen, {1, 0, 0, 0, RGB(0, 0, 255)})
        .Rec(kCreateBrush, {2, 0, RGB(255, 0, 0), 0})
        .Rec(kSelect, {1})
        .Rec(kSelect, {2})
        .Rec(kRectangle, {2, 2, 12, 12})
        .Rec(kCreateBrush, {3, 0, RGB(0, 255, 0), 0})
        .Rec(kSelect, {3})
        .Rec(kSelect, {0x80000000u | 8})  // NULL_PEN
        .Raw(kPolygon16, Polygon16({{20, 2}, {38, 2}, {20, 20}}, 3))
        .Rec(kSelect, {0x80000000u | 7})
        .Rec(kDelete, {2})
        .Raw(kStretchDiBits, StretchDiBits(4, 24, 8, 8));
    return e;
}

HENHMETAFILE Handle(const std::vector<BYTE>& bytes) {
    return SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
}

// Plays metafile bytes over the whole of a 40 x 40 canvas; the play's result.
BOOL PlayOn(const std::vector<BYTE>& bytes, const plattest::MemoryCanvas& canvas) {
    HENHMETAFILE emf = Handle(bytes);
    EXPECT_NE(emf, nullptr);
    const RECT all{0, 0, 40, 40};
    const BOOL played = PlayEnhMetaFile(canvas.dc, emf, &all);
    DeleteEnhMetaFile(emf);
    return played;
}

class PlatEmfPlayer : public GdipTest {
  protected:
    void SetUp() override {
        GdipTest::SetUp();
        const auto& c = plat::GetGdiCounters();
        for (int k = 0; k < int(plat::GdiKind::Count); ++k) live_[k] = c.live[k];
        metaLive_ = plat::EnhMetaFileLiveCount();
    }
    void TearDown() override {
        const auto& c = plat::GetGdiCounters();
        for (int k = 0; k < int(plat::GdiKind::Count); ++k) EXPECT_EQ(c.live[k], live_[k]) << k;
        EXPECT_EQ(c.deletedWhileSelected, 0);
        EXPECT_EQ(plat::EnhMetaFileLiveCount(), metaLive_);
        GdipTest::TearDown();
    }
    std::int64_t live_[int(plat::GdiKind::Count)] = {};
    long metaLive_ = 0;
};

TEST_F(PlatEmfPlayer, WriterOutputPlaysBackWithinOnePerChannel) {
    constexpr int W = 120, H = 90;
    // What the drawing gives on white: GDI+ shapes (one translucent and smoothed) and a GDI line.
    auto draw = [](GpGraphics* g) {
        GpSolidFill* red = nullptr;
        GpSolidFill* blue = nullptr;
        GdipCreateSolidFill(0xFFFF0000, &red);
        GdipCreateSolidFill(0x800000FF, &blue);
        GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
        GdipFillRectangle(g, red, 10, 10, 40, 40);
        GdipFillEllipse(g, blue, 30, 20, 60, 60);
        HDC dc = nullptr;
        ASSERT_EQ(GdipGetDC(g, &dc), Ok);
        MoveToEx(dc, 5, 85, nullptr);
        LineTo(dc, 115, 70);
        GdipReleaseDC(g, dc);
        GdipDeleteBrush(red);
        GdipDeleteBrush(blue);
    };
    GpBitmap* expected = NewBitmap(W, H);
    GpGraphics* eg = NewGraphics(expected);
    GdipGraphicsClear(eg, 0xFFFFFFFF);
    draw(eg);

    for (EmfType type : {EmfTypeEmfOnly, EmfTypeEmfPlusDual}) {
        SCOPED_TRACE(type);
        HDC ref = CreateCompatibleDC(nullptr);
        // A 96-dpi reference over 1920 x 1080 pixels reports 508 x 286 mm.
        const GpRectF frame{0, 0, REAL(std::lround(W * 50800.0 / 1920)),
                            REAL(std::lround(H * 28600.0 / 1080))};
        GpMetafile* meta = nullptr;
        ASSERT_EQ(GdipRecordMetafile(ref, type, &frame, MetafileFrameUnitGdi, nullptr, &meta), Ok);
        GpGraphics* mg = nullptr;
        ASSERT_EQ(GdipGetImageGraphicsContext(meta, &mg), Ok);
        draw(mg);
        GdipDeleteGraphics(mg);
        HENHMETAFILE emf = nullptr;
        ASSERT_EQ(GdipGetHemfFromMetafile(meta, &emf), Ok);
        GdipDisposeImage(meta);
        DeleteDC(ref);

        MetafileHeader header;
        ASSERT_EQ(GdipGetMetafileHeaderFromEmf(emf, &header), Ok);
        EXPECT_EQ(header.Type, type == EmfTypeEmfOnly ? MetafileTypeEmf : MetafileTypeEmfPlusDual);

        GpBitmap* played = NewBitmap(W, H);
        GpGraphics* pg = NewGraphics(played);
        GdipGraphicsClear(pg, 0xFFFFFFFF);
        HDC dc = nullptr;
        ASSERT_EQ(GdipGetDC(pg, &dc), Ok);
        const RECT all{0, 0, W, H};
        EXPECT_TRUE(PlayEnhMetaFile(dc, emf, &all));
        EXPECT_EQ(plat::EmfLastPlaySkipped(), 0);
        GdipReleaseDC(pg, dc);
        DeleteEnhMetaFile(emf);

        int worst = 0, painted = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::uint32_t a = RawPixel(expected, x, y), b = RawPixel(played, x, y);
                if (a != 0xFFFFFFFF) ++painted;
                for (int c = 0; c < 32; c += 8)
                    worst = std::max(worst, std::abs(int(a >> c & 0xFF) - int(b >> c & 0xFF)));
            }
        EXPECT_GT(painted, 3000);
        EXPECT_LE(worst, 1);
    }
}

TEST_F(PlatEmfPlayer, HandBuiltPlainMetafilePlaysAtItsFrame) {
    HENHMETAFILE emf = Handle(PlainPicture().Bytes());
    ASSERT_NE(emf, nullptr);
    MetafileHeader header;
    ASSERT_EQ(GdipGetMetafileHeaderFromEmf(emf, &header), Ok);
    EXPECT_EQ(header.Type, MetafileTypeEmf);
    // At its own size, and twice as large in a rectangle that starts at (10, 20).
    struct Case {
        RECT rect;
        int scale;
    };
    for (const Case& c : {Case{{0, 0, 40, 40}, 1}, Case{{10, 20, 90, 100}, 2}}) {
        SCOPED_TRACE(c.scale);
        plattest::MemoryCanvas canvas(100, 110);
        HGDIOBJ penBefore = GetCurrentObject(canvas.dc, OBJ_PEN);
        HGDIOBJ brushBefore = GetCurrentObject(canvas.dc, OBJ_BRUSH);
        EXPECT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &c.rect));
        EXPECT_EQ(plat::EmfLastPlaySkipped(), 0);
        // The caller's DC keeps its objects.
        EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), penBefore);
        EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), brushBefore);
        const plat::PixelView v = canvas.View();
        auto at = [&](int x, int y) {
            return plattest::RgbAt(v, c.rect.left + x * c.scale, c.rect.top + y * c.scale);
        };
        EXPECT_EQ(at(2, 5), RGB(0, 0, 255));        // the rectangle's outline
        EXPECT_EQ(at(6, 6), RGB(255, 0, 0));        // its inside
        EXPECT_EQ(at(24, 5), RGB(0, 255, 0));       // the triangle, outlined in its own colour
        EXPECT_EQ(at(35, 15), RGB(255, 255, 255));  // beside the triangle
        EXPECT_EQ(at(5, 25), RGB(255, 0, 0));       // the DIB: top left red
        EXPECT_EQ(at(10, 25), RGB(0, 255, 0));      // top right green
        EXPECT_EQ(at(5, 30), RGB(0, 0, 255));       // bottom left blue
        EXPECT_EQ(at(10, 30), RGB(255, 255, 255));  // bottom right white
        EXPECT_EQ(at(20, 30), RGB(255, 255, 255));  // nothing painted
        // Nothing lands outside the rectangle.
        for (auto [x, y] : plattest::PixelsNot(v, RGB(255, 255, 255))) {
            EXPECT_GE(x, c.rect.left);
            EXPECT_LT(x, c.rect.right);
            EXPECT_GE(y, c.rect.top);
            EXPECT_LT(y, c.rect.bottom);
        }
    }
    DeleteEnhMetaFile(emf);
}

TEST_F(PlatEmfPlayer, MappingAndSavedStatesFollowTheMetafile) {
    // An anisotropic map doubling both axes, saved and restored around the first rectangle.
    EmfBuilder e(400, 400);
    e.Rec(kCreateBrush, {1, 0, RGB(255, 0, 0), 0})
        .Rec(kSelect, {1})
        .Rec(kSelect, {0x80000000u | 8})
        .Rec(kSaveDc, {})
        .Rec(kSetMapMode, {8})
        .Rec(kSetWindowExt, {10, 10})
        .Rec(kSetViewportExt, {20, 20})
        .Rec(kRectangle, {1, 1, 5, 5})  // device 2..10
        .Rec(kRestoreDc, {std::uint32_t(-1)})
        .Rec(kRectangle, {30, 30, 35, 35});  // identity again
    plattest::MemoryCanvas canvas(40, 40);
    EXPECT_TRUE(PlayOn(e.Bytes(), canvas));
    const plat::PixelView v = canvas.View();
    EXPECT_EQ(plattest::RgbAt(v, 8, 8), RGB(255, 0, 0));
    EXPECT_EQ(plattest::RgbAt(v, 12, 12), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(v, 32, 32), RGB(255, 0, 0));
    EXPECT_EQ(plattest::RgbAt(v, 36, 36), RGB(255, 255, 255));
}

TEST_F(PlatEmfPlayer, AnObjectDeletedWhileASavedStateHoldsItLivesUntilThePlayEnds) {
    // Brush 2 is selected when the state is saved, deleted by the metafile, and back after the
    // restore: the layer never sees a held object deleted (the fixture checks the counter), and
    // every object is gone after the play.
    EmfBuilder e(400, 400);
    e.Rec(kCreateBrush, {2, 0, RGB(255, 0, 0), 0})
        .Rec(kSelect, {2})
        .Rec(kSaveDc, {})
        .Rec(kCreateBrush, {3, 0, RGB(0, 0, 255), 0})
        .Rec(kSelect, {3})
        .Rec(kDelete, {2})
        .Rec(kRectangle, {0, 0, 10, 10})
        .Rec(kRestoreDc, {std::uint32_t(-1)})
        .Rec(kDelete, {3})
        .Rec(kRectangle, {20, 20, 30, 30});
    plattest::MemoryCanvas canvas(40, 40);
    EXPECT_TRUE(PlayOn(e.Bytes(), canvas));
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 5, 5), RGB(0, 0, 255));
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 25, 25), RGB(255, 0, 0));
    EXPECT_EQ(plat::GetGdiCounters().deletedWhileSelected, 0);
}

TEST_F(PlatEmfPlayer, UnknownRecordsAreCountedAndSkipped) {
    EmfBuilder e = PlainPicture();
    e.Rec(200, {1, 2, 3}).Rec(2 /* POLYBEZIER */, {0, 0, 0, 0, 0}).Rec(25 /* SETBKCOLOR */, {0});
    e.Rec(kCreateBrush, {4, 0, RGB(0, 0, 0), 0})
        .Rec(kSelect, {4})
        .Rec(kRectangle, {30, 30, 36, 36});
    plattest::MemoryCanvas canvas(40, 40);
    EXPECT_TRUE(PlayOn(e.Bytes(), canvas));
    EXPECT_EQ(plat::EmfLastPlaySkipped(), 3);
    // Drawing goes on after them.
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 33, 33), RGB(0, 0, 0));
}

TEST_F(PlatEmfPlayer, ARecordThatDisagreesWithItsSizeEndsThePlay) {
    // Each malformed record comes after a drawn rectangle and before another one; the play stops
    // at it, so the first is drawn and the second is not.
    std::vector<BYTE> alpha(100, 0);
    Set32(alpha, 76, 100);  // offBmiSrc past the record
    Set32(alpha, 80, 40);
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<BYTE> body;
    };
    std::vector<BYTE> shortRect(8, 0);
    std::vector<BYTE> polyPoly(16, 0);
    for (std::uint32_t v : {2u, 3u, 1u, 1u}) Put32(polyPoly, v);  // counts 1 + 1 != 3
    for (int i = 0; i < 3; ++i) Put32(polyPoly, 0);
    const Case cases[] = {
        {"dib bits past the record", kStretchDiBits, StretchDiBits(0, 0, 4, 4, 4)},
        {"dib bits far past the record", kStretchDiBits, StretchDiBits(0, 0, 4, 4, 0xFFFFFF00u)},
        {"alpha blend header past the record", kAlphaBlend, alpha},
        {"polygon count past the record", kPolygon16, Polygon16({{0, 0}, {5, 5}}, 200)},
        {"poly-polygon counts disagree", kPolyPolygon16, polyPoly},
        {"rectangle too short", kRectangle, shortRect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder e(400, 400);
        e.Rec(kCreateBrush, {1, 0, RGB(255, 0, 0), 0})
            .Rec(kSelect, {1})
            .Rec(kRectangle, {0, 0, 10, 10})
            .Raw(c.type, c.body)
            .Rec(kRectangle, {20, 20, 30, 30});
        // The exact record bytes are copied into a block of their own size, so ASan catches any
        // read past them.
        plattest::MemoryCanvas canvas(40, 40);
        EXPECT_FALSE(PlayOn(e.Bytes(), canvas));
        EXPECT_EQ(plattest::RgbAt(canvas.View(), 5, 5), RGB(255, 0, 0));
        EXPECT_EQ(plattest::RgbAt(canvas.View(), 25, 25), RGB(255, 255, 255));
    }
}

TEST_F(PlatEmfPlayer, EveryRecordKindOfTheFuzzSeedPlays) {
    // The metafile fuzz target's hand-built seed holds one of each record the player knows, one
    // unknown record, and deletes its selected brush before the end.
    std::ifstream in(dvtest::SourcePath("fuzz/corpus/emf/hand_every_record"), std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    plattest::MemoryCanvas canvas(40, 40);
    EXPECT_TRUE(PlayOn(bytes, canvas));
    EXPECT_EQ(plat::EmfLastPlaySkipped(), 1);
    const plat::PixelView v = canvas.View();
    EXPECT_EQ(plattest::RgbAt(v, 6, 6), RGB(255, 0, 0));        // rectangle
    EXPECT_EQ(plattest::RgbAt(v, 19, 6), RGB(255, 0, 0));       // ellipse
    EXPECT_EQ(plattest::RgbAt(v, 31, 31), RGB(255, 0, 0));      // the DIB's top left
    EXPECT_EQ(plattest::RgbAt(v, 2, 37), RGB(255, 0, 0));       // the pattern fill
    EXPECT_EQ(plattest::RgbAt(v, 36, 36), RGB(127, 255, 127));  // half green over white
}

TEST_F(PlatEmfPlayer, BadArgumentsPlayNothing) {
    HENHMETAFILE emf = Handle(PlainPicture().Bytes());
    plattest::MemoryCanvas canvas(40, 40);
    const RECT all{0, 0, 40, 40};
    const RECT empty{10, 10, 10, 30};
    EXPECT_FALSE(PlayEnhMetaFile(canvas.dc, nullptr, &all));
    EXPECT_FALSE(PlayEnhMetaFile(nullptr, emf, &all));
    EXPECT_FALSE(PlayEnhMetaFile(canvas.dc, emf, nullptr));
    EXPECT_TRUE(PlayEnhMetaFile(canvas.dc, emf, &empty));  // a zero-width target draws nothing
    EXPECT_TRUE(plattest::PixelsNot(canvas.View(), RGB(255, 255, 255)).empty());
    DeleteEnhMetaFile(emf);
    MetafileHeader header;
    EXPECT_EQ(GdipGetMetafileHeaderFromEmf(emf, &header), InvalidParameter);
}

}  // namespace
