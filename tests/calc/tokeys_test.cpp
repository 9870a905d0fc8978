// Programs written back as key tokens, and programs copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"

using calctest::KeyDef;
using calctest::Show;
using calctest::Toks;

namespace {

// The tokens ExprToKeys writes for the program parsed from the notation.
std::string roundTrip(std::string_view notation, int form = 0,
                      std::initializer_list<GObj*> candidates = {}) {
    KeyDef def(notation, form);
    ArenaList list = calctest::Candidates(candidates);
    ExprProgram program = {};
    ArenaList parents = 0;
    int position = 0;
    const int r = ExprParseTokens(def.get(), list, nullptr, &program, &parents, &position);
    ArenaFree(&list);
    EXPECT_EQ(r, 0) << notation;
    if (r) return "parse error";
    KeyDef out("", form);
    bool exact = false;
    EXPECT_EQ(ExprToKeys(&program, out.get(), &exact), 0);
    EXPECT_TRUE(exact) << notation;
    // The written tokens read back as the same constants, bit for bit (their magnitudes: a
    // sign may be read as a negation).
    KeyDef copy(out.tokens(), form);
    ExprProgram again = {};
    ArenaList againParents = 0;
    EXPECT_EQ(ExprParseTokens(copy.get(), parents, nullptr, &again, &againParents, &position), 0)
        << notation;
    auto magnitudes = [](const ExprProgram& p) {
        std::vector<double> v;
        for (int i = 0; i < p.constantCount; i++) v.push_back(std::fabs(p.pool[i]));
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(magnitudes(again), magnitudes(program)) << notation;
    ExprProgramFree(&again);
    ArenaFree(&againParents);
    ExprProgramFree(&program);
    ArenaFree(&parents);
    return Show(out.tokens());
}

// A program written by hand, as the rewrite engine builds them: words and pool.
struct HandProgram {
    std::vector<uint16_t> code;
    std::vector<double> pool;
    ExprProgram view() {
        return {code.data(), pool.data(), int(code.size()), int(pool.size()), 0, 0, 0};
    }
};

std::string written(HandProgram& p, int form = 0) {
    const ExprProgram program = p.view();
    KeyDef out("", form);
    EXPECT_EQ(ExprToKeys(&program, out.get()), 0);
    return Show(out.tokens());
}

}  // namespace

TEST(ExprToKeys, WritesTokens) {
    calctest::CalcSketch sketch;
    GObj* a = calctest::MakeFunction("x", {});  // called: only a function can be
    GObj* b = calctest::MakeParameter(2);
    struct Case {
        const char* notation;
        int form;
        const char* expected;
    };
    const Case cases[] = {
        {"2*x", 0, "x*2"},  // add, subtract and multiply: the right operand first
        {"x+1", 0, "1+x"},
        {"$0/$1", 4, "$0/$1"},
        {"$0-$1", 4, "$1-$0"},
        {"x^2", 0, "x^2"},
        {"2^3^2", 4, "2^3^2"},
        {"(2^3)^2", 4, "(2^3)^2"},
        {"(x+1)*2", 0, "2*(1+x)"},
        {"((x))", 0, "(x)"},
        {"x*2+1", 0, "1+2*x"},
        {"(x+1)/(x+2)", 0, "(1+x)/(2+x)"},
        {"sin(x)", 0, "sin(x)"},
        {"sqrt(x+1)", 0, "sqrt(1+x)"},
        {"@1(x)+$0", 0, "$1+@0(x)"},  // tokens index the new parent list: b is entry 0
        {"-2", 4, "~2"},
        {"pi+e", 4, "e+pi"},
        // Constants in the shortest digits that read back exactly, integers in full.
        {"3.14159265", 4, "3.14159265"},
        {"1234567.8", 4, "1234567.8"},
        {"0.00000015", 4, "0.00000015"},
        {"1500000000000", 4, "1500000000000"},
        {"0.1", 4, "0.1"},
        {"3.1415926535898", 4, "pi"},  // a typed value equal to pi is pi
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(c.notation, c.form, {b, a}), Show(Toks(c.expected))) << c.notation;
}

TEST(ExprToKeys, ConstantsComeBackInTheSketchsUnits) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* notation;
        int angleUnit;
        int distanceUnit;
        const char* expected;
    };
    const Case cases[] = {
        {"30 deg", 1, 0, "30 ddeg"},  // either kind of degrees writes the directed-degree token
        {"30 deg", 2, 0, "30 ddeg"},
        // Digits that convert back to the stored value exactly (pi of 13 decimals: 30 degrees
        // are 3.1415926535898 / 6 radians).
        {"30 deg", 0, 0, "0.5235987755983 rad"},
        {"2 rad", 1, 0, "114.59155902616439 ddeg"},
        {"3 cm", 0, 1, "3 cm"},
        {"3 cm", 0, 0, "113.38582677165354 px"},
        {"1 in", 0, 1, "2.54 cm"},
        {"96 px", 0, 2, "1 in"},
    };
    for (const Case& c : cases) {
        sketch.SetUnits(c.angleUnit, c.distanceUnit);
        EXPECT_EQ(roundTrip(c.notation, 4), Show(Toks(c.expected)))
            << c.notation << " in units " << c.angleUnit << ", " << c.distanceUnit;
    }
}

