// The Graph menu's commands.
#include "calc/graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/objchange.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kExecSnapPoints = 28;
constexpr int kTextSnapPoints = 106;  // "Čvorovi"
constexpr uint32_t kCoordSystemMenuGroups =
    (1u << kMenuGroupCoordSystem) | (1u << kMenuGroupSelection) | (1u << kMenuGroupShown);

}  // namespace

GObj* GraphMarkedSystem() {
    if (!CurrentSketch) return nullptr;
    const MarkedSlot& slot = CurrentSketch->marked[kMarkSlotCoordSystem];
    if (slot.state != 3 || !slot.obj || slot.obj->objClass != kClassCoordSystem ||
        !slot.obj->defined)
        return nullptr;
    return slot.obj;
}

void GraphToggleSnapPoints(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    sketch->snapPoints = sketch->snapPoints ? 0 : 1;
    if (SketchIsFront) {
        SketchUnionUpdateRect(&sketch->window);
        MenuMarkGroupsDirty(kCoordSystemMenuGroups);
    }
}

int GraphSnapMenuState(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextSnapPoints;
    *execute = kExecSnapPoints;
    *argument = 0;
    *form = CurrentSketch && CurrentSketch->snapPoints ? kFormCheck : kFormPlain;
    return GraphMarkedSystem() != nullptr;
}

// --- Building a coordinate system ---

namespace {

// One object of the batch: a construction over parents that are existing objects or earlier
// items of the batch.
struct AxesItem {
    int construction;
    GObj* parents[2];
    int parentItems[2];  // index of an earlier item, -1 for none; used where parents[k] is null
    int parentCount;
    int32_t data[2];
    bool hasData;
    double value;  // the values list's double, when hasValue
    bool hasValue;
    int hidden;
    GeomPoint at;  // a free point's position
};

struct AxesBatch {
    std::vector<AxesItem> items;
    std::vector<GObj*> made;  // per item, once created
};

GObj* axesItem(int index, void* user, uint16_t* status) {
    auto* batch = static_cast<AxesBatch*>(user);
    const AxesItem& item = batch->items[size_t(index)];
    ArenaList parents = 0;
    for (int k = 0; k < item.parentCount; k++) {
        GObj* p = item.parents[k] ? item.parents[k] : batch->made[size_t(item.parentItems[k])];
        if (!p || !GObjListAppend(&parents, p)) {
            ArenaFree(&parents);
            return nullptr;
        }
    }
    ArenaList values = 0;
    if (item.hasValue) {
        uint32_t words[2];
        std::memcpy(words, &item.value, sizeof words);
        if (!ArenaAppend(&values, words[0]) || !ArenaAppend(&values, words[1])) {
            ArenaFree(&values);
            ArenaFree(&parents);
            return nullptr;
        }
    }
    int32_t data[2] = {item.data[0], item.data[1]};
    GObj* obj = GObjCreate(item.construction, item.hidden, parents, item.hasData ? data : nullptr,
                           values, 1, 0, status);
    if (obj && item.construction == 0) {
        obj->genus = kGenusOrigin;
        PointObjSetValue(obj, item.at.x, item.at.y, 1, nullptr, 0);
    }
    batch->made[size_t(index)] = obj;
    return obj;
}

// The selection, earliest first, split into points and other objects.
void selectionParts(std::vector<GObj*>* points, std::vector<GObj*>* others) {
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) {
        if (o->objClass == kClassPoint) {
            points->push_back(o);
        } else {
            others->push_back(o);
        }
    }
}

// The sketch window's rectangle when a view shows the sketch; false without one.
bool viewWindow(Rect16* window) {
    SketchRecord* s = CurrentSketch;
    if (!s) return false;
    CDVNView* view = AppDocFindSketchView(s->doc ? s->doc->owner : nullptr);
    if (!view || !ViewSyncSketchRect(view)) return false;
    *window = s->window;
    return true;
}

}  // namespace

double GraphDefaultUnit() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const int unit = settings ? settings->distanceUnit : 0;
    double size = unit >= 1 && unit <= 2 ? DistanceUnitFactors[unit] : 1.0;
    if (!(size > 0) || !std::isfinite(size)) size = 1;
    while (size < 10) size *= 10;
    return size;
}

