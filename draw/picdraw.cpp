// Pictures on screen: the pixels through the matrix (a crossed box where they are missing), the
// frame and corner handles, hit tests by the picture's own pixels and its handles, the recorded
// copies of traced or iterated pictures, and the picture under a point for drops and pastes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/gfxshape.h"
#include "draw/imagestore.h"
#include "draw/picdata.h"
#include "draw/picture.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "tools/hittest.h"

namespace {

constexpr int kDashSolid = 2;
constexpr int kHandleHalf = 4;      // a handle's hit square: the corner +- 4 pixels
constexpr uint32_t kHitAlpha = 16;  // pixels below this alpha let the mouse through
constexpr int kHitModeAny = 1;

// The cast checks nothing. Code that may meet another class, such as RenderPicturePrepare or
// drawInstances, must compare objClass with kPicClass first.
PicObject* picOf(GObj* obj) {
    return reinterpret_cast<PicObject*>(obj);
}

Point16 screenPoint(GeomPoint p) {
    return {NumScreenRound(p.x), NumScreenRound(p.y)};
}

// Null is accepted here and in deleteBrush so that the drawing functions can clean up on one path,
// whether or not the pen or brush was made.
void deletePen(GpPen* pen) {
    if (pen) GdipDeletePen(pen);
}

void deleteBrush(GpBrush* brush) {
    if (brush) GdipDeleteBrush(brush);
}

// Index 0 stands for no image. Callers must accept null, which RenderPictureImage turns into the
// crossed box.
const StoredImage* imageOf(const PicObject* pic) {
    return pic->imageIndex ? ImageStoreGet(pic->imageIndex) : nullptr;
}

// COLORREF holds red in its low byte and ARGB holds it in bits 16 to 23, so the channels are
// repacked: RGB(255, 0, 0) at alpha 128 gives 0x80FF0000. alpha must lie in 0 to 255, as it is
// shifted without a mask.
ARGB argbOf(COLORREF colour, int alpha) {
    return ARGB(uint32_t(alpha) << 24 | uint32_t(GetRValue(colour)) << 16 |
                uint32_t(GetGValue(colour)) << 8 | GetBValue(colour));
}

}  // namespace

// ---- drawing

void RenderPictureImage(GObj* obj, DrawPort* port, const StoredImage* image) {
    PicObject* pic = picOf(obj);
    const double opacity = RenderObjectOpacity(obj->genus, obj->flags);
    if (image && image->picture) {
        PixBufDrawWithMatrix(&pic->matrix, opacity * obj->opacity, image->picture, port);
        return;
    }
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    // Without a graphics object nothing is drawn, but DrawPortLeaveGdiPlus below still runs,
    // because it pairs with the enter call.
    if (RenderGraphics(&guard)) {
        GpSolidFill* fill = nullptr;
        if (GdipCreateSolidFill(argbOf(port->background, int(opacity * 0.5 * 255)), &fill) == Ok)
            GfxFillPolygonD(port, pic->corners, 4, fill);
        deleteBrush(fill);
        GpPen* pen = GfxPenMake(argbOf(RGB(255, 0, 0), int(opacity * 255)), 1.0f, kDashSolid);
        if (pen) {
            GfxDrawPolygonPoints(port, pic->corners, 4, pen);
            // Corners 0 and 2, and 1 and 3, are opposite each other, so these two lines are the
            // diagonals. This relies on the corners being stored in order round the picture.
            GfxDrawLineAt(&guard, pic->corners[0], pic->corners[2], pen);
            GfxDrawLineAt(&guard, pic->corners[1], pic->corners[3], pen);
        }
        deletePen(pen);
    }
    DrawPortLeaveGdiPlus(&guard);
}

// Besides preparing the pixels, this tells whether the object is free of a resampled picture: true
// for other classes, for missing pixels and for a picture drawn pixel for pixel; false for any
// other picture and for picture copies.
bool RenderPicturePrepare(GObj* obj) {
    if (obj->objClass == kClassSampled) {
        if (SampledAsCurve(obj)->instanceRow != kViewPictures) return true;
        GObj* traced = ViewClassTraced(obj);
        // The copies share the traced picture's pixels, so that picture is prepared. Its own
        // answer is dropped, because each copy brings a matrix of its own.
        if (traced && traced->objClass == kPicClass) RenderPicturePrepare(traced);
        return false;
    }
    if (obj->objClass != kPicClass) return true;
    const PicObject* pic = picOf(obj);
    const StoredImage* image = imageOf(pic);
    if (!image || !image->picture) return true;
    PixBufPrepareDraw(image->picture);
    const Mat23& m = pic->matrix;
    // The comparisons are exact, so a scale of 0.999999 does not count as 1. The first pattern
    // covers the upright picture and its mirror images, the second the quarter turns. The
    // translation in c and f is not looked at.
    auto unit = [](double v) { return v == 1 || v == -1; };
    return (unit(m.a) && unit(m.e) && m.b == 0 && m.d == 0) ||
           (unit(m.b) && unit(m.d) && m.a == 0 && m.e == 0);
}

