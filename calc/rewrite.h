// The term-rewriting engine behind exact derivatives: a table of rules per head word, matched
// backwards from a node of a stored postfix program, applied until no rule fires.
//
// A rule list is a run of 16-bit words: per rule its visit mask, its pattern words, kRwArrow, its
// replacement words and kRwEnd; the list ends where the word after a rule's mask is kRwEnd. For a
// head listed in the table the head word is implied (matching starts at the word before it); the
// default list matches from the head word itself.
#pragma once

#include <cstdint>

#include "calc/exprparse.h"
#include "kernel/arena.h"

struct BusyRecord;

// Rule framing words.
inline constexpr uint16_t kRwArrow = 0x803E;  // pattern ends, replacement begins
inline constexpr uint16_t kRwEnd = 0x803D;    // rule ends; after a mask: the list ends

// Visit masks of the rules: a rule fires when every bit of the visit mode is in its mask. A run
// visits a leaf with mode 5 then 1, an inner node with 5 before its children and 9 after.
inline constexpr uint16_t kRwPost = 0x0B;   // leaves and after-children visits
inline constexpr uint16_t kRwAll = 0x0F;    // every visit
inline constexpr uint16_t kRwPre = 0x07;    // leaves and before-children visits
inline constexpr uint16_t kRwLeaf = 0x01;   // the plain leaf visit only
inline constexpr uint16_t kRwNever = 0x0A;  // no visit

// One head row of a rule table: a head code word and its rule list.
struct RewriteHeadRow {
    uint16_t head;
    const uint16_t* rules;
};

// A rule table: head rows, then the list for every other head.
struct RewriteRuleSet {
    const RewriteHeadRow* heads;
    int headCount;
    const uint16_t* defaultRules;
};

// The derivative rules: +, -, *, /, ^, negate, group and d/dx, and the default list.
extern const RewriteRuleSet ExprRewriteRules;
// The same rules without the binomial expansion and the distribution of a product over a sum:
// the rules derivatives are written with, whose forms keep sums whole and so compute the
// derivative wherever it is defined.
const RewriteRuleSet& ExprRewriteRulesUnexpanded();

// Run states.
inline constexpr int kRwUnchanged = 0;
inline constexpr int kRwChanged = 1;
inline constexpr int kRwLimit = 2;
inline constexpr int kRwPoolFull = 5;
inline constexpr int kRwInterrupted = 6;
inline constexpr int kRwNoMemory = 7;

// Limits of one run.
inline constexpr int kRwMaxWalks = 20001;
inline constexpr int kRwMaxRewritesPerVisit = 301;
inline constexpr int kRwPoolLimit = 4095;
// The longest working program: an expression that keeps growing (a power of a power of a sum)
// ends with the limit state instead of running until memory or patience runs out. The largest
// exact derivative met in practice needs well under a quarter of it.
inline constexpr int kRwMaxCodeWords = 8192;

// Result codes of a run.
inline constexpr int kRwErrComplex = 134;
inline constexpr int kRwErrInterrupted = 136;
inline constexpr int kRwErrMemory = 100;

// The working state of one run; the engine fills it, callers read the counters in tests.
struct RewriteRun {
    ExprProgram* program;  // working program: code and pool grow through the kernel heap
    int32_t codeCapacity;  // words the code array holds
    int32_t poolCapacity;  // entries the pool array holds
    ArenaList* parents;    // working parent list, grows by inlining
    BusyRecord* busy;      // polled at every node visit; may be null
    const RewriteRuleSet* rules;
    int32_t mode;
    int32_t state;
    int32_t variable;   // 1: pool entry 0 of category 0x3000 is the variable
    int32_t walks;      // walks done
    int64_t rewrites;   // rules applied
    uint16_t* scratch;  // replacement being built, kernel heap
    int32_t scratchCapacity;
    int32_t scratchLength;
};

// The length in words of the subexpression ending at word `last`, or 0 when the program is
// malformed there.
int ExprTokenSpan(const uint16_t* code, int last);

// Rewrites the program (code and pool on the kernel heap, owned by the caller) with the table
// until no rule applies. parents is the program's parent list, which inlining may extend.
// Returns 0 with the pool compacted (entry 0, the variable's slot, always kept), or 134 (too
// complex: more than kRwMaxWalks walks, kRwMaxRewritesPerVisit rewrites at one visit or
// kRwMaxCodeWords words, a full pool, or a run already active), 136 (interrupted) or 100 (out of
// memory); on failure the program and the parent list are freed (a refused nested start touches
// nothing).
int ExprRewriteRun(ArenaList* parents, BusyRecord* busy, ExprProgram* program,
                   const RewriteRuleSet* rules = &ExprRewriteRules);

// 1 while a run is active.
int ExprRewriteActive();
