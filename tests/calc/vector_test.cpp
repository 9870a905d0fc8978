// Compiled programs: folding, simplification, hoisting, the cache on the function object, and
// vector evaluation checked against scalar evaluation.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/expreval.h"
#include "calc/exprvector.h"
#include "geometry/geom.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/small_stack.h"

using calctest::AsCalc;
using calctest::MakeCalculation;
using calctest::MakeFunction;
using calctest::MakeParameter;

namespace {

// Tests the formula compiler from both ends: compiled words are printed back as text and compared,
// and the programs are run and their values compared with expected ones or with the scalar
// evaluator. Held takes a reference from ExprCompiledGet and gives it back at the end of its
// scope, so the reference counts read by the cache tests depend on which holders are alive. evalAt
// runs a program over an array and checks that flags and NaN agree for each element. The last test
// sends random notation from ProgramGen through both evaluators and lets their definedness differ
// only where pow turns a NaN into a value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// For finite values this writes the shortest text that reads back as the same double, so equal
// texts mean equal constants. to_chars adds no terminating zero, so the string has to end at
// r.ptr.
std::string number(double v) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// The compiled words, space-separated: "x" the variable, constants by value, "+ - * / ^ neg",
// function names ("floor" for index 11), "@i" calls and "ck" copies of slot k.
std::string showCompiled(const ExprCompiled* p) {
    static const char* const kOps[] = {"+", "-", "*", "/", "^", "neg"};
    static const char* const kFns[] = {"sin",  "cos", "tan", "asin", "acos",  "atan", "abs",
                                       "sqrt", "ln",  "log", "sgn",  "floor", "trunc"};
    std::string out;
    for (int i = 0; i < p->codeLength; i++) {
        const uint16_t w = p->code[i];
        const int k = w & 0x0FFF;
        if (!out.empty()) out += ' ';
        // Copies are tested before the masks because they are recognised by size and not by the
        // top four bits: a word from kCompCopy up is a copy of slot w - kCompCopy.
        if (w >= kCompCopy) {
            out += "c" + std::to_string(w - kCompCopy);
        } else if ((w & 0xF000) == kCompOperator) {
            out += kOps[k];
        } else if ((w & 0xF000) == kCompFunction) {
            out += kFns[k];
        } else if ((w & 0xF000) == kCompCall) {
            out += "@" + std::to_string(k);
        } else if (k < p->variableCount) {
            // Operands share one index range, variables first and constants after them. With one
            // variable, index 0 is x and index 1 is constants[0], hence the subtraction below.
            out += "x";
        } else {
            out += number(p->constants[k - p->variableCount]);
        }
    }
    return out;
}

// Walks a list that ends in a null pointer. The list itself may be null, which counts as 0.
int subCount(const ExprCompiled* p) {
    int n = 0;
    while (p->subPrograms && p->subPrograms[n]) n++;
    return n;
}

// A compiled program held for a scope.
struct Held {
    int undefined = -1;  // declared first: the constructor's call sets it
    ExprCompiled* p = nullptr;
    // Members are initialised in declaration order, so the -1 is stored before ExprCompiledGet
    // writes its flag. With p declared first, the -1 would come last and wipe out the result.
    explicit Held(GObj* f) : p(ExprCompiledGet(f, &undefined)) {}
    // Also runs with a null p, for instance when an ASSERT on p leaves the test, so the release
    // has to accept null.
    ~Held() { ExprCompiledRelease(p); }
    // A copy would give the same reference back twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// Values of a compiled program at the arguments.
std::vector<double> evalAt(const ExprCompiled* p, const std::vector<double>& args,
                           std::vector<uint8_t>* defined = nullptr) {
    // The -1 and the 7 are marks that the evaluator has to overwrite. An element it skipped would
    // keep flag 7 where the check below expects 1, and fail.
    std::vector<double> values(args.size(), -1);
    std::vector<uint8_t> flags(args.size(), 7);
    // The 0 means one argument per value. With 1 the array holds a start and a step instead, as in
    // PassesAndRangeArguments.
    ExprEvalVector(p, int(args.size()), args.data(), 0, values.data(), flags.data());
    for (size_t i = 0; i < args.size(); i++) EXPECT_EQ(flags[i], !std::isnan(values[i]));
    if (defined) *defined = flags;
    return values;
}

// Tells -0.0 from 0.0, which == treats as equal, and matches a NaN only with identical bits.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(ExprCompile, FoldsSimplifiesAndConvertsUnits) {
    // Built with the library's own conversion and the formatter that showCompiled uses, so the
    // texts match to the last digit.
    const std::string rad = number(GeomAngleFromUnits(1, 1.0));
    const std::string deg = number(kNumDegPerRad);
    calctest::CalcSketch sketch;
    struct Case {
        const char* notation;
        int angleUnit;
        int distanceUnit;
        std::string code;
    };
    // The words are in postfix order. 0-x stays a subtraction: at x = 0 it gives 0, where a
    // negation would give -0. In (x+1)*(x+1) the sum is computed once and stays on the stack as
    // slot 0, and each use pushes a copy. Units change the constants: sin takes a factor under
    // angle units 1 and 2 but none under 0, and 2cm is 2 under distance unit 1 and a pixel count
    // under 0.
    const Case cases[] = {
        {"x+0", 0, 0, "x"},
        {"0+x", 0, 0, "x"},
        {"x-0", 0, 0, "x"},
        {"x*1", 0, 0, "x"},
        {"1*x", 0, 0, "x"},
        {"x/1", 0, 0, "x"},
        {"0-x", 0, 0, "0 x -"},
        {"2*1*x", 0, 0, "2 x *"},
        {"x*(3-2)", 0, 0, "x"},
        {"2^10+x", 0, 0, "1024 x +"},
        {"~2*x", 0, 0, "-2 x *"},
        {"sin(x)", 1, 0, "x " + rad + " * sin"},
        {"sin(x)", 2, 0, "x " + rad + " * sin"},
        {"sin(x)", 0, 0, "x sin"},
        {"Arcsin(x)", 1, 0, "x asin " + deg + " *"},
        {"Arcsin(x)", 0, 0, "x asin"},
        {"round(x)", 0, 0, "x 0.5 + floor"},
        {"round(2.5)+x", 0, 0, "3 x +"},
        {"x+1rad", 0, 0, "x 1 +"},
        {"x+2cm", 0, 1, "x 2 +"},
        {"x+2cm", 0, 0, "x " + number(2 * calctest::kPixelsPerCm) + " +"},
        {"(x+1)*(x+1)", 0, 0, "x 1 + c0 c0 *"},
        {"sin(x)*sin(x)+cos(x)*cos(x)", 0, 0, "x sin x cos c0 c0 * c1 c1 * +"},
        {"(x+1)^2+sin(x+1)-(x+1)", 0, 0, "x 1 + c0 2 ^ c0 sin + c0 -"},
    };
    for (const Case& c : cases) {
        // Has to come before the function is made and compiled, since the expected constants
        // depend on the units.
        sketch.SetUnits(c.angleUnit, c.distanceUnit);
        GObj* f = MakeFunction(c.notation, {});
        ASSERT_NE(f, nullptr) << c.notation;
        Held h(f);
        ASSERT_NE(h.p, nullptr) << c.notation;
        EXPECT_EQ(h.undefined, 0) << c.notation;
        EXPECT_EQ(h.p->valid, 1) << c.notation;
        EXPECT_EQ(showCompiled(h.p), c.code) << c.notation << " units " << c.angleUnit;
    }
}

// The code is x sin x cos c0 c0 * c1 c1 * +. The two hoisted values take 2 places, the first
// product leaves 1 above them, and c1 c1 adds 2 more, so the stack peaks at 5.
TEST(ExprCompile, HoistedSlotsAndStackDepth) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("sin(x)*sin(x)+cos(x)*cos(x)", {});
    Held h(f);
    ASSERT_NE(h.p, nullptr);
    // Two hoisted slots under the two factors of the second product.
    EXPECT_EQ(h.p->stackDepth, 5);
    const std::vector<double> args = {0, 0.3, -2, 1e3};
    const std::vector<double> v = evalAt(h.p, args);
    // The squares of sine and cosine add up to 1 at each argument, so no table of values is
    // needed; the tolerance leaves room for rounding.
    for (size_t i = 0; i < args.size(); i++) EXPECT_NEAR(v[i], 1.0, 1e-15);
}

