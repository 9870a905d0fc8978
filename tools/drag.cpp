// Dragging; see drag.h.
#include "tools/drag.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "docfile/pickle.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/valuestep.h"

// Drags objects by putting the moving ones back to their saved start states and applying one
// transform from start to pointer, so steps do not add up. DragBegin takes over the step list,
// fixes mode and centre, and saves the start; DragMoveToPoint stores where the pointer asks to go;
// DragApply makes the step; DragEnd releases everything. They share this one record, so a new drag
// ends the one before it. The undo functions at the end measure a chain of objects first and then
// write it, and both passes must pick the same objects.
DragRecord DragState = {};

namespace {

// The two limits describe the same radius: 0.02 squared is 0.0004. Rotation compares the length,
// dilation the squared length.
constexpr double kCentreTolerance = 0.02;      // a start this close to the centre does not turn
constexpr double kCentreToleranceSq = 0.0004;  // |start - centre|^2 below this does not dilate
constexpr int kBoxSnapReach = 4;               // pixels within which a box snaps

// Gives null for a class number outside the table, so the row must be tested before it is used.
const ObjClassRow* classOf(const GObj* obj) {
    return obj->objClass >= 0 && obj->objClass < kObjClassCount ? &GObjClassRows[obj->objClass]
                                                                : nullptr;
}

// Moves obj's state record between the object and bytes: toMemory 1 saves, 0 restores; a
// measure pass when bytes is null gives the size in *size. 0 or the class's code.
int pickleState(GObj* obj, uint8_t* bytes, int32_t* size, int toMemory) {
    const ObjClassRow* cls = classOf(obj);
    if (!cls || !cls->pickleState) {
        *size = 0;
        return 0;
    }
    // The object and the memory block swap roles with the direction: a save has the object as
    // source, a restore has it as destination. The rest of the function can then fill both sides
    // the same way.
    PickleContext ctx = {};
    PickleSide& object = toMemory ? ctx.source : ctx.destination;
    PickleSide& memory = toMemory ? ctx.destination : ctx.source;
    object.kind = kPickleSideObject;
    object.obj = obj;
    memory.kind = kPickleSideMemory;
    if (!bytes) {
        ctx.pass = kPicklePassMeasure;
        // The size starts at -1, so a class that reports no size can be told apart and counts as 0
        // bytes.
        memory.size = -1;
        const int rc = cls->pickleState(&ctx);
        *size = memory.size < 0 ? 0 : memory.size;
        // Only codes from kResultAbort up count as failure; lower nonzero codes are reported as 0.
        // The size is set in either case.
        return rc >= kResultAbort ? rc : 0;
    }
    ctx.pass = kPicklePassTransfer;
    memory.cursor = bytes;
    memory.size = *size;
    const int rc = cls->pickleState(&ctx);
    return rc >= kResultAbort ? rc : 0;
}

bool boxDragged(const GObj* obj) {
    const ObjClassRow* cls = classOf(obj);
    return cls && cls->placement != kPlaceGeometric;
}

// Half the frame width of the class's drag kind: texts 0 (width 1), buttons and pictures 1.
int halfFrame(const GObj* obj) {
    const ObjClassRow* cls = classOf(obj);
    // The integer division drops the half pixel: width 3 gives 1 and width 1 gives 0.
    const int width = !cls ? 1 : cls->placement == kPlaceButton ? 3 : 1;
    return width / 2;
}

Rect16 snapBox(const GObj* obj) {
    Rect16 r = obj->bounds;
    const int grow = halfFrame(obj);
    // A negative inset grows the box. With a half frame of 1, sides at 10 and 50 become 9 and 51,
    // so snapping works on the outer edge of the frame.
    Rect16InsetSaturated(&r, -grow, -grow);
    return r;
}

int larger(const Rect16& r) {
    return std::max(r.right - r.left, r.bottom - r.top);
}

// Also frees the two subgraph arrays that DragBegin was given. The grid flag lives in the sketch
// and has to be cleared before the record is wiped, because the pointer to the sketch goes with
// it.
void freeAll() {
    KernelFree(DragState.startStates);
    KernelFree(DragState.snapTargets);
    KernelFree(DragState.entries);
    KernelFree(DragState.subgraph);
    KernelFree(DragState.subgraphExtra);
    if (DragState.sketch) DragState.sketch->gridSnapDrag = 0;
    DragState = {};
}

// The drag's working array from the step list; null when memory runs out.
DragEntry* buildEntries(const SubgraphStep* steps, int mode) {
    int n = 0;
    while (steps && steps[n].obj) ++n;
    // One extra entry ends the array with a null object, which is how the loops over it stop. An
    // empty or null step list gives just that terminator, so null means only that memory ran out.
    auto* entries =
        static_cast<DragEntry*>(KernelAlloc(sizeof(DragEntry) * (size_t(n) + 1), kAllocZero));
    if (!entries) return nullptr;
    for (int i = 0; i < n; ++i) {
        DragEntry& e = entries[i];
        e.obj = steps[i].obj;
        // A negative index marks an entry that takes the root transform. Otherwise it names the
        // entry whose parameters this one copies, and that entry must come earlier in the list:
        // DragApply fills the parameters in a single forward pass.
        e.derive = steps[i].consumer;
        e.flags = steps[i].flags & (kDragEntryMoves | kDragEntryOwnParams);
        if (e.derive < 0) continue;
        // The pre-image of a transformation image takes the image's block mapped back.
        GObj* consumer = steps[e.derive].obj;
        const ObjRef ref = ObjRefOf(e.obj);
        for (int k = 0; k < ArenaCountOf(consumer->parents); ++k)
            if (ArenaItemAt(consumer->parents, k) == ref &&
                SubgraphRoleAt(consumer, k, mode) == kRolePreImage)
                e.xformObj = consumer;
    }
    entries[n].obj = nullptr;
    return entries;
}

// Collects the box-snap targets: the shown, still, box-dragged objects.
void collectSnapTargets() {
    int n = 0;
    for (GObj* obj = CurrentSketch->firstObject; obj; obj = obj->listNext)
        if (obj != DragState.dragged && obj->motionState == kMoveNone && boxDragged(obj) &&
            GObjIsShownAndDefined(obj))
            ++n;
    if (!n) return;
    auto** targets = static_cast<GObj**>(KernelAlloc(sizeof(GObj*) * (size_t(n) + 1), 0));
    if (!targets) return;  // snapping is a convenience; the drag goes on without it
    int k = 0;
    for (GObj* obj = CurrentSketch->firstObject; obj; obj = obj->listNext)
        if (obj != DragState.dragged && obj->motionState == kMoveNone && boxDragged(obj) &&
            GObjIsShownAndDefined(obj))
            targets[k++] = obj;
    targets[k] = nullptr;
    DragState.snapTargets = targets;
}

// The rotation angle's cosine and sine and the dilation factor of this step.
XformParams rootParams() {
    // Starts as the identity, so a mode that finds its start too close to the centre moves nothing
    // instead of dividing by a tiny length.
    XformParams p = {};
    p.cos = 1;
    p.ratio = 1;
    const GeomPoint start = {DragState.start[0], DragState.start[1]};
    const GeomPoint current = {DragState.current[0], DragState.current[1]};
    const GeomPoint centre = {DragState.centre[0], DragState.centre[1]};
    p.centre[0] = centre.x;
    p.centre[1] = centre.y;
    const double ux = start.x - centre.x, uy = start.y - centre.y;
    const double lengthSq = ux * ux + uy * uy;
    switch (DragState.mode) {
        case kDragTranslate:
            p.dx = current.x - start.x;
            p.dy = current.y - start.y;
            break;
        case kDragRotate: {
            double c = 1, s = 0;
            if (std::sqrt(lengthSq) >= kCentreTolerance &&
                GeomProjectPointOnLine(current, start, centre, &c, &s, nullptr, nullptr, nullptr)) {
                // The screen's y axis points down: the turn from the start towards the pointer
                // is the transform's positive sine slot.
                p.cos = c;
                p.sinSlot = s;
            }
            break;
        }
        case kDragDilate:
            if (std::fabs(lengthSq) >= kCentreToleranceSq)
                p.ratio = ((current.x - centre.x) * ux + (current.y - centre.y) * uy) / lengthSq;
            break;
    }
    return p;
}

// Compares exactly and looks only at the fields its mode uses. A tolerance here would swallow
// small real moves.
bool isIdentity(const XformParams& p, int mode) {
    switch (mode) {
        case kDragTranslate:
            return p.dx == 0 && p.dy == 0;
        case kDragRotate:
            return p.cos == 1 && p.sinSlot == 0;
        default:
            return p.ratio == 1;
    }
}

// Box snapping of the dragged screen-anchored object against the snap targets.
void boxSnap() {
    GObj* dragged = DragState.dragged;
    if (!DragState.snapTargets || !dragged || !GObjIsShownAndDefined(dragged)) return;
    const Rect16 d = snapBox(dragged);
    Rect16 reach = d;
    Rect16InsetSaturated(&reach, -kBoxSnapReach, -kBoxSnapReach);
    GObj* best = nullptr;
    int bestSize = -1;
    for (GObj** t = DragState.snapTargets; *t; ++t) {
        Rect16 overlap = snapBox(*t);
        if (!Rect16Intersect(&reach, &overlap)) continue;
        // The best target is the one whose overlap with the widened box has the longest side, not
        // the largest area. On a tie the earlier one in the list stays.
        if (larger(overlap) > bestSize) {
            bestSize = larger(overlap);
            best = *t;
        }
    }
    if (!best) return;
    const Rect16 t = snapBox(best);
    // A small target shortens the reach to half its size, so opposite sides cannot both claim the
    // box: a target 6 wide gives 3 instead of 4.
    const int h = std::min(kBoxSnapReach, (t.right - t.left) / 2);
    const int v = std::min(kBoxSnapReach, (t.bottom - t.top) / 2);
    int dx = 0, dy = 0;
    bool vertical = false, horizontal = false;
    // Snapping leaves the boxes one pixel apart. With the target's bottom at 100, the dragged top
    // at 98 and v = 4, the test 102 >= 101 holds and dy = 100 - 98 + 1 = 3, which puts the top at
    // 101.
    if (d.top + v >= t.bottom + 1) {
        dy = t.bottom - d.top + 1;
        vertical = true;
    } else if (t.top + v >= d.bottom) {
        dy = t.top - d.bottom - 1;
        vertical = true;
    }
    if (t.left + h >= d.right + 1) {
        dx = t.left - d.right - 1;
        horizontal = true;
    } else if (d.left + h >= t.right + 1) {
        dx = t.right - d.left + 1;
        horizontal = true;
    }
    // A box beside the target is aligned with it vertically, by tops, bottoms or text lines,
    // whichever needs the smallest shift. This replaces the dy found above, so at a corner the
    // sideways snap wins.
    if (horizontal) {
        dy = t.top - d.top;
        if (std::abs(t.bottom - d.bottom) < std::abs(dy)) dy = t.bottom - d.bottom;
        int lineT = 0, lineD = 0;
        if (dragged->genus == kGenusText && best->genus == kGenusText &&
            TextObjLineOffsets(best, dragged, &lineT, &lineD) &&
            std::abs(lineT - lineD) < std::abs(dy))
            dy = lineT - lineD;
    } else if (vertical) {
        if (std::abs(t.left - d.left) <= h)
            dx = t.left - d.left;
        else if (std::abs(t.right - d.right) <= h)
            dx = t.right - d.right;
    }
    // Each direction is dropped on its own, so a box can snap to a side without being aligned
    // along it.
    if (std::abs(dx) > kBoxSnapReach) dx = 0;
    if (std::abs(dy) > kBoxSnapReach) dy = 0;
    if (!dx && !dy) return;
    XformParams p = {};
    p.dx = dx;
    p.dy = dy;
    p.cos = 1;
    p.ratio = 1;
    // The same shift goes to all moving, shown boxes, not just the grabbed one, so a selection
    // dragged together keeps its arrangement. Objects with geometric placement stay where the
    // pointer put them.
    for (const DragEntry* e = DragState.entries; e->obj; ++e) {
        if (!(e->flags & kDragEntryMoves) || !boxDragged(e->obj) || !GObjIsShownAndDefined(e->obj))
            continue;
        const ObjClassRow* cls = classOf(e->obj);
        if (cls && cls->transform)
            cls->transform(e->obj, e->obj, &p, XformFamilyTable[kXformTranslate]);
    }
}

}  // namespace

