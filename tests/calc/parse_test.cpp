// The expression parser: postfix order, errors with their positions in both modes, the pool, the
// parent list and the reference stamps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"

using calctest::Candidates;
using calctest::KeyDef;
using calctest::MakeParameter;
using calctest::Show;
using calctest::ShowProgram;
using calctest::Toks;

namespace {

// Result of one output-mode parse. The program and the parent list belong to whoever holds it and
// are freed by release(); copying the struct copies only the handles, so just one copy may be
// released.
struct Parsed {
    // Starts at -1 because 0 means success, so a value that was never written can't pass for one.
    int code = -1;
    int position = -1;
    ExprProgram program = {};
    ArenaList parents = 0;
    std::vector<CalcToken> tokens;  // the definition's tokens afterwards
};

// Parses in output mode over the candidates.
Parsed parse(std::string_view notation, int form = kCalcFormCalculation,
             std::initializer_list<GObj*> candidates = {}, GObj* anchor = nullptr) {
    KeyDef def(notation, form);
    ArenaList list = Candidates(candidates);
    Parsed p;
    p.code = ExprParseTokens(def.get(), list, anchor, &p.program, &p.parents, &p.position);
    // Copied out because the definition ends with this function, and the tokens may have been
    // renumbered by the parse.
    p.tokens = def.tokens();
    ArenaFree(&list);
    return p;
}

// Also called after failed parses, where the program is still zeroed and the parent list is 0.
void release(Parsed& p) {
    ExprProgramFree(&p.program);
    ArenaFree(&p.parents);
}

// Turns an arena list into a vector in the same order, so that gtest can compare and print it.
std::vector<GObj*> listed(ArenaList list) {
    std::vector<GObj*> out;
    for (int i = 0; i < ArenaCountOf(list); i++) out.push_back(GObjListAt(list, i));
    return out;
}

}  // namespace

TEST(ExprParse, PostfixOrder) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* notation;
        int form;
        const char* program;
    };
    // The rows fix precedence and associativity. "2^3^2" groups from the right: 3^2 is taken
    // first, giving 2^9 = 512 and not 8^2 = 64. "-2^2" negates after the power, giving -4. Plain
    // brackets leave one group word however often they are doubled, while a function's own
    // brackets leave none. Units are converted while parsing: 30 deg becomes 30 * pi / 180, about
    // 0.5236, and 3 cm becomes 3 times 37.795, about 113.386.
    const Case cases[] = {
        {"2+3*4", 4, "2 3 4 * +"},
        {"2^3^2", 4, "2 3 2 ^ ^"},
        {"-2^2", 4, "2 2 ^ neg"},
        {"-2*3", 4, "2 neg 3 *"},
        {"~2*3", 4, "-2 3 *"},  // the unary-minus token signs the number itself
        {"2*-3", 4, "2 3 neg *"},
        {"2-3-4", 4, "2 3 - 4 -"},
        {"2/3*4", 4, "2 3 / 4 *"},
        {"2-3*4^5", 4, "2 3 4 5 ^ * -"},
        {"--2", 4, "2 neg neg"},
        {"(x)", 0, "x group"},
        {"((x))", 0, "x group"},
        {"((x)+1)", 1, "x group 1 + group"},
        {"2x", 0, "2 x *"},
        {"2(3)", 4, "2 3 group *"},
        {"2sin(x)", 2, "2 x sin *"},
        {"2pi", 4, "2 3.1415926535898002 *"},
        {"sin(x)^2", 3, "x sin 2 ^"},
        {"abs(-x)", 0, "x neg abs"},
        {"sqrt(x+1)/2", 0, "x 1 + sqrt 2 /"},
        {"30 deg+1 rad", 4, "a0.52359877559830004 a1 +"},
        {"3 cm*2", 4, "d113.38582677165354 2 *"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.notation, c.form);
        // Stops the test on an error, because the lines below need a finished program to show.
        ASSERT_EQ(p.code, 0) << c.notation << " at " << p.position;
        EXPECT_EQ(ShowProgram(p.program, c.form), c.program) << c.notation;
        // None of these expressions refers to an object, so no parent list is created and the
        // handle stays 0.
        EXPECT_EQ(p.parents, 0u);
        // Implicit multiplications are parsed without being written into the tokens.
        EXPECT_EQ(Show(p.tokens), Show(Toks(c.notation))) << c.notation;
        release(p);
    }
}

