// Loci: the chain from a driver to a traced object, the creation of loci and images, the locus
// command and its background menu check, remembered value domains and private chain copies.
#include "calc/locus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calctoken.h"
#include "calc/sampled.h"
#include "dialogs/propmodel.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/pointobj.h"
#include "geometry/viewclass.h"
#include "kernel/alert.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/nesting.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "text/label.h"
#include "tools/menu.h"

namespace {

constexpr int kLocusCheckPriority = 10;
constexpr double kPictureImageValue = 0.6;

bool isLocusRow(int construction) {
    return construction == kRowLocus || construction == kRowValueLocus ||
           construction == kRowPictureImage || construction == kRowMapPointImage ||
           construction == kRowMapPathImage;
}

// The index of the driver in a locus's parent list, and of the first chain object after it.
int driverIndex(int construction) {
    return construction == kRowValueLocus ? 1 : 2;
}

// An existing locus of this traced object and driver: the first walk does not go through it.
bool isLocusOf(GObj* obj, GObj* traced, GObj* driver) {
    return isLocusRow(obj->constraint) && GObjListAt(obj->parents, 0) == traced &&
           GObjListAt(obj->parents, driverIndex(obj->constraint)) == driver;
}

struct DescendantWalk {
    uint32_t mark;
    GObj* traced;
    GObj* driver;
};

int markDescendant(GObj* obj, uintptr_t context) {
    auto* walk = reinterpret_cast<DescendantWalk*>(context);
    if (obj->visitMark == walk->mark) return 0;
    if (walk->traced && isLocusOf(obj, walk->traced, walk->driver)) return 0;
    obj->visitMark = walk->mark;
    return 1;
}

// Gives every descendant of the driver (the driver included) a fresh mark and returns it.
uint32_t markDescendants(GObj* driver, GObj* traced) {
    DescendantWalk walk = {GraphNewGeneration(), traced, driver};
    GraphSetDescendantVisitor(markDescendant, reinterpret_cast<uintptr_t>(&walk), 1, driver);
    return walk.mark;
}

struct AncestorWalk {
    uint32_t below;  // the driver's descendants carry it
    uint32_t mark;   // the chain
};

int markChainAncestor(GObj* obj, uintptr_t context) {
    auto* walk = reinterpret_cast<AncestorWalk*>(context);
    if (obj->visitMark != walk->below) return 0;
    obj->visitMark = walk->mark;
    return 1;
}

}  // namespace

int LocusFindPath(GObj* path, GObj* driver, GObj* traced, int pathMustNotDepend) {
    if (!driver || !traced || !CurrentSketch || !GObjIsListed(driver) || !GObjIsListed(traced))
        return 0;
    const uint32_t below = markDescendants(driver, traced);
    if (traced->visitMark != below) return 0;
    if (pathMustNotDepend && path && path->visitMark == below) return 0;
    AncestorWalk walk = {below, GraphNewGeneration()};
    GraphSetAncestorVisitor(markChainAncestor, reinterpret_cast<uintptr_t>(&walk), 1, traced);
    if (traced->visitMark != walk.mark || driver->visitMark != walk.mark) return 0;
    GObj* last = nullptr;
    for (GObj* obj = driver; obj; obj = obj->listNext) {
        if (obj->visitMark != walk.mark) continue;
        if (last) last->chainNext = obj;
        last = obj;
        if (obj == traced) break;
    }
    if (last != traced) return 0;
    traced->chainNext = nullptr;
    return 1;
}

ArenaList LocusBuildChain(GObj* driver, GObj* path, int* error, int construction,
                          ArenaList* values) {
    auto fail = [&](int code) -> ArenaList {
        if (error) *error = code;
        if (values) ArenaFree(values);
        return 0;
    };
    if (!driver) return fail(kLocusNoConnection);
    GObj* traced = driver;
    while (traced->chainNext) traced = traced->chainNext;
    const bool withPath = construction != kRowValueLocus;
    if (withPath && !path) return fail(kLocusNoConnection);
    ArenaList list = 0;
    bool ok = GObjListAppend(&list, traced);
    if (ok && withPath) ok = GObjListAppend(&list, path);
    if (ok) ok = GObjListAppend(&list, driver);
    for (GObj* obj = driver->chainNext; ok && obj; obj = obj->chainNext)
        ok = GObjListAppend(&list, obj);
    if (!ok) {
        ArenaFree(&list);
        return fail(kLocusNoMemory);
    }
    return list;
}

