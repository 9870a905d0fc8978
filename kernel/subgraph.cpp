// Construction subgraphs; see subgraph.h.
//
// The extraction keeps one node per reached object, found through the object's updateFlags.
// Nodes are handed out from blocks of 64 that never move; the block pointers live in a paged
// array. Marking queues a node, visiting it runs its role handler, which marks parents and
// children; the queue replaces recursion, so the depth of the graph never reaches the stack.
#include "kernel/subgraph.h"

#include <algorithm>
#include <cstring>

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"
#include "kernel/sketch.h"

namespace {

// Allocation flags the extraction's blocks and lists are made with.
constexpr int kListAllocFlags = 2;

struct Node {
    GObj* obj;
    Node* next;       // ordered list, in visiting order
    Node* queueNext;  // pending queue, oldest first
    GObj* provider;   // the object whose step moves this one, or null
    int32_t group;    // objects of one group move together; -1 none
    int role;         // 0 none yet, 1 ... 4 as assigned, 5 a start object not yet visited
    uint16_t flags;   // kSub... bits
    int done;         // 0x01 children marked; 0x02 emitted; the role-2 handling may store 4
    bool listed;      // in the ordered list
    bool queued;      // in the pending queue
    int32_t order;    // position in the ordered list
    int32_t pass;     // pass of the pair-list walk that emits it; 0 not yet known
    int32_t cursor;   // next parent to look at while the emission order is computed
    int32_t step;     // index in the step list; -1 none
};

constexpr int kNodesPerBlock = 64;
// Role bits of node roles 0 ... 4: how a request combines with the role a queued node has.
constexpr int kRoleBits[5] = {0, 0x08, 0x02, 0x01, 0x10};
constexpr int kMaskPlainAndText = (1 << kRolePlain) | (1 << kRoleText);  // 33
constexpr int kMaskText = 1 << kRoleText;                                // 32

struct Extraction {
    PagedArray* blocks = nullptr;  // Node* per block of kNodesPerBlock nodes
    PagedArray* groups = nullptr;  // ObjRef of one representative per group number (from 1)
    int nodeCount = 0;
    int nextGroup = 1;
    Node* head = nullptr;  // ordered list
    Node* tail = nullptr;
    Node* queueHead = nullptr;
    Node* queueTail = nullptr;
    int count[5] = {};  // parent counters by role code: 0 none, 1 outside, 3 inside, 2 both
    bool mismatch = false;
};

int roleMode = 0;  // role-table mode of the running extraction or collection
Extraction* ex = nullptr;

Node* nodeOf(const GObj* obj) {
    return reinterpret_cast<Node*>(obj->updateFlags);
}

bool excluded(const Node* n) {
    return n->flags == kSubTextStart;
}

bool plainText(const GObj* obj) {
    return obj->constraint == kRowFree && obj->objClass == kClassCalc;
}

bool textLike(const GObj* obj) {
    return SubgraphRoleOfPosition(obj, 0) == kRoleText;
}

bool both(int counter) {
    return counter == 2 || counter == 3;
}

GObj* parentAt(const GObj* obj, int i) {
    return GObjListAt(obj->parents, i);
}

// The object's node, made when it has none. Null when memory runs out.
Node* nodeFor(GObj* obj) {
    if (Node* n = nodeOf(obj)) return n;
    const int block = ex->nodeCount / kNodesPerBlock;
    const int slot = ex->nodeCount % kNodesPerBlock;
    auto** blockSlot = static_cast<Node**>(PagedArrayAt(ex->blocks, block));
    if (!blockSlot) return nullptr;
    if (slot == 0) {
        *blockSlot = static_cast<Node*>(KernelAlloc(sizeof(Node) * kNodesPerBlock, kAllocZero));
        if (!*blockSlot) return nullptr;
    }
    Node* n = *blockSlot + slot;
    ++ex->nodeCount;
    *n = Node{};
    n->obj = obj;
    n->group = -1;
    n->step = -1;
    obj->updateFlags = reinterpret_cast<uintptr_t>(n);
    return n;
}

void enqueue(Node* n) {
    n->queued = true;
    n->queueNext = nullptr;
    if (ex->queueTail)
        ex->queueTail->queueNext = n;
    else
        ex->queueHead = n;
    ex->queueTail = n;
}

// Requests role e in group d (negative: the group stays) for obj, on behalf of fromObject.
bool mark(int e, GObj* obj, GObj* fromObject, int d) {
    Node* n = nodeFor(obj);
    if (!n) return false;
    if (n->role == 5) {
        n->role = e;
        n->group = d;
        return true;
    }
    if (n->role == e && n->group == d) return true;
    if (e == 1 && (n->flags & kSubMoved)) return true;
    if (e == 3 && (n->flags & kSubCarried)) {
        const Node* from = fromObject ? nodeOf(fromObject) : nullptr;
        if (from && from->group == n->group) {
            if (from->flags & kSubCarried) return true;
            if (!(n->flags & kSubMoved)) e = 2;
        }
    }
    if (n->role != 0) {
        const int bits = kRoleBits[n->role] | kRoleBits[e];
        if (bits == (0x01 | 0x02) && (d == -1 || d == n->group)) {
            e = 2;
        } else if ((bits & 0x01) && (bits & (0x08 | 0x02))) {
            e = 4;
            d = 0;
        }
        if (e < n->role) return true;
    } else if (!n->queued) {
        enqueue(n);
    }
    n->role = e;
    if (d >= 0) n->group = d;
    return true;
}

// The parent counters and the mismatch flag of the object being visited.
void countParents(const Node* n) {
    std::memset(ex->count, 0, sizeof ex->count);
    ex->mismatch = false;
    const GObj* obj = n->obj;
    int last = GObjParentCount(obj) - 1;
    if (obj->constraint == kRowLocus || obj->constraint == kRowValueLocus ||
        obj->constraint == kRowMapPathImage)
        --last;
    for (int i = last; i >= 0; --i) {
        const int c = SubgraphRoleOfPosition(obj, i);
        if (c > kRoleValue) continue;
        const GObj* p = parentAt(obj, i);
        const Node* pn = p ? nodeOf(p) : nullptr;
        const bool inside = pn && !excluded(pn);
        const int seen = inside ? 3 : 1;
        int& counter = ex->count[c];
        counter = counter == 0 || counter == seen ? seen : 2;
        if (!inside) continue;
        if (c == kRolePreImage ? pn->provider != obj : c != kRoleValue && pn->group != n->group)
            ex->mismatch = true;
    }
}

// Marks the parents whose role code is in codeMask with role and group, last parent first.
bool markParents(int codeMask, int role, int group, int flag, Node* n) {
    GObj* obj = n->obj;
    for (int i = GObjParentCount(obj) - 1; i >= 0; --i) {
        const int c = SubgraphRoleOfPosition(obj, i);
        if (!((codeMask >> c) & 1)) continue;
        GObj* p = parentAt(obj, i);
        if (!p) continue;
        Node* pn = nodeOf(p);
        if (c == kRoleText && !pn && (plainText(obj) || flag != 0 || group != 0)) continue;
        if (c == kRoleValue && !pn && flag == 0) continue;
        if (role == 2) {
            pn = nodeFor(p);
            if (!pn) return false;
            pn->provider = obj;
        }
        if (!mark(role, p, obj, group)) return false;
    }
    return true;
}

bool sameParentsAndValues(const GObj* a, const GObj* b) {
    const int n = GObjParentCount(a);
    if (n != GObjParentCount(b)) return false;
    for (int i = 1; i < n; ++i)
        if (ArenaItemAt(a->parents, i) != ArenaItemAt(b->parents, i)) return false;
    const int v = ArenaCountOf(a->values);
    if (v != ArenaCountOf(b->values)) return false;
    for (int i = 0; i < v; ++i)
        if (ArenaItemAt(a->values, i) != ArenaItemAt(b->values, i)) return false;
    return true;
}

// The equivalence group of the node's object: the number of the first registered object of the
// same group, carried, with the same construction, parents (past the first) and values; else a
// new number. 0 when the group table cannot grow.
int groupOf(const Node* n) {
    const GObj* obj = n->obj;
    for (int g = 1; g < ex->nextGroup; ++g) {
        const auto* ref = static_cast<const ObjRef*>(PagedArrayAt(ex->groups, g));
        const GObj* other = ref ? ObjRefDerefChecked(*ref) : nullptr;
        const Node* on = other ? nodeOf(other) : nullptr;
        if (on && on->group == n->group && (on->flags & kSubCarried) &&
            other->constraint == obj->constraint && sameParentsAndValues(other, obj))
            return g;
    }
    auto* slot = static_cast<ObjRef*>(PagedArrayAt(ex->groups, ex->nextGroup));
    if (!slot) return 0;
    *slot = ObjRefOf(obj);
    return ex->nextGroup++;
}

// The second half of demotion: the parents the counters show inconsistent are moved too.
bool demoteTail(Node* n) {
    const int* c = ex->count;
    int mask = kMaskPlainAndText;
    if (c[2] > 1) mask |= 0x0e;
    if ((c[1] > 1 && ex->mismatch) || c[3] > 1) mask |= 0x0a;
    if (c[4] > 1) mask |= 0x1a;
    const bool consistent = c[2] != 1 && c[4] != 1 && c[4] != 2 && c[3] != 1;
    if (consistent && (c[4] == 0 || c[4] == 3)) n->flags |= kSubConsistent;
    return markParents(mask, 1, -1, consistent ? 1 : 0, n);
}

// Demotion: the object stays where its parents put it, and its parents are moved instead.
bool demote(Node* n) {
    if ((n->flags & kSubCarried) && n->provider && !mark(4, n->provider, n->obj, 0)) return false;
    n->group = -1;
    n->provider = nullptr;
    n->flags = (n->flags & kSubTextStart) ? kSubTextStart | kSubDemoted : kSubDemoted;
    if (!markParents(kMaskPlainAndText, 1, 0, 0, n)) return false;
    return demoteTail(n);
}

bool visitMoved(Node* n) {
    GObj* obj = n->obj;
    const int* c = ex->count;
    if (textLike(obj)) {
        if (!markParents(kMaskText, 1, 0, 0, n)) return false;
        return demote(n);
    }
    if (both(c[2]) || both(c[3]) || both(c[4])) return demote(n);
    if (c[0] != 0) {
        if (!markParents(1 << kRolePlain, 1, 0, 0, n)) return false;
        return demote(n);
    }
    GObj* first = parentAt(obj, 0);
    const Node* firstNode = first ? nodeOf(first) : nullptr;
    if (c[1] == 2 || (c[1] == 3 && (!firstNode || firstNode->provider != obj))) return demote(n);
    if (n->provider) {
        GObj* provider = n->provider;
        n->provider = nullptr;
        if (!mark(4, provider, obj, 0)) return false;
    }
    n->flags = (c[2] == 0 && c[3] == 0 && c[4] == 0) ? 0x3a : 0x1a;
    n->group = 0;
    if (c[1] == 0) {
        n->flags |= kSubStays;
        return true;
    }
    const int g = groupOf(n);
    if (!g || !first) return false;
    if (c[1] == 3 && firstNode && firstNode->group == g) return true;
    Node* fn = nodeFor(first);
    if (!fn) return false;
    fn->group = g;
    fn->provider = obj;
    return markParents(1 << kRolePreImage, 2, g, 0, n);
}

bool visitCarried(Node* n) {
    const int* c = ex->count;
    if (!ex->mismatch && c[0] == 0 && c[1] == 0 && c[2] <= 1 && c[3] <= 1 && c[4] <= 1) {
        n->flags |= kSubCarried;
        if (textLike(n->obj)) return markParents(kMaskText, 2, n->group, 0, n);
        n->flags |= kSubStays;
        return true;
    }
    if (both(c[3]) || (both(c[2]) && c[1] != 0) || ex->mismatch) return demote(n);
    n->flags = n->group == 0 ? kSubCarried | kSubDemoted : kSubCarried;
    if (!markParents(1 << kRolePlain, 2, n->group, 0, n)) return false;
    if (c[1] == 1) {
        const int g = groupOf(n);
        if (!g || !markParents(1 << kRolePreImage, 2, g, 0, n)) return false;
        n->done = 4;
    }
    const bool settled = n->group == 0 && (c[4] == 0 || c[4] == 3);
    if (both(c[2])) {
        if (!markParents((1 << kRoleDefining) | (1 << kRoleCentre), 2, n->group, 0, n))
            return false;
        if (settled) n->flags |= kSubConsistent;
    }
    if (c[2] == 0 && c[3] == 0 && settled) n->flags |= kSubConsistent;
    if (both(c[4]) && !markParents(1 << kRoleValue, 2, n->group, 0, n)) return false;
    return true;
}

bool visitChild(Node* n) {
    const GObj* obj = n->obj;
    const int* c = ex->count;
    bool demoted = false;
    if (n->flags & kSubCarried) {
        demoted = both(c[2]) || both(c[3]) || both(c[4]);
        for (int i = 0; !demoted && i < GObjParentCount(obj); ++i) {
            if (SubgraphRoleOfPosition(obj, i) != kRolePlain) continue;
            const GObj* p = parentAt(obj, i);
            const Node* pn = p ? nodeOf(p) : nullptr;
            demoted = !pn || pn->group != n->group || !(pn->flags & kSubCarried);
        }
        if (!demoted && c[1] != 0) {
            const int g = groupOf(n);
            if (!g) return false;
            const GObj* first = parentAt(obj, 0);
            const Node* fn = first ? nodeOf(first) : nullptr;
            demoted = !fn || fn->group != g;
        }
        if (demoted && !demote(n)) return false;
    }
    if (!demoted && (n->flags & kSubDemoted) && !(n->flags & kSubConsistent) && !demoteTail(n))
        return false;
    if ((n->flags & kSubTextStart) && !(n->flags & kSubVisited)) {
        n->done &= ~1;
        n->flags |= kSubVisited;
    }
    return true;
}

bool visit(Node* n, int role) {
    if (!n->listed) {
        n->listed = true;
        n->next = nullptr;
        if (ex->tail)
            ex->tail->next = n;
        else
            ex->head = n;
        ex->tail = n;
        if (role != 5) n->flags |= kSubVisited;
    }
    countParents(n);
    bool ok = true;
    switch (role) {
        case 1:
            ok = visitMoved(n);
            break;
        case 2:
            ok = visitCarried(n);
            break;
        case 3:
            ok = visitChild(n);
            break;
        case 4:
            ok = demote(n);
            break;
        default:
            break;
    }
    if (!ok) return false;
    GObj* obj = n->obj;
    if (excluded(n) || (n->done & 1) || plainText(obj)) return true;
    const int children = ArenaCountOf(obj->children);
    for (int i = 0; i < children; ++i) {
        GObj* child = GObjListAt(obj->children, i);
        if (!child) continue;
        const int r = SubgraphParentRole(obj, child);
        if (r == kRoleButton) continue;
        if (!mark(3, child, obj, r == kRolePlain ? n->group : -1)) return false;
    }
    n->done |= 1;
    return true;
}

// A parent that holds an object back in the pair-list walk: it has a node, not excluded.
Node* blockingParent(const Node* n, int i) {
    GObj* p = parentAt(n->obj, i);
    Node* pn = p ? nodeOf(p) : nullptr;
    return pn && pn->listed && !excluded(pn) ? pn : nullptr;
}

// Pass numbers of the pair-list walk: the walk goes down the ordered list again and again,
// emitting each object once no parent of it waits; an object comes out in the first pass in
// which, at its turn, every blocking parent has come out. Computed depth first on an explicit
// stack, parents before children, so that a deep graph costs no native stack.
bool computePasses(Node** stack) {
    for (Node* start = ex->head; start; start = start->next) {
        if (start->pass) continue;
        int depth = 0;
        stack[depth++] = start;
        start->pass = -1;  // on the stack
        while (depth) {
            Node* top = stack[depth - 1];
            Node* wait = nullptr;
            while (!wait && top->cursor < GObjParentCount(top->obj)) {
                Node* pn = blockingParent(top, top->cursor++);
                if (pn && pn->pass == 0) wait = pn;
            }
            if (wait) {
                wait->pass = -1;
                stack[depth++] = wait;
                continue;
            }
            int pass = 1;
            for (int i = 0; i < GObjParentCount(top->obj); ++i) {
                const Node* pn = blockingParent(top, i);
                if (!pn || pn->pass < 0) continue;  // a cycle is broken, never followed
                pass = std::max(pass, pn->order < top->order ? pn->pass : pn->pass + 1);
            }
            top->pass = pass;
            --depth;
        }
    }
    return true;
}

// Builds the pair list from the ordered list. Null when memory runs out.
GObjUpdatePair* buildPairs(int* moving) {
    int n = 0;
    for (Node* node = ex->head; node; node = node->next) node->order = n++;
    auto** order =
        static_cast<Node**>(KernelAlloc(sizeof(Node*) * (size_t(n) + 1), kListAllocFlags));
    if (!order) return nullptr;
    computePasses(order);
    int k = 0;
    for (Node* node = ex->head; node; node = node->next) order[k++] = node;
    std::sort(order, order + n, [](const Node* a, const Node* b) {
        return a->pass != b->pass ? a->pass < b->pass : a->order < b->order;
    });
    auto* pairs = static_cast<GObjUpdatePair*>(
        KernelAlloc(sizeof(GObjUpdatePair) * (size_t(n) + 1), kListAllocFlags));
    if (pairs) {
        *moving = 0;
        for (int i = 0; i < n; ++i) {
            order[i]->done |= 2;
            pairs[i] = {order[i]->obj, order[i]->flags};
            if (order[i]->flags & (kSubCarried | kSubStays | kSubMoved | kSubTextStart)) ++*moving;
        }
        pairs[n] = {nullptr, 0};
    }
    KernelFree(order);
    return pairs;
}

// Builds the step list from the pair list (walked backwards), then drops the steps that feed
// nothing and do not stay, repeatedly. Null when memory runs out or a step has no consumer.
SubgraphStep* buildSteps(GObjUpdatePair* pairs, int moving) {
    auto* steps = static_cast<SubgraphStep*>(
        KernelAlloc(sizeof(SubgraphStep) * (size_t(moving) + 1), kListAllocFlags));
    if (!steps) return nullptr;
    int n = 0;
    int last = 0;
    while (pairs[last].obj) ++last;
    for (int i = last - 1; i >= 0; --i) {
        Node* node = nodeOf(pairs[i].obj);
        if (pairs[i].flags & kSubTextStart) pairs[i].flags = node->flags = kSubTextStep;
        const uint16_t flags = pairs[i].flags;
        if (!(flags & (kSubCarried | kSubStays | kSubMoved))) continue;
        SubgraphStep step = {node->obj, -1, 0, flags, 0};
        if (!(flags & kSubMoved)) {
            // The nearest earlier step whose object is a child of this one.
            const GObj* obj = node->obj;
            for (int c = 0; c < ArenaCountOf(obj->children); ++c) {
                const GObj* child = GObjListAt(obj->children, c);
                const Node* cn = child ? nodeOf(child) : nullptr;
                if (cn && cn->step > step.consumer) step.consumer = cn->step;
            }
            if (step.consumer < 0) {
                KernelFree(steps);
                return nullptr;
            }
            ++steps[step.consumer].refCount;
            step.groupDiffers = nodeOf(steps[step.consumer].obj)->group != node->group;
        }
        node->step = n;
        steps[n++] = step;
    }
    // A consumer always stands before the steps it feeds, so one backward sweep removes chains.
    for (int i = n - 1; i >= 0; --i) {
        if (steps[i].refCount != 0 || (steps[i].flags & kSubStays)) continue;
        steps[i].refCount = -1;
        if (steps[i].consumer >= 0) --steps[steps[i].consumer].refCount;
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) nodeOf(steps[i].obj)->step = steps[i].refCount < 0 ? -1 : kept++;
    for (int i = 0; i < n; ++i)
        if (steps[i].refCount >= 0 && steps[i].consumer >= 0)
            steps[i].consumer = nodeOf(steps[steps[i].consumer].obj)->step;
    kept = 0;
    for (int i = 0; i < n; ++i)
        if (steps[i].refCount >= 0) steps[kept++] = steps[i];
    steps[kept] = {nullptr, -1, 0, 0, 0};
    return steps;
}

// Clears every node's object scratch and frees the nodes and the group table.
void releaseNodes() {
    for (int b = 0; b * kNodesPerBlock < ex->nodeCount; ++b) {
        auto** blockSlot = static_cast<Node**>(PagedArrayAt(ex->blocks, b));
        Node* block = blockSlot ? *blockSlot : nullptr;
        if (!block) continue;
        const int inBlock = std::min(kNodesPerBlock, ex->nodeCount - b * kNodesPerBlock);
        for (int i = 0; i < inBlock; ++i) block[i].obj->updateFlags = 0;
        KernelFree(block);
    }
    PagedArrayFree(ex->blocks);
    PagedArrayFree(ex->groups);
}

}  // namespace

