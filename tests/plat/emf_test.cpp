// The EMF writer behind metafile DCs and GDI+ metafile images, the validating reader, and the
// device capabilities a metafile frame is computed from.
#include "plat/emf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/gdiplus.h"
#include "tests/support/fake_window_host.h"
#include "tests/support/file_fault.h"
#include "tests/support/gdip_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

// Reads a 32-bit little-endian value at a byte offset that need not be aligned. Each byte is
// widened to unsigned before the shift, so a top byte of 0x80 or more cannot overflow an int. Four
// bytes must be readable at p.
std::uint32_t U32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
// The same 32 bits taken as signed, needed for rectangle edges: an empty picture stores its right
// bound as -1, which U32 would return as 0xFFFFFFFF.
std::int32_t I32(const BYTE* p) {
    return std::int32_t(U32(p));
}
// Appends low byte first, the order U32 reads back; the cast to BYTE drops the higher bits of each
// shift.
void Put32(std::vector<BYTE>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
}
// Overwrites four bytes in place and never grows the vector, so at + 3 must already be inside it.
// The malformed-file cases use it to damage one header or record word at a time.
void Set32(std::vector<BYTE>& v, size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = BYTE(x >> (8 * i));
}

std::vector<BYTE> BytesOf(HENHMETAFILE m) {
    // A call without a buffer returns the size needed; the second call must then report copying
    // exactly that many. For a deleted handle the size is 0 and the result is an empty vector.
    std::vector<BYTE> b(GetEnhMetaFileBits(m, 0, nullptr));
    EXPECT_EQ(GetEnhMetaFileBits(m, UINT(b.size()), b.data()), b.size());
    return b;
}

// A record's kind as the tests name it.
std::string Kind(const plat::EmfRecord& r) {
    // Offsets used below: record type at 0, record size at 4, and in a comment record the
    // payload's byte count at 8 and the payload itself at 12.
    const BYTE* b = r.bytes.data();
    switch (r.type) {
        case EMR_HEADER:
            return "header";
        case EMR_EOF:
            return "eof";
        case EMR_ALPHABLEND:
            return "blend";
        case EMR_GDICOMMENT: {
            // Under 16 bytes there is no room for a four-byte identifier after the 12 bytes of
            // type, size and count, so such a comment stays anonymous.
            if (r.bytes.size() < 16) return "comment";
            const std::uint32_t id = U32(b + 12);
            // Read little-endian, this value is the characters "EMF+", the mark of a comment that
            // carries EMF+ records.
            if (id == 0x2B464D45) {
                // The 16-bit type of the first EMF+ record follows the identifier. Only that first
                // record names the comment; further records packed into the same comment would go
                // unnoticed.
                const std::uint16_t t = std::uint16_t(b[16] | b[17] << 8);
                return t == 0x4001   ? "plus-header"
                       : t == 0x4004 ? "plus-getdc"
                       : t == 0x4002 ? "plus-eof"
                                     : "plus-other";
            }
            // These are the bytes 'G', 'D', 'I', 'C' that open kBegin and kEnd. The code word sits
            // at 16 to 19, hence the minimum of 20 bytes, which a record holding the eight-byte
            // kEnd meets exactly.
            if (id == 0x43494447 && r.bytes.size() >= 20)
                return U32(b + 16) == 2 ? "begin" : U32(b + 16) == 3 ? "end" : "gdic";
            return "comment";
        }
        default:
            return "other";
    }
}

// Keeps file order with one name per record, so a whole recording can be compared with an expected
// sequence in one assertion.
std::vector<std::string> Kinds(const std::vector<plat::EmfRecord>& recs) {
    std::vector<std::string> out;
    for (const auto& r : recs) out.push_back(Kind(r));
    return out;
}

// Collapses runs of raster records into one "blend" entry.
std::vector<std::string> Collapsed(const std::vector<std::string>& kinds) {
    // The number of raster records depends on how many blocks a shape touches, which the sequence
    // test should not care about. Only neighbours merge: begin, blend, blend, end becomes begin,
    // blend, end, while blends separated by a comment stay separate.
    std::vector<std::string> out;
    for (const auto& k : kinds)
        if (!(k == "blend" && !out.empty() && out.back() == "blend")) out.push_back(k);
    return out;
}

// A decoded raster record. dest has exclusive right and bottom edges while bounds is inclusive, so
// for an unclipped block bounds.right equals dest.right - 1. bits points into the record's own
// bytes, so the EmfRecord must outlive the Blend.
struct Blend {
    RECT dest;  // x, y, right, bottom (exclusive)
    RECT bounds;
    INT srcW, srcH;
    const BYTE* bits;  // bottom-up premultiplied BGRA
};
// Decodes the fixed fields of an EMR_ALPHABLEND record without checking the type, so callers
// filter on it first. The file stores the destination as origin plus size; x 10 with width 40
// becomes left 10, right 50.
Blend BlendOf(const plat::EmfRecord& r) {
    const BYTE* b = r.bytes.data();
    Blend o;
    o.bounds = {I32(b + 8), I32(b + 12), I32(b + 16), I32(b + 20)};
    o.dest = {I32(b + 24), I32(b + 28), I32(b + 24) + I32(b + 32), I32(b + 28) + I32(b + 36)};
    o.srcW = I32(b + 100);
    o.srcH = I32(b + 104);
    // The pixel offset stored at 92 counts from the start of the record, not from the end of its
    // header.
    o.bits = b + U32(b + 92);
    return o;
}

// Composites every raster record, in order, over a white w x h RGB image (unscaled records).
std::vector<std::uint32_t> CompositeOnWhite(const std::vector<plat::EmfRecord>& recs, int w,
                                            int h) {
    // One word per pixel with blue in the low byte and red in bits 16 to 23, so white is 0xFFFFFF
    // and pure red 0xFF0000.
    std::vector<std::uint32_t> img(size_t(w) * h, 0xFFFFFF);
    for (const auto& r : recs) {
        if (r.type != EMR_ALPHABLEND) continue;
        const Blend bl = BlendOf(r);
        for (int y = 0; y < bl.srcH; ++y)
            for (int x = 0; x < bl.srcW; ++x) {
                // Rows are stored bottom-up and tightly packed at four bytes a pixel: in a block
                // 64 rows high, image row 0 is stored row 63.
                const BYTE* p = bl.bits + (size_t(bl.srcH - 1 - y) * bl.srcW + x) * 4;
                // Source pixels map one to one onto the destination, which is why scaled records
                // cannot be composited here. The target index is not range-checked, so
                // destinations must lie inside w x h.
                const int dx = bl.dest.left + x, dy = bl.dest.top + y;
                std::uint32_t& d = img[size_t(dy) * w + dx];
                std::uint32_t out = 0;
                for (int c = 0; c < 3; ++c) {
                    const int dc = int(d >> (8 * c)) & 0xFF;
                    // Source-over with premultiplied colour: the source is added as it is and the
                    // backdrop is weighted by 255 - alpha, rounded. Blue at alpha 128 over white
                    // gives 128 + 127 = 255 in the blue channel and 0 + (255 * 127 + 127) / 255 =
                    // 127 in red.
                    const int v = p[c] + (dc * (255 - p[3]) + 127) / 255;
                    // The clamp matters because a sum of 256 would carry into the next channel's
                    // bits.
                    out |= std::uint32_t(std::min(v, 255)) << (8 * c);
                }
                d = out;
            }
    }
    return img;
}

