// Iterations (object class 14) and iterated images (object class 15).
//
// An iteration substitutes, level after level, the images of its pre-images under one or more
// maps for the pre-images themselves, recomputes what depends on them and lets each iterated
// image child keep one copy of its source per substitution. Its parents: [depth parameter
// (construction 17 only)], the n pre-images, the n images of each map, then the dependents.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/slots.h"
#include "kernel/gobj.h"

struct ViewClassRecord;

inline constexpr int kRowIteration = 16;
inline constexpr int kRowIterationToDepth = 17;
inline constexpr int kIterRecordSize = 24;      // stored record 2314
inline constexpr int kIterMaxBranchDepth = 20;  // depth limit with two or more maps

// The class data of an iteration.
struct IterObject {
    GObj obj;  // the common header
    int32_t preImageCount;
    int32_t mapCount;
    int32_t depth;
    int32_t finalOnly;        // images show only the copies of the last level
    int32_t randomPoints;     // points on paths among the dependents take random places
    uint32_t seed;            // the generator's seed while generating
    int32_t imageCount;       // copies per image: b + b^2 + ... + b^depth (depth with one map)
    double* randomSaves;      // saved path parameters of the random points (kernel block), or null
    int32_t randomSaveCount;  // doubles in randomSaves
};

// The initial data of an iteration's install operation.
struct IterInitData {
    int32_t preImageCount;
    int32_t mapCount;
    int32_t depth;
    int32_t finalOnly;
    int32_t randomPoints;
    uint32_t seed;
};

// The class data of an iterated image (parents: [source, iteration]).
struct IteratedImage {
    GObj obj;              // the common header
    int32_t colourCopies;  // a colour word follows each copy
    int32_t pendingDefined;
    Rect16 pendingBounds;
    Rect16 pendingExtent;
    int32_t pending;  // set by a rebuild, taken over by the next compute; nothing is hit meanwhile
    int32_t finalDefined;  // one map, point source: the point after the last substitution
    double finalX;
    double finalY;
    int32_t viewClass;      // ViewClassTable row of the source's class
    int32_t copyCount;      // copies the buffer holds
    int32_t copySize;       // bytes per copy, colour word included, a multiple of 8
    void* copies;           // copyCount copies, or null
    ViewClassRecord* view;  // the view record handed to the row's drawing operations
    int32_t prepared;       // the row gave a copier at the last rebuild
    int32_t copiesMade;     // the copy cursor: copies written since the last rebuild
};

// Process-wide iteration state: the remembered tabulate choice of the Iterate command, the
// failure counter of the image-count search and the property batch.
struct IterGlobalState {
    int32_t tabulate;
    int32_t countFailures;
    int32_t batch;
    int32_t batchRecompute;
    int32_t batchRedraw;
    GObj* batchIteration;
};
extern IterGlobalState IterGlobals;
// Back to the state at start (tests).
void IterResetGlobals();

// --- Depth rule ---

// b + b^2 + ... + b^k (k when b is 1, 0 for k <= 0), saturating at INT64_MAX.
int64_t IterPowerSum(int64_t b, int64_t k);
// The allowed depth for maps maps and a requested depth: fewer than 2 maps at most maxCopies;
// else at most 20, lowered while the power sum exceeds maxCopies, never below 1.
int IterDepthLimit(int maps, int64_t depth, int64_t maxCopies);
// The depth a value object asks for: 0 unless it is defined and holds a finite, non-negative
// value; else the value truncated, at most the maximum copies preference, at most 20 with 2 maps.
int IterDepthFromParam(GObj* value, int maps);
// Makes *depth fit the preference and the copy buffers of the children (resizing them); false
// when the depth had to be lowered.
bool IterImageCount(GObj* iteration, int* depth);

// --- The iteration ---

