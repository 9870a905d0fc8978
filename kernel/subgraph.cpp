// Construction subgraphs; see subgraph.h.
#include "kernel/subgraph.h"

#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"

// INTERIM: SubgraphCollectMarked follows every child; children reached only as the targets of
// action buttons (parent role 7) are not left out yet.
int SubgraphCollectMarked(GObj* chain, GObjUpdatePair** pairs) {
    *pairs = nullptr;
    if (!chain) return 1;
    // Only the seeds that the collection chains are marked, so that every mark is cleared below:
    // one seed always, several only while they are listed.
    for (GObj* obj = chain; obj; obj = obj->chainNext)
        if (!chain->chainNext || GObjIsListed(obj)) obj->updateFlags = kSubgraphSeed;
    GObj* head = chain;
    const int count = GObjCollectDependents(&head, 0);
    const uint32_t mark = head ? head->visitMark : 0;
    auto* list =
        static_cast<GObjUpdatePair*>(KernelAlloc(sizeof(GObjUpdatePair) * (size_t(count) + 1), 0));
    int n = 0;
    for (GObj* obj = head; obj; obj = obj->chainNext) {
        if (list) {
            uint16_t flags = uint16_t(obj->updateFlags);
            for (int i = 0; i < ArenaCountOf(obj->parents); ++i) {
                GObj* p = GObjListAt(obj->parents, i);
                if (p && p->visitMark == mark) flags |= kSubgraphReached;
            }
            list[n++] = {obj, flags};
        }
        obj->updateFlags = 0;
    }
    if (!list) return 0;
    list[n] = {nullptr, 0};
    *pairs = list;
    return 1;
}
