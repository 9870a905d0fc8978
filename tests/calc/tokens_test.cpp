// Key tokens: reading numbers, implicit multiplication, display texts, values written as tokens
// and the applet name table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calctoken.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"

using calctest::KeyDef;
using calctest::Show;
using calctest::Toks;

namespace {

// Sets the decimal separator for a scope.
class SeparatorGuard {
  public:
    // DecimalSeparator is shared by the whole process, so the old value is saved before the new
    // one is set and put back when the scope ends, also when an ASSERT leaves the test early.
    // Later tests then see the separator they would have seen without this one.
    explicit SeparatorGuard(char16_t c) : previous_(DecimalSeparator) { DecimalSeparator = c; }
    ~SeparatorGuard() { DecimalSeparator = previous_; }

  private:
    char16_t previous_;
};

// The count must not be negative: converted to size_t it would become a huge length.
std::string zeros(int n) {
    return std::string(size_t(n), '0');
}

}  // namespace

TEST(CalcTokens, ConstantsAreTheSystemsThirteenDecimalValues) {
    // The unit conversions of the expression language are these exact doubles.
    EXPECT_EQ(kNumRadPerDeg, 0.017453292519943334);
    // This is 180 / 3.1415926535898. A pi of full double precision gives 57.29577951308232
    // instead, so the comparison is exact and a tolerance would hide a changed constant.
    EXPECT_EQ(kNumDegPerRad, 57.295779513082195);
    EXPECT_EQ(kNumE, 2.7182818284591);
    // The stored value lies about 5e-14 above the double nearest to e. Replacing it by
    // std::exp(1.0) would change results in the 14th decimal.
    EXPECT_NE(kNumE, std::exp(1.0));
}

