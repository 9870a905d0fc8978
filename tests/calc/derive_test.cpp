// The rewrite engine's rule table and runs, and symbolic derivatives of functions.
#include "calc/derive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "calc/rewrite.h"
#include "geometry/constraint.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/command_state.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

using calctest::AsCalc;
using calctest::Show;
using calctest::Toks;

namespace {

// The words of every rule of a list: {mask, pattern, replacement}.
struct Rule {
    uint16_t mask;
    std::vector<uint16_t> pattern;
    std::vector<uint16_t> replacement;
};

std::vector<Rule> rulesOf(const uint16_t* list) {
    std::vector<Rule> out;
    const uint16_t* p = list;
    while (p[1] != kRwEnd) {
        Rule r{*p++, {}, {}};
        while (*p != kRwArrow) {
            EXPECT_NE(*p, kRwEnd) << "a pattern runs into the end of its rule";
            r.pattern.push_back(*p++);
        }
        p++;
        while (*p != kRwEnd) {
            EXPECT_NE(*p, kRwArrow) << "a replacement holds a second arrow";
            r.replacement.push_back(*p++);
        }
        p++;
        out.push_back(r);
    }
    return out;
}

const uint16_t* listOf(uint16_t head) {
    for (int i = 0; i < ExprRewriteRules.headCount; i++)
        if (ExprRewriteRules.heads[i].head == head) return ExprRewriteRules.heads[i].rules;
    return nullptr;
}

// A working program on the kernel heap, as a run takes it.
ExprProgram heapProgram(const std::vector<uint16_t>& code, const std::vector<double>& pool) {
    ExprProgram p = {};
    p.code = static_cast<uint16_t*>(KernelAlloc(code.size() * 2, 0));
    p.pool = static_cast<double*>(KernelAlloc(pool.size() * sizeof(double), 0));
    std::copy(code.begin(), code.end(), p.code);
    std::copy(pool.begin(), pool.end(), p.pool);
    p.codeLength = int(code.size());
    p.constantCount = int(pool.size());
    return p;
}

// Rewrites the hand-built program and shows the result (or the error).
std::string rewritten(const std::vector<uint16_t>& code, const std::vector<double>& pool,
                      const RewriteRuleSet* rules = &ExprRewriteRules) {
    ExprProgram p = heapProgram(code, pool);
    ArenaList parents = 0;
    const int rc = ExprRewriteRun(&parents, nullptr, &p, rules);
    if (rc) return "error " + std::to_string(rc);
    std::string shown = calctest::ShowProgram(p, 0);
    ExprProgramFree(&p);
    ArenaFree(&parents);
    return shown;
}

// The derivative of a function made from the notation, as key tokens in the notation.
std::string derived(std::string_view notation, std::initializer_list<GObj*> candidates = {},
                    int form = 0) {
    GObj* f = calctest::MakeFunction(notation, candidates, form);
    if (!f) return "no function";
    CalcKeyDef def = {0, 0, nullptr};
    ArenaList parents = 0;
    const int rc = ExprDerive(f, &def, &parents, 1, nullptr);
    if (rc) return "error " + std::to_string(rc);
    std::string shown = Show({def.tokens, size_t(def.count)});
    KernelFree(def.tokens);
    ArenaFree(&parents);
    return shown;
}

// Function value at x; false when undefined.
bool evalFunction(GObj* f, double x, double* out) {
    return ExprEvalScalar(&AsCalc(f)->program, calctest::ParentsOf(f), &x, out);
}

// A derived definition parsed for evaluation.
struct Derived {
    ExprProgram program = {};
    ArenaList parents = 0;
    ~Derived() {
        ExprProgramFree(&program);
        ArenaFree(&parents);
    }
    bool eval(double x, double* out) const {
        std::span<const ObjRef> refs(ArenaItems(parents), size_t(ArenaCountOf(parents)));
        return ExprEvalScalar(&program, refs, &x, out);
    }
};

int deriveAndParse(GObj* f, int exact, Derived* out, std::vector<CalcToken>* tokens = nullptr) {
    CalcKeyDef def = {0, 0, nullptr};
    ArenaList candidates = 0;
    int rc = ExprDerive(f, &def, &candidates, exact, nullptr);
    if (rc) return rc;
    if (tokens) tokens->assign(def.tokens, def.tokens + def.count);
    rc = ExprParseTokens(&def, candidates, f, &out->program, &out->parents, nullptr);
    KernelFree(def.tokens);
    ArenaFree(&candidates);
    return rc ? 1000 + rc : 0;
}

}  // namespace

