// Coordinate systems and axes: records, constructions, spacing and step rules, the tick-label
// cache and templates, conversions, snapping, hits, changes of form and the stored records; see
// coordsys.h. The drawing lives in griddraw.cpp.
#include "calc/coordsys.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/viewscale.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

// Keeps axes and coordinate systems in step with their parents and answers questions about them.
// AxisCompute takes origin and unit from the parents, and CoordSysCompute copies them from two
// axes and picks the grid spacing. Steps and label sizes are filled lazily: AxisEnsureTickCache
// redoes them when the axis's recompute count moved or the cache stamp was dropped, so label
// methods call it first. Labels are built by putting texts into parsed templates owned by the
// axis. A change of form or trig flags goes through an undo entry whose payload
// CoordSysApplyChange swaps with the live state.
long AxisTickFills = 0;

namespace {

// The square lines and axes are clipped to, and the plane a coordinate system covers.
constexpr Rect16 kPlaneSquare = {-20000, -20000, 20000, 20000};
constexpr double kPlaneBound = 20000.0;
// Half the length of an axis's defining segment.
constexpr double kAxisHalfLength = 100.0;
// Bounds with label that hold nothing.
constexpr Rect16 kEmptyRect = {0x7FFF, 0x7FFF, int16_t(-0x8000), int16_t(-0x8000)};

// Undo entry types of changes: 10 + new form, 13 trig flags only.
constexpr int kUndoCoordSysForm = 10;
// Forms run from 0 to 2, so 10 + form ends at 12 and leaves 13 free for this type. A fourth form
// would collide with it.
constexpr int kUndoCoordSysTrig = 13;

inline CoordSystem* csOf(GObj* obj) {
    return reinterpret_cast<CoordSystem*>(obj);
}
inline AxisObject* axisOf(GObj* obj) {
    return reinterpret_cast<AxisObject*>(obj);
}

// Also refuses NaN and infinity, which matters because the result guards the scaling loops and the
// divisions by a unit or step.
inline bool finitePositive(double v) {
    return std::isfinite(v) && v > 0;
}

// --- Step tables ---

struct StepEntry {
    // Going up from a row leads to the next one and going down leads to the one before, so a row's
    // down must equal the previous row's up. Otherwise scaling down and back up would not return
    // to the same step.
    double up;    // factor while the step is too small
    double down;  // divisor while it is too large
    int32_t tickEvery;
    int32_t labelFactor;  // labelEvery = tickEvery x this
};

// The up factors 2, 2.5 and 2 multiply to 10, so the steps run 1, 2, 5, 10 and on through every
// decade. Each row here puts a label every 10 steps, as 5 x 2 or 2 x 5.
constexpr StepEntry kTableV[] = {{2, 2, 5, 2}, {2.5, 2, 5, 2}, {2, 2.5, 2, 5}};
// Same steps as the vertical table but with labels further apart, every 20, 25 and 20 steps,
// because labels side by side need more room than labels above one another.
constexpr StepEntry kTableH[] = {{2, 2, 5, 4}, {2.5, 2, 5, 5}, {2, 2.5, 2, 10}};
// The up factors multiply to 12, so the steps are 1, 2, 3, 4 and 6 times a power of 12. Starting
// from pi, that gives fractions such as pi/12, pi/6, pi/4, pi/3 and pi/2. Labels come every 12
// steps.
constexpr StepEntry kTableT[] = {
    {2, 2, 6, 2}, {1.5, 2, 6, 2}, {4.0 / 3, 1.5, 6, 2}, {1.5, 4.0 / 3, 6, 2}, {2, 1.5, 6, 2}};

struct StepTable {
    const StepEntry* rows;
    int count;
};

// The trig flag wins over the direction, so both axes of a trig system share one table.
StepTable tableOf(const AxisObject* a) {
    if (a->trig) return {kTableT, int(std::size(kTableT))};
    if (a->horizontal) return {kTableH, int(std::size(kTableH))};
    return {kTableV, int(std::size(kTableV))};
}

// Scales v into [low, high] through the table: up while below, down while above, the index moving
// cyclically. Runs only on finite positive values; returns the final index.
int scaleInto(double* v, double low, double high, StepTable t) {
    // Row 0 stands for the unscaled value, so the index returned always fits the step reached.
    // Callers pass a high of 2.5 times low, and no factor is above 2.5, so one step up from below
    // low cannot jump past high and the second loop does not undo the first.
    int i = 0;
    if (!finitePositive(*v)) return 0;
    while (*v > 0 && *v < low) {
        *v *= t.rows[i].up;
        i = (i + 1) % t.count;
    }
    while (*v > high) {
        *v /= t.rows[i].down;
        i = (i + t.count - 1) % t.count;
    }
    return i;
}

// --- Label number settings ---

struct LabelSettings {
    // Digits after the point. Values whose size is below plainMin or above plainMax are written in
    // scientific form.
    int32_t precision;
    double plainMin, plainMax;
};
// The lower bound lies just under the smallest decimal the precision can show, so 0.000001 with
// its six digits is still written plainly even if it comes out slightly low from the division.
constexpr LabelSettings kOrdinarySmall = {6, 9.9e-07, 9999999.0};
constexpr LabelSettings kOrdinaryLarge = {3, 0.00099, 9999.0};
constexpr LabelSettings kTrig = {3, 0.000999, 9999.0};

// --- Templates ---

constexpr const char16_t* kTemplates[kAxisTemplateCount] = {
    u"<%[0<T''>]>",
    u"<H<!103><%[0<T''>]>>",
    u"<H<%[0<T''>]><!B7><+<T'10'><%[1<T''>]>>>",
    u"<H<!103><%[0<T''>]><!B7><+<T'10'><%[1<T''>]>>>",
    u"<H<%[0<T''>]><!70>>",
    u"<H<!103><%[0<T''>]><!70>>",
    u"<H<%[0<T''>]><!B7><+<T'10'><%[1<T''>]>><!70>>",
    u"<H<!103><%[0<T''>]><!B7><+<T'10'><%[1<T''>]>><!70>>",
    u"</<H<%[0<T''>]><!70>><%[1<T''>]>>",
    u"<H<!103></<H<%[0<T''>]><!70>><%[1<T''>]>>>",
};

// Argument callback: "0" or "1" followed by the element that stands for it.
int templateArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context) {
    *out = nullptr;
    // The digit picks the slot and the rest of the text is parsed as the element for it. The node
    // is remembered in the slot so that fillTemplate can change its text later without parsing the
    // template again.
    const auto* p = static_cast<const char16_t*>(text);
    if (length < 1 || (p[0] != u'0' && p[0] != u'1')) return 3;
    MfsParseState state;
    MfsParseStateInit(&state, nullptr, p + 1, size_t(length - 1));
    const int rc = MfsParseElement(&state, out, parent);
    // Codes of 2 and more are failures here and in AxisEnsureTemplates. Lower ones still deliver a
    // node.
    if (rc >= 2) return rc;
    auto* slot = static_cast<AxisLabelTemplate*>(context->callerData);
    slot->arg[p[0] - u'0'] = *out;
    return rc;
}

// Only the trees are freed, since the argument pointers lead into them. Clearing the slot drops
// those pointers and lets AxisEnsureTemplates, which looks at the first tree, build the set again.
void freeTemplates(AxisObject* a) {
    for (AxisLabelTemplate& t : a->templates) {
        if (t.tree) MfsTreeFree(t.tree);
        t = {};
    }
}

// The port labels are measured with: the current view's, when there is one.
DrawPort* measurePort() {
    DrawPort* port = nullptr;
    UiCurrentViewDrawCtx(&port);
    return port;
}

// The height of a label is top + descent, the parts above and below its baseline.
struct LabelBox {
    int32_t width, top, descent;
};

// The tree is marked dirty first so that the layout is done again with the current label style and
// text, not taken from an earlier pass.
LabelBox measureTree(AxisObject* a, MfsNode* tree) {
    MfsRenderContext rc{};
    rc.port = measurePort();
    rc.style = a->labelStyle;
    rc.opacity = 1.0f;
    MfsMarkTreeDirty(tree);
    MfsLayout(&rc, tree);
    return {tree->width, tree->top, tree->descent};
}

