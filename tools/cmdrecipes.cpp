// The construction recipes: the recipe blob, the interpreter that runs one over the selection,
// and the creation batches that the construct commands build through; see command.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "calc/graph.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/marker.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/objchange.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tools/cmdshared.h"
#include "tools/command.h"
#include "tools/toolcopy.h"

using namespace cmdshared;

namespace {

// --- Creation batches ---

GObj* buildItem(int index, void* user, uint16_t* status) {
    const Build& b = (*static_cast<std::vector<Build>*>(user))[size_t(index)];
    ArenaList parents = 0;
    for (GObj* p : b.parents) {
        if (!GObjListAppend(&parents, p)) {
            ArenaFree(&parents);
            return nullptr;
        }
    }
    ArenaList values = 0;
    for (uint32_t v : b.values) {
        if (!ArenaAppend(&values, v)) {
            ArenaFree(&values);
            ArenaFree(&parents);
            return nullptr;
        }
    }
    GObj* made = GObjCreate(b.construction, 0, parents, nullptr, values, 1, 0, status);
    // A measurement names its parents: show their labels when the sketch asks for it.
    if (made && CurrentSketch) LabelShowMeasuredParents(made, &CurrentSketch->settings);
    return made;
}

void quietDiagnostic(const char*) {}

// 1 when the parents fit the construction's parent template.
bool fitsTemplate(const Build& b) {
    std::vector<int> genera;
    for (GObj* p : b.parents) genera.push_back(p->genus);
    const ConstraintDiagnosticFn previous = ConstraintSetDiagnostic(quietDiagnostic);
    const int fits = ConstraintTemplateMatch(b.construction, genera);
    ConstraintSetDiagnostic(previous);
    return fits != 0;
}

}  // namespace