TEST(ExprToKeys, BracketsWhatEqualOperatorsWouldRegroup) {
    calctest::CalcSketch sketch;
    // Programs without group words, as rewriting leaves them.
    HandProgram divide = {{0x3000, 0x3001, 0x3002, 0x1003, 0x1003}, {0, 2, 3}};
    EXPECT_EQ(written(divide), Show(Toks("x/(2/3)")));
    HandProgram leftDivide = {{0x3000, 0x3001, 0x1003, 0x3002, 0x1003}, {0, 2, 3}};
    EXPECT_EQ(written(leftDivide), Show(Toks("x/2/3")));
    HandProgram power = {{0x3000, 0x3001, 0x1004, 0x3002, 0x1004}, {0, 2, 3}};
    EXPECT_EQ(written(power), Show(Toks("(x^2)^3")));
    HandProgram rightPower = {{0x3000, 0x3001, 0x3002, 0x1004, 0x1004}, {0, 2, 3}};
    EXPECT_EQ(written(rightPower), Show(Toks("x^2^3")));
    HandProgram sumUnderProduct = {{0x3000, 0x3001, 0x1000, 0x3002, 0x1002}, {0, 2, 3}};
    EXPECT_EQ(written(sumUnderProduct), Show(Toks("3*(2+x)")));
    // In a calculation pool entry 0 is a constant, not the variable.
    HandProgram calculation = {{0x3000, 0x3001, 0x1000}, {5, 7}};
    EXPECT_EQ(written(calculation, 4), Show(Toks("7+5")));
    EXPECT_EQ(written(calculation, 1), Show(Toks("7+x")));
}

TEST(ExprToKeys, OutOfMemoryLeavesTheDefinitionUnchanged) {
    calctest::CalcSketch sketch;
    // Long enough to need more than one page of the growing array.
    std::string notation = "1";
    for (int i = 2; i < 40; i++) notation += "+" + std::to_string(i) + "x";
    KeyDef def(notation, 0);
    ExprProgram program = {};
    ArenaList parents = 0;
    int position = 0;
    ASSERT_EQ(ExprParseTokens(def.get(), 0, nullptr, &program, &parents, &position), 0);
    bool succeeded = false;
    for (long failAt = 0; failAt < 20 && !succeeded; failAt++) {
        KeyDef out("5+x", 2);
        const CalcToken* before = out.def().tokens;
        int r;
        {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            r = ExprToKeys(&program, out.get());
            EXPECT_EQ(fake.liveBlocks(), r == 0 ? 1u : 0u) << failAt;
            if (r == 0) {
                KernelFree(out.release());
            }
        }
        KernelReservesAlloc();
        if (r == 0) {
            succeeded = true;
            EXPECT_GT(failAt, 1) << "the long program needs more than two allocations";
            continue;
        }
        EXPECT_EQ(r, 100);
        EXPECT_EQ(out.def().tokens, before);
        EXPECT_EQ(Show(out.tokens()), Show(Toks("5+x")));
        EXPECT_EQ(out.def().form, 2);
    }
    EXPECT_TRUE(succeeded);
    ExprProgramFree(&program);
}

TEST(ExprToKeys, ProgramCopy) {
    calctest::CalcSketch sketch;
    KeyDef def("2*x+sin(3 cm)", 0);
    ExprProgram source = {};
    ArenaList parents = 0;
    int position = 0;
    ASSERT_EQ(ExprParseTokens(def.get(), 0, nullptr, &source, &parents, &position), 0);
    source.angleExponent = 3;
    source.mixed = 1;
    KeyDef other("7", 4);
    ExprProgram dest = {};
    ASSERT_EQ(ExprParseTokens(other.get(), 0, nullptr, &dest, &parents, &position), 0);

    // Out of memory at each allocation: 100, the destination as it was.
    for (long failAt : {0L, 1L}) {
        const ExprProgram before = dest;
        {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            EXPECT_EQ(ExprProgramCopy(&source, &dest), 100) << failAt;
            EXPECT_EQ(fake.liveBlocks(), 0u);
        }
        KernelReservesAlloc();
        EXPECT_EQ(std::memcmp(&dest, &before, sizeof dest), 0);
        EXPECT_EQ(calctest::ShowProgram(dest), "7");
    }
    // A copy owns its own arrays with the same words, pool and dimensions.
    ASSERT_EQ(ExprProgramCopy(&source, &dest), 0);
    EXPECT_NE(dest.code, source.code);
    EXPECT_NE(dest.pool, source.pool);
    EXPECT_EQ(calctest::ShowProgram(dest, 0), calctest::ShowProgram(source, 0));
    EXPECT_EQ(dest.constantCount, source.constantCount);
    EXPECT_EQ(dest.angleExponent, 3);
    EXPECT_EQ(dest.mixed, 1);
    // Copying onto itself changes nothing.
    const uint16_t* code = dest.code;
    EXPECT_EQ(ExprProgramCopy(&dest, &dest), 0);
    EXPECT_EQ(dest.code, code);
    ExprProgramFree(&source);
    EXPECT_EQ(calctest::ShowProgram(dest, 0), "2 x * d113.38582677165354 sin +");
    ExprProgramFree(&dest);
    EXPECT_EQ(dest.code, nullptr);
    EXPECT_EQ(dest.codeLength, 0);
}
