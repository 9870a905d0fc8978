// Expression programs: parsing key tokens into postfix programs, dimension analysis, copying,
// freeing and writing programs back as key tokens.
#include "calc/exprparse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "calc/calcobj.h"
#include "calc/measure.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"

namespace {

// Rows: the incoming marker index 0 ... 9; columns: the stack top's marker index 0 ... 8
// (+, -, *, /, ^, negate, group, end, open; close arrives only as input).
constexpr int kMarkerRows = 10, kMarkerColumns = 9;
constexpr int8_t kPrecedence[kMarkerRows][kMarkerColumns] = {
    {0, 0, -1, -1, -1, -1, 1, 1, 1},      // +
    {0, 0, -1, -1, -1, -1, 1, 1, 1},      // -
    {1, 1, 0, 0, -1, -1, 1, 1, 1},        // *
    {1, 1, 0, 0, -1, -1, 1, 1, 1},        // /
    {1, 1, 1, 1, 1, 1, 1, 1, 1},          // ^
    {1, 1, 1, 1, -1, 0, 1, 1, 1},         // negate
    {-1, -1, -1, -1, -1, -1, 0, -1, -1},  // group
    {-1, -1, -1, -1, -1, -1, 1, 0, -1},   // end
    {-1, -1, -1, -1, -1, -1, 1, 1, 0},    // open
    {-1, -1, -1, -1, -1, -1, 0, 1, 0},    // close
};

// Associativity flags by marker index 0 ... 15.
constexpr uint8_t kOperatorFlags[16] = {6,    6,    6, 6, 0xA, 9, 5,    0x10,
                                        0x10, 0x10, 0, 8, 2,   1, 0x10, 0};

constexpr int kMarkOpen = 8;
constexpr int kMarkClose = 9;

int markerIndex(CalcToken t) {
    return ExprBracketCode(t) & 0xF;
}

bool isOpening(CalcToken t) {
    return markerIndex(t) == kMarkOpen;
}

// The parser's working state.
struct Parse {
    CalcKeyDef* def;
    ArenaList candidates;
    int candidateCount;
    bool output;
    // Output mode.
    uint16_t* code;
    int codeCapacity;
    int codeLength;
    double* pool;
    int poolCount;
    int poolFirst;  // first entry that holds a constant
    uint32_t stamp;
    int localCount;
    // The operator stack, bottom kTokEnd.
    CalcToken stack[kExprStackSlots];
    int depth;
};

// The candidate that token index i names, or null when the index is outside the list.
GObj* candidateAt(const Parse& p, int i) {
    return i < p.candidateCount ? GObjListAt(p.candidates, i) : nullptr;
}

// The object's local index, handed out on first use; -1 when twelve bits no longer hold it.
int localIndex(Parse& p, GObj* obj) {
    if (obj->parseStamp >= p.stamp && obj->parseStamp - p.stamp < uint32_t(p.localCount))
        return int(obj->parseStamp - p.stamp);
    if (p.localCount >= kExprIndexLimit) return -1;
    obj->parseStamp = p.stamp + uint32_t(p.localCount);
    return p.localCount++;
}

void emit(Parse& p, uint16_t word) {
    if (!p.output || word == kTokEnd) return;
    if (word == kTokGroup && p.codeLength > 0 && p.code[p.codeLength - 1] == kTokGroup) return;
    // The code array is sized so that this cannot fail; the check keeps a miscount harmless.
    if (p.codeLength < p.codeCapacity) p.code[p.codeLength++] = word;
}

// The pool entry of a constant (equal values share one); -1 when twelve bits no longer hold it.
int poolIndex(Parse& p, double value) {
    for (int k = p.poolFirst; k < p.poolCount; k++)
        if (p.pool[k] == value) return k;
    if (p.poolCount >= kExprIndexLimit) return -1;
    p.pool[p.poolCount] = value;
    return p.poolCount++;
}

// Takes a stamp for the parse. The counter restarts before it would wrap, with every stamp word
// of the sketch cleared, so that no stale word can look current.
void takeStamp(Parse& p, GObj* anchor) {
    SketchRecord* sketch = CurrentSketch;
    const uint32_t room = uint32_t(p.candidateCount) + 2;
    if (sketch->parseStampCounter > UINT32_MAX - room) {
        for (GObj* o = sketch->firstObject; o; o = o->listNext) o->parseStamp = 0;
        for (int i = 0; i < p.candidateCount; i++)
            if (GObj* o = GObjListAt(p.candidates, i)) o->parseStamp = 0;
        if (anchor) anchor->parseStamp = 0;
        sketch->parseStampCounter = 0;
    }
    p.stamp = sketch->parseStampCounter + 1;
    // A candidate may carry a word from another sketch's counter (a copied or tool object):
    // one that looks current already is cleared.
    for (int i = 0; i < p.candidateCount; i++) {
        GObj* o = GObjListAt(p.candidates, i);
        if (o && o->parseStamp >= p.stamp) o->parseStamp = 0;
    }
    if (anchor) {
        anchor->parseStamp = p.stamp;
        p.localCount = 1;
    }
}

// Runs of digit and point tokens: each may gain an implicit multiplication.
int digitRuns(const CalcKeyDef* def) {
    int runs = 0;
    bool inRun = false;
    for (int i = 0; i < def->count; i++) {
        const bool digit = def->tokens[i] <= kTokPoint;
        if (digit && !inRun) runs++;
        inRun = digit;
    }
    return runs;
}

// The parse proper, shared by both modes. Returns 0 or an error code with *taken the number of
// tokens taken (reading past the end takes one more).
int run(Parse& p, int* taken) {
    const CalcKeyDef* def = p.def;
    const int count = def->count;
    int pos = 0;
    bool expectOperand = true;
    bool pendingMul = false;
    bool haveCurrent = false;  // the operator being looked at again after a reduction
    CalcToken current = 0;
    p.stack[0] = kTokEnd;
    p.depth = 1;
    auto fail = [&](int code) {
        *taken = pos;
        return code;
    };
    if (count == 0) return fail(kExprErrEmpty);
    for (;;) {
        if (p.depth >= kExprStackSlots) return fail(kExprErrTooDeep);
        if (expectOperand) {
            const CalcToken t = pos < count ? def->tokens[pos] : kTokEnd;
            const int category = CalcTokenCategory(t);
            if (category == kTokCatValue) {
                pos++;
                GObj* obj = candidateAt(p, CalcTokenIndex(t));
                if (!obj) return fail(kExprErrUnexpected);
                if (p.output) {
                    const int local = localIndex(p, obj);
                    if (local < 0) return fail(kExprErrUnexpected);
                    emit(p, uint16_t(kTokCatValue + local));
                }
                expectOperand = false;
                continue;
            }
            if (t == kTokVar) {
                pos++;
                // A calculation has no variable: reading it would read a pool constant.
                if (def->form == kCalcFormCalculation) return fail(kExprErrUnexpected);
                emit(p, kTokCatNumber);
                expectOperand = false;
                continue;
            }
            if (t == kTokSub) {
                pos++;
                p.stack[p.depth++] = kTokNeg;
                continue;
            }
            ExprNumber number;
            if (pos < count && ExprReadNumber(count - pos, def->tokens + pos, &number)) {
                pos += number.consumed;
                if (p.output) {
                    const int k = poolIndex(p, number.value);
                    if (k < 0) return fail(kExprErrUnexpected);
                    emit(p, uint16_t(number.category + k));
                }
                expectOperand = false;
                pendingMul = !number.piOrE && pos < count && ExprStartsOperand(def->tokens[pos]);
                continue;
            }
            const bool function =
                category == kTokCatFunction && CalcTokenIndex(t) < kCalcFunctionCount;
            if (t == kTokOpen || t == kTokOpenMark || function) {
                pos++;
                p.stack[p.depth++] = t;
                continue;
            }
            if (category == kTokCatCall) {
                pos++;
                // Only a function can be called: a calculation's program has no variable, and a
                // call of it would run that program with a constant replaced by the argument.
                GObj* obj = candidateAt(p, CalcTokenIndex(t));
                if (!obj || !CalcObjIsFunction(obj)) return fail(kExprErrUnexpected);
                CalcToken pushed = t;
                if (p.output) {
                    const int local = localIndex(p, obj);
                    if (local < 0) return fail(kExprErrUnexpected);
                    pushed = CalcToken(kTokCatCall + local);
                }
                p.stack[p.depth++] = pushed;
                continue;
            }
            if (t == kTokPoint) {
                // A point with no digit: positioned after the point.
                const int code = pos == count - 1 ? kExprErrIncomplete : kExprErrUnexpected;
                pos += 2;
                return fail(code);
            }
            if (pos >= count) {
                pos++;
                return fail(isOpening(p.stack[p.depth - 1]) ? kExprErrUnclosed
                                                            : kExprErrIncomplete);
            }
            pos++;
            return fail(kExprErrUnexpected);
        }
        // Expecting an operator.
        if (!haveCurrent) {
            if (pendingMul) {
                current = kTokMul;
                pendingMul = false;
            } else {
                current = pos < count ? def->tokens[pos] : kTokEnd;
                pos++;
                // Only the five binary operators, ")" and the end stand here; the stack's own
                // codes (negate, group, markers) as input would leave a program with operands
                // to spare, and other codes index no table row.
                const bool end = pos > count;
                if (!end && !(current >= kTokAdd && current <= kTokPow) && current != kTokClose)
                    return fail(kExprErrUnexpected);
            }
            haveCurrent = true;
        }
        const CalcToken top = p.stack[p.depth - 1];
        const int in = markerIndex(current);
        const int topIndex = markerIndex(top);
        // The input filter above and the codes pushed keep both in the table; a code that is not
        // would read past it.
        if (in >= kMarkerRows || topIndex >= kMarkerColumns) return fail(kExprErrUnexpected);
        const int rule = kPrecedence[in][topIndex];
        if (rule < 0) {
            if (topIndex == kMarkOpen) return fail(kExprErrUnclosed);
            p.depth--;
            emit(p, top);
            continue;
        }
        if (rule == 0) {
            p.depth--;
            if (topIndex == kMarkOpen) {
                emit(p, top == kTokOpen || top == kTokOpenMark ? kTokGroup : top);
                haveCurrent = false;
                continue;
            }
            emit(p, top);
            if (p.depth == 0) break;  // the end met the bottom of the stack
            continue;
        }
        if (in == kMarkClose) return fail(kExprErrUnopened);
        p.stack[p.depth++] = current;
        haveCurrent = false;
        expectOperand = true;
    }
    *taken = pos;
    return 0;
}

// Shrinks a kernel block to n elements of size bytes; n == 0 frees it. 1, or 0 unchanged.
template <typename T>
int shrink(T** block, int n) {
    if (n == 0) {
        KernelFree(*block);
        *block = nullptr;
        return 1;
    }
    void* b = *block;
    if (!KernelRealloc(1, size_t(n) * sizeof(T), &b)) return 0;
    *block = static_cast<T*>(b);
    return 1;
}

}  // namespace

