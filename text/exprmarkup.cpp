// Calculation programs as typeset markup; see exprmarkup.h.
#include "text/exprmarkup.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "app/shellsvc.h"
#include "calc/calctoken.h"
#include "calc/exprparse.h"
#include "calc/measure.h"
#include "calc/rewrite.h"
#include "docfile/prefs.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/mfsnode.h"
#include "text/numformat.h"

namespace {

// Turns a calculation's code words into a tree of markup nodes. An operator or function word
// stands after its operands, so convert starts at an entry's last word and recurses backwards
// through argumentOf and twoOperand. The enclosing operator and side are passed down to decide on
// brackets, while a flag passed up tells whether the result prints with a leading minus. The row
// and container builders take over the nodes given to them: if one is null they free the rest and
// return null, so a failure deep in the program travels up as a null result.
constexpr int kItemSqrtText = 7;
constexpr int kItemFunctionNames = 13;
constexpr int32_t kSymbolTimes = 0xD7;
constexpr int32_t kSymbolMinus = 0x103;
constexpr int32_t kSymbolPi = 0x70;
constexpr double kRadiansToDegrees = 57.295779513082195;
constexpr int kFunctionAbs = 6;
constexpr int kFunctionSqrt = 7;

// The low four bits select the operator: in twoOperand 1 is the minus sign, 2 the times sign, 3 a
// quotient and 4 a power.
int opIndex(int op) {
    return op & 0xF;
}

// A row of the nodes (each may be null: then everything is freed and null returned).
MfsNode* rowOf(std::initializer_list<MfsNode*> nodes) {
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    bool ok = row != nullptr;
    // The whole list is checked before anything is linked. On failure the nodes are still separate
    // trees, so each is freed once and not again through the row.
    for (MfsNode* n : nodes) ok = ok && n;
    if (!ok) {
        for (MfsNode* n : nodes) MfsTreeFree(n);
        MfsTreeFree(row);
        return nullptr;
    }
    for (MfsNode* n : nodes) MfsAppendChild(row, n);
    return row;
}

// A container of the type holding the children (null ones free the rest).
MfsNode* containerOf(int type, std::initializer_list<MfsNode*> children) {
    MfsNode* node = MfsNewNode(type, nullptr, 0);
    bool ok = node != nullptr;
    for (MfsNode* n : children) ok = ok && n;
    if (!ok) {
        for (MfsNode* n : children) MfsTreeFree(n);
        MfsTreeFree(node);
        return nullptr;
    }
    for (MfsNode* n : children) MfsAppendChild(node, n);
    return node;
}

MfsNode* text(const char16_t* s) {
    int n = 0;
    while (s[n]) ++n;
    return MfsNewTextNodeW(nullptr, s, n);
}

// Wrapped in an italic span when the sketch shows mathematical symbols in italics.
MfsNode* italic(MfsNode* node) {
    return node ? DescrWrapNode(node) : nullptr;
}

// The constant's markup: pi, e, or its digits with the decimal separator, and its unit. The
// digits are the shortest that read back as the constant (integers in full); a distance or angle
// constant that no such decimal in the sketch's unit gives is shown in pixels or radians, as the
// calculator writes it. A constant past the length of such digits shows its shortest digits with
// an exponent.
MfsNode* constantNode(int category, double v, bool* negative) {
    // Applies to plain numbers alone: an angle or distance that happens to equal pi must keep its
    // digits and unit.
    if (category == kTokCatNumber && (v == kNumPi || v == kNumE))
        return italic(v == kNumPi ? MfsNewSymbolNode(nullptr, kSymbolPi) : text(u"e"));
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const ExprConstantForm form = ExprConstantFormOf(
        category, v, settings ? settings->angleUnit : 0, settings ? settings->distanceUnit : 0);
    // In the base unit when the sketch's has no decimal that reads back.
    const bool inBase =
        form.length && (form.unit == kTokAngleUnit || form.unit == kTokDistanceUnit);
    double shown = form.value;
    char printed[64];
    int n = form.length;
    std::memcpy(printed, form.digits, sizeof form.digits);
    // Length 0 means the form has no plain digits. The shortest round-trip text is printed
    // instead, possibly with an exponent, and an angle not shown in the base unit is converted
    // from radians to degrees first.
    if (!n) {
        if (category == kTokCatAngle && form.unit != kTokAngleUnit) shown = v * kRadiansToDegrees;
        const auto r = std::to_chars(printed, printed + sizeof printed - 1, shown);
        n = r.ec == std::errc() ? int(r.ptr - printed) : 0;
    }
    char16_t wide[64];
    // The digits use a period whatever the locale, so it is swapped for the separator in use;
    // signs and exponent letters pass through unchanged.
    for (int i = 0; i < n; ++i)
        wide[i] = printed[i] == '.' ? DecimalSeparator : char16_t(printed[i]);
    MfsNode* number = MfsNewTextNodeW(nullptr, wide, n);
    // Reports the printed minus to the caller, which may have to bracket the constant, as in 3 +
    // (-2).
    if (shown < 0) *negative = true;
    if (category == kTokCatNumber || !number) return number;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) {
        MfsTreeFree(number);
        return nullptr;
    }
    MfsAppendChild(row, number);
    const bool angle = category == kTokCatAngle;
    const int angleUnit = inBase && angle ? 0 : -1;
    const int distanceUnit = inBase && !angle ? 0 : -1;
    if (!DescrUnitNodeIn(angle ? 1 : 0, angle ? 0 : 1, angleUnit, distanceUnit, row)) {
        MfsTreeFree(row);
        return nullptr;
    }
    return row;
}

