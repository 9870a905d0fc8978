// The off-screen sketch view; see offscreen_view.h.
#include "draw/offscreen_view.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "plat/image_codec.h"

namespace {

// The service functions below carry no view argument, so they find the view through this pointer.
// It is set last in the constructor and cleared first in the destructor, and each function answers
// "no view" while it is null.
HeadlessView* active = nullptr;

int primaryPort(CDVNAppDoc*, DrawPort** out) {
    *out = active ? &active->port : nullptr;
    return active ? 1 : 0;
}

// HeadlessView does not derive from CDVNView, so the result serves as an identity to compare, as
// syncSketchRect does, and nothing may be read through it. It is the same value the constructor
// stores in sketch->view.
CDVNView* findSketchView(CDVNAppDoc*) {
    return reinterpret_cast<CDVNView*>(active);
}

// The view's update-now step: paints the sketch's update rectangle, which clear then empties.
void updateViews(CDVNAppDoc*, int clear) {
    if (!active) return;
    SketchRecord* sketch = active->Sketch();
    if (Rect16IsEmpty(&sketch->updateRect)) return;
    ++active->updates;
    // The rectangle is emptied only after the paint, so anything added to it during the paint goes
    // too. With clear 0 it stays, and the next call paints it again.
    active->Paint(sketch->updateRect);
    if (clear) Rect16SetEmpty(&sketch->updateRect);
}

int syncSketchRect(CDVNView* view) {
    if (!active || view != reinterpret_cast<CDVNView*>(active)) return 0;
    active->Sketch()->window = active->Client();
    return 1;
}

}  // namespace

HeadlessView::HeadlessView(SketchRecord* sketch, int width, int height)
    : host_(width, height), sketch_(sketch), width_(width), height_(height) {
    window_ = plat::RegisterWindow(&host_);
    port.window = window_;
    port.windowDC = GetDC(port.window);
    port.backDC = CreateCompatibleDC(port.windowDC);
    // The bitmap is made from the window's DC because in GDI a new memory DC holds a monochrome
    // bitmap, and a bitmap compatible with that would be monochrome too.
    buffer_ = CreateCompatibleBitmap(port.windowDC, width, height);
    port.backBitmap = static_cast<HBITMAP>(SelectObject(port.backDC, buffer_));
    port.bufferRect = RECT{0, 0, width, height};
    port.visibleRect = port.bufferRect;
    port.clipRect = RECT{-width, -height, 2 * width, 2 * height};
    DrawPortSetSketchColors(sketch, &port);
    // For 96 x 64 the integer divisions give {-9, -6, 105, 70}. The results must fit 16 bits,
    // which holds for sides up to 29789 pixels.
    const Rect16 area = {int16_t(-width / 10), int16_t(-height / 10), int16_t(width + width / 10),
                         int16_t(height + height / 10)};
    for (int slot = 0; slot < kLayerSlotCount; ++slot) {
        port.layers[slot].layer = &layers[slot];
        LayerEnsureCovers(&area, &layers[slot]);
    }
    sketch->view = reinterpret_cast<CDVNView*>(this);
    sketch->window = Client();

    // The record installed now, read by installing the default for a moment.
    previous_ = ShellServicesInstall(nullptr);
    // A copy is changed, not the installed record, so the destructor can put the previous one back
    // as it was. The entries not replaced below keep their functions.
    services_ = *previous_;
    services_.AppDocPrimaryPort = primaryPort;
    services_.AppDocFindSketchView = findSketchView;
    services_.AppDocUpdateViews = updateViews;
    services_.ViewSyncSketchRect = syncSketchRect;
    ShellServicesInstall(&services_);
    active = this;
}

// The sketch must outlive the view, since its view field is read here. That field is cleared only
// if it still names this view. The window goes last, after the DC taken from it is released.
HeadlessView::~HeadlessView() {
    active = nullptr;
    ShellServicesInstall(previous_);
    if (sketch_->view == reinterpret_cast<CDVNView*>(this)) sketch_->view = nullptr;
    for (DrawLayer& layer : layers) LayerFree(&layer);
    DrawPortFreeBackBuffer(&port);
    ReleaseDC(port.window, port.windowDC);
    plat::UnregisterWindow(window_);
}

void HeadlessView::Paint(const Rect16& rect) {
    Rect16 r = rect;
    const Rect16 client = Client();
    // From here on r is the visible part: with a 96 x 64 client, {80, 50, 120, 90} becomes {80,
    // 50, 96, 64}.
    if (!Rect16Intersect(&client, &r)) return;
    port.visibleRect = RECT{r.left, r.top, r.right, r.bottom};
    port.dc = port.backDC;
    ViewPaintRoad(&port, sketch_, &r);
}

void HeadlessView::PaintAll() {
    Paint(Client());
}

plat::PixelView HeadlessView::BackBuffer() const {
    plat::PixelView view;
    plat::BitmapPixels(buffer_, &view);
    return view;
}

Rect16 HeadlessView::Client() const {
    return {0, 0, int16_t(width_), int16_t(height_)};
}

int HeadlessViewWritePng(const plat::PixelView& pixels, const char* path) {
    std::vector<uint8_t> png;
    // The pixels are packed into rows of exactly width * 4 bytes, the stride handed to the
    // encoder, because the source's stride may be larger. The top byte of RGB24 carries no alpha,
    // so it is set to 255.
    std::vector<uint32_t> rows(size_t(pixels.width) * size_t(pixels.height));
    for (int y = 0; y < pixels.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels.data + y * pixels.stride);
        for (int x = 0; x < pixels.width; ++x)
            rows[size_t(y) * pixels.width + x] = 0xFF000000u | (row[x] & 0x00FFFFFF);
    }
    if (plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(rows.data()), pixels.width,
                             pixels.height, pixels.width * 4, 96, 96, &png) != Ok)
        return 1;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return 1;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first in the condition so that the file is closed after a short write as well.
    // Its result counts because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written ? 0 : 1;
}
