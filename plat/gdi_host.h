// The layer's own connections to its hosts: windows registered by the shell through the
// WindowHost interface, printer DCs over a cairo context or a PDF file, DCs over a caller's image
// surface (for GDI+ image graphics), DC references, and raw pixel access for tests and the shell.
#pragma once

#include "plat/win_types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace plat {

// A window as the shell sees it. Image() is the window's persistent RGB24 image; a window DC
// fetches it on every call, so a resize between calls never leaves a stale surface.
class WindowHost {
  public:
    virtual RECT ClientRect() = 0;                  // device pixels, origin at the top left
    virtual INT Dpi() = 0;                          // LOGPIXELSY of the window's DCs
    virtual cairo_surface_t* Image() = 0;           // RGB24 image surface, or null when none
    virtual void Invalidate(const RECT& rect) = 0;  // a drawn rectangle, already clipped

  protected:
    ~WindowHost() = default;
};

// Registers a window; the host must outlive the registration. Unregistering leaves existing DCs
// of the window inert (they draw nothing and report no invalidation).
HWND RegisterWindow(WindowHost* host);
void UnregisterWindow(HWND window);

// A printer DC drawing on `cr`, whose user space has `unitsPerInch` units to the inch; device units
// are printer pixels at `dpi`. The DC borrows `cr`. `pagePixels` is the page size in device pixels.
HDC CreatePrinterDC(cairo_t* cr, double unitsPerInch, INT dpi, SIZE pagePixels);
// A printer DC writing a PDF file (UTF-8 path); DeleteDC finishes the file. Null on failure.
HDC CreatePdfPrinterDC(const char* path, INT dpi, SIZE pagePixels);
// Ends the current page of a printer DC and starts the next one.
BOOL PrinterNextPage(HDC dc);

// A DC drawing on a caller's RGB24 or ARGB32 image surface (colour written, alpha set to 255).
// The DC keeps its own reference to the surface.
HDC CreateSurfaceDC(cairo_surface_t* surface);
// CreateSurfaceDC with the model DC's resolution, origins, text colour, background mode, drawing
// mode, stretch mode and graphics mode: drawing through it lands on the surface where it would land
// through the model on its own surface. Null when the model is not a live DC.
HDC CreateSurfaceDCLike(cairo_surface_t* surface, HDC model);

// DC references held by other records (GDI+ graphics): a DC is freed when DeleteDC or ReleaseDC
// and every RetainDC have been matched.
void RetainDC(HDC dc);
void ReleaseDCRef(HDC dc);

// Raw pixels of a bitmap or of the surface a DC currently draws on (32-bit words, native order).
struct PixelView {
    BYTE* data = nullptr;
    INT width = 0;
    INT height = 0;
    INT stride = 0;      // bytes per row
    bool alpha = false;  // ARGB32 rather than RGB24
};
bool BitmapPixels(HBITMAP bitmap, PixelView* view);
bool DcPixels(HDC dc, PixelView* view);

}  // namespace plat
