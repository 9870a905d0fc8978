// Calculator key tokens: number reading, implicit multiplication, display texts and writing a
// value as tokens.
#include "calc/calctoken.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/shellsvc.h"
#include "geometry/geom.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/numformat.h"

namespace {

constexpr int kItemKeyChars = 26;       // "0123456789.()πe"
constexpr int kItemOperatorChars = 27;  // "+-*/^-"
constexpr int kItemDistanceUnits = 10;  // " pikseli", " cm", " in."
constexpr int kItemAngleUnits = 13;     // " radijani", "°", "°"

constexpr int kMaxFractionDigits = 38;
// Significant integer digits beyond which every value is past the largest double.
constexpr int kMaxIntegerDigits = 310;

// Character i of a string-group item; 0 when the item is shorter.
char16_t itemChar(int group, int item, int i) {
    char16_t text[64];
    const int n = StrGroupLoadW(group, item, text, int(std::size(text)));
    return i < n ? text[i] : 0;
}

}  // namespace

bool ExprReadNumber(int remaining, const CalcToken* tokens, ExprNumber* out) {
    int i = 0;
    bool negative = false;
    if (remaining > 0 && (tokens[0] == kTokSub || tokens[0] == kTokNeg)) {
        negative = true;
        i = 1;
    }
    // The digits are collected as text and converted once, so that the value is the double
    // nearest to them rather than a sum of rounded parts. The text starts with "0" so that a
    // number typed as ".5" converts too.
    char text[1 + kMaxIntegerDigits + 1 + kMaxFractionDigits + 1];
    int n = 0;
    text[n++] = '0';
    int integerDigits = 0, fractionDigits = 0;
    bool point = false, anyDigit = false, tooLarge = false;
    for (; i < remaining; i++) {
        const CalcToken t = tokens[i];
        if (t <= 9) {
            anyDigit = true;
            if (point) {
                if (fractionDigits < kMaxFractionDigits) {
                    if (fractionDigits == 0) text[n++] = '.';
                    text[n++] = char('0' + t);
                    fractionDigits++;
                }
            } else if (integerDigits == 0 && t == 0) {
                // leading zeros add nothing
            } else if (integerDigits < kMaxIntegerDigits) {
                text[n++] = char('0' + t);
                integerDigits++;
            } else {
                tooLarge = true;
            }
        } else if (t == kTokPoint && !point) {
            point = true;
        } else {
            break;
        }
    }
    ExprNumber number = {0, kTokCatNumber, 0.0, 0};
    if (anyDigit) {
        const auto r = std::from_chars(text, text + n, number.value, std::chars_format::fixed);
        // Only overflow is out of range here: 38 fraction digits stay far above the smallest
        // double.
        if (tooLarge || r.ec == std::errc::result_out_of_range) number.value = HUGE_VAL;
    } else if (!point && i < remaining && (tokens[i] == kTokPi || tokens[i] == kTokE)) {
        number.value = tokens[i] == kTokPi ? kNumPi : kNumE;
        number.piOrE = 1;
        i++;
    } else {
        return false;
    }
    if (i < remaining) {
        const CalcToken unit = tokens[i];
        if (unit >= kTokAngleUnit && unit <= kTokAngleUnit + 2) {
            number.value = GeomAngleFromUnits(unit - kTokAngleUnit, number.value);
            number.category = kTokCatAngle;
            i++;
        } else if (unit >= kTokDistanceUnit && unit <= kTokDistanceUnit + 2) {
            number.value = GeomDistanceFromUnits(unit - kTokDistanceUnit, number.value);
            number.category = kTokCatDistance;
            i++;
        }
    }
    if (negative && number.value != 0) number.value = -number.value;
    number.consumed = i;
    *out = number;
    return true;
}

bool ExprStartsOperand(CalcToken t) {
    if (t == kTokOpen || t == kTokPi || t == kTokE || t == kTokVar) return true;
    const int c = CalcTokenCategory(t);
    return c == kTokCatFunction || c == kTokCatValue || c == kTokCatCall;
}

namespace {

// Walks the run and calls mark(i) for every position i before which a multiplication belongs.
template <typename Mark>
void scanImplicitMul(const CalcToken* tokens, int count, Mark mark) {
    int i = 0;
    while (i < count) {
        ExprNumber number;
        if (!ExprReadNumber(count - i, tokens + i, &number)) {
            i++;
            continue;
        }
        i += number.consumed;
        if (!number.piOrE && i < count && ExprStartsOperand(tokens[i])) mark(i);
    }
}

}  // namespace

int ExprInsertImplicitMul(CalcKeyDef* def) {
    int inserts = 0;
    scanImplicitMul(def->tokens, def->count, [&](int) { inserts++; });
    if (inserts == 0) return 0;
    const int oldCount = def->count;
    void* block = def->tokens;
    if (!KernelRealloc(1, size_t(oldCount + inserts) * sizeof(CalcToken), &block)) return 100;
    CalcToken* out = static_cast<CalcToken*>(block);
    // The old run moves to the end of the enlarged array and is copied forward with the
    // insertions. The scan never looks behind the position it reports, and the copy writes only
    // below that position (made <= inserts), so no token is overwritten before it is read.
    std::memmove(out + inserts, out, size_t(oldCount) * sizeof(CalcToken));
    const CalcToken* in = out + inserts;
    int read = 0, written = 0;
    scanImplicitMul(in, oldCount, [&](int i) {
        while (read < i) out[written++] = in[read++];
        out[written++] = kTokMul;
    });
    while (read < oldCount) out[written++] = in[read++];
    def->tokens = out;
    def->count = written;
    return 0;
}

