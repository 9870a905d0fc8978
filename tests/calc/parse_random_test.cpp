// The parser over seeded random token runs: no sanitizer report, both modes agree, successful
// programs are well formed and index their own parent list, and out-of-memory failures leave the
// definition untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"

using calctest::KeyDef;
using calctest::Show;

namespace {

// Must equal the size of the candidate list built in the test. Reference indexes 0 to 2 in kKeys
// are in range because of it, and the first refused reference in kBad is index 3.
constexpr int kCandidates = 3;

// A random run: mostly valid keys, with the codes that must be refused mixed in.
std::vector<CalcToken> randomRun(std::mt19937& rng) {
    // Entries are drawn with equal chance, so listing one twice, as with the point, the brackets,
    // the variable and the minus, doubles its share. More brackets and variables give more nested
    // and complete expressions.
    static const std::vector<CalcToken> kKeys = {0,
                                                 1,
                                                 2,
                                                 5,
                                                 9,
                                                 kTokPoint,
                                                 kTokPoint,
                                                 kTokOpen,
                                                 kTokOpen,
                                                 kTokClose,
                                                 kTokClose,
                                                 kTokPi,
                                                 kTokE,
                                                 kTokVar,
                                                 kTokVar,
                                                 256,
                                                 257,
                                                 258,
                                                 512,
                                                 513,
                                                 514,
                                                 kTokAdd,
                                                 kTokSub,
                                                 kTokSub,
                                                 kTokMul,
                                                 kTokDiv,
                                                 kTokPow,
                                                 kTokNeg,
                                                 0x2000,
                                                 0x2003,
                                                 0x2007,
                                                 0x2008,
                                                 0x200C,
                                                 CalcToken(kTokCatValue + 0),
                                                 CalcToken(kTokCatValue + 1),
                                                 CalcToken(kTokCatValue + 2),
                                                 CalcToken(kTokCatCall + 0),
                                                 CalcToken(kTokCatCall + 2)};
    // The two entries built from kCandidates sit exactly one past the last valid reference, the
    // boundary where an off-by-one would show. The others are codes outside the ranges used in
    // kKeys.
    static const std::vector<CalcToken> kBad = {0x200D,
                                                0x2FFF,
                                                CalcToken(kTokCatValue + kCandidates),
                                                CalcToken(kTokCatCall + kCandidates),
                                                0x6FFF,
                                                259,
                                                600,
                                                0x1006,
                                                0x1007,
                                                0x1008,
                                                0x1009,
                                                0x100F,
                                                0x3000,
                                                0x4001,
                                                0x5002,
                                                0x8000,
                                                0xFFFF,
                                                16};
    // Both ends are inclusive, so the empty run is generated too and has to be refused like any
    // other error.
    std::uniform_int_distribution<int> length(0, 30);
    // The upper bounds are inclusive as well, hence the size minus one; the full size would index
    // past the table.
    std::uniform_int_distribution<size_t> key(0, kKeys.size() - 1), bad(0, kBad.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    // Parentheses choose the constructor that takes a length; braces would choose the one that
    // takes a list of elements.
    std::vector<CalcToken> run(size_t(length(rng)));
    // Three of the hundred percent values pick a bad code. A run of 30 tokens is then free of them
    // with probability 0.97^30, about 0.4, so long valid runs stay reachable. Changing the number
    // or order of draws here changes every later run of the seeded sequence.
    for (CalcToken& t : run) t = percent(rng) < 3 ? kBad[bad(rng)] : kKeys[key(rng)];
    return run;
}

// Number of values a program word pops. Operators 0 to 4 take two operands, 5 and 6 (negation and
// group) take one, and words that load a value take none. Each word also pushes one result, which
// is why the caller adds 1 - arity.
int arity(uint16_t word) {
    const int category = CalcTokenCategory(word);
    if (category == kTokCatOperator) return CalcTokenIndex(word) <= 4 ? 2 : 1;
    if (category == kTokCatFunction || category == kTokCatCall) return 1;
    return 0;
}

// "" when the program is well formed over its parent list and pool, else what is wrong.
std::string checkProgram(const ExprProgram& program, const std::vector<CalcToken>& tokens,
                         ArenaList parents, int form, const std::vector<GObj*>& candidates) {
    const int parentCount = ArenaCountOf(parents);
    int depth = 0, deepest = 0;
    // Plays the program on a counter instead of a stack. For "2 3 4 * +" the depth goes 1, 2, 3,
    // 2, 1, so deepest is 3 and one value remains.
    for (int w = 0; w < program.codeLength; w++) {
        const uint16_t word = program.code[w];
        const int category = CalcTokenCategory(word);
        const int index = CalcTokenIndex(word);
        if ((category == kTokCatValue || category == kTokCatCall) && index >= parentCount)
            return "word indexes past the parent list";
        if (category >= kTokCatNumber && category <= kTokCatDistance &&
            index >= program.constantCount)
            return "word indexes past the pool";
        if (category == kTokCatOperator && index > 6) return "unknown operator";
        if (category == kTokCatFunction && index >= kCalcFunctionCount) return "unknown function";
        if (category == 0 || category > kTokCatCall) return "unknown word";
        // Tested before the depth changes, so the depth can't go negative and a later surplus
        // can't hide a missing operand.
        if (depth < arity(word)) return "operand missing";
        depth += 1 - arity(word);
        deepest = std::max(deepest, depth);
    }
    // An empty program ends at depth 0 and is refused here too.
    if (depth != 1) return "not one value at the end";
    if (deepest > kExprStackSlots) return "deeper than the value stack";
    // A successful parse renumbers the definition's tokens as well as the program, so both must
    // fit the parent list, which may be shorter than the candidate list. A lone reference to
    // candidate 2 has to come back as index 0.
    for (CalcToken t : tokens) {
        const int category = CalcTokenCategory(t);
        if ((category == kTokCatValue || category == kTokCatCall) &&
            CalcTokenIndex(t) >= parentCount)
            return "token indexes past the parent list";
    }
    std::set<GObj*> seen;
    for (int i = 0; i < parentCount; i++) {
        GObj* o = GObjListAt(parents, i);
        if (std::find(candidates.begin(), candidates.end(), o) == candidates.end())
            return "parent is no candidate";
        if (!seen.insert(o).second) return "parent listed twice";
    }
    // Every form except the calculation reserves pool entry 0 for the variable. That entry is no
    // constant, so it is left out of the duplicate check.
    const int first = form == kCalcFormCalculation ? 0 : 1;
    std::set<double> values;
    for (int k = first; k < program.constantCount; k++)
        if (!values.insert(program.pool[k]).second) return "constant pooled twice";
    return "";
}

}  // namespace

TEST(ExprParseRandom, HundredThousandRuns) {
    calctest::CalcSketch sketch;
    std::vector<GObj*> candidates = {calctest::MakeParameter(1), calctest::MakeParameter(2),
                                     calctest::MakeFunction("x", {})};
    ArenaList list = 0;
    for (GObj* o : candidates) ASSERT_EQ(GObjListAppend(&list, o), 1);
    // Measured after the candidate list is built, so the list is part of the baseline and must
    // still be allocated when the final comparison is made.
    const uint32_t arenaWords = ArenaUsedWords();
    // A fixed seed makes a failing run repeatable with the same standard library. The form is
    // drawn from the same generator, so it belongs to the sequence too.
    std::mt19937 rng(20261212);
    int successes = 0, oomChecked = 0;
    for (int run = 0; run < 100000; run++) {
        const std::vector<CalcToken> tokens = randomRun(rng);
        const int form = int(rng() % 5);
        // Each mode gets its own definition, because a successful output parse rewrites the tokens
        // in place.
        KeyDef validated(tokens, form);
        int validatePos = -1;
        const int validate =
            ExprParseTokens(validated.get(), list, nullptr, nullptr, nullptr, &validatePos);
        KeyDef def(tokens, form);
        ExprProgram program = {};
        ArenaList parents = 0;
        int position = -1;
        const int result = ExprParseTokens(def.get(), list, nullptr, &program, &parents, &position);
        ASSERT_EQ(result, validate) << Show(tokens);
        if (result) {
            // Positions are compared on errors only; nothing is asserted about them after a
            // success.
            ASSERT_EQ(position, validatePos) << Show(tokens);
            ASSERT_EQ(def.tokens(), tokens) << Show(tokens);
            continue;
        }
        successes++;
        // Takes the definition's tokens after the parse, not the original run, since only those
        // carry indexes into the parent list.
        ASSERT_EQ(checkProgram(program, def.tokens(), parents, form, candidates), "")
            << Show(tokens);
        ExprProgramFree(&program);
        ArenaFree(&parents);
        // Every hundredth success also runs out of memory at each allocation in turn.
        if (successes % 100 != 0) continue;
        oomChecked++;
        // Has no upper bound: the loop ends with the first attempt that succeeds. If a parse needs
        // three allocations, failAt 0, 1 and 2 fail and 3 gets through.
        for (long failAt = 0;; failAt++) {
            KeyDef again(tokens, form);
            int r;
            {
                FailingAllocator fake;
                RawAllocatorGuard guard(fake.Record());
                fake.FailFrom(failAt);
                r = ExprParseTokens(again.get(), list, nullptr, &program, &parents, &position);
                // The blocks came from the failing allocator, so they are given back while it is
                // still installed and before its live blocks are counted.
                if (r == 0) {
                    ExprProgramFree(&program);
                    ArenaFree(&parents);
                }
                // Holds for failed attempts as well: whatever was allocated before the failing
                // request must have been released by the parser.
                ASSERT_EQ(fake.liveBlocks(), 0u);
            }
            KernelReservesAlloc();
            if (r == 0) break;
            ASSERT_EQ(r, kExprErrMemory) << Show(tokens);
            ASSERT_EQ(again.tokens(), tokens) << "definition changed on failure";
        }
    }
    EXPECT_GT(successes, 1000);  // the mix reaches the success path often enough to mean something
    // One success in a hundred is checked, so more than 10 checks takes at least 1100 successes,
    // slightly more than the line above asks for.
    EXPECT_GT(oomChecked, 10);
    EXPECT_EQ(ArenaUsedWords(), arenaWords) << "a parent list leaked";
    ArenaFree(&list);
}
