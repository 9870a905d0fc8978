// Object description placeholders and the placement of new text boxes and buttons; see
// gobjdescr.h.
#include "kernel/gobjdescr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/iter.h"
#include "docfile/genusname.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/wstr.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/button.h"

namespace {

using Text = std::u16string;

constexpr int kListNames = 6;                 // names shown in a list before the ellipsis
constexpr int kItemListSeparator = 20;        // group 3: ", "
constexpr int kItemListEllipsis = 31;         // group 3: "…"
constexpr int kItemArrow = 51;                // group 3: "->"
constexpr int kItemPairJoin = 14;             // group 18: " do "
// A unit index of 0, 1 or 2 is added to this item, so distance suffixes take items 10, 11 and 12,
// and angle suffixes take 13, 14 and 15.
constexpr int kItemDistanceSuffix = 10;       // group 7: + distance unit
constexpr int kItemAngleSuffix = 13;          // group 7: + angle unit
constexpr int kItemFunctionVariable = 32;     // group 14: + the function's form
constexpr int kItemOneUndefinedParent = 2;    // group 12
constexpr int kItemSomeUndefinedParents = 3;  // group 12
// This item is a marker in the construction table. GObjFindUndefinedParent replaces it before
// loading a text: by the result of valueOnPathReason for the two plotted-value rows, and by 0 for
// other rows.
constexpr int kItemValueComputed = 21;        // group 12: chosen by the value on the path
constexpr int kItemValueOutOfRange = 16;      // group 12
constexpr int kItemValueAtBreak = 17;         // group 12
constexpr int kItemValueNotReal = 18;         // group 12
constexpr int kRowPlottedFixedValue = 111;
constexpr int kGenusPictureLike = 63;
constexpr int kGenusParameterLike = 54;
constexpr int kReasonCapacity = 256;
constexpr int kTemplateCapacity = 256;

// A count of zero or less gives an empty text, so callers can append the result without a test.
Text load(int group, int item) {
    char16_t buffer[kTemplateCapacity + 1];
    const int n = StrGroupLoadW(group, item, buffer, kTemplateCapacity + 1);
    return Text(buffer, size_t(n > 0 ? n : 0));
}

// The object's name (genus name in the form and its label), as plain text.
Text nameOf(GObj* o, int form) {
    // A null object gives an empty text. describe relies on this when a placeholder letter points
    // past the end of the parent list.
    if (!o) return {};
    char16_t buffer[kLabelTextMax + 64];
    // The buffer is terminated at both ends: at the start in case the call writes nothing, and at
    // the last unit so that the length scan below must stop inside the buffer.
    buffer[0] = 0;
    LabelGetNameAndText(buffer, o, form, kLabelDerived, int(std::size(buffer)), 1);
    buffer[std::size(buffer) - 1] = 0;
    // The conversion to plain text works in place and can change the length, so the length is
    // measured only afterwards.
    TextPlainLabel(buffer, int(std::size(buffer)));
    return Text(buffer, size_t(WStrLen(buffer)));
}

// The object's label text, as plain text.
Text labelOf(GObj* o) {
    if (!o) return {};
    int n = 0;
    const char16_t* text = LabelGetText(o, kLabelDerived, &n);
    // With n at 0, the copy below does not touch a null text pointer.
    if (!text || n < 0) n = 0;
    char16_t buffer[kLabelTextMax + 1];
    // The cut leaves the last unit of the buffer for the terminator.
    n = std::min(n, kLabelTextMax);
    std::copy(text, text + n, buffer);
    buffer[n] = 0;
    TextPlainLabel(buffer, int(std::size(buffer)));
    return Text(buffer, size_t(WStrLen(buffer)));
}

// Items joined by ", ", at most six, then "…" when more remain.
Text joinList(const std::vector<Text>& items) {
    Text out;
    const Text separator = load(kStrGroupKernelTexts, kItemListSeparator);
    const size_t shown = std::min(items.size(), size_t(kListNames));
    for (size_t i = 0; i < shown; ++i) {
        if (i) out += separator;
        out += items[i];
    }
    // The ellipsis follows the sixth item directly. Seven items give six texts, five separators
    // and then the ellipsis.
    if (items.size() > shown) out += load(kStrGroupKernelTexts, kItemListEllipsis);
    return out;
}

// The labels of parents first, first + step, ... below end.
Text labelList(GObj* o, int first, int end, int step = 1) {
    std::vector<Text> items;
    // Clamping here lets callers pass an end computed from a map count without checking it against
    // the parent list.
    end = std::min(end, GObjParentCount(o));
    for (int i = std::max(first, 0); i < end; i += step)
        items.push_back(labelOf(GObjListAt(o->parents, i)));
    return joinList(items);
}

// The name of the genus that parents first, first + step, ... below end have in common
// (effective genera), plural when several.
Text commonGenusName(GObj* o, int first, int end, int form, int step = 1) {
    end = std::min(end, GObjParentCount(o));
    int genus = 0;
    int n = 0;
    for (int i = std::max(first, 0); i < end; i += step) {
        GObj* p = GObjListAt(o->parents, i);
        if (!p) continue;
        const int g = SketchEffectiveGenus(p);
        // The first parent found supplies the starting genus, and each later one can only widen it
        // to a common ancestor. n counts the parents that resolved, so it decides the plural as
        // well as whether there is a name at all.
        genus = n ? GenusCommonAncestor(genus, g) : g;
        ++n;
    }
    if (!n) return {};
    char16_t buffer[256];
    const int len = GenusNameLoad(buffer, genus, n > 1, form);
    return Text(buffer, size_t(len));
}

Text formatNumber(double x) {
    char16_t buffer[64];
    NumFormatValue(buffer, x, int(std::size(buffer)), -1);
    return Text(buffer, size_t(WStrLen(buffer)));
}

Text formatInt(int v) {
    const std::string digits = std::to_string(v);
    // std::to_string yields only ASCII digits and a minus sign, so each char widens directly to
    // one UTF-16 unit.
    return Text(digits.begin(), digits.end());
}

// A unit index stored in a values list as a number; out-of-range indexes count as 0.
int unitIndex(double stored) {
    // The range is tested before the cast because converting NaN or a huge double to int is
    // undefined. A stored 1.9 becomes 1, while 2.5 and -1 become 0.
    return std::isfinite(stored) && stored >= 0 && stored <= 2 ? int(stored) : 0;
}

// The caller has already added the unit index to suffixItem, and x must already be in that unit;
// nothing is converted here.
Text withSuffix(double x, int suffixItem) {
    return formatNumber(x) + load(kStrGroupUnitSuffixes, suffixItem);
}

// The double at byte offset of the values list; false when the list is shorter.
bool valueAt(GObj* o, int offset, double* out) {
    int words = 0;
    const uint32_t* items = ArenaCountAndPointer(o->values, &words);
    // The list counts 32-bit words while offsets are in bytes. A double at offset 12 ends at byte
    // 20, so five words are needed. Offsets must not be negative.
    if (!items || size_t(words) * 4 < size_t(offset) + sizeof(double)) return false;
    // Offsets such as 4 and 12 are not multiples of 8, so the double is copied out bytewise
    // instead of being read through a possibly misaligned pointer.
    std::memcpy(out, reinterpret_cast<const uint8_t*>(items) + offset, sizeof(double));
    return true;
}

// Number codes ^0 ... ^9 and ^Q.
Text numberCode(GObj* o, int letter) {
    struct Layout {
        char16_t letter;
        int offset;
        int kind;        // 0 plain, 1 distance, 2 angle, 3 percentage
        int unitOffset;  // byte offset of the unit index; -1: unit 0
    };
    // The same bytes can be read in different ways: Q, 6 and 8 all take the double at offset 0, as
    // an angle, a plain number and a percentage. Code 1 takes its value at byte 8 and its unit
    // index at byte 16, so it needs a list of at least 24 bytes.
    static constexpr Layout layouts[] = {
        {u'0', 12, 0, -1}, {u'1', 8, 1, 16}, {u'2', 40, 1, 48}, {u'3', 32, 1, 16},
        {u'4', 16, 2, 24}, {u'5', 8, 2, -1}, {u'Q', 0, 2, -1},  {u'6', 0, 0, -1},
        {u'7', 8, 0, -1},  {u'8', 0, 3, -1}, {u'9', 4, 0, -1},
    };
    for (const Layout& l : layouts) {
        if (l.letter != letter) continue;
        double x = 0, unit = 0;
        if (!valueAt(o, l.offset, &x)) return {};
        // A list that ends before its unit index gives no text at all, not a number with a guessed
        // unit. Codes with unitOffset -1 skip this read and keep unit 0.
        if (l.unitOffset >= 0 && !valueAt(o, l.unitOffset, &unit)) return {};
        switch (l.kind) {
            case 1:
                return withSuffix(x, kItemDistanceSuffix + unitIndex(unit));
            case 2:
                return withSuffix(x, kItemAngleSuffix + unitIndex(unit));
            case 3:
                // A stored 0.25 is written as 25; no percent sign is added here.
                return formatNumber(x * 100);
            default:
                return formatNumber(x);
        }
    }
    return {};
}

// A parameter's range end in the sketch's units, by what the parameter measures.
Text rangeValue(GObj* o, bool upper) {
    // The class test must come before the cast, because the range fields exist only in a
    // calculation's record.
    if (o->objClass != kClassCalc) return {};
    const auto* c = reinterpret_cast<const CalcObject*>(o);
    const double v = upper ? c->rangeHigh : c->rangeLow;
    // Without current settings the suffix falls back to unit 0. The value itself is converted by
    // the geometry helpers below.
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (GenusIsA(o->genus, kGenusDistanceMeasure)) {
        const int unit = settings ? unitIndex(settings->distanceUnit) : 0;
        return withSuffix(GeomDistanceToUnits(v), kItemDistanceSuffix + unit);
    }
    if (GenusIsA(o->genus, kGenusAngleMeasure)) {
        const int unit = settings ? unitIndex(settings->angleUnit) : 0;
        return withSuffix(GeomAngleToUnits(v, 1), kItemAngleSuffix + unit);
    }
    return formatNumber(v);
}

// The iteration counts of a rule: its depth and the number of its maps; 0 for other objects.
int iterationDepth(GObj* o) {
    // depth and mapCount belong to the class data of a rule, so both helpers test the class before
    // casting.
    return o->objClass == kClassIterRule ? reinterpret_cast<const IterObject*>(o)->depth : 0;
}
int iterationMaps(GObj* o) {
    return o->objClass == kClassIterRule ? reinterpret_cast<const IterObject*>(o)->mapCount : 0;
}

// Pairs of names "a do b", joined as a list.
Text pairList(GObj* o, int first, int offset, int step) {
    // With step 1, parents first to first + offset - 1 pair with the block after them: first 1 and
    // offset 2 give (1,3) and (2,4). With step 2 and offset 1, neighbours pair up to the end of
    // the list: six parents give (0,1), (2,3) and (4,5). A parent without a partner is dropped,
    // because i + offset must stay below the parent count.
    std::vector<Text> items;
    const Text join = load(kStrGroupButtonNames, kItemPairJoin);
    const int n = GObjParentCount(o);
    // An object that is not an iteration rule has no maps, so ^V passes offset 0 and gets an empty
    // text.
    if (offset <= 0) return {};
    for (int i = std::max(first, 0); i + offset < n && (step > 1 || i < first + offset);
         i += step) {
        items.push_back(nameOf(GObjListAt(o->parents, i), 0) + join +
                        nameOf(GObjListAt(o->parents, i + offset), 0));
    }
    return joinList(items);
}

// Declared ahead because the calls form a loop: describe asks for the explanation, which expands a
// template, whose callback calls describe again.
Text undefinedExplanation(GObj* o);

// Gives the text for one placeholder letter about o. The cases of the switch take precedence, and
// letters they do not claim select a parent by position after it. Whatever does not apply to the
// object's class, or is missing from its lists, gives an empty text.
Text describe(GObj* o, int letter, int form) {
    // In this row parent 0 stands before the parents that belong to the maps, so the map lists
    // below start at parent 1.
    const bool depth17 = o->constraint == kRowIterationToDepth;
    const int n = GObjParentCount(o);
    switch (letter) {
        case u'A':
            return nameOf(o, form);
        case u'a':
            return labelOf(o);
        case u'#':
            return undefinedExplanation(o);
        case u'*': {
            char16_t buffer[256];
            const int len = GenusNameDemonstrative(form, buffer);
            return Text(buffer, size_t(len));
        }
        case u'0':
        case u'1':
        case u'2':
        case u'3':
        case u'4':
        case u'5':
        case u'6':
        case u'7':
        case u'8':
        case u'9':
        case u'Q':
            return numberCode(o, letter);
        case u':':
            return formatInt(iterationDepth(o));
        case u';':
            return formatInt(iterationMaps(o));
        case u'I': {
            const int first = depth17 ? 1 : 0;
            return labelList(o, first, first + iterationMaps(o));
        }
        case u'i': {
            const int first = iterationMaps(o) + (depth17 ? 1 : 0);
            return labelList(o, first, first + iterationMaps(o));
        }
        case u'W':
        case u'w': {
            // Step 2 separates alternating parents: ^W takes parents 0, 2, 4 and so on, ^w takes
            // 1, 3, 5 and so on.
            const int first = letter == u'W' ? 0 : 1;
            return commonGenusName(o, first, n, form, 2) + u" " + labelList(o, first, n, 2);
        }
        case u'y':
            return labelList(o, 0, n);
        case u'Y':
            return commonGenusName(o, 0, n, form);
        case u't': {
            const int first = depth17 ? 1 : 0;
            return commonGenusName(o, first, first + iterationMaps(o), form);
        }
        case u'T':
            return u"{...}";
        case u'U':
        case u'u':
            return rangeValue(o, letter == u'U');
        case u'V':
            return pairList(o, depth17 ? 1 : 0, iterationMaps(o), 1);
        case u'v':
            return pairList(o, 0, 1, 2);
        // Counts each parent once, at its first occurrence, by comparing handles. Parents P, R, P
        // give 2 here, while ^x gives 3.
        case u'X': {
            int distinct = 0;
            for (int i = 0; i < n; ++i) {
                bool seen = false;
                for (int j = 0; j < i && !seen; ++j)
                    seen = ArenaItemAt(o->parents, j) == ArenaItemAt(o->parents, i);
                distinct += !seen;
            }
            return formatInt(distinct);
        }
        case u'x':
            return formatInt(n);
        case u'Z': {
            if (o->objClass != kClassCalc) return {};
            // The first call only measures. The second gets one unit more for the terminator, and
            // the resize then cuts the text to what was written, never beyond the measured length.
            const int len = CalcDefinitionText(o, nullptr, 0);
            if (len <= 0) return {};
            Text text(size_t(len) + 1, u'\0');
            const int written = CalcDefinitionText(o, text.data(), len + 1);
            text.resize(size_t(std::clamp(written, 0, len)));
            return text;
        }
        case u'r':
            return load(kStrGroupKernelTexts, kItemArrow);
        case u'z': {
            if (o->objClass != kClassCalc) return {};
            const int f = reinterpret_cast<const CalcObject*>(o)->form;
            // A form outside 0 to 3 would select an unrelated item of the group, so it gives an
            // empty text.
            return f >= 0 && f <= 3 ? load(kStrGroupCalculatorTexts, kItemFunctionVariable + f)
                                    : Text();
        }
        default:
            break;
    }
    if (letter >= u'B' && letter <= u'Z')
        return nameOf(GObjListAt(o->parents, letter - u'B'), form);
    if (letter >= u'b' && letter <= u'z') return labelOf(GObjListAt(o->parents, letter - u'b'));
    return {};
}

// Expands a template about o through the description callback.
Text expand(GObj* o, const Text& templ) {
    // The callback reads its context as a pointer to a GObj pointer, hence the array of one.
    void* context[1] = {o};
    // The template is filled twice, first to measure and then to write. The placeholders are
    // worked out anew each time, so nothing may change the object in between.
    const int n =
        TextFillTemplate(GObjDescribeArg, context, templ.data(), int(templ.size()), 0, 0, nullptr);
    if (n <= 0) return {};
    Text out(size_t(n), u'\0');
    const int written = TextFillTemplate(GObjDescribeArg, context, templ.data(), int(templ.size()),
                                         0, n, out.data());
    out.resize(size_t(std::clamp(written, 0, n)));
    return out;
}

// Explanations expand placeholders about an undefined parent, whose own explanation is not
// asked again: a string table that names "^#" in a reason cannot recurse without end.
int explanationDepth = 0;

Text undefinedExplanation(GObj* o) {
    // Inside an active tool document undefined objects get no explanation, and neither does a
    // defined object.
    if (o->defined || (CurrentSketch && CurrentSketch->toolDocActive > 0)) return {};
    if (explanationDepth > 0) return {};
    char16_t buffer[kReasonCapacity];
    int one = 0;
    GObj* parent = nullptr;
    if (!GObjFindUndefinedParent(o, buffer, &one, &parent)) return {};
    ++explanationDepth;
    // A single undefined parent becomes the subject of the text, so ^A in the reason names that
    // parent. Otherwise the placeholders refer to o itself.
    Text out = expand(one && parent ? parent : o, Text(buffer, size_t(WStrLen(buffer))));
    --explanationDepth;
    return out;
}

// Item 21: why a point plotting a value on a path has no position.
int valueOnPathReason(GObj* o) {
    double value = NAN;
    GObj* path = nullptr;
    if (o->constraint == kRowPlottedValue) {
        // The two rows keep their inputs in different places. kRowPlottedValue has the value's
        // source as parent 0 and the path as parent 1; the fixed-value row has the path as parent
        // 0 and the number at the start of its values list.
        path = GObjListAt(o->parents, 1);
        GObj* source = GObjListAt(o->parents, 0);
        if (!source || !CalcObjValue(source, &value)) value = NAN;
    } else {
        path = GObjListAt(o->parents, 0);
        if (!valueAt(o, 0, &value)) value = NAN;
    }
    // A value that could not be read was set to NaN above, so it shares the not-real reason with
    // infinite results.
    if (!std::isfinite(value)) return kItemValueNotReal;
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    if (!row || !row->valueAt) return kItemValueAtBreak;
    GeomPoint p{};
    double range[2] = {0, 0};
    // The curve is evaluated again only for its status; the point and range are discarded. Any
    // status other than out of range is reported as a break in the path.
    return row->valueAt(path, &value, &p, range) == kCurveValueOutOfRange ? kItemValueOutOfRange
                                                                          : kItemValueAtBreak;
}

}  // namespace

