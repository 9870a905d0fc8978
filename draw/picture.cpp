// Picture objects (object class 16): their constructions and class methods.
#include "draw/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/dibrecord.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "docfile/ptrvec.h"
#include "docfile/stream.h"
#include "draw/imagestore.h"
#include "draw/picdata.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/emf.h"
#include "plat/system.h"

// ---- geometry

namespace {

constexpr int kKindFree = 0;
constexpr int kKindAtPoint = 96;
constexpr int kKindByValues = 97;
constexpr int kKindBetweenPoints = 98;
constexpr int kKindByThreePoints = 99;
constexpr int kKindOnPolygon = 100;
constexpr int kGenusDrawing = 63;

// The cast relies on the GObj being the first part of a PicObject and checks nothing. Test an
// object of unknown class with isPicture first.
PicObject* picOf(GObj* obj) {
    return reinterpret_cast<PicObject*>(obj);
}

bool isPicture(const GObj* obj) {
    return obj && obj->objClass == kPicClass;
}

GeomPoint pointOf(ObjRef ref) {
    return PointObjPosition(ObjRefDeref(ref));
}

// Adds item to the store; when the store cannot take it the item is freed. The index, or 0.
int32_t storeOrFree(StoredImage* item, int unique) {
    const int32_t index = ImageStoreAdd(item, unique);
    if (!index) StoredImageFree(item);
    return index;
}

}  // namespace

// The inverse is kept in the object and stamped with the recompute count, so repeated calls
// between recomputes invert once. Null means that the matrix has no inverse. The returned pointer
// leads into the object and its contents change when the inverse is made again.
const Mat23* PicInverse(GObj* obj) {
    PicObject* pic = picOf(obj);
    if (pic->inverseStamp != int32_t(obj->recomputeCount)) {
        pic->inverseValid = Mat23Invert(&pic->matrix, &pic->inverse);
        pic->inverseStamp = int32_t(obj->recomputeCount);
    }
    return pic->inverseValid ? &pic->inverse : nullptr;
}

