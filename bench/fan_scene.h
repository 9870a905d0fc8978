// The fan scene of the fan benchmark and the window tests: one free point P and n spokes, each a
// free point F, the segment PF, its midpoint M and the circle about M through F. The spokes' ends
// turn by the golden angle about P, at distances spread between inner and inner + span, the
// vertical ones squashed by squash.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "docfile/docio.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"

struct GObj;

namespace fanscene {

struct Shape {
    double cx, cy;       // P
    double inner, span;  // distances of the spokes' ends from P
    double squash;       // vertical scale of the ends' offsets
};

// Where the end of spoke i lies.
inline GeomPoint SpokeEnd(const Shape& s, int i) {
    const double angle = i * 2.399963229728653;
    const double r = s.inner + s.span * ((i * 37) % 101) / 100.0;
    return {s.cx + r * std::cos(angle), s.cy + s.squash * r * std::sin(angle)};
}

// Builds the spokes about p on the current sketch with the caller's makers, point(x, y) and
// make(row, {parents}); returns the spokes' objects in order (F, segment, M, circle per spoke).
template <class PointFn, class MakeFn>
std::vector<GObj*> BuildSpokes(GObj* p, const Shape& s, int n, PointFn point, MakeFn make) {
    std::vector<GObj*> objs;
    for (int i = 0; i < n; ++i) {
        const GeomPoint at = SpokeEnd(s, i);
        GObj* f = point(at.x, at.y);
        GObj* segment = make(kRowSegment, {p, f});
        GObj* mid = make(kRowMidpoint, {segment});
        GObj* circle = make(kRowCircle, {mid, f});
        objs.insert(objs.end(), {f, segment, mid, circle});
    }
    return objs;
}

// Saves the fan of n spokes about P (shape.cx, shape.cy) as a document of one page whose window
// is width x height, at path (ASCII). 0, or the code of the failed step.
template <class PointFn, class MakeFn>
int SaveDocument(const std::string& path, const Shape& s, int n, int width, int height,
                 PointFn point, MakeFn make) {
    DocRecord* doc = nullptr;
    if (int rc = DocCreate(&doc, nullptr)) return rc;
    SketchRecord* page = SketchCreate(nullptr);
    if (!page) {
        DocFree(doc);
        return 1;
    }
    SketchRecord* previous = nullptr;
    SketchSetCurrent(page, &previous);
    BuildSpokes(point(s.cx, s.cy), s, n, point, make);
    int rc = DocInsertElement(kDocPages, page, doc, nullptr);
    if (rc) {
        SketchDestroy(page);
    } else {
        page->doc = doc;
        page->window = {0, 0, int16_t(width), int16_t(height)};
        doc->windowWidth = int16_t(width);
        doc->windowHeight = int16_t(height);
        rc = DocIoSave(std::u16string(path.begin(), path.end()).c_str(), doc, 2);
    }
    DocFree(doc);
    SketchSetCurrent(previous, nullptr);
    return rc;
}

}  // namespace fanscene