GObj* LocusCreate(GObj* path, GObj* traced, GObj* driver, CustomXformRecord* xform,
                  uint16_t* status) {
    if (status) *status = 0;
    if (!traced || !driver || !CurrentSketch) return nullptr;
    int construction = 0;
    if (!xform) {
        construction = driver->objClass == kClassPoint ? kRowLocus : kRowValueLocus;
    } else if (!path) {
        return nullptr;
    } else if (path->objClass == kClassPicture) {
        construction = kRowPictureImage;
    } else {
        construction = path->objClass == kClassPoint ? kRowMapPointImage : kRowMapPathImage;
    }
    if (construction == kRowValueLocus && driver->objClass != kClassCalc) return nullptr;
    if (!LocusFindPath(path, driver, traced, construction == kRowLocus)) return nullptr;
    ArenaList values = 0;
    if (construction == kRowPictureImage) {
        uint32_t words[2];
        std::memcpy(words, &kPictureImageValue, sizeof words);
        if (!ArenaAppend(&values, words[0]) || !ArenaAppend(&values, words[1])) {
            ArenaFree(&values);
            return nullptr;
        }
    }
    int error = 0;
    ArenaList parents = LocusBuildChain(driver, path, &error, construction, &values);
    if (!parents) return nullptr;
    uint16_t made = 0;
    GObj* obj = GObjCreate(construction, 0, parents, nullptr, values, 1, 0, &made);
    if (!obj) return nullptr;
    if (status) *status = made;
    if (made & kStatusReused) return obj;
    GObjRecompute(obj, nullptr, 0);
    if (construction == kRowMapPointImage) LabelAutoShowPoint(obj);
    return obj;
}

// --- The menu check ---

namespace {

struct LocusCheck {
    IdleTask task;
    int items[2];
    int itemCount;
    SketchRecord* sketch;
    uint32_t structure;  // the sketch's structure and selection counters when the search started
    uint32_t selection;
    int step;
    std::vector<ObjRef> drivers;
    std::vector<ObjRef> traced;
    std::vector<ObjRef> paths;
    int state;  // kCheckIdle, kCheckRunning, kCheckDone
    ObjRef foundTraced;
    ObjRef foundDriver;
    ObjRef foundPath;
};

constexpr int kCheckIdle = 0;
constexpr int kCheckRunning = 1;
constexpr int kCheckDone = 2;

LocusCheck check = {};

bool sketchMoved(const SketchRecord* sketch) {
    return sketch != check.sketch || sketch->structureCounter != check.structure ||
           sketch->selectionCounter != check.selection;
}

void assignItems(int enabled) {
    for (int i = 0; i < check.itemCount; ++i) {
        const MenuItem* item = MenuItemAt(check.items[i]);
        if (item && item->row == 20) MenuItemAssign(check.items[i], enabled, item->text, 10, 0);
    }
}

void finish(GObj* traced, GObj* driver, GObj* path) {
    check.state = kCheckDone;
    check.foundTraced = ObjRefOf(traced);
    check.foundDriver = ObjRefOf(driver);
    check.foundPath = ObjRefOf(path);
    check.drivers.clear();
    check.traced.clear();
    check.paths.clear();
    assignItems(traced != nullptr);
}

bool isTracedCandidate(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return false;
    const int view = ObjClassTable[obj->objClass].viewClass;
    if (view == kViewClassNone || view == kViewTexts) return false;
    GObj* first = isLocusRow(obj->constraint) ? GObjListAt(obj->parents, 0) : nullptr;
    return !(first && first->objClass == kClassSampled);
}

// Step 0: the candidates of the selection, as handles.
void sortSelection(SketchRecord* sketch) {
    int selected = 0;
    for (GObj* o = sketch->selection; o; o = o->selNext) ++selected;
    for (GObj* o = sketch->selection; o; o = o->selNext) {
        if (o->objClass == kClassPoint) {
            check.drivers.push_back(ObjRefOf(o));
            if (selected == 2 && o->constraint == kRowPointOnPath) {
                if (GObj* own = GObjListAt(o->parents, 0)) check.paths.push_back(ObjRefOf(own));
            }
        } else if (selected == 2 && o->objClass == kClassCalc) {
            check.drivers.push_back(ObjRefOf(o));
        } else if (selected >= 3 && CurveRowOf(o)) {
            check.paths.push_back(ObjRefOf(o));
        }
        if (isTracedCandidate(o)) check.traced.push_back(ObjRefOf(o));
    }
}

// One driver: its descendants marked, the first traced candidate among them and, for a point,
// the first candidate path outside them.
void tryDriver(GObj* driver) {
    if (!driver) return;
    const uint32_t mark = markDescendants(driver, nullptr);
    GObj* path = nullptr;
    if (driver->objClass == kClassPoint) {
        for (ObjRef ref : check.paths) {
            GObj* p = ObjRefDeref(ref);
            if (p && p != driver && p->visitMark != mark) {
                path = p;
                break;
            }
        }
        if (!path) return;
    }
    for (ObjRef ref : check.traced) {
        GObj* t = ObjRefDeref(ref);
        if (t && t != driver && t->visitMark == mark) {
            finish(t, driver, path);
            return;
        }
    }
}

// One step; false when the search has ended.
bool stepOnce() {
    SketchRecord* sketch = FrontSketch;
    if (!sketch || sketchMoved(sketch)) {
        // The candidates may be gone: none of them is read.
        finish(nullptr, nullptr, nullptr);
        return false;
    }
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    if (check.step == 0) {
        sortSelection(sketch);
    } else if (size_t(check.step - 1) < check.drivers.size()) {
        tryDriver(ObjRefDeref(check.drivers[size_t(check.step - 1)]));
    } else {
        finish(nullptr, nullptr, nullptr);
    }
    ++check.step;
    SketchSetCurrent(previous, nullptr);
    return check.state == kCheckRunning;
}

void startCheck(SketchRecord* sketch) {
    check.state = kCheckRunning;
    check.step = 0;
    check.sketch = sketch;
    check.structure = sketch->structureCounter;
    check.selection = sketch->selectionCounter;
    check.drivers.clear();
    check.traced.clear();
    check.paths.clear();
    check.foundTraced = check.foundDriver = check.foundPath = 0;
}

}  // namespace

