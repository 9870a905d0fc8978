// A picture and the mesh of its image under a point-to-point map, built in the current sketch
// through the kernel's object API, for the mesh suites and the mesh benchmark: a stored picture
// of given pixels, a free picture through a matrix, a map (a free driver point and the point the
// map makes of it) and the mesh of construction 113. Header only, without test framework, so
// that the benchmark can use it too.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "calc/locus.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "geometry/constraint.h"
#include "geometry/customxform.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"

namespace meshscene {

// A stored picture of w x h whose pixel (x, y) is pixel(x, y) (ARGB); its store index, or 0.
template <typename F>
int32_t StorePicture(int w, int h, F pixel) {
    auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
    if (!item) return 0;
    item->picture = PixBufNewBlank(w, h);
    PixelLock lock;
    if (!item->picture || !PixelLockTake(*item->picture, true, &lock)) {
        StoredImageFree(item);
        return 0;
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) PixelLockRow(&lock, y)[x] = pixel(x, y);
    PixelLockRelease(&lock);
    PixBufReplicateBorder(*item->picture);
    item->width = w;
    item->height = h;
    const int32_t index = ImageStoreAdd(item, 1);
    if (!index) StoredImageFree(item);
    return index;
}

// GDI+ and the image store for a scope: made before a sketch, gone after it. ok is false when
// either could not start.
struct ImageStoreScope {
    bool ok;
    ImageStoreScope() : ok(GfxStartup() && ImageStoreCreate() == 1) {}
    ~ImageStoreScope() {
        ImageStoreDestroy();
        GfxShutdown();
    }
    ImageStoreScope(const ImageStoreScope&) = delete;
    ImageStoreScope& operator=(const ImageStoreScope&) = delete;
};

// A free object of the class and genus, inserted in the current sketch.
inline GObj* FreeObject(int objClass, int genus) {
    GObjTemplate templ = {};
    templ.objClass = objClass;
    templ.genus = genus;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    return GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
}

// A free picture of w x h showing store entry index through matrix m.
inline GObj* FreePicture(int w, int h, int32_t index, const Mat23& m) {
    GObj* obj = FreeObject(kPicClass, 62);
    if (!obj) return nullptr;
    auto* pic = reinterpret_cast<PicObject*>(obj);
    pic->imageWidth = pic->displayWidth = int16_t(w);
    pic->imageHeight = pic->displayHeight = int16_t(h);
    pic->imageIndex = index;
    pic->imageGeneration = 1;
    pic->activeHandle = 4;
    pic->matrix = m;
    PicCornersFromMatrix(obj);
    return obj;
}

// An object of the construction over its parents and values, computed.
inline GObj* Make(int row, std::initializer_list<GObj*> parents,
                  std::initializer_list<double> values = {}) {
    ArenaList list = 0, doubles = 0;
    for (GObj* p : parents)
        if (!p || !ArenaAppend(&list, ObjRefOf(p))) return nullptr;
    for (double v : values) {
        uint32_t words[2];
        std::memcpy(words, &v, sizeof words);
        if (!ArenaAppend(&doubles, words[0]) || !ArenaAppend(&doubles, words[1])) return nullptr;
    }
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, doubles, 1, 0, &status);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

inline GObj* FreePoint(double x, double y) {
    GObj* p = Make(kRowFree, {});
    if (p) PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// A map: the driver P and the image P' the sketch makes of it.
struct Map {
    GObj* driver = nullptr;
    GObj* image = nullptr;
    GObj* centre = nullptr;
};

// P' = P turned by radians about the centre.
inline Map Rotation(double cx, double cy, double radians) {
    Map m;
    m.centre = FreePoint(cx, cy);
    m.driver = FreePoint(cx + 10, cy);
    m.image = Make(kRowRotation, {m.driver, m.centre}, {std::sin(radians), std::cos(radians)});
    return m;
}

// The rotation about a centre by a measured angle: the construction whose copies a mesh's parts
// may make (a rotation by a stored angle is not repeated on copies).
inline constexpr int kRowRotationByMeasure = 35;

// P' = P turned about the centre by a free measurement of the angle (in the sketch's angle unit).
inline Map RotationByMeasure(double cx, double cy, double angle) {
    Map m;
    m.centre = FreePoint(cx, cy);
    m.driver = FreePoint(cx + 10, cy);
    GObj* value = FreeObject(7, 28);
    if (!value) return m;
    auto* measure = reinterpret_cast<MeasureObject*>(value);
    measure->part.num.value = angle;
    measure->part.num.valueDefined = 1;
    value->defined = 1;
    m.image = Make(kRowRotationByMeasure, {m.driver, m.centre, value});
    return m;
}

// The mesh of the picture under the map, with n quads (0 keeps the creation count).
inline GObj* Mesh(GObj* picture, const Map& map, int n = 0) {
    CustomXformRecord xform = {};
    GObj* mesh = LocusCreate(picture, map.image, map.driver, &xform);
    if (mesh && n > 0 && !LocusSetSampleCount(mesh, n)) return nullptr;
    return mesh;
}

// For the mesh benchmarks: GDI+ and the image store started and a sketch of w x h made current,
// with room for meshes of up to 200,000 quads; null when any of them could not be made.
inline SketchRecord* BenchSketch(int w, int h) {
    if (!GfxStartup() || !ImageStoreCreate()) return nullptr;
    SketchRecord* sketch = SketchCreate(nullptr);
    if (!sketch) return nullptr;
    SketchSetCurrent(sketch, nullptr);
    sketch->window = {0, 0, int16_t(w), int16_t(h)};
    KernelPrefs.maxSamples = 200000;
    return sketch;
}

// The mesh of the picture under the map at n quads, kept in *mesh: an equal construction is the
// same object, so one mesh serves every count. Null when it cannot be made, is undefined, or its
// count was clamped.
inline GObj* MeshAtCount(GObj** mesh, GObj* picture, const Map& map, int n) {
    if (!*mesh) *mesh = Mesh(picture, map, n);
    if (!*mesh) return nullptr;
    if (SampledAsCurve(*mesh)->domain.sampleCount != n && !LocusSetSampleCount(*mesh, n))
        return nullptr;
    if (!(*mesh)->defined || SampledAsCurve(*mesh)->domain.sampleCount != n) return nullptr;
    return *mesh;
}

}  // namespace meshscene
