// The selection, chains and lists of objects, text styles, relation rules and ordering by key;
// see select.h.
#include "kernel/select.h"

#include <iterator>
#include <vector>

#include "calc/calcsvc.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/objchange.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/mfsstyle.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kTextGroupLabel = 0;
constexpr int kTextGroupLastText = 5;
constexpr int kTextGroupsWithDefaults = 6;
constexpr int kMaxLineWidth = 3;

// The selection changed: the selection groups are marked dirty on the front sketch.
void selectionChanged(SketchRecord* s) {
    s->selectionCounter++;
    if (!SketchIsFront) return;
    for (MenuGroup group : kMenuGroupsOfSelection) MenuMarkGroupDirty(group);
}

// --- Relation rules ---

// The circle an object was drawn on: constructions 3, 4 and 92 name it as their first parent,
// construction 91 shares its first parent's. Null for any other object.
GObj* circleSource(GObj* obj) {
    for (int depth = 0; obj && depth < 1 << 20; ++depth) {
        switch (obj->constraint) {
            case 3:
            case 4:
            case 92:
                return GObjListAt(obj->parents, 0);
            case 91:
                obj = GObjListAt(obj->parents, 0);
                break;
            default:
                return nullptr;
        }
    }
    return nullptr;
}

int sameCircleSource(GObj* obj, GObj* candidate) {
    GObj* source = circleSource(obj);
    return source && source == circleSource(candidate);
}

// A relation rule: the genera a candidate must be or descend from (0 ends the list), the flag
// byte (bit 0: search around parent 0, else parent 1; bit k: the new object's parent k must lie
// on the candidate) and an optional further check of the candidate.
struct RelationRule {
    uint8_t genera[4];
    uint8_t flags;
    int (*check)(GObj* obj, GObj* candidate);
};

constexpr RelationRule kRelationRules[] = {
    {.genera = {7, 0, 0, 0}, .flags = 3, .check = nullptr},             // 0: segments
    {.genera = {12, 33, 0, 0}, .flags = 3, .check = nullptr},           // 1: rays
    {.genera = {22, 24, 0, 0}, .flags = 7, .check = nullptr},           // 2: arcs through points
    {.genera = {22, 24, 0, 0}, .flags = 2, .check = sameCircleSource},  // 3: arcs on circles
};
static_assert(std::size(kRelationRules) == kRelationRuleNone);

const RelationRule* ruleOf(const GObj* obj) {
    if (obj->constraint < 0 || obj->constraint >= kConstraintCount) return nullptr;
    const int rule = ConstraintTable[obj->constraint].relationRule;
    return rule < kRelationRuleNone ? &kRelationRules[rule] : nullptr;
}

bool genusFits(int genus, const RelationRule& rule) {
    if (GenusCurveClass(genus) == kCurveClassNone) return false;
    for (uint8_t g : rule.genera) {
        if (g == 0) break;
        if (GenusIsA(genus, g)) return true;
    }
    return false;
}

// Whether candidate stays related to w under the rule: every parent k of w named by the flag
// byte lies on it by construction.
bool liesOnCandidate(GObj* w, GObj* candidate, const RelationRule& rule) {
    for (int k = 0; k < 8; ++k) {
        if (!(rule.flags & (1 << k))) continue;
        if (!GObjHasParentIn(candidate, GObjListAt(w->parents, k))) return false;
    }
    return true;
}

// The candidates of work object w among one list of its chosen parent's neighbours: an axis
// thickens w, a solid other goes on *dashed.
void relateAmong(GObj* w, const RelationRule& rule, ArenaList list, uint32_t mark, bool* thicken,
                 std::vector<GObj*>* dashed) {
    // The list is read by index: nothing below allocates in the arena.
    for (int i = 0; i < ArenaCountOf(list); ++i) {
        GObj* c = GObjListAt(list, i);
        if (!c || c->visitMark == mark || !GObjIsShownAndDefined(c) || !genusFits(c->genus, rule))
            continue;
        if (rule.check && !rule.check(w, c)) continue;
        if (!liesOnCandidate(w, c, rule)) continue;
        // Marked only when it stays: one that drops out may still relate to a later object.
        c->visitMark = mark;
        if (c->objClass == kClassAxis) {
            *thicken = true;
        } else if (c->lineDash == 2) {
            dashed->push_back(c);
        }
    }
}

