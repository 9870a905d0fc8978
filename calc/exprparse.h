// Expression programs: the parser that turns a key-token run into a stored postfix program with
// its constant pool and its compact parent list (and, without outputs, validates partial input
// for the calculator), the dimension analysis of a program, copying and freeing programs, and
// writing a program back as key tokens.
//
// Invariants: a program the parser accepts is well formed (every word finds its operands, one
// value remains) and never needs more than kExprStackSlots value slots; its 0x6000 and 0x7000
// words index its parent list; in forms 0 to 3 pool entry 0 is reserved for the variable.
#pragma once

#include <cstdint>

#include "calc/calctoken.h"
#include "kernel/arena.h"

struct GObj;

// A stored program. Both arrays are kernel-heap blocks owned by the program's holder (a
// calculation object, an undo record); ExprProgramFree releases them. Copying the struct shares
// the arrays: only the places that hand a program over whole do that, everyone else uses
// ExprProgramCopy.
struct ExprProgram {
    uint16_t* code;            // postfix code words, owned; null when empty
    double* pool;              // constant pool, owned; null when the pool is empty
    int32_t codeLength;        // words in code
    int32_t constantCount;     // pool entries, the reserved entry 0 of forms 0 ... 3 counted
    int32_t angleExponent;     // dimension of the result: power of angle units
    int32_t distanceExponent;  // power of distance units
    int32_t mixed;             // nonzero when the units do not combine
};

static_assert(sizeof(ExprProgram) == 40);

// The parser's operator stack, and the evaluators' value stack, hold this many codes.
inline constexpr int kExprStackSlots = 25;
// Indexes in code words are twelve bits.
inline constexpr int kExprIndexLimit = 4096;
// Calls nest at most this deep in evaluation and dimension analysis.
inline constexpr int kExprCallDepthLimit = 1000;

// Parse result codes.
inline constexpr int kExprErrUnclosed = 1;    // an opening bracket, function or call not closed
inline constexpr int kExprErrUnopened = 2;    // a closing bracket without an opening one
inline constexpr int kExprErrIncomplete = 3;  // the input ends where an operand is expected
inline constexpr int kExprErrUnexpected = 4;  // an unexpected token
inline constexpr int kExprErrMemory = 5;      // out of memory
inline constexpr int kExprErrEmpty = 6;       // empty input
inline constexpr int kExprErrTooDeep = 7;     // nesting too deep

// Parses the definition. Candidates is the list of objects (ObjRef items) that 0x6000 + i and
// 0x7000 + i tokens name by index; anchor (may be null) becomes entry 0 of the parent list.
//
// With both outProgram and outParents given (output mode) it builds the program: on success
// *outProgram receives new arrays (the caller owns them; the previous contents are not freed),
// *outParents a new list of the referenced objects in order of first reference (0 when none),
// and the definition's reference tokens are renumbered to index that list. Otherwise it only
// validates: nothing is allocated, stamped or changed.
//
// Returns 0, or a kExprErr* code with *errorPos (may be null) the index of the last token taken
// (the count when the end was reached); both modes give the same code and position. On failure
// nothing is changed but the stamp words of the objects and the sketch's stamp counter. Output
// mode needs a current sketch (its counter numbers the references); without one it fails with 5.
int ExprParseTokens(CalcKeyDef* def, ArenaList candidates, GObj* anchor, ExprProgram* outProgram,
                    ArenaList* outParents, int* errorPos);

// Dimension analysis: computes and stores the program's angle and distance exponents and mixed
// flag. parents is the program's parent list; variable (may be null) the triple {angle,
// distance, mixed} of the variable of forms 0 to 3. A called function's own program receives the
// triple for the argument it was given (the analysis writes into the callee).
void ExprProgramDimensions(ExprProgram* program, ArenaList parents, const int32_t* variable);

// Frees the code and the pool and clears the program.
void ExprProgramFree(ExprProgram* program);

// Deep-copies the source's code and pool into dest. 0, or 100 when out of memory with dest
// unchanged. On success dest's previous arrays are freed (dest may be the source itself: nothing
// changes then), its dimension words are the source's, and dest owns the new arrays.
int ExprProgramCopy(const ExprProgram* source, ExprProgram* dest);

// Writes the program back as key tokens: the new array (kernel heap) replaces def's tokens (the
// previous array is freed) and count; the form is left as the caller set it. 0, or 100 when out
// of memory with def unchanged.
//
// Constants are written with the shortest digits that the token reader turns back into exactly
// the stored value: a distance or angle constant in the sketch's unit, or in pixels or radians
// when no decimal in the sketch's unit reads back. *exact (may be null) becomes false when some
// constant has no such digits (it is then written approximately) or needs more than
// kExprConstantMaxChars of them.
//
// Addition, subtraction and multiplication are written with the right operand first: the stored
// program 2 x * becomes x*2, and a stored a-b is written b-a. Subtractions reach this converter
// only from the approximate-derivative template, which stores them with the operands exchanged,
// so that they come out in the intended order.
int ExprToKeys(const ExprProgram* program, CalcKeyDef* def, bool* exact = nullptr);

// The longest constant, in characters without its sign, that a caption shows whole.
inline constexpr int kExprConstantMaxChars = 24;

// The shortest digits of a constant, in plain positional notation (integers in full), that the
// token reader turns back into exactly `stored`: value is the constant in the unit of the unit
// token (0: a plain number, value == stored). Written into out (terminated); the length, or 0 when
// there are no such digits or more than kExprConstantMaxChars of them, or size is too small.
int ExprConstantDigits(double value, CalcToken unit, double stored, char* out, int size);

// How a constant of a category (number, angle, distance) is written and shown: in the sketch's
// units (angleUnit, distanceUnit) when a decimal in them reads back as it exactly, else in the
// base unit (radians, pixels).
inline constexpr int kExprFormDigits = 32;
struct ExprConstantForm {
    double value;                  // in the unit of the token
    CalcToken unit;                // the unit token; 0 for a plain number
    char digits[kExprFormDigits];  // ExprConstantDigits of value, terminated
    int length;  // 0: no digits of at most kExprConstantMaxChars read back (value, unit: the
                 // sketch's)
};
ExprConstantForm ExprConstantFormOf(int category, double stored, int angleUnit, int distanceUnit);

// The operator stack marker of a token: "(", functions and calls 0x1008, ")" 0x1009, others
// unchanged.
CalcToken ExprBracketCode(CalcToken t);
// The associativity of a token: 0 left, 1 right, -1 none (brackets, the end).
int ExprTokenSide(CalcToken t);
// Whether a subexpression headed by operator op (0 ... 6, or -1 none) is bracketed under the
// parent operator (or -1 none).
bool ExprNeedsBracket(int op, int parentOp);
// The precedence table: 1 push, 0 equal rank, -1 reduce, for the incoming marker index (0 ... 9)
// against the stack top's (0 ... 8).
int ExprPrecedence(int incoming, int top);