CalcToken ExprBracketCode(CalcToken t) {
    if (t == kTokOpen) return kTokOpenMark;
    if (t == kTokClose) return kTokCloseMark;
    const int category = CalcTokenCategory(t);
    if (category == kTokCatFunction || category == kTokCatCall) return kTokOpenMark;
    return t;
}

int ExprTokenSide(CalcToken t) {
    const uint8_t flags = kOperatorFlags[ExprBracketCode(t) & 0xF];
    if ((flags & 0x1) || ((flags & 0x2) && (flags & 0x4))) return 0;
    if ((flags & 0x2) && (flags & 0x8)) return 1;
    return -1;
}

int ExprPrecedence(int incoming, int top) {
    if (incoming < 0 || incoming >= kMarkerRows || top < 0 || top >= kMarkerColumns) return -1;
    return kPrecedence[incoming][top];
}

bool ExprNeedsBracket(int op, int parentOp) {
    if (op == parentOp) return false;
    if (op < 0) return true;
    if (parentOp < 0) return false;
    return ExprPrecedence(op, parentOp) != 1;
}

int ExprParseTokens(CalcKeyDef* def, ArenaList candidates, GObj* anchor, ExprProgram* outProgram,
                    ArenaList* outParents, int* errorPos) {
    Parse p = {};
    p.def = def;
    p.candidates = candidates;
    p.candidateCount = ArenaCountOf(candidates);
    p.output = outProgram && outParents;
    int result = 0;
    int taken = 0;
    ArenaList parents = 0;
    if (p.output) {
        if (!CurrentSketch) {
            if (errorPos) *errorPos = 0;
            return kExprErrMemory;  // stamps need the sketch's counter
        }
        takeStamp(p, anchor);
        p.codeCapacity = def->count + digitRuns(def);
        // Every constant takes at least one token, and forms 0 ... 3 reserve entry 0.
        const int poolCapacity = def->count + 1;
        p.code = static_cast<uint16_t*>(KernelAlloc(size_t(p.codeCapacity + 1) * 2, 0));
        p.pool = static_cast<double*>(KernelAlloc(size_t(poolCapacity) * sizeof(double), 0));
        if (!p.code || !p.pool) {
            result = kExprErrMemory;
            goto done;
        }
        p.poolCount = p.poolFirst = def->form == kCalcFormCalculation ? 0 : 1;
        if (p.poolCount) p.pool[0] = 0;
    }
    result = run(p, &taken);
    if (result || !p.output) goto done;
    if (p.localCount > 0) {
        if (!ArenaAllocCount(uint32_t(p.localCount), &parents, uint32_t(p.localCount))) {
            result = kExprErrMemory;
            goto done;
        }
        uint32_t* items = ArenaItems(parents);
        if (anchor) items[0] = ObjRefOf(anchor);
        for (int i = 0; i < p.candidateCount; i++) {
            GObj* obj = GObjListAt(candidates, i);
            if (obj && obj->parseStamp >= p.stamp) items[obj->parseStamp - p.stamp] = ObjRefOf(obj);
        }
    }
    if (!shrink(&p.pool, p.poolCount) || !shrink(&p.code, p.codeLength)) {
        result = kExprErrMemory;
        goto done;
    }
    // Nothing can fail from here on: the tokens now index the new parent list.
    for (int i = 0; i < def->count; i++) {
        const CalcToken t = def->tokens[i];
        const int category = CalcTokenCategory(t);
        if (category != kTokCatValue && category != kTokCatCall) continue;
        GObj* obj = GObjListAt(candidates, CalcTokenIndex(t));
        def->tokens[i] = CalcToken(category + int(obj->parseStamp - p.stamp));
    }
    *outProgram = {p.code, p.pool, p.codeLength, p.poolCount, 0, 0, 0};
    *outParents = parents;
    p.code = nullptr;
    p.pool = nullptr;
    parents = 0;
    if (def->form == kCalcFormCalculation) ExprProgramDimensions(outProgram, *outParents, nullptr);
done:
    if (p.output) {
        KernelFree(p.code);
        KernelFree(p.pool);
        if (parents) ArenaFree(&parents);
        if (CurrentSketch) CurrentSketch->parseStampCounter = p.stamp + uint32_t(p.localCount);
    }
    if (errorPos) *errorPos = result ? (taken > 0 ? taken - 1 : 0) : 0;
    return result;
}

