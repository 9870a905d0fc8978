// Text caption objects: coordinate and equation texts, dynamic and pegged texts, caption handles
// and text arguments.
#include "text/captionobj.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "app/shellsvc.h"
#include "calc/coordsys.h"
#include "docfile/prefs.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/graph.h"
#include "kernel/nesting.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/caption.h"
#include "text/descr.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/numformat.h"
#include "tools/toolsvc.h"

namespace {

// --- Coordinate and equation texts --------------------------------------------------------------

constexpr int kModeUnused = -1;  // the form does not show this value
constexpr int kModeAngle = 4;    // an angle: a fraction of pi when the sketch shows radians
constexpr int kTemplateMax = 512;

// One form of a computed text: its construction, template item, the sign mode and slot letter of
// values 1 to 4 (0 for a value the form does not show) and its alternative in the form choice.
struct CoordForm {
    int construction;
    int item;
    // Each value's entry is handed to NumToMarkup as its sign mode, except kModeUnused, which
    // skips the value, and kModeAngle, which selects the angle branch in CoordTextFill.
    int modes[4];
    char letters[4];
    // Counted from 1 within the construction. It must equal the position at which CoordTextBuild
    // appends this form, because CoordTextFill writes it straight into the choice node.
    int alternative;
};

// The row index is the form number that CoordTextForm returns, and the row order within a
// construction fixes the alternatives' numbers. So rows 2, 3 and 4 (construction 58) are
// alternatives 1, 2 and 3, and moving a row breaks both links. Forms of one construction use
// different letters, so each has number slots of its own.
constexpr CoordForm kCoordForms[] = {
    {.construction = 57,
     .item = 18,
     .modes = {0, 0, -1, -1},
     .letters = {'a', 'b'},
     .alternative = 1},
    {.construction = 88,
     .item = 19,
     .modes = {0, kModeAngle, -1, -1},
     .letters = {'a', 'b'},
     .alternative = 1},
    {.construction = 58,
     .item = 20,
     .modes = {2, 1, -1, -1},
     .letters = {'a', 'b'},
     .alternative = 1},
    {.construction = 58, .item = 21, .modes = {0, -1, -1, -1}, .letters = {'c'}, .alternative = 2},
    {.construction = 58,
     .item = 22,
     .modes = {-1, 0, -1, -1},
     .letters = {0, 'd'},
     .alternative = 3},
    {.construction = 59,
     .item = 23,
     .modes = {1, 1, 0, -1},
     .letters = {'a', 'b', 'c'},
     .alternative = 1},
    {.construction = 59,
     .item = 24,
     .modes = {-1, 1, 0, -1},
     .letters = {0, 'd', 'e'},
     .alternative = 2},
    {.construction = 59,
     .item = 25,
     .modes = {1, -1, 0, -1},
     .letters = {'f', 0, 'g'},
     .alternative = 3},
    {.construction = 59,
     .item = 26,
     .modes = {-1, -1, 0, -1},
     .letters = {0, 0, 'h'},
     .alternative = 4},
    {.construction = 59,
     .item = 27,
     .modes = {1, 1, 0, 0},
     .letters = {'i', 'j', 'k', 'l'},
     .alternative = 5},
};
// CoordTextForm returns the rows as literal numbers 0 to 9, so a row added or removed here needs
// the same change there.
static_assert(std::size(kCoordForms) == 10);

// The cast checks nothing: the caller must know that the object is a text, and TextObject must
// begin with its GObj part.
TextObject* textOf(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

// Ends an argument callback: 0 when the node was delivered, 2 when it could not be made. The
// callback itself answers 3 for an argument it does not know. CoordTextTemplate treats a parse
// result of 2 or more as failure.
int give(MfsNode** out, MfsNode* node, MfsNode* parent) {
    if (!node) return 2;
    if (parent) MfsAppendChild(parent, node);
    *out = node;
    return 0;
}

// The parse record of a computed text's templates; DescrArgCallback reads its first member.
struct CoordParseData {
    DescrParseData base;
    NodeSlotList* slots;
};

// "A" the described object's name, "X" and "Y" the axes' names, "U" the angle unit (its setting
// kept in entry 7), "a" to "l" the number slot of that letter.
int CoordTextArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                         MfsParseContext* context) {
    *out = nullptr;
    auto* d = static_cast<CoordParseData*>(context ? context->callerData : nullptr);
    // The encoding is tested before the text is read as 16-bit characters. Only one-letter
    // arguments are known here.
    if (!d || length != 1 || context->encoding != 8) return 3;
    const char16_t head = static_cast<const char16_t*>(text)[0];
    switch (head) {
        case u'A':
            // The name and axis arguments are passed on with the same context, which works because
            // the describing record is the first member of the caller data.
            return DescrArgCallback(out, u"1", 1, parent, context);
        case u'X':
            return DescrArgCallback(out, u"X2", 2, parent, context);
        case u'Y':
            return DescrArgCallback(out, u"Y2", 2, parent, context);
        case u'U': {
            // Entry 7 is also the first slot of letter "c" (1 + 3 * 2). The polar form fills only
            // "a" and "b", entries 1 to 6, so the entry is free to remember the unit.
            // CaptionComputeCoordText compares it later to see whether the text must be rebuilt.
            if (NodeSlot* s = NodeSlotAt(d->slots, kCoordSlotAngleUnit)) {
                const DocSettingsBlock* settings = SketchCurrentSettings();
                s->subMode = settings ? settings->angleUnit : 0;
            }
            return give(out, DescrUnitNode(1, 0, nullptr), parent);
        }
        default:
            break;
    }
    if (head < u'a' || head >= u'a' + kCoordLetters) return 3;
    MfsNode* node = nullptr;
    // Three entries per letter: "a" starts at 1, "c" at 7 and "l" at 34, whose last entry, 36, is
    // the end of the 37-entry list.
    if (!NumSlotNewText(nullptr, &node, d->slots, kCoordSlotFirstValue + 3 * (head - u'a')))
        return 2;
    return give(out, node, parent);
}

}  // namespace