namespace cmdshared {

int buildAll(std::vector<Build>& builds, int nameIndex, GObj** last) {
    if (builds.empty()) return 1;
    for (const Build& b : builds)
        if (!fitsTemplate(b)) return 1;
    // A measurement shows the labels of the objects its name is built from, advancing the page's
    // name counters: that naming is the construction's, taken back by its undo.
    bool measures = false;
    for (const Build& b : builds)
        if (CurrentSketch && LabelMeasuredParentsMayShow(b.construction, &CurrentSketch->settings))
            measures = true;
    ObjChange* naming = nullptr;
    if (measures && nameIndex != kBatchNoUndo) {
        std::vector<GObj*> parents;
        for (const Build& b : builds)
            parents.insert(parents.end(), b.parents.begin(), b.parents.end());
        const std::vector<GObj*> reach = LabelMeasuredParentsReach(parents);
        naming = ObjChangeBegin(reach.data(), int(reach.size()));
    }
    GObj* made =
        GObjBuildBatch(1, 0, int(builds.size()), buildItem, BatchRollbackItem, &builds, nameIndex);
    if (last) *last = made;
    if (!made) {
        ObjChangeRevert(naming);
        return 100;
    }
    if (ObjChangeAppend(naming) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
    return 0;
}

}  // namespace cmdshared

namespace {

// --- Recipes ---

enum RecipeOp : uint8_t {
    kOpBuild = 0,       // construction
    kOpClassFront = 1,  // object class
    kOpPerClass = 2,    // object class, construction
    kOpPerGenus = 3,    // genus, construction
    kOpCoordSys = 4,
    kOpCoordUnits = 5,
    kOpGenusFront = 6,      // genus
    kOpDropGenus = 7,       // genus
    kOpMarkAngle = 8,       // offset
    kOpPerGenusDomain = 9,  // genus, construction
};

// Each recipe starts at the offset its menu rows name (see the offsets in the comments).
constexpr uint8_t kRecipes[] = {
    /*   0 */ 1,
    kClassPoint,
    2,
    kClassStraight,
    5,  // perpendiculars, per straight object
    /*   5 */ 1,
    kClassPoint,
    2,
    kClassPoint,
    5,  // perpendiculars, per point
    /*  10 */ 2,
    kClassStraight,
    1,  // midpoints
    /*  13 */ 0,
    3,  // circle by centre and point
    /*  15 */ 1,
    kClassPoint,
    3,
    77,
    4,  // circles by centre and radius, per distance
    /*  20 */ 1,
    kClassPoint,
    2,
    kClassPoint,
    4,  // the same, per point
    /*  25 */ 1,
    kClassPoint,
    2,
    kClassStraight,
    6,  // parallels
    /*  30 */ 1,
    kClassPoint,
    2,
    kClassPoint,
    6,
    /*  35 */ 0,
    7,  // angle bisector
    /*  37 */ 0,
    8,  // polygon
    /*  39 */ 0,
    9,  // intersection of two straight objects
    /*  41 */ 2,
    kClassCircle,
    10,  // circle interiors
    /*  44 */ 2,
    kClassStraight,
    43,  // lengths
    /*  47 */ 1,
    kClassPoint,
    2,
    kClassStraight,
    45,  // distances point to straight object
    /*  52 */ 1,
    kClassPoint,
    2,
    kClassPoint,
    45,
    /*  57 */ 3,
    83,
    46,  // perimeters
    /*  60 */ 3,
    1,
    47,  // circumferences
    /*  63 */ 0,
    48,  // angle
    /*  65 */ 3,
    1,
    50,  // areas
    /*  68 */ 3,
    1,
    51,  // central angles
    /*  71 */ 1,
    kClassCircle,
    0,
    51,
    /*  75 */ 3,
    1,
    52,  // arc lengths
    /*  78 */ 1,
    kClassCircle,
    0,
    52,
    /*  82 */ 3,
    1,
    53,  // slopes
    /*  85 */ 3,
    1,
    54,  // radii
    /*  88 */ 0,
    55,  // ratio
    /*  90 */ 4,
    1,
    kClassPoint,
    2,
    kClassPoint,
    73,  // abscissas
    /*  96 */ 4,
    1,
    kClassPoint,
    2,
    kClassPoint,
    74,  // ordinates
    /* 102 */ 0,
    44,  // distance between two points
    /* 104 */ 4,
    2,
    kClassPoint,
    57,  // coordinates
    /* 108 */ 5,
    0,
    80,  // plotted point (x, y)
    /* 111 */ 5,
    0,
    84,  // polar plotted point
    /* 114 */ 4,
    2,
    kClassPoint,
    88,  // polar coordinates
    /* 118 */ 4,
    3,
    kGenusFunction,
    86,  // function plots in the given coordinate system
    /* 122 */ 1,
    kClassCircle,
    0,
    91,  // arc on a circle
    /* 126 */ 0,
    92,  // arc by centre
    /* 128 */ 0,
    93,  // arc through three points
    /* 130 */ 2,
    kClassArc,
    94,  // sectors
    /* 133 */ 2,
    kClassArc,
    95,  // arc segments
    /* 136 */ 4,
    0,
    102,  // coordinate distance
    /* 139 */ 4,
    2,
    kClassStraight,
    103,  // slopes in a coordinate system
    /* 143 */ 2,
    kClassIterImage,
    19,  // terminal points
    /* 146 */ 0,
    105,  // table
    /* 148 */ 1,
    kClassStraight,
    0,
    107,  // first intersection with a boundary
    /* 152 */ 1,
    kClassPoint,
    2,
    kClassPoint,
    109,  // relative positions
    /* 157 */ 6,
    18,
    3,
    18,
    110,  // plotted values, per measurement
    /* 162 */ 6,
    18,
    9,
    5,
    110,  // the same per path, domain-tested
    /* 167 */ 7,
    kGenusPoint,
    8,
    63,  // angle of two lines
    /* 171 */ 7,
    kGenusPoint,
    8,
    35,  // bisector of two lines
    /* 175 */ 2,
    kClassAngleMark,
    49,  // angle of a mark
    /* 178 */ 4,
    1,
    kClassPoint,
    2,
    kClassPoint,
    75,  // polar distances
    /* 184 */ 4,
    1,
    kClassPoint,
    2,
    kClassPoint,
    76,  // polar directions
};
constexpr int kRecipeSize = int(std::size(kRecipes));
static_assert(kRecipeSize == 190);

void moveFront(std::vector<GObj*>& list, bool (*match)(GObj*, int), int key) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (match(list[i], key)) {
            GObj* o = list[i];
            list.erase(list.begin() + long(i));
            list.insert(list.begin(), o);
            return;
        }
    }
}
bool ofClass(GObj* o, int cls) {
    return o->objClass == cls;
}
bool ofGenus(GObj* o, int genus) {
    return GenusIsA(o->genus, genus) != 0;
}

// The builds of a repetition over the matches of L: one per match at the first match's place,
// or one with L when fewer than two match.
std::vector<Build> repeat(const std::vector<GObj*>& list, bool (*match)(GObj*, int), int key,
                          int construction) {
    std::vector<size_t> at;
    for (size_t i = 0; i < list.size(); ++i)
        if (match(list[i], key)) at.push_back(i);
    if (at.size() < 2) return {{construction, list}};
    std::vector<GObj*> base;
    size_t place = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == at[0]) place = base.size();
        if (i == at[0] || !match(list[i], key)) base.push_back(list[i]);
    }
    std::vector<Build> builds;
    for (size_t k : at) {
        Build b{construction, base};
        b.parents[place] = list[k];
        builds.push_back(std::move(b));
    }
    return builds;
}

// A measured value of an object, when it has one.
bool measuredValue(GObj* obj, double* value);

}  // namespace

const uint8_t* CommandRecipeBlob(int* size) {
    if (size) *size = kRecipeSize;
    return kRecipes;
}

