// The Graph menu's coordinate-system commands: building, showing and hiding a system, its grid
// forms, dotted grid and snapping, and the undo entry of a change of form; see graph.h. The
// plotting commands live in plotcmd.cpp.
#include "calc/graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/coordsys.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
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
#include "kernel/objchange.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "tools/command.h"
#include "tools/menudirty.h"

namespace {

constexpr int kExecSnapPoints = 28;
constexpr int kTextSnapPoints = 106;  // "Čvorovi"

}  // namespace

// An undefined system counts as no mark, and so does an object of another class in the slot.
// Callers then take their fallback, which is to find or make a default system, instead of changing
// one that cannot be drawn.
GObj* GraphMarkedSystem() {
    if (!CurrentSketch) return nullptr;
    const MarkedSlot& slot = CurrentSketch->marked[kMarkSlotCoordSystem];
    if (slot.state != 3 || !slot.obj || slot.obj->objClass != kClassCoordSystem ||
        !slot.obj->defined)
        return nullptr;
    return slot.obj;
}

// Flips the flag directly on the sketch record. No undo entry is recorded here, and the redraw and
// menu refresh are needed only while this sketch is in front.
void GraphToggleSnapPoints(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    sketch->snapPoints = sketch->snapPoints ? 0 : 1;
    if (SketchIsFront) {
        SketchUnionUpdateRect(&sketch->window);
        MenuMarkGroupsDirty(kMenuMaskCoordSystem);
    }
}

// The return value is the row's enabled state, which needs a marked system. The check mark follows
// the sketch's flag alone, so a disabled row can still be checked.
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
    // 0 makes a free point, placed from the position below. Any other number is a construction row
    // computed from the parents.
    int construction;
    // Parent k is this object when it is not null, else the object made for item parentItems[k].
    GObj* parents[2];
    int parentItems[2];  // index of an earlier item, -1 for none; used where parents[k] is null
    // At most 2, the size of both arrays; the helper that raises it does not check.
    int parentCount;
    // For an axis {1 horizontal or 0 vertical, trigonometric flag}; for the system {form, 0}.
    int32_t data[2];
    bool hasData;
    double value;  // the values list's double, when hasValue
    bool hasValue;
    // Passed on as the object's hidden state: 0 shown, 1 hidden, and 4 for the vertical unit point
    // of a square or polar system, which the show command leaves alone.
    int hidden;
    GeomPoint at;  // a free point's position
};

// An item may refer only to items with a lower index, since objects are made in index order. The
// second vector must be sized to the first before the batch runs, because the callback writes to
// it by index.
struct AxesBatch {
    std::vector<AxesItem> items;
    std::vector<GObj*> made;  // per item, once created
};

// Batch callback that makes one object. It first gathers the parents and the value into arena
// lists and frees both itself if an append fails; once GObjCreate has been called it no longer
// touches them. Null reports the failure to the batch builder.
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
        // Arena lists hold 32-bit words, so the double is stored as two words in memory order. The
        // undo code at the end of the file reads the values back in the same pairs.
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
    // A free point has no parents to compute its place from, so it is placed here, before any
    // later item of the batch is built on it.
    if (obj && item.construction == 0) {
        obj->genus = kGenusOrigin;
        PointObjSetValue(obj, item.at.x, item.at.y, 1, nullptr, 0);
    }
    // Stored even when null: a later item that names this one as parent then fails too, instead of
    // being built on a missing object.
    batch->made[size_t(index)] = obj;
    return obj;
}

// The selection, earliest first, split into points and other objects.
void selectionParts(std::vector<GObj*>* points, std::vector<GObj*>* others) {
    // Order within each list matters, because the caller takes objects by position: the first
    // point can be the origin and the next the unit point. How points and lengths are interleaved
    // in the selection makes no difference.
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
    // The view brings the sketch's rectangle up to date first; copying it before this call could
    // return an old size. On failure the caller's rectangle keeps its initial value.
    if (!view || !ViewSyncSketchRect(view)) return false;
    *window = s->window;
    return true;
}

}  // namespace

