// Dimension analysis: how the units of constants, parents and calls combine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/exprparse.h"
#include "calc/measure.h"
#include "geometry/constraint.h"
#include "kernel/arena.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/small_stack.h"

using calctest::AsCalc;
using calctest::MakeCalculation;
using calctest::MakeFunction;
using calctest::MakeMeasurement;
using calctest::MakeParameter;

namespace {

// The unit exponents of a program in a form that gtest can compare and print. {1, 1, 0} stands for
// an angle times a distance, and {0, 0, 1} for a result whose operands' units could not be
// combined. Field order matters, because the expected rows below are filled by position.
struct Triple {
    int angle, distance, mixed;
    bool operator==(const Triple&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Triple& t) {
    return os << "(" << t.angle << ", " << t.distance << ", " << t.mixed << ")";
}

Triple dims(const ExprProgram& p) {
    return {p.angleExponent, p.distanceExponent, p.mixed ? 1 : 0};
}

constexpr int kRowLength = 43;  // a segment's length: measurement kind 0, a distance
constexpr int kRowAngle = 48;   // an angle of three points: kind 5
constexpr int kRowArea = 50;    // an area: kind 6

}  // namespace

TEST(ExprDimensions, ConstantsParentsAndOperators) {
    calctest::CalcSketch sketch;
    // The cases rely on the units these rows give a measurement, so a change to the constraint
    // table stops the test here instead of showing up as wrong exponents further down.
    ASSERT_EQ(ConstraintTable[kRowLength].measureKind, 0);
    ASSERT_EQ(ConstraintTable[kRowAngle].measureKind, 5);
    ASSERT_EQ(ConstraintTable[kRowArea].measureKind, 6);
    GObj* d = MakeMeasurement(kRowLength, 2);
    GObj* angle = MakeMeasurement(kRowAngle, 0.5);
    GObj* area = MakeMeasurement(kRowArea, 9);
    GObj* plain = MakeParameter(3);
    GObj* angleParam = MakeParameter(1, 1, 66);
    AsCalc(angleParam)->program.angleExponent = 1;  // as parsed from its angle value
    GObj* point = calctest::MakeParameter(0);
    // A free object of another class names no program; it is freed as a point, so its caption
    // goes first.
    MeasureFreeData(point);
    point->objClass = 1;
    struct Case {
        const char* notation;
        std::initializer_list<GObj*> candidates;
        Triple expected;
    };
    // Multiplying adds exponents and dividing subtracts them: $0*$0 over a length gives 1+1 = 2,
    // and $0/$0 gives 1-1 = 0. Sums need equal units, so a length plus the bare number 2 is mixed.
    // A literal whole exponent scales the unit, but $0^(1+1) is mixed although its exponent equals
    // 2. sqrt halves the exponent: an area's 2 becomes 1, while a length's 1 has no whole half and
    // turns mixed.
    const Case cases[] = {
        {"2", {}, {0, 0, 0}},
        {"2 cm*3", {}, {0, 1, 0}},
        {"30 deg/2", {}, {1, 0, 0}},
        {"$0", {d}, {0, 1, 0}},
        {"$0*$0", {d}, {0, 2, 0}},
        {"$0/$0", {d}, {0, 0, 0}},
        {"$0+$1", {d, angle}, {0, 0, 1}},
        {"$0+2 cm", {d}, {0, 1, 0}},
        {"$0+2", {d}, {0, 0, 1}},
        {"$0^2", {d}, {0, 2, 0}},
        {"$0^~1", {d}, {0, -1, 0}},
        {"$0^(1+1)", {d}, {0, 0, 1}},
        {"$0^2.5", {d}, {0, 0, 1}},
        {"2^$0", {d}, {0, 0, 1}},
        {"2^$0", {plain}, {0, 0, 0}},
        {"sqrt($0)", {area}, {0, 1, 0}},
        {"sqrt($0)", {d}, {0, 0, 1}},
        {"sin($0)", {angle}, {0, 0, 0}},
        {"sgn($0)", {d}, {0, 0, 0}},
        {"Arcsin(0.5)", {}, {1, 0, 0}},
        {"Arctg($0)", {d}, {1, 0, 0}},
        {"ln($0)", {d}, {0, 0, 1}},
        {"log(2)", {}, {0, 0, 0}},
        {"abs(-$0)", {d}, {0, 1, 0}},
        {"round(($0))", {area}, {0, 2, 0}},
        {"$0", {angleParam}, {1, 0, 0}},
        {"$0*$1", {angleParam, d}, {1, 1, 0}},
        {"$0", {point}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        int error = -1;
        GObj* calc = MakeCalculation(c.notation, c.candidates, &error);
        // This has to be fatal, since the next statement reads the program through the pointer.
        ASSERT_NE(calc, nullptr) << c.notation << " error " << error;
        EXPECT_EQ(dims(AsCalc(calc)->program), c.expected) << c.notation;
    }
}

TEST(ExprDimensions, ParentCalculationsContributeTheirStoredTriple) {
    calctest::CalcSketch sketch;
    GObj* d = MakeMeasurement(kRowLength, 2);
    GObj* areaCalc = MakeCalculation("$0*$0", {d});
    GObj* mixedCalc = MakeCalculation("$0+1", {d});
    ASSERT_NE(areaCalc, nullptr);
    ASSERT_NE(mixedCalc, nullptr);
    // A parent calculation brings the triple stored with its program. The area's {0, 2, 0} passes
    // through unchanged here and is halved by sqrt in the next check. Once mixed, a triple stays
    // mixed, even when the expression multiplies by 0.
    EXPECT_EQ(dims(AsCalc(MakeCalculation("$0", {areaCalc}))->program), (Triple{0, 2, 0}));
    EXPECT_EQ(dims(AsCalc(MakeCalculation("sqrt($0)", {areaCalc}))->program), (Triple{0, 1, 0}));
    EXPECT_EQ(dims(AsCalc(MakeCalculation("$0*0", {mixedCalc}))->program), (Triple{0, 0, 1}));
}

TEST(ExprDimensions, CallsAnalyseTheCalleeWithTheArgument) {
    calctest::CalcSketch sketch;
    GObj* f = MakeFunction("2*x", {});
    GObj* g = MakeFunction("x*x", {});
    GObj* data = calctest::MakeDataFunction();
    GObj* d = MakeMeasurement(kRowLength, 2);
    ASSERT_NE(f, nullptr);
    // The argument's unit stands in for x, so 2*x called with degrees is an angle. Checking f as
    // well shows a side effect: analysing a call rewrites the callee's own triple. The later call
    // with a bare 3 must therefore reset it to zeros and not add to what the first call left.
    GObj* c = MakeCalculation("@0(30 deg)", {f});
    EXPECT_EQ(dims(AsCalc(c)->program), (Triple{1, 0, 0}));
    EXPECT_EQ(dims(AsCalc(f)->program), (Triple{1, 0, 0})) << "the callee's triple is written";
    c = MakeCalculation("@0(3)", {f});
    EXPECT_EQ(dims(AsCalc(c)->program), (Triple{0, 0, 0}));
    EXPECT_EQ(dims(AsCalc(f)->program), (Triple{0, 0, 0}));
    // With a length as argument, x*x adds 1+1 for a distance exponent of 2. The data function in
    // the next check yields a plain number although its argument has a unit.
    EXPECT_EQ(dims(AsCalc(MakeCalculation("@0($1)", {g, d}))->program), (Triple{0, 2, 0}));
    EXPECT_EQ(dims(AsCalc(MakeCalculation("@0($1)", {data, d}))->program), (Triple{0, 0, 0}));
    // An object that is no function cannot be called (CalcCallee analyses a callee that stopped
    // being one).
    EXPECT_EQ(MakeCalculation("@0($0)", {d, d}), nullptr);
    // The variable takes the given triple.
    const int32_t distance[3] = {0, 1, 0};
    ExprProgramDimensions(&AsCalc(g)->program, g->parents, distance);
    EXPECT_EQ(dims(AsCalc(g)->program), (Triple{0, 2, 0}));
}

TEST(ExprDimensions, CallChainsDeeperThanTheLimitAreMixed) {
    calctest::CalcSketch sketch;
    // f1 = x, and each next function calls the one before.
    std::vector<GObj*> chain = {MakeFunction("x", {})};
    // The loop adds kExprCallDepthLimit functions to the first one, so the vector ends with one
    // more than the limit. Index kExprCallDepthLimit - 1 is then a chain exactly as deep as the
    // limit, and back() is one call deeper.
    for (int i = 1; i < kExprCallDepthLimit + 1; i++)
        chain.push_back(MakeFunction("@0(x)", {chain.back()}));
    OnSmallStack(
        [&] {
            // A thousand nested calls are analysed; one more is not.
            GObj* atLimit = MakeCalculation("@0(2 cm)", {chain[size_t(kExprCallDepthLimit - 1)]});
            EXPECT_EQ(dims(AsCalc(atLimit)->program), (Triple{0, 1, 0}));
            GObj* past = MakeCalculation("@0(2 cm)", {chain.back()});
            // Going past the limit is not a failure: the calculation is still made, but its 2 cm
            // loses its unit and the result counts as mixed.
            EXPECT_EQ(dims(AsCalc(past)->program), (Triple{0, 0, 1}));
        },
        4 * 1024 * 1024);
}
