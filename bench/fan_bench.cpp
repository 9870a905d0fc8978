// The fan: one free point P and N spokes, each a free point F, the segment PF, its midpoint M and
// the circle about M through F (3N objects depend on P), in a view of the main window's default
// size, 800 x 600. Two costs, each with its parts and beside a bare baseline:
//
// - One drag step of P (N = 33, 333, 2,500): the pointer's new point through DragMoveToPoint, the
//   activity tick's motion step (the drag step from the start states, the recompute chain with the
//   invalidation of old and new areas) and the view's refresh through the real paint road of the
//   off-screen view (back buffer, layers), then the copy of the painted rectangle to the screen's
//   image. Parts: the tick (drag step, recompute, invalidation, label rectangles), the recompute
//   alone, the label rectangles alone (what the invalidation asks of the labels, before and after),
//   the paint and the copy; and a tick with the pointer resting on the step's point. Baseline:
//   bare cairo drawing the same primitives (what the paint drew, each in its cheapest cairo form)
//   into the same rectangle of a surface of the same size, and the same at other qualities of
//   the rasteriser (cairo's default antialiasing, its fast antialiasing, a curve tolerance of
//   0.25 and no antialiasing), so that what antialiasing costs is on record. The same step with P
//   traced (N = 33, 333): each step's paint also draws P into its trace layer.
// - Opening the document of N = 2,500 (10,001 objects; also of N = 33 for the smoke run):
//   DocIoOpen, then what the shell does until the first paint has ended: the view with its back
//   buffer and layers, the recompute of the page, the one paint of the whole view and its copy to
//   the screen's image. Baselines: fread of the file's bytes and bare cairo drawing the whole
//   view's primitives.
//
// With DV_FAN_DOCUMENT=<path> in the environment the program only writes the document of 2,500
// spokes to that path (for timing the program itself on it) and exits.
//
// Each cost runs with the paint in one band and in four bands on a pool of four workers; the drag
// step also with as many bands as the pass's estimated work asks (the real view's choice, at most
// four and one per processor), beside the work against the one-band paint. Every part
// is timed as wall clock and as the process's processor time (the bands draw on the workers, whose
// time a thread clock would not see); each table gives the median of five repetitions. With four
// bands a third table gives each band's paint (on its worker: wall and that thread's processor
// time) beside bare cairo drawing the primitives that meet the band into the band's rows, once
// alone and once side by side (every band's bare drawing at the same time, each on its own thread,
// as the bands paint: the processors' shared caches and memory slow both alike). The iteration
// counts follow wall time: the banded paint's work is on the workers, not on the timing thread.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/band_scope.h"
#include "bench/bare_shapes.h"
#include "bench/fan_scene.h"
#include "bench/sketch_page.h"
#include "docfile/docio.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "draw/drawport.h"
#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"
#include "text/textsvc.h"
#include "tools/drag.h"
#include "tools/motion.h"

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kCentreX = 400;
constexpr int kCentreY = 300;
constexpr int kOpenSpokes = 2500;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fan bench: %s\n", what);
    std::abort();
}

double ClockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ThreadSeconds() {
    return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// A moment on the wall clock and on the process's processor clock.
struct Moment {
    double wall, cpu;
};

Moment Now() {
    return {ClockSeconds(CLOCK_MONOTONIC), ClockSeconds(CLOCK_PROCESS_CPUTIME_ID)};
}

// Adds the time from a to b to part (wall) and part + "_cpu" (process).
void AddPart(std::map<std::string, double>& sums, const std::string& part, const Moment& a,
             const Moment& b) {
    sums[part] += b.wall - a.wall;
    sums[part + "_cpu"] += b.cpu - a.cpu;
}

// Each band's rows, wall time and its thread's processor time in the last banded paint.
struct BandTime {
    Rect16 rows;
    double wall, cpu;
    Moment start;
    double threadStart;
};
std::mutex bandLock;
std::vector<BandTime> bandTimes;

void WatchBand(int band, const Rect16& rows, bool done) {
    const Moment now = Now();
    const double thread = ThreadSeconds();
    std::lock_guard<std::mutex> hold(bandLock);
    if (size_t(band) >= bandTimes.size()) bandTimes.resize(size_t(band) + 1);
    BandTime& t = bandTimes[size_t(band)];
    if (!done) {
        t.rows = rows;
        t.start = now;
        t.threadStart = thread;
    } else {
        t.wall = now.wall - t.start.wall;
        t.cpu = thread - t.threadStart;
    }
}

// The objects the class rows drew, while a list is being made.
std::vector<GObj*>* drawnList = nullptr;
ObjClassRow recordingRows[kObjClassCount];
const ObjClassRow* realRows = nullptr;

std::mutex drawnLock;

void RecordingDraw(DrawPort* port, GObj* obj) {
    if (drawnList) {
        std::lock_guard<std::mutex> hold(drawnLock);
        drawnList->push_back(obj);
    }
    realRows[obj->objClass].draw(port, obj);
}

// Makes the paint list the drawn objects while it runs.
struct DrawnRecorder {
    explicit DrawnRecorder(std::vector<GObj*>* list) {
        realRows = GObjClassRows;
        for (int c = 0; c < kObjClassCount; ++c) {
            recordingRows[c] = realRows[c];
            if (realRows[c].draw) recordingRows[c].draw = RecordingDraw;
        }
        GObjClassRows = recordingRows;
        drawnList = list;
    }
    ~DrawnRecorder() {
        GObjClassRows = realRows;
        drawnList = nullptr;
    }
};

// The fan's objects, built through the kernel (bench/sketch_page.h).
GObj* Make(int row, std::initializer_list<GObj*> parents) {
    return benchpage::Make(row, parents);
}

GObj* MakeFree(double x, double y) {
    return benchpage::Point(x, y);
}

// The benchmark's fan: P in the middle of the view, the spokes' ends between 60 and 280 pixels
// from it.
constexpr fanscene::Shape kFan = {kCentreX, kCentreY, 60, 220, 0.75};

// The fan of n spokes about P on the current sketch; returns P.
GObj* BuildFan(int n) {
    GObj* p = MakeFree(kCentreX, kCentreY);
    fanscene::BuildSpokes(p, kFan, n, MakeFree, [](int row, std::initializer_list<GObj*> parents) {
        return Make(row, parents);
    });
    return p;
}

// A memory context with an image of the view's size: the window's image that a paint's rectangle
// is copied to, as the view's paint handler does.
struct ScreenImage {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    explicit ScreenImage(HDC like) {
        dc = CreateCompatibleDC(like);
        bitmap = CreateCompatibleBitmap(like, kViewWidth, kViewHeight);
        previous = SelectObject(dc, bitmap);
    }
    ~ScreenImage() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void Copy(HDC from, const Rect16& rect) {
        Rect16 r = rect;
        const Rect16 client = {0, 0, kViewWidth, kViewHeight};
        if (!Rect16Intersect(&client, &r)) return;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, from, r.left, r.top, SRCCOPY);
    }
};

void SetArgb(cairo_t* cr, ARGB c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                          (c & 255) / 255.0, (c >> 24) / 255.0);
}

// The rasteriser's settings of a bare cairo drawing: antialiasing and the tolerance of curves.
struct BareLook {
    const char* name;
    cairo_antialias_t antialias;
    double tolerance;
};
// What the paint draws with: grey antialiasing at cairo's default tolerance.
constexpr BareLook kPaintLook = {"paint's", CAIRO_ANTIALIAS_GRAY, 0.1};
// The same primitives at other qualities, for the cost of antialiasing on record.
constexpr BareLook kBareLooks[] = {
    {"default", CAIRO_ANTIALIAS_DEFAULT, 0.1},
    {"fast", CAIRO_ANTIALIAS_FAST, 0.1},
    {"tol0.25", CAIRO_ANTIALIAS_DEFAULT, 0.25},
    {"none", CAIRO_ANTIALIAS_NONE, 0.1},
};

