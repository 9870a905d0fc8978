// Metafile group markers: the comment bytes, the mode protocol around them, and a sketch exported
// through a recording metafile carrying one group per selected object, while screen paints and
// printed pages carry none.
#include "draw/emfgroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "docfile/docsvc.h"
#include "draw/offscreen_view.h"
#include "draw/plainport.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "examples/first_sketch_scene.h"
#include "geometry/pointobj.h"
#include "kernel/loadstore.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/call_log.h"
#include "plat/emf.h"
#include "plat/gdi.h"
#include "tests/draw/draw_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

// The cast back to signed matters for coordinates: the bytes FB FF FF FF load as 0xFFFFFFFB and
// come out as -5.
int32_t I32(const BYTE* p) {
    return int32_t(LoadLe(p, 4));
}

int Comments(const plat::CallLog& log) {
    int n = 0;
    for (const plat::CallRecord& r : log.Records()) n += r.name == "GdiComment";
    return n;
}

// Pins the global preferences, metrics, style scale and screen resolution to fixed values for each
// test, so that the exported sketch does not depend on what an earlier test left in them.
class EmfGroups : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // Both globals are saved before they are overwritten, because TearDown writes these copies
        // back.
        savedPrefs_ = KernelPrefs;
        savedDpi_ = ScreenDpi;
        ScreenDpi = 96;
        PrefSetDefaults(&KernelPrefs, 1);
        MetricsSetDefaults();
        StyleTablesSetScale(1.0);
        ASSERT_EQ(FirstSketchBuild(&scene), 0);
        ref_ = CreateCompatibleDC(nullptr);
    }
    void TearDown() override {
        DeleteDC(ref_);
        // The selection holds objects of the scene, so it is cleared while they still exist;
        // freeing the scene comes after.
        SelClearSelection();
        ViewScaleReset(scene.sketch);
        FirstSketchFree(&scene);
        KernelPrefs = savedPrefs_;
        ScreenDpi = savedDpi_;
        DrawFixture::TearDown();
    }
    // Runs one pass of `mode` on a port over a dual recording of the sketch's 240 x 160 pixels and
    // returns the metafile's bytes.
    std::vector<BYTE> Export(int mode) {
        // The frame is in hundredths of a millimetre, the unit that MetafileFrameUnitGdi selects:
        // 240 pixels give 240 * 50800 / 1920 = 6350 and 160 pixels give 4237.04, rounded to 4237.
        const GpRectF frame{0, 0, REAL(std::lround(kFirstSketchWidth * 50800.0 / 1920)),
                            REAL(std::lround(kFirstSketchHeight * 28600.0 / 1080))};
        GpMetafile* meta = nullptr;
        EXPECT_EQ(GdipRecordMetafile(ref_, EmfTypeEmfPlusDual, &frame, MetafileFrameUnitGdi,
                                     u"Dorvane", &meta),
                  Ok);
        GpGraphics* g = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(meta, &g), Ok);
        DrawPort port{};
        DrawPortSetSketchColors(scene.sketch, &port);
        DrawPortAttachGraphics(&port, g);
        port.clipRect = port.visibleRect = {0, 0, kFirstSketchWidth, kFirstSketchHeight};
        // Far larger than the sketch, so that the update rectangle by itself leaves no object out,
        // yet still within the range of 16-bit coordinates.
        const Rect16 all{-30000, -30000, 30000, 30000};
        SketchUpdatePass(&port, &all, mode, nullptr);
        DrawPortFreeGraphics(&port);  // deletes the graphics: the recording ends
        HENHMETAFILE h = nullptr;
        // The handle taken here belongs to the caller, hence the separate DeleteEnhMetaFile after
        // the metafile object itself has been disposed of.
        EXPECT_EQ(GdipGetHemfFromMetafile(meta, &h), Ok);
        GdipDisposeImage(meta);
        // With no buffer the call returns the size needed; the second call then fills a vector of
        // exactly that size.
        std::vector<BYTE> bytes(GetEnhMetaFileBits(h, 0, nullptr));
        GetEnhMetaFileBits(h, UINT(bytes.size()), bytes.data());
        DeleteEnhMetaFile(h);
        return bytes;
    }
    FirstSketchScene scene{};
    HDC ref_ = nullptr;

  private:
    KernelPrefsRecord savedPrefs_{};
    int savedDpi_ = 0;
};

