// Scalar evaluation of stored programs: one value of a calculation, or of a function at one
// argument, with the sketch's units applied, the domain rules of the functions and a small cache
// of function calls per evaluation.
//
// Evaluation allocates nothing and never writes its output on failure. A false result means the
// value is undefined (an undefined parent, a domain error, a NaN); infinities are values. Calls
// nest at most kExprCallDepthLimit deep, each level on a frame of fixed small size.
#pragma once

#include <cstdint>
#include <span>

#include "calc/exprparse.h"
#include "kernel/objref.h"

struct GObj;

// Evaluates the program. parents are the handles of the program's parent list (decoded when
// read); variable (null for a calculation) is the value of the variable of forms 0 to 3. True
// with *out the value, or false with *out untouched.
bool ExprEvalScalar(const ExprProgram* program, std::span<const ObjRef> parents,
                    const double* variable, double* out);

// A negative base to a non-integral exponent: true with the real power when the exponent is
// within 1e-13 of a fraction with denominator 3, 5, 7, 9 or 11 (the sign from the numerator's
// parity), else false.
bool ExprPowNegBase(double* out, double exponent, double base);
// base to the power exponent, the rule of scalar and vector evaluation alike: pow, unless the
// base is negative (or NaN) and the exponent no integer, which ExprPowNegBase decides. False
// (*out untouched) when that finds no real power.
bool ExprPower(double base, double exponent, double* out);
// sgn: 1 above 0, -1 below; zeros and NaNs unchanged.
double ExprSign(double x);
// trunc: the integer part, towards zero.
double ExprTrunc(double x);

// Function f (0 sin ... 12 truncate) of x, angles in angleUnit (0 radians, 1 degrees, 2 directed
// degrees); *ok becomes false outside the function's domain (square root and logarithms of
// negatives). Other f give x.
double ExprApplyFunction(int f, double x, int angleUnit, bool* ok);

// A function's value at an argument: the sample cache of a function defined by data, else its
// program evaluated with its own parents; a derivative is undefined wherever its source is. True
// with *out, or false (undefined) with *out untouched.
bool CalcEvalAt(GObj* function, double* out, double argument);

// Callee programs evaluated through calls (cache hits not counted); read by tests.
extern uint32_t ExprCalleeEvaluations;