// A parent's value is read at compile time and folds, so $0*2 with the value 3 becomes the
// constant 6. A called function is not folded into the caller but stays a sub-program run by @0.
// An undefined parent still gives a program object, but one with valid 0 and null code.
TEST(ExprCompile, ParentsAndCallsFold) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(3);
    GObj* undefinedParam = MakeParameter(5, 0);
    GObj* sq = MakeFunction("x*x", {});
    GObj* length = calctest::MakeMeasurement(43, 7);
    struct Case {
        const char* notation;
        std::vector<GObj*> candidates;
        int undefined;
        std::string code;
        int subs;
    };
    const Case cases[] = {
        {"x+$0*2", {a}, 0, "x 6 +", 0},
        {"x+$0", {undefinedParam}, 1, "", 0},
        // One sub-program, shared by both calls.
        {"@0(x)+@0(x*2)", {sq}, 0, "x @0 x 2 * @0 +", 1},
    };
    // An object that is no function cannot be called; a callee that stopped being a function
    // compiles to its argument (CalcCallee).
    EXPECT_EQ(MakeFunction("@0(x)+1", {length}), nullptr);
    for (const Case& c : cases) {
        GObj* f = nullptr;
        switch (c.candidates.size()) {
            case 1:
                f = MakeFunction(c.notation, {c.candidates[0]});
                break;
            default:
                f = MakeFunction(c.notation, {});
        }
        ASSERT_NE(f, nullptr) << c.notation;
        Held h(f);
        ASSERT_NE(h.p, nullptr) << c.notation;
        EXPECT_EQ(h.undefined, c.undefined) << c.notation;
        EXPECT_EQ(h.p->valid, !c.undefined) << c.notation;
        EXPECT_EQ(h.p->code == nullptr, bool(c.undefined)) << c.notation;
        if (!c.undefined) {
            EXPECT_EQ(showCompiled(h.p), c.code) << c.notation;
        }
        EXPECT_EQ(subCount(h.p), c.subs) << c.notation;
        // Undefined programs give undefined values everywhere.
        std::vector<uint8_t> defined;
        // evalAt also requires NaN wherever a flag is 0, so this call checks the values of a
        // program without code as well.
        evalAt(h.p, {1, 2}, &defined);
        EXPECT_EQ(defined[0], !c.undefined) << c.notation;
    }
}