GObj* GraphCreateAxesObjectsImpl(int xTrig, int form, int yTrig, int creationFlags, int hidden,
                                 int fit, double x, double y) {
    if (!CurrentSketch) return nullptr;
    if (form < kCoordSysPolar || form > kCoordSysRectangular) form = kCoordSysSquare;
    double unit[2] = {GraphDefaultUnit(), GraphDefaultUnit()};
    Rect16 window = {};
    const bool hasView = viewWindow(&window);
    const double W = (double(window.right) - window.left) / 2;
    const double H = (double(window.bottom) - window.top) / 2;
    // Fitting: the ranges that fit the window, widened to cover the suggested magnitudes. A window
    // without a size fits nothing.
    if (fit && creationFlags == 0 && hasView && W > 0 && H > 0) {
        const double ax = std::fabs(x), ay = std::fabs(y);
        double m = W / unit[0], n = H / unit[1];
        if (std::isfinite(ax) && std::isfinite(ay)) {
            if (ay == 0) {
                if (ax > m) unit[0] = unit[1] = W / std::max(m, 1.1 * ax);
            } else if (ax > m || ay > n) {
                m = std::max(m, 1.1 * ax);
                n = std::max(n, 1.1 * ay);
                if (m > 10 * n || n > 10 * m) {
                    unit[0] = W / m;
                    unit[1] = H / n;
                    form = kCoordSysRectangular;
                } else {
                    unit[0] = unit[1] = std::min(W / m, H / n);
                }
            }
        }
    }
    std::vector<GObj*> points, others;
    selectionParts(&points, &others);
    size_t nextPoint = 0, nextOther = 0;
    GObj* origin = nullptr;
    GObj* circle = nullptr;
    GObj* lengths[2] = {nullptr, nullptr};
    GObj* unitPoint = nullptr;
    if (creationFlags & kAxesFromCircle) {
        for (GObj* o : others)
            if (o->objClass == kClassCircle) {
                circle = o;
                break;
            }
        if (!circle) return nullptr;
    } else {
        if (creationFlags & kAxesFromOrigin) {
            if (nextPoint >= points.size()) return nullptr;
            origin = points[nextPoint++];
        }
        if (creationFlags & kAxesFromLength) {
            if (nextOther >= others.size()) return nullptr;
            lengths[0] = others[nextOther++];
        }
        if (creationFlags & kAxesFromSecondLength) {
            if (nextOther >= others.size()) return nullptr;
            lengths[1] = others[nextOther++];
            form = kCoordSysRectangular;
        }
        if (creationFlags & kAxesFromUnitPoint) {
            if (nextPoint >= points.size()) return nullptr;
            unitPoint = points[nextPoint++];
        }
    }
    AxesBatch batch;
    auto add = [&](AxesItem item) {
        batch.items.push_back(item);
        return int(batch.items.size()) - 1;
    };
    auto parentItem = [](GObj* obj, int index, AxesItem* item) {
        const int k = item->parentCount++;
        item->parents[k] = obj;
        item->parentItems[k] = obj ? -1 : index;
    };
    const int shown = hidden ? 1 : 0;
    int xAxis = -1, yAxis = -1;
    if (circle) {
        for (int horizontal : {1, 0}) {
            AxesItem axis = {
                kRowAxisCircle, {}, {-1, -1}, 0,     {horizontal, horizontal ? xTrig : yTrig},
                true,           0,  false,    shown, {}};
            parentItem(circle, -1, &axis);
            (horizontal ? xAxis : yAxis) = add(axis);
        }
    } else {
        int originItem = -1;
        if (!origin) {
            const GeomPoint centre = {(double(window.left) + window.right) / 2,
                                      (double(window.top) + window.bottom) / 2};
            AxesItem o = {0,     {}, {-1, -1}, 0,     {},
                          false, 0,  false,    shown, hasView ? centre : GeomPoint{100, 100}};
            originItem = add(o);
        }
        // The horizontal axis: from a unit point (selected or made) or from a length.
        int unitItem = -1;
        AxesItem xa = {lengths[0] ? kRowAxisLength : kRowAxisUnitPoint,
                       {},
                       {-1, -1},
                       0,
                       {1, xTrig ? 1 : 0},
                       true,
                       0,
                       false,
                       shown,
                       {}};
        parentItem(origin, originItem, &xa);
        if (lengths[0]) {
            parentItem(lengths[0], -1, &xa);
        } else if (unitPoint) {
            parentItem(unitPoint, -1, &xa);
        } else {
            AxesItem u = {kRowUnitX, {}, {-1, -1}, 0, {}, false, unit[0], true, shown, {}};
            parentItem(origin, originItem, &u);
            unitItem = add(u);
            parentItem(nullptr, unitItem, &xa);
        }
        xAxis = add(xa);
        // The vertical axis: from a second length, else from a vertical unit point.
        AxesItem ya = {lengths[1] ? kRowAxisLength : kRowAxisUnitPoint,
                       {},
                       {-1, -1},
                       0,
                       {0, yTrig ? 1 : 0},
                       true,
                       0,
                       false,
                       shown,
                       {}};
        parentItem(origin, originItem, &ya);
        if (lengths[1]) {
            parentItem(lengths[1], -1, &ya);
        } else {
            const bool square = form != kCoordSysRectangular;
            AxesItem v = {}, *pv = &v;
            v.parentItems[0] = v.parentItems[1] = -1;
            v.hidden = square ? 4 : shown;
            v.hasValue = true;
            v.value = unit[1];
            if (unitItem >= 0) {
                // Tied to the horizontal unit point made here.
                v.construction = square ? kRowUnitAlt : kRowUnitAltPool;
                parentItem(nullptr, unitItem, pv);
            } else {
                // A selected length or unit point: the unit of the horizontal axis.
                v.construction = square ? kRowUnitAxis : kRowUnitAxisPool;
                parentItem(nullptr, xAxis, pv);
            }
            parentItem(nullptr, add(v), &ya);
        }
        yAxis = add(ya);
    }
    AxesItem system = {kRowCoordSystem, {}, {-1, -1}, 0, {form, 0}, true, 0, false, shown, {}};
    parentItem(nullptr, xAxis, &system);
    parentItem(nullptr, yAxis, &system);
    add(system);
    batch.made.assign(batch.items.size(), nullptr);
    // Showing the axes' labels names them, advancing the page's name counters: the creation's
    // step gives them back.
    ObjChange* naming = ObjChangeBegin(nullptr, 0);
    GObj* made =
        GObjBuildBatch(0, 0, int(batch.items.size()), axesItem, BatchRollbackItem, &batch, -1);
    if (!made) {
        ObjChangeAbandon(naming);
        return nullptr;
    }
    for (int axis : {xAxis, yAxis}) LabelShow(batch.made[size_t(axis)], 1, nullptr, 1);
    MarkSetSlot(kMarkSlotCoordSystem, made, nullptr, 0);
    ObjChangeAppend(naming);
    return made;
}

// --- Showing and hiding a coordinate system ---

