// Fixture and helpers of the drawing-port suites: GDI+ started for each test, the drawing stacks
// reset after it, and the layer's live GDI and GDI+ objects, its diagnostics counters and the
// acquire stack checked to be back where they started.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "draw/drawport.h"
#include "plat/gdi.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_window_host.h"
#include "tests/support/plat_probes.h"
#include "tests/support/test_fonts.h"

class DrawFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Calls a test provokes on purpose while a context is taken (checked at the end).
    long expectedBusy = 0;

  private:
    std::int64_t liveGdi_[int(plat::GdiKind::Count)] = {};
    long liveGdip_ = 0;
    long busy_ = 0;
    long deletedTaken_ = 0;
};

// DrawFixture over the private test fonts, with the font table built from them (freed after).
class FontsDrawFixture : public DrawFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};

// DrawFixture with painting set up as a sketch view paints on screen: preference defaults, drawing
// metrics and style tables at scale 1, the screen at 96 dpi; all restored afterwards. The
// preference defaults leave every sketch colour 0, so painting tests choose their own colours.
class PaintFixture : public DrawFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    KernelPrefsRecord savedPrefs_{};
    int savedDpi_ = 0;
};

// A view's port over a window of the fake host: window, windowDC and dc set as a view sets them
// when it attaches its window context. The context is released with the record.
struct ViewPort {
    ViewPort(INT width, INT height, COLORREF fill = RGB(255, 255, 255));
    ~ViewPort();
    ViewPort(const ViewPort&) = delete;
    ViewPort& operator=(const ViewPort&) = delete;
    plat::PixelView View() { return plattest::ViewOf(host.Image()); }

    plattest::FakeWindowHost host;
    DrawPort port{};
};

// A port on an image-backed memory context with a holder of its own (mode 2).
struct CanvasPort {
    CanvasPort(INT width, INT height, COLORREF fill = RGB(255, 255, 255));
    ~CanvasPort();
    CanvasPort(const CanvasPort&) = delete;
    CanvasPort& operator=(const CanvasPort&) = delete;
    plat::PixelView View() const { return canvas.View(); }

    plattest::MemoryCanvas canvas;
    DrawPort port{};
};

// Installs the recording shell services with UiCurrentViewDrawCtx answering `view` (none for null)
// and UiCursorSketchPoint answering `cursor`, for the guard's lifetime.
class ShellViewGuard {
  public:
    explicit ShellViewGuard(DrawPort* view);
    ~ShellViewGuard();
    ShellViewGuard(const ShellViewGuard&) = delete;
    ShellViewGuard& operator=(const ShellViewGuard&) = delete;
    void SetView(DrawPort* view);
    void SetCursor(uint32_t packed);

  private:
    ShellServicesGuard guard_;
};

std::int64_t LiveGdi(plat::GdiKind kind);
// Fills the bitmap with pseudo-random colours from a fixed seed.
void FillRandom(const plat::PixelView& v, unsigned seed);