// Frame in 0.01 mm for `px` device pixels of a DC reporting `res` pixels over `mm` millimetres.
LONG FrameFor(INT px, INT res, INT mm) {
    // Multiplying in double before dividing avoids integer overflow and early truncation. For 200
    // pixels of 1920 over 508 mm: 200 * 100 * 508 / 1920 = 5291.67, rounded to 5292.
    return LONG(std::lround(double(px) * 100 * mm / res));
}

// Seven 32-bit words: the identifier, the code 2 that Kind reports as "begin", then five words
// that these tests never interpret and only compare byte for byte.
const BYTE kBegin[28] = {'G', 'D', 'I', 'C', 2, 0, 0, 0, 1, 0, 0, 0, 2, 0,
                         0,   0,   3,   0,   0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
// Identifier plus code 3, which Kind reports as "end". With eight bytes it is the shortest payload
// that Kind can still tell apart.
const BYTE kEnd[8] = {'G', 'D', 'I', 'C', 3, 0, 0, 0};

// A comment through GdipGetDC, as the drawing port's mode switch does it.
void CommentThrough(GpGraphics* g, const BYTE* data, UINT size) {
    HDC dc = nullptr;
    ASSERT_EQ(GdipGetDC(g, &dc), Ok);
    // A non-fatal check on purpose: a refused comment must still reach GdipReleaseDC, or the
    // graphics would stay locked by its open DC.
    EXPECT_NE(GdiComment(dc, size, data), 0);
    ASSERT_EQ(GdipReleaseDC(g, dc), Ok);
}

// The three-group drawing: a red square (GDI+), a translucent blue disc (GDI+), a black 1-pixel
// line (GDI through the graphics' DC), each between a begin and an end comment when `groups`.
void DrawThree(GpGraphics* g, bool groups) {
    // Draws the same shapes on a metafile's graphics and on a bitmap's, so that both results can
    // be compared; the bitmap run passes groups = false. Its fatal assertions return from this
    // helper only, not from the calling test.
    GpSolidFill* red = nullptr;
    GpSolidFill* blue = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFFFF0000, &red), Ok);
    ASSERT_EQ(GdipCreateSolidFill(0x800000FF, &blue), Ok);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    if (groups) CommentThrough(g, kBegin, sizeof kBegin);
    GdipFillRectangle(g, red, 10, 10, 40, 40);
    if (groups) CommentThrough(g, kEnd, sizeof kEnd);
    if (groups) CommentThrough(g, kBegin, sizeof kBegin);
    // The disc's box spans x 30 to 90 and y 20 to 80, so it overlaps the square's right part.
    // Blending the two in the wrong order would change those pixels.
    GdipFillEllipse(g, blue, 30, 20, 60, 60);
    if (groups) CommentThrough(g, kEnd, sizeof kEnd);
    HDC dc = nullptr;
    ASSERT_EQ(GdipGetDC(g, &dc), Ok);
    // The DC is already held for the line, so this group's comments are written to it directly
    // instead of through CommentThrough, which would take it a second time.
    if (groups) GdiComment(dc, sizeof kBegin, kBegin);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, 5, 90, nullptr);
    LineTo(dc, 180, 70);
    // The old pen goes back first because a pen must not be deleted while it is selected into a
    // DC.
    SelectObject(dc, old);
    DeleteObject(pen);
    if (groups) GdiComment(dc, sizeof kEnd, kEnd);
    ASSERT_EQ(GdipReleaseDC(g, dc), Ok);
    GdipDeleteBrush(red);
    GdipDeleteBrush(blue);
}

// Gives each writer test a 96-dpi reference DC and checks afterwards that the test leaked no DC
// and no metafile handle. A test that forgets to delete a handle therefore fails in TearDown, not
// at the spot of the mistake.
class PlatEmfWriter : public GdipTest {
  protected:
    void SetUp() override {
        GdipTest::SetUp();
        // Created before the DC counter is read, so the baseline includes the reference itself.
        ref_ = CreateCompatibleDC(nullptr);
        dcLive_ = plat::GetGdiCounters().live[int(plat::GdiKind::Dc)];
        metaLive_ = plat::EnhMetaFileLiveCount();
    }
    void TearDown() override {
        DeleteDC(ref_);
        // One less than the baseline, since the reference counted there has just been deleted.
        EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Dc)], dcLive_ - 1);
        EXPECT_EQ(plat::EnhMetaFileLiveCount(), metaLive_);
        GdipTest::TearDown();
    }
    // Frame of w x h pixels of the reference (a 96-dpi memory DC over 1920 x 1080).
    GpRectF Frame(INT w, INT h) {
        // The axes are converted separately because 508 / 1920 and 286 / 1080 differ slightly: a
        // 200 x 100 pixel frame is 5292 x 2648 hundredths of a millimetre.
        return GpRectF{0, 0, REAL(FrameFor(w, 1920, 508)), REAL(FrameFor(h, 1080, 286))};
    }
    // Records `draw` on a fresh metafile and returns its bytes (empty on failure).
    template <class F>
    std::vector<BYTE> Record(EmfType type, INT w, INT h, F draw) {
        // Runs the whole life of a recording: create, draw through the one graphics, end it, take
        // the handle, copy the bytes. Failures are recorded with EXPECT because gtest's fatal
        // assertions cannot be used in a function that returns a value.
        GpMetafile* meta = nullptr;
        GpRectF frame = Frame(w, h);
        EXPECT_EQ(GdipRecordMetafile(ref_, type, &frame, MetafileFrameUnitGdi, u"Dorvane", &meta),
                  Ok);
        if (!meta) return {};
        GpGraphics* g = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(meta, &g), Ok);
        draw(g);
        // The graphics has to go before the handle is requested; while it is alive
        // GdipGetHemfFromMetafile answers WrongState.
        GdipDeleteGraphics(g);
        HENHMETAFILE done = nullptr;
        EXPECT_EQ(GdipGetHemfFromMetafile(meta, &done), Ok);
        // The handle was handed over and no longer depends on the image, so the image can be
        // disposed first. The handle must then be deleted here, or TearDown's count is off.
        GdipDisposeImage(meta);
        std::vector<BYTE> bytes = BytesOf(done);
        DeleteEnhMetaFile(done);
        return bytes;
    }
    HDC ref_ = nullptr;
    std::int64_t dcLive_ = 0;
    long metaLive_ = 0;
};

