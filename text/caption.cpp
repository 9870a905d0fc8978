// Captions of measurements and calculations; see caption.h.
#include "text/caption.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/measure.h"
#include "docfile/prefs.h"
#include "draw/plainport.h"
#include "draw/viewscale.h"
#include "geometry/anglemark.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "text/captionobj.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/numformat.h"
#include "text/richtext.h"
#include "text/textargs.h"
#include "text/txtedit.h"

namespace {

constexpr int kItemMeasurePrefix = 1;       // "m "
constexpr int kItemMeasurePrefixTight = 2;  // "m"
constexpr int kItemUndefined = 3;           // "nedefinirano"
constexpr int kTextGroupValues = 2;
constexpr int kTemplateMax = 1024;

// The caption code's parse record; DescrArgCallback reads its first member.
struct CaptionParseData {
    // Stays the first member: unknown arguments are passed on to DescrArgCallback with this same
    // record as callerData.
    DescrParseData base;
    // Receives the nodes a later refresh must find again; null when a name is parsed by itself.
    NodeSlotList* slots;
    // 1 shows the value alone, 2 a copy of the second tree, 3 the object's own name, and other
    // values the caption template.
    int mode;
    // Exponents filled by MeasureDimensions before the parse; a distance or angle other than 0
    // gives the value a unit.
    int distance, angle, third;
};

bool hasCaption(const GObj* obj) {
    return obj && (obj->objClass == kClassMeasure || obj->objClass == kClassCalc);
}

// Measurements and calculations are both read through the MeasureObject layout, so call this only
// for objects that hasCaption accepts.
CalcCaptionPart* partOf(GObj* obj) {
    return &reinterpret_cast<MeasureObject*>(obj)->part;
}

// Whether the caption shows a number: a NaN is no value, shown as "nedefinirano" like an
// undefined one (infinities are values).
bool hasValue(const CalcCaptionPart* part) {
    return part->num.valueDefined && !std::isnan(part->num.value);
}

TextObject* textOf(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

// A parameter whose value may be edited in its caption carries an extra node around its number.
bool carriesExtraNode(GObj* obj) {
    return obj->objClass == kClassCalc && CalcIsParameter(obj) &&
           reinterpret_cast<CalcObject*>(obj)->inPlaceEditing;
}

// The caption mode in force: a step of the custom tool being matched always names itself.
int modeOf(GObj* obj) {
    const int mode = partOf(obj)->num.captionMode;
    return obj->toolIndex >= 0 ? 3 : mode;
}

bool withUnit(const CaptionParseData* d) {
    return d->distance != 0 || d->angle != 0;
}

// A pure angle shown in radians may be written as a fraction of pi.
bool piAllowed(GObj* obj) {
    int distance = 0, angle = 0, third = 0;
    MeasureDimensions(obj, &distance, &angle, &third);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    return distance == 0 && angle == 1 && third == 0 && settings && settings->angleUnit == 0;
}

MfsNode* stringText(int group, int item) {
    char16_t buffer[256];
    const int n = StrGroupLoadW(group, item, buffer, 256);
    return MfsNewTextNodeW(nullptr, buffer, n);
}

// Hands a finished node to its parent, if there is one, and to the caller. The codes here are 0
// for success, 2 for a node that could not be made and 3 for a refused argument; callers treat 2
// and above as failure and pass a lower code on with the node.
int give(MfsNode** out, MfsNode* node, MfsNode* parent) {
    if (!node) return 2;
    if (parent) MfsAppendChild(parent, node);
    *out = node;
    return 0;
}

void setSlot(NodeSlotList* slots, int index, MfsNode* node) {
    if (NodeSlot* s = NodeSlotAt(slots, index)) s->node = node;
}

// Parses a narrow template with the caption callback and the same record.
int parseNarrow(MfsParseContext* context, const char* templ, MfsNode** out) {
    // The copy keeps the encoding change away from the outer parse, while callerData stays shared,
    // so a nested fragment fills the same slots.
    MfsParseContext inner = *context;
    inner.encoding = 3;
    return MfsParseTemplateZ(&inner, out, templ);
}

// The measure prefix "m " or "m", italic as the sketch's names are.
MfsNode* measurePrefix(bool tight) {
    MfsNode* node =
        stringText(kStrGroupUnitSuffixes, tight ? kItemMeasurePrefixTight : kItemMeasurePrefix);
    return node ? DescrWrapNode(node) : nullptr;
}

// The name part by caption mode.
int namePart(CaptionParseData* d, MfsParseContext* context, MfsNode** out) {
    // The choices without a name return an empty node and not null, because a null result means
    // failure to the callers.
    GObj* obj = d->base.obj;
    switch (d->mode) {
        case 1:
            *out = MfsNewNode(kMfsEmpty, nullptr, 0);
            return *out ? 0 : 2;
        case 2: {
            // The second tree belongs to the object and the caption tree is freed on each rebuild,
            // so the caption gets a copy.
            MfsNode* second = partOf(obj)->secondTree;
            *out = second ? MfsCopyTree(second) : MfsNewNode(kMfsEmpty, nullptr, 0);
            return *out ? 0 : 2;
        }
        case 3:
            *out = DescrObjectMarkup(obj, nullptr, kDescrNoCase, d->base.nested);
            return *out ? 0 : 2;
        default: {
            char16_t templ[kTemplateMax];
            const int n = StrGroupLoadW(kStrGroupCaptionMarkup, partOf(obj)->captionItem, templ,
                                        kTemplateMax);
            // The caption string is loaded as 16-bit text, so it is parsed with encoding 8, which
            // makes CaptionArgCallback read two-byte units; the loaded length is passed along.
            MfsParseContext inner = *context;
            inner.encoding = 8;
            return MfsParseTemplate(&inner, out, templ, size_t(n));
        }
    }
}

// "M"/"m" before a parent: the prefix when the parent is named after its parents, or is an angle
// mark whose label does not name an angle by itself.
bool wantsPrefix(GObj* parent) {
    if (!parent) return false;
    if (parent->label.level == kLabelDerived) return true;
    if (parent->objClass != kClassAngleMark) return false;
    if (MarkLabelIsAngleName(parent, nullptr)) return true;
    int n = 0;
    const char16_t* text = LabelGetText(parent, parent->label.level, &n);
    // A label starting with U+2220, the angle sign, also gets the prefix; an empty label does not.
    return text && n > 0 && text[0] == 0x2220;
}

// Lays the tree's changed nodes out in the style on the current view's port.
void layOut(MfsNode* tree, const MfsStyle* style) {
    if (!tree->dirty) return;
    MfsRenderContext rc{};
    DrawPort* view = nullptr;
    // Without a current view the port stays null and the layout still runs with the style alone.
    if (UiCurrentViewDrawCtx(&view)) rc.port = view;
    rc.style = *style;
    rc.opacity = 1.0f;
    MfsLayout(&rc, tree);
}

// True when node lies in the tree (choice alternatives included).
bool reaches(MfsNode* tree, MfsNode* node) {
    if (!tree) return false;
    if (tree == node) return true;
    if (tree->type == kMfsChoice) {
        auto* choice = static_cast<MfsChoiceNode*>(tree);
        for (int i = 0; i < choice->altCount; ++i)
            if (reaches(choice->alts[i].tree, node)) return true;
    }
    for (MfsNode* c = tree->firstChild; c; c = c->next)
        if (reaches(c, node)) return true;
    return false;
}

}  // namespace

// Resolves the arguments of caption templates. Single letters give the parts of the caption
// itself, M or m with a digit gives a parent's name with a measure prefix, a dash with digits
// gives a separator, and everything else goes to DescrArgCallback. Some letters parse a further
// template that comes back to this callback with the same record, so one pass builds the nested
// parts and fills the slots.
int CaptionArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                       MfsParseContext* context) {
    *out = nullptr;
    auto* d = static_cast<CaptionParseData*>(context ? context->callerData : nullptr);
    if (!d || length <= 0) return 3;
    // Encoding 8 means two-byte characters; otherwise the text is read byte by byte. The same unit
    // is used below to step over the leading letter.
    const int unit = context->encoding == 8 ? 2 : 1;
    auto at = [&](int i) -> char16_t {
        return unit == 2 ? static_cast<const char16_t*>(text)[i]
                         : char16_t(static_cast<const uint8_t*>(text)[i]);
    };
    const char16_t head = at(0);
    GObj* obj = d->base.obj;
    if (length == 1) {
        switch (head) {
            case u'=':
                // A caption showing the value alone has no name in front, so its equals sign
                // disappears too.
                return give(out,
                            d->mode == 1 ? MfsNewNode(kMfsEmpty, nullptr, 0)
                                         : MfsNewTextNodeW(nullptr, u" = ", 3),
                            parent);
            case u'C': {
                MfsNode* node = nullptr;
                // The value part sits in a choice node holding the equals sign, the number and,
                // for a quantity with a dimension, the unit. The nested arguments are resolved by
                // this same callback and fill the number and unit slots on the way.
                const int rc = parseNarrow(
                    context, withUnit(d) ? "<?1<H<%=><%V><%u>>>" : "<?1<H<%=><%V>>>", &node);
                if (rc >= 2) return rc;
                setSlot(d->slots, kCaptionSlotValue, node);
                const int r = give(out, node, parent);
                return r ? r : rc;
            }
            case u'N': {
                MfsNode* node = nullptr;
                const int rc = namePart(d, context, &node);
                if (rc >= 2) return rc;
                setSlot(d->slots, kCaptionSlotName, node);
                const int r = give(out, node, parent);
                return r ? r : rc;
            }
            case u'U':
                return give(out, DescrUnitNode(d->angle, d->distance, nullptr), parent);
            case u'V': {
                // A parameter edited in its caption holds its number in a framed value box, the
                // part a click starts the in-place edit on.
                MfsNode* extra = nullptr;
                // The box is made before the number because the number text is created inside it.
                // If the number fails, the box is freed here, as it has no parent yet.
                if (carriesExtraNode(obj)) {
                    extra = RichTextNewValueBox(nullptr);
                    if (!extra) return 2;
                }
                MfsNode* node = nullptr;
                if (!NumSlotNewText(extra, &node, d->slots, kCaptionSlotNumber)) {
                    MfsTreeFree(extra);
                    return 2;
                }
                // Without a box the number is attached to the parent directly. With one, the box
                // is attached and brings the number along, and it gets a slot of its own.
                if (!extra) return give(out, node, parent);
                setSlot(d->slots, kCaptionSlotExtra, extra);
                return give(out, extra, parent);
            }
            case u'u': {
                MfsNode* node = nullptr;
                // The unit gets its own choice node so that CaptionRefreshValue can switch it off
                // for an undefined value without parsing the caption again.
                const int rc = parseNarrow(context, "<?1<%U>>", &node);
                if (rc >= 2) return rc;
                setSlot(d->slots, kCaptionSlotUnit, node);
                const int r = give(out, node, parent);
                return r ? r : rc;
            }
            case u'M':
            case u'm':
                return give(out, measurePrefix(head == u'm'), parent);
            default:
                break;
        }
    }
    if ((head == u'M' || head == u'm') && length >= 2) {
        // The parent's name, with the measure prefix in front where it reads as a measure.
        MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
        if (!row) return 2;
        MfsNode* name = nullptr;
        // The name is built without a parent, because the prefix has to be appended to the row
        // before it. The leading letter is skipped by one unit, so "m2" asks DescrArgCallback for
        // "2".
        const int rc = DescrArgCallback(&name, static_cast<const uint8_t*>(text) + unit, length - 1,
                                        nullptr, context);
        if (rc >= 2) {
            MfsTreeFree(row);
            return rc;
        }
        // The last character selects the object whose label decides about the prefix: 0 is the
        // object itself, and 2 is the parent at list index 1. A digit beyond the parent count
        // gives null and therefore no prefix.
        const char16_t digit = at(length - 1);
        GObj* target = digit == u'0' ? obj
                       : digit >= u'1' && digit <= u'9' && obj->parents &&
                               digit - u'0' <= ArenaCountOf(obj->parents)
                           ? GObjListAt(obj->parents, digit - u'1')
                           : nullptr;
        if (wantsPrefix(target)) {
            MfsNode* prefix = measurePrefix(head == u'm');
            // Name and row are still separate trees here, so both have to be freed.
            if (!prefix) {
                MfsTreeFree(name);
                MfsTreeFree(row);
                return 2;
            }
            MfsAppendChild(row, prefix);
        }
        MfsAppendChild(row, name);
        const int r = give(out, row, parent);
        return r ? r : rc;
    }
    if (head == u'-' && length >= 3) {
        // A separator between the names of adjacent parents, when one of them is not simple.
        bool separator = false;
        GObj* previous = nullptr;
        for (int i = 1; i < length; ++i) {
            const char16_t c = at(i);
            const int n = obj->parents ? ArenaCountOf(obj->parents) : 0;
            // A digit naming a parent the object lacks refuses the whole argument.
            if (c < u'1' || c > u'9' || c - u'0' > n) return 3;
            GObj* p = GObjListAt(obj->parents, c - u'1');
            // "-123" compares parents 1 with 2 and 2 with 3. One pair that needs a separator is
            // enough, and the result is a single bar for the whole name.
            if (previous && !separator) separator = LabelPairNeedsSeparator(previous, p);
            previous = p;
        }
        return give(
            out, separator ? MfsNewTextNodeW(nullptr, u"|", 1) : MfsNewNode(kMfsEmpty, nullptr, 0),
            parent);
    }
    return DescrArgCallback(out, text, length, parent, context);
}