// Template callback with two modes. With no destination or a count of zero or less, it returns the
// full length of the text; otherwise it copies at most count units and returns the number copied.
// No terminator is written, so callers must use the returned length.
int GObjDescribeArg(int letter, int form, void* context, int count, char16_t* destination) {
    GObj* o = context ? *static_cast<GObj**>(context) : nullptr;
    if (!o) return 0;
    const Text text = describe(o, letter, form);
    if (count <= 0 || !destination) return int(text.size());
    const int n = std::min(count, int(text.size()));
    std::copy(text.data(), text.data() + n, destination);
    return n;
}

// Loads a template, expands it about obj and returns a terminated string in a new RtAlloc block
// that the caller then owns, or null when the block cannot be had. For a null obj the callback
// supplies no text for any placeholder.
char16_t* GObjDescribeText(int group, int item, GObj* obj) {
    char16_t templ[kTemplateCapacity + 1];
    const int length = StrGroupLoadW(group, item, templ, kTemplateCapacity + 1);
    void* context[1] = {obj};
    const int measured = TextFillTemplate(GObjDescribeArg, context, templ, length, 0, 0, nullptr);
    // Ten units of slack plus the terminator: a measured length of 20 allocates 31 units, lets the
    // second pass write up to 30 and puts the zero at index 30 at the latest.
    auto* out = static_cast<char16_t*>(RtAlloc((size_t(measured) + 11) * sizeof(char16_t)));
    if (!out) return nullptr;
    const int written =
        TextFillTemplate(GObjDescribeArg, context, templ, length, 0, measured + 10, out);
    out[std::clamp(written, 0, measured + 10)] = 0;
    return out;
}