// A constant part that is NaN settles the whole program before any argument is known. With ~ as
// the minus sign, sqrt(~1) is NaN whatever x is, and so are 0/0 and (~8)^0.25.
TEST(ExprCompile, FoldedNaNMakesTheProgramUndefined) {
    calctest::CalcSketch sketch;
    for (const char* notation : {"sqrt(~1)+x", "x*ln(~2)", "x+0/0", "(~8)^0.25*x"}) {
        GObj* f = MakeFunction(notation, {});
        ASSERT_NE(f, nullptr) << notation;
        Held h(f);
        ASSERT_NE(h.p, nullptr) << notation;
        EXPECT_EQ(h.undefined, 1) << notation;
        EXPECT_EQ(h.p->valid, 0) << notation;
        // Scalar evaluation agrees.
        double v = 0;
        EXPECT_FALSE(CalcEvalAt(f, &v, 1)) << notation;
    }
    // A negative base to an odd-denominator fraction folds to its real root.
    GObj* f = MakeFunction("(~8)^(1/3)*x", {});
    Held h(f);
    ASSERT_NE(h.p, nullptr);
    double root = 0;
    // The exponent comes before the base in this call. The expected text is built from its result,
    // about -2, because the folded constant has to match in all digits.
    ASSERT_TRUE(ExprPowNegBase(&root, 1.0 / 3, -8));
    EXPECT_EQ(showCompiled(h.p), number(root) + " x *");
}

