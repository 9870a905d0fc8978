// Compiled programs evaluated on several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "calc/exprvector.h"
#include "tests/support/calc_fixture.h"

namespace {

// One entry per argument in both vectors: the value, and whether the function is defined there.
struct Result {
    std::vector<double> values;
    std::vector<uint8_t> defined;
};

Result evaluate(const ExprCompiled* p, int n, const double range[2]) {
    Result r{std::vector<double>(size_t(n)), std::vector<uint8_t>(size_t(n))};
    ExprEvalVector(p, n, range, 1, r.values.data(), r.defined.data());
    return r;
}

// Bytes are compared rather than numbers, so equal NaN patterns match and 0.0 differs from -0.0.
// The defined flags go first: a difference in length ends the comparison before memcmp reads
// either array.
bool sameResults(const Result& a, const Result& b) {
    return a.defined == b.defined &&
           std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(ExprVectorThreads, EightThreadsShareOneProgram) {
    calctest::CalcSketch sketch(1);
    GObj* a = calctest::MakeParameter(0.5);
    // The callee of both functions below, with the parameter as $0: at x = 2 it gives 4 - 0.5 =
    // 3.5.
    GObj* inner = calctest::MakeFunction("x*x-$0", {a});
    GObj* data = calctest::MakeDataFunction();
    // Calls, a hoisted subexpression, unit factors, and a data-defined callee on some arguments.
    GObj* f = calctest::MakeFunction("@0(x)*sin(x)+@0(x+1)/(x*x+1)+(x*x+1)^0.5", {inner});
    GObj* g = calctest::MakeFunction("@0(x)+@1(x)", {inner, data});
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    int undefinedF = -1, undefinedG = -1;
    ExprCompiled* pf = ExprCompiledGet(f, &undefinedF);
    ExprCompiled* pg = ExprCompiledGet(g, &undefinedG);
    ASSERT_NE(pf, nullptr);
    ASSERT_NE(pg, nullptr);
    ASSERT_EQ(undefinedF + undefinedG, 0);
    const double range[2] = {-50, 0.0173};
    const int n = 5000;
    // The expected results come from this thread alone, before any other thread uses the programs.
    const Result expectF = evaluate(pf, n, range);
    const Result expectG = evaluate(pg, n, range);
    // Sized before the threads start, and each thread writes only to its own slot, so no lock is
    // needed.
    std::vector<Result> gotF(8), gotG(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // The index is captured by value because the loop goes on changing it; everything else is
        // shared by reference and outlives the join.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; round++) {
                gotF[size_t(t)] = evaluate(pf, n, range);
                gotG[size_t(t)] = evaluate(pg, n, range);
                // A single argument runs on the thread's own frame.
                double v = 0;
                uint8_t d = 0;
                ExprEvalVector(pf, 1, range, 0, &v, &d);
                if (v != expectF.values[0]) gotF[size_t(t)].defined.clear();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 8; t++) {
        EXPECT_TRUE(sameResults(gotF[size_t(t)], expectF)) << "thread " << t;
        EXPECT_TRUE(sameResults(gotG[size_t(t)], expectG)) << "thread " << t;
    }
    // The programs may be released only now, after the last thread using them has been joined.
    ExprCompiledRelease(pf);
    ExprCompiledRelease(pg);
}