// Builds the structure of a caption, name and value part, and swaps it in for the old one. It
// writes no number itself; CaptionRefreshValue fills the number slot afterwards. Returns 0 with
// the old caption still in place when the new one cannot be built.
int CaptionBuildNameValue(GObj* obj) {
    if (!hasCaption(obj)) return 0;
    // The new slots and tree are completed before the object is touched, so each failure return
    // leaves the old pair in use.
    NodeSlotList* slots = NodeSlotListNew(kCaptionSlotCount);
    if (!slots) return 0;
    CaptionParseData d = {{obj, 0}, slots, modeOf(obj), 0, 0, 0};
    MeasureDimensions(obj, &d.distance, &d.angle, &d.third);
    MfsParseContext ctx{};
    ctx.argument = CaptionArgCallback;
    ctx.encoding = 3;
    ctx.callerData = &d;
    MfsNode* tree = nullptr;
    if (MfsParseTemplateZ(&ctx, &tree, "<H<%N><%1xC>>") >= 2 || !tree) {
        NodeSlotListFree(slots);
        return 0;
    }
    TextObject* t = textOf(obj);
    // Normalizing may return a different root, so the result must replace tree before the slots
    // are checked against it.
    tree = MfsNormalize(tree, &t->style);
    // A slot's node may have been merged into its neighbours (and freed).
    for (int i = 0; i < slots->count; ++i)
        if (slots->slots[i].node && !reaches(tree, slots->slots[i].node))
            slots->slots[i].node = nullptr;
    // Tree and slot list are replaced together, because the slots point into the tree and the old
    // list would refer to freed nodes.
    MfsFreeTree(t->tree);
    t->tree = tree;
    NodeSlotListFree(t->refs);
    t->refs = slots;
    CalcCaptionPart* part = partOf(obj);
    // Remembers the units this structure was built with; CaptionRefreshValue compares them to
    // notice that the unit nodes are out of date.
    if (const DocSettingsBlock* settings = SketchCurrentSettings()) {
        part->builtDistanceUnit = settings->distanceUnit;
        part->builtAngleUnit = settings->angleUnit;
    }
    // The value box an edit of this caption covered is gone: the edit starts again on the new one.
    if (TxtEditMode() == kTxtEditParam && TxtEditedObject() == obj) TxtEditRestart();
    return 1;
}