void IterRebuild(GObj* obj);
void IterCompute(GObj* obj, const ObjRef* parents);
void IterDraw(DrawPort* port, GObj* obj);
int IterHitTest(Point16 pt, GObj* obj);
// Install operation: takes an IterInitData (or nothing), clamps the depth, sets the image count.
int IterDepthLimit(GObj* obj, void* data);
void IterFree(GObj* obj);
int IterStreamRecord(PickleContext* ctx);
// Writes the 24 bytes of record 2314 of an iteration's fields.
void IterRecordEncode(const IterObject* it, uint8_t* bytes);
// Reads record 2314 (size bytes) into the fields of an iteration, clamping the depth: 0, 39 when
// shorter than 24 bytes (nothing changed), 4 when longer.
int IterRecordDecode(const uint8_t* bytes, int size, IterObject* it);
uint32_t IterPropertyMask(GObj* obj);
int IterColourCategory(GObj* obj);
// The genus parent i of an iteration requires (custom tools): the depth parameter a value (28);
// in the mapping part a point (4) for a point, else 28; every dependent any object (1).
int IterParentGenus(GObj* iteration, int i, GObj* parent);
// The terminal point that an iteration keeps: 1 with the point when it is defined, else 0.
int IterTerminalPoint(GObj* iteration, GeomPoint* out);

// A new seed from two draws of the kernel generator.
uint32_t IterNewSeed();
// Objects that depend on any of the seeds (chained through chainNext), in list order; with a
// seed among them, *conflict receives it and the result is null.
GObj* IterDependentsOf(GObj* seeds, GObj** conflict);
// Creates an iteration from mapping (n pre-images, then n images per map). Children get images;
// values are tabulated with tabulate. With preview the objects are marked preview and nothing is
// pruned nor recorded for undo. Null when out of memory, with nothing left behind.
GObj* IterSeedImage(int maps, int preImageCount, GObj* const* mapping, GObj* depthParam, int depth,
                    int finalOnly, int omitPointImages, int tabulate, int randomPoints, int preview,
                    int* hasPointImages, int* hasOtherImages, int* hasValues);
// Deletes the iteration and everything depending on it, without undo; the area each was drawn
// over (all copies of an image) goes to the current sketch's update rectangle.
void IterDestroyWithImages(GObj* iteration);
// Recomputes the iteration and its dependents, or only redraws its children.
void IterRefreshImages(GObj* iteration, int recompute);
// Property 0 depth, 1 finalOnly, 2 seed (0 draws one), 3 randomPoints, 4 begin a batch, 5 end it.
void IterSetProperty(int64_t value, int property, GObj* iteration);
// The iterations behind the selection (images and tables), each once, chained through
// chainNext; *count receives how many.
GObj* IterationsOfSelection(int* count);
// Whether the selection leads to an iteration of construction 16 (and, unless any, deeper than 1).
bool IterSelectionHasIteration(int any);
// Steps the depth (property 0) or re-randomises (2) the iterations of the selection.
bool IterStepSelected(int property, int delta);

// --- Iterated images ---

void IterImageCompute(GObj* obj);
// Before a paint draws the image: takes the pending flag and brings its view record up to date,
// as a draw does. True when its drawing in a paint band then only reads (copies of the rows
// ViewClassDrawnInBands names, or nothing drawn); copies of other classes are drawn through the
// source object, which the drawing writes and puts back.
bool IterImagePaintPrepare(GObj* obj);
void IterImageDraw(DrawPort* port, GObj* obj);
void IterImageDrawSelected(DrawPort* port, GObj* obj);
void IterImageDrawScaled(DrawPort* port, GObj* obj);
int IterImageHitTest(Point16 pt, GObj* obj);
int IterImageHitRect(const Rect16* r, GObj* obj);
int IterImageInstall(GObj* obj, void* data);
void IterImageFree(GObj* obj);
int IterImageSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                      int32_t* state);
float IterImageOpacity(GObj* obj);
uint32_t IterImagePropertyMask(GObj* obj);
int IterImageColourCategory(GObj* obj);
// Room for count copies; false when out of memory (the old buffer then stays). An image whose
// source has no copy record holds none and needs no room: true.
bool IterImageResize(GObj* image, int count);
// The walker handed to the view class: visits the copies the iteration shows.
int IterImageWalk(void* image, bool (*visit)(void* state, void* copy, int index), void* state);
// Bytes per copy of source: the row's record size, + 4 with a colour word, rounded up to 8.
int IterImageCopySize(int row, GObj* source, int colourCopies);

// --- The Iterate command ---

