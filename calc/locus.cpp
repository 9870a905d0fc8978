// Loci: the chain from a driver to a traced object, and the creation of loci and images.
#include "calc/locus.h"

#include <unordered_set>
#include <vector>

#include "kernel/gobj.h"
#include "kernel/sketch.h"

// INTERIM: the locus module is not built (loci): the chain is found by two walks over the
// dependency graph without passing over existing loci of the same pair.
int LocusFindPath(GObj* path, GObj* driver, GObj* traced, int pathMustNotDepend) {
    if (!driver || !traced || !CurrentSketch) return 0;
    // Every descendant of the driver, the driver included.
    std::unordered_set<GObj*> below = {driver};
    std::vector<GObj*> stack = {driver};
    while (!stack.empty()) {
        GObj* obj = stack.back();
        stack.pop_back();
        for (int i = 0; i < ArenaCountOf(obj->children); ++i) {
            GObj* child = GObjListAt(obj->children, i);
            if (child && below.insert(child).second) stack.push_back(child);
        }
    }
    if (!below.count(traced)) return 0;
    if (pathMustNotDepend && path && below.count(path)) return 0;
    // The ancestors of the traced object among them.
    std::unordered_set<GObj*> chain = {traced};
    stack = {traced};
    while (!stack.empty()) {
        GObj* obj = stack.back();
        stack.pop_back();
        for (int i = 0; i < ArenaCountOf(obj->parents); ++i) {
            GObj* parent = GObjListAt(obj->parents, i);
            if (parent && below.count(parent) && chain.insert(parent).second)
                stack.push_back(parent);
        }
    }
    GObj* last = nullptr;
    for (GObj* obj = driver; obj; obj = obj->listNext) {
        if (!chain.count(obj)) continue;
        if (last) last->chainNext = obj;
        last = obj;
        if (obj == traced) break;
    }
    if (!last || last != traced) return 0;
    traced->chainNext = nullptr;
    return 1;
}

// INTERIM: the locus module is not built (loci): no locus or image is made.
GObj* LocusCreate(GObj*, GObj*, GObj*, CustomXformRecord*) {
    return nullptr;
}