TEST(ExprParse, ValidationChangesNothing) {
    calctest::CalcSketch sketch;
    GObj* a = calctest::MakeFunction("x", {});  // called: only a function can be
    GObj* b = MakeParameter(2);
    // The two stamps and the counter get distinct values other than zero, so a write to any of
    // them, even a reset, would show in the checks below.
    a->parseStamp = 77;
    b->parseStamp = 5;
    sketch->parseStampCounter = 40;
    KeyDef def("2$1+3@0(x)", 0);
    const std::vector<CalcToken> before = def.tokens();
    ArenaList list = Candidates({a, b});
    // Read after the candidate list exists, so that only words taken by the parses could change
    // the figure.
    const uint32_t arenaWords = ArenaUsedWords();
    int position = -1;
    FailingAllocator fake;
    {
        // Validation allocates nothing: every request would fail.
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(ExprParseTokens(def.get(), list, nullptr, nullptr, nullptr, &position), 0);
        ExprProgram program = {};
        // With a program but no place for the parents, the call still only validates: it succeeds,
        // and the program stays empty.
        EXPECT_EQ(ExprParseTokens(def.get(), list, nullptr, &program, nullptr, &position), 0);
        EXPECT_EQ(program.code, nullptr);
    }
    KernelReservesAlloc();
    // Counts requests and not just failures, so a parse that asked for memory and coped with the
    // refusal would be noticed too.
    EXPECT_EQ(fake.requests(), 0);
    EXPECT_EQ(def.tokens(), before);
    EXPECT_EQ(a->parseStamp, 77u);
    EXPECT_EQ(b->parseStamp, 5u);
    EXPECT_EQ(sketch->parseStampCounter, 40u);
    EXPECT_EQ(ArenaUsedWords(), arenaWords);
    ArenaFree(&list);
}

TEST(ExprParse, ErrorsAndPositionsAgreeInBothModes) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(1);
    GObj* b = MakeParameter(2);
    // These two straddle the nesting limit. 23 brackets around x are accepted; with 24 the last
    // one, at index 23, is refused with code 7. Behind a pending "2+" the limit is one lower: of
    // 23 brackets the last stands at index 2 + 22 = 24 and is refused.
    std::string nested23 = std::string(23, '(') + "x" + std::string(23, ')');
    std::string nested24 = std::string(24, '(') + "x" + std::string(24, ')');
    // As the rows show, code 1 is an unclosed bracket, 2 a closing bracket without its partner, 3
    // an expression that stops too early, 4 a token that can't stand where it is, 6 an empty
    // definition and 7 nesting that is too deep. Code 5, out of memory, has its own test.
    struct Case {
        std::string notation;
        int form;
        int code;
        int position;
    };
    // The position is the index of the last token taken; reading the end takes index count.
    const std::vector<Case> cases = {
        {"sin(x", 0, 1, 2},
        {"(", 0, 1, 1},
        {"(x+1", 0, 1, 4},
        {"x)", 0, 2, 1},
        {"(x))", 0, 2, 3},
        {"x+", 0, 3, 2},
        {"-", 0, 3, 1},
        {"x x", 0, 4, 1},
        {"2pi x", 0, 4, 2},  // no implicit multiplication after pi
        {"x(", 0, 4, 1},     // nor after the variable
        {nested23, 0, 0, 0},
        {nested24, 0, 7, 23},
        {"2+" + std::string(23, '(') + "1" + std::string(23, ')'), 4, 7, 24},
        {"", 0, 6, 0},
        {"", 4, 6, 0},
        {"2+.", 4, 3, 3},  // a trailing lone point: unfinished, positioned after it
        {".", 4, 3, 1},
        {"2+.+3", 4, 4, 3},
        {". x", 0, 4, 1},
        {"1.2.3", 4, 4, 3},
        {"~x", 0, 4, 0},  // the unary-minus token only signs a number
        {"~(2)", 4, 4, 0},
        {")", 4, 4, 0},
        {"2+*3", 4, 4, 2},
        {"#200D(x)", 0, 4, 0},  // d/dx is not a key
        {"#2FFF(x)", 0, 4, 0},
        {"$2", 4, 4, 0},  // a reference index equal to the candidate count
        {"1+@2(x)", 0, 4, 2},
        {"$4095", 4, 4, 0},
        {"x", 4, 4, 0},  // a calculation has no variable
        {"3 #258", 4, 4, 1},
        {"2 #103", 4, 4, 1},
        {"2 ~ 3", 4, 4, 1},  // the stack's own codes are no input operators
        {"2 #1006 3", 4, 4, 1},
        {"2 #1007 3", 4, 4, 1},
        {"2 #1008 3", 4, 4, 1},
        {"2 #1009", 4, 4, 1},
        {"2 #100A 3", 4, 4, 1},
        {"#3000", 4, 4, 0},
        {"1+$1", 4, 0, 0},
    };
    for (const Case& c : cases) {
        KeyDef checked(c.notation, c.form);
        ArenaList list = Candidates({a, b});
        // Differs from the -1 that parse() starts with, so two positions that were never written
        // can't match each other.
        int validatePos = -9;
        const int validate =
            ExprParseTokens(checked.get(), list, nullptr, nullptr, nullptr, &validatePos);
        ArenaFree(&list);
        Parsed p = parse(c.notation, c.form, {a, b});
        EXPECT_EQ(validate, c.code) << c.notation;
        EXPECT_EQ(p.code, c.code) << c.notation;
        // In the rows that succeed the listed position is only a filler and is not compared.
        if (c.code) {
            EXPECT_EQ(validatePos, c.position) << c.notation;
            EXPECT_EQ(p.position, c.position) << c.notation;
            // A failed parse leaves the definition and the outputs alone.
            EXPECT_EQ(Show(p.tokens), Show(Toks(c.notation))) << c.notation;
            EXPECT_EQ(p.program.code, nullptr);
            EXPECT_EQ(p.parents, 0u);
        }
        release(p);
    }
}

