/*
 * Builds a document, a sketch and hand-filled objects so that drawing code can be run against
 * known geometry and its platform calls read back. SetUp saves the global drawing settings and
 * fixes known values before creating the document and sketch, and TearDown puts the settings back
 * after destroying them. The shape builders go through Make for an object with common defaults,
 * then write the geometry straight into its record. A Canvas supplies the port to draw on, and the
 * call-log helpers reduce a recording to what a test compares.
 */
#include "tests/draw/render_fixture.h"

#include <cmath>

#include "docfile/prefs.h"
#include "draw/imagestore.h"
#include "draw/picmesh.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/segmark.h"
#include "geometry/straightobj.h"
#include "kernel/numconv.h"
#include "plat/gdi.h"
#include "tests/kernel/gobj_fixture.h"

namespace rendertest {

// The clip rectangle reaches one canvas size beyond each side while the visible one is the canvas
// itself: at 64 by 64 they are {-64, -64, 128, 128} and {0, 0, 64, 64}. Shapes partly outside the
// canvas therefore still lie within the clip.
Canvas::Canvas(SketchRecord* sketch, INT width, INT height, COLORREF fill)
    : CanvasPort(width, height, fill) {
    HBRUSH brush = CreateSolidBrush(fill);
    const RECT all = {0, 0, width, height};
    FillRect(canvas.dc, &all, brush);
    DeleteObject(brush);
    DrawPortSetSketchColors(sketch, &port);
    port.clipRect = RECT{-width, -height, 2 * width, 2 * height};
    port.visibleRect = RECT{0, 0, width, height};
}

// Returns copies in recorded order, so the result stays valid after the log is gone.
std::vector<plat::CallRecord> CallsNamed(const plat::CallLog& log, const std::string& name) {
    std::vector<plat::CallRecord> out;
    for (const plat::CallRecord& r : log.Records())
        if (r.name == name) out.push_back(r);
    return out;
}

// An empty list of names lets every call through; otherwise a call is kept if it equals one of
// them, with repeats and order preserved.
std::vector<std::string> CallNames(const plat::CallLog& log,
                                   std::initializer_list<const char*> only) {
    std::vector<std::string> out;
    for (const plat::CallRecord& r : log.Records()) {
        bool take = only.size() == 0;
        for (const char* n : only) take = take || r.name == n;
        if (take) out.push_back(r.name);
    }
    return out;
}

void RenderFixture::SetUp() {
    DrawFixture::SetUp();
    savedPrint_ = PrintScale;
    savedMetrics_ = DrawMetrics;
    savedPrefs_ = KernelPrefs;
    savedFade_ = RenderFadeLevel;
    savedDpi_ = ScreenDpi;
    ScreenDpi = 96;
    // The scale is not saved like the globals above: SetUp and TearDown both set 1.0, so a test
    // may change it freely.
    StyleTablesSetScale(1.0);
    PrefSetDefaults(&KernelPrefs, 1);
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    sketch = SketchCreate(doc);
    ASSERT_NE(sketch, nullptr);
    SketchSetCurrent(sketch, nullptr);
    sketch->settings.colours[6] = kHighlight;
    sketch->settings.colours[7] = kBackground;
}

void RenderFixture::TearDown() {
    // The vertex arrays belong to vertices_, so the objects must let go of them before the sketch
    // is destroyed.
    for (GObj* p : polygons_) reinterpret_cast<PolygonObject*>(p)->vertices = nullptr;
    // The sketch is null when an assertion ended SetUp early or a derived TearDown has already
    // destroyed it.
    if (sketch) SketchDestroy(sketch);
    DocFree(doc);
    PrintScale = savedPrint_;
    DrawMetrics = savedMetrics_;
    KernelPrefs = savedPrefs_;
    RenderFadeLevel = savedFade_;
    ScreenDpi = savedDpi_;
    StyleTablesSetScale(1.0);
    DrawFixture::TearDown();
}

void PictureFixture::SetUp() {
    RenderFixture::SetUp();
    ASSERT_EQ(ImageStoreCreate(), 1);
    // Must follow the base SetUp, which resets the preferences to their defaults; the base
    // TearDown restores the saved ones.
    KernelPrefs.maxSamples = 300000;
}

void PictureFixture::TearDown() {
    MeshAccelSet(nullptr);
    RenderBackendMode = 0;
    if (sketch) {
        SketchDestroy(sketch);
        // Cleared so that the base TearDown, which runs last, does not destroy the sketch a second
        // time.
        sketch = nullptr;
    }
    ImageStoreDestroy();
    RenderFixture::TearDown();
}

// A failed creation is reported as a test failure but does not stop the test; the builders pass
// the null on to their caller.
GObj* RenderFixture::Make(int objClass, int genus) {
    GObj* obj = gobjtest::FreeOfClass(objClass, genus);
    EXPECT_NE(obj, nullptr);
    if (!obj) return nullptr;
    obj->defined = 1;
    obj->colour = kInk;
    obj->opacity = 1.0f;
    obj->lineWidth = 1;
    obj->lineDash = 2;
    obj->pointSize = 1;
    return obj;
}

GObj* RenderFixture::Point(GeomPoint p, int pointSize) {
    GObj* obj = Make(1, 10);
    if (!obj) return nullptr;
    obj->pointSize = pointSize;
    PointObjPlace(obj, p);
    return obj;
}

GObj* RenderFixture::Straight(int genus, GeomPoint p0, GeomPoint p1, int lineWidth, int dash) {
    GObj* obj = Make(2, genus);
    if (!obj) return nullptr;
    obj->lineWidth = lineWidth;
    obj->lineDash = dash;
    auto* s = reinterpret_cast<StraightObject*>(obj);
    StraightRecordSet(p0, p1, &s->line);
    return obj;
}

GObj* RenderFixture::Circle(GeomPoint centre, double radius, int lineWidth) {
    GObj* obj = Make(3, 22);
    if (!obj) return nullptr;
    obj->lineWidth = lineWidth;
    auto* c = reinterpret_cast<CircleObject*>(obj);
    c->centre[0] = centre.x, c->centre[1] = centre.y, c->radius = radius;
    // Comes last so that it works from the centre and radius just written.
    CircleObjUpdateScreen(obj);
    return obj;
}

GObj* RenderFixture::CircleInterior(GeomPoint centre, double radius, float opacity) {
    GObj* obj = Make(5, 16);
    if (!obj) return nullptr;
    obj->opacity = opacity;
    auto* c = reinterpret_cast<CircleObject*>(obj);
    c->centre[0] = centre.x, c->centre[1] = centre.y, c->radius = radius;
    CircleObjUpdateScreen(obj);
    return obj;
}

GObj* RenderFixture::Polygon(std::vector<GeomPoint> points, float opacity) {
    GObj* obj = Make(4, 15);
    if (!obj) return nullptr;
    obj->opacity = opacity;
    // Each vector sits in its own heap block, so the pointer handed to the object holds when
    // vertices_ grows.
    vertices_.push_back(std::make_unique<std::vector<GeomPoint>>(std::move(points)));
    auto* p = reinterpret_cast<PolygonObject*>(obj);
    PolygonObjFreeData(obj);  // the fixture's vector stands in for the object's own arrays
    // The count has 16 bits, so at most 65535 points fit; 65536 would become 0.
    p->count = uint16_t(vertices_.back()->size());
    p->vertices = vertices_.back()->data();
    polygons_.push_back(obj);
    return obj;
}

GObj* RenderFixture::Arc(GeomPoint centre, double radius, double a0, double a1, int lineWidth) {
    GObj* obj = Make(12, 24);
    if (!obj) return nullptr;
    obj->lineWidth = lineWidth;
    auto* a = reinterpret_cast<ArcObject*>(obj);
    a->centre[0] = centre.x, a->centre[1] = centre.y, a->radius = radius;
    a->a0 = a0, a->a1 = a1;
    a->orientation = 1;
    return obj;
}

// Orientation 0 reuses the circle fields for two end points: e0 goes into centre, e1 into radius
// and a0. For (1, 2) and (30, 40) that gives centre {1, 2}, radius 30 and a0 40; a1 is not
// written.
GObj* RenderFixture::CollinearArc(GeomPoint e0, GeomPoint e1) {
    GObj* obj = Make(12, 24);
    if (!obj) return nullptr;
    auto* a = reinterpret_cast<ArcObject*>(obj);
    a->centre[0] = e0.x, a->centre[1] = e0.y, a->radius = e1.x, a->a0 = e1.y;
    a->orientation = 0;
    return obj;
}

// Fills the record as Arc does, but the caller picks the genus and the opacity takes the place of
// the line width.
GObj* RenderFixture::ArcInterior(int genus, GeomPoint centre, double radius, double a0, double a1,
                                 float opacity) {
    GObj* obj = Make(13, genus);
    if (!obj) return nullptr;
    obj->opacity = opacity;
    auto* a = reinterpret_cast<ArcObject*>(obj);
    a->centre[0] = centre.x, a->centre[1] = centre.y, a->radius = radius;
    a->a0 = a0, a->a1 = a1;
    a->orientation = 1;
    return obj;
}

GObj* RenderFixture::Mark(GeomPoint anchor, GeomPoint direction, int ticks, int style) {
    GObj* obj = Make(19, 75);
    if (!obj) return nullptr;
    auto* m = reinterpret_cast<SegmentMark*>(obj);
    m->ticks = ticks;
    m->style = style;
    m->flip = 1;
    m->anchor[0] = anchor.x, m->anchor[1] = anchor.y;
    m->direction[0] = direction.x, m->direction[1] = direction.y;
    m->anchor16 = {NumScreenRound(anchor.x), NumScreenRound(anchor.y)};
    // The outline as the mark's geometry lays it out: half-length h and centre offset c in
    // direction units, the normal 1.4 times the direction turned a quarter.
    const double h = (ticks - 1) * (style == 0 ? 0.25 : style == 1 ? 0.375 : 0.5) + 1.2;
    // Styles other than 0 shift the outline back by a quarter of the direction: style 1 with 2
    // ticks has h = 1.575 and runs from -1.825 to 1.325 along it.
    const double c = style == 0 ? 0 : -0.25;
    const double dx = direction.x, dy = direction.y, nx = -dy * 1.4, ny = dx * 1.4;
    const GeomPoint b0 = {anchor.x + dx * (c - h), anchor.y + dy * (c - h)};
    const GeomPoint b1 = {anchor.x + dx * (c + h), anchor.y + dy * (c + h)};
    // The corners go round the rectangle, not across it. Anchor (100, 50), direction (10, 0), 3
    // ticks and style 0 give h = 1.7 and the corners (83, 64), (117, 64), (117, 36), (83, 36). The
    // direction is not normalised, so its length scales both sides.
    const GeomPoint corners[4] = {{b0.x + nx, b0.y + ny},
                                  {b1.x + nx, b1.y + ny},
                                  {b1.x - nx, b1.y - ny},
                                  {b0.x - nx, b0.y - ny}};
    for (int i = 0; i < 4; ++i)
        m->outline[i] = {NumScreenRound(corners[i].x), NumScreenRound(corners[i].y)};
    return obj;
}

}  // namespace rendertest
