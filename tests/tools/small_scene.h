// The small scene several tools tests build on: three free points and the four shapes through
// them, made in the current sketch.
#pragma once

#include <array>

#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "tests/geometry/geom_fixture.h"

namespace toolstest {

// #1 (40, 40), #2 (160, 50), #3 (100, 120); #4 segment #1 #2; #5 circle about #3 through #1;
// #6 line #2 #3; #7 arc about #3 from #2 round to #1. Returns the three points.
inline std::array<GObj*, 3> SmallScene() {
    GObj* a = geomtest::FreePoint(40, 40);
    GObj* b = geomtest::FreePoint(160, 50);
    GObj* c = geomtest::FreePoint(100, 120);
    geomtest::Build(kRowSegment, {a, b});
    geomtest::Build(kRowCircle, {c, a});
    geomtest::Build(kRowLine, {b, c});
    geomtest::Build(92, {c, b, a});
    return {a, b, c};
}

}  // namespace toolstest
