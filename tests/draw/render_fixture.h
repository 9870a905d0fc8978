// Fixture of the renderer suites: the drawing fixture's checks, a document with one current sketch
// in known colours, objects of the geometric classes made with their class data set directly, and
// the globals the renderers read (print scale, style tables, fade level, printed arrows) put back
// after each test. Ports are canvases of the drawing fixture, their colours from the sketch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "docfile/docsvc.h"
#include "draw/drawport.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/geom.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "plat/call_log.h"
#include "tests/draw/draw_fixture.h"

namespace rendertest {

inline constexpr COLORREF kBackground = RGB(255, 255, 255);
inline constexpr COLORREF kHighlight = RGB(0, 160, 255);
inline constexpr COLORREF kSelection = RGB(250, 5, 5);  // on a light background
inline constexpr COLORREF kInk = RGB(20, 40, 160);      // the objects' colour

// A canvas port in mode 2 with the sketch's colours and a clip rectangle of the whole canvas
// grown by its own size on every side. The canvas is filled through GDI: pixels written straight
// into a new bitmap's memory are not seen by the first translucent GDI+ drawing on it, which
// composes as if over a cleared surface.
struct Canvas : CanvasPort {
    Canvas(SketchRecord* sketch, INT width, INT height, COLORREF fill = RGB(255, 255, 255));
};

// The records of one call name in a call log, in order.
std::vector<plat::CallRecord> CallsNamed(const plat::CallLog& log, const std::string& name);
// The names of the call log's records, in order, those in `only` when it is not empty.
std::vector<std::string> CallNames(const plat::CallLog& log,
                                   std::initializer_list<const char*> only = {});

class RenderFixture : public DrawFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    GObj* Point(GeomPoint p, int pointSize = 1);
    // A straight object of class 2 whose genus is 12 (line), 13 (ray) or 14 (segment).
    GObj* Straight(int genus, GeomPoint p0, GeomPoint p1, int lineWidth = 1, int dash = 2);
    GObj* Circle(GeomPoint centre, double radius, int lineWidth = 1);
    GObj* CircleInterior(GeomPoint centre, double radius, float opacity = 0.5f);
    GObj* Polygon(std::vector<GeomPoint> vertices, float opacity = 0.5f);
    // A true arc of class 12 from a0 to a1 (radians, clockwise on the screen).
    GObj* Arc(GeomPoint centre, double radius, double a0, double a1, int lineWidth = 1);
    // A collinear arc: the segment from e0 to e1.
    GObj* CollinearArc(GeomPoint e0, GeomPoint e1);
    // A sector (genus 26) or an arc segment (genus 27).
    GObj* ArcInterior(int genus, GeomPoint centre, double radius, double a0, double a1,
                      float opacity = 0.5f);
    // A segment mark of the style with its outline from the anchor and direction.
    GObj* Mark(GeomPoint anchor, GeomPoint direction, int ticks, int style);

    DocRecord* doc = nullptr;
    SketchRecord* sketch = nullptr;

  private:
    GObj* Make(int objClass, int genus);
    std::vector<std::unique_ptr<std::vector<GeomPoint>>> vertices_;
    std::vector<GObj*> polygons_;
    PrintScaleRecord savedPrint_{};
    DrawMetricsRecord savedMetrics_{};
    KernelPrefsRecord savedPrefs_{};
    int savedFade_ = 0;
    int savedDpi_ = 0;
};

// A render fixture with the image store up and room for large meshes, for pictures and their
// meshes; the tear-down drops the mesh accelerator and back end a test chose.
class PictureFixture : public RenderFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace rendertest
