// Scalar evaluation: arithmetic, powers of negative bases, functions in the sketch's units,
// parents, malformed programs, and programs written back as tokens evaluating alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "calc/measure.h"
#include "kernel/arena.h"
#include "kernel/numconv.h"
#include "tests/support/calc_fixture.h"

using calctest::AsCalc;
using calctest::EvalCalc;
using calctest::KeyDef;
using calctest::MakeCalculation;
using calctest::MakeFunction;
using calctest::MakeMeasurement;
using calctest::MakeParameter;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Output variables start with this value, so a failed evaluation that still wrote something is
// noticed.
constexpr double kUntouched = -12345.678;

// Distance in units in the last place between two finite doubles of the same sign.
int64_t ulps(double a, double b) {
    // For two doubles of the same sign, the bit patterns read as integers differ by the number of
    // representable steps between them; equal values give 0 and neighbours give 1. With opposite
    // signs the subtraction can overflow int64_t, so callers compare only values expected to share
    // a sign.
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

// Evaluates a calculation typed in the notation over the candidates; the value through out.
bool evaluate(std::string_view notation, double* out,
              std::initializer_list<GObj*> candidates = {}) {
    // False can mean that the notation was not accepted or that the value is undefined. The first
    // also records a test failure with the parser's error, and the short circuit keeps a null
    // calculation away from EvalCalc.
    int error = -1;
    GObj* calc = MakeCalculation(notation, candidates, &error);
    EXPECT_NE(calc, nullptr) << notation << " error " << error;
    return calc && EvalCalc(calc, out);
}

}  // namespace

TEST(ExprEvalScalar, ArithmeticFunctionsAndUnits) {
    calctest::CalcSketch sketch;
    const double cm = calctest::kPixelsPerCm;
    struct Case {
        const char* notation;
        // In the cases below, angle unit 0 works in radians and units 1 and 2 in degrees. Distance
        // unit 0 gives pixels, 1 centimetres and 2 inches.
        int angleUnit;
        int distanceUnit;
        bool defined;
        double value;
        double tolerance;  // 0: exact; negative: within that many ulps
    };
    // An infinity counts as a defined value, while a NaN makes the result undefined: 1/0 passes
    // and 0/0 does not. Halves round upwards, so round(2.5) is 3 but round(-2.5) is -2. A literal
    // with a unit is converted to the sketch's unit: 3 cm reads as 3 in centimetres and as 3 * cm
    // in pixels. For the same reason sin(30 deg) is 0.5 in radians and in degrees, while a bare
    // sin(30) depends on the angle unit.
    const Case cases[] = {
        {"1/0", 0, 0, true, kInf, 0},
        {"-1/0", 0, 0, true, -kInf, 0},
        {"0/0", 0, 0, false, 0, 0},
        {"2+3*4", 0, 0, true, 14, 0},
        {"2^10", 0, 0, true, 1024, 0},
        {"2^-1", 0, 0, true, 0.5, 0},
        {"0^0", 0, 0, true, 1, 0},
        {"(-8)^(1/3)", 0, 0, true, -2, -2},
        {"(~8)^(2/3)", 0, 0, true, 4, -2},
        {"(-8)^(-1/3)", 0, 0, true, -0.5, -2},
        {"(-32)^0.2", 0, 0, true, -2, -2},
        {"(-1)^(1/11)", 0, 0, true, -1, 0},
        {"(-8)^0.5", 0, 0, false, 0, 0},
        {"(-8)^(1/13)", 0, 0, false, 0, 0},
        {"(-2)^3", 0, 0, true, -8, 0},
        {"(-2)^2", 0, 0, true, 4, 0},
        {"sin(30)", 1, 0, true, 0.5, 1e-14},
        {"sin(30)", 2, 0, true, 0.5, 1e-14},
        {"tg(45)", 1, 0, true, 1, 1e-14},
        {"cos(pi)", 0, 0, true, -1, 1e-15},
        {"sin(30)", 5, 0, true, 0, 0},  // an unknown angle unit converts to 0
        {"Arcsin(0.5)", 1, 0, true, 30, 1e-12},
        {"Arcsin(0.5)", 2, 0, true, 30, 1e-12},
        {"Arcsin(0.5)", 0, 0, true, std::asin(0.5), 0},
        {"Arctg(-1)", 1, 0, true, -45, 1e-12},  // signed in plain degrees too
        {"Arccos(-1)", 1, 0, true, 180, 1e-12},
        {"Arcsin(2)", 0, 0, false, 0, 0},
        {"ln(0)", 0, 0, true, -kInf, 0},
        {"ln(e)", 0, 0, true, 1, 1e-13},
        {"ln(-1)", 0, 0, false, 0, 0},
        {"log(1000)", 0, 0, true, 3, 0},
        {"log(-1)", 0, 0, false, 0, 0},
        {"log(0)", 0, 0, true, -kInf, 0},
        {"sqrt(0)", 0, 0, true, 0, 0},
        {"sqrt(2.25)", 0, 0, true, 1.5, 0},
        {"sqrt(-1)", 0, 0, false, 0, 0},
        {"abs(-3)", 0, 0, true, 3, 0},
        {"sgn(-3)", 0, 0, true, -1, 0},
        {"sgn(2)", 0, 0, true, 1, 0},
        {"round(-2.5)", 0, 0, true, -2, 0},
        {"round(2.5)", 0, 0, true, 3, 0},
        {"round(-2.6)", 0, 0, true, -3, 0},
        {"trunc(-2.7)", 0, 0, true, -2, 0},
        {"trunc(2.7)", 0, 0, true, 2, 0},
        {"e", 0, 0, true, kNumE, 0},
        {"3 cm", 0, 1, true, 3, 1e-15},
        {"3 cm", 0, 0, true, 3 * cm, 0},
        {"3 cm", 0, 2, true, 3 * cm / 96, 1e-15},
        {"1 in", 0, 1, true, 2.54, 1e-14},
        {"30 deg", 1, 0, true, 30, 1e-12},
        {"30 deg", 0, 0, true, 30 * kNumRadPerDeg, 0},
        {"sin(30 deg)", 0, 0, true, 0.5, 1e-14},
        {"sin(30 deg)", 1, 0, true, 0.5, 1e-14},
        {"Arcsin(0.5)*0/0+1", 0, 0, false, 0, 0},  // a NaN along the way stays undefined
    };
    for (const Case& c : cases) {
        // The units belong to the sketch, so they are set for each case before its calculation is
        // made and evaluated; otherwise a case would inherit those of the one before.
        sketch.SetUnits(c.angleUnit, c.distanceUnit);
        double v = kUntouched;
        const bool defined = evaluate(c.notation, &v);
        ASSERT_EQ(defined, c.defined) << c.notation << " gave " << v;
        // The value column holds just a filler 0 for undefined results, so after checking that the
        // output was left alone the comparison is skipped.
        if (!defined) {
            EXPECT_EQ(v, kUntouched) << c.notation;
            continue;
        }
        // The sign of the tolerance picks the comparison: -2 allows two representable steps, 1e-14
        // is an absolute distance, and 0 asks for equality. The infinite results need the last
        // form, because subtracting equal infinities gives NaN.
        if (c.tolerance < 0)
            EXPECT_LE(ulps(v, c.value), int64_t(-c.tolerance)) << c.notation << " gave " << v;
        else if (c.tolerance > 0)
            EXPECT_NEAR(v, c.value, c.tolerance) << c.notation;
        else
            EXPECT_EQ(v, c.value) << c.notation;
    }
}