namespace {

bool contains(const std::vector<GObj*>& set, GObj* obj) {
    return std::find(set.begin(), set.end(), obj) != set.end();
}

// The system, its axes and the unit objects of axes 66 and 67 that serve nothing else.
std::vector<GObj*> systemChain(GObj* system) {
    std::vector<GObj*> set = {system};
    GObj* axes[2] = {GObjListAt(system->parents, 0), GObjListAt(system->parents, 1)};
    std::vector<GObj*> candidates;
    for (GObj* axis : axes) {
        if (!axis || contains(set, axis)) continue;
        set.push_back(axis);
        if (axis->constraint != kRowAxisUnitPoint && axis->constraint != kRowAxisLength) continue;
        GObj* unit = GObjListAt(axis->parents, 1);
        if (unit && !contains(candidates, unit)) candidates.push_back(unit);
        // A vertical unit point tied to another unit point brings that one along.
        if (unit && (unit->constraint == kRowUnitAlt || unit->constraint == kRowUnitAltPool)) {
            GObj* tied = GObjListAt(unit->parents, 0);
            if (tied && !contains(candidates, tied)) candidates.push_back(tied);
        }
    }
    // Keep the candidates whose children all lie in the chain, until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<GObj*> all = set;
        all.insert(all.end(), candidates.begin(), candidates.end());
        for (size_t i = 0; i < candidates.size(); i++) {
            GObj* c = candidates[i];
            const int n = c->children ? ArenaCountOf(c->children) : 0;
            bool servesOnly = true;
            for (int k = 0; k < n && servesOnly; k++)
                servesOnly = contains(all, GObjListAt(c->children, k));
            if (!servesOnly) {
                candidates.erase(candidates.begin() + long(i));
                changed = true;
                break;
            }
        }
    }
    set.insert(set.end(), candidates.begin(), candidates.end());
    return set;
}

}  // namespace

void GraphSelectCoordSystemImpl(int hide, int, GObj* system, int withAxes) {
    if (!system || system->objClass != kClassCoordSystem || !CurrentSketch) return;
    if (!withAxes) {
        if ((system->hidden != 0) != (hide != 0)) GObjSetHidden(system, hide ? 1 : 0, 1);
        if (SketchIsFront) MenuMarkGroupsDirty(kCoordSystemMenuGroups);
        return;
    }
    SelClearSelection();
    // Hiding takes what is shown; showing what the user hid (a unit point a square system keeps
    // hidden uncounted stays so).
    GObj* chain = nullptr;
    GObj** tail = &chain;
    int count = 0;
    for (GObj* o : systemChain(system)) {
        if (hide ? o->hidden != 0 : o->hidden != 1) continue;
        *tail = o;
        o->chainNext = nullptr;
        tail = &o->chainNext;
        count++;
    }
    if (count) {
        const UndoDescriptor descriptor = {hide ? kUndoHidden : kUndoShown, -1, 0, nullptr};
        if (UndoRecordObjectList(&descriptor, chain, 1) == 0 && !hide)
            for (GObj* o = chain; o; o = o->chainNext) SelAddObject(o);
    }
    if (SketchIsFront) MenuMarkGroupsDirty(kCoordSystemMenuGroups);
}

// --- Commands on coordinate systems ---

namespace {

constexpr int kExecGridForm = 31;
constexpr int kExecDottedGrid = 78;
constexpr int kTextPolarGrid = 124;  // 125 square, 126 rectangular
constexpr int kTextTrigAxis = 127;   // 128 for both axes of a polar system
constexpr int kTextDottedGrid = 129;
constexpr int kRowPolarGrid = 64;  // 65 square, 66 rectangular
constexpr int kRowTrigAxes = 67;

void axesOf(GObj* system, GObj** x, GObj** y) {
    *x = GObjListAt(system->parents, 0);
    *y = GObjListAt(system->parents, 1);
}

void menuUpdate() {
    if (SketchIsFront) MenuMarkGroupsDirty(kCoordSystemMenuGroups);
}

// The marked system, else the best existing one (not created).
GObj* existingSystem() {
    if (GObj* marked = GraphMarkedSystem()) return marked;
    int created = 0;
    return MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 0, &created, 0, 0, 0);
}

}  // namespace

void CoordSystemCommand(int32_t creationFlags) {
    if (!CurrentSketch) return;
    if (GObj* existing = existingSystem()) {
        GObj *x = nullptr, *y = nullptr;
        axesOf(existing, &x, &y);
        const bool axesShown = x && y && x->hidden == 0 && y->hidden == 0;
        const int code =
            existing->hidden == 0 || axesShown ? kAlertNewSystem : kAlertNewOrShowSystem;
        if (!AlertAskConfirm(0, code, 0)) {
            if (existing->hidden) GraphSelectCoordSystemImpl(0, 0, existing, 1);
            MarkSetSlot(kMarkSlotCoordSystem, existing, nullptr, 0);
            SketchUnionUpdateRect(&CurrentSketch->window);
            menuUpdate();
            return;
        }
    }
    GObj* made = GraphCreateAxesObjectsImpl(0, kCoordSysSquare, 0, creationFlags, 0, 0, 0, 0);
    if (!made) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    SelClearSelection();
    SelAddObject(made);
    menuUpdate();
}

void GridAxesCommand(int32_t argument) {
    if (!CurrentSketch) return;
    const int hide = argument & 1;
    const int withAxes = (argument >> 1) & 1;
    GObj* target = GraphMarkedSystem();
    if (!target) {
        int created = 0;
        target = MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, &created, 0, 0, 0);
        if (!target) return;
        if (!hide) {
            GObj *x = nullptr, *y = nullptr;
            axesOf(target, &x, &y);
            const bool anAxisHidden = (x && x->hidden) || (y && y->hidden);
            if (target->hidden == 0 || !anAxisHidden) return;
        }
    }
    GraphSelectCoordSystemImpl(hide, 0, target, withAxes);
}

void GraphTrigFlagsFor(int presentForm, int newForm, int toggle, int x, int y, int* nx, int* ny) {
    *nx = x;
    *ny = y;
    if (toggle) {
        if (presentForm == kCoordSysPolar) {
            *nx = *ny = x && y ? 0 : 1;
        } else {
            // (0, 0) -> (1, 0), (0, 1) -> (1, 1), (1, y) -> (0, 0).
            *nx = x ? 0 : 1;
            *ny = x ? 0 : y;
        }
    } else if (newForm == kCoordSysPolar && presentForm != kCoordSysPolar) {
        *nx = *ny = x;
    } else if (presentForm == kCoordSysPolar && newForm != kCoordSysPolar) {
        *ny = 0;
    }
}

