// Object descriptions; see descr.h.
#include "text/descr.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/exprparse.h"
#include "calc/iter.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "docfile/genusname.h"
#include "docfile/prefs.h"
#include "geometry/anglemark.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/caption.h"
#include "text/exprmarkup.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/numformat.h"

// Builds markup trees that describe objects: their names, lists of their parents, measurement
// units, function heads, calculation formulas and construction steps. A function here parses a
// short template with MfsParseTemplate, and for a "%" argument the parser calls back into this
// code, which finds the object in the context's callerData and may parse further templates in
// turn. Callbacks answer 0 for a node made, 2 for a node that could not be made and 3 for an
// argument they do not know, while parse results below 2 count as usable in most places. A
// finished node belongs to whoever receives it until it is appended to a parent. Nested naming
// shares the nesting depth and the stack of objects being named by their captions, so both must be
// put back on the way out.
MfsStyle DescrFormulaStyle = {};

namespace {

constexpr int kGenusDataFunction = 60;  // functions defined by data

constexpr int kItemListComma = 20;
constexpr int kItemListAnd = 29;
constexpr int kItemEllipsis = 31;
constexpr int kItemAngleUnitName = 13;     // + unit: " radijani", "°", "°"
constexpr int kItemAngleUnitPower = 19;    // + unit: "rad", "stupnjevi", "stupnjevi"
constexpr int kItemDistanceUnitName = 10;  // + unit: " pikseli", " cm", " in."
constexpr int kItemDistanceUnitPower = 16;
constexpr int kItemVariableNames = 32;  // + kind: the variable of a calculation
constexpr int kGenusTriangle = 47;
constexpr int kArgTextMax = 256;
constexpr int kRowRatio = 55;         // a measured ratio
constexpr int kTextGroupCaption = 1;  // measurements and calculations show values

// How deep names are nested at the moment. DescrDepthScope and DescrObjectMarkup change it and
// restore it; DescrNameCallback treats a value above 1 as a nested name.
int depth = 0;

// Name decoration templates; "%" alone is the label tree.
const char* const kNameTemplates[] = {
    "<%>",
    "<SO5<%>>",
    "<SO4<%>>",
    "<SO2<%>>",
    "<SO3<%>>",
    "<H<!D0><%>>",
    "<H<!100><%>>",
    "<H<!102><%>>",
    "<H<%'X2'><T' = '><%'1'><(<%'Y2'>>>",
    "<H<%[I<T'x'>]><T' = '><%'1'><(<%[I<T'y'>]>>>",
    "<H<%'Y2'><T' = '><%'1'><(<%'X2'>>>",
    "<H<%[I<T'y'>]><T' = '><%'1'><(<%[I<T'x'>]>>>",
    "<H<%[I<T'r'>]><T' = '><%'1'><(<%[I<!71>]>>>",
    "<H<%[I<!71>]><T' = '><%'1'><(<%[I<T'r'>]>>>",
    "<T1xx>",
    "<T1xy>",
};
// Variable letters: x, y, theta, r.
const char* const kVariableTemplates[] = {"<T1xx>", "<T1xy>", "<!71>", "<T1xr>"};
// Unit templates, by shape.
const char* const kUnitTemplates[] = {
    "<%A>",
    "<!b0>",
    "<H<T' '><%a>>",
    "<%L>",
    "<H<T' '><%l>>",
    "<H<T' '><%l><!d7><%a>>",
    "<H<T' '><S+2</<%l><%a>>>>",
    "<H<T' '><S+2</<%a><%l>>>>",
};

// While this holds, axes and function plots are described with the plain letters x and y instead
// of the names of the axis objects.
bool insideTool() {
    return CurrentSketch && CurrentSketch->toolDocActive > 0;
}

bool italicNames() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    return settings && settings->italicMathLabels;
}

// The argument text as UTF-16, cut at kArgTextMax units.
std::u16string argText(const void* text, int32_t length, const MfsParseContext* context) {
    // Narrow text is widened byte by byte, so callers can compare arguments as UTF-16 whatever
    // encoding the template was parsed in.
    std::u16string s;
    const int n = length < kArgTextMax ? length : kArgTextMax;
    if (context && context->encoding == 8) {
        s.assign(static_cast<const char16_t*>(text), size_t(n));
    } else {
        const auto* b = static_cast<const uint8_t*>(text);
        for (int i = 0; i < n; ++i) s.push_back(char16_t(b[i]));
    }
    return s;
}

// Parses a narrow template without callbacks; null when it does not parse cleanly.
MfsNode* parseNarrow(const char* templ) {
    // Stricter than the other parses here: a result of 1 is refused as well, and whatever was
    // built so far is freed. No argument callback is set, so the template must not contain "%"
    // arguments.
    MfsParseContext ctx{};
    ctx.encoding = 3;
    MfsNode* node = nullptr;
    if (MfsParseTemplateZ(&ctx, &node, templ) != 0) {
        MfsTreeFree(node);
        return nullptr;
    }
    return node;
}

MfsNode* newText(const char16_t* text, int length) {
    return MfsNewTextNodeW(nullptr, text, length);
}

MfsNode* stringText(int group, int item) {
    char16_t buffer[256];
    const int n = StrGroupLoadW(group, item, buffer, 256);
    return newText(buffer, n);
}

// Hands a made node to the parser: appended to parent (when given), *out set. 0, or 2.
int give(MfsNode** out, MfsNode* node, MfsNode* parent) {
    // A null node becomes result 2, so callers can pass a maker's result straight in without
    // testing it first.
    if (!node) return 2;
    if (parent) MfsAppendChild(parent, node);
    *out = node;
    return 0;
}

// The object a digit names: 0 the object, n its parent n; null beyond its parents.
GObj* objectOfDigit(GObj* obj, char16_t digit) {
    // Digit '3' gives the third parent, which is index 2 in the list. A single digit reaches nine
    // parents at most.
    if (digit < u'0' || digit > u'9') return nullptr;
    const int n = digit - u'0';
    if (n == 0) return obj;
    return n <= GObjParentCount(obj) ? GObjListAt(obj->parents, n - 1) : nullptr;
}

// An axis's name as a description: the letter inside a custom tool.
MfsNode* axisName(GObj* system, bool wantX) {
    // Template 14 is the letter x and 15 the letter y; the letter follows the italic setting
    // through DescrWrapNode.
    if (insideTool()) {
        MfsNode* node = parseNarrow(kNameTemplates[wantX ? 14 : 15]);
        return node ? DescrWrapNode(node) : nullptr;
    }
    GObj* first = GObjListAt(system->parents, 0);
    GObj* second = GObjListAt(system->parents, 1);
    GObj* axis = second;
    // The two axes can stand in either order among the parents. The first is taken when its
    // horizontal flag agrees with wantX, otherwise the second is taken without a test: with wantX
    // true and a first axis that is not horizontal, the second is the x axis.
    if (first && first->objClass == kClassAxis &&
        (reinterpret_cast<AxisObject*>(first)->horizontal != 0) == wantX)
        axis = first;
    if (!axis) return nullptr;
    return DescrObjectMarkup(axis, nullptr, kDescrNoCase, 1);
}

