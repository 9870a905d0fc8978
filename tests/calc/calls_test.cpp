// Function calls inside evaluation: the per-evaluation call cache, calls of objects that are no
// functions, functions defined by data, and the nesting limit.
#include <gtest/gtest.h>

#include <vector>

#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/small_stack.h"

using calctest::EvalCalc;
using calctest::MakeCalculation;
using calctest::MakeFunction;

namespace {

// Callee evaluations that one evaluation of the calculation performs, and its value.
int calleeRuns(GObj* calc, double* value, bool* defined) {
    const uint32_t before = ExprCalleeEvaluations;
    *defined = EvalCalc(calc, value);
    return int(ExprCalleeEvaluations - before);
}

}  // namespace

TEST(ExprCalls, TheCacheHoldsTheFirstFiveCalls) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("x*x", {});
    struct Case {
        const char* notation;
        int runs;
        double value;
    };
    const Case cases[] = {
        // Six different arguments: six runs; the seventh call repeats a cached one.
        {"@0(1)+@0(2)+@0(3)+@0(4)+@0(5)+@0(6)+@0(1)", 6, 92},
        // The sixth result was not cached: the cache was full.
        {"@0(1)+@0(2)+@0(3)+@0(4)+@0(5)+@0(6)+@0(6)", 7, 127},
        {"@0(3)+@0(3)+@0(3)", 1, 27},
        {"@0(@0(2))", 2, 16},
    };
    for (const Case& c : cases) {
        GObj* calc = MakeCalculation(c.notation, {f});
        ASSERT_NE(calc, nullptr) << c.notation;
        double v = 0;
        bool defined = false;
        EXPECT_EQ(calleeRuns(calc, &v, &defined), c.runs) << c.notation;
        ASSERT_TRUE(defined);
        EXPECT_EQ(v, c.value) << c.notation;
        // A cache lives for one evaluation only.
        EXPECT_EQ(calleeRuns(calc, &v, &defined), c.runs) << c.notation;
    }
}

TEST(ExprCalls, EachNestedEvaluationHasItsOwnCache) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("x*10", {});
    // g calls f at the same argument: inside g that hits g's cache, entry 0 of g's own list.
    GObj* g = MakeFunction("@0(x)+1+@0(x)-@0(x)", {f});
    GObj* calc = MakeCalculation("@0(2)+@0(2)+@0(3)", {g});
    ASSERT_NE(calc, nullptr);
    double v = 0;
    bool defined = false;
    // g runs for 2 and 3; each run of g runs f once.
    EXPECT_EQ(calleeRuns(calc, &v, &defined), 4);
    ASSERT_TRUE(defined);
    // Entry 0 of the calculation's cache (g at 2) is never confused with g's entry 0 (f at 2).
    EXPECT_EQ(v, 21 + 21 + 31);
}

TEST(ExprCalls, CallsOfOtherObjects) {
    calctest::CalcSketch sketch;
    GObj* length = calctest::MakeMeasurement(43, 7);
    GObj* data = calctest::MakeDataFunction();
    GObj* root = MakeFunction("sqrt(x)", {});
    struct Case {
        const char* notation;
        GObj* callee;
        bool defined;
        double value;
    };
    const Case cases[] = {
        {"@0(5)", length, true,
         5},  // a call of an object that is no calculation passes its argument
        {"@0(5)+@0(5)", length, true, 10},
        {"@0(5)", data, false, 0},  // the sample cache answers nothing yet
        {"@0(4)", root, true, 2},
        {"@0(-4)+1", root, false, 0},  // a failing call fails the evaluation
    };
    for (const Case& c : cases) {
        GObj* calc = MakeCalculation(c.notation, {c.callee});
        ASSERT_NE(calc, nullptr) << c.notation;
        double v = -1;
        ASSERT_EQ(EvalCalc(calc, &v), c.defined) << c.notation;
        if (c.defined) {
            EXPECT_EQ(v, c.value) << c.notation;
        }
    }
}

TEST(ExprCalls, EvalAt) {
    calctest::CalcSketch sketch;
    GObj* two = calctest::MakeParameter(2);
    GObj* f = MakeFunction("$0*x^2", {two});
    double v = 0;
    ASSERT_TRUE(CalcEvalAt(f, &v, 3));
    EXPECT_EQ(v, 18);
    GObj* g = MakeFunction("sqrt(x)", {});
    v = -1;
    EXPECT_FALSE(CalcEvalAt(g, &v, -1));
    EXPECT_EQ(v, -1);
    EXPECT_FALSE(CalcEvalAt(calctest::MakeDataFunction(), &v, 1));
    EXPECT_FALSE(CalcEvalAt(calctest::MakeMeasurement(43, 1), &v, 1));
    EXPECT_EQ(v, -1);
}

TEST(ExprCalls, ChainsOfAThousandFunctions) {
    calctest::CalcSketch sketch;
    // f1 = x + 1, and each next function calls the one before: f_n(x) = x + n.
    std::vector<GObj*> chain = {MakeFunction("x+1", {})};
    for (int i = 1; i < kExprCallDepthLimit + 1; i++)
        chain.push_back(MakeFunction("@0(x)+1", {chain.back()}));
    GObj* atLimit = MakeCalculation("@0(0)", {chain[size_t(kExprCallDepthLimit - 1)]});
    GObj* past = MakeCalculation("@0(0)", {chain.back()});
    ASSERT_NE(atLimit, nullptr);
    ASSERT_NE(past, nullptr);
    OnSmallStack(
        [&] {
            double v = 0;
            ASSERT_TRUE(EvalCalc(atLimit, &v));
            EXPECT_EQ(v, kExprCallDepthLimit);
            v = -1;
            EXPECT_FALSE(EvalCalc(past, &v));
            EXPECT_EQ(v, -1);
            ASSERT_TRUE(CalcEvalAt(chain.back(), &v, 0));
            EXPECT_EQ(v, kExprCallDepthLimit + 1);
        },
        4 * 1024 * 1024);
}
