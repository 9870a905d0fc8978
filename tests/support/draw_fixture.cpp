/*
 * Brackets each drawing test with a baseline taken before graphics start-up and a comparison made
 * after shutdown, so an object left behind by either the test or the drawing layer fails the test.
 * The derived fixtures nest their own set-up around that bracket. The port holders tie device
 * contexts and graphics to a scope, and the shell guard answers view and cursor queries from
 * file-level state.
 */
#include "tests/support/draw_fixture.h"

#include <random>

#include "draw/portgdi.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "plat/call_log.h"
#include "plat/gdiplus.h"

void DrawFixture::SetUp() {
    plat::ResetGdiDiagnostics();
    plat::CallLog::ResetOrdinals();
    for (int k = 0; k < int(plat::GdiKind::Count); ++k)
        liveGdi_[k] = plat::GetGdiCounters().live[k];
    liveGdip_ = plat::GdipLiveObjects();
    busy_ = plat::GdipObjectBusyCount();
    deletedTaken_ = plat::GdipDeletedWithDCTaken();
    ASSERT_TRUE(GfxStartup());
}

void DrawFixture::TearDown() {
    // Checked before the stacks are freed, while an unbalanced acquire can still be seen.
    EXPECT_EQ(DrawPortAcquireDepth(), 0);
    DrawPortStacksFree();
    GfxShutdown();
    for (int k = 0; k < int(plat::GdiKind::Count); ++k)
        EXPECT_EQ(plat::GetGdiCounters().live[k], liveGdi_[k]) << "live GDI objects of kind " << k;
    EXPECT_EQ(plat::GdipLiveObjects(), liveGdip_) << "live GDI+ objects";
    // The count is a difference: with 5 refusals at set-up and 7 now, the test must have set
    // expectedBusy to 2.
    EXPECT_EQ(plat::GdipObjectBusyCount() - busy_, expectedBusy) << "GDI+ calls refused as busy";
    EXPECT_EQ(plat::GdipDeletedWithDCTaken(), deletedTaken_) << "graphics deleted with a DC taken";
    EXPECT_EQ(plat::GetGdiCounters().deletedWhileSelected, 0) << "objects deleted while selected";
    EXPECT_EQ(plat::GetGdiCounters().staleHandles, 0) << "stale handles";
}

void PaintFixture::SetUp() {
    DrawFixture::SetUp();
    savedPrefs_ = KernelPrefs;
    savedDpi_ = ScreenDpi;
    ScreenDpi = 96;
    PrefSetDefaults(&KernelPrefs, 1);
    MetricsSetDefaults();
    StyleTablesSetScale(1.0);
}

void PaintFixture::TearDown() {
    KernelPrefs = savedPrefs_;
    ScreenDpi = savedDpi_;
    DrawFixture::TearDown();
}

ViewPort::ViewPort(INT width, INT height, COLORREF fill) : host(width, height) {
    plattest::FillRgb(View(), fill);
    port.window = host.Window();
    port.windowDC = GetDC(port.window);
    port.dc = port.windowDC;
}

ViewPort::~ViewPort() {
    // The destructor body runs before the members are destroyed, so the host's window still exists
    // here.
    ReleaseDC(port.window, port.windowDC);
}

void FontsDrawFixture::SetUp() {
    // Loaded before the base takes its baseline and dropped after the base has compared, so the
    // fonts themselves do not count as a leak. The font table is built inside the bracket and must
    // therefore be freed before the base tear-down.
    fonts_ = std::make_unique<plattest::ScopedTestFonts>();
    ASSERT_TRUE(fonts_->ok());
    DrawFixture::SetUp();
    ASSERT_TRUE(plattest::BuildTestFontTable());
}

void FontsDrawFixture::TearDown() {
    plattest::FreeTestFontTable();
    DrawFixture::TearDown();
    fonts_.reset();
}

CanvasPort::CanvasPort(INT width, INT height, COLORREF fill) : canvas(width, height, fill) {
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(canvas.dc));
}

CanvasPort::~CanvasPort() {
    // Must happen here, while the canvas and its device context are still alive.
    DrawPortFreeGraphics(&port);
}

namespace {

// The service functions take no context argument, so the answers live here and are shared by all
// guards; use one guard at a time.
DrawPort* shellView = nullptr;
uint32_t shellCursor = 0;

int currentView(DrawPort** out) {
    ServiceLog().Record("UiCurrentViewDrawCtx", {ToFakeArg(out)});
    *out = shellView;
    return shellView ? 1 : 0;
}

void cursorPoint(uint32_t* point) {
    *point = shellCursor;
}

}  // namespace

ShellViewGuard::ShellViewGuard(DrawPort* view) : guard_(RecordingShellServices()) {
    ServiceLog().Clear();
    shellView = view;
    shellCursor = 0;
    guard_.record().UiCurrentViewDrawCtx = currentView;
    guard_.record().UiCursorSketchPoint = cursorPoint;
}

ShellViewGuard::~ShellViewGuard() {
    shellView = nullptr;
}

void ShellViewGuard::SetView(DrawPort* view) {
    shellView = view;
}

void ShellViewGuard::SetCursor(uint32_t packed) {
    shellCursor = packed;
}

std::int64_t LiveGdi(plat::GdiKind kind) {
    return plat::GetGdiCounters().live[int(kind)];
}

void FillRandom(const plat::PixelView& v, unsigned seed) {
    // The generator's sequence is fixed by the standard, so equal seeds and sizes give equal
    // pixels; it is consumed row by row, so another width changes the picture.
    std::mt19937 random(seed);
    for (INT y = 0; y < v.height; ++y)
        for (INT x = 0; x < v.width; ++x) plattest::SetRgb(v, x, y, random() & 0xFFFFFF);
}
