// The paint road of a sketch view in one band or in several; see viewpaintroad.h.
#include "draw/viewpaintroad.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "draw/drawport.h"
#include "draw/layer.h"
#include "draw/portgdi.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "kernel/gobj.h"
#include "kernel/pool.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"

uint32_t ViewPaintRoadRuns = 0;
uint32_t ViewPaintBandedRuns = 0;
int64_t ViewPaintLastWork = 0;
void (*ViewPaintBandWatch)(int band, const Rect16& rows, bool done) = nullptr;
bool (*ViewPaintBandGraphicsFault)(int band) = nullptr;

namespace {

ViewPaintBandSettings bandSettings = {1, kViewPaintBandMinRows, kViewPaintBandMinArea};

// One band of a banded paint: its rows of the damaged rectangle, its own port over its own
// context and surface on the back buffer's pixels, and its own wrappers of the layers' pixels.
struct PaintBand {
    Rect16 rect;  // sketch coordinates, bottom and right outside as ViewPaintBegin takes them
    int index;    // from 0 at the top
    DrawPort port;
    DrawLayer layers[kLayerSlotCount];
    BitmapWithPixels layerBitmaps[kLayerSlotCount];
    cairo_surface_t* surface;
    HDC dc;  // the band's context over surface; the port holds it only during the paint
    const PaintList* list;
    int fadeLevel;  // the painting thread's RenderFadeLevel, taken over by the band's thread
    bool failed;    // its graphics could not be made on its worker: painted on the caller
};

// Whether an entry draws text: a label, a selected object's text drawn by the marks, or an object
// of a class whose drawing holds text.
bool drawsText(const PaintEntry& e) {
    if (e.kind == kPaintLabel || e.kind == kPaintMarkedText) return true;
    return e.kind == kPaintObject && SketchPaintClassHoldsText(e.obj->objClass);
}

// The estimated work of a pass over r: its area and the area of each drawn entry's box in it, as
// splitRows weighs the rows.
int64_t estimatedWork(const PaintList& list, const Rect16& r) {
    int64_t work = int64_t(r.right - r.left) * (r.bottom - r.top);
    for (const PaintEntry& e : list.entries) {
        if (e.kind != kPaintObject && e.kind != kPaintLabel && e.kind != kPaintMarkedText) continue;
        const int h =
            std::min<int>(int(e.box.bottom) + 1, r.bottom) - std::max<int>(e.box.top, r.top);
        const int w =
            std::min<int>(int(e.box.right) + 1, r.right) - std::max<int>(e.box.left, r.left);
        if (h > 0 && w > 0) work += int64_t(w) * h;
    }
    return work;
}

// The band edges (rows from r.top, edges[0] = 0, edges[bands] = the row count; returns the bands
// made, at most bands). The estimated work of each row is its width (the background) and the
// width of every drawn entry's box on it; each edge goes to the row nearest to an equal share of
// the work that leaves at least minRows rows to each band and does not cut through text. Cairo
// composites a glyph run that a clip edge cuts with other coverage at the glyphs' overlapping
// edges than the whole run, so an edge through text would change bytes; when no row is free of
// text the bands above end there and the rest is the last band.
int splitRows(const PaintList& list, const Rect16& r, int bands, int minRows, int* edges) {
    const int rows = r.bottom - r.top;
    const int width = r.right - r.left;
    std::vector<int64_t> delta(size_t(rows) + 1, 0);
    std::vector<int> textStarts(size_t(rows) + 1, 0), textEnds(size_t(rows) + 1, 0);
    for (const PaintEntry& e : list.entries) {
        if (e.kind != kPaintObject && e.kind != kPaintLabel && e.kind != kPaintMarkedText) continue;
        const int top = std::max<int>(e.box.top, r.top) - r.top;
        const int bottom = std::min<int>(int(e.box.bottom) + 1, r.bottom) - r.top;
        const int w =
            std::min<int>(int(e.box.right) + 1, r.right) - std::max<int>(e.box.left, r.left);
        if (top >= bottom || w <= 0) continue;
        delta[size_t(top)] += w;
        delta[size_t(bottom)] -= w;
        if (drawsText(e)) {
            ++textStarts[size_t(top)];
            ++textEnds[size_t(bottom)];
        }
    }
    std::vector<int64_t> before(size_t(rows) + 1, 0);  // the work of the rows above each row
    std::vector<bool> cuts(size_t(rows) + 1, false);   // an edge above the row would cut text
    int64_t running = 0;
    int covering = 0;  // text boxes covering the row above
    for (int y = 0; y < rows; ++y) {
        running += delta[size_t(y)];
        before[size_t(y) + 1] = before[size_t(y)] + width + running;
        cuts[size_t(y)] = covering - textEnds[size_t(y)] > 0;
        covering += textStarts[size_t(y)] - textEnds[size_t(y)];
    }
    const int64_t total = before[size_t(rows)];
    edges[0] = 0;
    int made = 1;
    for (int b = 1; b < bands; ++b) {
        const int64_t goal = total * b / bands;
        const int low = edges[b - 1] + minRows, high = rows - (bands - b) * minRows;
        if (low > high) break;
        int y = int(std::lower_bound(before.begin(), before.end(), goal) - before.begin());
        y = std::clamp(y, low, high);
        int chosen = -1;
        for (int d = 0; chosen < 0 && (y - d >= low || y + d <= high); ++d) {
            if (y - d >= low && !cuts[size_t(y - d)]) {
                chosen = y - d;
            } else if (y + d <= high && !cuts[size_t(y + d)]) {
                chosen = y + d;
            }
        }
        if (chosen < 0) break;
        edges[b] = chosen;
        made = b + 1;
    }
    edges[made] = rows;
    return made;
}

// The number of bands for a damaged rectangle: one for a small one or when banding is off.
int bandsFor(const Rect16& r) {
    const ViewPaintBandSettings& s = bandSettings;
    const int rows = r.bottom - r.top;
    const int64_t area = int64_t(r.right - r.left) * rows;
    if (rows <= 0 || area <= 0 || area < s.minArea) return 1;
    const int wanted =
        s.bands > 0 ? s.bands : std::min(PoolSystemProcessors(), kViewPaintAutoBands);
    return std::clamp(rows / std::max(s.minRows, 1), 1, std::max(wanted, 1));
}

// Leaves an open port as a paint whose graphics could not be made: no main graphics, no layer
// graphics, mode 0 on its context dc.
void dropGraphics(DrawPort* port, HDC dc) {
    PortGraphicsFree(port->mainGraphics);
    port->mainGraphics = nullptr;
    port->graphics = nullptr;
    port->mode = 0;
    port->dc = dc;
    for (DrawPortLayer& slot : port->layers) {
        PortGraphicsFree(slot.graphics);
        slot.graphics = nullptr;
    }
}

// The one drawing of a culled list, the same for one band and for each of several: fills rows with
// the background on the port's open paint and replays on the port the entries that meet them. A
// paint in one band hands it the view's port and the whole rectangle, a band its own port and rows.
void drawRows(DrawPort* port, const PaintList& list, const Rect16& rows) {
    ViewPaintFill(port, rows);
    SketchPaintReplay(&list, port, &rows);
}

// Opens a paint on the band's port clipped to its rows and draws them, on the calling thread.
// False, with nothing drawn, when the band's graphics over the back buffer or over a layer cannot
// be made.
bool drawBand(PaintBand* band) {
    if (ViewPaintBandWatch) ViewPaintBandWatch(band->index, band->rect, false);
    PoolSetInPaintBand(true);
    const int fadeLevel = RenderFadeLevel;
    RenderFadeLevel = band->fadeLevel;
    Rect16 r = band->rect;
    band->port.dc = band->dc;  // ViewPaintEnd took it from the port
    ViewPaintBeginClipped(&r, &band->port);
    if (ViewPaintBandGraphicsFault && ViewPaintBandGraphicsFault(band->index))
        dropGraphics(&band->port, band->dc);
    bool made = band->port.mainGraphics != nullptr;
    for (const DrawPortLayer& slot : band->port.layers)
        if (slot.layer && slot.layer->bitmap && !slot.graphics) made = false;
    if (made) drawRows(&band->port, *band->list, r);
    ViewPaintEnd(&band->port);
    RenderFadeLevel = fadeLevel;
    PoolSetInPaintBand(false);
    if (ViewPaintBandWatch) ViewPaintBandWatch(band->index, band->rect, true);
    return made;
}

// A band's part on its worker.
void paintBand(void* part) {
    PaintBand* band = *static_cast<PaintBand**>(part);
    if (band->rect.bottom <= band->rect.top) return;
    band->failed = !drawBand(band);
    DrawPortStacksFree();
}

// Sets up the band's port as a copy of the view's, drawing through a context of its own over the
// back buffer's pixels (the same device coordinates, so that patterns land as in one band), and
// layers whose bitmaps are its own over the same pixel memory. It has no window context: nothing a
// band draws may reach the window. False when something cannot be made.
bool bandOpen(PaintBand* band, const DrawPort& view, HDC dc, const plat::PixelView& pixels) {
    band->port = view;
    band->port.dc = nullptr;
    band->port.windowDC = nullptr;
    band->port.graphics = nullptr;
    band->port.mainGraphics = nullptr;
    band->port.shapes = nullptr;
    band->port.mode = 0;
    band->port.backDC = nullptr;
    band->port.backBitmap = nullptr;
    band->surface = cairo_image_surface_create_for_data(
        pixels.data, pixels.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, pixels.width,
        pixels.height, pixels.stride);
    if (cairo_surface_status(band->surface) != CAIRO_STATUS_SUCCESS) return false;
    band->dc = plat::CreateSurfaceDCLike(band->surface, dc);
    if (!band->dc) return false;
    for (int slot = 0; slot < kLayerSlotCount; ++slot) {
        band->port.layers[slot] = {nullptr, nullptr};
        const DrawLayer* layer = view.layers[slot].layer;
        if (!layer) continue;
        band->layers[slot] = *layer;
        if (const BitmapWithPixels* b = layer->bitmap) {
            BitmapWithPixels& own = band->layerBitmaps[slot];
            own = *b;
            own.bitmap = nullptr;
            if (GdipCreateBitmapFromScan0(b->width, b->height, b->stride, b->format, b->pixels,
                                          &own.bitmap) != Ok)
                return false;
            band->layers[slot].bitmap = &own;
        }
        band->port.layers[slot].layer = &band->layers[slot];
    }
    return true;
}

void bandClose(PaintBand* band) {
    for (BitmapWithPixels& own : band->layerBitmaps)
        if (own.bitmap) GdipDisposeImage(reinterpret_cast<GpImage*>(own.bitmap));
    if (band->dc) DeleteDC(band->dc);
    if (band->surface) cairo_surface_destroy(band->surface);
}

// The banded road: the view's port opens the paint without the fill, the cull runs once on it, the
// traces the pass shows are drawn into the layers, the bands fill and draw their rows on the worker
// pool, composing the layers where one band would, the other traces are drawn, and the view's port
// finishes (overlays, extent) and closes the paint. The cull plans the axes' labels for the bands.
// A cull that draws objects whose drawing writes (copies drawn through their traced object,
// pictures resampled at another size or angle, markup the cull could not lay out), or a pool that
// gives one part, paints as one band on the caller. With byWork the culled work lowers the band
// count (one band per kViewPaintBandWork).
void paintBanded(DrawPort* port, const Rect16& r, int bands, bool byWork) {
    HDC const dc = port->dc;
    ViewPaintBeginClipped(&r, port);
    PaintList list;
    list.forBands = true;
    SketchPaintCull(port, &r, &list);
    PoolJob job{};
    int given = 0;
    plat::PixelView pixels;
    if (byWork) {
        ViewPaintLastWork = estimatedWork(list, r);
        bands = int(std::clamp<int64_t>(ViewPaintLastWork / kViewPaintBandWork, 1, bands));
    }
    if (bands > 1 && !list.serial && plat::DcPixels(dc, &pixels))
        given = PoolJobCreate(bands, int(sizeof(PaintBand*)), &job);
    if (given < 2) {
        if (given > 0) PoolJobRelease(&job);
        drawRows(port, list, r);
    } else {
        ++ViewPaintBandedRuns;
        // Before the bands wrap the layers: they compose the pixels and dirty rectangles these
        // traces leave.
        SketchPaintTracesBefore(&list, port);
        std::vector<int> edges(static_cast<size_t>(given) + 1);
        const int made = splitRows(list, r, given, std::max(bandSettings.minRows, 1), edges.data());
        std::vector<PaintBand> records(static_cast<size_t>(given));
        bool ready = true;
        for (int b = 0; b < given; ++b) {
            PaintBand& band = records[size_t(b)];
            band = PaintBand{};
            // Parts beyond the bands made have no rows and draw nothing.
            const int top = edges[size_t(std::min(b, made))];
            const int bottom = b < made ? edges[size_t(b) + 1] : top;
            band.rect = {r.left, int16_t(r.top + top), r.right, int16_t(r.top + bottom)};
            band.index = b;
            band.list = &list;
            band.fadeLevel = RenderFadeLevel;
            if (!bandOpen(&band, *port, dc, pixels)) ready = false;
            PaintBand* address = &band;
            std::memcpy(job.parts + size_t(b) * sizeof address, &address, sizeof address);
        }
        if (ready) {
            PoolRun(paintBand, &job);
            // A band that could not make its graphics on its worker is painted here.
            for (PaintBand& band : records)
                if (band.failed) drawBand(&band);
        } else {
            drawRows(port, list, r);
        }
        PoolJobRelease(&job);
        for (PaintBand& band : records) bandClose(&band);
        SketchPaintTracesAfter(&list, port);
    }
    SketchPaintFinish(&list, port);
    ViewPaintEnd(port);
}

}  // namespace

