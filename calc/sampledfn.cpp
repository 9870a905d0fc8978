// Functions defined by a picture's height (construction 101): the sample cache kept in the
// function object, its lookups and smoothing, and the command that makes such a function.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "docfile/pickle.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "text/caption.h"
#include "text/label.h"

namespace {

// Null selects PicHeightProfile. buildCache reads this at each build, so setting another source
// does not by itself make an existing cache stale.
SampledFnProfileFn profileSource = nullptr;

// The cast is unchecked: obj must be a function whose CalcObject holds a cache, which is why the
// smoothing functions test the construction first.
SampledFn* cacheOf(GObj* obj) {
    return &reinterpret_cast<CalcObject*>(obj)->samples;
}

// Gives the cache all three arrays or leaves it as it was: the new arrays are obtained before the
// old ones are released, so running out of memory changes nothing.
bool allocCache(SampledFn* fn) {
    if (fn->values && fn->defined && fn->scratch) return true;
    const int32_t capacity = fn->capacity > 0 ? fn->capacity : kSampledFnCapacity;
    auto* values = static_cast<double*>(KernelAlloc(sizeof(double) * size_t(capacity), kAllocZero));
    auto* scratch =
        static_cast<double*>(KernelAlloc(sizeof(double) * size_t(capacity), kAllocZero));
    auto* defined =
        static_cast<int32_t*>(KernelAlloc(sizeof(int32_t) * size_t(capacity), kAllocZero));
    if (!values || !scratch || !defined) {
        KernelFree(values);
        KernelFree(scratch);
        KernelFree(defined);
        return false;
    }
    // This zeroes capacity, so the size was copied to a local first and is stored again
    // afterwards.
    SampleCacheFree(fn);
    fn->capacity = capacity;
    fn->values = values;
    fn->scratch = scratch;
    fn->defined = defined;
    return true;
}

// A missing or empty value list reads as level 0.
int smoothingLevel(GObj* obj) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(obj->values, &count);
    return items && count >= 1 ? int(items[0] & 7u) : 0;
}

// Samples the picture into the cache and converts it to the system's units; false leaves the
// cache without cells.
bool buildCache(SampledFn* fn, GObj* picture, const CoordSystem* cs, int level) {
    // Cleared first, so that every early return leaves a cache that SampledFnLookup rejects.
    fn->count = 0;
    fn->step = 0;
    int count = 0;
    double x0 = 0, step = 0;
    SampledFnProfileFn profile = profileSource ? profileSource : PicHeightProfile;
    if (!profile(fn->capacity, picture, &count, fn->values, fn->defined, &x0, &step)) return false;
    // A step that is not positive or finite, or a count outside the arrays, defines nothing.
    const double ux = cs->unit[0], uy = cs->unit[1];
    // The x unit must be positive to keep the cell step positive; the y unit need only be nonzero,
    // as a negative one just flips the heights.
    if (count <= 0 || count > fn->capacity || !(step > 0) || !std::isfinite(step) ||
        !std::isfinite(x0) || !(ux > 0) || !std::isfinite(ux) || !std::isfinite(uy) || uy == 0)
        return false;
    const double ox = cs->origin[0], oy = cs->origin[1];
    // For example x0 110, origin 100, unit 20, step 2 and 5 cells give firstX 0.5, step 0.1 and
    // lastX 0.9.
    fn->firstX = (x0 - ox) / ux;
    fn->step = step / ux;
    fn->lastX = fn->firstX + (count - 1) * fn->step;
    // Dividing finite numbers can still overflow, or underflow the step to zero, so the results
    // are tested again.
    if (!std::isfinite(fn->lastX) || !(fn->step > 0)) {
        fn->step = 0;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        fn->defined[i] = fn->defined[i] != 0 && std::isfinite(fn->values[i]);
        // Sketch y grows downward, hence the minus sign: height 80 with origin 100 and unit 20
        // becomes 1.
        if (fn->defined[i]) fn->values[i] = -(fn->values[i] - oy) / uy;
    }
    // Must precede the smoothing, which takes its cell count from here.
    fn->count = count;
    // The passes grow with the cell count, in integer division: level 7 with 512 cells makes 64
    // passes, level 1 with 50 cells makes none.
    if (level > 0) SampledFnSmooth(fn, level * count / 56);
    return true;
}

}  // namespace

