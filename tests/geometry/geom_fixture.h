// Shared helpers of the geometry suites: objects made through GObjCreate (which does not compute)
// and then recomputed, free points placed and dragged as a drag step does, and hand-made value
// objects and coordinate systems for the constructions that read them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "calc/coordsys.h"
#include "calc/measure.h"
#include "geometry/constraint.h"
#include "geometry/paramcolor.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"

namespace geomtest {

// An object of the construction, created with reuse allowed and recomputed. status may be null.
inline GObj* Build(int row, std::initializer_list<GObj*> parents,
                   std::initializer_list<double> values = {}, uint16_t* status = nullptr) {
    uint16_t s = 0;
    ArenaList list = values.size() ? gobjtest::Values(values) : 0;
    GObj* obj = GObjCreate(row, 0, gobjtest::Parents(parents), nullptr, list, 1, 0, &s);
    EXPECT_NE(obj, nullptr) << "row " << row;
    if (status) *status = s;
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

// The same over parents and values known only at run time, the values stored as doubles.
inline GObj* BuildWith(int row, const std::vector<GObj*>& parents,
                       const std::vector<double>& values) {
    ArenaList p = 0, v = 0;
    for (GObj* o : parents) EXPECT_EQ(GObjListAppend(&p, o), 1);
    for (double d : values) {
        uint32_t w[2];
        std::memcpy(w, &d, sizeof d);
        ArenaAppend(&v, w[0]);
        ArenaAppend(&v, w[1]);
    }
    uint16_t s = 0;
    GObj* obj = GObjCreate(row, 0, p, nullptr, v, 1, 0, &s);
    EXPECT_NE(obj, nullptr) << row;
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

// A free point at (x, y).
inline GObj* FreePoint(double x, double y) {
    GObj* p = Build(0, {});
    if (p) PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

inline GeomPoint Pos(GObj* obj) {
    return PointObjPosition(obj);
}

// Double i of the object's values list.
inline double PoolDouble(GObj* obj, int i) {
    double v = 0;
    EXPECT_GE(ArenaCountOf(obj->values), 2 * (i + 1));
    if (ArenaCountOf(obj->values) >= 2 * (i + 1))
        std::memcpy(&v, ArenaItems(obj->values) + 2 * i, sizeof v);
    return v;
}

// Moves a free point as a drag step does and recomputes its dependents.
inline void Move(GObj* p, double x, double y) {
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    GObjUpdateFrom(p);
}

// A measurement holding a value (defined unless told otherwise).
inline GObj* ValueObject(double value, int defined = 1) {
    GObj* obj = gobjtest::FreeOfClass(7, 28);
    EXPECT_NE(obj, nullptr);
    auto* m = reinterpret_cast<MeasureObject*>(obj);
    m->part.num.value = value;
    m->part.num.valueDefined = defined;
    obj->defined = 1;
    return obj;
}

// A defined coordinate system with its origin and unit lengths.
inline GObj* CoordSys(double ox, double oy, double ux, double uy) {
    GObj* obj = gobjtest::FreeOfClass(8, 34);
    EXPECT_NE(obj, nullptr);
    auto* cs = reinterpret_cast<CoordSystem*>(obj);
    cs->origin[0] = ox;
    cs->origin[1] = oy;
    cs->unit[0] = ux;
    cs->unit[1] = uy;
    obj->defined = 1;
    return obj;
}

// The image of target coloured by the sources, with the colour record's mode and parameter range,
// recomputed.
inline GObj* ParamColoured(GObj* target, std::initializer_list<GObj*> sources, uint32_t mode,
                           double start, double end) {
    ArenaList parents = 0;
    EXPECT_EQ(GObjListAppend(&parents, target), 1);
    for (GObj* s : sources) EXPECT_EQ(GObjListAppend(&parents, s), 1);
    uint16_t status = 0;
    GObj* obj = GObjCreate(kRowParamColour, 0, parents, nullptr,
                           ParamColorRecordList({mode, start, end}), 1, 0, &status);
    EXPECT_NE(obj, nullptr);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

}  // namespace geomtest