TEST(CalcTokens, ReadNumber) {
    calctest::CalcSketch sketch;
    struct Case {
        std::string notation;
        bool ok;
        // Counts tokens, not characters, and includes the sign and the unit: "~2.5" is 4, "pi deg"
        // is 2.
        int consumed;
        int category;
        double value;
        // Is 1 when the number came from the pi or e token, also with a sign or a unit, and 0 when
        // it came from digits.
        int piOrE;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The long fractions count as follows: "0." with 37 zeros puts the 1 on the 38th fraction
    // digit, so the value is 1e-38, the two nines add nothing, and 2 + 37 + 3 = 42 tokens are
    // consumed. With 38 zeros the 5 is the 39th digit and the value is 0. In "1.2.3" the second
    // point ends the number after 3 tokens. A point without a digit next to it is no number, not
    // even before pi.
    const std::vector<Case> cases = {
        {"1.2.3", true, 3, kTokCatNumber, 1.2, 0},
        {"0.3", true, 3, kTokCatNumber, 0.3, 0},
        {".5", true, 2, kTokCatNumber, 0.5, 0},
        {"~2.5", true, 4, kTokCatNumber, -2.5, 0},
        {"-2.5", true, 4, kTokCatNumber, -2.5, 0},
        {"007", true, 3, kTokCatNumber, 7, 0},
        // Only 38 fraction digits count: the 39th and later are taken and ignored.
        {"0." + zeros(37) + "199", true, 42, kTokCatNumber, 1e-38, 0},
        {"0." + zeros(38) + "5", true, 41, kTokCatNumber, 0, 0},
        {std::string(320, '9'), true, 320, kTokCatNumber, inf, 0},
        {"pi", true, 1, kTokCatNumber, kNumPi, 1},
        {"~e", true, 2, kTokCatNumber, -kNumE, 1},
        {"pi deg", true, 2, kTokCatAngle, 0.05483113556160779, 1},
        {"2 rad", true, 2, kTokCatAngle, 2, 0},
        {"90 ddeg", true, 3, kTokCatAngle, 90 * 0.017453292519943334, 0},
        {"3 cm", true, 2, kTokCatDistance, 3 * calctest::kPixelsPerCm, 0},
        {"2 in", true, 2, kTokCatDistance, 192, 0},
        {"3 px", true, 2, kTokCatDistance, 3, 0},
        // Tokens between the units and the operators are no units: the number ends before them.
        {"3 #258", true, 1, kTokCatNumber, 3, 0},
        {"3 #103", true, 1, kTokCatNumber, 3, 0},
        {"3 #FFF", true, 1, kTokCatNumber, 3, 0},
        {"3 x", true, 1, kTokCatNumber, 3, 0},
        {".", false, 0, 0, 0, 0},
        {". 5", true, 2, kTokCatNumber, 0.5, 0},
        {"~", false, 0, 0, 0, 0},
        {"~.", false, 0, 0, 0, 0},
        {". pi", false, 0, 0, 0, 0},
        {"x", false, 0, 0, 0, 0},
        {"cm", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<CalcToken> t = Toks(c.notation);
        // The -7 marks are results no case expects, so a refused read that still wrote its
        // consumed count would show.
        ExprNumber n = {-7, -7, -7.0, -7};
        const bool ok = ExprReadNumber(int(t.size()), t.data(), &n);
        ASSERT_EQ(ok, c.ok) << c.notation;
        if (!ok) {
            EXPECT_EQ(n.consumed, -7) << "untouched on failure: " << c.notation;
            continue;
        }
        EXPECT_EQ(n.consumed, c.consumed) << c.notation;
        EXPECT_EQ(n.category, c.category) << c.notation;
        // Compares exactly, with no tolerance. Infinity equals infinity here, so the 320 nines
        // need no branch of their own.
        EXPECT_EQ(n.value, c.value) << c.notation;
        EXPECT_EQ(n.piOrE, c.piOrE) << c.notation;
    }
    // A negated zero reads as +0.
    for (const char* zero : {"~0", "-0", "-0.000", "~0 cm"}) {
        const std::vector<CalcToken> t = Toks(zero);
        ExprNumber n;
        ASSERT_TRUE(ExprReadNumber(int(t.size()), t.data(), &n)) << zero;
        EXPECT_EQ(n.value, 0.0) << zero;
        // The comparison above cannot tell -0 from +0, because they are equal as doubles. Only the
        // sign bit shows the difference.
        EXPECT_FALSE(std::signbit(n.value)) << zero;
    }
    // The remaining count bounds the read.
    const std::vector<CalcToken> t = Toks("12 cm");
    ExprNumber n;
    // "12 cm" is three tokens. With a count of 1 only the digit 1 may be read, so the value is 1
    // and neither the 2 nor the unit is looked at.
    ASSERT_TRUE(ExprReadNumber(1, t.data(), &n));
    EXPECT_EQ(n.consumed, 1);
    EXPECT_EQ(n.value, 1);
    EXPECT_FALSE(ExprReadNumber(0, t.data(), &n));
}

TEST(CalcTokens, ReadNumberGivesTheNearestDouble) {
    calctest::CalcSketch sketch;
    // Chosen for rounding: 9007199254740993 is 2^53 + 1, which no double holds, and
    // 1.0000000000000002 is the next double above 1. Adding up digit by digit in doubles can miss
    // the nearest value by a step, while the expected value comes from strtod on the same text.
    for (const char* text : {"0.1", "0.3", "0.7", "2.675", "1.0000000000000002", "9007199254740993",
                             "123456.789", "0.000123"}) {
        // The tokens are built by hand from the text that strtod gets. A digit's token is its own
        // value, 0 to 9.
        std::vector<CalcToken> t;
        for (const char* p = text; *p; p++)
            t.push_back(*p == '.' ? kTokPoint : CalcToken(*p - '0'));
        ExprNumber n;
        ASSERT_TRUE(ExprReadNumber(int(t.size()), t.data(), &n)) << text;
        EXPECT_EQ(n.value, std::strtod(text, nullptr)) << text;
    }
}

TEST(CalcTokens, ImplicitMultiplication) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* in;
        const char* out;
    };
    // A star goes in where a number, with its unit if it has one, is directly followed by
    // something that starts an operand. "2 cm x" therefore gets it after the unit, while "x2",
    // ")(" and "pi x" stay as they are, since no digits or unit precede the gap.
    const Case cases[] = {
        {"2x", "2*x"},
        {"3sin(x)", "3*sin(x)"},
        {"2(1)", "2*(1)"},
        {"2pi", "2*pi"},
        {"2e", "2*e"},
        {"2$0", "2*$0"},
        {"2@1(x)", "2*@1(x)"},
        {"2 cm x", "2 cm*x"},
        {"~2x", "~2*x"},
        {"2pi x", "2*pi x"},  // nothing after pi: the parser rejects the variable later
        {"pi x", "pi x"},
        {")(", ")("},
        {"x2", "x2"},
        {"2+3", "2+3"},
        {"2x+3(x)4sin(x)", "2*x+3*(x)4*sin(x)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        KeyDef def(c.in);
        EXPECT_EQ(ExprInsertImplicitMul(def.get()), 0) << c.in;
        // Both sides go through Show, so a mismatch prints as readable notation and spacing in the
        // table does not matter.
        EXPECT_EQ(Show(def.tokens()), Show(Toks(c.out))) << c.in;
        EXPECT_EQ(def.def().form, kCalcFormCalculation);
    }
}

TEST(CalcTokens, ImplicitMultiplicationOutOfMemoryChangesNothing) {
    calctest::CalcSketch sketch;
    KeyDef def("2x+3x");
    // The pointer and a copy of the contents are both kept: the pointer shows whether the array
    // was replaced, the copy whether it was edited in place before the failure.
    const CalcToken* before = def.def().tokens;
    const std::vector<CalcToken> tokens = def.tokens();
    {
        // The block ends the failing allocator's reign before KernelReservesAlloc and the retry
        // run. The guard is declared after the allocator it refers to, so it is destroyed first.
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(ExprInsertImplicitMul(def.get()), 100);
    }
    KernelReservesAlloc();
    EXPECT_EQ(def.def().tokens, before);
    EXPECT_EQ(def.tokens(), tokens);
    // The same definition is used again, so the failed call must have left it fit for a second
    // try.
    EXPECT_EQ(ExprInsertImplicitMul(def.get()), 0);
    EXPECT_EQ(Show(def.tokens()), Show(Toks("2*x+3*x")));
}

TEST(CalcTokens, ValueToKeys) {
    calctest::CalcSketch sketch;
    // The separator is a comma, yet the expected keys hold the point token: the display setting
    // must not leak into the tokens.
    SeparatorGuard separator(u',');
    struct Case {
        double value;
        // 64 writes a bare number, 65 adds the distance unit and 66 the angle unit. The case {3,
        // 64, 1, 1} shows that units are ignored for a bare number.
        int genus;
        int angleUnit;
        int distanceUnit;
        const char* notation;
    };
    // Up to 16 digits are written plainly, so 1234567890123456 appears in full while 1e16, with 17
    // digits, becomes 1*10^16. With a power the unit follows the mantissa, not the exponent: "1.5
    // deg*10^-7".
    const Case cases[] = {
        {100, 64, 0, 0, "100"},
        {0.25, 66, 1, 0, "0.25 deg"},
        {0.25, 66, 2, 0, "0.25 ddeg"},
        {0.25, 66, 0, 0, "0.25 rad"},
        {3, 65, 0, 1, "3 cm"},
        {3, 65, 0, 2, "3 in"},
        {3, 65, 0, 0, "3 px"},
        {3, 64, 1, 1, "3"},
        {1.5e-7, 64, 0, 0, "1.5*10^-7"},
        {1.5e-7, 66, 1, 0, "1.5 deg*10^-7"},
        {-2.5, 64, 0, 0, "-2.5"},
        {1e300, 64, 0, 0, "1*10^300"},
        {-1.25e-300, 64, 0, 0, "-1.25*10^-300"},
        {1e16, 64, 0, 0, "1*10^16"},
        {1234567890123456.0, 64, 0, 0, "1234567890123456"},
        {0.001, 64, 0, 0, "0.001"},
        {1.0 / 3, 64, 0, 0, "0.3333333333333333"},
        {0, 64, 0, 0, "0"},
    };
    for (const Case& c : cases) {
        // CalcValueToKeys takes no unit arguments, so the sketch must have its units before the
        // call.
        sketch.SetUnits(c.angleUnit, c.distanceUnit);
        std::vector<CalcToken> buffer(40, 0xEEEE);
        CalcKeyDef def = {0, 0, buffer.data()};
        ASSERT_TRUE(CalcValueToKeys(40, c.genus, c.value, &def)) << c.value;
        EXPECT_EQ(def.form, kCalcFormCalculation);
        EXPECT_EQ(Show({buffer.data(), size_t(def.count)}), Show(Toks(c.notation))) << c.value;
        EXPECT_EQ(buffer[size_t(def.count)], 0xEEEE) << "nothing written past the count";
    }
}

TEST(CalcTokens, ValueToKeysChecksTheExactCapacity) {
    calctest::CalcSketch sketch(1, 0);
    struct Case {
        double value;
        int genus;
        int needed;
    };
    // Mantissa, unit token, "*10^" and the exponent's characters all count.
    const Case cases[] = {
        {100, 64, 3}, {0.25, 66, 5}, {1.5e-7, 64, 9}, {1.5e-7, 66, 10}, {-1.25e-300, 64, 13}};
    for (const Case& c : cases) {
        // Buffers of exactly the capacity, so that a write past it is an ASan report.
        std::vector<CalcToken> exact(size_t(c.needed), 0xEEEE);
        CalcKeyDef def = {-1, -1, exact.data()};
        EXPECT_TRUE(CalcValueToKeys(c.needed, c.genus, c.value, &def)) << c.value;
        EXPECT_EQ(def.count, c.needed) << c.value;

        std::vector<CalcToken> shortBuffer(size_t(c.needed - 1), 0xEEEE);
        // The successful call above filled the definition, so the marks are set again before the
        // refusal is tested.
        def = {-1, -1, shortBuffer.data()};
        EXPECT_FALSE(CalcValueToKeys(c.needed - 1, c.genus, c.value, &def)) << c.value;
        EXPECT_EQ(def.form, -1);
        EXPECT_EQ(def.count, -1);
        // One token too few must be noticed before the first write: a partly written value would
        // be a different number.
        for (CalcToken t : shortBuffer) EXPECT_EQ(t, 0xEEEE) << c.value;
    }
}

TEST(CalcTokens, ValueToKeysRefusesValuesThatAreNotFinite) {
    calctest::CalcSketch sketch;
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<CalcToken> buffer(40, 0xEEEE);
        CalcKeyDef def = {-1, -1, buffer.data()};
        EXPECT_FALSE(CalcValueToKeys(40, 64, v, &def)) << v;
        EXPECT_EQ(def.count, -1);
        EXPECT_EQ(buffer[0], 0xEEEE);
    }
}

