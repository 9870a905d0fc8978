// Shared helpers of the calculation suites.
#include "tests/support/calc_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "calc/expreval.h"
#include "calc/measure.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/caption.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace calctest {

// The ScopedSketch base is built before this body runs, so SetUnits can already write to the
// sketch through get().
CalcSketch::CalcSketch(int angleUnit, int distanceUnit) {
    DistanceUnitFactorsSet(kPixelsPerCm, kPixelsPerInch);
    SetUnits(angleUnit, distanceUnit);
}

void CalcSketch::SetUnits(int angleUnit, int distanceUnit) {
    get()->settings.angleUnit = angleUnit;
    get()->settings.distanceUnit = distanceUnit;
}

namespace {

// One spelling and its token. Toks and Show both read the table below, so a word added there works
// in both directions.
struct Word {
    const char* text;
    CalcToken token;
};

// Longest first, so that a word is never read as its prefix.
constexpr Word kWords[] = {
    {"Arcsin", 0x2003}, {"Arccos", 0x2004}, {"Arctg", 0x2005}, {"round", 0x200B}, {"trunc", 0x200C},
    {"sqrt", 0x2007},   {"ddeg", 258},      {"abs", 0x2006},   {"sin", 0x2000},   {"cos", 0x2001},
    {"log", 0x2009},    {"sgn", 0x200A},    {"deg", 257},      {"rad", 256},      {"tg", 0x2002},
    {"ln", 0x2008},     {"pi", kTokPi},     {"px", 512},       {"cm", 513},       {"in", 514},
    {"e", kTokE},       {"x", kTokVar},
};

}  // namespace

// Scans from left to right, trying spaces, digits, single signs and prefixed indices before the
// word table. "x^2+$0" becomes kTokVar, kTokPow, 2, kTokAdd, kTokCatValue + 0.
std::vector<CalcToken> Toks(std::string_view s) {
    std::vector<CalcToken> out;
    size_t i = 0;
    // Reads a run of digits at i and moves i past it. The run is greedy, so in base 16 a following
    // "e" is taken as a digit: "#1005 e" needs its space. An empty run fails the test and gives 0.
    auto number = [&](int base) {
        size_t start = i;
        while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])) &&
               (base == 16 || std::isdigit(static_cast<unsigned char>(s[i]))))
            i++;
        EXPECT_GT(i, start) << "a number is missing at " << start << " in " << s;
        return int(std::strtol(std::string(s.substr(start, i - start)).c_str(), nullptr, base));
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ') {
            i++;
            continue;
        }
        if (c >= '0' && c <= '9') {
            // A digit's token is its own value, one token per digit: "12" gives 1 and 2, not
            // twelve.
            out.push_back(CalcToken(c - '0'));
            i++;
            continue;
        }
        const char* singles = ".()+-*/^~";
        // strchr also finds the terminating zero when c is zero; the second condition keeps that
        // from indexing past kSingle. The two arrays must stay in the same order.
        if (const char* at = std::strchr(singles, c); at && c) {
            static constexpr CalcToken kSingle[] = {kTokPoint, kTokOpen, kTokClose,
                                                    kTokAdd,   kTokSub,  kTokMul,
                                                    kTokDiv,   kTokPow,  kTokNeg};
            out.push_back(kSingle[at - singles]);
            i++;
            continue;
        }
        if (c == '$' || c == '@' || c == '#') {
            i++;
            const int n = number(c == '#' ? 16 : 10);
            if (c == '$') out.push_back(CalcToken(kTokCatValue + n));
            if (c == '#') out.push_back(CalcToken(n));
            if (c == '@') {
                out.push_back(CalcToken(kTokCatCall + n));
                // The call token already includes its parenthesis, so a written one is swallowed:
                // "@0(2)" gives the call, 2 and kTokClose.
                if (i < s.size() && s[i] == '(') i++;
            }
            continue;
        }
        bool found = false;
        // The first matching entry wins, which is why the order of the table matters.
        for (const Word& w : kWords) {
            const size_t n = std::strlen(w.text);
            if (s.substr(i, n) != w.text) continue;
            out.push_back(w.token);
            i += n;
            // As with calls, a function token includes its "(", so "sin(x)" and "sin x)" give the
            // same tokens.
            if (CalcTokenCategory(w.token) == kTokCatFunction && i < s.size() && s[i] == '(') i++;
            found = true;
            break;
        }
        // Nothing has moved i past the unknown word, so going on would loop forever. The tokens
        // read so far are returned along with the test failure.
        if (!found) {
            ADD_FAILURE() << "unknown word at " << i << " in " << s;
            break;
        }
    }
    return out;
}