// Fills template kind with the two texts; the template's tree, or null.
MfsNode* fillTemplate(AxisObject* a, int kind, const char16_t* first, const char16_t* second) {
    PoolCheckNotInBand("axis template");
    // There is one tree per kind and axis, so the next fill of the same kind overwrites the label
    // returned here. Measure or paint it before asking for another.
    AxisLabelTemplate& t = a->templates[kind];
    if (!t.tree) return nullptr;
    // A null text empties the node, so nothing remains from the label that used the template
    // before.
    if (t.arg[0] && t.arg[0]->type == kMfsText) MfsSetTextWz(t.arg[0], first ? first : u"");
    if (t.arg[1] && t.arg[1]->type == kMfsText) MfsSetTextWz(t.arg[1], second ? second : u"");
    MfsMarkTreeDirty(t.tree);
    return t.tree;
}

// Widens byte by byte, which suits the digits and signs printed here. The capacity must be at
// least 1, as the terminator is written in any case.
void toU16(const char* s, char16_t* out, int capacity) {
    int i = 0;
    for (; s[i] && i < capacity - 1; i++) out[i] = char16_t(uint8_t(s[i]));
    out[i] = 0;
}

// A label of the value g (in axis units, or in multiples of pi with pi) in the form asked.
MfsNode* valueLabel(AxisObject* a, double g, int scientific, int pi, int* kind) {
    // The sign is not in the number text, because AxisFormatNumber works on the absolute value. It
    // comes from the template instead: even kinds are unsigned and the odd kind after each carries
    // the minus. For -2.5 with pi in plain form, k is 4 + 1 = 5 and the text is "2.5".
    char16_t number[64], exponent[16];
    AxisFormatNumber(g, a->precision, scientific, number, 64, exponent, 16);
    const int negative = g < 0;
    int k = scientific ? (pi ? 6 : 2) : (pi ? 4 : 0);
    k += negative;
    // "pi" alone rather than "1 pi".
    if (pi && !scientific && std::fabs(g) == 1) number[0] = 0;
    if (kind) *kind = k;
    return fillTemplate(a, k, number, exponent);
}

MfsNode* fractionLabel(AxisObject* a, int64_t numerator, int64_t denominator, int* kind) {
    char buf[32];
    char16_t num[32], den[32];
    // As in valueLabel, the sign selects the template, 8 or 9, and a numerator of 1 is left blank.
    // So -3 over 4 gives kind 9 with "3" and "4", while 1 over 4 shows pi alone above the 4.
    const int64_t n = numerator < 0 ? -numerator : numerator;
    if (n == 1) {
        num[0] = 0;
    } else {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
        toU16(buf, num, 32);
    }
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(denominator));
    toU16(buf, den, 32);
    const int k = numerator < 0 ? 9 : 8;
    if (kind) *kind = k;
    return fillTemplate(a, k, num, den);
}

// Width and height grow independently, so the box may combine the width of one label with the
// height of another. Top and descent are replaced together, which keeps their sum equal to a
// height really measured. A missing tree leaves the box alone.
void grow(LabelBox* box, MfsNode* tree, AxisObject* a) {
    if (!tree) return;
    const LabelBox b = measureTree(a, tree);
    if (b.width > box->width) box->width = b.width;
    const int h = b.top + b.descent;
    if (h > box->top + box->descent) {
        box->top = b.top;
        box->descent = b.descent;
    }
}

// Sets precision and plain range from the table.
void labelSettings(AxisObject* a) {
    // Must run before any label is formatted, since valueLabel and AxisLabelTree read these
    // fields. The trig settings apply whatever the text size; otherwise text of size 49 or more
    // gets fewer digits.
    const LabelSettings& s = a->trig                    ? kTrig
                             : a->labelStyle.size >= 49 ? kOrdinaryLarge
                                                        : kOrdinarySmall;
    a->precision = s.precision;
    a->plainMin = s.plainMin;
    a->plainMax = s.plainMax;
}

// True when every coordinate system among the axis's children is polar.
bool polarOnly(GObj* axis) {
    return ObjHasCoordSysChild(axis) != 0;
}

Rect16 rectOf(Point16 a, Point16 b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x,
            a.y < b.y ? b.y : a.y};
}

// The sum is made in double, so an edge near the 16-bit limit is clamped and does not wrap to the
// other side.
int16_t addClamp(int16_t v, int d) {
    return NumScreenClamp(double(v) + d);
}

}  // namespace

// ============================================================================================
// Axes
// ============================================================================================

int AxisFormatNumber(double value, int precision, int scientific, char16_t* number, int capacity,
                     char16_t* exponent, int expCapacity) {
    // Large enough for the longest plain output: 309 digits before the point for the largest
    // double, the point and 15 decimals.
    char buf[400];
    // The sign is dropped here, so a caller must show it itself, as valueLabel does through its
    // choice of template.
    const double v = std::fabs(value);
    if (precision < 0) precision = 0;
    if (precision > 15) precision = 15;
    std::snprintf(buf, sizeof buf, scientific ? "%.*e" : "%.*f", precision, v);
    char* e = scientific ? std::strchr(buf, 'e') : nullptr;
    char exp[16] = "";
    if (e) {
        const char* s = e + 1;
        int j = 0;
        // The plus sign and leading zeros go but the last digit stays: e-07 becomes "-7", e+05
        // becomes "5" and e+00 becomes "0".
        if (*s == '-') exp[j++] = '-';
        if (*s == '+' || *s == '-') s++;
        while (*s == '0' && s[1]) s++;
        while (*s && j < 15) exp[j++] = *s++;
        exp[j] = 0;
        *e = 0;
    }
    // Trailing zeros only after a decimal point, then the point itself.
    if (std::strchr(buf, '.')) {
        // With three decimals, 1.500 becomes 1.5 and 3.000 becomes 3. Without the test for a
        // point, 100 printed at precision 0 would shrink to 1.
        size_t n = std::strlen(buf);
        while (n > 0 && buf[n - 1] == '0') buf[--n] = 0;
        if (n > 0 && buf[n - 1] == '.') buf[--n] = 0;
    }
    int i = 0;
    for (; buf[i] && i < capacity - 1; i++)
        number[i] = buf[i] == '.' ? DecimalSeparator : char16_t(buf[i]);
    // A text too long for the buffer is cut but still terminated, and the return value is the
    // length actually written.
    if (capacity > 0) number[i < capacity ? i : capacity - 1] = 0;
    if (exponent && expCapacity > 0) toU16(exp, exponent, expCapacity);
    return i;
}