// Picks the reason why obj is undefined. Returns 0 for a null or defined object and 1 otherwise,
// even when no specific item applies. Each output pointer may be null, but a buffer must hold
// kReasonCapacity units.
int GObjFindUndefinedParent(GObj* obj, char16_t* buffer, int* oneParent, GObj** parentOut) {
    if (oneParent) *oneParent = 0;
    if (parentOut) *parentOut = nullptr;
    if (buffer) buffer[0] = 0;
    if (!obj || obj->defined) return 0;
    int undefinedCount = 0;
    GObj* undefinedParent = nullptr;
    const int n = GObjParentCount(obj);
    // The loop runs to the end because the text depends on whether there is one undefined parent
    // or several. undefinedParent ends as the last one found, so it is used only when the count is
    // 1.
    for (int i = 0; i < n; ++i) {
        GObj* p = GObjListAt(obj->parents, i);
        if (p && !p->defined) {
            ++undefinedCount;
            undefinedParent = p;
        }
    }
    int item;
    // With all parents defined, the cause lies in the construction itself, so the table row
    // supplies the reason. Item 0 stands in when the row is invalid.
    if (undefinedCount == 0) {
        item = GObjValidRow(obj->constraint) ? ConstraintTable[obj->constraint].undefItem : 0;
        if (item == kItemValueComputed) {
            item = obj->constraint == kRowPlottedValue || obj->constraint == kRowPlottedFixedValue
                       ? valueOnPathReason(obj)
                       : 0;
        }
    } else if (undefinedCount == 1) {
        item = kItemOneUndefinedParent;
        if (oneParent) *oneParent = 1;
        if (parentOut) *parentOut = undefinedParent;
    } else {
        item = kItemSomeUndefinedParents;
    }
    if (buffer) StrGroupLoadW(kStrGroupUndefinedReasons, item, buffer, kReasonCapacity);
    return 1;
}