void GraphGridFormCommand(int32_t argument) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch || argument < 0 || argument > 3) return;
    GObj* present = existingSystem();
    int presentForm = kCoordSysSquare, x = 0, y = 0;
    if (present) {
        presentForm = reinterpret_cast<CoordSystem*>(present)->form;
        CoordSysGetTrigFlags(present, &x, &y);
    }
    const int form = argument == 3 ? presentForm : argument;
    int nx = 0, ny = 0;
    GraphTrigFlagsFor(presentForm, form, argument == 3, x, y, &nx, &ny);
    int created = 0;
    GObj* target = GraphMarkedSystem();
    if (!target) target = MarkCoordSystemOrDefault(form, nx, ny, 1, &created, 0, 0, 0);
    if (!target) return;
    int tx = 0, ty = 0;
    CoordSysGetTrigFlags(target, &tx, &ty);
    CoordSysChange(target, 0, ny, form, nx);
    menuUpdate();
    const bool switchedOn = (nx && !tx) || (ny && !ty);
    const int unit = sketch->settings.angleUnit;
    if (switchedOn && (unit == 1 || unit == 2) && AlertAskConfirm(0, kAlertTrigUnits, 0)) {
        sketch->settings.angleUnit = 0;
        SketchRecomputeAll(1);
    }
}

// --- Dotted grid ---

namespace {

struct DottedAction {
    ObjRef system;
    int32_t display;  // exchanged with the system's
    int32_t hidden;   // exchanged with the system's hidden state
};

int dottedAction(void* data, int phase, PlaceholderArg*) {
    auto* a = static_cast<DottedAction*>(data);
    if (phase == 0 || phase == 1) {
        KernelFree(a);
        return 0;
    }
    if (phase != 2 && phase != 3) return 0;
    GObj* system = a->system && ObjRefIsLive(a->system) ? ObjRefDeref(a->system) : nullptr;
    if (!system || system->objClass != kClassCoordSystem) return 0;
    CoordSystem* cs = reinterpret_cast<CoordSystem*>(system);
    std::swap(cs->display, a->display);
    const int hidden = system->hidden;
    if (a->hidden != hidden) GObjSetHidden(system, a->hidden, 0);
    a->hidden = hidden;
    SketchInvalidateObject(system);
    menuUpdate();
    return 0;
}

}  // namespace

void GraphDottedGridCommand(int32_t display) {
    if (!CurrentSketch) return;
    GObj* target = GraphMarkedSystem();
    if (!target) {
        int created = 0;
        target = MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, &created, 0, 0, 0);
    }
    if (!target) return;
    auto* a = static_cast<DottedAction*>(KernelAlloc(sizeof(DottedAction), 0));
    if (!a) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    *a = {ObjRefOf(target), display ? 1 : 0, 0};
    if (!UndoRegisterAction(dottedAction, 1, a)) AlertShowError(kResultNoMemory, 0);
}

int CoordSysMenuState(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    GObj* system = GraphMarkedSystem();
    const CoordSystem* cs = reinterpret_cast<const CoordSystem*>(system);
    int x = 0, y = 0;
    if (system) CoordSysGetTrigFlags(system, &x, &y);
    *form = kFormPlain;
    if (rowArgument >= kRowPolarGrid && rowArgument < kRowTrigAxes) {
        const int f = rowArgument - kRowPolarGrid;
        *text = kTextPolarGrid + f;
        *execute = kExecGridForm;
        *argument = f;
        if (!system) return 1;
        if (cs->form == f) *form = kFormCheck;
        return CoordSysChange(system, 1, y, f, x) ? 1 : 0;
    }
    if (rowArgument == kRowTrigAxes) {
        const bool polar = system && cs->form == kCoordSysPolar;
        *text = polar ? kTextTrigAxis + 1 : kTextTrigAxis;
        *execute = kExecGridForm;
        *argument = 3;
        if (system && (polar ? x && y : x)) *form = kFormCheck;
        return 1;
    }
    *text = kTextDottedGrid;
    *execute = kExecDottedGrid;
    *argument = 1;
    if (system && cs->display == 1) {
        *argument = 0;
        *form = kFormCheck;
    }
    return 1;
}

// --- Plot Points ---

bool GraphDegreeSketch() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    return settings && (settings->angleUnit == 1 || settings->angleUnit == 2);
}

