// More scenes of the banded paint suites, built through the constructions in the current sketch:
// loci of points, segments and circles, iteration copies, information balloons, and the freehand
// ink over the real view record, painted with a band count.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/ink.h"
#include "app/viewcore.h"
#include "calc/iter.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/layer.h"
#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/viewclass.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/draw/banded_scene.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fake_window_host.h"
#include "tests/support/plat_probes.h"
#include "text/balloon.h"
#include "text/mfsmarkup.h"
#include "tools/activity.h"
#include "tools/trace.h"

namespace bandedtest {

inline constexpr int kRowPolygon = 8;  // a polygon through its vertices

// A circle with a point D on it, the chord from a fixed point F to D and its midpoint M: D
// drives the loci of M, of the chord and of what is built on them.
struct Driven {
    Driven(double cx, double cy, double r, double fx, double fy) {
        using geomtest::Build;
        using geomtest::FreePoint;
        GObj* centre = FreePoint(cx, cy);
        circle = Build(kRowCircle, {centre, FreePoint(cx + r, cy)});
        driver = Build(kRowPointOnPath, {circle}, {0.3, 1.0});
        chord = Build(kRowSegment, {FreePoint(fx, fy), driver});
        mid = Build(kRowMidpoint, {chord});
        EXPECT_TRUE(mid && mid->defined);
    }
    GObj* Locus(GObj* traced) const {
        GObj* locus = LocusCreate(circle, traced, driver, nullptr);
        EXPECT_NE(locus, nullptr);
        if (locus) {
            EXPECT_EQ(locus->defined, 1);
        }
        return locus;
    }
    GObj *circle = nullptr, *driver = nullptr, *chord = nullptr, *mid = nullptr;
};

// Hides every object of the sketch whose class is not one of classes.
inline void HideAllBut(SketchRecord* sketch, std::initializer_list<int> classes) {
    for (GObj* o = sketch->firstObject; o && o != kNoLink; o = o->listNext)
        if (std::find(classes.begin(), classes.end(), o->objClass) == classes.end()) o->hidden = 1;
}

// Loci of points (connected, as dots, dashed), of segments and of a triangle, held back,
// translucent and selected, in two families whose copies cross every band edge; everything else
// hidden.
inline std::vector<GObj*> LociOfPointsSegmentsAndPolygons(SketchRecord* sketch) {
    const Driven first(160, 120, 95, 300, 20);
    GObj* connected = first.Locus(first.mid);
    GObj* dots = first.Locus(first.mid);
    GObj* segments = first.Locus(first.chord);
    const Driven second(100, 150, 70, 10, 230);
    GObj* held = second.Locus(second.mid);
    GObj* faint = second.Locus(second.chord);
    GObj* chosen = second.Locus(second.mid);
    GObj* triangle = geomtest::BuildWith(kRowPolygon, {second.mid, second.driver, first.mid}, {});
    GObj* triangles = triangle ? second.Locus(triangle) : nullptr;
    const std::vector<GObj*> loci = {connected, dots, segments, held, faint, chosen, triangles};
    for (GObj* locus : loci)
        if (!locus) return {};
    SampledAsCurve(dots)->domain.discrete = 1;
    connected->lineDash = 1;
    held->flags = kGObjFlagHighlighted;
    faint->opacity = 0.35f;
    SelAddObject(chosen);
    SelAddObject(segments);
    HideAllBut(sketch, {kClassSampled});
    return loci;
}

// The bytes of a circle's record, to show that drawing it left it as it was.
inline std::vector<unsigned char> CircleBytes(const GObj* circle) {
    const auto* p = reinterpret_cast<const unsigned char*>(circle);
    return std::vector<unsigned char>(p, p + sizeof(CircleObject));
}

// The bytes of the records of circles, circle interiors, arcs, sectors and arc segments.
inline std::vector<unsigned char> RoundBytes(const std::vector<GObj*>& objects) {
    std::vector<unsigned char> out;
    for (const GObj* obj : objects) {
        const size_t size = obj->objClass == kClassArc || obj->objClass == kClassArcArea
                                ? sizeof(ArcObject)
                                : sizeof(CircleObject);
        const auto* p = reinterpret_cast<const unsigned char*>(obj);
        out.insert(out.end(), p, p + size);
    }
    return out;
}

inline constexpr int kRowCircleInterior = 10;
inline constexpr int kRowArcThreePoints = 93;
inline constexpr int kRowSector = 94;
inline constexpr int kRowArcSegment = 95;

// A circle, its interior, an arc through three points, its sector and its arc segment, built on
// the points given; empty when one cannot be made.
inline std::vector<GObj*> RoundObjects(GObj* centre, GObj* on, GObj* middle, GObj* end) {
    using geomtest::Build;
    GObj* circle = Build(kRowCircle, {centre, on});
    GObj* interior = circle ? Build(kRowCircleInterior, {circle}) : nullptr;
    GObj* arc = Build(kRowArcThreePoints, {on, middle, end});
    GObj* sector = arc ? Build(kRowSector, {arc}) : nullptr;
    GObj* segment = arc ? Build(kRowArcSegment, {arc}) : nullptr;
    const std::vector<GObj*> round = {circle, interior, arc, sector, segment};
    for (GObj* obj : round)
        if (!obj || !obj->defined) return {};
    return round;
}

// The looks of copies of circles and arcs, one per owner in turn: plain, held back, selected,
// translucent, dashed and thick.
inline void GiveRoundLooks(const std::vector<GObj*>& owners) {
    for (size_t i = 0; i < owners.size(); ++i) {
        GObj* owner = owners[i];
        switch (i % 5) {
            case 1:
                owner->flags = kGObjFlagHighlighted;
                break;
            case 2:
                SelAddObject(owner);
                break;
            case 3:
                owner->opacity = 0.45f;
                break;
            case 4:
                owner->lineDash = 1;
                owner->lineWidth = 2;
                break;
            default:
                break;
        }
    }
}

// Copies of circles and arcs and the objects they are copies of (shown beside them).
struct RoundCopies {
    std::vector<GObj*> owners;  // loci or iterated images
    std::vector<GObj*> traced;  // their circles, interiors, arcs, sectors and arc segments
};

// Loci of a circle about M through D, its interior, the arc from D through a fixed point to M,
// its sector and its arc segment, in the looks of GiveRoundLooks, crossing every band edge; the
// traced objects shown, everything else hidden.
inline RoundCopies LociOfCirclesAndArcs(SketchRecord* sketch) {
    const Driven d(160, 120, 95, 300, 20);
    RoundCopies out;
    out.traced = RoundObjects(d.mid, d.driver, geomtest::FreePoint(150, 60), d.mid);
    if (out.traced.empty()) return {};
    for (GObj* traced : out.traced) {
        GObj* locus = d.Locus(traced);
        if (!locus) return {};
        out.owners.push_back(locus);
    }
    GiveRoundLooks(out.owners);
    HideAllBut(sketch, {kClassSampled, kClassCircle, kClassInterior, kClassArc, kClassArcArea});
    return out;
}

// The iteration globals set for a test and back after it.
struct IterationGlobals {
    IterationGlobals() {
        KernelPrefs.maxIterationSamples = 100000;
        IterResetGlobals();
    }
    ~IterationGlobals() { IterResetGlobals(); }
};

// Iterated images of a point, a segment, a circle and (with triangle) a triangle turned five times
// about the view's middle; everything else hidden. Returns the images.
inline std::vector<GObj*> IteratedImages(SketchRecord* sketch, bool triangle) {
    using geomtest::Build;
    using geomtest::FreePoint;
    GObj* o = FreePoint(160, 120);
    GObj* a = FreePoint(245, 131);
    GObj* b = triangle ? FreePoint(200, 160) : nullptr;
    const double turn = 0.9;
    GObj* a1 = Build(kRowRotation, {a, o}, {std::sin(turn), std::cos(turn)});
    if (!a1 || !Build(kRowSegment, {a, a1}) || !Build(kRowCircle, {a1, a})) return {};
    if (triangle && !geomtest::BuildWith(kRowPolygon, {a, a1, b}, {})) return {};
    GObj* mapping[] = {a, a1};
    GObj* it = IterSeedImage(1, 1, mapping, nullptr, 5, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    if (!it) return {};
    GObjUpdateFrom(it);
    HideAllBut(sketch, {kClassIterImage});
    std::vector<GObj*> images;
    for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext)
        if (obj->objClass == kClassIterImage && obj->defined) images.push_back(obj);
    return images;
}

// Iterated images of a circle, its interior, an arc, its sector and its arc segment turned five
// times about the view's middle, in the looks of GiveRoundLooks; everything else hidden. With
// colours, the images are of those objects coloured by a parameter, each copy in its own colour.
inline RoundCopies IterationCopiesOfCirclesAndArcs(SketchRecord* sketch, GObj* colours = nullptr) {
    using geomtest::Build;
    using geomtest::FreePoint;
    GObj* o = FreePoint(160, 120);
    GObj* a = FreePoint(245, 131);
    const double turn = 0.9;
    GObj* a1 = Build(kRowRotation, {a, o}, {std::sin(turn), std::cos(turn)});
    if (!a1) return {};
    RoundCopies out;
    out.traced = RoundObjects(a1, a, FreePoint(150, 70), a1);
    if (out.traced.empty()) return {};
    if (colours) {
        for (GObj*& traced : out.traced) {
            traced = geomtest::ParamColoured(traced, {colours}, 0x10, 0.0, 1.0);
            if (!traced || !traced->defined) return {};
        }
    }
    GObj* mapping[] = {a, a1};
    GObj* it = IterSeedImage(1, 1, mapping, nullptr, 5, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    if (!it) return {};
    GObjUpdateFrom(it);
    for (GObj* traced : out.traced) {
        for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext)
            if (obj->objClass == kClassIterImage && obj->defined && ViewClassTraced(obj) == traced)
                out.owners.push_back(obj);
    }
    if (out.owners.size() != out.traced.size()) return {};
    GiveRoundLooks(out.owners);
    HideAllBut(sketch, {kClassIterImage, kClassCircle, kClassInterior, kClassArc, kClassArcArea});
    return out;
}

// The images of a point, a segment and a circle, the first held back, the second selected.
inline std::vector<GObj*> IterationCopies(SketchRecord* sketch) {
    std::vector<GObj*> images = IteratedImages(sketch, false);
    if (images.size() >= 2) {
        images[0]->flags = kGObjFlagHighlighted;
        SelAddObject(images[1]);
    }
    return images;
}

// Twelve information balloons from the top of the view to its bottom, the second half faded.
inline std::vector<InfoBalloon*> Balloons() {
    BalloonSetTextSize(12);
    std::vector<InfoBalloon*> balloons;
    const std::u16string texts[] = {u"<T'opis objekta'>", u"<T'kružnica k'>", u"<T'točka A'>"};
    for (int i = 0; i < 12; ++i) {
        const Point16 anchor = {int16_t(20 + 97 * i % 260), int16_t(28 + 17 * i)};
        const std::u16string& text = texts[i % 3];
        MfsNode* tree = nullptr;
        EXPECT_LT(MfsParseTemplate(nullptr, &tree, text.data(), text.size()), 2);
        InfoBalloon* b = BalloonCreate(&anchor, 1, kBalloonKindTip, 0, tree, nullptr);
        EXPECT_NE(b, nullptr);
        if (!b) break;
        balloons.push_back(b);
    }
    return balloons;
}

inline void FreeBalloons(const std::vector<InfoBalloon*>& balloons) {
    for (InfoBalloon* b : balloons) BalloonFreeNow(b);
    ActivityWord &= ~kActivityBalloons;
}

// The real view record over a fake window of the scenes' size, the ink's view while it lives;
// painted through the view's own paint step with a band count.
class InkView {
  public:
    explicit InkView(SketchRecord* sketch) : sketch_(sketch), host_(kWidth, kHeight) {
        current_ = &view;
        previous_ = InkViewLookupInstall([](SketchRecord*) { return current_; });
        savedBands_ = ViewCorePaintBands;
        ViewCoreAttach(&view, host_.Window());
        DrawPortSetSketchColors(sketch, &view.port);
        ViewEnsureBackBuffer(&view);
    }
    ~InkView() {
        ViewCoreDetach(&view);
        ViewCorePaintBands = savedBands_;
        InkViewLookupInstall(previous_);
        current_ = nullptr;
    }
    InkView(const InkView&) = delete;
    InkView& operator=(const InkView&) = delete;

