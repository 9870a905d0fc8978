// Measurements (object class 7): the kind table's compute routines, placing a measurement's
// caption part and its deferred text. Values are in the sketch's units; sketch y grows downward,
// so signed angles and slopes are negated to read counter-clockwise and upward positive.
#include "calc/measure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "docfile/pickle.h"
#include "geometry/anglemark.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

CalcValuePart* num(GObj* obj) {
    return CalcValueOf(obj);
}

// A NaN (0/0 and the like) is no value: the measurement is undefined, as a calculation is.
void setValue(GObj* obj, double v) {
    CalcValuePart* n = num(obj);
    n->valueDefined = std::isnan(v) ? 0 : 1;
    n->value = v;
}

void setUndefined(GObj* obj) {
    num(obj)->valueDefined = 0;
}

// -0 turned into +0, for the routines whose text must never show "-0".
double noNegZero(double v) {
    return v == 0 ? 0.0 : v;
}

GObj* parent(const ObjRef* parents, int i) {
    return ObjRefDeref(parents[i]);
}

GeomPoint pointOf(GObj* obj) {
    const auto* p = reinterpret_cast<PointObject*>(obj);
    return {p->x, p->y};
}

bool isCircle(GObj* obj) {
    return obj->objClass == kClassCircle || obj->objClass == kClassInterior;
}

double radiusOf(GObj* obj) {
    return reinterpret_cast<CircleObject*>(obj)->radius;
}

const CoordSystem& systemOf(GObj* obj) {
    return *reinterpret_cast<CoordSystem*>(obj);
}

// A point in a coordinate system's units, y upward.
GeomPoint inSystem(GeomPoint p, const CoordSystem& cs) {
    return {(p.x - cs.origin[0]) / cs.unit[0], -(p.y - cs.origin[1]) / cs.unit[1]};
}

// The signed angle from P - V to Q - V, counter-clockwise on the screen's own (downward) sense;
// false when either arm is too short or both dot and cross are within the dead band.
bool angleOfPoints(GeomPoint P, GeomPoint V, GeomPoint Q, double* out) {
    return GeomProjectPointOnLine(Q, P, V, nullptr, nullptr, nullptr, nullptr, out) != 0;
}

// The angle subtended on a circle by its point parents: three parents the signed angle from P1 to
// P2 about the centre; four the angle from P1 to P3 that passes P2 (may exceed pi).
bool circleArcAngle(const ObjRef* parents, int count, double* out) {
    GObj* circle = parent(parents, 0);
    const auto* c = reinterpret_cast<CircleObject*>(circle);
    const GeomPoint centre = {c->centre[0], c->centre[1]};
    double d = 0;
    if (!angleOfPoints(pointOf(parent(parents, 1)), centre, pointOf(parent(parents, 2)), &d))
        return false;
    if (count < 4) {
        *out = d;
        return true;
    }
    double b = 0;
    if (!angleOfPoints(pointOf(parent(parents, 1)), centre, pointOf(parent(parents, 3)), &b))
        return false;
    if ((b > 0 && d > 0 && b > d) || (b < 0 && d < 0 && b < d))
        *out = b;
    else
        *out = b >= 0 ? b - kNumTwoPi : b + kNumTwoPi;
    return true;
}

}  // namespace

int MeasureKindOf(GObj* obj) {
    int kind = ConstraintTable[obj->constraint].measureKind;
    if (obj->objClass == kClassCalc &&
        (kind == kMeasureKindFreeCalc || obj->constraint == kRowFree))
        kind = CalcObjForm(obj) == kCalcFormCalculation ? kMeasureKindCalc : kMeasureKindFunction;
    return kind;
}

void MeasureDimensions(GObj* obj, int* distance, int* angle, int* third) {
    const int kind = MeasureKindOf(obj);
    if (obj->objClass == kClassCalc && kind == kMeasureKindCalc) {
        const ExprProgram& p = reinterpret_cast<CalcObject*>(obj)->program;
        *distance = p.distanceExponent;
        *angle = p.angleExponent;
        *third = p.mixed;
        return;
    }
    if (kind < 0 || kind >= kMeasureKindCount) {
        *distance = *angle = *third = 0;
        return;
    }
    *distance = MeasureKindTable[kind].distExponent;
    *angle = MeasureKindTable[kind].angleExponent;
    *third = 0;
}