int LocusMenuCheckStep(IdleTask*, int phase) {
    if (check.state == kCheckDone) {
        // A search of this sketch state has ended: its result is given to the items again.
        GObj *traced, *driver, *path;
        assignItems(LocusMenuCheckResult(&traced, &driver, &path));
        return 0;
    }
    while (stepOnce())
        if (phase == 0) return 1;
    return 0;
}

void LocusMenuCheckSchedule(int item, int enable) {
    SketchRecord* sketch = FrontSketch;
    auto recordItem = [&] {
        for (int i = 0; i < check.itemCount; ++i)
            if (check.items[i] == item) return;
        if (item < 0) return;
        if (check.itemCount < 2) {
            check.items[check.itemCount++] = item;
        } else {
            check.items[1] = item;
        }
    };
    if (check.state != kCheckIdle && sketch && !sketchMoved(sketch)) {
        recordItem();
        if (check.state == kCheckDone && !check.task.installed)
            IdleTaskInstall(&check.task, LocusMenuCheckStep, kLocusCheckPriority);
        return;
    }
    IdleTaskRemove(&check.task);
    check.state = kCheckIdle;
    check.itemCount = 0;
    if (!enable || !sketch) return;
    recordItem();
    startCheck(sketch);
    IdleTaskInstall(&check.task, LocusMenuCheckStep, kLocusCheckPriority);
}

int LocusMenuCheckResult(GObj** traced, GObj** driver, GObj** path) {
    *traced = *driver = *path = nullptr;
    SketchRecord* sketch = FrontSketch;
    if (check.state != kCheckDone || !sketch || sketchMoved(sketch)) return 0;
    *traced = ObjRefDeref(check.foundTraced);
    *driver = ObjRefDeref(check.foundDriver);
    *path = ObjRefDeref(check.foundPath);
    return *traced && *driver;
}

void LocusMenuCheckReset() {
    IdleTaskRemove(&check.task);
    check.state = kCheckIdle;
    check.itemCount = 0;
    check.sketch = nullptr;
    check.drivers.clear();
    check.traced.clear();
    check.paths.clear();
}

GObj* LocusColourDriver(GObj* obj, int kind) {
    if (!obj || obj->constraint != kRowParamColour) return nullptr;
    GObj* source = ParamColorFindSource(obj);
    if (!source) return nullptr;
    if (kind == 17) return source->constraint == kRowPointOnPath ? source : nullptr;
    return source->constraint == 0 ? source : nullptr;
}

// --- The command ---

