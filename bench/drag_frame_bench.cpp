// Cost of one drag frame: a construction of 10,000 objects of mixed kinds in a headless 800 x 600
// view, one free point moved by a pixel and back on the next frame, its dependents recomputed,
// their old and new areas added to the update rectangle, and that rectangle repainted into the
// view's back buffer and composed with the layers, as a step of the activity tick does it. The
// whole frame runs through the drag machinery: DragMoveToPoint, the motion step (the drag step
// from the start states, the recompute chain, the invalidation) and ViewPaintRefresh. Its parts
// are timed through the kernel calls a drag step makes: the point's value set and GObjUpdateFrom
// (dependents pass, recomputation through the construction table's compute functions,
// invalidation), and the paint of the frame's update rectangle.
//
// The construction is made of groups. A group is two steps of six constructions from two points P
// and Q (segment PQ, its midpoint M, the perpendicular to PQ through M, the circle about M through
// P, the two intersections of the perpendicular with the circle, which become the next P and Q).
// In a dragged group P is the dragged point and Q a free point near it; in a still group P and Q
// are free points of their own, spread over the view. The groups alternate until there are 10,000
// objects, so a little under half of them depend on the dragged point.
//
// Points, straight objects and circles have no renderer yet, so the benchmark installs draw slots
// that draw what one will, through the port's GDI+ graphics: per point a brush and a pen, a filled
// disc of radius 2 and a 1-pixel ring of radius 3; per straight object a 1-pixel line between its
// drawn ends; per circle a 1-pixel ring. The same binary times bare cairo drawing the same
// primitives for the objects the frame's paint draws (their list is made before the timing) into
// the same update rectangle of a surface of the same size and format.
//
// Five timings: the whole frame; its recomputation alone (the dependents pass and each object's
// recompute, without invalidation); the recomputation with invalidation (GObjUpdateFrom), whose
// excess over the former is the invalidation; the paint of the frame's update rectangle alone;
// and bare cairo. The table after the run splits the frame into those parts and gives the ratio
// of the paint to bare cairo.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bare_shapes.h"
#include "draw/drawport.h"
#include "draw/offscreen_view.h"
#include "draw/viewpaint.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "plat/gdiplus.h"
#include "tools/drag.h"
#include "tools/motion.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kObjects = 10000;
constexpr int kStepsPerGroup = 2;
constexpr int kRowFirstMeet = 11;
constexpr int kRowSecondMeet = 12;
constexpr unsigned kSeed = 20261212;
constexpr double kDragX = 400;
constexpr double kDragY = 300;
constexpr double kReach = 60;  // Q lies within this many pixels of P on each axis
constexpr double kDiscRadius = 2;
constexpr double kRingRadius = 3;
constexpr ARGB kInk = 0xFF1E3C8C;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "drag frame bench: %s\n", what);
    std::abort();
}

// The objects the slots drew during the last paint, when a list is being made.
std::vector<GObj*>* drawnList = nullptr;
long drawnCount = 0;

GpGraphics* SlotGraphics(DrawPort* port, GObj* obj) {
    ++drawnCount;
    if (drawnList) drawnList->push_back(obj);
    if (!port->graphics || !port->graphics->graphics) return nullptr;
    return port->graphics->graphics->native;
}

void PointSlot(DrawPort* port, GObj* obj) {
    GpGraphics* g = SlotGraphics(port, obj);
    if (!g) return;
    const auto* p = reinterpret_cast<const PointObject*>(obj);
    GpSolidFill* brush = nullptr;
    GpPen* pen = nullptr;
    GdipCreateSolidFill(kInk, &brush);
    GdipCreatePen1(kInk, 1, UnitPixel, &pen);
    const REAL x = REAL(p->x), y = REAL(p->y);
    GdipFillEllipse(g, brush, x - REAL(kDiscRadius), y - REAL(kDiscRadius), REAL(2 * kDiscRadius),
                    REAL(2 * kDiscRadius));
    GdipDrawEllipse(g, pen, x - REAL(kRingRadius), y - REAL(kRingRadius), REAL(2 * kRingRadius),
                    REAL(2 * kRingRadius));
    GdipDeletePen(pen);
    GdipDeleteBrush(brush);
}

