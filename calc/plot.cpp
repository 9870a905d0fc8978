// Function plots: sampling on the worker pool, label text, domain entries and domain-end dragging.
#include "calc/plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/exprvector.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "text/textsvc.h"

namespace {

// Modes 0 to 3 are the form of a single plotted function; 4 and 5 mark plots that evaluate two
// expressions at each parameter.
constexpr int kModeXY = 4;
constexpr int kModePolarXY = 5;
// The form is added to this base and to kIndependentItem, so forms 0 to 3 reach items 36 to 39 and
// 32 to 35.
constexpr int kDependentItem = 36;
constexpr int kIndependentItem = 32;
constexpr int kEndHitPixels = 4;
// The limits tested in PlotComputeSamples go with this value: 32767 - 5 = 32762. Change them
// together or a widened edge can leave 16 bits.
constexpr int kBoundsMargin = 5;

// Gives null for an empty reference and for one whose object is no longer live, so callers test
// only the pointer.
GObj* deref(ObjRef ref) {
    return ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
}

// Steps by the stored sample size, which may exceed sizeof(PlotSample); indexing a PlotSample
// array would then land inside the wrong record.
PlotSample* sampleAt(const PlotSampleShared* s, int k) {
    return reinterpret_cast<PlotSample*>(s->samples + size_t(k) * s->sampleSize);
}

// Maps (X, Y) to the screen and stores the sample; grows the part's bounds when it is defined.
inline void store(PlotSampleJob* part, PlotSample* sample, double t, bool ok, double X, double Y) {
    const PlotSampleShared* s = part->shared;
    sample->t = t;
    if (ok) {
        const double x = s->origin[0] + s->unit[0] * X;
        // Screen y grows downward, hence the minus. With origin (100, 200) and 50 pixels per unit,
        // the point (1, 2) lands on (150, 100).
        const double y = s->origin[1] - s->unit[1] * Y;
        // NaN fails both comparisons, so it lands here too.
        if (x < 32767 && x >= -32768 && y < 32767 && y >= -32768) {
            sample->x = x;
            sample->y = y;
            // Each defined sample starts as a piece of its own; joining waits for
            // SampledCurveConnectSamples, because a part cannot rely on samples that another part
            // is still writing.
            sample->link = kLinkPieceStart;
            // Within [-32768, 32767) the rounded pixel fits 16 bits.
            const auto px = int16_t(std::floor(x + 0.5));
            const auto py = int16_t(std::floor(y + 0.5));
            part->left = std::min(part->left, px);
            part->top = std::min(part->top, py);
            part->right = std::max(part->right, px);
            part->bottom = std::max(part->bottom, py);
            return;
        }
    }
    // An undefined or off-range sample keeps its parameter but gets a neutral position, and it
    // never touches the part's bounds.
    sample->x = 0;
    sample->y = 0;
    sample->link = kLinkUndefined;
}

bool usable(double v, uint8_t defined) {
    return defined && !std::isinf(v) && !std::isnan(v);
}

}  // namespace

// Asks for one part per started block of 1024: 1000 samples give 1 part, 1024 give 2 and 5000 give
// 5. The pool's grant decides the real number.
int PlotPartsRequested(int n) {
    return (n >> 10) + 1;
}

// The last index returns the maximum itself, so rounding in k * step cannot move the curve's end.
// For 0 to 10 with 5 samples the step is 2.5, index 2 gives 5 and index 4 exactly 10.
double PlotSampleParam(const PlotSampleShared* shared, int k) {
    return k == shared->count - 1 ? shared->maximum : shared->minimum + k * shared->step;
}