// --- Dimension analysis ---

namespace {

struct Dim {
    int32_t angle;
    int32_t distance;
    int32_t mixed;
};

constexpr Dim kDimPlain = {0, 0, 0};
constexpr Dim kDimMixed = {0, 0, 1};

bool hasExponent(const Dim& d) {
    return d.angle != 0 || d.distance != 0;
}

// The stored triple of a calculation's program, or the measurement kind's exponents.
Dim parentDim(GObj* obj) {
    if (!obj || obj->constraint < 0 || obj->constraint >= kConstraintCount) return kDimPlain;
    const int kind = ConstraintTable[obj->constraint].measureKind;
    if (kind == 12 || kind == kMeasureKindFreeCalc) {
        if (obj->objClass != kClassCalc) return kDimPlain;
        const ExprProgram& q = reinterpret_cast<const CalcObject*>(obj)->program;
        return {q.angleExponent, q.distanceExponent, q.mixed};
    }
    if (kind < kMeasureKindCount)
        return {MeasureKindTable[kind].angleExponent, MeasureKindTable[kind].distExponent, 0};
    return kDimPlain;
}

Dim analyse(ExprProgram* program, ArenaList parents, const Dim* variable, int depth);

// The triple of a call's result: the callee analysed with the argument as its variable.
Dim callDim(GObj* callee, const Dim& argument, int depth) {
    if (!CalcObjIsFunction(callee)) return argument;
    CalcObject* f = reinterpret_cast<CalcObject*>(callee);
    if (f->tokenCount == 0) return kDimPlain;
    if (depth >= kExprCallDepthLimit) return kDimMixed;
    return analyse(&f->program, callee->parents, &argument, depth + 1);
}

Dim analyse(ExprProgram* program, ArenaList parents, const Dim* variable, int depth) {
    Dim stack[kExprStackSlots];
    int sp = 0;
    // The integer value of the last word when it was an integral plain number.
    bool lastInteger = false;
    int32_t integer = 0;
    Dim result = kDimMixed;
    for (int w = 0; w < program->codeLength; w++) {
        const uint16_t word = program->code[w];
        const int category = CalcTokenCategory(word);
        const int index = CalcTokenIndex(word);
        bool wordInteger = false;
        Dim pushed;
        switch (category) {
            case kTokCatNumber:
                if (variable && index == 0) {
                    pushed = *variable;
                } else {
                    pushed = kDimPlain;
                    if (index < program->constantCount) {
                        const double v = program->pool[index];
                        if (v > -1073741823.0 && v < 1073741823.0 && v == std::floor(v)) {
                            wordInteger = true;
                            integer = int32_t(v);
                        }
                    }
                }
                break;
            case kTokCatAngle:
                pushed = {1, 0, 0};
                break;
            case kTokCatDistance:
                pushed = {0, 1, 0};
                break;
            case kTokCatValue:
                pushed = parentDim(GObjListAt(parents, index));
                break;
            case kTokCatCall:
            case kTokCatFunction:
            case kTokCatOperator: {
                const bool binary = category == kTokCatOperator && index <= 4;
                if (sp < (binary ? 2 : 1)) goto done;
                Dim& a = stack[sp - (binary ? 2 : 1)];
                const Dim b = stack[sp - 1];
                if (category == kTokCatCall) {
                    a = callDim(GObjListAt(parents, index), a, depth);
                } else if (category == kTokCatFunction) {
                    switch (index) {
                        case 0:
                        case 1:
                        case 2:
                        case 10:  // sin, cos, tan, sgn
                            a = kDimPlain;
                            break;
                        case 3:
                        case 4:
                        case 5:  // the inverse functions give angles
                            a = {1, 0, 0};
                            break;
                        case 7:  // sqrt
                            if (a.angle % 2 == 0 && a.distance % 2 == 0)
                                a = {a.angle / 2, a.distance / 2, a.mixed};
                            else
                                a = kDimMixed;
                            break;
                        case 8:
                        case 9:  // ln, log
                            a = {0, 0, a.mixed || hasExponent(a)};
                            break;
                        default:  // abs, round, trunc
                            break;
                    }
                } else {
                    switch (index) {
                        case 0:
                        case 1:  // + and -
                            if (a.angle != b.angle || a.distance != b.distance)
                                a = kDimMixed;
                            else
                                a.mixed = a.mixed || b.mixed;
                            break;
                        case 2:
                            a = {a.angle + b.angle, a.distance + b.distance, a.mixed || b.mixed};
                            break;
                        case 3:
                            a = {a.angle - b.angle, a.distance - b.distance, a.mixed || b.mixed};
                            break;
                        case 4:
                            if (lastInteger)
                                a = {a.angle * integer, a.distance * integer, a.mixed};
                            else if (hasExponent(a) || a.mixed)
                                a = kDimMixed;
                            else
                                a = {0, 0, hasExponent(b) || b.mixed};
                            break;
                        default:  // negate, group
                            break;
                    }
                    if (binary) sp--;
                }
                lastInteger = false;
                continue;
            }
            default:
                goto done;
        }
        if (sp >= kExprStackSlots) goto done;
        stack[sp++] = pushed;
        lastInteger = wordInteger;
    }
    if (sp == 1) result = stack[0];
done:
    program->angleExponent = result.angle;
    program->distanceExponent = result.distance;
    program->mixed = result.mixed;
    return result;
}

}  // namespace

