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
// This wide scene draws through slots of the benchmark's own, kept as they were when the classes
// had no renderers so that its figures stay comparable with earlier ones, through the port's GDI+
// graphics: per point a brush and a pen, a filled disc of radius 2 and a 1-pixel ring of radius 3;
// per straight object a 1-pixel line between its drawn ends; per circle a 1-pixel ring. The same
// binary times bare cairo drawing the same primitives for the objects the frame's paint draws
// (their list is made before the timing) into the same update rectangle of a surface of the same
// size and format.
//
// Five timings: the whole frame; its recomputation alone (the dependents pass and each object's
// recompute, without invalidation); the recomputation with invalidation (GObjUpdateFrom), whose
// excess over the former is the invalidation; the paint of the frame's update rectangle alone;
// and bare cairo. The table after the run splits the frame into those parts and gives the ratio
// of the paint to bare cairo. With repetitions the table reads the median of each.
//
// A second scene (drag_mixed) times the same four parts on about 1,000 objects that all depend on
// the dragged point: groups of a free point near it and two steps from the dragged point and that
// free point, the labels of the midpoints and intersections shown, drawn through the class
// renderers and the label painter. It has no bare baseline. Its frame and paint also run with the
// paint in four bands on a pool of four workers; those runs and their one-band counterparts are
// timed as the process's processor time (the bands draw on the workers) and as wall clock, five
// repetitions each, and a table sets four bands against one.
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

#include "bench/band_scope.h"
#include "bench/bare_shapes.h"
#include "bench/bench_report.h"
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
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "plat/gdiplus.h"
#include "tools/drag.h"
#include "tools/motion.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kObjects = 10000;
constexpr int kMixedObjects = 1000;  // the mixed scene stops below this count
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

// One step of a group: from P and Q, segment PQ, its midpoint M, the perpendicular to PQ through
// M, the circle about M through P and the two intersections, which are returned as the next P
// and Q. With labels, M and the intersections show their automatic names.
void Step(GObj** p, GObj** q, bool labels) {
    GObj* segment = Make(kRowSegment, {*p, *q});
    GObj* mid = Make(kRowMidpoint, {segment});
    GObj* perpendicular = Make(kRowPerpendicular, {mid, segment});
    GObj* circle = Make(kRowCircle, {mid, *p});
    *p = Make(kRowFirstMeet, {perpendicular, circle});
    *q = Make(kRowSecondMeet, {perpendicular, circle});
    if (*p == *q) Fail("the two intersections were merged");
    if (!labels) return;
    for (GObj* point : {mid, *p, *q})
        if (LabelAutoName(point)) point->label.shown = 1;
}

// A sketch, its view and its dragged point, built once; the class table it draws through is
// current while one of its runs builds or runs (RowsScope).
struct Scene {
    const char* name = "";
    bool slots = false;  // draw through the benchmark's slots, not the class renderers
    SketchRecord* sketch = nullptr;
    HeadlessView* view = nullptr;
    GObj* dragged = nullptr;
    ObjClassRow rows[kObjClassCount];
    int objects = 0;
    int labels = 0;
    Rect16 frameRect;  // the update rectangle one frame leaves
    double step = 1.0;

    void Release() {
        delete view;
        view = nullptr;
        if (sketch) SketchDestroy(sketch);
        sketch = nullptr;
        dragged = nullptr;
    }

    // Moves the dragged point a pixel right, or back on every second call.
    void MoveDragged() {
        const GeomPoint at = PointObjPosition(dragged);
        PointObjSetValue(dragged, at.x + step, at.y, 1, nullptr, 0);
        step = -step;
    }
};

// The 10,000 objects of alternating dragged and still groups, drawn through the slots.
void BuildWide(Scene& scene) {
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<double> near(-kReach, kReach);
    std::uniform_real_distribution<double> xs(kReach, kViewWidth - kReach);
    std::uniform_real_distribution<double> ys(kReach, kViewHeight - kReach);
    scene.dragged = MakeFree(kDragX, kDragY);
    scene.objects = 1;
    for (bool draggedGroup = true; scene.objects < kObjects; draggedGroup = !draggedGroup) {
        GObj* p;
        if (draggedGroup) {
            p = scene.dragged;
        } else {
            p = MakeFree(xs(random), ys(random));
            ++scene.objects;
        }
        const GeomPoint at = PointObjPosition(p);
        GObj* q = MakeFree(at.x + near(random), at.y + near(random));
        ++scene.objects;
        for (int step = 0; step < kStepsPerGroup && scene.objects < kObjects; ++step) {
            Step(&p, &q, false);
            scene.objects += 6;
        }
    }
}