// The axis counts as undefined until the end, so each early return leaves it so. Unit and origin
// keep their former values then, and readers must test defined first.
void AxisCompute(GObj* obj, const ObjRef* parents) {
    AxisObject* a = axisOf(obj);
    GObj* p0 = ObjRefDeref(parents[0]);
    GObj* p1 = ArenaCountOf(obj->parents) > 1 ? ObjRefDeref(parents[1]) : nullptr;
    double unit = 0;
    GeomPoint origin = {0, 0};
    obj->defined = 0;
    switch (obj->constraint) {
        case kRowAxisUnitPoint: {
            if (!p0 || !p1) return;
            origin = PointObjPosition(p0);
            const GeomPoint u = PointObjPosition(p1);
            // Screen y grows downwards, so the vertical unit is taken as origin minus point. With
            // the origin at y 200, a unit point at 150 gives 50 pixels; one at 250 gives -50,
            // which the test below refuses. A unit point left of the origin is refused on a
            // horizontal axis likewise.
            unit = a->horizontal ? u.x - origin.x : origin.y - u.y;
            break;
        }
        case kRowAxisLength: {
            if (!p0 || !p1) return;
            origin = PointObjPosition(p0);
            // A segment gives its length in pixels directly. Any other parent must yield a number,
            // which is multiplied by a distance factor when the document's unit setting is 1 or 2
            // and is otherwise taken as pixels.
            if (p1->objClass == kClassStraight && StraightShapeGenus(p1) == kGenusSegment) {
                const StraightRecord* s = StraightObjRecord(p1);
                unit = std::hypot(s->dx, s->dy);
            } else {
                double v;
                if (!CalcObjValue(p1, &v) || !std::isfinite(v)) return;
                const DocSettingsBlock* settings = SketchCurrentSettings();
                const int du = settings ? settings->distanceUnit : 0;
                // A large value times the factor may overflow; the unit test below refuses it.
                unit = du > 0 && du < 3 ? v * DistanceUnitFactors[du] : v;
            }
            break;
        }
        case kRowAxisCircle: {
            if (!p0 || p0->objClass != kClassCircle) return;
            const CircleObject* c = reinterpret_cast<const CircleObject*>(p0);
            origin = {c->centre[0], c->centre[1]};
            unit = c->radius;
            break;
        }
        default:
            return;
    }
    if (!finitePositive(unit) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    a->unit = unit;
    a->origin[0] = origin.x;
    a->origin[1] = origin.y;
    // The axis is kept as a 200-pixel segment centred on the origin. It supplies the direction,
    // and StraightClipToView then works out the screen ends from it.
    const GeomPoint d =
        a->horizontal ? GeomPoint{kAxisHalfLength, 0} : GeomPoint{0, kAxisHalfLength};
    StraightRecord& r = a->straight.line;
    r.x0 = origin.x - d.x;
    r.y0 = origin.y - d.y;
    r.x1 = origin.x + d.x;
    r.y1 = origin.y + d.y;
    obj->defined = 1;
    StraightClipToView(obj);
}

// Derives the screen ends, bounds and extent from the two defining points. AxisRelayout calls it
// as well as AxisCompute, because the bounds of an axis include the room for its labels.
void StraightClipToView(GObj* obj) {
    StraightObject* s = reinterpret_cast<StraightObject*>(obj);
    StraightRecord& r = s->line;
    const double dx = r.x1 - r.x0, dy = r.y1 - r.y0;
    // Two equal points give no direction, so the object becomes undefined and its former screen
    // ends stay untouched.
    if (dx == 0 && dy == 0) {
        obj->defined = 0;
        return;
    }
    r.dx = dx;
    r.dy = dy;
    // A vertical line leaves the slope field as it was, which avoids a division by zero. A reader
    // must look at dx before relying on the slope.
    if (dx != 0) r.slope = dy / dx;
    const GeomPoint p0 = {r.x0, r.y0}, p1 = {r.x1, r.y1};
    const Point16 q0 = {NumScreenRound(r.x0), NumScreenRound(r.y0)};
    const Point16 q1 = {NumScreenRound(r.x1), NumScreenRound(r.y1)};
    switch (StraightShapeGenus(obj)) {
        case kGenusSegment:
            s->screenEnd[0] = q0;
            s->screenEnd[1] = q1;
            break;
        case kGenusRay:
            s->screenEnd[0] = q0;
            GeomClipLineToRect16(r.slope, &kPlaneSquare, p0, p1, &s->screenEnd[1]);
            break;
        default:
            // The clip runs from the first point towards the second, so swapping the points gives
            // the opposite end. A ray needs just the second of these calls, because its own start
            // is its other end.
            GeomClipLineToRect16(r.slope, &kPlaneSquare, p1, p0, &s->screenEnd[0]);
            GeomClipLineToRect16(r.slope, &kPlaneSquare, p0, p1, &s->screenEnd[1]);
            break;
    }
    // Bounds cover the whole clipped line, while the extent covers only the two defining points.
    obj->bounds = rectOf(s->screenEnd[0], s->screenEnd[1]);
    obj->extent = rectOf(q0, q1);
    if (obj->objClass == kClassAxis) {
        // The area holds offsets, negative on the left and top, that widen both rectangles to take
        // in the labels. AxisLayoutMetrics has to set it before this runs, or the bounds would
        // miss the label strip.
        const Rect16 area = axisOf(obj)->labelArea;
        for (Rect16* b : {&obj->bounds, &obj->extent}) {
            b->left = addClamp(b->left, area.left);
            b->top = addClamp(b->top, area.top);
            b->right = addClamp(b->right, area.right);
            b->bottom = addClamp(b->bottom, area.bottom);
        }
    }
}

int AxisEnsureTemplates(GObj* axis) {
    AxisObject* a = axisOf(axis);
    // The first tree stands for the whole set. That holds because a failure below frees all the
    // trees built so far, so the set is either complete or empty and a later call tries again.
    if (a->templates[0].tree) return 1;
    PoolCheckNotInBand("axis template");
    for (int i = 0; i < kAxisTemplateCount; i++) {
        AxisLabelTemplate& t = a->templates[i];
        t = {};
        MfsParseContext ctx{};
        ctx.argument = templateArgument;
        ctx.encoding = 8;
        // The argument callback writes into this slot during the parse, which is why the slot is
        // cleared beforehand.
        ctx.callerData = &t;
        MfsNode* root = nullptr;
        const int rc = MfsParseTemplateZ(&ctx, &root, kTemplates[i]);
        if (rc >= 2 || !root) {
            if (root) MfsTreeFree(root);
            // The callback may already have stored pointers into the tree just freed. The slot has
            // no tree yet, so freeTemplates could not tell, and the pointers are cleared here.
            t = {};
            freeTemplates(a);
            return 0;
        }
        t.tree = root;
    }
    return 1;
}

// Finds room for the widest and tallest label by measuring extreme values, so the bounds of the
// axis need not follow each label. Without templates the box stays empty and just the gaps count.
void AxisLayoutMetrics(GObj* axis) {
    AxisObject* a = axisOf(axis);
    labelSettings(a);
    const int H = DrawMetrics.axisLabelGap, G = DrawMetrics.axisPad;
    LabelBox box = {0, 0, 0};
    if (AxisEnsureTemplates(axis)) {
        const int pi = a->trig;
        // The added third fills all the decimals: 9999 becomes 9999.333 at three digits. Its
        // negative form adds the minus sign, which makes about the longest plain label.
        const double big = a->plainMax + 1.0 / 3;
        grow(&box, valueLabel(a, -a->plainMin, 0, 0, nullptr), a);
        grow(&box, valueLabel(a, -a->plainMin, 1, 0, nullptr), a);
        grow(&box, valueLabel(a, -big, 0, 0, nullptr), a);
        grow(&box, valueLabel(a, -big, 1, 0, nullptr), a);
        // The largest and smallest normal doubles have the exponents 308 and -308, which brings
        // three-digit exponents into the measurement.
        grow(&box, valueLabel(a, std::numeric_limits<double>::max(), 1, pi, nullptr), a);
        grow(&box, valueLabel(a, std::numeric_limits<double>::min(), 1, pi, nullptr), a);
        // 72 is the largest denominator AxisLabelTree writes as a fraction, so the two limits must
        // be changed together.
        if (pi) grow(&box, fractionLabel(a, -int64_t(big), 72, nullptr), a);
    }
    a->labelWidth = box.width;
    a->labelHeight = box.top + box.descent;
    // The gap surrounds the axis on all sides. Labels then add room below a horizontal axis or to
    // the left of a vertical one, matching the places AxisLabelRect gives them.
    Rect16 area = {int16_t(-H), int16_t(-H), int16_t(H), int16_t(H)};
    if (a->horizontal)
        area.bottom = NumScreenClamp(double(H) + a->labelHeight + G);
    else
        area.left = NumScreenClamp(-double(H) - a->labelWidth - G);
    a->labelArea = area;
}

void AxisRelayout(GObj* obj) {
    AxisObject* a = axisOf(obj);
    // The metrics come first because the clipping below adds the label area to the bounds.
    // Dropping the cache stamp at the end makes the next user choose steps and measure labels
    // afresh.
    AxisLayoutMetrics(obj);
    if (obj->defined) StraightClipToView(obj);
    for (AxisLabelTemplate& t : a->templates)
        if (t.tree) MfsMarkTreeDirty(t.tree);
    a->cacheStampValid = 0;
}

void AxisStyleChanged(GObj* axis) {
    AxisCopyStyle(axis);
    LabelInvalidate(axis);
}

void AxisCopyStyle(GObj* axis) {
    AxisObject* a = axisOf(axis);
    // The axis formats with its own copy of the text style. It is refreshed before the relayout,
    // since the precision and label sizes found there depend on it.
    a->labelStyle = axis->textStyle;
    a->styleSerial++;
    AxisRelayout(axis);
}

int AxisSetup(GObj* obj, void* data) {
    if (!obj) return 1;
    AxisObject* a = axisOf(obj);
    // Without creation data the axis starts horizontal with trig off; AxisStreamRecord can
    // overwrite both flags later.
    int32_t flags[2] = {1, 0};
    if (data) std::memcpy(flags, data, sizeof flags);
    a->horizontal = flags[0] ? 1 : 0;
    a->trig = flags[1] ? 1 : 0;
    a->cacheStampValid = 0;
    // The slots are cleared without freeing, so this is for a new object that owns no trees yet.
    for (AxisLabelTemplate& t : a->templates) t = {};
    a->labelStyle = obj->textStyle;
    a->styleSerial++;
    // Starts the window of cached labels around the origin, with about as many negative indices as
    // positive ones.
    a->cacheBase = -kAxisTickCacheSize / 2;
    AxisRelayout(obj);
    // A new axis is named after its direction. An axis being read has no creation data: its
    // direction comes later with its class record, and its label is the one read with it.
    if (data && obj->label.level < 7) {
        char16_t name[8];
        StrGroupLoadW(kStrGroupKernelTexts, a->horizontal ? 53 : 54, name, 8);
        LabelBuild(obj, 7, name, 0, 0);
    }
    return 1;
}

void AxisFree(GObj* obj) {
    freeTemplates(axisOf(obj));
}

int AxisColourCategory(GObj*) {
    return 12;
}

// Chooses the step and label spacing once per recompute of the axis. The stamp is stored before
// the work, so even a unit that cannot be used is examined just once.
void AxisEnsureTickCache(GObj* axis) {
    AxisObject* a = axisOf(axis);
    if (a->cacheStampValid && a->cacheStamp == axis->recomputeCount) return;
    PoolCheckNotInBand("axis tick cache");
    a->cacheStamp = axis->recomputeCount;
    a->cacheStampValid = 1;
    // The same index can mean another value once labelEvery changes, so measured labels are
    // discarded along with the old step.
    for (AxisTickEntry& e : a->tickCache) e.valid = 0;
    const double M = DrawMetrics.tickMinSpacing;
    a->multiplier = a->trig ? kNumPi : 1.0;
    double low = M, high = 2.5 * M;
    // The trig range starts higher but keeps the ratio of 2.5 between its ends, so scaleInto can
    // still land inside it.
    if (a->trig) {
        low = 1.25 * M;
        high = 3.125 * M;
    }
    const StepTable t = tableOf(a);
    double step = a->multiplier * a->unit;
    if (!finitePositive(step)) {
        // A step of 0 makes AxisLabelTree return null, and a label spacing of 0 makes
        // AxisNearestLabel give up. The counts stay at 1 so that they are never zero.
        a->step = 0;
        a->tickEvery = a->labelEvery = 1;
        a->labelSpacing = 0;
        return;
    }
    // If the minimum spacing were 5, a vertical unit of 50 pixels would go 50, 25, 10 and stop
    // within 5 to 12.5 at row 1. A step is then 0.2 units, a tick comes every 5 steps or 1 unit,
    // and a label every 10 steps or 2 units.
    const int i = scaleInto(&step, low, high, t);
    a->step = step;
    a->tickEvery = t.rows[i].tickEvery;
    a->labelEvery = t.rows[i].tickEvery * t.rows[i].labelFactor;
    a->labelSpacing = a->labelEvery * step;
    if (a->trig && a->horizontal) {
        // Labels written as plain or scientific numbers are wide: give them room.
        const double o = a->labelSpacing / (a->unit * kNumPi);
        if ((o < a->plainMin || o > a->plainMax) && a->labelSpacing < 1.5 * a->labelWidth) {
            // Both are doubled together, because labelSpacing must remain labelEvery x step for
            // AxisNearestLabel and AxisLabelRect to agree on where a label lies.
            a->labelEvery *= 2;
            a->labelSpacing *= 2;
        }
    }
}

// Here v counts steps from the origin, not labels. The tree belongs to the axis's templates and
// stays as returned until the same kind is filled again.
MfsNode* AxisLabelTree(int* kind, int absolute, GObj* axis, int64_t v) {
    AxisObject* a = axisOf(axis);
    AxisEnsureTickCache(axis);
    if (!AxisEnsureTemplates(axis) || !finitePositive(a->unit) || !finitePositive(a->step))
        return nullptr;
    // Pixels divided by pixels per unit, or per pi units on a trig axis. With a step of 10 and a
    // unit of 50, v = 10 gives 2.
    double g = double(v) * a->step / (a->multiplier * a->unit);
    if (absolute) g = std::fabs(g);
    const bool sci = std::fabs(g) < a->plainMin || std::fabs(g) > a->plainMax;
    if (a->trig) {
        const double piPx = kNumPi * a->unit;
        // Steps larger than pi are whole multiples of it, so no fraction can arise and the
        // multiple is written directly.
        if (piPx < a->step && !sci) return valueLabel(a, g, 0, 1, kind);
        // Counts the steps that make up pi. The added 0.25 keeps a quotient such as 5.9999 from
        // being cut to 5 after repeated scaling.
        const double dd = std::floor(piPx / a->step + 0.25);
        if (dd > 0 && dd < 2147483647.0) {
            const int64_t d = int64_t(dd);
            int64_t num = absolute && v < 0 ? -v : v;
            // With 6 steps to pi, v = 4 reduces by 2 to two thirds of pi, and v = 12 reduces by 6
            // to 2 over 1, written as 2 pi. The divisor is taken from the absolute value, so the
            // numerator keeps its sign for the choice of template.
            const int64_t gcd = std::gcd(num < 0 ? -num : num, d);
            const int64_t den = gcd ? d / gcd : d;
            if (gcd) num /= gcd;
            if (den < 73) {
                if (den == 1) return valueLabel(a, double(num), 0, 1, kind);
                return fractionLabel(a, num, den, kind);
            }
        }
        // Denominators of 73 and more are written as an ordinary number in units, without pi. One
        // step of pi/144 appears as 0.022.
        double plain = a->step * double(v) / a->unit;
        if (absolute) plain = std::fabs(plain);
        const bool s2 = std::fabs(plain) < a->plainMin || std::fabs(plain) > a->plainMax;
        return valueLabel(a, plain, s2, 0, kind);
    }
    return valueLabel(a, g, sci, 0, kind);
}

// The index counts labels, so label n lies n x labelEvery steps from the origin. The entry
// returned sits in the axis's cache and can change when a later call moves the window or a
// recompute discards it.
AxisTickEntry* AxisTickEntryAt(GObj* axis, int n) {
    AxisObject* a = axisOf(axis);
    AxisEnsureTickCache(axis);
    if (!AxisEnsureTemplates(axis)) return nullptr;
    // The window around n must itself have 32-bit label indices.
    if (n < INT32_MIN + kAxisTickCacheSize || n > INT32_MAX - kAxisTickCacheSize) return nullptr;
    const int64_t idx = int64_t(n) - a->cacheBase;
    if (idx < 0 || idx >= kAxisTickCacheSize) {
        PoolCheckNotInBand("axis tick cache");
        // Centres the window on n and carries over the entries that fall in both windows.
        // Scrolling just past the end therefore keeps half of the measured labels. The differences
        // are taken in 64 bits so that far indices do not overflow.
        const int64_t newBase = int64_t(n) - kAxisTickCacheSize / 2;
        AxisTickEntry moved[kAxisTickCacheSize] = {};
        for (int i = 0; i < kAxisTickCacheSize; i++) {
            const int64_t j = a->cacheBase + i - newBase;
            if (j >= 0 && j < kAxisTickCacheSize) moved[j] = a->tickCache[i];
        }
        std::memcpy(a->tickCache, moved, sizeof moved);
        a->cacheBase = int32_t(newBase);
    }
    AxisTickEntry& e = a->tickCache[n - a->cacheBase];
    if (!e.valid) {
        PoolCheckNotInBand("axis tick cache");
        // When only polar systems use the axis, labels carry absolute values, so both halves read
        // as positive distances. If no tree comes back, the entry stays invalid and is tried again
        // next time.
        MfsNode* tree = AxisLabelTree(nullptr, polarOnly(axis), axis, int64_t(n) * a->labelEvery);
        if (!tree) return nullptr;
        const LabelBox b = measureTree(a, tree);
        AxisTickFills++;
        e.width = b.width;
        e.top = b.top;
        e.descent = b.descent;
        // Offsets from the tick to the label. Horizontal labels are centred on the tick. Vertical
        // ones end at it, with a baseline shift that centres them: top 10 and descent 4 give 3, so
        // the label reaches from 7 above to 7 below.
        if (a->horizontal) {
            e.dx = MfsClamp16(-b.width / 2);
            e.dy = MfsClamp16(b.top);
        } else {
            e.dx = MfsClamp16(-b.width);
            e.dy = MfsClamp16((b.top - b.descent) / 2);
        }
        e.valid = 1;
    }
    return &e;
}

int AxisLabelRect(GObj* axis, int n, Rect16* out) {
    // The origin has no label of its own, so index 0 is refused.
    if (n == 0 || !axis->defined) return 0;
    AxisObject* a = axisOf(axis);
    AxisTickEntry* e = AxisTickEntryAt(axis, n);
    if (!e) return 0;
    const int H = DrawMetrics.axisLabelGap, G = DrawMetrics.axisPad;
    const int p = NumScreenRound(double(n) * a->labelEvery * a->step);
    const int ox = NumScreenRound(a->origin[0]), oy = NumScreenRound(a->origin[1]);
    double left, top;
    if (a->horizontal) {
        left = double(ox) + p + e->dx;
        top = double(oy) + H + G;
    } else {
        left = double(ox) - (H + G) - e->width;
        // Positive values lie above the origin, hence the minus before p. Adding dy and taking off
        // the height above the baseline turns the tick position into the top edge of the label.
        top = double(oy) - p + e->dy - e->top;
    }
    out->left = NumScreenClamp(left);
    out->top = NumScreenClamp(top);
    out->right = NumScreenClamp(left + e->width);
    out->bottom = NumScreenClamp(top + e->top + e->descent);
    return 1;
}

// Picks the label nearest along the axis, however far the point is to the side; AxisValueAt adds
// that test. Offset and value may already be written when 0 is returned, for instance next to the
// origin.
int AxisNearestLabel(GObj* axis, double* offset, Point16 pt, double* value, Rect16* rect) {
    AxisObject* a = axisOf(axis);
    if (!axis->defined) return 0;
    AxisEnsureTickCache(axis);
    if (!finitePositive(a->labelSpacing)) return 0;
    const double off = a->horizontal ? pt.x - a->origin[0] : pt.y - a->origin[1];
    const double k = std::floor(off / a->labelSpacing + 0.5);
    // Written as a negated range test so that NaN is refused too. The limits also make both int(k)
    // and its negative fit in 32 bits.
    if (!(k >= -2147483647.0 && k <= 2147483647.0)) return 0;
    if (offset) *offset = off;
    if (value) *value = k * a->labelSpacing / (a->multiplier * a->unit);
    // The offset grows downwards on a vertical axis while label indices grow upwards, so the index
    // is negated there. Offset and value both keep the screen direction.
    const int index = a->horizontal ? int(k) : -int(k);
    Rect16 r;
    if (!AxisLabelRect(axis, index, &r)) return 0;
    if (rect) *rect = r;
    return 1;
}

int AxisValueAt(double* value, GObj* axis, double* offset, Point16 pt) {
    if (!axis || axis->objClass != kClassAxis) return 0;
    AxisObject* a = axisOf(axis);
    Rect16 r;
    // The results go to locals first, so the caller's values are untouched unless the point really
    // hits.
    double v, off;
    if (!AxisNearestLabel(axis, &off, pt, &v, &r)) return 0;
    const double ox = a->origin[0], oy = a->origin[1];
    // The hit area is the label's rectangle stretched to the axis line, so the tick and the gap
    // between it and the label count as well.
    bool in;
    if (a->horizontal)
        in = pt.x >= r.left && pt.x <= r.right && pt.y >= oy && pt.y <= r.bottom;
    else
        in = pt.y >= r.top && pt.y <= r.bottom && pt.x >= r.left && pt.x <= ox;
    if (!in) return 0;
    if (value) *value = v;
    if (offset) *offset = off;
    return 1;
}

// The inverse of AxisProject for a point on the axis. With the origin at (100, 200) and a unit of
// 50, the value 2 lies at (200, 200) horizontally and at (100, 100) vertically. A null value gives
// the lower left corner of the plane.
void AxisPointForValue(GObj* axis, const double* value, GeomPoint* out) {
    const AxisObject* a = axisOf(axis);
    if (!value) {
        *out = {-kPlaneBound, kPlaneBound};
        return;
    }
    if (a->horizontal)
        *out = {a->origin[0] + a->unit * *value, a->origin[1]};
    else
        *out = {a->origin[0], a->origin[1] - a->unit * *value};
}

// Keeps the coordinate along the axis and takes the other from the origin. Either result may be
// skipped with null. It divides by the unit, so the axis must have been computed.
void AxisProject(GObj* axis, GeomPoint pt, GeomPoint* out, double* value) {
    const AxisObject* a = axisOf(axis);
    if (a->horizontal) {
        if (out) *out = {pt.x, a->origin[1]};
        if (value) *value = (pt.x - a->origin[0]) / a->unit;
    } else {
        if (out) *out = {a->origin[0], pt.y};
        if (value) *value = (a->origin[1] - pt.y) / a->unit;
    }
}

int AxisUnitPoint(GObj* axis, GObj** out) {
    if (!axis || axis->objClass != kClassAxis || axis->constraint != kRowAxisUnitPoint) return 0;
    GObj* p = GObjListAt(axis->parents, 1);
    if (!p) return 0;
    const int c = p->constraint;
    // The first test relies on the unit constructions having consecutive numbers from kRowUnitX to
    // kRowUnitAltPool. A row inserted between them would be accepted here.
    if (!((c >= kRowUnitX && c <= kRowUnitAltPool) || c == kRowUnitAxisPool)) return 0;
    if (out) *out = p;
    return 1;
}

int AxisSetTrigFlag(int trig, GObj* axis) {
    AxisObject* a = axisOf(axis);
    trig = trig ? 1 : 0;
    if (a->trig == trig) return 0;
    a->trig = trig;
    // The flag selects the step table, number settings and fraction labels, so metrics and cached
    // ticks are redone at once. The return value tells whether anything changed.
    AxisRelayout(axis);
    SketchInvalidateObject(axis);
    MenuMarkGroupDirty(kMenuGroupCoordSystem);
    return 1;
}

// Returns 0 on success and 1 when the change could not be recorded. With a single coordinate
// system the flag goes through CoordSysChange and so gets an undo entry; an axis with none, or
// with several, has it set directly.
int AxisSetTrig(int trig, GObj* axis) {
    GObj* system = CoordSysOfObject(axis);
    if (system) {
        GObj *x = nullptr, *y = nullptr;
        CoordSysGetAxes(&x, &y, system);
        const int xt = axis == x ? trig : (x ? axisOf(x)->trig : 0);
        const int yt = axis == y ? trig : (y ? axisOf(y)->trig : 0);
        if (!CoordSysChange(system, 0, yt, csOf(system)->form, xt)) return 1;
    }
    // The second condition makes the grids follow even when the recorded change has already set
    // the flag and AxisSetTrigFlag finds nothing left to do.
    if (AxisSetTrigFlag(trig, axis) || system) {
        for (int i = 0; i < ArenaCountOf(axis->children); i++) {
            GObj* c = GObjListAt(axis->children, i);
            if (!c || c->objClass != kClassCoordSystem) continue;
            CoordSysRecomputeGrid(c);
            SketchInvalidateObject(c);
        }
    }
    return 0;
}

int AxisStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    // File kinds 1 to 4 store just the direction in 2 bytes. Others use two 16-bit values, low
    // byte first, with the trig flag second.
    const bool shortForm = PickleFileKind(ctx) != 0 && PickleFileKind(ctx) <= 4;
    const int32_t size = shortForm ? 2 : 4;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = size;
        return 0;
    }
    int32_t horizontal = 0, trig = 0;
    int result = 0;
    // Any non-zero value counts as set, and a record too short for the second value reads as trig
    // off. Fewer than 2 bytes gives error 39.
    auto decode = [&](const uint8_t* bytes, int32_t n) {
        if (n < 2 || !bytes) return 39;
        horizontal = (bytes[0] | bytes[1] << 8) ? 1 : 0;
        trig = n >= 4 && (bytes[2] | bytes[3] << 8) ? 1 : 0;
        return 0;
    };
    auto encode = [&](uint8_t* bytes, int32_t h, int32_t t) {
        bytes[0] = uint8_t(h);
        bytes[1] = 0;
        if (size >= 4) {
            bytes[2] = uint8_t(t);
            bytes[3] = 0;
        } else if (t) {
            // The short form has no place for the trig flag. The record is still written, and the
            // code 5 tells the caller that something was left out.
            result = 5;
        }
    };
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        PickleSide& bytesSide = dst.kind == kPickleSideObject ? src : dst;
        if (!obj || !bytesSide.cursor) return 101;
        // The stored values are read into locals before encode writes the live ones over the same
        // bytes. The other order would lose them.
        if (int r = decode(bytesSide.cursor, bytesSide.size >= 0 ? bytesSide.size : size)) return r;
        encode(bytesSide.cursor, axisOf(obj)->horizontal, axisOf(obj)->trig);
        axisOf(obj)->horizontal = horizontal;
        axisOf(obj)->trig = trig;
        return result;
    }
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return 101;
        horizontal = axisOf(src.obj)->horizontal;
        trig = axisOf(src.obj)->trig;
    } else if (int r = decode(src.cursor, src.size)) {
        return r;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return 101;
        axisOf(dst.obj)->horizontal = horizontal;
        axisOf(dst.obj)->trig = trig;
    } else {
        if (!dst.cursor) return 101;
        encode(dst.cursor, horizontal, trig);
    }
    // The source moves by the length it was stored with and the destination by the length just
    // written, which differ when converting between the two forms.
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += size;
    }
    return result;
}

void AxisCurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param) {
    AxisProject(path, q, out, param);
}

int AxisCurvePointForValue(GObj* path, const double* value, GeomPoint* out, double range[2]) {
    // A null value asks for the range of parameters and leaves the point alone. With a value it is
    // the other way round: the point is set and the range is not touched.
    if (!value) {
        range[0] = -kPlaneBound;
        range[1] = kPlaneBound;
        return kCurveValueDefined;
    }
    if (!path->defined || !std::isfinite(*value)) {
        *out = {0, 0};
        return kCurveValueUndefined;
    }
    AxisPointForValue(path, value, out);
    return kCurveValueDefined;
}

// ============================================================================================
// Coordinate systems
// ============================================================================================

void CoordSysGetAxes(GObj** axisX, GObj** axisY, GObj* system) {
    // Returns the parents in stored order, which says nothing about direction. Code that needs the
    // horizontal axis goes through axesByOrientation.
    GObj* a = system ? GObjListAt(system->parents, 0) : nullptr;
    GObj* b = system ? GObjListAt(system->parents, 1) : nullptr;
    if (axisX) *axisX = a;
    if (axisY) *axisY = b;
}

// The horizontal and the vertical axis: whichever parent has the horizontal flag is x.
static void axesByOrientation(GObj* system, GObj** x, GObj** y) {
    // The pair is swapped only when the second axis is horizontal and the first is not, so two
    // axes of the same direction keep their stored order.
    GObj *a = nullptr, *b = nullptr;
    CoordSysGetAxes(&a, &b, system);
    if (b && b->objClass == kClassAxis && axisOf(b)->horizontal &&
        !(a && a->objClass == kClassAxis && axisOf(a)->horizontal)) {
        *x = b;
        *y = a;
    } else {
        *x = a;
        *y = b;
    }
}

