// Type-ahead, preview and menus of the calculator; see calctype.h.
#include "calc/calctype.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/expreval.h"
#include "calc/exprparse.h"
#include "calc/measure.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"
#include "kernel/strgroup.h"
#include "plat/system.h"
#include "text/descr.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/numformat.h"

namespace {

// The first three constants are string groups and the kItem values are items within them. Items
// marked "+ form" are bases: adding a function form 0 to 3 gives that form's text, so the four
// strings must stay consecutive and in form order.
constexpr int kStrCalc = 14;
constexpr int kStrMisc = 3;
constexpr int kStrUnits = 7;
constexpr int kItemKeypad = 26;         // "0123456789.()πe"
constexpr int kItemOperators = 27;      // "+-*/^-"
constexpr int kItemVariableChars = 28;  // "xyθr"
constexpr int kItemErrorMarker = 29;    // " ...?"
constexpr int kItemUndefined = 30;      // "<T' = nedefinirano'>"
constexpr int kItemValue = 31;          // "<H<T' = '><%V><%U>>"
constexpr int kItemVariables = 32;      // + form
constexpr int kItemDependent = 36;      // + form
constexpr int kItemNewParameter = 44;   // "Novi parametar..."
constexpr int kItemE = 45;              // "e"
constexpr int kItemTypeList = 46;       // the candidate list
constexpr int kItemTypeLine = 47;       // one candidate
constexpr int kItemTab = 48;            // " tabulator "
constexpr int kItemFormLine = 49;       // "<H<%1><T' = '><%0>>"
constexpr int kItemEquationNotation = 50;
constexpr int kItemFunctionNotation = 51;
constexpr int kItemPiNames = 56;     // group 3 "Pi#pi"
constexpr int kItemThetaNames = 57;  // group 3 "Theta#theta"
constexpr int kSymbolPi = 112;
constexpr int kSymbolTheta = 113;
// Spare tokens allocated behind the copied run. parseClosing may append that many closing
// brackets, so the allocation in CalcEdBuildResult and the room passed to parseClosing must use
// the same number.
constexpr int kPreviewRoom = 10;
constexpr char16_t kTab = 9;

// The unit names of group 7 and their tokens; names are typed from the second on.
constexpr struct {
    int item;
    CalcToken token;
} kUnitItems[] = {{4, 512}, {5, 513}, {6, 514}, {7, 256}, {8, 257}};
// Entry 0, the pixel unit, is offered by the units menu but skipped by type-ahead.
constexpr int kFirstTypedUnit = 1;
// Index where the table changes from distance to angle tokens; the units menu puts its separator
// there, so reordering the table means changing this too.
constexpr int kFirstAngleUnit = 3;

int loadText(int group, int item, char16_t* buffer, int capacity) {
    return StrGroupLoadW(group, item, buffer, capacity);
}

bool functionForm() {
    return CalcEd.form >= 0 && CalcEd.form < kCalcFormCalculation;
}

// Clamping keeps string lookups inside the four function forms. The calculation form 4 becomes 3,
// so callers for which that matters test functionForm() first.
int formIndex() {
    return std::clamp(CalcEd.form, 0, 3);
}

// ---- type-ahead

// The gathering of one typed character.
struct Gather {
    int n;            // characters typed before this one
    // Keeps counting after the display slots are full, so it can exceed held; one, several or no
    // matches is decided from this number.
    int found;        // matches
    int held;         // texts kept for display
    CalcToken token;  // the first match's token
};

// Compares the text with typed[0] to typed[n], where n is the index of the newest character.
// Without a zero among them this is a prefix test: "si" accepts "sin". A zero in typed[n] asks for
// the whole text: "si" followed by 0 has i = 2, so "sin" with length 3 is refused, while "sin"
// followed by 0 matches.
bool matches(const char16_t* text, int length, int n) {
    for (int i = 0; i <= n; ++i) {
        const char16_t c = CalcEd.typed[i];
        if (c == 0) return i == length;
        if (i >= length || text[i] != c) return false;
    }
    return true;
}

// Copies at most 255 units, never ending inside a surrogate pair.
void keepCandidate(int slot, const char16_t* text, int length) {
    int n = std::min(length, kCalcCandidateCapacity);
    // A high surrogate left as the last unit would have lost its partner to the cut, so it is
    // dropped as well.
    if (n < length && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::memcpy(CalcEd.candidates[slot], text, size_t(n) * sizeof(char16_t));
    CalcEd.candidates[slot][n] = 0;
}

// The first match decides the token, so the order in which gather offers its sources sets the
// precedence. Later matches add to the count and, while slots remain, to the displayed texts.
void consider(Gather& g, const char16_t* text, int length, CalcToken token) {
    if (!matches(text, length, g.n)) return;
    if (g.found == 0) g.token = token;
    ++g.found;
    if (g.held < kCalcCandidateSlots) keepCandidate(g.held++, text, length);
}

// The alternatives of a "#"-separated string.
void considerAlternatives(Gather& g, int group, int item, CalcToken token) {
    char16_t buffer[256];
    const int n = loadText(group, item, buffer, 256);
    int start = 0;
    // Running up to and including n lets the last alternative be considered although no "#"
    // follows it. "Pi#pi" is tested as "Pi" and then "pi", both with the same token.
    for (int i = 0; i <= n; ++i) {
        if (i == n || buffer[i] == u'#') {
            consider(g, buffer + start, i - start, token);
            start = i + 1;
        }
    }
}

int captionModeOf(GObj* obj) {
    // The class test has to come before the cast, because other objects do not have the
    // measurement layout. They get -1, which gather treats as having no usable label.
    if (obj->objClass != kClassMeasure && obj->objClass != kClassCalc) return -1;
    return reinterpret_cast<MeasureObject*>(obj)->part.num.captionMode;
}

// The key state of keypad position p (the digits, point, brackets, pi and e).
int keypadState(int p) {
    if (p <= 9) return CalcEd.keys[kCalcKeyDigits];
    if (p == 10) return CalcEd.keys[kCalcKeyPoint];
    if (p == 12) return CalcEd.keys[kCalcKeyClose];
    return CalcEd.keys[kCalcKeyOperands];
}

// Collects what the typed characters can mean at the cursor, skipping kinds whose key state is
// off: variable, built-in functions, labelled objects, theta and pi names, units, keypad
// characters, then operators. The variable character, keypad and operators are one character long,
// so they are tried only when single is set, and they compare with c instead of the typed buffer.
void gather(Gather& g, char16_t c, bool single) {
    char16_t buffer[kCalcCandidateCapacity + 2];
    if (CalcEd.keys[kCalcKeyOperands]) {
        if (functionForm() && single) {
            loadText(kStrCalc, kItemVariableChars, buffer, 8);
            if (c == buffer[formIndex()]) {
                if (g.found == 0) g.token = kTokVar;
                ++g.found;
                if (g.held < kCalcCandidateSlots) keepCandidate(g.held++, &c, 1);
            }
        }
        for (int k = 0; k < kCalcFunctionCount; ++k) {
            const int n = loadText(kStrCalc, k, buffer, 64);
            consider(g, buffer, n, CalcToken(kTokCatFunction + k));
        }
        const int count = ArenaCountOf(CalcEd.parents);
        // The position in the parents list becomes the reference index inside the token, so null
        // or unsuitable entries are skipped without renumbering the others. The search ends once
        // the found count reaches the number of display slots.
        for (int i = 0; i < count && g.found < kCalcCandidateSlots; ++i) {
            GObj* obj = GObjListAt(CalcEd.parents, i);
            if (!obj) continue;
            CalcToken token;
            if (GenusIsA(obj->genus, kGenusFunction)) {
                token = CalcToken(kTokCatCall + i);
            } else if (GenusIsA(obj->genus, kGenusMeasurement)) {
                const int mode = captionModeOf(obj);
                // Measurements and calculations in other caption modes, and objects for which
                // captionModeOf gives -1, cannot be entered by typing a label; the values menu
                // lists measurements without this test.
                if (mode != 1 && mode != 3) continue;
                token = CalcToken(kTokCatValue + i);
            } else {
                continue;
            }
            int length = 0;
            const char16_t* label = LabelGetText(obj, 2, &length);
            if (label) consider(g, label, length, token);
        }
        // Form 2 is r = f(theta), the one form whose variable has a spelled-out name.
        if (g.found < kCalcCandidateSlots && CalcEd.form == 2)
            considerAlternatives(g, kStrMisc, kItemThetaNames, kTokVar);
        if (g.found < kCalcCandidateSlots) considerAlternatives(g, kStrMisc, kItemPiNames, kTokPi);
        if (g.found >= kCalcCandidateSlots) return;
    }
    if (CalcEd.keys[kCalcKeyUnits]) {
        for (int u = kFirstTypedUnit; u < int(std::size(kUnitItems)); ++u) {
            const int n = loadText(kStrUnits, kUnitItems[u].item, buffer, 64);
            consider(g, buffer, n, kUnitItems[u].token);
        }
    }
    if (g.found < kCalcCandidateSlots && single) {
        const int n = loadText(kStrCalc, kItemKeypad, buffer, 32);
        for (int p = 0; p < n; ++p) {
            if (buffer[p] != c) continue;
            if (keypadState(p)) {
                // The keypad string is in token order, so the position is the token itself: the pi
                // character at position 13 gives kTokPi.
                if (g.found == 0) g.token = CalcToken(p);
                ++g.found;
                if (g.held < kCalcCandidateSlots) keepCandidate(g.held++, &c, 1);
            }
            break;
        }
    }
    if (g.found < kCalcCandidateSlots && single) {
        const int n = loadText(kStrCalc, kItemOperators, buffer, 32);
        for (int q = 0; q < n; ++q) {
            if (buffer[q] != c) continue;
            // Operators are in token order from kTokAdd. The string holds "-" twice, but the loop
            // stops at the first, so a typed minus becomes kTokSub, which serves as subtraction or
            // sign by position.
            const CalcToken t = CalcToken(kTokAdd + q);
            // Where an operand is expected the operators can be off while a minus is still allowed
            // as a sign; kCalcKeyMinus covers that case.
            if (CalcEd.keys[kCalcKeyOperators] || (t == kTokSub && CalcEd.keys[kCalcKeyMinus])) {
                if (g.found == 0) g.token = t;
                ++g.found;
                if (g.held < kCalcCandidateSlots) keepCandidate(g.held++, &c, 1);
            }
            break;
        }
    }
}

// ---- markup helpers

MfsNode* textNodeOf(int group, int item) {
    char16_t buffer[256];
    const int n = loadText(group, item, buffer, 256);
    return MfsNewTextNodeW(nullptr, buffer, n);
}

// The arguments of a template: "%0" ... "%9" and "%V", "%U" take the given trees (moved in, or
// copied when used twice); "%[markup]" parses the markup with the same arguments.
struct TemplateArgs {
    // Indexed directly by the character after "%", so argument names must be below 128;
    // templateArg checks this for names read from a template.
    MfsNode* nodes[128] = {};
    MfsNode*& at(char name) { return nodes[static_cast<unsigned char>(name)]; }
};

// Argument callback of the template parser. It returns 0 when done and 2 or more on failure, the
// same threshold parseWith uses, and attaches the node to parent when there is one.
int templateArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                MfsParseContext* context) {
    *out = nullptr;
    auto* args = static_cast<TemplateArgs*>(context->callerData);
    const auto* t = static_cast<const char16_t*>(text);
    if (length >= 1 && t[0] == u'<') {
        MfsNode* node = nullptr;
        // Nested markup is parsed with the same context, so its arguments come from the same
        // TemplateArgs and one placed there counts as placed for the outer template too.
        const int r = MfsParseTemplate(context, &node, t, size_t(length));
        if (r >= 2) return r;
        if (parent) MfsAppendChild(parent, node);
        *out = node;
        return 0;
    }
    if (length != 1 || t[0] >= 128) return 3;
    MfsNode*& slot = args->nodes[t[0]];
    if (!slot) return 0;  // an absent argument shows nothing
    // A node that already has a parent sits in the tree, and linking it a second time would
    // corrupt both places, so later uses get a copy.
    MfsNode* node = slot->parent ? MfsCopyTree(slot) : slot;
    if (!node) return 2;
    if (parent) MfsAppendChild(parent, node);
    *out = node;
    return 0;
}

// Parses a group 14 template with arguments; the arguments not placed are freed.
MfsNode* parseWith(int item, TemplateArgs* args) {
    char16_t buffer[512];
    const int n = loadText(kStrCalc, item, buffer, 512);
    MfsParseContext ctx{};
    ctx.argument = templateArg;
    ctx.encoding = 8;
    ctx.callerData = args;
    MfsNode* root = nullptr;
    const int r = MfsParseTemplate(&ctx, &root, buffer, size_t(n));
    // A node without a parent was not placed and still belongs to the arguments. The root is
    // excluded because a template consisting of one argument returns that very node, which has no
    // parent either. This runs on failure too, so callers must not free their arguments after the
    // call.
    for (MfsNode*& a : args->nodes)
        if (a && !a->parent && a != root) {
            MfsTreeFree(a);
            a = nullptr;
        }
    if (r >= 2) return nullptr;
    return root;
}

// Takes ownership of both nodes, and a null in either frees the other. Callers can therefore nest
// node constructors and test just the final result.
MfsNode* rowOf(MfsNode* a, MfsNode* b) {
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row || !a || !b) {
        MfsTreeFree(row);
        MfsTreeFree(a);
        MfsTreeFree(b);
        return nullptr;
    }
    MfsAppendChild(row, a);
    MfsAppendChild(row, b);
    return row;
}

