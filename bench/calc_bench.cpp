// Cost of evaluating stored programs with ExprEvalScalar, beside the same expressions written in
// C in this binary: a degree-5 polynomial written with multiplications, sin(x)*x^2, a two-level
// call chain (k(x) = g(x)*2, g(x) = f(x)+1, f(x) = x*x) and a calculation over three parents.
// Each iteration evaluates once at a new argument. After the runs the ratio of each program to its
// C counterpart is printed.
//
// Compiled programs: ExprEvalVector over n arguments (1, 256, 1024 and 10000 as {start, step},
// 1024 as an array) for seven expressions, beside the same expression written in C and an
// ExprEvalScalar loop over 1024 arguments; the report gives nanoseconds per element with the ratios
// vector / C and scalar / vector. Also ExprCompile of a 255-token definition, and the joining
// pass of a sampled curve alone (flags, boundaries and end marks of y = sin(x) + 1/x) for 10000
// and 250000 samples with the worker pool at 1 and 2 processors.
//
// Derivatives: ExprDerive of x^3, sin(x)*x^2, (x+1)^6, ln(x^2)/x, the three-level call chain, a
// 14-term polynomial and (x^2+x+1)^14*(x^3+2)^14, exactly (the rewrite engine), beside a bare
// baseline that builds the approximate template and writes its tokens without rewriting; the
// ratio exact / bare is printed. ((x+1)^14+1)^14 runs until the working program reaches its length
// cap and the run gives up with 134; its time is printed beside the largest exact derivative's.
// The calculator's editing model: the key states (CalcEdUpdateKeyStates) over 20, 255 and 1000
// tokens with the caret at the end, and the preview (CalcEdBuildResult) of a 60-token calculation
// over three parents, each beside one ExprParseTokens validation of the same tokens; the report
// gives the ratios model / parse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/function_object.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/calctype.h"
#include "calc/coordsys.h"
#include "calc/derive.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "calc/exprvector.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/pool.h"
#include "kernel/sketch.h"
#include "text/mfsnode.h"

namespace {

// Stops the whole process on a broken setup, so no ratio is ever printed from a benchmark that
// measured the wrong thing. Being noreturn, it lets callers use a pointer right after the check.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "calc bench: %s\n", what);
    std::abort();
}

// Makes a parentless calculation object whose value is written straight into part.num. Nothing
// here evaluates it, so defined is set by hand.
GObj* MakeValue(double v) {
    GObjTemplate templ = {};
    templ.objClass = 11;
    templ.genus = 64;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    if (!obj) Fail("an object could not be created");
    CalcObject* c = reinterpret_cast<CalcObject*>(obj);
    c->form = kCalcFormCalculation;
    c->part.num = {1, 0, 0, v};
    obj->defined = 1;
    return obj;
}

// Short names that let token lists read like the formulas they spell. A bare 0 to 9 in such a list
// is a digit token, so {X, POW, 2} is x^2 and a number such as 14 takes two entries.
constexpr CalcToken X = kTokVar, ADD = kTokAdd, SUB = kTokSub, MUL = kTokMul, POW = kTokPow;

// Objects shared by the benchmarks, built on first use because a filter may select runs that need
// none of them. They are not freed one by one; main destroys the sketch at the end.
struct Fixture {
    SketchRecord* sketch = nullptr;
    GObj* polynomial = nullptr;
    GObj* sinSquare = nullptr;
    GObj* chain = nullptr;
    GObj* threeParents = nullptr;
    GObj* params[3] = {};

    // The sketch pointer doubles as the "already built" flag. A later call returns before
    // SketchSetCurrent, so code that switches to another sketch has to switch back itself, as
    // BuildVectorCases and BM_VectorScalar do.
    void Build() {
        if (sketch) return;
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, nullptr);
        // 3x^5 + 2x^4 - x^3 + 4x^2 - 5x + 1
        polynomial = BenchMakeCalc(
            85, 0, {3, MUL, X, MUL, X, MUL, X, MUL, X, MUL, X, ADD, 2, MUL, X, MUL, X, MUL, X, MUL,
                    X, SUB, X, MUL, X, MUL, X, ADD, 4, MUL, X, MUL, X, SUB, 5, MUL, X, ADD, 1},
            {});
        sinSquare = BenchMakeCalc(85, 0, {0x2000, X, kTokClose, MUL, X, POW, 2}, {});
        GObj* f = BenchMakeCalc(85, 0, {X, MUL, X}, {});
        // kTokCatCall calls the first parent, here f, and the next line calls g the same way. At x
        // = 3 the chain gives f = 9, g = 10 and the result 20.
        GObj* g = BenchMakeCalc(85, 0, {kTokCatCall, X, kTokClose, ADD, 1}, {f});
        chain = BenchMakeCalc(85, 0, {kTokCatCall, X, kTokClose, MUL, 2}, {g});
        // The values are 1.5, 2.5 and 3.5, the same start as in BM_ThreeParents_C, so the first
        // result is 1.5 * 2.5 + 3.5 = 7.25.
        for (int i = 0; i < 3; i++) params[i] = MakeValue(1.5 + i);
        // kTokCatValue + i stands for the value of parent i, so the order of the parent list
        // decides what the formula means.
        threeParents = BenchMakeCalc(56, kCalcFormCalculation,
                                     {kTokCatValue, MUL, kTokCatValue + 1, ADD, kTokCatValue + 2},
                                     {params[0], params[1], params[2]});
    }
};

