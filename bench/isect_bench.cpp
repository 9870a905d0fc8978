// Cost of the curve-curve solver: filling an intersection block from a 1,000-chord polyline
// against a segment, a circle and an arc; the compute of construction 112 on a cache hit and
// after a change (refill); and the tuple-cache lookup with 1, 10 and 100 entries on the first
// object's list. Each has a bare baseline: the same chord intersections in a plain loop over a
// plain array followed by std::sort, a hand-written Newton iteration on the same curves, and a
// linear scan of a plain array of pairs. Prints each ratio to its baseline and the allocations
// of one compute on a cache hit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "geometry/constraint.h"
#include "geometry/isectsolve.h"
#include "geometry/pointobj.h"
#include "geometry/tuplecache.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

// Times an intersection solver on one shared scene, a wavy polyline met by a segment, a circle and
// an arc, and sets the results beside plain loops. main registers the runs by name, executes them
// through a reporter that keeps a value per name, then pairs those names to print ratios. The
// solver learns the polyline's geometry from a table of callbacks handed out by an installed
// override. The scene and the segment's cache list outlive a single run, so a run that lengthens
// the list has to shorten it again.
constexpr int kChords = 1000;

// A wave across the figure: y = 150 sin(x / 40) for x = -500 ... 500.
std::vector<GeomPoint> wave() {
    std::vector<GeomPoint> pts;
    for (int i = 0; i <= kChords; i++) {
        const double x = -500.0 + i;
        pts.push_back({x, 150 * std::sin(x / 40)});
    }
    return pts;
}

// Built once, so the solver's callbacks and the bare loops read the same 1,001 points and no timed
// loop pays for the sines.
const std::vector<GeomPoint> kWave = wave();

// The polyline's solver record: chord i covers parameters [i, i + 1].
bool waveEvaluate(GObj*, double t, GeomPoint* p, GeomPoint* d) {
    // The negated form also refuses a NaN parameter, which fails both comparisons. On refusal p
    // and d are left unset.
    if (!(t >= 0 && t <= kChords)) return false;
    int i = int(t);
    // t = 1000 would select a chord past the last; it becomes chord 999 with s = 1, which gives
    // the final point.
    if (i >= kChords) i = kChords - 1;
    const double s = t - i;
    // The derivative is the whole chord vector, because t grows by 1 across a chord. It is
    // constant within a chord and jumps at the joints.
    const GeomPoint a = kWave[size_t(i)], b = kWave[size_t(i) + 1];
    *p = {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)};
    *d = {b.x - a.x, b.y - a.y};
    return true;
}
void wavePieces(IsectFillContext* ctx, IsectPieceFn piece, GObj*) {
    for (int i = 0; i < kChords; i++) piece(ctx, kWave[size_t(i)], kWave[size_t(i) + 1], i);
}
// Puts a place s along chord i on the scale waveEvaluate reads: halfway along chord 499 is 499.5,
// which waveEvaluate splits back into i = 499 and s = 0.5.
double waveMap(GObj*, int32_t i, double s) {
    return i + s;
}
constexpr IsectCurveOps kWaveOps = {.prepare = nullptr,
                                    .release = nullptr,
                                    .evaluate = waveEvaluate,
                                    .intersectSegment = nullptr,
                                    .enumeratePieces = wavePieces,
                                    .mapPieceParameter = waveMap};

GObj* wavePlot = nullptr;
// Matches the one wave object by identity, not by class. For other objects it returns false and
// leaves out untouched.
bool opsOf(void*, GObj* obj, const IsectCurveOps** out) {
    if (obj != wavePlot) return false;
    *out = &kWaveOps;
    return true;
}
const IsectOpsOverride kOverride = {opsOf, nullptr, nullptr};