// --- Text styles ---

bool takesTextStyle(GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return false;
    const ObjClassRow& cls = GObjClassRows[obj->objClass];
    if (cls.textGroup == kTextGroupLabel)
        return cls.hasLabel && cls.hasLabel(obj) && LabelIsShown(obj);
    return cls.textGroup >= 1 && cls.textGroup <= kTextGroupLastText;
}

int textGroupOf(const GObj* obj) {
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return kTextGroupNone;
    return GObjClassRows[obj->objClass].textGroup;
}

}  // namespace

void SelAddObject(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    if (!s || !obj || GObjIsSelected(obj)) return;
    obj->selNext = s->selection;
    s->selection = obj;
    selectionChanged(s);
    SketchInvalidateObject(obj);
    s->lastSelected[GObjCategory(obj)] = obj;
}

void SelRemoveObject(GObj* obj, GObj* predecessor) {
    SketchRecord* s = CurrentSketch;
    if (!s || !obj || !GObjIsSelected(obj)) return;
    if (predecessor)
        predecessor->selNext = obj->selNext;
    else
        s->selection = obj->selNext;
    obj->selNext = kNoLink;
    SketchInvalidateObject(obj);
    selectionChanged(s);
}

void SelRemoveBySearch(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    if (!s || !obj || !GObjIsSelected(obj)) return;
    GObj* predecessor = nullptr;
    for (GObj* at = s->selection; at && at != obj; at = at->selNext) predecessor = at;
    // A link that names obj without obj on the chain would be a broken selection: leave it.
    if ((predecessor ? predecessor->selNext : s->selection) != obj) return;
    SelRemoveObject(obj, predecessor);
}

void SelClearSelection() {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return;
    selectionChanged(s);
    for (GObj* obj = s->selection; obj;) {
        GObj* next = obj->selNext;
        obj->selNext = kNoLink;
        SketchInvalidateObject(obj);
        obj = next;
    }
    s->selection = nullptr;
    for (GObj*& last : s->lastSelected) last = nullptr;
}

GObj* SelBuildChain() {
    SketchRecord* s = CurrentSketch;
    if (!s) return nullptr;
    for (GObj* obj = s->selection; obj; obj = obj->selNext) obj->chainNext = obj->selNext;
    return s->selection;
}

GObj* SelBuildChainEarliestFirst() {
    GObj* chain = nullptr;
    for (GObj* obj = CurrentSketch ? CurrentSketch->selection : nullptr; obj; obj = obj->selNext) {
        obj->chainNext = chain;
        chain = obj;
    }
    return chain;
}

int SelCount() {
    int count = 0;
    for (GObj* obj = CurrentSketch ? CurrentSketch->selection : nullptr; obj; obj = obj->selNext)
        ++count;
    return count;
}

GObj* SelChainFromArenaList(ArenaList list) {
    const int n = ArenaCountOf(list);
    GObj* first = nullptr;
    GObj* last = nullptr;
    for (int i = 0; i < n; ++i) {
        GObj* obj = GObjListAt(list, i);
        if (!obj) continue;
        if (last)
            last->chainNext = obj;
        else
            first = obj;
        last = obj;
    }
    if (last) last->chainNext = nullptr;
    return first;
}

int SelCopyToArenaList(int extra, int* count, int fromSelection, GObj* chain, ArenaList* list) {
    *list = 0;
    GObj* first = fromSelection ? (CurrentSketch ? CurrentSketch->selection : nullptr) : chain;
    int n = 0;
    if (fromSelection)
        n = SelCount();
    else
        for (GObj* obj = chain; obj; obj = obj->chainNext) ++n;
    *count = n;
    if (n + extra <= 0) return 1;
    if (!ArenaAllocCount(uint32_t(n + extra), list, uint32_t(n))) return 0;
    // Items are fetched only now: the allocation may have moved the arena.
    uint32_t* items = ArenaItems(*list);
    int i = n;
    for (GObj* obj = first; obj; obj = fromSelection ? obj->selNext : obj->chainNext)
        items[--i] = ObjRefOf(obj);
    return 1;
}