Fixture fixture;

// The span is a view of the arena's list and owns nothing, so it is good only while that list
// stays as it is. The callers take it once, before their timed loop.
std::span<const ObjRef> ParentsOf(GObj* obj) {
    return {ArenaItems(obj->parents), size_t(ArenaCountOf(obj->parents))};
}

// Arguments vary per iteration so that nothing can be hoisted.
void RunProgram(benchmark::State& state, GObj* obj, bool withVariable) {
    const ExprProgram* program = &reinterpret_cast<CalcObject*>(obj)->program;
    const std::span<const ObjRef> parents = ParentsOf(obj);
    double x = 0.25;
    for (auto _ : state) {
        double v;
        // Programs without a variable get a null argument pointer. An undefined result ends the
        // run, since a program that gives up early would look fast.
        if (!ExprEvalScalar(program, parents, withVariable ? &x : nullptr, &v)) Fail("undefined");
        benchmark::DoNotOptimize(v);
        // The step is small enough to keep the argument in a harmless range: a million iterations
        // move x from 0.25 to about 1.25.
        x += 1e-6;
        // This write lands in the shared fixture, so params[0] no longer holds 1.5 after the run.
        // Whatever uses the parameters later sees the last x instead.
        if (withVariable) continue;
        // The three-parent calculation reads its parents' values: move one of them.
        reinterpret_cast<CalcObject*>(fixture.params[0])->part.num.value = x;
    }
}

void BM_Polynomial_Expr(benchmark::State& state) {
    // Building happens before the state loop starts the timer, so the first run does not pay for
    // it in its time.
    fixture.Build();
    RunProgram(state, fixture.polynomial, true);
}
void BM_Polynomial_C(benchmark::State& state) {
    double x = 0.25;
    for (auto _ : state) {
        double v = 3 * x * x * x * x * x + 2 * x * x * x * x - x * x * x + 4 * x * x - 5 * x + 1;
        benchmark::DoNotOptimize(v);
        x += 1e-6;
        benchmark::ClobberMemory();
    }
}
void BM_SinTimesSquare_Expr(benchmark::State& state) {
    fixture.Build();
    RunProgram(state, fixture.sinSquare, true);
}
void BM_SinTimesSquare_C(benchmark::State& state) {
    double x = 0.25;
    for (auto _ : state) {
        double v = std::sin(x) * std::pow(x, 2.0);
        benchmark::DoNotOptimize(v);
        x += 1e-6;
        benchmark::ClobberMemory();
    }
}

// F and G mirror the f and g of the fixture's chain; the last step, * 2, is in BM_CallChain_C. The
// compiler is free to inline both, so the ratio sets the program's calls against code that may
// contain none.
double F(double x) {
    return x * x;
}
double G(double x) {
    return F(x) + 1;
}
void BM_CallChain_Expr(benchmark::State& state) {
    fixture.Build();
    RunProgram(state, fixture.chain, true);
}
void BM_CallChain_C(benchmark::State& state) {
    double x = 0.25;
    for (auto _ : state) {
        double v = G(x) * 2;
        benchmark::DoNotOptimize(v);
        x += 1e-6;
        benchmark::ClobberMemory();
    }
}
void BM_ThreeParents_Expr(benchmark::State& state) {
    fixture.Build();
    RunProgram(state, fixture.threeParents, false);
}
void BM_ThreeParents_C(benchmark::State& state) {
    double values[3] = {1.5, 2.5, 3.5};
    for (auto _ : state) {
        // Makes the compiler assume that the array may have changed, so it cannot work out the
        // product and sum ahead of the loop.
        benchmark::DoNotOptimize(values);
        double v = values[0] * values[1] + values[2];
        benchmark::DoNotOptimize(v);
        values[0] += 1e-6;
    }
}

