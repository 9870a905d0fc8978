// Listener lists; see notify.h.
#include "kernel/notify.h"

#include "kernel/heap.h"

namespace {

// A NotifyAll in progress on a list; nested walks form a stack.
struct Walk {
    ListenerList* list;
    bool purgeWanted;  // a purge was asked for during the walk
    Walk* outer;
};

Walk* walks = nullptr;

Walk* walkOf(ListenerList* list) {
    for (Walk* w = walks; w; w = w->outer) {
        if (w->list == list) return w;
    }
    return nullptr;
}

void purgeNow(ListenerList* list) {
    ListenerNode** p = list;
    while (ListenerNode* n = *p) {
        if (n->removed) {
            *p = n->next;
            RtFree(n);
        } else {
            p = &n->next;
        }
    }
}

}  // namespace

ListenerNode* NotifyAdd(ListenerList* list, void* user, ListenerCallback callback) {
    auto* n = static_cast<ListenerNode*>(RtAlloc(sizeof(ListenerNode)));
    if (!n) return nullptr;
    *n = ListenerNode{*list, user, callback, 0};
    *list = n;
    return n;
}

void NotifyRemove(ListenerNode* node) {
    if (node->removed) return;
    // Flag first, so a release callback that retires itself again does nothing.
    node->removed = 1;
    node->callback(nullptr, node->user, 0);
}

void NotifyAll(ListenerList* list, void* subject, int event) {
    Walk walk{list, false, walks};
    walks = &walk;
    bool anyRemoved = false;
    for (ListenerNode* n = *list; n; n = n->next) {
        if (!n->removed) n->callback(subject, n->user, event);
    }
    walks = walk.outer;
    for (ListenerNode* n = *list; n; n = n->next) anyRemoved |= n->removed != 0;
    if (anyRemoved || walk.purgeWanted) NotifyPurge(list);
}

void NotifyPurge(ListenerList* list) {
    if (Walk* w = walkOf(list)) {
        w->purgeWanted = true;
        return;
    }
    purgeNow(list);
}

void NotifyReleaseAll(ListenerList* list) {
    for (ListenerNode* n = *list; n; n = n->next) {
        if (!n->removed) {
            n->removed = 1;
            n->callback(nullptr, n->user, 0);
        }
    }
    NotifyPurge(list);
}