int CoordSysGetTrigFlags(GObj* system, int* xTrig, int* yTrig) {
    GObj *x = nullptr, *y = nullptr;
    CoordSysGetAxes(&x, &y, system);
    const int xt = x && x->objClass == kClassAxis ? axisOf(x)->trig : 0;
    const int yt = y && y->objClass == kClassAxis ? axisOf(y)->trig : 0;
    if (xTrig) *xTrig = xt;
    if (yTrig) *yTrig = yt;
    // The combined answer needs both flags in polar form but only that of the first axis
    // otherwise. The separate flags are delivered in either case.
    return csOf(system)->form == kCoordSysPolar ? (xt && yt) : xt;
}

int CoordSysFormIsRectangular(GObj* system) {
    if (!system || system->objClass != kClassCoordSystem) return 0;
    const int f = csOf(system)->form;
    return f == kCoordSysSquare || f == kCoordSysRectangular;
}

int CoordSysReusable(GObj* system) {
    if (!system) return 0;
    // A hidden system still qualifies when both its axes can be seen.
    if (system->hidden == 0) return 1;
    GObj *x = nullptr, *y = nullptr;
    CoordSysGetAxes(&x, &y, system);
    return x && y && x->hidden == 0 && y->hidden == 0;
}

void CoordSysCompute(GObj* obj, const ObjRef* parents) {
    CoordSystem* cs = csOf(obj);
    GObj* a = ObjRefDeref(parents[0]);
    GObj* b = ObjRefDeref(parents[1]);
    int defined = 0;
    if (a && b && a->objClass == kClassAxis && b->objClass == kClassAxis && a->defined &&
        b->defined) {
        GObj *x = a, *y = b;
        // Units are assigned by direction, so unit[0] belongs to the horizontal axis whichever
        // parent it is. The origin comes from the first parent in either order.
        if (axisOf(b)->horizontal && !axisOf(a)->horizontal) {
            x = b;
            y = a;
        }
        cs->origin[0] = axisOf(a)->origin[0];
        cs->origin[1] = axisOf(a)->origin[1];
        cs->unit[0] = axisOf(x)->unit;
        cs->unit[1] = axisOf(y)->unit;
        defined = finitePositive(cs->unit[0]) && finitePositive(cs->unit[1]);
    }
    obj->defined = defined;
    if (defined) CoordSysRecomputeGrid(obj);
    // Menus are marked only when the defined state flips, and only for the system in the marked
    // slot, so ordinary recomputes while dragging do not refresh them.
    if (defined != cs->wasDefined) {
        cs->wasDefined = defined;
        if (MarkSlotObjectRaw(kMarkSlotCoordSystem) == obj) {
            MenuMarkGroupDirty(kMenuGroupCoordSystem);
            MenuMarkGroupDirty(kMenuGroupSelection);
            MenuMarkGroupDirty(kMenuGroupShown);
        }
    }
}

