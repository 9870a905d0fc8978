// Marked-object slots; see mark.h.
#include "kernel/mark.h"

#include <cmath>

#include "app/shellsvc.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "dialogs/dlgsvc.h"
#include "draw/markanim.h"
#include "geometry/anglemark.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/check.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

// A slot's index places it in a group: a group runs from a row with the group-first bit to the
// next row with the group-last bit, and a row with both, such as 12, is a group by itself. The
// helpers below find groups and competing sources by walking neighbouring rows, so moving or
// inserting a row also breaks the slot numbers written out in the code, such as 5, 18, 22 and 23.
const MarkedSlotDescriptor MarkedSlotTable[kMarkedSlotCount] = {
    {4, 0x07},   // 0 centre
    {7, 0x07},   // 1 mirror
    {0, 0x01},   // 2 header of the vector
    {4, 0x02},   // 3 vector end point
    {4, 0x06},   // 4 vector start point
    {0, 0x09},   // 5 header of the three-point angle
    {4, 0x0A},   // 6 second leg point
    {4, 0x0A},   // 7 vertex
    {4, 0x0E},   // 8 first leg point
    {0, 0x09},   // 9 header of the two-ray angle source
    {89, 0x0A},  // 10 first ray or segment
    {89, 0x0E},  // 11 second ray or segment
    {44, 0x0F},  // 12 angle measurement
    {74, 0x0F},  // 13 angle mark
    {46, 0x17},  // 14 ratio measurement
    {0, 0x11},   // 15 header of the segment ratio
    {7, 0x12},   // 16 second segment
    {7, 0x16},   // 17 first segment
    {0, 0x11},   // 18 header of the three-point ratio
    {4, 0x12},   // 19 projected point
    {4, 0x12},   // 20 second point
    {4, 0x16},   // 21 first point
    {43, 0x07},  // 22 distance or x measurement
    {43, 0x07},  // 23 y measurement
    {34, 0x07},  // 24 coordinate system
};

