// Number formatting; see numformat.h.
#include "text/numformat.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/shellsvc.h"
#include "calc/calctoken.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/strgroup.h"
#include "text/descr.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"

namespace {

constexpr int kItemKeyChars = 26;       // "0123456789.()πe": tokens 0 ... 14
constexpr int kItemOperatorChars = 27;  // "+-*/^-": operator tokens 0x1000 + position

constexpr char16_t kEnDash = 0x2013;
constexpr char16_t kPiChar = 0x03C0;
constexpr int kPiSymbolCode = 0x70;

// Texts of 82 units or more keep their hyphen.
constexpr int kEnDashLengthLimit = 82;

// The templates of the slot forms: argument "P" is the choice, "p" the pi symbol, "E" the
// exponent text.
constexpr char16_t kFormsTemplate[] =
    u"<%'P<?4<+<H<!d7><T2x10>><%6xE<T0x>>><!A5><H<T0x><%p>><S+1</<H<T0x><%p>><T0x>>>>'>";

// A negative value above these, by precision 0 ... 6, prints as a negative zero.
constexpr double kMinusZero[] = {-0.5, -0.05, -0.005, -0.0005, -5e-05, -5e-06, -5e-07};

// What each sign mode does.
struct SignRule {
    bool zeroEmpty;     // zero shows nothing
    bool unitSignOnly;  // a coefficient of 1 shows only its sign
    bool spaced;        // the sign is " + " or " - "
};
// Indexed by NumSignMode, so the order of the rows must follow the enum values.
constexpr SignRule kSignRules[] = {
    {.zeroEmpty = false, .unitSignOnly = false, .spaced = false},
    {.zeroEmpty = true, .unitSignOnly = false, .spaced = true},
    {.zeroEmpty = false, .unitSignOnly = true, .spaced = false},
    {.zeroEmpty = false, .unitSignOnly = true, .spaced = true},
};
// NumToMarkup accepts modes 0 to 3 as an index here; a row added or dropped has to go with a
// change there.
static_assert(std::size(kSignRules) == 4);

// The three entries of a slot, or null when they do not all lie in the list.
NodeSlot* slotEntries(NodeSlotList* list, int index) {
    // Subtracting on the count side avoids overflowing a large index. With a count of 6 the last
    // accepted index is 3; with fewer than 3 entries the limit is negative and no index passes.
    if (!list || index < 0 || index > list->count - kNumSlotEntries) return nullptr;
    return &list->slots[index];
}

// The "C" locale object, made once; null when even that fails (the thread locale is used then).
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Appends ASCII text to a UTF-16 buffer of fixed size, widening each byte.
struct Text16 {
    // Left uninitialised: only the first length units are meaningful and no terminator is written,
    // so users must pass length along with units.
    char16_t units[600];
    int length = 0;
    void add(const char* s) {
        // Text past 599 units is dropped silently.
        for (; *s && length < int(std::size(units)) - 1; ++s) units[length++] = char16_t(*s);
    }
    void add(char16_t c) {
        if (length < int(std::size(units)) - 1) units[length++] = c;
    }
};

// The sign text of a mode.
const char* signText(bool spaced, bool negative) {
    if (spaced) return negative ? " - " : " + ";
    return negative ? "-" : "";
}

// Replaces the C locale's "." of a printed number by the interface separator.
void useSeparator(char16_t* text, int length) {
    for (int i = 0; i < length; ++i)
        if (text[i] == u'.') text[i] = DecimalSeparator;
}

// Sets a text node from a Text16, en dash applied; 1, or 0 leaving the node as it was.
int setNodeText(MfsNode* node, const Text16& text) {
    // The dash is put in after the text is stored, because NumUseEnDash edits the node's own
    // buffer. If storing fails, the node is not touched further.
    if (!node || node->type != kMfsText) return 0;
    if (!MfsSetTextW(node, text.units, text.length)) return 0;
    NumUseEnDash(node);
    return 1;
}

void selectForm(MfsNode* choice, int form) {
    // A null choice is ignored, since a slot that has never needed a special form has no choice
    // node. An unchanged form makes no call, so a caller that altered the contents of the shown
    // form must mark the choice dirty itself.
    if (choice && choice->typeParam != form) MfsSetParam(choice, form);
}

// The first text node of a tree, depth first.
MfsNode* firstText(MfsNode* node) {
    if (!node) return nullptr;
    if (node->type == kMfsText) return node;
    for (MfsNode* c = node->firstChild; c; c = c->next)
        if (MfsNode* t = firstText(c)) return t;
    return nullptr;
}

MfsNode* firstOfType(MfsNode* node, int type) {
    if (!node) return nullptr;
    if (node->type == type) return node;
    for (MfsNode* c = node->firstChild; c; c = c->next)
        if (MfsNode* t = firstOfType(c, type)) return t;
    return nullptr;
}

MfsNode* alternative(MfsNode* choice, int form) {
    // The cast is unchecked, so the caller must pass a choice node that is not null. Forms count
    // from 1 while the array counts from 0; form 0, the number alone, has no tree and gives null.
    auto* ch = static_cast<MfsChoiceNode*>(choice);
    return form >= 1 && form <= ch->altCount ? ch->alts[form - 1].tree : nullptr;
}

// The slot a forms template is read for.
struct SlotRef {
    NodeSlotList* list;
    int index;
};

}  // namespace