namespace {

struct CreateItem {
    GObj* path;
    GObj* traced;
    GObj* driver;
};

GObj* createGetter(int index, void* user, uint16_t* status) {
    auto* item = static_cast<CreateItem*>(user);
    *status = 0;
    if (index != 0) return nullptr;
    return LocusCreate(item->path, item->traced, item->driver, nullptr, status);
}

// The pair the menu check finds for the current selection, run to its end now when it has not.
bool checkedPair(CreateItem* item) {
    SketchRecord* sketch = FrontSketch;
    if (!sketch) return false;
    if (check.state != kCheckDone || sketchMoved(sketch)) {
        IdleTaskRemove(&check.task);
        check.itemCount = 0;
        startCheck(sketch);
        LocusMenuCheckStep(&check.task, 1);
    }
    return LocusMenuCheckResult(&item->traced, &item->driver, &item->path) != 0;
}

void sheetOnNewLocus(const CreateItem& item) {
    std::vector<ObjRef> saved;
    for (GObj* o = CurrentSketch->selection; o; o = o->selNext) saved.push_back(ObjRefOf(o));
    uint16_t status = 0;
    GObj* locus = LocusCreate(item.path, item.traced, item.driver, nullptr, &status);
    if (!locus) {
        AlertShowError(kPickleNoMemory, 0);
        return;
    }
    const ObjRef ref = ObjRefOf(locus);
    const int confirmed = PropDialogRun(1, locus, 0, nullptr);
    locus = ObjRefDeref(ref);
    if (!locus) return;
    if (!confirmed) {
        if (!(status & kStatusReused)) GObjDestroy(locus, 1, 1);
        SelClearSelection();
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (GObj* o = ObjRefDeref(*it)) SelAddObject(o);
        return;
    }
    LocusRememberDomain(locus);
    if (!GObjRecordCreateUndo(status, locus, 1)) {
        AlertShowError(kPickleNoMemory, 0);
        return;
    }
    SelClearSelection();
    SelAddObject(locus);
}

}  // namespace

void LocusCommand(int32_t argument) {
    if (!CurrentSketch) return;
    CreateItem item = {};
    if (argument == 1) {
        GObj* first = SelBuildChain();
        item.driver = LocusColourDriver(first, 17);
        item.traced = first;
        item.path = item.driver ? GObjListAt(item.driver->parents, 0) : nullptr;
        if (!item.driver || !item.path) {
            AlertShowError(kAlertNoLocus, 0);
            return;
        }
    } else if (!checkedPair(&item)) {
        AlertShowError(kAlertNoLocus, 0);
        return;
    }
    if (argument == 2) {
        sheetOnNewLocus(item);
        return;
    }
    if (!LocusFindPath(item.path, item.driver, item.traced, item.driver->objClass == kClassPoint)) {
        AlertShowError(kAlertNoLocus, 0);
        return;
    }
    if (!GObjBuildBatch(1, 0, 1, createGetter, BatchRollbackItem, &item, -1))
        AlertShowError(kPickleNoMemory, 0);
}

// --- Remembered value domains ---

namespace {

struct Domain {
    double minimum, maximum;
};

constexpr Domain kDefaultDomains[3] = {{0, 1}, {0, kNumTwoPi}, {-1, -1}};
Domain rememberedDomains[3] = {kDefaultDomains[0], kDefaultDomains[1], kDefaultDomains[2]};

}  // namespace

double LocusValueUnitDomain() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const int unit = settings ? settings->distanceUnit : 0;
    return unit == 0 ? 100 : GeomDistanceFromUnits(unit, 1.0);
}

void LocusValueDomain(int kind, double* minimum, double* maximum) {
    const Domain d = rememberedDomains[kind >= 0 && kind < 3 ? kind : 0];
    if (kind == kLocusDistanceKind && d.minimum == -1 && d.maximum == -1) {
        *minimum = 0;
        *maximum = LocusValueUnitDomain();
        return;
    }
    *minimum = d.minimum;
    *maximum = d.maximum;
}

void LocusRememberDomain(GObj* locus) {
    if (!locus || locus->constraint != kRowValueLocus) return;
    const SampledDomain& d = SampledAsCurve(locus)->domain;
    const int kind = d.angleParam      ? kLocusAngleKind
                     : d.distanceParam ? kLocusDistanceKind
                                       : kLocusNumberKind;
    Domain stored = {d.minimum, d.maximum};
    if (kind == kLocusDistanceKind && d.minimum == 0 && d.maximum == LocusValueUnitDomain())
        stored = {-1, -1};
    rememberedDomains[kind] = stored;
}

void LocusResetRememberedDomains() {
    for (int i = 0; i < 3; ++i) rememberedDomains[i] = kDefaultDomains[i];
}

// --- Private chain copies ---

namespace {

int chainStartOf(const GObj* locus) {
    return driverIndex(locus->constraint) + 1;
}

bool duplicable(GObj* obj) {
    return obj && obj->objClass >= 0 && obj->objClass < kObjClassCount &&
           ObjClassTable[obj->objClass].duplicate && GObjValidRow(obj->constraint) &&
           (ConstraintTable[obj->constraint].flags & kConstraintRepeatable);
}

}  // namespace

