// Cost of picture meshes: PicMeshCompute of a 400 x 250 picture under a rotation about a point at
// 5,000, 50,000 and 200,000 quads, positions only (the colours cached) and with colour sampling
// (a new picture generation each time, which runs in one part), at pool sizes 1, 2, 4 and the
// processor count; and the GDI+ fill of a 50,000-quad mesh into a 1280 x 1024 port.
//
// Beside them, bare baselines in the same binary: the same affine map (picture matrix, then the
// rotation) applied to the grid vertices in a plain loop, and the same quads filled straight on a
// cairo surface. Counters give the time per quad; after the runs the speed-up against pool size 1
// and the ratios against the baselines are printed.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/picmesh.h"
#include "draw/portgdi.h"
#include "kernel/numconv.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "tests/support/picmesh_scene.h"

namespace {

// The picture matrix takes pixel (x, y) to (200 + 2x, 150 + 2y), so the picture covers 200 to 1000
// by 150 to 650 before it turns about the port's centre, (640, 512).
constexpr int kPicW = 400, kPicH = 250, kPortW = 1280, kPortH = 1024;
constexpr double kScale = 2, kOx = 200, kOy = 150, kCx = 640, kCy = 512, kAngle = 0.5;
constexpr int kDrawQuads = 50000;

// Aborting ends the whole process, so callers go on without null checks and a half-built scene is
// never timed.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mesh bench: %s\n", what);
    std::abort();
}

// Shared by the benchmarks that need real objects and built by the first of them to run. It has no
// destructor: main destroys the sketch.
struct Scene {
    SketchRecord* sketch = nullptr;
    GObj* picture = nullptr;
    meshscene::Map map;
    GObj* mesh = nullptr;

    void Build() {
        // The library may call a benchmark function several times while settling its iteration
        // count; a sketch already there makes every later call return at once.
        if (sketch) return;
        sketch = meshscene::BenchSketch(kPortW, kPortH);
        if (!sketch) fail("no sketch");
        // Opaque pixels, red growing with x and green with y: x = 200 gives red 200 * 255 / 400 =
        // 127. Index 0 means the picture was not stored.
        const int32_t index = meshscene::StorePicture(kPicW, kPicH, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 255 / kPicW) << 16 | uint32_t(y * 255 / kPicH) << 8;
        });
        if (!index) fail("no picture");
        picture =
            meshscene::FreePicture(kPicW, kPicH, index, Mat23{kScale, 0, kOx, 0, kScale, kOy});
        // kAngle is in radians, as std::cos in BM_MeshBare needs it; here it becomes degrees,
        // about 28.65.
        map = meshscene::RotationByMeasure(kCx, kCy, kAngle * kNumDegPerRad);
        if (!picture || !map.image) fail("no scene");
    }

    // The one mesh of the picture under the map, at n quads.
    GObj* Mesh(int n) {
        // Needs Build first, for the picture and the map. The helper gets the pointer's address,
        // so use the returned mesh, not one kept from an earlier call.
        if (!meshscene::MeshAtCount(&mesh, picture, map, n)) fail("no mesh at that count");
        return mesh;
    }
} scene;

void usePool(int processors) {
    PoolStop();
    const PoolSettings settings = {processors, kPoolParkTimeoutMs};
    PoolSetSettings(&settings);
}