namespace {

constexpr int kMarkFlagScript = 30;  // the script playback's mark

bool IsSlot(int i) {
    return i >= 0 && i < kMarkedSlotCount;
}
// Flag indices number the bits of an object's markBits: index i is bit i - kMarkFlagFirst, and
// markCounts is indexed the same way.
bool IsFlag(int i) {
    return i >= kMarkFlagFirst && i < kMarkFlagFirst + kMarkFlagCount;
}
// A refused index: a bug in the caller. Checked builds stop; others answer "nothing".
void RefuseIndex(const char* what, int i) {
    if (kKernelChecked) KernelBugStop("%s: marked-object index %d out of range", what, i);
}

uint8_t Flags(int i) {
    return MarkedSlotTable[i].flags;
}
// Null without a current sketch; the entry points that work on slots test for this first, so the
// helpers below index the result directly.
MarkedSlot* Slots() {
    return CurrentSketch ? CurrentSketch->marked : nullptr;
}

// The header of slot i's group: the nearest slot at or before i that begins a group.
int GroupHeader(int i) {
    while (i > 0 && !(Flags(i) & kMarkSlotGroupFirst)) --i;
    // From slot 7, for example, the walk passes 6 and stops at 5, the header of the three-point
    // angle. A single-slot group is its own header.
    return i;
}
// The last slot of the group whose header is h.
int GroupEnd(int h) {
    int e = h;
    while (e < kMarkedSlotCount - 1 && !(Flags(e) & kMarkSlotGroupLast)) ++e;
    return e;
}

// The dialog numbers its marks from slot 2, so header 5 is reported as mark 3. The centre, the
// mirror and the coordinate system lie outside the range and are not reported here.
void ReportToDialogs(int header, int flag) {
    if (header >= 2 && header <= 23)
        PropSetMarkedFlag(&CurrentSketch->xformDialog, header - 2, flag);
}

// One object may sit in several slots, so its in-slot bit may be cleared only after this scan
// finds no other holder.
bool InAnySlot(const MarkedSlot* slots, const GObj* obj) {
    for (int s = 0; s < kMarkedSlotCount; ++s)
        if (slots[s].obj == obj) return true;
    return false;
}

// Empties slot s, keeping the in-slot bit of its object only while it sits in another slot.
void EmptySlot(MarkedSlot* slots, int s) {
    GObj* old = slots[s].obj;
    // The slot is cleared before the scan below; otherwise the scan would find the object in this
    // very slot and keep its bit.
    slots[s].obj = nullptr;
    slots[s].state = kMarkStateEmpty;
    if (old && !InAnySlot(slots, old)) old->markBits &= ~kMarkBitInSlot;
}

// Brings the header of the group ending at e in line with its members and reports the result.
void ResolveGroup(int e) {
    MarkedSlot* slots = Slots();
    const int h = GroupHeader(e);
    // A single-slot group has no separate header to derive, so its own state is reported as it
    // stands.
    if (h == e) {
        ReportToDialogs(h, slots[h].state == kMarkStateValid);
        return;
    }
    // The group is only as good as its weakest member: the lowest member state becomes the
    // header's state. One empty member empties the whole group, while a state between empty and
    // valid keeps the members in their slots but leaves the header without an object.
    int state = kMarkStateValid;
    for (int m = h + 1; m <= e; ++m)
        if (slots[m].state < state) state = slots[m].state;
    slots[h].state = state;
    slots[h].obj = nullptr;
    if (state == kMarkStateValid) {
        // The header of a valid group repeats its first member's object, so that object is then
        // found in two slots, for instance 2 and 3 for a vector.
        slots[h].obj = slots[h + 1].obj;
    } else if (state == kMarkStateEmpty) {
        for (int m = h + 1; m <= e; ++m) EmptySlot(slots, m);
    }
    ReportToDialogs(h, state == kMarkStateValid);
}

// Empties the whole group of slot i (any member emptied empties the group) and reports it.
void ClearGroupOf(int i) {
    MarkedSlot* slots = Slots();
    const int h = GroupHeader(i);
    const int e = GroupEnd(h);
    for (int m = h; m <= e; ++m) EmptySlot(slots, m);
    // With the members already empty, this call mainly tells the dialog that the group is no
    // longer marked.
    ResolveGroup(e);
}

// Empties the sources of the same kind (angle or ratio) as slot i outside i's own group.
void ClearCompetingSources(int i) {
    // Sources of one kind stand side by side in the table, so the run is found by widening from i
    // while the neighbours share the kind bit. For slot 12 the run is 5 to 13, and the groups
    // headed by 5, 9 and 13 are cleared while 12 stays.
    const uint8_t cls = Flags(i) & (kMarkSlotAngleSource | kMarkSlotRatioSource);
    int lo = i;
    int hi = i;
    while (lo > 0 && (Flags(lo - 1) & cls) == cls) --lo;
    while (hi < kMarkedSlotCount - 1 && (Flags(hi + 1) & cls) == cls) ++hi;
    const int ownHeader = GroupHeader(i);
    for (int h = lo; h <= hi; h = GroupEnd(h) + 1) {
        if (h == ownHeader) continue;
        // The run begins at a header, so h always names a group here.
        MarkedSlot* slots = Slots();
        // A group that holds nothing is skipped, which spares the dialog a needless report.
        bool any = false;
        for (int m = h; m <= GroupEnd(h); ++m) any = any || slots[m].obj || slots[m].state;
        if (any) ClearGroupOf(h);
    }
}

// The objects the animation of the group ending at e shows.
void AnimateGroup(int e, GObj* value) {
    MarkedSlot* slots = Slots();
    const int h = GroupHeader(e);
    if (slots[h].state != kMarkStateValid) return;
    // Three entries are enough for the largest groups, the three-point angle and the three-point
    // ratio.
    GObj* objects[3] = {nullptr, nullptr, nullptr};
    int n = 0;
    // The header only repeats the first member, so a group of several slots starts one further on
    // to avoid showing that object twice.
    const int first = h == e ? h : h + 1;
    for (int m = first; m <= e && n < 3; ++m)
        if (slots[m].state == kMarkStateValid && slots[m].obj) objects[n++] = slots[m].obj;
    if (n == 0) return;
    // These four slots hold a single measurement, so the caller's value object can take the place
    // of the one object collected.
    if (value && (e == 12 || e == 14 || e == 22 || e == 23)) objects[0] = value;
    XformAnimPlay(objects, e);
}

void MarkCoordSystemMenus() {
    if (SketchIsFront) MenuMarkGroupsDirty(kMenuMaskCoordSystem);
}

bool DefinedValid(const MarkedSlot& slot) {
    return slot.state == kMarkStateValid && slot.obj && slot.obj->defined;
}

// The first parent of obj, or null.
GObj* FirstParent(GObj* obj) {
    return obj ? GObjListAt(obj->parents, 0) : nullptr;
}

// A new free point at (x, y), inserted with its undo record and computed; null when out of memory.
GObj* NewFreePoint(double x, double y) {
    uint16_t status = 0;
    GObj* p = GObjCreate(0, 0, 0, nullptr, 0, 1, 1, &status);
    if (!p) return nullptr;
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    GObjRecompute(p, nullptr, 0);
    return p;
}

// The visible rectangle of the current sketch as its view last stored it, and its centre; without
// a view the whole 16-bit plane and (100, 100).
void WindowCentre(double* cx, double* cy, Rect16* visible) {
    // The sketch may have no document, and the document may have no view; the fixed rectangle and
    // centre below then serve, so callers get usable numbers in either case.
    SketchRecord* s = CurrentSketch;
    CDVNView* view = AppDocFindSketchView(s->doc ? s->doc->owner : nullptr);
    if (view && ViewSyncSketchRect(view)) {
        *visible = s->window;
        *cx = (double(visible->left) + visible->right) / 2;
        *cy = (double(visible->top) + visible->bottom) / 2;
        return;
    }
    *visible = {-32768, -32768, 32767, 32767};
    *cx = 100;
    *cy = 100;
}

void ShowIfHidden(GObj* obj) {
    if (obj->hidden) GObjSetHidden(obj, 0, 1);
}

}  // namespace