// Records nothing and checks the 108-byte header, the description behind it and the 20-byte end
// record field by field. With no reference DC given, the device fields come from the screen.
TEST_F(PlatEmfWriter, EmptyRecordingIsHeaderAndEndWithEveryHeaderField) {
    // The screen reference: 96 dpi over 1920 x 1080 pixels, 508 x 286 mm.
    const RECT frame{0, 0, 5080, 2540};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, u"Dorvane");
    ASSERT_NE(dc, nullptr);
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    ASSERT_NE(m, nullptr);
    const std::vector<BYTE> b = BytesOf(m);
    ASSERT_EQ(b.size(), 128u + 20u);  // 108 + "Dorvane" and two zeros padded to 4, then EOF
    std::vector<plat::EmfRecord> recs;
    ASSERT_TRUE(plat::EmfWalk(b, &recs));
    EXPECT_EQ(Kinds(recs), (std::vector<std::string>{"header", "eof"}));
    ENHMETAHEADER h{};
    ASSERT_EQ(GetEnhMetaFileHeader(m, sizeof h, &h), sizeof h);
    EXPECT_EQ(h.iType, EMR_HEADER);
    EXPECT_EQ(h.nSize, 128u);
    // Bounds are inclusive, so a rectangle from 0 to -1 is how an empty picture is written; 0 to 0
    // would claim one drawn pixel.
    EXPECT_EQ(h.rclBounds.left, 0);
    EXPECT_EQ(h.rclBounds.top, 0);
    EXPECT_EQ(h.rclBounds.right, -1);
    EXPECT_EQ(h.rclBounds.bottom, -1);
    EXPECT_EQ(h.rclFrame.left, 0);
    EXPECT_EQ(h.rclFrame.top, 0);
    EXPECT_EQ(h.rclFrame.right, 5080);
    EXPECT_EQ(h.rclFrame.bottom, 2540);
    EXPECT_EQ(h.dSignature, 0x464D4520u);
    EXPECT_EQ(h.nVersion, 0x10000u);
    EXPECT_EQ(h.nBytes, b.size());
    EXPECT_EQ(h.nRecords, 2u);
    EXPECT_EQ(h.nHandles, 1);
    // Counted in UTF-16 units: seven letters plus the two terminating zeros.
    EXPECT_EQ(h.nDescription, 9u);
    EXPECT_EQ(h.offDescription, 108u);
    EXPECT_EQ(h.nPalEntries, 0u);
    EXPECT_EQ(h.szlDevice.cx, 1920);
    EXPECT_EQ(h.szlDevice.cy, 1080);
    EXPECT_EQ(h.szlMillimeters.cx, 508);
    EXPECT_EQ(h.szlMillimeters.cy, 286);
    // The millimetre size times 1000, so 508 mm becomes 508000; it carries no extra precision
    // here.
    EXPECT_EQ(h.szlMicrometers.cx, 508000);
    EXPECT_EQ(h.szlMicrometers.cy, 286000);
    const char16_t want[] = u"Dorvane";
    // Compares little-endian UTF-16 units; indices 7 and 8 must be the two terminators.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(b[108 + 2 * i] | b[109 + 2 * i] << 8, i < 7 ? want[i] : 0) << i;
    // The end record: size 20, no palette, its size repeated last.
    EXPECT_EQ(U32(b.data() + 128 + 4), 20u);
    EXPECT_EQ(U32(b.data() + 128 + 8), 0u);
    EXPECT_EQ(U32(b.data() + 128 + 16), 20u);
    EXPECT_TRUE(DeleteEnhMetaFile(m));
    EXPECT_FALSE(DeleteEnhMetaFile(m));  // a deleted handle stays unknown
}

// Runs the same drawing as a dual and as a plain EMF file. The GDI records must form the same
// sequence in both, with the EMF+ comments as the sole difference.
TEST_F(PlatEmfWriter, ThreeGroupsGiveTheirRecordSequenceWithAndWithoutEmfPlus) {
    struct Case {
        EmfType type;
        std::vector<std::string> want;
    };
    // What one drawn group leaves behind. In a dual file the raster records are preceded by an
    // EMF+ GetDC record, which tells an EMF+ reader that plain EMF records follow.
    const std::vector<std::string> group = {"begin", "plus-getdc", "blend", "end"};
    std::vector<std::string> dual = {"header", "plus-header"};
    for (int i = 0; i < 3; ++i) dual.insert(dual.end(), group.begin(), group.end());
    dual.insert(dual.end(), {"plus-eof", "eof"});
    std::vector<std::string> plain;
    // rfind with position 0 can only match at the start, so this drops the names that begin with
    // "plus". What remains is header, three times begin, blend, end, and then eof.
    for (const auto& k : dual)
        if (k.rfind("plus", 0) != 0) plain.push_back(k);
    for (const Case& c : {Case{EmfTypeEmfPlusDual, dual}, Case{EmfTypeEmfOnly, plain}}) {
        SCOPED_TRACE(c.type);
        const std::vector<BYTE> b =
            Record(c.type, 200, 100, [](GpGraphics* g) { DrawThree(g, true); });
        std::vector<plat::EmfRecord> recs;
        ASSERT_TRUE(plat::EmfWalk(b, &recs));
        EXPECT_EQ(Collapsed(Kinds(recs)), c.want);
        // Payloads come back byte for byte, and the EMF+ header names a dual file at 96 dpi.
        for (const auto& r : recs) {
            const std::string k = Kind(r);
            if (k == "begin") {
                // The count at offset 8 is the payload length before padding, so it must equal the
                // array size exactly.
                ASSERT_EQ(U32(r.bytes.data() + 8), sizeof kBegin);
                EXPECT_EQ(std::memcmp(r.bytes.data() + 12, kBegin, sizeof kBegin), 0);
            }
            if (k == "end") {
                ASSERT_EQ(U32(r.bytes.data() + 8), sizeof kEnd);
                EXPECT_EQ(std::memcmp(r.bytes.data() + 12, kEnd, sizeof kEnd), 0);
            }
            if (k == "plus-header") {
                // Skips the 12 bytes of the comment record and the four of the identifier, so p is
                // at the embedded EMF+ record: flags at 2, its size at 4, the two dpi values at 20
                // and 24.
                const BYTE* p = r.bytes.data() + 16;
                EXPECT_EQ(p[2] | p[3] << 8, 1);  // dual flag
                EXPECT_EQ(U32(p + 4), 28u);
                EXPECT_EQ(U32(p + 12), 0xDBC01002u);
                EXPECT_EQ(U32(p + 20), 96u);
                EXPECT_EQ(U32(p + 24), 96u);
            }
        }
    }
}