// Pool entry for plots of one function. It reads the shared block and writes only its own buffers,
// its own bounds and the samples from first up to but not including end, so parts need no locking
// among themselves over samples.
void PlotSamplePart(void* p) {
    auto* part = static_cast<PlotSampleJob*>(p);
    const PlotSampleShared* s = part->shared;
    const int mode = s->mode;
    double c = 1, sn = 0;
    int k = part->first;
    // A polar part that begins inside a run of kPlotBatch samples steps from the run's start, so
    // every part reaches the same cosine and sine at every index.
    if (mode == 2 && k % kPlotBatch != 0) {
        const int run = k - k % kPlotBatch;
        const double t0 = PlotSampleParam(s, run);
        c = std::cos(t0);
        sn = std::sin(t0);
        for (int j = run; j < k; j++) {
            // One turn by the step angle using the sum formulas for cosine and sine. The new
            // cosine waits in nc because the sine line still needs the old one.
            const double nc = c * s->rotation[0] - sn * s->rotation[1];
            sn = sn * s->rotation[0] + c * s->rotation[1];
            c = nc;
        }
    }
    while (k < part->end) {
        // Batches end at multiples of kPlotBatch counted from sample 0, not from the part's start.
        // A part's first batch may therefore be short, and the restart points of the polar
        // rotation do not depend on how the samples were split.
        const int batchEnd = std::min(part->end, (k / kPlotBatch + 1) * kPlotBatch);
        const int m = batchEnd - k;
        for (int i = 0; i < m; i++) {
            const double t = PlotSampleParam(s, k + i);
            // In mode 2 the parameter is an angle in radians, as the cosine and sine need it,
            // while the function receives it scaled by toAngleUnit.
            part->arguments[i] = mode == 2 ? t * s->toAngleUnit : t;
        }
        ExprEvalVector(s->first, m, part->arguments, 0, part->values, part->defined);
        for (int i = 0; i < m; i++, k++) {
            // Computed again instead of read from arguments, which hold the scaled angle in mode
            // 2.
            const double t = PlotSampleParam(s, k);
            const double v = part->values[i];
            const bool ok = usable(v, part->defined[i]);
            double X = 0, Y = 0;
            switch (mode) {
                case 0:
                    X = t, Y = v;
                    break;
                case 1:
                    X = v, Y = t;
                    break;
                case 2:
                    // A fresh cosine and sine at each run start keep rounding errors from building
                    // up over the whole curve. This also replaces the initial 1 and 0 for a part
                    // that begins on a run boundary.
                    if (k % kPlotBatch == 0) {
                        c = std::cos(t);
                        sn = std::sin(t);
                    }
                    // The point uses the angle of sample k, and only then does the pair turn on to
                    // k + 1. The turn happens for undefined samples too, otherwise the later ones
                    // would sit at the wrong angle.
                    X = v * c, Y = v * sn;
                    {
                        const double nc = c * s->rotation[0] - sn * s->rotation[1];
                        sn = sn * s->rotation[0] + c * s->rotation[1];
                        c = nc;
                    }
                    break;
                // Form 3 swaps the polar roles: the parameter is the radius and the function's
                // value the angle, converted to radians first.
                default: {
                    const double theta = v * s->fromAngleUnit;
                    X = t * std::cos(theta), Y = t * std::sin(theta);
                    break;
                }
            }
            store(part, sampleAt(s, k), t, ok, X, Y);
        }
    }
}

// Pool entry for plots of two expressions, evaluated at the same parameters. The second one's
// results go in the upper half of values and defined, so both arrays need room for 2 *
// kPlotBatchXY entries.
void PlotSamplePartXY(void* p) {
    auto* part = static_cast<PlotSampleJob*>(p);
    const PlotSampleShared* s = part->shared;
    int k = part->first;
    while (k < part->end) {
        const int batchEnd = std::min(part->end, (k / kPlotBatchXY + 1) * kPlotBatchXY);
        const int m = batchEnd - k;
        for (int i = 0; i < m; i++) part->arguments[i] = PlotSampleParam(s, k + i);
        ExprEvalVector(s->first, m, part->arguments, 0, part->values, part->defined);
        ExprEvalVector(s->second, m, part->arguments, 0, part->values + kPlotBatchXY,
                       part->defined + kPlotBatchXY);
        for (int i = 0; i < m; i++, k++) {
            const double a = part->values[i], b = part->values[kPlotBatchXY + i];
            // One unusable coordinate makes the whole point undefined.
            const bool ok =
                usable(a, part->defined[i]) && usable(b, part->defined[kPlotBatchXY + i]);
            double X = a, Y = b;
            if (s->mode == kModePolarXY) X = a * std::cos(b), Y = a * std::sin(b);
            store(part, sampleAt(s, k), part->arguments[i], ok, X, Y);
        }
    }
}