void StraightSlot(DrawPort* port, GObj* obj) {
    GpGraphics* g = SlotGraphics(port, obj);
    if (!g) return;
    const auto* s = reinterpret_cast<const StraightObject*>(obj);
    GpPen* pen = nullptr;
    GdipCreatePen1(kInk, 1, UnitPixel, &pen);
    GdipDrawLine(g, pen, REAL(s->screenEnd[0].x), REAL(s->screenEnd[0].y), REAL(s->screenEnd[1].x),
                 REAL(s->screenEnd[1].y));
    GdipDeletePen(pen);
}

void CircleSlot(DrawPort* port, GObj* obj) {
    GpGraphics* g = SlotGraphics(port, obj);
    if (!g) return;
    const auto* c = reinterpret_cast<const CircleObject*>(obj);
    GpPen* pen = nullptr;
    GdipCreatePen1(kInk, 1, UnitPixel, &pen);
    const REAL r = REAL(c->radius);
    GdipDrawEllipse(g, pen, REAL(c->centre[0]) - r, REAL(c->centre[1]) - r, 2 * r, 2 * r);
    GdipDeletePen(pen);
}

GObj* Make(int row, std::initializer_list<GObj*> parents) {
    ArenaList list = 0;
    for (GObj* p : parents)
        if (!GObjListAppend(&list, p)) Fail("out of memory");
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
    if (!obj) Fail("an object could not be created");
    GObjRecompute(obj, nullptr, 0);
    if (!obj->defined) Fail("an object of the construction is undefined");
    return obj;
}

GObj* MakeFree(double x, double y) {
    GObj* p = Make(kRowFree, {});
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// The sketch, its view and the dragged point, built once.
struct Fixture {
    SketchRecord* sketch = nullptr;
    HeadlessView* view = nullptr;
    GObj* dragged = nullptr;
    ObjClassRow rows[kObjClassCount];
    const ObjClassRow* previousRows = nullptr;
    int objects = 0;
    Rect16 frameRect;  // the update rectangle one frame leaves

    void Release() {
        delete view;
        view = nullptr;
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
        dragged = nullptr;
        if (previousRows) GObjClassRows = previousRows;
        previousRows = nullptr;
    }

    void Build() {
        if (sketch) return;
        for (int c = 0; c < kObjClassCount; ++c) rows[c] = ObjClassTable[c];
        rows[kClassPoint].draw = PointSlot;
        rows[kClassStraight].draw = StraightSlot;
        rows[kClassCircle].draw = CircleSlot;
        previousRows = GObjClassRows;
        GObjClassRows = rows;
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, nullptr);
        sketch->settings.colours[7] = RGB(255, 255, 255);
        std::mt19937 random(kSeed);
        std::uniform_real_distribution<double> near(-kReach, kReach);
        std::uniform_real_distribution<double> xs(kReach, kViewWidth - kReach);
        std::uniform_real_distribution<double> ys(kReach, kViewHeight - kReach);
        dragged = MakeFree(kDragX, kDragY);
        objects = 1;
        for (bool draggedGroup = true; objects < kObjects; draggedGroup = !draggedGroup) {
            GObj* p;
            if (draggedGroup) {
                p = dragged;
            } else {
                p = MakeFree(xs(random), ys(random));
                ++objects;
            }
            const GeomPoint at = PointObjPosition(p);
            GObj* q = MakeFree(at.x + near(random), at.y + near(random));
            ++objects;
            for (int step = 0; step < kStepsPerGroup && objects < kObjects; ++step) {
                GObj* segment = Make(kRowSegment, {p, q});
                GObj* mid = Make(kRowMidpoint, {segment});
                GObj* perpendicular = Make(kRowPerpendicular, {mid, segment});
                GObj* circle = Make(kRowCircle, {mid, p});
                p = Make(kRowFirstMeet, {perpendicular, circle});
                q = Make(kRowSecondMeet, {perpendicular, circle});
                if (p == q) Fail("the two intersections were merged");
                objects += 6;
            }
        }
        view = new HeadlessView(sketch, kViewWidth, kViewHeight);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
        // One frame there and one back: the update rectangle of a frame is the same each time.
        MoveDragged();
        GObjUpdateFrom(dragged);
        Rect16SetEmpty(&sketch->updateRect);
        MoveDragged();
        GObjUpdateFrom(dragged);
        frameRect = sketch->updateRect;
        ViewPaintRefresh(1);
    }

    // Moves the dragged point a pixel right, or back on every second call.
    void MoveDragged() {
        const GeomPoint at = PointObjPosition(dragged);
        PointObjSetValue(dragged, at.x + step, at.y, 1, nullptr, 0);
        step = -step;
    }
    double step = 1.0;
};