// Gives an index into kVariableTemplates, or -1 for a kind outside 0 to 3. Kind 2 gives 2 (theta)
// for the domain and 3 (r) for the range.
int variableOf(int kind, bool domain) {
    int d, r;
    if (!DescrKindVariables(kind, &d, &r)) return -1;
    return domain ? d : r;
}

// The cast is valid for kClassSampled objects alone, so callers test the class first.
int plotMode(GObj* plot) {
    return reinterpret_cast<SampledCurve*>(plot)->domain.form;
}

// The label text of an object at level 2 or above, with its length.
std::u16string labelOf(GObj* obj) {
    int n = 0;
    const char16_t* t = LabelGetText(obj, kLabelDerived, &n);
    return t ? std::u16string(t, size_t(n)) : std::u16string();
}

// "N": a calculation's head, f(x), or its label. A derivative is named after the function it
// derives from, primed once per level (f, f', f''), whatever label it carries itself: its own
// label is usually already made from that name and would prime it twice.
MfsNode* calcHead(GObj* obj) {
    if (obj->objClass != kClassCalc) return nullptr;
    GObj* source = obj;
    int level = 0;
    // Walks up through derivatives of derivatives to the function at the start and counts the
    // levels. The walk stops early at a parent that is not a calculation, and the object reached
    // so far then gives the name.
    while (source->constraint == kRowDerivative) {
        GObj* parent = GObjListAt(source->parents, 0);
        if (!parent || parent->objClass != kClassCalc) break;
        source = parent;
        level++;
    }
    std::u16string name = labelOf(source);
    const int form = reinterpret_cast<CalcObject*>(obj)->form;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return nullptr;
    // Form 4 has no variable, so the head is the label alone, without parentheses or primes.
    if (form == 4) {
        if (!LabelBuildMarkup(name.data(), name.data() + name.size(), row, nullptr,
                              italicNames())) {
            MfsTreeFree(row);
            return nullptr;
        }
        return row;
    }
    // A second derivative of f reaches this point with name "f" and level 2, which gives f''. The
    // variable comes from the form of the object itself, not from that of the source function.
    name.append(size_t(level), u'\'');
    char16_t variable[64];
    const int n = StrGroupLoadW(kStrGroupCalculatorTexts, kItemVariableNames + form, variable, 64);
    variable[n] = 0;
    name.push_back(0);
    if (!DescrFunctionHead(name.c_str(), variable, 0, row, italicNames())) {
        MfsTreeFree(row);
        return nullptr;
    }
    return row;
}

// "TA": the stored number (byte 16 of the values) and its unit (byte 24).
MfsNode* storedAngle(GObj* obj) {
    const int count = obj->values ? ArenaCountOf(obj->values) : 0;
    // The reads below reach up to byte 27 of the values, so a shorter list gives an empty node
    // instead of being read past its end.
    if (count < 8) return MfsNewNode(kMfsEmpty, nullptr, 0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(ArenaItems(obj->values));
    const double value = LoadF64(bytes + 16);
    const uint32_t unit = LoadU32(bytes + 24);
    char16_t text[128];
    NumFormatValue(text, value, 64, 0);
    int n = 0;
    while (text[n]) n++;
    // The unit is read as unsigned, so this one comparison also keeps out negative values. A unit
    // outside 0 to 2 leaves the bare number; otherwise the suffix is written directly behind the
    // digits, in the space that is left.
    if (unit <= 2)
        n +=
            StrGroupLoadW(kStrGroupUnitSuffixes, kItemAngleUnitName + int(unit), text + n, 128 - n);
    return newText(text, n);
}

// The label tree of the object a name template describes.
int nameArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                    MfsParseContext* context) {
    *out = nullptr;
    // The bare "%" of the name templates has length 0 and stands for the object's own label.
    // Arguments with text, such as the '1' and 'X2' of the function plot templates, are resolved
    // as in any other description.
    if (length != 0) return DescrArgCallback(out, text, length, parent, context);
    auto* data = static_cast<DescrParseData*>(context->callerData);
    return give(out, DescrLabelCopy(data->obj), parent);
}

// The name's decoration template.
int decorationOf(GObj* obj, bool* decorated) {
    *decorated = true;
    // Returns an index into kNameTemplates. The decorated flag tells whether the template already
    // shows what kind of object it is; DescrObjectMarkup then leaves out the genus word when the
    // form is 0.
    const int level = obj->label.level;
    if (obj->objClass == kClassAngleMark) {
        if (MarkLabelIsAngleName(obj, nullptr)) return 5;
        *decorated = false;
        return 0;
    }
    // Only labels at exactly this level get a symbol for their kind. At any other level the name
    // falls through to the plain label, apart from angle marks above and described function plots
    // below.
    if (level == kLabelDerived) {
        if (obj->objClass == kClassStraight) {
            if (GenusIsA(obj->genus, kGenusSegment)) return 3;
            if (GenusIsA(obj->genus, kGenusRay)) return 4;
            if (GenusIsA(obj->genus, kGenusLine)) return 2;
        }
        if (obj->objClass == kClassCircle || obj->objClass == kClassInterior) return 6;
        if (GenusIsA(obj->genus, kGenusTriangle)) return 7;
        if (obj->objClass == kClassArc || obj->objClass == kClassArcArea) return 1;
    }
    if (level == kLabelDescribed && GenusIsA(obj->genus, kGenusFunctionPlot) &&
        obj->objClass == kClassSampled) {
        *decorated = false;
        // The plot is named by its equation, with the dependent variable first: mode 0 is y =
        // f(x), 1 is x = f(y), 2 is r = f(theta) and 3 is theta = f(r). Modes 0 and 1 use the
        // names of the axes outside a tool and plain letters inside one.
        switch (plotMode(obj)) {
            case 0:
                return insideTool() ? 11 : 10;
            case 1:
                return insideTool() ? 9 : 8;
            case 2:
                return 12;
            case 3:
                return 13;
            default:
                return 11;
        }
    }
    *decorated = false;
    return 0;
}

// Measurements named by their caption's name part at the moment.
std::vector<GObj*> captionNamed;

// Decides whether DescrObjectMarkup takes the name from the caption. Both classes are read through
// MeasureObject, so a calculation must keep its caption mode at the same place as a measurement.
bool namedByCaption(GObj* obj, int nested) {
    if (!GenusIsA(obj->genus, kGenusMeasurement)) return false;
    if (obj->objClass != kClassMeasure && obj->objClass != kClassCalc) return false;
    if (reinterpret_cast<MeasureObject*>(obj)->part.num.captionMode != 0) return false;
    if (nested && obj->constraint == kRowRatio) return false;
    // Building a caption's name can ask for the name of the same object again. An object already
    // on the stack is refused here, so the inner request takes the ordinary route and the
    // recursion ends.
    for (GObj* o : captionNamed)
        if (o == obj) return false;
    return true;
}