// Bare cairo drawing the objects' primitives in their cheapest forms into rect, with the pens'
// widths and colours of the objects: the background filled, a point as one disc filled and
// ringed, a segment as one line, a circle as one arc.
void BareDraw(cairo_surface_t* surface, const Rect16& rect, const std::vector<GObj*>& list,
              const DrawPort& port, int originY = 0, const BareLook& look = kPaintLook) {
    cairo_t* cr = cairo_create(surface);
    // A surface over a band's rows has its first row at view row originY.
    if (originY) cairo_translate(cr, 0, -originY);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, look.antialias);
    cairo_set_tolerance(cr, look.tolerance);
    for (GObj* obj : list) {
        if (obj->objClass == kClassPoint) {
            const PointStyle& style = PointStyleOf(obj->pointSize);
            const GeomPoint p = PointObjPosition(obj);
            cairo_arc(cr, p.x, p.y, style.radius, 0, 2 * M_PI);
            SetArgb(cr, GfxColorToArgb(obj->colour, 1));
            if (style.outlineWidth > 0) {
                cairo_fill_preserve(cr);
                SetArgb(cr, GfxColorToArgb(port.contrast, 1));
                cairo_set_line_width(cr, std::max(1.0f, style.outlineWidth));
                cairo_stroke(cr);
            } else {
                cairo_fill(cr);
            }
            continue;
        }
        cairo_set_line_width(cr, std::max(1.0f, RenderObjectLineWidth(obj)));
        SetArgb(cr, RenderObjectLineArgb(obj, &port));
        BareStrokeLineOrCircle(cr, obj);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

// Seconds per iteration of each part in each repetition, by benchmark name (a part's wall time
// under its name, its process time under name + "_cpu").
std::map<std::string, std::map<std::string, std::vector<double>>> parts;
std::map<std::string, std::map<std::string, double>> counts;

void KeepParts(benchmark::State& state, const std::string& name,
               const std::map<std::string, double>& sums) {
    const double n = double(state.iterations());
    for (const auto& [part, sum] : sums) {
        state.counters[part + "_us"] = sum / n * 1e6;
        parts[name][part].push_back(sum / n);
    }
}

// Per band of a four-band run: its paint (wall, its thread's processor time) and bare cairo
// drawing the primitives meeting its rows into them (wall, processor time), summed over
// iterations; its rows as last painted.
struct BandSums {
    Rect16 rows = {};
    double wall = 0, cpu = 0, cairoWall = 0, cairoCpu = 0;
    // Bare cairo drawing every band at once, each on its own thread over its rows of the same
    // pixels, as the banded paint does: what the band costs bare while the others share the
    // processors' caches and memory with it.
    double sideWall = 0, sideCpu = 0;
};
// Each repetition's per-iteration band figures, by benchmark name.
std::map<std::string, std::vector<std::vector<BandSums>>> bandRuns;

// Paints the view's update rectangle (or rect) in one band with the drawn objects recorded.
void RecordDrawn(std::vector<GObj*>* drawn, const Rect16* rect) {
    const ViewPaintBandSettings saved = ViewPaintBands();
    const ViewPaintBandSettings one = {1, saved.minRows, saved.minArea};
    ViewPaintSetBands(&one);
    DrawnRecorder recorder(drawn);
    SketchUnionUpdateRect(rect);
    ViewPaintRefresh(1);
    ViewPaintSetBands(&saved);
}

// Bare cairo for every band at once: one thread per band, started together, each drawing the
// primitives that meet its band through a surface over the band's rows of bare's pixels.
void SideBySide(std::vector<BandSums>& sums, const std::vector<BandTime>& times,
                const std::vector<std::vector<GObj*>>& meets, cairo_surface_t* bare,
                const DrawPort& port) {
    cairo_surface_flush(bare);
    unsigned char* pixels = cairo_image_surface_get_data(bare);
    const int stride = cairo_image_surface_get_stride(bare);
    const int width = cairo_image_surface_get_width(bare);
    const int height = cairo_image_surface_get_height(bare);
    std::vector<std::thread> threads;
    std::atomic<int> waiting{int(times.size())};
    for (size_t b = 0; b < times.size(); ++b) {
        threads.emplace_back([&, b] {
            const Rect16 rows = times[b].rows;
            const int top = std::clamp<int>(rows.top, 0, height);
            const int bottom = std::clamp<int>(rows.bottom, top, height);
            cairo_surface_t* band =
                bottom > top ? cairo_image_surface_create_for_data(pixels + ptrdiff_t(top) * stride,
                                                                   CAIRO_FORMAT_RGB24, width,
                                                                   bottom - top, stride)
                             : nullptr;
            // Every thread starts drawing when all are ready.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            if (!band) return;
            const Moment m0 = Now();
            const double c0 = ThreadSeconds();
            BareDraw(band, rows, meets[b], port, top);
            sums[b].sideCpu += ThreadSeconds() - c0;
            sums[b].sideWall += Now().wall - m0.wall;
            cairo_surface_destroy(band);
        });
    }
    for (std::thread& t : threads) t.join();
    cairo_surface_mark_dirty(bare);
}

// Copies the last banded paint's band times and times bare cairo for each band's primitives.
void AddBands(std::vector<BandSums>& sums, cairo_surface_t* bare, const std::vector<GObj*>& drawn,
              const DrawPort& port) {
    std::vector<BandTime> times;
    {
        std::lock_guard<std::mutex> hold(bandLock);
        times.swap(bandTimes);
    }
    if (sums.size() < times.size()) sums.resize(times.size());
    std::vector<std::vector<GObj*>> meets(times.size());
    for (size_t b = 0; b < times.size(); ++b) {
        BandSums& s = sums[b];
        s.rows = times[b].rows;
        s.wall += times[b].wall;
        s.cpu += times[b].cpu;
        if (times[b].rows.bottom <= times[b].rows.top) continue;
        // What meets the band: the objects whose boxes, grown by the widest pen, reach its rows.
        std::vector<GObj*>& mine = meets[b];
        for (GObj* obj : drawn) {
            Rect16 box = obj->bounds;
            box.top = int16_t(box.top - 4);
            box.bottom = int16_t(box.bottom + 4);
            if (box.bottom >= times[b].rows.top && box.top < times[b].rows.bottom)
                mine.push_back(obj);
        }
        const Moment m0 = Now();
        const double c0 = ThreadSeconds();
        BareDraw(bare, times[b].rows, mine, port);
        s.cairoCpu += ThreadSeconds() - c0;
        s.cairoWall += Now().wall - m0.wall;
    }
    SideBySide(sums, times, meets, bare, port);
}

void KeepBands(benchmark::State& state, const std::string& name, std::vector<BandSums> sums) {
    const double n = double(state.iterations());
    for (BandSums& s : sums) {
        s.wall /= n;
        s.cpu /= n;
        s.cairoWall /= n;
        s.cairoCpu /= n;
        s.sideWall /= n;
        s.sideCpu /= n;
    }
    bandRuns[name].push_back(sums);
}

// A run's band count as the tables show it: 0 is as many as the work asks.
std::string BandsName(int bands) {
    return bands == 0 ? "work" : std::to_string(bands);
}

std::string RunName(const char* what, int spokes, int bands) {
    return std::string(what) + "/" + std::to_string(spokes) + "/" + std::to_string(bands);
}

// ---- one drag step

// With traced, P leaves a trace: every step's paint draws it into a layer.
void DragStepOf(benchmark::State& state, const char* what, bool traced) {
    const int spokes = int(state.range(0));
    const int bands = int(state.range(1));
    const std::string name = RunName(what, spokes, bands);
    const BandScope banding(bands);
    SketchRecord* sketch = SketchCreate(nullptr);
    if (!sketch) Fail("no sketch");
    SketchSetCurrent(sketch, nullptr);
    GObj* p = BuildFan(spokes);
    p->traced = traced ? 1 : 0;
    {
        HeadlessView view(sketch, kViewWidth, kViewHeight);
        ScreenImage screen(view.port.windowDC);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);

        p->chainNext = nullptr;
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        const int16_t grab[2] = {kCentreX, kCentreY};
        const UndoDescriptor header = {kUndoActionTranslate, -1, 0, nullptr};
        if (!SubgraphExtract(0, p, &steps, &pairs) ||
            !DragBegin(p, nullptr, grab, steps, pairs, &header))
            Fail("the drag could not begin");
        MotionEnsureChain();

        // The chain's objects, for the recompute and label parts.
        std::vector<GObj*> chain;
        for (GObj* obj = sketch->motionChain; obj && obj != kNoLink; obj = obj->motionNext)
            chain.push_back(obj);

        std::map<std::string, double> sums;
        std::vector<BandSums> bandSums;
        std::vector<GObj*> drawn;
        cairo_surface_t* bare =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, kViewWidth, kViewHeight);
        int16_t dx = 10;
        Rect16 painted = {};
        // Bands 0: as many as the pass's estimated work asks (the real view's choice).
        ViewPaintBandWatch = bands != 1 ? WatchBand : nullptr;
        double madeSum = 0;
        for (auto _ : state) {
            const int16_t point[2] = {int16_t(grab[0] + dx), grab[1]};
            dx = int16_t(dx == 10 ? 0 : 10);
            {
                std::lock_guard<std::mutex> hold(bandLock);
                bandTimes.clear();
            }
            const Moment t0 = Now();
            DragMoveToPoint(point, 0);
            MotionTickRun();
            const Moment t1 = Now();
            painted = sketch->updateRect;
            ViewPaintRefresh(1);
            const Moment t2 = Now();
            screen.Copy(view.port.backDC, painted);
            const Moment t3 = Now();
            AddPart(sums, "step", t0, t3);
            AddPart(sums, "tick", t0, t1);
            AddPart(sums, "paint", t1, t2);
            AddPart(sums, "copy", t2, t3);

            // The parts of the tick, on the same objects at the same place.
            state.PauseTiming();
            {
                std::lock_guard<std::mutex> hold(bandLock);
                madeSum += double(std::max<size_t>(bandTimes.size(), 1));
            }
            ViewPaintBandWatch = nullptr;
            // A tick with the pointer resting on the same point.
            const Moment rest0 = Now();
            DragMoveToPoint(point, 0);
            MotionTickRun();
            ViewPaintRefresh(1);
            AddPart(sums, "rest", rest0, Now());
            const Moment r0 = Now();
            for (GObj* obj : chain)
                if (obj->motionState != kMoveGeometric) GObjRecompute(obj, nullptr, 1);
            const Moment r1 = Now();
            Rect16 label;
            for (int pass = 0; pass < 2; ++pass)
                for (GObj* obj : chain) benchmark::DoNotOptimize(LabelGetRect(obj, &label));
            const Moment r2 = Now();
            AddPart(sums, "recompute", r0, r1);
            AddPart(sums, "labels", r1, r2);
            if (drawn.empty()) {
                sketch->updateRect = painted;
                RecordDrawn(&drawn, &painted);
            }
            Rect16 r = painted;
            const Rect16 client = {0, 0, kViewWidth, kViewHeight};
            Rect16Intersect(&client, &r);
            const Moment b0 = Now();
            BareDraw(bare, r, drawn, view.port);
            AddPart(sums, "cairo", b0, Now());
            for (const BareLook& look : kBareLooks) {
                const Moment l0 = Now();
                BareDraw(bare, r, drawn, view.port, 0, look);
                AddPart(sums, std::string("bare_") + look.name, l0, Now());
            }
            if (bands > 1) {
                AddBands(bandSums, bare, drawn, view.port);
            } else {
                std::lock_guard<std::mutex> hold(bandLock);
                bandTimes.clear();
            }
            ViewPaintBandWatch = bands != 1 ? WatchBand : nullptr;
            state.ResumeTiming();
        }
        ViewPaintBandWatch = nullptr;
        cairo_surface_destroy(bare);
        DragEnd();
        Rect16SetEmpty(&sketch->updateRect);
        KeepParts(state, name, sums);
        if (bands > 1) KeepBands(state, name, bandSums);
        counts[name]["dependents"] = double(chain.size());
        counts[name]["drawn"] = double(drawn.size());
        counts[name]["made"] = madeSum / double(std::max<int64_t>(state.iterations(), 1));
        counts[name]["work"] = bands == 0 ? double(ViewPaintLastWork) : -1;
        counts[name]["rect"] =
            double(painted.right - painted.left) * (painted.bottom - painted.top);
        state.counters["drawn"] = double(drawn.size());
    }
    SketchDestroy(sketch);
    SketchSetCurrent(nullptr, nullptr);
}