// Derives corners, bounds and the defined flag from the matrix and the image size, so both must be
// set before the call. The corners run from the image origin along the top edge and round;
// PicComputeScale depends on that order. Returns 1 when the picture is defined, 0 when it is off
// range or has collapsed.
int PicCornersFromMatrix(GObj* obj) {
    PicObject* pic = picOf(obj);
    const GeomPoint rect[4] = {{0, 0},
                               {double(pic->imageWidth), 0},
                               {double(pic->imageWidth), double(pic->imageHeight)},
                               {0, double(pic->imageHeight)}};
    Mat23TransformPoints(&pic->matrix, rect, pic->corners, 4);
    // The matrix may have changed without a recompute: the cached inverse is made again.
    pic->inverseStamp = int32_t(obj->recomputeCount) - 1;
    double minX = pic->corners[0].x, maxX = minX, minY = pic->corners[0].y, maxY = minY;
    for (const GeomPoint& c : pic->corners) {
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    // NaN fails every comparison, so it counts as out of range too.
    if (!(minX >= -kNumScreenLimit && maxX <= kNumScreenLimit && minY >= -kNumScreenLimit &&
          maxY <= kNumScreenLimit)) {
        obj->defined = 0;
        return 0;
    }
    Rect16& b = obj->bounds;
    b = {NumScreenRound(minX), NumScreenRound(minY), NumScreenRound(maxX), NumScreenRound(maxY)};
    // The test for an empty box must come before the margin is added, since the margin would make
    // a box of zero width 8 wide and hide the collapse.
    if (b.left == b.right || b.top == b.bottom) {
        obj->defined = 0;
        return 0;
    }
    // The stored bounds are 4 pixels larger on each side than the picture: corners from 10 to 110
    // give bounds from 6 to 114. PicMoveBoundsTo and PicPickleState have to reckon with this.
    b.left = int16_t(b.left - 4), b.top = int16_t(b.top - 4);
    b.right = int16_t(b.right + 4), b.bottom = int16_t(b.bottom + 4);
    obj->defined = 1;
    return 1;
}

// Sets an upright matrix that stretches the image over the rectangle. A 200 pixel wide image in a
// rectangle from 10 to 110 gets scale 0.5 and offset 10. An image size of 0 gives scale 1 instead
// of a division by zero.
void PicSetRect(const Rect16* rect, GObj* obj) {
    PicObject* pic = picOf(obj);
    const double a = pic->imageWidth ? double(rect->right - rect->left) / pic->imageWidth : 1;
    const double e = pic->imageHeight ? double(rect->bottom - rect->top) / pic->imageHeight : 1;
    pic->matrix = Mat23{a, 0, double(rect->left), 0, e, double(rect->top)};
    PicCornersFromMatrix(obj);
}

// Shifts the matrix by the distance between the wanted and the present bounds, so x and y place
// the box with its margin; the picture itself starts 4 pixels further in. The bounds must be up to
// date on entry.
void PicMoveBoundsTo(int x, int y, GObj* obj) {
    PicObject* pic = picOf(obj);
    pic->matrix.c += x - obj->bounds.left;
    pic->matrix.f += y - obj->bounds.top;
    PicCornersFromMatrix(obj);
}

// The counterpart of PicComputeByValues: it reads scale and angle back from the corners and stores
// them in the object's values. A 200 pixel wide image whose top edge measures 100 gives a
// horizontal scale of 0.5. Objects of another kind, or with fewer than six words, are left alone.
void PicComputeScale(GObj* obj) {
    PicObject* pic = picOf(obj);
    if (obj->constraint != kKindByValues || ArenaCountOf(obj->values) < 6) return;
    const GeomPoint* c = pic->corners;
    const double w = pic->imageWidth ? pic->imageWidth : 1;
    const double h = pic->imageHeight ? pic->imageHeight : 1;
    const double values[3] = {std::hypot(c[1].x - c[0].x, c[1].y - c[0].y) / w,
                              std::hypot(c[3].x - c[0].x, c[3].y - c[0].y) / h,
                              std::atan2(c[1].y - c[0].y, c[1].x - c[0].x)};
    // The values list holds 32-bit words, so three doubles fill six of them, in the order x scale,
    // y scale, angle that PicComputeByValues reads.
    std::memcpy(ArenaItems(obj->values), values, sizeof values);
}

// ---- computes

void PicComputeAtPoint(GObj* obj, const ObjRef* parents) {
    PicObject* pic = picOf(obj);
    const GeomPoint p = pointOf(parents[0]);
    const int x = NumScreenRound(p.x), y = NumScreenRound(p.y);
    const Rect16 r = {int16_t(x), int16_t(y), NumClamp16(int64_t(x) + pic->displayWidth),
                      NumClamp16(int64_t(y) + pic->displayHeight)};
    PicSetRect(&r, obj);
}

// The parent point is the centre of the picture, about which it is scaled and turned. An image of
// 200 by 100 at scale 0.5 and angle 0 on the point (300, 200) gets the offsets 300 - 50 = 250 and
// 200 - 25 = 175.
void PicComputeByValues(GObj* obj, const ObjRef* parents) {
    PicObject* pic = picOf(obj);
    // Without six stored words the picture is drawn at its natural size and unturned.
    double v[3] = {1, 1, 0};
    if (ArenaCountOf(obj->values) >= 6) std::memcpy(v, ArenaItems(obj->values), sizeof v);
    const GeomPoint p = pointOf(parents[0]);
    const double cs = std::cos(v[2]), sn = std::sin(v[2]);
    const double hw = pic->imageWidth / 2.0, hh = pic->imageHeight / 2.0;
    // Translate(p) * Rotate(angle) * Scale(sx, sy) * Translate(-w/2, -h/2).
    pic->matrix = Mat23{cs * v[0], -sn * v[1], p.x - cs * v[0] * hw + sn * v[1] * hh,
                        sn * v[0], cs * v[1],  p.y - sn * v[0] * hw - cs * v[1] * hh};
    PicCornersFromMatrix(obj);
}

// The points are opposite corners in either order, since minimum and maximum sort them; crossing
// them does not mirror the image. Points (50, 80) and (10, 20) give the box from (10, 20) to (50,
// 80) and a display size of 40 by 60.
void PicComputeBetweenPoints(GObj* obj, const ObjRef* parents) {
    PicObject* pic = picOf(obj);
    const GeomPoint p = pointOf(parents[0]), q = pointOf(parents[1]);
    const int16_t px = NumScreenRound(p.x), py = NumScreenRound(p.y);
    const int16_t qx = NumScreenRound(q.x), qy = NumScreenRound(q.y);
    const Rect16 r = {std::min(px, qx), std::min(py, qy), std::max(px, qx), std::max(py, qy)};
    pic->displayWidth = int16_t(r.right - r.left);
    pic->displayHeight = int16_t(r.bottom - r.top);
    // Points that round to the same column or row leave no area, so the picture is undefined until
    // they move apart.
    if (!pic->displayWidth || !pic->displayHeight) {
        obj->defined = 0;
        return;
    }
    PicSetRect(&r, obj);
}

// Fits the image to a parallelogram: its origin lands on the first point, the corner (w, h) on the
// second and the corner (0, h) on the third. The fourth corner follows as p + q - r.
void PicComputeByThreePoints(GObj* obj, const ObjRef* parents) {
    PicObject* pic = picOf(obj);
    const GeomPoint p = pointOf(parents[0]), q = pointOf(parents[1]), r = pointOf(parents[2]);
    const double w = pic->imageWidth, h = pic->imageHeight;
    // The matrix divides by both image sizes, and q = r or p = r would flatten one edge of the
    // parallelogram to nothing.
    if (w * h == 0 || GeomPointsEqual(q, r) || GeomPointsEqual(p, r)) {
        obj->defined = 0;
        return;
    }
    pic->matrix =
        Mat23{(q.x - r.x) / w, -(p.x - r.x) / h, p.x, (q.y - r.y) / w, -(p.y - r.y) / h, p.y};
    PicCornersFromMatrix(obj);
}

// Cuts the source picture to a polygon. The vertices are taken back into the source's pixel space
// through its inverse matrix, PictureTransform fills this object's own stored image there, and the
// result is placed with the source's matrix.
void PicComputeOnPolygon(GObj* obj, const ObjRef* parents) {
    PicObject* pic = picOf(obj);
    GObj* sourceObj = ObjRefDeref(parents[0]);
    GObj* polygonObj = ObjRefDeref(parents[1]);
    // Cleared at the start so that each early return leaves the picture undefined;
    // PicCornersFromMatrix sets the flag again at the end.
    obj->defined = 0;
    if (!isPicture(sourceObj) || !polygonObj || polygonObj->objClass != 4) return;
    PicObject* source = picOf(sourceObj);
    if (!Rect16Overlap(&sourceObj->bounds, &polygonObj->bounds)) return;
    const Mat23* inverse = PicInverse(&source->obj);
    StoredImage* from = ImageStoreGet(source->imageIndex);
    StoredImage* own = ImageStoreGet(pic->imageIndex);
    if (!inverse || !from || !own) return;
    const auto* polygon = reinterpret_cast<const PolygonObject*>(polygonObj);
    const int n = polygon->count;
    std::vector<GeomPoint> mapped;
    try {
        mapped.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return;
    }
    Mat23TransformPoints(inverse, polygon->vertices, mapped.data(), n);
    int32_t origin[2] = {0, 0};
    if (!PictureTransform(from, own, n, mapped.data(), origin)) return;
    // The result's pixel (0, 0) lies at origin in the source's pixels. Shifting first and then
    // applying the source matrix puts the cut piece over its place in the source: with origin (30,
    // 20), the piece starts at source pixel (30, 20).
    const Mat23 shift{1, 0, double(origin[0]), 0, 1, double(origin[1])};
    Mat23Multiply(&source->matrix, &shift, &pic->matrix);
    pic->imageWidth = NumClamp16(own->width);
    pic->imageHeight = NumClamp16(own->height);
    // The pixels changed under an unchanged store index, so the generation count is what tells the
    // two states apart.
    pic->imageGeneration++;
    PicCornersFromMatrix(obj);
}

// ---- class methods

int PicInitData(GObj* obj, void* data) {
    if (!obj) return 1;
    PicObject* pic = picOf(obj);
    pic->imageIndex = 0;
    pic->imageGeneration = 0;
    pic->activeHandle = 4;
    Mat23Identity(&pic->matrix);
    // A stamp one behind the recompute count marks the inverse as stale, so the first PicInverse
    // call computes it.
    pic->inverseStamp = int32_t(obj->recomputeCount - 1);
    // The optional data is four 16-bit sizes: display width and height, then image width and
    // height. Sizes taken from a parent below replace them.
    if (data) {
        int16_t sizes[4];
        std::memcpy(sizes, data, sizeof sizes);
        pic->displayWidth = sizes[0], pic->displayHeight = sizes[1];
        pic->imageWidth = sizes[2], pic->imageHeight = sizes[3];
    }
    const int kind = obj->constraint;
    GObj* parent = GObjListAt(obj->parents, 0);
    if (PicKindIsNotPicture(kind) == 0) {
        // Base pictures choose their own pixels.
    } else if (kind == kKindOnPolygon) {
        const SketchRecord* sketch = CurrentSketch;
        const int mode = sketch ? sketch->loadMode : kLoadInteractive;
        // In other load modes no image is allocated and the index stays 0.
        if (mode == kLoadInteractive || mode == kLoadDocumentRead || mode == kLoadToolApply ||
            mode == kLoadPaste) {
            const StoredImage* from =
                isPicture(parent) ? ImageStoreGet(picOf(parent)->imageIndex) : nullptr;
            if (!from) return 0;
            // PicComputeOnPolygon writes into this object's stored image, so it cannot share the
            // parent's: that would overwrite the source picture.
            auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
            if (!item) return 0;
            PictureNewBlank(from, item);
            if (!item->picture) {
                StoredImageFree(item);
                return 0;
            }
            const int32_t index = storeOrFree(item, 1);
            if (!index) return 0;
            pic->displayWidth = picOf(parent)->displayWidth;
            pic->displayHeight = picOf(parent)->displayHeight;
            pic->imageWidth = picOf(parent)->imageWidth;
            pic->imageHeight = picOf(parent)->imageHeight;
            pic->imageIndex = index;
        }
    } else if (isPicture(parent)) {
        // The parent's image is shared by index and not copied. The added reference belongs to
        // this object and is given back by PicRelease.
        const PicObject* from = picOf(parent);
        pic->displayWidth = from->displayWidth, pic->displayHeight = from->displayHeight;
        pic->imageWidth = from->imageWidth, pic->imageHeight = from->imageHeight;
        if (from->imageIndex && ImageStoreGet(from->imageIndex)) {
            ImageStoreAddRef(from->imageIndex);
            pic->imageIndex = from->imageIndex;
            pic->imageGeneration = from->imageGeneration;
        }
    }
    PicUpdateFlags(obj, 0);
    return 1;
}

// Gives back the object's one reference to its image. The index is zeroed so that the object does
// not go on naming an image it no longer holds.
void PicRelease(GObj* obj) {
    PicObject* pic = picOf(obj);
    ImageStoreRelease(pic->imageIndex);
    pic->imageIndex = 0;
}

// Finds the matrix of an affine map by sending three unit points through it: the image of (0, 0)
// is the offset, and the differences to the other two are the columns. A shift by (5, 7) yields
// (5, 7), (6, 7), (5, 8), hence the identity with that offset. A map that is not affine would be
// represented by these three points alone.
void PicTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    const GeomPoint unit[3] = {{0, 0}, {1, 0}, {0, 1}};
    GeomPoint q[3];
    map(unit, q, 3, params);
    const Mat23 t{q[1].x - q[0].x, q[2].x - q[0].x, q[0].x,
                  q[1].y - q[0].y, q[2].y - q[0].y, q[0].y};
    PicObject* from = picOf(source);
    PicObject* to = picOf(target);
    // Source and target may be the same object, so the old matrix is copied before the product is
    // written over it.
    const Mat23 m = from->matrix;
    Mat23Multiply(&t, &m, &to->matrix);
    // The sizes must be in the target before its corners are computed, because
    // PicCornersFromMatrix takes the image rectangle from them.
    if (target != source) {
        to->displayWidth = from->displayWidth, to->displayHeight = from->displayHeight;
        to->imageWidth = from->imageWidth, to->imageHeight = from->imageHeight;
    }
    PicCornersFromMatrix(target);
}