TEST(CalcTokens, ValueToKeysReadsBackAsTheValue) {
    // Sixteen significant digits survive the trip through tokens within a unit of the last one.
    calctest::CalcSketch sketch;
    for (double v : {100.0, 0.1, 2.0 / 3, -12345.678, 6.02214076e23, 1.602176634e-19}) {
        std::vector<CalcToken> buffer(40);
        CalcKeyDef def = {0, 0, buffer.data()};
        ASSERT_TRUE(CalcValueToKeys(40, 64, v, &def));
        const std::string shown = Show({buffer.data(), size_t(def.count)});
        // Values such as 6.02214076e23 are written with a power and skipped here, because
        // ExprReadNumber would stop at the star.
        if (shown.find('^') != std::string::npos) continue;  // the reader takes no exponent
        ExprNumber n;
        ASSERT_TRUE(ExprReadNumber(def.count, buffer.data(), &n));
        EXPECT_EQ(n.consumed, def.count);
        // The tolerance is relative. For 2/3 it is about 6.7e-16, some six steps between
        // neighbouring doubles.
        EXPECT_NEAR(n.value, v, std::fabs(v) * 1e-15) << shown;
    }
}

TEST(CalcTokens, NeedsParens) {
    struct Case {
        std::u16string label;
        bool needs;
    };
    // An operator or a space anywhere is enough, even inside brackets as in "f(a+b)". Brackets
    // alone are not, so "(a)" needs no second pair.
    const Case cases[] = {
        {u"a b", true}, {u"f(a+b)", true}, {u"ab", false}, {u"(a)", false},
        {u"a-1", true}, {u"x^2", true},    {u"a*b", true}, {u"a/b", true},
        {u"", false},   {u"AB₁", false},   {u"−1", false},  // the typographic minus is no operator
                                                            // character
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExprNeedsParens(c.label.data(), int(c.label.size())), c.needs);
    // Only the given length is read.
    EXPECT_FALSE(ExprNeedsParens(u"ab+c", 2));
}