// What listItem needs to make one entry of a DescrList: shift is the number of leading parents to
// skip, and n the number of pre-images, which is also the size of each image group.
struct ListUser {
    GObj* obj;
    int kind;
    int shift;
    int n;
    DescrNameFn name;
};

// The index counts from the first parent after the skipped ones. Returning 0 for an index out of
// range makes DescrListJoin give up the whole list.
int listParentName(ListUser* u, int index, MfsNode** out) {
    const int i = index + u->shift;
    if (i < 0 || i >= GObjParentCount(u->obj)) return 0;
    return u->name(GObjListAt(u->obj->parents, i), out);
}

// "first → second" for parents a and b.
int pairItem(ListUser* u, int a, int b, MfsNode** out) {
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return 0;
    MfsNode* first = nullptr;
    MfsNode* second = nullptr;
    bool ok = listParentName(u, a, &first);
    // The first name goes into the row at once, so freeing the row on a later failure frees it
    // too. The second is made last and therefore never needs freeing by itself.
    if (ok) MfsAppendChild(row, first);
    ok = ok && MfsNewSymbolNode(row, 32) && MfsNewSymbolNode(row, 174) && MfsNewSymbolNode(row, 32);
    ok = ok && listParentName(u, b, &second);
    if (ok) MfsAppendChild(row, second);
    if (!ok) {
        MfsTreeFree(row);
        return 0;
    }
    *out = row;
    return 1;
}

// Passes both the list and the number of the map to the inner DescrListJoin, whose items get a
// single user pointer.
struct NestedUser {
    ListUser* list;
    int outer;
};

int nestedItem(void* user, int i, MfsNode** out) {
    auto* nu = static_cast<NestedUser*>(user);
    // Group 0 holds the pre-images, so the images of map number outer start one group later. With
    // n = 2 and outer = 1 the items are parents 4 and 5, after any skipped one.
    return listParentName(nu->list, nu->list->n * (nu->outer + 1) + i, out);
}

int listItem(void* user, int index, MfsNode** out) {
    auto* u = static_cast<ListUser*>(user);
    // Kind 1 names each parent, 2 pairs neighbours (0 with 1, 2 with 3), 3 pairs each pre-image
    // with its image under the first map, 4 gives the pre-images alone and 5 the images of the
    // first map. Kind 6 makes one sublist per map, and kind 7 names the children instead of the
    // parents.
    switch (u->kind) {
        case 1:
            return listParentName(u, index, out);
        case 2:
            return pairItem(u, 2 * index, 2 * index + 1, out);
        case 3:
            return pairItem(u, index, index + u->n, out);
        case 4:
            return listParentName(u, index, out);
        case 5:
            return listParentName(u, index + u->n, out);
        case 6: {
            NestedUser nu = {u, index};
            // The sublist is cut after four entries and has no "and" before its last one; the
            // outer list adds its own "and" between the sublists.
            MfsNode* inner = DescrListJoin(nestedItem, &nu, u->n, 4, 0);
            if (!inner) return 0;
            // Braces are put around a sublist only when it has more than one entry, so an
            // iteration with a single pre-image reads as a plain list of images.
            if (u->n > 1) {
                MfsNode* braces = MfsNewNode(kMfsCurly, nullptr, 0);
                if (!braces) {
                    MfsTreeFree(inner);
                    return 0;
                }
                MfsAppendChild(braces, inner);
                inner = braces;
            }
            *out = inner;
            return 1;
        }
        case 7: {
            GObj* child = GObjListAt(u->obj->children, index);
            return child ? u->name(child, out) : 0;
        }
        default:
            return 0;
    }
}

// The parse context of a description template about obj.
MfsParseContext descrContext(DescrParseData* data, int encoding) {
    // The context keeps a pointer to data and no copy, so data must live until the parse is over.
    MfsParseContext ctx{};
    ctx.argument = DescrArgCallback;
    ctx.encoding = encoding;
    ctx.callerData = data;
    return ctx;
}

}  // namespace

// --- Depth -------------------------------------------------------------------------------------

int DescrNestingDepth() {
    return depth;
}

// A positive d sets the depth outright, which starts a fresh description whatever surrounds it;
// zero or less goes one level deeper than now. The destructor restores the earlier value, so
// scopes must end in the reverse order of their start.
DescrDepthScope::DescrDepthScope(int d) : saved_(depth) {
    depth = d > 0 ? d : depth + 1;
}

DescrDepthScope::~DescrDepthScope() {
    depth = saved_;
}

// --- Names -------------------------------------------------------------------------------------

MfsNode* DescrLabelCopy(GObj* obj) {
    if (!obj) return nullptr;
    // Raises the label to the derived level first, so that an object which has not been labelled
    // yet still has something to copy.
    if (obj->label.level < kLabelDerived) LabelBuild(obj, kLabelDerived, nullptr, 1, 0);
    return LabelCopyTree(obj);
}

MfsNode* DescrObjectMarkup(GObj* obj, MfsNode* parent, int form, int nested) {
    if (!obj) return nullptr;
    // A measurement in caption mode 0 is named by its caption's name part (a nested name of a
    // ratio is built the ordinary way); an object already being named so is named ordinarily.
    if (namedByCaption(obj, nested)) {
        // From here to the pop the object is marked as being named by its caption, and label
        // updates are held while the caption is built. Keep the push and pop, and the hold and
        // release, in pairs on every path, or later names of this object would come out
        // differently.
        captionNamed.push_back(obj);
        const int saved = depth;
        if (nested) depth++;
        LabelHoldUpdates();
        MfsNode* name = CaptionBuildName(obj, nullptr);
        depth = saved;
        captionNamed.pop_back();
        LabelReleaseUpdates();
        // A caption without a name part (a parameter's) leaves the ordinary name.
        if (name) {
            if (parent) MfsAppendChild(parent, name);
            return name;
        }
    }
    if (obj->label.level < kLabelDerived) LabelBuild(obj, kLabelDerived, nullptr, 1, 0);
    bool decorated = false;
    // Must come after LabelBuild above, since the choice of template depends on the label's level.
    const int templ = decorationOf(obj, &decorated);
    DescrParseData data = {obj, nested};
    MfsParseContext ctx = descrContext(&data, 3);
    ctx.argument = nameArgCallback;
    MfsNode* name = nullptr;
    if (MfsParseTemplateZ(&ctx, &name, kNameTemplates[templ]) >= 2 || !name) return nullptr;
    MfsNode* result = name;
    // A positive form always puts the genus word in front, in that grammatical form. Form 0 does
    // so only when the decoration does not already show the kind, and a negative form never does.
    if (form > 0 || (form == 0 && !decorated)) {
        char16_t genus[256];
        const int n = GenusNameLoad(genus, SketchEffectiveGenus(obj), 0, form);
        MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
        MfsNode* text = row ? MfsNewTextNodeW(row, genus, n) : nullptr;
        // The text node belongs to the row from its creation, but the name is still separate, so a
        // failure has to free both.
        if (!text || !MfsAppendText(text, u" ", 1)) {
            MfsTreeFree(row);
            MfsTreeFree(name);
            return nullptr;
        }
        MfsAppendChild(row, name);
        result = row;
    }
    // Normalizing may return a different root, so it is done before the node is attached and only
    // its result is used afterwards.
    result = MfsNormalize(result, nullptr);
    if (result && parent) MfsAppendChild(parent, result);
    return result;
}