// Checks the two group comments byte for byte and that each call leaves the port in the mode it
// found, once with mode 1 and once with mode 2.
TEST_F(EmfGroups, CommentBytesAndTheModeKept) {
    const RECT frame{0, 0, 5000, 5000};
    HDC meta = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    DrawPort port;
    DrawPortInitFromDC(&port, meta);
    ASSERT_EQ(port.mode, 1);
    // Negative, small, two-byte and extreme values, chosen so that a wrong widening to 32 bits
    // shows up in the bytes.
    const Rect16 box{-5, 7, 300, -32768};
    EmfGroupBegin(&port, &box);
    EXPECT_EQ(port.mode, 1);
    DrawPortSetMode(2, &port);
    EmfGroupEnd(&port);
    EXPECT_EQ(port.mode, 2);
    // The GDIC identifier, type 2, the four box edges widened with their sign to 32 bits, and a
    // zero description count, 28 bytes in all. So 300 is stored as 2C 01 00 00 and -32768 as 00 80
    // FF FF.
    const std::vector<BYTE> begin = {'G',  'D',  'I',  'C',  2, 0, 0,    0, 0xFB, 0xFF,
                                     0xFF, 0xFF, 7,    0,    0, 0, 0x2C, 1, 0,    0,
                                     0,    0x80, 0xFF, 0xFF, 0, 0, 0,    0};
    const std::vector<BYTE> end = {'G', 'D', 'I', 'C', 3, 0, 0, 0};
    EXPECT_EQ(plat::MetafileComments(meta), (std::vector<std::vector<BYTE>>{begin, end}));
    DrawPortFree(&port);
    EXPECT_TRUE(DeleteEnhMetaFile(CloseEnhMetaFile(meta)));

    // A port without graphics has no context to take: nothing is written, the mode stays 0.
    DrawPort bare{};
    plat::CallLog log;
    EmfGroupBegin(&bare, &box);
    EmfGroupEnd(&bare);
    EXPECT_EQ(Comments(log), 0);
    EXPECT_EQ(bare.mode, 0);
    DrawPortNoOp();
}

// An EMF comment record starts with its type, its size and the data length, four bytes each, so
// the data begins at offset 12: identifier there, group type at 16. The size test comes first
// because both are read. 0x43494447 is "GDIC" loaded as a little-endian number.
bool IsGdic(const plat::EmfRecord& r, uint32_t type) {
    return r.type == EMR_GDICOMMENT && r.bytes.size() >= 20 &&
           I32(r.bytes.data() + 12) == 0x43494447 && uint32_t(I32(r.bytes.data() + 16)) == type;
}

// Walks the records with one open/closed flag, so that nested groups, an end without a begin and
// drawing outside a group all fail.
TEST_F(EmfGroups, ThreeSelectedObjectsGiveThreeGroups) {
    for (GObj* o : {scene.a, scene.b, scene.segment}) SelAddObject(o);
    const std::vector<BYTE> bytes = Export(kPassSelected);
    std::vector<plat::EmfRecord> recs;
    ASSERT_TRUE(plat::EmfWalk(bytes, &recs));
    std::vector<std::vector<int32_t>> boxes;
    std::vector<int> blends;
    bool open = false;
    for (const plat::EmfRecord& r : recs) {
        if (IsGdic(r, 2)) {
            EXPECT_FALSE(open);
            open = true;
            // From here on offsets count from the comment data: identifier at 0, type at 4, then
            // left, top, right and bottom from 8 to 20.
            const BYTE* p = r.bytes.data() + 12;
            boxes.push_back({I32(p + 8), I32(p + 12), I32(p + 16), I32(p + 20)});
            // A counter for the group just opened; boxes and blends grow together, so
            // blends.back() counts the current group.
            blends.push_back(0);
        } else if (IsGdic(r, 3)) {
            EXPECT_TRUE(open);
            open = false;
        } else if (r.type == EMR_ALPHABLEND) {
            EXPECT_TRUE(open);  // every raster record belongs to a group
            // A failed EXPECT does not leave the loop, so a blend ahead of the first group must
            // not reach back() on an empty vector.
            if (!blends.empty()) ++blends.back();
        }
    }
    ASSERT_EQ(boxes.size(), 3u);
    for (int n : blends) EXPECT_GE(n, 1);
    // Sets are compared because the order in which the groups are written does not matter here,
    // only that each object's bounds turn up.
    std::set<std::vector<int32_t>> want;
    for (GObj* o : {scene.a, scene.b, scene.segment})
        want.insert({o->bounds.left, o->bounds.top, o->bounds.right, o->bounds.bottom});
    EXPECT_EQ(std::set<std::vector<int32_t>>(boxes.begin(), boxes.end()), want);

    // The recorded picture, composited over white, shows both points and the segment.
    std::vector<uint32_t> img(size_t(kFirstSketchWidth) * kFirstSketchHeight, 0xFFFFFF);
    for (const plat::EmfRecord& r : recs) {
        if (r.type != EMR_ALPHABLEND) continue;
        const BYTE* b = r.bytes.data();
        // Offsets into the EMR_ALPHABLEND record: destination corner at 24 and 28, source size at
        // 100 and 104, and at 92 the distance of the pixel bits from the record's start. The
        // source size serves for the destination too, as the picture is drawn unscaled.
        const int dx = I32(b + 24), dy = I32(b + 28), w = I32(b + 100), h = I32(b + 104);
        const BYTE* bits = b + I32(b + 92);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The bitmap is stored bottom row first: with h = 10, row y = 0 of the picture is
                // read from stored row 9.
                const BYTE* p = bits + (size_t(h - 1 - y) * w + x) * 4;
                uint32_t& d = img[size_t(dy + y) * kFirstSketchWidth + dx + x];
                uint32_t out = 0;
                // Source-over with premultiplied colour, where adding 127 rounds the division.
                // Black at alpha 128 over white gives 0 + (255 * 127 + 127) / 255 = 127. The cap
                // at 255 keeps a rounded sum from spilling into the next channel.
                for (int c = 0; c < 3; ++c)
                    out |= uint32_t(std::min(
                               255, p[c] + (int(d >> (8 * c) & 0xFF) * (255 - p[3]) + 127) / 255))
                           << (8 * c);
                d = out;
            }
    }
    for (GObj* point : {scene.a, scene.b}) {
        const GeomPoint p = PointObjPosition(point);
        const uint32_t px =
            img[size_t(std::lround(p.y)) * kFirstSketchWidth + size_t(std::lround(p.x))];
        EXPECT_NE(px, 0xFFFFFFu);
    }
    const GeomPoint a = PointObjPosition(scene.a), b = PointObjPosition(scene.b);
    int marked = 0;
    // Five samples, from 0.3 to 0.7 of the way, clear of the points' own marks at both ends; the
    // limit 0.71 lets the last one through despite accumulated rounding. Four hits are enough, so
    // one sample may miss a thin line.
    for (double t = 0.3; t < 0.71; t += 0.1) {
        const int x = int(std::lround(a.x + (b.x - a.x) * t)),
                  y = int(std::lround(a.y + (b.y - a.y) * t));
        marked += img[size_t(y) * kFirstSketchWidth + x] != 0xFFFFFF;
    }
    EXPECT_GE(marked, 4);
}