MfsNode* CoordTextTemplate(GObj* obj, NodeSlotList* slots, int item) {
    char16_t templ[kTemplateMax];
    const int n = StrGroupLoadW(kStrGroupCaptionMarkup, item, templ, kTemplateMax);
    // An item that is missing or empty counts as a failure, so the caller never gets a tree
    // without content.
    if (n <= 0) return nullptr;
    CoordParseData d = {{obj, 0}, slots};
    MfsParseContext ctx{};
    ctx.argument = CoordTextArgCallback;
    ctx.encoding = 8;
    ctx.callerData = &d;
    MfsNode* tree = nullptr;
    // Results below 2 are accepted and their tree is handed over to the caller.
    if (MfsParseTemplate(&ctx, &tree, templ, size_t(n)) >= 2) return nullptr;
    return tree;
}

// The choice and its slots are assembled aside and installed only when complete, so each failure
// can simply free them and leave the text as it was.
int CoordTextBuild(GObj* obj) {
    NodeSlotList* slots = NodeSlotListNew(kCoordSlotCount);
    if (!slots) return 0;
    MfsNode* choice = MfsNewNode(kMfsChoice, nullptr, 0);
    bool ok = choice != nullptr;
    for (const CoordForm& form : kCoordForms) {
        if (!ok) break;
        // All forms of the construction are built now, not just the one needed, so that a later
        // change of form only switches the alternative in CoordTextFill.
        if (form.construction != obj->constraint) continue;
        MfsNode* tree = CoordTextTemplate(obj, slots, form.item);
        if (!tree || !MfsChoiceAddAlternative(choice, tree)) {
            // A tree that was not added to the choice still belongs to this function. It is null
            // here when the template itself failed.
            MfsTreeFree(tree);
            ok = false;
        }
    }
    // A construction without a row in the table ends with no alternatives and is refused like a
    // failed build.
    if (!ok || !choice || static_cast<MfsChoiceNode*>(choice)->altCount == 0) {
        MfsTreeFree(choice);
        NodeSlotListFree(slots);
        return 0;
    }
    // The same node is the text's tree and entry 0 of its list; CoordTextFill reaches it through
    // the entry. Tree and list must therefore be replaced together.
    slots->slots[kCoordSlotChoice].node = choice;
    TextObject* t = textOf(obj);
    MfsTreeFree(t->tree);
    t->tree = choice;
    NodeSlotListFree(t->refs);
    t->refs = slots;
    return 1;
}