const char16_t* nameText() {
    return CalcEd.name ? CalcEd.name : u"";
}

// The head of the run's function: name(variable) = in function notation, y = in equation
// notation; null when out of memory.
MfsNode* functionHead() {
    char16_t variable[16];
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return nullptr;
    bool ok;
    // A nonzero notation selects function notation, such as f(x) = ; zero selects equation
    // notation, such as y = for form 0.
    if (CalcEd.notation) {
        loadText(kStrCalc, kItemVariables + formIndex(), variable, 16);
        ok = DescrFunctionHead(nameText(), variable, 1, row, 0);
    } else {
        const int n = loadText(kStrCalc, kItemDependent + formIndex(), variable, 16);
        MfsNode* dep = MfsNewTextNodeW(row, variable, n);
        ok = dep && DescrWrapNode(dep) && MfsNewTextNodeW(row, u" = ", 3);
    }
    if (!ok) {
        // The pieces made so far hang under the row, so freeing it releases them too.
        MfsTreeFree(row);
        return nullptr;
    }
    return row;
}

// The head of a named plain number: name = .
MfsNode* nameHead() {
    // CalcEd.name must not be null here; CalcEdBuildResult checks that and that the name is not
    // empty.
    int len = 0;
    while (CalcEd.name[len]) ++len;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (row && (!MfsNewTextNodeW(row, CalcEd.name, len) || !MfsNewTextNodeW(row, u" = ", 3))) {
        MfsTreeFree(row);
        return nullptr;
    }
    return row;
}