void ExprProgramDimensions(ExprProgram* program, ArenaList parents, const int32_t* variable) {
    Dim v;
    if (variable) v = {variable[0], variable[1], variable[2]};
    analyse(program, parents, variable ? &v : nullptr, 0);
}

void ExprProgramFree(ExprProgram* program) {
    KernelFree(program->code);
    KernelFree(program->pool);
    *program = {};
}

int ExprProgramCopy(const ExprProgram* source, ExprProgram* dest) {
    if (source == dest) return 0;
    uint16_t* code = nullptr;
    double* pool = nullptr;
    if (source->codeLength > 0) {
        code = static_cast<uint16_t*>(KernelAlloc(size_t(source->codeLength) * 2, 0));
        if (!code) return 100;
        std::memcpy(code, source->code, size_t(source->codeLength) * 2);
    }
    if (source->constantCount > 0) {
        pool = static_cast<double*>(KernelAlloc(size_t(source->constantCount) * sizeof(double), 0));
        if (!pool) {
            KernelFree(code);
            return 100;
        }
        std::memcpy(pool, source->pool, size_t(source->constantCount) * sizeof(double));
    }
    ExprProgram copy = *source;
    copy.code = code;
    copy.pool = pool;
    ExprProgramFree(dest);
    *dest = copy;
    return 0;
}