MfsNode* CaptionBuildName(GObj* obj, MfsNode* parent) {
    if (!hasCaption(obj)) return nullptr;
    MfsNode* node = nullptr;
    // A caption showing the value alone has no name part, so the automatic label text stands in
    // for it.
    if (modeOf(obj) == 1) {
        int n = 0;
        const char16_t* text = LabelGetText(obj, kLabelAutomatic, &n);
        node = MfsNewTextNodeW(nullptr, text, n);
    } else {
        // Parsed as a nested name without slots, since the result goes to the caller and the
        // object's own caption must keep its slots.
        CaptionParseData d = {{obj, 1}, nullptr, modeOf(obj), 0, 0, 0};
        MeasureDimensions(obj, &d.distance, &d.angle, &d.third);
        MfsParseContext ctx{};
        ctx.argument = CaptionArgCallback;
        ctx.encoding = 3;
        ctx.callerData = &d;
        if (MfsParseTemplateZ(&ctx, &node, "<%N>") >= 2) node = nullptr;
    }
    // Attached only after the parse has succeeded, so a failure leaves the parent unchanged.
    if (node && parent) MfsAppendChild(parent, node);
    return node;
}

// Writes the current value into the existing caption. The tree is rebuilt first when the number
// node is missing or the sketch's units have changed; otherwise just the number text and the
// unit's choice are updated.
void CaptionRefreshValue(GObj* obj) {
    if (!hasCaption(obj)) return;
    TextObject* t = textOf(obj);
    CalcCaptionPart* part = partOf(obj);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const bool unitsChanged = settings && (settings->distanceUnit != part->builtDistanceUnit ||
                                           settings->angleUnit != part->builtAngleUnit);
    NodeSlot* number = NodeSlotAt(t->refs, kCaptionSlotNumber);
    if (!number || !number->node || unitsChanged) {
        if (!CaptionBuildNameValue(obj)) return;
    }
    // Fetched again because a rebuild frees the old list, which leaves the number pointer above
    // stale.
    NodeSlotList* slots = t->refs;
    if (!slots) return;
    // 1 selects the first alternative of the unit's choice and 0 selects none, so the word for an
    // undefined value is not followed by a unit.
    int choice = 1;
    if (hasValue(part)) {
        bool negative = false;
        int num = 0, den = 0;
        // A fraction of pi is tried first; when the quantity does not allow it or the value does
        // not fit one, the number is written with the object's precision. displayFormResult
        // records which form was used.
        if (piAllowed(obj) && NumPiFraction(part->num.value, &negative, &num, &den)) {
            NumPiToMarkup(slots, kCaptionSlotNumber, negative, num, den);
            part->displayFormResult = 1;
        } else {
            NumToMarkup(slots, kCaptionSlotNumber, part->num.value, part->num.precision, 0);
            part->displayFormResult = 0;
        }
    } else {
        char16_t undefined[64];
        // The limit of 63 leaves the last element free for the terminator written next.
        const int n = StrGroupLoadW(kStrGroupUnitSuffixes, kItemUndefined, undefined, 63);
        undefined[n] = 0;
        NumSetSlotText(slots, kCaptionSlotNumber, undefined);
        choice = 0;
    }
    if (MfsNode* unit = slots->slots[kCaptionSlotUnit].node) {
        // The parameter is set only when it differs, so an ordinary change of value leaves the
        // unit node alone.
        if (unit->typeParam != choice) MfsSetParam(unit, choice);
    }
    // The number changed inside this choice, so it is marked for a new layout before the relayout
    // below measures the caption.
    if (MfsNode* value = slots->slots[kCaptionSlotValue].node) MfsChoiceMarkDirty(value);
    // Steps of a custom tool get their text updated but no layout.
    if (obj->toolIndex < 0) ObjClassRelayout(0, obj);
}