// The cached program carries folded parent values, and a get does not compare them with the
// parents. The function's own recomputeCount marks the program as stale, so code that changes a
// parent must also move the counter of the functions that depend on it.
TEST(ExprCompiledCache, RecompilesWhenTheCounterMoves) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(2);
    GObj* f = MakeFunction("x*$0", {a});
    ExprCompiled* first;
    {
        Held h1(f);
        Held h2(f);
        ASSERT_NE(h1.p, nullptr);
        EXPECT_EQ(h1.p, h2.p);
        // Kept past the scope to watch the count and compare addresses. The recompile further down
        // gives up the cache's reference, which is the last one, so first must not be read through
        // after that.
        first = h1.p;
        // The cache's reference and the two holders'.
        EXPECT_EQ(first->refCount, 3);
        EXPECT_EQ(AsCalc(f)->compiled, first);
    }
    EXPECT_EQ(first->refCount, 1);
    // The parent becomes undefined: nothing changes until the function's counter moves.
    a->defined = 0;
    {
        Held h(f);
        EXPECT_EQ(h.p, first);
        EXPECT_EQ(h.undefined, 0);
    }
    f->recomputeCount++;
    {
        Held h(f);
        ASSERT_NE(h.p, nullptr);
        EXPECT_EQ(h.undefined, 1);
        // The flag is stored beside the program, so a later get can report it without compiling
        // again.
        EXPECT_EQ(AsCalc(f)->compiledUndefined, 1);
    }
    a->defined = 1;
    // Value and state both change before the counter moves, so a single recompile picks up both
    // and folds the 5.
    AsCalc(a)->part.num.value = 5;
    f->recomputeCount++;
    Held h(f);
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(h.undefined, 0);
    EXPECT_EQ(showCompiled(h.p), "x 5 *");
}

// Compiling g also compiles sq through sq's own cache, so the cache and the caller share one
// program object and hold one reference each. This lets the callee be recompiled while a caller
// still runs the old program.
TEST(ExprCompiledCache, SubProgramsHoldTheirReferences) {
    calctest::CalcSketch sketch;
    GObj* sq = MakeFunction("x*x", {});
    GObj* g = MakeFunction("@0(x)+1", {sq});
    Held hg(g);
    ASSERT_NE(hg.p, nullptr);
    ExprCompiled* sub = hg.p->subPrograms[0];
    ASSERT_EQ(sub, AsCalc(sq)->compiled);
    // The callee's cache and the caller's program.
    EXPECT_EQ(sub->refCount, 2);
    // The callee is recompiled; the caller keeps the old program alive until it is recompiled.
    sq->recomputeCount++;
    {
        Held hs(sq);
        EXPECT_NE(hs.p, sub);
    }
    EXPECT_EQ(sub->refCount, 1);
    // Runs the old callee program, now held by the caller alone: 3 * 3 + 1 = 10.
    EXPECT_EQ(evalAt(hg.p, {3})[0], 10);
}

// A function defined by data gets a program that is valid although its code is null, so null code
// alone does not mean undefined; valid has to be read too. sampleCache points at a field inside
// the function object, so it is good only while that object lives.
TEST(ExprCompiledCache, DataFunctionsGetAStub) {
    calctest::CalcSketch sketch;
    GObj* data = calctest::MakeDataFunction();
    Held h(data);
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(h.undefined, 0);
    EXPECT_EQ(h.p->valid, 1);
    EXPECT_EQ(h.p->code, nullptr);
    EXPECT_EQ(static_cast<const void*>(h.p->sampleCache), &AsCalc(data)->program);
    // A caller of the data function: undefined samples become undefined results.
    GObj* g = MakeFunction("@0(x)+1", {data});
    Held hg(g);
    ASSERT_NE(hg.p, nullptr);
    EXPECT_EQ(hg.undefined, 0);
    std::vector<uint8_t> defined;
    evalAt(hg.p, {0, 1, 2}, &defined);
    for (uint8_t d : defined) EXPECT_EQ(d, 0);
}