    void Redraw(int bands, const Rect16& area) {
        const ViewPaintBandSettings s{bands, 1, 0};
        ViewPaintSetBands(&s);
        ViewCorePaintBands = bands;
        view.dirty = area;
        ViewRedraw(&view, sketch_);
    }
    plat::PixelView Pixels() const {
        plat::PixelView v;
        EXPECT_TRUE(plat::DcPixels(view.port.backDC, &v));
        return v;
    }
    // Over random bytes: the whole view in one band, then area in the band count.
    After Paint(int bands, const Rect16& area) {
        FillRandom(Pixels(), 7);
        Redraw(1, {0, 0, kWidth, kHeight});
        Rect16SetEmpty(&sketch_->updateRect);
        After after;
        const uint32_t roads = ViewPaintRoadRuns, banded = ViewPaintBandedRuns;
        Redraw(bands, area);
        after.roadRuns = ViewPaintRoadRuns - roads;
        after.bandedRuns = ViewPaintBandedRuns - banded;
        after.bytes = Bytes(Pixels());
        after.extent = sketch_->contentExtent;
        after.traced = sketch_->tracedArea;
        after.update = sketch_->updateRect;
        return after;
    }

    // Its traced objects (moving) drawn into the trace layers, then faded once; then a finished
    // stroke in the ink layer and a stroke in progress, which the ink's overlay draws on the view.
    void TracesAndStrokes(const std::vector<GObj*>& traced) {
        for (GObj* obj : traced) obj->motionState = 1;
        Redraw(1, {0, 0, kWidth, kHeight});
        for (GObj* obj : traced) obj->motionState = 0;
        EXPECT_FALSE(Rect16IsEmpty(&sketch_->tracedArea));
        ViewPaintFadeStep(&view.port, sketch_);
        Trace = {};
        Trace.pressureMode = 0;
        for (int i = 0; i <= 12; ++i)
            TraceAddPoint({float(15 + 24 * i), float(30 + 17 * (i % 5) + 11 * i), 0.5f});
        InkDrawPending(&view, true);
        InkStrokeToolPhaseBody(0);
        for (int i = 0; i <= 10; ++i)
            TraceAddPoint({float(300 - 27 * i), float(20 + 21 * i + 5 * (i % 3)), 0.5f});
        EXPECT_EQ(InkStrokeOverlayStacked(), 1);
    }
    // The stroke in progress ends without becoming a picture; the ink layer is cleared.
    void EndStrokes() {
        TraceClear(&Trace);
        Rect16SetEmpty(&Trace.strokeRect);
        InkStrokeToolPhaseBody(1);
        LayerClear(&view.layers[kLayerSlotInk]);
        Trace = {};
    }

    ViewCore view;

  private:
    static inline ViewCore* current_ = nullptr;
    SketchRecord* sketch_;
    plattest::FakeWindowHost host_;
    InkViewLookup previous_ = nullptr;
    int savedBands_ = 0;
};

}  // namespace bandedtest