void SketchApplyTextStyle(const MfsStyle* style, int sizeStep, int keepDefaults) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    bool first = true;
    int common = 0;
    for (GObj* obj = s->selection; obj; obj = obj->selNext) {
        if (!takesTextStyle(obj)) continue;
        // The style is a change (a field of 0 leaves it as it is): bold chosen after italic keeps
        // the italic, in the object and in its group's default.
        const int group = textGroupOf(obj);
        MfsStyle merged = *ObjClassShownStyle(obj);
        MfsCopyStyle(style, &merged);
        ObjClassApplyStyle(sizeStep, obj, &merged);
        if (keepDefaults) continue;
        MfsStyle slot;
        StyleSlotLoad(&slot, group);
        MfsCopyStyle(style, &slot);
        StyleSlotStore(group, &slot);
        const int size = obj->textStyle.size;
        if (sizeStep) {
            if (first)
                common = size;
            else if (size != common)
                common = -1;
        } else if (size != 0) {
            common = -1;
        }
        first = false;
    }
    if (common > 0) {
        for (GObj* obj = s->selection; obj; obj = obj->selNext) {
            const int group = textGroupOf(obj);
            if (group >= kTextGroupsWithDefaults) continue;
            MfsStyle slot;
            StyleSlotLoad(&slot, group);
            slot.size = int16_t(common);
            StyleSlotStore(group, &slot);
        }
    }
    MenuMarkGroupDirty(kMenuGroupTextStyle);
}

void ObjFindRelated(GObj* chain) {
    if (!chain || !CurrentSketch) return;
    const uint32_t mark = GraphNewGeneration();
    for (GObj* obj = chain; obj; obj = obj->chainNext) obj->visitMark = mark;
    std::vector<GObj*> dashed;
    for (GObj* w = chain; w; w = w->chainNext) {
        const RelationRule* rule = ruleOf(w);
        if (!rule || !GObjIsShownAndDefined(w)) continue;
        GObj* around = GObjListAt(w->parents, (rule->flags & 1) ? 0 : 1);
        if (!around) continue;
        around->visitMark = mark;
        bool thicken = false;
        relateAmong(w, *rule, around->parents, mark, &thicken, &dashed);
        relateAmong(w, *rule, around->children, mark, &thicken, &dashed);
        if (thicken && w->lineWidth >= 0 && w->lineWidth < kMaxLineWidth) {
            w->lineWidth++;
            SketchInvalidateObject(w);
        }
    }
    if (dashed.empty()) return;
    // The existing objects' new dash is the creation's: its undo gives them their solid line back.
    ObjChange* change = ObjChangeBegin(dashed.data(), int(dashed.size()));
    for (GObj* c : dashed) {
        c->lineDash = 1;
        SketchInvalidateObject(c);
    }
    ObjChangeAppend(change);
}

int ObjHasCoordSysChild(GObj* obj) {
    int found = 0;
    for (int i = 0; i < ArenaCountOf(obj->children); ++i) {
        GObj* c = GObjListAt(obj->children, i);
        if (!c || c->objClass != kClassCoordSystem) continue;
        if (CoordSysIsRectangular(c)) return 0;
        found = 1;
    }
    return found;
}

void GraphOrderByKey(const KeyOrderOps* ops, void* user, int mode, GObj** inOut) {
    SketchRecord* s = CurrentSketch;
    if (!s) {
        *inOut = nullptr;
        return;
    }
    const uint32_t candidate = GraphTakeGenerations(2);
    const uint32_t done = candidate + 1;
    // The best remaining candidate after previous (null: the first pick), searched in list order.
    auto best = [&](GObj* previous) {
        GObj* pick = nullptr;
        int pickScore = 0;
        for (GObj* obj = s->firstObject; obj; obj = obj->listNext) {
            if (obj->visitMark != candidate) continue;
            const int score = ops->score(previous, obj, user);
            if (!pick || score < pickScore ||
                (score == pickScore && ops->tieBreak(previous, obj, pick, user))) {
                pick = obj;
                pickScore = score;
            }
        }
        return pick;
    };
    for (GObj* obj = s->firstObject; obj; obj = obj->listNext)
        obj->visitMark = ops->filter(obj, user) ? candidate : done;
    GObj* first = best(nullptr);
    if (mode == 0 || !first) {
        *inOut = first;
        return;
    }
    first->visitMark = done;
    for (GObj* previous = first;;) {
        GObj* pick = best(previous);
        if (!pick) break;
        pick->visitMark = done;
        if (previous == *inOut) {
            *inOut = pick;
            return;
        }
        previous = pick;
    }
    *inOut = first;
}