TEST(ExprParse, PoolSharesEqualConstantsAndReservesTheVariableEntry) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* notation;
        int form;
        // Compared by value and in order of first use. "1+2+1.0+2.00" needs two entries although
        // each number is spelled in two ways.
        std::vector<double> pool;  // entries from the first usable one
        // 1 for the forms with a variable, even if the expression doesn't use it, as "5" in form 2
        // shows; 0 for the calculation.
        int reserved;
    };
    const Case cases[] = {
        {"2+2*2", 4, {2}, 0},
        {"2+x*2", 0, {2}, 1},
        {"5", 4, {5}, 0},
        {"5", 2, {5}, 1},
        {"x", 3, {}, 1},
        {"1+2+1.0+2.00", 4, {1, 2}, 0},
        // Equal values share an entry whatever their category.
        {"2+2 cm+2 rad+pi+pi", 4, {2, 2 * calctest::kPixelsPerCm, 3.1415926535898}, 0},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.notation, c.form);
        ASSERT_EQ(p.code, 0) << c.notation;
        // For "2+x*2" this is one constant plus one reserved entry, so 2; in a calculation the
        // same constant would give 1.
        ASSERT_EQ(p.program.constantCount, int(c.pool.size()) + c.reserved) << c.notation;
        // Skips the reserved entry, whose content is not checked.
        for (size_t k = 0; k < c.pool.size(); k++)
            EXPECT_EQ(p.program.pool[k + size_t(c.reserved)], c.pool[k]) << c.notation << " " << k;
        release(p);
    }
    Parsed empty = parse("2", 4);
    EXPECT_NE(empty.program.pool, nullptr);
    release(empty);
    GObj* a = MakeParameter(1);
    // A lone reference in a calculation needs neither a constant nor a variable entry, so the pool
    // has no entries and its pointer is null. Code that reads the pool has to go by constantCount.
    Parsed noPool = parse("$0", 4, {a});
    ASSERT_EQ(noPool.code, 0);
    EXPECT_EQ(noPool.program.constantCount, 0);
    EXPECT_EQ(noPool.program.pool, nullptr);
    release(noPool);
}