// Runs the row's compute routine, then builds the value text unless the object is hidden and may
// leave it for later (the pending bits remember it).
void MeasureComputeAndFormat(GObj* obj, const ObjRef* parents) {
    CalcCaptionPart* part = &reinterpret_cast<MeasureObject*>(obj)->part;
    if (part->rebuildGuard) return;
    const int kind = MeasureKindOf(obj);
    if (kind < 0 || kind >= kMeasureKindCount || !MeasureKindTable[kind].compute) return;
    MeasureKindTable[kind].compute(obj, parents);
    int stale = 0;
    if (ObjClassVisibleInContext(obj, &stale)) {
        part->pendingFormat |= stale;
        return;
    }
    part->pendingFormat = 0;
    CaptionRefreshValue(obj);
}

// Installs the caption part of a measurement or calculation from a caption record. With no
// object the record's trees are released (1). Returns 1, or 0 when the text part cannot be
// installed.
int MeasurePlace(GObj* obj, void* data) {
    auto* rec = static_cast<CaptionText*>(data);
    if (!obj) {
        if (rec) {
            TextObjInitData(nullptr, rec);
            MfsTreeFree(rec->secondTree);
            rec->secondTree = nullptr;
        }
        return 1;
    }
    CaptionText local = {};
    if (rec) {
        // A step of a custom tool being replayed takes a free place of its own and keeps the
        // style the step gave the object.
        if (CurrentSketch && CurrentSketch->loadMode == kLoadToolApply) {
            Point16 pos{};
            GObjPlaceNewPos(kClassMeasure, &pos);
            rec->x = pos.x;
            rec->y = pos.y;
            rec->style = reinterpret_cast<TextObject*>(obj)->style;
        }
    } else {
        if (!CaptionInitFormat(MeasureKindOf(obj), &local)) {
            TextObjInitData(nullptr, &local);
            return 0;
        }
        rec = &local;
    }
    if (!TextObjInitData(obj, rec)) {
        if (rec == &local) TextObjInitData(nullptr, &local);
        return 0;
    }
    CalcCaptionPart* part = &reinterpret_cast<MeasureObject*>(obj)->part;
    part->num.value = 0;
    part->captionItem = MeasureCaptionItem(obj);
    part->num.precision = rec->precision;
    part->num.captionMode = rec->captionMode;
    MfsTreeFree(part->secondTree);
    part->secondTree = rec->secondTree;
    rec->secondTree = nullptr;
    part->displayFormRequest = 0;
    return 1;
}

uint16_t MeasureCaptionItem(GObj* obj) {
    const int kind = MeasureKindOf(obj);
    if (kind < 0 || kind >= kMeasureKindCount) return kMeasureCaptionByOverride;
    const uint16_t item = MeasureKindTable[kind].captionItem;
    if (item != kMeasureCaptionByOverride) return item;
    const int count = GObjParentCount(obj);
    for (const MeasureCaptionOverride& row : MeasureCaptionOverrideTable)
        if (int(row.construction) == obj->constraint && row.parentCount == count)
            return row.captionItem;
    return item;
}

const MeasureCaptionOverride MeasureCaptionOverrideTable[kMeasureCaptionOverrideCount] = {
    {51, 1, 8},  {51, 3, 9},  {51, 4, 10}, {52, 1, 11},
    {52, 3, 12}, {52, 4, 13}, {55, 2, 16}, {55, 3, 17},
};

// Frees the second tree, the reference list and the caption tree.
void MeasureFreeData(GObj* obj) {
    CalcCaptionPart* part = &reinterpret_cast<MeasureObject*>(obj)->part;
    MfsTreeFree(part->secondTree);
    part->secondTree = nullptr;
    TextObjFreeData(obj);
}

// The common clone without the caption's own parts.
GObj* MeasureDuplicate(void* context, GObj* obj) {
    GObj* copy = ObjClassClone(context, obj);
    if (!copy) return nullptr;
    auto* src = reinterpret_cast<MeasureObject*>(obj);
    auto* m = reinterpret_cast<MeasureObject*>(copy);
    m->text.style = src->text.style;
    m->text.x = src->text.x;
    m->text.y = src->text.y;
    m->part = src->part;
    m->part.rebuildGuard = 0;
    m->part.secondTree = nullptr;
    m->part.num.captionMode = 1;
    return copy;
}