int DragActiveHere() {
    return DragState.active && DragState.sketch && DragState.sketch == CurrentSketch;
}

int DragDependsOn(GObj* obj) {
    if (!DragState.entries || !obj) return 0;
    // While something snaps, the result of a step also depends on objects outside the entries,
    // such as a grid, a still end point or a target box. The answer is then 1 for whatever object
    // is asked about.
    if (DragState.angleSnap || DragState.snapTargets ||
        (DragState.sketch && DragState.sketch->gridSnapDrag))
        return 1;
    for (const DragEntry* e = DragState.entries; e->obj; ++e)
        if (e->obj == obj || GraphIsAncestor(e->obj, obj)) return 1;
    return 0;
}

// Lays all moving entries out in one block, each with its state bytes followed by its value words.
// An entry with 24 state bytes and 2 values gets offsets 0 and 24, and the next one starts at 32.
// The first pass only measures and the second copies, so no object may change between them. A
// repeated call replaces the earlier block.
int DragSaveStates() {
    size_t total = 0;
    for (DragEntry* e = DragState.entries; e->obj; ++e) {
        if (!(e->flags & kDragEntryMoves)) continue;
        int32_t size = 0;
        pickleState(e->obj, nullptr, &size, 1);
        e->stateOffset = uint32_t(total);
        e->stateSize = uint32_t(size);
        total += size_t(size);
        // A point on a path or a unit point keeps its place in its values as well: they are
        // restored with the state, or a step back to the start would keep the last step's.
        e->valueOffset = uint32_t(total);
        e->valueCount = uint32_t(ArenaCountOf(e->obj->values));
        total += 4 * size_t(e->valueCount);
    }
    KernelFree(DragState.startStates);
    DragState.startStates = static_cast<uint8_t*>(KernelAlloc(total, 0));
    if (!DragState.startStates) return kDragNoMemory;
    for (DragEntry* e = DragState.entries; e->obj; ++e) {
        if (!(e->flags & kDragEntryMoves)) continue;
        if (e->valueCount)
            std::memcpy(DragState.startStates + e->valueOffset, ArenaItems(e->obj->values),
                        4 * size_t(e->valueCount));
        if (!e->stateSize) continue;
        int32_t size = int32_t(e->stateSize);
        if (pickleState(e->obj, DragState.startStates + e->stateOffset, &size, 1))
            e->stateSize = 0;  // a state the class cannot save is not restored either
    }
    return 0;
}