// Returns a precision, not a unit: entry 0 for pure distances, 1 for pure angles, and 2 for mixed
// or dimensionless quantities. Exponents 2 and 0, an area, give entry 0; 0 and 0, a ratio, give
// entry 2. Without a sketch the preferences supply the entries.
int CaptionSketchUnit(int distance, int angle) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const int32_t* p = settings ? settings->precisions : KernelPrefs.settings.precisions;
    if (angle != 0 && distance == 0) return p[1];
    if (distance != 0 && angle == 0) return p[0];
    return p[2];
}

int CaptionInitFormat(int kind, CaptionText* out) {
    *out = CaptionText{};
    Point16 pos{};
    GObjPlaceNewPos(kClassMeasure, &pos);
    out->x = pos.x;
    out->y = pos.y;
    // A kind outside the table counts as dimensionless and takes the third precision.
    const int distance =
        kind >= 0 && kind < kMeasureKindCount ? MeasureKindTable[kind].distExponent : 0;
    const int angle =
        kind >= 0 && kind < kMeasureKindCount ? MeasureKindTable[kind].angleExponent : 0;
    out->precision = CaptionSketchUnit(distance, angle);
    out->captionMode = 0;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    out->style = (settings ? settings : &KernelPrefs.settings)->textStyles[kTextGroupValues];
    // A new caption starts with an empty node as its tree; 0 is returned when that cannot be made,
    // with the other fields already filled in.
    out->tree = MfsNewNode(kMfsEmpty, nullptr, 0);
    return out->tree ? 1 : 0;
}

// Changes how the caption names its object. The tree is rebuilt at once for ordinary objects; a
// step of a custom tool just stores the mode and loses its slots.
void CaptionSetMode(GObj* obj, int mode) {
    if (!hasCaption(obj)) return;
    CalcCaptionPart* part = partOf(obj);
    // The second tree is dropped even when the mode stays the same, so a caller wanting mode 2 has
    // to supply the tree after this call.
    MfsFreeTree(part->secondTree);
    part->secondTree = nullptr;
    if (part->num.captionMode != mode) {
        part->num.captionMode = mode;
        TextObjClearRefs(obj);
        if (obj->toolIndex < 0) {
            // Invalidated once before the rebuild for the old box and once after it for the new
            // one, since the two can differ in size.
            SketchInvalidateObject(obj);
            CaptionBuildNameValue(obj);
            CaptionRefreshValue(obj);
            SketchInvalidateObject(obj);
        }
    }
    // Runs for an unchanged mode as well, because dropping the second tree can already have
    // altered the name.
    LabelPropagateChange(obj);
}

void CaptionShowName(GObj* obj) {
    CaptionSetMode(obj, 3);
}
void CaptionShowValueOnly(GObj* obj) {
    CaptionSetMode(obj, 1);
}
void CaptionShowDescription(GObj* obj) {
    CaptionSetMode(obj, 0);
}

// --- Box ---------------------------------------------------------------------------------------

void CaptionTextMargins(GObj*, int* x, int* y) {
    *x = DrawMetrics.textMarginX;
    *y = DrawMetrics.textMarginY;
}

// Recomputes the bounds from the laid-out tree, keeping the top left corner at the text's own
// position. Without a tree the old bounds stay.
void CaptionRelayoutBody(GObj* obj) {
    if (!obj) return;
    TextObject* t = textOf(obj);
    if (!t->tree) return;
    layOut(t->tree, &t->style);
    int mx, my;
    CaptionTextMargins(obj, &mx, &my);
    // With x = 100, a tree width of 80, an overhang of 2 and a margin of 4, the box is 90 wide and
    // its right edge lies at 190.
    const int width = t->tree->width + t->tree->overhang + 2 * mx;
    const int height = t->tree->top + t->tree->descent + 2 * my;
    obj->bounds = {t->x, t->y, MfsClamp16(t->x + width), MfsClamp16(t->y + height)};
}

void CaptionDrawBox(GObj* obj, DrawPort* port, float opacity, const Rect16* clip) {
    if (!obj || !port) return;
    TextObject* t = textOf(obj);
    if (!t->tree) return;
    int mx, my;
    CaptionTextMargins(obj, &mx, &my);
    MfsRenderContext rc{};
    rc.port = port;
    rc.style = t->style;
    rc.opacity = opacity;
    // The layout has to come before the baseline is computed, because tree->top is a result of it.
    if (t->tree->dirty) MfsLayout(&rc, t->tree);
    // The hovered reference gets a translucent marquee under its text.
    Rect16 hovered;
    // refAnchor counts from 1 with 0 for no hovered reference, while the slot list counts from 0.
    if (t->refAnchor > 0 && CaptionRefRect(t->refs, t->refAnchor - 1, obj, nullptr, &hovered))
        MarqueeDrawTranslucent(&hovered, port, 0);
    rc.x = MfsClamp16(obj->bounds.left + mx);
    // Text is drawn from its baseline: with bounds.top 50, a margin of 3 and an ascent of 12 it
    // lies at 65.
    rc.baseline = MfsClamp16(obj->bounds.top + my + t->tree->top);
    MfsDraw(&rc, t->tree, clip);
}

// Adds the area the text may paint to ink and tells whether its tree is ready to be drawn. A text
// with no port or no tree has nothing to wait for and counts as ready.
bool CaptionPaintPrepare(GObj* obj, DrawPort* port, Rect16* ink) {
    if (!obj || !port) return true;
    TextObject* t = textOf(obj);
    MfsNode* tree = t->tree;
    if (!tree) return true;
    if (tree->dirty) {
        MfsRenderContext rc{};
        rc.port = port;
        rc.style = t->style;
        MfsLayout(&rc, tree);
    }
    int mx, my;
    CaptionTextMargins(obj, &mx, &my);
    const int left = obj->bounds.left + mx, top = obj->bounds.top + my;
    // The box is padded by one text height on each side for glyphs reaching beyond their metrics.
    // With top = 100 and h = 15 it runs from 85 to 130 around text lying between 100 and 115.
    const int h = std::max(tree->top + tree->descent, 0);
    const Rect16 box = {MfsClamp16(left - h), MfsClamp16(top - h),
                        MfsClamp16(left + tree->width + tree->overhang + h),
                        MfsClamp16(top + 2 * h)};
    Rect16Union(ink, &box);
    return MfsTreePaintReady(tree);
}

// --- Text-argument providers -------------------------------------------------------------------

