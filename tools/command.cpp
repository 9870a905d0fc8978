// The command table, the construction recipes and the tool layer's execute handlers; see
// command.h.
#include "tools/command.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/derive.h"
#include "calc/graph.h"
#include "calc/iter.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "calc/table.h"
#include "dialogs/fontdlg.h"
#include "dialogs/labelmulti.h"
#include "dialogs/propmodel.h"
#include "docfile/doclists.h"
#include "docfile/docsvc.h"
#include "docfile/prefmenu.h"
#include "docfile/prefmodel.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/customxform.h"
#include "geometry/genus.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/marker.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/segmark.h"
#include "geometry/xformcmd.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/mark.h"
#include "kernel/merge.h"
#include "kernel/objchange.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/textconv.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "kernel/wstr.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfseditor.h"
#include "text/objmark.h"
#include "tools/button.h"
#include "tools/editcmd.h"
#include "tools/fade.h"
#include "tools/menudirty.h"
#include "tools/menurule.h"
#include "tools/motion.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

int CommandQuitRequests[3] = {0, 0, 0};

namespace {

// The marking plays its animation when it completes a slot group.
int markSetSlot(int type, GObj* obj) {
    return MarkSetSlot(type, obj, nullptr, 1);
}
// A slot that ends its group takes the walk's last object.
int markSlotIsSingle(int type) {
    return type >= 0 && type < kMarkedSlotCount &&
           (MarkedSlotTable[type].flags & kMarkSlotGroupLast) != 0;
}
// The marked coordinate system, else the best existing one, else a new square one.
GObj* graphMarkedOrDefaultCoordSys() {
    return MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, nullptr, 0, 0, 0);
}
// The same, a new system being fitted to the magnitudes unitX and unitY.
GObj* graphCoordSysWithUnits(double unitX, double unitY) {
    return MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 1, nullptr, 0, unitX, unitY);
}
int askOutsideDomain(int outside, int total) {
    return AlertAskConfirm(0, total == 1 ? 152 : outside == total ? 153 : 154, 0);
}
GObj* objFadeAnimate(GObj* chain, int mode, int fast) {
    return ObjFadeRun(chain, mode, fast);
}
void motionScaleSpeed(double factor, int selectionOnly) {
    MotionSetSpeed(selectionOnly, factor, 1);
}
void execStopMotions(int32_t flags) {
    MotionStopAll(flags);
}
void execProperties(int32_t) {
    PropCommand();
}
void execPauseResume(int32_t) {
    MotionPauseResume();
}
// Playback of a custom tool ends, its hidden steps hidden and its created steps selected.
void scriptStepEnd() {
    ScriptViewEndStepping(1, 1, 1);
}
// The shell's document-number question.
int uiAskLibraryId(char16_t* id) {
    return UiAskOnlineLibraryId(id);
}
// The link dispatcher with no display name, as one of the program's own addresses.
int uiOpenUrl(const char16_t* url) {
    return UiOpenUrl(nullptr, url, kLinkOriginLocal);
}
// Headless no bar is shown; the shell installs its own record.
int uiBarVisible(int) {
    return 0;
}
// Headless there is no palette to show.
void uiShowToolbox(int) {}
// Headless there is no text palette to show.
void uiShowTextPalette(int) {}
// The Undo and Redo items while editing exchange the editor's snapshot.
int mfsEditorCanUndo(int) {
    return FrontSketch && MfsEditorCanUndo(FrontSketch->textEditor);
}
void mfsEditorSelectAll() {
    if (CurrentSketch && CurrentSketch->textEditor) MfsEditKey(CurrentSketch->textEditor, 10, 0);
}
// Clear while editing deletes the editor's selection.
void mfsEditorDeleteSelection() {
    MfsEditor* e = CurrentSketch ? CurrentSketch->textEditor : nullptr;
    if (!e || e->selStart == e->selEnd) return;
    int start = e->selStart, end = e->selEnd;
    MfsEditorDeleteRange(&end, e, &start);
}

const CommandServices kDefault = {
    .ScriptViewConfirmDelete = ScriptViewConfirmDelete,
    .MarkSetSlot = markSetSlot,
    .MarkSlotIsSingle = markSlotIsSingle,
    .GraphMarkedOrDefaultCoordSys = graphMarkedOrDefaultCoordSys,
    .GraphCoordSysWithUnits = graphCoordSysWithUnits,
    .PlotDomainContains = PlotDomainContains,
    .AskOutsideDomain = askOutsideDomain,
    .ObjFadeAnimate = objFadeAnimate,
    .MotionScaleSpeed = motionScaleSpeed,
    .ScriptStepEnd = scriptStepEnd,
    .UiAskLibraryId = uiAskLibraryId,
    .UiOpenUrl = uiOpenUrl,
    .UiBarVisible = uiBarVisible,
    .UiShowToolbox = uiShowToolbox,
    .UiShowTextPalette = uiShowTextPalette,
    .MfsEditorCanUndo = mfsEditorCanUndo,
    .MfsEditorSelectAll = mfsEditorSelectAll,
    .MfsEditorDeleteSelection = mfsEditorDeleteSelection,
    .GraphMergeSplitCandidates = GraphMergeSplitCandidates,
};
const CommandServices* svc = &kDefault;

const ObjClassRow& classOf(const GObj* obj) {
    return GObjClassRows[obj->objClass];
}
uint32_t propertyMask(GObj* obj) {
    const ObjClassRow& row = classOf(obj);
    return row.propertyMask ? row.propertyMask(obj) : 0;
}