// Owns subgraph and extra from the call on: each failing path frees them, so the caller must not.
// Returns 1 when the drag is running and 0 when nothing was started.
int DragBegin(GObj* dragged, GObj* axis, const int16_t point[2], SubgraphStep* subgraph,
              GObjUpdatePair* extra, const UndoDescriptor* undoHeader) {
    // A drag still running is ended properly first, since wiping the record alone would leave its
    // memory allocated and the motions held.
    if (DragState.active) DragEnd();
    DragState = {};
    DragState.subgraph = subgraph;
    DragState.subgraphExtra = extra;
    DragState.dragged = dragged;
    DragState.axis = axis;
    SketchRecord* s = CurrentSketch;
    if (!s) {
        freeAll();
        return 0;
    }
    if (axis) {
        // The grabbed tick label's value divides every later step: a grab off the labels, or on
        // a label whose value is 0 or not finite, cannot rescale the axis.
        double value = 0, offset = 0;
        if (!AxisValueAtScreen(&value, axis, &offset, Point16{point[0], point[1]}) ||
            !std::isfinite(value) || value == 0 || !std::isfinite(offset)) {
            freeAll();
            return 0;
        }
        DragState.axisValue = value;
        DragState.axisOffset = offset;
        DragState.mode = kDragTranslate;
    } else {
        DragState.mode = ToolUseArrowMode();
    }
    if (DragState.mode != kDragTranslate) {
        // Rotation and dilation need a defined point as centre. Its position is read once here and
        // serves for the whole drag.
        GObj* centre = MarkCentreOrDefault(DragState.mode);
        if (!centre || !centre->defined || centre->objClass != kClassPoint) {
            freeAll();
            return 0;
        }
        const GeomPoint c = PointObjPosition(centre);
        DragState.centre[0] = c.x;
        DragState.centre[1] = c.y;
    }
    DragState.entries = buildEntries(subgraph, DragState.mode);
    if (!DragState.entries) {
        freeAll();
        return 0;
    }
    DragState.sketch = s;
    DragState.active = 1;
    DragState.firstBuild = 1;
    DragState.angleSnap = 0;
    s->gridSnapDrag = !axis && CoordSysSnapTarget() != nullptr;
    DragState.start[0] = DragState.current[0] = point[0];
    DragState.start[1] = DragState.current[1] = point[1];
    MotionInvalidateChain();
    MotionHoldForDrag(1);
    // The start states and the undo record must be taken before the first step moves anything. The
    // drag is already active and the motions are held, so a failure has to go through DragEnd;
    // freeAll alone would not release them.
    if (DragSaveStates() || MoveRecordUndo(undoHeader, s->selection)) {
        DragEnd();
        return 0;
    }
    if (DragState.mode == kDragTranslate && dragged && boxDragged(dragged)) {
        // The chain was invalidated above, and collecting the targets relies on motionState to
        // tell still objects from moving ones.
        MotionEnsureChain();
        collectSnapTargets();
    }
    SketchStartActivityTick(s);
    return 1;
}

