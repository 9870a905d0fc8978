// Merging and splitting points; see merge.h.
#include "kernel/merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shellsvc.h"
#include "draw/picture.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/command.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kGenusPointOnPath = 10;
constexpr int kRowParamPointOnPath = kRowPointOnPath;
constexpr int kRowPictureByValues = 97;  // a picture centred on a point, scaled and rotated
constexpr int kPictureValueItems = 6;    // its values: scale x, scale y, angle (doubles)

constexpr int kTextSplitFromParents = 72;     // "Razjedinite ^A|b od ^B"
constexpr int kTextSplitFromDefinition = 73;  // "Razjedinite ^A|b od definicije"
constexpr int kTextSplitPoint = 74;           // "Razjedinite točku"
constexpr int kTextMergeOnto = 75;            // "Sjedinite ^A|b s ^B|d"
constexpr int kTextMergePoints = 76;          // "Sjedinite točke"

GObj* deref(const uint8_t* p) {
    return ObjRefDeref(LoadU32(p));
}

bool isPoint(const GObj* o) {
    return o && o->objClass == kClassPoint;
}
bool isFreePoint(const GObj* o) {
    return isPoint(o) && o->constraint == kRowFree;
}
bool isPicture(const GObj* o) {
    return o && o->objClass == kClassPicture;
}
bool isFreePicture(const GObj* o) {
    return isPicture(o) && o->constraint == kRowFree;
}
// The position a merge or split moves an object by: a point's position, a picture's bounds'
// top-left.
GeomPoint anchorOf(GObj* o) {
    if (isPicture(o)) return {double(o->bounds.left), double(o->bounds.top)};
    return PointObjPosition(o);
}
// Moves a point to (x, y), or a picture's bounds' top-left there (to the nearest pixel).
void moveAnchorTo(GObj* o, double x, double y) {
    if (isPicture(o)) {
        PicMoveBoundsTo(int(std::lround(std::clamp(x, -30000.0, 30000.0))),
                        int(std::lround(std::clamp(y, -30000.0, 30000.0))), o);
        return;
    }
    PointObjSetValue(o, x, y, 1, nullptr, 1);
}
// The bounds' top-left that centres the picture on the point.
GeomPoint pictureCentredOn(GObj* picture, GObj* point) {
    const PicObject* pic = reinterpret_cast<const PicObject*>(picture);
    GeomPoint centre{0, 0};
    for (const GeomPoint& c : pic->corners) {
        centre.x += c.x / 4;
        centre.y += c.y / 4;
    }
    const GeomPoint at = PointObjPosition(point);
    return {picture->bounds.left + at.x - centre.x, picture->bounds.top + at.y - centre.y};
}
uint32_t rowFlags(const GObj* o) {
    return GObjValidRow(o->constraint) ? ConstraintTable[o->constraint].flags : 0;
}
bool isPath(const GObj* o) {
    return o->genus < kGenusFirstUnion && GenusIsA(o->genus, kGenusPath) &&
           CurveRowOf(const_cast<GObj*>(o));
}

// --- Components of a point's children ---

// A small union-find over the objects met while counting the components of a point.
struct Components {
    static constexpr int kMax = 4096;
    GObj* objs[kMax];
    int parent[kMax];
    int n = 0;
    bool overflow = false;

    int find(int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    int indexOf(GObj* o) {
        for (int i = 0; i < n; ++i)
            if (objs[i] == o) return i;
        if (n == kMax) {
            overflow = true;
            return -1;
        }
        objs[n] = o;
        parent[n] = n;
        return n++;
    }
    void unite(int a, int b) {
        if (a < 0 || b < 0) return;
        a = find(a);
        b = find(b);
        if (a != b) parent[b] = a;
    }
};

// Counts the components of r's children: children of iterations, axes and coordinate systems
// (flag bit 5) join each other through their other parents; an axis brings its coordinate
// systems; every other child is a component of its own. A child that takes r as two of its
// parents is listed twice and is one object. joined (may be null) receives whether any of r's own
// parents joined a component. componentOf (may be null, one slot per child item) receives the
// component index 0 ... count - 1 of each child item. Too many objects to follow count as one
// component.
int countComponents(GObj* r, bool* joined, int* componentOf) {
    const int children = ArenaCountOf(r->children);
    if (joined) *joined = false;
    if (componentOf)
        for (int i = 0; i < children; ++i) componentOf[i] = 0;
    auto* c = static_cast<Components*>(KernelAlloc(sizeof(Components), 0));
    if (!c) return 1;  // no split can be offered without the count
    c->n = 0;
    c->overflow = false;
    // The union-find slot of each child item; a child listed twice has one slot.
    auto slotOf = [&](int i) { return c->indexOf(GObjListAt(r->children, i)); };
    for (int i = 0; i < children; ++i) slotOf(i);
    for (int i = 0; i < children; ++i) {
        GObj* child = GObjListAt(r->children, i);
        if (!child || !(rowFlags(child) & kConstraintGraphRoot)) continue;
        const int self = slotOf(i);
        const int parents = ArenaCountOf(child->parents);
        for (int k = 0; k < parents; ++k) {
            GObj* q = GObjListAt(child->parents, k);
            if (q && q != r) c->unite(self, c->indexOf(q));
        }
        if (child->genus == 33) {
            const int systems = ArenaCountOf(child->children);
            for (int k = 0; k < systems; ++k) {
                GObj* sys = GObjListAt(child->children, k);
                if (sys && sys->objClass == kClassCoordSystem) c->unite(self, c->indexOf(sys));
            }
        }
    }
    if (c->overflow) {
        KernelFree(c);
        return 1;
    }
    if (joined) {
        const int parents = ArenaCountOf(r->parents);
        for (int k = 0; k < parents && !*joined; ++k) {
            GObj* q = GObjListAt(r->parents, k);
            for (int j = 0; j < c->n && !*joined; ++j) {
                if (c->objs[j] != q) continue;
                const int root = c->find(j);
                for (int i = 0; i < children && !*joined; ++i) {
                    const int slot = slotOf(i);
                    *joined = slot != j && c->find(slot) == root;
                }
            }
        }
    }
    int count = 0;
    int roots[Components::kMax];
    for (int i = 0; i < children; ++i) {
        const int root = c->find(slotOf(i));
        int k = 0;
        while (k < count && roots[k] != root) ++k;
        if (k == count) roots[count++] = root;
        if (componentOf) componentOf[i] = k;
    }
    KernelFree(c);
    return count;
}

}  // namespace