// The selection in selection order (most recent first).
std::vector<GObj*> selectionList() {
    std::vector<GObj*> out;
    if (CurrentSketch)
        for (GObj* o = CurrentSketch->selection; o; o = o->selNext) out.push_back(o);
    return out;
}

// Records the change a restyling command made as one undo step (nothing when nothing changed).
void commitChange(ObjChange* change) {
    if (ObjChangeCommit(change) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void refreshViews() {
    if (CurrentDoc) AppDocUpdateViews(CurrentDoc->owner, 1);
}

// --- Creation batches ---

// One object to build: a construction over parents.
struct Build {
    int construction;
    std::vector<GObj*> parents;
    std::vector<uint32_t> values = {};  // the values list's items (none: no list)
};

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
    return GObjCreate(b.construction, 0, parents, nullptr, values, 1, 0, status);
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

// Builds every object as one creation batch, the results selected. 0; 100 with nothing built;
// 1 when some object's parents do not fit its construction (nothing built: its compute could
// not read them).
int buildAll(std::vector<Build>& builds) {
    if (builds.empty()) return 1;
    for (const Build& b : builds)
        if (!fitsTemplate(b)) return 1;
    GObj* last =
        GObjBuildBatch(1, 0, int(builds.size()), buildItem, BatchRollbackItem, &builds, -1);
    return last ? 0 : 100;
}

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

// Marks the angle of the two selected straight objects (ray or segment): the three defining
// points replace them in the selection. 1 on success.
int markAngleOfLines();

}  // namespace

const CommandServices* CommandServicesDefault() {
    return &kDefault;
}

const CommandServices* CommandServicesInstall(const CommandServices* services) {
    const CommandServices* old = svc;
    svc = services ? services : &kDefault;
    return old;
}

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

}  // namespace

// --- Deleting ---

int CmdDeleteSelected() {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    if (!svc->ScriptViewConfirmDelete()) return 1;
    const int count = SelCount();
    int common = s->selection->genus;
    for (GObj* o = s->selection->selNext; o; o = o->selNext)
        common = GenusCommonAncestor(common, o->genus);
    const UndoDescriptor d = {kUndoActionDelete, common * 2 - 2 + (count > 1 ? 1 : 0), 0, nullptr};

    GObj* first = nullptr;
    GObj* last = nullptr;
    int result = 0;
    while (s->selection) {
        GObj* head = s->selection;
        result = UndoCollectForDelete(head, &first, &last);
        if (result) break;
        if (s->selection == head) SelRemoveBySearch(head);  // not listed: nothing to detach
    }
    if (!result) result = UndoRecordObjectList(&d, first, 0);
    if (result) {
        // Put every detached object back, the last detached first, so that each finds its list
        // predecessor, its ring place and its parents as they were. Detaching freed the room each
        // children list needs, so putting back allocates nothing and cannot fail.
        std::vector<GObj*> chain;
        for (GObj* o = first; o; o = o->chainNext) chain.push_back(o);
        for (size_t i = chain.size(); i-- > 0;) UndoReattachObjectExact(chain[i]);
        for (GObj* o : chain) SelAddObject(o);
        result = 100;
    }
    refreshViews();
    return result;
}

