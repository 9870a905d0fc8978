// View classes: how the copies of an object are kept and drawn. A sampled curve traced by an
// object, or an iterated image, owns a sample array of instance records, each a snapshot of the
// traced object's geometry at one sample. The traced object's class names a row of
// ViewClassTable (object class slot 2) that knows the record size, takes and restores snapshots,
// and draws and hit-tests all instances through one instance loop that lends the owner's look to
// the traced object and leaves the object bit-identical afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calc/sampled.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"

struct DrawPort;
struct MfsNode;

inline constexpr int kViewClassCount = 9;
inline constexpr int kViewClassRowCount = kViewClassCount;
inline constexpr int kViewPoints = 0;
inline constexpr int kViewStraights = 1;
inline constexpr int kViewCircles = 2;
inline constexpr int kViewPolygons = 3;
inline constexpr int kViewArcs = 4;
inline constexpr int kViewSampled = 5;
inline constexpr int kViewPictures = 6;
inline constexpr int kViewPictureMeshes = 7;
inline constexpr int kViewTexts = 8;

// Coordinates at or beyond this make a point snapshot of mode 0 undefined.
inline constexpr double kViewPointLimit = 30000.0;

// --- Instance records (never stored; sizes are sizeof) ---

// Row 0: one sample of a point trace, the sampled curves' sample record (link 0 undefined or a
// break, 1 a first point, 2 joined, 3 joined and in line with its neighbours).
using ViewPointRecord = PlotSample;

// The runs of a connected walk of point samples, the one rule of drawing and hit testing: which
// samples are points of a polyline and where a polyline starts. A straight sample (link 3) lies
// on the line between its neighbours and is left out, but only between two drawn points: it
// starts a run that has no point yet (sample 0 of a closed curve), and it is drawn when a break,
// a new run or the end of the walk follows it (the closing visit of sample 0). A joined sample
// with no run before it starts one.
enum class ViewRunStep { Break, Start, Join };
struct ViewPointRun {
    bool skipStraight;            // false: every defined sample is a point (per-sample colours)
    bool open;                    // the run has a point
    const ViewPointRecord* held;  // a straight sample left out so far, drawn unless joined past
};
// Takes one visited sample; point(step, record) is called for each point to draw, in order
// (Break with a null record where a run ends at an undefined sample).
template <typename Point>
void ViewPointRunTake(ViewPointRun* run, const ViewPointRecord* r, Point point) {
    if (r->link == kLinkUndefined || r->link == kLinkPieceStart) {
        if (run->held) point(ViewRunStep::Join, run->held);
        run->held = nullptr;
        run->open = r->link != kLinkUndefined;
        if (run->open)
            point(ViewRunStep::Start, r);
        else
            point(ViewRunStep::Break, nullptr);
        return;
    }
    if (!run->open) {
        run->open = true;
        point(ViewRunStep::Start, r);
        return;
    }
    if (r->link == kLinkStraight && run->skipStraight) {
        run->held = r;
        return;
    }
    run->held = nullptr;
    point(ViewRunStep::Join, r);
}
// Ends the walk: a straight sample still held is drawn.
template <typename Point>
void ViewPointRunEnd(ViewPointRun* run, Point point) {
    if (run->held) point(ViewRunStep::Join, run->held);
    run->held = nullptr;
}

// Row 1: a straight object by its drawn part.
struct ViewStraightRecord {
    double p[4];           // segments P0, P1; rays P0 and the visible end; lines the visible ends
    Point16 screenEnd[2];  // the visible screen end points
    int32_t defined;
};

// Row 2: a circle or circle interior.
struct ViewCircleRecord {
    double centre[2];
    double radius;
    Rect16 bounds;  // screen bounds
    int32_t defined;
};

// Row 3: a polygon: the defined word, then its n screen vertices (Point16 each).
struct ViewPolygonHead {
    int32_t defined;
};

// Row 5: a sampled curve: a copy of its samples (owned by the sample array), their byte size, the
// curve's screen bounds and its defined flag. Samples of a text (row 8 records) hold copies of
// their trees of their own; textStride is then the bytes per sample, otherwise 0.
struct ViewCurveRecord {
    void* samples;
    int32_t bytes;
    Rect16 bounds;
    int32_t defined;
    int32_t textStride;
};

// Row 8: a text: a copy of its markup tree (owned by the sample array), defined, bounds.
struct ViewTextRecord {
    MfsNode* tree;
    int32_t defined;
    Rect16 bounds;
};