// RatioReporter pairs these by name: BM_Polynomial_Expr is divided by BM_Polynomial_C. A benchmark
// renamed on one side only drops out of the table without a message.
BENCHMARK(BM_Polynomial_Expr);
BENCHMARK(BM_Polynomial_C);
BENCHMARK(BM_SinTimesSquare_Expr);
BENCHMARK(BM_SinTimesSquare_C);
BENCHMARK(BM_CallChain_Expr);
BENCHMARK(BM_CallChain_C);
BENCHMARK(BM_ThreeParents_Expr);
BENCHMARK(BM_ThreeParents_C);

// --- Compiled programs ---

constexpr CalcToken DIV = kTokDiv, OPEN = kTokOpen, CLOSE = kTokClose;
// A function token opens its own bracket: it is followed by the argument and one CLOSE, with no
// OPEN. sin(x) is therefore {SIN, X, CLOSE}, and calls through kTokCatCall are written the same
// way.
constexpr CalcToken SIN = 0x2000, ABS = 0x2006, SQRT = 0x2007;

// One expression in its two forms: the C function and the stored function with its compiled
// program. The compiled program is held from BuildVectorCases until ReleaseVectorCases; the
// function is only pointed to and is not released here.
struct VectorCase {
    const char* name;
    double (*c)(double);
    GObj* function = nullptr;
    SketchRecord* sketch = nullptr;  // the sketch whose units it is compiled and evaluated in
    ExprCompiled* compiled = nullptr;
};

// PolyMul and PolyPow compute the same polynomial, once by repeated multiplication and once with
// powers, so the two cases show what the power operator costs. Both give 96 + 32 - 8 + 16 - 10 + 1
// = 127 at x = 2.
double PolyMul(double x) {
    return 3 * x * x * x * x * x + 2 * x * x * x * x - x * x * x + 4 * x * x - 5 * x + 1;
}
double PolyPow(double x) {
    return 3 * std::pow(x, 5) + 2 * std::pow(x, 4) - std::pow(x, 3) + 4 * std::pow(x, 2) - 5 * x +
           1;
}
double SinSquare(double x) {
    return std::sin(x) * std::pow(x, 2);
}
double Square(double x) {
    return (x + 1) * (x + 1);
}
// The factor is pi / 180, so 90 gives 1. It is the counterpart of the plain sin(x) program that is
// compiled in the sketch set to degrees.
double SinDegrees(double x) {
    return std::sin(x * 0.017453292519943295);
}
double Inner(double x) {
    return 2 * x - 1;
}
double Outer(double x) {
    return x * x + 1;
}
// Gives (2x - 1)^2 + 1: for x = 3, Inner gives 5 and Outer gives 26.
double Composed(double x) {
    return Outer(Inner(x));
}
// The absolute value keeps the root defined for negative x, and the denominator is at least 1. For
// x = 4 the result is 2 / 17.
double RootOverSquare(double x) {
    return std::sqrt(std::fabs(x)) / (1 + std::pow(x, 2));
}

// The position in this table is the first argument of the vector benchmarks and part of their
// names. BuildVectorCases fills the functions by number, treats case 4 as the one in degrees, and
// PrintRatios looks up the label by the same number, so reordering or adding an entry means
// changing all of them, with the loops to 7.
VectorCase vectorCases[] = {
    {"poly*", PolyMul},
    {"poly^", PolyPow},
    {"sin*x^2", SinSquare},
    {"(x+1)*(x+1)", Square},
    {"sin deg", SinDegrees},
    {"f(g(x))", Composed},
    {"sqrt(abs)/(1+x^2)", RootOverSquare},
};
SketchRecord* degreeSketch = nullptr;

// Fills the table once; the first entry's function is the flag. The fixture comes first because
// two cases borrow its functions and the others are made while its sketch is current.
void BuildVectorCases() {
    if (vectorCases[0].function) return;
    fixture.Build();
    vectorCases[0].function = fixture.polynomial;
    vectorCases[1].function =
        BenchMakeCalc(85, 0, {3, MUL, X, POW, 5, ADD, 2, MUL, X, POW, 4, SUB, X, POW,
                              3, ADD, 4, MUL, X, POW, 2, SUB, 5, MUL, X, ADD, 1},
                      {});
    vectorCases[2].function = fixture.sinSquare;
    vectorCases[3].function =
        BenchMakeCalc(85, 0, {OPEN, X, ADD, 1, CLOSE, MUL, OPEN, X, ADD, 1, CLOSE}, {});
    GObj* inner = BenchMakeCalc(85, 0, {2, MUL, X, SUB, 1}, {});
    GObj* outer = BenchMakeCalc(85, 0, {X, MUL, X, ADD, 1}, {});
    // Parent 0 is outer and parent 1 is inner, so the tokens read outer(inner(x)); each call needs
    // its own CLOSE.
    vectorCases[5].function =
        BenchMakeCalc(85, 0, {kTokCatCall, kTokCatCall + 1, X, CLOSE, CLOSE}, {outer, inner});
    vectorCases[6].function =
        BenchMakeCalc(85, 0, {SQRT, ABS, X, CLOSE, CLOSE, DIV, OPEN, 1, ADD, X, POW, 2, CLOSE}, {});
    // The angle unit is a setting of the sketch, so the degree case needs a sketch of its own. The
    // unit is set before the function is made, and the fixture's sketch becomes current again
    // right after it.
    degreeSketch = SketchCreate(nullptr);
    if (!degreeSketch) Fail("no sketch");
    degreeSketch->settings.angleUnit = 1;
    SketchSetCurrent(degreeSketch, nullptr);
    vectorCases[4].function = BenchMakeCalc(85, 0, {SIN, X, CLOSE}, {});
    SketchSetCurrent(fixture.sketch, nullptr);
    for (VectorCase& c : vectorCases) {
        c.sketch = &c == &vectorCases[4] ? degreeSketch : fixture.sketch;
        // Each program is compiled with its own sketch current, because the units come from there.
        // Without the switch, case 4 would not be compiled under its degree setting.
        SketchSetCurrent(c.sketch, nullptr);
        int undefined = 0;
        c.compiled = ExprCompiledGet(c.function, &undefined);
        if (!c.compiled || undefined) Fail("a program could not be compiled");
    }
    SketchSetCurrent(fixture.sketch, nullptr);
}

