// The clipboard's picture of a copied area; see clippicture.h.
#include "draw/clippicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/drawport.h"
#include "draw/emfgroup.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/plainport.h"
#include "draw/viewscale.h"
#include "geometry/genus.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/image_codec.h"

namespace {

// Draws the sketch's area bounds into the port as a print pass at dpi over one page of w x h
// pixels: the background, then every object, without selection marks. The sketch's scale is
// reset and the previous current sketch restored afterwards.
void drawArea(SketchRecord* sketch, DrawPort* port, const Rect16& bounds, int w, int h, int dpi) {
    SketchRecord* previous = nullptr;
    // The sketch is made current for the whole pass, and the one it displaces is kept so the last
    // line can put it back.
    SketchSetCurrent(sketch, &previous);
    PrintLayout layout{};
    PrintLayoutInit(&layout);
    layout.printerDpi = dpi;
    // The printable size is in output pixels, while pageWidth and pageHeight below are in sketch
    // units. An area 200 units wide drawn at scale 3 has printableWidth 600 and pageWidth 200.
    layout.printableWidth = int16_t(w);
    layout.printableHeight = int16_t(h);
    layout.noMargin = 1;
    ViewScaleSetPrint(&layout);
    layout.pageWidth = int16_t(bounds.right - bounds.left);
    layout.pageHeight = int16_t(bounds.bottom - bounds.top);
    // The origin is the negated top left corner, so that corner lands on pixel (0, 0). The
    // negation is done in 32 bits because a left of -32768 becomes 32768, one more than an int16_t
    // can hold.
    PrintScale.origin = {NumClamp16(-int32_t(bounds.left)), NumClamp16(-int32_t(bounds.top))};
    RenderClippedToBounds(port, &layout);
    SketchUpdatePass(port, &bounds, kPassScaled, &layout);
    // PrintScale is shared state that other drawing code reads, CurPortDefaultPen among it, so
    // printing must be ended here before the sketch gets its own scale back.
    ViewScaleSetPrint(nullptr);
    ViewScaleReset(sketch);
    SketchSetCurrent(previous, nullptr);
}

}  // namespace

// Draws into a GDI memory bitmap through a temporary port, then copies the rows out. The outputs
// are cleared first, so every early return leaves an empty vector and a size of 0 x 0.
bool ClipRenderArea(SketchRecord* sketch, const Rect16& bounds, int scale,
                    std::vector<uint32_t>* pixels, int* width, int* height) {
    pixels->clear();
    *width = *height = 0;
    // Limiting scale before the multiplications keeps them within int: the widest Rect16 is 65535
    // units, which gives at most 524280.
    if (!sketch || Rect16IsEmpty(&bounds) || scale < 1 || scale > 8) return false;
    const int w = (int(bounds.right) - bounds.left) * scale;
    const int h = (int(bounds.bottom) - bounds.top) * scale;
    // An area 1000 units wide passes at scale 4 with 4000 pixels and is refused at scale 5 with
    // 5000.
    if (w <= 0 || h <= 0 || w > kClipPictureMaxSide || h > kClipPictureMaxSide) return false;
    OffscreenBitmap bitmap{};
    OffscreenBitmapCreate(&bitmap, w, h);
    if (!bitmap.dc) return false;
    DrawPort port{};
    DrawPortSetSketchColors(sketch, &port);
    PortGraphics* graphics = PortGraphicsCreate(bitmap.dc);
    bool drawn = false;
    if (graphics) {
        // A new holder has taken no device context yet, so the port starts in mode 2, drawing
        // through GDI+.
        DrawPortSetGraphicsFrom(&port, graphics);
        // The resolution grows with the scale, so the picture keeps its physical size: a 96 dpi
        // screen at scale 2 is drawn as 192 dpi.
        drawArea(sketch, &port, bounds, w, h, plat::ScreenDpi() * scale);
        // The GDI+ graphics must go before the pixels are read, so that no drawing is still
        // pending, and before the bitmap whose context it uses is freed.
        DrawPortFreeGraphics(&port);
        drawn = true;
    }
    plat::PixelView view;
    HBITMAP held = static_cast<HBITMAP>(GetCurrentObject(bitmap.dc, OBJ_BITMAP));
    // The loops below index by w and h, so a bitmap of another size would be read out of bounds.
    if (drawn && held && plat::BitmapPixels(held, &view) && view.width == w && view.height == h) {
        pixels->resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(view.data + y * view.stride);
            // The top byte of a GDI pixel carries no dependable alpha, so it is forced to 255:
            // 0x00336699 is stored as 0xFF336699.
            for (int x = 0; x < w; ++x)
                (*pixels)[size_t(y) * w + x] = 0xFF000000u | (row[x] & 0xFFFFFF);
        }
        *width = w;
        *height = h;
    }
    OffscreenBitmapFree(&bitmap);
    // w and h are positive here, so the vector is empty exactly when the copy did not take place.
    return !pixels->empty();
}

