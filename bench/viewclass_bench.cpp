// Cost of drawing the copies of a locus through the view-class rows into an 800 x 600 RGB24
// headless port: a connected locus of N samples (all visible, or 90 % outside the window), N
// horizontal segment copies (the GDI path) and N oblique ones, N circle copies (the generic row
// through the circle class's renderer). Each case also times a bare cairo loop drawing the same
// polylines, lines or circles on a surface of the same size and format, and reports the ratio.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "calc/sampled.h"
#include "draw/drawport.h"
#include "draw/portgdi.h"
#include "draw/viewdraw.h"
#include "geometry/circleobj.h"
#include "geometry/objclass.h"
#include "geometry/viewclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"

namespace {

constexpr int kW = 800, kH = 600;

enum Kind { kLocusVisible, kLocusOutside, kHorizontal, kOblique, kCircles };

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Makes a parentless object of the given class and genus to stand as the locus or as the object it
// traces; the styling is the same in every case.
GObj* Free(int objClass, int genus) {
    GObjTemplate templ = {};
    templ.objClass = objClass;
    templ.genus = genus;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    templ.lineWidth = 1;
    templ.lineDash = 2;
    templ.pointSize = 1;
    templ.colour = RGB(20, 40, 160);
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    // Nothing here recomputes the object, so its defined flag is set directly.
    obj->defined = 1;
    return obj;
}

// Builds the records of one case once, then in each iteration draws them through the view-class
// row and again with cairo from the same vectors, timing the two halves apart. The loop clears
// neither surface, so later iterations draw over earlier ones.
void CopiesVersusCairo(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const int n = int(state.range(1));
    GfxStartup();
    SketchRecord* sketch = SketchCreate(nullptr);
    // The sketch is made current before Free creates objects, and stays so until the teardown.
    SketchSetCurrent(sketch, nullptr);
    sketch->window = {0, 0, kW, kH};
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, kW, kH);
    HGDIOBJ old = SelectObject(dc, bmp);
    DrawPort port{};
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    port.clipRect = {0, 0, kW, kH};
    port.visibleRect = {0, 0, kW, kH};