int NumPrintC(char* out, size_t size, char conversion, int precision, bool alternate, double x) {
    // uselocale changes the locale of the calling thread only, so other threads keep theirs during
    // the print. It has to be put back before returning, or later formatting on this thread would
    // change.
    const locale_t c = cLocale();
    const locale_t previous = c ? uselocale(c) : locale_t(0);
    const bool g = conversion == 'g';
    int n;
    // Only these literal formats are used; the precision travels as an argument.
    if (precision < 0) {
        if (alternate)
            n = g ? std::snprintf(out, size, "%#g", x) : std::snprintf(out, size, "%#f", x);
        else
            n = g ? std::snprintf(out, size, "%g", x) : std::snprintf(out, size, "%f", x);
    } else if (alternate) {
        n = g ? std::snprintf(out, size, "%#.*g", precision, x)
              : std::snprintf(out, size, "%#.*f", precision, x);
    } else {
        n = g ? std::snprintf(out, size, "%.*g", precision, x)
              : std::snprintf(out, size, "%.*f", precision, x);
    }
    if (c) uselocale(previous);
    return n;
}

bool NumPiFraction(double x, bool* negative, int* numerator, int* denominator) {
    if (x == 0 || !std::isfinite(x)) return false;
    // Measures x in twelfths of pi, so that a nearby whole number n means x is about n * pi / 12.
    const double a = x * 3.819718634205488;  // 12 / pi
    // Far beyond any int the text would be a plain number anyway.
    if (std::fabs(a) > 1e9) return false;
    const double n = std::floor(a + 0.5);
    // The tolerance applies to the twelfths, which is about 0.00026 in x itself: 0.7854 gives
    // nearly 3 and passes as pi/4. Refusing n = 0 keeps tiny values as plain numbers and also
    // keeps the remainder by c below from dividing by zero.
    if (n == 0 || !(std::fabs(a - n) < 0.001)) return false;
    int c = int(std::fabs(n));
    int b = 12;
    // Reduces c/12 in stages: common twos here, then a whole multiple, then a unit fraction, then
    // the remaining common factors. For 2 pi / 3, n is 8 and 8/12 becomes 4/6, then 2/3. For 2 pi,
    // 24/12 becomes 6/3 and then 2/1.
    while (c % 2 == 0 && b % 2 == 0) {
        c /= 2;
        b /= 2;
    }
    if (c % b == 0) {
        c /= b;
        b = 1;
    }
    int num, den;
    // A numerator that divides the denominator leaves 1 on top: pi/4 arrives as 3/12 and becomes
    // 1/4.
    if (b % c == 0) {
        den = b / c;
        num = 1;
    } else {
        den = b;
        num = c;
    }
    // Removes what the steps above leave: 3 pi / 2 arrives as 9/6 and i = 3 turns it into 3/2. The
    // bound den shrinks while the loop runs.
    for (int i = 2; i < den; ++i) {
        while (num % i == 0 && den % i == 0) {
            num /= i;
            den /= i;
        }
    }
    *negative = n < 0;
    *numerator = num;
    *denominator = den;
    return true;
}

