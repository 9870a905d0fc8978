// Shared helpers of the object suites: building objects in the current sketch and swapping the
// class table that object creation reads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"

namespace gobjtest {

inline ArenaList Parents(std::initializer_list<GObj*> objs) {
    ArenaList list = 0;
    for (GObj* o : objs) EXPECT_EQ(GObjListAppend(&list, o), 1);
    return list;
}

inline ArenaList Values(std::initializer_list<double> values) {
    ArenaList list = 0;
    for (double v : values) {
        uint32_t words[2];
        std::memcpy(words, &v, sizeof v);
        EXPECT_EQ(ArenaAppend(&list, words[0]), 1);
        EXPECT_EQ(ArenaAppend(&list, words[1]), 1);
    }
    return list;
}

// The values of a rotation by degrees: sin, cos.
inline ArenaList Rotation(double degrees) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    return Values({std::sin(r), std::cos(r)});
}

// GObjCreate with the status returned through status (when given).
inline GObj* Make(int constraint, std::initializer_list<GObj*> parents, int hidden = 0,
                  ArenaList values = 0, int recordUndo = 0, uint16_t* status = nullptr,
                  int insert = 1) {
    uint16_t s = 0xFFFF;
    GObj* obj =
        GObjCreate(constraint, hidden, Parents(parents), nullptr, values, insert, recordUndo, &s);
    if (status) *status = s;
    return obj;
}

// A free point, inserted and defined.
inline GObj* Point(int hidden = 0) {
    GObj* p = Make(0, {}, hidden);
    p->defined = 1;
    return p;
}

// An object of the class and genus as a free object (constraint 0), inserted.
inline GObj* FreeOfClass(int objClass, int genus, int layerKey = kGObjLayerKeyUnplaced,
                         int insert = 1) {
    GObjTemplate templ = {};
    templ.objClass = objClass;
    templ.genus = genus;
    templ.layerKey = layerKey;
    templ.opacity = 1.0f;
    uint16_t status;
    return GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, insert, 0, &status, 0);
}

// The objects of a ring, from its head.
inline std::vector<GObj*> Ring(int category) {
    std::vector<GObj*> out;
    GObj* head = CurrentSketch->rings[category];
    for (GObj* o = head; o;) {
        out.push_back(o);
        o = o->ringNext;
        if (o == head) break;
    }
    return out;
}

// Points creation at a copy of the class table for its lifetime; rows may be changed.
class ClassTableGuard {
  public:
    ClassTableGuard() : previous_(GObjClassRows) {
        std::copy(std::begin(ObjClassTable), std::end(ObjClassTable), rows_.begin());
        GObjClassRows = rows_.data();
    }
    ~ClassTableGuard() { GObjClassRows = previous_; }
    ClassTableGuard(const ClassTableGuard&) = delete;
    ClassTableGuard& operator=(const ClassTableGuard&) = delete;
    ObjClassRow& operator[](int c) { return rows_[size_t(c)]; }

  private:
    std::array<ObjClassRow, kObjClassCount> rows_;
    const ObjClassRow* previous_;
};

}  // namespace gobjtest