namespace {

template <int Form>
int defaultForms(GObj*, const TextArgRow** rows) {
    if (rows) *rows = nullptr;
    return 0;
}

// As CaptionRefreshRefs reads them, a asks for new markup when the object was recomputed, b says
// the old alternatives may be dropped, and c says there is no value to show. A plain name does not
// follow recomputes and is never undefined.
void defaultFlags(GObj*, int, int* a, int* b, int* c) {
    if (a) *a = 0;
    if (b) *b = 1;
    if (c) *c = 0;
}

// The described name in the provider's case, in the label's style; the parents of a name below
// level 2 get their labels shown when the style is asked for.
template <int Form>
MfsNode* defaultTree(GObj* obj, int, int* reparse, int* plainCopy, int* styled, MfsStyle* style,
                     int* keep, int withStyle) {
    if (reparse) *reparse = 0;
    if (plainCopy) *plainCopy = 0;
    if (keep) *keep = 1;
    if (styled) *styled = withStyle ? 1 : 0;
    if (withStyle && style) *style = obj->label.style;
    // Read before DescrObjectMarkup runs, so the test uses the level the label had on entry.
    const bool below = obj->label.level < kLabelDerived;
    MfsNode* node = DescrObjectMarkup(obj, nullptr, Form, 0);
    if (withStyle && below) LabelShowRangeParents(obj);
    return node;
}

// The two providers differ just in the case argument their trees pass to DescrObjectMarkup.
const TextArgRoutines kNamed = {defaultForms<-1>, defaultFlags, defaultTree<-1>};
const TextArgRoutines kGenus = {defaultForms<0>, defaultFlags, defaultTree<0>};

// Each row holds a sub mode followed by the string group and item of its title. Sub mode 0, the
// value, occurs in all three tables and is what CaptionRefMenu preselects.
const TextArgRow kParameterRows[] = {
    {10, kStrGroupFieldLabels, 0}, {0, kStrGroupFieldLabels, 1}, {13, kStrGroupFieldLabels, 2}};
const TextArgRow kCalcRows[] = {{10, kStrGroupFieldLabels, 0},
                                {0, kStrGroupFieldLabels, 1},
                                {13, kStrGroupFieldLabels, 2},
                                {14, kStrGroupFieldLabels, 3}};
const TextArgRow kMeasureRows[] = {{10, kStrGroupFieldLabels, 0},
                                   {0, kStrGroupFieldLabels, 1},
                                   {13, kStrGroupFieldLabels, 2},
                                   {11, kStrGroupFieldLabels, 4}};

bool isParameter(GObj* obj) {
    return obj->objClass == kClassCalc && CalcIsParameter(obj);
}

int measureForms(GObj* obj, const TextArgRow** rows) {
    const TextArgRow* r = kMeasureRows;
    int n = 4;
    // Parameters are calculations too, so they must be tested first or they would get the four
    // calculation rows.
    if (isParameter(obj)) {
        r = kParameterRows;
        n = 3;
    } else if (obj->objClass == kClassCalc) {
        r = kCalcRows;
    }
    if (rows) *rows = r;
    return n;
}

// A value must be rebuilt after each recompute and makes the quoting text undefined when it is
// missing. Names and descriptions, kinds 10 and 11, do neither, so a text can still name a
// measurement that has no value.
void measureFlags(GObj* obj, int subMode, int* a, int* b, int* c) {
    const int kind = CaptionKindOfSubMode(obj, subMode);
    int fa = 1, fb = 0, fc = hasValue(partOf(obj)) ? 0 : 1;
    if (kind == 10 || kind == 11) {
        fa = 0;
        fb = 1;
        fc = 0;
    } else if (kind == 1) {
        fa = fb = 1;
        fc = 0;
    }
    if (a) *a = fa;
    if (b) *b = fb;
    if (c) *c = fc;
}

// The value with its unit, in a row.
MfsNode* valueMarkup(GObj* obj, double value) {
    CalcCaptionPart* part = partOf(obj);
    MfsNode* row = NumMarkupTemplate(value, part->num.precision, piAllowed(obj));
    if (!row) return nullptr;
    int distance = 0, angle = 0, third = 0;
    MeasureDimensions(obj, &distance, &angle, &third);
    // DescrUnitNode appends the unit to the row itself; if it fails the number is given up too, so
    // a value is not shown without its unit.
    if ((distance != 0 || angle != 0) && !DescrUnitNode(angle, distance, row)) {
        MfsTreeFree(row);
        return nullptr;
    }
    return row;
}

struct SumData {
    // Owned by this record until the template takes it; null afterwards.
    MfsNode* value;
};

int sumArgCallback(MfsNode** out, const void*, int32_t length, MfsNode* parent,
                   MfsParseContext* context) {
    *out = nullptr;
    auto* d = static_cast<SumData*>(context->callerData);
    if (length != 1 || !d->value) return 3;
    MfsNode* node = d->value;
    // Cleared when handed over, so the caller's later free cannot reach a node that already
    // belongs to the tree, and a second use is refused.
    d->value = nullptr;
    return give(out, node, parent);
}

// Builds the markup of one aspect of a measurement or calculation: its label, its description, its
// value, or its value with a leading sign for use as a term in a sum. The tree returned belongs to
// the caller.
MfsNode* measureTree(GObj* obj, int subMode, int* reparse, int* plainCopy, int* styled,
                     MfsStyle* style, int* keep, int withStyle) {
    if (reparse) *reparse = 0;
    if (plainCopy) *plainCopy = 0;
    if (keep) *keep = 1;
    if (styled) *styled = withStyle ? 1 : 0;
    if (withStyle && style) *style = textOf(obj)->style;
    CalcCaptionPart* part = partOf(obj);
    switch (CaptionKindOfSubMode(obj, subMode)) {
        case 10:
            // The label text has to be generated before its tree is copied.
            LabelNeedText(kLabelMeasured, obj);
            return LabelCopyTree(obj);
        case 11: {
            // The description is parsed as a nested name without slots, whatever mode the object's
            // own caption is in.
            CaptionParseData d = {{obj, 1}, nullptr, 0, 0, 0, 0};
            MeasureDimensions(obj, &d.distance, &d.angle, &d.third);
            char16_t templ[kTemplateMax];
            const int n =
                StrGroupLoadW(kStrGroupCaptionMarkup, part->captionItem, templ, kTemplateMax);
            MfsParseContext ctx{};
            ctx.argument = CaptionArgCallback;
            ctx.encoding = 8;
            ctx.callerData = &d;
            MfsNode* node = nullptr;
            if (MfsParseTemplate(&ctx, &node, templ, size_t(n)) >= 2) return nullptr;
            return node;
        }
        case 13: {
            if (!hasValue(part)) return stringText(kStrGroupUnitSuffixes, kItemUndefined);
            // The sign is written by the template and the value is passed without it: 5 becomes "
            // + 5", and -5 is shown with a minus sign between spaces followed by 5, not as a plus
            // followed by -5.
            const bool negative = part->num.value < 0;
            SumData d = {valueMarkup(obj, negative ? -part->num.value : part->num.value)};
            if (!d.value) return nullptr;
            MfsParseContext ctx{};
            ctx.argument = sumArgCallback;
            ctx.encoding = 3;
            ctx.callerData = &d;
            MfsNode* node = nullptr;
            const int rc = MfsParseTemplateZ(
                &ctx, &node, negative ? "<H<T' '><!103><T' '><%A>>" : "<H<T' + '><%A>>");
            // Frees the value when the parse ended before taking it; after a hand-over the pointer
            // is null.
            MfsTreeFree(d.value);
            return rc >= 2 ? nullptr : node;
        }
        default:
            if (!hasValue(part)) return stringText(kStrGroupUnitSuffixes, kItemUndefined);
            return valueMarkup(obj, part->num.value);
    }
}

const TextArgRoutines kMeasure = {measureForms, measureFlags, measureTree};

}  // namespace