// Recomputes a plot: checks the parents, compiles the expressions, splits the samples into parts,
// runs them and merges their bounds. The defined flag is cleared first and set only near the end,
// so every early return leaves the plot undefined.
void PlotComputeSamples(GObj* obj, const ObjRef* parents) {
    KernelCheckUiThread("PlotComputeSamples");
    obj->defined = 0;
    SampledCurve* c = SampledAsCurve(obj);
    const bool one = obj->constraint == kRowFunctionPlot;
    GObj* f = deref(parents[0]);
    GObj* g = one ? nullptr : deref(parents[1]);
    // A function plot has the parents function and system; the other rows have two functions and
    // then the system.
    GObj* system = deref(parents[one ? 1 : 2]);
    if (!f || (!one && !g) || !system || system->objClass != kClassCoordSystem || !system->defined)
        return;
    int mode = obj->constraint == kRowPolarPlot ? kModePolarXY : kModeXY;
    if (one) {
        mode = CalcObjForm(f);
        if (mode < 0 || mode > 3) return;
        // The function's form is copied into the domain, where PlotEquationTextImpl reads it to
        // choose the wording.
        c->domain.form = mode;
    }
    SampledDomain& d = c->domain;
    if (d.maximum < d.minimum) std::swap(d.minimum, d.maximum);
    const int n = d.sampleCount;
    // At least two samples are needed because the step divides by n - 1. The sample buffer must
    // already exist; nothing here allocates it.
    if (n < 2 || !c->samples || c->sampleSize < sizeof(PlotSample)) return;
    int undefined = 0;
    // Each compiled expression obtained here is released on every path out, including when the
    // second one or the part block cannot be had.
    ExprCompiled* first = ExprCompiledGet(f, &undefined);
    if (!first) return;
    ExprCompiled* second = nullptr;
    if (g) {
        second = ExprCompiledGet(g, &undefined);
        if (!second) {
            ExprCompiledRelease(first);
            return;
        }
    }
    const auto* cs = reinterpret_cast<const CoordSystem*>(system);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const int angleUnit = settings ? settings->angleUnit : 0;
    PlotSampleShared shared = {};
    shared.first = first;
    shared.second = second;
    shared.mode = mode;
    shared.count = n;
    shared.minimum = d.minimum;
    shared.maximum = d.maximum;
    shared.step = (d.maximum - d.minimum) / (n - 1);
    shared.origin[0] = cs->origin[0];
    shared.origin[1] = cs->origin[1];
    shared.unit[0] = cs->unit[0];
    shared.unit[1] = cs->unit[1];
    shared.toAngleUnit = GeomAngleToUnits(1.0, 1);
    shared.fromAngleUnit = GeomAngleFromUnits(angleUnit, 1.0);
    // The turn of one parameter step, used by mode 2 alone.
    shared.rotation[0] = std::cos(shared.step);
    shared.rotation[1] = std::sin(shared.step);
    shared.samples = static_cast<unsigned char*>(c->samples);
    shared.sampleSize = c->sampleSize;
    PoolPartFn fn = g ? PlotSamplePartXY : PlotSamplePart;
    PoolJob job = {};
    // The pool may grant another number of parts than requested, so the split below uses the
    // granted one.
    const int granted = PoolJobCreate(PlotPartsRequested(n), int(sizeof(PlotSampleJob)), &job);
    const int parts = granted > 0 ? granted : 1;
    // Without a job the one part runs here, in a block of its own.
    PlotSampleJob* single = nullptr;
    if (granted <= 0) {
        single = static_cast<PlotSampleJob*>(KernelAlloc(sizeof(PlotSampleJob), 0));
        if (!single) {
            ExprCompiledRelease(second);
            ExprCompiledRelease(first);
            return;
        }
    }
    auto partAt = [&](int p) {
        return single ? single
                      : reinterpret_cast<PlotSampleJob*>(job.parts +
                                                         size_t(p) * sizeof(PlotSampleJob));
    };
    // The division rounds down and the last part takes the rest. With 2500 samples in 3 parts the
    // size is 833, giving 0 to 833, 833 to 1666 and 1666 to 2500, ends excluded.
    const int size = n / parts;
    for (int p = 0; p < parts; p++) {
        PlotSampleJob* part = partAt(p);
        part->shared = &shared;
        part->first = p * size;
        part->end = p == parts - 1 ? n : (p + 1) * size;
        // Inverted bounds stand for empty: the first defined sample replaces all four, and a part
        // without one changes nothing in the merge.
        part->left = part->top = 0x7fff;
        part->right = part->bottom = -32768;
    }
    if (single) {
        fn(single);
    } else {
        // The merge below and the shared block on this stack frame both depend on every part
        // having finished when this call returns.
        PoolRun(fn, &job);
    }
    Rect16 bounds = {0x7fff, 0x7fff, -32768, -32768};
    for (int p = 0; p < parts; p++) {
        const PlotSampleJob* part = partAt(p);
        bounds.left = std::min(bounds.left, part->left);
        bounds.top = std::min(bounds.top, part->top);
        bounds.right = std::max(bounds.right, part->right);
        bounds.bottom = std::max(bounds.bottom, part->bottom);
    }
    if (single) {
        KernelFree(single);
    } else {
        PoolJobRelease(&job);
    }
    ExprCompiledRelease(second);
    ExprCompiledRelease(first);
    // Still inverted means that no sample was defined, and the plot stays undefined.
    if (bounds.left > bounds.right || bounds.top > bounds.bottom) return;
    obj->defined = 1;
    // Runs after all parts are merged, since joining looks across part borders. The bounds go in
    // by address, and the margin is added to what they hold afterwards.
    SampledCurveConnectSamples(obj, &bounds);
    // Each edge moves out only where the result fits 16 bits: a left edge of -32762 becomes
    // -32767, while -32763 stays as it is.
    if (bounds.left >= -32762) bounds.left = int16_t(bounds.left - kBoundsMargin);
    if (bounds.top >= -32762) bounds.top = int16_t(bounds.top - kBoundsMargin);
    if (bounds.right < 32762) bounds.right = int16_t(bounds.right + kBoundsMargin);
    if (bounds.bottom < 32762) bounds.bottom = int16_t(bounds.bottom + kBoundsMargin);
    obj->bounds = bounds;
}