TEST(RewriteRules, ListsAreFramedInOrder) {
    const uint16_t heads[] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x200D};
    const size_t counts[] = {12, 5, 14, 12, 9, 4, 1, 26};
    ASSERT_EQ(ExprRewriteRules.headCount, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(ExprRewriteRules.heads[i].head, heads[i]);
        EXPECT_EQ(rulesOf(ExprRewriteRules.heads[i].rules).size(), counts[i]) << i;
    }
    EXPECT_EQ(rulesOf(ExprRewriteRules.defaultRules).size(), 8u);
}

TEST(RewriteRules, MasksFollowTheVisitKinds) {
    // "/" rule 1 never fires; "-" 3, "*" 2 and 3, "^" 1, 4 and 5, d/dx 23 ... 25 on every visit;
    // group 1 and d/dx 26 before the children; default 8 on the plain leaf visit only.
    EXPECT_EQ(rulesOf(listOf(0x1003))[0].mask, kRwNever);
    EXPECT_EQ(rulesOf(listOf(0x1001))[2].mask, kRwAll);
    EXPECT_EQ(rulesOf(listOf(0x1002))[1].mask, kRwAll);
    EXPECT_EQ(rulesOf(listOf(0x1002))[2].mask, kRwAll);
    for (int i : {0, 3, 4}) EXPECT_EQ(rulesOf(listOf(0x1004))[size_t(i)].mask, kRwAll) << i;
    for (int i : {22, 23, 24}) EXPECT_EQ(rulesOf(listOf(0x200D))[size_t(i)].mask, kRwAll) << i;
    EXPECT_EQ(rulesOf(listOf(0x1006))[0].mask, kRwPre);
    EXPECT_EQ(rulesOf(listOf(0x200D))[25].mask, kRwPre);
    EXPECT_EQ(rulesOf(ExprRewriteRules.defaultRules)[7].mask, kRwLeaf);
    // Every word is a code word or a defined pattern or replacement word.
    for (int i = 0; i <= 8; i++) {
        const uint16_t* list =
            i < 8 ? ExprRewriteRules.heads[i].rules : ExprRewriteRules.defaultRules;
        for (const Rule& r : rulesOf(list)) {
            for (uint16_t w : r.pattern) EXPECT_TRUE(w < 0x8000 || w <= 0x803C) << std::hex << w;
            for (uint16_t w : r.replacement)
                EXPECT_TRUE(w < 0x8000 || w <= 0x803A) << std::hex << w;
        }
    }
}

TEST(RewriteRules, HandBuiltProgramsFireAtTheirMasks) {
    calctest::CalcSketch sketch;
    struct Case {
        std::vector<uint16_t> code;
        std::vector<double> pool;
        const char* expected;
    };
    const Case cases[] = {
        {{0x3001, 0x3002, 0x1000}, {0, 2, 3}, "5"},        // + 1 (post)
        {{0x3001, 0x3002, 0x1003}, {0, 2, 3}, "2 3 /"},    // / 1 never
        {{0x3001, 0x3002, 0x1003}, {0, 4, 6}, "2 3 /"},    // / 8 by the gcd
        {{0x3000, 0x3001, 0x1002}, {0, 0}, "0"},           // * 2 (all)
        {{0x3000, 0x1006}, {0}, "x"},                      // group (pre)
        {{0x3001}, {0, 0.25}, "1 4 /"},                    // default 8 (leaf)
        {{0x3000, 0x3000, 0x1001}, {0}, "0"},              // - 3
        {{0x3000, 0x3001, 0x1004}, {0, -2}, "1 x 2 ^ /"},  // ^ 1
        {{0x3000, 0x3000, 0x1000}, {0}, "x 2 *"},          // + 4
        {{0x3001, 0x3000, 0x1000}, {0, 1}, "1 x +"},       // + 12 orders by degree
        {{0x3000, 0x3001, 0x1000}, {0, 1}, "1 x +"},
        {{0x3001, 0x3000, 0x1002}, {0, 2}, "x 2 *"},  // * 14 orders by kind
        {{0x3000, 0x3000, 0x1003}, {0}, "1"},         // / 12 COMBINE
        {{0x3000, 0x3001, 0x1004, 0x3000, 0x1003}, {0, 3}, "x 2 ^"},
        {{0x3001, 0x2009}, {0, 10}, "1"},  // default 3
        {{0x3001, 0x2006}, {0, -3}, "3"},  // default 5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rewritten(c.code, c.pool), c.expected) << calctest::ShowProgram(
            {const_cast<uint16_t*>(c.code.data()), const_cast<double*>(c.pool.data()),
             int(c.code.size()), int(c.pool.size()), 0, 0, 0},
            0);
    }
}