TEST(ExprEvalScalar, SignedZeros) {
    calctest::CalcSketch sketch;
    double v = kUntouched;
    ASSERT_TRUE(evaluate("sgn(-0)", &v));
    // Negative and positive zero compare equal, so this line cannot tell them apart; the signbit
    // checks are what pin the sign.
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v)) << "sgn keeps the sign of zero";
    ASSERT_TRUE(evaluate("sgn(0)", &v));
    EXPECT_FALSE(std::signbit(v));
    ASSERT_TRUE(evaluate("sqrt(-0)", &v));  // -0 is not negative
    EXPECT_EQ(v, 0.0);
}

TEST(ExprEvalScalar, PowNegBase) {
    struct Case {
        double exponent;
        double base;
        bool ok;
        double value;
    };
    // A negative base is accepted when the exponent matches a fraction with a suitable odd
    // denominator, and the numerator then decides the sign. For -8 to the 2/3 the cube root is -2
    // and its square 4; -1 to the 3/7 stays -1 and to the 4/9 becomes 1. One half is refused, and
    // so are 1/13 and exponents merely close to a third, even one off by 1e-12.
    const Case cases[] = {
        {1.0 / 3, -8, true, -2},         {2.0 / 3, -8, true, 4},
        {-2.0 / 3, -8, true, 0.25},      {0.2, -32, true, -2},
        {3.0 / 7, -1, true, -1},         {4.0 / 9, -1, true, 1},
        {1.0 / 11, -1, true, -1},        {0.5, -8, false, 0},
        {1.0 / 13, -8, false, 0},        {0.3333, -8, false, 0},
        {1.0 / 3 + 1e-12, -8, false, 0},
    };
    for (const Case& c : cases) {
        double v = kUntouched;
        // The exponent comes before the base in this call, the reverse of how a power is written.
        ASSERT_EQ(ExprPowNegBase(&v, c.exponent, c.base), c.ok) << c.exponent << " " << c.base;
        if (c.ok)
            EXPECT_LE(ulps(v, c.value), 2) << c.exponent << " " << c.base << " gave " << v;
        else
            EXPECT_EQ(v, kUntouched);
    }
}

