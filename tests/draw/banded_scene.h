// The scenes of the banded paint suites: objects of every geometric renderer in every look, with
// the bounds the kernel would give them, painted through a view with a band count and compared
// byte for byte.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "geometry/objclass.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/thread_fake.h"

namespace bandedtest {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The pool's workers in the banded suites: more than the most bands any test asks for, so that a
// count asked for is the count painted on any machine.
constexpr int kPoolWorkers = 8;

// The raw bytes of a view's back buffer, row by row.
inline std::vector<uint8_t> Bytes(const plat::PixelView& v) {
    std::vector<uint8_t> out;
    for (int y = 0; y < v.height; ++y)
        out.insert(out.end(), v.data + size_t(y) * size_t(v.stride),
                   v.data + size_t(y) * size_t(v.stride) + size_t(v.width) * 4);
    return out;
}

// Where two byte images first differ, as "x,y" and the two pixels (empty when they are equal).
inline std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return "size";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            const size_t pixel = i / 4;
            uint32_t wa, wb;
            std::memcpy(&wa, &a[pixel * 4], 4);
            std::memcpy(&wb, &b[pixel * 4], 4);
            char bytes[32];
            std::snprintf(bytes, sizeof bytes, " %08x %08x", wa, wb);
            return std::to_string(pixel % kWidth) + "," + std::to_string(pixel / kWidth) + bytes;
        }
    return "";
}

// What a paint leaves behind besides the pixels.
struct After {
    std::vector<uint8_t> bytes;
    Rect16 extent;
    Rect16 traced;
    Rect16 update;
    uint32_t roadRuns;
    uint32_t bandedRuns;
};

// The area of a view painted with the band count, the update rectangle emptied first: the bytes,
// the sketch's extent, traced area and update rectangle, and the paint counters' steps.
inline After PaintArea(HeadlessView* view, SketchRecord* sketch, int bands, const Rect16& area) {
    Rect16SetEmpty(&sketch->updateRect);
    const ViewPaintBandSettings s{bands, 1, 0};
    ViewPaintSetBands(&s);
    After after;
    const uint32_t roads = ViewPaintRoadRuns, banded = ViewPaintBandedRuns;
    view->Paint(area);
    after.roadRuns = ViewPaintRoadRuns - roads;
    after.bandedRuns = ViewPaintBandedRuns - banded;
    after.bytes = Bytes(view->BackBuffer());
    after.extent = sketch->contentExtent;
    after.traced = sketch->tracedArea;
    after.update = sketch->updateRect;
    return after;
}

class BandedScene : public rendertest::RenderFixture {
  protected:
    void TearDown() override {
        ViewPaintSetBands(nullptr);
        SelClearSelection();
        rendertest::RenderFixture::TearDown();
    }

    // Points of every style, plain, held back (highlighted), translucent, fading and selected;
    // lines in every dash, circles and arcs; translucent and highlighted (hatched) polygons and
    // interiors; all spread so that many cross the rows where bands meet.
    void Scene() {
        int n = 0;
        for (int style = 0; style < kStyleCount; ++style)
            for (int look = 0; look < 5; ++look, ++n) {
                GObj* p =
                    Point({6 + 11.0 * (n % 28) + n / 16.0, 8 + 9.5 * (n / 28) + n / 7.0}, style);
                ASSERT_NE(p, nullptr);
                if (look == 1) p->flags = kGObjFlagHighlighted;
                if (look == 2) p->opacity = 0.4f;
                if (look == 3) p->flags = kRenderFlagFading;
                if (look == 4) SelAddObject(p);
            }
        for (int i = 0; i < 12; ++i) {
            const double x = 10 + 25 * i + i / 8.0, y = 40 + 13 * (i % 5) + i / 3.0;
            // Lines and rays are bounded by the view, a segment by its ends.
            GObj* line = Straight(12 + i % 3, {x, y}, {x + 30, y + 90}, 1 + i % 2, i % 3);
            if (i % 3 == 2) {
                Bound(line, x, y, x + 30, y + 90);
            } else {
                Bound(line, 0, 0, kWidth, kHeight);
            }
            const double r = 14 + i;
            GObj* objs[] = {
                line,
                Bound(Circle({x + 12, y + 60}, r, 1 + i % 2), x + 12 - r, y + 60 - r, x + 12 + r,
                      y + 60 + r),
                Bound(Arc({x + 8.5, y + 120}, 18, kNumPi * 0.1 * i, kNumPi * (1.2 + 0.05 * i),
                          1 + i % 2),
                      x - 9.5, y + 102, x + 26.5, y + 138),
            };
            for (GObj* obj : objs) {
                ASSERT_NE(obj, nullptr);
                obj->lineDash = i % 3;
                if (i % 4 == 1) obj->flags = kGObjFlagHighlighted;
                if (i % 4 == 2) SelAddObject(obj);
            }
        }
        for (int i = 0; i < 4; ++i) {
            const double x = 20 + 70 * i, y = 120 + 7 * i;
            GObj* poly =
                Bound(Polygon({{x, y}, {x + 60, y + 20.5}, {x + 25, y + 95}, {x - 10, y + 60}},
                              0.3f + 0.15f * float(i)),
                      x - 10, y, x + 60, y + 95);
            ASSERT_NE(poly, nullptr);
            if (i % 2) poly->flags = kGObjFlagHighlighted;
            GObj* disc = Bound(CircleInterior({x + 30, y + 40}, 22.5, 0.45f), x + 7.5, y + 17.5,
                               x + 52.5, y + 62.5);
            ASSERT_NE(disc, nullptr);
            if (i == 2) disc->flags = kGObjFlagHighlighted;
        }
        ASSERT_NE(Bound(ArcInterior(26, {160, 200}, 40, 0.3, 2.4), 120, 160, 200, 240), nullptr);
        ASSERT_NE(Bound(ArcInterior(27, {250, 60}, 35, 1.0, 3.9, 0.6f), 215, 25, 285, 95), nullptr);
        ASSERT_NE(Bound(Mark({50, 210}, {1, 0.3}, 3, 1), 30, 190, 70, 230), nullptr);
    }