int LocusChainIsCurrent(GObj* locus) {
    if (!locus || !isLocusRow(locus->constraint)) return 0;
    const int count = ArenaCountOf(locus->parents);
    for (int i = chainStartOf(locus); i < count; ++i)
        if (!duplicable(GObjListAt(locus->parents, i))) return 0;
    return 1;
}

ArenaList LocusChainClone(GObj* locus) {
    if (!LocusChainIsCurrent(locus)) return 0;
    ArenaList copy = 0;
    if (!ArenaDuplicate(locus->parents, &copy)) return 0;
    const int first = chainStartOf(locus);
    const int count = ArenaCountOf(copy);
    std::vector<GObj*> originals, copies;
    bool ok = true;
    for (int i = first; ok && i < count; ++i) {
        GObj* original = GObjListAt(locus->parents, i);
        GObj* dup = ObjClassTable[original->objClass].duplicate(nullptr, original);
        ok = dup != nullptr;
        if (!ok) break;
        originals.push_back(original);
        copies.push_back(dup);
        ArenaItems(copy)[i] = ObjRefOf(dup);
    }
    if (ok) {
        // Each copy reads the copies of the chain objects before it instead of the originals.
        for (GObj* dup : copies) {
            int n = 0;
            uint32_t* items = ArenaCountAndPointer(dup->parents, &n);
            for (int k = 0; k < n; ++k)
                for (size_t j = 0; j < originals.size(); ++j)
                    if (ObjRefDeref(items[k]) == originals[j]) items[k] = ObjRefOf(copies[j]);
        }
        GObj* traced = GObjListAt(locus->parents, 0);
        for (size_t j = 0; j < originals.size(); ++j)
            if (originals[j] == traced) ArenaItems(copy)[0] = ObjRefOf(copies[j]);
        return copy;
    }
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) GObjDestroy(*it, 0, 1);
    ArenaFree(&copy);
    return 0;
}

void LocusChainFree(GObj* locus, ArenaList* copy) {
    if (!copy || !*copy) return;
    // Later copies read earlier ones: the last goes first.
    const int first = locus ? chainStartOf(locus) : ArenaCountOf(*copy);
    for (int i = ArenaCountOf(*copy) - 1; i >= first; --i)
        if (GObj* dup = GObjListAt(*copy, i)) GObjDestroy(dup, 0, 1);
    ArenaFree(copy);
}

// --- The chain of a locus ---

namespace {

bool isSampledConstruction(int construction) {
    switch (construction) {
        case kRowLocus:
        case kRowFunctionPlot:
        case kRowValueLocus:
        case kRowPictureImage:
        case kRowMapPathImage:
        case kRowParametricPlot:
        case kRowPolarPlot:
            return true;
        default:
            return false;
    }
}

bool hasParent(GObj* obj, const GObj* parent) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(obj->parents, &count);
    for (int i = 0; i < count; i++)
        if (ObjRefDeref(items[i]) == parent) return true;
    return false;
}

// Whether a chain object after index reads the samples of the curve at index.
bool samplesReadLater(const uint32_t* chain, int count, int index) {
    const GObj* curve = ObjRefDeref(chain[index]);
    for (int j = index + 1; j < count; j++) {
        GObj* o = ObjRefDeref(chain[j]);
        if (o && GObjValidRow(o->constraint) &&
            (ConstraintTable[o->constraint].flags & kConstraintNeedsSamples) && hasParent(o, curve))
            return true;
    }
    return false;
}

bool parentsDefined(GObj* obj) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(obj->parents, &count);
    for (int i = 0; i < count; i++) {
        const GObj* p = ObjRefDeref(items[i]);
        if (!p || !p->defined) return false;
    }
    return true;
}

}  // namespace

void LocusRecomputeChain(ArenaList parents, GObj* traced, int first, int relabel) {
    int count = 0;
    const uint32_t* chain = ArenaCountAndPointer(parents, &count);
    for (int i = first; i < count; i++) {
        GObj* o = ObjRefDeref(chain[i]);
        if (!o) continue;
        // A sampled curve inside the chain whose samples nothing after it reads keeps them: the
        // exact points the later objects take do not need them.
        if (o != traced && o->objClass == kClassSampled && isSampledConstruction(o->constraint) &&
            !samplesReadLater(chain, count, i)) {
            o->defined = parentsDefined(o);
            continue;
        }
        GObjRecompute(o, nullptr, relabel);
    }
}

// --- Exact points ---