namespace {

// Documents before the current kind code store the previous trailer form.
bool previousForm(const PickleSide& side) {
    return side.desc.fileKind != 0 && side.desc.fileKind <= 4;
}

// The bytes of a non-object side's text part (its stored text record was checked by the text
// part's conversion).
size_t textPartSize(const PickleSide& side) {
    return size_t(LoadU32(side.cursor + 4));
}

// The plain text of a stored record's text part (its first bytes bytes), as the previous
// format's rule on captions reads it; empty when it cannot be read.
std::u16string storedText(const PickleSide& side, size_t bytes) {
    TextRecordView view{};
    if (TextRecordRead({side.cursor, bytes}, &view)) return {};
    MfsNode* tree = nullptr;
    if (TextRecordDecode({view.text, view.length}, TextRecordVersion(side), side.desc.encoding,
                         nullptr, &tree))
        return {};
    MfsWriteContext wc{};
    wc.flags = kMfsWritePlain;
    std::string utf8(MfsWriteTemplate(tree, nullptr, 0, &wc), '\0');
    MfsWriteTemplate(tree, utf8.data(), utf8.size(), &wc);
    MfsTreeFree(tree);
    std::u16string out;
    const int n = CodePageToWide(kEncodingUtf8, 0, utf8.data(), int(utf8.size()), nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(size_t(n));
    char16_t* cursor = out.data();
    CodePageToWide(kEncodingUtf8, n, utf8.data(), int(utf8.size()), &cursor, nullptr);
    return out;
}

// Runs the text part with cursors left in place; a live measurement writes an empty text, or in
// caption mode 2 (current form) its own name markup.
int textPart(PickleContext* ctx) {
    const int advance = ctx->advance;
    ctx->advance = 0;
    int rc;
    if (ctx->source.kind == kPickleSideObject && ctx->source.obj) {
        auto* m = reinterpret_cast<MeasureObject*>(ctx->source.obj);
        MfsNode* saved = m->text.tree;
        MfsNode* temp = nullptr;
        if (m->part.num.captionMode == 2 && m->part.secondTree && !previousForm(ctx->destination)) {
            m->text.tree = m->part.secondTree;
        } else {
            temp = MfsNewNode(kMfsEmpty, nullptr, 0);
            if (!temp) {
                ctx->advance = advance;
                return kPickleNoMemory;
            }
            m->text.tree = temp;
        }
        rc = TextObjStreamRecord(ctx);
        m->text.tree = saved;
        MfsTreeFree(temp);
    } else {
        rc = TextObjStreamRecord(ctx);
    }
    ctx->advance = advance;
    return rc;
}

}  // namespace

size_t MeasureStreamPartSize(const PickleSide& side) {
    return textPartSize(side) + kMeasureTrailerSize;
}

// The text part, then the trailer {6, caption mode, precision} (previous form: {0, 0, 1,
// precision}), padded to 8 bytes.
int MeasureStreamRecord(PickleContext* ctx) {
    if (ctx->pass != kPicklePassTransfer && ctx->pass != kPicklePassMeasure) return 31;
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    int result = textPart(ctx);
    if (ResultIsAbort(result) || result == kPickleUnknown) return result;
    if (ctx->pass == kPicklePassMeasure) {
        if (dst.kind != kPickleSideObject) dst.size += int32_t(kMeasureTrailerSize);
        return result;
    }
    int mode = 0, precision = 0;
    if (src.kind == kPickleSideObject) {
        const CalcCaptionPart& part = reinterpret_cast<MeasureObject*>(src.obj)->part;
        mode = part.num.captionMode;
        precision = part.num.precision;
    } else {
        const size_t text = textPartSize(src);
        const uint8_t* in = src.cursor + text;
        const size_t length = size_t(src.size) - text;
        CaptionText rec{};
        int rc = 0;
        if (length >= 6 && LoadLe(in, 2) == 6) {
            rc = MeasureTrailerRead(in, length, &rec);
        } else {
            const std::u16string label = storedText(src, text);
            rc = MeasureTrailerReadOld(in, length, label.data(), int(label.size()), &rec);
        }
        if (rc) return std::max(rc, result);
        mode = rec.captionMode;
        precision = rec.precision;
        // Only the mode and precision are taken: the empty caption a mode-2 trailer makes is not
        // this record's to keep.
        MfsTreeFree(rec.tree);
        MfsTreeFree(rec.secondTree);
    }
    if (dst.kind == kPickleSideObject) {
        auto* m = reinterpret_cast<MeasureObject*>(dst.obj);
        TextObjClearRefs(dst.obj);
        MfsTreeFree(m->part.secondTree);
        m->part.secondTree = nullptr;
        if (mode == 2) {
            // The stored markup is the object's own name; its caption starts empty.
            MfsNode* empty = MfsNewNode(kMfsEmpty, nullptr, 0);
            if (!empty) return kPickleNoMemory;
            m->part.secondTree = m->text.tree;
            m->text.tree = empty;
        }
        m->part.num.captionMode = mode;
        m->part.num.precision = precision;
    } else {
        const size_t text = textPartSize(dst);
        if (dst.size >= 0 && size_t(dst.size) < text + kMeasureTrailerSize) return kPickleBadRecord;
        if (previousForm(dst))
            MeasureTrailerWriteOld(precision, dst.cursor + text, kMeasureTrailerSize);
        else
            MeasureTrailerWrite(mode, precision, dst.cursor + text, kMeasureTrailerSize);
    }
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += MeasureStreamPartSize(src);
        if (dst.kind != kPickleSideObject) dst.cursor += MeasureStreamPartSize(dst);
    }
    return result;
}