    // Gives an object made with its class data the bounds (and the drawn extent) the kernel's
    // computation would give it: the box around what it draws.
    static GObj* Bound(GObj* obj, double left, double top, double right, double bottom) {
        EXPECT_NE(obj, nullptr);
        if (!obj) return nullptr;
        obj->bounds = {int16_t(std::floor(left) - 1), int16_t(std::floor(top) - 1),
                       int16_t(std::ceil(right) + 1), int16_t(std::ceil(bottom) + 1)};
        obj->extent = obj->bounds;
        return obj;
    }

    // A new view over random bytes, painted whole with one band, then given some traces that fade
    // when traced is set; then area painted with the band count.
    After Paint(int bands, const Rect16& area, bool traces) {
        const ViewPaintBandSettings one{1, 1, 0};
        ViewPaintSetBands(&one);
        Rect16SetEmpty(&sketch->tracedArea);
        HeadlessView view(sketch, kWidth, kHeight);
        FillRandom(view.BackBuffer(), 7);
        if (traces) {
            // The first paint draws the moving traced objects into the layers; later paints
            // compose the layers, faded twice.
            for (GObj* obj : traced_) obj->motionState = 1;
            view.PaintAll();
            for (GObj* obj : traced_) obj->motionState = 0;
            ViewPaintFadeStep(&view.port, sketch);
            ViewPaintFadeStep(&view.port, sketch);
        }
        view.PaintAll();
        // The window's context, when a test gives one, only while the banded paint runs.
        HDC const own = view.port.windowDC;
        if (windowDC_) view.port.windowDC = windowDC_;
        After after = PaintArea(&view, sketch, bands, area);
        view.port.windowDC = own;
        return after;
    }

    // Six traced circles in a row across the view, kept in traced_.
    void TraceSixCircles() {
        for (int i = 0; i < 6; ++i) {
            const double cx = 40.0 + 45 * i, cy = 100.5 + 9 * i;
            GObj* c = Bound(Circle({cx, cy}, 30, 2), cx - 30, cy - 30, cx + 30, cy + 30);
            ASSERT_NE(c, nullptr);
            c->traced = 1;
            traced_.push_back(c);
        }
    }

    std::vector<GObj*> traced_;
    // When set, the view's window context while Paint paints with its band count.
    HDC windowDC_ = nullptr;

  private:
    PoolSettingsGuard pool_{{kPoolWorkers, kPoolParkTimeoutMs}};
};

struct Area {
    const char* name;
    Rect16 rect;
};

// Whole view, a small area, an area whose edges are off the rows where bands meet, one row.
inline const Area kAreas[] = {
    {"whole", {0, 0, kWidth, kHeight}},
    {"small", {40, 30, 90, 61}},
    {"off an edge", {13, 59, 301, 181}},
    {"one row", {0, 121, kWidth, 122}},
};

}  // namespace bandedtest
