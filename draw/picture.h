// Picture objects (object class 16): their constructions and class methods.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/mat23.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a picture, after the object header.
struct PicObject {
    GObj obj;              // the common header
    Mat23 matrix;          // picture pixels to sketch coordinates
    GeomPoint corners[4];  // images of the pixel rectangle's corners
    Mat23 inverse;         // cached inverse of matrix
    int32_t inverseValid;  // 0 when matrix was singular
    int32_t inverseStamp;  // recomputeCount when inverse was computed
    int16_t displayWidth;  // shown size where a construction needs one
    int16_t displayHeight;
    int16_t imageWidth;  // pixel size of the picture
    int16_t imageHeight;
    int32_t imageIndex;       // 1-based image store index, 0 for none
    int32_t imageGeneration;  // +1 whenever the pixels or the size change
    int32_t activeHandle;     // corner handle being dragged, 4 when none
    int32_t motionFlag;       // 1 when an animation may move the picture
};

void PicComputeAtPoint(GObj* obj, const ObjRef* parents);
void PicComputeByValues(GObj* obj, const ObjRef* parents);
void PicComputeBetweenPoints(GObj* obj, const ObjRef* parents);
void PicComputeByThreePoints(GObj* obj, const ObjRef* parents);
void PicComputeOnPolygon(GObj* obj, const ObjRef* parents);
void PicMeshCompute(GObj* obj);
void RenderPicture(DrawPort* port, GObj* obj);
void RenderPictureSelected(DrawPort* port, GObj* obj);
void PicDrawScaled(DrawPort* port, GObj* obj);
int PicHitTest(Point16 pt, GObj* obj);
// The topmost picture of the current sketch under the point, or null.
GObj* PicFindUnderPoint(Point16 pt);
int PicHitRect(const Rect16* r, GObj* obj);
int PicInitData(GObj* obj, void* data);
void PicRelease(GObj* obj);
int PicPickleState(PickleContext* ctx);
int PicSaveExtra(GObj* obj, int phase, int format, int32_t* state);
void PicTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
int PicStreamRecord(PickleContext* ctx);
uint32_t PicPropertyMask(GObj* obj);
// 14.
int PicColourCategory(GObj* obj);
const TextArgRoutines* PicTextArgs(GObj* obj);
int PicTrackHandle(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                   int* cursor);

// The pictures of a document file's picture table.
// INTERIM: the picture store is not built: nothing is collected or written (0).
int PicCollectImage(GObj* picture, int16_t handle);
// INTERIM: the picture store is not built: the 1300 record of length bytes is not read; the
// caller skips it (4).
int PicReadImageRecord(int16_t handle, uint32_t length);
// INTERIM: the picture store is not built: there is no temporary picture list to release.
void PicReleaseImages();