// Runs once, after all benchmarks, and lets go of the compiled programs before any sketch is
// destroyed. degreeSketch is still null when no selected benchmark built the cases.
void ReleaseVectorCases() {
    for (VectorCase& c : vectorCases) {
        ExprCompiledRelease(c.compiled);
        c.compiled = nullptr;
    }
    if (degreeSketch) SketchDestroy(degreeSketch);
}

// Arguments move a little per iteration so that nothing can be hoisted out of the loop.
void BM_Vector(benchmark::State& state) {
    BuildVectorCases();
    // The three arguments are the case, the number of elements, and 1 for a {start, step} range or
    // 0 for an array.
    const VectorCase& c = vectorCases[state.range(0)];
    const int n = int(state.range(1));
    const bool asRange = state.range(2) != 0;
    std::vector<double> args(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    std::vector<uint8_t> defined(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) args[size_t(i)] = 0.25 + i * 0.001;
    // Describes the same arguments as the array: element i is 0.25 + i * 0.001, so with 1024
    // elements the last is 1.273. The two forms therefore do the same work and differ in how the
    // arguments arrive.
    double range[2] = {0.25, 0.001};
    for (auto _ : state) {
        ExprEvalVector(c.compiled, n, asRange ? range : args.data(), asRange, values.data(),
                       defined.data());
        benchmark::DoNotOptimize(values.data());
        // Only the one that is passed matters. In range form the whole row of arguments shifts; in
        // array form just the first element does, which is enough to make the input differ.
        range[0] += 1e-9;
        args[0] += 1e-9;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_VectorC(benchmark::State& state) {
    // Needs only the C function, which the table holds from the start, so the stored functions are
    // not built here.
    const VectorCase& c = vectorCases[state.range(0)];
    const int n = int(state.range(1));
    std::vector<double> values(static_cast<size_t>(n));
    double start = 0.25;
    for (auto _ : state) {
        double x = start;
        for (int i = 0; i < n; i++, x += 0.001) values[size_t(i)] = c.c(x);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
        start += 1e-9;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_VectorScalar(benchmark::State& state) {
    BuildVectorCases();
    const VectorCase& c = vectorCases[state.range(0)];
    const int n = int(state.range(1));
    // ExprEvalScalar runs under the current sketch's units, so the degree case needs its own
    // sketch current. The fixture's sketch has to be restored after the loop, because a later
    // Build does not do it.
    SketchSetCurrent(c.sketch, nullptr);
    const ExprProgram* program = &reinterpret_cast<CalcObject*>(c.function)->program;
    const std::span<const ObjRef> parents = ParentsOf(c.function);
    std::vector<double> values(static_cast<size_t>(n));
    double start = 0.25;
    for (auto _ : state) {
        double x = start;
        for (int i = 0; i < n; i++, x += 0.001) {
            if (!ExprEvalScalar(program, parents, &x, &values[size_t(i)])) Fail("undefined");
        }
        benchmark::DoNotOptimize(values.data());
        start += 1e-9;
    }
    SketchSetCurrent(fixture.sketch, nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// Five runs for each of the seven expressions, 35 in all. The arguments become part of the name,
// as in BM_Vector/2/256/1, and PrintRatios reads them back from there.
void VectorArgs(benchmark::internal::Benchmark* b) {
    for (int e = 0; e < 7; e++) {
        for (int n : {1, 256, 1024, 10000}) b->Args({e, n, 1});
        b->Args({e, 1024, 0});
    }
}
// The size is fixed at 1024 because PrintRatios looks for names ending in /1024 and divides their
// times by 1024.
void PerElementArgs(benchmark::internal::Benchmark* b) {
    for (int e = 0; e < 7; e++) b->Args({e, 1024});
}

// A 255-token definition: x*1.5+x/2-3 ... repeated, compiled from its stored program.
void BM_ExprCompile(benchmark::State& state) {
    fixture.Build();
    // Kept across calls, since the library may call this function several times while it settles
    // on an iteration count.
    static GObj* function = nullptr;
    if (!function) {
        std::vector<CalcToken> tokens = {X};
        const CalcToken ops[] = {ADD, MUL, SUB, DIV};
        // Each round adds an operator and a bracketed pair, giving x+(x*1)*(x-2)-(x/3)/(x+4) and
        // so on. The digit runs from 1 to 9, so no bracket divides by zero. From one token, 42
        // rounds of six reach 253, and the loop below adds +x to make 255.
        for (int i = 0; tokens.size() + 4 <= 255; i++) {
            tokens.push_back(ops[i % 4]);
            tokens.push_back(OPEN);
            tokens.push_back(X);
            tokens.push_back(ops[(i + 1) % 4]);
            tokens.push_back(CalcToken(1 + i % 9));
            tokens.push_back(CLOSE);
        }
        while (tokens.size() < 255) {
            tokens.push_back(ADD);
            tokens.push_back(X);
        }
        tokens.resize(255);
        if (tokens.back() == ADD) tokens.back() = X;
        function = BenchMakeCalc(85, 0, tokens, {});
    }
    const CalcObject* f = reinterpret_cast<const CalcObject*>(function);
    for (auto _ : state) {
        int undefined = 0;
        // Every iteration compiles anew and releases the result, so the reported time covers both.
        ExprCompiled* p = ExprCompile(0, &f->program, &undefined, function);
        if (!p || undefined) Fail("the long definition could not be compiled");
        ExprCompiledRelease(p);
    }
}

// --- The joining pass ---

GObj* MakePlot(GObj* function, int count) {
    // Builds a plot of the function in a fresh coordinate system and fills its samples by hand, so
    // that the joining pass gets finished input and the sampling stays out of the measurement.
    GObjTemplate templ = {};
    templ.objClass = 8;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* system = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    if (!system) Fail("no coordinate system");
    auto* cs = reinterpret_cast<CoordSystem*>(system);
    cs->origin[0] = 400;
    cs->origin[1] = 300;
    cs->unit[0] = cs->unit[1] = 40;
    system->defined = 1;
    // The order matters: the plot's first parent is the function and its second the coordinate
    // system.
    ArenaList parents = 0;
    if (!GObjListAppend(&parents, function) || !GObjListAppend(&parents, system))
        Fail("out of memory");
    SampledDomain domain = {};
    domain.minimum = -10;
    domain.maximum = 10;
    domain.sampleCount = count;
    domain.domainKind = kCurveDomainLine;
    domain.arrows = 1;
    templ = {};
    templ.constraint = 86;
    templ.objClass = 6;
    templ.genus = 55;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    GObj* plot = GObjCreateWithParents(&templ, &domain, parents, 0, nullptr, 1, 0, &status, 0);
    if (!plot) Fail("no plot");
    auto* c = reinterpret_cast<SampledCurve*>(plot);
    // A smaller count would make the loop below write past the samples the curve has, and the time
    // would be reported for the wrong size.
    if (c->domain.sampleCount != count) Fail("the sample count was clamped");
    const double step = 20.0 / (count - 1);
    for (int i = 0; i < count; i++) {
        PlotSample* sample = SampledCurveSample(c, i);
        // The last sample is set to exactly 10, because -10 + i * step may miss the end by a
        // rounding error. With 10000 samples the step is 20 / 9999.
        const double t = i == count - 1 ? 10 : -10 + i * step;
        GeomPoint p = {0, 0};
        int defined = 0;
        PlotPointAt(plot, t, &p, &defined);
        // Points at 32767 or beyond in either direction count as undefined. That happens near x =
        // 0, where 1/x grows without bound, and gives the joining pass gaps to handle.
        defined = defined && std::fabs(p.x) < 32767 && std::fabs(p.y) < 32767;
        *sample = {p.x, p.y, t, defined, 0};
    }
    return plot;
}

void BM_JoinPass(benchmark::State& state) {
    fixture.Build();
    const int count = int(state.range(0));
    // Has to come before MakePlot, which stops the program when the sample count is clamped. The
    // value is the largest count registered below.
    KernelPrefs.maxSamples = 250000;
    static GObj* function = BenchMakeCalc(85, 0, {SIN, X, CLOSE, ADD, 1, DIV, X}, {});
    GObj* plot = MakePlot(function, count);
    auto* c = reinterpret_cast<SampledCurve*>(plot);
    std::vector<PlotSample> fresh(static_cast<size_t>(count));
    // The pass writes its results into the samples, so each iteration must start from this
    // untouched copy; otherwise later iterations would join samples that are already joined. The
    // copying back is kept out of the timing.
    std::memcpy(fresh.data(), c->samples, fresh.size() * sizeof(PlotSample));
    // The pool is stopped before its size changes. After the loop it is stopped again and the
    // defaults return, so the next benchmark does not inherit this run's size.
    PoolStop();
    const PoolSettings settings = {int(state.range(1)), kPoolParkTimeoutMs};
    PoolSetSettings(&settings);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(c->samples, fresh.data(), fresh.size() * sizeof(PlotSample));
        state.ResumeTiming();
        Rect16 bounds = {1, 1, 0, 0};
        SampledCurveConnectSamples(plot, &bounds);
        benchmark::DoNotOptimize(bounds);
    }
    PoolStop();
    PoolSetSettings(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The arguments are the number of samples and the number of pool processors.
BENCHMARK(BM_JoinPass)
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({250000, 1})
    ->Args({250000, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector)->Apply(VectorArgs);
BENCHMARK(BM_VectorC)->Apply(PerElementArgs);
BENCHMARK(BM_VectorScalar)->Apply(PerElementArgs);
BENCHMARK(BM_ExprCompile);

// --- Derivatives ---

struct DeriveCase {
    const char* name;
    GObj* function;
    int result;  // what ExprDerive must give exactly: 0, or 134 at the length cap
};
// The index is the benchmark argument. PrintRatios names cases 6 and 7 directly, as the largest
// exact derivative and the one that hits the cap, so new cases must not shift them.
std::vector<DeriveCase> deriveCases;

// The digits of a small non-negative integer as tokens.
void PushDigits(std::vector<CalcToken>* out, int n) {
    // The recursion writes the higher digits first: 14 becomes the tokens 1, 4.
    if (n >= 10) PushDigits(out, n / 10);
    out->push_back(CalcToken(n % 10));
}

// Builds the list on the first call and returns the same one afterwards. It stays empty when no
// derivative benchmark is selected, which PrintRatios checks for.
const std::vector<DeriveCase>& DeriveCases() {
    if (!deriveCases.empty()) return deriveCases;
    fixture.Build();
    std::vector<CalcToken> polynomial;  // 1 + 2x + 3x^2 + ... + 14x^13
    // The first term is written out as 1*x^0, so all 14 terms have the same form. Together they
    // take 92 tokens, because coefficients and exponents from 10 up need two digits.
    for (int k = 0; k < 14; k++) {
        if (k) polynomial.push_back(ADD);
        PushDigits(&polynomial, k + 1);
        for (CalcToken t : {MUL, X, POW}) polynomial.push_back(t);
        PushDigits(&polynomial, k);
    }
    const CalcToken open = kTokOpen, close = kTokClose;
    // (x+1)(x+2)...(x+80): each factor's derivative by the product rule outgrows the length cap.
    std::vector<CalcToken> product;
    // The definition itself is 550 tokens long: 9 factors of five tokens, 71 of six, and 79
    // multiplication signs.
    for (int k = 1; k <= 80; k++) {
        if (k > 1) product.push_back(MUL);
        for (CalcToken t : {open, X, ADD}) product.push_back(t);
        PushDigits(&product, k);
        product.push_back(close);
    }
    deriveCases = {
        {"x^3", BenchMakeCalc(85, 0, {X, POW, 3}, {}), 0},
        {"sin(x)*x^2", fixture.sinSquare, 0},
        {"(x+1)^6", BenchMakeCalc(85, 0, {open, X, ADD, 1, close, POW, 6}, {}), 0},
        {"ln(x^2)/x", BenchMakeCalc(85, 0, {0x2008, X, POW, 2, close, kTokDiv, X}, {}), 0},
        {"call chain", fixture.chain, 0},
        {"14-term polynomial", BenchMakeCalc(85, 0, polynomial, {}), 0},
        {"(x2+x+1)^14(x3+2)^14",
         BenchMakeCalc(85, 0, {open, X,    POW, 2,   ADD, X,   ADD, 1,     close, POW, 1, 4,
                               MUL,  open, X,   POW, 3,   ADD, 2,   close, POW,   1,   4},
                       {}),
         0},
        {"80-sum product cap", BenchMakeCalc(85, 0, product, {}), 134},
    };
    return deriveCases;
}

void RunDerive(benchmark::State& state, int exact) {
    const DeriveCase& c = DeriveCases()[size_t(state.range(0))];
    for (auto _ : state) {
        // The result and the parent list start empty in each iteration and are freed at its end,
        // so the time includes releasing them.
        CalcKeyDef def = {0, 0, nullptr};
        ArenaList parents = 0;
        // Only the exact run is held to the case's own result. The bare run must end with 0 even
        // for the last case, since it writes its template without the rewriting that reaches the
        // cap.
        if (ExprDerive(c.function, &def, &parents, exact, nullptr) != (exact ? c.result : 0))
            Fail("the derivation did not end as it should");
        benchmark::DoNotOptimize(def.tokens);
        KernelFree(def.tokens);
        ArenaFree(&parents);
    }
    state.SetLabel(c.name);
}

void BM_Derive(benchmark::State& state) {
    RunDerive(state, 1);
}
void BM_DeriveBare(benchmark::State& state) {
    RunDerive(state, 0);
}
// The range covers the eight cases. The unit matters beyond the console: the kept times are in it,
// and PrintRatios prints them as microseconds. The vector runs keep the default, nanoseconds.
BENCHMARK(BM_Derive)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveBare)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
// ---- the calculator's editing model

// n tokens of a sum of two-digit numbers and products, ending in a complete operand; with
// references the terms are the three parameters.
std::vector<CalcToken> EditTokens(int n, bool references) {
    std::vector<CalcToken> t;
    const CalcToken op[] = {ADD, MUL, SUB};
    int i = 0;
    // A number term takes three tokens, so 20 tokens come out as 10+21*32-43+54*65-12: six rounds
    // make 18, and the padding adds the digits 1 and 2. The leading digit is never 0.
    while (int(t.size()) + 3 <= n) {
        if (references) {
            // A reference term takes two tokens. For a length of 60 the loop stops at 58, after 29
            // references, and the padding ends the calculation with the number 56.
            t.push_back(CalcToken(kTokCatValue + i % 3));
        } else {
            t.push_back(CalcToken(1 + i % 9));
            t.push_back(CalcToken(i % 10));
        }
        t.push_back(op[i % 3]);
        ++i;
    }
    while (int(t.size()) < n) t.push_back(CalcToken(1 + int(t.size()) % 9));
    return t;
}

// Holds one editing run open for the life of the object. The model works on the global CalcEd, so
// only one of these should be alive at a time.
struct EditRun {
    ArenaList parents = 0;
    std::vector<CalcToken> tokens;
    EditRun(int n, bool references) : tokens(EditTokens(n, references)) {
        // Must come before the loop over the parameters, which are null until the fixture is
        // built.
        fixture.Build();
        if (references)
            for (GObj* p : fixture.params)
                if (!GObjListAppend(&parents, p)) Fail("out of memory");
        CalcKeyDef def{kCalcFormCalculation, int32_t(tokens.size()), tokens.data()};
        if (!CalcEdBegin(&def, parents, u"c", 0)) Fail("no editing run");
    }
    ~EditRun() {
        // The run is ended before the parent list it was given is freed. Without references the
        // list was never made and there is nothing to free.
        CalcEdEnd(nullptr, nullptr);
        if (parents) ArenaFree(&parents);
    }
};

void BM_EditKeyStates_Model(benchmark::State& state) {
    EditRun run(int(state.range(0)), false);
    for (auto _ : state) {
        CalcEdUpdateKeyStates();
        benchmark::DoNotOptimize(CalcEd.keys[0]);
    }
}

void BM_EditKeyStates_Parse(benchmark::State& state) {
    // The same call as in the model's run, so both sides of the ratio see identical tokens. They
    // hold no references, hence the empty parent list.
    std::vector<CalcToken> tokens = EditTokens(int(state.range(0)), false);
    for (auto _ : state) {
        CalcKeyDef def{kCalcFormCalculation, int32_t(tokens.size()), tokens.data()};
        int position = 0;
        benchmark::DoNotOptimize(ExprParseTokens(&def, 0, nullptr, nullptr, nullptr, &position));
    }
}

void BM_EditPreview_Model(benchmark::State& state) {
    EditRun run(60, true);
    for (auto _ : state) {
        MfsNode* const node = CalcEdBuildResult();
        benchmark::DoNotOptimize(node);
        // The tree belongs to the caller, so it is freed in each iteration and that cost is part
        // of the preview's time.
        MfsTreeFree(node);
    }
}

void BM_EditPreview_Parse(benchmark::State& state) {
    // Used here for its tokens and parent list; the parse itself does not touch the open editing
    // run.
    EditRun run(60, true);
    for (auto _ : state) {
        CalcKeyDef def{kCalcFormCalculation, int32_t(run.tokens.size()), run.tokens.data()};
        int position = 0;
        benchmark::DoNotOptimize(
            ExprParseTokens(&def, run.parents, nullptr, nullptr, nullptr, &position));
    }
}

// Both sides need the same lengths, because the length in the name is part of what PrintRatios
// matches.
BENCHMARK(BM_EditKeyStates_Model)->Arg(20)->Arg(255)->Arg(1000);
BENCHMARK(BM_EditKeyStates_Parse)->Arg(20)->Arg(255)->Arg(1000);
BENCHMARK(BM_EditPreview_Model);
BENCHMARK(BM_EditPreview_Parse);

// The console output, and the time per iteration of each run kept for the ratios.
class RatioReporter : public KeepingReporter {
  public:
    // Works from the kept times alone. A pair with one half missing, as after a filtered run, is
    // skipped.
    void PrintRatios() const {
        for (const auto& [name, time] : kept) {
            // For BM_Polynomial_Expr the position is 13, so the label is the ten characters after
            // BM_. BM_ExprCompile matches too, but its partner would be BM_C, which does not
            // exist, so it is passed over.
            const size_t at = name.rfind("_Expr");
            if (at == std::string::npos) continue;
            const auto c = kept.find(name.substr(0, at) + "_C");
            if (c == kept.end() || c->second <= 0) continue;
            std::printf("%-28s ExprEvalScalar / C = %.1f\n", name.substr(3, at - 3).c_str(),
                        time / c->second);
        }
        // The editing model against one validating parse of the same tokens.
        for (const auto& [name, time] : kept) {
            const size_t at = name.find("_Model");
            if (at == std::string::npos || name.rfind("BM_Edit", 0) != 0) continue;
            // The 6 is the length of _Model; what follows it is carried over, so
            // BM_EditKeyStates_Model/20 is matched with BM_EditKeyStates_Parse/20.
            const std::string parse = name.substr(0, at) + "_Parse" + name.substr(at + 6);
            const auto p = kept.find(parse);
            if (p == kept.end() || p->second <= 0) continue;
            std::printf("%-28s model / parse = %.1f\n", name.substr(3).c_str(), time / p->second);
        }
        // Compiled programs: ns per element of each vector run, with the expression's C and
        // scalar loops over 1024 arguments.
        for (const auto& [name, time] : kept) {
            int e = 0, n = 0, asRange = 0;
            // The slash right after BM_Vector keeps BM_VectorC and BM_VectorScalar out: the scan
            // stops there before reading a number.
            if (std::sscanf(name.c_str(), "BM_Vector/%d/%d/%d", &e, &n, &asRange) != 3) continue;
            const double vector = time / n;
            // The C and scalar loops ran at 1024 elements only, so vector runs of every length are
            // compared with those per-element times.
            const std::string key = "/" + std::to_string(e) + "/1024";
            const auto c = kept.find("BM_VectorC" + key);
            const auto scalar = kept.find("BM_VectorScalar" + key);
            if (c == kept.end() || scalar == kept.end()) continue;
            std::printf(
                "%-20s n=%-6d %-6s vector %8.2f ns/elem  C %6.2f  scalar %7.2f  "
                "vector/C %6.1f  scalar/vector %5.1f\n",
                vectorCases[e].name, n, asRange ? "range" : "array", vector, c->second / 1024,
                scalar->second / 1024, vector / (c->second / 1024),
                (scalar->second / 1024) / vector);
        }
        for (const auto& [name, time] : kept) {
            int i = 0;
            // BM_DeriveBare fails this scan at the letter B, so each case is printed once, from
            // its exact run.
            if (std::sscanf(name.c_str(), "BM_Derive/%d", &i) != 1) continue;
            const auto bare = kept.find("BM_DeriveBare/" + std::to_string(i));
            if (bare == kept.end() || bare->second <= 0 || size_t(i) >= deriveCases.size())
                continue;
            std::printf("%-22s exact %10.0f us  bare %8.2f us  exact/bare %8.1f\n",
                        deriveCases[size_t(i)].name, time, bare->second, time / bare->second);
        }
        // The run that gives up at the length cap against the largest exact derivative.
        const auto capped = kept.find("BM_Derive/7");
        const auto largest = kept.find("BM_Derive/6");
        if (capped != kept.end() && largest != kept.end() && largest->second > 0)
            std::printf("time to 134 %.0f us, largest exact %.0f us, ratio %.3f\n", capped->second,
                        largest->second, capped->second / largest->second);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Returns before any sketch exists, so there is nothing to clean up on this path.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    // Compiled programs go first, then the sketches. The current sketch is cleared at the end so
    // that it does not go on naming a destroyed one.
    ReleaseVectorCases();
    if (fixture.sketch) SketchDestroy(fixture.sketch);
    SketchSetCurrent(nullptr, nullptr);
    return 0;
}