// Moves the failing point one allocation later each round until compilation succeeds. A failed
// round gives either no program or, when only the callee failed, an undefined one, and neither may
// leave a block behind.
TEST(ExprCompiledCache, OutOfMemoryAtEveryAllocation) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(2);
    GObj* sq = MakeFunction("x*x+$0", {a});
    GObj* g = MakeFunction("@0(x)*@0(x+1)+sin(x)*sin(x)", {sq});
    FailingAllocator fake;
    // Installed after the objects are made, so that their own blocks do not count as live ones.
    RawAllocatorGuard guard(fake.Record());
    for (long k = 0;; k++) {
        ASSERT_LT(k, 100) << "compilation never succeeds";
        fake.FailFrom(k);
        // Both caches are emptied, because a program still cached would be returned without
        // allocating and the planned failure would not be reached.
        ExprCompiledDropCache(g);
        ExprCompiledDropCache(sq);
        int undefined = -1;
        ExprCompiled* p = ExprCompiledGet(g, &undefined);
        if (!p) {
            EXPECT_EQ(undefined, 1) << k;
        } else if (undefined) {
            // The callee could not be compiled: the caller is undefined.
            EXPECT_EQ(p->valid, 0) << k;
        }
        ExprCompiledRelease(p);
        // The caches hold references of their own, so the count of live blocks can reach 0 only
        // once both are dropped.
        ExprCompiledDropCache(g);
        ExprCompiledDropCache(sq);
        EXPECT_EQ(fake.liveBlocks(), 0u) << "leak when allocation " << k << " fails";
        // A non-null program is not enough to stop, since it may be the undefined one from a
        // failed callee.
        if (p && !undefined) break;
    }
}

// With L as the limit, chain[i] computes x + i + 1. atLimit runs L nested calls and gives 0 + L.
// past runs one call more and is undefined. The last function taken as the outermost one makes
// only L calls itself, so it is defined and gives 1 + L + 1 = L + 2 at 1.
TEST(ExprCompiledCache, CallChainsAtTheNestingLimit) {
    calctest::CalcSketch sketch;
    // f1 = x + 1, and each next function calls the one before: f_n(x) = x + n.
    std::vector<GObj*> chain = {MakeFunction("x+1", {})};
    for (int i = 1; i < kExprCallDepthLimit + 1; i++)
        chain.push_back(MakeFunction("@0(x)+1", {chain.back()}));
    GObj* atLimit = MakeCalculation("@0(0)", {chain[size_t(kExprCallDepthLimit - 1)]});
    GObj* past = MakeCalculation("@0(0)", {chain.back()});
    ASSERT_NE(atLimit, nullptr);
    ASSERT_NE(past, nullptr);
    // A failed ASSERT inside leaves only the lambda; the holders still release their programs on
    // the way out.
    OnSmallStack(
        [&] {
            // The deepest chain first: what it cuts at the limit is not cached for the others.
            {
                Held h(past);
                ASSERT_NE(h.p, nullptr);
                EXPECT_EQ(h.undefined, 1);
            }
            {
                Held h(atLimit);
                ASSERT_NE(h.p, nullptr);
                ASSERT_EQ(h.undefined, 0);
                EXPECT_EQ(evalAt(h.p, {0})[0], kExprCallDepthLimit);
            }
            Held h(chain.back());
            ASSERT_NE(h.p, nullptr);
            ASSERT_EQ(h.undefined, 0);
            EXPECT_EQ(evalAt(h.p, {0, 1})[1], kExprCallDepthLimit + 2);
        },
        8 * 1024 * 1024);
}