void NumFormatDouble(char16_t* out, double x, int capacity, int precision) {
    if (!out || capacity <= 0) return;
    out[0] = 0;
    bool negative;
    int numerator, denominator;
    // Fractions of pi are tried first and ignore the precision; zero, infinities and NaN are
    // refused there and go on to the decimal path. A value of -3 pi / 4 comes out as a minus, 3,
    // the pi symbol and /4.
    if (NumPiFraction(x, &negative, &numerator, &denominator)) {
        // remaining counts the terminator, so a piece fits when it is shorter than remaining.
        int n = 0, remaining = capacity;
        char digits[16];
        auto put = [&](const char* s, int length) {
            for (int i = 0; i < length; ++i) out[n++] = char16_t(s[i]);
            remaining -= length;
        };
        if (negative && remaining >= 2) put("-", 1);
        if (numerator > 1) {
            const int len = std::snprintf(digits, sizeof digits, "%i", numerator);
            if (len < remaining) put(digits, len);
        }
        if (remaining >= 2) {
            out[n++] = kPiChar;
            remaining--;
        }
        if (denominator >= 2) {
            const int len = std::snprintf(digits, sizeof digits, "/%i", denominator);
            if (len < remaining) put(digits, len);
        }
        out[n] = 0;
        return;
    }

    const double ax = std::fabs(x);
    // Chooses how many decimals to print: 3 normally, 4 below 0.01 and 5 below 0.001, so small
    // values keep some digits. A precision up to 9 can raise this but not lower it; smaller
    // precisions act in the trimming below.
    int digit = 3;
    if (ax < 0.01) digit = 4;
    if (ax < 0.001) digit = 5;
    if (precision < 10 && precision > digit) digit = precision;
    char conversion = 'f';
    // Estimates the width of the fixed form and switches to 'g' when it would not fit. For 123.4
    // the logarithm term gives 4, three digits and the point, plus 3 decimals makes 7, so a
    // capacity of 7 is too small. The 0.1 keeps the logarithm finite for zero.
    if (!std::isfinite(x) || std::trunc(std::log10(ax + 0.1) + 2) + digit >= capacity)
        conversion = 'g';
    char text[512];
    int length = NumPrintC(text, sizeof text, conversion, digit, true, x);
    if (length < 0) length = 0;
    if (length > int(sizeof text) - 1) length = int(sizeof text) - 1;
    // Drops trailing zeros while more than precision decimals remain. 2.5 is printed as 2.500 and
    // ends as 2.5 for precision -1 or 2.50 for precision 2. Digits other than zero stay, so
    // precision is a minimum here: 2.5 with precision 0 still shows 2.5.
    if (const char* point = static_cast<const char*>(std::memchr(text, '.', size_t(length)))) {
        const int at = int(point - text);
        while (length - 1 > at && text[length - 1] == '0' && length - 1 - at > precision) length--;
        // With all decimals gone the point goes too, so 3.000 with precision 0 becomes 3.
        if (length - 1 == at) length--;
    }
    const int n = length < capacity ? length : capacity - 1;
    for (int i = 0; i < n; ++i) out[i] = char16_t(text[i]);
    out[n] = 0;
    // Must come last, because the trimming above searches for the C locale's point.
    useSeparator(out, n);
}

bool NumCharToToken(int item, char16_t ch, int* position) {
    char16_t chars[64];
    // The position found doubles as the token number in NumParseText, so the order of the
    // characters in the string item matters, not just their presence.
    const int n = StrGroupLoadW(kStrGroupCalculatorTexts, item, chars, int(std::size(chars)));
    for (int i = 0; i < n; ++i) {
        if (chars[i] == ch) {
            *position = i;
            return true;
        }
    }
    return false;
}