// Puts a space between tokens, which Toks skips again: 1, 2, kTokAdd reads "1 2 +". A token
// without a spelling of its own falls back to its category and index, and finally to raw
// hexadecimal.
std::string Show(std::span<const CalcToken> tokens) {
    std::string out;
    for (CalcToken t : tokens) {
        if (!out.empty()) out += ' ';
        if (t <= 9) {
            out += char('0' + t);
            continue;
        }
        static constexpr CalcToken kSingle[] = {kTokPoint, kTokOpen, kTokClose, kTokAdd, kTokSub,
                                                kTokMul,   kTokDiv,  kTokPow,   kTokNeg};
        const char* singles = ".()+-*/^~";
        // Set by the first spelling found, so that a token is not written twice by the sign table
        // and the word table.
        bool done = false;
        for (size_t k = 0; k < std::size(kSingle); k++)
            if (kSingle[k] == t) {
                out += singles[k];
                done = true;
            }
        for (const Word& w : kWords)
            if (!done && w.token == t) {
                out += w.text;
                if (CalcTokenCategory(t) == kTokCatFunction) out += '(';
                done = true;
            }
        if (done) continue;
        const int category = CalcTokenCategory(t);
        if (category == kTokCatValue)
            out += "$" + std::to_string(CalcTokenIndex(t));
        else if (category == kTokCatCall)
            out += "@" + std::to_string(CalcTokenIndex(t)) + "(";
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%X", t);
            out += hex;
        }
    }
    return out;
}

// Splits each code word into a category and an index; the category decides whether the index
// selects a constant, a parent, an operator or a function. Words appear in stored order, with no
// regrouping.
std::string ShowProgram(const ExprProgram& program, int form) {
    static const char* const kOperators[] = {"+", "-", "*", "/", "^", "neg", "group"};
    std::string out;
    for (int w = 0; w < program.codeLength; w++) {
        const uint16_t word = program.code[w];
        const int index = CalcTokenIndex(word);
        const int category = CalcTokenCategory(word);
        if (!out.empty()) out += ' ';
        char text[40];
        // Formats a constant from the pool. An index at or past constantCount gives "?" instead of
        // an outside read, so a broken program can still be shown in a message. Seventeen
        // significant digits are enough to tell any two doubles apart.
        auto pooled = [&](const char* prefix) {
            if (index >= program.constantCount) return std::string(prefix) + "?";
            std::snprintf(text, sizeof text, "%s%.17g", prefix, program.pool[index]);
            return std::string(text);
        };
        switch (category) {
            case kTokCatNumber:
                // In the function forms, index 0 of the number category is the variable and not a
                // constant; in a calculation it is pool[0] like the rest.
                out += index == 0 && form != kCalcFormCalculation ? "x" : pooled("");
                break;
            case kTokCatAngle:
                out += pooled("a");
                break;
            case kTokCatDistance:
                out += pooled("d");
                break;
            case kTokCatValue:
                out += "$" + std::to_string(index);
                break;
            case kTokCatCall:
                out += "@" + std::to_string(index);
                break;
            case kTokCatOperator:
                out += index <= 6 ? kOperators[index] : "?";
                break;
            case kTokCatFunction: {
                // Show writes a function together with its parenthesis, which a program word
                // doesn't have, so "sin(" is cut back to "sin".
                std::string name = Show(std::vector<CalcToken>{word});
                if (!name.empty() && name.back() == '(') name.pop_back();
                out += name;
                break;
            }
            default:
                std::snprintf(text, sizeof text, "#%X", word);
                out += text;
        }
    }
    return out;
}

KeyDef::KeyDef(std::string_view notation, int form) : KeyDef(Toks(notation), form) {}

