// Compiled programs and vector evaluation.
#include "calc/exprvector.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "calc/calcobj.h"
#include "calc/expreval.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/sketch.h"

// Folds everything already known into a stored postfix program, then runs the result over whole
// vectors of arguments, with NaN standing for an undefined value. ExprCompiledGet returns a
// function's cached program or has ExprCompile build one: each stored word passes through the
// Compiler's entry stack, repeated subexpressions are hoisted, and the words are packed into a
// reference-counted record. ExprEvalVector splits the arguments into passes, and evalPass runs
// each on a stack of vectors, re-entering itself for called functions. Compiling, fetching and
// releasing must stay on the user-interface thread, as the counters, caches and reference counts
// have no locking. A reference from ExprCompiledGet must be given back through
// ExprCompiledRelease.
thread_local ExprVectorPassLog* ExprVectorPassLogger = nullptr;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kFloor = 11;  // the function index that round compiles to
// Bounds the earlier repeats that one hoistOnce call replaces. Repeats beyond it are not lost:
// compile calls hoistOnce until nothing repeats, so a later round takes them.
constexpr int kMaxOccurrences = 29;

// Active ExprCompile frames (user-interface thread only), and how often a call was cut at the
// nesting limit: a program cut there depends on where it was reached from, so it is not cached.
int g_compileDepth = 0;
unsigned g_depthCuts = 0;

// One compiled word with the number of words of the subexpression it ends.
struct Entry {
    uint16_t word;
    // For x 2 * 1 + the spans are 1, 1, 3, 1, 5. The right operand of + ends at index 3 with span
    // 1, so the left one ends at index 3 - 1 = 2. Spans are relative, so they survive moving a
    // subexpression as a block.
    int32_t span;
};

// The state of one compilation. The entries serve as both operand stack and output: the code so
// far is a row of complete subexpressions, and entries are taken back only when something folds.
struct Compiler {
    Entry* entries;
    int count;
    double* constants;
    int constantCount;
    // Each pointer here carries one reference. It passes to the finished record, or is released at
    // the end of compile.
    ExprCompiled** subs;
    int subCount;
    // Operand indexes below this name the variable; constant k is operand k + variableCount. With
    // one variable, operand 0 is x and operand 1 is constants[0].
    int variableCount;
    // Cleared when the program is undefined, which still yields a record that can be cached;
    // failed yields no record at all.
    int valid;
    int failed;  // out of memory, or more constants or sub-programs than a word can index
    int angleUnit;
    int distanceUnit;
    std::span<const ObjRef> parents;
};

// Compares bits, not values: 0.0 and -0.0 stay separate constants, since 1/x tells them apart, and
// a NaN would match an identical NaN, which == denies.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool isConstant(const Compiler& c, const Entry& e) {
    return (e.word & 0xF000) == kCompOperand && (e.word & 0x0FFF) >= c.variableCount;
}

double constantOf(const Compiler& c, const Entry& e) {
    return c.constants[(e.word & 0x0FFF) - c.variableCount];
}

void push(Compiler& c, uint16_t word, int32_t span) {
    c.entries[c.count++] = {word, span};
}

// Equal constants share one pool index, so equal subexpressions end up with equal words and
// hoistOnce can find them by comparing words. Constants used up by folding stay in the pool: 2 + 3
// leaves 2, 3 and 5 there.
void pushConstant(Compiler& c, double value) {
    int k = 0;
    while (k < c.constantCount && !sameBits(c.constants[k], value)) k++;
    if (k == c.constantCount) c.constants[c.constantCount++] = value;
    // The operand index has twelve bits; a larger one would spill into the category bits of the
    // word.
    if (k + c.variableCount > 0x0FFF) {
        c.failed = 1;
        return;
    }
    push(c, uint16_t(kCompOperand + k + c.variableCount), 1);
}

// Something undefined was folded in: the rest is not compiled.
void invalidate(Compiler& c) {
    c.valid = 0;
}

// A folded value; a NaN makes the program undefined.
void pushFolded(Compiler& c, double value) {
    // The 0 is a placeholder that keeps the entry stack in shape; with valid cleared, the code is
    // never run.
    if (std::isnan(value)) {
        invalidate(c);
        value = 0;
    }
    pushConstant(c, value);
}

// Scalar evaluation's power; NaN where it has none.
double power(double a, double b) {
    double r;
    return ExprPower(a, b, &r) ? r : kNaN;
}