// The error marker: " ...?" in bold red.
MfsNode* errorMarker() {
    MfsStyle style{};
    style.bold = 2;
    style.red = 200;
    style.green = 1;
    style.blue = 1;
    // MfsNewStyledRow yields two nodes: the inner row that receives the text and the outer span
    // that carries the style. The span is what must be returned or freed.
    MfsNode* span = nullptr;
    MfsNode* inner = MfsNewStyledRow(nullptr, &style, &span);
    if (!inner) return nullptr;
    MfsNode* text = textNodeOf(kStrCalc, kItemErrorMarker);
    if (!text) {
        MfsTreeFree(span);
        return nullptr;
    }
    MfsAppendChild(inner, text);
    return span;
}

// The candidate list shown while characters are pending.
MfsNode* candidateList() {
    MfsNode* column = MfsNewNode(kMfsColumn, nullptr, 0);
    if (!column) return nullptr;
    const int k = CalcEd.typedCount;
    for (int i = 0; i < CalcEd.candidateCount; ++i) {
        const char16_t* c = CalcEd.candidates[i];
        int len = 0;
        while (c[len]) ++len;
        TemplateArgs args;
        const int typedPart = std::min(k, len);
        args.at('1') = MfsNewTextNodeW(nullptr, c, typedPart);
        // Everything is typed, so there is no next character to show; the Tab key's label takes
        // its place, since Tab accepts a fully typed candidate.
        if (len == typedPart) {
            char16_t buffer[64];
            const int n = loadText(kStrCalc, kItemTab, buffer, 64);
            MfsParseContext ctx{};
            ctx.encoding = 8;
            MfsParseTemplate(&ctx, &args.at('2'), buffer, size_t(n));
        } else {
            args.at('2') = MfsNewTextNodeW(nullptr, c + typedPart, 1);
            if (len > typedPart + 1)
                args.at('3') = MfsNewTextNodeW(nullptr, c + typedPart + 1, len - typedPart - 1);
        }
        MfsNode* line = parseWith(kItemTypeLine, &args);
        if (!line) {
            MfsTreeFree(column);
            return nullptr;
        }
        MfsAppendChild(column, line);
    }
    TemplateArgs args;
    // The finished column becomes an argument, and from here parseWith is responsible for it.
    args.at('0') = column;
    return parseWith(kItemTypeList, &args);
}