// Copies the tokens to the kernel heap because release may hand the array to an object that
// outlives the vector. An empty run allocates nothing and leaves a null pointer with count 0.
KeyDef::KeyDef(const std::vector<CalcToken>& tokens, int form) {
    def_.form = form;
    def_.count = int32_t(tokens.size());
    def_.tokens = nullptr;
    if (!tokens.empty()) {
        def_.tokens = static_cast<CalcToken*>(KernelAlloc(tokens.size() * sizeof(CalcToken), 0));
        std::memcpy(def_.tokens, tokens.data(), tokens.size() * sizeof(CalcToken));
    }
}

KeyDef::~KeyDef() {
    KernelFree(def_.tokens);
}

// Clearing the pointer keeps the destructor from freeing what the caller now owns. The count is
// cleared too, so a caller that needs it must read it first, as makeParsed and makeCaptioned do.
CalcToken* KeyDef::release() {
    CalcToken* t = def_.tokens;
    def_.tokens = nullptr;
    def_.count = 0;
    return t;
}

// Starts from handle 0 and passes its address to the append, which stores the list's handle there.
// With no objects the result stays 0.
ArenaList Candidates(std::initializer_list<GObj*> objects) {
    ArenaList list = 0;
    for (GObj* o : objects) EXPECT_EQ(GObjListAppend(&list, o), 1);
    return list;
}

// Fields not named here stay zero from the initialiser. Opacity is set because zero would not mean
// opaque.
GObj* MakeObject(int constraint, int objClass, int genus, ArenaList parents, void* data) {
    GObjTemplate templ = {};
    templ.constraint = constraint;
    templ.objClass = objClass;
    templ.genus = genus;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, data, parents, 0, nullptr, 1, 0, &status, 0);
    EXPECT_NE(obj, nullptr);
    return obj;
}

namespace {

// Parses the notation over the candidates and installs the result on a new object of the
// construction.
GObj* makeParsed(int construction, int form, std::string_view notation,
                 std::initializer_list<GObj*> candidates, int* error) {
    // The parse yields two results with different owners: the program, which is installed on the
    // object below, and the parents list, which MakeObject takes over. The candidates list serves
    // the parse alone and is freed right after it.
    KeyDef def(notation, form);
    ArenaList list = Candidates(candidates);
    ExprProgram program = {};
    ArenaList parents = 0;
    int pos = 0;
    const int r = ExprParseTokens(def.get(), list, nullptr, &program, &parents, &pos);
    ArenaFree(&list);
    // Written on success as well, where it is 0, so a caller need not preset it.
    if (error) *error = r;
    if (r) return nullptr;
    GObj* obj = MakeObject(construction, 11, 0, parents);
    if (!obj) {
        // The program has no owner yet when creation fails, so it is freed here. The tokens still
        // belong to def, whose destructor frees them.
        ExprProgramFree(&program);
        return nullptr;
    }
    CalcObject* c = AsCalc(obj);
    c->form = form;
    // The count has to be read before release sets it to 0.
    c->tokenCount = def.def().count;
    c->tokens = def.release();
    c->program = program;
    return obj;
}

}  // namespace

// The defined flag is stored twice, on the numeric part and on the object itself; the two have to
// agree.
GObj* MakeParameter(double value, int defined, int genus) {
    GObj* obj = MakeObject(0, 11, genus, 0);
    if (!obj) return nullptr;
    CalcObject* c = AsCalc(obj);
    c->form = kCalcFormCalculation;
    c->part.num.value = value;
    c->part.num.valueDefined = defined;
    obj->defined = defined;
    return obj;
}

// Caption mode and position are set before the caption is built and laid out, and the repaint
// comes last so that the views show the finished layout.
GObj* MakeInPlaceParameter(double value, int16_t x, int16_t y) {
    GObj* p = MakeParameter(value, 1, 64);
    if (!p) return nullptr;
    CalcObject* c = AsCalc(p);
    c->inPlaceEditing = 1;
    c->part.num.captionMode = 3;
    c->text.x = x;
    c->text.y = y;
    CaptionBuildNameValue(p);
    CaptionRefreshValue(p);
    ObjClassRelayout(0, p);
    SketchUnionUpdateRect(nullptr);
    ViewPaintRefresh(1);
    return p;
}