// A function of a constant, as scalar evaluation computes it; outside the domain: NaN.
double foldFunction(const Compiler& c, int f, double x) {
    bool ok = true;
    const double value = ExprApplyFunction(f, x, c.angleUnit, &ok);
    return ok ? value : kNaN;
}

// Removes the entry at index i (a constant operand of span 1).
void removeEntry(Compiler& c, int i) {
    std::memmove(c.entries + i, c.entries + i + 1, sizeof(Entry) * size_t(c.count - i - 1));
    c.count--;
}

// Appends operator k, or folds it away. Operands are found through their spans, which works
// because the caller has checked that enough complete subexpressions are present.
void compileOperator(Compiler& c, int k) {
    if (k == 5) {
        const Entry top = c.entries[c.count - 1];
        if (isConstant(c, top)) {
            c.count--;
            pushFolded(c, -constantOf(c, top));
        } else {
            push(c, uint16_t(kCompOperator + 5), top.span + 1);
        }
        return;
    }
    const int rightIndex = c.count - 1;
    const Entry right = c.entries[rightIndex];
    const int leftIndex = rightIndex - right.span;
    if (leftIndex < 0) {
        invalidate(c);
        return;
    }
    const Entry left = c.entries[leftIndex];
    const bool leftConst = isConstant(c, left);
    const bool rightConst = isConstant(c, right);
    // Both operands are single entries here, so dropping two entries removes them completely.
    if (leftConst && rightConst) {
        const double a = constantOf(c, left), b = constantOf(c, right);
        double r;
        switch (k) {
            case 0:
                r = a + b;
                break;
            case 1:
                r = a - b;
                break;
            case 2:
                r = a * b;
                break;
            case 3:
                // A constant 1/0 folds to infinity, which pushFolded accepts as a value; 0/0 is
                // NaN and makes the whole program undefined.
                r = a / b;
                break;
            default:
                r = power(a, b);
                break;
        }
        c.count -= 2;
        pushFolded(c, r);
        return;
    }
    // NaN stands for "not a constant": it compares unequal to everything, so the identity tests
    // below need no separate check.
    const double rv = rightConst ? constantOf(c, right) : kNaN;
    const double lv = leftConst ? constantOf(c, left) : kNaN;
    // Dropping the top entry is enough for x+0, x-0, x*1 and x/1, as the constant on the right has
    // span 1. x*0 is deliberately left as code: it must stay NaN where x is undefined, and folding
    // it to 0 would lose that.
    if ((k == 0 || k == 1) && rv == 0) {
        c.count--;
    } else if (k == 0 && lv == 0) {
        // For 0+x the constant lies beneath the right operand, so the entries above it slide down
        // by one; their relative spans remain correct.
        removeEntry(c, leftIndex);
    } else if ((k == 2 || k == 3) && rv == 1) {
        c.count--;
    } else if (k == 2 && lv == 1) {
        removeEntry(c, leftIndex);
    } else {
        push(c, uint16_t(kCompOperator + k), 1 + left.span + right.span);
    }
}

// Multiplies the top subexpression by a unit factor unless the factor is 1.
void scaleTop(Compiler& c, double factor) {
    if (factor == 1) return;
    // The span must be read before the constant is pushed, since afterwards the top entry is the
    // constant. A subexpression of span 3 becomes one of 5: itself, the factor and the
    // multiplication.
    const int32_t span = c.entries[c.count - 1].span;
    pushConstant(c, factor);
    push(c, uint16_t(kCompOperator + 2), span + 2);
}

// A constant argument is folded by the scalar routine, which takes the angle unit itself. For any
// other argument the unit conversion becomes explicit multiplications around the function word,
// because applyFunction calls the library functions directly.
void compileFunction(Compiler& c, int f) {
    if (f >= kCalcFunctionCount) {
        invalidate(c);
        return;
    }
    const Entry top = c.entries[c.count - 1];
    if (isConstant(c, top)) {
        c.count--;
        pushFolded(c, foldFunction(c, f, constantOf(c, top)));
        return;
    }
    // The factor goes in before the function word, since it converts the argument of functions 0
    // to 2; for functions 3 to 5 it follows the word and converts the result.
    if (f <= 2) scaleTop(c, GeomAngleFromUnits(c.angleUnit, 1.0));
    // 2.5 becomes floor(3.0) = 3 and -2.5 becomes floor(-2.0) = -2. The addition is a separate
    // word, so the evaluator's case for this index is a plain floor.
    if (f == kFloor) {  // round: floor (x + 0.5)
        const int32_t span = c.entries[c.count - 1].span;
        pushConstant(c, 0.5);
        push(c, uint16_t(kCompOperator + 0), span + 2);
    }
    push(c, uint16_t(kCompFunction + f), c.entries[c.count - 1].span + 1);
    if (f >= 3 && f <= 5) scaleTop(c, GeomAngleToUnits(1.0, 1));
}