namespace {

// A point that a step has not yet been made from arms the sketch's tick, which a resting drag
// lets stop.
void armForNewPoint() {
    if (!DragState.active || !DragState.sketch) return;
    // The same resting test as in DragApply, without the structure counter. A change of angleSnap
    // alone counts as new, so pressing or releasing the snap key takes effect with the pointer at
    // rest.
    if (DragState.applied && DragState.current[0] == DragState.appliedAt[0] &&
        DragState.current[1] == DragState.appliedAt[1] &&
        DragState.angleSnap == DragState.appliedSnap)
        return;
    SketchStartActivityTick(DragState.sketch);
}

}  // namespace

// Only records the wish and touches no dragged object; DragApply makes the move. For an axis the
// stored position is not the pointer's but the one the unit must reach.
void DragMoveToPoint(const int16_t point[2], int angleSnap) {
    ++DragState.points;
    DragState.angleSnap = angleSnap;
    GObj* axis = DragState.axis;
    if (!axis) {
        DragState.current[0] = point[0];
        DragState.current[1] = point[1];
        armForNewPoint();
        return;
    }
    // The grabbed tick follows the pointer: the unit moves by the pointer's distance from the
    // tick's grab position, divided by the tick's value in screen units.
    AxisEnsureTickCache(axis);
    // An undefined axis, or a scale that is 0 or not finite, leaves the last usable position in
    // place and avoids the division below.
    if (!axis->defined) {
        armForNewPoint();
        return;
    }
    const AxisObject* a = reinterpret_cast<const AxisObject*>(axis);
    const double scale = DragState.axisValue * a->multiplier;
    if (!std::isfinite(scale) || scale == 0) {
        armForNewPoint();
        return;
    }
    if (a->horizontal) {
        // With a scale of 2, a pointer 30 pixels to the right of origin plus axisOffset puts the
        // position 15 to the right of the start. The grabbed tick thus keeps up with the pointer
        // while the unit moves less.
        DragState.current[0] =
            DragState.start[0] + (point[0] - (a->origin[0] + DragState.axisOffset)) / scale;
        DragState.current[1] = point[1];
    } else {
        DragState.current[1] =
            DragState.start[1] + (a->origin[1] + DragState.axisOffset - point[1]) / scale;
        DragState.current[0] = point[0];
    }
    armForNewPoint();
}