int MergeComponentCount(GObj* point) {
    return point ? countComponents(point, nullptr, nullptr) : 0;
}

// --- The menu's analysis ---

int GraphMergeSplitCandidates(int* textItem, int* textArgument, int* execIndex,
                              int32_t* execArgument) {
    *textItem = *textArgument = *execIndex = 0;
    *execArgument = 0;
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    auto offer = [&](int text, int arg, int exec, int kind) {
        *textItem = text;
        *textArgument = arg;
        *execIndex = exec;
        *execArgument = kind;
        return 1;
    };
    GObj* head = s->selection;
    const int count = SelCount();
    if (count == 2) {
        GObj* second = head->selNext;
        // A point and a free picture: the picture is centred on the point (kind 2).
        for (auto [point, picture] : {std::pair{head, second}, {second, head}})
            if (isPoint(point) && isFreePicture(picture))
                return GraphIsAncestor(point, picture) ? 0
                                                       : offer(kTextMergeOnto, 8, kExecMerge, 2);
        for (auto [free, other] : {std::pair{head, second}, {second, head}}) {
            if (!isFreePoint(free)) continue;
            if (isPoint(other) && !GraphIsAncestor(other, free))
                return offer(kTextMergePoints, 0, kExecMerge, 0);
            if (!isPoint(other) && isPath(other) && !GraphIsAncestor(other, free))
                return offer(kTextMergeOnto, 7, kExecMerge, 1);
        }
    }
    if (count == 1 && (isPoint(head) || isPicture(head))) {
        bool joined = false;
        if (isFreePoint(head) && ArenaCountOf(head->children) >= 2 &&
            countComponents(head, nullptr, nullptr) >= 2)
            return offer(kTextSplitPoint, 0, kExecSplit, 0);
        const bool mergeable = rowFlags(head) & kConstraintMergeablePoint;
        if ((mergeable || (MenuShiftState() && head->constraint != kRowFree)) &&
            ArenaCountOf(head->parents) > 0) {
            countComponents(head, &joined, nullptr);
            if (!joined) {
                return mergeable ? offer(kTextSplitFromParents, 6, kExecSplit, 1)
                                 : offer(kTextSplitFromDefinition, 1, kExecSplit, 1);
            }
        }
        return 0;
    }
    // The first selected point with its parents, and nothing else.
    GObj* point = nullptr;
    for (GObj* o = head; o && !point; o = o->selNext)
        if (isPoint(o)) point = o;
    if (!point || !(rowFlags(point) & kConstraintMergeablePoint)) return 0;
    const int parents = ArenaCountOf(point->parents);
    int distinct = 0;
    for (int i = 0; i < parents; ++i) {
        GObj* p = GObjListAt(point->parents, i);
        if (!p || !GObjIsSelected(p)) return 0;
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j) seen = ArenaItemAt(point->parents, j) == p->ref;
        distinct += !seen;
    }
    if (distinct == 0 || count != distinct + 1) return 0;
    return offer(kTextSplitFromParents, 7, kExecSplit, 1);
}

// --- Merging a point onto a path ---

// Links obj into its drawing-layer ring again (its category may have changed) and selects the
// objects given.
static void relinkAndSelect(GObj* obj, GObj* also) {
    GObjRelinkClassList(obj);
    SelClearSelection();
    if (also && GObjIsShownAndDefined(also)) SelAddObject(also);
    if (GObjIsShownAndDefined(obj)) SelAddObject(obj);
}

int MergeOntoApply(int undo, uint8_t* record) {
    GObj* t = deref(record);
    GObj* g = deref(record + 4);
    if (!t || !g) return 1;
    SketchRecord* s = CurrentSketch;
    if (!undo) {
        // The values of the new construction: a picture's scale and angle (written from its
        // corners below), a point's parameter of its nearest point on the path.
        const CurveClassRow* row = isPicture(t) ? nullptr : CurveRowOf(g);
        if (!isPicture(t) && !row) return 0;
        CurveParamBlock block = {};
        if (row) {
            GeomPoint near{};
            double param = 0;
            row->nearestPoint(g, PointObjPosition(t), &near, &param, &block);
        }
        const int items = row ? row->blockItems : kPictureValueItems;
        ArenaList values = 0;
        if (!ArenaAlloc(uint32_t(items), &values, 0)) return 0;
        for (int i = 0; i < items; ++i) ArenaAppend(&values, row ? block.items[i] : 0);
        ArenaList parents = 0;
        if (!GObjListAppend(&parents, g)) {
            ArenaFree(&values);
            return 0;
        }
        if (!GObjSetParents(t, parents)) {
            ArenaFree(&parents);
            ArenaFree(&values);
            return 0;
        }
        SketchInvalidateObject(t);
        if (s) s->structureCounter++;
        ArenaFree(&t->values);
        t->values = values;
        if (row) {
            t->constraint = kRowParamPointOnPath;
            t->genus = kGenusPointOnPath;
        } else {
            // Centred on the point, keeping its scale and rotation.
            t->constraint = kRowPictureByValues;
            PicUpdateFlags(t, 1);
            PicComputeScale(t);
        }
        GObjRecompute(t, nullptr, 1);
        GraphRenumberList();
        GObjMoveAfterParents(t);
        SketchInvalidateObject(t);
        GObjUpdateFrom(t);
        relinkAndSelect(t, nullptr);
        return 1;
    }
    SketchInvalidateObject(t);
    GObjUnlinkFromParents(t);
    ArenaFree(&t->parents);
    ArenaFree(&t->values);
    t->constraint = kRowFree;
    if (isPicture(t)) {
        PicUpdateFlags(t, 1);
    } else {
        t->genus = kGenusPoint;
    }
    moveAnchorTo(t, LoadF64(record + 8), LoadF64(record + 16));
    SketchInvalidateObject(t);
    GObjUpdateFrom(t);
    relinkAndSelect(t, g);
    return 1;
}