// Draws the scene twice, once recorded and composited block by block, once directly on a white
// bitmap, and allows each channel to differ by at most 1. That slack covers rounding: the recorded
// path blends onto transparency first and onto white later.
TEST_F(PlatEmfWriter, CompositedBlocksEqualDirectDrawingOnWhite) {
    const std::vector<BYTE> b =
        Record(EmfTypeEmfPlusDual, 200, 100, [](GpGraphics* g) { DrawThree(g, true); });
    std::vector<plat::EmfRecord> recs;
    ASSERT_TRUE(plat::EmfWalk(b, &recs));
    const std::vector<std::uint32_t> composite = CompositeOnWhite(recs, 200, 100);

    GpBitmap* white = NewBitmap(200, 100);
    GpGraphics* g = NewGraphics(white);
    GdipGraphicsClear(g, 0xFFFFFFFF);
    DrawThree(g, false);
    int worst = 0, drawn = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t want = RawPixel(white, x, y), got = composite[size_t(y) * 200 + x];
            // Counts pixels that are not white in the direct drawing. Without it two blank
            // pictures would agree perfectly and the comparison would prove nothing.
            if ((want & 0xFFFFFF) != 0xFFFFFF) ++drawn;
            for (int c = 0; c < 3; ++c)
                worst = std::max(
                    worst, std::abs(int(want >> (8 * c) & 0xFF) - int(got >> (8 * c) & 0xFF)));
        }
    EXPECT_LE(worst, 1);
    EXPECT_GT(drawn, 1600 + 1000);  // the square, most of the disc and the line are there
    // Probes: red square, disc over white (half blue), the square under the disc, the line.
    EXPECT_EQ(composite[size_t(30) * 200 + 15], 0xFF0000u);
    // The point (75, 50) lies 15 pixels right of the disc's centre at (60, 50) and past the
    // square's edge at 50, so it shows the blue over plain white.
    const std::uint32_t disc = composite[size_t(50) * 200 + 75];
    EXPECT_NEAR(int(disc & 0xFF), 255, 1);
    EXPECT_NEAR(int(disc >> 16 & 0xFF), 127, 1);
    EXPECT_EQ(composite[size_t(0) * 200 + 199], 0xFFFFFFu);
}

// Checks that output grows only with what is drawn: an empty group adds its two comments alone,
// without even the EMF+ GetDC record, and a thin line adds only the blocks it passes through.
TEST_F(PlatEmfWriter, EmptyGroupsAndUntouchedBlocksCostNothing) {
    // A group that draws nothing has no raster record between its comments.
    const std::vector<BYTE> b = Record(EmfTypeEmfPlusDual, 200, 100, [](GpGraphics* g) {
        CommentThrough(g, kBegin, sizeof kBegin);
        CommentThrough(g, kEnd, sizeof kEnd);
    });
    std::vector<plat::EmfRecord> recs;
    ASSERT_TRUE(plat::EmfWalk(b, &recs));
    EXPECT_EQ(Kinds(recs), (std::vector<std::string>{"header", "plus-header", "begin", "end",
                                                     "plus-eof", "eof"}));

    // A diagonal line across 600 x 400 writes exactly the 64-pixel blocks it crosses, each record
    // inside its block, and the bounds are the union of the destinations.
    auto line = [](HDC dc) {
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, 599, 399);
    };
    const std::vector<BYTE> d = Record(EmfTypeEmfOnly, 600, 400, [&](GpGraphics* g) {
        HDC dc = nullptr;
        ASSERT_EQ(GdipGetDC(g, &dc), Ok);
        line(dc);
        GdipReleaseDC(g, dc);
    });
    ASSERT_TRUE(plat::EmfWalk(d, &recs));
    // The expected block set comes from drawing the same line on an ordinary canvas, which ties
    // the test to the pixels really set instead of to a line formula.
    plattest::MemoryCanvas canvas(600, 400);
    line(canvas.dc);
    std::set<std::pair<int, int>> crossed;
    for (auto [x, y] : plattest::PixelsNot(canvas.View(), RGB(255, 255, 255)))
        crossed.insert({x / 64, y / 64});
    std::set<std::pair<int, int>> written;
    // Starts inside out, so the first record's edges replace all four values. Right and bottom are
    // kept inclusive here, to match the header's bounds.
    RECT un{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& r : recs) {
        if (r.type != EMR_ALPHABLEND) continue;
        const Blend bl = BlendOf(r);
        // The last covered pixel is right - 1; a block ending at 64 covers up to 63 and still
        // belongs to column 0.
        EXPECT_EQ(bl.dest.left / 64, (bl.dest.right - 1) / 64);
        EXPECT_EQ(bl.dest.top / 64, (bl.dest.bottom - 1) / 64);
        EXPECT_EQ(bl.bounds.right, bl.dest.right - 1);
        // second is false when the pair was already in the set, so a block written twice fails
        // here.
        EXPECT_TRUE(written.insert({bl.dest.left / 64, bl.dest.top / 64}).second);
        un = {std::min(un.left, bl.dest.left), std::min(un.top, bl.dest.top),
              std::max(un.right, bl.dest.right - 1), std::max(un.bottom, bl.dest.bottom - 1)};
    }
    EXPECT_EQ(written, crossed);
    // 600 x 400 needs 10 columns and 7 rows of 64-pixel blocks; writing all 70 would mean that
    // untouched ones were not skipped.
    EXPECT_LT(written.size(), size_t(10 * 7));
    EXPECT_EQ(I32(d.data() + 8), un.left);
    EXPECT_EQ(I32(d.data() + 12), un.top);
    EXPECT_EQ(I32(d.data() + 16), un.right);
    EXPECT_EQ(I32(d.data() + 20), un.bottom);
    EXPECT_EQ(un.left, 0);
    EXPECT_EQ(un.top, 0);
}