// Appends a call of the object at this parent index. The callee is compiled through its own cache,
// which can lead back here for the calls it makes. An undefined callee makes the caller undefined,
// and a call is not folded even when its argument is constant.
void compileCall(Compiler& c, int index) {
    GObj* callee =
        size_t(index) < c.parents.size() ? ObjRefDeref(c.parents[size_t(index)]) : nullptr;
    if (!callee) {
        invalidate(c);
        return;
    }
    // Scalar evaluation passes the argument through a call of an object that is no function.
    if (!CalcObjIsFunction(callee)) return;
    // A function that calls itself, directly or through others, would compile forever. With a
    // limit of 1000 the cut comes in frame 1001, and the undefined result passes up through every
    // caller.
    if (g_compileDepth > kExprCallDepthLimit) {
        g_depthCuts++;
        invalidate(c);
        return;
    }
    int undefined = 0;
    ExprCompiled* sub = ExprCompiledGet(callee, &undefined);
    if (!sub || undefined) {
        ExprCompiledRelease(sub);
        invalidate(c);
        return;
    }
    // A callee called several times takes one slot, so its calls have equal words and can be
    // hoisted together with their arguments.
    int i = 0;
    while (i < c.subCount && c.subs[i] != sub) i++;
    if (i == c.subCount) {
        if (i > 0x0FFF) {
            ExprCompiledRelease(sub);
            c.failed = 1;
            return;
        }
        // The list takes a reference of its own, and the one from ExprCompiledGet is dropped
        // below. A callee already listed therefore gains nothing.
        sub->refCount++;
        c.subs[c.subCount++] = sub;
    }
    ExprCompiledRelease(sub);
    push(c, uint16_t(kCompCall + i), c.entries[c.count - 1].span + 1);
}

// Ends a derivative's code with "x, call of parent 0, guard": the value stays only where the
// source (always parent 0 of a derivative) is defined, as scalar evaluation has it.
void guardBySource(Compiler& c) {
    // Taken now, because the pushes below change the top entry. A derivative of span 5 ends with
    // span 8: its value, x, the call and the guard.
    const int32_t span = c.entries[c.count - 1].span;
    push(c, uint16_t(kCompOperand + 0), 1);
    const int before = c.count;
    compileCall(c, 0);
    if (!c.valid || c.failed) return;
    // An unchanged count means that compileCall let the argument through, so the x just pushed
    // must go again or two values would remain.
    if (c.count == before) {  // parent 0 is no function: nothing to guard by
        c.count--;
        return;
    }
    push(c, uint16_t(kCompOperator + kCompGuard), span + 3);
}

// Compiles one stored word; operand counts were checked by the caller.
void compileWord(Compiler& c, const ExprProgram* program, uint16_t word) {
    const int index = CalcTokenIndex(word);
    switch (CalcTokenCategory(word)) {
        case kTokCatOperator:
            if (index == 6) return;  // a group changes nothing
            if (index > 5) {
                invalidate(c);
                return;
            }
            compileOperator(c, index);
            return;
        case kTokCatFunction:
            compileFunction(c, index);
            return;
        case kTokCatNumber:
            // Pool entry 0 is reserved for the variable in forms that have one, so its index
            // selects the argument and the pool value is not read.
            if (index < c.variableCount) {
                push(c, uint16_t(kCompOperand + index), 1);
            } else if (index < program->constantCount) {
                pushConstant(c, program->pool[index]);
            } else {
                invalidate(c);
            }
            return;
        case kTokCatAngle:
        case kTokCatDistance:
            if (index >= program->constantCount) {
                invalidate(c);
                return;
            }
            // The constant is converted while compiling, so the unit becomes part of the program;
            // the record notes its units so that ExprCompiledGet can reject it once they differ.
            pushConstant(c, CalcTokenCategory(word) == kTokCatAngle
                                ? GeomAngleToUnits(program->pool[index], 1)
                                : GeomDistanceToUnitsAt(c.distanceUnit, program->pool[index]));
            return;
        case kTokCatValue: {
            GObj* parent =
                size_t(index) < c.parents.size() ? ObjRefDeref(c.parents[size_t(index)]) : nullptr;
            double value = 0;
            // The parent's present value is frozen into the code. The cached program is reused
            // only while the function's recomputeCount stands still, so a new value takes effect
            // through a new stamp.
            if (!parent || !parent->defined || !CalcObjValue(parent, &value)) {
                invalidate(c);
                value = 0;
            }
            pushConstant(c, value);
            return;
        }
        case kTokCatCall:
            compileCall(c, index);
            return;
        default:
            invalidate(c);
            return;
    }
}