// range: count, processors, colour sampling.
void BM_Mesh(benchmark::State& state) {
    scene.Build();
    const int count = int(state.range(0));
    usePool(int(state.range(1)));
    const bool colours = state.range(2) != 0;
    GObj* mesh = scene.Mesh(count);
    auto* pic = reinterpret_cast<PicObject*>(scene.picture);
    // An untimed recompute fills the colour cache, so the positions-only runs do not pay for
    // sampling in their first iteration.
    GObjRecompute(mesh, nullptr, 0);
    for (auto _ : state) {
        // Must come before the recompute: the new generation is what makes the cached colours
        // stale.
        if (colours) pic->imageGeneration++;
        GObjRecompute(mesh, nullptr, 0);
        benchmark::DoNotOptimize(mesh->bounds);
    }
    if (!mesh->defined) fail("the mesh is undefined");
    // The inverted rate is time per quad: 5,000 quads in 50 microseconds give 10 ns.
    state.counters["ns/quad"] =
        benchmark::Counter(double(count) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    PoolStop();
    PoolSetSettings(nullptr);
}

// The bare loop: the grid vertices through the picture matrix and the rotation, rounded, bounds.
void BM_MeshBare(benchmark::State& state) {
    const int count = int(state.range(0));
    int columns = 1, rows = 1;
    PicMeshGridOf(kPicW, kPicH, count, &columns, &rows);
    const double cs = std::cos(kAngle), sn = std::sin(kAngle);
    const double dx = double(kPicW) / columns, dy = double(kPicH) / rows;
    // Vertices outnumber cells by one each way: a 100 x 50 grid has 101 x 51 = 5,151. Allocated
    // once, outside the timed loop.
    std::vector<Point16> vertices(size_t(columns + 1) * size_t(rows + 1));
    for (auto _ : state) {
        // The limits start reversed, so the first vertex replaces both.
        int16_t left = 0x7fff, right = -32768;
        size_t k = 0;
        for (int r = 0; r <= rows; r++) {
            for (int c = 0; c <= columns; c++) {
                const double px = kOx + kScale * c * dx, py = kOy + kScale * r * dy;
                const double x = kCx + (px - kCx) * cs - (py - kCy) * sn;
                const double y = kCy + (px - kCx) * sn + (py - kCy) * cs;
                // Floor of x + 0.5 rounds negatives correctly where a bare cast would cut towards
                // zero. Vertex (0, 0) goes to (200, 150), then to about (427.42, -16.63), stored
                // as (427, -17); a cast would give -16. The turned picture stays within about 570
                // of the centre, well inside int16_t.
                const Point16 p = {int16_t(std::floor(x + 0.5)), int16_t(std::floor(y + 0.5))};
                vertices[k++] = p;
                left = std::min(left, p.x);
                right = std::max(right, p.x);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(left + right);
    }
    state.counters["ns/quad"] =
        benchmark::Counter(double(count) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MeshDraw(benchmark::State& state) {
    scene.Build();
    GObj* mesh = scene.Mesh(kDrawQuads);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kPortW, kPortH);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawPort port{};
    // The graphics are made after the bitmap is selected, so they draw into it, and are freed
    // below before the DC goes.
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    port.visibleRect = {0, 0, kPortW, kPortH};
    for (auto _ : state) {
        if (!ViewClassDrawImageMesh(&port, mesh)) fail("nothing drawn");
        benchmark::ClobberMemory();
    }
    state.counters["ns/quad"] =
        benchmark::Counter(double(kDrawQuads) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DrawPortFreeGraphics(&port);
    // GDI does not delete a bitmap properly while it is selected into a DC, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The same quads filled one by one straight on a cairo surface.
void BM_MeshDrawBare(benchmark::State& state) {
    scene.Build();
    int count = 0;
    const MeshQuad* quads = PicMeshQuads(scene.Mesh(kDrawQuads), &count);
    std::vector<MeshQuad> copy(quads, quads + count);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPortW, kPortH);
    cairo_t* cr = cairo_create(target);
    // With antialiasing, neighbouring quads would each blend partly along their shared edge and
    // leave visible seams.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (auto _ : state) {
        for (const MeshQuad& q : copy) {
            // Skipped quads still count in ns/quad, which divides by kDrawQuads here as in
            // BM_MeshDraw.
            if (!q.valid) continue;
            // Alpha is the top byte and the colour is not premultiplied, which is what this cairo
            // call takes: 0xFF7F0000 gives red 0.498 at alpha 1.
            cairo_set_source_rgba(cr, ((q.colour >> 16) & 0xFF) / 255.0,
                                  ((q.colour >> 8) & 0xFF) / 255.0, (q.colour & 0xFF) / 255.0,
                                  (q.colour >> 24) / 255.0);
            cairo_move_to(cr, q.corners[0].x, q.corners[0].y);
            for (int k = 1; k < 4; k++) cairo_line_to(cr, q.corners[k].x, q.corners[k].y);
            cairo_close_path(cr);
            // cairo_fill also clears the path, so the next quad starts empty.
            cairo_fill(cr);
        }
        cairo_surface_flush(target);
        benchmark::ClobberMemory();
    }
    state.counters["ns/quad"] =
        benchmark::Counter(double(kDrawQuads) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

void MeshArgs(benchmark::internal::Benchmark* b) {
    const int all = PoolSystemProcessors();
    for (int colours : {0, 1})
        for (int count : {5000, 50000, 200000})
            for (int processors : {1, 2, 4, all}) {
                if (processors == all && (all == 1 || all == 2 || all == 4)) continue;
                // This order must match state.range in BM_Mesh and the name pattern read in
                // PrintRatios.
                b->Args({count, processors, colours});
            }
}

// Wall time, because pool threads share the work. UseRealTime also adds "/real_time" to the run's
// name, which the pool 1 lookup in PrintRatios relies on.
BENCHMARK(BM_Mesh)->Apply(MeshArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MeshBare)->Arg(5000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshDrawBare)->Unit(benchmark::kMicrosecond);

class RatioReporter : public KeepingReporter {
  public:
    void PrintRatios() const {
        for (const auto& [name, time] : kept) {
            int count = 0, processors = 0, colours = 0;
            // "BM_Mesh/5000/2/1/real_time" yields 5000, 2 and 1; "BM_MeshBare/5000" stops matching
            // at the B and is skipped.
            if (std::sscanf(name.c_str(), "BM_Mesh/%d/%d/%d", &count, &processors, &colours) != 3)
                continue;
            const auto one = kept.find("BM_Mesh/" + std::to_string(count) + "/1/" +
                                       std::to_string(colours) + "/real_time");
            const auto bare = kept.find("BM_MeshBare/" + std::to_string(count));
            std::printf("n=%-7d %-9s pool %-3d", count, colours ? "colours" : "positions",
                        processors);
            // 800 at pool 1 against 250 here prints 3.20. A command-line filter can leave out
            // either partner, and then that column is dropped.
            if (one != kept.end() && time > 0)
                std::printf("  speed-up vs pool 1 %5.2f", one->second / time);
            if (bare != kept.end() && bare->second > 0)
                std::printf("  mesh / bare %8.1f", time / bare->second);
            std::printf("\n");
        }
        const auto draw = kept.find("BM_MeshDraw");
        const auto bare = kept.find("BM_MeshDrawBare");
        if (draw != kept.end() && bare != kept.end() && bare->second > 0)
            std::printf("fill of %d quads: GDI+ / bare cairo %5.2f\n", kDrawQuads,
                        draw->second / bare->second);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    PoolStop();
    // The sketch is null if only BM_MeshBare ran. It goes before the image store, because its
    // picture refers to a stored image by index.
    if (scene.sketch) SketchDestroy(scene.sketch);
    SketchSetCurrent(nullptr, nullptr);
    ImageStoreDestroy();
    GfxShutdown();
    return 0;
}
