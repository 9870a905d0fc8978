// Passes that draw traces, for the banded paint suites: moving traced objects drawn into the trace
// layers by the paint itself, in planes whose layer is composed before or after them, over earlier
// faded traces or none, on the off-screen view or on the ink's view record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw/drawport.h"
#include "draw/layer.h"
#include "draw/offscreen_view.h"
#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tests/draw/banded_copies.h"
#include "tests/draw/banded_pictures.h"
#include "tests/draw/banded_scene.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_services.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace bandedtest {

// The traced objects of a paint: those drawn moving by an earlier paint (their traces then faded),
// and those moving while the area is painted.
struct TraceScene {
    std::vector<GObj*> earlier;
    std::vector<GObj*> moving;
    int fades = 2;              // fading steps after the earlier traces
    bool noSecondSlot = false;  // slot 1 has no bitmap: every plane traces into slot 0
};

// What a paint that draws traces leaves besides the After: the trace layers (bytes and dirty
// rectangles), the view's fading steps, the traces' menu marks during the paint, and the whole view
// painted next in one band with the objects at rest.
struct TraceAfter {
    After after;
    std::vector<uint8_t> layers[kTraceSlotCount];
    LayerRect dirty[kTraceSlotCount];
    int fadeSteps;
    int marks;
    std::vector<uint8_t> next;
};

// A view the trace paints go through.
struct TraceView {
    std::function<void(int bands, const Rect16& area)> redraw;
    std::function<plat::PixelView()> pixels;
    DrawPort* port;
    DrawLayer* layers;
};

inline int traceMarks = 0;

inline void SetMoving(const std::vector<GObj*>& objects, int state) {
    for (GObj* obj : objects) obj->motionState = state;
}

// With the trace layers and the traced area cleared: the earlier traces drawn and faded, the whole
// view over random bytes painted in one band, then the moving objects' area in the band count.
inline TraceAfter PaintTracesOn(const TraceView& v, SketchRecord* sketch, const TraceScene& scene,
                                int bands, const Rect16& area) {
    const Rect16 whole = {0, 0, kWidth, kHeight};
    ToolServicesGuard tools(InstalledServices<ToolServices, ToolServicesInstall>());
    tools.record().MenuMarkGroupDirty = [](int group) {
        if (group == kMenuGroupTraces) ++traceMarks;
    };
    const int front = SketchIsFront;
    SketchIsFront = 1;
    ViewPaintClearLayers(v.port);
    Rect16SetEmpty(&sketch->tracedArea);
    FillRandom(v.pixels(), 7);
    if (!scene.earlier.empty()) {
        SetMoving(scene.earlier, 1);
        v.redraw(1, whole);
        SetMoving(scene.earlier, 0);
        for (int i = 0; i < scene.fades; ++i) ViewPaintFadeStep(v.port, sketch);
    }
    v.redraw(1, whole);
    Rect16SetEmpty(&sketch->updateRect);

    TraceAfter t{};
    SetMoving(scene.moving, 1);
    traceMarks = 0;
    const uint32_t roads = ViewPaintRoadRuns, banded = ViewPaintBandedRuns;
    v.redraw(bands, area);
    t.after.roadRuns = ViewPaintRoadRuns - roads;
    t.after.bandedRuns = ViewPaintBandedRuns - banded;
    t.marks = traceMarks;
    SetMoving(scene.moving, 0);
    t.after.bytes = Bytes(v.pixels());
    t.after.extent = sketch->contentExtent;
    t.after.traced = sketch->tracedArea;
    t.after.update = sketch->updateRect;
    for (int slot = 0; slot < kTraceSlotCount; ++slot) {
        const DrawLayer& layer = v.layers[slot];
        if (const BitmapWithPixels* b = layer.bitmap)
            t.layers[slot].assign(b->pixels, b->pixels + size_t(b->stride) * size_t(b->height));
        t.dirty[slot] = {layer.dirtyX, layer.dirtyY, layer.dirtyWidth, layer.dirtyHeight};
    }
    t.fadeSteps = v.port->fadeStepsLeft;
    v.redraw(1, whole);
    t.next = Bytes(v.pixels());
    SketchIsFront = front;
    return t;
}