namespace {

constexpr int kPlotPointsDialog = 7;

bool isValueObject(const GObj* obj) {
    return obj && GenusIsA(obj->genus, kGenusMeasurement);
}

double slotValue(const GraphValueSlot& slot) {
    if (!slot.object) return slot.value;
    double v = 0;
    return CalcObjValue(slot.object, &v) ? v : std::numeric_limits<double>::quiet_NaN();
}

bool isPlottedPoint(const GObj* obj) {
    return obj && obj->constraint >= kRowPlottedFirst && obj->constraint < kRowPlottedFirst + 8;
}

// The command's record: the dialog's data first.
struct PointsRun {
    PlotPointsRecord data;
    int32_t lastForm;
    ObjRef editPoint;  // the plotted point being edited, or 0
};

void appendDouble(ArenaList* list, double v, bool* ok) {
    uint32_t words[2];
    std::memcpy(words, &v, sizeof words);
    *ok = *ok && ArenaAppend(list, words[0]) && ArenaAppend(list, words[1]);
}

// The construction, parents (value objects, then the system) and stored values of a plotted
// point from the record; false when a list cannot be made (nothing is kept then).
bool plottedShape(const PlotPointsRecord& r, GObj* system, int* construction, ArenaList* parents,
                  double values[2]) {
    const bool polar = r.form == 0;
    const GraphValueSlot* slots[2] = {&r.first, &r.second};
    *construction = kRowPlottedFirst + 4 * polar + 2 * (r.first.object != nullptr) +
                    (r.second.object != nullptr);
    *parents = 0;
    values[0] = values[1] = 0;
    int typed = 0;
    for (int i = 0; i < 2; i++) {
        const GraphValueSlot& s = *slots[i];
        if (s.object) {
            if (!GObjListAppend(parents, s.object)) {
                ArenaFree(parents);
                return false;
            }
            continue;
        }
        // A typed angle is stored in radians.
        values[typed++] =
            polar && i == 1 && GraphDegreeSketch() ? s.value * kNumRadPerDeg : s.value;
    }
    if (!GObjListAppend(parents, system)) {
        ArenaFree(parents);
        return false;
    }
    return true;
}

struct PointItem {
    int construction;
    ArenaList parents;
    double values[2];
};

GObj* pointItem(int, void* user, uint16_t* status) {
    auto* item = static_cast<PointItem*>(user);
    ArenaList values = 0;
    bool ok = true;
    appendDouble(&values, item->values[0], &ok);
    appendDouble(&values, item->values[1], &ok);
    ArenaList parents = item->parents;
    item->parents = 0;  // GObjCreate takes it
    if (!ok) {
        ArenaFree(&values);
        ArenaFree(&parents);
        return nullptr;
    }
    return GObjCreate(item->construction, 0, parents, nullptr, values, 1, 0, status);
}

void plotPoint(PointsRun* run) {
    const PlotPointsRecord& r = run->data;
    const bool polar = r.form == 0;
    GObj* point =
        run->editPoint && ObjRefIsLive(run->editPoint) ? ObjRefDeref(run->editPoint) : nullptr;
    GObj* system = nullptr;
    if (point) {
        const int n = ArenaCountOf(point->parents);
        system = n > 0 ? GObjListAt(point->parents, n - 1) : nullptr;
    }
    if (!system) {
        const double a = slotValue(r.first), b = slotValue(r.second);
        int created = 0;
        system = MarkCoordSystemOrDefault(polar ? kCoordSysPolar : kCoordSysSquare, 0, 0, 1,
                                          &created, 0, a, polar ? a : b);
    }
    if (!system) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    PointItem item = {};
    if (!plottedShape(r, system, &item.construction, &item.parents, item.values)) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    if (point) {
        // One undo entry, performed at once: the handler exchanges the point's shape with it.
        GraphCoordPayload p = {ObjRefOf(point),
                               uint32_t(item.construction),
                               item.parents,
                               0,
                               {item.values[0], item.values[1]}};
        const UndoDescriptor descriptor = {0, -2, 0, nullptr};
        uint8_t* cursor = nullptr;
        UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof p, &cursor);
        if (!record) {
            ArenaFree(&item.parents);
            AlertShowError(kResultNoMemory, 0);
            return;
        }
        UndoWriteEntryHeader(&cursor, kUndoGraphCoord, sizeof p);
        std::memcpy(cursor, &p, sizeof p);
        UndoCommit(record, 1);
        return;
    }
    GObj* made = GObjBuildBatch(1, 0, 1, pointItem, BatchRollbackItem, &item, -1);
    ArenaFree(&item.parents);
    if (!made) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    LabelShow(made, 1, nullptr, 1);
}

// The plot dialogs set the hover mode by their focused field (kPlotHoverNone: no field), so a
// pick fills the field that has the focus.
constexpr int kPlotHoverNone = 255;
constexpr int kPlotHoverSecond = 4;

int acceptValue(GObj* obj, int mode, void*) {
    return mode != kPlotHoverNone && isValueObject(obj) ? 1 : 0;
}

void pickValue(GObj* obj, GObj*, int mode, void* user, int32_t* out) {
    auto* run = static_cast<PointsRun*>(user);
    if (!isValueObject(obj)) return;
    GraphValueSlot& slot = mode == kPlotHoverSecond ? run->data.second : run->data.first;
    slot.object = obj;
    if (out) *out = 2;
}

}  // namespace

void PlotPointsConvert(PlotPointsRecord* record, int toPolar, int degrees) {
    const double a = slotValue(record->first), b = slotValue(record->second);
    double c = a, d = b;
    if (toPolar) {
        c = std::sqrt(a * a + b * b);
        if (a == 0) {
            d = b >= 0 ? kNumPi / 2 : -kNumPi / 2;
        } else {
            d = std::atan(b / a);
            if (a < 0) d += kNumPi;
            if (a > 0 && b < 0) d += 2 * kNumPi;
        }
        if (degrees) d *= kNumDegPerRad;
    } else {
        const double theta = degrees ? b * kNumRadPerDeg : b;
        c = a * std::cos(theta);
        d = a * std::sin(theta);
    }
    if (!record->first.object) record->first.value = c;
    if (!record->second.object) record->second.value = d;
}

int PlotPointsCallback(void* user) {
    auto* run = static_cast<PointsRun*>(user);
    if (run->data.form != run->lastForm) {
        PlotPointsConvert(&run->data, run->data.form == 0, GraphDegreeSketch());
        run->lastForm = run->data.form;
    }
    if (run->data.plotNow) {
        run->data.plotNow = 0;
        plotPoint(run);
    }
    return 0;
}