// A measurement whose caption describes it reads as one name and is never bracketed.
bool neverBracketed(GObj* obj) {
    // The class test must come first, since the cast to MeasureObject below relies on it.
    if (obj->objClass != kClassMeasure) return false;
    switch (obj->constraint) {
        case 43:
        case 44:
        case 48:
        case 51:
        case 55:
            return reinterpret_cast<MeasureObject*>(obj)->part.num.captionMode == 0;
        default:
            return false;
    }
}

MfsNode* parentName(int index, const ExprMarkupContext* c) {
    // An index past the parent list yields null, which makes the whole conversion fail instead of
    // leaving a gap in the markup.
    GObj* obj = index < ArenaCountOf(c->parents) ? GObjListAt(c->parents, index) : nullptr;
    if (!obj) return nullptr;
    MfsNode* node = nullptr;
    if (c->nameFn) {
        // The callback may have stored a node before reporting failure, so that node is freed
        // here.
        if (!c->nameFn(obj, &node)) {
            MfsTreeFree(node);
            return nullptr;
        }
    } else {
        node = DescrObjectMarkup(obj, nullptr, kDescrNoCase, 1);
    }
    if (node && !neverBracketed(obj) && MfsNeedsParens(node)) node = DescrBracket(node);
    return node;
}

// Declared ahead because convert, argumentOf and twoOperand call one another. The negative pointer
// must not be null, as convert clears it for every non-negative last before looking at the word.
MfsNode* convert(int last, int parentOp, int side, bool* negative, const ExprMarkupContext* c);

// The argument of a function word at `last`: the entry before it, with a bracket node directly
// inside dropped.
MfsNode* argumentOf(int last, const ExprMarkupContext* c) {
    // The argument's minus flag is dropped: the parentheses, bars or radical around the argument
    // already keep its sign apart from what precedes it.
    bool negative = false;
    MfsNode* arg = convert(last - 1, 0, 0, &negative, c);
    return arg ? DescrDropBracket(arg) : nullptr;
}