// --- Writing a program as key tokens ---

namespace {

// A growing token array on the kernel heap; failed marks a lost allocation.
struct TokenSink {
    CalcToken* tokens = nullptr;
    int count = 0;
    int capacity = 0;
    bool failed = false;
};

constexpr int kSinkPage = 40;

void ExprEmitKey(TokenSink& sink, CalcToken t) {
    if (sink.failed) return;
    if (sink.count == sink.capacity) {
        void* block = sink.tokens;
        const int capacity = sink.capacity + kSinkPage;
        if (!KernelRealloc(1, size_t(capacity) * sizeof(CalcToken), &block)) {
            sink.failed = true;
            return;
        }
        sink.tokens = static_cast<CalcToken*>(block);
        sink.capacity = capacity;
    }
    sink.tokens[sink.count++] = t;
}

// Room for the text of any double in fixed notation with its shortest round-trip digits: a
// sign, 309 integer digits or up to 324 fraction digits with the "0.", and the terminator.
constexpr int kFixedTextRoom = 340;

// Appends the digits, point and sign of a fixed or scientific text as tokens; an exponent
// becomes "*10^" and its own sign and digits (zeros before its first other digit dropped).
void emitText(TokenSink& sink, const char* text, int n) {
    bool inExponent = false, exponentDigit = false;
    for (int i = 0; i < n; i++) {
        const char c = text[i];
        if (c == '.') {
            ExprEmitKey(sink, kTokPoint);
        } else if (c == '-') {
            ExprEmitKey(sink, kTokSub);
        } else if (c == 'e') {
            for (CalcToken t : {kTokMul, CalcToken(1), CalcToken(0), kTokPow}) ExprEmitKey(sink, t);
            inExponent = true;
            if (i + 1 < n && text[i + 1] == '+') i++;
        } else if (c >= '0' && c <= '9') {
            if (inExponent && !exponentDigit && c == '0') continue;
            if (inExponent) exponentDigit = true;
            ExprEmitKey(sink, CalcToken(c - '0'));
        }
    }
}

// Whether the digits of text, followed by the unit token (0: none), read back through
// ExprReadNumber as exactly `stored`. The parser reads a leading "-" as a negation, which is
// exact, so the sign does not change the answer.
bool readsBack(const char* text, int n, CalcToken unit, double stored) {
    CalcToken tokens[kFixedTextRoom + 1];
    int count = 0;
    for (int i = 0; i < n; i++) {
        const char c = text[i];
        if (c == '-' || c == '.' || (c >= '0' && c <= '9'))
            tokens[count++] = c == '-' ? kTokSub : c == '.' ? kTokPoint : CalcToken(c - '0');
        else
            return false;
    }
    if (unit) tokens[count++] = unit;
    ExprNumber number;
    return ExprReadNumber(count, tokens, &number) && number.consumed == count &&
           number.value == stored;
}

// The shortest digits, in plain positional notation (integers in full), of the constant that
// read back as the stored value: value is the constant in the unit of the unit token that follows
// it (0: a plain number, value == stored). A unit conversion may need a neighbour of the
// converted value to land on the stored one; up to four steps each way are tried. The length of
// the text, or 0 when no such digits exist (a value with more fraction digits than the reader
// keeps, or a conversion that cannot land).
int exactDigits(double value, CalcToken unit, double stored, char (&text)[kFixedTextRoom]) {
    if (!std::isfinite(value)) return 0;
    double candidate = value;
    const int tries = unit ? 9 : 1;
    for (int k = 0; k < tries; k++) {
        // 0, +1, -1, +2, -2 ... steps of one unit in the last place from the value.
        if (k > 0) {
            candidate = value;
            const double toward = k % 2 ? HUGE_VAL : -HUGE_VAL;
            for (int s = 0; s < (k + 1) / 2; s++) candidate = std::nextafter(candidate, toward);
        }
        const auto r = std::to_chars(text, text + sizeof text, candidate, std::chars_format::fixed);
        if (r.ec != std::errc()) continue;
        const int n = int(r.ptr - text);
        if (readsBack(text, n, unit, stored)) return n;
    }
    return 0;
}

// Writes a constant as tokens that read back as the stored value (see exactDigits). Returns
// false when no such digits exist: the shortest scientific form "(m*10^e)" is written instead,
// which reads back only approximately.
bool ExprEmitNumber(TokenSink& sink, double value, CalcToken unit, double stored) {
    char text[kFixedTextRoom];
    if (const int n = exactDigits(value, unit, stored, text)) {
        emitText(sink, text, n);
        // Digits past the caption's length rule read back, but no caption shows them whole.
        return n - (text[0] == '-') <= kExprConstantMaxChars;
    }
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const int n = r.ec == std::errc() ? int(r.ptr - text) : 0;
    const bool exponent = std::memchr(text, 'e', size_t(n)) != nullptr;
    if (exponent) ExprEmitKey(sink, kTokOpen);
    emitText(sink, text, n);
    if (exponent) ExprEmitKey(sink, kTokClose);
    return false;
}

}  // namespace

