// Function calls inside evaluation: the per-evaluation call cache, calls of objects that are no
// functions, functions defined by data, and the nesting limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "calc/calcobj.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "calc/exprvector.h"
#include "geometry/objclass.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/docfile/sketchstream_test.h"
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
    // An object that is no function cannot be called (CalcCallee has the evaluators' side).
    int error = 0;
    EXPECT_EQ(MakeCalculation("@0(5)+@0(5)", {length}, &error), nullptr);
    EXPECT_EQ(error, kExprErrUnexpected);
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

// --- CalcCallee ---

namespace {

constexpr double kNaNValue = std::numeric_limits<double>::quiet_NaN();

class CalcCallee : public StreamTest {};

// The parse of a notation over one candidate: 0 or the error code, in validation and in output
// mode (which must agree).
int parseOver(const char* notation, int form, GObj* candidate, int* position) {
    calctest::KeyDef check(notation, form);
    ArenaList list = calctest::Candidates({candidate});
    int checkPos = -1;
    const int checked = ExprParseTokens(check.get(), list, nullptr, nullptr, nullptr, &checkPos);
    calctest::KeyDef def(notation, form);
    ExprProgram program = {};
    ArenaList parents = 0;
    const int built = ExprParseTokens(def.get(), list, nullptr, &program, &parents, position);
    ArenaFree(&list);
    ExprProgramFree(&program);
    ArenaFree(&parents);
    EXPECT_EQ(checked, built) << notation;
    EXPECT_EQ(checkPos, *position) << notation;
    return built;
}

// Turns a function into the calculation of the notation, as redefining it would: the callers
// parsed while it was a function keep their call.
void becomeCalculation(GObj* function, const char* notation) {
    GObj* c = MakeCalculation(notation, {});
    ASSERT_NE(c, nullptr);
    std::swap(calctest::AsCalc(function)->program, calctest::AsCalc(c)->program);
    std::swap(calctest::AsCalc(function)->tokens, calctest::AsCalc(c)->tokens);
    std::swap(calctest::AsCalc(function)->tokenCount, calctest::AsCalc(c)->tokenCount);
    std::swap(calctest::AsCalc(function)->form, calctest::AsCalc(c)->form);
    ExprCompiledDropCache(function);
}

// The caller's compiled program at one argument.
double vectorAt(GObj* f, double arg, bool* defined) {
    int undefined = -1;
    ExprCompiled* p = ExprCompiledGet(f, &undefined);
    double v = 0;
    uint8_t d = 0;
    if (p && !undefined) ExprEvalVector(p, 1, &arg, 0, &v, &d);
    ExprCompiledRelease(p);
    *defined = d != 0;
    return v;
}

}  // namespace