TEST(ExprParse, ParentListInOrderOfFirstReference) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(1);
    GObj* b = calctest::MakeFunction("x", {});  // called: only a function can be
    GObj* c = MakeParameter(3);
    GObj* g = MakeParameter(4);
    struct Case {
        const char* notation;
        // Refers to an array that lives as long as the table below. A Case copied out of the table
        // would not keep that array alive.
        std::initializer_list<GObj*> candidates;
        // When set, this object takes place 0 of the parent list, even if the expression never
        // mentions it: "2" still lists g, and "$0" for a becomes "$1".
        GObj* anchor;
        std::vector<GObj*> parents;
        const char* tokens;  // renumbered to the parent list
        const char* program;
    };
    // In the first row "$1" is met first, so b gets index 0 and a gets index 1, and the tokens
    // turn from "$1+$1*$0" into "$0+$0*$1". Numbering goes by object and not by candidate
    // position: {a, a} yields one parent, and an anchor that is also a candidate is not listed
    // again.
    const Case cases[] = {
        {"$1+$1*$0", {a, b}, nullptr, {b, a}, "$0+$0*$1", "$0 $0 $1 * +"},
        {"$0+$1", {a, a}, nullptr, {a}, "$0+$0", "$0 $0 +"},
        {"$2", {a, b, c}, nullptr, {c}, "$0", "$0"},
        {"@1(2)", {a, b}, nullptr, {b}, "@0(2)", "2 @0"},
        {"$0*@1($0)", {a, b}, nullptr, {a, b}, "$0*@1($0)", "$0 $0 @1 *"},
        {"$0", {a}, g, {g, a}, "$1", "$1"},
        {"2", {a}, g, {g}, "2", "2"},
        {"$0+$1", {g, a}, g, {g, a}, "$0+$1", "$0 $1 +"},
        {"$1+$0", {g, a}, g, {g, a}, "$1+$0", "$1 $0 +"},
    };
    for (const Case& k : cases) {
        Parsed p = parse(k.notation, 4, k.candidates, k.anchor);
        ASSERT_EQ(p.code, 0) << k.notation;
        // The list, the tokens and the program are checked together because they share one
        // numbering; if one of them kept the old indexes, it would point at other parents.
        EXPECT_EQ(listed(p.parents), k.parents) << k.notation;
        EXPECT_EQ(Show(p.tokens), Show(Toks(k.tokens))) << k.notation;
        EXPECT_EQ(ShowProgram(p.program), k.program) << k.notation;
        release(p);
    }
}

TEST(ExprParse, StampsNeverLookCurrentAfterTheCounterWraps) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(1);
    GObj* b = MakeParameter(2);
    GObj* bystander = MakeParameter(3);
    // Stamps near the top, as after some four billion parses.
    sketch->parseStampCounter = UINT32_MAX - 3;
    // A parse that simply counted on would hand out UINT32_MAX - 2 for local index 0 and
    // UINT32_MAX - 1 for index 1. Those are the stamps of b and a here, so both would look
    // numbered before the parse had met them.
    a->parseStamp = UINT32_MAX - 1;
    b->parseStamp = UINT32_MAX - 2;
    bystander->parseStamp = UINT32_MAX;
    Parsed first = parse("$1+$0", 4, {a, b});
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(listed(first.parents), (std::vector<GObj*>{b, a}));
    // Counting on would have ended at UINT32_MAX, so a small value shows that the counter was
    // started again.
    EXPECT_LT(sketch->parseStampCounter, 100u);
    // Walks every object of the sketch and not just the candidates. The bystander took no part in
    // the parse, but its old stamp would lie above the restarted counter and could match a later
    // parse.
    for (GObj* o = sketch->firstObject; o; o = o->listNext)
        EXPECT_LE(o->parseStamp, sketch->parseStampCounter) << "stale stamp";
    // The next parses see no object as already numbered.
    for (int round = 0; round < 3; round++) {
        // The two parses of a round use different objects, and the rounds repeat them, so each
        // object comes back with a stamp from an earlier parse and must still be numbered from 0.
        Parsed next = parse("$1", 4, {bystander, b});
        ASSERT_EQ(next.code, 0);
        EXPECT_EQ(listed(next.parents), std::vector<GObj*>{b});
        release(next);
        Parsed other = parse("$0", 4, {bystander, a});
        ASSERT_EQ(other.code, 0);
        EXPECT_EQ(listed(other.parents), std::vector<GObj*>{bystander});
        release(other);
    }
    release(first);
}

TEST(ExprParse, CandidateWithAStampFromElsewhereIsNumberedAfresh) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(1);
    GObj* b = MakeParameter(2);
    sketch->parseStampCounter = 10;
    // b carries the stamp a parse would give local index 0: it must not be taken as numbered.
    b->parseStamp = 11;
    Parsed p = parse("$0+$1", 4, {a, b});
    ASSERT_EQ(p.code, 0);
    // Had b been taken as numbered already, it would be missing from this list and "$1" would have
    // turned into "$0".
    EXPECT_EQ(listed(p.parents), (std::vector<GObj*>{a, b}));
    EXPECT_EQ(Show(p.tokens), Show(Toks("$0+$1")));
    EXPECT_EQ(sketch->parseStampCounter, 13u);  // the stamp and two local indexes
    release(p);
}