namespace {

// The driver of a locus: the parameter of a value locus, else the point run along the path.
GObj* driverOf(GObj* curve) {
    return SampledParentAt(curve, curve->constraint == kRowValueLocus ? 1 : 2);
}

// The index of the first chain object after the driver.
int chainStart(const GObj* curve) {
    return curve->constraint == kRowValueLocus ? 2 : 3;
}

// The chain at a sample (labels left as they are), or put back (relabel: labels follow).
void recomputeChain(GObj* curve, int relabel = 0) {
    LocusRecomputeChain(curve->parents, SampledParentAt(curve, 0), chainStart(curve), relabel);
}

// What an exact evaluation of a locus borrows from its driver: the first hold saves it, the last
// release puts it back and recomputes the chain, so the sketch looks unchanged afterwards.
struct DriverState {
    GObj* curve;
    int holds;
    GObj* driver;
    GeomPoint position;
    Rect16 bounds;
    int32_t defined;
    double value;  // value loci: the parameter's value and value-defined flag
    int32_t valueDefined;
    uint32_t values[8];  // the driver's parameter list
    int valueCount;      // -1: too long to keep
};

constexpr int kDriverHolds = 8;
DriverState driverStates[kDriverHolds];
int driverStateCount = 0;

DriverState* heldState(const GObj* curve) {
    for (int i = 0; i < driverStateCount; i++)
        if (driverStates[i].curve == curve) return &driverStates[i];
    return nullptr;
}

CalcValuePart* parameterValue(GObj* obj) {
    return obj && obj->objClass == kClassCalc ? &reinterpret_cast<CalcObject*>(obj)->part.num
                                              : nullptr;
}

// False when the curve needs no hold (plots) or cannot get one (too many loci held at once).
bool holdDriver(GObj* curve) {
    if (!LocusIsDriven(curve) && curve->constraint != kRowMapPointImage &&
        curve->constraint != kRowPictureImage)
        return false;
    if (DriverState* held = heldState(curve)) {
        held->holds++;
        return true;
    }
    GObj* driver = driverOf(curve);
    if (!driver || driverStateCount == kDriverHolds) return false;
    DriverState& st = driverStates[driverStateCount++];
    // Texts renamed while the driver stands at a sample would be updated from the sampled
    // state: their updates wait until the driver is back.
    LabelHoldUpdates();
    st = {};
    st.curve = curve;
    st.holds = 1;
    st.driver = driver;
    st.defined = driver->defined;
    st.bounds = driver->bounds;
    if (driver->objClass == kClassPoint) st.position = PointObjPosition(driver);
    if (CalcValuePart* v = parameterValue(driver)) {
        st.value = v->value;
        st.valueDefined = v->valueDefined;
    }
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(driver->values, &count);
    st.valueCount = count <= int(std::size(st.values)) ? count : -1;
    if (st.valueCount > 0) std::memcpy(st.values, items, sizeof(uint32_t) * size_t(count));
    return true;
}

void releaseDriver(GObj* curve) {
    DriverState* st = heldState(curve);
    if (!st || --st->holds > 0) return;
    GObj* driver = st->driver;
    if (driver->objClass == kClassPoint) {
        auto* p = reinterpret_cast<PointObject*>(driver);
        p->x = st->position.x;
        p->y = st->position.y;
    }
    if (CalcValuePart* v = parameterValue(driver)) {
        v->value = st->value;
        v->valueDefined = st->valueDefined;
    }
    driver->defined = st->defined;
    driver->bounds = st->bounds;
    int count = 0;
    uint32_t* items = const_cast<uint32_t*>(ArenaCountAndPointer(driver->values, &count));
    if (st->valueCount > 0 && count == st->valueCount)
        std::memcpy(items, st->values, sizeof(uint32_t) * size_t(count));
    *st = driverStates[--driverStateCount];
    {
        NestingScope nested;
        recomputeChain(curve, 1);
    }
    LabelReleaseUpdates();
}

// Holds a locus's driver for a scope.
class DriverScope {
  public:
    explicit DriverScope(GObj* curve) : curve_(holdDriver(curve) ? curve : nullptr) {}
    ~DriverScope() {
        if (curve_) releaseDriver(curve_);
    }
    DriverScope(const DriverScope&) = delete;
    DriverScope& operator=(const DriverScope&) = delete;
    bool held() const { return curve_ != nullptr; }

  private:
    GObj* curve_;
};

}  // namespace

bool LocusIsDriven(const GObj* obj) {
    return obj->constraint == kRowLocus || obj->constraint == kRowValueLocus ||
           obj->constraint == kRowMapPathImage;
}

int LocusHoldDriver(GObj* curve) {
    return holdDriver(curve) ? 1 : 0;
}