TEST(ExprEvalScalar, TheVariableOfAFunction) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("x^2+1", {}, 0);
    ASSERT_NE(f, nullptr);
    const double x = 3;
    double v = kUntouched;
    // The variable is passed by address, which lets a null pointer stand for no value at all. Here
    // 3 gives 9+1 = 10; the null call further down leaves 0+1 = 1.
    ASSERT_TRUE(ExprEvalScalar(&AsCalc(f)->program, calctest::ParentsOf(f), &x, &v));
    EXPECT_EQ(v, 10);
    // Without a variable value the reserved entry reads as 0.
    ASSERT_TRUE(ExprEvalScalar(&AsCalc(f)->program, calctest::ParentsOf(f), nullptr, &v));
    EXPECT_EQ(v, 1);
}

TEST(ExprEvalScalar, ParentValuesOfBothRecordTypes) {
    calctest::CalcSketch sketch;
    GObj* length = MakeMeasurement(43, 2.5);
    GObj* parameter = MakeParameter(4);
    double v = kUntouched;
    ASSERT_TRUE(evaluate("$0*$1", &v, {length, parameter}));
    EXPECT_EQ(v, 10);
    EXPECT_EQ(CalcObjValue(length, &v), 1);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(CalcObjValue(parameter, &v), 1);
    EXPECT_EQ(v, 4);
    // The two kinds of record keep their number in different places. Comparing addresses shows
    // that CalcValueOf returns a pointer into the object itself and not to a copy.
    EXPECT_EQ(CalcValueOf(length), &reinterpret_cast<MeasureObject*>(length)->part.num);
    EXPECT_EQ(CalcValueOf(parameter), &AsCalc(parameter)->part.num);

    // Undefined parents: the object's flag, the value's flag, and an object of another class.
    GObj* undefinedObject = MakeParameter(1, 0);
    GObj* noValue = MakeParameter(1);
    // The object stays defined and just its number is marked undefined, so this case is caught by
    // a different flag from the one before.
    AsCalc(noValue)->part.num.valueDefined = 0;
    GObj* otherClass = MakeParameter(1);
    MeasureFreeData(otherClass);  // freed as a point: its caption goes first
    otherClass->objClass = 1;
    // An undefined parent does not prevent a calculation from being made over it. It shows when
    // the calculation is evaluated, which fails and leaves the output as it was.
    for (GObj* parent : {undefinedObject, noValue, otherClass}) {
        GObj* calc = MakeCalculation("$0+1", {parent});
        ASSERT_NE(calc, nullptr);
        v = kUntouched;
        EXPECT_FALSE(EvalCalc(calc, &v));
        EXPECT_EQ(v, kUntouched);
    }
    v = kUntouched;
    EXPECT_EQ(CalcObjValue(noValue, &v), 0);
    EXPECT_EQ(CalcObjValue(otherClass, &v), 0);
    EXPECT_EQ(CalcValueOf(otherClass), nullptr);
    EXPECT_EQ(v, kUntouched);
}

TEST(ExprEvalScalar, MalformedProgramsAreUndefined) {
    calctest::CalcSketch sketch;
    GObj* parameter = MakeParameter(4);
    const ObjRef parents[] = {ObjRefOf(parameter)};
    // With two pool entries and one parent, the first indices out of range are 2 for the pool and
    // 1 for the parent list, which is what the cases below use in the low digits of their code
    // words.
    double pool[] = {1, 2};
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
    };
    std::vector<uint16_t> tooDeep(kExprStackSlots + 1, 0x3000);
    // The deepest program pushes kExprStackSlots values first and then applies one operator fewer,
    // since each operator turns two values into one. It fills the stack exactly, where tooDeep
    // pushes one value more.
    std::vector<uint16_t> deepest(kExprStackSlots, 0x3000);
    for (int i = 1; i < kExprStackSlots; i++) deepest.push_back(0x1000);
    const Case cases[] = {
        {"empty", {}},
        {"underflow", {0x3000, 0x1000}},
        {"function without operand", {0x2000}},
        {"call without argument", {0x7000}},
        {"negate without operand", {0x1005}},
        {"pool index past the pool", {0x3002}},
        {"angle past the pool", {0x4002}},
        {"distance past the pool", {0x5002}},
        {"parent past the list", {0x6001}},
        {"call past the list", {0x3000, 0x7001}},
        {"unknown operator", {0x3000, 0x3001, 0x1007}},
        {"unknown category", {0x8000}},
        {"more values than slots", tooDeep},
    };
    for (const Case& c : cases) {
        // The program borrows the case's code and the shared pool, so nothing is freed here. The 2
        // matches the length of the pool. For the empty case data() may be null and the count is
        // 0, which also has to come out as undefined.
        ExprProgram program = {
            const_cast<uint16_t*>(c.code.data()), pool, int(c.code.size()), 2, 0, 0, 0};
        double v = kUntouched;
        EXPECT_FALSE(ExprEvalScalar(&program, parents, nullptr, &v)) << c.what;
        EXPECT_EQ(v, kUntouched) << c.what;
    }
    // A program that fills every slot still evaluates.
    ExprProgram full = {deepest.data(), pool, int(deepest.size()), 2, 0, 0, 0};
    double v = kUntouched;
    ASSERT_TRUE(ExprEvalScalar(&full, parents, nullptr, &v));
    // The pushed values are all pool entry 0, which is 1, so adding them up gives the number of
    // slots.
    EXPECT_EQ(v, kExprStackSlots);
}