// --- Splitting an object from its parents ---

void SplitFromApply(uint8_t* record, int undo) {
    GObj* p = deref(record);
    if (!p) return;
    SketchRecord* s = CurrentSketch;
    SketchInvalidateObject(p);
    if (!undo) {
        // The record keeps the lists the object has now: they may have been replaced since the
        // record was written.
        StoreU32(record + 4, uint32_t(p->constraint));
        StoreU32(record + 8, uint32_t(p->genus));
        StoreU32(record + 12, p->parents);
        StoreU32(record + 16, p->values);
        const GeomPoint at = anchorOf(p);
        GObjUnlinkFromParents(p);
        p->parents = 0;
        p->values = 0;
        p->constraint = kRowFree;
        if (isPicture(p)) {
            PicUpdateFlags(p, 1);
            moveAnchorTo(p, at.x + 10, at.y + 10);
        } else if (isPoint(p)) {
            p->genus = kGenusPoint;
            const double x = NumClamp16(int(std::lround(std::clamp(at.x, -30000.0, 30000.0))) + 10);
            const double y = NumClamp16(int(std::lround(std::clamp(at.y, -30000.0, 30000.0))) + 10);
            PointObjSetValue(p, std::clamp(x, -30000.0, 30000.0), std::clamp(y, -30000.0, 30000.0),
                             1, nullptr, 1);
        }
        if (p->label.level == kLabelDescribed) p->label.level = kLabelAutomatic;
    } else {
        ArenaFree(&p->values);
        p->constraint = int32_t(LoadU32(record + 4));
        p->genus = int32_t(LoadU32(record + 8));
        p->values = LoadU32(record + 16);
        if (!GObjSetParents(p, LoadU32(record + 12))) p->parents = 0;
        if (s) s->structureCounter++;
        GObjRecompute(p, nullptr, 1);
        if (isPicture(p)) PicUpdateFlags(p, 1);
        GraphRenumberList();
        GObjMoveAfterParents(p);
    }
    SketchInvalidateObject(p);
    GObjUpdateFrom(p);
    relinkAndSelect(p, nullptr);
}

// --- Flips ---

void FlipApply(uint32_t length, uint8_t* objects) {
    for (uint32_t i = 0; i + 4 <= length; i += 4) {
        GObj* o = deref(objects + i);
        if (!o) continue;
        if (o->constraint == kRowStraightCircleMeet ||
            o->constraint == kRowStraightCircleMeet + 1) {
            o->constraint = 2 * kRowStraightCircleMeet + 1 - o->constraint;
        } else if (o->constraint == kRowPointOnPath && ArenaCountOf(o->values) >= 2) {
            CurveParamBlock block = {};
            std::memcpy(block.items, ArenaItems(o->values), 8);
            CurveBlockSetDouble(&block, 0, 1 - CurveBlockDouble(&block, 0));
            std::memcpy(ArenaItems(o->values), block.items, 8);
        }
        if (GObjIsListed(o)) GObjUpdateFrom(o);
    }
}

// --- Merging points ---

namespace {

constexpr uint32_t kTripleBytes = 12;      // {source, replacement or 0, i32 hidden}
constexpr uint32_t kPairBytes = 8;         // {object, list of its parents before the merge}
constexpr uint32_t kMarkSavedParents = 1;  // markBits bit 0: the object's parents are saved
constexpr int kMarkSavedParentsFlag = 25;  // the mark of that bit

// A growable block of fixed-size records on the kernel heap.
struct ByteList {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;

