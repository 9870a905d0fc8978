// The plotting slot (4) of the object sheet: a sampled curve's sample count, continuity, domain in
// display units, arrows and end points, and a transformed picture's allowed distortion.
#include "dialogs/propplot.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "calc/plot.h"
#include "calc/sampled.h"
#include "dialogs/dlgfield.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "draw/picmesh.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tools/menudirty.h"

namespace {

// Apply compares the domain factor with this constant by exact equality to pick the way back, so
// PropPlotDomainFactor must return this very value for degrees.
constexpr double kDegreesPerRadian = 57.295779513082195;
constexpr double kRadiansPerDegree = 0.017453292519943334;
constexpr int kPolarForm = 2;  // r = f(theta): the variable is an angle

bool isFunctionPlot(GObj* obj) {
    return GenusIsA(obj->genus, kGenusFunctionPlot) != 0;
}
// Two neighbouring constraint rows count as parametric, so the test depends on their staying
// adjacent in the row numbering.
bool isParametric(GObj* obj) {
    return obj->constraint == kRowParametricPlot || obj->constraint == kRowParametricPlot + 1;
}
bool isValueLocus(GObj* obj) {
    return obj->constraint == kRowValueLocus;
}
bool isPictureImage(GObj* obj) {
    return obj->constraint == kRowPictureImage;
}
bool arrowsApply(GObj* obj) {
    return isFunctionPlot(obj) || isParametric(obj) || GenusIsA(obj->genus, kGenusPointLocus);
}

// Without sketch settings this yields 0, which the domain rules treat as radians.
int angleUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? s->angleUnit : 0;
}
int distanceUnit() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s ? s->distanceUnit : 0;
}

// The sheet's step over a curve's continuity, arrows and sample count: the other side's values,
// swapped on each undo and redo.
struct PlotSettings {
    ObjRef obj;
    int32_t discrete;
    int32_t arrows;
    int32_t sampleCount;
};

// Works as a swap: it reads the curve's values, writes the stored ones and keeps those it read. If
// a count went from 100 to 200, the block holds 100; undo restores 100 and leaves 200 in the block
// for redo.
int plotAction(void* data, int phase, PlaceholderArg*) {
    GObj* obj = PropActionObject<PlotSettings>(data, phase);
    if (!obj || obj->objClass != kClassSampled) return 0;
    auto* a = static_cast<PlotSettings*>(data);
    SampledDomain& d = SampledAsCurve(obj)->domain;
    const PlotSettings now = {a->obj, d.discrete, d.arrows, d.sampleCount};
    // The count goes first because it is the only change that can fail. On failure the function
    // returns before continuity, arrows or the block have been touched.
    if (a->sampleCount != d.sampleCount && !LocusSetSampleCount(obj, a->sampleCount))
        return kResultNoMemory;
    SketchInvalidateObject(obj);
    d.discrete = a->discrete;
    d.arrows = a->arrows;
    *a = now;
    GObjUpdateFrom(obj);
    MenuMarkGroupDirty(kMenuGroupStyle);
    return 0;
}

}  // namespace

// Multiplies internal values into shown ones: a polar domain ending at 2 pi shows 360 in a degree
// sketch. The angle test comes first, so a value locus with both parameter flags set is treated as
// an angle.
double PropPlotDomainFactor(GObj* obj) {
    const SampledDomain& d = SampledAsCurve(obj)->domain;
    const bool angle =
        (isFunctionPlot(obj) && d.form == kPolarForm) || (isValueLocus(obj) && d.angleParam);
    if (angle) {
        const int unit = angleUnit();
        if (unit == 0) return 1.0;
        // An unknown angle unit gives 0: the page then shows 0 for both ends, and apply sees the
        // zero factor and leaves the stored domain alone.
        return unit == 1 || unit == 2 ? kDegreesPerRadian : 0.0;
    }
    // One display unit converted to internal units is the length of that unit in pixels, so its
    // reciprocal turns pixels into display units.
    if (isValueLocus(obj) && d.distanceParam)
        return 1.0 / GeomDistanceFromUnits(distanceUnit(), 1.0);
    return 1.0;
}