// Operands a stored word takes from the compile stack.
int operandsOf(uint16_t word) {
    switch (CalcTokenCategory(word)) {
        case kTokCatOperator:
            return CalcTokenIndex(word) == 6 ? 0 : CalcTokenIndex(word) == 5 ? 1 : 2;
        case kTokCatFunction:
        case kTokCatCall:
            return 1;
        default:
            return 0;
    }
}

// Sets every entry's span from the words: the entries may hold several complete expressions.
void recomputeSpans(Entry* entries, int count) {
    for (int i = 0; i < count; i++) {
        const uint16_t w = entries[i].word;
        int32_t span = 1;
        const int cat = w & 0xF000;
        // Index 5, the negation, is the one operator with a single operand; the guard counts as
        // binary. Copy words keep span 1. Going left to right, the operands' spans are already set
        // when an operator reads them.
        if (cat == kCompOperator && (w & 0x0FFF) != 5) {
            const int32_t right = entries[i - 1].span;
            span = 1 + right + entries[i - 1 - right].span;
        } else if (cat == kCompOperator || cat == kCompFunction || cat == kCompCall) {
            span = 1 + entries[i - 1].span;
        }
        entries[i].span = span;
    }
}

bool sameRange(const Entry* entries, int a, int b, int length) {
    for (int k = 0; k < length; k++) {
        if (entries[a + k].word != entries[b + k].word ||
            entries[a + k].span != entries[b + k].span)
            return false;
    }
    return true;
}

// Hoists one repeated subexpression to the bottom of the stack; false when there is none.
bool hoistOnce(Entry* entries, int* count, Entry* scratch) {
    // In postfix order an expression ends after its parts, so walking down from the end meets a
    // large repeat before the smaller ones inside it.
    for (int j = *count - 2; j >= 2; j--) {
        const int s = entries[j].span;
        if (s <= 1) continue;
        const int start = j - s + 1;
        bool hasCopy = false;
        for (int k = start; k <= j && !hasCopy; k++) hasCopy = entries[k].word >= kCompCopy;
        // A copy word reads a slot lower in the stack. Moved to the bottom, such a subexpression
        // would run before that slot is filled.
        if (hasCopy) continue;
        int found[kMaxOccurrences];
        int n = 0;
        for (int i = start - 1; i >= s - 1 && n < kMaxOccurrences;) {
            if (entries[i].span == s && sameRange(entries, i - s + 1, start, s)) {
                found[n++] = i - s + 1;
                // Skips the whole match, so that occurrences never overlap.
                i -= s;
            } else {
                i--;
            }
        }
        if (n == 0) continue;
        // The copy of the subexpression first, then everything else with each occurrence replaced
        // by a copy of slot 0 and the existing copies moved one slot up.
        int out = 0;
        std::memcpy(scratch, entries + start, sizeof(Entry) * size_t(s));
        out = s;
        int next = n - 1;  // found[] runs from high to low indexes
        for (int i = 0; i < *count;) {
            const bool occurrence = i == start || (next >= 0 && i == found[next]);
            if (occurrence) {
                if (i != start) next--;
                scratch[out++] = {kCompCopy, 1};
                i += s;
                continue;
            }
            Entry e = entries[i++];
            // Copy words hold absolute slot numbers. The new value sits beneath all earlier
            // hoisted ones, so the old slot 0 is now slot 1.
            if (e.word >= kCompCopy) e.word++;
            scratch[out++] = e;
        }
        std::memcpy(entries, scratch, sizeof(Entry) * size_t(out));
        *count = out;
        recomputeSpans(entries, out);
        return true;
    }
    return false;
}