TEST(RewriteEngine, TokenSpans) {
    // x 2 + sin neg 3 *: the product spans 7 words, its left operand 6, sin(...) 4.
    const uint16_t code[] = {0x3000, 0x3001, 0x1000, 0x2000, 0x1005, 0x3002, 0x1002};
    EXPECT_EQ(ExprTokenSpan(code, 6), 7);
    EXPECT_EQ(ExprTokenSpan(code, 5), 1);
    EXPECT_EQ(ExprTokenSpan(code, 4), 5);
    EXPECT_EQ(ExprTokenSpan(code, 3), 4);
    EXPECT_EQ(ExprTokenSpan(code, 2), 3);
    const uint16_t call[] = {0x3000, 0x7001, 0x7000, 0x1006};
    EXPECT_EQ(ExprTokenSpan(call, 3), 4);
    const uint16_t broken[] = {0x3000, 0x1000};
    EXPECT_EQ(ExprTokenSpan(broken, 1), 0);
}

TEST(RewriteEngine, BinomialExpansion) {
    calctest::CalcSketch sketch;
    // (x+1)^2 expands; ^14 keeps exact coefficients; ^15 stays a power.
    EXPECT_EQ(rewritten({0x3000, 0x3001, 0x1000, 0x3002, 0x1004}, {0, 1, 2}), "1 x 2 * + x 2 ^ +");
    const std::string fourteen = rewritten({0x3000, 0x3001, 0x1000, 0x3002, 0x1004}, {0, 1, 14});
    EXPECT_NE(fourteen.find("3432"), std::string::npos) << fourteen;  // binomial(14, 7)
    EXPECT_NE(fourteen.find("x 14 ^"), std::string::npos) << fourteen;
    EXPECT_EQ(rewritten({0x3000, 0x3001, 0x1000, 0x3002, 0x1004}, {0, 1, 15}), "1 x + 15 ^");
}

namespace {
// Rules that never settle: a + b becomes b + a again and again.
constexpr uint16_t kSwapAdd[] = {kRwPost, 0x8001, 0x8000, kRwArrow, 0x8003,
                                 0x8004,  0x1000, kRwEnd, 0,        kRwEnd};
constexpr RewriteHeadRow kSwapHeads[] = {{0x1000, kSwapAdd}};
constexpr uint16_t kNoDefault[] = {0, kRwEnd};
constexpr RewriteRuleSet kSwapRules = {kSwapHeads, 1, kNoDefault};
// A rule that rewrites a leaf into itself: every match at one visit fires again.
constexpr uint16_t kSelf[] = {kRwPost, 0x800C, kRwArrow, 0x800C, kRwEnd, 0, kRwEnd};
constexpr RewriteRuleSet kSelfRules = {kSwapHeads, 0, kSelf};
}  // namespace

TEST(RewriteEngine, LimitsGiveTooComplex) {
    calctest::CalcSketch sketch;
    EXPECT_EQ(rewritten({0x3001, 0x3002, 0x1000}, {0, 1, 2}, &kSwapRules), "error 134");
    EXPECT_EQ(rewritten({0x3001}, {0, 7}, &kSelfRules), "error 134");
}

TEST(RewriteEngine, OutOfMemoryAtEveryStepFreesEverything) {
    calctest::CalcSketch sketch;
    GObj* f = calctest::MakeFunction("(x+1)^3*sin(x)", {});
    ASSERT_NE(f, nullptr);
    for (long m = 0; m < 400; m++) {
        FailingAllocator fake;
        CalcKeyDef def = {0, 0, nullptr};
        ArenaList parents = 0;
        int rc;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(m);
            rc = ExprDerive(f, &def, &parents, 1, nullptr);
            if (rc == 0) {
                KernelFree(def.tokens);
                ArenaFree(&parents);
            }
            EXPECT_EQ(fake.liveBlocks(), 0u) << "request " << m;
        }
        if (rc == 0) break;
        EXPECT_EQ(rc, 100) << "request " << m;
        EXPECT_EQ(def.tokens, nullptr);
        EXPECT_EQ(parents, 0u);
    }
}

TEST(RewriteEngine, NestedRunIsRefused) {
    calctest::CalcSketch sketch;
    EXPECT_EQ(ExprRewriteActive(), 0);
    ExprProgram p = heapProgram({0x3000, 0x3000, 0x1000}, {0});
    ArenaList parents = 0;
    EXPECT_EQ(ExprRewriteRun(&parents, nullptr, &p), 0);
    ExprProgramFree(&p);
}