TEST(ExprParse, OutOfMemoryGivesFiveAndChangesNothing) {
    calctest::CalcSketch sketch;
    GObj* a = calctest::MakeFunction("x", {});  // called: only a function can be
    GObj* b = MakeParameter(2);
    ArenaList list = Candidates({a, b});
    bool succeeded = false;
    // The bound keeps the loop finite if no attempt ever succeeds. The check after the loop then
    // requires a success with failAt at 19 or lower.
    for (long failAt = 0; failAt < 20 && !succeeded; failAt++) {
        // Uses constants, a reference and a call, so that the code, the pool and the parent list
        // are all needed and a failure can strike with some of them already allocated.
        KeyDef def("2$1+3@0(x)*2.5", 0);
        const std::vector<CalcToken> before = def.tokens();
        // Recognizable junk that must never be dereferenced or freed. A failed parse has to leave
        // it as it is, and a successful one overwrites it without releasing what was there.
        ExprProgram program = {reinterpret_cast<uint16_t*>(8), nullptr, -1, -1, -1, -1, -1};
        ArenaList parents = 12345;
        int position = -1;
        int result;
        FailingAllocator fake;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failAt);
            result = ExprParseTokens(def.get(), list, nullptr, &program, &parents, &position);
            // Freed inside the guard's scope, so that the blocks go back to the allocator they
            // came from before the count below.
            if (result == 0) {
                ExprProgramFree(&program);
                ArenaFree(&parents);
            }
            EXPECT_EQ(fake.liveBlocks(), 0u) << failAt;
        }
        KernelReservesAlloc();
        if (result == 0) {
            succeeded = true;
            continue;
        }
        EXPECT_EQ(result, kExprErrMemory) << failAt;
        EXPECT_EQ(def.tokens(), before) << failAt;
        EXPECT_EQ(program.codeLength, -1) << "the output is untouched";
        EXPECT_EQ(parents, 12345u);
    }
    EXPECT_TRUE(succeeded);
    ArenaFree(&list);
}

TEST(ExprParse, AssociativityAndBracketsFromThePrecedenceTable) {
    struct Side {
        CalcToken token;
        // 0 groups from the left, 1 from the right, and -1 marks a token that is no operator. Only
        // the power has 1.
        int side;
    };
    const Side sides[] = {
        {kTokAdd, 0}, {kTokSub, 0},   {kTokMul, 0},       {kTokDiv, 0},        {kTokPow, 1},
        {kTokNeg, 0}, {kTokGroup, 0}, {kTokEnd, -1},      {kTokOpen, -1},      {kTokClose, -1},
        {0x2003, -1}, {0x7002, -1},   {kTokOpenMark, -1}, {kTokCloseMark, -1},
    };
    for (const Side& s : sides) EXPECT_EQ(ExprTokenSide(s.token), s.side) << std::hex << s.token;
    struct Bracket {
        // Operator indexes: 0 to 3 are plus, minus, times and divide, 4 is the power, 5 negation
        // and 6 a group; -1 stands for no operator.
        int op, parent;
        bool bracketed;
    };
    // The function isn't told on which side the operand stands, so a sum under a difference is
    // bracketed on either side, although only a-(b+c) needs it and (a+b)-c would not.
    const Bracket brackets[] = {
        {0, 2, true},                                 // a sum under a product
        {2, 0, false},                                // a product under a sum
        {0, 1, true},                                 // equal rank but another operator
        {2, 3, true},                                 // a product under a quotient
        {0, 0, false},                                // the same operator
        {4, 4, false}, {4, 2, false},                 // a power binds tighter than a product
        {5, 2, false},                                // so does negation
        {2, 5, true},                                 // but a product under a negation is bracketed
        {-1, 0, true}, {0, -1, false}, {6, 2, true},  // a group's rank is the lowest
    };
    for (const Bracket& b : brackets)
        EXPECT_EQ(ExprNeedsBracket(b.op, b.parent), b.bracketed) << b.op << " under " << b.parent;
}