// The cache is rebuilt only when the picture or the system was recomputed since it was built.
void SampledFnCompute(GObj* obj, const ObjRef* parents) {
    KernelCheckUiThread("SampledFnCompute");
    CalcRebuildCaption(obj);
    SampledFn* fn = cacheOf(obj);
    // Without a parent array the object's own list is read; parent 0 is the picture and parent 1
    // the system, the order newDataFunction appends them in.
    GObj* picture = parents ? ObjRefDeref(parents[0]) : SampledParentAt(obj, 0);
    GObj* system = parents ? ObjRefDeref(parents[1]) : SampledParentAt(obj, 1);
    if (!picture || !system || system->objClass != kClassCoordSystem) {
        obj->defined = 0;
        return;
    }
    const bool fresh = !(fn->values && fn->defined && fn->scratch);
    if (fresh && !allocCache(fn)) {
        obj->defined = 0;
        return;
    }
    const bool stale = fresh || fn->pictureCount == 0 ||
                       fn->pictureCount != picture->recomputeCount ||
                       fn->systemCount != system->recomputeCount;
    if (!stale) {
        // The recompute set the flag from the parents; the cache keeps what its build gave.
        obj->defined = fn->count > 0;
        return;
    }
    // Recorded before the build. When buildCache fails, count stays 0, and later recomputations
    // with the same nonzero counts report undefined without sampling the picture again.
    fn->pictureCount = picture->recomputeCount;
    fn->systemCount = system->recomputeCount;
    obj->defined =
        picture->defined && system->defined &&
        buildCache(fn, picture, reinterpret_cast<const CoordSystem*>(system), smoothingLevel(obj));
}

int SampledFnLookup(const SampledFn* fn, double x, double* value) {
    if (!fn || fn->count <= 0 || fn->count > fn->capacity || !fn->values || !fn->defined ||
        !(fn->step > 0))
        return 0;
    const int count = fn->count;
    // Position in cells from the left edge of cell 0; the value of cell i belongs at i + 0.5.
    const double b = (x - fn->firstX) / fn->step;
    // Accepts less than one cell beyond either end, where the end cell's value is held constant.
    // The negated comparisons also turn away a NaN x.
    if (!(b > -1.0) || !(b < double(count) + 1.0)) return 0;
    int i = int(b);  // toward zero: within one cell left of the first cell is cell 0
    if (i == count) i = count - 1;
    if (i < 0 || i >= count || !fn->defined[i]) return 0;
    const double f = b - i;
    const double* v = fn->values;
    // With b = 3.2, i is 3 and f 0.2, so the result lies 0.7 of the way from cell 2 to cell 3;
    // with b = 3.8 it lies 0.3 of the way from cell 3 to cell 4.
    if (f < 0.5 && i > 0 && fn->defined[i - 1]) {
        *value = v[i - 1] + (v[i] - v[i - 1]) * (f + 0.5);
    } else if (f >= 0.5 && i + 1 < count && fn->defined[i + 1]) {
        *value = v[i] + (v[i + 1] - v[i]) * (f - 0.5);
    } else {
        *value = v[i];
    }
    return 1;
}

// Each pass reads the values as they were before it (kept in the scratch array).
void SampledFnSmooth(SampledFn* fn, int passes) {
    if (!fn || !fn->values || !fn->defined || !fn->scratch || fn->count > fn->capacity) return;
    const int n = fn->count;
    double* v = fn->values;
    double* old = fn->scratch;
    for (int pass = 0; pass < passes; ++pass) {
        std::memcpy(old, v, sizeof(double) * size_t(n));
        // j is the right neighbour of the cell being changed, j - 1. All three cells must be
        // defined, so runs shorter than three cells stay unchanged.
        for (int j = 2; j < n; ++j) {
            if (!fn->defined[j] || !fn->defined[j - 1] || !fn->defined[j - 2]) continue;
            // The weights 1/6, 2/3 and 1/6 sum to 1, so level stretches keep their height; 0, 6, 0
            // turns the middle value into 4.
            v[j - 1] = (0.25 * old[j - 2] + old[j - 1] + 0.25 * old[j]) / 1.5;
        }
    }
}

