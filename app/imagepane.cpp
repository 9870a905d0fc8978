// The engine's drawing pane; see imagepane.h.
#include "app/imagepane.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "plat/gdi.h"

// Gives engine code a cairo image to draw on through a drawing port, and copies that image to the
// screen whenever the window is painted. The constructor makes the image before it registers the
// window and takes its context, and then builds the port on that context. A size event replaces
// the image and calls Redraw, since a new surface holds none of the old drawing; painting itself
// just copies. The destructor undoes the steps in reverse: port graphics, context, registration,
// image.
ImagePane::ImagePane(wxWindow* parent, int id, const wxRect& rect, long style)
    : wxWindow(parent, id, rect.GetPosition(), rect.GetSize(), style) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    remakeImage();
    window_ = plat::RegisterWindow(this);
    dc_ = GetDC(window_);
    port_.window = window_;
    port_.windowDC = dc_;
    DrawPortSetGraphicsFrom(&port_, PortGraphicsCreate(dc_));
    Bind(wxEVT_PAINT, &ImagePane::onPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skip lets the window's default size handling run too.
        event.Skip();
        remakeImage();
        Redraw();
    });
}

ImagePane::~ImagePane() {
    DrawPortFreeGraphics(&port_);
    if (dc_) ReleaseDC(window_, dc_);
    plat::UnregisterWindow(window_);
    if (image_) cairo_surface_destroy(image_);
}

RECT ImagePane::ClientRect() {
    const wxSize s = GetClientSize();
    return RECT{0, 0, std::max(0, s.x), std::max(0, s.y)};
}

INT ImagePane::Dpi() {
    return plat::ScreenDpi();
}

void ImagePane::Invalidate(const RECT& rect) {
    RefreshRect(wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), false);
}

uint32_t ImagePane::Pixel(int x, int y) {
    if (!image_ || x < 0 || y < 0 || x >= cairo_image_surface_get_width(image_) ||
        y >= cairo_image_surface_get_height(image_))
        return 0;
    // Cairo must finish its pending drawing before the pixel memory is read directly.
    cairo_surface_flush(image_);
    const auto* row = cairo_image_surface_get_data(image_) +
                      size_t(y) * size_t(cairo_image_surface_get_stride(image_));
    // An RGB24 pixel takes 32 bits and its top byte is unused, so the mask drops it.
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

void ImagePane::FillImage(const wxColour& colour) {
    cairo_t* cr = cairo_create(image_);
    cairo_set_source_rgb(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(image_);
}

void ImagePane::remakeImage() {
    const RECT r = ClientRect();
    if (image_ && cairo_image_surface_get_width(image_) == r.right &&
        cairo_image_surface_get_height(image_) == r.bottom)
        return;
    if (image_) cairo_surface_destroy(image_);
    // Each side is at least one pixel: a pane collapsed to 0 x 20 gets a 1 x 20 image.
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, int(r.right)),
                                        std::max(1, int(r.bottom)));
}

void ImagePane::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    auto* cr = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext());
    if (!cr || !image_) return;
    cairo_surface_flush(image_);
    cairo_save(cr);
    cairo_set_source_surface(cr, image_, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}