int ExprConstantDigits(double value, CalcToken unit, double stored, char* out, int size) {
    char text[kFixedTextRoom];
    const int n = exactDigits(value, unit, stored, text);
    if (n == 0 || n - (text[0] == '-') > kExprConstantMaxChars || n >= size) return 0;
    std::memcpy(out, text, size_t(n));
    out[n] = 0;
    return n;
}

ExprConstantForm ExprConstantFormOf(int category, double stored, int angleUnit, int distanceUnit) {
    ExprConstantForm form = {stored, 0, {}, 0};
    CalcToken base = 0;
    if (category == kTokCatAngle) {
        const bool degrees = angleUnit == 1 || angleUnit == 2;
        form.unit = degrees ? CalcToken(kTokAngleUnit + 2) : kTokAngleUnit;
        form.value = degrees ? stored * kNumDegPerRad : stored;
        base = kTokAngleUnit;
    } else if (category == kTokCatDistance) {
        const int unit = distanceUnit >= 0 && distanceUnit <= 2 ? distanceUnit : 0;
        form.unit = CalcToken(kTokDistanceUnit + unit);
        form.value = GeomDistanceToUnitsAt(unit, stored);
        base = kTokDistanceUnit;
    }
    form.length = ExprConstantDigits(form.value, form.unit, stored, form.digits, kExprFormDigits);
    // No decimal in the sketch's unit reads back: the base unit (pixels, radians) always has one,
    // so that 7 px in a centimetre sketch stays 7 px.
    if (!form.length && form.unit != base) {
        char digits[kExprFormDigits];
        if (const int n = ExprConstantDigits(stored, base, stored, digits, kExprFormDigits)) {
            form = {stored, base, {}, n};
            std::memcpy(form.digits, digits, sizeof digits);
        }
    }
    return form;
}