TEST(ExprEvalVector, RoundSignAndPasses) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* notation;
        double argument;
        double value;  // NaN: undefined
    };
    // Only NaN counts as undefined: ln(0) and 1/0 give infinities, which are values, while inf -
    // inf gives NaN. Halves round upwards, so 2.5 gives 3 and -2.5 gives -2. sgn keeps the sign of
    // a zero.
    const Case cases[] = {
        {"round(x)", 2.5, 3},   {"round(x)", -2.5, -2}, {"round(x)", -0.6, -1},
        {"trunc(x)", -2.5, -2}, {"sgn(x)", -0.0, -0.0}, {"sgn(x)", 0.0, 0.0},
        {"sgn(x)", kNaN, kNaN}, {"sgn(x)", -3, -1},     {"sqrt(x)", -1, kNaN},
        {"ln(x)", 0, -kInf},    {"x^0.5", -4, kNaN},    {"x^3", -2, -8},
        {"x^2", -3, 9},         {"1/x", 0, kInf},       {"x-x", kInf, kNaN},
    };
    for (const Case& c : cases) {
        GObj* f = MakeFunction(c.notation, {});
        ASSERT_NE(f, nullptr) << c.notation;
        Held h(f);
        ASSERT_NE(h.p, nullptr);
        // One argument alone, and the same argument inside a full pass.
        const double one = evalAt(h.p, {c.argument})[0];
        // A single argument runs without heap scratch and several need it, as ScratchMemory shows,
        // so the two calls take different paths and must give the same bits.
        const double inPass = evalAt(h.p, std::vector<double>(300, c.argument))[299];
        for (double v : {one, inPass}) {
            if (std::isnan(c.value)) {
                EXPECT_TRUE(std::isnan(v)) << c.notation << " at " << c.argument;
            } else {
                EXPECT_TRUE(sameBits(v, c.value))
                    << c.notation << " at " << c.argument << ": " << v;
            }
        }
    }
}

TEST(ExprEvalVector, PassesAndRangeArguments) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("x*x-3*x+sin(x)", {});
    Held h(f);
    ASSERT_NE(h.p, nullptr);
    const int n = 1000;
    // A start and a step, not a start and an end.
    const double range[2] = {-3.7, 0.0071};
    std::vector<double> args(n);
    double x = range[0];
    for (double& a : args) {
        // The step is added again and again because start + i * step rounds differently. The
        // results are compared by bits, so range mode has to accumulate in the same way, also from
        // one pass to the next.
        a = x;
        x += range[1];
    }
    int passes[8];
    ExprVectorPassLog log = {passes, 8, 0, 0};
    ExprVectorPassLogger = &log;
    std::vector<double> byRange(n), byArray(n);
    std::vector<uint8_t> flags(n);
    ExprEvalVector(h.p, n, range, 1, byRange.data(), flags.data());
    // The logger is a global pointer to a local of this test. Clearing it keeps the array call
    // below out of the log and leaves no dangling pointer behind.
    ExprVectorPassLogger = nullptr;
    ASSERT_EQ(log.passCount, 4);
    // 1000 = 3 * 256 + 232, so the last pass is a partial one.
    EXPECT_EQ(std::vector<int>(passes, passes + 4), (std::vector<int>{256, 256, 256, 232}));
    ExprEvalVector(h.p, n, args.data(), 0, byArray.data(), flags.data());
    for (int i = 0; i < n; i++) {
        ASSERT_TRUE(sameBits(byRange[size_t(i)], byArray[size_t(i)])) << i;
        double scalar = 0;
        ASSERT_TRUE(CalcEvalAt(f, &scalar, args[size_t(i)]));
        // There is no tolerance: a single different rounding between the vector and the scalar
        // evaluator fails here.
        ASSERT_TRUE(sameBits(byArray[size_t(i)], scalar)) << i;
    }
}

TEST(ExprEvalVector, ScratchMemory) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("(x+1)*(x+2)", {});
    Held h(f);
    ASSERT_NE(h.p, nullptr);
    FailingAllocator fake;
    // Installed after compiling, so the requests counted below come from evaluation alone.
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    // A single argument runs on the frame's area.
    double v = 0;
    uint8_t d = 0;
    const double one = 2;
    ExprEvalVector(h.p, 1, &one, 0, &v, &d);
    EXPECT_EQ(fake.requests(), 0);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(v, 12);
    // Two need heap scratch: without it the pass is undefined.
    const double two[2] = {1, 2};
    double values[2] = {0, 0};
    // Starts as defined, with ordinary values above, so the zeros and NaNs checked below must have
    // been written by the failed pass.
    uint8_t flags[2] = {1, 1};
    ExprEvalVector(h.p, 2, two, 0, values, flags);
    // One request and no retry: the evaluator gives the pass up when its scratch is refused.
    EXPECT_EQ(fake.requests(), 1);
    EXPECT_EQ(flags[0] + flags[1], 0);
    EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]));
    fake.SucceedAlways();
    ExprEvalVector(h.p, 2, two, 0, values, flags);
    EXPECT_EQ(values[1], 12);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