// What a snapshot writer and the instance loop need to know of the traced object.
struct ViewClassContext {
    int32_t mode;         // snapshots: 0 owner samples (points: range checked), 1 plain copy
    int32_t interior;     // circles: the object is a circle interior
    int32_t recordSize;   // bytes of one record, without a copy colour
    int32_t stride;       // bytes from one record to the next in the owner's array
    int32_t copyColours;  // a colour word (0x00BBGGRR) follows each record at recordSize
};

// The view record of an owner: the row's scratch and snapshot state.
struct ViewClassRecord {
    ViewClassContext context;
    int32_t row;
};

// --- The visitor and the enumerator ---

// Called with each copy: false stops the walk.
using ViewClassVisitor = bool (*)(void* state, void* copy, int index);
// Walks an owner's copies: calls visit for each; 0 when a visit stopped the walk, else 1.
using ViewClassEnumerator = int (*)(void* user, ViewClassVisitor visit, void* state);

// An enumerator over a plain array: user points to this.
struct ViewClassArray {
    void* records;
    int32_t count;
    int32_t stride;
};
int ViewClassEnumArray(void* user, ViewClassVisitor visit, void* state);

// --- The table ---

// Cell 1: the first value stored with the owner's sample layout, and sizeof the record. For
// polygons the size depends on obj's vertex count.
using ViewClassRecordSizeFn = void (*)(int mode, GObj* obj, int* firstValue, int* recordSize);
// Cells 2 and 3: allocate (zeroed) and free a view record.
using ViewClassAllocRecordFn = ViewClassRecord* (*)();
using ViewClassFreeRecordFn = void (*)(void* record);
// Writes one instance record of obj.
using ViewClassCopier = void (*)(const ViewClassContext* context, GObj* obj, void* record);
// Cell 4: fills the context for obj and returns the copier.
using ViewClassSnapshotFn = ViewClassCopier (*)(ViewClassContext* out, GObj* obj);
// Cell 5: reserved; always null.
using ViewClassReservedFn = void (*)();
// Cells 6, 7, 8: draw the copies (the traced object is the owner's first parent).
using ViewClassDrawFn = void (*)(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                 ViewClassEnumerator enumerate, void* user);
// Cells 9, 10: hit and rectangle tests over the copies; 1 at the first hit.
using ViewClassHitFn = int (*)(Point16 pt, GObj* owner, ViewClassRecord* view,
                               ViewClassEnumerator enumerate, void* user);
using ViewClassRectFn = int (*)(const Rect16* r, GObj* owner, ViewClassRecord* view,
                                ViewClassEnumerator enumerate, void* user);
// Cell 13: whether a locus or iteration of traced may be written in the file form of kind code
// (1, 4 or 5, as the writer passes it to save hooks).
using ViewClassPredicateFn = int (*)(GObj* traced, int kindCode);
// Puts a record back into the object; 1 when the copy is to be drawn.
using ViewClassRestoreFn = int (*)(const ViewClassContext* context, GObj* obj, const void* record);

struct ViewClassRow {
    ViewClassRecordSizeFn recordSize;    // 1
    ViewClassAllocRecordFn allocRecord;  // 2
    ViewClassFreeRecordFn freeRecord;    // 3
    ViewClassSnapshotFn snapshot;        // 4
    ViewClassReservedFn reserved;        // 5: always null
    ViewClassDrawFn draw;                // 6
    ViewClassDrawFn drawSelected;        // 7
    ViewClassDrawFn drawScaled;          // 8
    ViewClassHitFn hitTest;              // 9
    ViewClassRectFn rectTest;            // 10: null = the caller's fallback
    uint16_t sampleFactor;               // 11
    int32_t finerGenus;                  // 12
    ViewClassPredicateFn predicate;      // 13
    ViewClassRestoreFn restore;          // puts a snapshot back into the object
};

extern const ViewClassRow ViewClassTable[kViewClassCount];

// The traced object of an owner (its first parent), or null.
GObj* ViewClassTraced(GObj* owner);
// The row of obj's class, or null when its class has none.
const ViewClassRow* ViewClassRowOf(const GObj* obj);

// --- Sample arrays ---

// The owner's sample array: count records of recordSize bytes, zeroed; null when out of memory
// or the size overflows.
void* ViewClassAllocSamples(int row, int count, int recordSize);
// Frees a sample array and what its records own (sample copies of row 5, text trees of row 8).
void ViewClassFreeSamples(int row, void* samples, int count, int recordSize);
// Duplicates count records of a row 0 ... 4 array into *out; 0 for other rows (their records own
// trees or sample arrays that a byte copy would share) or when out of memory, *out then null.
int ViewClassCopySamples(int row, const void* samples, int count, int recordSize, void** out);