bool NumParseText(const char16_t* text, double* value, int* decimals) {
    if (!text || !text[0]) return false;
    size_t length = 0;
    while (text[length]) length++;
    if (length > size_t(INT32_MAX / 2)) return false;
    CalcKeyDef def{.form = kCalcFormCalculation, .count = 0, .tokens = nullptr};
    // The loop below stores at most one token per character, so length entries are enough for it.
    def.tokens = static_cast<CalcToken*>(KernelAlloc(length * sizeof(CalcToken), 0));
    if (!def.tokens) return false;

    bool ok = true;
    bool plain = true;
    // For 1.25+0.5, run reaches 2 and most becomes 2; the plus resets run to -1, the second
    // fraction reaches 1, and the result is 2 decimals.
    int run = -1;  // digits after the point of the number being read; -1 outside a fraction
    int most = 0;
    for (size_t i = 0; i < length && ok; ++i) {
        const char16_t ch = text[i];
        int k;
        CalcToken t;
        if (ch == u' ') continue;
        if (NumCharToToken(kItemOperatorChars, ch, &k)) {
            t = CalcToken(kTokAdd + k);
            // Division, pi and e make the typed decimals meaningless as a precision, so clearing
            // plain makes the reported count -1. The other operators and brackets leave it set.
            if (ch == u'/') plain = false;
        } else if (NumCharToToken(kItemKeyChars, ch, &k)) {
            t = CalcToken(k);
        } else if ((ch == u'p' || ch == u'P') && (text[i + 1] == u'i' || text[i + 1] == u'I')) {
            // Two letters make one token, hence the extra step of i. Looking one unit ahead is
            // within the string even at the last character, where it reads the terminator; a p
            // without an i ends as an unknown character.
            t = kTokPi;
            i++;
        } else if (ch == DecimalSeparator) {
            t = kTokPoint;
        } else {
            ok = false;
            break;
        }
        if (t == kTokPi || t == kTokE) plain = false;
        if (t == kTokPoint) {
            // A point starts a count at 0. Digits before it find run at -1 and are not counted.
            run = 0;
        } else if (t <= 9 && run >= 0) {
            run++;
            if (run > most) most = run;
        } else {
            run = -1;
        }
        def.tokens[def.count++] = t;
    }

    double result = 0;
    // Makes products such as 2 followed by pi explicit before parsing. A nonzero result from this
    // call or from the parser means failure.
    if (ok && ExprInsertImplicitMul(&def) != 0) ok = false;
    if (ok) {
        ExprProgram program{};
        ArenaList parents = 0;
        ok = ExprParseTokens(&def, 0, nullptr, &program, &parents, nullptr) == 0;
        if (ok) ok = ExprEvalScalar(&program, {}, nullptr, &result) && std::isfinite(result);
        // Reached whether or not parsing and evaluation succeeded, so a syntax error releases the
        // program and the parent list as well.
        ExprProgramFree(&program);
        if (parents) ArenaFree(&parents);
    }
    KernelFree(def.tokens);
    // The outputs are written only past this point, which is why a failed read leaves them
    // untouched.
    if (!ok) return false;
    *value = result;
    if (decimals) *decimals = plain ? most : -1;
    return true;
}

int NumSlotNewText(MfsNode* parent, MfsNode** out, NodeSlotList* list, int index) {
    // The slot is checked before the node is made, so a bad index adds nothing to the parent's
    // tree.
    NodeSlot* s = slotEntries(list, index);
    if (!s) return 0;
    MfsNode* node = MfsNewTextNodeW(parent, u"", 0);
    if (!node) return 0;
    s[kNumSlotText].node = node;
    if (out) *out = node;
    return 1;
}

int NumSlotArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                       MfsParseContext* context) {
    *out = nullptr;
    // The parser hands back the caller's SlotRef, which tells this callback where to record the
    // nodes it builds.
    const auto* ref = static_cast<const SlotRef*>(context->callerData);
    NodeSlot* s = slotEntries(ref->list, ref->index);
    const auto* units = static_cast<const char16_t*>(text);
    // Codes of 2 and above count as failure here and in NumSlotAddForms.
    if (!s || length < 1) return 3;
    // Case matters: a lone lower-case p is the pi symbol, while an upper-case P introduces the
    // whole choice.
    if (units[0] == u'p' && length == 1) {
        MfsNode* symbol = MfsNewSymbolNode(nullptr, kPiSymbolCode);
        if (!symbol) return 2;
        MfsNode* shown = DescrWrapNode(symbol);
        MfsAppendChild(parent, shown);
        *out = shown;
        return 0;
    }
    MfsNode* node = nullptr;
    // The first unit is the argument's letter and the rest is a nested template, parsed with the
    // same context. The arguments inside P therefore come back through this callback, and the
    // exponent is recorded before the choice that encloses it.
    const int rc = MfsParseTemplate(context, &node, units + 1, size_t(length - 1));
    if (rc >= 2) return rc;
    MfsAppendChild(parent, node);
    s[units[0] == u'P' ? kNumSlotChoice : kNumSlotExponent].node = node;
    *out = node;
    return rc;
}

int NumSlotAddForms(NodeSlotList* list, int index) {
    NodeSlot* s = slotEntries(list, index);
    if (!s || !s[kNumSlotText].node) return 0;
    // An existing choice node means the forms were built earlier, so callers can ask before every
    // write without adding a second set.
    if (s[kNumSlotChoice].node) return 1;
    SlotRef ref{list, index};
    MfsParseContext context{};
    context.argument = NumSlotArgCallback;
    context.encoding = 8;
    // Points at a local, which is enough because the context is used only by the parse below.
    context.callerData = &ref;
    MfsNode* choice = nullptr;
    const int rc = MfsParseTemplateZ(&context, &choice, kFormsTemplate);
    // The slot is accepted only if the callback recorded this very root as the choice and also
    // found an exponent. Later writers use both entries without testing the exponent again.
    const bool parsed = rc < 2 && choice && choice->type == kMfsChoice &&
                        s[kNumSlotChoice].node == choice && s[kNumSlotExponent].node;
    if (!parsed || !MfsInsertBeside(choice, s[kNumSlotText].node, 0)) {
        if (rc < 2) MfsTreeFree(choice);
        // The callback may have filled these entries already. They must be cleared, or they would
        // name freed nodes and the test at the top would report forms that do not exist.
        s[kNumSlotChoice].node = nullptr;
        s[kNumSlotExponent].node = nullptr;
        return 0;
    }
    selectForm(choice, 0);
    return 1;
}

