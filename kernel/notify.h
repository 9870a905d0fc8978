// Listener lists: {callback, user data} nodes that an owner (an object, a sketch, the kernel's
// shut-down list) notifies of events, newest first. A listener may be retired while a
// notification runs; retired nodes stay linked until a purge, and a list is never purged while
// it is being walked. User-interface thread only; no locks.
#pragma once

// Called with (subject, user, event); a null subject means the listener is being released: it
// must forget the list and free its user data if it owns it.
using ListenerCallback = void (*)(void* subject, void* user, int event);

struct ListenerNode {
    ListenerNode* next;         // the next (older) listener
    void* user;                 // the listener's data
    ListenerCallback callback;  // the listener
    int removed;                // 1 once retired; freed at the next purge
};

// The head pointer that the list's owner keeps.
using ListenerList = ListenerNode*;

// Links a new listener at the head; returns it, or null (nothing added) when out of memory.
ListenerNode* NotifyAdd(ListenerList* list, void* user, ListenerCallback callback);

// Retires a listener: calls it once with (null, user, 0) and flags it. A retired node is left
// alone.
void NotifyRemove(ListenerNode* node);

// Calls every listener that is not retired with (subject, user, event), in order; purges the
// list afterwards when any node is retired.
void NotifyAll(ListenerList* list, void* subject, int event);

// Frees every retired node, keeping the others in order. While the list is being walked the
// purge waits for the walk's end.
void NotifyPurge(ListenerList* list);

// Releases every listener that is not retired (null subject) and flags it, then purges, leaving
// an empty list (at the end of a walk in progress).
void NotifyReleaseAll(ListenerList* list);