// A zeroed view record of row's layout, or null when out of memory.
ViewClassRecord* ViewClassAllocRecord();
void ViewClassFreeRecord(void* record);

// Predicates (cell 13): rows 0 ... 4 accept every form; rows 5 ... 8 only kind codes above 4.
int ViewClassAlways(GObj* traced, int kindCode);
int ViewClassIsShape(GObj* traced, int kindCode);

// The number of samples of a new locus or trace of an object of genus whose class has view
// class row: for points the plot count for function plots and the locus count otherwise; for
// other rows factor * P / 64 for the row's finer genus, factor * P / 16 else, at least 5.
int ViewClassSampleCount(int row, int genus);

// --- The instance loop ---

// Called after each copy was restored into traced; false stops the walk.
using ViewClassInstanceFn = bool (*)(void* data, GObj* traced, const void* record, int drawn,
                                     int index);

// Lends the owner's hidden state, display flags, style fields, opacity, colour and defined flag to
// traced, raises KernelNestingCounter, and calls fn with each copy restored into traced (a copy
// colour when the context has them). Every exit gives traced back bit-identical. Returns 0 when
// fn stopped the walk or the object's state could not be saved, else 1. It writes traced: checked
// builds stop when a paint band calls it.
int ViewClassEnumInstances(GObj* owner, GObj* traced, const ViewClassContext* context,
                           ViewClassEnumerator enumerate, void* user, ViewClassInstanceFn fn,
                           void* data);

// The generic draw routines: each visible copy through the traced class's draw (mode 0),
// draw-selected (1) or draw-scaled (2) slot; a copy outside the redraw rectangle (while a redraw
// pass is in progress) or the window (otherwise) is not drawn but advances the port's thinning
// counter. In a paint band the copies of a circle or an arc are restored into the band's own copy
// of the traced object, which the slot draws; the object itself is only read.
void ViewClassDrawCopies(DrawPort* port, GObj* owner, ViewClassRecord* view, int mode,
                         ViewClassEnumerator enumerate, void* user);
void ViewClassDraw(DrawPort* port, GObj* owner, ViewClassRecord* view,
                   ViewClassEnumerator enumerate, void* user);
void ViewClassDrawSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                           ViewClassEnumerator enumerate, void* user);
void ViewClassDrawScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                         ViewClassEnumerator enumerate, void* user);
// Hit and rectangle tests over copies; 1 at the first hit. Rows 0, 1, 3 and 8 test the records
// with the owner's style: points by the dot radius (rounded up) + 1 in x and y, or, when the owner
// draws them connected, along the segments between joined samples at the line width (records of
// type 3 passed over); straight copies along their visible segment; polygons even-odd on their
// screen vertices; texts by their bounds. Other rows restore each copy into the traced object and
// ask its class's own tests.
int ViewClassHitCopies(Point16 pt, GObj* owner, ViewClassRecord* view,
                       ViewClassEnumerator enumerate, void* user);
int ViewClassRectCopies(const Rect16* r, GObj* owner, ViewClassRecord* view,
                        ViewClassEnumerator enumerate, void* user);

// A sampled curve's view record brought up to date with its sample layout (row, record size,
// stride, copy colours): scratch, filled from a copy of the curve's own record when it has one;
// without scratch the curve's own record itself. Null when the curve has no samples or its layout
// does not fit its instance row.
ViewClassRecord* ViewClassCurveView(GObj* curve, ViewClassRecord* scratch);
// Whether an owner colours its copies: a sampled curve with a colour per sample, an iterated image
// with copy colours.
bool ViewClassOwnerColoursCopies(const GObj* owner);
// Whether the copies of a view row are drawn in a paint band without writing anything bands
// share: points, straight objects and polygons from their records; circles and arcs (their areas
// too) restored into the band's own copy of the traced object rather than into the object.
bool ViewClassDrawnInBands(int row);
// Whether drawing the object writes each copy into its traced object and puts it back (the
// instance loop) even in a paint band: a sampled curve whose copies are not drawn in bands
// (ViewClassDrawnInBands) nor a picture's mesh. Such an object may be drawn by one thread at a
// time only.
bool ViewClassDrawsThroughTraced(const GObj* obj);
// A sampled curve's hit test (r null) or rectangle test over its samples through its instance
// row with LocusWalkSamples; a row without a rectangle test falls back to the curve's bounds.
int ViewClassCurveHit(Point16 pt, const Rect16* r, GObj* curve);
