// Node slot lists; see nodeslot.h.
#include "text/nodeslot.h"

#include <cstring>

#include "kernel/heap.h"

NodeSlotList* NodeSlotListNew(int count) {
    if (count < 0 || count > 0xFFFF) return nullptr;
    // The range check above bounds this sum, so a list of 3 slots takes one header plus 3 slot
    // sizes.
    const size_t bytes = sizeof(NodeSlotList) + size_t(count) * sizeof(NodeSlot);
    auto* list = static_cast<NodeSlotList*>(KernelAlloc(bytes, 0));
    if (!list) return nullptr;
    std::memset(static_cast<void*>(list), 0, bytes);
    list->count = count;
    // The slots start right behind the header, so a single KernelFree releases both.
    list->slots = reinterpret_cast<NodeSlot*>(list + 1);
    return list;
}

void NodeSlotListFree(NodeSlotList* list) {
    if (list) KernelFree(list);
}

NodeSlot* NodeSlotAt(NodeSlotList* list, int index) {
    if (!list || index < 0 || index >= list->count) return nullptr;
    return &list->slots[index];
}
