// Cost of drawing a picture mesh of 5,000 and 50,000 quads over a 1280 x 1024 frame: through the
// OpenGL back buffer on Mesa's software rasteriser (rendered and read back), through the software
// strip renderer (the same pixels), and filled quad by quad through the view's GDI+ path. Beside
// them a bare baseline in the same binary: the same quads filled flat into a byte array by a plain
// loop, without interpolation or blending. Counters give the time per quad; after the runs each
// path's ratio to the baseline is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/glbuffer.h"
#include "draw/picmesh.h"
#include "draw/portgdi.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "plat/gl_probe.h"
#include "tests/support/gl_driver.h"
#include "tests/support/picmesh_scene.h"

namespace {

// Each benchmark asks the shared scene for a mesh of the wanted size, draws it repeatedly under
// its own steady clock and passes the total to report. That leaves one figure per path and size in
// perQuad, which main reads once the runs are over. All paths draw the same coloured quads to a
// frame of this port size, so their figures can be compared.
constexpr int kPicW = 400, kPicH = 250, kPortW = 1280, kPortH = 1024;

// Aborting keeps a failed step from being reported as a very fast run.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "glmesh bench: %s\n", what);
    std::abort();
}

// Builds the sketch, picture and map on first use and keeps them for later benchmarks; only the
// mesh is requested again for each count. Callers should fetch the quads after calling Mesh,
// because that call may change the mesh.
struct Scene {
    SketchRecord* sketch = nullptr;
    GObj* picture = nullptr;
    meshscene::Map map;
    GObj* mesh = nullptr;

    // The mesh of n quads, coloured by position (colours are otherwise sampled when drawn).
    GObj* Mesh(int n) {
        if (!sketch) {
            sketch = meshscene::BenchSketch(kPortW, kPortH);
            if (!sketch) fail("no sketch");
            const int32_t index =
                meshscene::StorePicture(kPicW, kPicH, [](int, int) { return 0xFF808080u; });
            picture = meshscene::FreePicture(kPicW, kPicH, index, Mat23{2.5, 0, 140, 0, 3, 130});
            map = meshscene::Rotation(640, 512, 0.4);
            if (!picture || !map.image) fail("no scene");
        }
        if (!meshscene::MeshAtCount(&mesh, picture, map, n)) fail("no mesh");
        int count = 0;
        MeshQuad* q = PicMeshQuads(mesh, &count);
        // Fixed colours keep picture sampling out of the timings. Quad 10 gets red 370 & 255 =
        // 114, green 910 & 255 = 142 and blue 130.
        for (int i = 0; i < count; ++i)
            q[i].colour = 0xFF000000u | uint32_t(i * 37 & 0xFF) << 16 |
                          uint32_t(i * 91 & 0xFF) << 8 | uint32_t(i * 13 & 0xFF);
        return mesh;
    }
} scene;

std::map<std::string, double> perQuad;

// Divides the summed time by quads times iterations: 0.05 s for 100 passes over 5000 quads is 100
// ns each. The library may call a benchmark several times while choosing an iteration count, and
// each call overwrites the entry, so the last one stands.
void report(benchmark::State& state, const char* what, int quads, double seconds) {
    const double ns = seconds * 1e9 / (double(quads) * double(state.iterations()));
    state.counters["ns/quad"] = ns;
    perQuad[std::string(what) + "/" + std::to_string(quads)] = ns;
}

// range: quads; path 0 EGL, 1 software.
void BM_GlMeshBuffer(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool software = state.range(1) != 0;
    GObj* mesh = scene.Mesh(n);
    // The old buffer goes first and the switch is set before the new one starts, so that
    // initialisation chooses the renderer this run asks for.
    GLBufferShutdown();
    plat::GlForceMissing(software);
    if (!GLBufferInit()) fail("no back buffer");
    const Rect16 frame = {0, 0, kPortW, kPortH};
    std::vector<uint8_t> bytes(size_t(kPortW) * kPortH * 4);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!GLBufferBegin(&frame)) fail("the frame did not begin");
        // Without this check, a fallback to the other renderer would be recorded under the wrong
        // name.
        if (GLBufferUsesSoftware() != int(software)) fail("the wrong renderer");
        GLDrawMeshStrips(mesh);
        // Reading back belongs in the timed part: OpenGL may put off drawing until the pixels are
        // requested.
        if (!GLBufferReadPixels(kPortW, kPortH, bytes.data(), bytes.size())) fail("no read-back");
        GLBufferReleaseCurrent();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, software ? "software" : "egl", n, seconds);
    GLBufferShutdown();
    // Lifts the process-wide switch so that later benchmarks do not inherit it.
    plat::GlForceMissing(false);
}