void DragStep(benchmark::State& state) {
    DragStepOf(state, "fan_step", false);
}

void DragStepTraced(benchmark::State& state) {
    DragStepOf(state, "fan_trace", true);
}

// ---- the open

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/dvfanXXXXXX";
        if (!mkdtemp(pattern.data())) Fail("no temporary folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Saves the fan of n spokes as a document of one page at path.
void SaveFanAt(const std::string& path, int spokes) {
    if (fanscene::SaveDocument(
            path, kFan, spokes, kViewWidth, kViewHeight, MakeFree,
            [](int row, std::initializer_list<GObj*> parents) { return Make(row, parents); }) != 0)
        Fail("the document does not save");
}

std::string SaveFan(const Folder& folder, int spokes) {
    const std::string path = folder.path + "/lepeza.dvn";
    SaveFanAt(path, spokes);
    return path;
}

void Open(benchmark::State& state) {
    if (!StreamTable && StreamTableInit()) Fail("no stream table");
    const int spokes = int(state.range(0));
    const int bands = int(state.range(1));
    const std::string name = RunName("fan_open", spokes, bands);
    const BandScope banding(bands);
    Folder folder;
    const std::string path = SaveFan(folder, spokes);
    const std::u16string wide = Wide(path);
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    std::map<std::string, double> sums;
    std::vector<BandSums> bandSums;
    std::vector<GObj*> drawn;
    cairo_surface_t* bare = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kViewWidth, kViewHeight);
    const Rect16 client = {0, 0, kViewWidth, kViewHeight};
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> hold(bandLock);
            bandTimes.clear();
        }
        ViewPaintBandWatch = bands > 1 ? WatchBand : nullptr;
        const Moment t0 = Now();
        DocIoOpened opened;
        if (DocIoOpen(wide.c_str(), 0, 0, &opened) != 0) Fail("the document does not open");
        SketchRecord* front = opened.doc->frontPage;
        if (!front) Fail("no front page");
        SketchSetCurrent(front, nullptr);
        const Moment t1 = Now();
        auto* view = new HeadlessView(front, kViewWidth, kViewHeight);
        ScreenImage screen(view->port.windowDC);
        DrawPortSetSketchColors(front, &view->port);
        const Moment t2 = Now();
        SketchRecomputeAll(0);
        const Moment t3 = Now();
        SketchUnionUpdateRect(&client);
        const int updates = view->updates;
        ViewPaintRefresh(1);
        if (view->updates != updates + 1) Fail("the open did not paint once");
        const Moment t4 = Now();
        screen.Copy(view->port.backDC, client);
        const Moment t5 = Now();
        AddPart(sums, "open", t0, t5);
        AddPart(sums, "painted", t0, t4);
        AddPart(sums, "read", t0, t1);
        AddPart(sums, "view", t1, t2);
        AddPart(sums, "recompute", t2, t3);
        AddPart(sums, "paint", t3, t4);
        AddPart(sums, "copy", t4, t5);

        state.PauseTiming();
        ViewPaintBandWatch = nullptr;
        if (drawn.empty()) RecordDrawn(&drawn, &client);
        const Moment b0 = Now();
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail("no read");
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
        const Moment b1 = Now();
        BareDraw(bare, client, drawn, view->port);
        const Moment b2 = Now();
        AddPart(sums, "fread", b0, b1);
        AddPart(sums, "cairo", b1, b2);
        if (bands > 1) AddBands(bandSums, bare, drawn, view->port);
        drawn.clear();
        delete view;
        SketchSetCurrent(nullptr, nullptr);
        DocFree(opened.doc);
        KernelFree(opened.message);
        state.ResumeTiming();
    }
    ViewPaintBandWatch = nullptr;
    cairo_surface_destroy(bare);
    KeepParts(state, name, sums);
    if (bands > 1) KeepBands(state, name, bandSums);
    counts[name]["objects"] = 4.0 * spokes + 1;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median over repetitions of a part, in milliseconds; -1 when it did not run.