    bool append(const void* bytes, uint32_t n) {
        if (length + n > capacity) {
            const uint32_t grown = std::max(capacity * 2, length + n + 48);
            void* block = data;
            if (!block) {
                block = KernelAlloc(grown, 0);
                if (!block) return false;
            } else if (KernelRealloc(0, grown, &block) != 0) {
                return false;
            }
            data = static_cast<uint8_t*>(block);
            capacity = grown;
        }
        std::memcpy(data + length, bytes, n);
        length += n;
        return true;
    }
    void release() {
        KernelFree(data);
        data = nullptr;
        length = capacity = 0;
    }
};

struct MergeLists {
    ByteList triples;
    ByteList pairs;
    ByteList flips;
};

// Takes one occurrence of child off parent's children; an emptied list is freed, as the links of
// a new object leave it.
void removeChild(GObj* parent, GObj* child) {
    ArenaRemoveItem(parent->children, child->ref, 0);
    if (parent->children && ArenaCountOf(parent->children) == 0) ArenaFree(&parent->children);
}

GObj* tripleSource(const uint8_t* t) {
    return deref(t);
}
GObj* tripleTarget(const uint8_t* t) {
    return deref(t + 4);
}

// Replaces every occurrence of from by to in obj's parents; each replaced occurrence moves obj
// from from's children to to's (removing only when unlinking is asked). False when to's children
// list cannot grow; the occurrences replaced so far stay replaced and linked.
bool replaceParent(GObj* obj, GObj* from, GObj* to, bool unlinkFrom) {
    const int n = ArenaCountOf(obj->parents);
    for (int i = 0; i < n; ++i) {
        if (ArenaItemAt(obj->parents, i) != from->ref) continue;
        if (!GObjListAppend(&to->children, obj)) return false;
        ArenaItems(obj->parents)[i] = to->ref;
        if (unlinkFrom) removeChild(from, obj);
        if (CurrentSketch) CurrentSketch->structureCounter++;
    }
    if (obj->objClass == kClassPolygon) PolygonObjGenusFromParents(obj);
    return true;
}

// Detaches (or puts back) obj without touching its children, whose links the merge keeps.
void detachKeepingChildren(GObj* obj) {
    const ArenaList children = obj->children;
    obj->children = 0;
    UndoDetachObject(obj, 1);
    obj->children = children;
}
bool reattachKeepingChildren(GObj* obj) {
    const ArenaList children = obj->children;
    obj->children = 0;
    const int rc = UndoReattachObjectExact(obj);
    obj->children = children;
    return rc == 0;
}

// Puts each saved parents list back into its object, moving the children links of the slots that
// differ.
bool restorePairs(uint8_t* pairs, uint32_t length) {
    bool ok = true;
    for (uint32_t k = 0; k + kPairBytes <= length; k += kPairBytes) {
        GObj* obj = deref(pairs + k);
        const ArenaList saved = LoadU32(pairs + k + 4);
        if (!obj || !saved) continue;
        const int n = std::min(ArenaCountOf(obj->parents), ArenaCountOf(saved));
        for (int i = 0; i < n; ++i) {
            const ObjRef now = ArenaItemAt(obj->parents, i);
            const ObjRef then = ArenaItemAt(saved, i);
            if (now == then) continue;
            GObj* before = ObjRefDeref(then);
            if (before && !GObjListAppend(&before->children, obj)) {
                ok = false;
                continue;
            }
            if (GObj* after = ObjRefDeref(now)) removeChild(after, obj);
            ArenaItems(obj->parents)[i] = then;
        }
        if (obj->objClass == kClassPolygon) PolygonObjGenusFromParents(obj);
    }
    return ok;
}

void setHidden(GObj* obj, int value) {
    if (obj->hidden != value) GObjSetHidden(obj, value, 0);
}

}  // namespace

int MergeApply(int unmerge, uint8_t* triples, uint32_t length, uint8_t* pairs, uint32_t pairsLength,
               int noRenumber) {
    const uint32_t count = length / kTripleBytes;
    bool ok = true;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* t = triples + kTripleBytes * (unmerge ? count - 1 - k : k);
        GObj* s = tripleSource(t);
        GObj* g = tripleTarget(t);
        if (!s) continue;
        if (!unmerge) {
            if (g) {
                setHidden(g, std::min(g->hidden, s->hidden));
                const int n = ArenaCountOf(s->children);
                for (int i = 0; i < n && ok; ++i)
                    if (GObj* c = GObjListAt(s->children, i)) ok = replaceParent(c, s, g, false);
            }
            detachKeepingChildren(s);
            if (!noRenumber) {
                GraphRenumberList();
                // The source's children now hang on the target, which may stand after them: move
                // them (and theirs) behind it, so updates and the writer meet parents first.
                if (g) GraphReorderDescendants(g);
            }
            if (g) LabelPropagateChange(g);
        } else {
            if (g) setHidden(g, int32_t(LoadU32(t + 8)));
            if (!reattachKeepingChildren(s)) ok = false;
            if (g) {
                const int n = ArenaCountOf(s->children);
                for (int i = 0; i < n; ++i) {
                    GObj* c = GObjListAt(s->children, i);
                    if (!c) continue;
                    const int m = ArenaCountOf(c->parents);
                    for (int j = 0; j < m; ++j) {
                        if (ArenaItemAt(c->parents, j) != g->ref) continue;
                        ArenaItems(c->parents)[j] = s->ref;
                        removeChild(g, c);
                        break;  // one slot per occurrence of c among s's children
                    }
                    if (c->objClass == kClassPolygon) PolygonObjGenusFromParents(c);
                }
                if (CurrentSketch) CurrentSketch->structureCounter++;
            }
            if (!noRenumber) {
                GraphRenumberList();
                GObjMoveAfterParents(s);
            }
        }
    }
    if (unmerge && pairs) ok = restorePairs(pairs, pairsLength) && ok;
    // Bring the changed objects and their dependents up to date.
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* t = triples + kTripleBytes * k;
        GObj* s = tripleSource(t);
        GObj* g = tripleTarget(t);
        if (GObj* o = unmerge ? s : g; o && GObjIsListed(o)) GObjUpdateFrom(o);
        if (unmerge && g && GObjIsListed(g)) GObjUpdateFrom(g);
        // Texts that quote the restored point name it again.
        if (unmerge && g && s && GObjIsListed(s)) LabelPropagateChange(s);
    }
    if (count) {
        GObj* s = tripleSource(triples);
        GObj* g = tripleTarget(triples);
        SelClearSelection();
        if (g && GObjIsListed(g) && GObjIsShownAndDefined(g)) SelAddObject(g);
        if (unmerge && s && GObjIsListed(s) && GObjIsShownAndDefined(s)) SelAddObject(s);
    }
    return ok ? 1 : 0;
}

int MergeTripleReplacement(const uint8_t* triples, uint32_t length, GObj* source, GObj* replacement,
                           GObj** settled) {
    *settled = nullptr;
    const uint32_t count = length / kTripleBytes;
    for (uint32_t k = 0; k < count; ++k)
        if (LoadU32(triples + kTripleBytes * k) == source->ref) return 2;
    for (uint32_t steps = 0; replacement; ++steps) {
        if (steps > count) return 0;  // the replacements run in a cycle
        uint32_t k = 0;
        while (k < count && LoadU32(triples + kTripleBytes * k) != replacement->ref) ++k;
        if (k == count) break;
        replacement = tripleTarget(triples + kTripleBytes * k);
    }
    if (replacement == source) return 0;
    *settled = replacement;
    return 1;
}