// Only functions can be called: forms 0 to 3 and functions defined by data. A calculation, a
// parameter or a measurement as the callee is an unexpected token at the call.
TEST_F(CalcCallee, TheParserRefusesACallOfAnythingButAFunction) {
    calctest::CalcSketch sketch;
    const struct {
        const char* what;
        GObj* callee;
        int error;
    } cases[] = {
        {"calculation", MakeCalculation("5+1", {}), kExprErrUnexpected},
        {"parameter", calctest::MakeParameter(3), kExprErrUnexpected},
        {"measurement", calctest::MakeMeasurement(43, 7), kExprErrUnexpected},
        {"function y = f(x)", MakeFunction("x*x", {}, 0), 0},
        {"function r = f(theta)", MakeFunction("x+1", {}, 2), 0},
        {"function theta = f(r)", MakeFunction("x+1", {}, 3), 0},
        {"function defined by data", calctest::MakeDataFunction(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.callee, nullptr);
        int position = -1;
        EXPECT_EQ(parseOver("2+@0(7)", kCalcFormCalculation, c.callee, &position), c.error);
        if (c.error) {
            EXPECT_EQ(position, 2);  // the call token
        }
        EXPECT_EQ(parseOver("@0(x)", 0, c.callee, &position), c.error);
        int error = -1;
        GObj* f = MakeFunction("@0(x)*2", {c.callee}, 1, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(f != nullptr, c.error == 0);
    }
}

// A call whose callee stopped being a function (redefined as a calculation) or never was one
// passes its argument through, alike in scalar and vector evaluation and in dimension analysis,
// which leaves the callee's own dimensions alone. Functions are called alike everywhere.
TEST_F(CalcCallee, EveryEvaluatorTreatsACalleeAlike) {
    calctest::CalcSketch sketch;
    GObj* two = calctest::MakeParameter(2);
    const struct {
        const char* what;
        const char* callee;  // the callee's notation while the caller is parsed
        int form;
        const char* becomes;  // then redefined as this calculation, or null
        std::vector<double> at;
        int distance;  // the caller's distance exponent with an area argument
    } cases[] = {
        {"y = f(x)", "x*x", 0, nullptr, {4, 0.25, 9, 49}, 4},
        {"x = f(y)", "x*$0", 1, nullptr, {-4, 1, 6, 14}, 2},
        {"r = f(theta)",
         "sqrt(x)",
         2,
         nullptr,
         {kNaNValue, std::sqrt(0.5), std::sqrt(3.0), std::sqrt(7.0)},
         1},
        {"redefined as a calculation", "x*x", 0, "5+1", {-2, 0.5, 3, 7}, 2},
        {"redefined as a distance calculation", "x*x", 0, "3cm+1cm", {-2, 0.5, 3, 7}, 2},
    };
    const double args[] = {-2, 0.5, 3, 7};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* callee = MakeFunction(c.callee, {two}, c.form);
        ASSERT_NE(callee, nullptr);
        GObj* caller = MakeFunction("@0(x)", {callee});
        ASSERT_NE(caller, nullptr);
        if (c.becomes) becomeCalculation(callee, c.becomes);
        const ExprProgram own = calctest::AsCalc(callee)->program;
        for (int i = 0; i < 4; i++) {
            double scalar = 0;
            const bool scalarDefined = CalcEvalAt(caller, &scalar, args[i]);
            bool vectorDefined = false;
            const double vector = vectorAt(caller, args[i], &vectorDefined);
            EXPECT_EQ(scalarDefined, !std::isnan(c.at[size_t(i)])) << args[i];
            EXPECT_EQ(vectorDefined, scalarDefined) << args[i];
            if (scalarDefined) {
                EXPECT_DOUBLE_EQ(scalar, c.at[size_t(i)]) << args[i];
                EXPECT_DOUBLE_EQ(vector, scalar) << args[i];
            }
        }
        const int32_t area[3] = {0, 2, 0};
        ExprProgramDimensions(&calctest::AsCalc(caller)->program, caller->parents, area);
        EXPECT_EQ(calctest::AsCalc(caller)->program.distanceExponent, c.distance);
        EXPECT_EQ(calctest::AsCalc(caller)->program.mixed, 0);
        if (c.becomes) {
            // The calculation's stored dimensions are its own, untouched by the call.
            const ExprProgram& now = calctest::AsCalc(callee)->program;
            EXPECT_EQ(now.distanceExponent, own.distanceExponent);
            EXPECT_EQ(now.angleExponent, own.angleExponent);
            EXPECT_EQ(now.mixed, own.mixed);
        }
    }
}

// A document whose calculation calls a calculation (written when the callee was a function and
// redefined since, or made by another program) reads that calculation undefined, never with a
// value of the callee's program run on the argument.
TEST_F(CalcCallee, ADocumentHoldingSuchACallReadsTheCalculationUndefined) {
    calctest::CalcSketch sketch;
    GObj* g = MakeFunction("x*x", {});
    ASSERT_NE(g, nullptr);
    GObj* f = MakeCalculation("@0(3)+1", {g});
    ASSERT_NE(f, nullptr);
    GObj* control = MakeCalculation("@0(3)+1", {MakeFunction("x+10", {})});
    ASSERT_NE(control, nullptr);
    becomeCalculation(g, "5+1");
    SketchRecomputeAll(0);
    SketchRecord* back = sketchtest::WriteAndReadPage(sketch.get());
    ASSERT_NE(back, nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(back, &previous);
    // Every calculation of the page read back, by its first token.
    std::vector<GObj*> calls;
    for (GObj* o = back->firstObject; o; o = o->listNext) {
        if (o->objClass != kClassCalc || calctest::AsCalc(o)->tokenCount < 1) continue;
        if (CalcTokenCategory(calctest::AsCalc(o)->tokens[0]) == kTokCatCall) calls.push_back(o);
    }
    std::vector<std::pair<bool, double>> values;
    for (GObj* o : calls) {
        const CalcValuePart* v = CalcValueOf(o);
        values.push_back({o->defined && v->valueDefined, v->value});
    }
    SketchDestroy(back);
    SketchSetCurrent(previous, nullptr);
    // Both are read; the control reads 14, the call of the calculation no value.
    EXPECT_EQ(values.size(), 2u);
    int defined = 0;
    for (const auto& [isDefined, value] : values) {
        if (!isDefined) continue;
        defined++;
        EXPECT_EQ(value, 14);
    }
    EXPECT_EQ(defined, 1);
}
