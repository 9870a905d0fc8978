// Object queries; see objquery.h.
#include "geometry/objquery.h"

#include <cmath>

#include "draw/picture.h"
#include "geometry/anglemark.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/sketch.h"

// Guards each read of ObjClassTable here, because a class number outside 0 ... 19 would index past
// the rows.
static bool validClass(GObj* obj) {
    return obj->objClass >= 0 && obj->objClass < kObjClassCount;
}

float ObjClassMinOpacity(GObj* obj) {
    if (validClass(obj)) {
        ObjMaskFn mask = ObjClassTable[obj->objClass].propertyMask;
        if (mask && (mask(obj) & kObjPropEdges) && (obj->styleFlags & 1)) return 0.0f;
    }
    // The class test has to come first: only then is the cast to AngleMark valid and arcs
    // readable.
    if (obj->objClass == kClassAngleMark && reinterpret_cast<AngleMark*>(obj)->arcs >= 1)
        return 0.0f;
    return 0.1f;
}

int ObjClassSetOpacity(GObj* obj, float opacity) {
    // A NaN would pass every comparison below and reach the stored alpha.
    if (std::isnan(opacity)) return 0;
    float low = ObjClassMinOpacity(obj);
    if (opacity < low) opacity = low;
    if (opacity > 1.0f) opacity = 1.0f;
    // The comparison follows the clamping, so asking for 0.05 on an object already at its minimum
    // of 0.1 returns 0 and causes no redraw.
    if (opacity == obj->opacity) return 0;
    obj->opacity = opacity;
    SketchInvalidateObject(obj);
    return 1;
}

float GObjGetOpacity(GObj* obj) {
    return obj->opacity;
}

static bool pictureFlag(GObj* obj) {
    return obj && obj->objClass == kClassPicture && reinterpret_cast<PicObject*>(obj)->motionFlag;
}

bool GenusIsAnimatable(GObj* obj) {
    int g = obj->genus;
    // Transformed pictures are decided before the general genus tests, so that their second
    // parent's flag settles the answer and no later test can override it.
    if (g == kGenusTransformedPicture) {
        if (ArenaCountOf(obj->parents) < 2) return false;
        return pictureFlag(ObjRefDeref(ArenaItemAt(obj->parents, 1)));
    }
    if (GenusIsA(g, 2)) return true;
    if (GenusIsA(g, 64) || GenusIsA(g, 65) || GenusIsA(g, 66)) return true;
    return pictureFlag(obj);
}

bool ObjClassIsPath(GObj* obj) {
    if (!validClass(obj)) return false;
    const ObjClassRow& row = ObjClassTable[obj->objClass];
    if (row.pathRule == kPathAlways) return true;
    // A row that names the function rule but has no function counts as no path.
    if (row.pathRule == kPathByFunction && row.pathFn) return row.pathFn(obj) != 0;
    return false;
}