// Maps an object to the item number of its description. Table values up to kDescrItemLastDirect
// are final; larger ones are codes resolved below from parent count, class or genus. Codes and
// results overlap: code 157 can return 158, which is also a code, so a result must not be resolved
// a second time. 0 means no description.
int GObjDescrIndex(GObj* obj, int detailed) {
    if (!obj || !GObjValidRow(obj->constraint)) return 0;
    const int item = ConstraintTable[obj->constraint].descrItem;
    if (item <= kDescrItemLastDirect) return item;
    const int n = GObjParentCount(obj);
    GObj* first = GObjListAt(obj->parents, 0);
    switch (item) {
        case 152:
            return n == 3 ? 57 : 56;
        case 153:
            if (n == 4) return 53;
            if (n == 3) return 52;
            return first && first->objClass == kClassArc ? 109 : 111;
        case 154:
            if (n == 4) return 51;
            if (n == 3) return 50;
            return 110;
        case 155: {
            int t = 0, options = 0;
            if (obj->objClass == kClassButton) BtnDescrKind(obj, &t, &options);
            // The order of these tests matters, since the special forms must be caught before the
            // general 84 + t. Kind 3 gives 94 with three parents but 87 with two. Kind 0 with
            // option bit 4 and one parent gives 100, and would give 97 if the plain test came
            // first.
            if (t == 3 && n > 2) return 94;
            if (t == 2 && n == 1) return 96;
            if ((t == 0 || t == 1) && (options & 4)) return n == 1 ? 100 : 95;
            if (t == 0 && n == 1) return 97;
            if (t == 1 && n == 1) return 98;
            if (t == 7 && n == 1) return 99;
            return 84 + t;
        }
        case 156:
            switch (obj->objClass) {
                case kClassText:
                    return 126;
                case kClassButton: {
                    int t = 0, options = 0;
                    BtnDescrKind(obj, &t, &options);
                    return t == 5 ? 89 : t == 6 ? 90 : 0;
                }
                case kClassCalc:
                    return GenusIsA(obj->genus, kGenusParameterLike) ? 127 : 128;
                case kClassPicture:
                    // The genus bound is checked first, so GenusIsA is not asked about a genus at
                    // or above kGenusFirstUnion.
                    return obj->genus < kGenusFirstUnion && GenusIsA(obj->genus, kGenusPictureLike)
                               ? 124
                               : 118;
                default:
                    return 0;
            }
        case 157:
            return detailed && obj->objClass == kClassCalc &&
                           reinterpret_cast<const CalcObject*>(obj)->notation == 0
                       ? 158
                       : 58;
        case 158:
            return detailed && obj->label.level < kLabelAutomatic ? 159 : 79;
        case 159:
            // One map starts at 14 and any other count at 16; the to-depth row adds 1. Three maps
            // to a depth therefore give 17.
            return (iterationMaps(obj) == 1 ? 14 : 16) +
                   (obj->constraint == kRowIterationToDepth ? 1 : 0);
        case 160: {
            if (n == 2) return 101;
            int words = 0;
            const uint32_t* items = ArenaCountAndPointer(obj->values, &words);
            uint8_t firstByte = 0;
            // Only the upper four bits of the first stored byte decide: 0x35 gives 3 and so item
            // 102. An empty list leaves the byte 0 and gives 103.
            if (items && words > 0) std::memcpy(&firstByte, items, 1);
            return (firstByte >> 4) == 3 ? 102 : 103;
        }
        case 161:
            // The item follows the row number, so these construction rows and their texts must
            // stay in the same order. Picture-like genera use a parallel run six items further on.
            return obj->constraint + 17 +
                   (obj->genus < kGenusFirstUnion && GenusIsA(obj->genus, kGenusPictureLike) ? 6
                                                                                             : 0);
        default:
            return 0;
    }
}