// Maps a stored sub mode to what is shown: 10 the label, 11 the description, 12 the value, 13 the
// signed value, and 1 a value whose absence does not make the text undefined. Unknown sub modes
// fall back to the value. A parameter has no description, so 11 gives its label and 14 its value.
int CaptionKindOfSubMode(GObj* obj, int subMode) {
    switch (subMode) {
        case 1:
            return 1;
        case 2:
            return 11;
        case 3:
        case 10:
            return 10;
        case 4:
        case 13:
            return 13;
        case 11:
            return isParameter(obj) ? 10 : 11;
        case 14:
            return isParameter(obj) ? 12 : 11;
        default:
            return 12;
    }
}

const TextArgRoutines* DescrProviderNamed(GObj*) {
    return &kNamed;
}

const TextArgRoutines* DescrProviderGenus(GObj*) {
    return &kGenus;
}

const TextArgRoutines* CaptionMeasureTextArgs(GObj*) {
    return &kMeasure;
}

// --- References --------------------------------------------------------------------------------

namespace {

// A reference is a choice node whose parameter packs the parent's position, counted from 1, in the
// low half and the sub mode above it. Parent 3 with sub mode 10 is stored as 10 * 65536 + 3 =
// 655363.
int refParent(const MfsNode* node) {
    return int(node->param & kCaptionRefParentMask);
}
int refSubMode(const MfsNode* node) {
    return int(node->param >> 16);
}

struct CountData {
    int parents;
    int mode;
    NodeSlotList* list;
    // References met so far, which is also the slot index of the next one.
    int count;
};

// Handles one reference in the mode of the walk: 1 empties it, 2 fills a fresh slot, 3 restores a
// slot, and others count. It returns 1 throughout so that the walk goes on.
int countVisitor(MfsNode* node, void* user) {
    auto* d = static_cast<CountData*>(user);
    const int parent = refParent(node);
    // A reference to a parent outside the list is neither counted nor given a slot, so the slot
    // numbers have no gap for it.
    if (parent < 1 || parent > d->parents) return 1;
    switch (d->mode) {
        case 1: {
            // Alternatives are numbered from 1 and removed from the last, so the remaining numbers
            // stay valid during the loop.
            auto* choice = static_cast<MfsChoiceNode*>(node);
            while (choice->altCount > 0) MfsChoiceRemoveAlternative(node, choice->altCount);
            break;
        }
        case 2:
            if (NodeSlot* s = NodeSlotAt(d->list, d->count))
                *s = {node, uint16_t(parent), refSubMode(node), 0};
            break;
        case 3:
            // The node and the object it names: a list whose slots were cleared gets both back.
            if (NodeSlot* s = NodeSlotAt(d->list, d->count)) {
                // The fields are set one by one so that the slot's changeCount survives; mode 2
                // resets it to 0.
                s->node = node;
                s->parent = uint16_t(parent);
                s->subMode = refSubMode(node);
            }
            break;
        default:
            break;
    }
    d->count++;
    return 1;
}

// The texts whose references are being refreshed now (re-entry is refused per text).
std::vector<GObj*> refreshing;

const TextArgRoutines* providerOf(GObj* obj) {
    // The class indexes a table, so it is checked against the table's size first.
    if (!obj || obj->objClass < 0 || obj->objClass >= kObjClassCount) return nullptr;
    ObjTextArgsFn fn = GObjClassRows[obj->objClass].textArgs;
    return fn ? fn(obj) : nullptr;
}

bool visitAll(MfsNode* node, CaptionRefVisitor visitor, void* user) {
    for (MfsNode* n = node; n; n = n->next) {
        if (n->type == kMfsChoice) {
            // A choice is reported but not entered, so references inside quoted markup are not
            // mistaken for those of this text.
            if (!visitor(n, user)) return false;
            continue;
        }
        if (!visitAll(n->firstChild, visitor, user)) return false;
    }
    return true;
}

}  // namespace

void CaptionVisitRefs(MfsNode* tree, CaptionRefVisitor visitor, void* user) {
    if (!tree || !visitor) return;
    // A root that is itself a reference is reported alone; the walk below starts at the children
    // and would miss it.
    if (tree->type == kMfsChoice) {
        visitor(tree, user);
        return;
    }
    visitAll(tree->firstChild, visitor, user);
}

// The walk is in tree order, so the same tree and parent count give each reference the same index
// on every call.
int CaptionCountRefs(int parentCount, int mode, NodeSlotList* list, MfsNode* tree) {
    CountData d = {parentCount, mode, list, 0};
    CaptionVisitRefs(tree, countVisitor, &d);
    return d.count;
}

// The provider's markup of an aspect, post-processed: a plain copy when it asks for one (taking
// the markup's place unless it is kept), wrapped in its style when it asks for one.
static MfsNode* providerMarkup(GObj* object, int subMode, int first) {
    const TextArgRoutines* provider = providerOf(object);
    if (!provider || !provider->formTree) return nullptr;
    int reparse = 0, plainCopy = 0, styled = 0, keep = 1;
    MfsStyle style{};
    MfsNode* markup =
        provider->formTree(object, subMode, &reparse, &plainCopy, &styled, &style, &keep, first);
    if (!markup) return nullptr;
    if (reparse || plainCopy || !keep) {
        // When the copy fails, markup that may be kept is used as it is; markup that may not be
        // kept is freed and the reference fails.
        MfsNode* copy = DescrCopyPlain(markup, 0, 1);
        if (!keep || copy) {
            MfsTreeFree(markup);
            markup = copy;
        }
        if (!markup) return nullptr;
    }
    if (styled) {
        MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
        if (!span) {
            MfsTreeFree(markup);
            return nullptr;
        }
        static_cast<MfsStyleNode*>(span)->style = style;
        MfsAppendChild(span, markup);
        markup = span;
    }
    return markup;
}