// May be called without an active drag: then only the memory is freed. The motions are released
// and the menus marked only when DragBegin got far enough to hold them.
void DragEnd() {
    if (DragState.active) {
        MotionHoldForDrag(0);
        DragState.active = 0;
        MotionInvalidateChain();
        if (CurrentSketch && CurrentSketch == FrontSketch) {
            MenuMarkGroupDirty(kMenuGroupStyle);
            MenuMarkGroupDirty(kMenuGroupMotion);
        }
    }
    freeAll();
}

// Returns 1 when a step was made and 0 when there was nothing to do. Because the saved start is
// restored first, a pointer 10 and then 15 to the right of the start gives a move of 15, not 25.
int DragApply(int force) {
    if (!DragState.entries) return 0;
    // A pointer resting with the button held reports the same point on every tick.
    if (!force && DragState.applied && DragState.current[0] == DragState.appliedAt[0] &&
        DragState.current[1] == DragState.appliedAt[1] &&
        DragState.angleSnap == DragState.appliedSnap &&
        (!DragState.sketch || DragState.sketch->structureCounter == DragState.appliedStructure))
        return 0;
    DragState.applied = 1;
    DragState.appliedAt[0] = DragState.current[0];
    DragState.appliedAt[1] = DragState.current[1];
    DragState.appliedSnap = DragState.angleSnap;
    if (DragState.sketch) DragState.appliedStructure = DragState.sketch->structureCounter;
    ++DragState.steps;
    const int mode = DragState.mode;
    const XformPointsFn map = XformFamilyTable[mode];
    const XformParams root = rootParams();
    for (DragEntry* e = DragState.entries; e->obj; ++e) {
        if (e->derive < 0) {
            e->params = root;
        } else {
            e->params = DragState.entries[e->derive].params;
            if (e->xformObj) {
                const ObjRef* parents =
                    ArenaCountOf(e->xformObj->parents)
                        ? reinterpret_cast<const ObjRef*>(ArenaItems(e->xformObj->parents))
                        : nullptr;
                // The copied parameters are both input and output, so the consumer's own entry
                // keeps its values while this one gets them mapped back through the
                // transformation.
                XformApplyToPoints(parents, e->xformObj, &e->params, &e->params, mode);
            }
        }
        if (!(e->flags & kDragEntryMoves)) continue;
        GObj* obj = e->obj;
        // Has to come before the restore and the transform, while the object still is where it was
        // last painted.
        SketchInvalidatePainted(obj);
        if (e->stateSize) {
            int32_t size = int32_t(e->stateSize);
            pickleState(obj, DragState.startStates + e->stateOffset, &size, 0);
        }
        // When the number of values has changed since the save, the old words no longer fit and
        // the current ones are kept.
        if (e->valueCount && uint32_t(ArenaCountOf(obj->values)) == e->valueCount)
            std::memcpy(ArenaItems(obj->values), DragState.startStates + e->valueOffset,
                        4 * size_t(e->valueCount));
        // An identity step leaves the restored start exactly as it was.
        const ObjClassRow* cls = classOf(obj);
        if (cls && cls->transform && !isIdentity(e->params, mode))
            cls->transform(obj, obj, &e->params, map);
        if (obj->objClass == kClassPoint) {
            if (DragState.sketch->gridSnapDrag) PointObjSnapToGrid(obj);
            // Only a free point can be turned to a 15 degree step, and only against a partner that
            // stands still; with both ends moving there is no fixed end to measure from.
            if (DragState.angleSnap && obj->constraint == kRowFree && obj->defined) {
                GObj* partner = PointObjOtherEnd(obj);
                if (partner && partner->motionState == kMoveNone && partner->defined) {
                    GeomPoint p = PointObjPosition(obj);
                    GeomSnapAngle15(&p, PointObjPosition(partner));
                    PointObjSetValue(obj, p.x, p.y, 1, nullptr, 0);
                }
            }
        }
        ++obj->recomputeCount;
    }
    // Comes last, because it needs the new places of all moving boxes.
    boxSnap();
    return 1;
}