// Returns 1 when the object was marked and 0 when there is no sketch or object, the index is
// refused, the slot is a header, or the genus does not fit. The members of a group are to be set
// with its last slot last, because only that slot resolves the header: for a vector, slot 3 and
// then slot 4. Setting the last slot while another member is empty empties the group.
int MarkSetSlot(int i, GObj* obj, GObj* value, int animate) {
    MarkedSlot* slots = Slots();
    if (!slots || !obj) return 0;
    if (IsFlag(i)) {
        const uint32_t bit = 1u << (i - kMarkFlagFirst);
        // The count rises only when the bit goes from 0 to 1, so marking an object twice still
        // counts it once and one clearing brings the count back.
        if (!(obj->markBits & bit)) {
            obj->markBits |= bit;
            ++CurrentSketch->markCounts[i - kMarkFlagFirst];
        }
        return 1;
    }
    if (!IsSlot(i)) {
        RefuseIndex("MarkSetSlot", i);
        return 0;
    }
    const MarkedSlotDescriptor& d = MarkedSlotTable[i];
    if (!(d.flags & kMarkSlotHoldsObject) || !GenusIsA(obj->genus, d.genus)) return 0;

    // Measurements marked in turn through slot 23 shift into slot 22. Marking A, B and C gives (A,
    // A), then (A, B), then (B, C) for slots 22 and 23. This runs before slot 23 is overwritten,
    // while its old object can still be read.
    if (i == 23) {
        if (slots[23].state == kMarkStateValid && slots[23].obj) {
            MarkSetSlot(22, slots[23].obj, nullptr, 0);
        } else if (!slots[22].obj) {
            MarkSetSlot(22, obj, nullptr, 0);
        }
    }
    if (i == kMarkSlotCoordSystem) MarkCoordSystemMenus();

    // The new object is stored before the previous one is looked up, so the scan sees the slots as
    // they will remain and the previous object keeps its bit only if another slot holds it.
    if (slots[i].obj != obj) {
        GObj* previous = slots[i].obj;
        slots[i].obj = obj;
        slots[i].state = kMarkStateValid;
        obj->markBits |= kMarkBitInSlot;
        if (previous && !InAnySlot(slots, previous)) previous->markBits &= ~kMarkBitInSlot;
    }
    bool endedGroup = false;
    const bool alone = (d.flags & kMarkSlotGroupFirst) && (d.flags & kMarkSlotGroupLast);
    // Resolved even when this slot's object did not change, since an earlier member may have been
    // replaced just before and the header must follow it.
    if ((d.flags & kMarkSlotGroupLast) && !(d.flags & kMarkSlotGroupFirst)) {
        ResolveGroup(i);
        endedGroup = true;
    }
    // Rival sources go only once the new one ends its group. Filling slot 6 therefore leaves an
    // angle measurement in slot 12 marked until slot 8 is set.
    if ((d.flags & (kMarkSlotAngleSource | kMarkSlotRatioSource)) && (endedGroup || alone))
        ClearCompetingSources(i);
    if (animate && (d.flags & kMarkSlotGroupLast)) AnimateGroup(i, value);
    if (i >= 2 && i <= 23) PropSetMarkedFlag(&CurrentSketch->xformDialog, i - 2, 1);
    return 1;
}