int NumToMarkup(NodeSlotList* list, int index, double x, int precision, int signMode) {
    NodeSlot* s = slotEntries(list, index);
    if (!s || !s[kNumSlotText].node) return 0;
    if (precision < -1) precision = -1;
    if (precision > 9) precision = 9;
    // An unknown sign mode falls back to the plain rule instead of indexing past the table.
    const SignRule& rule = kSignRules[signMode >= 0 && signMode <= 3 ? signMode : 0];
    // Used by the infinity and large-value branches; the ordinary path tests x < 0 after zeros
    // have been normalised.
    const bool negative = std::signbit(x);

    // The format: "%g" for -1, "%.0f" for 0, else "%#.<precision>f".
    char conversion = precision < 0 ? 'g' : 'f';
    bool alternate = precision > 0;
    int digits = precision;

    Text16 shown;
    char printed[512];
    // Tested before the size check, which infinity would also pass. NaN fails the comparisons of
    // both branches and ends in the ordinary path, printed as text.
    if (std::isinf(x)) {
        if (!NumSlotAddForms(list, index)) return 0;
        shown.add(signText(rule.spaced, negative));
        // The number node carries just the sign. It is set before the form is switched, so a
        // failure leaves the old number in view.
        if (!setNodeText(s[kNumSlotText].node, shown)) return 0;
        selectForm(s[kNumSlotChoice].node, kNumFormInfinity);
        return 1;
    }

    if (std::fabs(x) > 1000000.0) {
        if (!NumSlotAddForms(list, index)) return 0;
        conversion = 'g';
        // In 'g' the precision counts significant digits, so one more is needed for the digit
        // before the point. 1234567 with precision 2 prints as 1.23e+06 and shows 1.23 times ten
        // to the 6.
        if (digits >= 1) digits++;
        shown.add(signText(rule.spaced, negative));
        NumPrintC(printed, sizeof printed, conversion, digits, alternate, std::fabs(x));
        const char* e = std::strchr(printed, 'e');
        // Enough digits make 'g' choose fixed notation: precision 9 asks for 10 digits and gives
        // 1234567.000. That is shown as an ordinary number.
        if (!e) {
            shown.add(printed);
            useSeparator(shown.units, shown.length);
            if (!setNodeText(s[kNumSlotText].node, shown)) return 0;
            selectForm(s[kNumSlotChoice].node, 0);
            return 1;
        }
        const int start = shown.length;
        for (const char* p = printed; p < e; ++p) shown.add(char16_t(*p));
        useSeparator(shown.units + start, shown.length - start);
        // "e+07" shows 7; "e-08" shows -8.
        Text16 exponent;
        const char* p = e + 1;
        if (*p == '-') exponent.add(u'-');
        if (*p == '+' || *p == '-') p++;
        while (*p == '0' && p[1]) p++;
        exponent.add(p);
        MfsNode* number = s[kNumSlotText].node;
        MfsNode* power = s[kNumSlotExponent].node;
        // Both texts are set or neither: the exponent first, taken back when the number fails.
        Text16 oldExponent;
        // Keeps the units as they stand, any en dash included, which is why the restore below can
        // call MfsSetTextW directly.
        if (auto* t = static_cast<MfsTextNode*>(power); t->text)
            for (int i = 0; i < t->length; ++i) oldExponent.add(t->text[i]);
        if (!setNodeText(power, exponent)) return 0;
        if (!setNodeText(number, shown)) {
            MfsSetTextW(power, oldExponent.units, oldExponent.length);
            return 0;
        }
        selectForm(s[kNumSlotChoice].node, kNumFormPower);
        return 1;
    }

    if (x == 0) x = 0;  // a negative zero is zero
    // Without this, -0.004 at precision 2 would show a minus before 0.00. It lies above -0.005, so
    // it is treated as zero. The range test on precision also keeps the index inside the table.
    if (signMode == kNumSignPlain && precision >= 0 && precision <= 6 && x < 0 &&
        x > kMinusZero[precision])
        x = 0;
    // The empty text is still written below, which removes the number shown before.
    if (x == 0 && rule.zeroEmpty) {
        // nothing shown
    } else if (std::fabs(x) == 1 && rule.unitSignOnly) {
        shown.add(signText(rule.spaced, x < 0));
    } else {
        shown.add(signText(rule.spaced, x < 0));
        const int start = shown.length;
        // Prints the magnitude, since the sign has been added with the spacing of the mode.
        NumPrintC(printed, sizeof printed, conversion, digits, alternate, std::fabs(x));
        shown.add(printed);
        useSeparator(shown.units + start, shown.length - start);
    }
    if (!setNodeText(s[kNumSlotText].node, shown)) return 0;
    // Hides a power, infinity or pi form left from an earlier value; the choice may still be null
    // here.
    selectForm(s[kNumSlotChoice].node, 0);
    return 1;
}