// The most vectors the code keeps on the stack at once.
int stackDepthOf(const Entry* entries, int count) {
    int sp = 0, most = 0;
    for (int i = 0; i < count; i++) {
        const uint16_t w = entries[i].word;
        const int cat = w & 0xF000;
        if (cat == kCompOperator) {
            if ((w & 0x0FFF) != 5) sp--;
        } else if (cat == kCompOperand || w >= kCompCopy) {
            sp++;
        }
        if (sp > most) most = sp;
    }
    return most;
}

void releaseSubs(ExprCompiled** subs, int count) {
    for (int i = 0; i < count; i++) ExprCompiledRelease(subs[i]);
}

// Zeroing makes the record undefined, with no arrays, until the caller fills it in. The single
// reference belongs to the caller.
ExprCompiled* newRecord() {
    auto* r = static_cast<ExprCompiled*>(RtAlloc(sizeof(ExprCompiled)));
    if (r) {
        std::memset(r, 0, sizeof *r);
        r->refCount = 1;
    }
    return r;
}

// Returns a record with one reference, or null when memory or an index range ran out. An undefined
// program gives a record with valid 0 and no code. In both of these cases *undefined is 1.
ExprCompiled* compile(int form, const ExprProgram* program, int* undefined, GObj* function) {
    const int length = program->codeLength;
    Compiler c = {};
    c.variableCount = form < kCalcFormCalculation ? 1 : 0;
    c.valid = 1;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // The fallback values must match those in ExprCompiledGet, or a program compiled without a
    // sketch would never be found in the cache.
    c.angleUnit = settings ? settings->angleUnit : -1;
    c.distanceUnit = settings ? settings->distanceUnit : 0;
    if (function && function->parents) {
        c.parents = std::span<const ObjRef>(ArenaItems(function->parents),
                                            size_t(ArenaCountOf(function->parents)));
    }
    // Each stored word adds at most three entries and one constant; a derivative's guard three
    // entries and a sub-program.
    const size_t entryRoom = size_t(length) * 3 + 4;
    c.entries = static_cast<Entry*>(RtAlloc(sizeof(Entry) * entryRoom));
    c.constants = static_cast<double*>(RtAlloc(sizeof(double) * (size_t(length) + 1)));
    c.subs = static_cast<ExprCompiled**>(RtAlloc(sizeof(ExprCompiled*) * (size_t(length) + 2)));
    Entry* scratch = static_cast<Entry*>(RtAlloc(sizeof(Entry) * entryRoom));
    ExprCompiled* result = nullptr;
    if (c.entries && c.constants && c.subs && scratch) {
        // Stops at the first undefined or failed word, since the entries after it no longer mean
        // anything.
        for (int w = 0; w < length && c.valid && !c.failed; w++) {
            const uint16_t word = program->code[w];
            int have = 0;
            // Operands present: walk back over whole subexpressions.
            for (int top = c.count - 1, need = operandsOf(word); need > 0 && top >= 0; need--) {
                top -= c.entries[top].span;
                have++;
            }
            if (have < operandsOf(word)) {
                invalidate(c);
                break;
            }
            compileWord(c, program, word);
        }
        // One complete expression must remain.
        if (c.valid && !c.failed && (c.count == 0 || c.entries[c.count - 1].span != c.count))
            invalidate(c);
        // The guard comes after the completeness check because it relies on the top span covering
        // the whole derivative.
        if (c.valid && !c.failed && function && function->constraint == kRowDerivative)
            guardBySource(c);
        if (!c.failed) result = newRecord();
        if (result) {
            result->angleUnit = c.angleUnit;
            result->distanceUnit = c.distanceUnit;
        }
    }
    if (result && c.valid) {
        // Each round moves one repeat, so this runs until none is left. Afterwards the code leaves
        // the hoisted values beneath the result, which is the topmost one.
        while (hoistOnce(c.entries, &c.count, scratch)) {
        }
        result->code = static_cast<uint16_t*>(RtAlloc(sizeof(uint16_t) * size_t(c.count)));
        result->constants =
            static_cast<double*>(RtAlloc(sizeof(double) * size_t(c.constantCount + 1)));
        // One extra slot holds the null that ends the list; ExprCompiledRelease walks to it, as
        // the record stores no count.
        result->subPrograms =
            static_cast<ExprCompiled**>(RtAlloc(sizeof(ExprCompiled*) * size_t(c.subCount + 1)));
        if (!result->code || !result->constants || !result->subPrograms) {
            RtFree(result->code);
            RtFree(result->constants);
            RtFree(result->subPrograms);
            // Freed directly, not released: the sub-program references still belong to the
            // compiler state and are dropped once, further down.
            RtFree(result);
            result = nullptr;
        } else {
            for (int i = 0; i < c.count; i++) result->code[i] = c.entries[i].word;
            std::memcpy(result->constants, c.constants, sizeof(double) * size_t(c.constantCount));
            std::memcpy(result->subPrograms, c.subs, sizeof(ExprCompiled*) * size_t(c.subCount));
            result->subPrograms[c.subCount] = nullptr;
            result->valid = 1;
            result->variableCount = c.variableCount;
            result->codeLength = c.count;
            result->stackDepth = stackDepthOf(c.entries, c.count);
            c.subCount = 0;  // the record holds their references now
        }
    }
    if (result && !result->valid) result->variableCount = c.variableCount;
    if (c.subs) releaseSubs(c.subs, c.subCount);
    RtFree(c.entries);
    RtFree(c.constants);
    RtFree(c.subs);
    RtFree(scratch);
    *undefined = result ? !result->valid : 1;
    return result;
}

