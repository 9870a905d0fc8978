// Text caption objects: coordinate and equation texts, dynamic and pegged texts, caption handles
// and text arguments.
#include "text/captionobj.h"

#include <cmath>
#include <iterator>

#include "calc/coordsys.h"
#include "docfile/prefs.h"
#include "geometry/circleobj.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/caption.h"
#include "text/descr.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/numformat.h"

namespace {

// --- Coordinate and equation texts --------------------------------------------------------------

constexpr int kStrGroupCaptions = 6;
constexpr int kModeUnused = -1;  // the form does not show this value
constexpr int kModeAngle = 4;    // an angle: a fraction of pi when the sketch shows radians
constexpr int kTemplateMax = 512;

// One form of a computed text: its construction, template item, the sign mode and slot letter of
// values 1 to 4 (0 for a value the form does not show) and its alternative in the form choice.
struct CoordForm {
    int construction;
    int item;
    int modes[4];
    char letters[4];
    int alternative;
};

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
static_assert(std::size(kCoordForms) == 10);

TextObject* textOf(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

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
    if (!d || length != 1 || context->encoding != 8) return 3;
    const char16_t head = static_cast<const char16_t*>(text)[0];
    switch (head) {
        case u'A':
            return DescrArgCallback(out, u"1", 1, parent, context);
        case u'X':
            return DescrArgCallback(out, u"X2", 2, parent, context);
        case u'Y':
            return DescrArgCallback(out, u"Y2", 2, parent, context);
        case u'U': {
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
    if (!NumSlotNewText(nullptr, &node, d->slots, kCoordSlotFirstValue + 3 * (head - u'a')))
        return 2;
    return give(out, node, parent);
}

}  // namespace

MfsNode* CoordTextTemplate(GObj* obj, NodeSlotList* slots, int item) {
    char16_t templ[kTemplateMax];
    const int n = StrGroupLoadW(kStrGroupCaptions, item, templ, kTemplateMax);
    if (n <= 0) return nullptr;
    CoordParseData d = {{obj, 0}, slots};
    MfsParseContext ctx{};
    ctx.argument = CoordTextArgCallback;
    ctx.encoding = 8;
    ctx.callerData = &d;
    MfsNode* tree = nullptr;
    if (MfsParseTemplate(&ctx, &tree, templ, size_t(n)) >= 2) return nullptr;
    return tree;
}

int CoordTextBuild(GObj* obj) {
    NodeSlotList* slots = NodeSlotListNew(kCoordSlotCount);
    if (!slots) return 0;
    MfsNode* choice = MfsNewNode(kMfsChoice, nullptr, 0);
    bool ok = choice != nullptr;
    for (const CoordForm& form : kCoordForms) {
        if (!ok) break;
        if (form.construction != obj->constraint) continue;
        MfsNode* tree = CoordTextTemplate(obj, slots, form.item);
        if (!tree || !MfsChoiceAddAlternative(choice, tree)) {
            MfsTreeFree(tree);
            ok = false;
        }
    }
    if (!ok || !choice || static_cast<MfsChoiceNode*>(choice)->altCount == 0) {
        MfsTreeFree(choice);
        NodeSlotListFree(slots);
        return 0;
    }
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
    const int32_t* p = settings ? settings->precisions : KernelPrefs.settings.precisions;
    const bool radians = settings && settings->angleUnit == 0;
    int ok = 1;
    for (int i = 0; i < 4; ++i) {
        const int mode = f.modes[i];
        if (mode == kModeUnused || !f.letters[i]) continue;
        const int index = kCoordSlotFirstValue + 3 * (f.letters[i] - 'a');
        if (mode == kModeAngle) {
            bool negative = false;
            int numerator = 0, denominator = 0;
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
    MfsChoiceMarkDirty(choice);
    return ok;
}

double SnapToValue(double x, double value) {
    return std::fabs(value - x) <= 1e-10 ? x : value;
}

int CoordTextForm(GObj* described, const CoordSystem* system, int construction, double* values) {
    const double ox = system->origin[0], oy = system->origin[1];
    const double sx = system->unit[0], sy = system->unit[1];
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
            values[1] = r == 0 ? 0.0 : GeomAngleToUnits(std::atan2(y, x), 1);
            return 1;
        }
        case 58: {
            const StraightRecord* s = StraightObjRecord(described);
            if (!s) return -1;
            double x1, y1, x2, y2;
            toAxes(s->x0, s->y0, &x1, &y1);
            toAxes(s->x1, s->y1, &x2, &y2);
            if (x2 - x1 == 0) {
                values[0] = x1;
                return 3;
            }
            double m = (y2 - y1) / (x2 - x1);
            const double b = SnapToValue(0, y2 - x2 * m);
            m = SnapToValue(-1, SnapToValue(1, m));
            if (SnapToValue(0, m) == 0) {
                values[1] = b;
                return 4;
            }
            values[0] = m;
            values[1] = b;
            return 2;
        }
        case 59: {
            const auto* c = reinterpret_cast<const CircleObject*>(described);
            values[0] = -(c->centre[0] - ox) / sx;
            values[1] = (c->centre[1] - oy) / sy;
            values[2] = c->radius / sx;
            if (std::fabs(sx - sy) >= 1e-13) {
                values[3] = c->radius / sy;
                return 9;
            }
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
    for (double v : values) finite = finite && std::isfinite(v);
    if (!finite) {
        obj->defined = 0;
        return;
    }
    busy = true;
    NodeSlot* choice = NodeSlotAt(t->refs, kCoordSlotChoice);
    bool ready = choice && choice->node && t->refs->count == kCoordSlotCount;
    if (ready && obj->constraint == 88) {
        const DocSettingsBlock* settings = SketchCurrentSettings();
        ready = !settings || t->refs->slots[kCoordSlotAngleUnit].subMode == settings->angleUnit;
    }
    // A text that cannot be built keeps its old tree and slots, showing its previous values.
    if (ready || CoordTextBuild(obj)) CoordTextFill(obj, form, values);
    busy = false;
    obj->defined = 1;
    if (obj->toolIndex < 0) ObjClassRelayout(0, obj);
}

// INTERIM: marks the object undefined.
void DynamicTextCompute(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MergedTextCompute(GObj* obj) {
    obj->defined = 0;
}

// Text group 2 (values): the caption box from the laid-out tree.
void CaptionRelayout(GObj* obj) {
    CaptionRelayoutBody(obj);
}

// INTERIM: tracks nothing.
int CaptionTrackHandles(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                        int* cursor) {
    (void)obj;
    (void)point;
    (void)modifiers;
    (void)code;
    (void)user;
    (void)cursor;
    return 0;
}