// Indexed by placeKind, so the order must match kPlaceTextBox and kPlaceButton. x and y are
// offsets from the window's top left corner, gap is the space left below an object, and width and
// height are the size assumed for the new object.
const GObjPlaceRow GObjPlaceRows[2] = {
    {.x = 10, .y = 5, .gap = 1, .width = 60, .height = 15},  // 0 text boxes
    {.x = 10, .y = 5, .gap = 3, .width = 50, .height = 15},  // 1 buttons and pictures
};

// The placement kind of an object class; classes outside the table and geometric ones count as
// text boxes.
static int placeKind(int objClass) {
    if (objClass < 0 || objClass >= kObjClassCount) return kPlaceTextBox;
    const int kind = GObjClassRows[objClass].placement;
    return kind == kPlaceButton ? kPlaceButton : kPlaceTextBox;
}

// placeKind cannot answer this, because it counts geometric classes as text boxes. Without this
// test, points and lines would push new text boxes away.
static bool isPlaced(const GObj* obj) {
    return obj->objClass >= 0 && obj->objClass < kObjClassCount &&
           GObjClassRows[obj->objClass].placement != kPlaceGeometric;
}

// Moves pos to the first free place found and returns 1, or returns 0 when the columns run out.
// pos is overwritten in both cases, and after a failure it lies too far right to use, so callers
// pass a copy.
int GObjPlaceAvoidOverlap(Point16* pos, const GObjPlaceRow* row, const Rect16* window) {
    // Each step moves the box strictly down (under an object it meets, whose bottom is at least
    // the box's top) or, from the window's bottom, strictly right, so the walk ends even for a
    // row without a gap or a window narrower than five pixels. Positions are kept in int: an
    // object at the bottom of the 16-bit plane puts the next place past it.
    int x = pos->x, y = pos->y;
    const int column = std::max((window->right - window->left) / 5, 1);
    const int gap = std::max(int(row->gap), 1);
    const int topY = window->top + row->y;
    int result = 0;
    for (;;) {
        // In a window from 0 to 500 across and 0 to 300 down, a text box row moves in columns of
        // 100. From x 10 the walk tries 110, 210, 310 and 410, then fails at 510, because 510 + 60
        // passes the right edge.
        if (y + row->height > window->bottom) {
            x += column;
            y = topY;
            if (x + row->width > window->right) break;
            continue;  // a window lower than the box has no place in any column
        }
        // The corners are inclusive, hence the -1: x 10 with width 60 covers 10 to 69.
        const Rect16 box = {NumClamp16(x), NumClamp16(y), NumClamp16(x + row->width - 1),
                            NumClamp16(y + row->height - 1)};
        const GObj* hit = nullptr;
        for (const GObj* o = CurrentSketch ? CurrentSketch->lastObject : nullptr; o && !hit;
             o = o->listPrev) {
            if (o->hidden == 0 && isPlaced(o) && Rect16Overlap(&o->bounds, &box)) hit = o;
        }
        if (!hit) {
            result = 1;
            break;
        }
        // x never moves back left, which the walk needs in order to end. A box at x 10 that meets
        // an object with left 40 and bottom 30 continues at x 40, y 31 with a gap of 1.
        x = std::max(x, int(hit->bounds.left));
        y = hit->bounds.bottom + gap;
    }
    pos->x = NumClamp16(x);
    pos->y = NumClamp16(y);
    return result;
}

