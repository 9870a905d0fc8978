// Picture objects (object class 16): their constructions and class methods. The image mesh of a
// transformed picture is in draw/picmesh.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/imagestore.h"
#include "draw/pixbuf.h"
#include "geometry/mat23.h"
#include "geometry/slots.h"
#include "geometry/viewclass.h"
#include "kernel/gobj.h"

struct IdleTask;
struct TrackHitArgs;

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
void RenderPicture(DrawPort* port, GObj* obj);
void RenderPictureSelected(DrawPort* port, GObj* obj);
void PicDrawScaled(DrawPort* port, GObj* obj);
int PicHitTest(Point16 pt, GObj* obj);
int PicHitRect(const Rect16* r, GObj* obj);
int PicInitData(GObj* obj, void* data);
void PicRelease(GObj* obj);
int PicPickleState(PickleContext* ctx);
int PicSaveExtra(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                 int32_t* state);
void PicTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
int PicStreamRecord(PickleContext* ctx);
uint32_t PicPropertyMask(GObj* obj);
// 14.
int PicColourCategory(GObj* obj);
// The text forms of a picture (draw/picnode.cpp): 17 shows it inline, scaled to the line; every
// other form names it by its description.
const TextArgRoutines* PicTextArgs(GObj* obj);
// The class's handle tracking (draw/pichandle.cpp), a tracking callback: hover with a cursor asks
// whether the point is on a handle of the selected picture and arms it (cursor 15, prompt 55);
// hover without one is the still-over test (the dragged corner within 5 pixels); press starts the
// drag (cursor 16), move drags, cancel and release end it.
int PicTrackHandle(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                   int* cursor);

// The object class of pictures.
inline constexpr int kPicClass = 16;

// ---- geometry

// The inverse of the picture's matrix, recomputed when its stamp is stale; null when singular.
const Mat23* PicInverse(GObj* obj);

// Maps the pixel rectangle's corners through the matrix; sets the bounds (rounded, grown by 4) and
// the defined flag: undefined when a corner leaves plus or minus 30000 (bounds kept) or the bounds
// collapse; the cached inverse is marked stale. Returns defined.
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
// The first picture the clipboard offers (ClipReadPicture) as a new pixel buffer whose genus serial
// is the clipboard's picture kind (98 a drawing, 78 a picture). False with *out null when there is
// none or it cannot be decoded.
bool ViewPasteClipboardPictures(PictureHandle* out);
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

// ---- records

// Record tags of picture bodies and of the document's image section.
inline constexpr uint32_t kPicTagEmf = 8000;
inline constexpr uint32_t kPicTagDib = 8002;
inline constexpr uint32_t kPicTagImageBytes = 8003;
inline constexpr uint32_t kPicTagImageEntry = 8004;
inline constexpr uint32_t kPicTagImageRecord = 1300;

// For a base picture with a live image not yet in the document's image table: takes a reference
// into the table and writes its image record 1300 (size and PNG bytes). 0 otherwise; 101 when the
// picture cannot be encoded.
int PicCollectImage(GObj* picture, StreamHandle handle);
// Reads one image record 1300 of length bytes (its header read) into the store and appends it to
// the image table; a record whose bytes do not decode still takes its place. 39 for 8 bytes or
// less, 100 without memory.
int PicReadImageRecord(StreamHandle handle, uint32_t length);
// Releases the image table's references and empties it.
void PicReleaseImages();
// Empties the image table without releasing anything.
void DocImageTableReset();
// The image table's entry count and entry n's store index (0 beyond the count).
int32_t DocImageTableCount();
int32_t DocImageTableAt(int32_t n);
// Reads the image body that follows a picture's records (tags 8000 to 8004) at the handle.
int PicReadImageBody(GObj* obj, StreamHandle handle);
// Writes the image body of a base picture: 8002 for format versions up to 4; else 8004 naming its
// image table entry, or 8003 with its PNG bytes.
int PicWriteImageBody(GObj* obj, StreamHandle handle, const DocFormatDescriptor* desc);

// ---- on screen (draw/picdraw.cpp)

// Draws the pixels through the matrix at the object's opacity; without pixels a translucent box in
// the port's background with a red outline and diagonals.
void RenderPictureImage(GObj* obj, DrawPort* port, const StoredImage* image);
// For the paint's cull, on the interface thread, with every object it records: for a picture, or
// a sampled curve drawing copies of one, makes what drawing the pixels makes at their first draw,
// so that later draws only read them and several threads may draw them at once. True when a paint
// band may draw the object: anything else, a picture without pixels, or one whose matrix shows
// them at their own size, upright, mirrored or turned by quarter turns. Other matrices resample
// the pixels at positions that cairo rounds about the centre of the area it draws, which a band's
// clip moves: such a picture drawn in bands would differ from the one-band paint by a step here and
// there. Copies of a picture are drawn by changing the picture itself, copy by copy: never in
// bands.
bool RenderPicturePrepare(GObj* obj);
// The frame along the corners (3.5 wide, 5.5 when highlighted) in the highlight colour, with the
// handles of a selected picture; 0 when the object has no frame to show.
int RenderPictureFrame(DrawPort* port, GObj* obj, int selected);
// The handles of a picture's construction: the first corner index, and the count (0 for none).
int PicHandleRange(int kind, int* first);
// For a selected, selectable picture: the first handle whose square (corner +- 4) meets the
// point's square (+- pick tolerance / 2); 1 with its corner index, else 0.
int PicHitHandle(Point16 pt, GObj* obj, int* index);