void CmdClearDirect(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (s && s->textEditor) {
        svc->MfsEditorDeleteSelection();
        return;
    }
    if (CmdDeleteSelected() == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdClear(int32_t argument) {
    ActivityEndExcept(0x02 | 0x08);  // motions and text editing go on
    CmdClearDirect(argument);
}

void EraseTracesCommand(int32_t) {
    if (CurrentSketch) SketchClearTraces(CurrentSketch);
}

// --- Construction commands ---

int CmdEquation(int32_t) {
    if (!CurrentSketch) return 1;
    std::vector<Build> builds;
    GObj* system = nullptr;
    for (GObj* obj : selectionList()) {
        const int construction = obj->objClass == kClassStraight || obj->objClass == kClassAxis ? 58
                                 : obj->objClass == kClassCircle                                ? 59
                                                                 : -1;
        if (construction < 0) continue;
        if (!system) system = svc->GraphMarkedOrDefaultCoordSys();
        if (!system) return 100;
        builds.push_back({construction, {obj, system}});
    }
    return buildAll(builds);
}

int CmdCoordinates(int32_t argument) {
    if (!CurrentSketch) return 1;
    // Abscissa and ordinate (73, 74), or polar distance and direction (75, 76).
    const int first = argument & 1 ? 75 : 73;
    std::vector<Build> builds;
    GObj* system = nullptr;
    for (GObj* obj : selectionList()) {
        if (obj->objClass != kClassPoint) continue;
        if (!system) system = svc->GraphMarkedOrDefaultCoordSys();
        if (!system) return 100;
        builds.push_back({first, {obj, system}});
        builds.push_back({first + 1, {obj, system}});
    }
    return buildAll(builds);
}

namespace {

// Execute handler 17: the last two selected objects, a caption and a point in either order.
void execCaptionMerge(int32_t) {
    const std::vector<GObj*> list = selectionList();
    if (list.size() < 2) return;
    GObj* text = list[0]->objClass == kClassText ? list[0] : list[1];
    GObj* point = text == list[0] ? list[1] : list[0];
    CaptionNewFromPair(text, point);
}

void execEquation(int32_t argument) {
    if (CmdEquation(argument) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void execCoordinates(int32_t argument) {
    if (CmdCoordinates(argument) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

}  // namespace

void CmdConstructStraight(int32_t construction) {
    std::vector<GObj*> points;
    for (GObj* o : selectionList())
        if (o->objClass == kClassPoint) points.push_back(o);
    if (points.size() < 2) return;
    std::vector<Build> builds;
    if (points.size() == 2) {
        builds.push_back({construction, {points[0], points[1]}});
    } else {
        for (size_t i = 0; i < points.size(); ++i)
            builds.push_back({construction, {points[i], points[(i + 1) % points.size()]}});
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdIntersect(int32_t) {
    std::vector<GObj*> sel = selectionList();
    if (sel.size() != 2) return;
    auto straight = [](const GObj* o) {
        return o->objClass == kClassStraight || o->objClass == kClassAxis;
    };
    GObj* a = sel[1];
    GObj* b = sel[0];
    if (!straight(a) && straight(b)) std::swap(a, b);
    if (straight(b)) return;  // two straight objects meet by recipe 39
    const int base = straight(a) ? 11 : 13;
    // The two solutions at the current positions; the constructions read them the same way.
    bool present[2] = {false, false};
    GeomPoint out;
    if (straight(a)) {
        StraightRecord r;
        int genus;
        if (!IsectCurveRecord(a, &r, &genus, nullptr)) return;
        present[0] = IsectLineCircle(&r, b, genus, 1, &out, nullptr) != 0;
        present[1] = IsectLineCircle(&r, b, genus, -1, &out, nullptr) != 0;
    } else {
        present[0] = IsectCircleCircle(a, b, 1, &out) != 0;
        present[1] = IsectCircleCircle(a, b, -1, &out) != 0;
    }
    std::vector<Build> builds;
    if (present[0] != present[1]) {
        builds.push_back({base + (present[0] ? 0 : 1), {a, b}});
    } else {
        // Both or neither now: both points, so that undefined ones appear when the objects move.
        builds.push_back({base, {a, b}});
        builds.push_back({base + 1, {a, b}});
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdPointOnObject(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    std::vector<Build> builds;
    for (GObj* path : selectionList()) {
        const CurveClassRow* row = CurveRowOf(path);
        if (!row || !row->randomPoint) continue;
        // A random position of the path's visible part, inside the window when it is shown.
        CurveParamBlock block = {};
        GeomPoint at;
        row->randomPoint(path, s->view != nullptr, &s->window, &block, nullptr, &at);
        builds.push_back({kRowPointOnPath, {path}, {}});
        builds.back().values.assign(block.items, block.items + row->blockItems);
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

// The relative position of a point on its path, a measurement.
constexpr int kRowRelativePosition = 109;

void CmdPointValue(int32_t) {
    std::vector<Build> builds;
    for (GObj* o : selectionList()) {
        if (o->objClass != kClassPoint || o->constraint != kRowPointOnPath) continue;
        GObj* path = GObjListAt(o->parents, 0);
        if (path) builds.push_back({kRowRelativePosition, {o, path}});
    }
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdIntersectVariant(int32_t) {
    std::vector<GObj*> sel = selectionList();
    if (sel.size() != 2) return;
    GObj* a = sel[1];
    GObj* b = sel[0];
    if (!IsectOrderPair(&a, &b)) return;
    const int n = IsectCountResults(a, b);
    if (n < 0) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    // One point per crossing of the ordered pair, the k-th taking the k-th crossing.
    std::vector<Build> builds;
    for (int k = 0; k < n; ++k) builds.push_back({kRowCurveMeet, {a, b}, {uint32_t(k)}});
    if (buildAll(builds) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdMark(int32_t type) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    if (type == 10) {
        if (!markAngleOfLines()) return;
        type = 6;
    }
    if (type == 24) {
        if (s->selection && svc->MarkSetSlot(24, s->selection)) SelClearSelection();
        if (SketchIsFront) MenuMarkGroupsDirty((1u << 11) | (1u << 1) | (1u << 12));
        return;
    }
    int slot = type;
    while (GObj* head = s->selection) {
        if (!svc->MarkSetSlot(slot, head)) break;
        SelRemoveBySearch(head);
        if (svc->MarkSlotIsSingle(slot)) break;
        ++slot;
    }
}

void CmdValueStep(int32_t argument) {
    CalcStepValue(argument & 1 ? -1 : 1);
}

void CmdResolutionStep(int32_t fewer) {
    for (GObj* o : selectionList())
        if (o->objClass == kClassSampled && !LocusScaleSamples(o, !(fewer & 1)))
            AlertShowError(kResultNoMemory, 0);
}

static void TableRemoveEntries(int32_t argument) {
    TableRemoveEntriesCommand(argument);
}

void CmdIterate(int32_t useDepthParam) {
    IterateCommand(useDepthParam);
}

void CmdIterationDepth(int32_t argument) {
    IterStepSelected(0, argument == 0 ? 1 : -1);
}

void CmdExit(int32_t) {
    svc->ScriptStepEnd();
    for (int& r : CommandQuitRequests) r = 1;
}

namespace {

// The shell's file commands: script stepping ends, then the main window gets the framework's
// command (new, open, save, save as, close).
void mainCommand(uint32_t command) {
    svc->ScriptStepEnd();
    UiSendMainCommand(command);
}
void execFileNew(int32_t) {
    mainCommand(kShellCmdFileNew);
}
void execFileOpen(int32_t) {
    mainCommand(kShellCmdFileOpen);
}
void execFileSave(int32_t argument) {
    static constexpr uint32_t commands[] = {kShellCmdFileSave, kShellCmdFileSaveAs,
                                            kShellCmdExportWebPage};
    if (argument >= 0 && argument < 3) mainCommand(commands[argument]);
}
void execCloseActive(int32_t) {
    mainCommand(kShellCmdFileClose);
}
void execPrint(int32_t) {
    PrintCommandPrint();
}
void execPrintPreview(int32_t) {
    PrintCommandPreview();
}
void execPageSetup(int32_t) {
    PrintCommandSetup();
}

}  // namespace

void CmdTextStyle(int32_t argument) {
    MfsStyle style = {};
    if (!TxtGetCurrentTextStyle(&style)) return;
    FontDialogRecord record = {nullptr, &style};
    if (!UiRunDialog(0, nullptr, kDialogFont, &record, 0)) return;
    TxtApplyStyle(&style, argument ? 0 : 1, 0);
}

void CmdOpenOnlineLibrary(int32_t) {
    static char16_t lastId[256] = u"";
    char16_t id[256];
    std::memcpy(id, lastId, sizeof id);
    if (!svc->UiAskLibraryId(id)) return;
    char16_t encoded[256];
    std::memcpy(encoded, id, sizeof id);
    encoded[255] = 0;
    if (!UrlEncodeWide(encoded)) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    // The address template of string group 3 item 69, its placeholder filled with the id.
    char16_t templ[256];
    if (!StrGroupLoadW(kStrGroupKernelTexts, 69, templ, 256)) return;
    char16_t url[512];
    const PlaceholderArg arg = PlaceholderArg::Wide(encoded);
    TextExpandPlaceholders(url, &arg, templ, 1, 512);
    const int result = svc->UiOpenUrl(url);
    if (result == 0 || result == 105) {
        std::memcpy(lastId, id, sizeof id);
        lastId[255] = 0;
    } else {
        AlertShowError(result, 0);
    }
}

// --- Visibility, traces, selection ---

void CmdHide(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return;
    GObj* chain = SelBuildChain();
    SelClearSelection();
    chain = svc->ObjFadeAnimate(chain, 0, 0);
    if (!chain) return;
    const UndoDescriptor d = {kUndoHidden, -2, 0, nullptr};
    if (UndoRecordObjectList(&d, chain, 1) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdShowAllHidden(int32_t) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    GObj* chain = nullptr;
    GObj** tail = &chain;
    for (GObj* o = s->firstObject; o; o = o->listNext) {
        if (o->hidden != 1) continue;
        *tail = o;
        o->chainNext = nullptr;
        tail = &o->chainNext;
    }
    if (!chain) return;
    const UndoDescriptor d = {kUndoShown, -2, 0, nullptr};
    if (UndoRecordObjectList(&d, chain, 1) == 100) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    chain = svc->ObjFadeAnimate(chain, 3, 0);
    for (GObj* o = chain; o; o = o->chainNext) SelAddObject(o);
}

void CmdTrace(int32_t) {
    std::vector<GObj*> sel = selectionList();
    bool allTrace = true;  // census flag 1
    for (GObj* o : sel)
        if ((propertyMask(o) & 0x01) && !o->traced) allTrace = false;
    ObjChange* change = ObjChangeBegin(sel.data(), int(sel.size()));
    for (GObj* o : sel) {
        if (!(propertyMask(o) & 0x01)) continue;
        o->traced = allTrace ? 0 : 1;
        if (o->traced) SketchInvalidateObject(o);
    }
    commitChange(change);
    MenuMarkGroupsDirty((1u << 4) | (1u << 1));
}

void CmdLabelsShowHide(int32_t show) {
    std::vector<GObj*> sel = selectionList();
    ObjChange* change = ObjChangeBegin(sel.data(), int(sel.size()));
    for (GObj* o : sel) {
        const ObjPredicateFn hasLabel = GObjClassRows[o->objClass].hasLabel;
        if (hasLabel && hasLabel(o)) LabelShow(o, show ? 1 : 0, nullptr, 1);
    }
    commitChange(change);
    MenuMarkGroupsDirty((1u << 1) | (1u << 14));
}

GObj* ObjFadeAnimate(GObj* chain, int mode, int fast) {
    return svc->ObjFadeAnimate(chain, mode, fast);
}

void CmdMotionSpeed(int32_t argument) {
    const double step = std::cbrt(2.0);
    svc->MotionScaleSpeed((argument & 2) ? step : 1.0 / step, argument & 1);
    MenuMarkGroupDirty(kMenuGroupMotion);
}

void CmdSelectAll(int32_t genus) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    if (s->textEditor) {
        svc->MfsEditorSelectAll();
        return;
    }
    for (GObj* o = s->firstObject; o; o = o->listNext) {
        if (o->hidden || !o->defined || GObjIsSelected(o) || !classOf(o).drawSelected) continue;
        if (!GenusIsA(o->genus, genus)) continue;
        if (genus == kGenusLine && o->objClass == kClassAxis) continue;
        SelAddObject(o);
    }
}

void CmdSelectParentsChildren(int32_t children) {
    std::vector<GObj*> sel = selectionList();
    std::vector<GObj*> next;
    for (GObj* o : sel) {
        const ArenaList list = children ? o->children : o->parents;
        bool any = false;
        for (int i = 0, n = ArenaCountOf(list); i < n; ++i) {
            GObj* r = GObjListAt(list, i);
            if (!r || r->hidden || !r->defined || !GObjIsListed(r)) continue;
            next.push_back(r);
            any = true;
        }
        if (!any) next.push_back(o);
    }
    SelClearSelection();
    for (GObj* o : next) SelAddObject(o);
}

void CmdToolbarToggle(int32_t show) {
    svc->UiShowToolbox(show);
    MenuMarkGroupDirty(kMenuGroupToolPalette);
}

void CmdTextPaletteToggle(int32_t show) {
    svc->UiShowTextPalette(show);
    MenuMarkGroupDirty(kMenuGroupTextPalette);
}

void CmdSetStyleVariant(int32_t argument) {
    const int variant = argument & 0x3F;
    const int kind = argument & 0xC0;
    const uint32_t bit = kind == kStyleKindLineDash    ? kObjPropDash
                         : kind == kStyleKindLineWidth ? kObjPropWidth
                                                       : kObjPropPointSize;
    const int prefIndex = kind == kStyleKindLineDash ? 1 : kind == kStyleKindLineWidth ? 0 : 2;
    std::vector<GObj*> sel = selectionList();
    ObjChange* change = ObjChangeBegin(sel.data(), int(sel.size()));
    for (GObj* o : sel) {
        if (!(propertyMask(o) & bit)) continue;
        SketchInvalidateObject(o);
        int32_t& word = kind == kStyleKindLineDash    ? o->lineDash
                        : kind == kStyleKindLineWidth ? o->lineWidth
                                                      : o->pointSize;
        word = variant;
        if (classOf(o).classFlags & kObjClassRecomputeAll) GObjRecompute(o, nullptr, 0);
        SketchInvalidateObject(o);
    }
    commitChange(change);
    if (!(argument & kStyleKeepDefaults)) KernelPrefs.creationStyles[prefIndex] = variant;
    MenuMarkGroupDirty(kMenuGroupStyle);
}

// --- Arrange ---

namespace {

// Drawing layers whose order the user may change: only the filled areas.
constexpr bool kOrderableLayer[kGObjCategoryCount] = {false, true,  false, false, false, false,
                                                      false, false, false, false, false, false};

struct LayerKeys {
    int selMin, selMax, otherMin, otherMax;
    bool anySel, anyOther;
};

LayerKeys layerKeys(int layer) {
    LayerKeys k = {0, 0, 0, 0, false, false};
    GObj* head = CurrentSketch->rings[layer];
    for (GObj* o = head; o;) {
        if (GObjIsShownAndDefined(o)) {
            if (GObjIsSelected(o)) {
                k.selMin = k.anySel ? std::min(k.selMin, o->layerKey) : o->layerKey;
                k.selMax = k.anySel ? std::max(k.selMax, o->layerKey) : o->layerKey;
                k.anySel = true;
            } else {
                k.otherMin = k.anyOther ? std::min(k.otherMin, o->layerKey) : o->layerKey;
                k.otherMax = k.anyOther ? std::max(k.otherMax, o->layerKey) : o->layerKey;
                k.anyOther = true;
            }
        }
        o = o->ringNext;
        if (o == head) break;
    }
    return k;
}

bool layerNeedsMove(int layer, int toBack) {
    const LayerKeys k = layerKeys(layer);
    if (!k.anySel || !k.anyOther) return false;
    return toBack ? k.otherMin <= k.selMax : k.otherMax >= k.selMin;
}

}  // namespace

int CmdArrangeWouldMove(int toBack) {
    if (!CurrentSketch) return 0;
    for (int layer = 0; layer < kGObjCategoryCount; ++layer)
        if (kOrderableLayer[layer] && layerNeedsMove(layer, toBack)) return 1;
    return 0;
}

void CmdArrangeOrder(int32_t toBack) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    bool moved = false;
    std::vector<GObj*> selected = selectionList();
    ObjChange* change = ObjChangeBegin(selected.data(), int(selected.size()));
    for (int layer = 0; layer < kGObjCategoryCount; ++layer) {
        if (!kOrderableLayer[layer] || !layerNeedsMove(layer, toBack)) continue;
        // The selected objects of the layer in ring order, then relinked one by one.
        std::vector<GObj*> sel;
        GObj* head = s->rings[layer];
        int lo = head ? head->layerKey : 0, hi = lo;
        for (GObj* o = head; o;) {
            lo = std::min(lo, o->layerKey);
            hi = std::max(hi, o->layerKey);
            if (GObjIsSelected(o) && GObjIsShownAndDefined(o)) sel.push_back(o);
            o = o->ringNext;
            if (o == head) break;
        }
        if (toBack) std::reverse(sel.begin(), sel.end());
        for (GObj* o : sel) {
            GObjUnlinkFromClassList(o);
            o->layerKey = toBack ? --lo : ++hi;
            GObjLinkToClassList(o);
            SketchInvalidateObject(o);
        }
        moved = true;
    }
    commitChange(change);
    if (moved) MenuMarkGroupDirty(kMenuGroupSelection);
}

int CommandBarVisible(int bar) {
    return svc->UiBarVisible(bar);
}

// --- Shift ---

int MenuShiftState() {
    return MenuShiftHeld;
}

// --- State handlers ---

namespace {

int stateFixed(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument);

int stateFixedOf(int rowArgument, int row, int* text, int* form, int* execute, int32_t* argument) {
    *text = (rowArgument >> 7) & 0x1FF;
    *execute = rowArgument & 0x7F;
    *argument = row;
    *form = kFormPlain;
    return 1;
}

}  // namespace

// The row number of an item, from the menu model; without items, the row argument's row.
int MenuItemRowOf(int item);

namespace {

int stateFixed(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    return stateFixedOf(rowArgument, MenuItemRowOf(item), text, form, execute, argument);
}

int stateFixedSketch(int item, int rowArgument, int* text, int* form, int* execute,
                     int32_t* argument) {
    stateFixed(item, rowArgument, text, form, execute, argument);
    return CurrentSketch != nullptr;
}

int stateUndoRedo(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    const int redo = rowArgument & 1;
    *execute = kExecUndoRedo;
    *argument = rowArgument;
    *form = kFormPlain;
    *text = redo ? kTextRedo : kTextUndo;
    SketchRecord* s = CurrentSketch;
    if (s && FrontSketch && FrontSketch->textEditor) return svc->MfsEditorCanUndo(redo);
    if (!s || !(redo ? s->redoTop : s->undoTop)) return 0;
    if (MenuShiftState()) {
        *text = kTextUndoAll + redo;
        *argument |= kUndoCommandAll;
    } else {
        *text = kTextUndoAction + redo;
        *form = kFormUndoName;
    }
    return 1;
}

// State handler 3: with Shift, a text object and a point selected merge the text onto the point;
// otherwise the merge or split the graph's analysis finds.
int stateMergeSplit(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextMergeSplit;
    *form = kFormPlain;
    *execute = 0;
    *argument = 0;
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    if (MenuShiftState() && SelCount() == 2) {
        int texts = 0, points = 0;
        for (GObj* o = s->selection; o; o = o->selNext) {
            texts += o->objClass == kClassText;
            points += o->objClass == kClassPoint;
        }
        if (texts == 1 && points == 1) {
            *text = kTextMergeTextPoint;
            *execute = kExecCaptionMerge;
            return 1;
        }
    }
    int exec = 0, t = 0, textArgument = 0;
    int32_t arg = 0;
    if (!svc->GraphMergeSplitCandidates(&t, &textArgument, &exec, &arg) ||
        (exec != kExecMerge && exec != kExecSplit))
        return 0;
    *text = t;
    *form = textArgument;
    *execute = exec;
    *argument = arg;
    return 1;
}

// State handler 20: line-end row n (0-3 the end style, 4 forward, 5 backward) over the selected
// segment marks; checked when every selected mark has that style or direction. Directions need
// a mark with arrows.
int stateLineEnds(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    constexpr int kForward = 4, kBackward = 5;
    const int n = rowArgument;
    *text = kTextLineEnds + n;
    *form = kFormPlain;
    *execute = kExecLineEnd;
    *argument = n | (MenuShiftState() ? kStyleKeepDefaults : 0);
    SketchRecord* s = CurrentSketch;
    if (!s || n < 0 || n > kBackward) return 0;
    int marks = 0, arrows = 0, matching = 0;
    for (GObj* o = s->selection; o; o = o->selNext) {
        if (o->objClass != kClassSegmentMark) continue;
        const auto* m = reinterpret_cast<const SegmentMark*>(o);
        ++marks;
        arrows += m->style != 0;
        const bool forward = m->flip & 1;
        matching += n < kForward ? m->style == n : forward == (n == kForward);
    }
    if (!marks || (n >= kForward && !arrows)) return 0;
    if (matching == marks) *form = kFormCheck;
    return 1;
}

int stateMotions(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    *text = rowArgument >> 8;
    *execute = rowArgument & 0xFF;
    *argument = MenuItemRowOf(item);
    *form = kFormPlain;
    return (ActivityWord & 0x02) != 0 && (ActivityWord & 0x04) == 0;
}

int stateToolbar(int, int, int* text, int* form, int* execute, int32_t* argument) {
    const int shown = svc->UiBarVisible(0);
    *text = kTextShowToolbox + (shown ? 1 : 0);
    *form = kFormPlain;
    *execute = 38;
    *argument = shown ? 0 : 1;
    return 1;
}

// State handler 8: show or hide the grid (with Shift the whole coordinate system). The argument
// is GridAxesCommand's: bit 0 the new hidden state, bit 1 with the axes.
int stateGrid(int, int, int* text, int* form, int* execute, int32_t* argument) {
    const int axes = MenuShiftState() ? 1 : 0;
    GObj* marked = CurrentSketch ? GraphMarkedSystem() : nullptr;
    const int shown = marked && marked->hidden == 0 ? 1 : 0;
    *text = kTextShowGrid + 2 * axes + shown;
    *form = kFormPlain;
    *execute = 27;
    *argument = (axes ? 2 : 0) | shown;
    return CurrentSketch != nullptr;
}

int stateShowAllHidden(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextShowAllHidden;
    *form = kFormPlain;
    *execute = 12;
    *argument = 0;
    return CurrentSketch && CurrentSketch->hiddenCount > 0;
}

int stateEraseTraces(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextEraseTraces;
    *form = kFormPlain;
    *execute = kExecEraseTraces;
    *argument = 0;
    return CurrentSketch && !Rect16IsEmpty(&CurrentSketch->tracedArea);
}

int stateTextPalette(int, int, int* text, int* form, int* execute, int32_t* argument) {
    const int shown = svc->UiBarVisible(1);
    *text = kTextShowTextPalette + (shown ? 1 : 0);
    *form = kFormPlain;
    *execute = 44;
    *argument = shown ? 0 : 1;
    return 1;
}

int stateSave(int, int, int* text, int* form, int* execute, int32_t* argument) {
    DocRecord* doc = CurrentDoc;
    const int unsaved = doc ? DocHasUnsavedChanges(doc) : 0;
    // "Spremite..." while the document's front page is not tied to a file yet.
    const bool untitled = !doc || !doc->frontPage || !doc->frontPage->title;
    *text = unsaved && untitled ? kTextSaveDialog : kTextSave;
    *form = kFormPlain;
    *execute = 9;
    *argument = 0;
    return unsaved;
}

int stateSaveAs(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = MenuShiftState() ? kTextSaveAsHtml : kTextSaveAs;
    *form = kFormPlain;
    *execute = 9;
    *argument = MenuShiftState() ? 2 : 1;
    return CurrentDoc != nullptr;
}

int stateClose(int, int, int* text, int* form, int* execute, int32_t* argument) {
    DocRecord* doc = CurrentDoc;
    *text = doc && DocHasUnsavedChanges(doc) ? kTextCloseDialog : kTextClose;
    *form = kFormPlain;
    *execute = 46;
    *argument = 0;
    return doc != nullptr;
}

// The Select All row of the current tool: its text and the genus it selects.
int stateSelectAll(int, int, int* text, int* form, int* execute, int32_t* argument) {
    ToolSelectAllState state = {};
    ToolUseSelectAllState(&state);
    *text = state.text;
    *form = kFormPlain;
    *execute = state.exec;
    *argument = state.genus;
    return state.enabled;
}

int stateArrange(int, int rowArgument, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextArrangeFront + (rowArgument & 1);
    *form = kFormPlain;
    *execute = kExecArrange;
    *argument = rowArgument & 1;
    return CmdArrangeWouldMove(rowArgument & 1);
}

void execConstruct(int32_t argument) {
    if (CmdRunConstructRecipe(argument & 0x3FFFFFFF, nullptr) == kResultNoMemory)
        AlertShowError(kResultNoMemory, 0);
}

// The command variant flag (CmdSetVariantFlag).
int variantFlag = 0;

void execUndoRedo(int32_t argument) {
    UndoRedoCommand(argument);
}

// Execute handler 4: translate, rotate, dilate or reflect (argument 0 ... 3) the selection.
void execXform(int32_t argument) {
    XformCommand(argument);
}

}  // namespace

void CmdSetVariantFlag(int set) {
    variantFlag = set ? 1 : 0;
}

int CmdVariantFlag() {
    return variantFlag;
}

namespace {

// The calculator command: the row argument's low bits are its flags.
void execCalculator(int32_t argument) {
    CalcCmdNewCalculation(argument & 0xF);
}
void execNewParameter(int32_t) {
    CalcCmdNewCalculation(kCalcCmdParameter);
}

}  // namespace

void ArcInteriorCommand(int32_t) {
    constexpr int kRecipeSectors = 130;
    constexpr int kRecipeArcSegments = 133;
    if (CmdRunConstructRecipe(variantFlag ? kRecipeSectors : kRecipeArcSegments, nullptr) == 100)
        AlertShowError(kResultNoMemory, 0);
}

// Entry order: state handlers 0-21, then execute handlers 0-79 at 22 + e. A null handler whose
// owner is not built is not ready.
#define DV_STATE(fn) \
    { .state = fn, .execute = nullptr, .ready = true }
#define DV_EXEC(fn) \
    { .state = nullptr, .execute = fn, .ready = true }
#define DV_ABSENT \
    { .state = nullptr, .execute = nullptr, .ready = false }
const CommandEntry CommandTable[kCommandEntryCount] = {
    DV_STATE(stateFixed),            // 0 MenuRowFixed
    DV_STATE(MenuRowState),          // 1 MenuRowState
    DV_STATE(stateUndoRedo),         // 2 MenuStateUndoRedo
    DV_STATE(stateMergeSplit),       // 3 MenuStateMergeSplit
    DV_STATE(stateMotions),          // 4 MenuStateMotions
    DV_STATE(stateToolbar),          // 5 MenuStateToolbar
    DV_STATE(stateSelectAll),        // 6 ToolUseSelectAllState
    DV_STATE(CoordSysMenuState),     // 7
    DV_STATE(stateGrid),             // 8 MenuStateGrid
    DV_STATE(stateShowAllHidden),    // 9 MenuStateShowAllHidden
    DV_STATE(stateEraseTraces),      // 10 MenuStateEraseTraces
    DV_STATE(GraphSnapMenuState),    // 11
    DV_STATE(stateTextPalette),      // 12 MenuStateTextPalette
    DV_STATE(stateFixedSketch),      // 13 MenuRowFixedSketch
    DV_STATE(stateSave),             // 14 MenuStateSave
    DV_STATE(stateSaveAs),           // 15 MenuStateSaveAs
    DV_STATE(stateClose),            // 16 MenuStateClose
    DV_STATE(MenuStatePreferences),  // 17
    DV_STATE(MenuStatePaste),        // 18
    DV_STATE(stateArrange),          // 19 MenuStateArrange
    DV_STATE(stateLineEnds),         // 20 MenuStateLineEnds
    DV_STATE(CustomXformMenuState),  // 21
    // Execute handlers.
    DV_EXEC(execConstruct),             // 0 CmdConstruct
    DV_EXEC(CmdConstructStraight),      // 1
    DV_EXEC(CmdIntersect),              // 2
    DV_EXEC(CmdPointOnObject),          // 3
    DV_EXEC(execXform),                 // 4 XformCommand
    DV_EXEC(CmdMark),                   // 5
    DV_EXEC(CmdExit),                   // 6
    DV_EXEC(execFileOpen),              // 7 ShellFileOpenCommand
    DV_EXEC(CmdOpenOnlineLibrary),      // 8
    DV_EXEC(execFileSave),              // 9 ShellFileSaveCommand
    DV_EXEC(LocusCommand),              // 10
    DV_EXEC(CmdHide),                   // 11
    DV_EXEC(CmdShowAllHidden),          // 12
    DV_EXEC(execFileNew),               // 13 ShellFileNewCommand
    DV_EXEC(execUndoRedo),              // 14 UndoRedoCommand
    DV_EXEC(GraphMergeCommand),         // 15 MergeCommand
    DV_EXEC(GraphSplitCommand),         // 16 SplitCommand
    DV_EXEC(execCaptionMerge),          // 17 CaptionMergeCommand
    DV_EXEC(CmdAnimate),                // 18
    DV_EXEC(CmdTrace),                  // 19
    DV_EXEC(CmdMotionSpeed),            // 20
    DV_EXEC(CmdClear),                  // 21
    DV_ABSENT,                          // 22 ShellAboutCommand
    DV_EXEC(CmdSelectAll),              // 23
    DV_EXEC(CmdSelectParentsChildren),  // 24
    DV_EXEC(CmdActionButton),           // 25
    DV_EXEC(CoordSystemCommand),        // 26
    DV_EXEC(GridAxesCommand),           // 27
    DV_EXEC(GraphToggleSnapPoints),     // 28
    DV_EXEC(PlotPointsCommand),         // 29
    DV_EXEC(PlotValueCommand),          // 30
    DV_EXEC(GraphGridFormCommand),      // 31
    DV_EXEC(EraseTracesCommand),        // 32
    DV_EXEC(execStopMotions),           // 33 MotionStopAll
    DV_EXEC(execPauseResume),           // 34 MotionPauseResume
    DV_EXEC(CmdLabelsShowHide),         // 35
    DV_EXEC(PrefApplyAll),              // 36
    DV_EXEC(execProperties),            // 37 PropCommand
    DV_EXEC(CmdToolbarToggle),          // 38
    DV_EXEC(CmdSetStyleVariant),        // 39
    DV_EXEC(execCalculator),            // 40 CalcCmdNewCalculation
    DV_EXEC(execEquation),              // 41 CmdEquation
    DV_EXEC(DocOptionsRunPages),        // 42
    DV_EXEC(CmdTextStyle),              // 43
    DV_EXEC(CmdTextPaletteToggle),      // 44
    DV_EXEC(MotionStopSketches),        // 45
    DV_EXEC(execCloseActive),           // 46 UiCloseActiveWindow
    DV_EXEC(ParamColorCommand),         // 47
    DV_EXEC(CmdColourOther),            // 48
    DV_EXEC(MotionBarShow),             // 49
    DV_EXEC(CalcCmdPlotFunctions),      // 50
    DV_EXEC(CalcCmdDerivative),         // 51
    DV_EXEC(ArcInteriorCommand),        // 52
    DV_EXEC(CmdCut),                    // 53
    DV_EXEC(CmdCopy),                   // 54
    DV_EXEC(CmdPaste),                  // 55
    DV_EXEC(CmdClearDirect),            // 56
    DV_EXEC(execPrint),                 // 57 ShellPrintCommand
    DV_EXEC(execPrintPreview),          // 58 ShellPrintPreviewCommand
    DV_EXEC(execPageSetup),             // 59 ShellPageSetupCommand
    DV_EXEC(execNewParameter),          // 60 new parameter
    DV_EXEC(CmdIterate),                // 61 IterateCommand
    DV_EXEC(TableAddEntriesCommand),    // 62
    DV_EXEC(TableRemoveEntries),        // 63 TableRemoveEntriesCommand
    DV_EXEC(TablePlotDataCommand),      // 64
    DV_EXEC(CmdLabelObjects),           // 65
    DV_EXEC(execCoordinates),           // 66 CmdCoordinates
    DV_EXEC(CmdPointValue),             // 67
    DV_EXEC(CmdIntersectVariant),       // 68
    DV_EXEC(CmdArrangeOrder),           // 69
    DV_EXEC(CmdValueStep),              // 70
    DV_EXEC(CmdResolutionStep),         // 71
    DV_EXEC(CmdIterationDepth),         // 72
    DV_EXEC(CustomXformFromSelection),  // 73
    DV_EXEC(CustomXformEdit),           // 74
    DV_ABSENT,                          // 75 CmdCropPicture
    DV_EXEC(MarkSetStyleCommand),       // 76
    DV_EXEC(CmdFunctionFromDrawing),    // 77
    DV_EXEC(GraphDottedGridCommand),    // 78
    DV_EXEC(PlotCurveCommand),          // 79
};
#undef DV_STATE
#undef DV_EXEC
#undef DV_ABSENT