// Parses the copy with output; on success *program and *parents hold the results.
int parseOutput(CalcKeyDef* def, ExprProgram* program, ArenaList* parents) {
    // Both outputs are cleared before each attempt, because parseClosing and CalcEdBuildResult
    // call this repeatedly with the same variables.
    int pos = 0;
    *program = ExprProgram{};
    *parents = 0;
    return ExprParseTokens(def, CalcEd.parents, nullptr, program, parents, &pos);
}

// Parses the first n tokens, appending ")" while the result is 1 and room remains.
int parseClosing(CalcToken* copy, int n, int room, ExprProgram* program, ArenaList* parents) {
    // The tokens are taken afresh from the layout on every call, so changes an earlier attempt
    // made to the copy, including appended brackets, do not carry over. The copy needs space for n
    // + room tokens.
    std::vector<CalcToken> keep(CalcEd.count);
    for (int i = 0; i < CalcEd.count; ++i) keep[i] = CalcEd.layout[i].token;
    std::copy(keep.begin(), keep.begin() + n, copy);
    CalcKeyDef def{CalcEd.form, n, copy};
    int r = parseOutput(&def, program, parents);
    // For "sin(2" the first parse reports an unclosed bracket, one ")" is appended and the second
    // parse sees "sin(2)". Any other result ends the loop, as does running out of room.
    while (r == kExprErrUnclosed && def.count < n + room) {
        // The parse renumbers nothing on failure; the tokens are still the run's.
        copy[def.count++] = kTokClose;
        r = parseOutput(&def, program, parents);
    }
    return r;
}

// A cheap stamp of the parents' state: once one of them has been recomputed the sum differs, which
// shows that a displayed value may be out of date. Empty entries count as nothing.
int sumOfCounters(ArenaList list) {
    int sum = 0;
    const int n = ArenaCountOf(list);
    for (int i = 0; i < n; ++i)
        if (GObj* o = GObjListAt(list, i)) sum += int(o->recomputeCount);
    return sum;
}

