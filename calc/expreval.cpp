// Scalar evaluation of stored programs.
#include "calc/expreval.h"

#include <cmath>

#include "calc/calcobj.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"

// Runs postfix programs on a small local stack to get one number from a calculation or a function.
// Both public entry points read the sketch's units once and start at depth 0. From there eval
// walks the words and hands each call word to call, which goes through functionValue back into
// eval with the callee's own parents. Units and depth are passed down this loop, so nested
// programs share one unit setting and one depth limit. Failure at any level returns false through
// all callers, and the output is written only at the end.
uint32_t ExprCalleeEvaluations = 0;

namespace {

// The cache keeps the first five distinct calls of one eval frame and replaces none. Later calls
// are still evaluated, just not remembered.
constexpr int kCallCacheSize = 5;

struct CallCacheEntry {
    int32_t index;  // the function's local parent index
    double argument;
    double result;
};

// The sketch's units, read once per evaluation.
struct Units {
    // With -1 the value goes to the trigonometric functions' unit conversion as it is.
    int angle;     // 0 radians, 1 degrees, 2 directed degrees; -1 without a sketch
    int distance;  // 0 pixels, 1 centimetres, 2 inches
};

// Declared ahead because eval, call and functionValue are mutually recursive.
bool eval(const ExprProgram* program, std::span<const ObjRef> parents, const double* variable,
          double* out, const Units& units, int depth);

// A function object's value at the argument, evaluated at call depth `depth`: the samples of a
// function defined by data, else its program over its own parents. A derivative is undefined
// wherever its source (parent 0) is: its closed form may reach past the source's domain (ln x
// gives 1/x, defined for x < 0), and every road to a value comes through here.
bool functionValue(GObj* function, double argument, double* out, const Units& units, int depth) {
    const CalcObject* f = reinterpret_cast<const CalcObject*>(function);
    // No tokens marks a function defined by data, which has no program to run. It is answered
    // before the depth check because it cannot recurse.
    if (f->tokenCount == 0) return SampledFnLookup(&f->samples, argument, out);
    if (depth > kExprCallDepthLimit) return false;
    // The source is evaluated only to learn whether it is defined, and its value is dropped. The
    // extra depth level makes a chain of derivatives of derivatives end at the limit.
    if (function->constraint == kRowDerivative) {
        GObj* source = GObjListAt(function->parents, 0);
        double ignored;
        if (!source || !CalcObjIsFunction(source) ||
            !functionValue(source, argument, &ignored, units, depth + 1))
            return false;
    }
    const std::span<const ObjRef> own(ArenaItems(function->parents),
                                      size_t(ArenaCountOf(function->parents)));
    return eval(&f->program, own, &argument, out, units, depth);
}

// The value of a call of parent `index` at the argument.
bool call(std::span<const ObjRef> parents, int index, double argument, double* result,
          const Units& units, int depth) {
    // The cast to size_t makes a negative index huge, so one comparison rejects both ends.
    if (size_t(index) >= parents.size()) return false;
    GObj* callee = ObjRefDeref(parents[size_t(index)]);
    if (!callee) return false;
    // A callee that is no function (it may have been redefined as a calculation since the
    // caller was parsed) passes the argument through.
    if (!CalcObjIsFunction(callee)) {
        *result = argument;
        return true;
    }
    if (reinterpret_cast<const CalcObject*>(callee)->tokenCount > 0) {
        // Checked before counting, so a callee refused for depth does not show in the counter.
        // Sampled callees are neither counted nor refused here.
        if (depth + 1 > kExprCallDepthLimit) return false;
        ExprCalleeEvaluations++;
    }
    return functionValue(callee, argument, result, units, depth + 1);
}

bool eval(const ExprProgram* program, std::span<const ObjRef> parents, const double* variable,
          double* out, const Units& units, int depth) {
    double stack[kExprStackSlots];
    CallCacheEntry cache[kCallCacheSize];
    int cached = 0;
    int sp = 0;
    // For 2*x+3 at x = 4 the stack goes 2, then 2 4, then 8, then 8 3, then 11. Operand words
    // leave the switch by break and are pushed below; calls, functions and operators rewrite the
    // top in place and continue.
    for (int w = 0; w < program->codeLength; w++) {
        const uint16_t word = program->code[w];
        const int index = CalcTokenIndex(word);
        double value;
        switch (CalcTokenCategory(word)) {
            case kTokCatNumber:
                // Programs with a variable reserve pool entry 0 for it, so index 0 must be caught
                // before the pool is read. A calculation passes null, and its entry 0 is an
                // ordinary constant.
                if (variable && index == 0) {
                    value = *variable;
                    break;
                }
                if (index >= program->constantCount) return false;
                value = program->pool[index];
                break;
            case kTokCatAngle:
                if (index >= program->constantCount) return false;
                value = GeomAngleToUnits(program->pool[index], 1);
                break;
            case kTokCatDistance:
                if (index >= program->constantCount) return false;
                value = GeomDistanceToUnitsAt(units.distance, program->pool[index]);
                break;
            case kTokCatValue: {
                if (size_t(index) >= parents.size()) return false;
                GObj* parent = ObjRefDeref(parents[size_t(index)]);
                // An undefined parent makes the whole program undefined, even if its value would
                // later be multiplied by zero.
                if (!parent || !parent->defined || !CalcObjValue(parent, &value)) return false;
                break;
            }
            case kTokCatCall: {
                if (sp < 1) return false;
                double& top = stack[sp - 1];
                int k = 0;
                while (k < cached && !(cache[k].index == index && cache[k].argument == top)) k++;
                // The index alone identifies the callee because the cache lives in this frame,
                // where all indices refer to the same parent list. A NaN argument equals nothing
                // and so never hits.
                if (k < cached) {
                    top = cache[k].result;
                    continue;
                }
                double result;
                if (!call(parents, index, top, &result, units, depth)) return false;
                if (cached < kCallCacheSize) cache[cached++] = {index, top, result};
                top = result;
                continue;
            }
            case kTokCatFunction: {
                if (sp < 1) return false;
                bool ok = true;
                stack[sp - 1] = ExprApplyFunction(index, stack[sp - 1], units.angle, &ok);
                if (!ok) return false;
                continue;
            }
            case kTokCatOperator: {
                if (index == 5 || index == 6) {
                    if (sp < 1) return false;
                    if (index == 5) stack[sp - 1] = -stack[sp - 1];
                    continue;
                }
                if (index > 4 || sp < 2) return false;
                // The right operand was pushed last and comes off first: 7 2 with operator 1 gives
                // 7 - 2 = 5.
                const double b = stack[--sp];
                double& a = stack[sp - 1];
                switch (index) {
                    case 0:
                        a = a + b;
                        break;
                    case 1:
                        a = a - b;
                        break;
                    case 2:
                        a = a * b;
                        break;
                    case 3:
                        // Division by zero is not refused here: 1/0 gives an infinity, which
                        // counts as a value, while 0/0 gives a NaN.
                        a = a / b;
                        break;
                    default:
                        if (!ExprPower(a, b, &a)) return false;
                        break;
                }
                continue;
            }
            default:
                return false;
        }
        if (sp >= kExprStackSlots) return false;
        stack[sp++] = value;
    }
    // NaNs are caught here rather than at each step, so asin(2) as a final result makes the
    // program undefined.
    if (sp < 1 || std::isnan(stack[sp - 1])) return false;
    *out = stack[sp - 1];
    return true;
}

Units currentUnits() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings) return {-1, 0};
    return {settings->angleUnit, settings->distanceUnit};
}

}  // namespace