TEST(CalcTokens, TokenTexts) {
    SeparatorGuard separator(u',');
    struct Case {
        CalcToken token;
        int appendParen;
        std::u16string text;
        int piOrE;
    };
    // The bracket is added only to functions that have a name: 7 stays "7", and 0x200D, one past
    // the last function, gives an empty text even when a bracket is asked for. Both degree tokens,
    // 257 and 258, show the same sign.
    const Case cases[] = {
        {0, 0, u"0", 0},           {7, 1, u"7", 0},         {kTokPoint, 0, u",", 0},
        {kTokOpen, 0, u"(", 0},    {kTokClose, 0, u")", 0}, {kTokPi, 0, u"π", 1},
        {kTokE, 0, u"e", 1},       {kTokVar, 0, u"", 0},    {256, 0, u" radijani", 0},
        {257, 0, u"°", 0},         {258, 0, u"°", 0},       {512, 0, u" pikseli", 0},
        {513, 0, u" cm", 0},       {514, 0, u" in.", 0},    {kTokAdd, 0, u"+", 0},
        {kTokSub, 0, u"-", 0},     {kTokMul, 0, u"*", 0},   {kTokDiv, 0, u"/", 0},
        {kTokPow, 0, u"^", 0},     {kTokNeg, 0, u"-", 0},   {0x2000, 0, u"sin", 0},
        {0x2000, 1, u"sin(", 0},   {0x2002, 1, u"tg(", 0},  {0x2005, 0, u"Arctg", 0},
        {0x200C, 1, u"trunc(", 0}, {0x200D, 1, u"", 0},     {0x6003, 0, u"", 0},
        {0x7001, 1, u"", 0},       {259, 0, u"", 0},        {600, 0, u"", 0},
        {kTokGroup, 0, u"", 0},
    };
    for (const Case& c : cases) {
        char16_t buffer[kCalcTokenTextCapacity + 1];
        // Filling the buffer with nonzero bytes makes the terminator check below meaningful. The
        // returned length does not include that terminator.
        std::memset(buffer, 0xEE, sizeof buffer);
        int piOrE = -1;
        const int n = CalcEdTokenToText(c.token, c.appendParen, buffer, &piOrE);
        EXPECT_EQ(std::u16string(buffer, size_t(n)), c.text) << std::hex << c.token;
        EXPECT_EQ(buffer[n], 0) << std::hex << c.token;
        EXPECT_EQ(piOrE, c.piOrE) << std::hex << c.token;
    }
    char16_t buffer[kCalcTokenTextCapacity + 1];
    EXPECT_EQ(CalcEdTokenToText(kTokPi, 0, buffer, nullptr), 1);  // the flag is optional
}