uint32_t PicPropertyMask(GObj* obj) {
    return GenusIsA(obj->genus, kGenusDrawing) ? kObjPropColour | kObjPropOpacity : kObjPropOpacity;
}

int PicColourCategory(GObj*) {
    return 14;
}

// ---- life

int PicKindIsNotPicture(int kind) {
    return kind == kKindFree || (kind >= kKindAtPoint && kind <= kKindByThreePoints) ? 0 : 1;
}

void PicShareImage(GObj* source, GObj* target) {
    PicObject* to = picOf(target);
    const int32_t index = picOf(source)->imageIndex;
    // The reference is added before the old one is released. If both objects already show the same
    // image, the other order could drop its last reference and free it in between.
    if (index && ImageStoreGet(index)) ImageStoreAddRef(index);
    ImageStoreRelease(to->imageIndex);
    to->imageIndex = index && ImageStoreGet(index) ? index : 0;
}

// A free picture has flag 0, one placed by points has 1, and a derived picture takes the flag of
// its first parent. With recurse, the pictures below are updated after this one because they read
// its flag.
void PicUpdateFlags(GObj* obj, int recurse) {
    PicObject* pic = picOf(obj);
    const int kind = obj->constraint;
    if (kind == kKindFree) {
        pic->motionFlag = 0;
    } else if (kind >= kKindAtPoint && kind <= kKindByThreePoints) {
        pic->motionFlag = 1;
    } else {
        GObj* parent = GObjListAt(obj->parents, 0);
        pic->motionFlag = isPicture(parent) ? picOf(parent)->motionFlag : 0;
    }
    if (!recurse) return;
    const int n = ArenaCountOf(obj->children);
    for (int i = 0; i < n; i++) {
        GObj* child = GObjListAt(obj->children, i);
        if (isPicture(child)) PicUpdateFlags(child, 1);
    }
}

// Makes one step towards the base picture. It returns 1 with *object unchanged when that is a base
// picture; otherwise it returns 0 and replaces *object with the parent to look at next, or with
// null when the chain ends.
int PicIsPictureLike(GObj** object) {
    GObj* obj = *object;
    if (!obj) return 0;
    const int kind = obj->constraint;
    if (obj->objClass == kPicClass) {
        if (PicKindIsNotPicture(kind) == 0) return 1;
        *object = GObjListAt(obj->parents, 0);
        return 0;
    }
    // For this genus the picture is the second parent, so the step goes to index 1; with fewer
    // than two parents the walk ends.
    if (GenusIsA(obj->genus, kGenusTransformedPicture)) {
        *object = ArenaCountOf(obj->parents) > 1 ? GObjListAt(obj->parents, 1) : nullptr;
        return 0;
    }
    if (kind == kRowIteratedImage || kind == kRowLocus || kind == kRowValueLocus || kind == 115) {
        *object = GObjListAt(obj->parents, 0);
        return 0;
    }
    *object = nullptr;
    return 0;
}

// Returns the object itself when it is a base picture, and null when the chain of parents leads to
// something that is not one.
GObj* PicBasePicture(GObj* object) {
    // Every step goes to a parent, which was made before its child: the walk ends.
    while (object) {
        if (PicIsPictureLike(&object)) return object;
    }
    return nullptr;
}

