// The hit walk's per-layer lists; see hitlist.h.
#include "kernel/hitlist.h"

#include <atomic>
#include <new>

#include "kernel/gobj.h"
#include "kernel/sketch.h"

namespace {

// +1 on every ring change in any sketch. Rings of other sketches may be linked on other threads
// (pages being read), hence the atomic; the lists themselves are only made and read by the hit
// walk on the main thread.
std::atomic<uint64_t> ringGeneration{1};

// The lists of the sketch last walked, as they stood at generation.
struct Cache {
    const SketchRecord* sketch = nullptr;
    uint64_t generation = 0;
    std::shared_ptr<const HitList> layers[kGObjCategoryCount];
};

Cache cache;

// The ring from its head; null when the memory cannot be had.
std::shared_ptr<const HitList> make(GObj* head) {
    try {
        auto list = std::make_shared<HitList>();
        for (GObj* obj = head;;) {
            list->items.push_back(obj);
            obj = obj->ringNext;
            if (obj == head || obj == kNoLink || !obj) break;
        }
        return list;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

int HitList::IndexOf(const GObj* obj) const {
    if (obj && obj == lastAsked) return lastIndex;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] != obj) continue;
        lastAsked = obj;
        lastIndex = int(i);
        return lastIndex;
    }
    return -1;
}

void HitListRingsChanged() {
    ringGeneration.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<const HitList> HitListOf(SketchRecord* sketch, int layer) {
    if (!sketch || layer < 0 || layer >= kGObjCategoryCount) return nullptr;
    GObj* head = sketch->rings[layer];
    if (!head) return nullptr;
    const uint64_t now = ringGeneration.load(std::memory_order_relaxed);
    if (cache.sketch != sketch || cache.generation != now) {
        for (auto& list : cache.layers) list.reset();
        cache.sketch = sketch;
        cache.generation = now;
    }
    std::shared_ptr<const HitList>& list = cache.layers[layer];
    // A head that is not the list's first item means a change that was not told: make it again.
    if (!list || list->items.front() != head) list = make(head);
    return list;
}
