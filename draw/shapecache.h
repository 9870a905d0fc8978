// Pens and brushes kept for one paint pass. A pass that draws thousands of objects in a handful of
// colours and widths makes each pen and brush once, the first time it is asked for, and deletes
// them all when the pass ends. A kept object is found by every value it is made from (colour,
// width and dash for a pen, colour for a brush), so a style or preference that changes the values
// a renderer asks for finds no stale object: the lookup misses and a new one is made. No renderer
// changes a kept object after it is handed out.
//
// The cache is an object owned by the pass (ViewPaintBegin makes it on the port, ViewPaintEnd frees
// it), not a global, so that painting on several ports at once gives each its own. A port without
// one (ports outside a view's paint pass: printing, exports, a borrowed port) draws as before, with
// a pen and a brush made and deleted per object. User-interface thread, or the one thread that
// owns the port.
#pragma once

#include "plat/gdiplus.h"

struct DrawPort;
struct ShapeCache;

// A new, empty cache; null when memory runs out (the pass then draws without one).
ShapeCache* ShapeCacheCreate();
// Deletes every kept pen and brush and frees the cache. Null is ignored.
void ShapeCacheFree(ShapeCache* cache);
// The kept pen GfxPenMake(argb, width, dash) would make, made on first use. Owned by the cache:
// the caller neither deletes nor changes it. Null when the pen cannot be made; a failure is not
// kept, so the next call tries again.
GpPen* ShapeCachePen(ShapeCache* cache, ARGB argb, float width, int dash);
// The kept solid brush of argb, made on first use; owned by the cache as a pen is. Null when it
// cannot be made (not kept).
GpSolidFill* ShapeCacheBrush(ShapeCache* cache, ARGB argb);
// Pens and brushes the cache holds (tests read it).
int ShapeCacheSize(const ShapeCache* cache);

// Whether new paint passes make a cache (on by default). Tests turn it off to paint the
// uncached road and compare the bytes.
void ShapeCacheSetEnabled(bool on);
bool ShapeCacheEnabled();

// The port's cache, or null when it has none.
ShapeCache* DrawPortShapes(const DrawPort* port);