int SubgraphRoleAt(const GObj* obj, int i, int mode) {
    if (!GObjValidRow(obj->constraint) || mode < 0 || mode > 2) return kRolePlain;
    return ConstraintTable[obj->constraint].roles[mode * 5 + std::min(std::max(i, 0), 4)];
}

int SubgraphRoleOfPosition(const GObj* obj, int i) {
    return SubgraphRoleAt(obj, i, roleMode);
}

int SubgraphParentRole(GObj* parent, GObj* child) {
    const ObjRef ref = ObjRefOf(parent);
    const int count = GObjParentCount(child);
    for (int i = 0; i < count; ++i) {
        if (ArenaItemAt(child->parents, i) != ref) continue;
        int code = SubgraphRoleOfPosition(child, i);
        if ((child->constraint == kRowLocus || child->constraint == kRowMapPathImage) && i == 1) {
            // The path of a locus is a defining path only when its driving point runs on it.
            const GObj* driver = parentAt(child, 2);
            if (!driver || driver->constraint != kRowPointOnPath ||
                ArenaItemAt(driver->parents, 0) != ref)
                code = kRolePlain;
        }
        if (code != kRoleButton) return code;
    }
    return kRoleButton;
}

int SubgraphExtract(int mode, GObj* chain, SubgraphStep** steps, GObjUpdatePair** pairs) {
    *steps = nullptr;
    *pairs = nullptr;
    Extraction state;
    ex = &state;
    roleMode = mode;
    state.blocks = PagedArrayCreate(8, int(sizeof(Node*)), 16, kAllocZero);
    state.groups = PagedArrayCreate(50, int(sizeof(ObjRef)), 50, kAllocZero);
    bool ok = state.blocks && state.groups;
    for (GObj* obj = chain; ok && obj; obj = obj->chainNext) {
        if (nodeOf(obj)) continue;
        Node* n = nodeFor(obj);
        if (!n) {
            ok = false;
            break;
        }
        enqueue(n);
        if (textLike(obj)) {
            n->role = 5;
            n->flags = kSubTextStart;
        } else {
            n->role = 1;
        }
    }
    while (ok && state.queueHead) {
        Node* n = state.queueHead;
        state.queueHead = n->queueNext;
        if (!state.queueHead) state.queueTail = nullptr;
        n->queued = false;
        const int role = n->role;
        n->role = 0;
        ok = visit(n, role);
    }
    GObjUpdatePair* pairList = nullptr;
    SubgraphStep* stepList = nullptr;
    int moving = 0;
    if (ok) pairList = buildPairs(&moving);
    if (pairList) stepList = buildSteps(pairList, moving);
    if (state.blocks)
        releaseNodes();
    else
        PagedArrayFree(state.groups);
    ex = nullptr;
    if (!stepList) {
        KernelFree(pairList);
        return 0;
    }
    *steps = stepList;
    *pairs = pairList;
    return 1;
}

