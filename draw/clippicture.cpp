// The clipboard's picture of a copied area; see clippicture.h.
#include "draw/clippicture.h"

#include <algorithm>

#include "draw/drawport.h"
#include "draw/emfgroup.h"
#include "draw/plainport.h"
#include "draw/viewscale.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/image_codec.h"

bool ClipRenderArea(SketchRecord* sketch, const Rect16& bounds, int scale,
                    std::vector<uint32_t>* pixels, int* width, int* height) {
    pixels->clear();
    *width = *height = 0;
    if (!sketch || Rect16IsEmpty(&bounds) || scale < 1 || scale > 8) return false;
    const int w = (int(bounds.right) - bounds.left) * scale;
    const int h = (int(bounds.bottom) - bounds.top) * scale;
    if (w <= 0 || h <= 0 || w > kClipPictureMaxSide || h > kClipPictureMaxSide) return false;
    OffscreenBitmap bitmap{};
    OffscreenBitmapCreate(&bitmap, w, h);
    if (!bitmap.dc) return false;
    DrawPort port{};
    DrawPortSetSketchColors(sketch, &port);
    PortGraphics* graphics = PortGraphicsCreate(bitmap.dc);
    bool drawn = false;
    if (graphics) {
        DrawPortSetGraphicsFrom(&port, graphics);
        SketchRecord* previous = nullptr;
        SketchSetCurrent(sketch, &previous);
        // A print pass at scale times the screen's resolution over one page: the area.
        PrintLayout layout{};
        PrintLayoutInit(&layout);
        layout.printerDpi = plat::ScreenDpi() * scale;
        layout.printableWidth = int16_t(w);
        layout.printableHeight = int16_t(h);
        layout.noMargin = 1;
        ViewScaleSetPrint(&layout);
        layout.pageWidth = int16_t(bounds.right - bounds.left);
        layout.pageHeight = int16_t(bounds.bottom - bounds.top);
        PrintScale.origin = {NumClamp16(-int32_t(bounds.left)), NumClamp16(-int32_t(bounds.top))};
        RenderClippedToBounds(&port, &layout);
        SketchUpdatePass(&port, &bounds, kPassScaled, &layout);
        ViewScaleSetPrint(nullptr);
        ViewScaleReset(sketch);
        SketchSetCurrent(previous, nullptr);
        DrawPortFreeGraphics(&port);
        drawn = true;
    }
    plat::PixelView view;
    HBITMAP held = static_cast<HBITMAP>(GetCurrentObject(bitmap.dc, OBJ_BITMAP));
    if (drawn && held && plat::BitmapPixels(held, &view) && view.width == w && view.height == h) {
        pixels->resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(view.data + y * view.stride);
            for (int x = 0; x < w; ++x)
                (*pixels)[size_t(y) * w + x] = 0xFF000000u | (row[x] & 0xFFFFFF);
        }
        *width = w;
        *height = h;
    }
    OffscreenBitmapFree(&bitmap);
    return !pixels->empty();
}

bool ClipMakePng(SketchRecord* sketch, const Rect16& bounds, int scale, std::vector<uint8_t>* png) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!ClipRenderArea(sketch, bounds, scale, &pixels, &w, &h)) return false;
    const double dpi = double(plat::ScreenDpi()) * scale;
    return plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(pixels.data()), w, h, w * 4, dpi,
                                dpi, png) == Ok;
}
