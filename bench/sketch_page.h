// The page of the document benchmarks: groups of ten objects of the round-trip mix (free points,
// segments, points on segments, midpoints, circles, lines, unit points), built through the kernel.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

namespace benchpage {

inline constexpr int kRowMidpoint = 1;
inline constexpr int kRowSegment = 2;
inline constexpr int kRowCircle = 3;
inline constexpr int kRowPointOnPath = 15;
inline constexpr int kRowUnitX = 60;
inline constexpr int kRowLine = 71;

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "bench: %s\n", what);
    std::abort();
}

// Builds one object in the current sketch and recomputes it at once, so the parents must already
// hold their values. Their order counts: a circle is centred on the first and passes through the
// second. Any failure aborts, so callers use the result without a null test.
inline GObj* Make(int row, std::initializer_list<GObj*> parents,
                  std::initializer_list<double> values = {}) {
    ArenaList list = 0;
    for (GObj* p : parents)
        if (!GObjListAppend(&list, p)) Fail("out of memory");
    ArenaList data = 0;
    if (values.size()) {
        // Each double fills two list items: {0.25} asks for 2 items and copies 8 bytes. With no
        // values, data stays 0.
        const uint32_t items = uint32_t(values.size() * 2);
        if (!ArenaAllocCount(items, &data, items)) Fail("out of memory");
        std::memcpy(ArenaItems(data), values.begin(), values.size() * sizeof(double));
    }
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, data, 1, 0, &status);
    if (!obj) Fail("an object could not be created");
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

inline GObj* Point(double x, double y) {
    // The position is set after creation, and must be set before any dependent is made from the
    // point.
    GObj* p = Make(0, {});
    PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// The page: groups of ten objects until n.
inline SketchRecord* BuildPage(int n) {
    SketchRecord* sketch = SketchCreate(nullptr);
    if (!sketch) Fail("no sketch");
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    int made = 0;
    // Only whole groups are made: n = 25 gives 20 objects, and n below 10 an empty page.
    for (int i = 0; made + 10 <= n; ++i) {
        // Groups step along rows of 100, so i = 250 starts at x = 350, y = 10.
        const double x = (i % 100) * 7.0;
        const double y = (i / 100) * 5.0;
        GObj* a = Point(x, y);
        GObj* b = Point(x + 30, y + 10);
        GObj* seg = Make(kRowSegment, {a, b});
        Make(kRowPointOnPath, {seg}, {0.25});
        Make(kRowMidpoint, {seg});
        Make(kRowCircle, {a, b});
        Make(kRowLine, {a, b});
        GObj* c = Point(x - 5, y - 5);
        Make(kRowUnitX, {c}, {50});
        Make(kRowSegment, {b, c});
        // Must match the objects made above, the three from Point included.
        made += 10;
    }
    SketchSetCurrent(previous, nullptr);
    return sketch;
}

// A document of one such page of n objects, in a window of 800 x 600.
inline DocRecord* BuildDocument(int n) {
    DocRecord* doc = nullptr;
    if (DocCreate(&doc, nullptr)) Fail("no document");
    SketchRecord* page = BuildPage(n);
    if (DocInsertElement(kDocPages, page, doc, nullptr)) Fail("no page");
    page->doc = doc;
    doc->windowWidth = 800;
    doc->windowHeight = 600;
    return doc;
}

inline void Destroy(SketchRecord* sketch) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    SketchDestroy(sketch);
    // If the destroyed sketch was itself current, restoring it would leave a dangling pointer, so
    // none is made current.
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
}

}  // namespace benchpage