MfsNode* twoOperand(int w, int last, int parentOp, int side, bool* negative,
                    const ExprMarkupContext* c) {
    // The depth is read before any deeper scope opens, so the choice of layout is that of the
    // operator itself. Quotients are stacked at depth 0 and powers raised below depth 3;
    // everything else becomes a row.
    const int depth = DescrNestingDepth();
    const int op = opIndex(w);
    const bool fraction = op == 3 && depth == 0;
    const bool superscript = op == 4 && depth < 3;
    const bool row = !fraction && !superscript;
    // A fraction or superscript separates its operands by position, so they are converted as if no
    // operator enclosed them. The base of a power gets its own bracket test further down.
    const int passOp = row ? w : 0;
    // The right operand ends just before the operator and the left one just before the right. With
    // the words a, b, c, times, plus at 0 to 4, the plus has last = 4; the right operand spans 3
    // words ending at 3, so the left one ends at 4 - 1 - 3 = 0.
    const int rightSpan = ExprTokenSpan(c->code, last - 1);
    if (rightSpan <= 0 || last - 1 - rightSpan < 0) return nullptr;
    MfsNode* left = nullptr;
    MfsNode* right = nullptr;
    bool leftNegative = false, rightNegative = false;
    {
        // Inside descriptions the operands of a superscript go one level deeper.
        std::optional<DescrDepthScope> deeper;
        // The scope ends with this block, so the brackets added below are chosen for the
        // operator's own depth.
        if (superscript && depth >= 1) deeper.emplace(0);
        left = convert(last - 1 - rightSpan, passOp, 0, &leftNegative, c);
        if (left) right = convert(last - 1, passOp, 1, &rightNegative, c);
    }
    if (!left || !right) {
        MfsTreeFree(left);
        MfsTreeFree(right);
        return nullptr;
    }
    MfsNode* form = nullptr;
    if (fraction) {
        form = containerOf(kMfsFraction, {DescrDropBracket(left), DescrDropBracket(right)});
    } else if (superscript) {
        // Without brackets a raised -2 would read as the negative of a power, and a power or
        // fraction as base would be ambiguous. Once bracketed, the base no longer starts with a
        // minus, so the flag is cleared.
        if (leftNegative || MfsNeedsParens(left) || left->type == kMfsFraction ||
            left->type == kMfsSuperscript) {
            left = DescrBracket(left);
            leftNegative = false;
        }
        form = containerOf(kMfsSuperscript, {left, right ? DescrDropBracket(right) : nullptr});
        *negative = leftNegative;
    } else {
        // Keeps two signs from meeting: the sum of 3 and -2 prints as 3 + (-2). An operand that
        // was already bracketed comes back with its flag cleared and is not bracketed twice.
        if (rightNegative) right = DescrBracket(right);
        if (op == 2)
            form = rowOf({left, MfsNewSymbolNode(nullptr, kSymbolTimes), right});
        else if (op == 1)
            form = rowOf(
                {left, text(u" "), MfsNewSymbolNode(nullptr, kSymbolMinus), text(u" "), right});
        else
            form = rowOf({left, DescrOperatorText(w, nullptr), right});
        *negative = leftNegative;
    }
    // A bracketed form starts with the bracket, so the enclosing operator no longer has a leading
    // minus to guard against.
    if (form && DescrNeedsBrackets(parentOp, side, w)) {
        form = DescrBracket(form);
        *negative = false;
    }
    return form;
}

MfsNode* convert(int last, int parentOp, int side, bool* negative, const ExprMarkupContext* c) {
    // Reached when an operator or function has no word before it, which makes the program
    // malformed.
    if (last < 0) return nullptr;
    const uint16_t w = c->code[last];
    const int category = CalcTokenCategory(w), index = CalcTokenIndex(w);
    *negative = false;
    switch (category) {
        case kTokCatOperator: {
            if (index <= 4) return twoOperand(w, last, parentOp, side, negative, c);
            if (w == kTokNeg) {
                // The operand's own sign is kept apart from the caller's flag: if it starts with a
                // minus it is bracketed, so negating -3 prints -(-3).
                bool operandNegative = false;
                MfsNode* operand = convert(last - 1, w, 1, &operandNegative, c);
                if (operand && (DescrNeedsBrackets(parentOp, side, w) || operandNegative))
                    operand = DescrBracket(operand);
                *negative = true;
                return operand ? rowOf({MfsNewSymbolNode(nullptr, kSymbolMinus), operand})
                               : nullptr;
            }
            if (w == kTokGroup) {
                bool inner = false;
                // The operand is converted with no enclosing operator, so the explicit group
                // contributes a single pair of brackets, and its inner sign is not passed up.
                MfsNode* operand = convert(last - 1, 0, 0, &inner, c);
                return operand ? DescrBracket(operand) : nullptr;
            }
            return nullptr;
        }
        case kTokCatFunction: {
            const int depth = DescrNestingDepth();
            // The radical is stacked while the depth is below 3. From there on it is written as a
            // word with its argument in parentheses.
            if (index == kFunctionSqrt) {
                MfsNode* arg = nullptr;
                {
                    std::optional<DescrDepthScope> deeper;
                    if (depth >= 1) deeper.emplace(0);
                    arg = argumentOf(last, c);
                }
                // A null argument needs no test of its own, because containerOf then frees the
                // container and returns null.
                if (depth < 3) return containerOf(kMfsRadical, {arg});
                return rowOf({DescrTextNode(kItemSqrtText, kStrGroupCalculatorTexts),
                              arg ? containerOf(kMfsParens, {arg}) : nullptr});
            }
            MfsNode* arg = argumentOf(last, c);
            if (index == kFunctionAbs) return containerOf(kMfsBars, {arg});
            if (!arg) return nullptr;
            // Function names lie in index order from item 13, so function 2 uses item 15.
            return rowOf({DescrStyledText(kItemFunctionNames + index, kStrGroupCalculatorTexts),
                          containerOf(kMfsParens, {arg})});
        }
        case kTokCatCall: {
            // The name is built first; if that fails the argument is not converted, and rowOf
            // returns null for the missing nodes.
            MfsNode* name = parentName(index, c);
            MfsNode* arg = name ? argumentOf(last, c) : nullptr;
            return rowOf({name, arg ? containerOf(kMfsParens, {arg}) : nullptr});
        }
        case kTokCatValue:
            return parentName(index, c);
        case kTokCatNumber:
        case kTokCatAngle:
        case kTokCatDistance: {
            // With a variable name set, number entry 0 is the variable and the pool is not read
            // for it. Angles and distances with index 0 still come from the pool.
            if (category == kTokCatNumber && index == 0 && c->variableName)
                return italic(text(c->variableName));
            if (index >= c->poolCount || !c->pool) return nullptr;
            return constantNode(category, c->pool[index], negative);
        }
        default:
            return nullptr;
    }
}

}  // namespace