namespace {

// Adds {source -> replacement} as MergeTripleReplacement settles it. False when out of memory or
// when the replacements run in a cycle.
bool addTriple(GObj* replacement, GObj* source, MergeLists* lists) {
    GObj* settled = nullptr;
    const int rule = MergeTripleReplacement(lists->triples.data, lists->triples.length, source,
                                            replacement, &settled);
    if (rule != 1) return rule == 2;
    uint8_t t[kTripleBytes];
    StoreU32(t, source->ref);
    StoreU32(t + 4, settled ? settled->ref : 0);
    StoreU32(t + 8, uint32_t(settled ? settled->hidden : 0));
    return lists->triples.append(t, kTripleBytes);
}

// The object that a merged object now stands for (its triple's replacement, followed), or itself.
GObj* replacementOf(GObj* obj, const MergeLists* lists) {
    const uint32_t count = lists->triples.length / kTripleBytes;
    for (uint32_t steps = 0; obj && steps <= count; ++steps) {
        uint32_t k = 0;
        while (k < count && LoadU32(lists->triples.data + kTripleBytes * k) != obj->ref) ++k;
        if (k == count) return obj;
        GObj* next = tripleTarget(lists->triples.data + kTripleBytes * k);
        if (!next) return obj;
        obj = next;
    }
    return obj;
}

bool savePair(GObj* c, MergeLists* lists) {
    if (c->markBits & kMarkSavedParents) return true;
    ArenaList copy = 0;
    if (ArenaDuplicate(c->parents, &copy) != 1) return false;
    uint8_t p[kPairBytes];
    StoreU32(p, c->ref);
    StoreU32(p + 4, copy);
    if (!lists->pairs.append(p, kPairBytes)) {
        ArenaFree(&copy);
        return false;
    }
    MarkSetSlot(kMarkSavedParentsFlag, c, nullptr, 0);
    if (CurrentSketch) CurrentSketch->structureCounter++;
    return true;
}

// c matched an equal object with its parents reversed (a segment or line from the other end):
// the children that read c's direction, line-circle intersections (11 and 12 swap) and points on
// c (t becomes 1 - t), are flipped so that they stay where they are once they hang on the match.
// Each is noted once in the flip list. False when out of memory.
bool flipChildren(GObj* c, MergeLists* lists) {
    const int n = ArenaCountOf(c->children);
    for (int k = 0; k < n; ++k) {
        GObj* d = GObjListAt(c->children, k);
        if (!d || !GObjIsListed(d)) continue;
        const bool meet = (d->constraint == kRowStraightCircleMeet ||
                           d->constraint == kRowStraightCircleMeet + 1) &&
                          GObjListAt(d->parents, 0) == c;
        if (!meet && d->constraint != kRowPointOnPath) continue;
        bool noted = false;
        for (uint32_t j = 0; j + 4 <= lists->flips.length && !noted; j += 4)
            noted = LoadU32(lists->flips.data + j) == d->ref;
        if (noted) continue;
        uint8_t r[4];
        StoreU32(r, d->ref);
        if (!lists->flips.append(r, 4)) return false;
        FlipApply(4, r);
    }
    return true;
}

// Cascades triple i to its source's children and performs it.
bool processTriple(MergeLists* lists, uint32_t i) {
    GObj* s = tripleSource(lists->triples.data + kTripleBytes * i);
    GObj* g = tripleTarget(lists->triples.data + kTripleBytes * i);
    if (!s) return true;
    const int n = ArenaCountOf(s->children);
    for (int k = n - 1; k >= 0; --k) {
        GObj* c = GObjListAt(s->children, k);
        if (!c || !GObjIsListed(c)) continue;
        if (!g) {
            if (!addTriple(nullptr, c, lists)) return false;
            continue;
        }
        ArenaList fresh = 0;
        if (ArenaDuplicate(c->parents, &fresh) != 1) return false;
        const int m = ArenaCountOf(fresh);
        for (int j = 0; j < m; ++j) {
            GObj* p = ObjRefDeref(ArenaItemAt(fresh, j));
            GObj* now = p == s ? g : replacementOf(p, lists);
            if (now) ArenaItems(fresh)[j] = now->ref;
        }
        const int rule = GObjValidRow(c->constraint) ? ConstraintTable[c->constraint].dupRule : 0;
        int reversed = 0;
        GObj* h = rule ? GObjFindExisting(rule, fresh, c->values, c->constraint, nullptr,
                                          c->hidden >= 2, &reversed)
                       : nullptr;
        bool ok = true;
        if (h && h != c) {
            ok = addTriple(h, c, lists);
            if (ok && reversed) ok = flipChildren(c, lists);
        } else if (!ConstraintParentsDistinct(
                       c->constraint, reinterpret_cast<const ObjRef*>(ArenaItems(fresh)), m)) {
            if (c->constraint == kRowSegment || c->constraint == kRowCircle) {
                GObj* first = ObjRefDeref(ArenaItemAt(fresh, 0));
                const int kids = ArenaCountOf(c->children);
                for (int j = 0; j < kids && ok; ++j) {
                    GObj* d = GObjListAt(c->children, j);
                    if (d && (d->constraint == kRowMidpoint || d->constraint == kRowPointOnPath) &&
                        first)
                        ok = addTriple(first, d, lists);
                }
            }
            if (ok) ok = addTriple(nullptr, c, lists);
        }
        ArenaFree(&fresh);
        if (ok) ok = savePair(c, lists);
        if (!ok) return false;
    }
    // A name the user gave the source goes, at its level, to a replacement that has none.
    if (g && s->label.level > kLabelNumbered && g->label.level <= kLabelNumbered) {
        int len = 0;
        const char16_t* text = LabelGetText(s, s->label.level, &len);
        if (text && len > 0) {
            char16_t copy[kLabelTextMax + 1];
            len = std::min(len, kLabelTextMax);
            std::memcpy(copy, text, size_t(len) * sizeof(char16_t));
            copy[len] = 0;
            if (LabelSetText(g, copy, 1) == 0) g->label.level = s->label.level;
        }
    }
    return MergeApply(0, lists->triples.data + kTripleBytes * i, kTripleBytes, nullptr, 0, 0) != 0;
}

// Loci among the descendants of obj's children whose driver now depends on their traced object:
// they are removed (triples without replacement).
bool addCircularLoci(GObj* obj, MergeLists* lists) {
    for (GObj* o = CurrentSketch ? CurrentSketch->firstObject : nullptr; o; o = o->listNext) {
        if (o->constraint != kRowLocus && o->constraint != kRowMapPathImage) continue;
        GObj* traced = GObjListAt(o->parents, 0);
        GObj* driver = GObjListAt(o->parents, 2);
        if (!traced || !driver || !GraphIsAncestor(o, obj)) continue;
        if (GraphIsAncestor(driver, traced) && !addTriple(nullptr, o, lists)) return false;
    }
    return true;
}

// Takes the saved-parents mark off every object, the detached sources included.
void clearSavedMarks(const MergeLists* lists) {
    MarkClear(kMarkSavedParentsFlag);
    for (uint32_t k = 0; k + kTripleBytes <= lists->triples.length; k += kTripleBytes)
        if (GObj* s = tripleSource(lists->triples.data + k))
            MarkClearFromObject(nullptr, kMarkSavedParentsFlag, s);
    for (uint32_t k = 0; k + kPairBytes <= lists->pairs.length; k += kPairBytes)
        if (GObj* o = deref(lists->pairs.data + k))
            MarkClearFromObject(nullptr, kMarkSavedParentsFlag, o);
}

void freeLists(MergeLists* lists, bool freePairLists) {
    if (freePairLists) {
        for (uint32_t k = 0; k + kPairBytes <= lists->pairs.length; k += kPairBytes) {
            ArenaList list = LoadU32(lists->pairs.data + k + 4);
            ArenaFree(&list);
        }
    }
    lists->triples.release();
    lists->pairs.release();
    lists->flips.release();
}

}  // namespace