TEST_F(PlatEmfWriter, CommentSizesPaddingInvertAndOtherDcs) {
    const RECT frame{0, 0, 2540, 2540};
    HDC dc = CreateEnhMetaFileW(ref_, nullptr, &frame, nullptr);
    ASSERT_NE(dc, nullptr);
    // R2_NOT cannot be recorded: it draws nothing and counts.
    plat::ResetGdiDiagnostics();
    SetROP2(dc, R2_NOT);
    // The call still returns TRUE although nothing is recorded, so the diagnostics counter is the
    // place where the loss shows.
    EXPECT_EQ(Rectangle(dc, 2, 2, 20, 20), TRUE);
    EXPECT_EQ(plat::GetGdiCounters().unsupported, 1);
    SetROP2(dc, R2_COPYPEN);
    const BYTE payload[28] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (UINT n : {1u, 5u, 28u}) EXPECT_NE(GdiComment(dc, n, payload), 0);
    // One byte over 1 MiB, which is refused: the call returns 0 and the comment list below still
    // holds three entries.
    std::vector<BYTE> big((1u << 20) + 1);
    EXPECT_EQ(GdiComment(dc, UINT(big.size()), big.data()), 0);
    EXPECT_EQ(plat::MetafileComments(dc).size(), 3u);
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    ASSERT_NE(m, nullptr);
    const std::vector<BYTE> b = BytesOf(m);
    std::vector<plat::EmfRecord> recs;
    ASSERT_TRUE(plat::EmfWalk(b, &recs));
    ASSERT_EQ(Kinds(recs), (std::vector<std::string>{"header", "comment", "comment", "comment",
                                                     "eof"}));  // the inverted box left nothing
    // The record size is 12 plus the payload, rounded up to a multiple of 4: 1 gives 13 and so 16,
    // 5 gives 17 and so 20, and 28 gives 40 with no padding.
    const struct {
        UINT cb;
        size_t size;
    } want[] = {{1, 16}, {5, 20}, {28, 40}};
    for (int i = 0; i < 3; ++i) {
        const plat::EmfRecord& r = recs[size_t(i) + 1];
        EXPECT_EQ(U32(r.bytes.data() + 8), want[i].cb);
        EXPECT_EQ(r.bytes.size(), want[i].size);
        EXPECT_EQ(std::memcmp(r.bytes.data() + 12, payload, want[i].cb), 0);
        // Padding must be zero; leftover memory there would leak into the file and make equal
        // recordings differ.
        for (size_t k = 12 + want[i].cb; k < r.bytes.size(); ++k) EXPECT_EQ(r.bytes[k], 0);
    }
    // The comments can be read from the finished handle as well as from the recording DC.
    EXPECT_EQ(plat::MetafileComments(m).size(), 3u);
    DeleteEnhMetaFile(m);

    // Elsewhere a comment succeeds and writes nothing.
    plattest::FakeWindowHost host(20, 20);
    HDC win = GetDC(host.Window());
    EXPECT_NE(GdiComment(win, 28, payload), 0);
    EXPECT_TRUE(plat::MetafileComments(win).empty());
    EXPECT_TRUE(plattest::PixelsNot(plattest::ViewOf(host.Image()), RGB(255, 255, 255)).empty());
    ReleaseDC(host.Window(), win);
}

// Two recordings of one drawing must give identical bytes, and a recording to a named file must
// give those bytes both in the handle and on disk. The file part also walks through the states in
// which calls are refused.
TEST_F(PlatEmfWriter, EqualDrawingEqualBytesAndTheFileHoldsThemToo) {
    auto draw = [](GpGraphics* g) { DrawThree(g, true); };
    const std::vector<BYTE> a = Record(EmfTypeEmfPlusDual, 200, 100, draw);
    const std::vector<BYTE> b = Record(EmfTypeEmfPlusDual, 200, 100, draw);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);

    const std::string path = plattest::TestOutputDir() + "/three_groups.emf";
    // Widens the path one byte per unit, which is correct for ASCII paths only.
    std::u16string wide(path.begin(), path.end());
    GpMetafile* meta = nullptr;
    GpRectF frame = Frame(200, 100);
    ASSERT_EQ(GdipRecordMetafileFileName(wide.c_str(), ref_, EmfTypeEmfPlusDual, &frame,
                                         MetafileFrameUnitGdi, u"Dorvane", &meta),
              Ok);
    {
        std::ifstream created(path, std::ios::binary);
        EXPECT_TRUE(created.good());  // created at once
    }
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(meta, &g), Ok);
    GpGraphics* second = nullptr;
    // A metafile has one graphics at a time; a second request is refused while the first is alive.
    EXPECT_EQ(GdipGetImageGraphicsContext(meta, &second), WrongState);
    // The image owns its DC: closing or deleting it from outside is refused, the recording goes on.
    HDC taken = nullptr;
    ASSERT_EQ(GdipGetDC(g, &taken), Ok);
    EXPECT_EQ(CloseEnhMetaFile(taken), nullptr);
    EXPECT_EQ(DeleteDC(taken), FALSE);
    ASSERT_EQ(GdipReleaseDC(g, taken), Ok);
    // Drawn after the refused close and delete, so the byte comparison below also proves that
    // those attempts did not disturb the recording.
    draw(g);
    HENHMETAFILE h = nullptr;
    EXPECT_EQ(GdipGetHemfFromMetafile(meta, &h), WrongState);  // the graphics is still alive
    GdipDeleteGraphics(g);
    ASSERT_EQ(GdipGetHemfFromMetafile(meta, &h), Ok);
    EXPECT_EQ(GdipGetHemfFromMetafile(meta, &h), WrongState);  // handed over once
    EXPECT_EQ(BytesOf(h), a);
    DeleteEnhMetaFile(h);
    GdipDisposeImage(meta);
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    EXPECT_EQ(file, a);
}

// Covers a file that cannot be created and a write that fails later. The first is reported at
// once, the second only when the handle is requested.
TEST_F(PlatEmfWriter, FileFailuresAreReportedNeverTruncated) {
    GpRectF frame = Frame(50, 50);
    GpMetafile* meta = nullptr;
    EXPECT_EQ(GdipRecordMetafileFileName(u"/nonexistent-folder-dv/x.emf", ref_, EmfTypeEmfPlusDual,
                                         &frame, MetafileFrameUnitGdi, nullptr, &meta),
              Win32Error);
    EXPECT_EQ(meta, nullptr);
    const RECT r{0, 0, 1000, 1000};
    EXPECT_EQ(CreateEnhMetaFileW(ref_, u"/nonexistent-folder-dv/x.emf", &r, nullptr), nullptr);

    const std::string path = plattest::TestOutputDir() + "/write_fails.emf";
    std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(GdipRecordMetafileFileName(wide.c_str(), ref_, EmfTypeEmfPlusDual, &frame,
                                         MetafileFrameUnitGdi, nullptr, &meta),
              Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(meta, &g), Ok);
    DrawThree(g, true);
    {
        // The fault covers just the deletion of the graphics, the step that ends the recording and
        // writes the file. The guard's scope closes before the next calls, so those run without
        // the fault.
        FileFaultGuard fault(plat::FileOp::Write, 1, ENOSPC);
        GdipDeleteGraphics(g);
    }
    // Starts with a non-null value, so the null check below proves that the failing call cleared
    // the output.
    HENHMETAFILE h = reinterpret_cast<HENHMETAFILE>(1);
    EXPECT_EQ(GdipGetHemfFromMetafile(meta, &h), Win32Error);
    EXPECT_EQ(h, nullptr);
    GdipDisposeImage(meta);
    std::ifstream gone(path, std::ios::binary);
    EXPECT_FALSE(gone.good());  // no truncated picture left behind
}