// The value text of a defined calculation: " = " value unit, or " = nedefinirano".
MfsNode* valueText(ExprProgram* program) {
    const int n = ArenaCountOf(CalcEd.previewParents);
    std::vector<ObjRef> refs;
    refs.resize(size_t(n));
    // The references keep the order of previewParents, because the program addresses its operands
    // by index in that list.
    for (int i = 0; i < n; ++i) refs[size_t(i)] = ObjRef(ArenaItemAt(CalcEd.previewParents, i));
    double value = 0;
    const bool defined = ExprEvalScalar(program, refs, nullptr, &value);
    ExprProgramDimensions(program, CalcEd.previewParents, nullptr);
    if (!defined) {
        TemplateArgs args;
        return parseWith(kItemUndefined, &args);
    }
    TemplateArgs args;
    args.at('V') = NumMarkupTemplate(value, -1, 0);
    if (!args.at('V')) return nullptr;
    // No unit is shown when the dimensions are mixed or when both exponents are zero, as for a
    // plain number; the template's "%U" then stays empty.
    if (!program->mixed && (program->angleExponent || program->distanceExponent)) {
        MfsNode* unit = DescrUnitNode(program->angleExponent, program->distanceExponent, nullptr);
        if (!unit) {
            // parseWith has not been called yet, so the value node still has to be freed here.
            MfsTreeFree(args.at('V'));
            return nullptr;
        }
        args.at('U') = unit;
    }
    return parseWith(kItemValue, &args);
}

// ---- menus

CalcEdMenuItem* itemOf(int command) {
    for (int i = 0; i < CalcEd.menuCount; ++i) {
        auto* item = static_cast<CalcEdMenuItem*>(PagedArrayAt(CalcEd.menuItems, i));
        if (item && item->command == command) return item;
    }
    return nullptr;
}

// Appends an item holding the node (taken over; null fails). False when it cannot be made.
bool addItem(HMENU menu, int* idSource, CalcToken token, MfsNode* node, int check) {
    if (!node) return false;
    // A requested separator is made only when another item really follows, so a menu does not end
    // with one.
    if (CalcEd.separatorPending) {
        if (!MenuAppendItem(nullptr, nullptr, menu, 0, nullptr, 0, 0)) {
            MfsTreeFree(node);
            return false;
        }
        CalcEd.separatorPending = 0;
    }
    // The slot at menuCount is fetched first and the count raised last, so after a failure
    // CalcEdFreeMenu does not see a half-filled entry. Every failure path frees the node, since
    // the caller has given it up.
    auto* item = static_cast<CalcEdMenuItem*>(PagedArrayAt(CalcEd.menuItems, CalcEd.menuCount));
    if (!item) {
        MfsTreeFree(node);
        return false;
    }
    int id = 0;
    // The id obtained here is stored as the item's command, which is how itemOf finds the token
    // and node again when the user points at or picks the item.
    if (!MenuAppendItem(&id, idSource, menu, 3, nullptr, check, 1)) {
        MfsTreeFree(node);
        return false;
    }
    *item = CalcEdMenuItem{id, token, node};
    ++CalcEd.menuCount;
    return true;
}

// A separator goes before the next item, when there is an item before it.
void separator() {
    // Repeated calls without an item between them collapse into one separator, so an empty section
    // leaves no trace.
    if (CalcEd.menuCount > 0) CalcEd.separatorPending = 1;
}

// Passing null through lets the constructors be nested in a call to addItem, where a null node
// finally fails.
MfsNode* styled(MfsNode* node) {
    return node ? DescrApplyValueStyle(node) : nullptr;
}

MfsNode* italic(MfsNode* node) {
    return node ? DescrWrapNode(node) : nullptr;
}

MfsNode* objectName(GObj* obj) {
    char16_t templ[256];
    const int n = DescrNameTemplate(obj, templ, 256);
    MfsNode* node = nullptr;
    if (n > 0) node = DescrParseForObject(obj, templ, 0, nullptr);
    // Falls back to the object's general description when there is no name template or it cannot
    // be parsed.
    if (!node) node = DescrObjectMarkup(obj, nullptr, kDescrNoCase, 1);
    return node;
}

bool valuesMenu(HMENU menu, int* ids) {
    if (functionForm()) {
        MfsNode* v = CalcEd.form == 2 ? MfsNewSymbolNode(nullptr, kSymbolTheta)
                                      : textNodeOf(kStrCalc, kItemVariables + CalcEd.form);
        if (!addItem(menu, ids, kTokVar, styled(italic(v)), 0)) return false;
        separator();
    }
    const int n = ArenaCountOf(CalcEd.parents);
    // The index in the parents list goes into the token, as in gather, so skipped entries must
    // still count.
    for (int i = 0; i < n; ++i) {
        GObj* obj = GObjListAt(CalcEd.parents, i);
        if (!obj || !GenusIsA(obj->genus, kGenusMeasurement)) continue;
        if (!addItem(menu, ids, CalcToken(kTokCatValue + i), styled(objectName(obj)), 0))
            return false;
    }
    separator();
    // This is a menu code stored in the token field, not a token for the expression;
    // CalcEdMenuCommand must recognise it before inserting anything.
    if (!addItem(menu, ids, kCalcMenuNewParameter, textNodeOf(kStrCalc, kItemNewParameter), 0))
        return false;
    separator();
    if (!addItem(menu, ids, kTokPi, styled(italic(MfsNewSymbolNode(nullptr, kSymbolPi))), 0))
        return false;
    return addItem(menu, ids, kTokE, styled(italic(textNodeOf(kStrCalc, kItemE))), 0);
}