// Chooses a place in this order: under the last suitable object of the same kind, then the first
// free place from the window's top left corner, then that corner even if it is occupied. Without a
// sketch or a synchronised view, the row's bare offsets are the answer.
void GObjPlaceNewPos(int objClass, Point16* pos) {
    const int kind = placeKind(objClass);
    const GObjPlaceRow& row = GObjPlaceRows[kind];
    *pos = {row.x, row.y};
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    CDVNView* view = AppDocFindSketchView(s->doc ? s->doc->owner : nullptr);
    if (!view || !ViewSyncSketchRect(view)) return;
    // The window is copied only after ViewSyncSketchRect has succeeded, so the search works with
    // the synchronised rectangle.
    const Rect16 window = s->window;
    // Walking back from the end of the list finds the latest listed object first. It must be of
    // the same kind, shown, defined and at least partly in the window.
    for (const GObj* o = s->lastObject; o; o = o->listPrev) {
        if (placeKind(o->objClass) != kind || !isPlaced(o) || !GObjIsShownAndDefined(o) ||
            !Rect16Overlap(&o->bounds, &window)) {
            continue;
        }
        // Rows with this flag are passed over, and the search goes on to an earlier object.
        if (GObjValidRow(o->constraint) &&
            (ConstraintTable[o->constraint].flags & kConstraintNotPlacedUnder)) {
            continue;
        }
        // Left edges are aligned: a text box with left 10 and bottom 40 proposes (10, 41).
        Point16 under = {o->bounds.left, NumClamp16(o->bounds.bottom + row.gap)};
        if (GObjPlaceAvoidOverlap(&under, &row, &window)) {
            *pos = under;
            return;
        }
        // Only the first suitable object is tried. If there is no room from there on, the search
        // restarts from the window corner instead of going through older objects.
        break;
    }
    const Point16 start = {NumClamp16(window.left + row.x), NumClamp16(window.top + row.y)};
    // The search works on a copy, so that start is still intact as the fallback.
    Point16 free = start;
    *pos = GObjPlaceAvoidOverlap(&free, &row, &window) ? free : start;
}