TEST_F(EmfGroups, ScreenScaledAndPrintedPassesWriteNoGroups) {
    // The same selection as in the group test, so that missing groups are due to the pass and not
    // to an empty selection.
    for (GObj* o : {scene.a, scene.b, scene.segment}) SelAddObject(o);
    for (int mode : {kPassScreen, kPassScaled}) {
        const std::vector<BYTE> bytes = Export(mode);
        std::vector<plat::EmfRecord> recs;
        ASSERT_TRUE(plat::EmfWalk(bytes, &recs));
        int groups = 0, blends = 0;
        for (const plat::EmfRecord& r : recs) {
            groups += IsGdic(r, 2) || IsGdic(r, 3);
            blends += r.type == EMR_ALPHABLEND;
        }
        EXPECT_EQ(groups, 0) << mode;
        EXPECT_GT(blends, 0) << mode;  // the sketch is there all the same
    }
    {
        // Painting goes through the call log rather than a metafile, since a comment would show
        // there as a GdiComment call.
        plat::CallLog log;
        HeadlessView view(scene.sketch, kFirstSketchWidth, kFirstSketchHeight);
        view.PaintAll();
        EXPECT_EQ(Comments(log), 0);
    }
    ASSERT_EQ(ViewScaleRecomputeExtent(0), 1);
    PrintLayout layout{};
    // 5 by 4 inches at 300 dpi, the same size that the PDF context is created with below.
    layout.printableWidth = 1500;
    layout.printableHeight = 1200;
    layout.printerDpi = 300;
    PrintLayoutInit(&layout);
    ViewScaleFit(&layout, scene.sketch);
    layout.pageNumber = 1;
    const std::string pdf = plattest::TestOutputDir() + "/groups_page.pdf";
    HDC printer = plat::CreatePdfPrinterDC(pdf.c_str(), 300, SIZE{1500, 1200});
    ASSERT_NE(printer, nullptr);
    DrawPort port{};
    DrawPortSetSketchColors(scene.sketch, &port);
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(printer));
    plat::CallLog log;
    ViewScalePrintPage(scene.sketch, &port, &layout);
    EXPECT_EQ(Comments(log), 0);
    // The port's graphics were made on the printer context, so they are freed before it is
    // deleted.
    DrawPortFreeGraphics(&port);
    DeleteDC(printer);
}

}  // namespace