// Brings the marks in line with a change to obj. Event 0 empties its slots for good; 1 and 2
// detach it but leave it in its slots with a lowered state, so that event 3 can bring the mark
// back. Except on event 3, its flag marks are dropped too.
void MarkQueryForObject(GObj* obj, int event) {
    MarkedSlot* slots = Slots();
    if (!slots || !obj) return;
    const bool detached = event == 1 || event == 2;
    if (obj->objClass == kClassCoordSystem) {
        auto* cs = reinterpret_cast<CoordSystem*>(obj);
        if (detached) {
            // Cleared first, so that the block below sets it again only if this system is the
            // marked one at this moment.
            cs->wasMarked = 0;
        } else if (event == 3 && cs->wasMarked) {
            cs->wasMarked = 0;
            // A coordinate system that was marked when it was detached takes its slot back from
            // any substitute that was put there meanwhile.
            MarkSetSlot(kMarkSlotCoordSystem, obj, nullptr, 0);
        }
    }
    if (obj->markBits && slots[kMarkSlotCoordSystem].obj == obj) {
        MarkCoordSystemMenus();
        if (detached) {
            if (obj->objClass == kClassCoordSystem)
                reinterpret_cast<CoordSystem*>(obj)->wasMarked = 1;
            int xTrig = 0;
            int yTrig = 0;
            CoordSysTrigFlags(obj, &xTrig, &yTrig);
            // Looks for a substitute with the same trigonometric flags, without creating one. The
            // search argument is 1 because the slot still holds the departing system, which must
            // not be returned. If none is found, the departing system stays in the slot and the
            // loop below lowers its state.
            GObj* other = MarkCoordSystemOrDefault(0, xTrig, yTrig, 0, nullptr, 1, 0, 0);
            if (other) MarkSetSlot(kMarkSlotCoordSystem, other, nullptr, 0);
        }
    }
    // The scan does not stop at the first match, because one object can fill several slots.
    // Headers are skipped: they only repeat a member, and ResolveGroup derives them again.
    for (int s = 0; s < kMarkedSlotCount; ++s) {
        if (!(Flags(s) & kMarkSlotHoldsObject) || slots[s].obj != obj) continue;
        if (event == 0) {
            EmptySlot(slots, s);
        } else {
            // The event number is stored directly as the slot state, so both share one scale, and
            // ResolveGroup's lowest-state rule depends on its order.
            slots[s].state = event;
        }
        ResolveGroup(GroupEnd(GroupHeader(s)));
    }
    if (event == 0 || (event == 3 && !InAnySlot(slots, obj))) obj->markBits &= ~kMarkBitInSlot;
    if (event == 3) {
        // The marks stay. A step that script playback made and an undo took away lost its
        // playback mark then: while a playback marks objects of this sketch (its givens at
        // least), it is told of the return so that it steps past it.
        if (CurrentSketch && CurrentSketch->markCounts[kMarkFlagScript - kMarkFlagFirst] > 0)
            ScriptPlaybackControl(3, 0, obj);
        return;
    }
    for (int k = 0; k < kMarkFlagCount; ++k) {
        const uint32_t bit = 1u << k;
        if (!(obj->markBits & bit)) continue;
        // Script playback may refuse to give up its mark by returning 0; the bit and its count
        // then both stay.
        if (k + kMarkFlagFirst == kMarkFlagScript && !ScriptPlaybackControl(event, 0, obj))
            continue;
        obj->markBits &= ~bit;
        if (CurrentSketch->markCounts[k] > 0) --CurrentSketch->markCounts[k];
    }
}

