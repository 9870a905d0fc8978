// Calculation programs as markup: brackets exactly where the precedence needs them, fractions,
// superscripts, radicals, bars and function calls, constants with units, pi and e, and the
// failure paths (a name that cannot be built, the nesting depth afterwards).
#include "text/exprmarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/measure.h"
#include "docfile/prefs.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/text/markup_fixture.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

using calctest::AsCalc;

namespace {

std::string Markup(MfsNode* tree) {
    if (!tree) return "null";
    MfsWriteContext ctx{};
    ctx.encoding = 8;
    return U8(WriteW(tree, &ctx));
}

// Names objects by their label text alone; measurements as "m " and the label, a text that needs
// brackets by its type, so that the bracketing of such names shows.
int NameOf(GObj* obj, MfsNode** out) {
    int n = 0;
    const char16_t* text = LabelGetText(obj, kLabelAutomatic, &n);
    std::u16string name(text, size_t(n));
    if (obj->objClass == kClassMeasure) name = u"m " + name;
    *out = MfsNewTextNodeW(nullptr, name.data(), int32_t(name.size()));
    return *out ? 1 : 0;
}

[[maybe_unused]] int failingName(GObj*, MfsNode** out) {
    *out = nullptr;
    return 0;
}

class ExprMarkup : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        CurrentSketch->settings.italicMathLabels = 0;
        for (const char16_t* name : {u"a", u"b", u"c"}) {
            GObj* p = calctest::MakeParameter(1);
            ASSERT_NE(p, nullptr);
            LabelSetTextUser(p, name, 0);
            params_.push_back(p);
        }
    }

    // The markup of the notation over a, b and c, named by NameOf.
    std::string Of(std::string_view notation, DescrNameFn name = NameOf) {
        GObj* calc = calctest::MakeCalculation(notation, {params_[0], params_[1], params_[2]});
        EXPECT_NE(calc, nullptr) << notation;
        if (!calc) return "parse";
        MfsNode* node = DescrCalcTextNode(&AsCalc(calc)->program, calc->parents, nullptr, nullptr,
                                          nullptr, nullptr, name);
        const std::string s = Markup(node);
        MfsTreeFree(node);
        return s;
    }

    calctest::CalcSketch sketch{1, 1};  // degrees, centimetres
    std::vector<GObj*> params_;
};

}  // namespace