// The scene painted through a new off-screen view.
inline TraceAfter PaintTraces(SketchRecord* sketch, const TraceScene& scene, int bands,
                              const Rect16& area) {
    HeadlessView view(sketch, kWidth, kHeight);
    if (scene.noSecondSlot) LayerFree(&view.layers[1]);
    const TraceView v{[&view](int b, const Rect16& r) {
                          const ViewPaintBandSettings s{b, 1, 0};
                          ViewPaintSetBands(&s);
                          view.Paint(r);
                      },
                      [&view] { return view.BackBuffer(); }, &view.port, view.layers};
    TraceAfter t = PaintTracesOn(v, sketch, scene, bands, area);
    ViewPaintSetBands(nullptr);
    return t;
}

// The scene painted through the ink's view record, its strokes kept.
inline TraceAfter PaintTracesWithInk(InkView* ink, SketchRecord* sketch, const TraceScene& scene,
                                     int bands, const Rect16& area) {
    const TraceView v{[ink](int b, const Rect16& r) { ink->Redraw(b, r); },
                      [ink] { return ink->Pixels(); }, &ink->view.port, ink->view.layers};
    return PaintTracesOn(v, sketch, scene, bands, area);
}

// Everything a trace paint leaves equals the one-band paint's; more than one band ran where the
// area has the rows for them.
inline void ExpectSameTraces(const TraceAfter& b, const TraceAfter& one, int bands,
                             const Area& area) {
    SCOPED_TRACE(std::string(area.name) + " in " + std::to_string(bands) + " bands");
    EXPECT_EQ(FirstDifference(b.after.bytes, one.after.bytes), "");
    EXPECT_TRUE(Rect16Equal(&b.after.extent, &one.after.extent));
    EXPECT_TRUE(Rect16Equal(&b.after.traced, &one.after.traced));
    EXPECT_TRUE(Rect16Equal(&b.after.update, &one.after.update));
    EXPECT_EQ(b.after.roadRuns, 1u);
    const int rows = area.rect.bottom - area.rect.top;
    EXPECT_EQ(b.after.bandedRuns, bands > 1 && rows > 1 ? 1u : 0u);
    for (int slot = 0; slot < kTraceSlotCount; ++slot) {
        EXPECT_TRUE(b.layers[slot] == one.layers[slot]) << "layer " << slot;
        const LayerRect &x = b.dirty[slot], &y = one.dirty[slot];
        EXPECT_TRUE(x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height)
            << "dirty rectangle of layer " << slot;
    }
    EXPECT_EQ(b.fadeSteps, one.fadeSteps);
    EXPECT_EQ(b.marks, one.marks);
    EXPECT_EQ(FirstDifference(b.next, one.next), "") << "the next paint";
}

// Traced objects over the renderers' scene, all crossing rows where bands meet: interiors (plane 1,
// traced into slot 0), circles (plane 5, slot 1) and a point (plane 11, slot 1).
struct TracedObjects {
    GObj* interior;
    GObj* interior2;
    GObj* circle;
    GObj* circle2;
    GObj* circle3;
    GObj* point;
};

// Made through the fixture's makers of circle interiors, circles and points, with their bounds.
template <typename Interior, typename Circle, typename Point>
TracedObjects MakeTracedObjects(Interior interior, Circle circle, Point point) {
    auto bound = [](GObj* obj, double left, double top, double right, double bottom) {
        EXPECT_NE(obj, nullptr);
        if (!obj) return obj;
        obj->bounds = {int16_t(std::floor(left) - 1), int16_t(std::floor(top) - 1),
                       int16_t(std::ceil(right) + 1), int16_t(std::ceil(bottom) + 1)};
        obj->extent = obj->bounds;
        return obj;
    };
    TracedObjects t{};
    t.interior = bound(interior(GeomPoint{100.5, 110.25}, 40, 0.45f), 60.5, 70.25, 140.5, 150.25);
    t.interior2 = bound(interior(GeomPoint{220, 80.5}, 33, 0.6f), 187, 47.5, 253, 113.5);
    t.circle = bound(circle(GeomPoint{170.25, 125.5}, 45, 2), 125.25, 80.5, 215.25, 170.5);
    t.circle2 = bound(circle(GeomPoint{90, 170}, 30, 3), 60, 140, 120, 200);
    t.circle3 = bound(circle(GeomPoint{205, 150.5}, 50, 2), 155, 100.5, 255, 200.5);
    t.point = point(GeomPoint{140.3, 118.6}, 3);
    for (GObj* obj : {t.interior, t.interior2, t.circle, t.circle2, t.circle3, t.point}) {
        EXPECT_NE(obj, nullptr);
        if (obj) obj->traced = 1;
    }
    return t;
}