TEST(CalcTokens, AppletTokenNamesInStoredOrder) {
    struct Row {
        uint32_t token;
        const char* name;
    };
    // The order is not numeric: 0x2009 stands before 0x2008, and the table ends with 0x200C,
    // 0x200B, 0x200A. A row's position therefore cannot be worked out from its token.
    const Row expected[] = {
        {0x1000, "+"},     {0x1001, "-"},     {0x1002, "*"},     {0x1003, "/"},
        {0x1004, "^"},     {0x1005, "!"},     {0x2000, "@sin_"}, {0x2001, "@cos_"},
        {0x2002, "@tan_"}, {0x2003, "@asin"}, {0x2004, "@acos"}, {0x2005, "@atan"},
        {0x2006, "@abs_"}, {0x2007, "@sqrt"}, {0x2009, "@log_"}, {0x2008, "@ln__"},
        {0x200C, "@trnc"}, {0x200B, "@rond"}, {0x200A, "@sgn_"},
    };
    // Must stop the test on a mismatch, since the loop indexes both tables with one counter.
    ASSERT_EQ(std::size(AppletTokenNames), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        EXPECT_EQ(AppletTokenNames[i].token, expected[i].token) << i;
        EXPECT_STREQ(AppletTokenNames[i].name, expected[i].name) << i;
    }
    // Every function 0 ... 12 has one five-character name.
    std::vector<int> seen(kCalcFunctionCount, 0);
    // Counts rows per function index, so a missing function shows as 0 and a duplicate as 2.
    // Operators are skipped, as their names have one character.
    for (const AppletTokenName& row : AppletTokenNames) {
        if (CalcTokenCategory(CalcToken(row.token)) != kTokCatFunction) continue;
        EXPECT_EQ(std::strlen(row.name), 5u) << row.name;
        seen[size_t(CalcTokenIndex(CalcToken(row.token)))]++;
    }
    for (int f = 0; f < kCalcFunctionCount; f++) EXPECT_EQ(seen[size_t(f)], 1) << f;
}

TEST(CalcTokens, StartsOperand) {
    for (CalcToken t : {kTokOpen, kTokPi, kTokE, kTokVar, CalcToken(0x2000), CalcToken(0x200C),
                        CalcToken(0x6000), CalcToken(0x7FFF)})
        EXPECT_TRUE(ExprStartsOperand(t)) << std::hex << t;
    // Digits, the point and units must answer no, in line with the stars expected in
    // ImplicitMultiplication: otherwise "12" could be split into 1*2 and "3 cm" into 3*cm.
    for (CalcToken t : {CalcToken(0), kTokPoint, kTokClose, CalcToken(257), CalcToken(513), kTokAdd,
                        kTokSub, kTokNeg, CalcToken(0x3000), CalcToken(0x5000)})
        EXPECT_FALSE(ExprStartsOperand(t)) << std::hex << t;
}