Fixture fixture;

int Dependents() {
    GObj* head = fixture.dragged;
    return GObjCollectDependents(&head, 1);
}

// The frame as the activity tick runs it: a drag of the point begun once, then per frame the
// pointer's new point, the motion step (the drag step from the start states, the recompute chain
// and the invalidation) and the views' refresh.
void Frame(benchmark::State& state) {
    fixture.Build();
    SketchSetCurrent(fixture.sketch, nullptr);
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    fixture.dragged->chainNext = nullptr;
    const int16_t grab[2] = {int16_t(kDragX), int16_t(kDragY)};
    const UndoDescriptor header = {22, -1, 0, nullptr};
    if (!SubgraphExtract(0, fixture.dragged, &steps, &pairs) ||
        !DragBegin(fixture.dragged, nullptr, grab, steps, pairs, &header)) {
        state.SkipWithError("the drag could not begin");
        return;
    }
    int16_t dx = 1;
    for (auto _ : state) {
        const int16_t point[2] = {int16_t(grab[0] + dx), grab[1]};
        dx = int16_t(1 - dx);
        DragMoveToPoint(point, 0);
        MotionTickRun();
        ViewPaintRefresh(1);
        benchmark::ClobberMemory();
    }
    DragEnd();
    ViewPaintRefresh(1);
    state.counters["updated"] = Dependents();
}

// The dependents pass and each object's recompute, without invalidation.
void Recompute(benchmark::State& state) {
    fixture.Build();
    SketchSetCurrent(fixture.sketch, nullptr);
    for (auto _ : state) {
        fixture.MoveDragged();
        GObj* head = fixture.dragged;
        GObjCollectDependents(&head, 1);
        for (GObj* obj = head; obj;) {
            GObj* next = obj->chainNext;
            GObjRecompute(obj, nullptr, 1);
            obj = next;
        }
        benchmark::ClobberMemory();
    }
    state.counters["updated"] = Dependents();
}

// Recomputation with invalidation; the update rectangle is emptied outside the timing.
void Update(benchmark::State& state) {
    fixture.Build();
    SketchSetCurrent(fixture.sketch, nullptr);
    for (auto _ : state) {
        fixture.MoveDragged();
        GObjUpdateFrom(fixture.dragged);
        benchmark::ClobberMemory();
        state.PauseTiming();
        Rect16SetEmpty(&fixture.sketch->updateRect);
        state.ResumeTiming();
    }
    state.counters["updated"] = Dependents();
}

// The paint of a frame's update rectangle through the view.
void Paint(benchmark::State& state) {
    fixture.Build();
    SketchSetCurrent(fixture.sketch, nullptr);
    long drawn = 0;
    for (auto _ : state) {
        drawnCount = 0;
        fixture.sketch->updateRect = fixture.frameRect;
        ViewPaintRefresh(1);
        drawn = drawnCount;
        benchmark::ClobberMemory();
    }
    state.counters["drawn"] = double(drawn);
}