// Passes obj's colour on to the children whose next step towards the base is obj itself, and then
// to theirs. A child that is a base picture merely placed by obj keeps its own colour, as does one
// that derives from another parent.
void PicPropagateColour(GObj* obj) {
    const int n = ArenaCountOf(obj->children);
    for (int i = 0; i < n; i++) {
        GObj* child = GObjListAt(obj->children, i);
        GObj* step = child;
        if (!step || PicIsPictureLike(&step) || step != obj) continue;
        child->colour = obj->colour;
        PicPropagateColour(child);
    }
}

// ---- pixels from outside

namespace {

// What the picture source gives: the pixels, their size and the genus serial they came with.
struct SourcePicture {
    StoredImage* item;
    int32_t serial;
};

}  // namespace

// On success the caller owns the picture in *out; on failure *out is null. The clipboard bytes are
// freed whether or not they decode. The kind starts at the plain picture value, which stands
// unless the reader changes it, and travels with the picture as its genus serial.
bool ViewPasteClipboardPictures(PictureHandle* out) {
    *out = nullptr;
    uint32_t length = 0;
    int kind = kPixBufGenusPicture;
    uint8_t* bytes = ClipReadPicture(&length, &kind);
    if (!bytes) return false;
    PictureHandle picture = PixBufFromBytes(bytes, length, 0);
    KernelFree(bytes);
    if (!picture) return false;
    (*picture)->genusSerial = kind;
    *out = picture;
    return true;
}

namespace {

// Reads a picture from the source into a new StoredImage: a given handle is taken over (and freed
// on failure); a null handle stands for the clipboard. Keys out the transparent-colour preference
// when keyFlag is set. False (nothing left allocated) when there is no picture.
bool readSource(int keyFlag, PictureHandle source, SourcePicture* out) {
    // A handle passed in skips the clipboard. From here on the picture belongs to this function
    // until the new item takes it over, so a failed allocation has to release it.
    if (!source && !ViewPasteClipboardPictures(&source)) return false;
    auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
    if (!item) {
        ClipDataRelease(source);
        return false;
    }
    item->picture = source;
    item->width = (*source)->width;
    item->height = (*source)->height;
    if (keyFlag) PixBufKeyOutColor(true, COLORREF(KernelPrefs.pictureColour), *source);
    *out =
        SourcePicture{item, (*source)->genusSerial ? (*source)->genusSerial : kPixBufGenusPicture};
    return true;
}

struct CreateRequest {
    int32_t genus;
    int anchors;
    GObj* points[3];
};

// Callback for GObjBuildBatch that creates the object from a CreateRequest. The number of anchor
// points decides the constraint: none gives a free picture, two span a box, three a parallelogram
// and one a picture placed by values.
GObj* createGetter(int, void* user, uint16_t* status) {
    const auto* req = static_cast<const CreateRequest*>(user);
    ArenaList parents = 0;
    for (int i = 0; i < req->anchors; i++) {
        if (!GObjListAppend(&parents, req->points[i])) {
            ArenaFree(&parents);
            return nullptr;
        }
    }
    int constraint = kKindFree;
    ArenaList values = 0;
    if (req->anchors == 3) constraint = kKindByThreePoints;
    if (req->anchors == 2) constraint = kKindBetweenPoints;
    if (req->anchors == 1) {
        constraint = kKindAtPoint;
        // Scale 1 in both directions and angle 0, split into the six words that PicComputeByValues
        // expects. If they cannot all be stored, the list is freed and the picture falls back to
        // the simpler kind at a point, which needs no values.
        const double v[3] = {1.0, 1.0, 0.0};
        uint32_t words[6];
        std::memcpy(words, v, sizeof v);
        bool ok = true;
        for (uint32_t w : words) ok = ok && ArenaAppend(&values, w);
        if (ok) {
            constraint = kKindByValues;
        } else {
            ArenaFree(&values);
        }
    }
    const GObjTemplate templ = {constraint, 0, 0, kPicClass, req->genus, kGObjLayerKeyUnplaced,
                                1.0f,       1, 2, 1,         0,          0};
    return GObjCreateWithParents(&templ, nullptr, parents, values, nullptr, 1, 0, status, 0);
}

// Moves every picture below obj that shows from to index to, with obj's colour.
void moveDerived(GObj* obj, int32_t from, int32_t to) {
    const int n = ArenaCountOf(obj->children);
    for (int i = 0; i < n; i++) {
        GObj* child = GObjListAt(obj->children, i);
        if (!child) continue;
        if (isPicture(child) && picOf(child)->imageIndex == from && from != to) {
            if (to) ImageStoreAddRef(to);
            ImageStoreRelease(from);
            picOf(child)->imageIndex = to;
            picOf(child)->imageGeneration++;
            child->colour = obj->colour;
        }
        moveDerived(child, from, to);
    }
}

// The type-19 undo payload.
struct SwapPayload {
    ObjRef target;
    int32_t index;
    int32_t width;
    int32_t height;
    int32_t genus;
};
// The struct is copied as raw bytes to and from the undo record, so its size is pinned.
static_assert(sizeof(SwapPayload) == 20);

}  // namespace

// Takes over the source handle, also when it fails; a null handle means the clipboard. Placement 0
// centres the picture on the position, 2 anchors it to selected points or else finds it a place,
// and other values put its top left corner at the position. Returns 1 when a picture was made.
int PicLoadImageFromSource(int keyFlag, Point16 position, PictureHandle source, int placement) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) {
        ClipDataRelease(source);
        return 0;
    }
    CreateRequest req = {};
    if (placement == 2) {
        int n = 0;
        bool points = true;
        // The count covers the whole selection although three objects at most are kept. Four
        // selected points, or two points and a line, therefore give no anchors and a free picture.
        for (GObj* s = sketch->selection; s && s != kNoLink; s = s->selNext) {
            if (n < 3) req.points[n] = s;
            n++;
            points = points && s->objClass == 1;
        }
        req.anchors = points && n >= 1 && n <= 3 ? n : 0;
    }
    SourcePicture read;
    if (!readSource(keyFlag, source, &read)) return 0;
    req.genus = GenusFromSerialOrDefault(read.serial);
    const int32_t w = read.item->width, h = read.item->height;
    // Stored first, so that a full store leaves the sketch as it was.
    const int32_t index = storeOrFree(read.item, 0);
    if (!index) return 0;
    GObj* obj = GObjBuildBatch(0, 0, 1, createGetter, BatchRollbackItem, &req,
                               UndoGenusNameIndex(req.genus, 1));
    // The object was not built, so the store reference is still held here and must be given back.
    if (!obj) {
        ImageStoreRelease(index);
        return 0;
    }
    Point16 at = position;
    if (placement == 2) {
        // The bounds reach 4 pixels beyond the picture, so adding 4 brings the edge of the bounds,
        // not the picture, to the chosen place.
        GObjPlaceNewPos(kPicClass, &at);
        at.x = NumClamp16(int64_t(at.x) + 4), at.y = NumClamp16(int64_t(at.y) + 4);
    } else if (placement == 0) {
        at.x = NumClamp16(int64_t(position.x) - w / 2);
        at.y = NumClamp16(int64_t(position.y) - h / 2);
    }
    PicObject* pic = picOf(obj);
    // The object takes over the reference obtained from storeOrFree, so none is added here.
    pic->imageGeneration++;
    pic->imageIndex = index;
    pic->displayWidth = pic->imageWidth = NumClamp16(w);
    pic->displayHeight = pic->imageHeight = NumClamp16(h);
    const Rect16 r = {at.x, at.y, NumClamp16(int64_t(at.x) + w), NumClamp16(int64_t(at.y) + h)};
    // A free picture has no parents to derive its place from, so this rectangle is what positions
    // it. The image sizes must be set first, since the matrix scales by them.
    PicSetRect(&r, obj);
    obj->colour = sketch->settings.colours[PicColourCategory(obj)];
    // Invalidated before and after the recompute because the recompute may move the bounds; both
    // the old and the new area need redrawing.
    SketchInvalidateObject(obj);
    GObjRecompute(obj, nullptr, 0);
    SketchInvalidateObject(obj);
    if (obj->defined && obj->hidden == 0 && !GObjIsSelected(obj)) SelAddObject(obj);
    return 1;
}