// Options of the Iterate dialog's record: states (bit 0 enabled, bit 1 set once known) and values.
inline constexpr int kIterOptAddMap = 0;     // value 1: a new map is requested
inline constexpr int kIterOptRemoveMap = 1;  // value 1: removing the current map is requested
inline constexpr int kIterOptOmitPoints = 2;
inline constexpr int kIterOptTabulate = 3;
inline constexpr int kIterOptRandom = 4;
inline constexpr int kIterOptFinalOnly = 5;
inline constexpr int kIterOptOk = 6;
inline constexpr int kIterOptionCount = 7;
inline constexpr int kIterStateEnabled = 1;
inline constexpr int kIterStateKnown = 2;
inline constexpr int kIterateDialogKind = 15;
inline constexpr int kIterMessageCapacity = 256;

// One run of the Iterate command: the pre-images, the maps being named and the preview.
struct IterateModel {
    GObj** preImages;  // count objects (kernel block)
    GObj** maps;       // mapCount x count entries, map by map; null means the pre-image itself
    int32_t count;
    int32_t mapCount;
    int32_t prompt;  // group 17 item of the click prompt: 62 points, 63 values, 64 both
    GObj* depthParam;
    int32_t row;     // the current pre-image, 0-based
    int32_t column;  // the current map, 1-based
    int32_t messageDirty;
    int32_t skipPreview;
    char16_t message[kIterMessageCapacity];
    GObj* preview;
    int32_t hasPointImages;
    int32_t hasOtherImages;
    int32_t hasValues;
    uint32_t seed;    // every preview and the final iteration start from this kernel seed
    int32_t columns;  // table columns, 3 ... 7
    int32_t active;   // picks are accepted
    void* table;      // the mapping table's layout cache (owned), or null
    // The objects that may become images: the pre-images and what depends on them (kernel
    // block). Kept here rather than as an object mark, which a label change's update walk shares
    // and clears while the dialog is up.
    GObj** candidates;
    int32_t candidateCount;
};

// Paints a cell's frame for the table drawing: framed for image and pre-image cells, highlighted
// for the current cell. The dialog installs it in the record.
using IterTablePaintFn = void (*)(void* user, DrawPort* port, const Rect16* rect, int framed,
                                  int highlighted);

// The Iterate dialog's record.
struct IterationCommandRecord {
    int32_t states[kIterOptionCount];
    int32_t values[kIterOptionCount];
    int32_t depth;
    int32_t depthMin;
    int32_t depthMax;
    IterateModel* model;
    IterTablePaintFn paintCell;  // null paints no frames
    void* paintUser;
};

// Builds the model from the selection (the first selected object as the depth parameter with
// useDepthParam); false, after the alert that says why, when there is nothing to iterate.
bool IterateModelBuild(IterateModel* model, int useDepthParam);
void IterateModelFree(IterateModel* model);
// The dialog's commands 0 ... 17.
void IterTableMarkDirty(IterationCommandRecord* record, int command);
// The dialog's kernel callback: applies map requests, rebuilds the preview when the mapping or an
// option changed and updates the option states; 1 when a state or the table changed.
int IterateIdle(IterationCommandRecord* record);
// Rebuilds the preview iteration (preview 1) or creates the final one (0); false without one.
bool IteratePreview(IterationCommandRecord* record, int preview);
// Updates the option states from the preview; true when one changed.
bool IterateModelStates(IterationCommandRecord* record);
// The pick callbacks of the sketch while the dialog is up; user is the record.
int IteratePickAccept(GObj* obj, int mode, void* user);
void IteratePickClick(GObj* obj, GObj* row, int mode, void* user, int32_t* out);
int IteratePickStatus(GObj* previous, GObj* next, int mode, void* user);
// The mapping table: lays it out on port (measuring) and gives its size; draws it with its
// top-left corner at (x, y); whether a point lies on an image cell, and with select makes that
// cell current (false when it already was).
void IterTableLayout(IterationCommandRecord* record, DrawPort* port, int* width, int* height);
void IterTableDraw(DrawPort* port, IterationCommandRecord* record, int x, int y);
bool IterTableHitCell(IterationCommandRecord* record, Point16 point, int select, int x0, int y0);
// The layout of one cell after IterTableLayout (rows and columns 1-based): fit 0 normal style,
// 1 reduced, 2 clipped; false outside the table.
bool IterTableCellMetrics(const IterationCommandRecord* record, int row, int column, int* width,
                          int* ascent, int* descent, int* fit);
// The execute handler of the Iterate command; true when an iteration was made.
bool IterateCommand(int useDepthParam);