void SetInk(cairo_t* cr) {
    cairo_set_source_rgb(cr, ((kInk >> 16) & 255) / 255.0, ((kInk >> 8) & 255) / 255.0,
                         (kInk & 255) / 255.0);
}

// Bare cairo drawing the same primitives for the objects a frame's paint draws.
void BareCairo(benchmark::State& state) {
    fixture.Build();
    SketchSetCurrent(fixture.sketch, nullptr);
    std::vector<GObj*> list;
    drawnList = &list;
    fixture.sketch->updateRect = fixture.frameRect;
    ViewPaintRefresh(1);
    drawnList = nullptr;
    Rect16 r = fixture.frameRect;
    const Rect16 client = {0, 0, kViewWidth, kViewHeight};
    Rect16Intersect(&client, &r);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kViewWidth, kViewHeight);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        cairo_set_line_width(cr, 1);
        for (GObj* obj : list) {
            SetInk(cr);
            cairo_new_path(cr);
            if (obj->objClass == kClassPoint) {
                const auto* p = reinterpret_cast<const PointObject*>(obj);
                cairo_arc(cr, p->x, p->y, kDiscRadius, 0, 2 * M_PI);
                cairo_fill(cr);
                cairo_arc(cr, p->x, p->y, kRingRadius, 0, 2 * M_PI);
                cairo_stroke(cr);
            } else {
                BareStrokeLineOrCircle(cr, obj);
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_surface_destroy(surface);
    state.counters["drawn"] = double(list.size());
}

// Keeps the processor time per iteration and the counters of every run. The frame runs on one
// thread, so its processor time is its cost; the wall time of a shared machine also counts the
// waits for a processor.
class SplitReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;  // benchmark name -> seconds per iteration
    std::map<std::string, double> counter;  // benchmark name -> its count

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            seconds[run.benchmark_name()] = run.cpu_accumulated_time / double(run.iterations);
            for (const char* name : {"updated", "drawn"}) {
                auto it = run.counters.find(name);
                if (it != run.counters.end()) counter[run.benchmark_name()] = it->second.value;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!GfxStartup()) {
        std::fprintf(stderr, "drag frame bench: GDI+ could not be started\n");
        return 1;
    }
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"drag_frame/frame", Frame},     {"drag_frame/recompute", Recompute},
        {"drag_frame/update", Update},   {"drag_frame/paint", Paint},
        {"drag_frame/cairo", BareCairo},
    };
    for (const auto& [name, fn] : runs)
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SplitReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int objects = fixture.objects;
    const Rect16 rect = fixture.frameRect;
    fixture.Release();
    SketchSetCurrent(nullptr, nullptr);
    GfxShutdown();

    auto us = [&](const char* name) {
        auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? -1.0 : it->second * 1e6;
    };
    const double frame = us("drag_frame/frame"), recompute = us("drag_frame/recompute"),
                 update = us("drag_frame/update"), paint = us("drag_frame/paint"),
                 cairo = us("drag_frame/cairo");
    std::printf(
        "\nOne drag frame of %d objects (%.0f recomputed), update rectangle "
        "{%d, %d, %d, %d}, %.0f objects painted; processor time in microseconds:\n",
        objects, reporter.counter["drag_frame/frame"], rect.left, rect.top, rect.right, rect.bottom,
        reporter.counter["drag_frame/paint"]);
    std::printf("%12s %12s %12s %12s %12s %12s\n", "frame", "recompute", "invalidate", "paint",
                "cairo", "paint/cairo");
    if (frame >= 0 && recompute >= 0 && update >= 0 && paint >= 0 && cairo > 0)
        std::printf("%12.1f %12.1f %12.1f %12.1f %12.1f %12.2f\n", frame, recompute,
                    update - recompute, paint, cairo, paint / cairo);
    benchmark::Shutdown();
    return 0;
}
