/*
 * Backs a registered window handle with a white cairo image that is replaced on resize and
 * released on destruction.
 */
#include "tests/support/fake_window_host.h"

namespace plattest {

FakeWindowHost::FakeWindowHost(INT width, INT height, INT dpi) : dpi_(dpi) {
    Resize(width, height);
    window_ = plat::RegisterWindow(this);
}

FakeWindowHost::~FakeWindowHost() {
    Unregister();
    cairo_surface_destroy(image_);
}

void FakeWindowHost::Unregister() {
    if (window_) plat::UnregisterWindow(window_);
    // Clearing the handle lets the destructor run after an explicit Unregister without
    // unregistering twice.
    window_ = nullptr;
}

void FakeWindowHost::Resize(INT width, INT height) {
    if (image_) cairo_surface_destroy(image_);
    width_ = width;
    height_ = height;
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(image_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image_);
}

}  // namespace plattest
