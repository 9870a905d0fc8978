// The paint road of a sketch view: the damaged rectangle culled once and drawn either in one band
// on the calling thread or in horizontal bands on the worker pool. Both draw the culled list
// through the same step (fill the rows, replay the entries that meet them) and differ only by the
// port they hand it: the view's own, or each band's port over its own context on the back buffer's
// pixels. The bytes of a banded paint are those of one band. Called on the user-interface thread; a
// band draws only into the back buffer's pixels and the layers' pixels, never through the window's
// context, and a band whose graphics cannot be made is painted on the calling thread.
#pragma once

#include <cstdint>

struct DrawPort;
struct Rect16;
struct SketchRecord;

// The paint road of a sketch view: with sketch current (the previous current sketch restored
// afterwards), ViewPaintBegin clipped to and filling rect (sketch coordinates, already cut to the
// client area), the kernel's redraw pass over it, ViewPaintEnd. The caller sets port->dc (the back
// buffer, or the window without one) and port->visibleRect first.
void ViewPaintRoad(DrawPort* port, SketchRecord* sketch, const Rect16* rect);
// Paints run through ViewPaintRoad since the start.
extern uint32_t ViewPaintRoadRuns;
// ViewPaintRoad with a band count: a damaged rectangle of at least minArea pixels and two bands'
// minimum rows is painted in horizontal bands on the worker pool, as many as bands asks and the
// pool gives, split by the estimated work of the rows (the culled objects' boxes). bands 0 chooses
// by the work: one band per kViewPaintBandWork of it, at most kViewPaintAutoBands and one per
// processor. Each band draws its rows through its own port, context, surface and clip on the back
// buffer's pixels; the pixels are those of the one-band paint. The traces a pass draws go into the
// layers on the caller, before the bands (those the pass shows) and after them (those whose layer
// was composed before them). Printing, zoomed drawing, a port drawing elsewhere than its back
// buffer, objects whose drawing writes (copies drawn through their traced object, markup the cull
// could not lay out, pictures resampled at another size or angle), or a pool that gives one part
// paint as one band on the caller.
void ViewPaintRoadIn(DrawPort* port, SketchRecord* sketch, const Rect16* rect, int bands);
// Paints ViewPaintRoadIn has run in more than one band since the start.
extern uint32_t ViewPaintBandedRuns;
// The estimated work of the last pass whose band count the work chose; for measurements.
extern int64_t ViewPaintLastWork;
// Called, when set, on each band's thread as it starts (done false) and ends (done true) drawing
// its rows (sketch coordinates) in a banded paint; bands are numbered from 0 at the top. For
// measurements and tests: it may run on several threads at once.
extern void (*ViewPaintBandWatch)(int band, const Rect16& rows, bool done);
// For tests: called, when set, on each band's thread once the band has made its graphics; true
// drops them, leaving the band's port as when they cannot be made (memory ran out).
extern bool (*ViewPaintBandGraphicsFault)(int band);

inline constexpr int kViewPaintBandMinRows = 16;     // rows of a band at least
inline constexpr int kViewPaintBandMinArea = 16384;  // pixels below which a paint is one band
// The estimated work (the damaged rectangle's area and that of each culled entry's box in it) of
// one band when the count is chosen by the work: about 4 to 6 ms of one band's processor time on
// the fan of bench_fan, so a pass is split only from some 8 ms of painting on. Below it the
// pool's hand-over and every band's stroking of the objects it meets cost more processor time
// than the wall time they save is worth; above kViewPaintAutoBands bands each further band costs
// more processor time for little wall time.
inline constexpr int64_t kViewPaintBandWork = int64_t(1) << 20;
inline constexpr int kViewPaintAutoBands = 4;
// The banding of ViewPaintRoad (bands 1 by default: off) and the limits of every banded road.
struct ViewPaintBandSettings {
    int bands;    // bands asked for; 0: chosen by the work
    int minRows;  // rows of a band at least
    int minArea;  // pixels below which a paint is one band
};
// Installs settings (null: the defaults {1, kViewPaintBandMinRows, kViewPaintBandMinArea}).
void ViewPaintSetBands(const ViewPaintBandSettings* settings);
ViewPaintBandSettings ViewPaintBands();
