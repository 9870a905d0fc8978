// Cost of the web page export of a page of n objects of the round-trip mix (free points,
// segments, points on segments, midpoints, circles, lines, unit points) with distance measurements
// and calculations of them (a fifth of the page) into a memory stream,
// beside a bare baseline in the same binary: the statements of the same objects formatted straight
// into a std::string (name by construction row, parent numbers, positions and the stored value,
// the colour), without the rule table, the argument kinds, the style rules or streams. Counters:
// nanoseconds per object and the ratio of the export's time to the baseline's.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_report.h"
#include "bench/function_object.h"
#include "bench/sketch_page.h"
#include "docfile/stream.h"
#include "docfile/webexport.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"

namespace {

using benchpage::Fail;

constexpr int kRowDistance = 44;
constexpr int kRowCalculation = 56;

// The benchmark page in front, its window at the origin: four fifths of the round-trip mix, then
// distance measurements between its free points, each with a calculation of its value.
DocRecord* BuildDocument(int n) {
    const int measured = n / 10;
    DocRecord* doc = benchpage::BuildDocument(n - 2 * measured);
    doc->frontPage = DocSketchAt(doc, 0);
    doc->frontPage->window = {0, 0, 800, 600};
    SketchRecord* previous = nullptr;
    SketchSetCurrent(doc->frontPage, &previous);
    std::vector<GObj*> free;
    for (GObj* o = doc->frontPage->firstObject; o; o = o->listNext)
        if (o->constraint == 0) free.push_back(o);
    for (int i = 0; i < measured; ++i) {
        GObj* distance = benchpage::Make(
            kRowDistance, {free[size_t(i) % free.size()], free[size_t(i + 1) % free.size()]});
        GObj* calc = BenchMakeCalc(kRowCalculation, kCalcFormCalculation,
                                   {kTokCatValue, kTokMul, 2, kTokAdd, 1}, {distance});
        GObjRecompute(calc, nullptr, 0);
    }
    SketchSetCurrent(previous, nullptr);
    return doc;
}

void Append(std::string& out, double v) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    out.append(buffer, r.ptr);
}

void Append(std::string& out, int64_t v) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

// The bare statements of the page's objects.
size_t BareStatements(SketchRecord* page, std::string& out) {
    out.clear();
    std::unordered_map<const GObj*, int64_t> numbers;
    int64_t n = 0;
    for (GObj* o = page->firstObject; o; o = o->listNext) {
        numbers[o] = ++n;
        out += '{';
        Append(out, n);
        out += "} ";
        switch (o->constraint) {
            case 0:
                out += "Point(";
                break;
            case benchpage::kRowSegment:
                out += "Segment(";
                break;
            case benchpage::kRowMidpoint:
                out += "Midpoint(";
                break;
            case benchpage::kRowCircle:
                out += "Circle(";
                break;
            case benchpage::kRowLine:
                out += "Line(";
                break;
            case benchpage::kRowPointOnPath:
                out += "Point on object(";
                break;
            case kRowDistance:
                out += "Distance(";
                break;
            case kRowCalculation:
                out += "Calculate(";
                break;
            default:
                out += "UnitPoint(";
        }
        if (o->constraint == 0) {
            const GeomPoint p = PointObjPosition(o);
            Append(out, p.x);
            out += ',';
            Append(out, p.y);
        }
        const int count = ArenaCountOf(o->parents);
        for (int i = 0; i < count; ++i) {
            if (i) out += ',';
            Append(out, numbers[GObjListAt(o->parents, i)]);
        }
        if (ArenaCountOf(o->values) >= 2) {
            double v = 0;
            std::memcpy(&v, ArenaItems(o->values), sizeof v);
            out += ',';
            Append(out, v);
        }
        out += ")[color(";
        Append(out, int64_t(o->colour & 0xFF));
        out += ',';
        Append(out, int64_t((o->colour >> 8) & 0xFF));
        out += ',';
        Append(out, int64_t((o->colour >> 16) & 0xFF));
        out += ")];\r\n";
    }
    return out.size();
}

void BM_WebExport(benchmark::State& state) {
    if (!StreamTable && StreamTableInit()) Fail("no stream table");
    const int n = int(state.range(0));
    DocRecord* doc = BuildDocument(n);
    std::string bare;
    bare.reserve(size_t(n) * 48);
    double exportTime = 0;
    double bareTime = 0;
    size_t pageBytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        StreamHandle h = 0;
        if (StreamOpenMemory(size_t(n) * 48, 0, &h)) Fail("no stream");
        if (WebExportPage(h, doc, u"bench.htm") != 16) Fail("the page is not written whole");
        uint32_t length = 0;
        void* block = StreamCloseMemory(h, &length);
        KernelFree(block);
        pageBytes = length;
        auto t1 = std::chrono::steady_clock::now();
        SketchRecord* previous = nullptr;
        SketchSetCurrent(doc->frontPage, &previous);
        benchmark::DoNotOptimize(BareStatements(doc->frontPage, bare));
        SketchSetCurrent(previous, nullptr);
        auto t2 = std::chrono::steady_clock::now();
        exportTime += Seconds(t1 - t0);
        bareTime += Seconds(t2 - t1);
    }
    SetPerObjectAgainst(state, "bare", exportTime, bareTime, n);
    state.counters["bytes"] = double(pageBytes);
    DocFree(doc);
}

BENCHMARK(BM_WebExport)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