// Runs argument combinations that must be refused with a specific status and must leave the output
// null, then disposes an image whose graphics is still in use.
TEST_F(PlatEmfWriter, BadArgumentsAreRefused) {
    GpMetafile* meta = nullptr;
    GpRectF ok = Frame(10, 10);
    GpRectF empty{0, 0, 0, 100};
    // NaN needs its own case because every ordered comparison with it is false, so a plain "width
    // <= 0" test would let it through.
    GpRectF nan{0, 0, NAN, 100};
    struct Case {
        HDC ref;
        EmfType type;
        const GpRectF* frame;
        MetafileFrameUnit unit;
        GpStatus want;
    } cases[] = {
        {nullptr, EmfTypeEmfPlusDual, &ok, MetafileFrameUnitGdi, InvalidParameter},
        {ref_, EmfTypeEmfPlusDual, &empty, MetafileFrameUnitGdi, InvalidParameter},
        {ref_, EmfTypeEmfPlusDual, &nan, MetafileFrameUnitGdi, InvalidParameter},
        {ref_, EmfTypeEmfPlusDual, nullptr, MetafileFrameUnitGdi, InvalidParameter},
        {ref_, EmfTypeEmfPlusOnly, &ok, MetafileFrameUnitGdi, NotImplemented},
        {ref_, EmfTypeEmfPlusDual, &ok, MetafileFrameUnitPixel, NotImplemented},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GdipRecordMetafile(c.ref, c.type, c.frame, c.unit, nullptr, &meta), c.want);
        EXPECT_EQ(meta, nullptr);
    }
    const RECT inverted{100, 100, 0, 0};
    EXPECT_EQ(CreateEnhMetaFileW(ref_, nullptr, &inverted, nullptr), nullptr);
    EXPECT_EQ(CreateEnhMetaFileW(ref_, nullptr, nullptr, nullptr), nullptr);
    // A metafile disposed while recording, its graphics still alive, leaves nothing behind.
    ASSERT_EQ(GdipRecordMetafile(ref_, EmfTypeEmfOnly, &ok, MetafileFrameUnitGdi, nullptr, &meta),
              Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(meta, &g), Ok);
    GdipDisposeImage(meta);
    GpSolidFill* fill = NewSolid(0xFF00FF00);
    // Drawing through the surviving graphics still succeeds although the image is gone. The
    // fixture's handle and DC counts then show that deleting the graphics releases the rest.
    EXPECT_EQ(GdipFillRectangle(g, fill, 0, 0, 5, 5), Ok);
    GdipDeleteGraphics(g);
}

// 6000 x 4000 is 24,000,000 pixels against 16,777,216 for 2^24. The pixels are kept at reduced
// size, but frame, bounds and destinations must still be in full device units.
TEST_F(PlatEmfWriter, LargeFramesAreRecordedScaledInDeviceUnits) {
    // 6000 x 4000 reference pixels exceed 2^24: the pending surface is reduced.
    const std::vector<BYTE> b = Record(EmfTypeEmfPlusDual, 6000, 4000, [](GpGraphics* g) {
        GpSolidFill* fill = nullptr;
        GdipCreateSolidFill(0xFF008000, &fill);
        CommentThrough(g, kBegin, sizeof kBegin);
        GdipFillRectangle(g, fill, 5000, 3000, 990, 990);
        CommentThrough(g, kEnd, sizeof kEnd);
        HDC dc = nullptr;
        GdipGetDC(g, &dc);
        Rectangle(dc, 100, 100, 300, 200);
        GdipReleaseDC(g, dc);
        GdipDeleteBrush(fill);
    });
    std::vector<plat::EmfRecord> recs;
    ASSERT_TRUE(plat::EmfWalk(b, &recs));
    ENHMETAHEADER h{};
    // Copied into a struct because the byte buffer is not a header object and need not be aligned
    // like one.
    std::memcpy(&h, b.data(), sizeof h);
    EXPECT_EQ(h.rclFrame.right, FrameFor(6000, 1920, 508));
    std::int64_t srcPixels = 0, destPixels = 0;
    RECT un{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& r : recs) {
        if (r.type != EMR_ALPHABLEND) continue;
        const Blend bl = BlendOf(r);
        // Sums stored and covered pixels separately; fewer stored than covered shows that the
        // records stretch their pixels on playback.
        srcPixels += std::int64_t(bl.srcW) * bl.srcH;
        destPixels += std::int64_t(bl.dest.right - bl.dest.left) * (bl.dest.bottom - bl.dest.top);
        EXPECT_LE(bl.srcW, 64);
        EXPECT_LE(bl.dest.right, 6000);
        EXPECT_LE(bl.dest.bottom, 4000);
        // Unlike in the line test, right and bottom stay exclusive here, hence the - 1 when the
        // header's bottom bound is compared.
        un = {std::min(un.left, bl.dest.left), std::min(un.top, bl.dest.top),
              std::max(un.right, bl.dest.right), std::max(un.bottom, bl.dest.bottom)};
    }
    EXPECT_LT(srcPixels, destPixels);  // scaled blocks
    // The destinations cover what was drawn, in device units.
    EXPECT_NEAR(un.left, 100, 3);
    EXPECT_NEAR(un.top, 100, 3);
    EXPECT_NEAR(un.right, 5990, 3);
    EXPECT_NEAR(un.bottom, 3990, 3);
    EXPECT_EQ(h.rclBounds.left, un.left);
    EXPECT_EQ(h.rclBounds.bottom, un.bottom - 1);
}

// ---- reader ---------------------------------------------------------------------------------

// The smallest valid EMF: an 88-byte header and an end record.
std::vector<BYTE> MinimalEmf() {
    // Word by word this gives the offsets the damaged variants rely on: signature at 40, total
    // bytes at 48, description length and offset at 60 and 64, and the end record at 88 with its
    // size at 92. The total is 88 + 20 = 108.
    std::vector<BYTE> b;
    Put32(b, EMR_HEADER);
    Put32(b, 88);
    for (int i = 0; i < 4; ++i) Put32(b, 0);    // bounds
    for (int i = 0; i < 4; ++i) Put32(b, 100);  // frame
    Put32(b, ENHMETA_SIGNATURE);
    Put32(b, 0x10000);
    Put32(b, 108);  // bytes
    Put32(b, 2);    // records
    Put32(b, 1);    // handles, reserved
    Put32(b, 0);    // description
    Put32(b, 0);
    Put32(b, 0);  // palette
    for (INT v : {640, 480, 320, 240}) Put32(b, std::uint32_t(v));
    Put32(b, EMR_EOF);
    Put32(b, 20);
    Put32(b, 0);
    Put32(b, 16);
    Put32(b, 20);
    return b;
}