double Part(const std::string& name, const std::string& part) {
    auto it = parts.find(name);
    if (it == parts.end()) return -1;
    auto p = it->second.find(part);
    return p == it->second.end() ? -1 : Median(p->second) * 1e3;
}

double Ratio(double a, double b) {
    return a >= 0 && b > 0 ? a / b : 0;
}

// The table of each band of a four-band run: medians over repetitions, in milliseconds.
void PrintBands(const std::string& name) {
    auto it = bandRuns.find(name);
    if (it == bandRuns.end() || it->second.empty()) return;
    size_t count = 0;
    for (const auto& run : it->second) count = std::max(count, run.size());
    std::printf("%6s %12s %10s %10s %10s %10s %11s %11s %10s %10s %11s %11s\n", "band", "rows",
                "paint", "paint cpu", "cairo", "cairo cpu", "paint/cairo", "(cpu)", "side",
                "side cpu", "paint/side", "(cpu)");
    for (size_t b = 0; b < count; ++b) {
        std::vector<double> wall, cpu, cairoWall, cairoCpu, sideWall, sideCpu;
        Rect16 rows = {};
        for (const auto& run : it->second) {
            if (b >= run.size()) continue;
            rows = run[b].rows;
            wall.push_back(run[b].wall);
            cpu.push_back(run[b].cpu);
            cairoWall.push_back(run[b].cairoWall);
            cairoCpu.push_back(run[b].cairoCpu);
            sideWall.push_back(run[b].sideWall);
            sideCpu.push_back(run[b].sideCpu);
        }
        const double w = Median(wall) * 1e3, c = Median(cpu) * 1e3, cw = Median(cairoWall) * 1e3,
                     cc = Median(cairoCpu) * 1e3, sw = Median(sideWall) * 1e3,
                     sc = Median(sideCpu) * 1e3;
        char span[32];
        std::snprintf(span, sizeof span, "%d-%d", rows.top, rows.bottom);
        std::printf(
            "%6zu %12s %10.2f %10.2f %10.2f %10.2f %11.2f %11.2f %10.2f %10.2f %11.2f %11.2f\n", b,
            span, w, c, cw, cc, Ratio(w, cw), Ratio(c, cc), sw, sc, Ratio(w, sw), Ratio(c, sc));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!GfxStartup()) {
        std::fprintf(stderr, "fan bench: GDI+ could not be started\n");
        return 1;
    }
    // New objects take the program's default styles (line width, dash and point size).
    PrefFillDefaults(&KernelPrefs, 1);
    if (const char* path = std::getenv("DV_FAN_DOCUMENT")) {
        if (!StreamTable && StreamTableInit()) Fail("no stream table");
        SaveFanAt(path, kOpenSpokes);
        GfxShutdown();
        return 0;
    }
    // Each size with one band, with as many bands as the work asks (0, at most kBandWorkers) and
    // with kBandWorkers bands, five repetitions each.
    for (int spokes : {33, 333, 2500})
        for (int bands : {1, 0, kBandWorkers})
            benchmark::RegisterBenchmark("fan_step", DragStep)
                ->Args({spokes, bands})
                ->Repetitions(5)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    for (int spokes : {33, 333})
        for (int bands : {1, kBandWorkers})
            benchmark::RegisterBenchmark("fan_trace", DragStepTraced)
                ->Args({spokes, bands})
                ->Repetitions(5)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    for (int spokes : {33, kOpenSpokes})
        for (int bands : {1, kBandWorkers})
            benchmark::RegisterBenchmark("fan_open", Open)
                ->Args({spokes, bands})
                ->Repetitions(5)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();

    const char* clocks[2][2] = {{"", "wall"}, {"_cpu", "process processor"}};
    for (const auto& [suffix, clock] : clocks) {
        const std::string x = suffix;
        std::printf("\nOne drag step of P, %s milliseconds per step (medians of repetitions):\n",
                    clock);
        std::printf("%8s %6s %6s %8s %8s %8s %9s %8s %8s %8s %8s %8s %11s %11s %8s\n", "spokes",
                    "bands", "made", "deps", "drawn", "step", "recompute", "inval.", "labels",
                    "paint", "copy", "cairo", "paint/cairo", "step/cairo", "rest");
        for (int spokes : {33, 333, 2500})
            for (int bands : {1, 0, kBandWorkers}) {
                const std::string name = RunName("fan_step", spokes, bands);
                if (!parts.count(name)) continue;
                const double step = Part(name, "step" + x), tick = Part(name, "tick" + x),
                             recompute = Part(name, "recompute" + x),
                             labels = Part(name, "labels" + x), paint = Part(name, "paint" + x),
                             copy = Part(name, "copy" + x), cairo = Part(name, "cairo" + x);
                std::printf(
                    "%8d %6s %6.2f %8.0f %8.0f %8.2f %9.2f %8.2f %8.2f %8.2f %8.2f %8.2f %11.2f "
                    "%11.2f %8.3f\n",
                    spokes, BandsName(bands).c_str(), counts[name]["made"],
                    counts[name]["dependents"], counts[name]["drawn"], step, recompute,
                    std::max(0.0, tick - recompute - labels), labels, paint, copy, cairo,
                    Ratio(paint, cairo), Ratio(step, cairo), Part(name, "rest" + x));
            }
    }
    std::printf(
        "\nThe step in %d bands and in the bands the work asks for against one band (medians of "
        "repetitions):\n",
        kBandWorkers);
    std::printf("%8s %6s %22s %22s %20s %20s\n", "spokes", "bands", "step/1-band paint",
                "step/1-band step", "step cpu/1-band", "paint cpu/1-band");
    for (int spokes : {33, 333, 2500})
        for (int bands : {0, kBandWorkers}) {
            const std::string one = RunName("fan_step", spokes, 1),
                              many = RunName("fan_step", spokes, bands);
            if (!parts.count(one) || !parts.count(many)) continue;
            std::printf("%8d %6s %22.2f %22.2f %20.2f %20.2f\n", spokes, BandsName(bands).c_str(),
                        Ratio(Part(many, "step"), Part(one, "paint")),
                        Ratio(Part(many, "step"), Part(one, "step")),
                        Ratio(Part(many, "step_cpu"), Part(one, "step_cpu")),
                        Ratio(Part(many, "paint_cpu"), Part(one, "paint_cpu")));
        }
    std::printf(
        "\nThe pass's estimated work against the one-band paint (the band count's threshold):\n");
    std::printf("%8s %14s %16s %18s\n", "spokes", "work", "1-band paint cpu", "ms per 2^20 work");
    for (int spokes : {33, 333, 2500}) {
        const std::string one = RunName("fan_step", spokes, 1),
                          work = RunName("fan_step", spokes, 0);
        if (!parts.count(one) || !counts.count(work) || counts[work]["work"] <= 0) continue;
        const double w = counts[work]["work"], ms = Part(one, "paint_cpu");
        std::printf("%8d %14.0f %16.2f %18.2f\n", spokes, w, ms,
                    ms / (w / double(int64_t(1) << 20)));
    }
    std::printf(
        "\nBare cairo drawing the step's primitives at other qualities, process processor "
        "milliseconds (medians of repetitions):\n");
    std::printf("%8s %10s", "spokes", "paint's");
    for (const BareLook& look : kBareLooks) std::printf(" %10s", look.name);
    std::printf(" %12s\n", "1-band paint");
    for (int spokes : {33, 333, 2500}) {
        const std::string name = RunName("fan_step", spokes, 1);
        if (!parts.count(name)) continue;
        std::printf("%8d %10.2f", spokes, Part(name, "cairo_cpu"));
        for (const BareLook& look : kBareLooks)
            std::printf(" %10.2f", Part(name, std::string("bare_") + look.name + "_cpu"));
        std::printf(" %12.2f\n", Part(name, "paint_cpu"));
    }
    for (int spokes : {33, 333}) {
        const std::string one = RunName("fan_trace", spokes, 1),
                          many = RunName("fan_trace", spokes, kBandWorkers);
        if (parts.count(one) && parts.count(many)) {
            std::printf(
                "\nOne drag step of a traced P, %d spokes, milliseconds per step (medians of "
                "repetitions):\n",
                spokes);
            std::printf("%6s %8s %8s %10s %10s\n", "bands", "step", "paint", "step cpu",
                        "paint cpu");
            for (const std::string& name : {one, many})
                std::printf("%6d %8.2f %8.2f %10.2f %10.2f\n", name == one ? 1 : kBandWorkers,
                            Part(name, "step"), Part(name, "paint"), Part(name, "step_cpu"),
                            Part(name, "paint_cpu"));
            std::printf("%d bands against one: step %.2f, paint %.2f, step cpu %.2f\n",
                        kBandWorkers, Ratio(Part(many, "step"), Part(one, "step")),
                        Ratio(Part(many, "paint"), Part(one, "paint")),
                        Ratio(Part(many, "step_cpu"), Part(one, "step_cpu")));
        }
    }
    for (int spokes : {33, 333, 2500}) {
        const std::string name = RunName("fan_step", spokes, kBandWorkers);
        if (!bandRuns.count(name)) continue;
        std::printf(
            "\nThe bands of the step of %d spokes, milliseconds (medians of repetitions):\n",
            spokes);
        PrintBands(name);
    }
    for (int spokes : {33, kOpenSpokes}) {
        for (const auto& [suffix, clock] : clocks) {
            const std::string x = suffix;
            if (!parts.count(RunName("fan_open", spokes, 1)) &&
                !parts.count(RunName("fan_open", spokes, kBandWorkers)))
                continue;
            std::printf(
                "\nOpening the fan of %d objects until its first paint has ended, %s "
                "milliseconds (medians of repetitions):\n",
                4 * spokes + 1, clock);
            std::printf("%6s %8s %8s %8s %8s %9s %8s %8s %8s %8s %11s %11s\n", "bands", "open",
                        "painted", "read", "view", "recompute", "paint", "copy", "fread", "cairo",
                        "read/fread", "open/(f+c)");
            for (int bands : {1, kBandWorkers}) {
                const std::string open = RunName("fan_open", spokes, bands);
                if (!parts.count(open)) continue;
                const double total = Part(open, "open" + x), read = Part(open, "read" + x),
                             fread = Part(open, "fread" + x), cairo = Part(open, "cairo" + x);
                std::printf(
                    "%6d %8.2f %8.2f %8.2f %8.2f %9.2f %8.2f %8.2f %8.2f %8.2f %11.2f %11.2f\n",
                    bands, total, Part(open, "painted" + x), read, Part(open, "view" + x),
                    Part(open, "recompute" + x), Part(open, "paint" + x), Part(open, "copy" + x),
                    fread, cairo, Ratio(read, fread), Ratio(total, fread + cairo));
            }
        }
        const std::string name = RunName("fan_open", spokes, kBandWorkers);
        if (!bandRuns.count(name)) continue;
        std::printf("\nThe bands of the open's paint of %d objects, milliseconds:\n",
                    4 * spokes + 1);
        PrintBands(name);
    }
    GfxShutdown();
    benchmark::Shutdown();
    return 0;
}