int NumPiToMarkup(NodeSlotList* list, int index, bool negative, int numerator, int denominator) {
    NodeSlot* s = slotEntries(list, index);
    if (!s || !s[kNumSlotText].node) return 0;
    // Both pi forms live in the choice node, so it must exist before their text nodes can be
    // looked up.
    if (!NumSlotAddForms(list, index)) return 0;
    MfsNode* choice = s[kNumSlotChoice].node;
    Text16 coefficient, below;
    char digits[16];
    // A numerator of 1 leaves the coefficient empty, so pi/4 shows the symbol alone over 4.
    if (numerator != 1) {
        std::snprintf(digits, sizeof digits, "%i", numerator);
        coefficient.add(digits);
    }
    MfsNode* numeratorText;
    MfsNode* denominatorText = nullptr;
    int form;
    if (denominator == 1) {
        form = kNumFormPiWhole;
        numeratorText = firstText(alternative(choice, form));
    } else {
        form = kNumFormPiRatio;
        // The first child of the fraction holds the numerator and the one after it the
        // denominator. The search goes through the tree because the slot records no references to
        // these texts.
        MfsNode* fraction = firstOfType(alternative(choice, form), kMfsFraction);
        numeratorText = fraction ? firstText(fraction->firstChild) : nullptr;
        denominatorText =
            fraction && fraction->firstChild ? firstText(fraction->firstChild->next) : nullptr;
        std::snprintf(digits, sizeof digits, "%i", denominator);
        below.add(digits);
        if (!denominatorText) return 0;
    }
    if (!numeratorText) return 0;
    Text16 sign;
    if (negative) sign.add(kEnDash);
    // The coefficient texts sit in alternatives that are not shown until the form is selected,
    // so a failure after them leaves what is shown unchanged.
    if (!MfsSetTextW(numeratorText, coefficient.units, coefficient.length)) return 0;
    if (denominatorText && !MfsSetTextW(denominatorText, below.units, below.length)) return 0;
    // The number node now holds only the sign, or nothing for a positive value; the rest comes
    // from the selected form.
    if (!setNodeText(s[kNumSlotText].node, sign)) return 0;
    selectForm(choice, form);
    // Going from pi/4 to 3 pi / 4 keeps the same form, so selectForm does nothing although the
    // coefficient has changed. Marking the choice here covers that case.
    MfsChoiceMarkDirty(choice);
    return 1;
}

int NumSetSlotText(NodeSlotList* list, int index, const char16_t* text) {
    NodeSlot* s = slotEntries(list, index);
    if (!s || !s[kNumSlotText].node || !text) return 0;
    // Written without NumUseEnDash, so a hyphen in a fixed text stays a hyphen.
    if (!MfsSetTextWz(s[kNumSlotText].node, text)) return 0;
    selectForm(s[kNumSlotChoice].node, 0);
    return 1;
}

MfsNode* NumMarkupTemplate(double x, int precision, int allowPi) {
    // A temporary slot lets this function reuse the slot writers; its entries start as null, so
    // forms are added only if the value needs them.
    NodeSlotList* list = NodeSlotListNew(kNumSlotEntries);
    if (!list) return nullptr;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    int ok = row && NumSlotNewText(row, nullptr, list, 0);
    if (ok) {
        bool negative;
        int numerator, denominator;
        if (allowPi && NumPiFraction(x, &negative, &numerator, &denominator))
            ok = NumPiToMarkup(list, 0, negative, numerator, denominator);
        else
            ok = NumToMarkup(list, 0, x, precision, kNumSignPlain);
    }
    // Frees just the references. The nodes belong to the row, which is returned on success and
    // freed whole on failure.
    NodeSlotListFree(list);
    if (!ok) {
        MfsTreeFree(row);
        return nullptr;
    }
    return row;
}

void NumUseEnDash(MfsNode* textNode) {
    if (!textNode || textNode->type != kMfsText) return;
    auto* t = static_cast<MfsTextNode*>(textNode);
    if (!t->text || t->length >= kEnDashLengthLimit) return;
    for (int i = 0; i < t->length; ++i) {
        // Searches rather than testing the first unit, because a spaced sign such as " - 3" has
        // its hyphen second. It stops at the first one, so a later hyphen stays.
        if (t->text[i] == u'-') {
            // Same length: replaced in place, so this cannot fail.
            t->text[i] = kEnDash;
            // The stored shaping belongs to the hyphen, so it has to be redone even though the
            // length is the same.
            t->shaping = kMfsShapingStale;
            MfsMarkDirty(textNode);
            return;
        }
    }
}
