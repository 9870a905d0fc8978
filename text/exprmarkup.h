// Calculation programs as typeset markup: sums and products in rows, quotients as fractions,
// powers as superscripts, radicals, bars, function names with bracketed arguments, parent
// measurements by name and constants with their units, bracketed exactly where the parser's
// precedence needs it. Inside descriptions (nesting depth 1 or more) fractions are written inline
// and stacking is limited.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "text/descr.h"

struct MfsNode;

// One conversion: the calculation's parents and constant pool, how referenced objects are named
// (null: their name markup) and the variable's name (null: entry 0 of the pool is a number).
struct ExprMarkupContext {
    ArenaList parents;
    const double* pool;
    int32_t poolCount;
    DescrNameFn nameFn;
    const char16_t* variableName;
    const uint16_t* code;  // the program's code words
};

// The markup of the program entry ending at word `last`, appended to parent when given.
// parentOp is the operator word of the enclosing row (0: none), side 0 a left and 1 a right
// operand; *negative is set when the entry prints with a leading minus. Null (nothing left
// built, the nesting depth as it was) when out of memory, a name callback fails or the program is
// malformed there.
MfsNode* DescrExprMarkup(int last, MfsNode* parent, int parentOp, int side, bool* negative,
                         const ExprMarkupContext* context);
// Whether an operand headed by operator word op needs brackets under operator word parentOp (0
// none) on that side.
bool DescrNeedsBrackets(int parentOp, int side, int op);
// Brackets around an unlinked node: a "(" bracket node at depth 0, else a row "(", node, ")".
// The new node, or null when out of memory (the node is then freed).
MfsNode* DescrBracket(MfsNode* node);
// A "(" bracket node is replaced by its content (unlinked); any other node is returned as is.
MfsNode* DescrDropBracket(MfsNode* node);
// " " + the operator's key text + " " as a text node, italic-wrapped when the key says so;
// appended to parent when given. Null when out of memory.
MfsNode* DescrOperatorText(int op, MfsNode* parent);