// --- Label text ---

namespace {

// A null object or an empty label adds nothing.
void appendLabel(std::u16string* out, GObj* obj) {
    int length = 0;
    const char16_t* text = obj ? LabelGetText(obj, kLabelDerived, &length) : nullptr;
    if (text && length > 0) out->append(text, size_t(length));
}

void appendItem(std::u16string* out, int item) {
    // Zero-filled, so the text reads as empty if the load writes nothing.
    char16_t buffer[16] = {};
    StrGroupLoadW(kStrGroupCalculatorTexts, item, buffer, 16);
    out->append(buffer);
}

}  // namespace

// Builds the equation caption of a function plot. With a function f and axes labelled x and y,
// form 0 gives "y = f(x)" and form 1 "x = f(y)". The buffer needs room for kLabelTextMax
// characters plus the terminator, and it is left empty for other objects.
void PlotEquationTextImpl(char16_t* buffer, GObj* plot) {
    if (!buffer) return;
    buffer[0] = 0;
    if (!SampledIsPlot(plot) || plot->constraint != kRowFunctionPlot) return;
    GObj* function = SampledParentAt(plot, 0);
    GObj* system = SampledParentAt(plot, 1);
    // Clamped so that the string items stay within the two runs of four.
    const int form = std::clamp(SampledAsCurve(plot)->domain.form, 0, 3);
    GObj* axis[2] = {nullptr, nullptr};
    // Axis labels apply to forms 0 and 1 only. Forms 2 and 3, or a system that fails these tests,
    // fall back to the string items: form 2 uses 38 and 34.
    if (system && system->objClass == kClassCoordSystem && system->toolIndex == -1 && form < 2) {
        axis[0] = SampledParentAt(system, 0);
        axis[1] = SampledParentAt(system, 1);
    }
    // Form 0: the second axis depends on the first; form 1 the other way round.
    GObj* dependent = form == 0 ? axis[1] : axis[0];
    GObj* independent = form == 0 ? axis[0] : axis[1];
    std::u16string text;
    if (dependent) {
        appendLabel(&text, dependent);
    } else {
        appendItem(&text, form + kDependentItem);
    }
    text += u" = ";
    appendLabel(&text, function);
    text += u"(";
    if (independent) {
        appendLabel(&text, independent);
    } else {
        appendItem(&text, form + kIndependentItem);
    }
    text += u")";
    const size_t n = std::min(text.size(), size_t(kLabelTextMax));
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
}