namespace {

// Random programs in the fixture's notation over the candidates $0 (a number parameter), $1 (a
// distance parameter), @2 (a function with its own parent), @3 (a function defined by data) and
// $4 (an undefined parameter, rarely).
class ProgramGen {
  public:
    // The engine's sequence is fixed by the C++ standard but the distributions are not, so a seed
    // may give other programs under another standard library.
    explicit ProgramGen(uint32_t seed) : rng_(seed) {}

    // The base and exponent of every power the generator wrote since the last clear.
    struct Power {
        std::string base, exponent;
    };
    // Operands are generated before their power is added, so inner powers stand before the outer
    // ones. The caller clears the list for each program.
    std::vector<Power> powers;

    std::string expr(int depth) {
        // At depth 0 only the first six picks, the leaves, can come up, which ends the recursion.
        // Above it 9 of the 15 picks recurse with depth - 1.
        const int pick = depth <= 0 ? int(pickIn(0, 5)) : int(pickIn(0, 14));
        switch (pick) {
            case 0:
            case 1:
                return "x";
            case 2:
                return std::to_string(pickIn(0, 3));
            case 3: {
                static const char* const kConst[] = {"0.5", "2.25", "pi", "e", "10", "1"};
                return kConst[pickIn(0, 5)];
            }
            case 4: {
                static const char* const kUnit[] = {"30deg", "1rad", "2cm", "1in", "45ddeg", "3px"};
                return kUnit[pickIn(0, 5)];
            }
            case 5: {
                const int r = int(pickIn(0, 40));
                // One undefined parent makes the whole program undefined, so $4 takes only 1 of
                // the 41 draws; $0 takes 19 and $1 takes 21.
                return r == 0 ? "$4" : r < 20 ? "$0" : "$1";
            }
            case 6:
            case 7:
            case 8:
            case 9: {
                static const char* const kOps[] = {"+", "-", "*", "/", "^"};
                const int op = int(pickIn(0, 4));
                // Separate statements put the left draw before the right one; inside one
                // expression the order of the two calls would be up to the compiler.
                std::string left = expr(depth - 1);
                std::string right = expr(depth - 1);
                if (op == 4) powers.push_back({left, right});
                // The parentheses keep the tree as it was drawn, whatever the precedence of the
                // operators.
                return "(" + left + kOps[op] + right + ")";
            }
            case 10: {
                static const char* const kFns[] = {"sin",   "cos",   "tg",   "Arcsin", "Arccos",
                                                   "Arctg", "abs",   "sqrt", "ln",     "log",
                                                   "sgn",   "round", "trunc"};
                return std::string(kFns[pickIn(0, 12)]) + "(" + expr(depth - 1) + ")";
            }
            case 11:
                return "~(" + expr(depth - 1) + ")";
            case 12:
            case 13:
                return "@2(" + expr(depth - 1) + ")";
            default:
                // Reached by pick 14 alone, so @3, whose samples may be undefined, comes up about
                // once in 60 draws above depth 0.
                return pickIn(0, 3) == 0 ? "@3(" + expr(depth - 1) + ")"
                                         : "(" + expr(depth - 1) + "*x)";
        }
    }

    double argument() {
        static const double kSpecial[] = {0, -0.0, 1, -1, 0.5, 2, -2.5, 90, 1e300, -1e-300};
        // One argument in four is an edge value, such as the two zeros, 1e300, whose square
        // overflows to infinity, or -1e-300, whose square underflows to 0.
        if (pickIn(0, 3) == 0) return kSpecial[pickIn(0, 9)];
        return std::uniform_real_distribution<double>(-10, 10)(rng_);
    }