// Scales the distance unit's factor by tens until it is at least 10, so that a unit is not too
// small on screen. A factor of 1 gives 10, 2.5 gives 25 and 0.3 gives 30; a unit number other than
// 1 or 2 counts as factor 1.
double GraphDefaultUnit() {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const int unit = settings ? settings->distanceUnit : 0;
    double size = unit >= 1 && unit <= 2 ? DistanceUnitFactors[unit] : 1.0;
    // The loop below would never end for zero or a negative factor, as multiplying by 10 cannot
    // bring either up to 10. Written as a negated comparison, the test also catches a NaN.
    if (!(size > 0) || !std::isfinite(size)) size = 1;
    while (size < 10) size *= 10;
    return size;
}

// Works in three stages: choose the units and form, describe the objects as items, then create
// them all in one batch. The creation flags say which selected objects to build on; x and y are
// the magnitudes to fit and matter only with fit set. Returns the new system, already marked, or
// null when the selection lacks a needed object or creation fails.
GObj* GraphCreateAxesObjectsImpl(int xTrig, int form, int yTrig, int creationFlags, int hidden,
                                 int fit, double x, double y) {
    if (!CurrentSketch) return nullptr;
    if (form < kCoordSysPolar || form > kCoordSysRectangular) form = kCoordSysSquare;
    // Length of one unit along the horizontal and the vertical axis. They are equal unless fitting
    // below needs a rectangular grid.
    double unit[2] = {GraphDefaultUnit(), GraphDefaultUnit()};
    Rect16 window = {};
    const bool hasView = viewWindow(&window);
    // Half sizes, because a new origin is placed in the middle of the window and each axis reaches
    // half of it to either side.
    const double W = (double(window.right) - window.left) / 2;
    const double H = (double(window.bottom) - window.top) / 2;
    // Fitting: the ranges that fit the window, widened to cover the suggested magnitudes. A window
    // without a size fits nothing.
    if (fit && creationFlags == 0 && hasView && W > 0 && H > 0) {
        const double ax = std::fabs(x), ay = std::fabs(y);
        // How many units fit between the centre and the edge. With W 300, H 200 and units of 10
        // these are 30 and 20.
        double m = W / unit[0], n = H / unit[1];
        if (std::isfinite(ax) && std::isfinite(ay)) {
            if (ay == 0) {
                // Without a vertical magnitude only the width counts and both units stay equal.
                // With W 300, unit 10 and x 100, the range grows from 30 to 110 units and a unit
                // shrinks to 300 / 110, about 2.73.
                if (ax > m) unit[0] = unit[1] = W / std::max(m, 1.1 * ax);
            } else if (ax > m || ay > n) {
                // The factor 1.1 leaves a tenth of room beyond the suggested point. The maximum
                // keeps a range that is already wide enough.
                m = std::max(m, 1.1 * ax);
                n = std::max(n, 1.1 * ay);
                // Ranges more than ten to one apart would squeeze one axis if they shared a unit.
                // With W 300, H 200, ranges 30 and 20, x 20 and y 500, they become 30 and 550, so
                // the units split into 10 and about 0.36 and the grid turns rectangular.
                if (m > 10 * n || n > 10 * m) {
                    unit[0] = W / m;
                    unit[1] = H / n;
                    form = kCoordSysRectangular;
                } else {
                    // The smaller unit makes both ranges fit. With the same window, x 20 and y 100
                    // give ranges 30 and 110, so both units become min(10, 1.82).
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
    // A circle supplies origin and unit at once, so the other creation flags are ignored here. The
    // first circle in selection order is taken.
    if (creationFlags & kAxesFromCircle) {
        for (GObj* o : others)
            if (o->objClass == kClassCircle) {
                circle = o;
                break;
            }
        if (!circle) return nullptr;
    } else {
        // Each flag takes the next unused object of its kind, so these tests must stay in this
        // order. A missing object returns null while nothing has been created yet.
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
            // Two separate lengths give two independent units, which only the rectangular form
            // allows.
            form = kCoordSysRectangular;
        }
        if (creationFlags & kAxesFromUnitPoint) {
            if (nextPoint >= points.size()) return nullptr;
            unitPoint = points[nextPoint++];
        }
    }
    AxesBatch batch;
    // The item is copied into the batch, so its parents must be filled in before this call. The
    // returned index is how later items refer to it.
    auto add = [&](AxesItem item) {
        batch.items.push_back(item);
        return int(batch.items.size()) - 1;
    };
    // Adds the next parent: an existing object when one is given, else the batch item with that
    // index. Order matters, since the constructions expect the origin or axis first and the unit
    // object second.
    auto parentItem = [](GObj* obj, int index, AxesItem* item) {
        const int k = item->parentCount++;
        item->parents[k] = obj;
        item->parentItems[k] = obj ? -1 : index;
    };
    const int shown = hidden ? 1 : 0;
    int xAxis = -1, yAxis = -1;
    if (circle) {
        // Both axes hang on the circle alone; the first data word tells them apart.
        for (int horizontal : {1, 0}) {
            AxesItem axis = {
                kRowAxisCircle, {}, {-1, -1}, 0,     {horizontal, horizontal ? xTrig : yTrig},
                true,           0,  false,    shown, {}};
            parentItem(circle, -1, &axis);
            (horizontal ? xAxis : yAxis) = add(axis);
        }
    } else {
        // Stays -1 when a selected point is the origin; the parent helper then uses that object
        // and ignores the index.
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
        // The axis is only described here. It joins the batch after its unit point, because a
        // parent needs a lower index than its child.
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
            // The unit point is made from the origin and carries the horizontal unit as its stored
            // value.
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
            // True for polar as well: both forms share one unit between the axes, so the vertical
            // unit point merely follows the horizontal one and is kept hidden with state 4.
            const bool square = form != kCoordSysRectangular;
            AxesItem v = {}, *pv = &v;
            // Value initialization leaves 0 here, which is a valid item index, so both entries are
            // set to the "none" mark.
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
    // Added last, since both axes must exist before it. Horizontal comes first, the order in which
    // the axes are read elsewhere.
    AxesItem system = {kRowCoordSystem, {}, {-1, -1}, 0, {form, 0}, true, 0, false, shown, {}};
    parentItem(nullptr, xAxis, &system);
    parentItem(nullptr, yAxis, &system);
    add(system);
    // One empty slot per item; the callback indexes this vector without growing it.
    batch.made.assign(batch.items.size(), nullptr);
    // Showing the axes' labels names them, advancing the page's name counters: the creation's
    // step gives them back.
    ObjChange* naming = ObjChangeBegin(nullptr, 0);
    GObj* made =
        GObjBuildBatch(0, 0, int(batch.items.size()), axesItem, BatchRollbackItem, &batch, -1);
    // No label has been shown yet at this point, so the naming record can simply be dropped.
    if (!made) {
        ObjChangeAbandon(naming);
        return nullptr;
    }
    // Only a successful batch guarantees that both axis slots are filled. The naming record is
    // appended after the labels, so that it can cover the counters they advance.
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
    // Collects the system, its axes and then the unit objects, which are first gathered as
    // candidates and afterwards thinned out. The axes' first parent, the origin or circle, is
    // never a candidate, so it stays as it is.
    std::vector<GObj*> set = {system};
    GObj* axes[2] = {GObjListAt(system->parents, 0), GObjListAt(system->parents, 1)};
    std::vector<GObj*> candidates;
    for (GObj* axis : axes) {
        if (!axis || contains(set, axis)) continue;
        set.push_back(axis);
        // An axis made from a circle has no separate unit object.
        if (axis->constraint != kRowAxisUnitPoint && axis->constraint != kRowAxisLength) continue;
        // Parent 0 of such an axis is its origin and parent 1 its unit point or length, the order
        // in which creation adds them.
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

// Without axes only the system's own hidden state changes. With axes the whole chain is handled as
// one undoable step, and the selection is replaced by whatever is newly shown.
void GraphSelectCoordSystemImpl(int hide, int, GObj* system, int withAxes) {
    if (!system || system->objClass != kClassCoordSystem || !CurrentSketch) return;
    if (!withAxes) {
        // Compared as yes or no, because the hidden state can also be 4. Nothing is touched when
        // the state already fits.
        if ((system->hidden != 0) != (hide != 0)) GObjSetHidden(system, hide ? 1 : 0, 1);
        if (SketchIsFront) MenuMarkGroupsDirty(kMenuMaskCoordSystem);
        return;
    }
    SelClearSelection();
    // Hiding takes what is shown; showing what the user hid (a unit point a square system keeps
    // hidden uncounted stays so).
    GObj* chain = nullptr;
    // Appends at the tail to keep the order of the chain. The objects are linked through
    // chainNext, the same field the selection chain uses, so no selection chain may be built
    // before this one has been used.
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
        // Nothing here sets a hidden state itself; that is left to the recorded step. Objects are
        // selected only when it succeeds, and never after hiding.
        if (UndoRecordObjectList(&descriptor, chain, 1) == 0 && !hide)
            for (GObj* o = chain; o; o = o->chainNext) SelAddObject(o);
    }
    if (SketchIsFront) MenuMarkGroupsDirty(kMenuMaskCoordSystem);
}

// --- Commands on coordinate systems ---

namespace {

constexpr int kExecGridForm = 31;
constexpr int kExecDottedGrid = 78;
constexpr int kTextPolarGrid = 124;  // 125 square, 126 rectangular
constexpr int kTextTrigAxis = 127;   // 128 for both axes of a polar system
constexpr int kTextDottedGrid = 129;
// Rows 64 to 66 and the texts from 124 run in the order of the form numbers, so a form is found by
// subtracting or adding the first one.
constexpr int kRowPolarGrid = 64;  // 65 square, 66 rectangular
constexpr int kRowTrigAxes = 67;

void menuUpdate() {
    if (SketchIsFront) MenuMarkGroupsDirty(kMenuMaskCoordSystem);
}

}  // namespace

// The fourth argument is 0 here, while commands that cannot go on without a system pass 1. Callers
// must be ready for null.
GObj* GraphExistingSystem() {
    if (GObj* marked = GraphMarkedSystem()) return marked;
    int created = 0;
    return MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 0, &created, 0, 0, 0);
}

// With a system present, the user is asked first. Declining goes back to that system, showing it
// with its axes if hidden and marking it, and creates nothing.
void CoordSystemCommand(int32_t creationFlags) {
    if (!CurrentSketch) return;
    if (GObj* existing = GraphExistingSystem()) {
        GObj *x = nullptr, *y = nullptr;
        CoordSysGetAxes(&x, &y, existing);
        // Decides the wording of the question: offering to show the old system makes sense only
        // when it is hidden and its axes are not both visible.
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

// Bit 0 means hide and bit 1 include the axes: 1 hides the grid alone, 2 shows grid and axes, 3
// hides both.
void GridAxesCommand(int32_t argument) {
    if (!CurrentSketch) return;
    const int hide = argument & 1;
    const int withAxes = (argument >> 1) & 1;
    GObj* target = GraphMarkedSystem();
    if (!target) {
        int created = 0;
        target = MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, &created, 0, 0, 0);
        if (!target) return;
        // When no system was marked, the one obtained may already be visible. Showing goes on only
        // if the system and at least one of its axes are hidden.
        if (!hide) {
            GObj *x = nullptr, *y = nullptr;
            CoordSysGetAxes(&x, &y, target);
            const bool anAxisHidden = (x && x->hidden) || (y && y->hidden);
            if (target->hidden == 0 || !anAxisHidden) return;
        }
    }
    GraphSelectCoordSystemImpl(hide, 0, target, withAxes);
}

void GraphTrigFlagsFor(int presentForm, int newForm, int toggle, int x, int y, int* nx, int* ny) {
    *nx = x;
    *ny = y;
    // Polar axes share one setting, so toggling moves both together. On a change of form, (1, 0)
    // becomes (1, 1) on entering polar and returns to (1, 0) on leaving; between square and
    // rectangular the flags stay as they are.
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

// Arguments 0 to 2 choose a form; 3 keeps the present form and toggles the trigonometric axes.
void GraphGridFormCommand(int32_t argument) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch || argument < 0 || argument > 3) return;
    GObj* present = GraphExistingSystem();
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
    // Read before the change, so that the test below can tell which flags are newly on. A system
    // that already carries them does not raise the units question.
    CoordSysGetTrigFlags(target, &tx, &ty);
    CoordSysChange(target, 0, ny, form, nx);
    menuUpdate();
    const bool switchedOn = (nx && !tx) || (ny && !ty);
    const int unit = sketch->settings.angleUnit;
    if (switchedOn && (unit == 1 || unit == 2) && AlertAskConfirm(0, kAlertTrigUnits, 0)) {
        sketch->settings.angleUnit = 0;
        // Formulas depend on the sketch's angle unit, so everything has to be computed again after
        // it changes.
        SketchRecomputeAll(1);
    }
}

// --- Dotted grid ---

namespace {

// Holds the state that the system does not have at the moment. Each run exchanges the two, so one
// record serves both directions. The system is kept as a reference because the object may be gone
// by the time of an undo.
struct DottedAction {
    ObjRef system;
    int32_t display;  // exchanged with the system's
    int32_t hidden;   // exchanged with the system's hidden state
};

int dottedAction(void* data, int phase, PlaceholderArg*) {
    auto* a = static_cast<DottedAction*>(data);
    // These two phases end the record's life and free it; phases 2 and 3 both run the same
    // exchange.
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
    // The record starts with 0, so the first run also shows a hidden system, and undoing hides it
    // again with its former state.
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
    // The command changes nothing itself: the exchange happens in the action, which owns the
    // record from then on.
    if (!UndoRegisterAction(dottedAction, 1, a)) AlertShowError(kResultNoMemory, 0);
}

int CoordSysMenuState(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    GObj* system = GraphMarkedSystem();
    const CoordSystem* cs = reinterpret_cast<const CoordSystem*>(system);
    int x = 0, y = 0;
    if (system) CoordSysGetTrigFlags(system, &x, &y);
    *form = kFormPlain;
    // Rows for the three grid forms: the current one is checked, and the others are enabled only
    // if the system could take that form.
    if (rowArgument >= kRowPolarGrid && rowArgument < kRowTrigAxes) {
        const int f = rowArgument - kRowPolarGrid;
        *text = kTextPolarGrid + f;
        *execute = kExecGridForm;
        *argument = f;
        // Enabled even without a system, since the command obtains one itself.
        if (!system) return 1;
        if (cs->form == f) *form = kFormCheck;
        // The second argument 1 only asks whether the change is possible; the command passes 0 to
        // carry it out. The vertical flag comes before the form and the horizontal one after it.
        return CoordSysChange(system, 1, y, f, x) ? 1 : 0;
    }
    if (rowArgument == kRowTrigAxes) {
        const bool polar = system && cs->form == kCoordSysPolar;
        *text = polar ? kTextTrigAxis + 1 : kTextTrigAxis;
        *execute = kExecGridForm;
        *argument = 3;
        // A polar system needs both flags to be checked; the other forms look at the horizontal
        // axis alone.
        if (system && (polar ? x && y : x)) *form = kFormCheck;
        return 1;
    }
    *text = kTextDottedGrid;
    *execute = kExecDottedGrid;
    *argument = 1;
    // The argument is the state to switch to, so a grid that is already dotted offers 0.
    if (system && cs->display == 1) {
        *argument = 0;
        *form = kFormCheck;
    }
    return 1;
}

// --- Undo entry 16 ---

void GraphUndoCoordChangeImpl(void* payload) {
    // Exchanges the point's construction, values and parents with the payload, so running it again
    // reverses it. The payload is worked on as a local copy, which must be written back at the
    // end.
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
        // Two words make one double and the payload has room for two, so a list of 3 words
        // exchanges one value and a list of 6 only two.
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
        // Ownership swaps along with the lists: the point now holds the payload's list, and the
        // payload holds the old one until the next run or until it is freed.
        p.parents = old;
    } else {
        // The new links could not be made: the point keeps its parents and stays undefined.
        GObjSetParents(point, old);
        point->defined = 0;
    }
    // The new parents may come later in the object order than the point, so it is moved behind
    // them before it and its dependents are updated.
    GObjMoveAfterParents(point);
    std::memcpy(payload, &p, sizeof p);
    GObjUpdateFrom(point);
}

// Frees whichever parent list the payload holds now, which is the one the point is not using. The
// copy is written back so that the payload sees what freeing did to the handle.
void GraphUndoCoordFreeImpl(void* payload) {
    GraphCoordPayload p;
    std::memcpy(&p, payload, sizeof p);
    ArenaFree(&p.parents);
    std::memcpy(payload, &p, sizeof p);
}
