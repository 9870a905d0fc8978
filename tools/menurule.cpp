// The selection census, the predicates and the rule interpreter; see menurule.h.
#include "tools/menurule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/iter.h"
#include "calc/locus.h"
#include "calc/table.h"
#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "text/mfseditor.h"
#include "text/textsvc.h"
#include "text/txtedit.h"
#include "tools/census.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menuprograms.h"
#include "tools/motion.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

namespace {

// The census lives in census.cpp (Census), where the status line reads it.
SelectionCensus& census = Census;
// Per-census caches of the predicates that compute geometry; -1 not yet computed.
int collinearCache = -1;
// Holds the result of MenuFirstPairKind, 0 to 2, for the first two selected objects. MenuCensusSet
// may fill it from given answers, and opcode 5 computes it on first use otherwise.
int pairKindCache = -1;
int curveCountCache = -1;  // intersections of the first two selected paths
// Answers given with a set census, standing until the next census.
bool answersGiven = false;
// Bit n is the answer to predicate n. The word is read only while answersGiven is set.
uint32_t predicateAnswers = 0;

inline constexpr int kMarkedCoordSystemSlot = 24;

const ObjClassRow& classOf(const GObj* obj) {
    return GObjClassRows[obj->objClass];
}
// The class hook may be null. The mask is then 0, so the object counts as untraceable and adds no
// colour, point, dash or width entry to the census.
uint32_t propertyMask(GObj* obj) {
    const ObjClassRow& row = classOf(obj);
    return row.propertyMask ? row.propertyMask(obj) : 0;
}
void setFlag(int f, bool on) {
    if (on)
        census.flags |= 1u << f;
    else
        census.flags &= ~(1u << f);
}
bool flag(int f) {
    return (census.flags >> f) & 1;
}
// An out-of-range genus counts as 0. The interpreter depends on this, because its operand reader
// yields -1 past the end of a clause. After the census has rolled its totals up, the result also
// includes the descendants of the genus.
uint32_t count(int genus) {
    return genus >= 0 && genus < kCensusGenusCount ? census.counts[genus] : 0;
}

// A slot in any state other than 3 is treated as no marked system, even if it still holds an
// object pointer.
GObj* markedCoordSystem() {
    SketchRecord* s = CurrentSketch;
    if (!s) return nullptr;
    const MarkedSlot& slot = s->marked[kMarkedCoordSystemSlot];
    return slot.state == 3 ? slot.obj : nullptr;
}

bool isStraight(const GObj* o) {
    return o->objClass == kClassStraight || o->objClass == kClassAxis;
}
bool isRound(const GObj* o) {
    return o->objClass == kClassCircle || o->objClass == kClassArc;
}
bool isBounded(const GObj* o) {
    return o->genus == kGenusSegment || o->objClass == kClassArc;
}

// A free point, a point on an object or a free parameter.
bool isFreeDriver(GObj* o) {
    if (o->objClass == kClassPoint) return o->constraint == 0 || o->constraint == 15;
    return o->objClass == kClassCalc && CalcIsParameter(o);
}

// On failure *p stays untouched, so selectedPoints can offer the same output slot to the next
// object.
bool pointPosition(GObj* o, GeomPoint* p) {
    if (o->objClass != kClassPoint || !o->defined) return false;
    const auto* po = reinterpret_cast<const PointObject*>(o);
    *p = {po->x, po->y};
    return true;
}

// Classes whose objects take labels.
bool labelableClass(int c) {
    switch (c) {
        case kClassPoint:
        case kClassStraight:
        case kClassCircle:
        case kClassPolygon:
        case kClassInterior:
        case kClassMeasure:
        case kClassAxis:
        case kClassButton:
        case kClassCalc:
        case kClassArc:
        case kClassArcArea:
        case kClassAngleMark:
            return true;
        default:
            return false;
    }
}

// The selected objects from the first selected to the most recent (the selection list runs the
// other way).
int selectedEarliestFirst(GObj** out, int max) {
    // The list is counted first, because the array is filled from its end while the list runs from
    // the most recent object. If there are more than max, the most recent ones are skipped. With 5
    // selected and max 3, two are skipped, the third in the list goes to out[2] and the earliest
    // to out[0].
    int n = 0;
    for (GObj* o = CurrentSketch ? CurrentSketch->selection : nullptr; o; o = o->selNext) ++n;
    int skip = n > max ? n - max : 0;
    int k = n - skip;
    for (GObj* o = CurrentSketch ? CurrentSketch->selection : nullptr; o && k > 0; o = o->selNext) {
        if (skip > 0) {
            --skip;
            continue;
        }
        out[--k] = o;
    }
    return n < max ? n : max;
}

// The positions of the selected points from the first selected, at most max.
int selectedPoints(GeomPoint* out, int max) {
    // Only the 64 earliest selected objects are looked at. Objects that are not points, and
    // undefined points, are passed over, so the result can be smaller than the number of selected
    // points.
    GObj* objs[64];
    const int n = selectedEarliestFirst(objs, 64);
    int k = 0;
    for (int i = 0; i < n && k < max; ++i)
        if (pointPosition(objs[i], &out[k])) ++k;
    return k;
}

bool collinear() {
    if (collinearCache >= 0) return collinearCache;
    GeomPoint p[3];
    bool result = false;
    // Exactly three points must be selected and all must be defined; other selected objects do not
    // matter.
    if (count(kGenusPoint) == 3 && selectedPoints(p, 3) == 3) {
        const double cross =
            (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
        // The cross product is an area, so it is compared with a squared length, which makes the
        // test independent of the drawing's scale. For (0,0), (1,0), (2,0.000001) the cross
        // product is 1e-6 and the limit about 9e-9, so these are not collinear. Three coinciding
        // points give 0 <= 0 and pass.
        const double scale = std::fabs(p[1].x - p[0].x) + std::fabs(p[1].y - p[0].y) +
                             std::fabs(p[2].x - p[0].x) + std::fabs(p[2].y - p[0].y);
        result = std::fabs(cross) <= 1e-9 * scale * scale;
    }
    collinearCache = result;
    return result;
}

// The search starts at the head of the selection list, so the most recently selected match is
// returned.
GObj* firstOfClass(int cls, GObj* skip = nullptr) {
    for (GObj* o = CurrentSketch ? CurrentSketch->selection : nullptr; o; o = o->selNext)
        if (o->objClass == cls && o != skip) return o;
    return nullptr;
}

// A defined measurement with a finite value (its first construction value).
bool finiteValue(GObj* o) {
    // A double takes two 32-bit arena words, so fewer than two words means there is no value to
    // read. The copy through memcpy puts the words together without an aliasing cast.
    if (!o->defined || ArenaCountOf(o->values) < 2) return false;
    const uint32_t words[2] = {ArenaItemAt(o->values, 0), ArenaItemAt(o->values, 1)};
    double v;
    std::memcpy(&v, words, sizeof v);
    return std::isfinite(v);
}

}  // namespace

// Keeps the words of a common style that the next style shares; the others become 0.
static void foldStyle(MfsStyle* common, const MfsStyle& next) {
    // The style is compared as 16-bit words, and the assertion ensures that no trailing byte
    // escapes the comparison. A word that has become 0 stays 0 in later folds: 12 then 14 gives 0,
    // and a following 12 still differs from 0 and leaves 0.
    constexpr size_t kWords = sizeof(MfsStyle) / sizeof(int16_t);
    static_assert(sizeof(MfsStyle) == kWords * sizeof(int16_t));
    int16_t a[kWords], b[kWords];
    std::memcpy(a, common, sizeof a);
    std::memcpy(b, &next, sizeof b);
    for (size_t i = 0; i < kWords; ++i)
        if (a[i] != b[i]) a[i] = 0;
    std::memcpy(common, a, sizeof a);
}

// The pointer refers to the one live record, so its contents change with the next census or
// MenuCensusSet.
const SelectionCensus* MenuCensus() {
    return &census;
}

// Installs a census made elsewhere. With answers, MenuPredicate reads its bits from them and
// touches no geometry; with null, predicates are computed from the current sketch on demand. The
// caches must be reset here, or results of the previous selection would be applied to the new
// census.
void MenuCensusSet(const SelectionCensus& c, const CensusAnswers* answers) {
    census = c;
    collinearCache = -1;
    pairKindCache = answers ? answers->pairKind : -1;
    curveCountCache = -1;
    answersGiven = answers != nullptr;
    predicateAnswers = answers ? answers->predicates : 0;
}

void MenuSelectionCensus() {
    SketchRecord* s = CurrentSketch;
    collinearCache = -1;
    pairKindCache = -1;
    curveCountCache = -1;
    answersGiven = false;
    // Without a sketch the census is empty apart from the unavailable and shift flags.
    // MenuRowState uses the unavailable flag to disable the rows.
    if (!s) {
        census = {};
        setFlag(kCfUnavailable, true);
        setFlag(kCfShift, MenuShiftState());
        return;
    }
    census = {};
    // The moving-set states read below are those of the motions as they are now.
    MotionEnsureChain();
    const bool any = s->selection != nullptr;
    // The "all" flags start true and the loop clears them at the first object that breaks them.
    // These four stay set for an empty selection, while the group below starts from any and so is
    // false when nothing is selected.
    for (int f : {kCfAllTrace, kCfAllLabelsShown, kCfMeasuresDefined, kCfAllMoving})
        setFlag(f, true);
    setFlag(kCfAllCarryText, any);
    setFlag(kCfAllLabelable, any);
    setFlag(kCfAllGeometric, any);
    setFlag(kCfGeometricWithTexts, any);
    bool someGeometric = false;
    bool first = true, firstAnim = true;
    for (GObj* o = s->selection; o; o = o->selNext) {
        // The first two selected objects: the last two of the list, earliest last.
        census.second = census.first;
        // The previous first has to move to second before this assignment. For objects selected in
        // the order A, B, C the list runs C, B, A, and the loop ends with first = A and second =
        // B.
        census.first = o;
        ++census.selected;
        // Only genera below the first union are counted directly; the totals of the unions come
        // from the roll-up after the loop.
        if (o->genus >= 0 && o->genus < kGenusFirstUnion) census.counts[o->genus]++;
        // The first object's genus is taken as it is, since the cleared census holds no genus to
        // combine with. Later ones widen it to the nearest common ancestor.
        census.genus = first ? o->genus : GenusCommonAncestor(census.genus, o->genus);
        first = false;
        const uint32_t mask = propertyMask(o);
        const bool traceable = mask & 0x01;
        // Only a traceable object can clear kCfAllTrace. A selection with nothing traceable
        // therefore leaves it set, and kCfSomeTraceable tells the two cases apart.
        if (traceable) {
            setFlag(kCfSomeTraceable, true);
            if (o->traced)
                setFlag(kCfSomeTrace, true);
            else
                setFlag(kCfAllTrace, false);
        } else {
            setFlag(kCfSomeUntraceable, true);
        }
        if (mask & kObjPropColour) setFlag(kCfSomeColour, true);
        // The range tests here and below keep an odd stored value from writing outside the arrays.
        // The entries are marks of 1 and not tallies, because styleTerminal adds them up to learn
        // how many different variants occur.
        if ((mask & kObjPropPointSize) && o->pointSize >= 0 && o->pointSize < 4)
            census.pointStyles[o->pointSize] = 1;
        if ((mask & kObjPropDash) && o->lineDash >= 0 && o->lineDash < 3)
            census.lineDashes[o->lineDash] = 1;
        if ((mask & kObjPropWidth) && o->lineWidth >= 0 && o->lineWidth < 4)
            census.lineWidths[o->lineWidth] = 1;
        // The two thresholds differ on purpose of the states: an object in state 2 counts as
        // moving, yet it also clears kCfAllMoving, which needs state 3 or more throughout.
        if (o->motionState > 1) setFlag(kCfSomeMoving, true);
        if (o->motionState < 3) setFlag(kCfAllMoving, false);
        const ObjClassRow& row = classOf(o);
        const bool separateLabel = row.hasLabel && row.hasLabel(o);
        if (separateLabel) {
            setFlag(kCfSomeLabel, true);
            if (!o->label.shown) setFlag(kCfAllLabelsShown, false);
        }
        const bool ownText = row.textGroup != kTextGroupNone;
        if (!separateLabel && !ownText) setFlag(kCfAllCarryText, false);
        if (ownText) {
            // A class with its own text records supplies the style slot through its hook;
            // otherwise the style stored in the object is used.
            const StyleSlot* style = row.textRecords && row.textRecords->styleSlot
                                         ? row.textRecords->styleSlot(o)
                                         : &o->textStyle;
            // kCfSomeTextStyle is still clear at the first text object, whose style is copied
            // whole; later styles are folded in. The flag must therefore be set after this test
            // and not before it.
            if (!flag(kCfSomeTextStyle))
                census.textStyle = *style;
            else
                foldStyle(&census.textStyle, *style);
            setFlag(kCfSomeTextStyle, true);
        }
        if (!labelableClass(o->objClass)) setFlag(kCfAllLabelable, false);
        if (ArenaCountOf(o->parents) > 0) setFlag(kCfSomeParents, true);
        if (ArenaCountOf(o->children) > 0) setFlag(kCfSomeChildren, true);
        if (o->objClass == kClassSampled) setFlag(kCfLocusOrPlot, true);
        if (isFreeDriver(o)) setFlag(kCfSomeFree, true);
        if (o->constraint == 89) setFlag(kCfColourByParam, true);
        // One undefined or non-finite value among the objects of genus 28 is enough to clear the
        // flag. Other genera do not affect it.
        if (GenusIsA(o->genus, 28) && !finiteValue(o)) setFlag(kCfMeasuresDefined, false);
        const bool geometric =
            GenusIsA(o->genus, kGenusPoint) || GenusIsA(o->genus, 5) || GenusIsA(o->genus, 61);
        const bool textOrMark = GenusIsA(o->genus, 17) || GenusIsA(o->genus, 73);
        if (geometric) someGeometric = true;
        if (!geometric) setFlag(kCfAllGeometric, false);
        if (!geometric && !textOrMark) setFlag(kCfGeometricWithTexts, false);
        if (GenusIsA(o->genus, kGenusPoint) || GenusIsA(o->genus, 5))
            setFlag(kCfSomePointOrPath, true);
        // Animatable: objects that drive or depend on something that moves freely.
        const bool animatable = isFreeDriver(o) || ArenaCountOf(o->parents) > 0;
        // animGenus and animCount describe only this animatable subset, so they can differ from
        // genus and selected. firstAnim plays the same part here as first does for the whole
        // selection.
        if (animatable) {
            setFlag(kCfSomeAnimatable, true);
            census.animGenus =
                firstAnim ? o->genus : GenusCommonAncestor(census.animGenus, o->genus);
            firstAnim = false;
            ++census.animCount;
        }
    }
    // Texts and marks alone do not qualify: at least one geometric object must be among them.
    if (!someGeometric) setFlag(kCfGeometricWithTexts, false);
    if (census.selected == 0) census.genus = 0;
    // Counts reach every ancestor: from genus 76 down, each total joins its parent's.
    for (int g = kCensusGenusCount - 2; g >= 1; --g) {
        // A parent must have a smaller number than its child, so that its total is complete before
        // it is passed on in turn. Two genera with counts 2 and 1 under one parent give it 3, and
        // that 3 then joins the next ancestor.
        const int parent = GenusTable[g].parent;
        if (parent != g && parent >= 0 && parent < g) census.counts[parent] += census.counts[g];
    }
    GeomPoint p[2];
    setFlag(kCfTwoDistinctPoints, census.selected == 2 && count(kGenusPoint) == 2 &&
                                      selectedPoints(p, 2) == 2 && !GeomPointsEqual(p[0], p[1]));
    setFlag(kCfOneCalculation, census.selected == 1 && census.first->objClass == kClassCalc);
    GObj* system = markedCoordSystem();
    // With no marked system the flag is set, as for a rectangular one.
    setFlag(kCfRectangularSystem, !system || CoordSysIsRectangular(system));
    setFlag(kCfMotionsRun, ActivityWord & 0x02);
    setFlag(kCfMotionsPaused, ActivityWord & 0x04);
    // The activity word follows the front sketch; the running count covers every sketch.
    setFlag(kCfMotionsAnywhere, MotionRunningCount > 0);
    setFlag(kCfShift, MenuShiftState());
    setFlag(kCfMotionBarShown, CommandBarVisible(2));
    census.sketch = s;
    census.counter = s->selectionCounter;
    // Genus goes in the upper 16 bits and the selected count in the lower 16: genus 5 with 3
    // objects gives 0x00050003. The sketch identity is then mixed in, so the same kind of
    // selection in another sketch can give another key.
    census.statusKey =
        (uint32_t(census.genus) << 16 | (uint32_t(census.selected) & 0xFFFF)) ^ SketchIdentity(s);
    // This comes last, when the flags, rolled-up counts and key are all in place.
    StatusCensusTaken();
}

int MenuRuleCompare(int bound, uint32_t value) {
    // The bound byte holds both the comparison and the number. 2 means exactly 2, 130 means at
    // least 2 (130 - 128), and 194 means at most 2 (194 - 192). A bound of 128 holds for any
    // count.
    if (bound < 128) return value == uint32_t(bound);
    if (bound < 192) return value >= uint32_t(bound - 128);
    return value <= uint32_t(bound - 192);
}

// Returns 0 when the pair does not meet, is undefined, or is not made of straight and round
// objects. Two straight objects give at most 1; pairs with a circle or arc give up to 2.
int MenuFirstPairKind(GObj* first, GObj* second) {
    if (!first || !second || !first->defined || !second->defined) return 0;
    // With the straight object put first, one mixed branch below serves both selection orders. The
    // swap affects only the local pointers, not the census.
    if (isRound(first) && isStraight(second)) std::swap(first, second);
    GeomPoint out;
    if (isStraight(first) && isStraight(second)) {
        StraightRecord a, b;
        int ga, gb;
        if (!IsectCurveRecord(first, &a, &ga, nullptr) ||
            !IsectCurveRecord(second, &b, &gb, nullptr))
            return 0;
        double params[2];
        return IsectLineLine(&a, &b, gb, ga, &out, params) ? 1 : 0;
    }
    int found = 0;
    if (isStraight(first) && isRound(second)) {
        StraightRecord a;
        int ga;
        if (!IsectCurveRecord(first, &a, &ga, nullptr)) return 0;
        // Each call asks for one of the two possible intersections, chosen by the sign, and the
        // results add up to the number found.
        found = IsectLineCircle(&a, second, ga, 1, &out, nullptr) +
                IsectLineCircle(&a, second, ga, -1, &out, nullptr);
    } else if (isRound(first) && isRound(second)) {
        found =
            IsectCircleCircle(first, second, 1, &out) + IsectCircleCircle(first, second, 2, &out);
    } else {
        return 0;
    }
    // When a segment or arc is involved, a single hit is reported as 2. A result of 1 from this
    // point on therefore means that neither object is bounded.
    if (found == 1 && (isBounded(first) || isBounded(second))) return 2;
    return found;
}

int MenuPredicate(int n, int item) {
    // Given answers replace the whole switch, including the side effects of cases 0 and 7. With
    // the word 0x12, predicates 1 and 4 hold. The range test also keeps the shift within 32 bits.
    if (answersGiven) return n >= 0 && n < 32 && (predicateAnswers >> n & 1);
    SketchRecord* s = CurrentSketch;
    GObj* first = census.first;
    switch (n) {
        case 0:
            // The background search sets the item when it ends.
            LocusMenuCheckSchedule(item, 1);
            return 1;
        case 1:
            return collinear();
        // With a circle selected, up to three points must all lie on it; without one, the second
        // and third points must be equally far from the first. Squared distances are compared with
        // a relative tolerance of 0.0004, so for radius 10 a point may be about 9.998 to 10.002
        // from the centre.
        case 2: {
            GeomPoint p[3];
            const int np = selectedPoints(p, 3);
            if (GObj* circle = firstOfClass(kClassCircle)) {
                const auto* c = reinterpret_cast<const CircleObject*>(circle);
                const double cx = c->centre[0], cy = c->centre[1], r2 = c->radius * c->radius;
                // Without this, a circle with no usable point would pass, because the loop would
                // have nothing to reject.
                if (np == 0) return 0;
                for (int i = 0; i < np; ++i) {
                    const double d2 = (p[i].x - cx) * (p[i].x - cx) + (p[i].y - cy) * (p[i].y - cy);
                    if (std::fabs(d2 - r2) > 0.0004 * r2) return 0;
                }
                return 1;
            }
            if (np < 3) return 0;
            const double d1 = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
            const double d2 = std::hypot(p[2].x - p[0].x, p[2].y - p[0].y);
            return std::fabs(d1 * d1 - d2 * d2) <= 0.0004 * d1 * d1;
        }
        // Holds when the second selected point lies strictly between the other two: the vectors
        // from it to them then point opposite ways and their product is negative. Points at 0, 1
        // and 3 on a line give (0-1)*(3-1) = -2 and pass; 0, 3 and 1 give 6 and fail.
        case 3: {
            if (!collinear()) return 0;
            GeomPoint p[3];
            selectedPoints(p, 3);
            const double t =
                (p[0].x - p[1].x) * (p[2].x - p[1].x) + (p[0].y - p[1].y) * (p[2].y - p[1].y);
            return t < 0;
        }
        case 4: {
            GObj* a = census.first;
            GObj* b = census.second;
            if (!a || !b || !isStraight(a) || !isStraight(b)) return 0;
            StraightRecord ra, rb;
            if (!IsectCurveRecord(a, &ra, nullptr, nullptr) ||
                !IsectCurveRecord(b, &rb, nullptr, nullptr))
                return 0;
            // Holds when the two directions are not parallel. The limit grows with the size of
            // both direction vectors, so their lengths do not influence the answer.
            return std::fabs(ra.dx * rb.dy - ra.dy * rb.dx) >
                   1e-12 * (std::fabs(ra.dx) + std::fabs(ra.dy)) *
                       (std::fabs(rb.dx) + std::fabs(rb.dy));
        }
        case 5:
            return first && (first->constraint == 77 || first->constraint == 81);
        case 6:
            // An empty selection is even too and passes.
            return census.selected % 2 == 0;
        case 7: {
            // The motion bar's table follows the census.
            const MotionBarCensus bar = {!flag(kCfUnavailable),  flag(kCfMotionsRun),
                                         flag(kCfMotionsPaused), flag(kCfSomeMoving),
                                         flag(kCfAllMoving),     flag(kCfSomeAnimatable),
                                         census.selected,        census.genus};
            MotionBarStateUpdate(bar);
            // The predicate is evaluated for its side effect on the motion bar, and always holds
            // so that it does not influence the rule.
            return 1;
        }
        case 8:
            return FrontSketch && FrontSketch->textEditor != nullptr;
        case 9:
            return FrontSketch && FrontSketch->textEditor && TxtIsStyledEditing() &&
                   FrontSketch->textEditor->selStart != FrontSketch->textEditor->selEnd;
        case 10:
            return FrontSketch && FrontSketch->textEditor &&
                   FrontSketch->textEditor->selStart != FrontSketch->textEditor->selEnd;
        case 11: {
            GObj* system = markedCoordSystem();
            return system && system->defined;
        }
        case 12:
            // The system itself, or one of its axes or their points, of any form.
            return first && CoordSysOfObject(first) != nullptr;
        case 13: {
            // Nothing can fail in an empty selection, so it passes.
            for (GObj* o = s ? s->selection : nullptr; o; o = o->selNext)
                if (!(o->genus == 52 && o->objClass == kClassPoint)) return 0;
            return 1;
        }
        case 14:
            // Row 134 lowers the depth: only an iteration deeper than 1 can; row 133 raises it.
            return IterSelectionHasIteration(item == 134 ? 0 : 1) ? 1 : 0;
        case 15: {
            if (!first || !GenusIsA(first->genus, menuprog::gMeasurement)) return 0;
            for (GObj* o = first->selNext; o; o = o->selNext)
                if (!isFreeDriver(o)) return 0;
            return 1;
        }
        case 16:
            return TableCanRemoveEntries();
        case 17:
        case 18:
            return LocusColourDriver(first, n) != nullptr;
        // Needs a defined straight object and a defined polygon whose boundary it meets. If two
        // straight objects are selected, the second lands in other and fails the polygon test.
        case 19: {
            GObj* straight = nullptr;
            GObj* other = nullptr;
            for (GObj* o = s ? s->selection : nullptr; o; o = o->selNext) {
                if (!straight && isStraight(o))
                    straight = o;
                else
                    other = o;
            }
            if (!straight || !other || !straight->defined || !other->defined) return 0;
            if (other->objClass != kClassPolygon) return 0;
            StraightRecord r;
            GeomPoint out;
            return IsectCurveRecord(straight, &r, nullptr, nullptr) &&
                   IsectStraightBoundary(&r, other, &out);
        }
        case 20:
        case 21: {
            if (curveCountCache < 0) {
                GObj* a = census.first;
                GObj* b = census.second;
                // A negative count is raised to 0, since a negative cache would read as not yet
                // computed and the work would be repeated at each query. Predicates 20 and 21
                // share this one count. IsectOrderPair gets the addresses of local pointers, so
                // census.first and census.second keep their order.
                curveCountCache = census.selected == 2 && a && b && IsectOrderPair(&a, &b)
                                      ? std::max(IsectCountResults(a, b), 0)
                                      : 0;
            }
            return n == 20 ? curveCountCache == 1 : curveCountCache > 1;
        }
        // Holds for two rays or segments that share an end point. One further object is allowed,
        // but it must be a defined point at that shared vertex.
        case 22: {
            GObj* a = nullptr;
            GObj* b = nullptr;
            int others = 0;
            for (GObj* o = s ? s->selection : nullptr; o; o = o->selNext) {
                if (o->genus == kGenusRay || o->genus == kGenusSegment) {
                    if (!a)
                        a = o;
                    else if (!b)
                        b = o;
                    else
                        ++others;
                } else {
                    ++others;
                }
            }
            if (!a || !b || others > 1) return 0;
            StraightRecord ra, rb;
            GeomPoint far1, vertex, far2;
            if (!IsectCurveRecord(a, &ra, nullptr, nullptr) ||
                !IsectCurveRecord(b, &rb, nullptr, nullptr))
                return 0;
            if (!IsectSharedEndPoint(&ra, a->genus, &rb, b->genus, &far1, &vertex, &far2)) return 0;
            if (others == 0) return 1;
            GObj* p = nullptr;
            for (GObj* o = s->selection; o; o = o->selNext)
                if (o != a && o != b) p = o;
            GeomPoint pp;
            return p && pointPosition(p, &pp) && GeomPointsEqual(pp, vertex);
        }
        case 23: {
            // The upper limit matches the array below, so no pair is ever cut off. An empty
            // selection is refused here, although predicate 6 accepts it.
            if (census.selected == 0 || census.selected % 2 || census.selected > 64) return 0;
            GObj* objs[64];
            const int n = selectedEarliestFirst(objs, 64);
            // Objects are paired in selection order: first with second, third with fourth. A pair
            // is either two points or a measurement followed by a parameter, so selecting the
            // parameter first can make the pair fail.
            for (int i = 0; i + 1 < n; i += 2) {
                GObj* a = objs[i];
                GObj* b = objs[i + 1];
                const bool points = a->objClass == kClassPoint && b->objClass == kClassPoint;
                const bool value = GenusIsA(a->genus, menuprog::gMeasurement) && CalcIsParameter(b);
                if (!points && !value) return 0;
            }
            return 1;
        }
        default:
            return 0;
    }
}

namespace {

// The row whose program starts at offset, or -1.
int rowOfOffset(int offset) {
    // If several rows share a program, the lowest row is returned.
    for (int r = 0; r < kMenuRowCount; ++r)
        if (menuprog::kOffsets[size_t(r)] == offset) return r;
    return -1;
}

// Rows 86 to 88 stand for dashes, 89 to 92 for widths and 93 to 96 for point styles. The distance
// from the group's first row is the variant and indexes its marks, so opcode 9 belongs only in the
// programs of these rows.
int styleTerminal(int row, int operand, int* text, int* form, int* execute, int32_t* argument) {
    int kind, variant;
    const uint8_t* present;
    int variants;
    if (row <= 88) {
        kind = kStyleKindLineDash, variant = row - 86, present = census.lineDashes, variants = 3;
    } else if (row <= 92) {
        kind = kStyleKindLineWidth, variant = row - 89, present = census.lineWidths, variants = 4;
    } else {
        kind = kStyleKindPoint, variant = row - 93, present = census.pointStyles, variants = 4;
    }
    // held is the number of different variants in the selection. If dashes 0 and 2 occur, held is
    // 2, so rows 86 and 88 get form 11 and row 87 gets form 0. If only dash 0 occurs, row 86 gets
    // the check.
    int held = 0;
    for (int i = 0; i < variants; ++i) held += present[i];
    *text = row + 93;
    *execute = kExecStyleVariant;
    *argument = variant | kind | (operand ? kStyleKeepDefaults : 0);
    *form = !present[variant] ? 0 : held == 1 ? kFormCheck : 11;
    return held > 0 && !flag(kCfUnavailable);
}

}  // namespace

// A program is a chain of clauses, each holding tests and then a terminal. The first clause whose
// tests all hold and which reaches its terminal fills the outputs. The return value says whether
// the row is enabled.
int MenuRowState(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    using menuprog::kBlob;
    using menuprog::kBlobSize;
    int row = MenuItemRowOf(item);
    // An item without a row of its own is matched by the start of its program, so that the default
    // text and the row-specific rules still apply.
    if (row < 0) row = rowOfOffset(rowArgument);
    const int16_t offset = int16_t(rowArgument);
    *text = row >= 0 ? kMenuRowText[row] : 0;
    *form = 0;
    *execute = 0;
    *argument = 0;
    const bool available = !flag(kCfUnavailable);
    const bool ignoresAvailability = row == 104;
    int pc = offset;
    while (pc >= 0 && pc < kBlobSize) {
        // The length byte counts itself: a clause of length 10 at 40 occupies 40 to 49, and the
        // next one starts at 50. A length below 2 would leave no room for an opcode, and 0 would
        // never advance.
        const int len = kBlob[size_t(pc)];
        if (len < 2 || pc + len > kBlobSize) break;  // malformed: stop inside the blob
        const int end = pc + len;
        int q = pc + 1;
        const int firstOp = kBlob[size_t(q)];
        // Without a sketch, clauses that start with a test are skipped. One that starts with a
        // terminal still runs, so the row gets its text and form but stays disabled, except for
        // row 104.
        if (!available && !ignoresAvailability && firstOp != 0 && firstOp != 9) {
            pc = end;
            continue;
        }
        bool holds = true;
        while (holds && q < end) {
            const int op = kBlob[size_t(q)];
            // Operands past the clause's end read as -1, so a short clause cannot take bytes from
            // the next one.
            auto at = [&](int k) -> int { return q + k < end ? kBlob[size_t(q + k)] : -1; };
            if (op == 0) {
                if (q + 7 > end) return 0;
                // The text number has nine bits, the ninth being the top bit of the form byte.
                // Text byte 20 with form byte 0x81 gives text 276 and form 1.
                const int formByte = at(2);
                *text = at(1) + (formByte & 0x80 ? 256 : 0);
                *form = formByte & 0x7F;
                *execute = at(4);
                uint32_t arg = uint32_t(at(5) << 8 | at(6));
                // For these rows the top two bits of the 16-bit argument move up to bits 30 and
                // 31: 0x8005 becomes 0x80000005. Other rows keep the argument as stored.
                if (row >= 0 && (MenuRowTable[row].flags & kRowContextBits))
                    arg = (arg & 0x3FFF) | (arg & 0xC000) << 16;
                *argument = int32_t(arg);
                return at(3) && (available || ignoresAvailability);
            }
            if (op == 9) return styleTerminal(row, at(1), text, form, execute, argument);
            switch (op) {
                case 1: {
                    // The operands are a number of pairs, then a genus and a bound for each. With
                    // the bounds 2 and 193, there must be exactly 2 of the first genus and at most
                    // 1 of the second. All pairs must hold.
                    const int n = at(1);
                    if (n < 0) return 0;
                    for (int i = 0; i < n && holds; ++i) {
                        const int g = at(2 + 2 * i), bound = at(3 + 2 * i);
                        if (g < 0 || bound < 0) return 0;
                        holds = MenuRuleCompare(bound, count(g));
                    }
                    q += 2 + 2 * n;
                    break;
                }
                case 2:
                    // The first genus must outnumber the second by exactly the third operand; with
                    // 0 the counts must be equal.
                    holds = count(at(1)) == count(at(2)) + uint32_t(at(3));
                    q += 4;
                    break;
                case 3:
                case 4:
                    holds = flag(at(1)) == (op == 3);
                    q += 2;
                    break;
                case 5:
                    if (pairKindCache < 0)
                        pairKindCache = MenuFirstPairKind(census.first, census.second);
                    holds = pairKindCache == at(1);
                    q += 2;
                    break;
                case 6:
                case 8:
                    // Opcode 6 requires the predicate to hold and opcode 8 requires it to fail.
                    // The item is passed on because predicates 0 and 14 use it.
                    holds = (MenuPredicate(at(1), item) != 0) == (op == 6);
                    q += 2;
                    break;
                case 7:
                case 10: {
                    const int n = at(2);
                    if (n < 0) return 0;
                    uint32_t sum = 0;
                    for (int i = 0; i < n; ++i) sum += count(at(3 + i));
                    // Both opcodes add up the counts of a list of genera. Opcode 7 requires the
                    // sum to equal another genus's count, while opcode 10 tests it against a
                    // bound, so 129 asks for at least one object from the whole list.
                    holds = op == 7 ? count(at(1)) == sum : MenuRuleCompare(at(1), sum);
                    q += 3 + n;
                    break;
                }
                default:
                    // The operand length is unknown as well, so q cannot move on; ending the
                    // clause here also keeps the loop from spinning.
                    holds = false;  // an unknown opcode never holds
                    break;
            }
        }
        pc = end;
    }
    // No clause applied, so the row is disabled and keeps its default text with form, execute and
    // argument at 0.
    return 0;
}

const uint8_t* MenuRuleBlob(int* size) {
    if (size) *size = menuprog::kBlobSize;
    return menuprog::kBlob.data();
}

int MenuRuleOffset(int row) {
    // The -1 for an unknown row can be passed to MenuRowState, whose loop does not start at a
    // negative offset.
    return row >= 0 && row < kMenuRowCount ? menuprog::kOffsets[size_t(row)] : -1;
}