// For lists and formulas that do not know whether they are nested: the depth decides. This matters
// for a ratio, which is named by its caption at the outer level but in the ordinary way inside
// another description.
int DescrNameCallback(GObj* obj, MfsNode** out) {
    *out = DescrObjectMarkup(obj, nullptr, kDescrNoCase, depth > 1);
    return *out != nullptr;
}

// As DescrNameCallback, but nested whatever the depth is; the "@" lists use it.
int DescrNameNested(GObj* obj, MfsNode** out) {
    *out = DescrObjectMarkup(obj, nullptr, kDescrNoCase, 1);
    return *out != nullptr;
}

MfsNode* DescrObjectMarkupBody(GObj* obj) {
    return DescrObjectMarkup(obj, nullptr, kDescrNoCase, 0);
}

// --- Arguments ---------------------------------------------------------------------------------

int DescrArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context) {
    *out = nullptr;
    auto* data = static_cast<DescrParseData*>(context ? context->callerData : nullptr);
    if (!data || !data->obj || length <= 0) return 3;
    GObj* obj = data->obj;
    const std::u16string a = argText(text, length, context);
    const char16_t head = a[0];
    // Markup arguments are tried first, because their text is a template of its own and must not
    // be taken for one of the short codes below. A negative answer means that the argument is not
    // one of them.
    if (const int rc = DescrMarkupArgument(out, text, length, parent, context); rc >= 0) return rc;
    // "@" and a digit make the list of that kind. DescrList has kinds 1 to 7, so "@0", "@8" and
    // "@9" end as unknown arguments.
    if (head == u'@' && a.size() == 2 && a[1] >= u'0' && a[1] <= u'9') {
        MfsNode* list = DescrList(obj, a[1] - u'0', DescrNameNested);
        return list ? give(out, list, parent) : 3;
    }
    if (a == u"TA") return give(out, storedAngle(obj), parent);

    // Digits: the last one names the object.
    bool allDigits = true;
    for (char16_t c : a) allDigits = allDigits && c >= u'0' && c <= u'9';
    // "2" and "12" both name the second parent, and "10" names the object itself, since only the
    // last digit counts.
    if (allDigits) {
        GObj* target = objectOfDigit(obj, a.back());
        if (!target) return 3;
        return give(out, DescrObjectMarkup(target, nullptr, kDescrNoCase, data->nested), parent);
    }
    // "L", an optional case marker with a letter, then digits: the object with its genus word. The
    // letter gives the form, a = 0, b = 1, c = 2, and so on. "L1" has form 0, so an object whose
    // decoration already shows its kind gets no word.
    if (head == u'L') {
        int form = 0;
        size_t i = 1;
        if (a.size() >= 3 && a[1] == GenusCaseMarker && a[2] >= u'a' && a[2] <= u'z') {
            form = a[2] - u'a';
            i = 3;
        }
        if (i >= a.size()) return 3;
        for (size_t k = i; k < a.size(); ++k)
            if (a[k] < u'0' || a[k] > u'9') return 3;
        GObj* target = objectOfDigit(obj, a.back());
        if (!target) return 3;
        return give(out, DescrObjectMarkup(target, nullptr, form, data->nested), parent);
    }
    // What is left are two-character codes, a letter for what is wanted and a digit for the object
    // it is wanted of.
    if (a.size() != 2) return 3;
    GObj* target = objectOfDigit(obj, a[1]);
    if (!target) return 3;
    switch (head) {
        case u'X':
        case u'Y':
            if (target->objClass != kClassCoordSystem) return 3;
            return give(out, axisName(target, head == u'X'), parent);
        case u'd':
        case u'r': {
            const bool domain = head == u'd';
            MfsNode* node = nullptr;
            // A function has a form and a plot has a mode, but both number the variables alike and
            // go through variableOf. Result 3 says that there is no such variable, 2 that its node
            // could not be made.
            if (GenusIsA(target->genus, kGenusFunction) && target->objClass == kClassCalc) {
                const int v = variableOf(reinterpret_cast<CalcObject*>(target)->form, domain);
                if (v < 0 || !DescrVariableName(v, &node, italicNames())) return v < 0 ? 3 : 2;
            } else if (GenusIsA(target->genus, kGenusFunctionPlot) &&
                       target->objClass == kClassSampled) {
                const int mode = plotMode(target);
                GObj* system = GObjListAt(target->parents, 1);
                if (target->constraint == kRowFunctionPlot && (mode == 0 || mode == 1) && system &&
                    system->objClass == kClassCoordSystem) {
                    // Mode 0 has its domain on the x axis and mode 1 on the y axis. For mode 1 and
                    // "d", (mode == 0) == domain is false == true, so the y axis is named.
                    node = axisName(system, (mode == 0) == domain);
                } else {
                    const int v = variableOf(mode, domain);
                    if (v < 0 || !DescrVariableName(v, &node, italicNames())) return v < 0 ? 3 : 2;
                }
            } else {
                return 3;
            }
            return give(out, node, parent);
        }
        case u'+': {
            // The calculation's formula; a function defined by data has samples, not a formula,
            // and shows its head.
            if (target->objClass != kClassCalc) return 3;
            if (GenusIsA(target->genus, kGenusDataFunction))
                return give(out, calcHead(target), parent);
            const auto* calc = reinterpret_cast<CalcObject*>(target);
            char16_t variable[64];
            const char16_t* variableName = nullptr;
            // The variable's name is needed only by functions; form 4 passes null.
            if (calc->form != 4) {
                const int n = StrGroupLoadW(kStrGroupCalculatorTexts,
                                            kItemVariableNames + calc->form, variable, 64);
                variable[n < 64 ? n : 63] = 0;
                variableName = variable;
            }
            return give(out,
                        DescrCalcTextNode(&calc->program, target->parents, variableName, nullptr,
                                          nullptr, nullptr, nullptr),
                        parent);
        }
        case u'N':
            if (target->objClass != kClassCalc) return 3;
            return give(out, calcHead(target), parent);
        default:
            return 3;
    }
}