    // The records and the cairo primitives of the case.
    std::vector<ViewPointRecord> points;
    std::vector<ViewStraightRecord> straights;
    std::vector<ViewCircleRecord> circles;
    GObj* traced = nullptr;
    // Row 0, the point samples, stays in force for both locus cases; the other branches replace
    // it.
    int row = 0;
    if (kind == kLocusVisible || kind == kLocusOutside) {
        traced = Free(kClassPoint, 10);
        for (int i = 0; i < n; i++) {
            const double t = double(i) / n;
            // With t in [0, 1), x runs from 20 to below 780 and y stays within 50 to 550, so every
            // unshifted sample lies inside the window.
            double x = 20 + 760 * t, y = 300 + 250 * std::sin(t * 40);
            // Samples 0, 10, 20 and so on stay inside while the nine between them move to x >=
            // 2020, so the connected line keeps crossing the right edge and has to be clipped.
            if (kind == kLocusOutside && i % 10 != 0) x += 2000;  // 90 % of the samples outside
            points.push_back({x, y, t, i ? 2 : 1, 0});
        }
    } else if (kind == kHorizontal || kind == kOblique) {
        row = kViewStraights;
        traced = Free(kClassStraight, 14);
        for (int i = 0; i < n; i++) {
            // y wraps after 590 rows, so 2000 copies cover the height a little more than three
            // times.
            const double y = 5 + (i % 590);
            // The oblique copy drops 7 pixels over its 780 pixel width; the horizontal one has
            // equal y at both ends.
            ViewStraightRecord r{{10, y, 790, kind == kOblique ? y + 7 : y}, {}, 1};
            straights.push_back(r);
        }
    } else {
        row = kViewCircles;
        traced = Free(kClassCircle, 22);
        for (int i = 0; i < n; i++) {
            // The largest radius is 39 and the centres span 40 to 759 by 40 to 559, so each circle
            // fits inside 800 x 600.
            const double cx = 40 + (i * 37) % 720, cy = 40 + (i * 53) % 520, r = 10 + i % 30;
            circles.push_back({{cx, cy},
                               r,
                               {int16_t(cx - r), int16_t(cy - r), int16_t(cx + r), int16_t(cy + r)},
                               1});
        }
    }
    GObj* owner = Free(kClassSampled, 55);
    // The list is started afresh so that the traced object is the owner's first and only parent;
    // the draw call receives the owner, not the traced object itself.
    owner->parents = 0;
    GObjListAppend(&owner->parents, traced);
    // The record size depends on the row and serves as the stride of the array below, so it must
    // match the vector chosen for data.
    const int size = row == 0                ? int(sizeof(ViewPointRecord))
                     : row == kViewStraights ? int(sizeof(ViewStraightRecord))
                                             : int(sizeof(ViewCircleRecord));
    void* data = row == 0                ? static_cast<void*>(points.data())
                 : row == kViewStraights ? static_cast<void*>(straights.data())
                                         : static_cast<void*>(circles.data());
    ViewClassRecord view{{1, 0, size, size, 0}, row};
    // The array only points into the vector, which must not grow or go away while the loop runs.
    ViewClassArray array{data, n, size};

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 160 / 255.0, 40 / 255.0, 20 / 255.0);
    cairo_set_line_width(cr, 1.0);

    // Sums over all iterations, in seconds. The benchmark's own time covers both halves together,
    // so the counters are what tell them apart.
    double drawS = 0, cairoS = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ViewClassTable[row].draw(&port, owner, &view, ViewClassEnumArray, &array);
        const auto t1 = std::chrono::steady_clock::now();
        // The locus is one path with a single stroke, while lines and circles are stroked one by
        // one, as separate copies.
        if (row == 0) {
            cairo_move_to(cr, points[0].x, points[0].y);
            for (int i = 1; i < n; i++) cairo_line_to(cr, points[i].x, points[i].y);
            cairo_stroke(cr);
        } else if (row == kViewStraights) {
            for (const auto& s : straights) {
                cairo_move_to(cr, s.p[0], s.p[1]);
                cairo_line_to(cr, s.p[2], s.p[3]);
                cairo_stroke(cr);
            }
        } else {
            for (const auto& c : circles) {
                // cairo_arc would draw a line from an existing current point to the start of the
                // arc; a new sub-path has none.
                cairo_new_sub_path(cr);
                cairo_arc(cr, c.centre[0], c.centre[1], c.radius, 0, 2 * M_PI);
                cairo_stroke(cr);
            }
        }
        // Flushed before the clock is read, so that drawing cairo still holds back counts as its
        // time.
        cairo_surface_flush(surface);
        const auto t2 = std::chrono::steady_clock::now();
        drawS += Seconds(t0, t1);
        cairoS += Seconds(t1, t2);
    }
    const double iterations = double(state.iterations());
    // Mean milliseconds per iteration: 0.5 s over 100 iterations gives 5.
    state.counters["draw_ms"] = 1000 * drawS / iterations;
    state.counters["cairo_ms"] = 1000 * cairoS / iterations;
    // The iteration count cancels out, so the sums are divided directly; a ratio above 1 means the
    // view-class row took longer than cairo.
    state.counters["ratio"] = cairoS > 0 ? drawS / cairoS : 0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The port's graphics were created on dc, so they are freed while it still exists.
    DrawPortFreeGraphics(&port);
    // A bitmap must not be deleted while selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    // The sketch stops being current before it is destroyed.
    SketchSetCurrent(nullptr, nullptr);
    SketchDestroy(sketch);
    DrawPortStacksFree();
    GfxShutdown();
}

}  // namespace

// The two arguments arrive as range(0), the kind, and range(1), the number of copies or samples.
BENCHMARK(CopiesVersusCairo)
    ->ArgNames({"kind", "n"})
    ->Args({kLocusVisible, 1000})
    ->Args({kLocusVisible, 10000})
    ->Args({kLocusOutside, 1000})
    ->Args({kLocusOutside, 10000})
    ->Args({kHorizontal, 2000})
    ->Args({kOblique, 2000})
    ->Args({kCircles, 1000})
    ->Unit(benchmark::kMillisecond);