void PlotPointsCommand(int32_t) {
    if (!CurrentSketch) return;
    PointsRun run = {};
    GObj* selected = CurrentSketch->selection;
    GObj* edited = selected && selected != kNoLink && !selected->selNext && isPlottedPoint(selected)
                       ? selected
                       : nullptr;
    if (edited) {
        // The point's own values: objects for measured ones, the stored numbers otherwise.
        const int k = edited->constraint - kRowPlottedFirst;
        const bool polar = k >= 4;
        const bool measured[2] = {(k % 4) >= 2, (k & 1) != 0};
        run.data.form = polar ? 0 : 1;
        GraphValueSlot* slots[2] = {&run.data.first, &run.data.second};
        int nextParent = 0, nextPool = 0;
        const uint32_t* pool = edited->values ? ArenaItems(edited->values) : nullptr;
        const int poolWords = edited->values ? ArenaCountOf(edited->values) : 0;
        for (int i = 0; i < 2; i++) {
            if (measured[i]) {
                slots[i]->object = GObjListAt(edited->parents, nextParent++);
            } else if (pool && poolWords >= 2 * (nextPool + 1)) {
                std::memcpy(&slots[i]->value, pool + 2 * nextPool++, sizeof(double));
                if (polar && i == 1 && GraphDegreeSketch()) slots[i]->value *= kNumDegPerRad;
            }
        }
        run.data.editing = 1;
        run.editPoint = ObjRefOf(edited);
    } else {
        GObj* system = GraphMarkedSystem();
        if (!system) {
            int created = 0;
            system = MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 0, &created, 0, 0, 0);
        }
        const bool polar = system && reinterpret_cast<CoordSystem*>(system)->form == kCoordSysPolar;
        run.data.form = polar ? 0 : 1;
        run.data.first.value = 1;
        run.data.second.value = polar ? (GraphDegreeSketch() ? 45 : kNumPi / 4) : 1;
    }
    run.lastForm = run.data.form;
    HoverBeginTracking(acceptValue, pickValue, nullptr, nullptr, &run);
    UiRunDialog(1, PlotPointsCallback, kPlotPointsDialog, &run, 0);
    HoverCancelTracking();
}

// --- Undo entry 16 ---

void GraphUndoCoordChangeImpl(void* payload) {
    GraphCoordPayload p;
    std::memcpy(&p, payload, sizeof p);
    GObj* point = p.point && ObjRefIsLive(p.point) ? ObjRefDeref(p.point) : nullptr;
    if (!point) return;
    const uint32_t construction = uint32_t(point->constraint);
    point->constraint = int32_t(p.construction);
    p.construction = construction;
    // The stored values, in place.
    if (point->values) {
        uint32_t* words = ArenaItems(point->values);
        const int n = std::min(ArenaCountOf(point->values) / 2, 2);
        for (int i = 0; i < n; i++) {
            double v;
            std::memcpy(&v, words + 2 * i, sizeof v);
            std::memcpy(words + 2 * i, &p.values[i], sizeof v);
            p.values[i] = v;
        }
    }
    // The parents: the links to the old ones are dropped first, so the new links reuse their room.
    GObjUnlinkFromParents(point);
    const ArenaList old = point->parents;
    point->parents = 0;
    if (GObjSetParents(point, p.parents)) {
        p.parents = old;
    } else {
        // The new links could not be made: the point keeps its parents and stays undefined.
        GObjSetParents(point, old);
        point->defined = 0;
    }
    GObjMoveAfterParents(point);
    std::memcpy(payload, &p, sizeof p);
    GObjUpdateFrom(point);
}

void GraphUndoCoordFreeImpl(void* payload) {
    GraphCoordPayload p;
    std::memcpy(&p, payload, sizeof p);
    ArenaFree(&p.parents);
    std::memcpy(payload, &p, sizeof p);
}

// --- Captions ---

namespace {

constexpr int kItemInDomain = 49;
constexpr int kItemOutOfDomain = 50;
constexpr int kItemParameter = 51;
constexpr int kItemUndefinedValue = 52;
constexpr int kItemOpenLow = 149;
constexpr int kItemOpenHigh = 150;
constexpr int kItemCurveHeader = 146;  // 147 polar
constexpr int kItemDomainRow = 148;

// The texts the "%" elements of a template stand for, by their first digit.
struct CaptionArgs {
    std::u16string text[3];
    bool markup[3];  // the text is markup of its own, read as an element
};

int captionArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                    MfsParseContext* context) {
    *out = nullptr;
    const auto* p = static_cast<const char16_t*>(text);
    const auto* args = static_cast<const CaptionArgs*>(context->callerData);
    const int i = length > 0 && p[0] >= u'0' && p[0] <= u'2' ? p[0] - u'0' : 0;
    if (args->markup[i]) {
        MfsParseState state;
        MfsParseStateInit(&state, nullptr, args->text[i].data(), args->text[i].size());
        return MfsParseElement(&state, out, parent);
    }
    *out = MfsNewTextNodeW(parent, args->text[i].data(), int32_t(args->text[i].size()));
    return *out ? 0 : 2;
}

std::u16string groupItem(int group, int item) {
    char16_t buffer[512] = {};
    StrGroupLoadW(group, item, buffer, 512);
    return buffer;
}

// The template (zero-terminated UTF-16) read with the arguments; null when out of memory.
MfsNode* buildCaption(const std::u16string& markup, const CaptionArgs& args) {
    MfsParseContext context{};
    context.argument = captionArgument;
    context.encoding = 8;
    context.callerData = const_cast<CaptionArgs*>(&args);
    MfsNode* root = nullptr;
    const int rc = MfsParseTemplateZ(&context, &root, markup.c_str());
    if (rc >= 2) {
        if (root) MfsTreeFree(root);
        return nullptr;
    }
    return root;
}

std::u16string labelText(GObj* obj) {
    int length = 0;
    const char16_t* text = obj ? LabelGetText(obj, kLabelDerived, &length) : nullptr;
    return text && length > 0 ? std::u16string(text, size_t(length)) : std::u16string();
}

// A domain end: more digits for small magnitudes (up to 6).
std::u16string domainEnd(double v) {
    const double a = std::fabs(v);
    int precision = 2;
    if (a > 0 && a < 1) precision = std::min(6, 2 + int(std::floor(-std::log10(a))));
    char16_t buffer[64] = {};
    NumFormatValue(buffer, v, 64, precision);
    return buffer;
}

void freeCaption(MfsNode** node) {
    if (*node) MfsTreeFree(*node);
    *node = nullptr;
}

}  // namespace