namespace {

// Takes back the first performed triples of a merge that failed part way, the saved parents and
// the flips, clears the saved-parents mark and frees the lists.
void mergeRevert(MergeLists* lists, uint32_t performed) {
    MergeApply(1, lists->triples.data, performed * kTripleBytes, lists->pairs.data,
               lists->pairs.length, 0);
    if (lists->flips.length) FlipApply(lists->flips.length, lists->flips.data);
    clearSavedMarks(lists);
    freeLists(lists, true);
}

// One undo record of the merge (action kind 3, or 4 with the point record), committed as done.
// The record takes the saved parents lists over; the lists' blocks stay the caller's.
bool mergeRecord(const uint8_t* pointRecord, int nameIndex, MergeLists* lists) {
    const bool pairs = lists->pairs.length > 0;
    const bool flips = lists->flips.length > 0;
    const int entries = 1 + (pointRecord ? 1 : 0) + pairs + flips;
    const size_t payload = (pointRecord ? kMergeOntoRecordBytes : 0) + lists->triples.length +
                           lists->pairs.length + lists->flips.length;
    const UndoDescriptor d = {pointRecord ? kUndoActionMergeOnto : kUndoActionMergePoints,
                              pointRecord ? nameIndex : -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&d, entries, payload, &cursor);
    if (!record) return false;
    auto entry = [&](int type, const void* bytes, uint32_t length) {
        UndoWriteEntryHeader(&cursor, type, length);
        if (length) std::memcpy(cursor, bytes, length);
        cursor += length;
    };
    if (pointRecord) entry(4, pointRecord, kMergeOntoRecordBytes);
    entry(3, lists->triples.data, lists->triples.length);
    if (pairs) entry(25, lists->pairs.data, lists->pairs.length);
    if (flips) entry(29, lists->flips.data, lists->flips.length);
    UndoCommit(record, 0);
    return true;
}

// Processes the triples from index first on (the list grows as they cascade); *performed counts
// the triples done.
bool processFrom(MergeLists* lists, uint32_t* performed) {
    for (uint32_t i = *performed; i < lists->triples.length / kTripleBytes; ++i) {
        if (!processTriple(lists, i)) return false;
        *performed = i + 1;
    }
    return true;
}

void stopMotions(GObj* obj) {
    MotionStopForObject(obj, 1, 0);
}

void selectBoth(GObj* a, GObj* b) {
    SelClearSelection();
    if (b && GObjIsListed(b) && GObjIsShownAndDefined(b)) SelAddObject(b);
    if (a && GObjIsListed(a) && GObjIsShownAndDefined(a)) SelAddObject(a);
}

}  // namespace