namespace {

// Whether the move record keeps obj's values words: an object that follows its moved parents and
// stores its own values, and a moved point kept by a parameter (a unit point's distance, a path
// point's place), whose values undo gives back exactly instead of taking them again from the
// restored position.
bool recordsValues(const GObj* obj) {
    if (obj->motionState == kMoveOwnValues) return true;
    return obj->motionState == kMoveGeometric && obj->objClass == kClassPoint &&
           GObjValidRow(obj->constraint) &&
           (ConstraintTable[obj->constraint].flags & kConstraintParamPosition) &&
           ArenaCountOf(obj->values) > 0;
}

}  // namespace

// Returns 0 when the record was written or nothing moves, and kDragNoMemory when no record could
// be had, including states or parameters over the payload limit. The positions and values stored
// are those at the time of the call, so it must run before the move.
int DragMoveRecordUndo(const UndoDescriptor* undoHeader, GObj* chain) {
    MotionRebuildChain(1);
    SketchRecord* s = CurrentSketch;
    int moved = 0, ownValues = 0, values = 0, shown = 0;
    size_t statesBytes = 0, valuesBytes = 0;
    for (GObj* obj = s->motionChain; obj && obj != kNoLink; obj = obj->motionNext) {
        const int state = obj->motionState;
        if (state == kMoveText || state == kMoveGeometric || state == kMoveValue ||
            state == kMoveTextValue) {
            ++moved;
            int32_t size = 0;
            pickleState(obj, nullptr, &size, 1);
            statesBytes += size_t(size);
        }
        if (recordsValues(obj)) {
            ++ownValues;
            valuesBytes += 4 + 4 * size_t(ArenaCountOf(obj->values));
        }
        if (state == kMoveValue || state == kMoveTextValue) ++values;
    }
    for (GObj* obj = chain; obj && obj != kNoLink; obj = obj->selNext)
        if (GObjIsShownAndDefined(obj)) ++shown;
    int rc = 0;
    if (moved || ownValues || values) {
        // Each value takes 16 bytes and a zeroed block of 16 closes the list: 2 values need 48
        // bytes.
        const size_t paramsBytes = values ? 16 + 16 * size_t(values) : 0;
        // The moved list and the states are always written, even when empty. Values take one entry
        // per object, parameters and selection at most one each. This count and the payload must
        // match what is written below.
        const int entryCount = 2 + ownValues + (values ? 1 : 0) + (shown ? 1 : 0);
        const size_t payload =
            4 * size_t(moved) + statesBytes + valuesBytes + paramsBytes + 4 * size_t(shown);
        uint8_t* cursor = nullptr;
        UndoRecord* record = nullptr;
        if (statesBytes <= kUndoMaxPayload && paramsBytes <= kUndoMaxPayload)
            record = UndoBeginRecord(undoHeader, entryCount, payload, &cursor);
        if (!record) {
            rc = kDragNoMemory;
        } else {
            auto movedState = [](int state) {
                return state == kMoveText || state == kMoveGeometric || state == kMoveValue ||
                       state == kMoveTextValue;
            };
            UndoWriteEntryHeader(&cursor, kUndoMoved, 4 * size_t(moved));
            for (GObj* obj = s->motionChain; obj && obj != kNoLink; obj = obj->motionNext) {
                if (!movedState(obj->motionState)) continue;
                StoreU32(cursor, ObjRefOf(obj));
                cursor += 4;
            }
            UndoWriteEntryHeader(&cursor, kUndoStates, statesBytes);
            for (GObj* obj = s->motionChain; obj && obj != kNoLink; obj = obj->motionNext) {
                if (!movedState(obj->motionState)) continue;
                int32_t size = 0;
                pickleState(obj, nullptr, &size, 1);
                if (size && pickleState(obj, cursor, &size, 1))
                    std::memset(cursor, 0, size_t(size));
                cursor += size;
            }
            for (GObj* obj = s->motionChain; obj && obj != kNoLink; obj = obj->motionNext) {
                if (!recordsValues(obj)) continue;
                const int count = ArenaCountOf(obj->values);
                UndoWriteEntryHeader(&cursor, kUndoValues, 4 + 4 * size_t(count));
                StoreU32(cursor, ObjRefOf(obj));
                cursor += 4;
                for (int i = 0; i < count; ++i) {
                    StoreU32(cursor, ArenaItemAt(obj->values, i));
                    cursor += 4;
                }
            }
            if (values) {
                UndoWriteEntryHeader(&cursor, kUndoParams, paramsBytes);
                for (GObj* obj = s->motionChain; obj && obj != kNoLink; obj = obj->motionNext) {
                    if (obj->motionState != kMoveValue && obj->motionState != kMoveTextValue)
                        continue;
                    double value = 0;
                    // An object without a value still gets its slot, marked by NaN, as the number
                    // of slots was fixed when measuring.
                    if (!CalcObjValue(obj, &value)) value = std::nan("");
                    std::memset(cursor, 0, 16);
                    StoreU32(cursor, ObjRefOf(obj));
                    // The reference takes the first 4 bytes and the value the last 8; the 4
                    // between them stay zero from the memset.
                    StoreF64(cursor + 8, value);
                    cursor += 16;
                }
                std::memset(cursor, 0, 16);
                cursor += 16;
            }
            if (shown) {
                UndoWriteEntryHeader(&cursor, kUndoSelect, 4 * size_t(shown));
                for (GObj* obj = chain; obj && obj != kNoLink; obj = obj->selNext) {
                    if (!GObjIsShownAndDefined(obj)) continue;
                    StoreU32(cursor, ObjRefOf(obj));
                    cursor += 4;
                }
            }
            UndoCommit(record, 0);
        }
    }
    // The chain was rebuilt for this record, so it is dropped whether or not the record succeeded.
    MotionInvalidateChain();
    return rc;
}

