// Shared helpers of the recomputation and graph suites: objects built in the current sketch
// without reuse, so that equal constructions on one parent stay distinct objects.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "geometry/constraint.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"

namespace graphtest {

// Construction rows by what the suites need of their flags, beside those of constraint.h:
// kRowMidpoint has bit 0 (defined only with defined parents), kRowMergedText flag 0x80.
inline constexpr int kRowIterImage = 18;     // no bit 0; 0x80 under a dynamic text (104)
inline constexpr int kRowShowsObjects = 87;  // flag 0x80
inline constexpr int kRowTable = 105;        // flag bit 20

inline ArenaList ParentList(const std::vector<GObj*>& parents) {
    ArenaList list = 0;
    for (GObj* p : parents) EXPECT_EQ(GObjListAppend(&list, p), 1);
    return list;
}

// An object of the construction over the parents, created without reuse and inserted at the end
// of the list (insert 0 leaves it out of the list). A free object (row 0) is a defined point.
inline GObj* Make(int constraint, const std::vector<GObj*>& parents = {}, int hidden = 0,
                  int insert = 1) {
    GObjTemplate templ = {};
    templ.constraint = constraint;
    templ.hidden = hidden;
    templ.objClass = 1;
    templ.genus = 4;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, ParentList(parents), 0, nullptr, insert, 0,
                                      &status, 0);
    EXPECT_NE(obj, nullptr);
    if (obj) obj->defined = 1;
    return obj;
}

inline GObj* Free(int hidden = 0) {
    return Make(kRowFree, {}, hidden);
}

// The object list of the current sketch, in order.
inline std::vector<GObj*> ListOrder() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}

// A chain through chainNext, from head.
inline std::vector<GObj*> Chain(GObj* head) {
    std::vector<GObj*> out;
    for (GObj* o = head; o && out.size() < 1000000; o = o->chainNext) out.push_back(o);
    return out;
}

// 1 when every listed object stands after all its listed parents.
inline bool ParentsBeforeChildren() {
    std::unordered_map<const GObj*, size_t> position;
    std::vector<GObj*> order = ListOrder();
    for (size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
    for (size_t i = 0; i < order.size(); ++i) {
        for (int k = 0; k < ArenaCountOf(order[i]->parents); ++k) {
            auto it = position.find(GObjListAt(order[i]->parents, k));
            if (it != position.end() && it->second >= i) return false;
        }
    }
    return true;
}

}  // namespace graphtest