int SubgraphCollectMarked(GObj* chain, GObjUpdatePair** pairs) {
    *pairs = nullptr;
    roleMode = 0;
    for (GObj* obj = chain; obj; obj = obj->chainNext) obj->updateFlags = kSubgraphSeed;
    // The object list is in dependency order, so one forward pass sees every parent's mark
    // before its children.
    int count = 0;
    for (GObj* obj = CurrentSketch ? CurrentSketch->firstObject : nullptr; obj;
         obj = obj->listNext) {
        const int n = GObjParentCount(obj);
        for (int i = 0; i < n && !(obj->updateFlags & kSubgraphReached); ++i) {
            GObj* p = parentAt(obj, i);
            if (p && p->updateFlags && SubgraphParentRole(p, obj) != kRoleButton)
                obj->updateFlags |= kSubgraphReached;
        }
        if (obj->updateFlags) ++count;
    }
    auto* list = static_cast<GObjUpdatePair*>(
        KernelAlloc(sizeof(GObjUpdatePair) * (size_t(count) + 1), kListAllocFlags));
    int k = 0;
    for (GObj* obj = CurrentSketch ? CurrentSketch->firstObject : nullptr; obj;
         obj = obj->listNext) {
        if (!obj->updateFlags) continue;
        if (list) list[k++] = {obj, uint16_t(obj->updateFlags)};
        obj->updateFlags = 0;
    }
    for (GObj* obj = chain; obj; obj = obj->chainNext) obj->updateFlags = 0;
    if (!list) return 0;
    list[k] = {nullptr, 0};
    *pairs = list;
    return 1;
}