bool ExprEvalScalar(const ExprProgram* program, std::span<const ObjRef> parents,
                    const double* variable, double* out) {
    return eval(program, parents, variable, out, currentUnits(), 0);
}

bool ExprPowNegBase(double* out, double exponent, double base) {
    // Only odd denominators give a negative base a real root. For -8 to 1/3, d = 3 gives c near 1,
    // which is odd, so the result is -2; for 2/3 c is near 2, which is even, so it is 4.
    for (int d = 3; d <= 11; d += 2) {
        // Adding 1e-13 lifts products that rounding left just under an integer to just over it, so
        // a single test against 2e-13 covers both sides.
        const double c = std::fabs(d * exponent) + 1e-13;
        if (c - std::floor(c) <= 2e-13) {
            const double magnitude = std::pow(std::fabs(base), exponent);
            *out = std::fmod(std::floor(c), 2.0) == 0 ? magnitude : -magnitude;
            return true;
        }
    }
    return false;
}

bool ExprPower(double base, double exponent, double* out) {
    // A NaN base fails the first test, so it reaches pow only with an integral exponent.
    if (base >= 0 || exponent == std::floor(exponent)) {
        *out = std::pow(base, exponent);
        return true;
    }
    return ExprPowNegBase(out, exponent, base);
}

double ExprSign(double x) {
    return x > 0 ? 1.0 : x < 0 ? -1.0 : x;
}

double ExprTrunc(double x) {
    // Negative values are mirrored before and after floor: -2.7 gives -2, where floor alone would
    // give -3.
    return x < 0 ? -std::floor(-x) : std::floor(x);
}

bool CalcEvalAt(GObj* function, double* out, double argument) {
    // Must come before functionValue, which casts the object to CalcObject unchecked.
    if (function->objClass != kClassCalc) return false;
    return functionValue(function, argument, out, currentUnits(), 0);
}

double ExprApplyFunction(int f, double x, int angleUnit, bool* ok) {
    switch (f) {
        case 0:
            return std::sin(GeomAngleFromUnits(angleUnit, x));
        case 1:
            return std::cos(GeomAngleFromUnits(angleUnit, x));
        case 2:
            return std::tan(GeomAngleFromUnits(angleUnit, x));
        case 3:
            return GeomAngleToUnits(std::asin(x), 1);
        case 4:
            return GeomAngleToUnits(std::acos(x), 1);
        case 5:
            return GeomAngleToUnits(std::atan(x), 1);
        case 6:
            return std::fabs(x);
        case 7:
            *ok = !(x < 0);
            return std::sqrt(x);
        case 8:
            *ok = !(x < 0);
            // Zero passes the domain test and gives minus infinity, which is a value; only
            // negatives are refused.
            return std::log(x);
        case 9:
            *ok = !(x < 0);
            return std::log10(x);
        case 10:
            return ExprSign(x);
        case 11:
            // Halves round upwards, not away from zero: 2.5 gives 3 and -2.5 gives -2.
            return std::floor(x + 0.5);
        case 12:
            return ExprTrunc(x);
        default:
            return x;
    }
}
