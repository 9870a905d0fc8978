// Compiled programs and vector evaluation: a function's stored program compiled once, with its
// parents' values and the sketch's units folded into constants, constant subexpressions folded,
// trivial operations dropped, repeated subexpressions computed once and calls turned into shared
// sub-programs; then evaluated over up to 256 arguments per operation.
//
// Compilation, the cache on the function object and the reference counts belong to the
// user-interface thread (checked builds stop elsewhere). A compiled program never changes after
// compilation, so any thread may evaluate it with ExprEvalVector, which writes only its own frame,
// its heap scratch and its outputs.
#pragma once

#include <cstdint>

#include "calc/exprparse.h"

struct GObj;
struct SampledFn;

// Compiled words.
inline constexpr uint16_t kCompOperator = 0x1000;  // + 0 add ... 4 power, 5 negate, 6 guard
inline constexpr int kCompGuard = 6;  // the left operand where the right one is defined, else NaN
inline constexpr uint16_t kCompFunction = 0x2000;  // + function; 11 is floor
inline constexpr uint16_t kCompOperand = 0x3000;   // + k: the variable below the variable count,
                                                   // else constant k - variable count
inline constexpr uint16_t kCompCall = 0x7000;      // + sub-program index
inline constexpr uint16_t kCompCopy = 0x8000;      // + stack slot from the bottom

// The most arguments one pass evaluates.
inline constexpr int kExprVectorPass = 256;
// A single argument with at most this stack depth is evaluated without heap scratch.
inline constexpr int kExprVectorLocalSlots = 50;

// A compiled program, reference-counted; each holder owns one reference.
struct ExprCompiled {
    int32_t refCount;              // starts at 1; plain integer (user-interface thread)
    int32_t valid;                 // 0 when something undefined was folded in: no code
    const SampledFn* sampleCache;  // a function defined by data: its samples, and no code
    uint16_t* code;                // compiled words
    double* constants;             // the compiled constant pool
    ExprCompiled** subPrograms;  // called functions' programs, null-terminated, one reference each
    int32_t variableCount;       // 1 for forms 0 to 3, 0 for a calculation
    int32_t stackDepth;          // the most vectors on the evaluation stack
    int32_t codeLength;          // compiled words
    int32_t angleUnit;           // the current sketch's angle unit folded in; -1 with no sketch
    int32_t distanceUnit;        // the current sketch's distance unit folded in
};

// Compiles the stored program of the function object (its parents and the current sketch's units
// are folded in); a derivative's program ends with a guard by a call of its source, so that it
// is undefined wherever the source is. Returns a new program with reference count 1, or null when
// out of memory. The undefined flag is 1 when something undefined was folded in; the program then
// has valid 0 and no code.
ExprCompiled* ExprCompile(int form, const ExprProgram* program, int* undefined, GObj* function);

// The function object's compiled program with one reference for the caller, compiled anew only
// when the object's recompute counter moved since the cached compilation or the current sketch's
// units differ from those folded into it. Null, with the undefined
// flag set, when out of memory.
ExprCompiled* ExprCompiledGet(GObj* function, int* undefined);

// Drops one reference; the last one releases the sub-programs and frees the program. Null is
// ignored.
void ExprCompiledRelease(ExprCompiled* compiled);

// Releases the compiled program cached on a calculation object (class 11) and clears the cache.
void ExprCompiledDropCache(GObj* function);

// Evaluates the program at n arguments: with asRange the arguments are {start, step} and argument
// i is start plus i steps added one by one; otherwise an array of n doubles. values[i] receives
// the result (a NaN when undefined) and defined[i] 1 when it is no NaN. When heap scratch cannot
// be had, every result of that pass is undefined.
void ExprEvalVector(const ExprCompiled* compiled, int n, const double* arguments, int asRange,
                    double* values, uint8_t* defined);

// Test hook: the number of arguments of every pass run by ExprEvalVector on this thread is
// appended here while it is not null (at most its capacity; the count in passCount).
struct ExprVectorPassLog {
    int* passes;
    int capacity;
    int passCount;
    int heapBlocks;  // heap scratch blocks allocated
};
extern thread_local ExprVectorPassLog* ExprVectorPassLogger;