// Takes over the source handle on each path, refused ones included. For a picture, the new image
// is packed into an undo entry, and the exchange itself is the work of PicUndoSwapImage. Returns 1
// when the replacement was recorded.
int PicReplaceImage(int keyFlag, GObj* target, PictureHandle source) {
    if (!target) {
        ClipDataRelease(source);
        return 0;
    }
    // A point cannot show an image. It is made the whole selection instead, so that placement 2
    // finds exactly one anchor and creates a new picture on that point.
    if (target->objClass == 1) {
        SelClearSelection();
        SelAddObject(target);
        return PicLoadImageFromSource(keyFlag, Point16{0, 0}, source, 2);
    }
    if (!isPicture(target)) {
        ClipDataRelease(source);
        return 0;
    }
    SourcePicture read;
    if (!readSource(keyFlag, source, &read)) return 0;
    const int32_t genus = GenusFromSerialOrDefault(read.serial);
    const SwapPayload p = {ObjRefOf(target), 0, read.item->width, read.item->height, genus};
    SwapPayload payload = p;
    payload.index = storeOrFree(read.item, 0);
    if (!payload.index) return 0;
    // The store gave back the index the target already shows, so there is nothing to replace. The
    // reference just obtained is released and the target's own remains.
    if (payload.index == picOf(target)->imageIndex) {
        MessageBeep(UINT(-1));
        ImageStoreRelease(payload.index);
        return 0;
    }
    const UndoDescriptor descriptor = {kUndoActionReplacePicture, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, sizeof payload, &cursor);
    if (!record) {
        ImageStoreRelease(payload.index);
        return 0;
    }
    UndoWriteEntryHeader(&cursor, kUndoPictureSwap, sizeof payload);
    // With the payload written, the reference to the new image belongs to the undo record, which
    // is why it is not released after this point.
    std::memcpy(cursor, &payload, sizeof payload);
    UndoCommit(record, 1);
    return 1;
}

// Exchanges the object's image, sizes and genus with the payload's, so running it a second time
// brings back the first state and one routine serves both directions. With the object on image 5
// and the payload on 8, they end as 8 and 5. A target that is gone or is no picture leaves the
// payload untouched.
void PicUndoSwapImage(void* payload) {
    SwapPayload p;
    std::memcpy(&p, payload, sizeof p);
    GObj* obj = ObjRefIsLive(p.target) ? ObjRefDeref(p.target) : nullptr;
    if (!isPicture(obj)) return;
    PicObject* pic = picOf(obj);
    SketchInvalidateObject(obj);
    pic->imageGeneration++;
    // The two indices trade places together with their references, so the store's counts need no
    // change for this object.
    const int32_t old = pic->imageIndex;
    pic->imageIndex = p.index;
    p.index = old;
    pic->displayWidth = NumClamp16(p.width);
    pic->displayHeight = NumClamp16(p.height);
    p.width = pic->imageWidth;
    p.height = pic->imageHeight;
    std::swap(obj->genus, p.genus);
    // The image size follows the stored image when there is one; without it the object keeps its
    // previous image size.
    if (const StoredImage* now = ImageStoreGet(pic->imageIndex)) {
        pic->imageWidth = NumClamp16(now->width);
        pic->imageHeight = NumClamp16(now->height);
    }
    PicCornersFromMatrix(obj);
    // Derived pictures that shared the old image must follow to the new one, or they would keep
    // showing the replaced pixels. The object itself has to be switched first, since its new index
    // is the one handed down.
    moveDerived(obj, old, pic->imageIndex);
    std::memcpy(payload, &p, sizeof p);
    GObjUpdateFrom(obj);
    if (obj->defined && obj->hidden == 0 && !GObjIsSelected(obj)) SelAddObject(obj);
}

// Called for the one reference the payload holds, whichever of the two images that is after
// earlier swaps.
void PicUndoReleaseImage(void* payload) {
    SwapPayload p;
    std::memcpy(&p, payload, sizeof p);
    ImageStoreRelease(p.index);
}