// --- Domain entries ---

void PlotDomainForNewForm(GObj* function, uint8_t** cursor, int newForm, size_t* size,
                          int* entries) {
    // Works in two passes over the function's plots: with a null cursor it only adds up payload
    // bytes and entries so the caller can reserve room, and with a cursor it writes the entries.
    // Both passes must see the same children.
    if (!function || !function->children) return;
    const int count = ArenaCountOf(function->children);
    for (int i = 0; i < count; i++) {
        GObj* child = deref(ArenaItems(function->children)[i]);
        if (!child || child->objClass != kClassSampled || child->constraint != kRowFunctionPlot)
            continue;
        if (size) *size += sizeof(PlotDomainPayload);
        if (entries) ++*entries;
        if (!cursor) continue;
        SampledCurve* c = SampledAsCurve(child);
        // LocusSetDomainForm changes the curve in place, so the domain is saved, the new limits
        // are copied out and the old domain is put back. The plot itself changes only when the
        // entry is applied.
        const SampledDomain old = c->domain;
        LocusSetDomainForm(child, newForm);
        PlotDomainPayload p = {ObjRefOf(child), 0, c->domain.minimum, c->domain.maximum};
        c->domain = old;
        UndoWriteEntryHeader(cursor, kUndoPlotDomain, sizeof p);
        std::memcpy(*cursor, &p, sizeof p);
        *cursor += sizeof p;
    }
}

// Stores the limits passed in, not the curve's current ones, so a caller can change the domain
// first and record the earlier one afterwards. Returns 0 when no record can be had.
int PlotRecordDomainUndo(GObj* curve, double minimum, double maximum) {
    const UndoDescriptor descriptor = {0, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof(PlotDomainPayload), &cursor);
    if (!record) return 0;
    const PlotDomainPayload p = {ObjRefOf(curve), 0, minimum, maximum};
    UndoWriteEntryHeader(&cursor, kUndoPlotDomain, sizeof p);
    std::memcpy(cursor, &p, sizeof p);
    UndoCommit(record, 0);
    return 1;
}

// Exchanges the payload's limits with the curve's, so one entry serves both undo and redo. A
// payload of 0 to 5 against a curve at 0 to 8 leaves the curve at 0 to 5 and the payload at 0 to
// 8.
void PlotUndoDomainSwapImpl(void* payload) {
    PlotDomainPayload p;
    // Copied in and out because the payload's address in the record need not be aligned for
    // doubles.
    std::memcpy(&p, payload, sizeof p);
    GObj* curve = deref(p.curve);
    if (!curve || curve->objClass != kClassSampled) return;
    SampledCurve* c = SampledAsCurve(curve);
    std::swap(p.minimum, c->domain.minimum);
    std::swap(p.maximum, c->domain.maximum);
    std::memcpy(payload, &p, sizeof p);
    GObjUpdateFrom(curve);
}

// --- Domain ends ---