// At equal precedence, or for the same operator, brackets depend on whether the operand stands on
// the side ExprTokenSide names for the parent. A negated right operand is exempt at lower
// precedence because twoOperand brackets it through the minus flag.
bool DescrNeedsBrackets(int parentOp, int side, int op) {
    if (op == parentOp) return side != ExprTokenSide(CalcToken(parentOp));
    if (parentOp == 0) return false;
    const int entry = ExprPrecedence(opIndex(op), opIndex(parentOp));
    if (entry > 0) return false;
    if (entry == 0) return side != ExprTokenSide(CalcToken(parentOp));
    return !(op == kTokNeg && side == 1);
}

MfsNode* DescrBracket(MfsNode* node) {
    if (!node) return nullptr;
    // DescrDropBracket can undo the bracket node made at depth 0. The row made deeper down is not
    // of that type and passes through it unchanged.
    if (DescrNestingDepth() == 0) return containerOf(kMfsParens, {node});
    return rowOf({text(u"("), node, text(u")")});
}

MfsNode* DescrDropBracket(MfsNode* node) {
    if (!node || node->type != kMfsParens || !node->firstChild) return node;
    MfsNode* inner = node->firstChild;
    // The content is unlinked before the bracket is freed, or it would be freed along with it.
    MfsReplaceChild(inner, nullptr, node);
    MfsTreeFree(node);
    return inner;
}

MfsNode* DescrOperatorText(int op, MfsNode* parent) {
    char16_t buffer[kCalcTokenTextCapacity + 3];
    buffer[0] = u' ';
    int isPiOrE = 0;
    // The key text is written one unit in, leaving room for the blanks. A text of 3 units fills 1
    // to 3, the closing blank goes to 4 and the node takes n + 2 = 5 units.
    const int n = CalcEdTokenToText(CalcToken(op), 0, buffer + 1, &isPiOrE);
    buffer[n + 1] = u' ';
    MfsNode* node = MfsNewTextNodeW(nullptr, buffer, n + 2);
    if (node && parent) MfsAppendChild(parent, node);
    return node;
}

MfsNode* DescrExprMarkup(int last, MfsNode* parent, int parentOp, int side, bool* negative,
                         const ExprMarkupContext* context) {
    bool ignored = false;
    // convert writes through the pointer unconditionally, so a caller without interest in the sign
    // gets a local one.
    if (!negative) negative = &ignored;
    if (!context || !context->code) return nullptr;
    MfsNode* node = convert(last, parentOp, side, negative, context);
    // Linked once complete, so a failed conversion leaves parent as it was.
    if (node && parent) MfsAppendChild(parent, node);
    return node;
}