// Drawing and hit testing both take their handles from here, which keeps them in step. They loop
// from first to first + count - 1, so kind 96 visits corner 2 alone and an unlisted kind visits
// none.
int PicHandleRange(int kind, int* first) {
    *first = 0;
    switch (kind) {
        case 0:
        case 97:
            return 4;
        case 96:
            *first = 2;
            return 1;
        default:
            return 0;
    }
}

int RenderPictureFrame(DrawPort* port, GObj* obj, int selected) {
    ARGB argb = 0;
    // Without a highlight colour the frame is skipped and the result is 0, before any drawing mode
    // is entered.
    if (!RenderHighlightArgb(obj, port, selected != 0, &argb)) return 0;
    PicObject* pic = picOf(obj);
    const float width = (obj->flags & 0x01) ? 5.5f : 3.5f;
    RenderGuard guard;
    DrawPortEnterGdiPlus(&guard, port, obj);
    GpGraphics* g = RenderGraphics(&guard);
    GpPen* pen = g ? GfxPenMake(argb, width, kDashSolid) : nullptr;
    if (pen) {
        GfxDrawPolygonPoints(port, pic->corners, 4, pen);
        int first = 0;
        const int count = PicHandleRange(obj->constraint, &first);
        GpSolidFill* fill = nullptr;
        // The selection, selectable and handle-range conditions are those of PicHitHandle, so a
        // handle that is drawn can also be grabbed. The brush is created last, only when handles
        // are due; otherwise fill stays null.
        if (selected && GObjIsSelected(obj) && obj->selectable && count &&
            GdipCreateSolidFill(argbOf(port->background, 255), &fill) == Ok) {
            for (int i = first; i < first + count; i++) {
                // d is the diameter, and half of it is taken off the corner to centre the circle.
                // At width 3.5 a plain handle is 7 across and the active one 10.75; at width 5.5
                // they are 11 and 11.75.
                const REAL d = i == pic->activeHandle ? width * 0.5f + 9 : width * 2;
                const REAL x = REAL(pic->corners[i].x) - d / 2, y = REAL(pic->corners[i].y) - d / 2;
                RenderKeep(&guard, GdipFillEllipse(g, fill, x, y, d, d));
                RenderKeep(&guard, GdipDrawEllipse(g, pen, x, y, d, d));
            }
        }
        deleteBrush(fill);
    }
    deletePen(pen);
    DrawPortLeaveGdiPlus(&guard);
    return 1;
}

void RenderPicture(DrawPort* port, GObj* obj) {
    RenderPictureImage(obj, port, imageOf(picOf(obj)));
    RenderPictureFrame(port, obj, 0);
}

void RenderPictureSelected(DrawPort* port, GObj* obj) {
    RenderPictureFrame(port, obj, 1);
}

// The picture itself is scaled in place, drawn by the ordinary RenderPicture and then restored.
// Matrix, corners and bounds must all be saved before the first change and put back after the
// drawing, so an early return in between would leave the object scaled.
void PicDrawScaled(DrawPort* port, GObj* obj) {
    PicObject* pic = picOf(obj);
    const Mat23 matrix = pic->matrix;
    GeomPoint corners[4];
    std::memcpy(corners, pic->corners, sizeof corners);
    const Rect16 bounds = obj->bounds;
    const double s = PrintScale.factor, ox = PrintScale.origin.x, oy = PrintScale.origin.y;
    Mat23& m = pic->matrix;
    m.a *= s, m.b *= s, m.d *= s, m.e *= s;
    // A mapped point p must become (p + origin) * s, so the linear terms are only multiplied while
    // the translation is shifted first. With s = 2 and ox = -10, a corner at x = 30 moves to 40.
    m.c = (m.c + ox) * s, m.f = (m.f + oy) * s;
    for (GeomPoint& c : pic->corners) c = {(c.x + ox) * s, (c.y + oy) * s};
    Rect16& b = obj->bounds;
    b = {NumScreenRound((b.left + ox) * s), NumScreenRound((b.top + oy) * s),
         NumScreenRound((b.right + ox) * s), NumScreenRound((b.bottom + oy) * s)};
    RenderPicture(port, obj);
    pic->matrix = matrix;
    std::memcpy(pic->corners, corners, sizeof corners);
    obj->bounds = bounds;
}

// ---- hit tests