GObj* MakeMeasurement(int construction, double value) {
    GObj* obj = MakeObject(construction, 7, 0, 0);
    if (!obj) return nullptr;
    // Creation makes a construction without parents a free object; the measurement stands for
    // its construction's kind, so the construction is set back.
    obj->constraint = construction;
    // Value and flags are written directly, with no recompute, so the measurement holds exactly
    // the number the test gave.
    auto* m = reinterpret_cast<MeasureObject*>(obj);
    m->part.num.value = value;
    m->part.num.valueDefined = 1;
    obj->defined = 1;
    return obj;
}

GObj* MakeMeasurementOf(int construction, std::initializer_list<GObj*> parents) {
    return MakeObject(construction, 7, 0, Candidates(parents));
}

GObj* MakeCalculation(std::string_view notation, std::initializer_list<GObj*> candidates,
                      int* error) {
    return makeParsed(56, kCalcFormCalculation, notation, candidates, error);
}

GObj* MakeFunction(std::string_view notation, std::initializer_list<GObj*> candidates, int form,
                   int* error) {
    return makeParsed(85, form, notation, candidates, error);
}

namespace {

// A calculation (form 4) or a function (forms 0 ... 3) as the calculator command makes one.
GObj* makeCaptioned(std::string_view notation, std::initializer_list<GObj*> candidates,
                    int captionMode, int form) {
    // The notation is parsed here to find the parents and to report a bad notation early. Creation
    // then gets tokens, not the parsed program, through the record.
    const bool calculation = form == kCalcFormCalculation;
    KeyDef keys(notation, form);
    ArenaList list = Candidates(candidates);
    ExprProgram program = {};
    ArenaList parents = 0;
    const int rc = ExprParseTokens(keys.get(), list, nullptr, &program, &parents, nullptr);
    ArenaFree(&list);
    // The program was a by-product of finding the parents and is dropped whether the parse
    // succeeded or not.
    ExprProgramFree(&program);
    EXPECT_EQ(rc, 0) << notation;
    if (rc) return nullptr;
    CalcCreationRecord rec = {};
    rec.form = form;
    EXPECT_TRUE(
        CaptionInitFormat(calculation ? kMeasureKindCalc : kMeasureKindFunction, &rec.caption));
    rec.caption.captionMode = captionMode;
    // Read before release, which resets it to 0.
    rec.count = keys.def().count;
    rec.tokens = keys.release();
    uint16_t status = 0;
    GObj* obj = GObjCreate(calculation ? kRowCalculation : kRowFunction, 0, parents, &rec, 0, 1, 0,
                           &status);
    CalcApplyDefinition(nullptr, &rec);  // frees what creation did not take
    if (!obj) return nullptr;
    // Asked of calculations alone: a function whose notation is a bare value stays a function.
    if (calculation && CalcIsBareValue(obj)) CalcSetParamGenus(obj, -1, 0, 0);
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

}  // namespace

GObj* MakeCaptionedCalculation(std::string_view notation, std::initializer_list<GObj*> candidates,
                               int captionMode) {
    return makeCaptioned(notation, candidates, captionMode, kCalcFormCalculation);
}

GObj* MakeCaptionedFunction(std::string_view notation, std::initializer_list<GObj*> candidates) {
    return makeCaptioned(notation, candidates, 3, 0);
}

GObj* MakeDataFunction() {
    // No parents and no parse: the object gets its form and nothing else, and a failed creation
    // returns null.
    GObj* obj = MakeObject(101, 11, 0, 0);
    if (obj) AsCalc(obj)->form = 0;
    return obj;
}

std::span<const ObjRef> ParentsOf(GObj* obj) {
    // The span points into the arena and does not own the items, so use it before anything that
    // may move or free the parents list.
    return {ArenaItems(obj->parents), size_t(ArenaCountOf(obj->parents))};
}

// Evaluates the installed program directly and returns the result through out, leaving the value
// stored on the object as it was.
bool EvalCalc(GObj* calc, double* out) {
    return ExprEvalScalar(&AsCalc(calc)->program, ParentsOf(calc), nullptr, out);
}

std::string CaptionPlainText(MfsNode* tree) {
    if (!tree) return "null";
    MfsWriteContext ctx{};
    ctx.flags = kMfsWritePlain | kMfsWriteChoicesResolved;
    ctx.encoding = 8;
    // The first call has no buffer and returns the length needed; the second fills a string of
    // exactly that size. Both use the same flags, or the length would not fit the text.
    std::string out(MfsWriteTemplate(tree, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
    return out;
}

}  // namespace calctest