// For a slot this empties the whole group, so clearing slot 7 also empties 5, 6 and 8. For a flag
// it takes the bit off the objects in the current sketch's list.
void MarkClear(int i) {
    if (!Slots()) return;
    if (IsSlot(i)) {
        ClearGroupOf(i);
        return;
    }
    if (!IsFlag(i)) {
        RefuseIndex("MarkClear", i);
        return;
    }
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        MarkClearFromObject(nullptr, i, o);
}

// A null slots means those of the current sketch. For a slot index, unlike MarkClear, this empties
// slot i alone: the header and the other members are not resolved and the dialog is not told. Only
// obj's in-slot bit is recomputed, so obj is to be the object held in slot i.
void MarkClearFromObject(MarkedSlot* slots, int i, GObj* obj) {
    if (!slots) slots = Slots();
    if (!slots || !obj) return;
    if (IsFlag(i)) {
        const uint32_t bit = 1u << (i - kMarkFlagFirst);
        if (obj->markBits & bit) {
            obj->markBits &= ~bit;
            if (CurrentSketch && CurrentSketch->markCounts[i - kMarkFlagFirst] > 0)
                --CurrentSketch->markCounts[i - kMarkFlagFirst];
        }
        return;
    }
    if (!IsSlot(i)) {
        RefuseIndex("MarkClearFromObject", i);
        return;
    }
    slots[i].obj = nullptr;
    slots[i].state = kMarkStateEmpty;
    if (InAnySlot(slots, obj)) {
        obj->markBits |= kMarkBitInSlot;
    } else {
        obj->markBits &= ~kMarkBitInSlot;
    }
}

// Returns the lowest slot holding obj, or kMarkedSlotCount for none, and corrects the in-slot bit
// to match. Since a valid header repeats its first member, the object in slot 3 of a complete
// vector is reported as slot 2.
int MarkSlotOfObject(GObj* obj) {
    MarkedSlot* slots = Slots();
    if (!slots || !obj) return kMarkedSlotCount;
    for (int s = 0; s < kMarkedSlotCount; ++s) {
        if (slots[s].obj == obj) {
            obj->markBits |= kMarkBitInSlot;
            return s;
        }
    }
    obj->markBits &= ~kMarkBitInSlot;
    return kMarkedSlotCount;
}

GObj* MarkSlotObjectRaw(int i) {
    MarkedSlot* slots = Slots();
    if (!slots) return nullptr;
    if (!IsSlot(i)) {
        RefuseIndex("MarkSlotObjectRaw", i);
        return nullptr;
    }
    return slots[i].obj;
}

int MarkSlotIsValid(int i) {
    MarkedSlot* slots = Slots();
    if (!slots) return 0;
    if (!IsSlot(i)) {
        RefuseIndex("MarkSlotIsValid", i);
        return 0;
    }
    // A member answers for its whole group: asking about slot 7 tests header 5, so a vertex alone
    // does not count as valid.
    return slots[GroupHeader(i)].state == kMarkStateValid;
}

int MarkSlotIsGroupEnd(int i) {
    if (!IsSlot(i)) {
        RefuseIndex("MarkSlotIsGroupEnd", i);
        return 0;
    }
    return (Flags(i) & kMarkSlotGroupLast) != 0;
}

int MarkHasFlag(GObj* obj, int i) {
    if (!IsFlag(i)) {
        RefuseIndex("MarkHasFlag", i);
        return 0;
    }
    return obj && (obj->markBits & (1u << (i - kMarkFlagFirst))) != 0;
}