// --- Lists -------------------------------------------------------------------------------------

MfsNode* DescrListJoin(DescrItemFn item, void* user, int count, int limit, int finalAnd) {
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return nullptr;
    char16_t comma[16], andText[16], ellipsis[16];
    const int nComma = StrGroupLoadW(kStrGroupKernelTexts, kItemListComma, comma, 16);
    const int nAnd = StrGroupLoadW(kStrGroupKernelTexts, kItemListAnd, andText, 16);
    const int nEllipsis = StrGroupLoadW(kStrGroupKernelTexts, kItemEllipsis, ellipsis, 16);
    for (int i = 0; i < count; ++i) {
        // Tested before the separator, so a list that is cut ends in a comma and the ellipsis and
        // gets no "and". With a limit of 6, six items are written in full, while seven show six
        // and the ellipsis.
        if (i == limit) {
            MfsNode* t = MfsNewTextNodeW(row, comma, nComma);
            if (t && MfsAppendText(t, ellipsis, nEllipsis)) return row;
            break;
        }
        if (i > 0) {
            // With finalAnd the last separator is the "and" text instead of the comma, so two
            // items are joined by "and" alone.
            const bool last = finalAnd && i == count - 1;
            if (!MfsNewTextNodeW(row, last ? andText : comma, last ? nAnd : nComma)) break;
        }
        MfsNode* node = nullptr;
        // A single failed item spoils the whole list: leaving the loop by break frees the row with
        // the items made so far. The successful ways out of the loop return directly.
        if (!item(user, i, &node) || !node) break;
        MfsAppendChild(row, node);
        if (i == count - 1) return row;
    }
    // An empty list is no failure and gives an empty row.
    if (count <= 0) return row;
    MfsTreeFree(row);
    return nullptr;
}

// Kinds outside 1 to 7 give null. An iteration to a given depth has one leading parent that is not
// part of the mapping, and shift leaves it out of the counts and the indexes.
MfsNode* DescrList(GObj* obj, int kind, DescrNameFn name) {
    if (!obj || kind < 1 || kind > 7) return nullptr;
    ListUser u = {obj, kind, obj->constraint == kRowIterationToDepth ? 1 : 0, 0, name};
    const int parents = GObjParentCount(obj) - u.shift;
    int count = 0, limit = 6;
    // The iteration's pre-images come first, then one image list per map.
    int maps = 1;
    if (obj->objClass == kClassIterRule) {
        const int m = reinterpret_cast<IterObject*>(obj)->mapCount;
        if (m > 0) maps = m;
    }
    // The parents fall into maps + 1 groups of equal size. With 2 maps and 6 parents n is 2:
    // parents 0 and 1 are the pre-images, 2 and 3 their images under the first map, 4 and 5 those
    // under the second. An object that is not an iteration rule counts as having one map.
    u.n = parents / (maps + 1);
    switch (kind) {
        case 1:
            count = parents;
            break;
        case 2:
            count = parents / 2;
            break;
        case 3:
        case 4:
        // Kinds 3 to 5 have one entry per pre-image and are cut after four; the lists of maps
        // below are cut after three, since each of their entries is itself a list.
        case 5:
            count = u.n;
            limit = 4;
            break;
        case 6:
            count = maps;
            limit = 3;
            break;
        case 7:
            count = obj->children ? ArenaCountOf(obj->children) : 0;
            break;
    }
    return DescrListJoin(listItem, &u, count, limit, 1);
}

// --- Variables, units, heads -------------------------------------------------------------------

bool DescrKindVariables(int kind, int* domain, int* range) {
    // Each row holds the domain and range of one kind as indexes into kVariableTemplates. Kinds 0
    // and 1 swap x and y, 2 and 3 swap theta and r. For other kinds the outputs are left
    // untouched.
    static const int table[4][2] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}};
    if (kind < 0 || kind > 3) return false;
    *domain = table[kind][0];
    *range = table[kind][1];
    return true;
}

// Returns 1 with an unattached node that the caller must place or free, or 0 with *out null. The
// index is one that DescrKindVariables gives.
int DescrVariableName(int index, MfsNode** out, int italic) {
    *out = nullptr;
    if (index < 0 || index > 3) return 0;
    MfsNode* node = parseNarrow(kVariableTemplates[index]);
    if (!node) return 0;
    if (italic) {
        MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
        if (!span) {
            MfsTreeFree(node);
            return 0;
        }
        static_cast<MfsStyleNode*>(span)->style.italic = 2;
        MfsAppendChild(span, node);
        node = span;
    }
    *out = node;
    return 1;
}

namespace {

// The arguments of a unit template: a is the exponent of the angle unit and b that of the distance
// unit.
struct UnitData {
    int a, b;
    int angle, distance;  // the units named: the sketch's when negative
};

// Unit text with its exponent as a superscript when the exponent is not 1.
MfsNode* unitPower(int group, int item, int exponent) {
    MfsNode* text = stringText(group, item);
    // Exponent 1 needs no superscript, so the text alone is returned; a failed text comes back as
    // null the same way.
    if (!text || exponent == 1) return text;
    MfsNode* sup = MfsNewNode(kMfsSuperscript, nullptr, 0);
    MfsNode* base = MfsNewNode(kMfsRow, nullptr, 0);
    std::string digits = std::to_string(exponent);
    MfsNode* power = MfsNewTextNodeA(nullptr, digits.c_str(), int32_t(digits.size()));
    // Up to here the four nodes are independent of each other, so each is freed by itself. They
    // are joined only once all of them exist.
    if (!sup || !base || !power) {
        MfsTreeFree(sup);
        MfsTreeFree(base);
        MfsTreeFree(power);
        MfsTreeFree(text);
        return nullptr;
    }
    MfsAppendChild(base, text);
    MfsAppendChild(sup, base);
    MfsAppendChild(sup, power);
    return sup;
}

int unitArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                    MfsParseContext* context) {
    *out = nullptr;
    // The unit templates use single letters: capitals for a unit's name, small letters for the
    // unit with its exponent. The text is read as narrow characters, which matches the encoding
    // set in DescrUnitNodeIn.
    if (length != 1) return 3;
    const auto* u = static_cast<const UnitData*>(context->callerData);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // A unit given by the caller comes first, then the sketch's setting; without a sketch the
    // angle unit is 1 and the distance unit 0.
    const int angle = u->angle >= 0 ? u->angle : settings ? settings->angleUnit : 1;
    const int distance = u->distance >= 0 ? u->distance : settings ? settings->distanceUnit : 0;
    MfsNode* node = nullptr;
    switch (static_cast<const char*>(text)[0]) {
        case 'A':
            node = stringText(kStrGroupUnitSuffixes, kItemAngleUnitName + angle);
            break;
        case 'a':
            node = unitPower(kStrGroupUnitSuffixes, kItemAngleUnitPower + angle, u->a);
            break;
        case 'L':
            node = stringText(kStrGroupUnitSuffixes, kItemDistanceUnitName + distance);
            break;
        case 'l':
            node = unitPower(kStrGroupUnitSuffixes, kItemDistanceUnitPower + distance, u->b);
            break;
        default:
            return 3;
    }
    return give(out, node, parent);
}

}  // namespace