void GraphMergeCommand(int32_t kind) {
    SketchRecord* s = CurrentSketch;
    if (!s || SelCount() != 2) return;
    GObj* head = s->selection;
    GObj* second = head->selNext;
    GObj* t = nullptr;
    GObj* g = nullptr;
    if (kind == 0 || kind == 1) {
        t = isFreePoint(head) ? head : second;
        g = t == head ? second : head;
        if (!isFreePoint(t) || (kind == 0 && !isPoint(g))) {
            t = second;
            g = head;
        }
        if (!isFreePoint(t) || GraphIsAncestor(g, t)) return;
        if (kind == 1 && !isPath(g)) return;
        if (kind == 0 && !isPoint(g)) return;
    } else {
        t = isFreePicture(head) ? head : second;
        g = t == head ? second : head;
        if (!isFreePicture(t) || !isPoint(g) || GraphIsAncestor(g, t)) return;
    }
    stopMotions(t);
    MergeLists lists;
    uint32_t performed = 0;
    const GeomPoint from = anchorOf(t);
    if (kind == 0) {
        const GeomPoint to = PointObjPosition(g);
        MergeAnimateTo(t, to.x, to.y);
        bool ok = addTriple(g, t, &lists);
        if (ok) {
            GraphRenumberList();
            ok = processFrom(&lists, &performed);
        }
        if (ok) ok = addCircularLoci(g, &lists) && processFrom(&lists, &performed);
        PointObjSetValue(t, from.x, from.y, 1, nullptr, 0);  // t is detached and keeps it
        clearSavedMarks(&lists);
        if (ok) ok = mergeRecord(nullptr, 0, &lists);
        if (!ok) {
            mergeRevert(&lists, performed);
            PointObjSetValue(t, from.x, from.y, 1, nullptr, 1);
            GObjUpdateFrom(t);
            selectBoth(t, g);
            return;
        }
        freeLists(&lists, false);
        SelClearSelection();
        if (GObjIsShownAndDefined(g)) SelAddObject(g);
        return;
    }
    // Onto a path: to the nearest point of its curve; a picture: centred on the point.
    GeomPoint near = from;
    if (kind == 1) {
        const CurveClassRow* row = CurveRowOf(g);
        double param = 0;
        CurveParamBlock block = {};
        row->nearestPoint(g, from, &near, &param, &block);
    } else {
        near = pictureCentredOn(t, g);
    }
    MergeAnimateTo(t, near.x, near.y);
    uint8_t record[kMergeOntoRecordBytes];
    StoreU32(record, t->ref);
    StoreU32(record + 4, g->ref);
    StoreF64(record + 8, from.x);
    StoreF64(record + 16, from.y);
    bool ok = MergeOntoApply(0, record) != 0;
    bool applied = ok;
    if (ok) ok = addCircularLoci(t, &lists) && processFrom(&lists, &performed);
    clearSavedMarks(&lists);
    if (ok) ok = mergeRecord(record, UndoGenusNameIndex(g->genus, 1), &lists);
    if (!ok) {
        mergeRevert(&lists, performed);
        if (applied) {
            MergeOntoApply(1, record);
        } else {
            moveAnchorTo(t, from.x, from.y);
            GObjUpdateFrom(t);
        }
        selectBoth(t, g);
        return;
    }
    freeLists(&lists, false);
}

// --- Splitting ---

namespace {

// The parent slot of a locus's driver, or -1 for other constructions.
int locusDriverSlot(const GObj* o) {
    if (o->constraint == kRowLocus || o->constraint == kRowMapPathImage) return 2;
    if (o->constraint == kRowValueLocus) return 1;
    return -1;
}

bool listHolds(const ByteList& list, ObjRef ref) {
    for (uint32_t k = 0; k + 4 <= list.length; k += 4)
        if (LoadU32(list.data + k) == ref) return true;
    return false;
}

// The loci among p's children that have p as a parent other than their driver, with their listed
// descendants, children before parents (each can be detached in turn). False when out of memory.
bool collectSplitLoci(GObj* p, ByteList* out) {
    ByteList found;  // in list order, parents before children
    bool ok = true;
    for (GObj* o = p->listNext; o && ok; o = o->listNext) {
        const int driver = locusDriverSlot(o);
        bool take = false;
        for (int i = 0; i < ArenaCountOf(o->parents) && !take; ++i) {
            const ObjRef parent = ArenaItemAt(o->parents, i);
            take = (parent == p->ref && driver >= 0 && i != driver) || listHolds(found, parent);
        }
        if (take) {
            uint8_t ref[4];
            StoreU32(ref, o->ref);
            ok = found.append(ref, 4);
        }
    }
    for (uint32_t k = found.length; ok && k >= 4; k -= 4) ok = out->append(found.data + k - 4, 4);
    found.release();
    return ok;
}

}  // namespace