int ValueStepRecordUndo(const UndoDescriptor* undoHeader, GObj* values) {
    // The stepped values must be set before the call, because the motion chain rebuilt inside it
    // takes them into account, and cleared afterwards so that later chains do not.
    MotionSetSteppedValues(values);
    const int rc =
        DragMoveRecordUndo(undoHeader, CurrentSketch ? CurrentSketch->selection : nullptr);
    MotionSetSteppedValues(nullptr);
    return rc;
}

// Follows chainNext, not the motion chain, and returns the record still uncommitted, which leaves
// the commit to the caller. Null stands for an empty chain, states over the limit or no memory.
UndoRecord* MoveRecordOpen(const UndoDescriptor* undoHeader, GObj* chain) {
    int n = 0;
    size_t statesBytes = 0;
    for (GObj* obj = chain; obj && obj != kNoLink; obj = obj->chainNext) {
        ++n;
        int32_t size = 0;
        pickleState(obj, nullptr, &size, 1);
        statesBytes += size_t(size);
    }
    if (n == 0 || statesBytes > kUndoMaxPayload) return nullptr;
    uint8_t* cursor = nullptr;
    // Every object is listed twice at 4 bytes, once as moved and once as selected: 3 objects with
    // 40 bytes of state need 24 + 40 = 64.
    UndoRecord* record = UndoBeginRecord(undoHeader, 3, 8 * size_t(n) + statesBytes, &cursor);
    if (!record) return nullptr;
    UndoWriteObjectChain(chain, kUndoMoved, &cursor, n);
    UndoWriteEntryHeader(&cursor, kUndoStates, statesBytes);
    for (GObj* obj = chain; obj && obj != kNoLink; obj = obj->chainNext) {
        int32_t size = 0;
        pickleState(obj, nullptr, &size, 1);
        if (size && pickleState(obj, cursor, &size, 1)) std::memset(cursor, 0, size_t(size));
        cursor += size;
    }
    UndoWriteObjectChain(chain, kUndoSelect, &cursor, n);
    return record;
}