bool functionsMenu(HMENU menu, int* ids) {
    const int n = ArenaCountOf(CalcEd.parents);
    for (int i = 0; i < n; ++i) {
        GObj* obj = GObjListAt(CalcEd.parents, i);
        if (!obj || !GenusIsA(obj->genus, kGenusFunction)) continue;
        if (!addItem(menu, ids, CalcToken(kTokCatCall + i), styled(objectName(obj)), 0))
            return false;
    }
    separator();
    for (int k = 0; k < kCalcFunctionCount; ++k) {
        // Indexes 0 to 5 are sine, cosine, tangent and their inverses; the other functions form a
        // second section.
        if (k == 6) separator();
        if (!addItem(menu, ids, CalcToken(kTokCatFunction + k), textNodeOf(kStrCalc, k), 0))
            return false;
    }
    return true;
}

bool unitsMenu(HMENU menu, int* ids) {
    for (int u = 0; u < int(std::size(kUnitItems)); ++u) {
        if (u == kFirstAngleUnit) separator();
        if (!addItem(menu, ids, kUnitItems[u].token, textNodeOf(kStrUnits, kUnitItems[u].item), 0))
            return false;
    }
    return true;
}

// The head name(variable) of form f and its dependent coordinate, as template arguments.
bool formArgs(int f, TemplateArgs* args) {
    char16_t variable[16], dependent[16];
    loadText(kStrCalc, kItemVariables + f, variable, 16);
    const int n = loadText(kStrCalc, kItemDependent + f, dependent, 16);
    MfsNode* head = MfsNewNode(kMfsRow, nullptr, 0);
    if (!head || !DescrFunctionHead(nameText(), variable, 0, head, 0)) {
        MfsTreeFree(head);
        return false;
    }
    args->at('0') = head;
    args->at('1') = MfsNewTextNodeW(nullptr, dependent, n);
    // On failure the head stays in args '0', and formNode frees it because parseWith is not
    // reached.
    return args->at('1') != nullptr;
}

MfsNode* formNode(int item, int f) {
    TemplateArgs args;
    if (!formArgs(f, &args)) {
        MfsTreeFree(args.at('0'));
        return nullptr;
    }
    return parseWith(item, &args);
}

bool formMenu(HMENU menu, int* ids) {
    const int f = formIndex();
    if (!addItem(menu, ids, kCalcMenuEquationNotation, formNode(kItemEquationNotation, f),
                 CalcEd.notation == 0))
        return false;
    if (!addItem(menu, ids, kCalcMenuFunctionNotation, formNode(kItemFunctionNotation, f),
                 CalcEd.notation == 1))
        return false;
    separator();
    // The form is coded as kCalcMenuNewParameter + g, and CalcEdMenuCommand subtracts the same
    // base. The values menu uses that base code for its own item, so the code has a meaning only
    // together with menuKind.
    for (int g = 0; g < 4; ++g)
        if (!addItem(menu, ids, CalcToken(kCalcMenuNewParameter + g), formNode(kItemFormLine, g),
                     CalcEd.form == g))
            return false;
    return true;
}

}  // namespace

// Feeds one character into type-ahead. One match inserts its token, several keep the characters
// pending, and none ends the pending text. A character of 0 means that no more will come, so
// pending characters must then match a text completely. The three results are optional and are
// written on every path.
void CalcEdTypeKey(char16_t c, MfsRenderContext* rc, int followUp, int* handled, int* inserted,
                   CalcToken* token) {
    int h = 0, ins = 0;
    CalcToken t = 0;
    const int n = std::clamp(CalcEd.typedCount, 0, kCalcTypedCapacity - 1);
    if (CalcEd.open) {
        CalcEd.typed[n] = c;
        bool single = n == 0;
        // A single pending character is being completed. The keypad and operator searches compare
        // with c, so the real character is put back; typed[1] keeps the 0 that demands a full
        // match.
        if (c == 0 && n == 1) {
            c = CalcEd.typed[0];
            single = true;
        }
        Gather g{n, 0, 0, 0};
        gather(g, c, single);
        CalcEd.typeAheadActive = 0;
        if (g.found == 1) {
            CalcEdPutToken(g.token);
            if (rc) CalcEdDrawTokens(nullptr, rc);
            h = ins = 1;
            t = g.token;
        } else if (g.found >= 2) {
            // Still ambiguous with the buffer full: the pending text is dropped and the key
            // reported as not handled.
            if (n == kCalcTypedCapacity - 1) {
                CalcEd.typedCount = 0;
                CalcEd.previewStale = 1;
            } else {
                CalcEd.typedCount = n + 1;
                h = 1;
                CalcEd.typeAheadActive = 1;
                // Each further ambiguous character starts the delay again.
                ClockDeadline(&CalcEd.typeAheadDeadline, kCalcTypeAheadDelayMs);
                CalcEd.candidateCount = std::min(g.found, kCalcCandidateSlots);
            }
        } else if (n > 0 && followUp) {
            int h1 = 0, i1 = 0;
            CalcToken t1 = 0;
            CalcEdTypeKey(0, rc, 0, &h1, &i1, &t1);
            // Tab merely confirms the pending text and is not typed itself.
            if (i1 && c == kTab) {
                h = h1;
                ins = i1;
                t = t1;
            } else {
                int h2 = 0, i2 = 0;
                CalcToken t2 = 0;
                // The inner call may have left its characters pending when the full match was
                // ambiguous; without this reset the new character would be added to them.
                CalcEd.typedCount = 0;
                CalcEdTypeKey(c, rc, 0, &h2, &i2, &t2);
                h = h2;
                ins = i1 || i2;
                // When both steps inserted something, the caller gets the later token.
                t = i2 ? t2 : t1;
            }
        } else {
            if (n > 0) {
                // The candidate list was on display, so the preview has to be rebuilt without it.
                CalcEd.typedCount = 0;
                CalcEd.previewStale = 1;
            }
            MessageBeep(0);
        }
    }
    if (handled) *handled = h;
    if (inserted) *inserted = ins;
    if (token) *token = t;
}