namespace {

// State of the single drag in progress. The limits at its start serve both as the base of each
// move and as the domain to restore or record at the end.
struct DomainDrag {
    ObjRef curve;
    double minimum, maximum;  // the domain at the start
    int startEnd;             // 1 the start end is dragged, 0 the final end
    // Parameter change for one pixel of pointer travel, measured at the grabbed end.
    double paramPerPixel;
    double tangentY;     // the end tangent's y component
    double tangentNegX;  // and its negated x component
    Point16 grabbed;     // the end sample's pixel
    GObj** order;        // the curve and its dependents in update order, owned
};

// Null when no drag is running; set only once the state is complete.
DomainDrag* Drag = nullptr;

// Rounds as store does. Callers check the range first so that the result fits 16 bits.
Point16 samplePixel(const PlotSample* s) {
    return {int16_t(std::floor(s->x + 0.5)), int16_t(std::floor(s->y + 0.5))};
}

// The hit area is a square: offsets up to 4 pixels on each axis count, 5 do not.
bool nearPixel(Point16 a, Point16 b) {
    return std::abs(a.x - b.x) <= kEndHitPixels && std::abs(a.y - b.y) <= kEndHitPixels;
}

void freeDrag() {
    if (!Drag) return;
    KernelFree(Drag->order);
    KernelFree(Drag);
    Drag = nullptr;
}

}  // namespace

// Returns 1 for the start end, 2 for the final end and 0 for neither. Only ends marked with a dart
// can be hit, and the start wins when both are in reach.
int PlotHitDomainEndImpl(Point16 point, GObj* curve, Point16* end) {
    if (!curve || curve->objClass != kClassSampled || !curve->defined) return 0;
    SampledCurve* c = SampledAsCurve(curve);
    if (c->tracedClass != 1 || !c->samples || c->domain.sampleCount < 1 ||
        c->sampleSize < sizeof(PlotSample))
        return 0;
    const int n = c->domain.sampleCount;
    for (int e = 0; e < 2; e++) {
        if (c->endMark[e] != kEndMarkDart) continue;
        const PlotSample* s = SampledCurveSample(c, e == 0 ? 0 : n - 1);
        // Written as a negated test so that NaN coordinates are skipped as well.
        if (!(std::fabs(s->x) < 32767 && std::fabs(s->y) < 32767)) continue;
        const Point16 px = samplePixel(s);
        if (!nearPixel(px, point)) continue;
        if (end) *end = px;
        return e + 1;
    }
    return 0;
}

bool PlotDomainEndHit(GObj* curve, Point16 point) {
    return curve && curve->objClass == kClassSampled && SampledAsCurve(curve)->domain.arrows &&
           PlotHitDomainEndImpl(point, curve, nullptr) != 0;
}

// Starts a drag if the point hits an end. It evaluates the curve on both sides of that end to
// learn its direction and how much parameter one pixel is worth; returns 0 and leaves no drag
// active on failure.
int PlotDragDomainBeginImpl(GObj* curve, Point16 point) {
    freeDrag();
    Point16 grabbed = {};
    const int end = PlotHitDomainEndImpl(point, curve, &grabbed);
    if (!end) return 0;
    SampledCurve* c = SampledAsCurve(curve);
    const int n = c->domain.sampleCount;
    const double t = SampledCurveSample(c, end == 1 ? 0 : n - 1)->t;
    // About half a sample spacing: a domain of 0 to 10 with 500 samples starts at h = 0.01.
    double h = (c->domain.maximum - c->domain.minimum) / (2.0 * n);
    GeomPoint p[2] = {};
    bool found = false;
    // Halves h, at most ten tries, until the two points lie within 10 pixels on each axis, so that
    // the chord follows the tangent closely. One point lies outside the domain, so the curve must
    // be defined a little beyond its end.
    for (int k = 0; k < 10 && !found; k++) {
        int d0 = 0, d1 = 0;
        PlotPointAt(curve, t - h, &p[0], &d0);
        PlotPointAt(curve, t + h, &p[1], &d1);
        if (!d0 || !d1) return 0;
        found = std::fabs(p[0].x - p[1].x) <= 10 && std::fabs(p[0].y - p[1].y) <= 10;
        if (!found) h *= 0.5;
    }
    if (!found) return 0;
    const double dx = p[1].x - p[0].x, dy = p[1].y - p[0].y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    // With h = 0.01 and points 4 pixels apart, one pixel is worth 0.005.
    const double perPixel = 2 * h / distance;
    // Coinciding points give an infinite value, a vanishing h zero: neither can be dragged.
    if (!(perPixel > 0) || !std::isfinite(perPixel)) return 0;
    auto* drag = static_cast<DomainDrag*>(KernelAlloc(sizeof(DomainDrag), kAllocZero));
    if (!drag) return 0;
    drag->curve = ObjRefOf(curve);
    drag->minimum = c->domain.minimum;
    drag->maximum = c->domain.maximum;
    drag->startEnd = end == 1;
    drag->paramPerPixel = perPixel;
    drag->tangentY = dy / distance;
    drag->tangentNegX = -dx / distance;
    drag->grabbed = grabbed;
    // The drag owns this null-terminated array, and freeDrag releases it.
    drag->order = GObjUpdateOrderArray(curve);
    if (!drag->order) {
        KernelFree(drag);
        return 0;
    }
    Drag = drag;
    return 1;
}