size_t MeasureTrailerWrite(int captionMode, int precision, uint8_t* out, size_t capacity) {
    if (capacity < kMeasureTrailerSize) return 0;
    StoreLe(out, 6, 2);
    StoreLe(out + 2, uint16_t(captionMode), 2);
    StoreLe(out + 4, uint16_t(precision), 2);
    StoreLe(out + 6, 0, 2);
    return kMeasureTrailerSize;
}

size_t MeasureTrailerWriteOld(int precision, uint8_t* out, size_t capacity) {
    if (capacity < kMeasureTrailerSize) return 0;
    StoreLe(out, 0, 2);
    StoreLe(out + 2, 0, 2);
    StoreLe(out + 4, 1, 2);
    StoreLe(out + 6, uint16_t(std::clamp(precision, 0, 4)), 2);
    return kMeasureTrailerSize;
}

int MeasureTrailerRead(const uint8_t* in, size_t length, CaptionText* rec) {
    if (length < 6 || LoadLe(in, 2) != 6) return 39;
    rec->captionMode = std::min(int(LoadLe(in + 2, 2)), 3);
    rec->precision = std::min(int(LoadLe(in + 4, 2)), 5);
    rec->secondTree = nullptr;
    if (rec->captionMode == 2) {
        MfsNode* empty = MfsNewNode(kMfsEmpty, nullptr, 0);
        if (!empty) {
            TextObjInitData(nullptr, rec);
            return 100;
        }
        rec->secondTree = rec->tree;
        rec->tree = empty;
    }
    return 0;
}

int MeasureTrailerReadOld(const uint8_t* in, size_t length, const char16_t* label, int labelLength,
                          CaptionText* rec) {
    if (length < kMeasureTrailerSize) return 39;
    int mode = 0;
    if (LoadLe(in + 2, 2) == 0 && label) {
        const int rest = TextObjLabelTrimEnd(label, labelLength);
        if (rest >= 0) mode = rest > 0 ? 2 : 1;
    }
    rec->captionMode = mode;
    rec->precision = std::min(int(LoadLe(in + 6, 2)), 5);
    rec->secondTree = nullptr;
    return 0;
}