namespace {

struct ToKeys {
    const ExprProgram* program;
    bool variableAtZero;  // forms 0 ... 3: pool entry 0 stands for the variable
    int angleUnit;
    int distanceUnit;
    TokenSink sink;
    bool exact;  // every constant so far was written with digits that read back exactly
};

int arity(uint16_t word) {
    const int category = CalcTokenCategory(word);
    if (category == kTokCatOperator) return CalcTokenIndex(word) <= 4 ? 2 : 1;
    if (category == kTokCatFunction || category == kTokCatCall) return 1;
    return 0;
}

// The index of the first word of the subexpression that ends at `last`; -1 when the program is
// malformed there.
int subexpressionStart(const ExprProgram* program, int last) {
    int need = 1;
    for (int w = last; w >= 0; w--) {
        need += arity(program->code[w]) - 1;
        if (need == 0) return w;
    }
    return -1;
}

void ExprToKeysRec(ToKeys& k, int last, int parentOp) {
    if (last < 0 || last >= k.program->codeLength) return;
    const uint16_t word = k.program->code[last];
    const int category = CalcTokenCategory(word);
    const int index = CalcTokenIndex(word);
    TokenSink& sink = k.sink;
    auto poolValue = [&]() {
        return index < k.program->constantCount ? k.program->pool[index] : 0.0;
    };
    switch (category) {
        case kTokCatValue:
            ExprEmitKey(sink, word);
            return;
        case kTokCatCall:
        case kTokCatFunction:
            ExprEmitKey(sink, word);
            ExprToKeysRec(k, last - 1, -1);
            ExprEmitKey(sink, kTokClose);
            return;
        case kTokCatDistance:
        case kTokCatAngle: {
            const ExprConstantForm form =
                ExprConstantFormOf(category, poolValue(), k.angleUnit, k.distanceUnit);
            if (form.length) {
                emitText(sink, form.digits, form.length);
            } else {
                ExprEmitNumber(sink, form.value, form.unit, poolValue());
                k.exact = false;  // no digits that read back, or too many to show whole
            }
            ExprEmitKey(sink, form.unit);
            return;
        }
        case kTokCatNumber: {
            if (index == 0 && k.variableAtZero) {
                ExprEmitKey(sink, kTokVar);
                return;
            }
            const double v = poolValue();
            if (v == kNumPi)
                ExprEmitKey(sink, kTokPi);
            else if (v == kNumE)
                ExprEmitKey(sink, kTokE);
            else
                k.exact &= ExprEmitNumber(sink, v, 0, v);
            return;
        }
        case kTokCatOperator:
            break;
        default:
            return;
    }
    if (index > 6) return;
    if (index == 6) {  // group
        ExprEmitKey(sink, kTokOpen);
        ExprToKeysRec(k, last - 1, index);
        ExprEmitKey(sink, kTokClose);
        return;
    }
    const bool bracket = ExprNeedsBracket(index, parentOp);
    if (bracket) ExprEmitKey(sink, kTokOpen);
    if (index == 5) {  // negate
        ExprEmitKey(sink, kTokNeg);
        ExprToKeysRec(k, last - 1, index);
    } else {
        const int rightStart = subexpressionStart(k.program, last - 1);
        const int leftLast = rightStart - 1;
        const CalcToken op = CalcToken(kTokAdd + index);
        if (index == 3 || index == 4) {
            // The operand that the written order would regroup under an equal operator is
            // bracketed: a/(b/c) and (a^b)^c must not come out as a/b/c and a^b^c.
            const bool leftSame = leftLast >= 0 && k.program->code[leftLast] == word;
            const bool rightSame = k.program->code[last - 1] == word;
            const bool wrapLeft = index == 4 && leftSame;
            const bool wrapRight = index == 3 && rightSame;
            if (wrapLeft) ExprEmitKey(sink, kTokOpen);
            ExprToKeysRec(k, leftLast, wrapLeft ? -1 : index);
            if (wrapLeft) ExprEmitKey(sink, kTokClose);
            ExprEmitKey(sink, op);
            if (wrapRight) ExprEmitKey(sink, kTokOpen);
            ExprToKeysRec(k, last - 1, wrapRight ? -1 : index);
            if (wrapRight) ExprEmitKey(sink, kTokClose);
        } else {
            ExprToKeysRec(k, last - 1, index);
            ExprEmitKey(sink, op);
            ExprToKeysRec(k, leftLast, index);
        }
    }
    if (bracket) ExprEmitKey(sink, kTokClose);
}

}  // namespace

int ExprToKeys(const ExprProgram* program, CalcKeyDef* def, bool* exact) {
    ToKeys k = {program, def->form != kCalcFormCalculation, 0, 0, {}, true};
    if (const DocSettingsBlock* settings = SketchCurrentSettings()) {
        if (settings->angleUnit >= 0 && settings->angleUnit <= 2) k.angleUnit = settings->angleUnit;
        if (settings->distanceUnit >= 0 && settings->distanceUnit <= 2)
            k.distanceUnit = settings->distanceUnit;
    }
    ExprToKeysRec(k, program->codeLength - 1, -1);
    CalcToken* tokens = nullptr;
    if (!k.sink.failed && k.sink.count > 0) {
        tokens = static_cast<CalcToken*>(KernelAlloc(size_t(k.sink.count) * sizeof(CalcToken), 0));
        if (tokens) std::memcpy(tokens, k.sink.tokens, size_t(k.sink.count) * sizeof(CalcToken));
    }
    KernelFree(k.sink.tokens);
    if (k.sink.failed || (k.sink.count > 0 && !tokens)) return 100;
    KernelFree(def->tokens);
    def->tokens = tokens;
    def->count = k.sink.count;
    if (exact) *exact = k.exact;
    return 0;
}
