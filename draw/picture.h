// Picture objects (object class 16): their constructions and class methods.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "draw/pixbuf.h"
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

// The object class of pictures.
inline constexpr int kPicClass = 16;

// ---- geometry

// Maps the pixel rectangle's corners through the matrix; sets the bounds (rounded, grown by 4) and
// the defined flag: undefined when a corner leaves plus or minus 30000 (bounds kept) or the bounds
// collapse. Returns defined.
int PicCornersFromMatrix(GObj* obj);
// The matrix that makes the picture fill rect {left, top, right, bottom}, then the corners.
void PicSetRect(const Rect16* rect, GObj* obj);
// Translates the picture so that its bounds' top-left moves to (x, y).
void PicMoveBoundsTo(int x, int y, GObj* obj);
// Kind 97: writes the values {scale x, scale y, angle} from the corners.
void PicComputeScale(GObj* obj);

// ---- life

// 0 for the base kinds (0 and 96 to 99), 1 for every other construction.
int PicKindIsNotPicture(int kind);
// target shows source's image (one more reference), releasing its own.
void PicShareImage(GObj* source, GObj* target);
// motionFlag: 0 for kind 0, 1 for kinds 96 to 99, else the first parent's; with recurse for every
// picture below too.
void PicUpdateFlags(GObj* obj, int recurse);
// One step of the walk to the base picture: 1 when *object is one; else *object becomes the next
// object of the walk, or null where it stops.
int PicIsPictureLike(GObj** object);
// The base picture whose pixels object shows, or null.
GObj* PicBasePicture(GObj* object);
// Passes obj's colour to every child whose walk steps to obj, and on from there.
void PicPropagateColour(GObj* obj);

// ---- pixels from outside

// The undo entry that swaps a picture's pixels.
inline constexpr int kUndoPictureSwap = 19;

// Makes a picture object of the source's pixels (a pixel-buffer handle, taken over whatever the
// result; null reads the clipboard), keyed with the transparent-colour preference when keyFlag is
// set, as one undoable creation. Placement 0 centres it on position, 1 and 3 put its top-left
// there, 2 takes the default new-object position + 4 and pins it to the selected points (one to
// three, all points). 1, or 0 with the sketch as it was.
int PicLoadImageFromSource(int keyFlag, Point16 position, PictureHandle source, int placement);
// Gives the picture target the source's pixels as one undoable step (a point gets a new picture
// on it instead); identical pixels beep and change nothing. 1, or 0.
int PicReplaceImage(int keyFlag, GObj* target, PictureHandle source);
// Undo entry type 19: swaps the picture's image index, sizes and genus with the payload.
void PicUndoSwapImage(void* payload);
// Discarding an entry of type 19 releases the index it holds.
void PicUndoReleaseImage(void* payload);
// Recolours the pixels of the base picture behind object (non-zero pixels take the colour, keep
// their alpha); the pictures showing them follow. 1, or 0 with nothing changed.
int PicRecolourImage(GObj* object, uint32_t colour);

// The pictures of a document file's picture table.
// INTERIM: the picture store is not built: nothing is collected or written (0).
int PicCollectImage(GObj* picture, int16_t handle);
// INTERIM: the picture store is not built: the 1300 record of length bytes is not read; the
// caller skips it (4).
int PicReadImageRecord(int16_t handle, uint32_t length);
// INTERIM: the picture store is not built: there is no temporary picture list to release.
void PicReleaseImages();