MfsNode* PlotCaptionNode(GObj* obj) {
    CaptionArgs args;
    args.text[0] = labelText(obj);
    args.text[1] = groupItem(kStrGroupButtonTexts, kItemParameter);
    args.markup[0] = args.markup[1] = false;
    return buildCaption(u"<H<%0><T'('><%1><T')'>>", args);
}

// --- Plot Value ---

namespace {

constexpr int kItemNoAxesCaption = 184;  // group 9
constexpr int kItemNoAxesText = 185;
constexpr int kPlotValueDialog = 8;

struct ValueRun {
    PlotValueRecord data;
};

int valueStatus(GObj* path, double v, double range[2]) {
    const CurveClassRow* row = CurveRowOf(path);
    if (!row || !row->valueAt) return kCurveValueUndefined;
    GeomPoint p;
    row->valueAt(path, nullptr, &p, range);
    if (!std::isfinite(v)) return kCurveValueUndefined;
    double copy = v;
    return row->valueAt(path, &copy, &p, range);
}

// The caption and the OK flag follow the value: the dialog reloads.
int valueCallback(void* user) {
    PlotValueRefresh(&static_cast<ValueRun*>(user)->data);
    return 1;
}

// With the axis display focused a path is picked as the axis (out 3), else a value (out 2).
int acceptPlotValue(GObj* obj, int mode, void*) {
    if (mode == kPlotHoverNone || !obj) return 0;
    if (mode == kPlotHoverSecond) return GenusIsA(obj->genus, kGenusPath) ? 1 : 0;
    return isValueObject(obj) ? 1 : 0;
}

void pickPlotValue(GObj* obj, GObj*, int mode, void* user, int32_t* out) {
    auto* run = static_cast<ValueRun*>(user);
    if (!acceptPlotValue(obj, mode, user)) return;
    if (mode == kPlotHoverSecond) {
        run->data.axis = obj;
        if (out) *out = 3;
    } else {
        run->data.value.object = obj;
        if (out) *out = 2;
    }
    PlotValueRefresh(&run->data);
}

struct ValueItem {
    GObj* value;
    GObj* path;
    double typed;
};

GObj* valueItem(int, void* user, uint16_t* status) {
    const auto* item = static_cast<const ValueItem*>(user);
    ArenaList parents = 0, values = 0;
    bool ok = !item->value || GObjListAppend(&parents, item->value);
    ok = ok && GObjListAppend(&parents, item->path);
    if (!item->value) appendDouble(&values, item->typed, &ok);
    if (!ok) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    return GObjCreate(item->value ? kRowPlottedValue : kRowPlottedValue + 1, 0, parents, nullptr,
                      values, 1, 0, status);
}

}  // namespace

int PlotValueInfoKind(const PlotValueRecord* record) {
    const double v = slotValue(record->value);
    if (!std::isfinite(v)) return 2;
    double range[2] = {0, 0};
    return record->axis && valueStatus(record->axis, v, range) == kCurveValueOutOfRange ? 1 : 0;
}

int PlotValueRefresh(PlotValueRecord* record) {
    freeCaption(&record->caption);
    const int kind = PlotValueInfoKind(record);
    record->flags = kind == 2 && !record->value.object ? 0 : 1;
    CaptionArgs args;
    args.markup[0] = args.markup[1] = args.markup[2] = false;
    double range[2] = {-HUGE_VAL, HUGE_VAL};
    if (record->axis) {
        const CurveClassRow* row = CurveRowOf(record->axis);
        GeomPoint p;
        if (row && row->valueAt) row->valueAt(record->axis, nullptr, &p, range);
    }
    for (int end = 0; end < 2; end++) {
        if (std::isfinite(range[end])) {
            args.text[end] = domainEnd(range[end]);
        } else {
            args.text[end] =
                groupItem(kStrGroupButtonTexts, end == 0 ? kItemOpenLow : kItemOpenHigh);
            args.markup[end] = true;
        }
    }
    if (record->axis) {
        char16_t description[kLabelTextMax + 64] = {};
        LabelGetNameAndText(description, record->axis, 0, kLabelDerived,
                            int(std::size(description)), 1);
        args.text[2] = description;
    }
    const int item = kind == 0 ? kItemInDomain : kind == 1 ? kItemOutOfDomain : kItemUndefinedValue;
    record->caption = buildCaption(groupItem(kStrGroupButtonTexts, item), args);
    return record->caption ? 0 : kResultNoMemory;
}

int PlotDomainContains(GObj* path, int construction, GObj* measurement) {
    if (!path || construction != kRowPlottedValue || !measurement) return 1;
    double v = NAN;
    if (!CalcObjValue(measurement, &v)) return 1;
    double range[2] = {0, 0};
    return valueStatus(path, v, range) == kCurveValueOutOfRange ? 0 : 1;
}

void PlotValueCommand(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    GObj* path = nullptr;
    GObj* value = nullptr;
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) {
        if (!path && GenusIsA(o->genus, kGenusPath)) path = o;
        if (!value && isValueObject(o)) value = o;
    }
    if (!path) {
        GObj* system = existingSystem();
        GObj *x = nullptr, *y = nullptr;
        if (system) axesOf(system, &x, &y);
        if (x && GObjIsShownAndDefined(x)) path = x;
    }
    if (!path) {
        const std::u16string caption = groupItem(kStrGroupAlertTexts, kItemNoAxesCaption);
        const std::u16string text = groupItem(kStrGroupAlertTexts, kItemNoAxesText);
        if (UiMessageBox(kMsgBoxYes | kMsgBoxNo, text.c_str(), nullptr, 0, caption.c_str()) != 1)
            return;
        GObj* system = GraphCreateAxesObjectsImpl(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
        if (!system) {
            AlertShowError(kResultNoMemory, 0);
            return;
        }
        GObj* y = nullptr;
        axesOf(system, &path, &y);
        if (!path) return;
    }
    ValueRun run = {};
    run.data.value = {value, 0.5};
    run.data.axis = path;
    PlotValueRefresh(&run.data);
    HoverBeginTracking(acceptPlotValue, pickPlotValue, nullptr, nullptr, &run);
    const int ok = UiRunDialog(1, valueCallback, kPlotValueDialog, &run, 0);
    HoverCancelTracking();
    freeCaption(&run.data.caption);
    if (ok != 1 || !run.data.axis) return;
    const GraphValueSlot& slot = run.data.value;
    double range[2];
    const int status = valueStatus(run.data.axis, slotValue(slot), range);
    if (status == kCurveValueOutOfRange && !AlertAskConfirm(0, kAlertOutsideDomain, 0)) return;
    ValueItem item = {slot.object, run.data.axis, slot.value};
    GObj* made = GObjBuildBatch(1, 0, 1, valueItem, BatchRollbackItem, &item, -1);
    if (!made) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    if (sketch->settings.labelNewPoints) LabelShow(made, 1, nullptr, 1);
}