int CoordTextFill(GObj* obj, int form, const double* values) {
    if (form < 0 || form >= int(std::size(kCoordForms))) return 0;
    const CoordForm& f = kCoordForms[form];
    TextObject* t = textOf(obj);
    NodeSlot* choiceSlot = NodeSlotAt(t->refs, kCoordSlotChoice);
    if (!choiceSlot || !choiceSlot->node) return 0;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // Without sketch settings the precisions come from the preferences. Entry 1 serves angles and
    // entry 2 the other numbers.
    const int32_t* p = settings ? settings->precisions : KernelPrefs.settings.precisions;
    // Unit 0 means radians. Without sketch settings an angle is written as a plain decimal.
    const bool radians = settings && settings->angleUnit == 0;
    // A number that fails clears the result but does not stop the loop, so the remaining values
    // are still written.
    int ok = 1;
    for (int i = 0; i < 4; ++i) {
        const int mode = f.modes[i];
        if (mode == kModeUnused || !f.letters[i]) continue;
        // For example, the single value of row 8 has letter "h", so it goes to entry 1 + 3 * 7 =
        // 22.
        const int index = kCoordSlotFirstValue + 3 * (f.letters[i] - 'a');
        if (mode == kModeAngle) {
            bool negative = false;
            int numerator = 0, denominator = 0;
            // Only an angle that NumPiFraction recognises is written as a fraction of pi; other
            // radian values fall back to decimals.
            if (radians && NumPiFraction(values[i], &negative, &numerator, &denominator))
                ok &= NumPiToMarkup(t->refs, index, negative, numerator, denominator);
            else
                ok &= NumToMarkup(t->refs, index, values[i], p[1], kNumSignPlain);
        } else {
            ok &= NumToMarkup(t->refs, index, values[i], p[2], mode);
        }
    }
    MfsNode* choice = choiceSlot->node;
    if (choice->typeParam != f.alternative) MfsSetParam(choice, f.alternative);
    // Marked dirty even when the alternative stays the same, because the numbers inside it may
    // have changed and the layout must be redone.
    MfsChoiceMarkDirty(choice);
    return ok;
}

// The target comes first and the measured value second: SnapToValue(1, 0.99999999999) gives
// exactly 1, while SnapToValue(1, 0.999) gives 0.999. A NaN fails the comparison and is returned
// unchanged, so the caller's finiteness test still sees it.
double SnapToValue(double x, double value) {
    return std::fabs(value - x) <= 1e-10 ? x : value;
}

// The result is a row of kCoordForms, and each value goes to the position where that row has a
// letter. Positions the form does not use are not written, so the caller must clear the array
// first.
int CoordTextForm(GObj* described, const CoordSystem* system, int construction, double* values) {
    const double ox = system->origin[0], oy = system->origin[1];
    const double sx = system->unit[0], sy = system->unit[1];
    // Pixel y grows downward, hence the minus sign. With the origin at (100, 100) and units of 50,
    // the pixel (150, 50) becomes (1, 1). A zero unit is not tested here; CaptionComputeCoordText
    // turns away results that are not finite.
    auto toAxes = [&](double px, double py, double* x, double* y) {
        *x = (px - ox) / sx;
        *y = -(py - oy) / sy;
    };
    switch (construction) {
        case 57:
        case 88: {
            const GeomPoint pt = PointObjPosition(described);
            double x, y;
            toAxes(pt.x, pt.y, &x, &y);
            if (construction == 57) {
                values[0] = x;
                values[1] = y;
                return 0;
            }
            const double r = std::sqrt(x * x + y * y);
            values[0] = r;
            // At the origin the angle is set to 0 by hand, since atan2 can return pi or minus pi
            // there when x is a negative zero.
            values[1] = r == 0 ? 0.0 : GeomAngleToUnits(std::atan2(y, x), 1);
            return 1;
        }
        case 58: {
            const StraightRecord* s = StraightObjRecord(described);
            if (!s) return -1;
            double x1, y1, x2, y2;
            toAxes(s->x0, s->y0, &x1, &y1);
            toAxes(s->x1, s->y1, &x2, &y2);
            // A vertical line has no slope and would divide by zero below, so it gets its own form
            // with the x position alone.
            if (x2 - x1 == 0) {
                values[0] = x1;
                return 3;
            }
            double m = (y2 - y1) / (x2 - x1);
            // The intercept is worked out before the slope is snapped, from the second point: (0,
            // 1) and (2, 5) give m = 2 and b = 5 - 2 * 2 = 1. Rounding noise around 0, 1 and -1 is
            // removed so that such values are exact when written.
            const double b = SnapToValue(0, y2 - x2 * m);
            m = SnapToValue(-1, SnapToValue(1, m));
            if (SnapToValue(0, m) == 0) {
                // The value goes to position 1, not 0, because row 4 has its letter "d" there.
                values[1] = b;
                return 4;
            }
            values[0] = m;
            values[1] = b;
            return 2;
        }
        case 59: {
            // Construction 59 relies on the described parent being a circle; the class is not
            // tested here.
            const auto* c = reinterpret_cast<const CircleObject*>(described);
            // The first two values are the centre's axis coordinates negated, as a circle's
            // equation subtracts them from x and y. A centre at (3, 2) gives -3 and -2; y needs no
            // minus here because the flip and the negation cancel out.
            values[0] = -(c->centre[0] - ox) / sx;
            values[1] = (c->centre[1] - oy) / sy;
            values[2] = c->radius / sx;
            // With unequal axis units the circle has a different radius along each axis, so the
            // form with both radii is used wherever the centre lies.
            if (std::fabs(sx - sy) >= 1e-13) {
                values[3] = c->radius / sy;
                return 9;
            }
            // The tests against zero are exact: row 5 has a centre off both axes, row 6 one on the
            // y axis, row 7 one on the x axis and row 8 one at the origin.
            if (values[0] != 0 && values[1] != 0) return 5;
            if (values[1] != 0) return 6;
            if (values[0] != 0) return 7;
            return 8;
        }
        default:
            return -1;
    }
}