HENHMETAFILE ClipMakeEmf(SketchRecord* sketch, const char16_t* fileName, const Rect16& bounds) {
    if (!sketch || Rect16IsEmpty(&bounds)) return nullptr;
    const int w = int(bounds.right) - bounds.left;
    const int h = int(bounds.bottom) - bounds.top;
    if (w <= 0 || h <= 0) return nullptr;
    // The screen is the reference device: its millimetre size over its pixels gives the frame.
    HDC reference = GetDC(nullptr);
    if (!reference) return nullptr;
    const int horzRes = GetDeviceCaps(reference, HORZRES);
    const int vertRes = GetDeviceCaps(reference, VERTRES);
    GpMetafile* meta = nullptr;
    GpStatus status = GenericError;
    // A device reporting no resolution would mean a division by zero. Skipping the block leaves
    // status at GenericError and meta null, so the function falls through to ReleaseDC and returns
    // null.
    if (horzRes > 0 && vertRes > 0) {
        // Adding 0.5 before the cast rounds to the nearest 0.01 mm. On a screen 1920 pixels and
        // 508 mm wide, an area of 480 gives 480 * 508 * 100 / 1920 = 12700, which is 127 mm.
        const GpRectF frame{
            0, 0, REAL(int(double(w) * GetDeviceCaps(reference, HORZSIZE) * 100 / horzRes + 0.5)),
            REAL(int(double(h) * GetDeviceCaps(reference, VERTSIZE) * 100 / vertRes + 0.5))};
        status = fileName
                     ? GdipRecordMetafileFileName(fileName, reference, EmfTypeEmfPlusDual, &frame,
                                                  MetafileFrameUnitGdi, u"Dorvane", &meta)
                     : GdipRecordMetafile(reference, EmfTypeEmfPlusDual, &frame,
                                          MetafileFrameUnitGdi, u"Dorvane", &meta);
    }
    GpGraphics* graphics = nullptr;
    if (status == Ok) status = GdipGetImageGraphicsContext(meta, &graphics);
    if (status == Ok) {
        DrawPort port{};
        DrawPortSetSketchColors(sketch, &port);
        DrawPortAttachGraphics(&port, graphics);
        if (port.graphics) {
            drawArea(sketch, &port, bounds, w, h, plat::ScreenDpi());
            DrawPortFreeGraphics(&port);  // deletes the graphics: the recording ends
        } else {
            GdipDeleteGraphics(graphics);
            status = OutOfMemory;
        }
    }
    HENHMETAFILE out = nullptr;
    if (meta) {
        // The handle can only be fetched once the recording has ended. Fetching it detaches it
        // from meta, so disposing of meta leaves it valid for the caller.
        if (status != Ok || GdipGetHemfFromMetafile(meta, &out) != Ok) out = nullptr;
        GdipDisposeImage(meta);
    }
    ReleaseDC(nullptr, reference);
    return out;
}

bool ClipMakePng(SketchRecord* sketch, const Rect16& bounds, int scale, std::vector<uint8_t>* png) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!ClipRenderArea(sketch, bounds, scale, &pixels, &w, &h)) return false;
    const double dpi = double(plat::ScreenDpi()) * scale;
    // The rows are packed without padding, hence the stride of w * 4 bytes. Scale 3 on a 96 dpi
    // screen is encoded as 288 dpi, so the finer picture still shows at the area's own size.
    return plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(pixels.data()), w, h, w * 4, dpi,
                                dpi, png) == Ok;
}

bool ClipPictureOfObject(GObj* object, std::vector<uint8_t>* png, char* marker) {
    png->clear();
    *marker = 0;
    if (!object || object->objClass != kPicClass) return false;
    // The corners and the matrix come from the object itself, but the pixels come from its base
    // picture's entry in the image store.
    const auto* pic = reinterpret_cast<const PicObject*>(object);
    GObj* base = PicBasePicture(object);
    const StoredImage* image =
        base ? ImageStoreGet(reinterpret_cast<const PicObject*>(base)->imageIndex) : nullptr;
    if (!image || !image->picture) return false;
    // The box starts inside out, so the first corner replaces all four sides. Corners from x =
    // 10.2 to 50.7 then give 10 to 51.
    double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
    for (const GeomPoint& c : pic->corners) {
        left = std::min(left, std::floor(c.x));
        right = std::max(right, std::ceil(c.x));
        top = std::min(top, std::floor(c.y));
        bottom = std::max(bottom, std::ceil(c.y));
    }
    constexpr double kLimit = 30000;
    // This runs before the casts to LONG, which are undefined for a double out of range. NaN
    // coordinates lose the comparisons in min and max, so if all are NaN the box stays inside out
    // and is refused here.
    if (!(left >= -kLimit && right <= kLimit && top >= -kLimit && bottom <= kLimit) ||
        right <= left || bottom <= top)
        return false;
    const RECT box{LONG(left), LONG(top), LONG(right), LONG(bottom)};
    PictureHandle copy = PixBufTransformedCopy(&box, image->picture, &pic->matrix);
    if (!copy) return false;
    int32_t size = 0;
    HGLOBAL encoded = PixBufEncodePng(copy, &size);
    if (encoded && size > 0) {
        if (const void* bytes = GlobalLock(encoded)) {
            // The length is the encoder's size, since a global memory block may be larger than
            // what was asked for.
            png->assign(static_cast<const uint8_t*>(bytes),
                        static_cast<const uint8_t*>(bytes) + size);
            GlobalUnlock(encoded);
        }
    }
    ClipDataRelease(copy);  // the encoding is the buffer's and goes with it
    // The genus is checked against the table's bounds before it is used as an index; one outside
    // them gives 0 and so no marker.
    const int serial =
        object->genus >= 0 && object->genus < kGenusCount ? GenusTable[object->genus].serial : 0;
    if (serial == 'b' || serial == 'N') *marker = char(serial);
    return !png->empty();
}