// Accepts digits, point and units, with a sign in first place only: "-3.5" with a unit passes,
// "2+3" fails at its operator, and so does pi. An empty run passes. It looks at the kinds of
// token, not at whether they form a valid number.
bool CalcPlainDigitsTest(const CalcKeyDef* def) {
    for (int i = 0; i < def->count; ++i) {
        const CalcToken t = def->tokens[i];
        if (i == 0 && (t == kTokSub || t == kTokNeg)) continue;
        const bool plain = t <= kTokPoint || (t >= kTokAngleUnit && t <= kTokAngleUnit + 2) ||
                           (t >= kTokDistanceUnit && t <= kTokDistanceUnit + 2);
        if (!plain) return false;
    }
    return true;
}

// Builds the preview tree, which the caller owns; null means nothing to show or no memory. Pending
// characters give the candidate list. Otherwise the longest beginning of the run that parses is
// shown, with the function's head or the calculated value, and an error marker if the full run has
// a syntax error.
MfsNode* CalcEdBuildResult() {
    if (!CalcEd.open) return nullptr;
    CalcEd.previewStale = 0;
    // Clearing stamp and deadline first switches the value refresh off; it comes back only if this
    // build shows a calculated value.
    CalcEd.valueStamp = 0;
    CalcEd.valueDeadline = 0;
    if (CalcEd.previewParents) ArenaFree(&CalcEd.previewParents);
    if (CalcEd.typedCount >= 1) return candidateList();

    MfsNode* markup = nullptr;
    bool marker = false;
    if (CalcEd.count > 0) {
        auto* copy = static_cast<CalcToken*>(
            KernelAlloc(size_t(CalcEd.count + kPreviewRoom) * sizeof(CalcToken), 0));
        if (!copy) return nullptr;
        ExprProgram program{};
        ArenaList parents = 0;
        int r = parseClosing(copy, CalcEd.count, kPreviewRoom, &program, &parents);
        int n = CalcEd.count;
        // While the error is one of syntax, the last token is left out and the rest tried again,
        // down to a single token. This keeps the readable part of an unfinished expression
        // visible; other errors end the search at once.
        while (r != 0 && (r >= kExprErrUnclosed && r <= kExprErrUnexpected) && n >= 2) {
            --n;
            r = parseClosing(copy, n, kPreviewRoom, &program, &parents);
        }
        if (r == 0) {
            // The list now belongs to CalcEd and lives until the next build frees it, because the
            // displayed value and its stamp depend on these parents.
            CalcEd.previewParents = parents;
            char16_t variable[16];
            loadText(kStrCalc, kItemVariables + formIndex(), variable, 16);
            MfsNode* body =
                DescrCalcTextNode(&program, parents, functionForm() ? variable : nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
            if (body && functionForm()) {
                body = rowOf(functionHead(), body);
            }
            markup = body;
            if (markup && CalcEd.form == kCalcFormCalculation && CalcEd.fullParse == 0) {
                CalcKeyDef whole{CalcEd.form, CalcEd.count, copy};
                // The successful parse may have changed the copy, so the run's own tokens are
                // restored before testing them.
                for (int i = 0; i < CalcEd.count; ++i) copy[i] = CalcEd.layout[i].token;
                // Behind a bare number " = value" would only repeat it, so the number stands alone
                // or after its name.
                if (CalcPlainDigitsTest(&whole)) {
                    if (CalcEd.name && CalcEd.name[0]) markup = rowOf(nameHead(), markup);
                } else {
                    markup = rowOf(markup, valueText(&program));
                    CalcEd.valueStamp = sumOfCounters(CalcEd.previewParents);
                    ClockDeadline(&CalcEd.valueDeadline, kCalcValueRefreshMs);
                }
            }
            // The tree shows just the part that parsed, so the marker tells the user that the full
            // run, as recorded in fullParse, is not yet valid.
            marker = CalcEd.fullParse >= kExprErrUnopened && CalcEd.fullParse <= kExprErrUnexpected;
        } else if (n == 1 && r == kExprErrUnexpected && functionForm()) {
            markup = functionHead();
            marker = true;
        }
        ExprProgramFree(&program);
        KernelFree(copy);
        // After success the list has been handed to previewParents and must not be freed here.
        if (r != 0 && parents) ArenaFree(&parents);
    } else if (functionForm()) {
        markup = functionHead();
    }
    if (!markup) return nullptr;
    markup = DescrApplyValueStyle(markup);
    // The marker is added after the value style has been applied, so it stays outside that style
    // and keeps its own.
    if (marker) markup = rowOf(markup, errorMarker());
    return markup;
}

// Returns 1 with the item table filled, or 0 with the table freed. There is one table for all
// menus, so the nodes of the previous menu become invalid with this call.
int CalcEdRunMenu(int kind, HMENU menu, int* idSource) {
    if (!CalcEd.open) return 0;
    CalcEdFreeMenu();
    CalcEd.menuItems = PagedArrayCreate(16, sizeof(CalcEdMenuItem), 32, 0);
    if (!CalcEd.menuItems) return 0;
    // Must follow CalcEdFreeMenu, which sets the kind to -1. The later lookups need it to
    // interpret the item codes.
    CalcEd.menuKind = kind;
    bool ok = false;
    switch (kind) {
        case kCalcMenuValues:
            ok = valuesMenu(menu, idSource);
            break;
        case kCalcMenuFunctions:
            ok = functionsMenu(menu, idSource);
            break;
        case kCalcMenuUnits:
            ok = unitsMenu(menu, idSource);
            break;
        case kCalcMenuForm:
            ok = formMenu(menu, idSource);
            break;
        default:
            break;
    }
    if (!ok) {
        CalcEdFreeMenu();
        return 0;
    }
    return 1;
}

// Returns 1 when the command belongs to the current menu, even if choosing it changes nothing, and
// 0 when the item is unknown or the calculator is closed.
int CalcEdMenuCommand(int command) {
    CalcEdMenuItem* item = CalcEd.open ? itemOf(command) : nullptr;
    if (!item) return 0;
    const CalcToken t = item->token;
    if (CalcEd.menuKind != kCalcMenuForm) {
        if (CalcEd.menuKind == kCalcMenuValues && t == kCalcMenuNewParameter)
            CalcEdNewParameter();
        else
            CalcEdPutToken(t);
        return 1;
    }
    int form = CalcEd.form, notation = CalcEd.notation;
    if (t == kCalcMenuEquationNotation || t == kCalcMenuFunctionNotation)
        notation = t == kCalcMenuFunctionNotation;
    else
        form = t - kCalcMenuNewParameter;
    if (form == CalcEd.form && notation == CalcEd.notation) return 1;
    CalcEd.form = form;
    CalcEd.notation = notation;
    CalcEd.previewStale = 1;
    // The variable's name depends on the form, for example x for form 0 and y for form 1, so the
    // nodes made for it are discarded; other tokens keep theirs.
    for (int i = 0; i < CalcEd.count; ++i) {
        CalcEdLayoutEntry& e = CalcEd.layout[i];
        if (e.token == kTokVar) {
            MfsTreeFree(e.node);
            e.node = nullptr;
        }
    }
    CalcEdUpdateKeyStates();
    return 1;
}

// Gives the sketch object behind an item, or null for items without one, such as pi, units and
// built-in functions. Both the menu kind and the token category must fit, because form menu codes
// are not references.
GObj* CalcEdMenuSelect(int command) {
    CalcEdMenuItem* item = CalcEd.open ? itemOf(command) : nullptr;
    if (!item) return nullptr;
    const int cat = CalcTokenCategory(item->token);
    if ((CalcEd.menuKind == kCalcMenuValues && cat == kTokCatValue) ||
        (CalcEd.menuKind == kCalcMenuFunctions && cat == kTokCatCall))
        return CalcEdParentAt(CalcTokenIndex(item->token));
    return nullptr;
}

// The node stays the property of the menu table and is valid until CalcEdFreeMenu runs.
MfsNode* CalcEdMenuFindCommand(int command) {
    CalcEdMenuItem* item = CalcEd.open ? itemOf(command) : nullptr;
    return item ? item->node : nullptr;
}

// Frees the nodes before the array that holds their pointers, then resets the state, so calling it
// again or without a menu does no harm.
void CalcEdFreeMenu() {
    if (CalcEd.menuItems) {
        for (int i = 0; i < CalcEd.menuCount; ++i) {
            auto* item = static_cast<CalcEdMenuItem*>(PagedArrayAt(CalcEd.menuItems, i));
            if (item) MfsTreeFree(item->node);
        }
        PagedArrayFree(CalcEd.menuItems);
    }
    CalcEd.menuItems = nullptr;
    CalcEd.menuCount = 0;
    CalcEd.menuKind = -1;
    CalcEd.separatorPending = 0;
}