// --- Evaluation ---

// One pass of m arguments (m <= kExprVectorPass). values may be the argument array itself: every
// argument is read before the first value is written. defined may be null; values are NaN exactly
// where undefined.
void evalPass(const ExprCompiled* p, int m, const double* args, double* values, uint8_t* defined);

// Values and flags are set together, so a caller that passes no flags can still tell by the NaN.
void setUndefined(int m, double* values, uint8_t* defined) {
    for (int i = 0; i < m; i++) values[i] = kNaN;
    if (defined) std::memset(defined, 0, size_t(m));
}

template <typename Fn>
void applyEach(double* a, int m, Fn fn) {
    for (int i = 0; i < m; i++) a[i] = fn(a[i]);
}

// A function over a vector, without domain checks (NaNs mark what is undefined).
void applyFunction(int f, double* a, int m) {
    switch (f) {
        case 0:
            return applyEach(a, m, [](double x) { return std::sin(x); });
        case 1:
            return applyEach(a, m, [](double x) { return std::cos(x); });
        case 2:
            return applyEach(a, m, [](double x) { return std::tan(x); });
        case 3:
            return applyEach(a, m, [](double x) { return std::asin(x); });
        case 4:
            return applyEach(a, m, [](double x) { return std::acos(x); });
        case 5:
            return applyEach(a, m, [](double x) { return std::atan(x); });
        case 6:
            return applyEach(a, m, [](double x) { return std::fabs(x); });
        case 7:
            return applyEach(a, m, [](double x) { return std::sqrt(x); });
        case 8:
            return applyEach(a, m, [](double x) { return std::log(x); });
        case 9:
            return applyEach(a, m, [](double x) { return std::log10(x); });
        case 10:
            return applyEach(a, m, ExprSign);
        case kFloor:
            return applyEach(a, m, [](double x) { return std::floor(x); });
        default:
            return applyEach(a, m, ExprTrunc);
    }
}