int CaptionBuildRef(GObj* object, MfsNode* node, int subMode, int first) {
    if (!node || node->type != kMfsChoice) return 0;
    MfsNode* markup = providerMarkup(object, subMode, first);
    if (!markup) return 0;
    // The choice owns the markup once it is added; until then it has to be freed here.
    if (!MfsChoiceAddAlternative(node, markup)) {
        MfsTreeFree(markup);
        return 0;
    }
    // Selects the first alternative. Callers replacing old content must have emptied the choice,
    // or the old one would stay on show.
    MfsSetParam(node, 1);
    return 1;
}

int CaptionCanRef(GObj* object) {
    const TextArgRoutines* provider = providerOf(object);
    return provider && provider->formTree ? 1 : 0;
}

// Makes a reference to object and adds it to the parents unless it is already there. On failure
// the parent list is left as long as it was.
MfsNode* CaptionNewRef(ArenaList* parents, GObj* object, int subMode) {
    if (!parents || !object) return nullptr;
    const int n = *parents ? ArenaCountOf(*parents) : 0;
    int position = 0;
    for (int i = 0; i < n && !position; ++i)
        if (GObjListAt(*parents, i) == object) position = i + 1;
    bool appended = false;
    if (!position) {
        // The new position has to fit the parent bits of the node's parameter, which limits the
        // length of the list.
        if (n >= kCaptionRefParentMask || !GObjListAppend(parents, object)) return nullptr;
        position = n + 1;
        appended = true;
    }
    MfsNode* node = MfsNewNode(kMfsChoice, nullptr, intptr_t(subMode) * 65536 + position);
    if (!node || !CaptionBuildRef(object, node, subMode, 1)) {
        MfsTreeFree(node);
        // Takes the appended parent off again, so that the text does not depend on an object it
        // never quotes.
        if (appended) ArenaSetCount(*parents, uint32_t(n));
        return nullptr;
    }
    return node;
}

// Returns the number of references even when the list cannot be allocated, so a caller has to test
// the list and not the count.
int CaptionRebuildRefList(int parentCount, NodeSlotList** list, MfsNode* tree) {
    *list = nullptr;
    // The first walk sizes the list and the second fills it; both skip the same references, so
    // each counted one has a slot.
    const int count = CaptionCountRefs(parentCount, 0, nullptr, tree);
    if (count == 0) return 0;
    NodeSlotList* fresh = NodeSlotListNew(count);
    if (!fresh) return count;
    CaptionCountRefs(parentCount, 2, fresh, tree);
    *list = fresh;
    return count;
}

int CaptionRefsRefreshing(GObj* obj) {
    for (GObj* o : refreshing)
        if (o == obj) return 1;
    return 0;
}

// Brings the quoted markup in a text up to date and lays the text out when something changed. It
// also decides whether the text is defined and whether it must be recomputed later because a text
// it quotes is still being refreshed.
void CaptionRefreshRefs(GObj* obj) {
    if (!obj || CaptionRefsRefreshing(obj)) return;
    TextObject* t = textOf(obj);
    NodeSlotList* list = t->refs;
    // Pushed before the loop and popped after the relayout, so a call coming back to this text
    // from within is turned away.
    refreshing.push_back(obj);
    obj->defined = 1;
    int pending = 0;
    bool rebuilt = false;
    const int parents = obj->parents ? ArenaCountOf(obj->parents) : 0;
    for (int i = 0; list && i < list->count; ++i) {
        NodeSlot& slot = list->slots[i];
        if (!slot.node || slot.parent < 1 || slot.parent > parents) continue;
        GObj* object = GObjListAt(obj->parents, slot.parent - 1);
        const TextArgRoutines* provider = providerOf(object);
        if (!provider) continue;
        int a = 0, b = 0, c = 0;
        if (provider->formFlags) provider->formFlags(object, slot.subMode, &a, &b, &c);
        // One quoted value that is missing makes the whole text undefined, and the references
        // after it keep their old markup.
        if (c) {
            obj->defined = 0;
            break;
        }
        // The quoted text is itself being refreshed further up the call chain, so its content is
        // not final yet. The loop stops and pendingRecompute records that work remains.
        if (GenusIsA(object->genus, kGenusText) && CaptionRefsRefreshing(object)) {
            pending = 1;
            break;
        }
        auto* choice = static_cast<MfsChoiceNode*>(slot.node);
        // The recompute count is compared with the one stored at the last build, so an unchanged
        // object costs no new markup.
        const bool changed = a && int32_t(object->recomputeCount) != slot.changeCount;
        if (choice->altCount == 0 || changed) {
            // The old markup has to go first, since CaptionBuildRef shows alternative 1 and the
            // new one must take that place.
            if (b || changed)
                while (choice->altCount > 0)
                    MfsChoiceRemoveAlternative(slot.node, choice->altCount);
            // The last argument asks for no style of its own, so rebuilt markup follows the text
            // around it.
            CaptionBuildRef(object, slot.node, slot.subMode, 0);
            slot.changeCount = int32_t(object->recomputeCount);
            rebuilt = true;
        }
    }
    // A tree never laid out (read from a clip or a stored record) is laid out too: the text's box
    // comes from its layout, and a pasted text would otherwise stay an empty box.
    if (rebuilt || (t->tree && t->tree->dirty)) ObjClassRelayout(0, obj);
    refreshing.pop_back();
    t->pendingRecompute = pending;
}

// Marks the object and everything that depends on it directly or through others. One forward pass
// is enough because parents stand before their children in the list: a child marked here in turn
// marks its own children further on.
void CaptionMarkTextDependents(GObj* obj) {
    if (!obj || !GObjIsListed(obj)) return;
    MarkSetSlot(kLabelRenamedMark, obj, nullptr, 0);
    for (GObj* at = obj->listNext; at && at != kNoLink; at = at->listNext) {
        if (MarkHasFlag(at, kLabelRenamedMark)) continue;
        const int n = at->parents ? ArenaCountOf(at->parents) : 0;
        for (int i = 0; i < n; ++i) {
            GObj* parent = GObjListAt(at->parents, i);
            if (parent && MarkHasFlag(parent, kLabelRenamedMark)) {
                MarkSetSlot(kLabelRenamedMark, at, nullptr, 0);
                break;
            }
        }
    }
}