// The view's quad fill (no back buffer).
void BM_GlMeshQuadFill(benchmark::State& state) {
    const int n = int(state.range(0));
    GObj* mesh = scene.Mesh(n);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kPortW, kPortH);
    // The previous bitmap is kept because it must be selected back before the new one can be
    // deleted.
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawPort port{};
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(dc));
    port.visibleRect = {0, 0, kPortW, kPortH};
    RenderBackendMode = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!ViewClassDrawImageMesh(&port, mesh)) fail("nothing drawn");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::ClobberMemory();
    }
    report(state, "quadfill", n, seconds);
    // The graphics were made from dc, so they are released before it.
    DrawPortFreeGraphics(&port);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Bare: each valid quad's two triangles filled flat with its colour into a byte array.
void BM_GlMeshBare(benchmark::State& state) {
    const int n = int(state.range(0));
    int count = 0;
    const MeshQuad* quads = PicMeshQuads(scene.Mesh(n), &count);
    std::vector<uint32_t> pixels(size_t(kPortW) * kPortH);
    auto fill = [&](Point16 a, Point16 b, Point16 c, uint32_t colour) {
        // Clipping the box to the frame keeps every write inside pixels; a triangle wholly outside
        // leaves an empty range.
        const int x0 = std::max(0, int(std::min({a.x, b.x, c.x})));
        const int x1 = std::min(kPortW - 1, int(std::max({a.x, b.x, c.x})));
        const int y0 = std::max(0, int(std::min({a.y, b.y, c.y})));
        const int y1 = std::min(kPortH - 1, int(std::max({a.y, b.y, c.y})));
        // Twice the signed area of p, q and (x, y), so the sign tells the side of the line. For
        // (0, 0), (4, 0) and (0, 3) it is 12.
        const auto edge = [](Point16 p, Point16 q, double x, double y) {
            return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        };
        const double area = edge(a, b, c.x, c.y);
        // If all three corners coincide, every edge value is zero and the test below would accept
        // the pixel.
        if (area == 0) return;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double w0 = edge(b, c, px, py), w1 = edge(c, a, px, py),
                             w2 = edge(a, b, px, py);
                // Taking either sign accepts both windings, so mirrored or turned quads are filled
                // too. Zero counts as inside, which leaves no gap along the shared diagonal.
                if ((w0 >= 0 && w1 >= 0 && w2 >= 0) || (w0 <= 0 && w1 <= 0 && w2 <= 0))
                    pixels[size_t(y) * kPortW + size_t(x)] = colour;
            }
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            const MeshQuad& q = quads[i];
            // Skipped quads still count in the reported figure, which divides by n.
            if (!q.valid) continue;
            // The two triangles share the diagonal from corner 0 to corner 2.
            fill(q.corners[0], q.corners[1], q.corners[2], q.colour);
            fill(q.corners[0], q.corners[2], q.corners[3], q.colour);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(pixels.data());
    }
    report(state, "bare", n, seconds);
}

BENCHMARK(BM_GlMeshBuffer)
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlMeshQuadFill)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlMeshBare)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KeepGlDriverLoaded();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int n : {5000, 50000}) {
        const std::string k = "/" + std::to_string(n);
        // A command-line filter can leave out runs. Checking for the key first avoids dividing by
        // a zero that the map would insert.
        if (!perQuad.count("bare" + k)) continue;
        for (const char* path : {"egl", "software", "quadfill"})
            if (perQuad.count(path + k))
                std::printf("%s %d quads: %.1f ns/quad, %.2f x bare\n", path, n, perQuad[path + k],
                            perQuad[path + k] / perQuad["bare" + k]);
    }
    return 0;
}