// Runs the code over vectors of m; false when the program is malformed. kSingle is the case
// m = 1, compiled separately so that its loops and copies reduce to single moves.
template <bool kSingle>
bool runCode(const ExprCompiled* p, int vectorLength, const double* args, double* stack,
             double** result) {
    const int m = kSingle ? 1 : vectorLength;
    int sp = 0;
    const int depth = p->stackDepth;
    auto vec = [&](int k) { return stack + size_t(k) * size_t(m); };
    for (int w = 0; w < p->codeLength; w++) {
        const uint16_t word = p->code[w];
        const int k = word & 0x0FFF;
        if (word >= kCompCopy) {
            const int slot = word - kCompCopy;
            // The slot must already hold a value and there must be room for another; slot < sp
            // also keeps source and target apart.
            if (slot >= sp || sp >= depth) return false;
            std::memcpy(vec(sp), vec(slot), sizeof(double) * size_t(m));
            sp++;
            continue;
        }
        switch (word & 0xF000) {
            case kCompOperand: {
                if (sp >= depth) return false;
                double* v = vec(sp++);
                if (k < p->variableCount) {
                    std::memcpy(v, args, sizeof(double) * size_t(m));
                } else {
                    const double value = p->constants[k - p->variableCount];
                    for (int i = 0; i < m; i++) v[i] = value;
                }
                break;
            }
            case kCompOperator: {
                if (k == 5) {
                    if (sp < 1) return false;
                    double* a = vec(sp - 1);
                    for (int i = 0; i < m; i++) a[i] = -a[i];
                    break;
                }
                if (k > kCompGuard || sp < 2) return false;
                // The top vector is the right operand. The result overwrites the left one, which
                // becomes the new top.
                const double* b = vec(--sp);
                double* a = vec(sp - 1);
                switch (k) {
                    // The source's value serves as a test only: where it is NaN the derivative
                    // becomes NaN, elsewhere it is kept unchanged.
                    case kCompGuard:
                        for (int i = 0; i < m; i++)
                            if (std::isnan(b[i])) a[i] = kNaN;
                        break;
                    case 0:
                        for (int i = 0; i < m; i++) a[i] += b[i];
                        break;
                    case 1:
                        for (int i = 0; i < m; i++) a[i] -= b[i];
                        break;
                    case 2:
                        for (int i = 0; i < m; i++) a[i] *= b[i];
                        break;
                    case 3:
                        for (int i = 0; i < m; i++) a[i] /= b[i];
                        break;
                    default:
                        for (int i = 0; i < m; i++) a[i] = power(a[i], b[i]);
                        break;
                }
                break;
            }
            case kCompFunction: {
                if (sp < 1 || k >= kCalcFunctionCount) return false;
                applyFunction(k, vec(sp - 1), m);
                break;
            }
            case kCompCall: {
                if (sp < 1) return false;
                double* a = vec(sp - 1);
                // The argument vector is replaced by the result in place. No flags are requested,
                // because undefined elements come back as NaN and carry on through the following
                // words.
                evalPass(p->subPrograms[k], m, a, a, nullptr);
                break;
            }
            default:
                return false;
        }
    }
    if (sp < 1) return false;
    *result = vec(sp - 1);
    return true;
}

void evalPass(const ExprCompiled* p, int m, const double* args, double* values, uint8_t* defined) {
    // Must come before the code check: a function defined by data has samples but no code, and
    // would otherwise count as undefined.
    if (p->sampleCache) {
        for (int i = 0; i < m; i++) {
            double v = 0;
            const bool ok = SampledFnLookup(p->sampleCache, args[i], &v) && !std::isnan(v);
            values[i] = ok ? v : kNaN;
            if (defined) defined[i] = ok;
        }
        return;
    }
    if (!p->valid || !p->code || p->stackDepth < 1) {
        setUndefined(m, values, defined);
        return;
    }
    double local[kExprVectorLocalSlots];
    double* stack = local;
    // The local array has one double per slot, so it serves a single argument with a shallow
    // program; anything else needs m doubles per slot from the heap. If that allocation fails, the
    // whole pass is undefined.
    if (m != 1 || p->stackDepth > kExprVectorLocalSlots) {
        stack = static_cast<double*>(RtAlloc(sizeof(double) * size_t(m) * size_t(p->stackDepth)));
        if (!stack) {
            setUndefined(m, values, defined);
            return;
        }
        if (ExprVectorPassLogger) ExprVectorPassLogger->heapBlocks++;
    }
    double* result = nullptr;
    const bool ran = m == 1 ? runCode<true>(p, m, args, stack, &result)
                            : runCode<false>(p, m, args, stack, &result);
    if (ran) {
        // Written only after the run has finished, which is what lets values and args be the same
        // array.
        for (int i = 0; i < m; i++) {
            values[i] = result[i];
            if (defined) defined[i] = !std::isnan(result[i]);
        }
    } else {
        setUndefined(m, values, defined);
    }
    if (stack != local) RtFree(stack);
}

}  // namespace

// The depth counts compilations in progress, including those started by nested calls, and
// compileCall tests it. It must come down again on every path, so the work is done in compile,
// whose result is awaited here.
ExprCompiled* ExprCompile(int form, const ExprProgram* program, int* undefined, GObj* function) {
    KernelCheckUiThread("ExprCompile");
    g_compileDepth++;
    ExprCompiled* result = compile(form, program, undefined, function);
    g_compileDepth--;
    return result;
}

