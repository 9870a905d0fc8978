// The image and port the formatted-text controls paint through, and the style their formulas are
// drawn in. Private to the controls' files (mfsctrls.cpp, mfsbutton.cpp, menuctrls.cpp,
// mfslists.cpp); other code paints through MfsPaintOnImage and MfsMeasureOnScratch (mfsctrls.h).
#pragma once

#include <cairo.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include "draw/drawport.h"
#include "draw/plainport.h"
#include "draw/textout.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "text/textsvc.h"

namespace mfsctrls {

// An image of size filled with a colour, for a port to draw on; paintImage puts it on the
// device context at rect and frees it.
cairo_surface_t* filledImage(wxSize size, const wxColour& back);
void paintImage(wxDC& dc, cairo_surface_t* image, const wxRect& rect);

// A port on a DC over an image surface, freed with the scope.
class SurfacePort {
  public:
    SurfacePort(cairo_surface_t* surface, const MfsStyle& style) {
        dc_ = plat::CreateSurfaceDC(surface);
        if (dc_) DrawPortInitTextContext(&port_, &style, &rc_, dc_, 0);
    }
    ~SurfacePort() {
        if (!dc_) return;
        DrawPortFree(&port_);
        DeleteDC(dc_);
    }
    SurfacePort(const SurfacePort&) = delete;
    SurfacePort& operator=(const SurfacePort&) = delete;
    bool ok() const { return dc_ && port_.graphics; }
    MfsRenderContext* context() { return &rc_; }

  private:
    HDC dc_ = nullptr;
    DrawPort port_{};
    MfsRenderContext rc_{};
};

// The style a formula control draws in: the font number (of the window font's face, else the
// preferred interface face, when not positive) and size (the font's pixel height when not
// positive), the other attributes 1, the size steps 0.
MfsStyle windowStyle(const wxFont& font, int number, int size);

// Focus changes repaint the window (its face shows the focus).
void repaintOnFocus(wxWindow* w);

}  // namespace mfsctrls