void CaptionComputeCoordText(GObj* obj, const ObjRef* parents) {
    static bool busy = false;  // the text's own building may recompute it
    if (busy) return;
    TextObject* t = textOf(obj);
    int stale = 0;
    // A non-zero answer postpones the work: the stale bits are added to those already pending, and
    // the text keeps its content and its defined state.
    if (ObjClassVisibleInContext(obj, &stale)) {
        t->pendingRecompute |= stale;
        return;
    }
    GObj* described = ObjRefDeref(parents[0]);
    GObj* system = ObjRefDeref(parents[1]);
    if (!described || !system || system->objClass != kClassCoordSystem) {
        obj->defined = 0;
        return;
    }
    double values[4] = {};
    const int form =
        CoordTextForm(described, reinterpret_cast<CoordSystem*>(system), obj->constraint, values);
    bool finite = form >= 0;
    // All four values are tested. Those the form does not use are still 0 from the initialisation
    // and pass.
    for (double v : values) finite = finite && std::isfinite(v);
    if (!finite) {
        obj->defined = 0;
        return;
    }
    busy = true;
    NodeSlot* choice = NodeSlotAt(t->refs, kCoordSlotChoice);
    // A text with no tree in entry 0, or whose list has another length, is rebuilt before any
    // number is written.
    bool ready = choice && choice->node && t->refs->count == kCoordSlotCount;
    // The unit sign is put into the tree while the template is parsed, so writing new numbers
    // cannot change it; a different angle unit needs a rebuild.
    if (ready && obj->constraint == 88) {
        const DocSettingsBlock* settings = SketchCurrentSettings();
        ready = !settings || t->refs->slots[kCoordSlotAngleUnit].subMode == settings->angleUnit;
    }
    // A text that cannot be built keeps its old tree and slots, showing its previous values.
    if (ready || CoordTextBuild(obj)) CoordTextFill(obj, form, values);
    // No return may be added between setting and clearing this flag: it is shared by all
    // coordinate texts, and none of them would be recomputed again.
    busy = false;
    obj->defined = 1;
    if (obj->toolIndex < 0) ObjClassRelayout(0, obj);
}

// --- Captions, dynamic and merged texts --------------------------------------------------------

namespace {

// The put-off rule of dynamic and merged texts: true when the references are not refreshed now
// (the refresh-pending bit set where a later reader must refresh them).
bool refreshPutOff(GObj* obj) {
    if (obj->hidden == 0 && KernelNestingCounter == 0) return false;
    if (KernelNestingCounter > 1) return true;
    // A copy made by the class's clone has no tree of its own to refresh.
    const bool clone = textOf(obj)->tree == nullptr;
    // What gets here is hidden or nested exactly once. It is refreshed at once only if it has a
    // tree and a flagged dependent.
    if (clone || !ObjClassHasFlaggedChild(obj)) {
        textOf(obj)->pendingRecompute = 1;
        return true;
    }
    return false;
}

int16_t clampCoord(double v) {
    // Only NaN differs from itself; it becomes 0. The limits are applied while the value is still
    // a double, since converting one outside the 16-bit range is undefined. Stopping at 30000
    // leaves 2767 pixels for half the box before its edges are cut.
    if (!(v == v)) return 0;
    const double r = std::floor(v + 0.5);
    return int16_t(r < -30000 ? -30000 : r > 30000 ? 30000 : r);
}

}  // namespace

