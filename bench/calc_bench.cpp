// Cost of evaluating stored programs with ExprEvalScalar, beside the same expressions written in
// C in this binary: a degree-5 polynomial written with multiplications, sin(x)*x^2, a two-level
// call chain (k(x) = g(x)*2, g(x) = f(x)+1, f(x) = x*x) and a calculation over three parents.
// Each iteration evaluates once at a new argument. After the runs the ratio of each program to its
// C counterpart is printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "calc bench: %s\n", what);
    std::abort();
}

// A class-11 object of the construction holding the program parsed from the tokens over the
// candidates (form 0 functions, form 4 calculations).
GObj* MakeCalc(int construction, int form, std::vector<CalcToken> tokens,
               std::initializer_list<GObj*> candidates) {
    CalcKeyDef def = {form, int32_t(tokens.size()),
                      static_cast<CalcToken*>(KernelAlloc(tokens.size() * 2, 0))};
    if (!def.tokens) Fail("out of memory");
    std::memcpy(def.tokens, tokens.data(), tokens.size() * 2);
    ArenaList list = 0;
    for (GObj* c : candidates)
        if (!GObjListAppend(&list, c)) Fail("out of memory");
    ExprProgram program = {};
    ArenaList parents = 0;
    int position = 0;
    if (ExprParseTokens(&def, list, nullptr, &program, &parents, &position)) Fail("parse error");
    ArenaFree(&list);
    GObjTemplate templ = {};
    templ.constraint = construction;
    templ.objClass = 11;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 1, 0, &status, 0);
    if (!obj) Fail("an object could not be created");
    CalcObject* c = reinterpret_cast<CalcObject*>(obj);
    c->form = form;
    c->tokenCount = def.count;
    c->tokens = def.tokens;
    c->program = program;
    return obj;
}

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

constexpr CalcToken X = kTokVar, ADD = kTokAdd, SUB = kTokSub, MUL = kTokMul, POW = kTokPow;

struct Fixture {
    SketchRecord* sketch = nullptr;
    GObj* polynomial = nullptr;
    GObj* sinSquare = nullptr;
    GObj* chain = nullptr;
    GObj* threeParents = nullptr;
    GObj* params[3] = {};

    void Build() {
        if (sketch) return;
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        SketchSetCurrent(sketch, nullptr);
        // 3x^5 + 2x^4 - x^3 + 4x^2 - 5x + 1
        polynomial = MakeCalc(
            85, 0, {3, MUL, X, MUL, X, MUL, X, MUL, X, MUL, X, ADD, 2, MUL, X, MUL, X, MUL, X, MUL,
                    X, SUB, X, MUL, X, MUL, X, ADD, 4, MUL, X, MUL, X, SUB, 5, MUL, X, ADD, 1},
            {});
        sinSquare = MakeCalc(85, 0, {0x2000, X, kTokClose, MUL, X, POW, 2}, {});
        GObj* f = MakeCalc(85, 0, {X, MUL, X}, {});
        GObj* g = MakeCalc(85, 0, {kTokCatCall, X, kTokClose, ADD, 1}, {f});
        chain = MakeCalc(85, 0, {kTokCatCall, X, kTokClose, MUL, 2}, {g});
        for (int i = 0; i < 3; i++) params[i] = MakeValue(1.5 + i);
        threeParents = MakeCalc(56, kCalcFormCalculation,
                                {kTokCatValue, MUL, kTokCatValue + 1, ADD, kTokCatValue + 2},
                                {params[0], params[1], params[2]});
    }
};

Fixture fixture;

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
        if (!ExprEvalScalar(program, parents, withVariable ? &x : nullptr, &v)) Fail("undefined");
        benchmark::DoNotOptimize(v);
        x += 1e-6;
        if (withVariable) continue;
        // The three-parent calculation reads its parents' values: move one of them.
        reinterpret_cast<CalcObject*>(fixture.params[0])->part.num.value = x;
    }
}

void BM_Polynomial_Expr(benchmark::State& state) {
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
        benchmark::DoNotOptimize(values);
        double v = values[0] * values[1] + values[2];
        benchmark::DoNotOptimize(v);
        values[0] += 1e-6;
    }
}

BENCHMARK(BM_Polynomial_Expr);
BENCHMARK(BM_Polynomial_C);
BENCHMARK(BM_SinTimesSquare_Expr);
BENCHMARK(BM_SinTimesSquare_C);
BENCHMARK(BM_CallChain_Expr);
BENCHMARK(BM_CallChain_C);
BENCHMARK(BM_ThreeParents_Expr);
BENCHMARK(BM_ThreeParents_C);

// The console output, and the time per iteration of each run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        for (const auto& [name, time] : times_) {
            const size_t at = name.rfind("_Expr");
            if (at == std::string::npos) continue;
            const auto c = times_.find(name.substr(0, at) + "_C");
            if (c == times_.end() || c->second <= 0) continue;
            std::printf("%-28s ExprEvalScalar / C = %.1f\n", name.substr(3, at - 3).c_str(),
                        time / c->second);
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (fixture.sketch) SketchDestroy(fixture.sketch);
    SketchSetCurrent(nullptr, nullptr);
    return 0;
}
