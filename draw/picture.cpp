// Picture objects (object class 16): their constructions and class methods.
#include "draw/picture.h"

#include "docfile/pickle.h"
#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void PicComputeAtPoint(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PicComputeByValues(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PicComputeBetweenPoints(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PicComputeByThreePoints(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PicComputeOnPolygon(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void PicMeshCompute(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: draws nothing.
void RenderPicture(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderPictureSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void PicDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int PicHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int PicHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int PicInitData(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void PicRelease(GObj* obj) {
    (void)obj;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int PicPickleState(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: changes nothing around the save.
int PicSaveExtra(GObj* obj, int phase, int format, int32_t* state) {
    (void)obj;
    (void)phase;
    (void)format;
    (void)state;
    return 0;
}

// INTERIM: moves nothing.
void PicTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map) {
    (void)source;
    (void)target;
    (void)params;
    (void)map;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int PicStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: reports no properties.
uint32_t PicPropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: offers no text arguments.
const TextArgRoutines* PicTextArgs(GObj* obj) {
    (void)obj;
    return nullptr;
}

// INTERIM: tracks nothing.
int PicTrackHandle(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                   int* cursor) {
    (void)obj;
    (void)point;
    (void)modifiers;
    (void)code;
    (void)user;
    (void)cursor;
    return 0;
}

int PicColourCategory(GObj*) {
    return 14;
}

// INTERIM: PicFindUnderPoint: dropping data on pictures is not built; no picture takes a drop.
GObj* PicFindUnderPoint(Point16) {
    return nullptr;
}

// INTERIM: the picture store is not built: nothing is collected or written (0).
int PicCollectImage(GObj*, int16_t) {
    return 0;
}

// INTERIM: the picture store is not built: the 1300 record is left for the caller to skip (4).
int PicReadImageRecord(int16_t, uint32_t) {
    return kPickleLong;
}

// INTERIM: the picture store is not built: there is no temporary picture list to release.
void PicReleaseImages() {}