LocusDriverScope::~LocusDriverScope() {
    if (curve_) releaseDriver(curve_);
}

void SampledCurveHoldDriver(GObj* curve) {
    holdDriver(curve);
}

void SampledCurveReleaseDriver(GObj* curve) {
    releaseDriver(curve);
}

// The traced point of a locus with the driver at t: a value locus sets its parameter's value (t
// in the parameter's unit), others put the driver at the path's point for t; then the chain is
// recomputed.
bool LocusPointAt(GObj* curve, double t, GeomPoint* out) {
    DriverScope hold(curve);
    GObj* traced = SampledParentAt(curve, 0);
    GObj* driver = driverOf(curve);
    if (!hold.held() || !traced || traced->objClass != kClassPoint) return false;
    NestingScope nested;
    if (curve->constraint == kRowValueLocus) {
        CalcValuePart* v = parameterValue(driver);
        if (!v) return false;
        const SampledDomain& d = SampledAsCurve(curve)->domain;
        v->value = d.angleParam      ? GeomAngleToUnits(t, 1)
                   : d.distanceParam ? GeomDistanceToUnits(t)
                                     : t;
        v->valueDefined = 1;
        driver->defined = 1;
    } else {
        GObj* path = SampledParentAt(curve, 1);
        const CurveClassRow* row = path && path->defined ? CurveRowOf(path) : nullptr;
        if (!row || driver->objClass != kClassPoint) return false;
        GeomPoint p;
        int defined = 0;
        row->pointAt(path, t, &p, &defined);
        if (!defined) return false;
        const bool onPath =
            driver->constraint == kRowPointOnPath && GObjListAt(driver->parents, 0) == path;
        PointObjSetValue(driver, p.x, p.y, 1, onPath ? &t : nullptr, 0);
    }
    recomputeChain(curve);
    if (!traced->defined) return false;
    *out = PointObjPosition(traced);
    return std::isfinite(out->x) && std::isfinite(out->y);
}

// --- Computing ---

namespace {

// One computation of a locus's samples: the traced object's snapshot after each move of the
// driver, and the two bounding rectangles (drawn bounds, and bounds with labels).
struct LocusPass {
    GObj* curve;
    GObj* traced;
    GObj* driver;
    ViewClassCopier copy;
    ViewClassContext context;
    bool extent;   // the traced class draws beyond its bounds: labels count too
    bool onPath;   // the driver is a point on the locus's path
    int index;     // the next sample
    Rect16 first;  // bounds
    Rect16 second;
};

// Recomputes the chain with the driver where it now is and takes sample `index` at parameter t.
void takeSample(LocusPass* pass, double t) {
    SampledCurve* c = SampledAsCurve(pass->curve);
    if (pass->index >= c->domain.sampleCount) return;
    recomputeChain(pass->curve);
    auto* record = static_cast<char*>(c->samples) + size_t(pass->index++) * c->sampleSize;
    pass->copy(&pass->context, pass->traced, record);
    if (c->tracedClass == 1) reinterpret_cast<PlotSample*>(record)->t = t;
    if (c->colourPerSample)
        std::memcpy(record + pass->context.recordSize, &pass->traced->colour, sizeof(uint32_t));
    if (!pass->traced->defined) return;
    Rect16Union(&pass->first, &pass->traced->bounds);
    if (!pass->extent) return;
    Rect16Union(&pass->second, &pass->traced->bounds);
    Rect16 label;
    if (LabelGetRect(pass->traced, &label)) Rect16Union(&pass->second, &label);
}

void takePathSample(void* user, double t, GeomPoint p, int defined) {
    auto* pass = static_cast<LocusPass*>(user);
    PointObjSetValue(pass->driver, p.x, p.y, defined != 0, defined && pass->onPath ? &t : nullptr,
                     0);
    takeSample(pass, t);
}

// Widens the domain of a locus along a ray-like or line-like path to the driver's parameter.
void widenToDriver(SampledCurve* c, GObj* path, const CurveClassRow* row, GObj* driver) {
    const int kind = c->domain.domainKind;
    if (kind != kCurveDomainRay && kind != kCurveDomainLine) return;
    GeomPoint foot;
    double param = 0;
    row->nearestPoint(path, PointObjPosition(driver), &foot, &param, nullptr);
    if (!std::isfinite(param)) return;
    c->domain.minimum = std::min(c->domain.minimum, param);
    c->domain.maximum = std::max(c->domain.maximum, param);
}

}  // namespace

