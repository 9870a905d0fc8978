// A child window the engine draws on: a registered platform window (plat::WindowHost) with a
// persistent RGB24 image of its client size, a window context and a drawing port on it. Painting
// copies the image; a resize makes a new image and calls Redraw. The calculator's entry pane and
// the Iterate dialog's mapping table derive from it.
#pragma once

#include <cairo.h>
#include <wx/window.h>

#include <cstdint>

#include "draw/drawport.h"
#include "plat/gdi_host.h"

class ImagePane : public wxWindow, public plat::WindowHost {
  public:
    ImagePane(wxWindow* parent, int id, const wxRect& rect, long style);
    ~ImagePane() override;
    ImagePane(const ImagePane&) = delete;
    ImagePane& operator=(const ImagePane&) = delete;

    RECT ClientRect() override;
    INT Dpi() override;
    cairo_surface_t* Image() override { return image_; }
    void Invalidate(const RECT& rect) override;

    DrawPort* Port() { return &port_; }
    // Draws the whole pane again (after a resize too).
    virtual void Redraw() = 0;
    // The image's pixel at a client point, 0x00RRGGBB; 0 outside (tests).
    uint32_t Pixel(int x, int y);

  protected:
    // Fills the whole image with a colour; the caller draws over it and refreshes.
    void FillImage(const wxColour& colour);
    DrawPort port_{};

  private:
    void remakeImage();
    void onPaint(wxPaintEvent& event);

    cairo_surface_t* image_ = nullptr;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};