void MeasureLength(GObj* obj, const ObjRef* parents) {
    GObj* seg = parent(parents, 0);
    if (!seg->defined) {
        if (seg->constraint == kRowSegment && GObjParentCount(seg) >= 2) {
            const ObjRef* ends = ArenaItems(seg->parents);
            if (ObjRefDeref(ends[0])->defined && ObjRefDeref(ends[1])->defined) {
                setValue(obj, 0);
                return;
            }
        }
        obj->defined = 0;
        setUndefined(obj);
        return;
    }
    const StraightRecord* r = StraightObjRecord(seg);
    setValue(obj, GeomDistanceToUnits(std::sqrt(r->dx * r->dx + r->dy * r->dy)));
}

void MeasureDistance(GObj* obj, const ObjRef* parents) {
    const GeomPoint P = pointOf(parent(parents, 0));
    GObj* other = parent(parents, 1);
    double d = 0;
    if (other->objClass == kClassPoint) {
        const GeomPoint Q = pointOf(other);
        d = std::hypot(P.x - Q.x, P.y - Q.y);
    } else if (other->objClass == kClassStraight || other->objClass == kClassAxis) {
        const StraightRecord* r = StraightObjRecord(other);
        if (r->dx != 0)
            d = std::fabs((P.x - r->x0) * r->slope + (r->y0 - P.y)) /
                std::sqrt(r->slope * r->slope + 1);
        else
            d = std::fabs(r->x0 - P.x);
    } else {
        setUndefined(obj);
        return;
    }
    setValue(obj, GeomDistanceToUnits(d));
}

void MeasurePerimeter(GObj* obj, const ObjRef* parents) {
    GObj* shape = parent(parents, 0);
    if (shape->objClass == kClassPolygon) {
        PolygonObjUpdateLengths(shape);
        setValue(obj, GeomDistanceToUnits(reinterpret_cast<PolygonObject*>(shape)->perimeter));
    } else if (shape->objClass == kClassArcArea) {
        ArcUpdateCache(shape);
        setValue(obj, GeomDistanceToUnits(reinterpret_cast<ArcObject*>(shape)->totalLength));
    } else {
        setUndefined(obj);
    }
}

void MeasureCircumference(GObj* obj, const ObjRef* parents) {
    GObj* c = parent(parents, 0);
    if (!isCircle(c)) {
        setUndefined(obj);
        return;
    }
    setValue(obj, kNumTwoPi * GeomDistanceToUnits(radiusOf(c)));
}

void MeasureAngle(GObj* obj, const ObjRef* parents) {
    double a = 0;
    if (!angleOfPoints(pointOf(parent(parents, 0)), pointOf(parent(parents, 1)),
                       pointOf(parent(parents, 2)), &a)) {
        setUndefined(obj);
        return;
    }
    setValue(obj, noNegZero(GeomAngleToUnits(-a, 0)));
}

void MeasureArea(GObj* obj, const ObjRef* parents) {
    GObj* shape = parent(parents, 0);
    if (isCircle(shape)) {
        const double r = GeomDistanceToUnits(radiusOf(shape));
        setValue(obj, kNumPi * r * r);
    } else if (shape->objClass == kClassPolygon) {
        const auto* p = reinterpret_cast<PolygonObject*>(shape);
        // The shoelace sum relative to the first vertex: on absolute coordinates far from the
        // origin its products cancel almost every digit of a small area.
        double sum = 0;
        const GeomPoint o = p->count > 0 ? p->vertices[0] : GeomPoint{0, 0};
        for (int i = 1; i + 1 < p->count; ++i) {
            const GeomPoint a = p->vertices[i];
            const GeomPoint b = p->vertices[i + 1];
            sum += GeomDistanceToUnits(a.x - o.x) * GeomDistanceToUnits(b.y - o.y) -
                   GeomDistanceToUnits(b.x - o.x) * GeomDistanceToUnits(a.y - o.y);
        }
        setValue(obj, std::fabs(sum) / 2);
    } else if (shape->objClass == kClassArcArea) {
        const auto* a = reinterpret_cast<ArcObject*>(shape);
        double theta = a->a1 - a->a0;
        if (theta < 0) theta += kNumTwoPi;
        const double r = GeomDistanceToUnits(a->radius);
        if (shape->genus == kGenusArcSegment)
            setValue(obj, 0.5 * (r * r * theta - std::sin(theta) * r * r));
        else
            setValue(obj, 0.5 * r * r * theta);
    } else {
        setUndefined(obj);
    }
}