// --- Plot Parametric Curve ---

namespace {

constexpr int kPlotCurveDialog = 9;

// The domain of the last parametric curve (program-wide, user-interface thread).
double CurveMemory[2] = {0, 1};

struct CurveRun {
    PlotCurveRecord data;
};

bool isFunction(const GObj* obj) {
    return obj && GenusIsA(obj->genus, kGenusFunction);
}

// The curve dialog's displays set mode 1 (first function) and 2 (second).
int acceptFunction(GObj* obj, int mode, void*) {
    return mode != kPlotHoverNone && isFunction(obj) ? 1 : 0;
}

void pickFunction(GObj* obj, GObj*, int mode, void* user, int32_t*) {
    auto* run = static_cast<CurveRun*>(user);
    if (!isFunction(obj)) return;
    (mode == 2 ? run->data.second : run->data.first) = obj;
}

void curveCaptions(PlotCurveRecord* r) {
    freeCaption(&r->caption);
    freeCaption(&r->domainCaption);
    CaptionArgs args;
    args.markup[0] = args.markup[1] = args.markup[2] = false;
    r->caption =
        buildCaption(groupItem(kStrGroupButtonTexts, kItemCurveHeader + (r->form ? 1 : 0)), args);
    args.text[1] = groupItem(kStrGroupButtonTexts, kItemParameter);
    args.text[1] = u"<SI<T'" + args.text[1] + u"'>>";
    args.markup[1] = true;
    r->domainCaption = buildCaption(groupItem(kStrGroupButtonTexts, kItemDomainRow), args);
}

int curveCallback(void* user) {
    curveCaptions(&static_cast<CurveRun*>(user)->data);
    return 0;
}

struct CurveItem {
    int construction;
    GObj* parents[3];
    SampledDomain domain;
};

GObj* curveItem(int, void* user, uint16_t* status) {
    auto* item = static_cast<CurveItem*>(user);
    ArenaList parents = 0;
    for (GObj* p : item->parents) {
        if (!GObjListAppend(&parents, p)) {
            ArenaFree(&parents);
            return nullptr;
        }
    }
    return GObjCreate(item->construction, 0, parents, &item->domain, 0, 1, 0, status);
}

}  // namespace

void PlotCurveRememberedDomain(double* minimum, double* maximum) {
    *minimum = CurveMemory[0];
    *maximum = CurveMemory[1];
}

void PlotCurveResetMemory() {
    CurveMemory[0] = 0;
    CurveMemory[1] = 1;
}

void PlotCurveCommand(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    bool anyFunction = false;
    for (GObj* o = sketch->firstObject; o && !anyFunction; o = o->listNext)
        anyFunction = isFunction(o) && GObjIsShownAndDefined(o);
    if (!anyFunction) {
        AlertShowError(kAlertNoFunction, 0);
        return;
    }
    CurveRun run = {};
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) {
        if (!isFunction(o)) continue;
        if (!run.data.first) {
            run.data.first = o;
        } else if (!run.data.second) {
            run.data.second = o;
        }
    }
    GObj* marked = GraphMarkedSystem();
    run.data.form =
        marked && reinterpret_cast<CoordSystem*>(marked)->form == kCoordSysPolar ? 1 : 0;
    run.data.minimum = CurveMemory[0];
    run.data.maximum = CurveMemory[1];
    curveCaptions(&run.data);
    HoverBeginTracking(acceptFunction, pickFunction, nullptr, nullptr, &run);
    const int ok = UiRunDialog(1, curveCallback, kPlotCurveDialog, &run, 0);
    HoverCancelTracking();
    freeCaption(&run.data.caption);
    freeCaption(&run.data.domainCaption);
    PlotCurveRecord& r = run.data;
    if (ok != 1 || !r.first || !r.second) return;
    double lo = r.minimum, hi = r.maximum;
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi) return;  // an empty domain
    if (hi < lo) std::swap(lo, hi);
    const int polar = r.form ? 1 : 0;
    int created = 0;
    GObj* system = marked;
    if (!system || (reinterpret_cast<CoordSystem*>(system)->form == kCoordSysPolar) != polar)
        system = MarkCoordSystemOrDefault(polar ? kCoordSysPolar : kCoordSysSquare, 0, 0, 1,
                                          &created, marked ? 1 : 0, 0, 0);
    if (!system) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    CurveItem item = {kRowParametricPlot + polar, {r.first, r.second, system}, {}};
    item.domain.minimum = lo;
    item.domain.maximum = hi;
    item.domain.form = 4;
    item.domain.sampleCount = KernelPrefs.plotSamples;
    item.domain.domainKind = kCurveDomainLine;
    item.domain.arrows = 1;
    GObj* made = GObjBuildBatch(1, 0, 1, curveItem, BatchRollbackItem, &item, -1);
    if (!made) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    CurveMemory[0] = lo;
    CurveMemory[1] = hi;
}