// About 1,000 objects that all hang on the dragged point: groups of a free point Q near it and
// two steps from the dragged point and Q, with the labels of midpoints and intersections shown,
// drawn through the class renderers.
void BuildMixed(Scene& scene) {
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<double> near(-kReach, kReach);
    scene.dragged = MakeFree(kDragX, kDragY);
    scene.objects = 1;
    while (scene.objects + 1 + 6 * kStepsPerGroup <= kMixedObjects) {
        GObj* p = scene.dragged;
        GObj* q = MakeFree(kDragX + near(random), kDragY + near(random));
        ++scene.objects;
        for (int step = 0; step < kStepsPerGroup; ++step) {
            Step(&p, &q, true);
            scene.objects += 6;
        }
    }
}

Scene wide;
Scene mixed;

// The scene's class table is current for the scope's lifetime.
class RowsScope {
  public:
    explicit RowsScope(const Scene& scene) : previous_(GObjClassRows) {
        GObjClassRows = scene.rows;
    }
    ~RowsScope() { GObjClassRows = previous_; }
    RowsScope(const RowsScope&) = delete;
    RowsScope& operator=(const RowsScope&) = delete;

  private:
    const ObjClassRow* previous_;
};

// Builds the scene unless it stands, releasing the other one first (one headless view at a time),
// and makes its sketch current.
void Build(Scene& scene) {
    if (!scene.sketch) {
        for (Scene* other : {&wide, &mixed})
            if (other != &scene) other->Release();
        for (int c = 0; c < kObjClassCount; ++c) scene.rows[c] = ObjClassTable[c];
        if (scene.slots) {
            scene.rows[kClassPoint].draw = PointSlot;
            scene.rows[kClassStraight].draw = StraightSlot;
            scene.rows[kClassCircle].draw = CircleSlot;
        }
        RowsScope rows(scene);
        scene.sketch = SketchCreate(nullptr);
        if (!scene.sketch) Fail("no sketch");
        SketchSetCurrent(scene.sketch, nullptr);
        scene.sketch->settings.colours[7] = RGB(255, 255, 255);
        if (&scene == &wide)
            BuildWide(scene);
        else
            BuildMixed(scene);
        scene.labels = 0;
        for (GObj* o = scene.sketch->firstObject; o; o = o->listNext)
            scene.labels += o->label.shown;
        scene.view = new HeadlessView(scene.sketch, kViewWidth, kViewHeight);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
        // One frame there and one back: the update rectangle of a frame is the same each time.
        scene.MoveDragged();
        GObjUpdateFrom(scene.dragged);
        Rect16SetEmpty(&scene.sketch->updateRect);
        scene.MoveDragged();
        GObjUpdateFrom(scene.dragged);
        scene.frameRect = scene.sketch->updateRect;
        ViewPaintRefresh(1);
    }
    SketchSetCurrent(scene.sketch, nullptr);
}

int Dependents(const Scene& scene) {
    GObj* head = scene.dragged;
    return GObjCollectDependents(&head, 1);
}