void MeasureArcAngle(GObj* obj, const ObjRef* parents) {
    GObj* shape = parent(parents, 0);
    if (shape->objClass == kClassArc || shape->objClass == kClassArcArea) {
        ArcUpdateCache(shape);
        setValue(obj, GeomAngleToUnits(reinterpret_cast<ArcObject*>(shape)->sweep, 0));
    } else if (isCircle(shape) && GObjParentCount(obj) >= 3) {
        double a = 0;
        if (!circleArcAngle(parents, GObjParentCount(obj), &a)) {
            setUndefined(obj);
            return;
        }
        setValue(obj, noNegZero(GeomAngleToUnits(-a, 0)));
    } else {
        setUndefined(obj);
    }
}

void MeasureArcLength(GObj* obj, const ObjRef* parents) {
    GObj* shape = parent(parents, 0);
    if (shape->objClass == kClassArc || shape->objClass == kClassArcArea) {
        ArcUpdateCache(shape);
        const auto* a = reinterpret_cast<ArcObject*>(shape);
        // A degenerate arc (collinear points) is the segment between its ends: its total length.
        setValue(obj, GeomDistanceToUnits(a->orientation == 0 ? a->totalLength : a->arcLength));
    } else if (isCircle(shape) && GObjParentCount(obj) >= 3) {
        double a = 0;
        if (!circleArcAngle(parents, GObjParentCount(obj), &a)) {
            setUndefined(obj);
            return;
        }
        setValue(obj, GeomDistanceToUnits(std::fabs(radiusOf(shape) * a)));
    } else {
        setUndefined(obj);
    }
}

void MeasureSlope(GObj* obj, const ObjRef* parents) {
    const StraightRecord* r = StraightObjRecord(parent(parents, 0));
    if (r->dx == 0) {
        setUndefined(obj);
        return;
    }
    setValue(obj, noNegZero(-r->slope));
}

void MeasureRadius(GObj* obj, const ObjRef* parents) {
    GObj* shape = parent(parents, 0);
    if (isCircle(shape)) {
        setValue(obj, GeomDistanceToUnits(radiusOf(shape)));
    } else if (shape->objClass == kClassArc || shape->objClass == kClassArcArea) {
        const auto* a = reinterpret_cast<ArcObject*>(shape);
        setValue(obj, a->orientation == 0 ? HUGE_VAL : GeomDistanceToUnits(a->radius));
    } else {
        setUndefined(obj);
    }
}

void MeasureRatio(GObj* obj, const ObjRef* parents) {
    GObj* first = parent(parents, 0);
    if (GObjParentCount(obj) == 2 && first->objClass == kClassStraight) {
        const StraightRecord* a = StraightObjRecord(first);
        const StraightRecord* b = StraightObjRecord(parent(parents, 1));
        const double la = a->dx * a->dx + a->dy * a->dy;
        const double lb = b->dx * b->dx + b->dy * b->dy;
        if (lb == 0) {
            if (a->dx == 0 && a->dy == 0)
                setUndefined(obj);
            else
                setValue(obj, HUGE_VAL);
            return;
        }
        setValue(obj, noNegZero(std::sqrt(la) / std::sqrt(lb)));
    } else if (GObjParentCount(obj) == 3 && first->objClass == kClassPoint) {
        const GeomPoint p1 = pointOf(first);
        const GeomPoint p2 = pointOf(parent(parents, 1));
        const GeomPoint p3 = pointOf(parent(parents, 2));
        const double ux = p2.x - p1.x, uy = p2.y - p1.y;
        const double g = ux * ux + uy * uy;
        if (g >= kNumDeadBand) {
            setValue(obj, noNegZero((ux * (p3.x - p1.x) + uy * (p3.y - p1.y)) / g));
        } else if (p1.x == p2.x && p1.y == p2.y && (p3.x != p2.x || p3.y != p2.y)) {
            setValue(obj, HUGE_VAL);
        } else {
            setUndefined(obj);
        }
    } else {
        setUndefined(obj);
    }
}

void MeasureAbscissa(GObj* obj, const ObjRef* parents) {
    const GeomPoint c = inSystem(pointOf(parent(parents, 0)), systemOf(parent(parents, 1)));
    setValue(obj, c.x);
}