// Works on the base picture behind the given object, since that is where the pixels are. A
// recoloured copy goes into the store and the old image is left unaltered for other holders.
// Returns 0 without changing the picture when there is no base, no image or no memory.
int PicRecolourImage(GObj* object, uint32_t colour) {
    GObj* base = PicBasePicture(object);
    if (!base) return 0;
    PicObject* pic = picOf(base);
    const StoredImage* image = ImageStoreGet(pic->imageIndex);
    if (!image) return 0;
    auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
    if (!item) return 0;
    const uint8_t rgb[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    if (!PictureRecoloured(item, image, rgb)) {
        StoredImageFree(item);
        return 0;
    }
    const int32_t index = storeOrFree(item, 0);
    if (!index) return 0;
    const int32_t old = pic->imageIndex;
    pic->imageGeneration++;
    // The colour must be set before moveDerived runs, because that copies it to the pictures it
    // moves.
    base->colour = colour;
    moveDerived(base, old, index);
    // The base's own reference to the old image is dropped last, after the derived pictures have
    // given up theirs; the base then keeps the reference that came with the new index.
    ImageStoreRelease(old);
    pic->imageIndex = index;
    // Reaches derived objects that do not share the image index, such as polygon cuts with pixels
    // of their own, which moveDerived does not recolour.
    PicPropagateColour(base);
    GObjUpdateFrom(base);
    return 1;
}

// ---- records

namespace {

// The document's image table: store indices, one reference each.
PtrVec imageTable = {};

// Gives the position in the table, which is the number written into documents in place of the
// image, or -1 when the image is not listed.
int32_t tableIndexOf(int32_t index) {
    for (uint32_t i = 0; i < imageTable.count; i++)
        if (int32_t(intptr_t(imageTable.items[i])) == index) return int32_t(i);
    return -1;
}

// Writes a chunk of the picture's PNG bytes, preceded by its size when withSize.
int imageRecordWrite(StreamHandle handle, const StoredImage* image, uint32_t tag, bool withSize) {
    int32_t size = 0;
    HGLOBAL png = image->picture ? PixBufEncodePng(image->picture, &size) : nullptr;
    // A picture that cannot be encoded fails the write: an empty record would lose it.
    if (!png || size <= 0) return kPickleNoData;
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(png));
    if (!bytes) return kPickleNoData;
    std::vector<uint8_t> body;
    try {
        // Eight bytes more make room for the width and height, four bytes each, low byte first.
        body.resize(size_t(size) + (withSize ? 8 : 0));
    } catch (const std::bad_alloc&) {
        GlobalUnlock(png);
        return kPickleNoMemory;
    }
    uint8_t* at = body.data();
    if (withSize) {
        StoreLe(at, uint32_t(image->width), 4);
        StoreLe(at + 4, uint32_t(image->height), 4);
        at += 8;
    }
    std::memcpy(at, bytes, size_t(size));
    GlobalUnlock(png);
    return StreamWriteChunk(uint32_t(body.size()), tag, body.data(), handle);
}

// A picture of a bitmap record's body: {" DIB" magic, version, byte count n} big-endian, then n
// bytes of packed DIB, n within the body. Null for another magic, a newer version, or a count or
// header that does not fit.
PictureHandle pictureFromDibBody(const uint8_t* body, uint32_t length) {
    if (length < 12) return nullptr;
    auto be = [&](int at) {
        return uint32_t(body[at]) << 24 | uint32_t(body[at + 1]) << 16 |
               uint32_t(body[at + 2]) << 8 | body[at + 3];
    };
    // The count is widened to 64 bits so that adding the 12 header bytes cannot wrap. A count of
    // 4294967295 gives 4294967307 and is refused; in 32 bits the sum would be 11 and would pass.
    const uint64_t n = be(8);
    if (be(0) != kDibRecordMagic || be(4) > kDibRecordVersion || n == 0 || 12 + n > length)
        return nullptr;
    HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, size_t(n));
    void* at = dib ? GlobalLock(dib) : nullptr;
    if (!at) {
        if (dib) GlobalFree(dib);
        return nullptr;
    }
    std::memcpy(at, body + 12, size_t(n));
    GlobalUnlock(dib);
    PictureHandle picture = PixBufFromDib(dib);
    GlobalFree(dib);
    return picture;
}

// A picture of metafile bytes: at the object's image size when it has one, else at the frame's size
// on the screen. Bytes that do not walk as a metafile give none.
PictureHandle pictureFromEmfBody(const uint8_t* body, uint32_t length, const PicObject* pic) {
    // The metafile handle is made here from the bytes and must be deleted on the way out; the
    // picture drawn from it lives on separately.
    HENHMETAFILE metafile = SetEnhMetaFileBits(length, body);
    if (!metafile) return nullptr;
    PictureHandle picture = nullptr;
    if (pic->imageWidth > 0 && pic->imageHeight > 0) {
        picture = PixBufNewBlank(pic->imageWidth, pic->imageHeight);
        if (picture && !PixBufPlayEmf(metafile, picture)) {
            ClipDataRelease(picture);
            picture = nullptr;
        }
    } else {
        picture = PixBufFromEmf(0, metafile);
    }
    DeleteEnhMetaFile(metafile);
    return picture;
}

// The object takes a new store index (one reference already its own) and the picture's size;
// a display size of 0 or below takes the image size.
void takeImage(PicObject* pic, int32_t index, const StoredImage* image) {
    ImageStoreRelease(pic->imageIndex);
    pic->imageIndex = index;
    pic->imageGeneration++;
    if (image && image->picture) {
        pic->imageWidth = NumClamp16(image->width);
        pic->imageHeight = NumClamp16(image->height);
    }
    if (pic->displayWidth <= 0) pic->displayWidth = pic->imageWidth;
    if (pic->displayHeight <= 0) pic->displayHeight = pic->imageHeight;
    PicCornersFromMatrix(&pic->obj);
}

}  // namespace

// Writes an image the first time a base picture showing it comes up; later pictures with the same
// image find it listed and write nothing. The table position therefore matches the order of the
// records, which is what lets PicReadImageRecord rebuild the same numbers.
int PicCollectImage(GObj* picture, StreamHandle handle) {
    if (!isPicture(picture) || PicKindIsNotPicture(picture->constraint)) return 0;
    const int32_t index = picOf(picture)->imageIndex;
    const StoredImage* image = ImageStoreGet(index);
    if (!image || !image->picture || tableIndexOf(index) >= 0) return 0;
    // If the table cannot grow, no record is written. PicWriteImageBody then does not find the
    // image and puts its bytes into the object's own record.
    if (!PtrVecPush(&imageTable, reinterpret_cast<void*>(intptr_t(index)))) return 0;
    // The table holds a reference of its own, released by PicReleaseImages.
    ImageStoreAddRef(index);
    return imageRecordWrite(handle, image, kPicTagImageRecord, true);
}

// Rebuilds one table entry from a record of width, height and encoded bytes. A record of 8 bytes
// or fewer has no picture data and is refused. Milder read codes are passed on to the caller along
// with the stored image.
int PicReadImageRecord(StreamHandle handle, uint32_t length) {
    if (length <= 8) return kPickleBadRecord;
    // Room is reserved before the image is read, so the push at the end has its slot ready and a
    // stored image does not go unlisted.
    if (!PtrVecReserve(&imageTable, imageTable.count + 1)) return kPickleNoMemory;
    auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
    if (!item) return kPickleNoMemory;
    void* block = nullptr;
    const int rc = StreamReadAlloc(length, handle, &block);
    if (rc >= kPickleAbort || !block) {
        StoredImageFree(item);
        return rc ? rc : kPickleNoMemory;
    }
    const auto* body = static_cast<const uint8_t*>(block);
    // The recorded size is used when the bytes do not decode. Such an item is still handed to the
    // store and listed, because skipping it would shift the numbers of the images after it.
    item->width = int32_t(LoadLe(body, 4));
    item->height = int32_t(LoadLe(body + 4, 4));
    item->picture = PixBufFromBytes(body + 8, length - 8, 1);
    KernelFree(block);
    // A picture past the read's pixel budget ends the read.
    if (!item->picture && PixBufBudgetExceeded()) {
        StoredImageFree(item);
        return kPickleNoMemory;
    }
    // The decoded size is the picture's, whatever the record says.
    if (item->picture)
        item->width = (*item->picture)->width, item->height = (*item->picture)->height;
    const int32_t index = storeOrFree(item, 0);
    if (!index) return kPickleNoMemory;
    PtrVecPush(&imageTable, reinterpret_cast<void*>(intptr_t(index)));
    return rc;
}