// The frame as the activity tick runs it: a drag of the point begun once, then per frame the
// pointer's new point, the motion step (the drag step from the start states, the recompute chain
// and the invalidation) and the views' refresh.
void Frame(benchmark::State& state, Scene& scene) {
    RowsScope rows(scene);
    Build(scene);
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    scene.dragged->chainNext = nullptr;
    const int16_t grab[2] = {int16_t(kDragX), int16_t(kDragY)};
    const UndoDescriptor header = {kUndoActionTranslate, -1, 0, nullptr};
    if (!SubgraphExtract(0, scene.dragged, &steps, &pairs) ||
        !DragBegin(scene.dragged, nullptr, grab, steps, pairs, &header)) {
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
    state.counters["updated"] = Dependents(scene);
}

// The dependents pass and each object's recompute, without invalidation.
void Recompute(benchmark::State& state, Scene& scene) {
    RowsScope rows(scene);
    Build(scene);
    for (auto _ : state) {
        scene.MoveDragged();
        GObj* head = scene.dragged;
        GObjCollectDependents(&head, 1);
        for (GObj* obj = head; obj;) {
            GObj* next = obj->chainNext;
            GObjRecompute(obj, nullptr, 1);
            obj = next;
        }
        benchmark::ClobberMemory();
    }
    state.counters["updated"] = Dependents(scene);
}

// Recomputation with invalidation; the update rectangle is emptied outside the timing.
void Update(benchmark::State& state, Scene& scene) {
    RowsScope rows(scene);
    Build(scene);
    for (auto _ : state) {
        scene.MoveDragged();
        GObjUpdateFrom(scene.dragged);
        benchmark::ClobberMemory();
        state.PauseTiming();
        Rect16SetEmpty(&scene.sketch->updateRect);
        state.ResumeTiming();
    }
    state.counters["updated"] = Dependents(scene);
}

// The paint of a frame's update rectangle through the view.
void Paint(benchmark::State& state, Scene& scene) {
    RowsScope rows(scene);
    Build(scene);
    long drawn = 0;
    for (auto _ : state) {
        drawnCount = 0;
        scene.sketch->updateRect = scene.frameRect;
        ViewPaintRefresh(1);
        drawn = drawnCount;
        benchmark::ClobberMemory();
    }
    // The class renderers are not counted: the objects a frame paints are those in its rectangle.
    if (!scene.slots) {
        drawn = 0;
        for (GObj* o = scene.sketch->firstObject; o; o = o->listNext)
            drawn += GObjIsShownAndDefined(o) && Rect16Overlap(&o->bounds, &scene.frameRect);
    }
    state.counters["drawn"] = double(drawn);
}

void SetInk(cairo_t* cr) {
    cairo_set_source_rgb(cr, ((kInk >> 16) & 255) / 255.0, ((kInk >> 8) & 255) / 255.0,
                         (kInk & 255) / 255.0);
}

// Bare cairo drawing the same primitives for the objects a frame's paint of the wide scene draws.
void BareCairo(benchmark::State& state) {
    RowsScope rows(wide);
    Build(wide);
    std::vector<GObj*> list;
    drawnList = &list;
    wide.sketch->updateRect = wide.frameRect;
    ViewPaintRefresh(1);
    drawnList = nullptr;
    Rect16 r = wide.frameRect;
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

// Keeps the processor time per iteration and the counters of the run that stands for each
// benchmark (the median of repetitions). The frame runs on one thread, so its processor time is
// its cost; the wall time of a shared machine also counts the waits for a processor.
class SplitReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;  // benchmark name -> seconds per iteration
    std::map<std::string, double> wall;     // benchmark name -> wall seconds per iteration
    std::map<std::string, double> counter;  // benchmark name -> its count

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (!StandsForItsBenchmark(run)) continue;
            const std::string name = run.run_name.str();
            seconds[name] = run.cpu_accumulated_time / double(run.iterations);
            wall[name] = run.real_accumulated_time / double(run.iterations);
            for (const char* key : {"updated", "drawn"}) {
                auto it = run.counters.find(key);
                if (it != run.counters.end()) counter[name] = it->second.value;
            }
        }
    }
};

// The table of one scene: its frame split into parts, and its paint against bare cairo when the
// scene has a baseline.
void PrintScene(const SplitReporter& reporter, const Scene& scene, const char* title) {
    auto us = [&](const char* part) {
        auto it = reporter.seconds.find(std::string(scene.name) + "/" + part);
        return it == reporter.seconds.end() ? -1.0 : it->second * 1e6;
    };
    auto count = [&](const char* part) {
        auto it = reporter.counter.find(std::string(scene.name) + "/" + part);
        return it == reporter.counter.end() ? 0.0 : it->second;
    };
    const double frame = us("frame"), recompute = us("recompute"), update = us("update"),
                 paint = us("paint"), cairo = us("cairo");
    std::printf(
        "\n%s: one drag frame of %d objects, %d labels shown (%.0f recomputed), update rectangle "
        "{%d, %d, %d, %d}, %.0f objects painted; processor time in microseconds:\n",
        title, scene.objects, scene.labels, count("frame"), scene.frameRect.left,
        scene.frameRect.top, scene.frameRect.right, scene.frameRect.bottom, count("paint"));
    std::printf("%12s %12s %12s %12s %12s %12s\n", "frame", "recompute", "invalidate", "paint",
                "cairo", "paint/cairo");
    if (frame < 0 || recompute < 0 || update < 0 || paint < 0) return;
    std::printf("%12.1f %12.1f %12.1f %12.1f", frame, recompute, update - recompute, paint);
    if (cairo > 0)
        std::printf(" %12.1f %12.2f\n", cairo, paint / cairo);
    else
        std::printf(" %12s %12s\n", "-", "-");
}