void ViewPaintSetBands(const ViewPaintBandSettings* settings) {
    bandSettings = settings
                       ? *settings
                       : ViewPaintBandSettings{1, kViewPaintBandMinRows, kViewPaintBandMinArea};
}

ViewPaintBandSettings ViewPaintBands() {
    return bandSettings;
}

void ViewPaintRoad(DrawPort* port, SketchRecord* sketch, const Rect16* rect) {
    ViewPaintRoadIn(port, sketch, rect, bandSettings.bands);
}

void ViewPaintRoadIn(DrawPort* port, SketchRecord* sketch, const Rect16* rect, int bands) {
    ++ViewPaintRoadRuns;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    Rect16 r = *rect;
    const ViewPaintBandSettings saved = bandSettings;
    bandSettings.bands = bands;
    const int count = bandsFor(r);
    bandSettings = saved;
    // Only the back buffer is painted in bands: a window's own context tells its window what was
    // drawn, which the bands' contexts would not.
    if (count > 1 && port->dc && port->dc == port->backDC && !PrintScale.printing &&
        PrintScale.factor == 1.0) {
        paintBanded(port, r, count, bands <= 0);
    } else {
        ViewPaintBegin(&r, &r, port);
        SketchUpdatePass(port, &r, kPassScreen, nullptr);
        ViewPaintEnd(port);
    }
    SketchSetCurrent(previous, nullptr);
}