// Chooses by the same conditions, in the same order, as PropPlotDomainFactor; change both together
// or the title will name a different unit from the one the numbers are in.
int PropPlotDomainUnit(GObj* obj) {
    const SampledDomain& d = SampledAsCurve(obj)->domain;
    if ((isFunctionPlot(obj) && d.form == kPolarForm) || (isValueLocus(obj) && d.angleParam))
        return angleUnit() == 0 ? kPropUnitRadians : kPropUnitDegrees;
    if (isValueLocus(obj) && d.distanceParam) return kPropUnitPixels + distanceUnit();
    return -1;
}

// The row order is a contract with the exchange: 0 is the count, 1 continuity, 2 and 5 parent
// objects, 3 and 4 the domain's ends, 6 arrows and 7 distortion. Fill never sets row 7's maximum,
// so apply tests against the one given here.
void PropSlotLocusDefaults(FieldDescriptor* r) {
    r[0] = {kFieldInteger, 3, {}, 0, kSampledMinPointSamples};
    r[1] = {kFieldRadio, 7, {.i = 1}, 1, 0};
    r[2] = {11, 0, {}, 0, 0};
    r[3] = {kFieldReal, 3, {}, 0, 0};
    r[4] = {kFieldReal, 3, {}, 0, 0};
    r[5] = {11, 0, {}, 0, 0};
    r[6] = {kFieldCheck, 2, {}, 1, 0};
    r[7] = {kFieldList, 0, {}, 3, 0};
}

