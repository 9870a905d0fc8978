// What the drawing port relies on in the platform layer: a graphics made on a context hands out
// that same context, so save levels survive between two takes; a GDI+ call made while a context is
// taken is refused as busy and counted; RestoreDC deselects what was selected after the save, so
// it can be deleted at once; the desktop context is a 1x1 sink at 96 dpi; fonts from a logical
// font; GDI+ start-up failure for tests.
#include <gtest/gtest.h>

#include "plat/call_log.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"
#include "tests/draw/draw_fixture.h"

namespace {

using plat::GdiKind;

class DrawPortLayer : public DrawFixture {};

TEST_F(DrawPortLayer, EveryTakeHandsOutTheSameContextWithItsSaveLevels) {
    plattest::MemoryCanvas canvas(8, 8);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(canvas.dc, &g), Ok);
    HDC first = nullptr, second = nullptr;
    ASSERT_EQ(GdipGetDC(g, &first), Ok);
    EXPECT_EQ(first, canvas.dc);
    const int level = SaveDC(first);
    EXPECT_GE(level, 1);
    ASSERT_EQ(GdipReleaseDC(g, first), Ok);
    ASSERT_EQ(GdipGetDC(g, &second), Ok);
    EXPECT_EQ(second, first);
    EXPECT_EQ(SaveDC(second), level + 1);
    EXPECT_EQ(RestoreDC(second, level), TRUE);
    ASSERT_EQ(GdipReleaseDC(g, second), Ok);
    GdipDeleteGraphics(g);
}

TEST_F(DrawPortLayer, CallsOnAGraphicsWithATakenContextAreBusyAndCounted) {
    plattest::MemoryCanvas canvas(8, 8);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(canvas.dc, &g), Ok);
    HDC taken = nullptr;
    ASSERT_EQ(GdipGetDC(g, &taken), Ok);
    const long busy = plat::GdipObjectBusyCount();
    EXPECT_EQ(GdipSetSmoothingMode(g, SmoothingModeNone), ObjectBusy);
    EXPECT_EQ(GdipDrawImageRectRect(g, nullptr, 0, 0, 1, 1, 0, 0, 1, 1, UnitPixel, nullptr, nullptr,
                                    nullptr),
              InvalidParameter);  // checked before the busy test
    EXPECT_EQ(plat::GdipObjectBusyCount(), busy + 1);
    expectedBusy = 1;
    ASSERT_EQ(GdipReleaseDC(g, taken), Ok);
    EXPECT_EQ(GdipSetSmoothingMode(g, SmoothingModeNone), Ok);
    EXPECT_EQ(plat::GdipObjectBusyCount(), busy + 1);
    GdipDeleteGraphics(g);
}

TEST_F(DrawPortLayer, RestoreDcDeselectsSoDeletionIsImmediate) {
    plattest::MemoryCanvas canvas(8, 8);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    const auto fonts = LiveGdi(GdiKind::Font), pens = LiveGdi(GdiKind::Pen);
    const int level = SaveDC(canvas.dc);
    HFONT font = CreateFontIndirectW(&lf);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    SelectObject(canvas.dc, font);
    SelectObject(canvas.dc, pen);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), font);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts + 1);
    RestoreDC(canvas.dc, level);
    EXPECT_NE(GetCurrentObject(canvas.dc, OBJ_FONT), font);
    EXPECT_NE(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
    EXPECT_EQ(GetObjectType(font), OBJ_FONT);
    EXPECT_EQ(DeleteObject(font), TRUE);
    EXPECT_EQ(DeleteObject(pen), TRUE);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts);  // freed now, not when a holder lets go
    EXPECT_EQ(LiveGdi(GdiKind::Pen), pens);
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

TEST_F(DrawPortLayer, FontCreationIsLogged) {
    LOGFONTW lf{};
    lf.lfHeight = -20;
    lf.lfWeight = FW_BOLD;
    plat::CallLog log;
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].name, "CreateFontIndirectW");
    EXPECT_EQ(log.Records()[0].args, (std::vector<double>{-20, 700}));
    DeleteObject(font);
}

TEST_F(DrawPortLayer, TheDesktopContextIsAOnePixelSinkAt96Dpi) {
    plattest::FakeWindowHost host(6, 6);
    plattest::FillRgb(plattest::ViewOf(host.Image()), RGB(255, 255, 255));
    HDC desktop = GetDC(GetDesktopWindow());
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(GetDeviceCaps(desktop, LOGPIXELSY), 96);
    RECT r{};
    EXPECT_EQ(GetClientRect(GetDesktopWindow(), &r), TRUE);
    EXPECT_EQ(r.right - r.left, 1);
    EXPECT_EQ(r.bottom - r.top, 1);
    const RECT all{0, 0, 6, 6};
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    EXPECT_EQ(FillRect(desktop, &all, brush), 1);
    DeleteObject(brush);
    EXPECT_TRUE(plattest::PixelsNot(plattest::ViewOf(host.Image()), RGB(255, 255, 255)).empty());
    EXPECT_TRUE(host.invalidated.empty());
    ReleaseDC(GetDesktopWindow(), desktop);
}

TEST_F(DrawPortLayer, StartupFailureHook) {
    GfxShutdown();
    ULONG_PTR token = 0;
    GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    plat::GdipSetStartupFailure(OutOfMemory);
    EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), OutOfMemory);
    EXPECT_EQ(GdipAlloc(4), nullptr);  // not started
    plat::GdipSetStartupFailure(Ok);
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    GdiplusShutdown(token);
    ASSERT_TRUE(GfxStartup());
}

}  // namespace
