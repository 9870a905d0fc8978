// Coordinate systems of the banded paint suites: two systems built through the kernel, their axes'
// tick labels spread down and across the view so that bands meet between them, in the looks the
// renderers' table gives (plain, held back, selected, translucent, fading); the state of an axis
// and of an iterated image as bytes, to show that a paint in bands leaves them as one band does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "calc/coordsys.h"
#include "calc/iter.h"
#include "draw/fonttable.h"
#include "draw/render.h"
#include "geometry/viewclass.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/draw/banded_copies.h"
#include "tests/draw/banded_scene.h"
#include "tests/support/draw_fixture.h"
#include "text/label.h"
#include "text/mfsnode.h"

namespace bandedtest {

struct AxesScene {
    std::vector<GObj*> axes;     // x and y of the rectangular system, then of the polar one
    std::vector<GObj*> systems;  // the rectangular system (grid lines), the polar one (dots)
};

// A rectangular system with grid lines about (110, 150), units 40 and 30, and a polar one drawn
// as dots about (235, 70) whose x axis counts in multiples of pi; tick labels in DejaVu Sans, the
// axes named by their labels.
inline AxesScene BuildAxesScene() {
    AxesScene s;
    CanvasPort measuring(kWidth, kHeight, RGB(255, 255, 255));
    ShellViewGuard shell(&measuring.port);  // labels are measured on the view's port
    CurrentSketch->window = {0, 0, int16_t(kWidth), int16_t(kHeight)};
    struct System {
        GeomPoint origin;
        double ux, uy;
        int form, display, xTrig;
    };
    const System systems[] = {{{110, 150}, 40, 30, kCoordSysRectangular, 0, 0},
                              {{235, 70}, 25, 35, kCoordSysPolar, 1, 1}};
    MfsStyle style{};
    style.font = int16_t(FontTableFind(u"DejaVu Sans") + 1);
    for (const System& sys : systems) {
        GObj* o = geomtest::FreePoint(sys.origin.x, sys.origin.y);
        GObj* x =
            cstest::MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(sys.ux)}, 1, sys.xTrig);
        GObj* y = cstest::MakeAxis(kRowAxisLength, {o, geomtest::ValueObject(sys.uy)}, 0, 0);
        if (!x || !y) return {};
        GObj* cs = cstest::MakeSystem(x, y, sys.form, sys.display);
        if (!cs) return {};
        style.size = int16_t(10 + 2 * int(s.systems.size()));
        // Named by their labels, shown as the command that makes axes shows them.
        for (GObj* a : {x, y}) {
            a->textStyle = style;
            AxisCopyStyle(a);
            LabelShow(a, 1, nullptr, 0);
            s.axes.push_back(a);
        }
        s.systems.push_back(cs);
    }
    return s;
}

// The looks of the renderers' table, given to an axis.
enum AxisLook { kLookPlain, kLookHeldBack, kLookSelected, kLookTranslucent, kLookFading };
inline constexpr AxisLook kAxisLooks[] = {kLookPlain, kLookHeldBack, kLookSelected,
                                          kLookTranslucent, kLookFading};
inline const char* LookName(AxisLook look) {
    const char* names[] = {"plain", "held back", "selected", "translucent", "fading"};
    return names[look];
}

inline void GiveLook(GObj* axis, AxisLook look) {
    axis->flags = 0;
    axis->opacity = 1.0f;
    SelRemoveBySearch(axis);
    if (look == kLookHeldBack) axis->flags = kGObjFlagHighlighted;
    if (look == kLookSelected) SelAddObject(axis);
    if (look == kLookTranslucent) axis->opacity = 0.45f;
    if (look == kLookFading) axis->flags = kRenderFlagFading;
}

// The fields of a markup tree's nodes that a layout or a fill writes, node by node.
inline void TreeState(const MfsNode* n, std::vector<int64_t>* out) {
    for (; n; n = n->next) {
        out->insert(out->end(), {n->type, int64_t(n->param), n->dirty, n->layoutChildCount,
                                 n->structureChanged, n->x, n->y, n->width, n->overhang, n->ascent,
                                 n->top, n->descent, n->caretCount, n->typeParam});
        TreeState(n->firstChild, out);
        out->push_back(-1);
    }
}

// An axis's record byte for byte (tick cache and templates' pointers included), then the state of
// each of its templates' trees.
inline std::vector<int64_t> AxisState(const GObj* axis) {
    std::vector<int64_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(axis);
    out.insert(out.end(), p, p + sizeof(AxisObject));
    for (const AxisLabelTemplate& t : reinterpret_cast<const AxisObject*>(axis)->templates)
        TreeState(t.tree, &out);
    return out;
}

inline std::vector<std::vector<int64_t>> AxesState(const AxesScene& scene) {
    std::vector<std::vector<int64_t>> out;
    for (const GObj* axis : scene.axes) out.push_back(AxisState(axis));
    return out;
}

// An iterated image's record and its view record, byte for byte.
inline std::vector<unsigned char> ImageState(const GObj* image) {
    const auto* img = reinterpret_cast<const IteratedImage*>(image);
    const auto* p = reinterpret_cast<const unsigned char*>(img);
    std::vector<unsigned char> out(p, p + sizeof(IteratedImage));
    if (const auto* v = reinterpret_cast<const unsigned char*>(img->view))
        out.insert(out.end(), v, v + sizeof(ViewClassRecord));
    return out;
}

// The images whose source is of one of classes.
inline std::vector<GObj*> ImagesOf(const std::vector<GObj*>& images,
                                   std::initializer_list<int> classes) {
    std::vector<GObj*> out;
    for (GObj* image : images) {
        const GObj* source = ViewClassTraced(image);
        for (int c : classes)
            if (source && source->objClass == c) out.push_back(image);
    }
    return out;
}

// Iterated images of a point, a segment, a triangle and a circle turned five times about the
// view's middle; everything else hidden. Returns the images.
inline std::vector<GObj*> IterationCopiesWithATriangle(SketchRecord* sketch) {
    return IteratedImages(sketch, true);
}

}  // namespace bandedtest