// Runs the driver through the domain and snapshots the traced object at each sample; the driver
// and the chain are put back afterwards, so the sketch looks unchanged.
void LocusCompute(GObj* obj, const ObjRef*) {
    KernelCheckUiThread("LocusCompute");
    obj->defined = 0;
    SampledCurve* c = SampledAsCurve(obj);
    SampledDomain& d = c->domain;
    GObj* traced = SampledParentAt(obj, 0);
    GObj* driver = driverOf(obj);
    const ViewClassRow* viewRow = traced ? ViewClassRowOf(traced) : nullptr;
    const int n = d.sampleCount;
    if (!traced || !driver || !viewRow || !viewRow->snapshot || !c->samples || n < 2) return;
    const bool byValue = obj->constraint == kRowValueLocus;
    GObj* path = byValue ? nullptr : SampledParentAt(obj, 1);
    const CurveClassRow* pathRow = path && path->defined ? CurveRowOf(path) : nullptr;
    if (!byValue && (!pathRow || driver->objClass != kClassPoint)) return;
    if (byValue && !parameterValue(driver)) return;
    LocusPass pass = {};
    pass.curve = obj;
    pass.traced = traced;
    pass.driver = driver;
    int firstValue = 0, size = 0;
    viewRow->recordSize(0, traced, &firstValue, &size);
    const int colour = c->colourPerSample ? 4 : 0;
    // A record that no longer fits the samples (a polygon that gained vertices) has no locus.
    if (size <= 0 || size + colour > c->sampleSize) return;
    pass.context.mode = 0;
    pass.context.recordSize = size;
    pass.context.stride = c->sampleSize;
    pass.context.copyColours = colour != 0;
    pass.copy = viewRow->snapshot(&pass.context, traced);
    if (!pass.copy) return;
    pass.extent = traced->objClass >= 0 && traced->objClass < kObjClassCount &&
                  ObjClassTable[traced->objClass].secondRectExtent;
    pass.onPath =
        !byValue && driver->constraint == kRowPointOnPath && GObjListAt(driver->parents, 0) == path;
    if (pass.onPath && driver->defined) widenToDriver(c, path, pathRow, driver);
    if (d.maximum < d.minimum) std::swap(d.minimum, d.maximum);
    Rect16SetEmpty(&pass.first);
    Rect16SetEmpty(&pass.second);
    {
        // The hold is taken outside the raised nesting: putting the driver back then recomputes
        // the chain at the level the samples were taken at, so a text the samples changed is
        // worked out again rather than left showing the last sample.
        DriverScope hold(obj);
        if (!hold.held()) return;
        NestingScope nested;
        if (byValue) {
            CalcValuePart* v = parameterValue(driver);
            const double step = (d.maximum - d.minimum) / (n - 1);
            for (int i = 0; i < n; i++) {
                const double t = i == n - 1 ? d.maximum : d.minimum + i * step;
                v->value = d.angleParam      ? GeomAngleToUnits(t, 1)
                           : d.distanceParam ? GeomDistanceToUnits(t)
                                             : t;
                v->valueDefined = 1;
                driver->defined = 1;
                takeSample(&pass, t);
            }
        } else {
            const double range[2] = {d.minimum, d.maximum};
            pathRow->sample(path, range, n, takePathSample, &pass);
            // Samples the path did not hand over have no driver.
            while (pass.index < n) {
                driver->defined = 0;
                takeSample(&pass, d.maximum);
            }
        }
        if (c->tracedClass == 1) SampledCurveConnectSamples(obj, &pass.first);
    }
    if (!pass.extent) pass.second = pass.first;
    obj->bounds = pass.first;
    obj->extent = pass.second;
    obj->defined = !Rect16IsEmpty(&pass.first);
}

// The image of the source point: the pre-image point is put on it for one chain recompute, then
// put back.
void MapImagePointCompute(GObj* obj, const ObjRef*) {
    KernelCheckUiThread("MapImagePointCompute");
    GObj* image = SampledParentAt(obj, 0);
    GObj* source = SampledParentAt(obj, 1);
    GObj* pre = SampledParentAt(obj, 2);
    obj->defined = 0;
    if (!image || !source || !pre || !source->defined || source->objClass != kClassPoint ||
        pre->objClass != kClassPoint || image->objClass != kClassPoint)
        return;
    // Held outside the raised nesting, as a locus holds its driver while sampling.
    DriverScope hold(obj);
    if (!hold.held()) return;
    NestingScope nested;
    const GeomPoint at = PointObjPosition(source);
    PointObjSetValue(pre, at.x, at.y, 1, nullptr, 0);
    recomputeChain(obj);
    if (image->defined) PointObjPlace(obj, PointObjPosition(image));
}