MfsNode* DescrUnitNode(int a, int b, MfsNode* parent) {
    return DescrUnitNodeIn(a, b, -1, -1, parent);
}

// Chooses one of the kUnitTemplates by the signs of the two exponents. With both at 0 there is no
// unit, and the result is an empty node rather than null, which is kept for failure.
MfsNode* DescrUnitNodeIn(int a, int b, int angleUnit, int distanceUnit, MfsNode* parent) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const bool radians = angleUnit >= 0 ? angleUnit == 0 : settings && settings->angleUnit == 0;
    int shape;
    UnitData data = {a, b, angleUnit, distanceUnit};
    if (b == 0) {
        if (a == 0) {
            MfsNode* empty = MfsNewNode(kMfsEmpty, nullptr, 0);
            if (empty && parent) MfsAppendChild(parent, empty);
            return empty;
        }
        // A plain angle in radians shows the unit's name from the string table, and in the other
        // angle units the fixed sign of template 1. Other exponents, negative ones too, are
        // written as a superscript.
        shape = a == 1 ? (radians ? 0 : 1) : 2;
    } else if (a == 0) {
        shape = b == 1 ? 3 : 4;
    } else if ((b > 0) == (a > 0)) {
        // Exponents of equal sign form a product and keep their signs, so both can show as
        // negative.
        shape = 5;
    } else if (b > 0) {
        // Exponents of opposite sign form a quotient, and the one below the line is made positive.
        // With a = -1 and b = 2 the squared distance unit stands over the angle unit, whose
        // exponent becomes 1 and is not shown.
        shape = 6;
        data.a = -a;
    } else {
        shape = 7;
        data.b = -b;
    }
    MfsParseContext ctx{};
    ctx.argument = unitArgCallback;
    ctx.encoding = 3;
    ctx.callerData = &data;
    MfsNode* node = nullptr;
    if (MfsParseTemplateZ(&ctx, &node, kUnitTemplates[shape]) >= 2 || !node) return nullptr;
    node = MfsNormalize(node, nullptr);
    if (node && parent) MfsAppendChild(parent, node);
    return node;
}

bool DescrFunctionHead(const char16_t* name, const char16_t* variable, int equals, MfsNode* parent,
                       int italic) {
    // Builds directly into parent, so a failure can leave part of the head there. Callers pass a
    // row of their own and free it when this returns false.
    if (!parent) return false;
    auto end = [](const char16_t* s) {
        while (*s) ++s;
        return s;
    };
    if (!LabelBuildMarkup(name, end(name), parent, nullptr, italic)) return false;
    MfsNode* parens = MfsNewNode(kMfsParens, parent, 0);
    if (!parens) return false;
    MfsNode* inner = MfsNewNode(kMfsRow, parens, 0);
    if (!inner || !LabelBuildMarkup(variable, end(variable), inner, nullptr, italic)) return false;
    if (equals && !MfsNewTextNodeW(parent, u" = ", 3)) return false;
    return true;
}

// --- String-table entries and helpers ----------------------------------------------------------

MfsNode* DescrStyledText(int item, int group) {
    char16_t buffer[1024];
    const int n = StrGroupLoadW(group, item, buffer, 1024);
    MfsParseContext ctx{};
    ctx.encoding = 8;
    MfsNode* node = nullptr;
    if (MfsParseTemplate(&ctx, &node, buffer, size_t(n)) != 0) {
        MfsTreeFree(node);
        return nullptr;
    }
    return node;
}

MfsNode* DescrTextNode(int item, int group) {
    return stringText(group, item);
}

MfsNode* DescrApplyValueStyle(MfsNode* node) {
    if (!node) return nullptr;
    static const MfsStyle none = {};
    // An all-zero style means that none is set, and the node is returned without a span around it.
    if (std::memcmp(&DescrFormulaStyle, &none, sizeof none) == 0) return node;
    MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
    // When the span cannot be made the node is returned unstyled, so the caller still has its
    // content.
    if (!span) return node;
    MfsStyle style = DescrFormulaStyle;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // Font 1 is replaced by the font that the sketch uses for captions. The change is made in a
    // local copy, so DescrFormulaStyle goes on following whichever sketch is current.
    if (style.font == 1 && settings) style.font = settings->textStyles[kTextGroupCaption].font;
    static_cast<MfsStyleNode*>(span)->style = style;
    MfsWrapNode(node, span);
    return span;
}

int DescrParseIntoParent(MfsNode** out, MfsNode* parent, MfsParseContext* context,
                         const char16_t* templ) {
    *out = nullptr;
    MfsNode* node = nullptr;
    const int rc = MfsParseTemplateZ(context, &node, templ);
    // A result of 2 or more is passed on with *out null and nothing attached. Lower results count
    // as success and are returned unchanged, so a caller can still tell 1 from 0.
    if (rc >= 2) return rc;
    // The style is applied before the node is attached, because it may put a span on top, and that
    // span is what parent and the caller have to receive.
    node = DescrApplyValueStyle(node);
    if (parent) MfsAppendChild(parent, node);
    *out = node;
    return rc;
}

// Returns a new tree and leaves the given one unchanged: fonts are cleared on a copy, which is
// then written out as text and parsed again with the write flags applied. The caller owns the
// result.
MfsNode* DescrCopyPlain(MfsNode* tree, int columnsAsRows, int withoutFont) {
    if (!tree) return nullptr;
    MfsNode* copy = MfsCopyTree(tree);
    if (!copy) return nullptr;
    if (withoutFont) {
        // Style spans lose their font and size.
        MfsNode* stack[kMfsMaxNesting * 4];
        int top = 0;
        stack[top++] = copy;
        while (top > 0) {
            MfsNode* n = stack[--top];
            if (n->type == kMfsStyleSpan) {
                auto* s = static_cast<MfsStyleNode*>(n);
                s->style.font = 0;
                s->style.size = 0;
            }
            for (MfsNode* c = n->firstChild; c && top < int(std::size(stack)); c = c->next)
                stack[top++] = c;
        }
    }
    MfsNode* back = DescrReadBack(
        copy, uint16_t(kMfsWriteChoicesResolved | (columnsAsRows ? kMfsWriteColumnAsRow : 0)));
    MfsTreeFree(copy);
    return back;
}