// On return the caller owns one reference, separate from the cache's own, so the program stays
// usable if the cache is dropped meanwhile. A null result comes with *undefined set to 1.
ExprCompiled* ExprCompiledGet(GObj* function, int* undefined) {
    KernelCheckUiThread("ExprCompiledGet");
    if (function->objClass != kClassCalc) {
        *undefined = 1;
        return nullptr;
    }
    CalcObject* f = reinterpret_cast<CalcObject*>(function);
    const int32_t stamp = int32_t(function->recomputeCount);
    // Units are folded into the program: one compiled without a sketch, or before the sketch's
    // units changed, gives wrong values now (a sine's angle factor of 0 without a sketch).
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const int angleUnit = settings ? settings->angleUnit : -1;
    const int distanceUnit = settings ? settings->distanceUnit : 0;
    if (f->compiled && f->compiledStamp == stamp && f->compiled->angleUnit == angleUnit &&
        f->compiled->distanceUnit == distanceUnit) {
        f->compiled->refCount++;
        *undefined = f->compiledUndefined;
        return f->compiled;
    }
    // The cache is emptied before compiling, so a function that reaches itself cannot pick up the
    // outdated program.
    ExprCompiledDropCache(function);
    ExprCompiled* compiled = nullptr;
    int undef = 1;
    // The counter only grows, so a difference afterwards shows that a cut happened somewhere
    // below, however deep. Such a result is handed to the caller but not cached.
    const unsigned cutsBefore = g_depthCuts;
    if (f->tokenCount > 0) {
        compiled = ExprCompile(f->form, &f->program, &undef, function);
    } else {
        // A function defined by data keeps its samples in place of the program.
        compiled = newRecord();
        if (compiled) {
            compiled->valid = 1;
            compiled->variableCount = 1;
            // Points into the function object itself. Releasing the record does not free the
            // samples, and the record must not be evaluated once the object is gone.
            compiled->sampleCache = &f->samples;
            compiled->angleUnit = angleUnit;
            compiled->distanceUnit = distanceUnit;
            undef = 0;
        }
    }
    *undefined = compiled ? undef : 1;
    if (!compiled) return nullptr;
    if (g_depthCuts == cutsBefore) {
        // The second reference is the cache's; the first goes to the caller.
        compiled->refCount++;
        f->compiled = compiled;
        f->compiledStamp = stamp;
        f->compiledUndefined = undef;
    }
    return compiled;
}

void ExprCompiledRelease(ExprCompiled* compiled) {
    if (!compiled) return;
    KernelCheckUiThread("ExprCompiledRelease");
    // Sub-programs and arrays go only with the last reference. Undefined and sampled records have
    // no sub-program list, hence the test before the walk.
    if (--compiled->refCount > 0) return;
    if (compiled->subPrograms) {
        for (ExprCompiled** s = compiled->subPrograms; *s; s++) ExprCompiledRelease(*s);
    }
    RtFree(compiled->code);
    RtFree(compiled->constants);
    RtFree(compiled->subPrograms);
    RtFree(compiled);
}

void ExprCompiledDropCache(GObj* function) {
    if (function->objClass != kClassCalc) return;
    CalcObject* f = reinterpret_cast<CalcObject*>(function);
    ExprCompiled* old = f->compiled;
    // The fields are cleared before the release, so the object never points at a freed record.
    // Holders of other references keep theirs.
    f->compiled = nullptr;
    f->compiledStamp = 0;
    f->compiledUndefined = 0;
    ExprCompiledRelease(old);
}

// With asRange, arguments holds just a start and a step: 1 and 0.5 give 1, 1.5, 2 and so on.
// Otherwise it holds n arguments. Nothing is written when n is 0 or negative.
void ExprEvalVector(const ExprCompiled* compiled, int n, const double* arguments, int asRange,
                    double* values, uint8_t* defined) {
    if (n <= 0) return;
    double args[kExprVectorPass];
    double x = asRange ? arguments[0] : 0;
    const double step = asRange ? arguments[1] : 0;
    for (int done = 0; done < n;) {
        // For n = 2 * kExprVectorPass + 3 there are two full passes and a last one of 3.
        const int m = n - done < kExprVectorPass ? n - done : kExprVectorPass;
        const double* passArgs = arguments + done;
        if (asRange) {
            for (int i = 0; i < m; i++) {
                args[i] = x;
                // x runs on from one pass to the next by repeated addition, so the arguments do
                // not depend on where the passes are cut.
                x += step;
            }
            passArgs = args;
        }
        if (ExprVectorPassLog* log = ExprVectorPassLogger) {
            // The count goes on past the capacity, so a reader of the log can see that some pass
            // sizes were not recorded.
            if (log->passCount < log->capacity) log->passes[log->passCount] = m;
            log->passCount++;
        }
        evalPass(compiled, m, passArgs, values + done, defined ? defined + done : nullptr);
        done += m;
    }
}
