// Ports on plain device contexts, the white off-screen bitmap and the translucent marquee.
#include "draw/plainport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/rect16.h"
#include "plat/call_log.h"
#include "plat/gdi.h"
#include "tests/draw/draw_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

using plattest::RgbAt;

// Builds a port on a memory context and frees it again, once from mode 1 and once after a switch
// to mode 2.
class PlainPort : public DrawFixture {};

TEST_F(PlainPort, InitFromMemoryContextAndFree) {
    // Both system colours are fixed here, because the port derives its own colours from them and
    // the checks need exact values.
    plattest::ScopedSysColor window(COLOR_WINDOW, RGB(20, 200, 26));
    plattest::ScopedSysColor high(COLOR_HIGHLIGHT, RGB(0, 120, 215));
    plattest::MemoryCanvas canvas(40, 30);
    for (int switchFirst : {0, 1}) {
        DrawPort port;
        std::memset(&port, 0xAB, sizeof port);  // every field is set, none left over
        plat::CallLog log;
        DrawPortInitFromDC(&port, canvas.dc);
        EXPECT_EQ(port.background, RGB(20, 200, 26));
        // Each channel is the truncated mean of the highlight and white: (0 + 255) / 2 = 127, (120
        // + 255) / 2 = 187, (215 + 255) / 2 = 235. The window colour has no part in it.
        EXPECT_EQ(port.blendedHighlight, RGB(127, 187, 235));
        EXPECT_EQ(port.contrast, 0u);
        EXPECT_EQ(port.selection, 0u);
        EXPECT_EQ(port.highlight, 0u);
        EXPECT_EQ(port.layerIndex, 0);
        EXPECT_EQ(port.window, nullptr);
        EXPECT_EQ(port.mode, 1);
        ASSERT_NE(port.graphics, nullptr);
        EXPECT_EQ(port.dc, port.graphics->takenDC);
        EXPECT_EQ(port.graphics->sourceDC, nullptr);
        std::vector<std::vector<double>> setup;
        for (const plat::CallRecord& r : log.Records())
            if (r.name == "GdipSetPageUnit" || r.name == "GdipSetSmoothingMode")
                setup.push_back(r.args);
        EXPECT_EQ(setup,
                  (std::vector<std::vector<double>>{{UnitPixel}, {SmoothingModeHighQuality}}));
        // GDI on the taken context reaches the bitmap.
        HBRUSH brush = CreateSolidBrush(RGB(9, 99, 199));
        const RECT r{2, 2, 6, 6};
        FillRect(port.dc, &r, brush);
        // FillRect takes the brush as an argument and never selects it, so it can be deleted at
        // once.
        DeleteObject(brush);
        EXPECT_EQ(RgbAt(canvas.View(), 3, 3), RGB(9, 99, 199));
        // The first round frees the port while its context is still taken from the graphics; the
        // second goes through mode 2 first. Both must end in the same cleared state.
        if (switchFirst) DrawPortSetMode(2, &port);
        DrawPortFree(&port);
        EXPECT_EQ(port.graphics, nullptr);
        EXPECT_EQ(port.dc, nullptr);
        EXPECT_EQ(port.mode, 0);
        DrawPortFree(&port);  // harmless
        EXPECT_EQ(port.mode, 0);
    }
}

// The fixture shares its name with the struct under test, so inside the tests the bare name means
// the fixture. That is why they write ::OffscreenBitmap for the struct.
class OffscreenBitmap : public DrawFixture {};

TEST_F(OffscreenBitmap, WhiteBitmapSelectedAndFreed) {
    const std::int64_t bitmaps = LiveGdi(plat::GdiKind::Bitmap);
    ::OffscreenBitmap ob;
    OffscreenBitmapCreate(&ob, 40, 30);
    ASSERT_NE(ob.dc, nullptr);
    HGDIOBJ current = GetCurrentObject(ob.dc, OBJ_BITMAP);
    // The bitmap that the context held before is kept in displaced. GDI does not delete a selected
    // bitmap, so the old one has to go back in before the new one can be deleted.
    EXPECT_NE(current, HGDIOBJ(ob.displaced));
    plat::PixelView v;
    ASSERT_TRUE(plat::DcPixels(ob.dc, &v));
    EXPECT_EQ(v.width, 40);
    EXPECT_EQ(v.height, 30);
    EXPECT_TRUE(plattest::PixelsNot(v, RGB(255, 255, 255)).empty());
    EXPECT_EQ(LiveGdi(plat::GdiKind::Bitmap), bitmaps + 1);
    OffscreenBitmapFree(&ob);
    EXPECT_EQ(LiveGdi(plat::GdiKind::Bitmap), bitmaps);
    EXPECT_EQ(ob.dc, nullptr);
    OffscreenBitmapFree(&ob);  // nothing left to free
}