MfsNode* DescrReadBack(MfsNode* tree, uint16_t writeFlags) {
    MfsWriteContext w{};
    w.encoding = 8;
    w.flags = writeFlags;
    // The first call has no buffer and only measures; the second writes into a string of exactly
    // that length. Writing and parsing both use encoding 8, so n counts UTF-16 units throughout.
    const size_t n = MfsWriteTemplate(tree, nullptr, 0, &w);
    std::u16string text(n, u'\0');
    MfsWriteTemplate(tree, text.data(), n, &w);
    MfsParseContext ctx{};
    ctx.encoding = 8;
    MfsNode* back = nullptr;
    if (MfsParseTemplate(&ctx, &back, text.data(), n) >= 2) return nullptr;
    return back;
}

int DescrMarkupArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                        MfsParseContext* context) {
    const auto* p = static_cast<const uint8_t*>(text);
    // Lengths are in characters, but the pointer moves in bytes, so skipping the head letter takes
    // 2 bytes in UTF-16 and 1 otherwise.
    const int unit = context->encoding == 8 ? 2 : 1;
    const char16_t head =
        length > 0 ? (unit == 2 ? static_cast<const char16_t*>(text)[0] : char16_t(p[0])) : 0;
    // -1 tells DescrArgCallback to go on with its own codes. It lies outside the parser's results,
    // which are passed on from here as they are.
    if ((head != u'R' && head != u'I') || length < 4) return -1;
    // Copying the context keeps the callback and its data, so arguments inside the markup resolve
    // against the same object as those around it.
    MfsParseContext inner = *context;
    MfsNode* node = nullptr;
    const int rc = MfsParseTemplate(&inner, &node, p + unit, size_t(length - 1));
    if (rc >= 2) return rc;
    node = MfsNormalize(node, nullptr);
    // "R" takes the markup as it is; "I" also makes it italic when the sketch has italic names.
    if (head == u'I') node = DescrWrapNode(node);
    const int r = give(out, node, parent);
    // A node that could not be handed over outweighs the parse result; otherwise the parser's 0 or
    // 1 goes back to the outer parse.
    return r ? r : rc;
}

// Returns the node itself when italic names are off or the span cannot be made, so callers go on
// with the returned pointer and never need the old one.
MfsNode* DescrWrapNode(MfsNode* node) {
    if (!node) return nullptr;
    if (!italicNames()) return node;
    MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
    if (!span) return node;
    static_cast<MfsStyleNode*>(span)->style.italic = 2;
    MfsWrapNode(node, span);
    return span;
}

// --- Construction step descriptions ------------------------------------------------------------

namespace {

// The first four are entries of kStrGroupScriptTexts; the three names for calculations below are
// entries of kStrGroupCalculatorTexts.
constexpr int kItemStepHeading = 151;
constexpr int kItemHiddenMark = 157;
constexpr int kItemBoldName = 172;
constexpr int kItemQuotedName = 173;
constexpr int kItemCalcName = 41;
constexpr int kItemFunctionName = 42;
constexpr int kItemDataFunctionName = 43;

// The source of the "^" placeholders. DescrDescribeArgOverride can replace it, and setting null
// brings back GObjDescribeArg.
DescrDescribeArgFn describeArg = GObjDescribeArg;
constexpr int kPlaceholderMax = 512;

// Holds the finished name while a style template is parsed around it. The record owns the node
// until "%$" takes it.
struct DollarData {
    MfsNode* node;
};

// "%$" of the name styles: the name made before.
int dollarCallback(MfsNode** out, const void*, int32_t length, MfsNode* parent,
                   MfsParseContext* context) {
    *out = nullptr;
    auto* d = static_cast<DollarData*>(context->callerData);
    if (length != 1 || !d->node) return 3;
    MfsNode* node = d->node;
    // Taking the node out of the record passes its ownership on: a second "%$" is refused, and
    // stepName frees only a name that was never placed.
    d->node = nullptr;
    return give(out, node, parent);
}

// Parses a string-table template in UTF-16 with the step callback and the same record.
int parseItem(int group, int item, MfsParseContext* context, MfsNode** out) {
    char16_t buffer[1024];
    const int n = StrGroupLoadW(group, item, buffer, 1024);
    // The copy still points to the same step record, so a node that a nested template takes with
    // "$" is also gone for the outer one.
    MfsParseContext inner = *context;
    inner.encoding = 8;
    return MfsParseTemplate(&inner, out, buffer, size_t(n));
}

// "&": the object's name, bold, or in quotes and colour for a typed or described shown label.
int stepName(const std::u16string& rest, MfsParseContext* context, DescrStepData* data,
             MfsNode** out) {
    MfsParseContext names = *context;
    names.encoding = 8;
    MfsNode* name = nullptr;
    // Text after the "&" is a template for the name, parsed with the same callback; a plain "&"
    // means the object's ordinary name.
    const std::u16string templ = rest.empty() ? u"<%0>" : rest;
    int rc = MfsParseTemplate(&names, &name, templ.data(), templ.size());
    if (rc >= 2) return rc;
    GObj* obj = data->base.obj;
    const bool quoted = obj->label.level > kLabelDerived && obj->label.shown;
    char16_t buffer[256];
    const int n =
        StrGroupLoadW(kStrGroupScriptTexts, quoted ? kItemQuotedName : kItemBoldName, buffer, 256);
    DollarData dollar = {name};
    MfsParseContext styled{};
    styled.argument = dollarCallback;
    styled.encoding = 8;
    styled.callerData = &dollar;
    MfsNode* node = nullptr;
    rc = MfsParseTemplate(&styled, &node, buffer, size_t(n));
    MfsTreeFree(dollar.node);  // not placed: the template had no "%$"
    if (rc >= 2) return rc;
    *out = node;
    return rc;
}

// The plain text of a placeholder letter in a form, at most 512 units.
std::u16string placeholderString(GObj* obj, char16_t letter, int form) {
    void* context[1] = {obj};
    // The first call passes no buffer and asks for the length only; the second fills the string. A
    // negative answer counts as empty text, and a longer one is cut to kPlaceholderMax.
    int n = describeArg(letter, form, context, 0, nullptr);
    if (n < 0) n = 0;
    if (n > kPlaceholderMax) n = kPlaceholderMax;
    std::u16string text(size_t(n), u'\0');
    if (n > 0) describeArg(letter, form, context, n, text.data());
    return text;
}

// "^" + letter (+ case marker + case letter): the placeholder's plain text.
MfsNode* placeholderText(const std::u16string& a, GObj* obj) {
    // The text still starts with its "^", so the letter is at index 1 and the case letter at 3,
    // where 'a' gives form 0 and 'b' form 1. Without a marker the form is 0.
    if (a.size() < 2) return nullptr;
    int form = 0;
    if (a.size() >= 4 && a[2] == GenusCaseMarker && a[3] >= u'a' && a[3] <= u'z')
        form = a[3] - u'a';
    const std::u16string text = placeholderString(obj, a[1], form);
    return newText(text.data(), int(text.size()));
}

}  // namespace

