// Cost of the sketch stream on a page of 10,000 objects of the round-trip mix (free points,
// segments, points on segments, midpoints, circles, lines, unit points), each path beside a bare
// baseline on the same bytes: writing the page to a memory stream against copying the written
// bytes into a presized buffer; reading it into a new sketch against walking the same chunks and
// copying their bodies. Counters: nanoseconds per object and the ratio of each path's time to its
// baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_report.h"
#include "bench/sketch_page.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace {

using benchpage::BuildPage;
using benchpage::Destroy;
using benchpage::Fail;

std::vector<uint8_t> WritePage(SketchRecord* sketch) {
    StreamHandle h = 0;
    if (StreamOpenMemory(0, 1, &h)) Fail("no stream");
    if (SketchFileWrite(h, sketch, 1, 0, 2, nullptr) != 0) Fail("the page does not save");
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    if (!block) Fail("no stream content");
    std::vector<uint8_t> out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
    KernelFree(block);
    return out;
}

void BM_SketchWrite(benchmark::State& state) {
    if (!StreamTable && StreamTableInit()) Fail("no stream table");
    const int n = int(state.range(0));
    SketchRecord* sketch = BuildPage(n);
    const std::vector<uint8_t> bytes = WritePage(sketch);
    std::vector<uint8_t> copy(bytes.size());
    double streamTime = 0;
    double copyTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        StreamHandle h = 0;
        if (StreamOpenMemory(0, 1, &h)) Fail("no stream");
        if (SketchFileWrite(h, sketch, 1, 0, 2, nullptr) != 0) Fail("the page does not save");
        StreamRelease(h);
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        streamTime += Seconds(t1 - t0);
        copyTime += Seconds(t2 - t1);
    }
    SetPerObjectAgainst(state, "copy", streamTime, copyTime, n);
    state.counters["bytes"] = double(bytes.size());
    Destroy(sketch);
}

// The baseline of reading: the same chunks walked in memory, each body copied out.
size_t WalkChunks(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& scratch) {
    size_t at = 0;
    size_t records = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        at += 8;
        if (length > bytes.size() - at) break;
        if (scratch.size() < length) scratch.resize(length);
        std::memcpy(scratch.data(), bytes.data() + at, length);
        benchmark::DoNotOptimize(scratch.data());
        at += length + (length & 1);
        ++records;
    }
    return records;
}

void BM_SketchRead(benchmark::State& state) {
    if (!StreamTable && StreamTableInit()) Fail("no stream table");
    const int n = int(state.range(0));
    SketchRecord* page = BuildPage(n);
    const std::vector<uint8_t> bytes = WritePage(page);
    Destroy(page);
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 1, 2);
    std::vector<uint8_t> scratch;
    double readTime = 0;
    double walkTime = 0;
    for (auto _ : state) {
        StreamHandle h = 0;
        if (StreamOpenMemoryCopy(uint32_t(bytes.size()), &h, bytes.data())) Fail("no stream");
        StreamSlotAt(h)->pad = 1;
        auto t0 = std::chrono::steady_clock::now();
        SketchRecord* sketch = nullptr;
        if (SketchFileRead(&desc, h, &sketch, nullptr, nullptr, 0, nullptr, 0) != 0)
            Fail("the page does not read");
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(WalkChunks(bytes, scratch));
        auto t2 = std::chrono::steady_clock::now();
        readTime += Seconds(t1 - t0);
        walkTime += Seconds(t2 - t1);
        StreamRelease(h);
        Destroy(sketch);
    }
    SetPerObjectAgainst(state, "walk", readTime, walkTime, n);
}

BENCHMARK(BM_SketchWrite)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SketchRead)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