// Gives the object that slot i stands for, which for some slots is a point derived from the marked
// object rather than that object. For the coordinate system this can add a new point to the
// sketch. Null when the slot is not valid, its object is undefined, or the result is hidden and
// allowHidden is 0.
GObj* MarkSlotObject(int allowHidden, int i) {
    MarkedSlot* slots = Slots();
    if (!slots) return nullptr;
    if (!IsSlot(i)) {
        RefuseIndex("MarkSlotObject", i);
        return nullptr;
    }
    GObj* result = DefinedValid(slots[i]) ? slots[i].obj : nullptr;
    switch (i) {
        case 5:
            // The header itself repeats the first leg in slot 6, but as a point the angle stands
            // for its vertex, so slot 7 is read instead.
            result = slots[5].state == kMarkStateValid && DefinedValid(slots[7]) ? slots[7].obj
                                                                                 : nullptr;
            break;
        case kMarkSlotAngleMark:
            result = result ? MarkAngleVertex(result) : nullptr;
            break;
        case 18:
            result = slots[18].state == kMarkStateValid && DefinedValid(slots[21]) ? slots[21].obj
                                                                                   : nullptr;
            break;
        case kMarkSlotCoordSystem: {
            // The origin is reached as the first parent of the system's first parent. FirstParent
            // passes null through, so an invalid slot or a missing parent ends in the null case
            // below.
            GObj* origin = FirstParent(FirstParent(result));
            if (!origin) {
                result = nullptr;
            } else if (origin->objClass == kClassPoint) {
                result = origin;
            } else if (origin->constraint == 3 || origin->constraint == 4) {
                result = FirstParent(origin);
            } else if (origin->hidden && !allowHidden) {
                result = nullptr;
            } else {
                // The origin is no point of its own: a free point stands at its position.
                const double* at = reinterpret_cast<const double*>(origin + 1);
                result = NewFreePoint(at[0], at[1]);
            }
            break;
        }
        default:
            break;
    }
    if (result && result->hidden && !allowHidden) return nullptr;
    return result;
}

// Returns the marked centre if it is usable. Otherwise it picks one from the other marks, then the
// defined point nearest the window's centre, then a new free point; it shows the choice if hidden
// and marks it. Null means no sketch, or that no point could be made.
GObj* MarkCentreOrDefault(int kind) {
    MarkedSlot* slots = Slots();
    if (!slots) return nullptr;
    if (DefinedValid(slots[kMarkSlotCentre])) return slots[kMarkSlotCentre].obj;
    GObj* found = nullptr;
    // The pass number doubles as allowHidden, so each candidate is tried visible before a hidden
    // one is accepted from any of them.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        int order[4];
        int n = 0;
        // Kind 1 tries slots 5, 24 and 18; kind 2 tries 13, 24, 18 and then 5, which fills the
        // array; other kinds stop after 18.
        order[n++] = kind == 1 ? 5 : kMarkSlotAngleMark;
        order[n++] = kMarkSlotCoordSystem;
        order[n++] = 18;
        if (kind == 2) order[n++] = 5;
        for (int k = 0; k < n && !found; ++k) {
            GObj* o = MarkSlotObject(pass, order[k]);
            if (o && (pass == 1 || o->hidden == 0)) found = o;
        }
    }
    if (!found) {
        double cx = 0;
        double cy = 0;
        Rect16 visible;
        WindowCentre(&cx, &cy, &visible);
        // The first pass takes only shown points inside the visible rectangle; the second accepts
        // any defined point, hidden or out of view.
        for (int pass = 0; pass < 2 && !found; ++pass) {
            double best = 0;
            for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
                if (o->objClass != kClassPoint || !o->defined) continue;
                const GeomPoint p = PointObjPosition(o);
                if (pass == 0 && (o->hidden || p.x < visible.left || p.x > visible.right ||
                                  p.y < visible.top || p.y > visible.bottom))
                    continue;
                const double d = std::hypot(p.x - cx, p.y - cy);
                // Testing found first makes the initial best of 0 harmless. With a strict
                // comparison, the earlier object in the list wins a tie.
                if (!found || d < best) {
                    found = o;
                    best = d;
                }
            }
        }
        if (!found) found = NewFreePoint(cx, cy);
        if (!found) return nullptr;
    }
    ShowIfHidden(found);
    MarkSetSlot(kMarkSlotCentre, found, nullptr, 1);
    return found;
}