void GraphSplitCommand(int32_t kind) {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return;
    GObj* p = nullptr;
    for (GObj* o = s->selection; o && !p; o = o->selNext)
        if (isPoint(o)) p = o;
    if (!p) p = s->selection;
    stopMotions(p);
    if (kind == 1) {
        const int n = ArenaCountOf(p->parents);
        if (n == 0) return;
        int genus = 0, distinct = 0;
        for (int i = 0; i < n; ++i) {
            GObj* q = GObjListAt(p->parents, i);
            if (!q) continue;
            genus = distinct++ ? GenusCommonAncestor(genus, SketchEffectiveGenus(q))
                               : SketchEffectiveGenus(q);
        }
        const UndoDescriptor d = {kUndoActionSplitFrom, UndoGenusNameIndex(genus, distinct), 0,
                                  nullptr};
        ByteList loci;
        uint8_t* cursor = nullptr;
        UndoRecord* record = collectSplitLoci(p, &loci)
                                 ? UndoBeginRecord(&d, loci.length ? 2 : 1,
                                                   loci.length + kSplitFromRecordBytes, &cursor)
                                 : nullptr;
        if (!record) {
            loci.release();
            AlertShowError(kResultNoMemory, 0);
            return;
        }
        if (loci.length) {
            UndoWriteEntryHeader(&cursor, kUndoDeleted, loci.length);
            std::memcpy(cursor, loci.data, loci.length);
            cursor += loci.length;
        }
        loci.release();
        UndoWriteEntryHeader(&cursor, 6, kSplitFromRecordBytes);
        StoreU32(cursor, p->ref);
        StoreU32(cursor + 4, uint32_t(p->constraint));
        StoreU32(cursor + 8, uint32_t(p->genus));
        StoreU32(cursor + 12, p->parents);
        StoreU32(cursor + 16, p->values);
        UndoCommit(record, 1);
        return;
    }
    // Kind 0: a shared free point becomes one point per component of its children.
    const int children = ArenaCountOf(p->children);
    int* componentOf =
        children ? static_cast<int*>(KernelAlloc(sizeof(int) * size_t(children), 0)) : nullptr;
    if (children && !componentOf) {
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    const int count = children ? countComponents(p, nullptr, componentOf) : 0;
    if (count < 2) {
        KernelFree(componentOf);
        AlertShowError(kAlertNotSplittable, 0);
        return;
    }
    int moved = 0;
    for (int i = 0; i < children; ++i) moved += componentOf[i] != 0;
    const size_t bytes = kSplitSharedHeadBytes + 8 * size_t(moved);
    const UndoDescriptor d = {kUndoActionSplitPoint, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&d, 1, bytes, &cursor);
    GObj** copies = static_cast<GObj**>(KernelAlloc(sizeof(GObj*) * size_t(count), kAllocZero));
    bool ok = record && copies;
    const GeomPoint at = PointObjPosition(p);
    const double step = 2 * M_PI / count;
    for (int k = 1; k < count && ok; ++k) {
        uint16_t status = 0;
        GObj* copy = GObjCreate(kRowFree, 0, 0, nullptr, 0, 1, 0, &status);
        if (!copy) {
            ok = false;
            break;
        }
        copies[k] = copy;
        // Copies stand right after the point, before every child they take over.
        GObjListSpliceOut(copy);
        GObjListSpliceIn(copy, p);
        const double a = 15 * M_PI / 180 + step * k;
        PointObjSetValue(copy, at.x + 15 * std::cos(a), at.y - 15 * std::sin(a), 1, nullptr, 1);
        GObjRecompute(copy, nullptr, 1);
        if (p->label.shown && LabelAutoName(copy)) copy->label.shown = 1;
    }
    if (!ok) {
        for (int k = 1; k < count && copies; ++k)
            if (copies[k]) GObjDestroy(copies[k], 1, 1);
        KernelFree(copies);
        KernelFree(componentOf);
        if (record) UndoAbandonRecord(record);
        AlertShowError(kResultNoMemory, 0);
        return;
    }
    UndoWriteEntryHeader(&cursor, 5, bytes);
    StoreU32(cursor, p->ref);
    const double a0 = 15 * M_PI / 180;
    StoreF64(cursor + 4, at.x + 15 * std::cos(a0));
    StoreF64(cursor + 12, at.y - 15 * std::sin(a0));
    uint8_t* pair = cursor + kSplitSharedHeadBytes;
    for (int i = 0; i < children; ++i) {
        if (componentOf[i] == 0) continue;
        StoreU32(pair, ArenaItemAt(p->children, i));
        StoreU32(pair + 4, copies[componentOf[i]]->ref);
        pair += 8;
    }
    KernelFree(copies);
    KernelFree(componentOf);
    UndoCommit(record, 1);
}

void SplitSharedApply(int undo, uint8_t* record, uint32_t length) {
    GObj* p = deref(record);
    if (!p || length < kSplitSharedHeadBytes) return;
    // Exchange the point's position with the stored one.
    const GeomPoint now = PointObjPosition(p);
    const double x = LoadF64(record + 4), y = LoadF64(record + 12);
    StoreF64(record + 4, now.x);
    StoreF64(record + 12, now.y);
    SketchInvalidateObject(p);
    PointObjSetValue(p, x, y, 1, nullptr, 1);
    if (CurrentSketch) CurrentSketch->structureCounter++;
    SelClearSelection();
    for (uint32_t k = kSplitSharedHeadBytes; k + 8 <= length; k += 8) {
        GObj* child = deref(record + k);
        GObj* copy = deref(record + k + 4);
        if (!child || !copy) continue;
        if (!undo) {
            if (!GObjIsListed(copy)) {
                copy->ringNext = p;  // put back just after the point
                UndoReattachObject(copy);
            }
            replaceParent(child, p, copy, true);
            LabelPropagateChange(copy);
            if (GObjIsShownAndDefined(copy)) SelAddObject(copy);
        } else {
            replaceParent(child, copy, p, true);
        }
    }
    if (undo) {
        for (uint32_t k = kSplitSharedHeadBytes; k + 8 <= length; k += 8) {
            GObj* copy = deref(record + k + 4);
            if (copy && GObjIsListed(copy) && ArenaCountOf(copy->children) == 0) {
                UndoDetachObject(copy, 2);
            }
        }
        GraphRenumberList();
        GraphReorderDescendants(p);
        LabelPropagateChange(p);  // texts that quoted a copy name the point again
    } else {
        GraphRenumberList();
    }
    GObjUpdateFrom(p);
    for (uint32_t k = kSplitSharedHeadBytes; k + 8 <= length; k += 8)
        if (GObj* copy = deref(record + k + 4); copy && GObjIsListed(copy)) GObjUpdateFrom(copy);
    if (GObjIsShownAndDefined(p)) SelAddObject(p);
}

// --- The merge animation ---

void MergeAnimateTo(GObj* obj, double x, double y) {
    if (!obj || !(isPoint(obj) || isPicture(obj))) return;
    constexpr int kSteps = 25;
    constexpr int kStepMs = 20;
    const GeomPoint start = anchorOf(obj);
    const double dx = (x - start.x) / kSteps, dy = (y - start.y) / kSteps;
    SketchRecord* s = CurrentSketch;
    ClockStamp deadline;
    ClockNow(&deadline);
    for (int step = 1; step <= kSteps;) {
        ClockAddMs(&deadline, kStepMs);
        ClockSleepUntil(deadline);
        const bool last = step == kSteps;
        SketchInvalidateObject(obj);
        moveAnchorTo(obj, last ? x : start.x + dx * step, last ? y : start.y + dy * step);
        SketchInvalidateObject(obj);
        GObjUpdateFrom(obj);
        SketchIdlePoll();
        if (s && !PrintScale.printing) AppDocUpdateViews(s->doc ? s->doc->owner : nullptr, 0);
        if (last) break;
        if (UiPollInterrupt(kInterruptKey | kInterruptClick)) {
            step = kSteps;
            continue;
        }
        // A step that ended after the next deadline gives up one step per late slot.
        int next = step + 1;
        ClockStamp now;
        ClockNow(&now);
        ClockStamp slot = deadline;
        ClockAddMs(&slot, kStepMs);
        while (now > slot && next < kSteps - 1) {
            ClockAddMs(&deadline, kStepMs);
            ClockAddMs(&slot, kStepMs);
            ++next;
        }
        step = next;
    }
}