void CaptionMarkClear(GObj* obj) {
    if (!obj || !GObjIsListed(obj)) return;
    // Marks are set from obj onward only, so clearing can start there too.
    for (GObj* at = obj; at && at != kNoLink; at = at->listNext)
        MarkClearFromObject(nullptr, kLabelRenamedMark, at);
}

// Gives the rectangle of one reference in view coordinates. It still returns 1 with a null object
// when the slot's parent position is outside the parent list.
int CaptionRefRect(NodeSlotList* list, int index, GObj* obj, GObj** object, Rect16* rect) {
    NodeSlot* slot = NodeSlotAt(list, index);
    if (!slot || !slot->node || !obj) return 0;
    Rect16 r;
    if (!MfsNodeRect(&r, slot->node)) return 0;
    int mx, my;
    CaptionTextMargins(obj, &mx, &my);
    TextObject* t = textOf(obj);
    const int top = t->tree ? t->tree->top : 0;
    // Node rectangles are measured from the start of the baseline, so the margins and the tree's
    // ascent are added to the corner of the bounds.
    const int x0 = obj->bounds.left + mx, y0 = obj->bounds.top + my + top;
    *rect = {MfsClamp16(x0 + r.left), MfsClamp16(y0 + r.top), MfsClamp16(x0 + r.right),
             MfsClamp16(y0 + r.bottom)};
    if (object) {
        const int n = obj->parents ? ArenaCountOf(obj->parents) : 0;
        *object = slot->parent >= 1 && slot->parent <= n
                      ? GObjListAt(obj->parents, slot->parent - 1)
                      : nullptr;
    }
    return 1;
}

bool CaptionRowsOfKind87(GObj* obj, Point16 point, GObj** object, int* index) {
    // Other texts are turned away because their refs can hold something else: a caption keeps its
    // number and unit nodes there.
    if (!obj || obj->constraint != kRowDynamicText) return false;
    NodeSlotList* list = textOf(obj)->refs;
    for (int i = 0; list && i < list->count; ++i) {
        Rect16 r;
        GObj* o = nullptr;
        if (!CaptionRefRect(list, i, obj, &o, &r)) continue;
        // The edges count as inside, and where two references touch, the earlier one wins.
        if (point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom) {
            if (object) *object = o;
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

MfsNode* CaptionRowMarkup(int row, GObj* object) {
    const TextArgRoutines* provider = providerOf(object);
    if (!provider || !provider->forms) return nullptr;
    const TextArgRow* rows = nullptr;
    const int n = provider->forms(object, &rows);
    if (row < 0 || row >= n || !rows) return nullptr;
    // Each step runs only if the one before gave a node, so a single test of markup covers all the
    // failures.
    MfsNode* line = MfsNewNode(kMfsRow, nullptr, 0);
    MfsNode* title = line ? DescrTextNode(rows[row].item, rows[row].group) : nullptr;
    MfsNode* markup = title ? providerMarkup(object, rows[row].subMode, 0) : nullptr;
    if (!markup) {
        MfsTreeFree(title);
        MfsTreeFree(line);
        return nullptr;
    }
    MfsAppendChild(line, title);
    MfsAppendChild(line, markup);
    return line;
}

// Lets the user choose how an object is quoted. True means the menu was shown; a cancelled menu
// leaves state at -1, so callers have to look at both.
bool CaptionRefMenu(int* state, GObj* object, Point16 point) {
    *state = -1;
    const TextArgRoutines* provider = providerOf(object);
    if (!provider || !provider->forms) return false;
    const TextArgRow* rows = nullptr;
    const int n = provider->forms(object, &rows);
    // With fewer than two rows there is nothing to choose between.
    if (n < 2 || !rows) return false;
    std::vector<MfsNode*> items(size_t(n), nullptr);
    int preselect = -1;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        items[size_t(i)] = CaptionRowMarkup(i, object);
        // One row that cannot be built cancels the menu, because the chosen index must match the
        // row table.
        ok = items[size_t(i)] != nullptr;
        if (preselect < 0 && rows[i].subMode == 0) preselect = i;
    }
    if (ok) {
        const int chosen =
            UiFormulaPopupMenu(items.data(), n, preselect < 0 ? 0 : preselect, point);
        if (chosen >= 0 && chosen < n) *state = rows[chosen].subMode;
    }
    // The menu items stay owned here and are freed whether or not the menu was shown.
    for (MfsNode* item : items) MfsTreeFree(item);
    return ok;
}

namespace {

int parentsOf(GObj* obj) {
    return obj->parents ? ArenaCountOf(obj->parents) : 0;
}

}  // namespace

int CaptionRefsCount(GObj* obj) {
    if (!obj) return 0;
    return CaptionCountRefs(parentsOf(obj), 0, nullptr, textOf(obj)->tree);
}

int CaptionRefsBytes(GObj* obj) {
    // Four bytes per counted reference, so references to parents outside the list take no space.
    return 4 * CaptionRefsCount(obj);
}

void CaptionRefsStore(GObj* obj) {
    if (!obj) return;
    TextObject* t = textOf(obj);
    // Gives a list that lost its node pointers those pointers back and keeps the change counts, so
    // up-to-date references are not built again.
    if (t->refs) CaptionCountRefs(parentsOf(obj), 3, t->refs, t->tree);
}

// Empties the references whose provider allows it, such as names, and asks for a recompute.
// CaptionRefreshRefs rebuilds a choice without alternatives even when the object was not
// recomputed, which is how a renamed object gets its new name into the text.
void CaptionScanRefs(GObj* obj) {
    if (!obj) return;
    TextObject* t = textOf(obj);
    NodeSlotList* list = t->refs;
    const int parents = parentsOf(obj);
    for (int i = 0; list && i < list->count; ++i) {
        NodeSlot& slot = list->slots[i];
        if (!slot.node || slot.parent < 1 || slot.parent > parents) continue;
        GObj* object = GObjListAt(obj->parents, slot.parent - 1);
        const TextArgRoutines* provider = providerOf(object);
        if (!provider || !provider->formFlags) continue;
        int a = 0, b = 0, c = 0;
        provider->formFlags(object, slot.subMode, &a, &b, &c);
        // Plain values are left alone; the recompute count already tells when they need new
        // markup.
        if (!b) continue;
        auto* choice = static_cast<MfsChoiceNode*>(slot.node);
        while (choice->altCount > 0) MfsChoiceRemoveAlternative(slot.node, choice->altCount);
    }
    t->pendingRecompute = 1;
}