// Fill copies the curve into the rows and sets their flags; apply later relies on those flags to
// know which rows it may read back. Other operations do nothing. The domain is held by reference,
// so each assignment to it in apply changes the curve at once.
int PropSlotLocusExchange(int operation, GObj* obj, FieldDescriptor* r) {
    SampledCurve* c = SampledAsCurve(obj);
    SampledDomain& d = c->domain;
    const bool tools = PropToolStepSketch();
    const bool plot = isFunctionPlot(obj) || isParametric(obj);
    const bool withDomain = plot || isValueLocus(obj);
    const bool arrows = arrowsApply(obj);
    if (operation == kPropFill) {
        r[0].value.i = d.sampleCount;
        // Clamping the two extremes, 0 and the largest integer, yields the count limits that hold
        // for this particular object.
        r[0].minimum = LocusClampSampleCount(obj, 0);
        r[0].maximum = LocusClampSampleCount(obj, std::numeric_limits<int32_t>::max());
        r[0].flags = 3;
        r[1].value.i = d.discrete ? 1 : 0;
        r[1].flags = arrows ? 7 : 2;
        // A transformed picture has no continuity choice; it has its allowed distortion.
        r[7].flags = 0;
        if (isPictureImage(obj)) {
            r[1].flags = 0;
            r[7].value.i = PicGridDensityClass(obj);
            r[7].flags = 3;
        }
        if (arrows) {
            const bool ends = d.domainKind != 0;
            r[6].flags = ends ? 7 : 2;
            // Without ends the box reads unchecked even when the curve still has its arrows value
            // set; only the row is written here.
            r[6].value.i = ends && d.arrows ? 1 : 0;
        } else {
            r[6].flags = isPictureImage(obj) ? 0 : 2;
            r[6].value.i = 0;
        }
        const double f = PropPlotDomainFactor(obj);
        const double a = d.minimum * f, b = d.maximum * f;
        // The rows are sorted, so row 3 holds the lower end even if the stored ends are reversed.
        r[3].value.d = std::min(a, b);
        r[4].value.d = std::max(a, b);
        r[3].flags = r[4].flags = withDomain ? 3 : 2;
        // A value locus has the object for this row at parent index 1, the other curves at index
        // 0.
        r[2].value.p = SampledParentAt(obj, isValueLocus(obj) ? 1 : 0);
        r[5].value.p = SampledParentAt(obj, 1);
        r[5].flags = plot ? 3 : 0;
        if (tools) {
            r[0].flags = 2;
            r[0].minimum = 0;
            // In a tool step a function plot that is not polar gets the flags of a curve without a
            // domain; polar and parametric plots and value loci keep theirs.
            if (isFunctionPlot(obj) && d.form != kPolarForm) r[3].flags = r[4].flags = 2;
        }
        return 0;
    }
    if (operation != kPropApply) return 0;
    // Taken before the first change below, since it serves both to detect what changed and as the
    // values undo returns to.
    const PlotSettings old = {ObjRefOf(obj), d.discrete, d.arrows, d.sampleCount};
    bool changed = false;
    // Compared as truth values, so a stored nonzero value other than 1 does not count as a change.
    if (arrows && (r[1].value.i != 0) != (d.discrete != 0)) {
        d.discrete = d.discrete ? 0 : 1;
        SketchInvalidateObject(obj);
        MenuMarkGroupDirty(kMenuGroupStyle);
        changed = true;
    }
    if (r[6].flags & kFieldEnabled) {
        const int want = r[6].value.i ? 1 : 0;
        if (want != d.arrows) {
            d.arrows = want;
            changed = true;
        }
    }
    // A combo with nothing chosen reads -1: the distortion stays.
    const int distortion = r[7].value.i;
    // The setter stands last in the chain, so it runs only for an enabled, in-range choice that
    // differs from the current class, and its result decides whether anything changed.
    if (isPictureImage(obj) && (r[7].flags & kFieldEnabled) && distortion >= 0 &&
        distortion <= r[7].maximum && distortion != PicGridDensityClass(obj) &&
        PicGridDensitySet(obj, distortion))
        changed = true;
    // A typed count may clamp back to the current one. That still marks a change, but the
    // comparison with the old settings below then adds no undo step for it.
    if ((r[0].flags & kFieldEnabled) && r[0].value.i != d.sampleCount) {
        LocusSetSampleCount(obj, LocusClampSampleCount(obj, r[0].value.i));
        changed = true;
    }
    const double f = PropPlotDomainFactor(obj);
    // The zero test also guards the reciprocal below from a division by zero.
    if (withDomain && (r[3].flags & kFieldEnabled) && f != 0) {
        // Back to internal units: degrees to radians, display distances to pixels.
        const double back = f == kDegreesPerRadian ? kRadiansPerDegree : 1.0 / f;
        const double a = r[3].value.d * back, b = r[4].value.d * back;
        const double low = std::min(a, b), high = std::max(a, b);
        // Ends entered in reverse have been sorted by now, and two equal ends are ignored, so the
        // old domain stays. In a degree sketch 180 and 0 become 0 and about 3.14159.
        if (low != high && (low != d.minimum || high != d.maximum)) {
            // Must come before the assignments, while the curve still holds the ends to record.
            if (PropState.newObject != obj) PlotRecordDomainUndo(obj, d.minimum, d.maximum);
            d.minimum = low;
            d.maximum = high;
            changed = true;
        }
    }
    if (changed && !tools) GObjUpdateFrom(obj);
    // Continuity, arrows and sample count: a step of their own, joined with the sheet's (the
    // domain records its own; a new object's are its creation's).
    if (changed && !tools && PropState.newObject != obj &&
        (old.discrete != d.discrete || old.arrows != d.arrows ||
         old.sampleCount != d.sampleCount)) {
        auto* undo = static_cast<PlotSettings*>(KernelAlloc(sizeof(PlotSettings), 0));
        if (undo) {
            *undo = old;
            // The block goes in with the old values while the curve already holds the new ones,
            // which is the state plotAction's swap needs at the first undo.
            UndoRegisterAction(plotAction, 0, undo);
        }
    }
    return 0;
}