int PicHitHandle(Point16 pt, GObj* obj, int* index) {
    if (!GObjIsSelected(obj) || !obj->selectable) return 0;
    int first = 0;
    const int count = PicHandleRange(obj->constraint, &first);
    // The reach grows with the magnetism preference, by an integer half: a setting of 4 gives 4 +
    // 2 = 6 pixels on each side of the corner. Where handles overlap, the lowest index wins.
    const int reach = kHandleHalf + KernelPrefs.selectionMagnetism / 2;
    const PicObject* pic = picOf(obj);
    for (int i = first; i < first + count; i++) {
        const Point16 c = screenPoint(pic->corners[i]);
        if (std::abs(pt.x - c.x) <= reach && std::abs(pt.y - c.y) <= reach) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

int PicHitTest(Point16 pt, GObj* obj) {
    PicObject* pic = picOf(obj);
    // Without an inverse matrix, an image or a lock the pixel test is skipped, but the handles at
    // the end can still be hit.
    const Mat23* inverse = PicInverse(obj);
    const StoredImage* image = imageOf(pic);
    PictureLock lock;
    if (inverse && image && image->picture && PictureLockPixels(image, &lock)) {
        // The four neighbours of the point, not the point itself.
        static constexpr int kStep[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
        // The smaller of the object's size and the locked size is used, so the address computed
        // below stays inside the buffer even if the two differ.
        const int w = std::min<int>(pic->imageWidth, lock.width);
        const int h = std::min<int>(pic->imageHeight, lock.height);
        bool hit = false;
        for (const auto& step : kStep) {
            GeomPoint p = {double(pt.x + step[0]), double(pt.y + step[1])}, q;
            Mat23TransformPoints(inverse, &p, &q, 1);
            // Adding a half before truncation rounds to the nearest pixel. With w = 10, q.x = 9.4
            // gives column 9, while 9.5 gives 10.0 and is rejected.
            const double column = q.x + 0.5, row = q.y + 0.5;
            // Truncation toward zero: everything above -1 reads as 0; NaN fails the test.
            if (!(column > -1.0 && column < w && row > -1.0 && row < h)) continue;
            if (*PicturePixelAddress(&lock, int32_t(row), int32_t(column)) >> 24 >= kHitAlpha) {
                hit = true;
                break;
            }
        }
        // The lock is given back before either way out, which is why the loop records the hit and
        // breaks instead of returning.
        PictureUnlock(&lock);
        if (hit) return 1;
    }
    int index = 0;
    // Handles extend beyond the image and may sit on transparent pixels, so they are tried after
    // the pixels miss.
    return PicHitHandle(pt, obj, &index);
}

// Only the four sides are tested, not the interior or the pixels. (i + 3) % 4 is the corner before
// i, so i = 0 pairs corner 3 with corner 0 and closes the outline.
int PicHitRect(const Rect16* r, GObj* obj) {
    const PicObject* pic = picOf(obj);
    Point16 c[4];
    for (int i = 0; i < 4; i++) c[i] = screenPoint(pic->corners[i]);
    for (int i = 0; i < 4; i++)
        if (Rect16HitsSegment(r, c[(i + 3) % 4], c[i])) return 1;
    return 0;
}

// ---- recorded copies (view-class row 6)

void PicInstanceSizes(int, GObj*, int* firstValue, int* recordSize) {
    *firstValue = 4;
    *recordSize = int(sizeof(PicInstanceRecord));
}

void PicSnapshotInstance(const ViewClassContext*, GObj* obj, void* record) {
    auto* r = static_cast<PicInstanceRecord*>(record);
    r->defined = obj->defined ? 1 : 0;
    // An undefined copy leaves matrix and bounds unwritten, so readers must check defined first,
    // as PicRestoreInstance and hitQuad do.
    if (!r->defined) return;
    r->matrix = picOf(obj)->matrix;
    // The stored bounds are 4 pixels tighter on each side: 100 to 200 becomes 104 to 196. hitQuad
    // uses them as its first rejection test.
    r->bounds = {int16_t(obj->bounds.left + 4), int16_t(obj->bounds.top + 4),
                 int16_t(obj->bounds.right - 4), int16_t(obj->bounds.bottom - 4)};
}

ViewClassCopier PicSnapshotHook(ViewClassContext*, GObj*) {
    return PicSnapshotInstance;
}

int PicRestoreInstance(const ViewClassContext*, GObj* obj, const void* record) {
    const auto* r = static_cast<const PicInstanceRecord*>(record);
    // The class is checked before picOf is applied. On failure the object is marked undefined and
    // the result is 0.
    if (obj->objClass != kPicClass || !r->defined) {
        obj->defined = 0;
        return 0;
    }
    // Only the matrix is taken from the record; the corners are rebuilt from it, and the record's
    // bounds are not copied here.
    picOf(obj)->matrix = r->matrix;
    return PicCornersFromMatrix(obj);
}

namespace {

// Draws the copies in a mode of ViewClassDrawCopies; the instance loop gives the picture back its
// header fields, and its matrix and corners are put back here.
void drawInstances(DrawPort* port, GObj* owner, ViewClassRecord* view, int mode,
                   ViewClassEnumerator enumerate, void* user) {
    GObj* traced = ViewClassTraced(owner);
    if (!traced || traced->objClass != kPicClass) return;
    PicObject* pic = picOf(traced);
    const Mat23 matrix = pic->matrix;
    const uint8_t defined = traced->defined;
    const Rect16 bounds = traced->bounds;
    ViewClassDrawCopies(port, owner, view, mode, enumerate, user);
    pic->matrix = matrix;
    // The matrix goes back first because the corners are computed from it. defined and bounds are
    // written last, so whatever the corner calculation leaves in them is replaced by the saved
    // values.
    if (defined) PicCornersFromMatrix(traced);
    traced->defined = defined;
    traced->bounds = bounds;
}

struct QuadHit {
    Point16 pt;
    GeomPoint rect[4];  // the pixel rectangle's corners
    int hit;
};

// Returning true lets the enumeration go on and false ends it, so the first copy that contains the
// point settles the test. The bounds are compared first because that is cheaper than mapping four
// corners.
bool hitQuad(void* state, void* copy, int) {
    auto* s = static_cast<QuadHit*>(state);
    const auto* r = static_cast<const PicInstanceRecord*>(copy);
    if (!r->defined || !Rect16ContainsPoint(&r->bounds, s->pt)) return true;
    GeomPoint mapped[4];
    Mat23TransformPoints(&r->matrix, s->rect, mapped, 4);
    Point16 quad[4];
    for (int i = 0; i < 4; i++) quad[i] = screenPoint(mapped[i]);
    if (GeomPointInPolygon16(s->pt, quad, 4)) {
        s->hit = 1;
        return false;
    }
    return true;
}

}  // namespace

// This and the next two functions differ only in the mode they pass on: 0 for plain copies, 1 for
// selected and 2 for scaled.
void PicDrawInstances(DrawPort* port, GObj* owner, ViewClassRecord* view,
                      ViewClassEnumerator enumerate, void* user) {
    drawInstances(port, owner, view, 0, enumerate, user);
}

void PicDrawInstancesSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                              ViewClassEnumerator enumerate, void* user) {
    drawInstances(port, owner, view, 1, enumerate, user);
}

void PicDrawInstancesScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                            ViewClassEnumerator enumerate, void* user) {
    drawInstances(port, owner, view, 2, enumerate, user);
}

int PicHitInstances(Point16 pt, GObj* owner, ViewClassRecord*, ViewClassEnumerator enumerate,
                    void* user) {
    GObj* traced = ViewClassTraced(owner);
    if (!traced || traced->objClass != kPicClass || !enumerate) return 0;
    const PicObject* pic = picOf(traced);
    const double w = pic->imageWidth, h = pic->imageHeight;
    // The corners run round the rectangle in order, as the polygon test needs, in image pixels
    // that each copy's matrix maps to the screen. No pixel alpha is read, so unlike in PicHitTest
    // a transparent part of a copy counts as a hit.
    QuadHit s = {pt, {{0, 0}, {w, 0}, {w, h}, {0, h}}, 0};
    enumerate(user, hitQuad, &s);
    return s.hit;
}

// ---- the picture under a point

int PicHitFilter(GObj* obj, TrackHitArgs*, void*) {
    // Points pass the filter as well as pictures, so a point lying on a picture can be the object
    // found; PicFindUnderPoint then reports it without a picture.
    return obj->objClass == kClassPoint || PicBasePicture(obj) != nullptr;
}

int PicFindUnderPoint(const Point16* point, GObj** hitObject, GObj** picture) {
    *hitObject = nullptr;
    *picture = nullptr;
    GObj* found = nullptr;
    if (point) {
        TrackHitArgs args = {*point, nullptr, kHitModeAny, nullptr};
        const HitFilter filter = {PicHitFilter, nullptr, nullptr, 0};
        found = TrackHitTest(&args, &filter);
        *hitObject = found;
        // When a point is hit, hitObject names it while picture stays null and the result is 0, so
        // the caller can tell this from hitting nothing.
        if (!found || found->objClass == kClassPoint) return 0;
    } else {
        const SketchRecord* sketch = CurrentSketch;
        found = sketch ? sketch->selection : nullptr;
        // Without a position the selection decides, and only if it is a single object: a non-null
        // selNext means that more are selected. hitObject stays null on this path.
        if (!found || found->selNext) return 0;
    }
    *picture = PicBasePicture(found);
    return *picture != nullptr;
}
