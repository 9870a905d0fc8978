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
//   into the same rectangle of a surface of the same size.
// - Opening the document of N = 2,500 (10,001 objects; also of N = 33 for the smoke run):
//   DocIoOpen, then what the shell does until the first paint has ended: the view with its back
//   buffer and layers, the recompute of the page, the one paint of the whole view and its copy to
//   the screen's image. Baselines: fread of the file's bytes and bare cairo drawing the whole
//   view's primitives.
//
// Beside each step its paint runs again in one band and in four bands on the worker pool, timed
// by the wall clock and by the process's processor time (the workers' time included).
//
// With DV_FAN_DOCUMENT=<path> in the environment the program only writes the document of 2,500
// spokes to that path (for timing the program itself on it) and exits.
//
// Times are the thread's processor time (a shared machine's waits for a processor are not the
// program's cost). The table after the runs gives the parts and the ratios against the baselines.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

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
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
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

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The wall clock, and the processor time of the whole process (the pool's workers included: the
// thread's own time cannot see what a banded paint does on them).
double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bands of the banded paint the benchmark sets beside the one-band paint.
constexpr int kBenchBands = 4;

// The objects the class rows drew, while a list is being made.
std::vector<GObj*>* drawnList = nullptr;
ObjClassRow recordingRows[kObjClassCount];
const ObjClassRow* realRows = nullptr;

void RecordingDraw(DrawPort* port, GObj* obj) {
    if (drawnList) drawnList->push_back(obj);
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

// Bare cairo drawing the objects' primitives in their cheapest forms into rect, with the pens'
// widths and colours of the objects: the background filled, a point as one disc filled and
// ringed, a segment as one line, a circle as one arc.
void BareDraw(cairo_surface_t* surface, const Rect16& rect, const std::vector<GObj*>& list,
              const DrawPort& port) {
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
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

// Processor seconds per iteration of each part, by benchmark name.
std::map<std::string, std::map<std::string, double>> parts;
std::map<std::string, std::map<std::string, double>> counts;

void KeepParts(benchmark::State& state, const std::string& name,
               const std::map<std::string, double>& sums) {
    const double n = double(state.iterations());
    for (const auto& [part, sum] : sums) {
        state.counters[part + "_us"] = sum / n * 1e6;
        parts[name][part] = sum / n;
    }
}

// ---- one drag step

void DragStep(benchmark::State& state) {
    const int spokes = int(state.range(0));
    const std::string name = "fan_step/" + std::to_string(spokes);
    SketchRecord* sketch = SketchCreate(nullptr);
    if (!sketch) Fail("no sketch");
    SketchSetCurrent(sketch, nullptr);
    GObj* p = BuildFan(spokes);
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
        std::vector<GObj*> drawn;
        cairo_surface_t* bare =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, kViewWidth, kViewHeight);
        int16_t dx = 10;
        Rect16 painted = {};
        for (auto _ : state) {
            const int16_t point[2] = {int16_t(grab[0] + dx), grab[1]};
            dx = int16_t(dx == 10 ? 0 : 10);
            const double t0 = ThreadSeconds();
            DragMoveToPoint(point, 0);
            MotionTickRun();
            const double t1 = ThreadSeconds();
            painted = sketch->updateRect;
            ViewPaintRefresh(1);
            const double t2 = ThreadSeconds();
            screen.Copy(view.port.backDC, painted);
            const double t3 = ThreadSeconds();
            sums["step"] += t3 - t0;
            sums["tick"] += t1 - t0;
            sums["paint"] += t2 - t1;
            sums["copy"] += t3 - t2;

            // The parts of the tick, on the same objects at the same place.
            state.PauseTiming();
            // A tick with the pointer resting on the same point.
            const double rest0 = ThreadSeconds();
            DragMoveToPoint(point, 0);
            MotionTickRun();
            ViewPaintRefresh(1);
            sums["rest"] += ThreadSeconds() - rest0;
            const double r0 = ThreadSeconds();
            for (GObj* obj : chain)
                if (obj->motionState != kMoveGeometric) GObjRecompute(obj, nullptr, 1);
            const double r1 = ThreadSeconds();
            Rect16 label;
            for (int pass = 0; pass < 2; ++pass)
                for (GObj* obj : chain) benchmark::DoNotOptimize(LabelGetRect(obj, &label));
            const double r2 = ThreadSeconds();
            sums["recompute"] += r1 - r0;
            sums["labels"] += r2 - r1;
            if (drawn.empty()) {
                DrawnRecorder recorder(&drawn);
                sketch->updateRect = painted;
                ViewPaintRefresh(1);
            }
            Rect16 r = painted;
            const Rect16 client = {0, 0, kViewWidth, kViewHeight};
            Rect16Intersect(&client, &r);
            const double b0 = ThreadSeconds();
            BareDraw(bare, r, drawn, view.port);
            sums["cairo"] += ThreadSeconds() - b0;
            // The same paint in one band and in kBenchBands bands on the pool, by the wall clock
            // and the process's processor time.
            for (int bands : {1, kBenchBands}) {
                const ViewPaintBandSettings s{bands, kViewPaintBandMinRows, kViewPaintBandMinArea};
                ViewPaintSetBands(&s);
                sketch->updateRect = painted;
                const double w0 = WallSeconds(), c0 = ProcessSeconds();
                ViewPaintRefresh(1);
                const std::string tag = std::to_string(bands);
                sums["wall" + tag] += WallSeconds() - w0;
                sums["cpu" + tag] += ProcessSeconds() - c0;
            }
            ViewPaintSetBands(nullptr);
            state.ResumeTiming();
        }
        cairo_surface_destroy(bare);
        DragEnd();
        Rect16SetEmpty(&sketch->updateRect);
        KeepParts(state, name, sums);
        counts[name]["dependents"] = double(chain.size());
        counts[name]["drawn"] = double(drawn.size());
        counts[name]["rect"] =
            double(painted.right - painted.left) * (painted.bottom - painted.top);
        state.counters["drawn"] = double(drawn.size());
    }
    SketchDestroy(sketch);
    SketchSetCurrent(nullptr, nullptr);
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
    const std::string name = "fan_open/" + std::to_string(spokes);
    Folder folder;
    const std::string path = SaveFan(folder, spokes);
    const std::u16string wide = Wide(path);
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    std::map<std::string, double> sums;
    std::vector<GObj*> drawn;
    cairo_surface_t* bare = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kViewWidth, kViewHeight);
    const Rect16 client = {0, 0, kViewWidth, kViewHeight};
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        DocIoOpened opened;
        if (DocIoOpen(wide.c_str(), 0, 0, &opened) != 0) Fail("the document does not open");
        SketchRecord* front = opened.doc->frontPage;
        if (!front) Fail("no front page");
        SketchSetCurrent(front, nullptr);
        const double t1 = ThreadSeconds();
        auto* view = new HeadlessView(front, kViewWidth, kViewHeight);
        ScreenImage screen(view->port.windowDC);
        DrawPortSetSketchColors(front, &view->port);
        const double t2 = ThreadSeconds();
        SketchRecomputeAll(0);
        const double t3 = ThreadSeconds();
        SketchUnionUpdateRect(&client);
        const int updates = view->updates;
        ViewPaintRefresh(1);
        if (view->updates != updates + 1) Fail("the open did not paint once");
        const double t4 = ThreadSeconds();
        screen.Copy(view->port.backDC, client);
        const double t5 = ThreadSeconds();
        sums["open"] += t5 - t0;
        sums["read"] += t1 - t0;
        sums["view"] += t2 - t1;
        sums["recompute"] += t3 - t2;
        sums["paint"] += t4 - t3;
        sums["copy"] += t5 - t4;

        state.PauseTiming();
        if (drawn.empty()) {
            DrawnRecorder recorder(&drawn);
            SketchUnionUpdateRect(&client);
            ViewPaintRefresh(1);
        }
        const double b0 = ThreadSeconds();
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail("no read");
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
        const double b1 = ThreadSeconds();
        BareDraw(bare, client, drawn, view->port);
        const double b2 = ThreadSeconds();
        sums["fread"] += b1 - b0;
        sums["cairo"] += b2 - b1;
        drawn.clear();
        delete view;
        SketchSetCurrent(nullptr, nullptr);
        DocFree(opened.doc);
        KernelFree(opened.message);
        state.ResumeTiming();
    }
    cairo_surface_destroy(bare);
    KeepParts(state, name, sums);
    counts[name]["objects"] = 4.0 * spokes + 1;
}