// The mixed scene's frame and paint with one band and with kBandWorkers bands: process processor
// time and wall clock in microseconds (medians of the repetitions) and four bands against one.
void PrintBands(const SplitReporter& reporter) {
    // The name as run carries its options after it ("/process_time", "/repeats:5").
    auto at = [](const std::map<std::string, double>& m, const std::string& name) {
        for (const auto& [key, value] : m)
            if (key.compare(0, name.size(), name) == 0 &&
                (key.size() == name.size() || key[name.size()] == '/'))
                return value * 1e6;
        return -1.0;
    };
    std::printf("\nMixed scene in bands on a pool of %d workers, microseconds:\n", kBandWorkers);
    std::printf("%8s %6s %12s %12s %14s %14s\n", "part", "bands", "cpu", "wall", "cpu/1 band",
                "wall/1 band");
    for (const char* part : {"frame", "paint"}) {
        const std::string one = std::string("drag_mixed/") + part + "/bands:1";
        for (int bands : {1, kBandWorkers}) {
            const std::string name =
                std::string("drag_mixed/") + part + "/bands:" + std::to_string(bands);
            const double cpu = at(reporter.seconds, name), wall = at(reporter.wall, name);
            if (cpu < 0) continue;
            const double cpuOne = at(reporter.seconds, one), wallOne = at(reporter.wall, one);
            std::printf("%8s %6d %12.1f %12.1f %14.2f %14.2f\n", part, bands, cpu, wall,
                        cpuOne > 0 ? cpu / cpuOne : 0, wallOne > 0 ? wall / wallOne : 0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!GfxStartup()) {
        std::fprintf(stderr, "drag frame bench: GDI+ could not be started\n");
        return 1;
    }
    wide.name = "drag_frame";
    wide.slots = true;
    mixed.name = "drag_mixed";
    using Run = void (*)(benchmark::State&, Scene&);
    const std::pair<const char*, Run> parts[] = {
        {"frame", Frame}, {"recompute", Recompute}, {"update", Update}, {"paint", Paint}};
    for (Scene* scene : {&wide, &mixed}) {
        for (const auto& [part, fn] : parts)
            benchmark::RegisterBenchmark((std::string(scene->name) + "/" + part).c_str(),
                                         [scene, fn = fn](benchmark::State& s) { fn(s, *scene); })
                ->Unit(benchmark::kMicrosecond);
        if (scene == &wide)
            benchmark::RegisterBenchmark("drag_frame/cairo", BareCairo)
                ->Unit(benchmark::kMicrosecond);
    }
    // The mixed scene's frame and paint in one band and in kBandWorkers bands.
    for (const auto& [part, fn] : {parts[0], parts[3]})
        for (int bands : {1, kBandWorkers})
            benchmark::RegisterBenchmark(
                (std::string("drag_mixed/") + part + "/bands:" + std::to_string(bands)).c_str(),
                [bands, fn = fn](benchmark::State& s) {
                    const BandScope banding(bands);
                    fn(s, mixed);
                })
                ->MeasureProcessCPUTime()
                ->Repetitions(5)
                ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SplitReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    wide.Release();
    mixed.Release();
    SketchSetCurrent(nullptr, nullptr);
    GfxShutdown();

    PrintScene(reporter, wide, "Wide scene");
    PrintScene(reporter, mixed, "Mixed scene, all of it dragged");
    PrintBands(reporter);
    benchmark::Shutdown();
    return 0;
}