// Gives back the one reference per entry and frees the list. Objects that took an image from the
// table hold their own references and keep it.
void PicReleaseImages() {
    for (uint32_t i = 0; i < imageTable.count; i++)
        ImageStoreRelease(int32_t(intptr_t(imageTable.items[i])));
    PtrVecFree(&imageTable);
}

// Empties the list without releasing references, unlike PicReleaseImages.
void DocImageTableReset() {
    PtrVecClear(&imageTable);
}

int32_t DocImageTableCount() {
    return int32_t(imageTable.count);
}

// A position outside the table gives 0, the value that stands for no image.
int32_t DocImageTableAt(int32_t n) {
    return n >= 0 && uint32_t(n) < imageTable.count ? int32_t(intptr_t(imageTable.items[n])) : 0;
}

// Gives the object its image from the next chunk: a number into the image table, encoded bytes, a
// bitmap record or a metafile. Where a milder code meets a new one, the larger is kept, so the
// caller hears of the more serious one.
int PicReadImageBody(GObj* obj, StreamHandle handle) {
    uint32_t tag = 0, length = 0;
    void* block = nullptr;
    const int rc = StreamReadChunkAlloc(handle, &tag, &length, &block);
    if (rc >= kPickleAbort) return rc;
    const auto* body = static_cast<const uint8_t*>(block);
    PicObject* pic = picOf(obj);
    int result = rc;
    if (!isPicture(obj) || ImageStoreGet(pic->imageIndex)) {
        // The object shows a picture already: the record is passed over.
    } else if (tag == kPicTagImageEntry) {
        if (length < 2) {
            result = kPickleShort;
        } else {
            if (length > 2) result = kPickleLong;
            const int32_t n = int32_t(LoadLe(body, 2));
            const int32_t index = DocImageTableAt(n);
            // Both the position and the store entry must be valid, since a listed index may have
            // no image behind it.
            if (n >= DocImageTableCount() || !ImageStoreGet(index)) {
                result = kPickleBadRecord;
            } else {
                // takeImage expects a reference that is already the object's, and the one in the
                // table belongs to the table.
                ImageStoreAddRef(index);
                takeImage(pic, index, ImageStoreGet(index));
            }
        }
    } else if (tag == kPicTagImageBytes || tag == kPicTagDib || tag == kPicTagEmf) {
        PictureHandle picture = tag == kPicTagImageBytes ? PixBufFromBytes(body, length, 1)
                                : tag == kPicTagDib      ? pictureFromDibBody(body, length)
                                                         : pictureFromEmfBody(body, length, pic);
        // Bitmap and metafile pictures get the preferred transparent colour keyed out; pictures
        // from encoded bytes are left as decoded.
        if (picture && tag != kPicTagImageBytes)
            PixBufKeyOutColor(true, COLORREF(KernelPrefs.pictureColour), *picture);
        auto* item =
            picture ? static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), 0)) : nullptr;
        // Two failures meet here. A picture without an item means the allocation failed and ends
        // as out of memory; no picture means the bytes did not decode, which is reported more
        // mildly unless the pixel budget ran out.
        if (!item) {
            ClipDataRelease(picture);
            // A picture past the read's pixel budget ends the read.
            result =
                std::max(result, picture || PixBufBudgetExceeded() ? kPickleNoMemory : kPickleLong);
        } else {
            *item = StoredImage{picture, (*picture)->width, (*picture)->height};
            const int32_t index = storeOrFree(item, 0);
            if (!index) {
                result = kPickleNoMemory;
            } else {
                takeImage(pic, index, ImageStoreGet(index));
            }
        }
    } else {
        // Unknown tags give no picture.
        result = std::max(result, kPickleLong);
    }
    KernelFree(block);
    return result;
}

// File kinds up to 4 get a bitmap record made with the sketch's background colour, or white
// without a sketch. Later kinds get the image's table number, or the encoded bytes when it has
// none. A picture without an image writes nothing.
int PicWriteImageBody(GObj* obj, StreamHandle handle, const DocFormatDescriptor* desc) {
    const int32_t index = picOf(obj)->imageIndex;
    const StoredImage* image = ImageStoreGet(index);
    if (!image || !image->picture) return 0;
    if (desc->fileKind <= 4) {
        const SketchRecord* sketch = CurrentSketch;
        HGLOBAL dib =
            PixBufMakeDib(image->picture, sketch ? sketch->settings.colours[kColourBackground]
                                                 : RGB(255, 255, 255));
        if (!dib) return kPickleNoMemory;
        const int rc = DibRecordWrite(handle, dib);
        GlobalFree(dib);
        return rc;
    }
    const int32_t n = tableIndexOf(index);
    // The number is stored in two bytes, so an image listed beyond 65535 has its bytes written in
    // full instead.
    if (n >= 0 && n <= 65535) {
        uint8_t body[2];
        StoreLe(body, uint32_t(n), 2);
        return StreamWriteChunk(2, kPicTagImageEntry, body, handle);
    }
    return imageRecordWrite(handle, image, kPicTagImageBytes, false);
}

// Phase 0 answers whether the object can be stored in the format and phase 1 writes the image.
// Without a descriptor the file kind counts as 0, so phase 1 writes nothing and the descriptor
// passed on there is not null.
int PicSaveExtra(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                 int32_t*) {
    const int fileKind = desc ? desc->fileKind : 0;
    if (phase == 0) {
        const int row = obj->constraint;
        const bool image =
            GObjValidRow(row) &&
            (ConstraintTable[row].xformVariant != kXformVariantNone || row == kRowParamColour);
        return image && fileKind <= 4 ? kPickleCannotStore : 0;
    }
    if (phase == 1 && !PicKindIsNotPicture(obj->constraint) && fileKind > 1)
        return PicWriteImageBody(obj, handle, desc);
    return 0;
}