void DynamicTextCompute(GObj* obj) {
    if (!refreshPutOff(obj)) CaptionRefreshRefs(obj);
}

void MergedTextCompute(GObj* obj) {
    if (!refreshPutOff(obj)) CaptionRefreshRefs(obj);
    // The centring below runs even when the refresh was put off, so the box follows the point with
    // the content it has.
    GObj* point = GObjListAt(obj->parents, 0);
    if (!point || point->objClass != kClassPoint) return;
    const GeomPoint p = PointObjPosition(point);
    const int cx = clampCoord(p.x), cy = clampCoord(p.y);
    int w = obj->bounds.right - obj->bounds.left;
    int h = obj->bounds.bottom - obj->bounds.top;
    // A box cut at the coordinate limits no longer gives its size, the laid-out text does:
    // centred by the cut box, it would move at every recompute and every save.
    const Rect16& b = obj->bounds;
    const MfsNode* tree = textOf(obj)->tree;
    // The tree's measures are used only when it is not dirty, as they would otherwise describe an
    // earlier layout.
    if (tree && !tree->dirty &&
        (b.left == INT16_MIN || b.top == INT16_MIN || b.right == INT16_MAX ||
         b.bottom == INT16_MAX)) {
        int mx = 0, my = 0;
        CaptionTextMargins(obj, &mx, &my);
        w = tree->width + tree->overhang + 2 * mx;
        h = tree->top + tree->descent + 2 * my;
    }
    // The far edges are derived from the near ones, so an odd size is kept: centre 100 and width
    // 51 give 75 to 126. The sums are made in int and clamped only when stored.
    const int left = cx - w / 2, top = cy - h / 2;
    obj->bounds = {MfsClamp16(left), MfsClamp16(top), MfsClamp16(left + w), MfsClamp16(top + h)};
    TextObjFollowBox(obj);
}

GObj* CaptionNewAtPointBody(int x, int y, int width, int height) {
    if (!CurrentSketch) return nullptr;
    MfsStyle style{};
    StyleSlotLoad(&style, ObjClassTable[kClassText].textGroup);
    if (width <= 0) {
        const Rect16 view = CurrentSketch->window;
        width = (view.right - view.left) / 3;
        // In a window from 0 to 900 a click at x = 700 first gets 300, then 180 so as to end at
        // 880. A click at 870 would get 10 and is raised to 20.
        if (x + width > view.right - 20) width = view.right - x - 20;
        if (width < 20) width = 20;
    }
    CaptionText rec{};
    if (!TextObjNewRecord(&style, Point16{int16_t(x), int16_t(y)}, &rec)) return nullptr;
    if (!MfsSetWrapWidth(&rec.tree, width, 1)) {
        // No object has taken over the record on this path, so its contents still have to be
        // disposed of here.
        TextObjInitData(nullptr, &rec);
        return nullptr;
    }
    GObjTemplate templ{};
    templ.objClass = kClassText;
    templ.genus = kGenusCaption;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    if (const DocSettingsBlock* settings = SketchCurrentSettings())
        templ.colour = settings->colours[TextObjColourCategory(nullptr)];
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, &rec, 0, 0, nullptr, 1, 0, &status, 0);
    if (!obj) {
        TextObjInitData(nullptr, &rec);
        return nullptr;
    }
    obj->defined = 1;
    ObjClassRelayout(0, obj);
    // The click itself reaches the editor through the tracking.
    TxtBeginEdit(obj, height > 0 ? height : 0, 1, 0);
    return obj;
}