void PlotDragDomainMoveImpl(Point16 point) {
    if (!Drag) return;
    GObj* curve = deref(Drag->curve);
    if (!curve) return;
    // Measured from the grabbed pixel and applied to the starting domain, so moves do not
    // accumulate and returning to that pixel restores the domain.
    const double dx = point.x - Drag->grabbed.x, dy = point.y - Drag->grabbed.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    SampledCurve* c = SampledAsCurve(curve);
    c->domain.minimum = Drag->minimum;
    c->domain.maximum = Drag->maximum;
    // The size is the pointer's full distance, not its projection on the tangent; only the sign
    // comes from the direction. A move of (3, 4) at 0.005 per pixel changes the parameter by
    // 0.025.
    double change = d * Drag->paramPerPixel;
    // Against the tangent (dx tx + dy ty < 0) the parameter falls.
    if (Drag->tangentNegX * dx > Drag->tangentY * dy) change = -change;
    if (Drag->startEnd) {
        c->domain.minimum += change;
    } else {
        c->domain.maximum += change;
    }
    // The dragged end has passed the other one. A ray collapses to its start, while other domains
    // trade ends: 0 to 10 with the start moved by 12 becomes 10 to 12.
    if (c->domain.maximum < c->domain.minimum) {
        if (c->domain.domainKind == kCurveDomainRay) {
            c->domain.maximum = c->domain.minimum;
        } else {
            std::swap(c->domain.minimum, c->domain.maximum);
        }
    }
    // Update order puts the curve before its dependents, so each one recomputes from current
    // parents.
    for (GObj** o = Drag->order; *o; o++) GObjRecomputeRedraw(*o);
}

// Ends the drag, keeping the new domain when real is nonzero and restoring the old one otherwise.
// If the curve has gone, only the drag state is released.
void PlotDragDomainEndImpl(int real) {
    GObj* curve = Drag ? deref(Drag->curve) : nullptr;
    if (curve) {
        SampledCurve* c = SampledAsCurve(curve);
        const bool moved = c->domain.minimum != Drag->minimum || c->domain.maximum != Drag->maximum;
        // A real end that moved the domain is one undo step holding the start's domain. An
        // aborted drag puts that domain back, as does a record that cannot be had, so that no
        // change stands without its step; a drag that did not move records nothing.
        if (moved && (!real || !PlotRecordDomainUndo(curve, Drag->minimum, Drag->maximum))) {
            c->domain.minimum = Drag->minimum;
            c->domain.maximum = Drag->maximum;
            for (GObj** o = Drag->order; *o; o++) GObjRecomputeRedraw(*o);
        }
    }
    freeDrag();
}

bool PlotDragDomainActive() {
    return Drag != nullptr;
}