TEST_F(ExprMarkup, BracketsFollowThePrecedence) {
    struct Case {
        const char* notation;
        const char* markup;
    };
    const Case cases[] = {
        {"$0+$1*$2", "<H<H<T1xa><T3x + ><H<T1xb><!D7><T1xc>>>>"},
        {"($0+$1)*$2", "<H<H<(<H<T1xa><T3x + ><T1xb>>><!D7><T1xc>>>"},
        {"$0-($1-$2)", "<H<H<T1xa><T1x ><!103><T1x ><(<H<T1xb><T1x ><!103><T1x ><T1xc>>>>>"},
        {"$0-$1-$2", "<H<H<H<T1xa><T1x ><!103><T1x ><T1xb>><T1x ><!103><T1x ><T1xc>>>"},
        {"$0+($1+$2)", "<H<H<T1xa><T3x + ><(<H<T1xb><T3x + ><T1xc>>>>>"},
        // Powers: right-associative; a power as a base is bracketed.
        {"$0^$1^$2", "<H<+<T1xa><+<T1xb><T1xc>>>>"},
        {"($0^$1)^$2", "<H<+<(<+<T1xa><T1xb>>><T1xc>>>"},
        // Signs: the minus before the power; negative factors and constants bracketed.
        {"-$0^2", "<H<H<!103><+<T1xa><T1x2>>>>"},
        {"$0*(-$1)", "<H<H<T1xa><!D7><(<H<!103><T1xb>>>>>"},
        {"$0-(-3)", "<H<H<T1xa><T1x ><!103><T1x ><(<H<!103><T1x3>>>>>"},
        {"$0-~3", "<H<H<T1xa><T1x ><!103><T1x ><(<T2x-3>>>>"},
        // A negative base is bracketed: -3^2 would read as minus nine.
        {"(-3)^2", "<H<+<(<H<!103><T1x3>>><T1x2>>>"},
        {"~3^2", "<H<+<(<T2x-3>><T1x2>>>"},
        {"1/2", "<H</<T1x1><T1x2>>>"},
        {"($0+1)/2", "<H</<H<T1xa><T3x + ><T1x1>><T1x2>>>"},
        {"sqrt($0)", "<H<R<T1xa>>>"},
        {"abs($0)", "<H<|<T1xa>>>"},
        {"sin($0)", "<H<H<T3xsin><(<T1xa>>>>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Of(c.notation), c.markup) << c.notation;
}

TEST_F(ExprMarkup, InsideDescriptionsFractionsAreInline) {
    DescrDepthScope inside(1);
    EXPECT_EQ(Of("1/2"), "<H<H<T1x1><T3x / ><T1x2>>>");
    // Brackets are text there, and a superscript still stacks.
    EXPECT_EQ(Of("($0+$1)*$2"), "<H<H<H<T1x(><H<T1xa><T3x + ><T1xb>><T1x)>><!D7><T1xc>>>");
    EXPECT_EQ(Of("$0^2"), "<H<+<T1xa><T1x2>>>");
    EXPECT_EQ(DescrNestingDepth(), 1);
}

TEST_F(ExprMarkup, ConstantsPiEAndUnits) {
    // An angle constant stored as the calculator's pi/6 radians in a degree sketch; a distance
    // in centimetres. The true pi/6 is not 30 of the sketch's degrees (pi/180 by the
    // calculator's pi): it shows the digits that read back as it, not a rounded 30.
    EXPECT_EQ(Of("0.5235987755983rad"), "<H<H<T2x30><!B0>>>");
    EXPECT_EQ(Of("0.5235987755982988rad"), "<H<H<T12x29.999999999999932><!B0>>>");
    EXPECT_EQ(Of("2cm"), "<H<H<T1x2><T3x cm>>>");
    // Only the calculator's own doubles for pi and e are symbols.
    EXPECT_EQ(Of("pi"), "<H<!70>>");
    EXPECT_EQ(Of("3.1415926535898"), "<H<!70>>");
    EXPECT_EQ(Of("3.14159"), "<H<T7x3.14159>>");
    // Whole: integers in full and every digit that reads back, never a rounded exponent.
    EXPECT_EQ(Of("1537536"), "<H<T7x1537536>>");
    EXPECT_EQ(Of("0.1234567891"), "<H<TCx0.1234567891>>");
    EXPECT_EQ(Of("e"), "<H<T1xe>>");
    // The decimal separator of the interface.
    const char16_t saved = DecimalSeparator;
    DecimalSeparator = u',';
    EXPECT_EQ(Of("2.5"), "<H<T3x2,5>>");
    DecimalSeparator = saved;
}

TEST_F(ExprMarkup, NamesFunctionCallsAndMeasurements) {
    GObj* f = calctest::MakeFunction("x^2", {});
    ASSERT_NE(f, nullptr);
    LabelSetTextUser(f, u"f", 0);
    GObj* call = calctest::MakeCalculation("@0($1)", {f, params_[0]});
    ASSERT_NE(call, nullptr);
    MfsNode* node = DescrCalcTextNode(&AsCalc(call)->program, call->parents, nullptr, nullptr,
                                      nullptr, nullptr, NameOf);
    EXPECT_EQ(Markup(node), "<H<H<T1xf><(<T1xa>>>>");
    MfsTreeFree(node);
    // A measurement described by its caption reads as one name; in another caption mode its name
    // is bracketed where its node type needs it.
    GObj* m = calctest::MakeMeasurementOf(44, {NamedPoint(u"A", 0, 0), NamedPoint(u"B", 3, 0)});
    ASSERT_NE(m, nullptr);
    LabelSetTextUser(m, u"d", 0);
    GObj* square = calctest::MakeCalculation("2*$0", {m});
    ASSERT_NE(square, nullptr);
    auto markupOf = [&] {
        MfsNode* n = DescrCalcTextNode(&AsCalc(square)->program, square->parents, nullptr, nullptr,
                                       nullptr, nullptr, NameOf);
        std::string s = Markup(n);
        MfsTreeFree(n);
        return s;
    };
    reinterpret_cast<MeasureObject*>(m)->part.num.captionMode = 0;
    EXPECT_EQ(markupOf(), "<H<H<T1x2><!D7><T3xm d>>>");
    reinterpret_cast<MeasureObject*>(m)->part.num.captionMode = 1;
    EXPECT_EQ(markupOf(), "<H<H<T1x2><!D7><(<T3xm d>>>>");
}

TEST_F(ExprMarkup, FailuresBuildNothingAndRestoreTheDepth) {
    GObj* calc = calctest::MakeCalculation("sqrt($0^2+$1)/2", {params_[0], params_[1]});
    ASSERT_NE(calc, nullptr);
    {
        DescrDepthScope inside(1);
        EXPECT_EQ(DescrCalcTextNode(&AsCalc(calc)->program, calc->parents, nullptr, nullptr,
                                    nullptr, nullptr, failingName),
                  nullptr);
        EXPECT_EQ(DescrNestingDepth(), 1);
    }
    // Every allocation failing in turn: null, nothing left allocated, the depth as it was.
    for (long step = 0;; ++step) {
        SCOPED_TRACE(step);
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailFrom(step);
        DescrDepthScope inside(2);
        MfsNode* node = DescrCalcTextNode(&AsCalc(calc)->program, calc->parents, nullptr, nullptr,
                                          nullptr, nullptr, NameOf);
        EXPECT_EQ(DescrNestingDepth(), 2);
        if (node) {
            MfsTreeFree(node);
            EXPECT_EQ(fake.liveBlocks(), 0u);
            EXPECT_GT(step, 10);  // every node of the formula was refused once
            break;
        }
        EXPECT_EQ(fake.liveBlocks(), 0u);
        ASSERT_LT(step, 1000);
    }
}

TEST_F(ExprMarkup, ADescriptionShowsTheFormulaOfACalculation) {
    GObj* calc = calctest::MakeCalculation("1/2+3", {});
    ASSERT_NE(calc, nullptr);
    GObj* twice = calctest::MakeCalculation("$0*2", {calc});
    ASSERT_NE(twice, nullptr);
    DescrParseData data = {twice, 0};
    MfsParseContext ctx{};
    ctx.argument = DescrArgCallback;
    ctx.encoding = 8;
    ctx.callerData = &data;
    DescrDepthScope inside(1);
    MfsNode* out = nullptr;
    ASSERT_EQ(DescrArgCallback(&out, u"+1", 2, nullptr, &ctx), 0);
    // Inline inside the sentence.
    EXPECT_EQ(Markup(out), "<H<H<H<T1x1><T3x / ><T1x2>><T3x + ><T1x3>>>");
    MfsTreeFree(out);
}