TEST_F(OffscreenBitmap, FailuresLeaveNothingAlive) {
    const std::int64_t bitmaps = LiveGdi(plat::GdiKind::Bitmap);
    const std::int64_t dcs = LiveGdi(plat::GdiKind::Dc);
    struct Case {
        int w, h;
        bool failDc;
    } cases[] = {{0, 0, false}, {40000, 10, false}, {40, 30, true}};
    for (const Case& c : cases) {
        plat::SetCreateCompatibleDCFailure(c.failDc);
        ::OffscreenBitmap ob;
        OffscreenBitmapCreate(&ob, c.w, c.h);
        // The forced failure is lifted right after the call, so that it cannot affect the checks
        // or the next case.
        plat::SetCreateCompatibleDCFailure(false);
        EXPECT_EQ(ob.dc, nullptr) << c.w;
        EXPECT_EQ(LiveGdi(plat::GdiKind::Bitmap), bitmaps) << c.w;
        EXPECT_EQ(LiveGdi(plat::GdiKind::Dc), dcs) << c.w;  // the desktop context was released
        OffscreenBitmapFree(&ob);
    }
}

class MarqueeTranslucent : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        canvas_ = std::make_unique<CanvasPort>(48, 48, RGB(240, 240, 240));
        canvas_->port.selection = RGB(250, 5, 5);
        canvas_->port.highlight = RGB(0, 0, 200);
    }
    void TearDown() override {
        // A member would be destroyed only after TearDown has run, so the canvas is released by
        // hand before the base class winds up.
        canvas_.reset();
        DrawFixture::TearDown();
    }
    // The drawing calls and pens of one marquee.
    std::vector<plat::CallRecord> Marquee(int mode) {
        plat::CallLog log;
        // The order is left, top, right, bottom.
        const Rect16 r{10, 20, 30, 40};
        MarqueeDrawTranslucent(&r, &canvas_->port, mode);
        std::vector<plat::CallRecord> out;
        for (const plat::CallRecord& c : log.Records())
            if (c.name.rfind("GdipDraw", 0) == 0 || c.name.rfind("GdipFill", 0) == 0 ||
                c.name == "GfxPenMake")
                out.push_back(c);
        return out;
    }
    std::unique_ptr<CanvasPort> canvas_;
};

TEST_F(MarqueeTranslucent, SelectionFillAndFrame) {
    const std::vector<plat::CallRecord> calls = Marquee(0);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "GfxPenMake");
    // GDI+ packs colours as alpha, red, green, blue, so 250, 5, 5 reads FA 05 05 here, the reverse
    // of the byte order in a COLORREF.
    EXPECT_EQ(std::uint32_t(calls[0].args[0]), 0xFFFA0505u);  // selection at 255
    EXPECT_EQ(calls[0].args[1], 1);
    EXPECT_EQ(calls[1].name, "GdipFillPath");  // rounded: the box is wider than twice 2.5
    EXPECT_EQ(calls[2].name, "GdipDrawPath");
    const plat::PixelView v = canvas_->View();
    // Inside: selection at 76/255 over the background.
    const COLORREF in = RgbAt(v, 20, 30);
    // The sum gives 243 for red, close to the untouched 240. Green is the telling channel: it
    // falls from 240 to 170. The tolerance of 1 allows for rounding in the blend.
    EXPECT_NEAR(GetRValue(in), (250 * 76 + 240 * 179) / 255.0, 1);
    EXPECT_NEAR(GetGValue(in), (5 * 76 + 240 * 179) / 255.0, 1);
    // The box runs from x 9 to 31: beyond it nothing changes; its edges are framed.
    EXPECT_EQ(RgbAt(v, 7, 30), RGB(240, 240, 240));
    EXPECT_EQ(RgbAt(v, 33, 30), RGB(240, 240, 240));
    EXPECT_EQ(RgbAt(v, 20, 17), RGB(240, 240, 240));
    EXPECT_NE(RgbAt(v, 9, 30), RGB(240, 240, 240));
    EXPECT_NE(RgbAt(v, 31, 30), RGB(240, 240, 240));
    EXPECT_NE(RgbAt(v, 20, 19), RGB(240, 240, 240));
    EXPECT_NE(RgbAt(v, 20, 40), RGB(240, 240, 240));
}

TEST_F(MarqueeTranslucent, HighlightFrameOtherModesAndTheModeKept) {
    const std::vector<plat::CallRecord> calls = Marquee(1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::uint32_t(calls[0].args[0]), 0xFF0000C8u);  // highlight at 255
    EXPECT_EQ(calls[1].name, "GdipDrawPath");
    // Mode 1 draws the frame without a fill, so the inside keeps the background.
    EXPECT_EQ(RgbAt(canvas_->View(), 20, 30), RGB(240, 240, 240));
    // Any mode other than 0 and 1 must not even make a pen.
    for (int mode : {2, -1}) EXPECT_TRUE(Marquee(mode).empty()) << mode;
    for (int start : {1, 2}) {
        DrawPortSetMode(start, &canvas_->port);
        Marquee(0);
        EXPECT_EQ(canvas_->port.mode, start);
    }
    DrawPortSetMode(2, &canvas_->port);
}

}  // namespace