  private:
    // Both ends are included, so callers pass the last index of a table as hi.
    uint32_t pickIn(uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_);
    }
    std::mt19937 rng_;
};

}  // namespace

TEST(ExprVectorDiff, RandomProgramsAgreeWithScalarEvaluation) {
    const int settings[3][2] = {{0, 0}, {1, 1}, {2, 2}};
    int compared = 0, bothDefined = 0;
    for (int s = 0; s < 3; s++) {
        calctest::CalcSketch sketch(settings[s][0], settings[s][1]);
        // Inside this test the name hides the number() helper above.
        GObj* number = MakeParameter(1.75);
        GObj* distance = MakeParameter(60, 1, kCalcGenusDistanceParam);
        GObj* inner = MakeFunction("x*x-$0", {number});
        GObj* data = calctest::MakeDataFunction();
        GObj* undefinedParam = MakeParameter(1, 0);
        ProgramGen gen(0x5eed0000u + uint32_t(s));
        // 20000 / 3 is 6666 with 2 left over, which the first setting takes: 6668 + 6666 + 6666 =
        // 20000.
        for (int i = 0; i < 20000 / 3 + (s == 0 ? 20000 % 3 : 0); i++) {
            gen.powers.clear();
            const std::string notation = gen.expr(4);
            int error = 0;
            // A candidate's position is its index in the notation, so the order has to match what
            // ProgramGen writes: inner is @2 and undefinedParam is $4.
            GObj* f =
                MakeFunction(notation, {number, distance, inner, data, undefinedParam}, 0, &error);
            if (!f) continue;  // too deep for the parser
            Held h(f);
            ASSERT_NE(h.p, nullptr) << notation;
            // The scalar value of a part of the program at the argument; NaN when undefined.
            auto partAt = [&](const std::string& part, double arg) {
                GObj* g =
                    MakeFunction(part, {number, distance, inner, data, undefinedParam}, 0, &error);
                double v = kNaN;
                // v is put back to NaN after a failed evaluation, so a part that does not parse
                // and a part that is undefined look the same to the caller.
                if (g && !CalcEvalAt(g, &v, arg)) v = kNaN;
                return v;
            };
            // pow makes a value of a NaN in two cases, NaN^0 and 1^NaN: where one side carries
            // an undefined base or exponent on as NaN and the other stops at it (scalar rules at a
            // domain error, the compiler at a folded constant), only those two excuse a
            // disagreement.
            auto powerOfNaN = [&](double arg) {
                for (const auto& p : gen.powers) {
                    // Both parts are evaluated at the outer argument. That also holds for a power
                    // inside a call such as @2(x^2), where x is still the outer variable.
                    const double base = partAt(p.base, arg), exponent = partAt(p.exponent, arg);
                    if ((std::isnan(base) && exponent == 0) || (base == 1 && std::isnan(exponent)))
                        return true;
                }
                return false;
            };
            for (int k = 0; k < 6; k++) {
                const double arg = gen.argument();
                std::vector<uint8_t> defined;
                const double v = evalAt(h.p, {arg}, &defined)[0];
                double scalar = 0;
                const bool scalarDefined = CalcEvalAt(f, &scalar, arg);
                compared++;
                bothDefined += scalarDefined && defined[0];
                if (scalarDefined != bool(defined[0])) {
                    EXPECT_TRUE(powerOfNaN(arg)) << notation << " at " << arg << " units " << s
                                                 << ": scalar " << scalarDefined;
                    continue;
                }
                if (scalarDefined) {
                    // Plain == and not sameBits, because simplification can change the sign of a
                    // zero: x+0 compiles to x, which at -0.0 gives -0.0 where an addition gives 0.
                    EXPECT_TRUE(v == scalar) << notation << " at " << arg << " units " << s
                                             << ": vector " << v << " scalar " << scalar;
                }
            }
            // The remaining arguments of a failing program are still reported; then the test stops
            // instead of going on through thousands of programs.
            if (HasFailure()) return;
        }
    }
    // Most comparisons see values: the generator does not drift into undefined programs.
    EXPECT_GT(bothDefined, compared / 2);
}