// Uses the units already stored in the record and looks at no parents.
void CoordSysComputeFree(GObj* obj) {
    const CoordSystem* cs = csOf(obj);
    obj->defined = finitePositive(cs->unit[0]) && finitePositive(cs->unit[1]);
}

void CoordSysRecomputeGrid(GObj* system) {
    CoordSystem* cs = csOf(system);
    // The plain units serve as spacing if CoordSysGridSpacing returns early, for example when a
    // parent is not an axis.
    cs->spacing[0] = cs->unit[0];
    cs->spacing[1] = cs->unit[1];
    system->bounds = kPlaneSquare;
    CoordSysGridSpacing(system);
}

void CoordSysGridSpacing(GObj* system) {
    CoordSystem* cs = csOf(system);
    if (!finitePositive(cs->unit[0]) || !finitePositive(cs->unit[1])) return;
    GObj *x = nullptr, *y = nullptr;
    axesByOrientation(system, &x, &y);
    if (!x || !y || x->objClass != kClassAxis || y->objClass != kClassAxis) return;
    // The multipliers read below are set by this call, so it has to come before them.
    AxisEnsureTickCache(x);
    AxisEnsureTickCache(y);
    AxisObject* ax = axisOf(x);
    AxisObject* ay = axisOf(y);
    const double M2 = DrawMetrics.tickSpanMax;
    if (cs->form != kCoordSysPolar) {
        // Outside polar form each direction is scaled on its own, so the cells of a grid need not
        // have the proportions of the units.
        cs->spacing[0] = ax->multiplier * cs->unit[0];
        cs->spacing[1] = ay->multiplier * cs->unit[1];
        scaleInto(&cs->spacing[0], M2, 2.5 * M2, tableOf(ax));
        scaleInto(&cs->spacing[1], M2, 2.5 * M2, tableOf(ay));
        return;
    }
    const StepTable t = tableOf(ax);
    const double A = DrawMetrics.gridCellMinArea, S = DrawMetrics.tickLabelSpan;
    // Polar spacing uses one table and the same factors for both directions, which keeps the ratio
    // of the two units and so the shape of the rings.
    double sx = ax->multiplier * cs->unit[0], sy = ax->multiplier * cs->unit[1];
    if (!finitePositive(sx) || !finitePositive(sy) || !finitePositive(sx * sy)) return;
    int i = 0;
    // First goes down until the cell area is small enough, then up until area and both sides reach
    // their minimum, so the minimum has the last word. With an area of 400, a side of 10 and
    // spacings of 50, it goes 50, 25, 10 and back up to 25.
    while (sx * sy > A) {
        sx /= t.rows[i].down;
        sy /= t.rows[i].down;
        i = (i + t.count - 1) % t.count;
    }
    while (sx * sy < A || sx < S || sy < S) {
        sx *= t.rows[i].up;
        sy *= t.rows[i].up;
        i = (i + 1) % t.count;
    }
    cs->spacing[0] = sx;
    cs->spacing[1] = sy;
}

GObj* CoordSysSnapTarget() {
    // Returns the marked coordinate system only while the sketch snaps points and the system is
    // defined; otherwise null tells the caller not to snap.
    if (!CurrentSketch || !CurrentSketch->snapPoints) return nullptr;
    const MarkedSlot& slot = CurrentSketch->marked[kMarkSlotCoordSystem];
    if (slot.state != 3 || !slot.obj || slot.obj->objClass != kClassCoordSystem ||
        !slot.obj->defined)
        return nullptr;
    return slot.obj;
}