int CalcEdTokenToText(CalcToken t, int appendParen, char16_t* buffer, int* isPiOrE) {
    if (isPiOrE) *isPiOrE = (t == kTokPi || t == kTokE);
    int n = 0;
    if (t <= kTokE) {
        buffer[n++] = t == kTokPoint ? DecimalSeparator
                                     : itemChar(kStrGroupCalculatorTexts, kItemKeyChars, t);
    } else if (t >= kTokAngleUnit && t <= kTokAngleUnit + 2) {
        n = StrGroupLoadW(kStrGroupUnitSuffixes, kItemAngleUnits + (t - kTokAngleUnit), buffer,
                          kCalcTokenTextCapacity);
    } else if (t >= kTokDistanceUnit && t <= kTokDistanceUnit + 2) {
        n = StrGroupLoadW(kStrGroupUnitSuffixes, kItemDistanceUnits + (t - kTokDistanceUnit),
                          buffer, kCalcTokenTextCapacity);
    } else if (t >= kTokAdd && t <= kTokNeg) {
        buffer[n++] = itemChar(kStrGroupCalculatorTexts, kItemOperatorChars, t - kTokAdd);
    } else if (CalcTokenCategory(t) == kTokCatFunction && CalcTokenIndex(t) < kCalcFunctionCount) {
        n = StrGroupLoadW(kStrGroupCalculatorTexts, CalcTokenIndex(t), buffer,
                          kCalcTokenTextCapacity);
        if (appendParen && n < kCalcTokenTextCapacity - 1)
            buffer[n++] = itemChar(kStrGroupCalculatorTexts, kItemKeyChars, kTokOpen);
    }
    buffer[n] = 0;
    return n;
}

bool ExprNeedsParens(const char16_t* text, int length) {
    for (int i = 0; i < length; i++) {
        switch (text[i]) {
            case u'+':
            case u'-':
            case u'^':
            case u'*':
            case u'/':
            case u' ':
                return true;
            default:
                break;
        }
    }
    return false;
}

int CalcPrintNumber(double value, bool keepPoint, char* buffer, size_t size) {
    // In the "C" locale: the tokens read the point only.
    const int n = keepPoint ? NumPrintC(buffer, size, 'g', 16, true, value)
                            : NumPrintC(buffer, size, 'g', 7, false, value);
    return n > 0 && size_t(n) < size ? n : 0;
}

namespace {

// The token of one character of a printed number: a digit, the point or a minus; -1 otherwise.
int charToken(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c == '.') return kTokPoint;
    if (c == '-') return kTokSub;
    return -1;
}

}  // namespace

bool CalcValueToKeys(int capacity, int genus, double value, CalcKeyDef* def) {
    if (!std::isfinite(value)) return false;
    char text[48];
    const int n = CalcPrintNumber(value, true, text, sizeof text);
    if (n == 0) return false;
    const char* mark = std::strchr(text, 'e');
    int mantissa = mark ? int(mark - text) : n;
    // "%#.16g" always prints the point: trailing zeros go, then the point when it ends the text.
    while (mantissa > 0 && text[mantissa - 1] == '0') mantissa--;
    if (mantissa > 0 && text[mantissa - 1] == '.') mantissa--;
    char exponent[8];
    int exponentLength = 0;
    if (mark) {
        const char* p = mark + 1;
        if (*p == '-') exponent[exponentLength++] = *p;
        if (*p == '-' || *p == '+') p++;
        while (*p == '0') p++;
        while (*p && exponentLength < int(sizeof exponent)) exponent[exponentLength++] = *p++;
    }
    // Parameters carry the unit token of the sketch's unit; a unit outside 0 ... 2 gives none.
    int unit = -1;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const int sketchUnit = !settings                       ? 0
                           : genus == kCalcGenusAngleParam ? settings->angleUnit
                                                           : settings->distanceUnit;
    if ((genus == kCalcGenusAngleParam || genus == kCalcGenusDistanceParam) && sketchUnit >= 0 &&
        sketchUnit <= 2)
        unit = (genus == kCalcGenusAngleParam ? kTokAngleUnit : kTokDistanceUnit) + sketchUnit;
    const int total = mantissa + (unit >= 0) + (mark ? 4 + exponentLength : 0);
    if (total > capacity) return false;
    CalcToken* out = def->tokens;
    int w = 0;
    for (int i = 0; i < mantissa; i++) {
        const int t = charToken(text[i]);
        if (t >= 0) out[w++] = CalcToken(t);
    }
    if (unit >= 0) out[w++] = CalcToken(unit);
    if (mark) {
        const CalcToken tenTo[] = {kTokMul, 1, 0, kTokPow};
        for (CalcToken t : tenTo) out[w++] = t;
        for (int i = 0; i < exponentLength; i++) {
            const int t = charToken(exponent[i]);
            if (t >= 0) out[w++] = CalcToken(t);
        }
    }
    def->form = kCalcFormCalculation;
    def->count = w;
    return true;
}

const AppletTokenName AppletTokenNames[kAppletTokenNameCount] = {
    {0x1000, "+"},     {0x1001, "-"},     {0x1002, "*"},     {0x1003, "/"},     {0x1004, "^"},
    {0x1005, "!"},     {0x2000, "@sin_"}, {0x2001, "@cos_"}, {0x2002, "@tan_"}, {0x2003, "@asin"},
    {0x2004, "@acos"}, {0x2005, "@atan"}, {0x2006, "@abs_"}, {0x2007, "@sqrt"}, {0x2009, "@log_"},
    {0x2008, "@ln__"}, {0x200C, "@trnc"}, {0x200B, "@rond"}, {0x200A, "@sgn_"},
};