GObj* CaptionNewFromPair(GObj* text, GObj* point) {
    if (!text || !point || text->objClass != kClassText || point->objClass != kClassPoint)
        return nullptr;
    ArenaList parents = 0;
    // The order is part of the format: MergedTextCompute reads the point from index 0 and
    // CaptionSelectTarget the caption from index 1. The choice node below counts from 1 and
    // therefore uses 2 for the caption.
    if (!GObjListAppend(&parents, point) || !GObjListAppend(&parents, text)) {
        ArenaFree(&parents);
        return nullptr;
    }
    // One reference to parent 2, the caption, showing its content.
    CaptionText rec{};
    rec.tree = MfsNewNode(kMfsChoice, nullptr, 2);
    if (!rec.tree) {
        ArenaFree(&parents);
        return nullptr;
    }
    rec.style = textOf(text)->style;
    // This position is provisional; the recompute after the creation centres the text on its
    // point.
    Point16 pos{};
    GObjPlaceNewPos(kClassText, &pos);
    rec.x = pos.x;
    rec.y = pos.y;
    GObjTemplate templ{};
    templ.constraint = kRowMergedText;
    templ.objClass = kClassText;
    templ.genus = ConstraintTable[kRowMergedText].genus;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    templ.colour = text->colour;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, &rec, parents, 0, nullptr, 1, 0, &status, 0);
    if (!obj) {
        TextObjInitData(nullptr, &rec);
        return nullptr;
    }
    GObjRecompute(obj, nullptr, 0);
    SelClearSelection();
    SelAddObject(obj);
    return GObjRecordCreateUndo(status, obj, 1);
}

int CaptionSelectTarget(GObj* obj) {
    if (!obj || obj->constraint != kRowMergedText) return 0;
    GObj* source = GObjListAt(obj->parents, 1);
    // The question comes before any change, so a refusal leaves the selection and the caption's
    // hidden state alone.
    if (!source || !AlertAskConfirm(0, kAlertMergedText, 0)) return 0;
    SelClearSelection();
    if (source->hidden) GObjSetHiddenIfChanged(source, 0, 1);
    SelAddObject(source);
    return 1;
}

// Text group 2 (values): the caption box from the laid-out tree.
void CaptionRelayout(GObj* obj) {
    CaptionRelayoutBody(obj);
}

// --- The width handle --------------------------------------------------------------------------

namespace {

constexpr int kUndoCaptionEdit = 14;
constexpr int kUndoCaptionWidth = 20;
constexpr int kMinimumWidth = 10;
constexpr int kHandleSize = 7;
constexpr int kCursorResize = 27;
constexpr int kCursorResizing = 28;
constexpr int kPromptResize = 57;

// Undo entry 20: the object's box corner and wrap width to put back.
struct CaptionWidthPayload {
    // A reference, not a pointer, because the object may be gone when the entry is used; the undo
    // body then finds null and does nothing.
    ObjRef obj;
    int16_t left;
    int16_t top;
    int32_t width;
};

// The width drag in progress.
struct CaptionResizeDrag {
    ObjRef obj;
    int16_t left;
    int32_t grab;   // point x - left - width at the press
    int32_t width;  // the wrap width now
};
CaptionResizeDrag drag{};

// The render context of the current view, for measuring.
MfsRenderContext measureContext(GObj* obj) {
    MfsRenderContext rc{};
    DrawPort* view = nullptr;
    if (UiCurrentViewDrawCtx(&view)) rc.port = view;
    rc.style = textOf(obj)->style;
    rc.opacity = 1.0f;
    return rc;
}

// The wrap width now: the column's, else the box less its margins.
int wrapWidthOf(GObj* obj) {
    int width = 0;
    if (auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(textOf(obj)->tree)))
        width = column->wrapWidth > 0 ? column->wrapWidth : column->width;
    if (width <= 0) {
        int mx = 0, my = 0;
        CaptionTextMargins(obj, &mx, &my);
        width = obj->bounds.right - obj->bounds.left - 2 * mx;
    }
    return width;
}

// The width a drag starts from: at least 10, as every move is.
int currentWidth(GObj* obj) {
    const int width = wrapWidthOf(obj);
    return width < kMinimumWidth ? kMinimumWidth : width;
}

void setWidth(GObj* obj, int width) {
    // Invalidated before and after the change, so that both the old and the new area are redrawn.
    SketchInvalidateObject(obj);
    MfsSetWrapWidth(&textOf(obj)->tree, width, 1);
    ObjClassRelayout(0, obj);
    SketchInvalidateObject(obj);
}

}  // namespace

int CaptionIsResizable(GObj* obj) {
    // An object whose selNext is kNoLink is not selected and shows no handle.
    if (!obj || obj->objClass != kClassText || obj->hidden != 0 || obj->selNext == kNoLink)
        return 0;
    return obj->constraint == kRowFree || obj->constraint == kRowDynamicText;
}

int CaptionHitRightEdge(GObj* obj, Point16 point) {
    const Rect16& b = obj->bounds;
    // Only the corner answers, not the whole right edge: for a box with right 100 and bottom 50, x
    // from 93 to 100 and y from 43 to 50.
    return point.x >= b.right - kHandleSize && point.x <= b.right &&
           point.y >= b.bottom - kHandleSize && point.y <= b.bottom;
}