int CmdRunConstructRecipe(int offset, GObj* coordSys) {
    if (!CurrentSketch) return 1;
    std::vector<GObj*> list = selectionList();
    bool jumped = false;
    int pc = offset;
    // Every operand is read inside the blob; a recipe that runs off its end builds nothing.
    auto operand = [&](int k, int* out) {
        if (pc + k >= kRecipeSize) return false;
        *out = kRecipes[pc + k];
        return true;
    };
    while (pc >= 0 && pc < kRecipeSize) {
        const int op = kRecipes[pc];
        int a = 0, b = 0;
        switch (op) {
            case kOpBuild: {
                if (!operand(1, &a)) return 1;
                std::vector<Build> builds = {{a, list}};
                return buildAll(builds);
            }
            case kOpClassFront:
            case kOpGenusFront:
                if (!operand(1, &a)) return 1;
                moveFront(list, op == kOpClassFront ? ofClass : ofGenus, a);
                pc += 2;
                break;
            case kOpPerClass:
            case kOpPerGenus:
            case kOpPerGenusDomain: {
                if (!operand(1, &a) || !operand(2, &b)) return 1;
                std::vector<Build> builds =
                    repeat(list, op == kOpPerClass ? ofClass : ofGenus, a, b);
                if (op == kOpPerGenusDomain) {
                    int outside = 0;
                    for (const Build& bd : builds) {
                        GObj* path = nullptr;
                        GObj* measurement = nullptr;
                        for (GObj* p : bd.parents) {
                            if (ofGenus(p, a))
                                path = p;
                            else if (!measurement)
                                measurement = p;
                        }
                        if (path && !svc->PlotDomainContains(path, b, measurement)) ++outside;
                    }
                    // A value outside its path's domain builds an undefined point, which a later
                    // change of the value may define: the user chooses.
                    if (outside && !svc->AskOutsideDomain(outside, int(builds.size()))) return 1;
                }
                return buildAll(builds);
            }
            case kOpCoordSys:
            case kOpCoordUnits: {
                GObj* system = coordSys;
                // A coordinate system among the selected objects serves instead of the marked
                // one: it moves to the end, where the constructions read their system. Appending
                // the marked one beside it would give parents that fit no construction.
                const auto selected =
                    op == kOpCoordSys && !system
                        ? std::find_if(list.begin(), list.end(),
                                       [](GObj* o) { return o->objClass == kClassCoordSystem; })
                        : list.end();
                if (selected != list.end()) {
                    GObj* chosen = *selected;
                    list.erase(selected);
                    list.push_back(chosen);
                    pc += 1;
                    break;
                }
                double ux, uy;
                if (op == kOpCoordUnits && list.size() >= 2 && measuredValue(list[0], &ux) &&
                    measuredValue(list[1], &uy)) {
                    system = svc->GraphCoordSysWithUnits(std::fabs(ux), std::fabs(uy));
                } else if (!system) {
                    system = svc->GraphMarkedOrDefaultCoordSys();
                }
                if (!system) return 100;
                list.push_back(system);
                pc += 1;
                break;
            }
            case kOpDropGenus:
                if (!operand(1, &a)) return 1;
                for (size_t i = list.size(); i-- > 0;) {
                    if (ofGenus(list[i], a)) {
                        SelRemoveBySearch(list[i]);
                        list.erase(list.begin() + long(i));
                    }
                }
                pc += 2;
                break;
            case kOpMarkAngle:
                // One jump per run: a recipe can never loop.
                if (!operand(1, &a) || jumped) return 1;
                if (!markAngleOfLines()) return 1;
                list = selectionList();
                jumped = true;
                pc = a;
                break;
            default:
                pc += 1;  // ignored bytes
                break;
        }
    }
    return 1;
}

namespace {

bool measuredValue(GObj* obj, double* value) {
    // Measurements and calculations keep their value as the first construction value.
    if (obj->objClass != kClassMeasure && obj->objClass != kClassCalc) return false;
    if (!obj->defined || ArenaCountOf(obj->values) < 2) return false;
    uint32_t words[2] = {ArenaItemAt(obj->values, 0), ArenaItemAt(obj->values, 1)};
    std::memcpy(value, words, sizeof *value);
    return std::isfinite(*value);
}

}  // namespace

namespace cmdshared {

int markAngleOfLines() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    // The first two rays or segments in selection order are the lines; the rest goes with them.
    GObj* lines[2] = {nullptr, nullptr};
    for (GObj* o = s->selection; o; o = o->selNext) {
        if (o->genus != kGenusRay && o->genus != kGenusSegment) continue;
        if (!lines[0])
            lines[0] = o;
        else if (!lines[1])
            lines[1] = o;
    }
    if (!lines[1]) return 0;
    ArenaList batch = 0;
    GObj* points[3];
    if (!MarkAngleOfLines(lines[0], lines[1], &batch, points)) return 0;
    const std::vector<GObj*> selected = selectionList();
    if (!BatchCommit(&batch)) {
        // A record that cannot be written drops the selection with the batch: it comes back.
        SelClearSelection();
        for (size_t i = selected.size(); i-- > 0;) SelAddObject(selected[i]);
        return 0;
    }
    // The three points replace the lines and the other object, the second arm's point the most
    // recently selected.
    SelClearSelection();
    for (GObj* p : points) SelAddObject(p);
    return 1;
}

}  // namespace cmdshared