TEST(ExprToKeys, WrittenTokensEvaluateAlike) {
    calctest::CalcSketch sketch(1, 1);
    GObj* a = MakeParameter(1.5);
    GObj* b = MakeParameter(-2);
    GObj* f = MakeFunction("x*x+1", {});
    // No subtraction: the converter writes a stored a-b as b-a. No negated operand other than a
    // number: the converter writes negation as the sign of a number. Sums and products come
    // back with their operands in the other order, so values agree to rounding.
    const char* corpus[] = {
        "x^2+3x+1",     "sin(x)*cos(x)/2", "sqrt(x*x+1)",     "(x+1)/(x+2)",     "2^(x/3)",
        "abs(x)*pi+e",  "$0*x+$1",         "@2(x)*2+@2(x+1)", "ln(x*x+1)",       "Arctg(x)",
        "round(x*3)/3", "0.1234567x",      "0.00000015*x",    "x+2 cm",          "x*30 deg",
        "x^2*-3",       "x/(2/(x+5))",     "((x+1))*(2)",     "trunc(x)+sgn(x)", "x^-2",
        "(-8)^(1/3)*x", "log(abs(x)+1)",   "1500000000000/x", "tg(x*10)",
    };
    for (const char* notation : corpus) {
        KeyDef def(notation, 0);
        // The order of this list fixes the meaning of the notation: $0 is a, $1 is b and @2 is f.
        ArenaList list = calctest::Candidates({a, b, f});
        ExprProgram first = {};
        ArenaList parents = 0;
        int position = 0;
        ASSERT_EQ(ExprParseTokens(def.get(), list, nullptr, &first, &parents, &position), 0)
            << notation;
        KeyDef written("", 0);
        ASSERT_EQ(ExprToKeys(&first, written.get()), 0);
        // The written tokens index the first program's parent list.
        ExprProgram second = {};
        ArenaList secondParents = 0;
        ASSERT_EQ(
            ExprParseTokens(written.get(), parents, nullptr, &second, &secondParents, &position), 0)
            << notation << " written as " << calctest::Show(written.tokens());
        // Each program is evaluated over the parent list from its own parse. Operands come back
        // swapped, so the second list need not be in the order of the first.
        const std::vector<ObjRef> p1(ArenaItems(parents),
                                     ArenaItems(parents) + ArenaCountOf(parents));
        const std::vector<ObjRef> p2(ArenaItems(secondParents),
                                     ArenaItems(secondParents) + ArenaCountOf(secondParents));
        for (int k = 0; k < 20; k++) {
            // The samples run from -3.3 to 3.73 and take in both signs without landing on 0 or -2,
            // where some of the quotients above have a pole.
            const double x = -3.3 + 0.37 * k;
            double v1 = kUntouched, v2 = kUntouched;
            const bool d1 = ExprEvalScalar(&first, p1, &x, &v1);
            const bool d2 = ExprEvalScalar(&second, p2, &x, &v2);
            ASSERT_EQ(d1, d2) << notation << " at " << x;
            // Both forms must agree on being defined before their values are compared. The
            // tolerance is relative to v1, so if v1 is 0 the two values have to be equal.
            if (d1) {
                EXPECT_NEAR(v1, v2, 1e-12 * std::fabs(v1))
                    << notation << " at " << x << " written as "
                    << calctest::Show(written.tokens());
            }
        }
        // These programs and lists were never attached to an object in the sketch, so the loop
        // releases them itself in each round.
        ExprProgramFree(&first);
        ExprProgramFree(&second);
        ArenaFree(&parents);
        ArenaFree(&secondParents);
        ArenaFree(&list);
    }
}