int CaptionResizeBegin(Point16 point, GObj* obj) {
    const int width = currentWidth(obj);
    const UndoDescriptor descriptor = {0, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof(CaptionWidthPayload), &cursor);
    if (!record) return 0;
    const CaptionWidthPayload p = {ObjRefOf(obj), obj->bounds.left, obj->bounds.top, width};
    UndoWriteEntryHeader(&cursor, kUndoCaptionWidth, sizeof p);
    std::memcpy(cursor, &p, sizeof p);
    // Committed with 0, because the payload already holds the starting state and must not be
    // exchanged yet. The text edit further down commits with 1 to be applied at once.
    UndoCommit(record, 0);
    // The grab offset keeps the width from jumping at the press: with left 40, width 200 and a
    // press at x = 246 it is 6, so a move to x = 266 gives 266 - 40 - 6 = 220.
    drag = {ObjRefOf(obj), obj->bounds.left, point.x - obj->bounds.left - width, width};
    return 1;
}

void CaptionResizeMove(Point16 point) {
    GObj* obj = ObjRefDeref(drag.obj);
    if (!obj) return;
    int width = point.x - drag.left - drag.grab;
    if (width < kMinimumWidth) width = kMinimumWidth;
    // Pointer moves that leave the width unchanged, such as those below the minimum, cost no new
    // layout.
    if (width == drag.width) return;
    drag.width = width;
    setWidth(obj, width);
}

void CaptionResizeEnd() {
    GObj* obj = ObjRefDeref(drag.obj);
    // Cleared before the tests, so the drag is over even when the object has disappeared
    // meanwhile.
    drag = {};
    if (!obj || !textOf(obj)->tree) return;
    SketchInvalidateObject(obj);
    MfsRenderContext rc = measureContext(obj);
    // Both edges move by the returned shift, which keeps the box with its text; the relayout
    // afterwards fits the box to the narrower column.
    const int shift = MfsColumnShrinkToFit(textOf(obj)->tree, &rc, 1);
    obj->bounds.left = MfsClamp16(obj->bounds.left + shift);
    obj->bounds.right = MfsClamp16(obj->bounds.right + shift);
    TextObjFollowBox(obj);
    ObjClassRelayout(0, obj);
    SketchInvalidateObject(obj);
}

int CaptionResizeTrack(GObj* obj, Point16 point, int type, int* cursor) {
    switch (type) {
        case 1:
            if (!CaptionIsResizable(obj) || !CaptionHitRightEdge(obj, point)) return 0;
            if (cursor) *cursor = kCursorResize;
            StatusSetToolPrompt(kPromptResize);
            return 1;
        case 2:
            if (cursor) *cursor = kCursorResizing;
            // The press is not tested against the handle again; it relies on the hit test of type
            // 1. A result of 0 means that no drag has started.
            return CaptionResizeBegin(point, obj);
        case 3:
            CaptionResizeMove(point);
            return 1;
        default:
            // Cancel and release both end here, so a cancelled drag keeps the width it reached;
            // the entry recorded at the press can still put the old one back.
            CaptionResizeEnd();
            return 1;
    }
}

void CaptionResizeUndoBody(void* payload) {
    CaptionWidthPayload p;
    std::memcpy(&p, payload, sizeof p);
    GObj* obj = ObjRefDeref(p.obj);
    if (!obj || obj->objClass != kClassText) return;
    // Taken before anything changes and written back at the end, so the same entry serves undo and
    // redo in turn. The width is the real one, not raised to the minimum, so that the exchange
    // restores it exactly.
    const CaptionWidthPayload now = {p.obj, obj->bounds.left, obj->bounds.top, wrapWidthOf(obj)};
    const int w = obj->bounds.right - obj->bounds.left;
    const int h = obj->bounds.bottom - obj->bounds.top;
    SketchInvalidateObject(obj);
    // The box is first moved at its present size; setWidth then lays it out again for the stored
    // width.
    obj->bounds = {p.left, p.top, MfsClamp16(p.left + w), MfsClamp16(p.top + h)};
    TextObjFollowBox(obj);
    setWidth(obj, p.width);
    std::memcpy(payload, &now, sizeof now);
}

// --- Text edits (undo entry 14) -----------------------------------------------------------------

