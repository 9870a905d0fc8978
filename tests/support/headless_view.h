// A sketch view without a toolkit, for tests and benchmarks: a drawing port whose window context
// comes from the window-host fake, an RGB24 back buffer whose logical coordinates are sketch
// coordinates (the view is not scrolled), three layers covering the view's layer area (the client
// area grown by a tenth of its width and height on each side), and the paint road reduced to the
// visible rectangle, ViewPaintBegin, SketchUpdatePass and ViewPaintEnd.
//
// While it exists it is its sketch's view and answers the shell services that reach a document's
// views, whatever document they name: the primary port, the sketch view, updating the views now
// (painting the sketch's update rectangle) and syncing the sketch's window with the client area.
// The other services stay those of the record installed when it was made. One at a time; GDI+ must
// be started before and shut down after. Time comes from the kernel clock, which tests replace.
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
#include "plat/gdi_host.h"
#include "tests/support/fake_window_host.h"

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
    plattest::FakeWindowHost host_;
    SketchRecord* sketch_;
    int width_, height_;
    HBITMAP buffer_ = nullptr;
    ShellServices services_;
    const ShellServices* previous_ = nullptr;
};
