// Free points at seeded pseudo-random places of a 1600 x 1200 area of the current sketch, as the
// hit-testing benchmarks scan them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"

namespace benchpoints {

// Makes count free points in the current sketch (the same places for every run) and gives the
// point layer's bounds in the order its walk meets them: from the head's successor round to the
// head. Stops the process when an object cannot be made.
inline std::vector<Rect16> Scatter(int count) {
    uint32_t seed = 12345;
    for (int i = 0; i < count; i++) {
        uint16_t status = 0;
        GObj* p = GObjCreate(0, 0, 0, nullptr, 0, 1, 0, &status);
        if (!p) std::abort();
        seed = seed * 1103515245 + 12345;
        const double x = (seed >> 8) % 1600;
        seed = seed * 1103515245 + 12345;
        const double y = (seed >> 8) % 1200;
        PointObjSetValue(p, x, y, 1, nullptr, 0);
    }
    std::vector<Rect16> bounds;
    GObj* head = CurrentSketch->rings[11];
    if (!head) std::abort();
    for (GObj* o = head->ringNext;; o = o->ringNext) {
        bounds.push_back(o->bounds);
        if (o == head) break;
    }
    return bounds;
}

}  // namespace benchpoints