// The recompute counts are left alone: SampledFnCompute treats missing arrays as stale anyway.
void SampleCacheFree(SampledFn* fn) {
    if (!fn) return;
    KernelFree(fn->values);
    KernelFree(fn->scratch);
    KernelFree(fn->defined);
    fn->values = nullptr;
    fn->scratch = nullptr;
    fn->defined = nullptr;
    fn->capacity = 0;
    fn->count = 0;
    fn->step = 0;
}

void SampledFnSetProfileSource(SampledFnProfileFn fn) {
    profileSource = fn;
}

int SampledFnSetSmoothing(int level, GObj* function) {
    if (!function || function->constraint != kRowDataFunction) return 0;
    int count = 0;
    uint32_t* items = ArenaCountAndPointer(function->values, &count);
    // Only the low three bits count, so level 9 is taken as 1.
    const uint32_t wanted = uint32_t(level) & 7u;
    if (!items || count < 1 || (items[0] & 7u) == wanted) return 0;
    items[0] = (items[0] & ~7u) | wanted;
    SampledFn* fn = cacheOf(function);
    // Smoothing overwrites the values, so a new level needs a rebuild from the picture. A zero
    // count forces that in SampledFnCompute; the caller must see to the recomputation.
    fn->pictureCount = 0;
    fn->systemCount = 0;
    return 1;
}

int SampledFnGetSmoothing(GObj* function) {
    if (!function || function->constraint != kRowDataFunction) return 0;
    return smoothingLevel(function);
}

// --- Defining a function from a drawing ---

namespace {

constexpr int kAlphabetFunctions = 11;

struct FromDrawing {
    GObj* picture;
    GObj* system;
};

// The new function: the picture and the system as parents, smoothing level 0, a function
// caption, the next automatic function name; computed.
GObj* newDataFunction(int index, void* user, uint16_t* status) {
    auto* item = static_cast<FromDrawing*>(user);
    *status = 0;
    if (index != 0) return nullptr;
    ArenaList parents = 0, values = 0;
    // Either list may be partly built when an append fails, so both are freed.
    if (!GObjListAppend(&parents, item->picture) || !GObjListAppend(&parents, item->system) ||
        !ArenaAppend(&values, 0)) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    CalcCreationRecord rec = {};
    rec.form = 0;
    if (!CaptionInitFormat(kMeasureKindFunction, &rec.caption)) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    rec.caption.captionMode = 3;
    GObj* obj = GObjCreate(kRowDataFunction, 0, parents, &rec, values, 1, 0, status);
    if (!obj) return nullptr;
    char16_t name[48] = {};
    LabelAutoName(name, kAlphabetFunctions);
    // A label above the automatic level is kept, as is the existing one when no name was produced.
    if (name[0] && obj->label.level <= kLabelAutomatic) {
        obj->label.level = kLabelAutomatic;
        LabelSetText(obj, name, 0);
    }
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

}  // namespace

void CmdFunctionFromDrawing(int32_t) {
    if (!CurrentSketch) return;
    FromDrawing item = {};
    // The first picture in selection order is used; other selected objects are ignored.
    for (GObj* o = CurrentSketch->selection; o && !item.picture; o = o->selNext)
        if (o->objClass == kClassPicture) item.picture = o;
    if (!item.picture) return;
    // A drawing with no transparent pixel has its top row everywhere: ask first.
    const auto* pic = reinterpret_cast<const PicObject*>(item.picture);
    const StoredImage* stored = pic->imageIndex ? ImageStoreGet(pic->imageIndex) : nullptr;
    if (stored && stored->picture) {
        int opaque = 0, transparent = 0;
        PicAlphaCensus(stored->picture, &opaque, &transparent);
        if (opaque && !transparent && !AlertAskConfirm(0, kAlertOpaqueDrawing, 0)) return;
    }
    int created = 0;
    // Requested only after the question, so declining returns before any coordinate system is
    // looked up or made.
    item.system = MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, &created, 0, 0, 0);
    if (!item.system) return;
    if (!GObjBuildBatch(1, 0, 1, newDataFunction, BatchRollbackItem, &item, -1))
        AlertShowError(kPickleNoMemory, 0);
}