void MeasureOrdinate(GObj* obj, const ObjRef* parents) {
    const GeomPoint c = inSystem(pointOf(parent(parents, 0)), systemOf(parent(parents, 1)));
    setValue(obj, noNegZero(c.y));
}

void MeasurePolarDistance(GObj* obj, const ObjRef* parents) {
    const GeomPoint c = inSystem(pointOf(parent(parents, 0)), systemOf(parent(parents, 1)));
    setValue(obj, std::sqrt(c.y * c.y + c.x * c.x));
}

void MeasurePolarAngle(GObj* obj, const ObjRef* parents) {
    const GeomPoint c = inSystem(pointOf(parent(parents, 0)), systemOf(parent(parents, 1)));
    // Signed in both degree units.
    setValue(obj, noNegZero(GeomAngleToUnits(std::atan2(c.y, c.x), 1)));
}

void MeasureCoordDistance(GObj* obj, const ObjRef* parents) {
    const CoordSystem& cs = systemOf(parent(parents, 2));
    const GeomPoint a = pointOf(parent(parents, 0));
    const GeomPoint b = pointOf(parent(parents, 1));
    const double dy = (a.y - b.y) / cs.unit[1];
    const double dx = (a.x - b.x) / cs.unit[0];
    setValue(obj, std::sqrt(dy * dy + dx * dx));
}

void MeasureCoordSlope(GObj* obj, const ObjRef* parents) {
    const StraightRecord* r = StraightObjRecord(parent(parents, 0));
    if (r->dx == 0) {
        setUndefined(obj);
        return;
    }
    const CoordSystem& cs = systemOf(parent(parents, 1));
    setValue(obj, noNegZero(-r->slope * (cs.unit[0] / cs.unit[1])));
}

void MeasurePointValue(GObj* obj, const ObjRef* parents) {
    GeomPoint foot = {};
    double t = 0;
    CurveRelativePos(parent(parents, 1), pointOf(parent(parents, 0)), &foot, &t);
    setValue(obj, noNegZero(t));
}

void MeasureDirection(GObj* obj, const ObjRef* parents) {
    GObj* mark = parent(parents, 0);
    if (mark->objClass != kClassAngleMark) {
        setUndefined(obj);
        return;
    }
    setValue(obj, noNegZero(GeomAngleToUnits(-reinterpret_cast<AngleMark*>(mark)->sweep, 0)));
}

// Row 12 computes a calculation through the calculation module.
static void calcValue(GObj* obj, const ObjRef* parents) {
    CalcComputeValue(obj, parents);
}

const MeasureKind MeasureKindTable[kMeasureKindCount] = {
    {1, 0, 0, MeasureLength},          // 0 length
    {1, 0, 1, MeasureDistance},        // 1 distance between two points
    {1, 0, 2, MeasureDistance},        // 2 distance from a point to a straight object
    {1, 0, 3, MeasurePerimeter},       // 3 perimeter
    {1, 0, 4, MeasureCircumference},   // 4 circumference
    {0, 1, 5, MeasureAngle},           // 5 angle
    {2, 0, 7, MeasureArea},            // 6 area
    {0, 1, 34, MeasureArcAngle},       // 7 arc angle
    {1, 0, 34, MeasureArcLength},      // 8 arc length
    {0, 0, 14, MeasureSlope},          // 9 slope
    {1, 0, 15, MeasureRadius},         // 10 radius
    {0, 0, 34, MeasureRatio},          // 11 ratio
    {0, 0, 32, calcValue},             // 12 calculation
    {0, 0, 28, MeasureAbscissa},       // 13 x coordinate
    {0, 0, 29, MeasureOrdinate},       // 14 y coordinate
    {0, 0, 30, MeasurePolarDistance},  // 15 polar distance
    {0, 1, 31, MeasurePolarAngle},     // 16 polar direction
    {0, 0, 35, nullptr},               // 17 functions: computed by their own routines
    {0, 0, 1, MeasureCoordDistance},   // 18 coordinate distance
    {0, 0, 14, MeasureCoordSlope},     // 19 coordinate slope
    {0, 0, 33, MeasurePointValue},     // 20 relative position
    {0, 1, 6, MeasureDirection},       // 21 angle-mark direction
};