MfsNode* DescrPlaceholderText(GObj* obj, char16_t letter, int form) {
    const std::u16string text = placeholderString(obj, letter, form);
    // Empty text gives an empty node, so a null result still means failure.
    if (text.empty()) return MfsNewNode(kMfsEmpty, nullptr, 0);
    return newText(text.data(), int(text.size()));
}

DescrDescribeArgFn DescrDescribeArgOverride(DescrDescribeArgFn fn) {
    // Returns the function that was set before, so a caller can put it back when done.
    DescrDescribeArgFn old = describeArg;
    describeArg = fn ? fn : GObjDescribeArg;
    return old;
}

int DescrTemplateArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                             MfsParseContext* context) {
    *out = nullptr;
    auto* data = static_cast<DescrStepData*>(context ? context->callerData : nullptr);
    if (!data || !data->base.obj || length <= 0) return 3;
    GObj* obj = data->base.obj;
    const std::u16string a = argText(text, length, context);
    // Only the codes of step descriptions are handled here. A code with extra characters behind it
    // leaves the switch and is tried as an ordinary argument.
    switch (a[0]) {
        case u'#': {
            if (a.size() != 1) break;
            // Step 0 or below means an unnumbered description: the "#" is accepted but shows
            // nothing.
            if (data->step <= 0) return give(out, MfsNewNode(kMfsEmpty, nullptr, 0), parent);
            const std::string number = std::to_string(data->step) + ". ";
            return give(out, MfsNewTextNodeA(nullptr, number.c_str(), int32_t(number.size())),
                        parent);
        }
        case u'$': {
            if (a.size() != 1) break;
            // The node can be placed once. It leaves the record here, so a second "$" gives an
            // empty node and DescrParseForObject does not free what the tree now owns.
            MfsNode* node = data->node ? data->node : MfsNewNode(kMfsEmpty, nullptr, 0);
            data->node = nullptr;
            return give(out, node, parent);
        }
        case u'&': {
            MfsNode* node = nullptr;
            const int rc = stepName(a.substr(1), context, data, &node);
            if (rc >= 2) return rc;
            const int r = give(out, node, parent);
            return r ? r : rc;
        }
        case u'*':
            if (a.size() != 1) break;
            return give(out,
                        obj->hidden ? DescrStyledText(kItemHiddenMark, kStrGroupScriptTexts)
                                    : MfsNewNode(kMfsEmpty, nullptr, 0),
                        parent);
        case u'=': {
            if (a.size() != 1) break;
            MfsNode* node = nullptr;
            // The heading is a string-table template parsed with this same callback, so it can use
            // the step codes itself.
            const int rc = parseItem(kStrGroupScriptTexts, kItemStepHeading, context, &node);
            if (rc >= 2) return rc;
            const int r = give(out, node, parent);
            return r ? r : rc;
        }
        case u'^': {
            MfsNode* node = placeholderText(a, obj);
            return node ? give(out, node, parent) : 3;
        }
        default:
            break;
    }
    // DescrArgCallback reads the same callerData as a DescrParseData, which works only while base
    // stays the first member of DescrStepData.
    return DescrArgCallback(out, text, length, parent, context);
}

// Takes over node in every case: it ends up in the tree or is freed here, even when obj or templ
// is null. The caller must not use it afterwards.
MfsNode* DescrParseForObject(GObj* obj, const char16_t* templ, int step, MfsNode* node) {
    DescrStepData data = {{obj, 0}, step, node};
    MfsNode* root = nullptr;
    if (obj && templ) {
        // Starts the description at depth 1, so that names asked for through DescrNameCallback
        // count as not nested, whatever called this.
        DescrDepthScope scope(1);
        MfsParseContext ctx{};
        ctx.argument = DescrTemplateArgCallback;
        ctx.encoding = 8;
        ctx.callerData = &data;
        if (MfsParseTemplateZ(&ctx, &root, templ) >= 2) root = nullptr;
    }
    MfsTreeFree(data.node);  // not placed by "$"
    return root ? MfsNormalize(root, nullptr) : nullptr;
}

int DescrNameTemplate(GObj* obj, char16_t* out, int capacity) {
    // With no room even for the terminator, nothing is written.
    if (capacity <= 0) return 0;
    int item = -1;
    if (obj && obj->objClass == kClassCalc) {
        if (GenusIsA(obj->genus, kGenusDataFunction))
            item = kItemDataFunctionName;
        else if (GenusIsA(obj->genus, kGenusFunction))
            item = kItemFunctionName;
        else
            item = kItemCalcName;
    }
    if (item < 0) {
        const std::u16string plain = u"<%0>";
        // The text is cut to leave room for the terminator: a capacity of 3 keeps two characters.
        const int n = int(plain.size()) < capacity - 1 ? int(plain.size()) : capacity - 1;
        std::memcpy(out, plain.data(), size_t(n) * 2);
        out[n] = 0;
        return n;
    }
    const int n = StrGroupLoadW(kStrGroupCalculatorTexts, item, out, capacity);
    out[n < capacity ? n : capacity - 1] = 0;
    return n;
}

MfsNode* DescrKindNode(GObj* obj, MfsNode* node) {
    // Frees the node here as well, so that callers hand it over for good on this path as on the
    // other.
    if (!obj) {
        MfsTreeFree(node);
        return nullptr;
    }
    char16_t templ[1024];
    const int n = StrGroupLoadW(kStrGroupScriptTexts, GObjDescrIndex(obj, 0), templ, 1024);
    templ[n < 1024 ? n : 1023] = 0;
    // Step 0 keeps any "#" in the template from showing a number.
    return DescrParseForObject(obj, templ, 0, node);
}

// --- Calculation programs ---------------------------------------------------------------------

MfsNode* DescrCalcTextNode(const ExprProgram* program, ArenaList parents,
                           const char16_t* variableName, const char16_t* name,
                           const char16_t* variable, MfsNode* parent, DescrNameFn nameFn) {
    if (!program) return nullptr;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return nullptr;
    // Borrows the program's pool and code without copying them, so the program must stay unchanged
    // until the markup is built.
    const ExprMarkupContext context = {parents, program->pool, program->constantCount,
                                       nameFn,  variableName,  program->code};
    // The head with its " = " is written only when both name and variable are given; otherwise the
    // row holds the formula alone.
    bool failed = name && variable && !DescrFunctionHead(name, variable, 1, row, italicNames());
    // The markup is built from the program's last code entry. An empty program is no failure and
    // leaves just the head or an empty row.
    if (!failed && program->codeLength > 0)
        failed = !DescrExprMarkup(program->codeLength - 1, row, 0, 0, nullptr, &context);
    if (failed) {
        MfsTreeFree(row);
        return nullptr;
    }
    // Attached only after everything has succeeded, so a failed formula leaves parent as it was.
    if (parent) MfsAppendChild(parent, row);
    return row;
}