TEST(DeriveExact, Table) {
    calctest::CalcSketch sketch;
    GObj* a = calctest::MakeParameter(3);
    struct Case {
        const char* notation;
        const char* expected;
    };
    const Case cases[] = {
        {"x^3", "3*x^2"}, {"2*x", "2"}, {"sin(x)", "cos(x)"}, {"5", "0"},
        {"x", "1"},       {"$0", "0"},  {"ln(x^2)", "2/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(derived(c.notation, {a}), Show(Toks(c.expected))) << c.notation;
}

TEST(DeriveExact, OracleCorpusMatchesCentralDifferences) {
    calctest::CalcSketch sketch;
    GObj* a = calctest::MakeParameter(3);
    GObj* g = calctest::MakeFunction("x^2+1", {});
    GObj* h = calctest::MakeFunction("@0(x)*x", {g});
    ASSERT_TRUE(a && g && h);
    const char* corpus[] = {
        "x^3",           "2*x",           "x^2+3*x+1",   "5*x^4-2*x^3+x-7",
        "(x+1)^2",       "(x+1)^6",       "(2*x-1)^3",   "x*sin(x)",
        "sin(x)*cos(x)", "x^2*e^x",       "1/x",         "(x+1)/(x-3)",
        "x/(x^2+1)",     "sin(x)/x",      "sin(2*x+1)",  "cos(x^2)",
        "tg(x)",         "sin(cos(x))",   "Arcsin(x/3)", "Arccos(x/3)",
        "Arctg(x)",      "Arctg(x^2)",    "ln(x^2+1)",   "ln(x^2)",
        "log(x^2+1)",    "sqrt(x^2+1)",   "sqrt(x+3)",   "x^$0",
        "$0*x^2",        "2^x",           "e^(x/2)",     "abs(x-0.3)",
        "abs(x)*x",      "sgn(x)*x^2",    "round(x)+x",  "trunc(x)*2+x^2",
        "@1(x)",         "@1(x)^2",       "@1(sin(x))",  "x*@1(x)",
        "$0^x",          "(x^2-1)/(x-1)", "x^-2",        "-x^2",
        "x^x",           "sqrt(x)",       "ln(x)",       "@2(x)",
        "@2(cos(x))",    "x^1.5",         "(x^2+x)/x",   "x^2/x^3",
        "1/(1+x)^2",
    };
    for (const char* notation : corpus) {
        GObj* f = calctest::MakeFunction(notation, {a, g, h});
        ASSERT_NE(f, nullptr) << notation;
        Derived d;
        std::vector<CalcToken> tokens;
        ASSERT_EQ(deriveAndParse(f, 1, &d, &tokens), 0) << notation;
        // No subtraction, negation or d/dx is left: a "-" token only signs a number (it
        // follows an operator, "(" or nothing).
        for (size_t w = 0; w < tokens.size(); w++) {
            EXPECT_TRUE(tokens[w] != 0x1005 && tokens[w] != 0x200D)
                << notation << ": " << Show(tokens);
            if (tokens[w] == 0x1001) {
                EXPECT_TRUE(w == 0 || tokens[w - 1] == kTokOpen ||
                            CalcTokenCategory(tokens[w - 1]) == kTokCatOperator)
                    << notation << ": " << Show(tokens);
            }
        }
        for (int i = 0; i < 20; i++) {
            const double x = -2.35 + 0.25 * i;
            double fx = 0, lo = 0, hi = 0, dx = 0;
            const bool defined = evalFunction(f, x, &fx);
            const bool got = d.eval(x, &dx);
            if (!defined) continue;  // the closed form may extend past the source (ln x: 1/x)
            constexpr double step = 1e-5;
            if (!evalFunction(f, x - step, &lo) || !evalFunction(f, x + step, &hi)) continue;
            const double cd = (hi - lo) / (2 * step);
            if (std::fabs(cd) > 1e6) continue;  // a jump (round, trunc) between the two points
            ASSERT_TRUE(got) << notation << " at " << x << ": " << Show(tokens);
            EXPECT_NEAR(dx, cd, 1e-5 * std::max(1.0, std::fabs(cd)))
                << notation << " at " << x << ": " << Show(tokens);
        }
    }
}

TEST(DeriveExact, InliningGrowsTheParentListByTheCalleesParents) {
    calctest::CalcSketch sketch;
    GObj* a = calctest::MakeParameter(2);
    GObj* b = calctest::MakeParameter(5);
    GObj* g = calctest::MakeFunction("$0*x^2", {a});
    GObj* f = calctest::MakeFunction("@0(x)+$1*x", {g, b});
    CalcKeyDef def = {0, 0, nullptr};
    ArenaList parents = 0;
    ASSERT_EQ(ExprDerive(f, &def, &parents, 1, nullptr), 0);
    // f itself, then f's parents as inlining f brought them, then g's when g was inlined.
    std::vector<GObj*> list;
    for (int i = 0; i < ArenaCountOf(parents); i++) list.push_back(GObjListAt(parents, i));
    EXPECT_EQ(list, (std::vector<GObj*>{f, g, b, a}));
    EXPECT_EQ(Show({def.tokens, size_t(def.count)}), Show(Toks("2*$3*x+$2")));
    KernelFree(def.tokens);
    ArenaFree(&parents);
}

TEST(DeriveExact, ApproximateTemplateReadsAsACentralDifference) {
    calctest::CalcSketch sketch;
    GObj* f = calctest::MakeFunction("x^2", {});
    CalcKeyDef def = {0, 0, nullptr};
    ArenaList parents = 0;
    ASSERT_EQ(ExprDerive(f, &def, &parents, 0, nullptr), 0);
    EXPECT_EQ(Show({def.tokens, size_t(def.count)}), Show(Toks("(@0(x+0.005)-@0(x-0.005))/0.01")));
    KernelFree(def.tokens);
    ArenaFree(&parents);
}

namespace {

// A shell whose message boxes and errors answer as scripted and are counted, and whose busy
// record stops after a number of polls.
struct DeriveShell {
    static inline int boxAnswer = 1;
    static inline std::vector<int> shown;  // 1 a question, 2 an error
    static inline long pollsLeft = -1;     // -1 never stops
    ShellServicesGuard guard{InstalledServices<ShellServices, ShellServicesInstall>()};
    DeriveShell() {
        shown.clear();
        boxAnswer = 1;
        pollsLeft = -1;
        guard.record().UiMessageBox = [](uint32_t, const char16_t*, void*, int, const char16_t*) {
            shown.push_back(1);
            return boxAnswer;
        };
        guard.record().UiErrorDialog = [](int, const char16_t*, const char16_t*, int, int) {
            shown.push_back(2);
            return 1;
        };
        guard.record().BusyStep = [](BusyRecord*, int) {
            if (pollsLeft < 0) return 1;
            return pollsLeft-- > 0 ? 1 : 0;
        };
    }
};

GObj* lastOfConstruction(int construction) {
    GObj* found = nullptr;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->constraint == construction) found = o;
    return found;
}

std::string tokensOf(GObj* obj) {
    return Show({AsCalc(obj)->tokens, size_t(AsCalc(obj)->tokenCount)});
}

GObj* deriveSelected(GObj* f) {
    SelClearSelection();
    SelAddObject(f);
    CalcCmdDerivative(0);
    GObj* d = lastOfConstruction(kRowDerivative);
    return d && GObjListAt(d->parents, 0) == f ? d : nullptr;
}

// A sketch with the function of the notation, its derivative and the derivative of that, made
// through the derivative command; the shell answers OK.
struct DerivedChain {
    calctest::CalcSketch sketch;
    DeriveShell shell;
    GObj* f;
    GObj* d = nullptr;
    GObj* d2 = nullptr;
    explicit DerivedChain(std::string_view notation) : f(calctest::MakeFunction(notation, {})) {
        EXPECT_NE(f, nullptr);
        d = deriveSelected(f);
        EXPECT_NE(d, nullptr);
        if (d) d2 = deriveSelected(d);
        EXPECT_NE(d2, nullptr);
    }
};

}  // namespace

TEST(DeriveCommand, MakesAnExactDerivativeInOneUndoStep) {
    DerivedChain chain("sin(x)");
    GObj* d = chain.d;
    GObj* d2 = chain.d2;
    ASSERT_TRUE(d && d2);
    EXPECT_EQ(d->genus, 58);
    EXPECT_EQ(tokensOf(d), Show(Toks("cos(x)")));
    EXPECT_EQ(AsCalc(d)->form, 0);
    EXPECT_TRUE(chain.shell.shown.empty());
    // The derivative of the derivative.
    EXPECT_EQ(d2->genus, 58);
    EXPECT_EQ(tokensOf(d2), Show(Toks("-1*sin(x)")));
    // Undo takes the second derivative away as one step.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(lastOfConstruction(kRowDerivative), d);
    ASSERT_EQ(UndoStep(0), 0);
    GObj* again = lastOfConstruction(kRowDerivative);
    ASSERT_NE(again, d);
    EXPECT_EQ(tokensOf(again), Show(Toks("-1*sin(x)")));
}

TEST(DeriveCommand, InterruptedDerivationKeepsTheApproximation) {
    calctest::CalcSketch sketch;
    DeriveShell shell;
    GObj* f = calctest::MakeFunction("(x+1)^6*sin(x)", {});
    shell.pollsLeft = 5;
    GObj* d = deriveSelected(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->genus, 59);
    EXPECT_EQ(tokensOf(d), Show(Toks("(@0(x+0.005)-@0(x-0.005))/0.01")));
    EXPECT_EQ(shell.shown, std::vector<int>{2});  // alert 136
}

TEST(DeriveCommand, DegreesAskOnceForRadians) {
    calctest::CalcSketch sketch(1);
    DeriveShell shell;
    CalcRadiansDeclinedReset();
    GObj* f = calctest::MakeFunction("sin(x)", {});
    shell.boxAnswer = 2;  // Cancel
    ASSERT_NE(deriveSelected(f), nullptr);
    EXPECT_EQ(shell.shown, std::vector<int>{1});
    EXPECT_EQ(SketchCurrentSettings()->angleUnit, 1);
    EXPECT_TRUE(CalcRadiansDeclined());
    ASSERT_NE(deriveSelected(f), nullptr);
    EXPECT_EQ(shell.shown, std::vector<int>{1});  // not asked again
    CalcRadiansDeclinedReset();
    shell.boxAnswer = 1;  // OK
    ASSERT_NE(deriveSelected(f), nullptr);
    EXPECT_EQ(SketchCurrentSettings()->angleUnit, 0);
    CalcRadiansDeclinedReset();
}

TEST(DeriveCommand, DataFunctionsKeepTheDifference) {
    calctest::CalcSketch sketch;
    DeriveShell shell;
    GObj* g = calctest::MakeDataFunction();
    GObj* f = calctest::MakeFunction("@0(x)*2", {g});
    GObj* d = deriveSelected(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->genus, 58);
    // A central difference of step 0.05 of the data function, times 2: 2 * (g(x + 0.05) -
    // g(x - 0.05)) / 0.1 with the step written as 1/20.
    EXPECT_EQ(tokensOf(d), Show(Toks("(40*@1(x+1/20)+-40*@1(x+-1/20))/2")));
}

// The derivative command with the allocator failing at every step from 0 up: until the batch
// is made, nothing of it stays (objects, child lists, selection, automatic names, angle unit, undo
// chain, kernel blocks); once it is made, a failure of the exact derivation keeps the
// approximation with alert 134.
TEST(DeriveCommand, EveryAllocationFailureLeavesTheSketchAsBefore) {
    struct Case {
        const char* name;
        int angleUnit;
        std::vector<std::pair<const char*, bool>> functions;  // notation, over the parameter
    };
    const Case cases[] = {
        {"one function without children", 0, {{"sin(x)*x^2", false}}},
        {"two functions, one over a parameter", 0, {{"x^3", false}, {"$0*x^2+x", true}}},
        {"a degree sketch switched to radians", 1, {{"sin(x)", false}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        calctest::CalcSketch sketch(k.angleUnit);
        DeriveShell shell;
        GObj* param = calctest::MakeParameter(2);
        ASSERT_NE(param, nullptr);
        std::vector<GObj*> fs;
        for (const auto& [notation, over] : k.functions) {
            fs.push_back(over ? calctest::MakeFunction(notation, {param})
                              : calctest::MakeFunction(notation, {}));
            ASSERT_NE(fs.back(), nullptr);
        }
        auto derivativesOf = [&fs] {
            std::vector<GObj*> out;
            for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
                if (o->constraint == kRowDerivative &&
                    std::count(fs.begin(), fs.end(), GObjListAt(o->parents, 0)))
                    out.push_back(o);
            return out;
        };
        for (long m = 0;; ++m) {
            SCOPED_TRACE(m);
            CalcRadiansDeclinedReset();
            shell.shown.clear();
            SelClearSelection();
            for (GObj* f : fs) SelAddObject(f);
            const calctest::CommandState before = calctest::TakeCommandState();
            size_t live = 0;
            const long failures = calctest::RunFailingFrom(
                m, [] { CalcCmdDerivative(0); }, &live);
            const std::vector<GObj*> made = derivativesOf();
            if (made.size() == fs.size()) {
                EXPECT_NE(CurrentSketch->undoTop, before.undoTop) << "one undo step";
                EXPECT_EQ(SketchCheckInvariants(), "");
                EXPECT_EQ(SketchCurrentSettings()->angleUnit, 0);
                const bool exact =
                    std::all_of(made.begin(), made.end(), [](GObj* d) { return d->genus == 58; });
                if (exact) {
                    EXPECT_GT(m, 3) << "the failure paths before it were taken";
                    EXPECT_TRUE(shell.shown.empty() || k.angleUnit == 1);
                    break;
                }
                // The exact derivation failed: the approximations stay, and the user is told.
                EXPECT_EQ(shell.shown.back(), 2);
                for (GObj* d : made) EXPECT_TRUE(d->genus == 58 || d->genus == 59);
                ASSERT_EQ(UndoStep(1), 0);
                size_t freed = 0;
                UndoClearRedo(CurrentSketch, &freed);
                if (k.angleUnit) SketchCurrentSettings()->angleUnit = k.angleUnit;
                ASSERT_TRUE(derivativesOf().empty());
                if (HasFailure()) break;
                continue;
            }
            ASSERT_GT(failures, 0) << "nothing failed, yet nothing was made";
            EXPECT_TRUE(made.empty());
            // (A switch of the angle unit recomputes the sketch, which rebuilds captions.)
            if (k.angleUnit == 0) {
                EXPECT_EQ(live, 0u) << "kernel blocks leaked";
            }
            calctest::ExpectCommandState(before);
            ASSERT_LT(m, 5000);
            if (HasFailure()) break;
        }
    }
    CalcRadiansDeclinedReset();
}

namespace {

// A parsed definition, ready to be handed to CalcCmdApplyEdit.
struct Edit {
    CalcKeyDef def = {0, 0, nullptr};
    ExprProgram program = {};
    ArenaList parents = 0;
    explicit Edit(std::string_view notation, int form = 0) {
        def.form = form;
        calctest::KeyDef keys(notation, form);
        EXPECT_EQ(ExprParseTokens(keys.get(), 0, nullptr, &program, &parents, nullptr), 0);
        def = {form, keys.def().count, keys.release()};
    }
    // CalcCmdApplyEdit's result; it takes everything over.
    int apply(GObj* f) {
        const int rc = CalcCmdApplyEdit(f, parents, &def, &program, AsCalc(f)->notation);
        KernelFree(def.tokens);
        def.tokens = nullptr;
        parents = 0;
        return rc;
    }
};

int editTo(GObj* f, std::string_view notation) {
    return Edit(notation).apply(f);
}

}  // namespace

TEST(CalcEditUndo, AFunctionEditReDerivesEveryDerivativeInOneStep) {
    DerivedChain chain("sin(x)");
    GObj* f = chain.f;
    GObj* d = chain.d;
    GObj* d2 = chain.d2;
    ASSERT_TRUE(d && d2);
    const std::string before[] = {tokensOf(f), tokensOf(d), tokensOf(d2)};
    ASSERT_EQ(editTo(f, "x^3"), 1);
    EXPECT_EQ(tokensOf(f), Show(Toks("x^3")));
    EXPECT_EQ(tokensOf(d), Show(Toks("3*x^2")));
    EXPECT_EQ(tokensOf(d2), Show(Toks("6*x")));
    EXPECT_EQ(d->genus, 58);
    EXPECT_EQ(d2->genus, 58);
    double v = 0;
    ASSERT_TRUE(evalFunction(d2, 2, &v));
    EXPECT_EQ(v, 12);
    // One undo step restores all three, redo applies all three again.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(tokensOf(f), before[0]);
    EXPECT_EQ(tokensOf(d), before[1]);
    EXPECT_EQ(tokensOf(d2), before[2]);
    ASSERT_TRUE(evalFunction(d, 0, &v));
    EXPECT_EQ(v, 1);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(tokensOf(f), Show(Toks("x^3")));
    EXPECT_EQ(tokensOf(d), Show(Toks("3*x^2")));
    EXPECT_EQ(tokensOf(d2), Show(Toks("6*x")));
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(CalcEditUndo, OutOfMemoryBeforeTheRecordChangesNothing) {
    DerivedChain chain("sin(x)");
    GObj* f = chain.f;
    ASSERT_NE(chain.d2, nullptr);
    for (long m = 0; m < 200; m++) {
        const SketchSnapshot before = TakeSketchSnapshot();
        const std::string tokens = tokensOf(f);
        FailingAllocator fake;
        Edit edit(m % 2 ? "x^3" : "x^2");
        int rc;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(m);
            rc = edit.apply(f);
        }
        if (rc == 1) {
            EXPECT_GT(m, 2);  // the failure paths before it were taken
            ASSERT_EQ(UndoStep(1), 0);
            break;
        }
        EXPECT_EQ(rc, 0) << m;
        EXPECT_EQ(tokensOf(f), tokens) << m;
        EXPECT_EQ(TakeSketchSnapshot(), before) << m;
        EXPECT_EQ(SketchCheckInvariants(), "") << m;
    }
}

TEST(CalcNotation, ToggleFlipsTheFunctionAndItsDerivativesAsOneStep) {
    DerivedChain chain("x^2");
    GObj* f = chain.f;
    GObj* d = chain.d;
    GObj* d2 = chain.d2;
    ASSERT_TRUE(d && d2);
    GObj* other = calctest::MakeFunction("@0(x)+1", {f});  // calls f: no derivative of it
    const int otherNotation = AsCalc(other)->notation;
    const int start[] = {AsCalc(f)->notation, AsCalc(d)->notation, AsCalc(d2)->notation};
    ASSERT_EQ(CalcScheduleFlagToggle(f), 1);
    EXPECT_EQ(AsCalc(f)->notation, 1 - start[0]);
    EXPECT_EQ(AsCalc(d)->notation, 1 - start[1]);
    EXPECT_EQ(AsCalc(d2)->notation, 1 - start[2]);
    EXPECT_EQ(AsCalc(other)->notation, otherNotation);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(AsCalc(f)->notation, start[0]);
    EXPECT_EQ(AsCalc(d)->notation, start[1]);
    EXPECT_EQ(AsCalc(d2)->notation, start[2]);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(AsCalc(f)->notation, 1 - start[0]);
    EXPECT_EQ(AsCalc(d2)->notation, 1 - start[2]);
}

TEST(CalcEditUndo, ALengthMadeAnAngleCarriesItsDependents) {
    calctest::CalcSketch sketch(1, 1);
    DeriveShell shell;
    SketchCurrentSettings()->precisions[0] = 1;  // distance
    SketchCurrentSettings()->precisions[1] = 3;  // angle
    GObj* p = calctest::MakeCalculation("3 cm", {});
    GObj* q = calctest::MakeCalculation("$0*2", {p});
    GObj* r = calctest::MakeCalculation("$0+1 cm", {q});
    ASSERT_TRUE(p && q && r);
    Edit edit("30 deg", kCalcFormCalculation);
    ASSERT_EQ(edit.apply(p), 1);
    EXPECT_EQ(q->genus, kCalcGenusAngle);
    EXPECT_EQ(AsCalc(q)->program.angleExponent, 1);
    EXPECT_EQ(AsCalc(q)->part.num.precision, 3);
    EXPECT_EQ(r->genus, kCalcGenusMeasure);       // an angle plus a distance: mixed units
    EXPECT_EQ(shell.shown, std::vector<int>{2});  // alert 128, once
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(q->genus, kCalcGenusDistance);
    EXPECT_EQ(AsCalc(q)->part.num.precision, 1);
    EXPECT_EQ(shell.shown.size(), 1u);  // undo does not warn again
}

TEST(DeriveExact, ConstantsNeverBecomeTheVariableInAnyForm) {
    calctest::CalcSketch sketch;
    // Pool compaction keeps entry 0, the variable's slot, even when no word uses it: else the
    // constant left would move there and be written as the variable.
    for (int form = 0; form < 4; form++) {
        EXPECT_EQ(derived("x", {}, form), Show(Toks("1"))) << form;
        EXPECT_EQ(derived("5", {}, form), Show(Toks("0"))) << form;
        EXPECT_EQ(derived("3*x+7", {}, form), Show(Toks("3"))) << form;
    }
}

TEST(DeriveExact, ACallOfACalculationIsRefusedBeforeInlining) {
    calctest::CalcSketch sketch;
    GObj* c = calctest::MakeCalculation("2+3", {});
    ASSERT_NE(c, nullptr);
    int error = 0;
    EXPECT_EQ(calctest::MakeFunction("@0(x)*x", {c}, 0, &error), nullptr);
    EXPECT_EQ(error, kExprErrUnexpected);
}

TEST(CalcCommand, EditingADerivativeOrADataFunctionIsRefused) {
    calctest::CalcSketch sketch;
    DeriveShell shell;
    GObj* f = calctest::MakeFunction("x^2", {});
    GObj* d = deriveSelected(f);
    ASSERT_NE(d, nullptr);
    GObj* data = calctest::MakeDataFunction();
    ASSERT_NE(data, nullptr);
    data->constraint = kRowDataFunction;  // creation without parents made it a free object
    data->genus = 60;
    for (GObj* obj : {d, data}) {
        shell.shown.clear();
        const std::string tokens = tokensOf(obj);
        const SketchSnapshot before = TakeSketchSnapshot();
        SelClearSelection();
        SelAddObject(obj);
        CalcCmdNewCalculation(kCalcCmdFunction | kCalcCmdEdit);
        EXPECT_EQ(shell.shown, std::vector<int>{2});  // alert 137, or 423 for the data
        EXPECT_EQ(tokensOf(obj), tokens);
        EXPECT_EQ(TakeSketchSnapshot(), before);
    }
}