// View-class row 6: one recorded copy of a picture.
struct PicInstanceRecord {
    Mat23 matrix;     // the copy's matrix
    Rect16 bounds;    // the copy's bounds without the 4-pixel margin
    int32_t defined;  // the copy's defined flag
};
static_assert(sizeof(PicInstanceRecord) <= 64);

void PicInstanceSizes(int mode, GObj* obj, int* firstValue, int* recordSize);
void PicSnapshotInstance(const ViewClassContext* context, GObj* obj, void* record);
ViewClassCopier PicSnapshotHook(ViewClassContext* context, GObj* obj);
// Puts a copy's matrix into the picture: 1 when the copy is defined and drawn.
int PicRestoreInstance(const ViewClassContext* context, GObj* obj, const void* record);
// The copies, each through its own matrix; the picture's matrix and corners are put back after.
void PicDrawInstances(DrawPort* port, GObj* owner, ViewClassRecord* view,
                      ViewClassEnumerator enumerate, void* user);
void PicDrawInstancesSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                              ViewClassEnumerator enumerate, void* user);
void PicDrawInstancesScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                            ViewClassEnumerator enumerate, void* user);
// 1 when the point lies in the corner quadrilateral of a defined copy whose bounds hold it.
int PicHitInstances(Point16 pt, GObj* owner, ViewClassRecord* view, ViewClassEnumerator enumerate,
                    void* user);

// Accepts points and every object that shows a base picture.
int PicHitFilter(GObj* obj, TrackHitArgs* args, void* user);
// With a point: the topmost object under it that PicHitFilter accepts goes into *hitObject; a
// point gives 0, anything else 1 with its base picture in *picture. Without a point: the single
// selected object's base picture. 0 (and *picture null) when there is none.
int PicFindUnderPoint(const Point16* point, GObj** hitObject, GObj** picture);

// ---- handle drags (draw/pichandle.cpp)

// Undo entry type 18: {picture ObjRef, u32 0, 48 bytes of the geometry of its kind}.
inline constexpr int kUndoPictureGeometry = 18;
inline constexpr size_t kPicGeometryUndoBytes = 56;
// Records (without performing) an undo record "Promijenite veličinu slike" with one type-18 entry.
// 1, or 0 without memory.
int PicRecordGeometryUndo(const uint8_t* payload);
// Entry type 18 for undo and redo: swaps the picture's display size (kind 96), values (97) or
// matrix (0) with the payload's, updates its dependents and selects it.
void PicUndoSwapGeometry(void* payload);
// 1 between a handle press and its release or cancel.
int PicDragActive();
// The drag's idle task while it is linked, else null.
const IdleTask* PicDragTask();

// ---- measures (draw/picmeasure.cpp)

// The highest opaque point (alpha 127 or more) of each column strip of the picture, in sketch
// coordinates: count strips (extent / max(|a|, |b|), at most n) of width step from x0; heights[i]
// holds strip i's smallest y where filled[i] is 1. 0 (no profile) for a picture without live
// pixels, undefined, or of fewer than 2 strips, and for a zero or non-finite scale or extent.
int PicHeightProfile(int n, GObj* obj, int* count, double* heights, int32_t* filled, double* x0,
                     double* step);
// Whether the picture has opaque pixels (alpha 127 or more) and transparent ones, counted on the
// worker pool; both 0 when the pixels cannot be locked or no job can be had.
void PicAlphaCensus(PictureHandle image, int* opaque, int* transparent);
// The census's requested parts: height / 64, doubled above 256 columns, at least 1.
int PicCensusParts(int width, int height);
// Part of parts' rows: disjoint ranges that cover 0 ... height - 1 in order.
void PicCensusRows(int part, int parts, int height, int32_t* firstRow, int32_t* lastRow);

// ---- inline pictures in texts (draw/picnode.cpp)

struct PicNodeSize {
    int width;
    int ascent;
    int descent;
};
// The size of an inline picture in a line of the font metrics: 1.5 times the line's height, at
// least 20 (times the print factor), as wide as the picture's aspect asks, centred on the
// ascent's middle.
PicNodeSize PicNodeMeasureSize(int ascent, int descent, int leading, int imageWidth,
                               int imageHeight, double printFactor);