// Like MarkCentreOrDefault, but for the mirror: the nearest defined straight object or axis is
// shown and marked. Unlike the centre, no line is created, so a sketch without one gives null.
GObj* MarkLineOrNearest() {
    MarkedSlot* slots = Slots();
    if (!slots) return nullptr;
    if (DefinedValid(slots[kMarkSlotMirror])) return slots[kMarkSlotMirror].obj;
    double cx = 0;
    double cy = 0;
    Rect16 visible;
    WindowCentre(&cx, &cy, &visible);
    GObj* found = nullptr;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        double best = 0;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
            if ((o->objClass != kClassStraight && o->objClass != kClassAxis) || !o->defined)
                continue;
            if (pass == 0 && o->hidden) continue;
            // The distance is measured to the unbounded line, not to a segment's ends. A line
            // through (0, 0) with slope 1 and a centre of (100, 0) give 100 / sqrt(2), about 70.7;
            // a vertical line at x0 = 40 gives 60.
            const StraightRecord* r = StraightObjRecord(o);
            // A vertical line keeps a stale slope, so it is known by dx alone.
            const double d = r->dx == 0 ? std::fabs(r->x0 - cx)
                                        : std::fabs(r->slope * (cx - r->x0) + (r->y0 - cy)) /
                                              std::sqrt(r->slope * r->slope + 1);
            if (!found || d < best) {
                found = o;
                best = d;
            }
        }
    }
    if (!found) return nullptr;
    ShowIfHidden(found);
    MarkSetSlot(kMarkSlotMirror, found, nullptr, 1);
    return found;
}

// Returns the marked system unless search is set, else the best other one. With create 0 this only
// looks and marks nothing; with create set, the system found or made is also marked, and created
// reports 1 if one had to be selected anew or made.
GObj* MarkCoordSystemOrDefault(int mode, int xTrig, int yTrig, int create, int* created, int search,
                               double x, double y) {
    if (created) *created = 0;
    MarkedSlot* slots = Slots();
    if (!slots) return nullptr;
    if (!search && DefinedValid(slots[kMarkSlotCoordSystem]))
        return slots[kMarkSlotCoordSystem].obj;
    GObj* marked = slots[kMarkSlotCoordSystem].obj;
    GObj* winner = nullptr;
    int best = -1;
    // A score of 6 is the highest possible, so the scan ends there. Among equal scores the first
    // in the list wins.
    for (GObj* o = CurrentSketch->firstObject; o && best < 6; o = o->listNext) {
        if (o->objClass != kClassCoordSystem || !o->defined || o == marked) continue;
        int xt = 0;
        int yt = 0;
        CoordSysTrigFlags(o, &xt, &yt);
        // One point for each matching flag and four for being shown, so visibility outweighs the
        // flags: a shown system matching neither scores 4 and beats a hidden one matching both,
        // which scores 2.
        int score = (xt == xTrig) + (yt == yTrig);
        if (o->hidden == 0) {
            score += 4;
        } else {
            // A hidden system still counts as shown when neither of its first two parents is
            // hidden; a missing parent does not count against it.
            GObj* p0 = GObjListAt(o->parents, 0);
            GObj* p1 = GObjListAt(o->parents, 1);
            if (!(p0 && p0->hidden) && !(p1 && p1->hidden)) score += 4;
        }
        if (score > best) {
            best = score;
            winner = o;
        }
    }
    if (winner) {
        if (!create) return winner;
        if (!GraphCoordSysReusable(winner)) {
            GraphSelectCoordSystem(0, 0, winner, 1);
            if (created) *created = 1;
        }
        MarkSetSlot(kMarkSlotCoordSystem, winner, nullptr, 1);
        return winner;
    }
    if (!create) return nullptr;
    GObj* made = GraphCreateAxesObjects(xTrig, mode, yTrig, 0, 0, 1, x, y);
    if (made) {
        MarkSetSlot(kMarkSlotCoordSystem, made, nullptr, 0);
        if (created) *created = 1;
    }
    return made;
}