// Covers the short header form, buffers that are too small, and a round trip: a file made by the
// writer must be accepted and come back unchanged.
TEST(PlatEmfReader, AcceptsWrittenAndMinimalFiles) {
    std::vector<BYTE> min = MinimalEmf();
    min.push_back(0xAB);  // trailing bytes beyond nBytes are ignored
    HENHMETAFILE m = SetEnhMetaFileBits(UINT(min.size()), min.data());
    ASSERT_NE(m, nullptr);
    // Only the 108 bytes named by the header are kept; the extra one is gone.
    EXPECT_EQ(GetEnhMetaFileBits(m, 0, nullptr), 108u);
    // Filled with a marker so that a partial copy into a buffer that is too small would be
    // visible.
    std::vector<BYTE> out(108, 0xEE);
    EXPECT_EQ(GetEnhMetaFileBits(m, 107, out.data()), 0u);  // too small: nothing copied
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(GetEnhMetaFileBits(m, 108, out.data()), 108u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), min.begin()));
    EXPECT_EQ(GetEnhMetaFileHeader(m, 0, nullptr), 88u);
    ENHMETAHEADER h;
    // The fill pattern shows which bytes the call writes. This header has 88 bytes, so the fields
    // a longer header adds must keep 0x5A.
    std::memset(&h, 0x5A, sizeof h);
    EXPECT_EQ(GetEnhMetaFileHeader(m, sizeof h, &h), 88u);
    EXPECT_EQ(h.szlDevice.cx, 640);
    EXPECT_EQ(h.szlMillimeters.cy, 240);
    EXPECT_EQ(h.nBytes, 108u);
    EXPECT_EQ(h.rclFrame.right, 100);
    EXPECT_EQ(std::uint32_t(h.szlMicrometers.cx), 0x5A5A5A5Au);  // past the 88 bytes: untouched
    ENHMETAHEADER part{};
    // A smaller buffer gets a prefix: 8 bytes hold the type and nSize, so nBytes further on keeps
    // its zero.
    EXPECT_EQ(GetEnhMetaFileHeader(m, 8, &part), 8u);
    EXPECT_EQ(part.nSize, 88u);
    EXPECT_EQ(part.nBytes, 0u);
    EXPECT_TRUE(DeleteEnhMetaFile(m));
    EXPECT_EQ(GetEnhMetaFileBits(m, 0, nullptr), 0u);

    const RECT frame{0, 0, 3000, 2000};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, u"x");
    Rectangle(dc, 5, 5, 70, 40);
    GdiComment(dc, 3, reinterpret_cast<const BYTE*>("abc"));
    HENHMETAFILE written = CloseEnhMetaFile(dc);
    const std::vector<BYTE> bytes = BytesOf(written);
    HENHMETAFILE again = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(BytesOf(again), bytes);
    DeleteEnhMetaFile(again);
    DeleteEnhMetaFile(written);
}

TEST(PlatEmfReader, RejectsMalformedBlocks) {
    // A name for the failure message and a function that damages a valid file. A plain function
    // pointer is enough because the lambdas capture nothing.
    struct Case {
        const char* name;
        void (*mutate)(std::vector<BYTE>&);
    } cases[] = {
        {"type", [](std::vector<BYTE>& b) { Set32(b, 0, 2); }},
        {"signature", [](std::vector<BYTE>& b) { Set32(b, 40, 0x464D4521); }},
        {"bytes past the span", [](std::vector<BYTE>& b) { Set32(b, 48, 112); }},
        {"bytes below the header", [](std::vector<BYTE>& b) { Set32(b, 48, 84); }},
        {"header below 88", [](std::vector<BYTE>& b) { Set32(b, 4, 84); }},
        {"record of size 4", [](std::vector<BYTE>& b) { Set32(b, 92, 4); }},
        {"record of size 6", [](std::vector<BYTE>& b) { Set32(b, 92, 6); }},
        {"record past the end", [](std::vector<BYTE>& b) { Set32(b, 92, 24); }},
        {"records not tiling",
         [](std::vector<BYTE>& b) {
             Set32(b, 92, 16);  // the end record now stops 4 bytes short
         }},
        {"no final end record", [](std::vector<BYTE>& b) { Set32(b, 88, EMR_GDICOMMENT); }},
        {"description outside the header",
         [](std::vector<BYTE>& b) {
             // Two characters at 86 need bytes 86 to 89, two more than the 88-byte header has.
             Set32(b, 60, 2);
             Set32(b, 64, 86);
         }},
        {"description before the fixed part",
         [](std::vector<BYTE>& b) {
             // Offset 40 is inside the header but falls on the signature, so staying within nSize
             // is not enough for a description.
             Set32(b, 60, 1);
             Set32(b, 64, 40);
         }},
        {"no end record at all", [](std::vector<BYTE>& b) { b.resize(88), Set32(b, 48, 88); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid file, so a rejection can only come from its own
        // change.
        std::vector<BYTE> b = MinimalEmf();
        c.mutate(b);
        EXPECT_EQ(SetEnhMetaFileBits(UINT(b.size()), b.data()), nullptr) << c.name;
        // The handle API and the walker must agree on what is malformed. The walker accepts a null
        // list when only the verdict is wanted.
        EXPECT_FALSE(plat::EmfWalk(b, nullptr)) << c.name;
    }
    EXPECT_EQ(SetEnhMetaFileBits(10, nullptr), nullptr);
}

// Feeds each proper prefix and 2000 random variants of a real file to the reader. The point is
// that damaged input gives either null or a handle that can be fully read, with no handle left
// over.
TEST(PlatEmfReader, TruncationsAndMutationsEndInAHandleOrNull) {
    const RECT frame{0, 0, 2000, 1000};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, u"Dorvane");
    for (int i = 0; i < 4; ++i) {
        GdiComment(dc, sizeof kBegin, kBegin);
        Ellipse(dc, 6 * i, 5, 6 * i + 20, 30);
        GdiComment(dc, sizeof kEnd, kEnd);
    }
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    const std::vector<BYTE> good = BytesOf(m);
    DeleteEnhMetaFile(m);
    // Taken after the source metafile is deleted, so at the end the count must be the same again.
    const long live = plat::EnhMetaFileLiveCount();
    auto tryBytes = [&](const std::vector<BYTE>& b) {
        // An exact-size heap copy, so any over-read is a sanitizer report.
        std::unique_ptr<BYTE[]> copy(new BYTE[b.size() ? b.size() : 1]);
        std::copy(b.begin(), b.end(), copy.get());
        HENHMETAFILE h = SetEnhMetaFileBits(UINT(b.size()), copy.get());
        // Acceptance is a promise to the other readers, so an accepted block goes through the
        // walk, the header copy and the comment list before it is deleted.
        if (h) {
            std::vector<plat::EmfRecord> recs;
            EXPECT_TRUE(plat::EmfWalk(BytesOf(h), &recs));
            ENHMETAHEADER hd;
            GetEnhMetaFileHeader(h, sizeof hd, &hd);
            plat::MetafileComments(h);
            DeleteEnhMetaFile(h);
        }
        return h != nullptr;
    };
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(tryBytes(std::vector<BYTE>(good.begin(), good.begin() + n))) << n;
    EXPECT_TRUE(tryBytes(good));
    // The fixed seed makes the sequence the same on each run, so a failure can be reproduced.
    std::mt19937 rng(20261212);
    int accepted = 0;
    for (int i = 0; i < 2000; ++i) {
        std::vector<BYTE> b = good;
        // One to four edits. They may hit the same byte or write back its old value, so some
        // variants can equal the original.
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Header and record-size words are hit often, so the checks are really exercised.
            size_t at = rng() % 2 ? rng() % 108 : rng() % b.size();
            b[at] = BYTE(rng());
        }
        accepted += tryBytes(b);
    }
    EXPECT_GT(accepted, 0);  // pixels and frame values are free to change
    EXPECT_EQ(plat::EnhMetaFileLiveCount(), live);
}

