// The off-screen sketch view: a sketch painted through the real paint pass into a back buffer,
// with no toolkit and no window on screen. The example program, the tests and the benchmarks
// paint through it; the page export and the clipboard picture are meant to as well.
//
// It owns a drawing port whose window is registered with the platform layer but has no image
// (what is drawn straight to the window goes nowhere), an RGB24 back buffer whose logical
// coordinates are sketch coordinates (the view is not scrolled), three layers covering the view's
// layer area (the client area grown by a tenth of its width and height on each side), and the
// paint road reduced to the visible rectangle, ViewPaintBegin, SketchUpdatePass and ViewPaintEnd.
//
// While it exists it is its sketch's view and answers the shell services that reach a document's
// views, whatever document they name: the primary port, the sketch view, updating the views now
// (painting the sketch's update rectangle) and syncing the sketch's window with the client area.
// The other services stay those of the record installed when it was made. One at a time; GDI+ must
// be started before and shut down after. Time comes from the kernel clock.
//
//   HeadlessView view(sketch, 96, 64);
//   SketchUnionUpdateRect(nullptr);
//   ViewPaintRefresh(1);            // paints through the view
//   plat::PixelView pixels = view.BackBuffer();
#pragma once

#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/layer.h"
#include "kernel/rect16.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"

struct SketchRecord;

class HeadlessView {
  public:
    HeadlessView(SketchRecord* sketch, int width, int height);
    ~HeadlessView();
    HeadlessView(const HeadlessView&) = delete;
    HeadlessView& operator=(const HeadlessView&) = delete;

    // The paint road for rect (sketch coordinates), with the view's sketch current: nothing when
    // rect misses the client area.
    void Paint(const Rect16& rect);
    // Paint of the whole client area.
    void PaintAll();
    // The back buffer's pixels (RGB24, top row first).
    plat::PixelView BackBuffer() const;
    // The client area in sketch coordinates: {0, 0, width, height}.
    Rect16 Client() const;
    SketchRecord* Sketch() const { return sketch_; }
    // The record of services it installed; fields may be replaced while it exists.
    ShellServices& Services() { return services_; }

    DrawPort port{};           // the view's port; dc is set only around a paint
    DrawLayer layers[3] = {};  // slots 0, 1 traces, 2 ink
    int updates = 0;           // paints run through AppDocUpdateViews

  private:
    // The window behind the port: the view's client size at the screen dpi, without an image.
    class Host : public plat::WindowHost {
      public:
        Host(INT width, INT height) : width_(width), height_(height) {}
        RECT ClientRect() override { return RECT{0, 0, width_, height_}; }
        INT Dpi() override { return plat::ScreenDpi(); }
        cairo_surface_t* Image() override { return nullptr; }
        void Invalidate(const RECT&) override {}

      private:
        INT width_, height_;
    };

    Host host_;
    HWND window_ = nullptr;
    SketchRecord* sketch_;
    int width_, height_;
    HBITMAP buffer_ = nullptr;
    ShellServices services_;
    const ShellServices* previous_ = nullptr;
};

// Writes the pixels (RGB24) as an opaque PNG file at 96 dpi. 0, or 1 when they cannot be encoded
// or written.
int HeadlessViewWritePng(const plat::PixelView& pixels, const char* path);