void CoordSysSnapToGrid(GObj* system, GeomPoint* pt) {
    const CoordSystem* cs = csOf(system);
    if (!system->defined || !finitePositive(cs->unit[0]) || !finitePositive(cs->unit[1])) return;
    // Coordinates in units from the origin, with b still growing downwards. Snapping goes to whole
    // units, not to the lines of the drawn spacing.
    const double a = (pt->x - cs->origin[0]) / cs->unit[0];
    const double b = (pt->y - cs->origin[1]) / cs->unit[1];
    if (a == 0 && b == 0) return;
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    if (cs->form != kCoordSysPolar) {
        pt->x = std::floor(a + 0.5) * cs->unit[0] + cs->origin[0];
        pt->y = std::floor(b + 0.5) * cs->unit[1] + cs->origin[1];
        return;
    }
    // This is pi/12, or 15 degrees, so a polar grid has 24 directions.
    constexpr double s = 0.26179938779915;
    // Radius and angle are rounded in unit coordinates, so rings follow unequal units. For a = 1.9
    // and b = -0.6 the radius 1.99 becomes 2 and the angle of 17.5 degrees becomes 15. A radius
    // rounded to 0 lands on the origin.
    const double r = std::floor(std::sqrt(a * a + b * b) + 0.5);
    const double theta = r == 0 ? 0 : std::floor(std::atan2(-b, a) / s + 0.5) * s;
    pt->x = std::cos(theta) * cs->unit[0] * r + cs->origin[0];
    pt->y = cs->origin[1] - std::sin(theta) * r * cs->unit[1];
}

// Distance from v to the grid line at or below it, after the 2-pixel allowance: what repeated
// subtraction of the spacing from v - 2 while positive leaves.
static double gridRemainder(double d, double spacing) {
    // The callers accept results from -4 up, which makes a band of 2 pixels on either side of a
    // line. With spacing 20, distances 38 and 42 give -4 and 0 and hit, while 37 and 43 give -5
    // and -19 and miss.
    double v = d - 2;
    if (v <= 0) return v;
    double r = std::fmod(v, spacing);
    if (r > 0) r -= spacing;
    return r;
}

int CoordSysHitTest(Point16 pt, GObj* obj) {
    const CoordSystem* cs = csOf(obj);
    if (!obj->defined) return 0;
    const double sx = cs->spacing[0], sy = cs->spacing[1];
    if (!finitePositive(sx) || !finitePositive(sy)) return 0;
    double dx = std::fabs(pt.x - cs->origin[0]);
    double dy = std::fabs(pt.y - cs->origin[1]);
    if (cs->form != kCoordSysPolar)
        return gridRemainder(dx, sx) >= -4 && gridRemainder(dy, sy) >= -4;
    // Stretching x by the ratio of the spacings turns the elliptical rings into circles sy apart.
    // The 2-pixel tolerance in x is stretched as well, and the larger of the two serves for the
    // ring test.
    const double k = sy / sx;
    dx *= k;
    const double e = 2 * k;
    const double f = e > 2 ? e : 2;
    const double d2 = dx * dx + dy * dy;
    // The first ring f + n sy whose square is not below d2.
    double n = std::ceil((std::sqrt(d2) - f) / sy);
    // The root gives an estimate that rounding may put one ring off, so the loops after it settle
    // n by comparing squares.
    if (n < 0) n = 0;
    while (n > 0 && (f + (n - 1) * sy) * (f + (n - 1) * sy) >= d2) n--;
    while ((f + n * sy) * (f + n * sy) < d2) n++;
    // The inner edge of the band around ring n, whose own radius is n x sy. With sy 20 and
    // tolerance 2, a distance of 39 gives n = 2 and an inner edge of 38, so it is on the ring; 37
    // is not.
    const double R = f + n * sy - 2 * f;
    if (d2 < R * R) return 0;
    static constexpr double kDirs[4][2] = {{0, 1},
                                           {0.2588190451025, 0.965925826289},
                                           {0.5, 0.8660254037844},
                                           {0.7071067811865, 0.7071067811865}};
    // Ordering the two distances folds the plane into one eighth, so four directions at 15-degree
    // steps stand for all 24. The tolerances are swapped along with them, so the stretched one
    // stays with x.
    const double small = dx < dy ? dx : dy, large = dx < dy ? dy : dx;
    const double tolSmall = dx < dy ? e : 2, tolLarge = dx < dy ? 2 : e;
    // Being on a ring is not enough: the point must lie near a crossing with one of the
    // directions. R + f is the radius of the ring itself.
    for (const auto& d : kDirs) {
        if (std::fabs(small - (R + f) * d[0]) <= tolSmall &&
            std::fabs(large - (R + f) * d[1]) <= tolLarge)
            return 1;
    }
    return 0;
}

GObj* CoordSysOfObject(GObj* obj) {
    if (!obj) return nullptr;
    if (obj->objClass == kClassCoordSystem) return obj;
    GObj* found = nullptr;
    // Returns false once a second, different system turns up, and the search then answers null,
    // since the object belongs to no single one. Meeting the same system again through another
    // axis is fine.
    auto consider = [&](GObj* c) {
        if (!c || c->objClass != kClassCoordSystem) return true;
        if (found && found != c) return false;
        found = c;
        return true;
    };
    // Looks two levels down, so a point that carries axes leads to their system just as an axis
    // does.
    for (int i = 0; i < ArenaCountOf(obj->children); i++) {
        GObj* c = GObjListAt(obj->children, i);
        if (!c) continue;
        if (!consider(c)) return nullptr;
        if (c->objClass == kClassAxis) {
            for (int j = 0; j < ArenaCountOf(c->children); j++)
                if (!consider(GObjListAt(c->children, j))) return nullptr;
        }
    }
    return found;
}

namespace {

// The payload of undo entries 10 to 13; both directions exchange it with the live state.
struct ChangePayload {
    // Held as references, not pointers, because an object can be gone by the time the entry is
    // applied; CoordSysApplyChange tests them first.
    ObjRef system;
    int32_t form;
    int32_t hidden;
    ObjRef unitPoint;  // 0 when no unit point changes
    double x, y;
    int32_t pointHidden;
    int32_t pointConstruction;
    int32_t xTrig, yTrig;
    int32_t pointSelected;
    // The distance the unit point keeps in its values list, which a freed point's new position
    // overwrites: 0 in hasDistance when it keeps none.
    int32_t hasDistance;
    double distance;
};

}  // namespace

// Works out what a change of form or flags involves and records it; the live state is written in
// CoordSysApplyChange. With testOnly it just tells whether the form is possible. Returns 1 when
// nothing needs changing and 0 when the form is impossible or no record can be made.
int CoordSysChange(GObj* system, int testOnly, int yTrig, int form, int xTrig) {
    if (!system || system->objClass != kClassCoordSystem) return 0;
    CoordSystem* cs = csOf(system);
    const int P = cs->form;
    if (testOnly && form == P) return 1;
    GObj *X = nullptr, *Y = nullptr;
    CoordSysGetAxes(&X, &Y, system);
    if (!X || !Y) return 0;
    int xt = 0, yt = 0;
    CoordSysGetTrigFlags(system, &xt, &yt);
    const bool trigDiffers = (xTrig ? 1 : 0) != xt || (yTrig ? 1 : 0) != yt;
    GObj* point = nullptr;
    int newConstruction = 0, newHidden = 0;
    GObj* yUnit = Y->constraint == kRowAxisUnitPoint ? GObjListAt(Y->parents, 1) : nullptr;
    if (form == P) {
        if (!trigDiffers) return 1;
    } else if (form == kCoordSysPolar) {
    } else if (form == kCoordSysSquare) {
        // A square system needs equal units, so the unit point of the second axis is tied again,
        // by a construction that matches how the first axis gets its unit. If it is tied that way
        // already, only the form changes.
        if (X->constraint == kRowAxisUnitPoint) {
            if (yUnit && yUnit->constraint != kRowUnitAlt) {
                point = yUnit;
                newConstruction = kRowUnitAlt;
                newHidden = 4;
            }
        } else if (X->constraint == kRowAxisLength) {
            if (yUnit) {
                point = yUnit;
                newConstruction = kRowUnitAxis;
                newHidden = 4;
            }
        }
    } else if (form == kCoordSysRectangular) {
        // Unequal units need a unit point that can move by itself, so the tied one is turned into
        // its free counterpart and shown. If both axes take their unit from a length, the units
        // are already independent and no point is involved.
        if (X->constraint == kRowAxisUnitPoint) {
            if (!yUnit) return 0;  // no unit point to free: the units cannot differ
            point = yUnit;
            newConstruction = kRowUnitAltPool;
            newHidden = 0;
        } else if (X->constraint == kRowAxisLength) {
            if (Y->constraint != kRowAxisLength) {
                if (!yUnit) return 0;
                point = yUnit;
                newConstruction = kRowUnitAxisPool;
                newHidden = 0;
            }
        } else {
            return 0;
        }
    } else {
        return 0;
    }
    if (testOnly) return 1;
    ChangePayload p{};
    p.system = ObjRefOf(system);
    p.form = form;
    p.hidden = system->hidden;
    if (point) {
        // The position is recorded even for a point about to be tied. The payload has the same
        // layout in both directions, and the swap later puts the old position into these fields.
        const GeomPoint at = PointObjPosition(point);
        p.unitPoint = ObjRefOf(point);
        p.x = at.x;
        p.y = at.y;
        p.pointHidden = newHidden;
        p.pointConstruction = newConstruction;
        p.pointSelected = GObjIsSelected(point);
        p.hasDistance = PointObjStoredDistance(point, &p.distance);
    }
    p.xTrig = xTrig ? 1 : 0;
    p.yTrig = yTrig ? 1 : 0;
    const UndoDescriptor descriptor = {0, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof p, &cursor);
    if (!record) return 0;
    UndoWriteEntryHeader(&cursor, form == P ? kUndoCoordSysTrig : kUndoCoordSysForm + form,
                         sizeof p);
    std::memcpy(cursor, &p, sizeof p);
    UndoCommit(record, 1);
    return 1;
}