// ---- an independent reader ---------------------------------------------------------------------

TEST(PlatEmfExternal, AnotherReaderConvertsTheThreeGroupFile) {
    // The shell's exit status tells whether the converter is on the path; without it the test is
    // skipped and does not fail.
    if (std::system("command -v emf2svg-conv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "emf2svg-conv is not installed (buildtools/setup.sh installs it)";
    ULONG_PTR token = 0;
    // This test has no fixture, so it starts and shuts down GDI+ itself, and also creates and
    // deletes its own reference DC.
    GdiplusStartupInput in{1, nullptr, FALSE, FALSE};
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
    HDC ref = CreateCompatibleDC(nullptr);
    const std::string emf = plattest::TestOutputDir() + "/external_three.emf";
    const std::string svg = plattest::TestOutputDir() + "/external_three.svg";
    std::u16string wide(emf.begin(), emf.end());
    GpRectF frame{0, 0, REAL(FrameFor(200, 1920, 508)), REAL(FrameFor(100, 1080, 286))};
    GpMetafile* meta = nullptr;
    ASSERT_EQ(GdipRecordMetafileFileName(wide.c_str(), ref, EmfTypeEmfPlusDual, &frame,
                                         MetafileFrameUnitGdi, u"Dorvane", &meta),
              Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(meta, &g), Ok);
    DrawThree(g, true);
    GdipDeleteGraphics(g);
    HENHMETAFILE h = nullptr;
    ASSERT_EQ(GdipGetHemfFromMetafile(meta, &h), Ok);
    std::vector<plat::EmfRecord> recs;
    // The records are read from this copy, so the handle can be deleted before the converter runs.
    const std::vector<BYTE> bytes = BytesOf(h);
    ASSERT_TRUE(plat::EmfWalk(bytes, &recs));
    int blends = 0;
    // The comparison counts as 0 or 1, so this totals the raster records.
    for (const auto& r : recs) blends += r.type == EMR_ALPHABLEND;
    DeleteEnhMetaFile(h);
    GdipDisposeImage(meta);
    DeleteDC(ref);
    GdiplusShutdown(token);

    // Removes the result of an earlier run, which could otherwise be counted as this one's output.
    std::remove(svg.c_str());
    const std::string cmd = "emf2svg-conv -i '" + emf + "' -o '" + svg + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in2(svg);
    const std::string text((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    int images = 0;
    for (size_t at = text.find("<image"); at != std::string::npos; at = text.find("<image", at + 1))
        ++images;
    // Each of the three groups draws something, so there must be at least three raster records.
    // This also keeps the equality below from passing with zero on both sides.
    EXPECT_GT(blends, 2);
    EXPECT_EQ(images, blends);
}

// ---- device capabilities ----------------------------------------------------------------------

TEST(PlatDeviceCaps, FiveCapabilitiesOnEveryKindOfDc) {
    // The window gets 120 dpi while the other screen DCs stay at 96, so a mixed-up dpi source
    // shows in the table.
    plattest::FakeWindowHost host(40, 30, 120);
    HDC win = GetDC(host.Window());
    HDC desk = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(nullptr);
    const std::string pdf = plattest::TestOutputDir() + "/caps_a4.pdf";
    HDC printer = plat::CreatePdfPrinterDC(pdf.c_str(), 300, SIZE{2480, 3508});
    ASSERT_NE(printer, nullptr);
    const RECT frame{0, 0, 21000, 29700};
    // The printer is the reference here, so the metafile is expected to report the printer's
    // figures and not the screen's.
    HDC meta = CreateEnhMetaFileW(printer, nullptr, &frame, nullptr);
    ASSERT_NE(meta, nullptr);
    // The millimetre columns are pixels * 25.4 / dpi, rounded: 1080 at 120 dpi is 228.6 and so
    // 229, 1080 at 96 dpi is 285.75 and so 286, and 2480 at 300 dpi is 209.97 and so 210.
    struct Case {
        const char* name;
        HDC dc;
        INT horzRes, vertRes, horzSize, vertSize, dpi;
    } cases[] = {
        // The window's dpi applies to its size in millimetres: 1920 px at 120 dpi is 406 mm.
        {"window", win, 1920, 1080, 406, 229, 120},
        {"desktop", desk, 1920, 1080, 508, 286, 96},
        {"memory", mem, 1920, 1080, 508, 286, 96},
        {"printer", printer, 2480, 3508, 210, 297, 300},
        {"metafile", meta, 2480, 3508, 210, 297, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetDeviceCaps(c.dc, HORZRES), c.horzRes);
        EXPECT_EQ(GetDeviceCaps(c.dc, VERTRES), c.vertRes);
        EXPECT_EQ(GetDeviceCaps(c.dc, HORZSIZE), c.horzSize);
        EXPECT_EQ(GetDeviceCaps(c.dc, VERTSIZE), c.vertSize);
        EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSX), c.dpi);
        EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSY), c.dpi);
    }
    // The shell's screen size reaches the screen DCs.
    plat::SetScreenSize(2560, 1440);
    // Both DCs existed before the size changed, so the value is looked up at the time of the call.
    // The new height gives 1440 * 25.4 / 96 = 381 mm.
    EXPECT_EQ(GetDeviceCaps(desk, HORZRES), 2560);
    EXPECT_EQ(GetDeviceCaps(mem, VERTSIZE), 381);
    // The screen size is shared by the whole process; left at 2560 x 1440 it would break the tests
    // that expect 1920 x 1080.
    plat::SetScreenSize(1920, 1080);
    // A recording DC is ended by closing it, which yields a metafile handle that has to be deleted
    // in turn.
    EXPECT_TRUE(DeleteEnhMetaFile(CloseEnhMetaFile(meta)));
    DeleteDC(printer);
    DeleteDC(mem);
    ReleaseDC(nullptr, desk);
    ReleaseDC(host.Window(), win);
}

}  // namespace
