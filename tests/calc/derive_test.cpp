// The rewrite engine's rule table and runs, and symbolic derivatives of functions.
#include "calc/derive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "calc/exprvector.h"
#include "calc/rewrite.h"
#include "calc/sound.h"
#include "docfile/genusname.h"
#include "geometry/constraint.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/command_state.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "text/label.h"
#include "text/textsvc.h"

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
    // "^" holds rule 7 twice (its two sound cases), d/dx the power rule for any constant power.
    const size_t counts[] = {12, 5, 14, 12, 10, 4, 1, 27};
    ASSERT_EQ(ExprRewriteRules.headCount, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(ExprRewriteRules.heads[i].head, heads[i]);
        EXPECT_EQ(rulesOf(ExprRewriteRules.heads[i].rules).size(), counts[i]) << i;
    }
    EXPECT_EQ(rulesOf(ExprRewriteRules.defaultRules).size(), 8u);
}

TEST(RewriteRules, MasksFollowTheVisitKinds) {
    // "/" rule 1 never fires; "-" 3, "*" 2 and 3, "^" 1, 4 and 5, d/dx of round, sgn and trunc
    // on every visit; group 1 and d/dx of a data function before the children; default 8 on the
    // plain leaf visit only.
    EXPECT_EQ(rulesOf(listOf(0x1003))[0].mask, kRwNever);
    EXPECT_EQ(rulesOf(listOf(0x1001))[2].mask, kRwAll);
    EXPECT_EQ(rulesOf(listOf(0x1002))[1].mask, kRwAll);
    EXPECT_EQ(rulesOf(listOf(0x1002))[2].mask, kRwAll);
    for (int i : {0, 3, 4}) EXPECT_EQ(rulesOf(listOf(0x1004))[size_t(i)].mask, kRwAll) << i;
    for (int i : {23, 24, 25}) EXPECT_EQ(rulesOf(listOf(0x200D))[size_t(i)].mask, kRwAll) << i;
    EXPECT_EQ(rulesOf(listOf(0x1006))[0].mask, kRwPre);
    EXPECT_EQ(rulesOf(listOf(0x200D))[26].mask, kRwPre);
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
        {"x^3", "3*x^2"},
        {"2*x", "2"},
        {"sin(x)", "cos(x)"},
        {"5", "0"},
        {"x", "1"},
        {"$0", "0"},
        {"ln(x^2)", "2/x"},
        // A power of a sum stays a power, derived by the chain rule: an expansion would sum terms
        // that cancel into wrong digits beside the sum's root.
        {"(x+1)^2", "2*(x+1)"},
        {"(x-1)^3", "3*(x+-1)^2"},
        {"(2-x)^2", "-2*(-1*x+2)"},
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
    static inline uint32_t buttons = 0;    // the last question's buttons
    static inline long pollsLeft = -1;     // -1 never stops
    ShellServicesGuard guard{InstalledServices<ShellServices, ShellServicesInstall>()};
    DeriveShell() {
        shown.clear();
        boxAnswer = 1;
        pollsLeft = -1;
        guard.record().UiMessageBox = [](uint32_t asked, const char16_t*, void*, int,
                                         const char16_t*) {
            buttons = asked;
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
// A function's caption, rebuilt from its definition, as plain text.
std::string RebuiltCaption(GObj* f) {
    TextObjClearRefs(f);
    CalcComputeFunction(f);
    return calctest::CaptionPlainText(AsCalc(f)->text.tree);
}

// Sets the current sketch's precision of values that are neither distances nor angles to the
// hundredths a new sketch has, which a new derivative shows; true.
bool DefaultOtherPrecision() {
    SketchCurrentSettings()->precisions[2] = 2;
    return true;
}

struct DerivedChain {
    calctest::CalcSketch sketch;
    DeriveShell shell;
    bool hundredths = DefaultOtherPrecision();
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
    EXPECT_EQ(shell.buttons, kMsgBoxOk | kMsgBoxCancel);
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

// In a sketch measuring degrees the trigonometric functions take and give degrees: the closed
// form of the radian rules would be off by pi/180 at every such step, so a function that reaches
// one (itself or through a call) keeps the central difference, whose values are the slope in
// degrees; without one, or in radians, the derivative is exact. Checked against the slopes written
// out by hand.
TEST(DeriveCommand, InDegreesTrigonometryKeepsTheDifferenceWithTheSlopeInDegrees) {
    struct Case {
        const char* notation;
        bool callsSine;  // the notation is 2*g(x) with g(x) = sin(x)
        int angleUnit;
        int genus;
        double (*slope)(double x);
    };
    const Case cases[] = {
        {"sin(x)", false, 1, 59, [](double x) { return M_PI / 180 * std::cos(x * M_PI / 180); }},
        {"sin(x)", false, 0, 58, [](double x) { return std::cos(x); }},
        {"2*@0(x)", true, 1, 59, [](double x) { return M_PI / 90 * std::cos(x * M_PI / 180); }},
        {"2*@0(x)", true, 0, 58, [](double x) { return 2 * std::cos(x); }},
        {"Arctg(x)", false, 1, 59, [](double x) { return 180 / M_PI / (1 + x * x); }},
        {"x^2+1", false, 1, 58, [](double x) { return 2 * x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.notation) + (c.angleUnit ? " in degrees" : " in radians"));
        calctest::CalcSketch sketch(c.angleUnit);
        DeriveShell shell;
        shell.boxAnswer = 2;  // Cancel: the degrees stay
        CalcRadiansDeclinedReset();
        GObj* g = c.callsSine ? calctest::MakeFunction("sin(x)", {}) : nullptr;
        GObj* f =
            g ? calctest::MakeFunction(c.notation, {g}) : calctest::MakeFunction(c.notation, {});
        ASSERT_NE(f, nullptr);
        GObj* d = deriveSelected(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(SketchCurrentSettings()->angleUnit, c.angleUnit);
        EXPECT_EQ(d->genus, c.genus);
        for (double x : {-1.5, 0.3, 2.0, 40.0}) {
            double v = NAN;
            ASSERT_TRUE(CalcEvalAt(d, &v, x)) << x;
            const double want = c.slope(x);
            // The central difference of step 0.005 keeps the slope to about 1e-5 of it here.
            EXPECT_NEAR(v, want, (c.genus == 59 ? 1e-5 : 1e-12) * std::max(1.0, std::fabs(want)))
                << x;
        }
        CalcRadiansDeclinedReset();
    }
}

// A derivative's caption names the function it derives from, primed once per level, whatever
// label the derivative carries itself; a renamed function renames its derivatives' captions.
TEST(DeriveCommand, CaptionsPrimeTheFunctionsNameOncePerLevel) {
    DerivedChain chain("sin(x)");
    ASSERT_TRUE(chain.d && chain.d2);
    LabelBuild(chain.f, kLabelTyped, u"f", 1, 0);
    LabelBuild(chain.d, kLabelTyped, u"h", 1, 0);  // a label of its own changes nothing
    auto caption = [](GObj* o) {
        TextObjClearRefs(o);
        GObjRecompute(o, nullptr, 0);
        return calctest::CaptionPlainText(AsCalc(o)->text.tree);
    };
    EXPECT_EQ(caption(chain.f), "f(x) = sin(x)");
    EXPECT_EQ(caption(chain.d), "f'(x) = cos(x)");
    EXPECT_EQ(caption(chain.d2), "f''(x) = -1*sin(x)");
    LabelSetTextUser(chain.f, u"g", 0);
    EXPECT_EQ(caption(chain.d), "g'(x) = cos(x)");
    EXPECT_EQ(caption(chain.d2), "g''(x) = -1*sin(x)");
}

TEST(DeriveCommand, ACallOfADataFunctionMakesTheApproximation) {
    // The rules can only write a difference quotient of step 0.05 for a function defined by data,
    // which is not its derivative: the derivative is the approximation ("≈"), directly and through
    // a written function that calls the data. A written callee alone stays exact.
    calctest::CalcSketch sketch;
    DeriveShell shell;
    GObj* g = calctest::MakeDataFunction();
    ASSERT_NE(g, nullptr);
    GObj* direct = calctest::MakeFunction("@0(x)*2", {g});
    GObj* through = calctest::MakeFunction("@0(x)+x", {direct});
    GObj* written = calctest::MakeFunction("x^3", {});
    GObj* callsWritten = calctest::MakeFunction("@0(x)*2", {written});
    for (GObj* f : {direct, through}) {
        GObj* d = deriveSelected(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->genus, 59);
        EXPECT_EQ(tokensOf(d), Show(Toks("(@0(x+0.005)-@0(x-0.005))/0.01")));
        EXPECT_NE(RebuiltCaption(d).find("≈"), std::string::npos);
    }
    GObj* d = deriveSelected(callsWritten);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->genus, 58);
    EXPECT_EQ(tokensOf(d), Show(Toks("6*x^2")));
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

// --- Derivatives against oracles that do not use the engine ---
//
// Expected values come from closed forms written here by hand and from Richardson-extrapolated
// central differences of a hand-written copy of the source, both in long double; the two check
// each other. An exact derivative's value keeps nine significant digits, or is off by less than
// a tenth of the last decimal it shows (its precision): what a value can show, never a bound
// taken from the derivative's own form.

namespace {

using Fn = long double (*)(long double);
constexpr long double kUndefined = std::numeric_limits<long double>::quiet_NaN();
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The first (order 1) or second (order 2) derivative of f at x by central differences, the step
// halved six times and the results extrapolated (Richardson); NaN when f is not finite nearby.
template <class F>
long double Richardson(const F& f, long double x, long double h, int order) {
    constexpr int kLevels = 7;
    long double t[kLevels][kLevels];
    for (int k = 0; k < kLevels; k++) {
        const long double s = h / (1 << k);
        const long double a = f(x + s), b = f(x - s), c = f(x);
        if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return kUndefined;
        t[k][0] = order == 1 ? (a - b) / (2 * s) : (a - 2 * c + b) / (s * s);
        long double p = 4;
        for (int j = 1; j <= k; j++, p *= 4)
            t[k][j] = (p * t[k][j - 1] - t[k - 1][j - 1]) / (p - 1);
    }
    return t[kLevels - 1][kLevels - 1];
}

struct OracleCase {
    const char* notation;
    Fn source;  // the source as written, NaN where undefined
    Fn first;   // d/dx by hand
    Fn second;  // d²/dx² by hand
    std::vector<double> points;
    double edge;      // a pole or the end of the domain (NaN: none): the differences stay clear
    bool noDivision;  // a power of a sum of x and an integer: the derivative is a polynomial
};

long double Sq(long double v) {
    return v * v;
}
long double Pw(long double v, int n) {
    long double r = 1;
    for (int i = 0; i < n; i++) r *= v;
    return r;
}
long double Ax(long double x) {
    return std::fabs(x);
}
// The doubles the source's constants are.
const long double kTenth = 0.1, kFifth = 0.2;

// u = x^2 + x + 1, v = x^3 + 2.
long double U(long double x) {
    return x * x + x + 1;
}
long double V(long double x) {
    return x * x * x + 2;
}

const std::vector<OracleCase>& OracleCases() {
    static const std::vector<OracleCase> cases = {
        {"(x+1)^2",
         [](long double x) { return Sq(x + 1); },
         [](long double x) { return 2 * (x + 1); },
         [](long double) -> long double { return 2; },
         {-1, 0.5, -3},
         kNone,
         true},
        {"(x-1)^3",
         [](long double x) { return Pw(x - 1, 3); },
         [](long double x) { return 3 * Sq(x - 1); },
         [](long double x) { return 6 * (x - 1); },
         {1, -0.5, 2.7},
         kNone,
         true},
        {"(1-x)^2",
         [](long double x) { return Sq(1 - x); },
         [](long double x) { return -2 * (1 - x); },
         [](long double) -> long double { return 2; },
         {1, 0, -2},
         kNone,
         true},
        {"(2-x)^5",
         [](long double x) { return Pw(2 - x, 5); },
         [](long double x) { return -5 * Pw(2 - x, 4); },
         [](long double x) { return 20 * Pw(2 - x, 3); },
         {2, 1.5, -1},
         kNone,
         true},
        {"(x+2)^10",
         [](long double x) { return Pw(x + 2, 10); },
         [](long double x) { return 10 * Pw(x + 2, 9); },
         [](long double x) { return 90 * Pw(x + 2, 8); },
         {-2, -2 + 2e-16, -1.9, 0.3},
         kNone,
         true},
        {"(0.1*x-0.2)^3",
         [](long double x) { return Pw(kTenth * x - kFifth, 3); },
         [](long double x) { return 3 * kTenth * Sq(kTenth * x - kFifth); },
         [](long double x) { return 6 * kTenth * kTenth * (kTenth * x - kFifth); },
         {2, -5, 7.3},
         kNone,
         false},
        {"(x+2)^14",
         [](long double x) { return Pw(x + 2, 14); },
         [](long double x) { return 14 * Pw(x + 2, 13); },
         [](long double x) { return 182 * Pw(x + 2, 12); },
         {-3.05, -2.45, -2},
         kNone,
         true},
        {"(x^2+x+1)^14",
         [](long double x) { return Pw(U(x), 14); },
         [](long double x) { return 14 * Pw(U(x), 13) * (2 * x + 1); },
         [](long double x) { return 182 * Pw(U(x), 12) * Sq(2 * x + 1) + 28 * Pw(U(x), 13); },
         {-2.3, -0.5},
         kNone,
         false},
        {"(x^2+x+1)^14*(x^3+2)^14",
         [](long double x) { return Pw(U(x) * V(x), 14); },
         [](long double x) {
             return 14 * Pw(U(x), 13) * (2 * x + 1) * Pw(V(x), 14) +
                    14 * Pw(U(x), 14) * Pw(V(x), 13) * 3 * x * x;
         },
         [](long double x) {
             const long double u = U(x), v = V(x), du = 2 * x + 1, dv = 3 * x * x;
             return 182 * Pw(u, 12) * du * du * Pw(v, 14) + 28 * Pw(u, 13) * Pw(v, 14) +
                    2 * 196 * Pw(u, 13) * du * Pw(v, 13) * dv +
                    182 * Pw(u, 14) * Pw(v, 12) * dv * dv + 14 * Pw(u, 14) * Pw(v, 13) * 6 * x;
         },
         {-2.3, -1.2599210498948732},
         kNone,
         false},
        {"1/x",
         [](long double x) { return 1 / x; },
         [](long double x) { return -1 / (x * x); },
         [](long double x) { return 2 / (x * x * x); },
         {0, 1e-3, -1e-3, 2},
         0,
         false},
        {"(x+1)/(x-3)",
         [](long double x) { return (x + 1) / (x - 3); },
         [](long double x) { return -4 / Sq(x - 3); },
         [](long double x) { return 8 / Pw(x - 3, 3); },
         {3, 3.01, 2.99, 0},
         3,
         false},
        {"ln(x)",
         [](long double x) { return x < 0 ? kUndefined : std::log(x); },
         [](long double x) { return 1 / x; },
         [](long double x) { return -1 / (x * x); },
         {-1, 2, 0.5},
         0,
         false},
        {"sqrt(x)",
         [](long double x) { return x < 0 ? kUndefined : std::sqrt(x); },
         [](long double x) { return 1 / (2 * std::sqrt(x)); },
         [](long double x) { return -1 / (4 * x * std::sqrt(x)); },
         {-1, 4},
         0,
         false},
        {"x^0.5*x^1.5",
         [](long double x) { return x < 0 ? kUndefined : x * x; },
         [](long double x) { return 2 * x; },
         [](long double) -> long double { return 2; },
         {-1, 3},
         0,
         false},
    };
    return cases;
}

// What one road gave at a point: defined, and the value.
struct Got {
    bool defined;
    double value;
};

// The relative tolerance an exact derivative's value keeps against the closed form; a zero
// closed form allows rounding noise only.
constexpr long double kExactRelative = 1e-9L;
constexpr long double kExactZero = 1e-15L;

long double ExactTolerance(long double closed) {
    return closed == 0 ? kExactZero : kExactRelative * Ax(closed);
}

// What a value shown at the derivative's precision cannot show: a tenth of its last decimal.
long double UnseenAt(GObj* d) {
    return 0.1L * std::pow(10.0L, -AsCalc(d)->part.num.precision);
}

// Checks a road's answer at x against the source and the two oracles: an exact derivative ("=")
// within the fixed tolerance of the closed form or below what its value shows (unseen); an
// approximate one only for its domain.
void ExpectOracle(const OracleCase& c, int order, double x, Got got, bool exact, long double unseen,
                  const char* road) {
    SCOPED_TRACE(testing::Message()
                 << c.notation << " d" << order << " at " << x << " by " << road);
    const long double fx = c.source(x);
    if (std::isnan(fx)) {
        EXPECT_FALSE(got.defined) << "defined where the source is not: " << got.value;
        return;
    }
    if (!std::isfinite(fx)) {  // a pole: no finite slope there either
        EXPECT_FALSE(got.defined && std::isfinite(got.value)) << got.value;
        return;
    }
    const long double closed = order == 1 ? c.first(x) : c.second(x);
    long double h = 0.05L * std::max(1.0L, Ax(x));
    if (!std::isnan(c.edge)) h = std::min<long double>(h, Ax(x - c.edge) / 8);
    const long double rich = Richardson(c.source, x, h, order);
    ASSERT_TRUE(std::isfinite(rich));
    ASSERT_NEAR(double(closed), double(rich), double(1e-7L * Ax(closed) + 1e-9L))
        << "the two oracles disagree";
    ASSERT_TRUE(got.defined);
    if (exact) {
        EXPECT_NEAR(got.value, double(closed), double(std::max(ExactTolerance(closed), unseen)));
    }
}

// The derivative at the points through the compiled vector program, as plots and sound have it.
std::vector<Got> VectorValues(GObj* d, const std::vector<double>& points) {
    int undefined = 0;
    ExprCompiled* compiled = ExprCompiledGet(d, &undefined);
    std::vector<Got> out(points.size(), Got{false, 0});
    if (!compiled) return out;
    std::vector<double> values(points.size());
    std::vector<uint8_t> defined(points.size());
    ExprEvalVector(compiled, int(points.size()), points.data(), 0, values.data(), defined.data());
    ExprCompiledRelease(compiled);
    for (size_t i = 0; i < points.size(); i++) out[i] = {!undefined && defined[i] != 0, values[i]};
    return out;
}

bool HasDivision(GObj* d) {
    const CalcObject* c = AsCalc(d);
    return std::count(c->tokens, c->tokens + c->tokenCount, kTokDiv) > 0;
}

}  // namespace

TEST(DeriveOracle, FirstAndSecondDerivativesAtRootsPolesAndOutsideTheDomain) {
    for (const OracleCase& c : OracleCases()) {
        SCOPED_TRACE(c.notation);
        DerivedChain chain(c.notation);
        ASSERT_TRUE(chain.f && chain.d && chain.d2);
        // "=" where the written form keeps the digits, else "≈", silently.
        for (GObj* d : {chain.d, chain.d2})
            EXPECT_TRUE(d->genus == 58 || d->genus == 59) << d->genus;
        EXPECT_TRUE(chain.shell.shown.empty());
        if (c.noDivision && chain.d->genus == 58) {
            EXPECT_FALSE(HasDivision(chain.d)) << tokensOf(chain.d);
        }
        const std::vector<Got> v1 = VectorValues(chain.d, c.points);
        const std::vector<Got> v2 = VectorValues(chain.d2, c.points);
        const bool exact1 = chain.d->genus == 58, exact2 = chain.d2->genus == 58;
        for (size_t i = 0; i < c.points.size(); i++) {
            const double x = c.points[i];
            Got s1 = {false, 0}, s2 = {false, 0};
            s1.defined = CalcEvalAt(chain.d, &s1.value, x);
            s2.defined = CalcEvalAt(chain.d2, &s2.value, x);
            const long double unseen1 = UnseenAt(chain.d), unseen2 = UnseenAt(chain.d2);
            ExpectOracle(c, 1, x, s1, exact1, unseen1, "scalar");
            ExpectOracle(c, 2, x, s2, exact2, unseen2, "scalar");
            ExpectOracle(c, 1, x, v1[i], exact1, unseen1, "vector");
            ExpectOracle(c, 2, x, v2[i], exact2, unseen2, "vector");
        }
    }
}

TEST(DeriveOracle, EqualsOnlyWhenEveryWrittenConstantReadsBackBitExactly) {
    // The derivative of c*x is c: written with the digits that read back as c exactly.
    const double constants[] = {10762752, 14350336, 9007199254740991, 0.1,
                                1.0 / 3,  1.5e-7,   -1.5e300};
    for (double value : constants) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << value);
        char digits[400];
        const auto r =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
        ASSERT_EQ(r.ec, std::errc());
        DerivedChain chain(std::string(digits, r.ptr) + "*x");
        ASSERT_TRUE(chain.f && chain.d);
        double source = 0;
        ASSERT_TRUE(CalcEvalAt(chain.f, &source, 1));
        ASSERT_EQ(source, value) << "the source holds the constant";
        // Digits past the caption's length rule (the 301 of -1.5e300) would show rounded: "≈".
        const bool whole = r.ptr - digits - (value < 0) <= kExprConstantMaxChars;
        EXPECT_EQ(chain.d->genus, whole ? 58 : 59) << tokensOf(chain.d);
        for (double x : {-7.5, 0.0, 3.25}) {
            double got = 0;
            ASSERT_TRUE(CalcEvalAt(chain.d, &got, x));
            if (whole) {
                EXPECT_EQ(got, value) << "at " << x << ": " << tokensOf(chain.d);
            }
        }
    }
}

TEST(DeriveOracle, AConstantWithoutExactDigitsKeepsTheApproximation) {
    // ExprToKeys itself: digits past the 38 fraction digits the reader keeps cannot be written.
    calctest::CalcSketch sketch;
    for (double value : {1.5e-39, 0.375}) {
        ExprProgram p = heapProgram({0x3001}, {0, value});
        CalcKeyDef def = {kCalcFormCalculation, 0, nullptr};
        bool exact = false;
        ASSERT_EQ(ExprToKeys(&p, &def, &exact), 0);
        EXPECT_EQ(exact, value == 0.375) << value << ": " << Show({def.tokens, size_t(def.count)});
        if (value != 0.375) {
            EXPECT_EQ(Show({def.tokens, size_t(def.count)}), Show(Toks("(1.5*10^-39)")));
        }
        KernelFree(def.tokens);
        ExprProgramFree(&p);
    }
    // Through the command: a source whose program holds such a constant (set in the program
    // directly, as no typed number can hold it) keeps the approximate derivative, with alert 134.
    DeriveShell shell;
    GObj* f = calctest::MakeFunction("2*x", {});
    ASSERT_NE(f, nullptr);
    ExprProgram& program = AsCalc(f)->program;
    for (int i = 0; i < program.constantCount; i++)
        if (program.pool[i] == 2) program.pool[i] = 1.5e-39;
    GObj* d = deriveSelected(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->genus, 59);
    EXPECT_EQ(tokensOf(d), Show(Toks("(@0(x+0.005)-@0(x-0.005))/0.01")));
    EXPECT_EQ(shell.shown, std::vector<int>{2});
}

TEST(DeriveOracle, UndefinedWhereTheSourceIsThroughCallsPlotsAndSound) {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    DeriveShell shell;
    GObj* system = plottest::MakeSystem(400, 300, 50, 40);
    ASSERT_NE(system, nullptr);
    // ln(x - 30) is undefined over the 20 seconds a sound is analysed; its derivative 1/(x - 30)
    // would be defined there.
    for (const char* notation : {"ln(x)", "ln(x-30)"}) {
        SCOPED_TRACE(notation);
        GObj* f = calctest::MakeFunction(notation, {});
        GObj* d = deriveSelected(f);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->genus, 58);
        // A calculation and another function calling the derivative.
        GObj* at = calctest::MakeCalculation("@0(-1)", {d});
        GObj* twice = calctest::MakeFunction("@0(x)*2", {d});
        ASSERT_TRUE(at && twice);
        double v = 0;
        EXPECT_FALSE(calctest::EvalCalc(at, &v)) << v;
        EXPECT_FALSE(CalcEvalAt(twice, &v, -1)) << v;
        const std::vector<Got> vector = VectorValues(twice, {-1, 40});
        EXPECT_FALSE(vector[0].defined);
        EXPECT_TRUE(vector[1].defined);
        // Its plot over [-2, 2] (the real sampler): nothing left of 0 (ln(x - 30): nothing at
        // all, so the plot is undefined).
        GObjRecompute(f, nullptr, 0);
        GObjRecompute(d, nullptr, 0);
        GObj* plot = plottest::MakePlot({d}, system, -2, 2, 41);
        ASSERT_NE(plot, nullptr);
        GObjRecompute(plot, nullptr, 0);
        const bool right = std::string(notation) == "ln(x)";
        EXPECT_EQ(plot->defined != 0, right);
        for (int i = 0; right && i < 41; i++) {
            if (i == 20) continue;  // the pole at 0
            const PlotSample& sample = *SampledCurveSample(plottest::AsCurve(plot), i);
            EXPECT_EQ(sample.link != kLinkUndefined, i > 20) << "sample " << i;
        }
        int oscillations = 0, turns = 0;
        double largest = 0, smallest = 0;
        const int heard = SoundAnalyse(d, &oscillations, &turns, &largest, &smallest);
        EXPECT_EQ(heard, std::string(notation) == "ln(x)") << "values defined in 20 seconds";
    }
}

// --- Soundness: rewrites that keep value and domain, derivatives that keep their digits ---

namespace {

long double Sgn(long double x) {
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}
long double Sec2(long double x) {
    const long double t = std::tan(x);
    return 1 + t * t;
}
// x*tg(x) and its first two derivatives.
long double H(long double x) {
    return x * std::tan(x);
}
long double H1(long double x) {
    return std::tan(x) + x * Sec2(x);
}
long double H2(long double x) {
    return 2 * Sec2(x) * (1 + x * std::tan(x));
}
// Arctg(x)*x^5 and its first two derivatives.
long double G(long double x) {
    return std::atan(x) * Pw(x, 5);
}
long double G1(long double x) {
    return Pw(x, 5) / (1 + x * x) + 5 * Pw(x, 4) * std::atan(x);
}
long double G2(long double x) {
    const long double q = 1 + x * x;
    return (5 * Pw(x, 4) * q - 2 * Pw(x, 6)) / (q * q) + 5 * Pw(x, 4) / q +
           20 * Pw(x, 3) * std::atan(x);
}
// Arctg(13) as the source holds it.
const long double kAtan13 = std::atan(13.0);

// A source, its derivatives by hand, and the points beside which its derivatives are checked.
struct SoundCase {
    const char* notation;
    Fn source;  // NaN where undefined
    Fn first;
    Fn second;
    std::vector<double> poles;  // singular points: checked at c +- 0.5, 0.3, 0.1
    bool exact;                 // no power of a sum to expand: both derivatives stay "="
};

const std::vector<SoundCase>& SoundCases() {
    static const std::vector<SoundCase> cases = {
        {"sqrt(x^2)",
         [](long double x) { return Ax(x); },
         [](long double x) { return Sgn(x); },
         [](long double) -> long double { return 0; },
         {0},
         true},
        {"(x^2)^1.5",
         [](long double x) { return Pw(Ax(x), 3); },
         [](long double x) { return 3 * x * Ax(x); },
         [](long double x) { return 6 * Ax(x); },
         {0},
         true},
        {"sqrt(x^6)",
         [](long double x) { return Pw(Ax(x), 3); },
         [](long double x) { return 3 * x * Ax(x); },
         [](long double x) { return 6 * Ax(x); },
         {0},
         true},
        {"(ln(x^2))^2",
         [](long double x) { return 4 * Sq(std::log(Ax(x))); },
         [](long double x) { return 8 * std::log(Ax(x)) / x; },
         [](long double x) { return 8 * (1 - std::log(Ax(x))) / (x * x); },
         {0},
         true},
        {"sqrt(Arctg(x)*x^5)",
         [](long double x) { return std::sqrt(G(x)); },
         [](long double x) { return G1(x) / (2 * std::sqrt(G(x))); },
         [](long double x) {
             return G2(x) / (2 * std::sqrt(G(x))) - Sq(G1(x)) / (4 * G(x) * std::sqrt(G(x)));
         },
         {0},
         true},
        {"(x*tg(x))^1.5",
         [](long double x) { return H(x) < 0 ? kUndefined : std::pow(H(x), 1.5L); },
         [](long double x) { return 1.5L * std::sqrt(H(x)) * H1(x); },
         [](long double x) {
             return 0.75L * Sq(H1(x)) / std::sqrt(H(x)) + 1.5L * std::sqrt(H(x)) * H2(x);
         },
         {-1.5707963267948966, 0},
         true},
        {"((x+1)/Arctg(13))^2",
         [](long double x) { return Sq((x + 1) / kAtan13); },
         [](long double x) { return 2 * (x + 1) / Sq(kAtan13); },
         [](long double) { return 2 / Sq(kAtan13); },
         {-1},
         true},
        {"1/(x+2)^4",
         [](long double x) { return 1 / Pw(x + 2, 4); },
         [](long double x) { return -4 / Pw(x + 2, 5); },
         [](long double x) { return 20 / Pw(x + 2, 6); },
         {-2},
         false},
        {"1/(x+2)^3",
         [](long double x) { return 1 / Pw(x + 2, 3); },
         [](long double x) { return -3 / Pw(x + 2, 4); },
         [](long double x) { return 12 / Pw(x + 2, 5); },
         {-2},
         false},
        {"sin(x)/(x+2)^4",
         [](long double x) { return std::sin(x) / Pw(x + 2, 4); },
         [](long double x) { return std::cos(x) / Pw(x + 2, 4) - 4 * std::sin(x) / Pw(x + 2, 5); },
         [](long double x) {
             return -std::sin(x) / Pw(x + 2, 4) - 8 * std::cos(x) / Pw(x + 2, 5) +
                    20 * std::sin(x) / Pw(x + 2, 6);
         },
         {-2},
         false},
        {"(x-1)^-4",
         [](long double x) { return 1 / Pw(x - 1, 4); },
         [](long double x) { return -4 / Pw(x - 1, 5); },
         [](long double x) { return 20 / Pw(x - 1, 6); },
         {1},
         false},
    };
    return cases;
}

// The derivative object's value at x against the source and the closed form: undefined where
// the source is; "=" only within the fixed tolerance.
void ExpectSound(GObj* d, Fn source, Fn closedForm, double x) {
    SCOPED_TRACE(testing::Message() << "at " << std::setprecision(17) << x << ": " << tokensOf(d));
    double got = 0;
    const bool defined = CalcEvalAt(d, &got, x);
    if (std::isnan(source(x))) {
        EXPECT_FALSE(defined) << got;
        return;
    }
    const long double closed = closedForm(x);
    if (!std::isfinite(closed) || d->genus != 58) return;
    ASSERT_TRUE(defined);
    EXPECT_NEAR(got, double(closed), double(ExactTolerance(closed)))
        << "\"=\" with a value off the derivative";
}

}  // namespace

TEST(DeriveSoundness, FirstAndSecondDerivativesKeepTheirDigitsOrShowApproximation) {
    for (const SoundCase& c : SoundCases()) {
        SCOPED_TRACE(c.notation);
        DerivedChain chain(c.notation);
        ASSERT_TRUE(chain.f && chain.d && chain.d2);
        EXPECT_TRUE(chain.shell.shown.empty());
        // Without a power of a sum to expand, the sound rules leave nothing to cancel: "=".
        if (c.exact) {
            EXPECT_EQ(chain.d->genus, 58) << tokensOf(chain.d);
            EXPECT_EQ(chain.d2->genus, 58) << tokensOf(chain.d2);
        }
        std::vector<double> points = {-0.37, -1.2, -2.75, -7.3};
        for (double pole : c.poles)
            for (double delta : {0.5, 0.3, 0.1})
                points.insert(points.end(), {pole - delta, pole + delta});
        for (double x : points) {
            ExpectSound(chain.d, c.source, c.first, x);
            ExpectSound(chain.d2, c.source, c.second, x);
        }
    }
}

TEST(DeriveSoundness, TheQuotientRuleKeepsItsPowersOfSumsWhole) {
    // The derivative of 1/(x+2)^4 divides by a power of x+2, not by its expansion; outside the
    // divisor the powers of sums stay whole too.
    calctest::CalcSketch sketch;
    for (const char* notation : {"1/(x+2)^4", "sin(x)/(x+2)^4", "(x+1)/(x+2)^3"}) {
        const std::string shown = derived(notation);
        EXPECT_NE(shown.find(Show(Toks("(x+2)^"))), std::string::npos) << notation << ": " << shown;
        for (const char* expanded : {"x^8", "x^7", "x^6", "x^5"})
            EXPECT_EQ(shown.find(Show(Toks(expanded))), std::string::npos)
                << notation << ": " << shown;
    }
    EXPECT_EQ(derived("(x+1)^3"), Show(Toks("3*(x+1)^2")));
}

TEST(DeriveSoundness, RewritesKeepTheValueAndTheDomainOfTheirInput) {
    // Each function's own program rewritten by the rules must equal it wherever it is defined,
    // and be defined there: the guarded power and logarithm rules and the power merges.
    calctest::CalcSketch sketch;
    const char* inputs[] = {
        "sqrt(x^2)",         "(x^2)^1.5",       "(x^2)^0.5*x",     "sqrt(x^6)",
        "(x^3)^(1/3)",       "(x^2)^(1/3)",     "(x^(2/3))^1.5",   "(x^3)^2",
        "((x-1)*(x+2))^0.5", "(x*x)^2.5",       "ln(x^2)",         "ln(x^4)*x",
        "ln(x^(2/3))",       "ln(x^3)",         "ln(x^0.5)",       "x^(1/3)*x^(1/5)",
        "x^(1/3)/x^(1/5)",   "x^(1/3)*x^(2/3)", "x^2*x^(1/3)",     "(x^2+1)^0.5*(x^2+1)^1.5",
        "log(x^2)",          "sqrt(x)*sqrt(x)", "(x+1)^4/(x+1)^2", "(-x)^(1/3)*x",
    };
    const double points[] = {-3.7, -1.3, -0.6, -0.2, 0.35, 0.8, 1.9, 4.4};
    for (const char* notation : inputs) {
        SCOPED_TRACE(notation);
        GObj* f = calctest::MakeFunction(notation, {});
        ASSERT_NE(f, nullptr);
        const ExprProgram& source = AsCalc(f)->program;
        ExprProgram p =
            heapProgram(std::vector<uint16_t>(source.code, source.code + source.codeLength),
                        std::vector<double>(source.pool, source.pool + source.constantCount));
        ArenaList parents = 0;
        ASSERT_EQ(ExprRewriteRun(&parents, nullptr, &p), 0);
        for (double x : points) {
            double before = 0, after = 0;
            if (!evalFunction(f, x, &before) || !std::isfinite(before)) continue;
            std::span<const ObjRef> refs(ArenaItems(parents), size_t(ArenaCountOf(parents)));
            ASSERT_TRUE(ExprEvalScalar(&p, refs, &x, &after))
                << "undefined at " << x << " after the rewrite " << calctest::ShowProgram(p, 0);
            EXPECT_NEAR(after, before, 1e-12 * std::max(1.0, std::fabs(before)))
                << "at " << x << ": " << calctest::ShowProgram(p, 0);
        }
        ExprProgramFree(&p);
        ArenaFree(&parents);
    }
}

namespace {

// A random expression over the calculator's functions: its notation and its value in long double
// (NaN where the calculator leaves it undefined).
struct RandomTree {
    std::string notation;
    std::function<long double(long double)> eval;
};

class TreeMaker {
  public:
    explicit TreeMaker(uint32_t seed) : state_(seed * 2654435761u + 1) {}

    RandomTree Make(int depth) {
        const int pick = depth <= 0 ? int(Next() % 3) : int(Next() % 14);
        switch (pick) {
            case 0:
            case 1:
                return {"x", [](long double x) { return x; }};
            case 2: {
                static const char* const kText[] = {"2", "0.5", "3", "1.25"};
                static const long double kValue[] = {2, 0.5L, 3, 1.25L};
                const int k = int(Next() % 4);
                const long double v = kValue[k];
                return {kText[k], [v](long double) { return v; }};
            }
            case 3:
            case 4:
            case 5:
            case 6: {
                RandomTree a = Make(depth - 1), b = Make(depth - 1);
                static const char kOps[] = "+-*/";
                const char op = kOps[pick - 3];
                auto fa = a.eval, fb = b.eval;
                return {"(" + a.notation + ")" + op + "(" + b.notation + ")",
                        [fa, fb, op](long double x) -> long double {
                            const long double u = fa(x), v = fb(x);
                            switch (op) {
                                case '+':
                                    return u + v;
                                case '-':
                                    return u - v;
                                case '*':
                                    return u * v;
                                default:
                                    return v == 0 ? kUndefined : u / v;
                            }
                        }};
            }
            case 7: {
                RandomTree a = Make(depth - 1);
                static const char* const kText[] = {"2", "3", "0.5", "1.5", "-1", "-2"};
                static const long double kValue[] = {2, 3, 0.5L, 1.5L, -1, -2};
                const int k = int(Next() % 6);
                const long double n = kValue[k];
                auto fa = a.eval;
                return {"(" + a.notation + ")^" +
                            (n < 0 ? "(" + std::string(kText[k]) + ")" : std::string(kText[k])),
                        [fa, n](long double x) -> long double {
                            const long double u = fa(x);
                            if (u < 0 && n != std::floor(n)) return kUndefined;
                            if (u == 0 && n < 0) return kUndefined;
                            return std::pow(u, n);
                        }};
            }
            default: {
                RandomTree a = Make(depth - 1);
                struct Function {
                    const char* name;
                    long double (*f)(long double);
                };
                static const Function kFunctions[] = {
                    {"sin", [](long double u) { return std::sin(u); }},
                    {"cos", [](long double u) { return std::cos(u); }},
                    {"tg", [](long double u) { return std::tan(u); }},
                    {"Arctg", [](long double u) { return std::atan(u); }},
                    {"Arcsin", [](long double u) { return Ax(u) > 1 ? kUndefined : std::asin(u); }},
                    {"Arccos", [](long double u) { return Ax(u) > 1 ? kUndefined : std::acos(u); }},
                    {"sqrt", [](long double u) { return u < 0 ? kUndefined : std::sqrt(u); }},
                    {"ln", [](long double u) { return u <= 0 ? kUndefined : std::log(u); }},
                    {"log", [](long double u) { return u <= 0 ? kUndefined : std::log10(u); }},
                    {"abs", [](long double u) { return Ax(u); }},
                };
                const Function& fn = kFunctions[Next() % std::size(kFunctions)];
                auto fa = a.eval;
                auto f = fn.f;
                return {std::string(fn.name) + "(" + a.notation + ")",
                        [fa, f](long double x) { return f(fa(x)); }};
            }
        }
    }

  private:
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t state_;
};

}  // namespace

TEST(DeriveRandomOracle, FirstDerivativesOfRandomTreesAgainstDifferences) {
    calctest::CalcSketch sketch;
    const double points[] = {-2.71, -1.37, -0.58, 0.23, 0.91, 1.63, 3.17};
    int checked = 0;
    for (uint32_t seed = 1; seed <= 400; seed++) {
        TreeMaker maker(seed);
        const RandomTree tree = maker.Make(4);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << tree.notation);
        GObj* f = calctest::MakeFunction(tree.notation, {});
        ASSERT_NE(f, nullptr);
        Derived d;
        std::vector<CalcToken> tokens;
        if (deriveAndParse(f, 1, &d, &tokens) != 0) continue;  // too complex: the approximation
        for (double x : points) {
            SCOPED_TRACE(testing::Message() << "at " << x << ": " << Show(tokens));
            const long double fx = tree.eval(x);
            double source = 0;
            const bool sourceFinite = evalFunction(f, x, &source) && std::isfinite(source);
            ASSERT_EQ(sourceFinite, std::isfinite(fx)) << "the source itself: " << source;
            // Away from the source's boundary: defined over the whole stencil, and the two
            // extrapolations agree (no kink, jump or pole close by).
            const long double r1 = Richardson(tree.eval, x, 0.01L, 1);
            const long double r2 = Richardson(tree.eval, x, 0.004L, 1);
            if (!std::isfinite(r1) || !std::isfinite(r2)) continue;
            if (Ax(r1 - r2) > 1e-9L * (1 + Ax(r1))) continue;
            double got = 0;
            const bool defined = d.eval(x, &got);
            ASSERT_TRUE(defined && std::isfinite(got)) << "undefined where the source is smooth";
            checked++;
            EXPECT_NEAR(got, double(r1), double(1e-7L * (1 + Ax(r1))));
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(DeriveExact, CaptionsShowTheirConstantsWhole) {
    // The derivative's caption writes a large integer in full, never rounded into an exponent.
    DerivedChain chain("768768*x^2");
    ASSERT_TRUE(chain.d);
    ASSERT_EQ(chain.d->genus, 58);
    const std::string caption = RebuiltCaption(chain.d);
    EXPECT_NE(caption.find("1537536"), std::string::npos) << caption;
    EXPECT_EQ(caption.find("e+"), std::string::npos) << caption;
}

TEST(DeriveExact, APowerOfFourteenStaysAPowerAndExactAtEveryPrecision) {
    // The expanded polynomial of 14*(x+2)^13 (binomial(13, 6) * 2^6 * 14 = 1537536 at x^7), summed
    // in doubles, cancels into its eighth significant digit near -2: the derivative is written as
    // the power instead, "=" at every precision, its caption free of computer notation.
    long double worstRelative = 0;
    for (double x : {-3.9629, -3.4629, -3.05, -2.9629, -2.3, -1.7}) {
        double sum = 0;  // the expansion, as a double evaluation sums it
        long double binom = 1;
        for (int k = 0; k <= 13; ++k) {
            sum += double(14 * binom * std::pow(2.0L, 13 - k)) * std::pow(x, k);
            binom = binom * (13 - k) / (k + 1);
        }
        const long double truth = 14 * std::pow(static_cast<long double>(x) + 2, 13);
        worstRelative = std::max(worstRelative, std::fabs((sum - truth) / truth));
    }
    EXPECT_GT(worstRelative, 1e-9L) << "the expansion would keep all its digits";

    DerivedChain chain("(x+2)^14");
    ASSERT_TRUE(chain.d);
    EXPECT_EQ(tokensOf(chain.d), Show(Toks("14*(x+2)^13")));
    for (int precision : {2, 5}) {
        SCOPED_TRACE(precision);
        AsCalc(chain.d)->part.num.precision = precision;
        ASSERT_EQ(CalcRederive(1, chain.d, nullptr), 0);
        EXPECT_EQ(chain.d->genus, 58);
        const std::string caption = RebuiltCaption(chain.d);
        EXPECT_NE(caption.find("="), std::string::npos) << caption;
        EXPECT_EQ(caption.find("≈"), std::string::npos) << caption;
        EXPECT_EQ(caption.find("e+"), std::string::npos) << caption;
        for (double x : {-3.05, -2.45, -2.01, -2.0, 0.5}) {
            double got = 0;
            ASSERT_TRUE(CalcEvalAt(chain.d, &got, x));
            const long double truth = 14 * std::pow(static_cast<long double>(x) + 2, 13);
            EXPECT_NEAR(got, double(truth), double(1e-12L * std::fabs(truth))) << "at " << x;
        }
    }
}

TEST(DeriveExact, AMeasureWithoutExactDigitsInTheSketchUnitIsWrittenInItsBaseUnit) {
    // 7 px in a centimetre sketch: no decimal in centimetres reads back as 7 px, so the
    // derivative writes 7 px and stays exact.
    struct Case {
        int angleUnit, distanceUnit;
        const char* notation;
        const char* written;  // the derivative's tokens
        const char* shown;    // in its caption
    };
    const Case cases[] = {
        {0, 1, "7px*x", "7px", "7 pikseli"},
        {0, 2, "7px*x", "0.07291666666666667in", "0.07291666666666667"},
        {1, 0, "x*(1rad)", "57.295779513082195ddeg", "57.295779513082195"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notation);
        calctest::CalcSketch sketch(c.angleUnit, c.distanceUnit);
        DeriveShell shell;
        GObj* f = calctest::MakeFunction(c.notation, {});
        ASSERT_NE(f, nullptr);
        GObj* d = deriveSelected(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->genus, 58) << tokensOf(d);
        EXPECT_TRUE(shell.shown.empty());
        // Values come in the sketch's unit: the slope is f(1), to the last bit.
        double got = 0, slope = 0;
        ASSERT_TRUE(CalcEvalAt(f, &slope, 1));
        ASSERT_TRUE(CalcEvalAt(d, &got, 2.5));
        EXPECT_EQ(got, slope) << tokensOf(d);
        EXPECT_EQ(tokensOf(d), Show(Toks(c.written)));
        const std::string caption = RebuiltCaption(d);
        EXPECT_NE(caption.find(c.shown), std::string::npos) << caption;
    }
}

// --- The limits of a derivation ---

namespace {

// Rule words for hand-made rule sets.
constexpr uint16_t kK0 = 0x800C, kInt = 0x8022, kIncr = 0x801D, kR0 = 0x800C, kR1 = 0x800D,
                   kR2 = 0x800E, kN0 = 0x8009, kN1 = 0x800A, kNeg0 = 0x801F, kNegR = 0x801E,
                   kTwo = 0x8018, kOne = 0x8017, kDivmod = 0x8030;
constexpr uint16_t kSin = 0x2000, kNegWord = 0x1005, kAddWord = 0x1000, kSubWord = 0x1001,
                   kDivWord = 0x1003;

// A clock of walks: "c sin" becomes "c+1 neg" before the children are walked and "c+1 sin" after
// them, so each walk changes the program once, until c passes 9999999 (?int fails).
constexpr uint16_t kClockNeg[] = {kRwPost, kK0, kRwArrow, kR0, kSin, kRwEnd, 0, kRwEnd};
constexpr uint16_t kClockDefault[] = {kRwPre, kK0,      kInt,   kSin, kRwArrow,
                                      kIncr,  kNegWord, kRwEnd, 0,    kRwEnd};
constexpr RewriteHeadRow kClockHeads[] = {{kNegWord, kClockNeg}};
constexpr RewriteRuleSet kClockRules = {kClockHeads, 1, kClockDefault};

// Every negative number becomes its magnitude, a new pool entry each.
constexpr uint16_t kAbsDefault[] = {kRwLeaf, kNeg0, kRwArrow, kNegR, kRwEnd, 0, kRwEnd};
constexpr RewriteRuleSet kAbsRules = {kSwapHeads, 0, kAbsDefault};

// Every 2 becomes 1 + 1: two more words each time.
constexpr uint16_t kGrowDefault[] = {kRwLeaf,  kTwo,   kRwArrow, kOne,  kOne,
                                     kAddWord, kRwEnd, 0,        kRwEnd};
constexpr RewriteRuleSet kGrowRules = {kSwapHeads, 0, kGrowDefault};

// {divmod} shown: a / b becomes (a div b) - (a mod b).
constexpr uint16_t kDivmodRule[] = {kRwPost, kDivmod,  kN1,    kN0, kRwArrow, kR1,
                                    kR2,     kSubWord, kRwEnd, 0,   kRwEnd};
constexpr RewriteHeadRow kDivmodHeads[] = {{kDivWord, kDivmodRule}};
constexpr RewriteRuleSet kDivmodRules = {kDivmodHeads, 1, kNoDefault};

// A sum chain of the numbers: v0 v1 + v2 + ...
std::string RewrittenSum(const std::vector<double>& values, const RewriteRuleSet* rules,
                         std::vector<double>* pool = nullptr) {
    std::vector<uint16_t> code;
    std::vector<double> entries = {0};
    for (size_t i = 0; i < values.size(); i++) {
        entries.push_back(values[i]);
        code.push_back(uint16_t(0x3000 + i + 1));
        if (i) code.push_back(kAddWord);
    }
    ExprProgram p = heapProgram(code, entries);
    ArenaList parents = 0;
    const int rc = ExprRewriteRun(&parents, nullptr, &p, rules);
    if (rc) return "error " + std::to_string(rc);
    if (pool) pool->assign(p.pool, p.pool + p.constantCount);
    const std::string shown = std::to_string(p.codeLength) + " words";
    ExprProgramFree(&p);
    return shown;
}

// The busy poll of a derivation, which starts a second derivation inside the first.
struct NestingShell {
    static inline GObj* inner = nullptr;
    static inline int innerResult = -1;
    static inline bool innerProgramKept = false;
    ShellServicesGuard guard{InstalledServices<ShellServices, ShellServicesInstall>()};
    NestingShell() {
        inner = nullptr;
        innerResult = -1;
        innerProgramKept = false;
        guard.record().BusyStep = [](BusyRecord*, int) {
            if (!inner || innerResult != -1) return 1;
            CalcKeyDef def = {0, 0, nullptr};
            ArenaList parents = 0;
            innerResult = ExprDerive(inner, &def, &parents, 1, nullptr);
            KernelFree(def.tokens);
            ArenaFree(&parents);
            // The engine refuses a nested run without touching the caller's program.
            ExprProgram p = heapProgram({0x3000, 0x3000, 0x1000}, {0});
            ArenaList more = 0;
            if (ExprRewriteRun(&more, nullptr, &p) == kRwErrComplex && p.code && p.codeLength == 3)
                innerProgramKept = true;
            ExprProgramFree(&p);
            return 1;
        };
    }
};

}  // namespace

TEST(DeriveLimits, ASecondRunStartedInsideTheFirstIsRefusedAndTheFirstEndsAsIfAlone) {
    calctest::CalcSketch sketch;
    GObj* f = calctest::MakeFunction("(x+1)^3*sin(x)", {});
    GObj* g = calctest::MakeFunction("x^2", {});
    ASSERT_TRUE(f && g);
    const std::string alone = derived("(x+1)^3*sin(x)");
    ASSERT_EQ(alone.rfind("error", 0), std::string::npos) << alone;
    NestingShell shell;
    NestingShell::inner = g;
    BusyRecord* busy = reinterpret_cast<BusyRecord*>(&shell);  // only handed to the fake
    CalcKeyDef def = {0, 0, nullptr};
    ArenaList parents = 0;
    ASSERT_EQ(ExprDerive(f, &def, &parents, 1, busy), 0);
    EXPECT_EQ(NestingShell::innerResult, kRwErrComplex);
    EXPECT_TRUE(NestingShell::innerProgramKept);
    EXPECT_EQ(Show({def.tokens, size_t(def.count)}), alone);
    EXPECT_EQ(ExprRewriteActive(), 0);
    KernelFree(def.tokens);
    ArenaFree(&parents);
    // With the first run over, the same derivation runs.
    EXPECT_EQ(derived("x^2"), Show(Toks("2*x")));
}

TEST(DeriveLimits, The20002ndWalkIsNeverRun) {
    calctest::CalcSketch sketch;
    // c0 = 10000000 - k needs k changing walks and one quiet one.
    EXPECT_EQ(rewritten({0x3001, kSin}, {0, 9980000}, &kClockRules), "10000000 sin");
    EXPECT_EQ(rewritten({0x3001, kSin}, {0, 9979999}, &kClockRules), "error 134");
}

TEST(DeriveLimits, AFullPoolGivesTooComplex) {
    calctest::CalcSketch sketch;
    // 4093 numbers and the variable's slot leave room for one new entry at a time.
    for (int n : {4093, 4094}) {
        SCOPED_TRACE(n);
        std::vector<double> values;
        for (int i = 1; i <= n; i++) values.push_back(-10.0 * i);
        std::vector<double> pool;
        const std::string got = RewrittenSum(values, &kAbsRules, &pool);
        if (n == 4093) {
            EXPECT_EQ(got, std::to_string(2 * n - 1) + " words");
            ASSERT_EQ(pool.size(), size_t(n) + 1);
            EXPECT_TRUE(std::all_of(pool.begin() + 1, pool.end(), [](double v) { return v > 0; }));
        } else {
            EXPECT_EQ(got, "error 134");
        }
    }
}

namespace {

// (x+1)*(x+2)*...*(x+n).
std::string ProductOfSums(int n) {
    std::string notation;
    for (int i = 1; i <= n; i++) notation += (i > 1 ? "*(x+" : "(x+") + std::to_string(i) + ")";
    return notation;
}

}  // namespace

TEST(DeriveLimits, TheWorkingProgramStopsAtItsLengthCap) {
    calctest::CalcSketch sketch;
    // n twos grow from 2n - 1 words by two per rewrite to 4n - 1: 8191 fits, 8195 does not.
    EXPECT_EQ(RewrittenSum(std::vector<double>(2048, 2), &kGrowRules), "8191 words");
    EXPECT_EQ(RewrittenSum(std::vector<double>(2049, 2), &kGrowRules), "error 134");
    // The derivative of a product of 80 sums, each factor by the product rule, outgrows the cap:
    // refused there, not by patience. A power of a power of a sum stays short, never expanded.
    EXPECT_EQ(derived(ProductOfSums(80)), "error 134");
    EXPECT_EQ(derived("((x+1)^14+1)^14"), Show(Toks("196*(x+1)^13*(1+(x+1)^14)^13")));
}

TEST(DeriveLimits, ANeverCancelledDerivationAtTheCapKeepsTheApproximation) {
    calctest::CalcSketch sketch;
    DeriveShell shell;  // the busy record never stops
    GObj* f = calctest::MakeFunction(ProductOfSums(80), {});
    ASSERT_NE(f, nullptr);
    GObj* d = deriveSelected(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->genus, 59);
    EXPECT_EQ(tokensOf(d), Show(Toks("(@0(x+0.005)-@0(x-0.005))/0.01")));
    EXPECT_EQ(shell.shown, std::vector<int>{2});  // alert 134
    double v = 0;
    EXPECT_TRUE(CalcEvalAt(d, &v, -1));
}

TEST(DeriveLimits, IntegerConditionsAtTheirBounds) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        std::vector<double> pool;
        const RewriteRuleSet* rules;
        const char* expected;
    };
    const Case cases[] = {
        // {gcd} ("/" rule 8): integers up to 9999999 in magnitude, a divisor other than 0 and 1.
        {"gcd 9999999/3",
         {0x3001, 0x3002, kDivWord},
         {0, 9999999, 3},
         &ExprRewriteRules,
         "3333333"},
        {"gcd -9999999/9999999",
         {0x3001, 0x3002, kDivWord},
         {0, -9999999, 9999999},
         &ExprRewriteRules,
         "-1"},
        {"gcd 10000000/10",
         {0x3001, 0x3002, kDivWord},
         {0, 10000000, 10},
         &ExprRewriteRules,
         "10000000 10 /"},
        {"gcd 6/0", {0x3001, 0x3002, kDivWord}, {0, 6, 0}, &ExprRewriteRules, "1 0 /"},
        {"gcd 0/5", {0x3001, 0x3002, kDivWord}, {0, 0, 5}, &ExprRewriteRules, "0"},
        // {recip} (default rule 8): 1/R0 integral and at most 9999999.
        {"recip 1/9999999", {0x3001}, {0, 1.0 / 9999999}, &ExprRewriteRules, "1 9999999 /"},
        {"recip -1/9999999", {0x3001}, {0, -1.0 / 9999999}, &ExprRewriteRules, "-1 9999999 /"},
        {"recip 1/10000000", {0x3001}, {0, 1e-7}, &ExprRewriteRules, "9.9999999999999995e-08"},
        {"recip 0", {0x3001}, {0, 0}, &ExprRewriteRules, "0"},
        // {divmod}: R0 not 0 and |R1/R0| at least 1.
        {"divmod 9999999/2",
         {0x3001, 0x3002, kDivWord},
         {0, 9999999, 2},
         &kDivmodRules,
         "4999999 1 -"},
        {"divmod -9999999/2",
         {0x3001, 0x3002, kDivWord},
         {0, -9999999, 2},
         &kDivmodRules,
         "-4999999 -1 -"},
        {"divmod 10000000/3",
         {0x3001, 0x3002, kDivWord},
         {0, 10000000, 3},
         &kDivmodRules,
         "3333333 1 -"},
        {"divmod 0/5", {0x3001, 0x3002, kDivWord}, {0, 0, 5}, &kDivmodRules, "0 5 /"},
        {"divmod 5/0", {0x3001, 0x3002, kDivWord}, {0, 5, 0}, &kDivmodRules, "5 0 /"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewritten(c.code, c.pool, c.rules), c.expected) << c.what;
}

// --- "=" everywhere: at any x, on both sides of roots and poles far from the origin, and for
// every value of the parameters a derivative names ---
//
// A derivative under "=" gives the slope of its source to a relative 1e-9 (or within 1e-12 where
// the slope is near zero) wherever both are defined. The slope is the derivative written by hand
// in long double, itself checked against Richardson differences of a hand-written copy of the
// source, neither taken from the rules.

namespace {

constexpr long double kEverywhereRelative = 1e-9L;
constexpr long double kEverywhereAbsolute = 1e-12L;

// A source whose roots or poles lie anywhere, its derivatives by hand, and where to look.
struct EverywhereCase {
    const char* notation;
    Fn source;
    Fn first;
    Fn second;
    std::vector<double> points;
    double pole;  // NaN: none; the differences stay clear of it
};

// The hand-written derivative at x checked against the source's Richardson differences; false
// (with a failure) when the two oracles disagree.
bool OraclesAgree(Fn source, Fn closedForm, int order, double x, double pole) {
    long double h = 0.05L * std::max(1.0L, Ax(x));
    if (!std::isnan(pole)) h = std::min<long double>(h, Ax(x - pole) / 8);
    const long double rich = Richardson(source, x, h, order);
    const long double closed = closedForm(x);
    EXPECT_TRUE(std::isfinite(rich) && std::isfinite(closed));
    EXPECT_NEAR(double(rich), double(closed), double(1e-7L * Ax(closed) + 1e-12L))
        << "the two oracles disagree at " << x;
    return Ax(rich - closed) <= 1e-7L * Ax(closed) + 1e-12L;
}

// The derivative object's value at x by the scalar and the vector road against the slope.
void ExpectSlope(GObj* d, Fn closedForm, double x, const char* what) {
    SCOPED_TRACE(testing::Message()
                 << what << " at " << std::setprecision(17) << x << ": " << tokensOf(d));
    const long double closed = closedForm(x);
    const double tolerance =
        double(std::max(kEverywhereRelative * Ax(closed), kEverywhereAbsolute));
    double got = 0;
    ASSERT_TRUE(CalcEvalAt(d, &got, x));
    EXPECT_NEAR(got, double(closed), tolerance) << "scalar";
    const std::vector<Got> vector = VectorValues(d, {x});
    ASSERT_TRUE(vector[0].defined);
    EXPECT_NEAR(vector[0].value, double(closed), tolerance) << "vector";
}

long double P(long double v, int n) {
    return Pw(v, n);
}

const std::vector<EverywhereCase>& EverywhereCases() {
    static const std::vector<EverywhereCase> cases = {
        {"(x-25)^14",
         [](long double x) { return P(x - 25, 14); },
         [](long double x) { return 14 * P(x - 25, 13); },
         [](long double x) { return 182 * P(x - 25, 12); },
         {26, 25.3, 24.7, 25.001, 0, -10, 10, 40},
         kNone},
        {"(2*x-50)^10",
         [](long double x) { return P(2 * x - 50, 10); },
         [](long double x) { return 20 * P(2 * x - 50, 9); },
         [](long double x) { return 360 * P(2 * x - 50, 8); },
         {24.5, 25.5, 26, 25.01, 0},
         kNone},
        {"(x+20)^13",
         [](long double x) { return P(x + 20, 13); },
         [](long double x) { return 13 * P(x + 20, 12); },
         [](long double x) { return 156 * P(x + 20, 11); },
         {-21, -19.5, -20.3, -20.001, 3},
         kNone},
        {"(x-30)^10",
         [](long double x) { return P(x - 30, 10); },
         [](long double x) { return 10 * P(x - 30, 9); },
         [](long double x) { return 90 * P(x - 30, 8); },
         {31, 29.5, 30.2, 0, -7},
         kNone},
        {"1/(x-12)^4",
         [](long double x) { return 1 / P(x - 12, 4); },
         [](long double x) { return -4 / P(x - 12, 5); },
         [](long double x) { return 20 / P(x - 12, 6); },
         {11.9, 12.1, 11.99, 0, 20, -3},
         12},
        {"(x+2)^14",
         [](long double x) { return P(x + 2, 14); },
         [](long double x) { return 14 * P(x + 2, 13); },
         [](long double x) { return 182 * P(x + 2, 12); },
         {-2.01, -1.99, -3.05, -2.45, 5},
         kNone},
        {"(x-25)^3*(x+20)^2",
         [](long double x) { return P(x - 25, 3) * P(x + 20, 2); },
         [](long double x) {
             return 3 * P(x - 25, 2) * P(x + 20, 2) + 2 * P(x - 25, 3) * (x + 20);
         },
         [](long double x) {
             return 6 * (x - 25) * P(x + 20, 2) + 12 * P(x - 25, 2) * (x + 20) + 2 * P(x - 25, 3);
         },
         {25.3, 24.9, -20.01, -19.9, 30},
         kNone},
        {"(x-25)^14*x",
         [](long double x) { return P(x - 25, 14) * x; },
         [](long double x) { return 14 * P(x - 25, 13) * x + P(x - 25, 14); },
         [](long double x) { return 182 * P(x - 25, 12) * x + 28 * P(x - 25, 13); },
         {26, 25.3, 24.7, 3},
         kNone},
        {"((x-25)^2+1)^7",
         [](long double x) { return P(P(x - 25, 2) + 1, 7); },
         [](long double x) { return 14 * P(P(x - 25, 2) + 1, 6) * (x - 25); },
         [](long double x) {
             const long double u = P(x - 25, 2) + 1;
             return 168 * P(u, 5) * P(x - 25, 2) + 14 * P(u, 6);
         },
         {25.3, 26, 24, 0},
         kNone},
        {"(x-25)^5/(x+20)^3",
         [](long double x) { return P(x - 25, 5) / P(x + 20, 3); },
         [](long double x) {
             return 5 * P(x - 25, 4) / P(x + 20, 3) - 3 * P(x - 25, 5) / P(x + 20, 4);
         },
         [](long double x) {
             return 20 * P(x - 25, 3) / P(x + 20, 3) - 30 * P(x - 25, 4) / P(x + 20, 4) +
                    12 * P(x - 25, 5) / P(x + 20, 5);
         },
         {25.3, 26, -19.9, -21, 0},
         -20},
    };
    return cases;
}

}  // namespace

TEST(DeriveEverywhere, FirstAndSecondDerivativesBesideRootsAndPolesNearAndFar) {
    for (const EverywhereCase& c : EverywhereCases()) {
        SCOPED_TRACE(c.notation);
        DerivedChain chain(c.notation);
        ASSERT_TRUE(chain.f && chain.d && chain.d2);
        EXPECT_TRUE(chain.shell.shown.empty());
        // Powers of sums written as powers: nothing for the digits to cancel in, so "=".
        EXPECT_EQ(chain.d->genus, 58) << tokensOf(chain.d);
        EXPECT_EQ(chain.d2->genus, 58) << tokensOf(chain.d2);
        for (double x : c.points) {
            if (!OraclesAgree(c.source, c.first, 1, x, c.pole) ||
                !OraclesAgree(c.source, c.second, 2, x, c.pole))
                continue;
            if (chain.d->genus == 58) ExpectSlope(chain.d, c.first, x, "f'");
            if (chain.d2->genus == 58) ExpectSlope(chain.d2, c.second, x, "f''");
        }
        // At the pole neither is defined.
        if (!std::isnan(c.pole)) {
            double v = 0;
            EXPECT_FALSE(CalcEvalAt(chain.d, &v, c.pole) && std::isfinite(v)) << v;
            EXPECT_FALSE(CalcEvalAt(chain.d2, &v, c.pole) && std::isfinite(v)) << v;
        }
    }
}

TEST(DeriveCommand, TheUndoRowNamesTheDerivativesAsTheyEnd) {
    // The creation record is made while the derivatives are still approximations; its row names
    // them as the exact derivation leaves them.
    GenusNameTableInit();
    auto undoRow = [] {
        char16_t text[256] = {};
        const std::u16string templ = StrGroupText(1, 80);
        std::copy(templ.begin(), templ.end(), text);
        UndoActionName(text, kUndoCommandItem);
        return std::u16string(text);
    };
    calctest::CalcSketch sketch;
    DeriveShell shell;
    GObj* data = calctest::MakeDataFunction();
    ASSERT_NE(data, nullptr);
    GObj* exact = calctest::MakeFunction("sin(x)", {});
    GObj* approximate = calctest::MakeFunction("@0(x)*2", {data});
    ASSERT_TRUE(exact && approximate);
    GObj* d = deriveSelected(exact);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->genus, 58);
    EXPECT_EQ(undoRow(), u"Poništite konstrukciju derivacije");
    d = deriveSelected(approximate);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->genus, 59);
    EXPECT_EQ(undoRow(), u"Poništite konstrukciju približne derivacije");
    // Both at once: one exact, one not, named by what they share.
    SelClearSelection();
    SelAddObject(exact);
    SelAddObject(approximate);
    CalcCmdDerivative(0);
    EXPECT_EQ(undoRow(), u"Poništite konstrukciju derivacija");
    // Undo and redo keep the name.
    ASSERT_EQ(UndoStep(1), 0);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(undoRow(), u"Poništite konstrukciju derivacija");
}

namespace {

// A function of the variable and one parameter, its derivatives by hand at the parameter's value.
struct ParameterCase {
    const char* notation;  // $0 the parameter
    int power;             // (x - a)^power
};

}  // namespace

TEST(DeriveFollowsParameters, APowerOfXMinusAParameterStaysRightWhereverTheParameterMoves) {
    for (const ParameterCase& c : {ParameterCase{"(x-$0)^14", 14}, ParameterCase{"(x-$0)^8", 8}}) {
        SCOPED_TRACE(c.notation);
        calctest::CalcSketch sketch;
        DeriveShell shell;
        DefaultOtherPrecision();
        GObj* a = calctest::MakeParameter(2);
        ASSERT_NE(a, nullptr);
        GObj* f = calctest::MakeFunction(c.notation, {a});
        ASSERT_NE(f, nullptr);
        GObj* d = deriveSelected(f);
        ASSERT_NE(d, nullptr);
        GObj* d2 = deriveSelected(d);
        ASSERT_NE(d2, nullptr);
        EXPECT_EQ(d->genus, 58) << tokensOf(d);
        EXPECT_EQ(d2->genus, 58) << tokensOf(d2);
        for (double value : {2.0, 40.0, 100.0}) {
            SCOPED_TRACE(testing::Message() << "a = " << value);
            ASSERT_EQ(CalcSetParamValueImpl(a, 1, value), 1);
            double held = 0;
            ASSERT_EQ(CalcObjValue(a, &held), 1);
            ASSERT_EQ(held, value);
            static long double s_a;
            static int s_n;
            s_a = value;
            s_n = c.power;
            const Fn source = [](long double x) { return P(x - s_a, s_n); };
            const Fn first = [](long double x) { return s_n * P(x - s_a, s_n - 1); };
            const Fn second = [](long double x) { return s_n * (s_n - 1) * P(x - s_a, s_n - 2); };
            for (double offset : {1.0, 0.3, -0.7, -3.0, 0.001}) {
                const double x = value + offset;
                if (!OraclesAgree(source, first, 1, x, kNone) ||
                    !OraclesAgree(source, second, 2, x, kNone))
                    continue;
                if (d->genus == 58) ExpectSlope(d, first, x, "f'");
                if (d2->genus == 58) ExpectSlope(d2, second, x, "f''");
            }
        }
    }
}
