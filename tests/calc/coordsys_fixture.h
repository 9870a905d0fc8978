// Helpers of the coordinate-system suites: axes and systems made through the kernel with their
// creation data, systems of length axes whose units follow value objects, of unit-point axes and
// of unit-circle axes.
#pragma once

#include <initializer_list>

#include "calc/coordsys.h"
#include "geometry/constraint.h"
#include "tests/geometry/geom_fixture.h"

namespace cstest {

inline constexpr GeomPoint kOrigin = {100, 200};

inline CoordSystem& CS(GObj* obj) {
    return *reinterpret_cast<CoordSystem*>(obj);
}
inline AxisObject& AX(GObj* obj) {
    return *reinterpret_cast<AxisObject*>(obj);
}

// An axis of the construction with its creation data, created and computed.
inline GObj* MakeAxis(int row, std::initializer_list<GObj*> parents, int horizontal, int trig = 0,
                      std::initializer_list<double> values = {}) {
    int32_t data[2] = {horizontal, trig};
    uint16_t status = 0;
    ArenaList list = values.size() ? gobjtest::Values(values) : 0;
    GObj* a = GObjCreate(row, 0, gobjtest::Parents(parents), data, list, 1, 0, &status);
    EXPECT_NE(a, nullptr);
    if (a) GObjRecompute(a, nullptr, 0);
    return a;
}

inline GObj* MakeSystem(GObj* x, GObj* y, int form, int display = 0) {
    int32_t data[2] = {form, display};
    uint16_t status = 0;
    GObj* cs = GObjCreate(kRowCoordSystem, 0, gobjtest::Parents({x, y}), data, 0, 1, 0, &status);
    EXPECT_NE(cs, nullptr);
    if (cs) GObjRecompute(cs, nullptr, 0);
    return cs;
}

struct Sys {
    GObj* O;   // origin point
    GObj* vx;  // value objects of length axes, or unit points
    GObj* vy;
    GObj* ux;  // unit points of unit-point axes
    GObj* uy;
    GObj* X;
    GObj* Y;
    GObj* cs;
};

inline CoordSystem& CS(const Sys& s) {
    return CS(s.cs);
}

// Length axes (construction 67) at kOrigin with the units as values (a pixel sketch).
inline Sys MakeSys(double ux, double uy, int form, int xTrig, int yTrig) {
    Sys s{};
    s.O = geomtest::FreePoint(kOrigin.x, kOrigin.y);
    s.vx = geomtest::ValueObject(ux);
    s.vy = geomtest::ValueObject(uy);
    s.X = MakeAxis(kRowAxisLength, {s.O, s.vx}, 1, xTrig);
    s.Y = MakeAxis(kRowAxisLength, {s.O, s.vy}, 0, yTrig);
    s.cs = MakeSystem(s.X, s.Y, form);
    return s;
}

// Sets the value objects of a MakeSys system and recomputes its axes and the system.
inline void SetUnits(Sys& s, double ux, double uy) {
    for (auto [obj, v] : {std::pair{s.vx, ux}, std::pair{s.vy, uy}}) {
        auto* m = reinterpret_cast<MeasureObject*>(obj);
        m->part.num.value = v;
    }
    GObjRecompute(s.X, nullptr, 0);
    GObjRecompute(s.Y, nullptr, 0);
    GObjRecompute(s.cs, nullptr, 0);
}

// Unit-point axes: x through a unit point of construction 60, y through one tied to it
// (construction 62, hidden 4, holding its distance for the untied form).
inline Sys MakeUnitPointSys(double unit, int form) {
    Sys s{};
    s.O = geomtest::FreePoint(kOrigin.x, kOrigin.y);
    s.ux = geomtest::Build(kRowUnitX, {s.O}, {unit});
    uint16_t status = 0;
    s.uy = GObjCreate(kRowUnitAlt, 4, gobjtest::Parents({s.ux}), nullptr, gobjtest::Values({unit}),
                      1, 0, &status);
    if (s.uy) GObjRecompute(s.uy, nullptr, 0);
    s.X = MakeAxis(kRowAxisUnitPoint, {s.O, s.ux}, 1);
    s.Y = MakeAxis(kRowAxisUnitPoint, {s.O, s.uy}, 0);
    s.cs = MakeSystem(s.X, s.Y, form);
    return s;
}

// Axes of a unit circle centred at kOrigin.
inline Sys MakeCircleSys(double unit, int form) {
    Sys s{};
    s.O = geomtest::FreePoint(kOrigin.x, kOrigin.y);
    GObj* circle =
        geomtest::Build(kRowCircle, {s.O, geomtest::FreePoint(kOrigin.x + unit, kOrigin.y)});
    s.X = MakeAxis(kRowAxisCircle, {circle}, 1);
    s.Y = MakeAxis(kRowAxisCircle, {circle}, 0);
    s.cs = MakeSystem(s.X, s.Y, form);
    return s;
}

}  // namespace cstest