// Exchanges payload and live state, so the same code serves for doing, undoing and redoing: each
// run leaves in the payload what the next one needs. If the system is gone, both stay as they
// were.
void CoordSysApplyChange(void* payload, int) {
    ChangePayload p;
    std::memcpy(&p, payload, sizeof p);
    GObj* system = ObjRefIsLive(p.system) ? ObjRefDeref(p.system) : nullptr;
    if (!system || system->objClass != kClassCoordSystem) return;
    CoordSystem* cs = csOf(system);
    const int oldForm = cs->form;
    const int oldHidden = system->hidden;
    cs->form = p.form;
    p.form = oldForm;
    if (p.hidden != oldHidden) GObjSetHidden(system, p.hidden, 0);
    p.hidden = oldHidden;
    GObj* point = ObjRefIsLive(p.unitPoint) ? ObjRefDeref(p.unitPoint) : nullptr;
    if (point) {
        // All of the point's state is read before its construction changes, since the steps below
        // overwrite position, visibility and stored distance.
        const GeomPoint at = PointObjPosition(point);
        const int hidden = point->hidden, construction = point->constraint;
        const int wasSelected = GObjIsSelected(point);
        double distance = 0;
        const int hasDistance = PointObjStoredDistance(point, &distance);
        point->constraint = p.pointConstruction;
        if (p.pointHidden != hidden) GObjSetHidden(point, p.pointHidden, 0);
        if (point->constraint == kRowUnitAxis || point->constraint == kRowUnitAlt) {
            // Tied again: the distance it kept before it was freed comes back (the freed point's
            // positions were stored over it). A freed point's distance follows from its position.
            PointObjSetStoredDistance(point, p.hasDistance, p.distance);
            GObjRecompute(point, nullptr, 1);
        } else {
            PointObjSetValue(point, p.x, p.y, 1, nullptr, 1);
            if (p.pointSelected && !GObjIsSelected(point)) SelAddObject(point);
        }
        // What depends on the point, including the axis and its unit, has to follow the new
        // position before the grid is worked out below.
        GObjUpdateFrom(point);
        p.x = at.x;
        p.y = at.y;
        p.pointHidden = hidden;
        p.pointConstruction = construction;
        p.pointSelected = wasSelected;
        p.hasDistance = hasDistance;
        p.distance = distance;
    }
    GObj *x = nullptr, *y = nullptr;
    CoordSysGetAxes(&x, &y, system);
    // The old flags are read before the axes change, so that the payload can take them afterwards.
    int xt = 0, yt = 0;
    CoordSysGetTrigFlags(system, &xt, &yt);
    bool changed = oldForm != cs->form;
    if (x && x->objClass == kClassAxis) changed |= AxisSetTrigFlag(p.xTrig, x) != 0;
    if (y && y->objClass == kClassAxis) changed |= AxisSetTrigFlag(p.yTrig, y) != 0;
    p.xTrig = xt;
    p.yTrig = yt;
    if (changed) {
        MenuMarkGroupDirty(kMenuGroupCoordSystem);
        MenuMarkGroupDirty(kMenuGroupSelection);
        CoordSysRecomputeGrid(system);
    }
    // Applies when a system stays hidden while the change leads into or out of polar form. It is
    // shown for the length of one recompute and redraw, then hidden again.
    if (system->hidden == oldHidden && system->hidden == 1 &&
        (oldForm == kCoordSysPolar) != (cs->form == kCoordSysPolar)) {
        GObjSetHidden(system, 0, 0);
        GObjRecomputeRedraw(system);
        GObjSetHidden(system, 1, 0);
    }
    // Without this copy the next run would apply the same state again instead of reversing it.
    std::memcpy(payload, &p, sizeof p);
}

int CoordSysSetup(GObj* obj, void* data) {
    if (!obj) return 1;
    CoordSystem* cs = csOf(obj);
    // A system created without data is square with display 0.
    int32_t d[2] = {kCoordSysSquare, 0};
    if (data) std::memcpy(d, data, sizeof d);
    cs->form = d[0];
    cs->display = d[1];
    // A line dash of 1 together with display 0 is turned into display 1 with dash 2, so later code
    // can go by the display field.
    if (cs->display == 0 && obj->lineDash == 1) {
        cs->display = 1;
        obj->lineDash = 2;
    }
    cs->reserved = 0;
    cs->wasDefined = 0;
    obj->extent = kEmptyRect;
    return 1;
}

int CoordSysStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    const bool shortForm = PickleFileKind(ctx) != 0 && PickleFileKind(ctx) <= 4;
    // File kinds 1 to 4 hold the form alone in 2 bytes. Others take 8, of which form and display
    // fill the first four and the rest are written as zero.
    const int32_t size = shortForm ? 2 : 8;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = size;
        return 0;
    }
    int32_t form = 0, display = 0;
    auto decode = [&](const uint8_t* b, int32_t n) {
        if (!b) return 101;
        if (n == 2) {
            form = b[0] | b[1] << 8;
            display = 0;
            return form > 2 ? 39 : 0;
        }
        // Codes of 12 and above stop the caller, while 4 lets it go on with what was read. A
        // record longer than 8 bytes or an unknown display value is therefore accepted, the latter
        // as 0, but an unknown form is not.
        if (n < 8) return 12;
        int r = n > 8 ? 4 : 0;
        form = b[0] | b[1] << 8;
        display = b[2] | b[3] << 8;
        if (form >= 3) return 12;
        if (display > 1) {
            display = 0;
            r = 4;
        }
        return r;
    };
    auto encode = [&](uint8_t* b, int32_t f, int32_t d) {
        std::memset(b, 0, size_t(size));
        b[0] = uint8_t(f);
        b[1] = uint8_t(f >> 8);
        if (size >= 8) {
            b[2] = uint8_t(d);
            b[3] = uint8_t(d >> 8);
        }
    };
    int result = 0;
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        PickleSide& side = dst.kind == kPickleSideObject ? src : dst;
        if (!obj || !side.cursor) return 101;
        // As with axes, the stored values are decoded into locals before the live ones are written
        // over the same bytes. A refused record leaves both sides unchanged.
        result = decode(side.cursor, side.size >= 0 ? side.size : size);
        if (result >= 12) return result;
        encode(side.cursor, csOf(obj)->form, csOf(obj)->display);
        csOf(obj)->form = form;
        csOf(obj)->display = display;
        return result;
    }
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return 101;
        form = csOf(src.obj)->form;
        display = csOf(src.obj)->display;
    } else {
        result = decode(src.cursor, src.size);
        if (result >= 12) return result;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return 101;
        csOf(dst.obj)->form = form;
        csOf(dst.obj)->display = display;
    } else {
        if (!dst.cursor) return 101;
        encode(dst.cursor, form, display);
    }
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += size;
    }
    return result;
}

uint32_t CoordSysPropertyMask(GObj* obj) {
    // Display 1 adds the bit 16 to the 2 that a coordinate system has in any case.
    return csOf(obj)->display == 1 ? 18 : 2;
}

int CoordSysColourCategory(GObj*) {
    return 8;
}
