// Pens and brushes kept for one paint pass; see shapecache.h.
#include "draw/shapecache.h"

#include <atomic>
#include <new>
#include <vector>

#include "draw/drawport.h"
#include "draw/render.h"

// A pass uses a few colours and widths: a short list searched from the front finds them faster
// than a hash of the three keys would.
struct ShapeCache {
    struct Pen {
        ARGB argb;    // the pen's colour
        float width;  // world units
        int dash;     // GfxPenMake's dash code
        GpPen* pen;   // owned
    };
    struct Brush {
        ARGB argb;           // the brush's colour
        GpSolidFill* brush;  // owned
    };
    std::vector<Pen> pens;
    std::vector<Brush> brushes;
};

namespace {

std::atomic<bool> enabled{true};

}  // namespace

ShapeCache* ShapeCacheCreate() {
    return new (std::nothrow) ShapeCache;
}

void ShapeCacheFree(ShapeCache* cache) {
    if (!cache) return;
    for (const ShapeCache::Pen& p : cache->pens) GdipDeletePen(p.pen);
    for (const ShapeCache::Brush& b : cache->brushes) GdipDeleteBrush(b.brush);
    delete cache;
}

GpPen* ShapeCachePen(ShapeCache* cache, ARGB argb, float width, int dash) {
    // Widths are compared by their bits: a NaN width finds nothing and GfxPenMake refuses it.
    for (const ShapeCache::Pen& p : cache->pens)
        if (p.argb == argb && p.width == width && p.dash == dash) return p.pen;
    GpPen* pen = GfxPenMake(argb, width, dash);
    if (!pen) return nullptr;
    try {
        cache->pens.push_back({argb, width, dash, pen});
    } catch (const std::bad_alloc&) {
        GdipDeletePen(pen);
        return nullptr;
    }
    return pen;
}

GpSolidFill* ShapeCacheBrush(ShapeCache* cache, ARGB argb) {
    for (const ShapeCache::Brush& b : cache->brushes)
        if (b.argb == argb) return b.brush;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(argb, &brush) != Ok) return nullptr;
    try {
        cache->brushes.push_back({argb, brush});
    } catch (const std::bad_alloc&) {
        GdipDeleteBrush(brush);
        return nullptr;
    }
    return brush;
}

int ShapeCacheSize(const ShapeCache* cache) {
    return cache ? int(cache->pens.size() + cache->brushes.size()) : 0;
}

void ShapeCacheSetEnabled(bool on) {
    enabled.store(on, std::memory_order_relaxed);
}

bool ShapeCacheEnabled() {
    return enabled.load(std::memory_order_relaxed);
}

ShapeCache* DrawPortShapes(const DrawPort* port) {
    return port ? port->shapes : nullptr;
}
