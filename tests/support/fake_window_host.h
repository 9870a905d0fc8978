// A WindowHost for headless tests: an RGB24 window image it owns, a settable client size and dpi,
// and a record of every invalidated rectangle. Registers itself on construction.
#pragma once

#include <cairo.h>

#include <vector>

#include "plat/gdi_host.h"

namespace plattest {

class FakeWindowHost : public plat::WindowHost {
  public:
    FakeWindowHost(INT width, INT height, INT dpi = 96);
    ~FakeWindowHost();
    FakeWindowHost(const FakeWindowHost&) = delete;
    FakeWindowHost& operator=(const FakeWindowHost&) = delete;

    HWND Window() const { return window_; }
    // A new, white image of the new size (the old one is dropped, as a toolkit does on resize).
    void Resize(INT width, INT height);
    void Unregister();

    RECT ClientRect() override { return RECT{0, 0, width_, height_}; }
    INT Dpi() override { return dpi_; }
    cairo_surface_t* Image() override { return image_; }
    void Invalidate(const RECT& rect) override { invalidated.push_back(rect); }

    std::vector<RECT> invalidated;
    INT dpi_;

  private:
    INT width_, height_;
    cairo_surface_t* image_ = nullptr;
    HWND window_ = nullptr;
};

}  // namespace plattest