GObj* freePoint(double x, double y) {
    GObjTemplate templ = {};
    templ.objClass = 1;
    templ.genus = 4;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* p = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    if (!p) std::abort();
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// The object is computed as soon as it is created, so a caller can read its defined flag straight
// away, as Build does for meet. Parents keep the order given.
GObj* build(int row, std::vector<GObj*> parents, ArenaList values = 0) {
    ArenaList list = 0;
    for (GObj* p : parents)
        if (!GObjListAppend(&list, p)) std::abort();
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, values, 1, 0, &status);
    if (!obj) std::abort();
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

struct Fixture {
    SketchRecord* sketch = nullptr;
    GObj* segment = nullptr;
    GObj* circle = nullptr;
    GObj* arc = nullptr;
    GObj* meet = nullptr;
    std::vector<GObj*> others;  // partners of the segment in the cache

    // The library may call a benchmark function several times; the test on sketch lets those
    // calls, and the other runs, reuse one scene.
    void Build() {
        if (sketch) return;
        sketch = SketchCreate(nullptr);
        SketchSetCurrent(sketch, nullptr);
        // Has to precede the building of meet, which is computed on creation and needs the wave's
        // callbacks then.
        IsectOpsOverrideInstall(&kOverride);
        // BareFill and BareNewton repeat these ends as a0 and a1, so the three places must change
        // together.
        segment = build(kRowSegment, {freePoint(-600, 10), freePoint(600, -10)});
        circle = build(kRowCircle, {freePoint(0, 0), freePoint(300, 0)});
        arc = build(93, {freePoint(300, 0), freePoint(0, -300), freePoint(-300, 0)});
        GObjTemplate templ = {};
        templ.objClass = 6;
        templ.genus = 55;
        templ.layerKey = kGObjLayerKeyUnplaced;
        templ.opacity = 1.0f;
        uint16_t status = 0;
        wavePlot = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
        if (!wavePlot) std::abort();
        // The wave has no parents and is not recomputed here, so its defined flag and bounds are
        // set by hand. The box spans x from -500 to 500 and the sine's amplitude of 150.
        wavePlot->defined = 1;
        wavePlot->bounds = {-500, -150, 500, 150};
        ArenaList values = 0;
        // BareNewton starts from entries[7], so this value and that index belong together.
        if (!ArenaAppend(&values, 7)) std::abort();
        meet = build(112, {segment, wavePlot}, values);
        if (!meet->defined) std::abort();
        for (int i = 0; i < 100; i++) others.push_back(freePoint(i, i));
    }
    void Release() {
        if (!sketch) return;
        IsectOpsOverrideInstall(nullptr);
        SketchDestroy(sketch);
        SketchSetCurrent(nullptr, nullptr);
        sketch = nullptr;
        wavePlot = nullptr;
    }
};

Fixture fixture;

// Calls the fill directly instead of going through the cache, so each iteration solves afresh into
// one block allocated outside the timing. The index which follows the order of the curve names in
// main.
void KernelFill(benchmark::State& state, int which) {
    fixture.Build();
    GObj* curves[3] = {fixture.segment, fixture.circle, fixture.arc};
    GObj* const pair[2] = {curves[which], wavePlot};
    auto* block = static_cast<IsectResultBlock*>(std::malloc(sizeof(IsectResultBlock)));
    for (auto _ : state) {
        IsectBlockFill(pair, block);
        benchmark::DoNotOptimize(block->count);
    }
    state.counters["found"] = block->count;
    std::free(block);
}

// The bare fill: the segment against every chord, by Cramer's rule, then std::sort by tA.
void BareFill(benchmark::State& state) {
    struct Hit {
        double tA, tB, x, y;
    };
    const GeomPoint a0 = {-600, 10}, a1 = {600, -10};
    std::vector<Hit> hits;
    // clear keeps the capacity, so with this reserve and the limit of 1,024 hits below the timed
    // loop does not allocate.
    hits.reserve(1024);
    for (auto _ : state) {
        hits.clear();
        const double ax = a1.x - a0.x, ay = a1.y - a0.y;
        for (int i = 0; i < kChords; i++) {
            const GeomPoint b0 = kWave[size_t(i)], b1 = kWave[size_t(i) + 1];
            const double bx = b1.x - b0.x, by = b1.y - b0.y;
            const double det = ax * by - ay * bx;
            // A zero determinant means chord and segment are parallel, so there is no single
            // crossing and the divisions below would have no meaning.
            if (det == 0) continue;
            const double cx = b0.x - a0.x, cy = b0.y - a0.y;
            // Chord 500 starts at the origin, so cx = 600 and cy = -10. Then tB = (600 * -20 + 10
            // * 1200) / det = 0 and tA = 0.5, the middle of the segment; the hit is stored with
            // curve parameter 500 + 0.
            const double tA = (cx * by - cy * bx) / det, tB = (cx * ay - cy * ax) / det;
            if (tA < 0 || tA > 1 || tB < 0 || tB > 1) continue;
            if (hits.size() < 1024) hits.push_back({tA, i + tB, a0.x + tA * ax, a0.y + tA * ay});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& p, const Hit& q) { return p.tA < q.tA; });
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["found"] = double(hits.size());
}

void KernelCompute(benchmark::State& state, bool refill) {
    fixture.Build();
    GObj* meet = fixture.meet;
    const ObjRef parents[2] = {ObjRefOf(fixture.segment), ObjRefOf(wavePlot)};
    for (auto _ : state) {
        if (refill) wavePlot->recomputeCount++;  // the plot changed: the next lookup refills
        IsectComputeCurveCurve(meet, parents);
        benchmark::DoNotOptimize(meet->defined);
    }
}

// Hand-written Newton on the same pair from the same start, as the compute refines it.
void BareNewton(benchmark::State& state) {
    fixture.Build();
    GObj* const pair[2] = {fixture.segment, wavePlot};
    // Looked up and copied before the timing, so each iteration refines from the same parameters.
    IsectResultBlock* block = IsectLookup(pair[0], pair[1]);
    const IsectResultEntry start = block->entries[7];
    const GeomPoint a0 = {-600, 10}, a1 = {600, -10};
    for (auto _ : state) {
        double tA = start.tA, tB = start.tB;
        for (int step = 0; step < 50; step++) {
            const GeomPoint pa = {a0.x + tA * (a1.x - a0.x), a0.y + tA * (a1.y - a0.y)};
            const GeomPoint da = {a1.x - a0.x, a1.y - a0.y};
            GeomPoint pb, db;
            if (!waveEvaluate(nullptr, tB, &pb, &db)) break;
            const double gap = std::fmax(std::fabs(pb.x - pa.x), std::fabs(pb.y - pa.y));
            // Determinant of the linear system pa + da * stepA = pb + db * stepB, solved by
            // Cramer's rule for the two parameter steps.
            const double det = -da.x * db.y + db.x * da.y;
            const double rx = pa.x - pb.x, ry = pa.y - pb.y;
            tA += (rx * db.y - db.x * ry) / det;
            tB += (-da.x * ry + da.y * rx) / det;
            // gap was measured before the step just taken, so even a start that already lies on
            // both curves gets one update.
            if (gap <= 1e-10) break;
        }
        benchmark::DoNotOptimize(tA + tB);
    }
}

// Times the search that has to pass all the entries added here: others[0] is looked up first while
// filling and is then the one sought.
void KernelLookup(benchmark::State& state, int entries) {
    fixture.Build();
    GObj* a = fixture.segment;
    // The wanted entry was made first, so it is the last on a's list.
    for (int i = 0; i < entries; i++) IsectLookup(a, fixture.others[size_t(i)]);
    GObj* wanted = fixture.others[0];
    for (auto _ : state) benchmark::DoNotOptimize(IsectLookup(a, wanted));
    // Leave the list as the other runs expect: only the compute's own entry.
    while (a->tupleCache && a->tupleCache->entry->objects[1] != wavePlot)
        TupleCacheFree(a->tupleCache->entry);
    // The loop above stops at the first entry for the wave; this confirms that no added entry lies
    // behind it.
    for (TupleCacheNode* n = a->tupleCache; n; n = n->next)
        if (n->entry->objects[1] != wavePlot) std::abort();
}

void BareLookup(benchmark::State& state, int entries) {
    struct Pair {
        int a, b, value;
    };
    // The wanted pair last, as the kernel's is last on its list.
    std::vector<Pair> pairs;
    // With 10 entries b runs from 11 down to 2, so the search for b = 2 reads all ten pairs.
    for (int i = entries - 1; i >= 0; i--) pairs.push_back({1, i + 2, i});
    for (auto _ : state) {
        int found = -1;
        for (const Pair& p : pairs)
            if (p.a == 1 && p.b == 2) {
                found = p.value;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}

long allocations = 0;
void* countingAllocate(void*, size_t size) {
    allocations++;
    return std::malloc(size);
}
// A reallocation counts as one allocation, whether or not the block moves; frees are not counted.
void* countingReallocate(void*, void* block, size_t size) {
    allocations++;
    return std::realloc(block, size);
}
void countingFree(void*, void* block) {
    std::free(block);
}

// Allocations made by one compute on a cache hit.
long hitAllocations() {
    fixture.Build();
    const ObjRef parents[2] = {ObjRefOf(fixture.segment), ObjRefOf(wavePlot)};
    IsectComputeCurveCurve(fixture.meet, parents);  // make sure the entry is current
    const KernelRawAllocator counting = {countingAllocate, countingReallocate, countingFree,
                                         nullptr};
    const KernelRawAllocator previous = KernelSetRawAllocator(&counting);
    // Zeroed after the warm-up compute and read before the previous allocator returns, so the
    // count covers exactly one compute.
    allocations = 0;
    IsectComputeCurveCurve(fixture.meet, parents);
    const long n = allocations;
    KernelSetRawAllocator(&previous);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const char* curves[3] = {"segment", "circle", "arc"};
    for (int i = 0; i < 3; i++)
        benchmark::RegisterBenchmark((std::string("IsectBlockFill/") + curves[i]).c_str(),
                                     [i](benchmark::State& s) { KernelFill(s, i); });
    benchmark::RegisterBenchmark("IsectBlockFill/bare", BareFill);
    benchmark::RegisterBenchmark("Compute112/hit",
                                 [](benchmark::State& s) { KernelCompute(s, false); });
    benchmark::RegisterBenchmark("Compute112/refill",
                                 [](benchmark::State& s) { KernelCompute(s, true); });
    benchmark::RegisterBenchmark("Compute112/bare_newton", BareNewton);
    for (int n : {1, 10, 100}) {
        benchmark::RegisterBenchmark(("TupleCacheLookup/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& s) { KernelLookup(s, n); });
        benchmark::RegisterBenchmark(("TupleCacheLookup/bare/" + std::to_string(n)).c_str(),
                                     [n](benchmark::State& s) { BareLookup(s, n); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Needs the scene, so it runs before Release, and after the timed runs so that counting does
    // not touch them.
    const long hit = hitAllocations();

    // The names must equal the registered ones exactly. A run left out by a command-line filter
    // has no kept value, and its row is skipped.
    auto ratio = [&](const std::string& k, const std::string& b) {
        auto ki = reporter.kept.find(k), bi = reporter.kept.find(b);
        if (ki == reporter.kept.end() || bi == reporter.kept.end()) return;
        std::printf("%-28s %12.1f ns  %-28s %12.1f ns  ratio %8.2f\n", k.c_str(), ki->second,
                    b.c_str(), bi->second, bi->second > 0 ? ki->second / bi->second : 0.0);
    };
    std::printf("\nCurve-curve solver against bare baselines:\n");
    for (const char* c : curves) ratio(std::string("IsectBlockFill/") + c, "IsectBlockFill/bare");
    ratio("Compute112/hit", "Compute112/bare_newton");
    // A refill intersects the chords again, so its baseline is the bare fill and not the Newton
    // loop.
    ratio("Compute112/refill", "IsectBlockFill/bare");
    for (int n : {1, 10, 100})
        ratio("TupleCacheLookup/" + std::to_string(n),
              "TupleCacheLookup/bare/" + std::to_string(n));
    std::printf("Allocations of one compute on a cache hit: %ld\n", hit);
    fixture.Release();
    benchmark::Shutdown();
    return 0;
}