inline TracedObjects BandedPictureScene::MakeTraced() {
    return MakeTracedObjects(
        [this](GeomPoint c, double r, float o) { return CircleInterior(c, r, o); },
        [this](GeomPoint c, double r, int w) { return Circle(c, r, w); },
        [this](GeomPoint p, int style) { return Point(p, style); });
}

struct TraceCase {
    const char* name;
    TraceScene scene;
    std::vector<GObj*> deferred;  // the moving objects whose trace shows only in the next paint
};

inline std::vector<TraceCase> TraceCases(const TracedObjects& t) {
    return {
        // The traced area is empty until the trace: plane 1's layer is composed at plane 5.
        {"the first trace, in plane 1", {{}, {t.interior}}, {}},
        // Composed at plane 6 (the segment mark), under the marks and the points.
        {"the first trace, in plane 5", {{}, {t.circle}}, {}},
        // Composed at the end, over every plane.
        {"the first trace, of a point", {{}, {t.point}}, {}},
        // Plane 1's trace makes the area; plane 5 composes both slots before its circles trace.
        {"plane 1 shown, plane 5 after its slot",
         {{}, {t.interior, t.circle, t.circle2}},
         {t.circle, t.circle2}},
        // Faded traces before: every plane composes its slot before its objects trace into it.
        {"over fading traces, every slot composed first",
         {{t.circle3, t.interior2}, {t.interior, t.circle, t.point}},
         {t.interior, t.circle, t.point}},
        {"over traces faded four times", {{t.circle3}, {t.circle2}, 4}, {t.circle2}},
        // Without a bitmap in slot 1 every plane traces into slot 0.
        {"no slot 1, the first trace in plane 5", {{}, {t.circle}, 2, true}, {}},
        {"no slot 1, over a faded trace",
         {{t.interior2}, {t.circle, t.point}, 2, true},
         {t.circle, t.point}},
    };
}

// The cases a view with ink can show: the ink's view record makes both trace layers.
inline std::vector<TraceCase> InkTraceCases(const TracedObjects& t) {
    std::vector<TraceCase> cases;
    for (const TraceCase& c : TraceCases(t))
        if (!c.scene.noSecondSlot) cases.push_back(c);
    return cases;
}

// The case is what it says, on the whole view in one band. The deferred objects' traces go into
// the layers and show in the next paint, not in this one; the others' show in this one. The traced
// area is not empty, the fading steps start again and the first trace marks the menus.
inline void ExpectTraceCaseHolds(
    const TraceCase& c,
    const std::function<TraceAfter(const TraceScene&, int, const Rect16&)>& paint) {
    const Rect16 whole = {0, 0, kWidth, kHeight};
    const TraceAfter moving = paint(c.scene, 1, whole);
    TraceScene shown = c.scene, still = c.scene;
    shown.moving.clear();
    for (GObj* obj : c.scene.moving)
        if (std::find(c.deferred.begin(), c.deferred.end(), obj) == c.deferred.end())
            shown.moving.push_back(obj);
    still.moving.clear();
    const TraceAfter shownOnly = paint(shown, 1, whole);
    const TraceAfter without = paint(still, 1, whole);
    EXPECT_EQ(FirstDifference(moving.after.bytes, shownOnly.after.bytes), "");
    EXPECT_EQ(FirstDifference(shownOnly.after.bytes, without.after.bytes) != "",
              !shown.moving.empty());
    bool layersDiffer = false;
    for (int slot = 0; slot < kTraceSlotCount; ++slot)
        layersDiffer = layersDiffer || moving.layers[slot] != shownOnly.layers[slot];
    EXPECT_EQ(layersDiffer, !c.deferred.empty());
    EXPECT_EQ(FirstDifference(moving.next, shownOnly.next) != "", !c.deferred.empty());
    EXPECT_FALSE(Rect16IsEmpty(&moving.after.traced));
    EXPECT_EQ(moving.fadeSteps, kFadeStepsAfterTrace);
    EXPECT_EQ(moving.marks, c.scene.earlier.empty() ? 1 : 0);
}

}  // namespace bandedtest