double Part(const std::string& name, const char* part) {
    auto it = parts.find(name);
    if (it == parts.end()) return -1;
    auto p = it->second.find(part);
    return p == it->second.end() ? -1 : p->second * 1e3;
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
    for (int spokes : {33, 333, 2500})
        benchmark::RegisterBenchmark("fan_step", DragStep)
            ->Arg(spokes)
            ->Unit(benchmark::kMillisecond);
    for (int spokes : {33, kOpenSpokes})
        benchmark::RegisterBenchmark("fan_open", Open)->Arg(spokes)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nOne drag step of P, processor milliseconds per step:\n");
    std::printf("%8s %8s %8s %8s %9s %8s %8s %8s %8s %8s %11s %11s %8s\n", "spokes", "deps",
                "drawn", "step", "recompute", "inval.", "labels", "paint", "copy", "cairo",
                "paint/cairo", "step/cairo", "rest");
    for (int spokes : {33, 333, 2500}) {
        const std::string name = "fan_step/" + std::to_string(spokes);
        if (!parts.count(name)) continue;
        const double step = Part(name, "step"), tick = Part(name, "tick"),
                     recompute = Part(name, "recompute"), labels = Part(name, "labels"),
                     paint = Part(name, "paint"), copy = Part(name, "copy"),
                     cairo = Part(name, "cairo");
        std::printf(
            "%8d %8.0f %8.0f %8.2f %9.2f %8.2f %8.2f %8.2f %8.2f %8.2f %11.2f %11.2f %8.3f\n",
            spokes, counts[name]["dependents"], counts[name]["drawn"], step, recompute,
            std::max(0.0, tick - recompute - labels), labels, paint, copy, cairo,
            cairo > 0 ? paint / cairo : 0, cairo > 0 ? step / cairo : 0, Part(name, "rest"));
    }
    std::printf(
        "\nThe step's paint in 1 band and in %d bands on the worker pool, milliseconds of the "
        "wall clock and of the process's processor time:\n",
        kBenchBands);
    std::printf("%8s %8s %8s %10s %8s %8s %10s\n", "spokes", "wall 1", "wall 4", "wall 4/1",
                "cpu 1", "cpu 4", "cpu 4/1");
    for (int spokes : {33, 333, 2500}) {
        const std::string name = "fan_step/" + std::to_string(spokes);
        if (!parts.count(name)) continue;
        const double w1 = Part(name, "wall1"), w4 = Part(name, "wall4"), c1 = Part(name, "cpu1"),
                     c4 = Part(name, "cpu4");
        std::printf("%8d %8.2f %8.2f %10.2f %8.2f %8.2f %10.2f\n", spokes, w1, w4,
                    w1 > 0 ? w4 / w1 : 0, c1, c4, c1 > 0 ? c4 / c1 : 0);
    }
    for (int spokes : {33, kOpenSpokes}) {
        const std::string open = "fan_open/" + std::to_string(spokes);
        if (!parts.count(open)) continue;
        std::printf(
            "\nOpening the fan of %d objects until its first paint has ended, processor "
            "milliseconds:\n",
            int(counts[open]["objects"]));
        std::printf("%8s %8s %8s %9s %8s %8s %8s %8s %11s %11s\n", "open", "read", "view",
                    "recompute", "paint", "copy", "fread", "cairo", "read/fread", "open/(f+c)");
        const double total = Part(open, "open"), read = Part(open, "read"),
                     fread = Part(open, "fread"), cairo = Part(open, "cairo");
        std::printf("%8.2f %8.2f %8.2f %9.2f %8.2f %8.2f %8.2f %8.2f %11.2f %11.2f\n", total, read,
                    Part(open, "view"), Part(open, "recompute"), Part(open, "paint"),
                    Part(open, "copy"), fread, cairo, fread > 0 ? read / fread : 0,
                    fread + cairo > 0 ? total / (fread + cairo) : 0);
    }
    GfxShutdown();
    benchmark::Shutdown();
    return 0;
}