namespace {

struct CaptionEditPayload {
    ObjRef obj;
    // While stored, the tree, the parent list and the slot list belong to the entry. Each exchange
    // trades them for the object's own, and CaptionUndoFreeBody frees whichever set is held at the
    // end.
    MfsNode* tree;
    ArenaList parents;
    NodeSlotList* refs;
    int32_t dx;
    int32_t styled;   // 1: style and colour are exchanged too
    MfsStyle style;   // the text's style
    uint32_t colour;  // the object's colour
};

}  // namespace

void CaptionTextEditUndoBody(void* payload) {
    CaptionEditPayload p;
    std::memcpy(&p, payload, sizeof p);
    GObj* obj = ObjRefDeref(p.obj);
    if (!obj || obj->objClass != kClassText) return;
    TextObject* t = textOf(obj);
    SketchInvalidateObject(obj);
    std::swap(t->tree, p.tree);
    obj->bounds.left = MfsClamp16(obj->bounds.left + p.dx);
    obj->bounds.right = MfsClamp16(obj->bounds.right + p.dx);
    TextObjFollowBox(obj);
    // The next exchange must move the box the opposite way.
    p.dx = -p.dx;
    // The parents follow the text: with some it is a dynamic text placed after them.
    GObjUnlinkFromParents(obj);
    const ArenaList parents = p.parents;
    // The object's old list moves into the entry and the field is cleared, so the list has one
    // owner before new parents are set.
    p.parents = obj->parents;
    obj->parents = 0;
    if (parents && GObjSetParents(obj, parents)) {
        obj->constraint = kRowDynamicText;
        obj->genus = ConstraintTable[kRowDynamicText].genus;
        GObjMoveAfterParents(obj);
    } else {
        // No parents, or links that could not be made: a plain caption either way.
        ArenaList unused = parents;
        // The entry now holds the object's former list, so nothing else would release this one.
        ArenaFree(&unused);
        obj->constraint = kRowFree;
        obj->genus = kGenusCaption;
    }
    std::swap(t->refs, p.refs);
    if (p.styled) {
        std::swap(t->style, p.style);
        std::swap(obj->colour, p.colour);
    }
    if (const TextRecordOps* ops = ObjClassTable[kClassText].textRecords)
        if (ops->mayRecompute && ops->mayRecompute(obj, 1) && ops->recompute) ops->recompute(obj);
    // References are refreshed before the layout so that the box fits what is shown, and
    // GObjUpdateFrom runs once that box is final.
    CaptionRefreshRefs(obj);
    ObjClassRelayout(0, obj);
    GObjUpdateFrom(obj);
    SketchInvalidateObject(obj);
    std::memcpy(payload, &p, sizeof p);
}

void CaptionUndoFreeBody(void* payload) {
    CaptionEditPayload p;
    std::memcpy(&p, payload, sizeof p);
    MfsTreeFree(p.tree);
    ArenaFree(&p.parents);
    NodeSlotListFree(p.refs);
    // The cleared payload is written back, so the entry no longer points at freed memory and a
    // second discard finds nothing to free.
    p = CaptionEditPayload{p.obj, nullptr, 0, nullptr, p.dx, 0, MfsStyle{}, 0};
    std::memcpy(payload, &p, sizeof p);
}

int CaptionRecordTextEdit(MfsNode* tree, ArenaList parents, NodeSlotList* refs, int dx, GObj* obj) {
    // Without a style the payload is marked as unstyled, so the colour passed as 0 is never
    // applied.
    return CaptionRecordTextEditStyled(tree, parents, refs, dx, nullptr, 0, obj);
}

int CaptionRecordTextEditStyled(MfsNode* tree, ArenaList parents, NodeSlotList* refs, int dx,
                                const MfsStyle* style, uint32_t colour, GObj* obj) {
    const UndoDescriptor descriptor = {0, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof(CaptionEditPayload), &cursor);
    if (!record) return 0;
    const CaptionEditPayload p = {
        ObjRefOf(obj), tree, parents, refs, dx, style ? 1 : 0, style ? *style : MfsStyle{}, colour};
    UndoWriteEntryHeader(&cursor, kUndoCaptionEdit, sizeof p);
    std::memcpy(cursor, &p, sizeof p);
    // Committing with 1 applies the entry at once through CaptionTextEditUndoBody. From then on
    // the object owns what was passed in, and the entry holds the object's previous state.
    UndoCommit(record, 1);
    return 1;
}