// The class record: display and image size as four i32 (four i16 in record form kind 0). It is
// read in every layout, older file and record kinds included: a picture that an older document
// holds keeps its place and its pixels instead of being left out (13) when read.
int PicStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    const bool shortForm = PickleRecordSide(ctx) && PickleRecordKind(ctx) == 0;
    const int32_t size = shortForm ? 8 : 16;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = size;
        return 0;
    }
    int32_t v[4] = {0, 0, 0, 0};
    auto decode = [&](const uint8_t* b, int32_t n) {
        // A record that is too short is refused. A longer one has its first bytes read and the
        // surplus reported, so the values are still used.
        if (!b || n < size) return kPickleBadRecord;
        for (int i = 0; i < 4; i++)
            v[i] = shortForm ? int16_t(LoadLe(b + 2 * i, 2)) : int32_t(LoadLe(b + 4 * i, 4));
        // Sizes of 0 or below are unset: the image body supplies the image size, and the display
        // size then takes it.
        return n > size ? kPickleLong : 0;
    };
    auto encode = [&](uint8_t* b, const PicObject* pic) {
        const int32_t w[4] = {pic->displayWidth, pic->displayHeight, pic->imageWidth,
                              pic->imageHeight};
        for (int i = 0; i < 4; i++) {
            if (shortForm)
                StoreLe(b + 2 * i, uint16_t(w[i]), 2);
            else
                StoreLe(b + 4 * i, uint32_t(w[i]), 4);
        }
    };
    // Documents of format version 4 and older may hold nonsense image sizes: the display size
    // stands in when it is sound, else every value reads as unset.
    const bool reading = src.kind == kPickleSideRecord;
    auto repair = [&] {
        if (!reading || shortForm || PickleFileKind(ctx) > 4) return;
        auto sound = [](int32_t x) { return int16_t(x) >= 1 && int16_t(x) <= 5000; };
        // Subtracting 1 and reading the result as unsigned checks 1 to 5000 in one comparison: 0
        // becomes 65535 and fails, 5000 becomes 4999 and passes. Sizes of 120, 80, 0, 300 fail on
        // the image width, so the image size becomes 120 by 80.
        if (uint16_t(int16_t(v[2]) - 1) <= 4999 && sound(v[3])) return;
        if (sound(v[0]) && sound(v[1])) {
            v[2] = v[0], v[3] = v[1];
        } else {
            v[0] = v[1] = v[2] = v[3] = 0;
        }
    };
    // An image size counts as a pair: if either part is unset, both become 0. An unset display
    // size falls back on the image size, so 0, 0, 200, 100 gives a display size of 200 by 100.
    auto apply = [&](PicObject* pic) {
        repair();
        int16_t s[4];
        for (int i = 0; i < 4; i++) s[i] = int16_t(v[i]);
        if (s[2] <= 0 || s[3] <= 0) s[2] = s[3] = 0;
        pic->displayWidth = s[0] > 0 ? s[0] : s[2];
        pic->displayHeight = s[1] > 0 ? s[1] : s[3];
        pic->imageWidth = s[2];
        pic->imageHeight = s[3];
    };
    int result = 0;
    // The object may be on either side. The record is decoded before encode overwrites the same
    // bytes with the object's present sizes, and the decoded ones are applied last; another order
    // would lose one of the two sets.
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        PickleSide& side = dst.kind == kPickleSideObject ? src : dst;
        if (!obj || !side.cursor) return kPickleNoData;
        // A negative size means that the record's length is not given, so the expected length is
        // assumed.
        result = decode(side.cursor, side.size >= 0 ? side.size : size);
        if (result >= kPickleUnknown) return result;
        encode(side.cursor, picOf(obj));
        apply(picOf(obj));
        return result;
    }
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        const PicObject* pic = picOf(src.obj);
        v[0] = pic->displayWidth, v[1] = pic->displayHeight;
        v[2] = pic->imageWidth, v[3] = pic->imageHeight;
    } else {
        result = decode(src.cursor, src.size);
        if (result >= kPickleUnknown) return result;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return kPickleNoData;
        apply(picOf(dst.obj));
    } else {
        if (!dst.cursor) return kPickleNoData;
        // encode takes a picture object, so a record-to-record copy goes through a temporary one.
        // The repair in apply is not run on this path.
        PicObject tmp{};
        tmp.displayWidth = int16_t(v[0]), tmp.displayHeight = int16_t(v[1]);
        tmp.imageWidth = int16_t(v[2]), tmp.imageHeight = int16_t(v[3]);
        encode(dst.cursor, &tmp);
    }
    // The source moves on by its own stated size, which also skips surplus bytes, and the
    // destination by the size that was written.
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += src.size;
        if (dst.kind != kPickleSideObject) dst.cursor += size;
    }
    return result;
}

// The pickled state: the matrix as six doubles (48 bytes). Older formats carry the class's
// default 8-byte state instead, the screen box without the 4-pixel margin.
int PicPickleState(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    const bool placing = dst.kind == kPickleSideObject &&
                         (ctx->pass == kPicklePassTransfer || ctx->pass == kPicklePassExchange);
    // An old record has the box in place of a matrix. Once the class's default routine has filled
    // the bounds, PicSetRect builds an upright matrix from them and adds the margin again; it
    // scales by the image size, which the object should have by then.
    if (ctx->pass != kPicklePassMeasure && src.kind == kPickleSideRecord && src.size == 8 &&
        PickleFileKind(ctx) <= 5) {
        const int result = ObjClassPickleState(ctx);
        if (result < kPickleAbort && placing && dst.obj) {
            const Rect16 box = dst.obj->bounds;
            PicSetRect(&box, dst.obj);
        }
        return result;
    }
    // Older formats expect the box without its margin, so the bounds are shrunk for the length of
    // the call, from 6..114 to 10..110 for instance, and put back afterwards whatever the result.
    if (dst.kind == kPickleSideRecord && PickleFileKind(ctx) < 5) {
        GObj* obj = src.kind == kPickleSideObject ? src.obj : nullptr;
        if (!obj) return ObjClassPickleState(ctx);
        const Rect16 saved = obj->bounds;
        obj->bounds = Rect16{int16_t(saved.left + 4), int16_t(saved.top + 4),
                             int16_t(saved.right - 4), int16_t(saved.bottom - 4)};
        const int result = ObjClassPickleState(ctx);
        obj->bounds = saved;
        return result;
    }
    GObj* into = nullptr;
    const int result = ObjClassPickleDoubles(ctx, offsetof(PicObject, matrix), 6, &into);
    // An object that received a new matrix still has its former corners and bounds, so they are
    // derived again here.
    if (into) PicCornersFromMatrix(into);
    return result;
}
