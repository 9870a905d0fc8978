// Calculator key tokens: the 16-bit vocabulary in which every expression is typed, edited and
// stored (digits, point, brackets, constants, the variable, units, operators, functions and
// references to other objects), reading a number from a run of tokens, making implicit
// multiplications explicit, the display text of a token and writing a value back as tokens.
//
// A token's top four bits are its category, the low twelve bits an index. Token arrays live on
// the kernel heap; a run travels as a CalcKeyDef {form, count, tokens}.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/genus.h"

using CalcToken = uint16_t;

// Single tokens.
inline constexpr CalcToken kTokPoint = 10;          // decimal point
inline constexpr CalcToken kTokOpen = 11;           // "("
inline constexpr CalcToken kTokClose = 12;          // ")"
inline constexpr CalcToken kTokPi = 13;             // the constant pi (kNumPi)
inline constexpr CalcToken kTokE = 14;              // the constant e (kNumE)
inline constexpr CalcToken kTokVar = 15;            // the function's variable
inline constexpr CalcToken kTokAngleUnit = 256;     // + angle unit 0 radians, 1 degrees, 2 directed
inline constexpr CalcToken kTokDistanceUnit = 512;  // + distance unit 0 pixels, 1 cm, 2 inches
inline constexpr CalcToken kTokAdd = 0x1000;
inline constexpr CalcToken kTokSub = 0x1001;  // subtraction, or a sign by position
inline constexpr CalcToken kTokMul = 0x1002;
inline constexpr CalcToken kTokDiv = 0x1003;
inline constexpr CalcToken kTokPow = 0x1004;
inline constexpr CalcToken kTokNeg = 0x1005;        // unary minus
inline constexpr CalcToken kTokGroup = 0x1006;      // program word: a parenthesised group
inline constexpr CalcToken kTokEnd = 0x1007;        // parser: end of input, bottom of the stack
inline constexpr CalcToken kTokOpenMark = 0x1008;   // parser: an opening bracket
inline constexpr CalcToken kTokCloseMark = 0x1009;  // parser: a closing bracket

// Categories.
inline constexpr CalcToken kTokCatOperator = 0x1000;
inline constexpr CalcToken kTokCatFunction = 0x2000;  // + function index
inline constexpr CalcToken kTokCatNumber = 0x3000;    // program: pool entry as a plain number
inline constexpr CalcToken kTokCatAngle = 0x4000;     // program: pool entry as an angle (radians)
inline constexpr CalcToken kTokCatDistance = 0x5000;  // program: pool entry as a distance (pixels)
inline constexpr CalcToken kTokCatValue = 0x6000;     // + reference index: an object's value
inline constexpr CalcToken kTokCatCall = 0x7000;      // + reference index: a function call

inline constexpr int kCalcFunctionCount = 13;       // sin ... trunc, indexes 0 ... 12
inline constexpr int kCalcFunctionDerivative = 13;  // d/dx, used by the rewrite engine only
inline constexpr int kCalcFormCalculation = 4;      // forms 0 ... 3 are functions

// Genera of parameters whose value carries a unit.
inline constexpr int kCalcGenusDistanceParam = kGenusDistanceParam;
inline constexpr int kCalcGenusAngleParam = kGenusAngleParam;

inline int CalcTokenCategory(CalcToken t) {
    return t & 0xF000;
}
inline int CalcTokenIndex(CalcToken t) {
    return t & 0x0FFF;
}

// A key-token definition. form: 0 y = f(x), 1 x = f(y), 2 r = f(theta), 3 theta = f(r),
// 4 calculation. tokens: kernel heap, owned by whoever holds the definition.
struct CalcKeyDef {
    int32_t form;
    int32_t count;
    CalcToken* tokens;
};

// A number read from tokens.
struct ExprNumber {
    int consumed;  // tokens taken, sign and unit included
    int category;  // kTokCatNumber, kTokCatAngle or kTokCatDistance
    double value;  // angles in radians, distances in pixels
    int piOrE;     // 1 when the number was the pi or e token
};

// Reads a number from the first `remaining` tokens: an optional sign (0x1001 or 0x1005), digits
// with at most one point (fraction digits past 38 are taken and ignored), or the pi or e token,
// then an optional unit token 256 ... 258 or 512 ... 514. The value is the double nearest the
// digits read. A signed zero reads as +0. False, with out untouched, when no number starts here
// (a lone point is no number). Any other token after the number is left for the caller.
bool ExprReadNumber(int remaining, const CalcToken* tokens, ExprNumber* out);

// True for the tokens that begin an operand after a number: "(", pi, e, the variable, functions,
// referenced values and calls.
bool ExprStartsOperand(CalcToken t);

// Inserts the multiplication token wherever a number other than pi or e is directly followed by
// an operand (2x, 3sin(, 2(, 2pi). The array is enlarged once on the kernel heap. 0, or 100 when
// out of memory with the definition unchanged.
int ExprInsertImplicitMul(CalcKeyDef* def);

inline constexpr int kCalcTokenTextCapacity = 255;

// The display text of a token into buffer (kCalcTokenTextCapacity characters, terminated);
// returns its length. Functions get "(" appended when appendParen is set; the point shows the
// decimal separator; referenced values and calls give the empty text (the caller supplies the
// label). isPiOrE (may be null) is set for pi and e.
int CalcEdTokenToText(CalcToken t, int appendParen, char16_t* buffer, int* isPiOrE);

// True when the text holds any of "+-^*/ " anywhere (brackets do not protect it).
bool ExprNeedsParens(const char16_t* text, int length);

// Writes value as tokens into def->tokens (room for `capacity` tokens), with the unit token of an
// angle parameter (genus 66) or a distance parameter (genus 65) in the current sketch's unit, and
// "*10^" and the exponent when the value prints with one. Sets form 4 and the count. False, with
// the definition untouched, when the tokens do not fit or the value is not finite.
bool CalcValueToKeys(int capacity, int genus, double value, CalcKeyDef* def);

// Prints value in the "C" locale with "%#.16g" (keepPoint) or "%.7g"; returns the length, 0 when
// it does not fit. Every number this subsystem writes as tokens goes through it.
int CalcPrintNumber(double value, bool keepPoint, char* buffer, size_t size);

// The operator and function names of the web export's applet notation, in stored order.
struct AppletTokenName {
    uint32_t token;
    char name[6];  // five characters and a terminating zero
};
inline constexpr int kAppletTokenNameCount = 19;
extern const AppletTokenName AppletTokenNames[kAppletTokenNameCount];
