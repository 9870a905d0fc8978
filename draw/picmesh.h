// The image mesh of a picture under a point-to-point map (construction 113): the picture's area cut
// into a grid whose vertices are sent through the map by moving its driver point, each cell a
// coloured quadrilateral with the average colour of its corners. Sampling runs on the worker pool;
// drawing fills the quads (accelerated buffers when they work, else GDI+ quad by quad), and the
// guide lines, print scaling and hit tests walk the quads. View-class row 7.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/viewclass.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"
#include "plat/gdiplus.h"

struct DrawPort;

// One cell of the mesh. Corners of an even grid row go U(i), U(i + 1), L(i + 1), L(i); of an odd
// row L(i), L(i + 1), U(i + 1), U(i), with U the upper vertex row (smaller source y).
struct MeshQuad {
    int32_t valid;       // 1 when drawn
    Point16 corners[4];  // sketch pixels
    uint32_t colour;     // ARGB, the per-byte average of the corner colours
};
static_assert(sizeof(MeshQuad) == 24);

// The view record of a mesh: the instance row's record, then the values of the last colour
// sampling.
struct PicMeshRecord {
    ViewClassRecord view;
    int32_t cachedCount;       // sample count at the last colour sampling, -1 before any
    int32_t cachedGeneration;  // the picture's image generation then
};

// ---- grid and tolerance

// columns = W / sqrt(W * H / n) truncated, at least 1 and at most n; rows = n / columns. 0 when the
// mesh or its picture is undefined.
int PicMeshGrid(GObj* mesh, int* columns, int* rows);
// The same from the picture size and the sample count (1 for any size, 0 for an empty picture).
int PicMeshGridOf(int width, int height, int count, int* columns, int* rows);
// The tear tolerance (the mesh's first stored value); 0 when it has none.
double PicMeshTolerance(GObj* mesh);
// Tolerance 0 is class 3 (no tear test); up to 0.001 class 0; up to 0.25 class 1; else class 2.
int PicGridDensityClass(GObj* mesh);
int PicGridDensityClassOf(double tolerance);
// The tolerance of a class: 0.001, 0.25, 0.6 and 0 for classes 0 to 3 (0 beyond).
double PicGridDensityValue(int densityClass);
// Stores the class's tolerance as the mesh's first value. 1, or 0 without memory.
int PicGridDensitySet(GObj* mesh, int densityClass);

// ---- compute

// The parts a compute asks of the pool: 1 when colours are sampled or the chain cannot be
// copied; else 1 below 1024 samples, count / 1024 below 132096, 128 from there.
int PicMeshPartsRequested(int count, int sampleColours, int chainCurrent);
// Construction 113's compute. Parents: the image point, the picture, the driver point.
void PicMeshCompute(GObj* obj);
// For tests: caps the parts the pool is asked for (a negative cap lifts it); a cap of 0 behaves as
// a pool that grants no job, and the mesh is sampled in one part on the calling thread.
void PicMeshSetGrantLimit(int limit);
// For tests: the number of colour samplings since the program started.
uint32_t PicMeshColourSamplings();

// ---- the polyline builder of guide lines

struct GfxPolyline;
using GfxPolylineOpFn = void (*)(int op, GfxPolyline* builder, float x, float y, int n);
struct GfxPolyline {
    void* owner;         // the port drawn on
    GpPen* pen;          // owned
    GpStatus status;     // the last failing status
    GpPointF* points;    // collected points, kernel heap
    int32_t count;       // points collected
    int32_t capacity;    // room in points
    GfxPolylineOpFn op;  // GfxPolylineOp; tests record instead
};
// builder = {port, a 2-pixel opaque pen in the highlight colour (useHighlight) or the selection
// colour, no points}.
void GfxPenForPort(DrawPort* port, GfxPolyline* builder, void* owner, int useHighlight);
// op 0 empties the points and reserves room for n; 1 appends (x, y); 2 draws the points as
// connected lines on the port. Other ops do nothing.
void GfxPolylineOp(int op, GfxPolyline* builder, float x, float y, int n);
void GfxPolylineFree(GfxPolyline* builder);

// Guide lines through the quads: the first and last grid rows (fractions 0 and 1), with all the
// middle row (more than 2 rows) and the quarter rows (more than 5), then the same across the
// columns; each line breaks at a quad that is not valid.
void PicMeshDrawGridMarks(GObj* mesh, GfxPolyline* builder, int all);

// ---- drawing (draw/picmeshdraw.cpp)

// Row 7's draw: 0 when the mesh's bounds miss the port's visible rectangle; else the quads are
// drawn at the object's alpha (accelerated, or GDI+ when that is not available or fails) and a
// hovered mesh (display flags exactly 1) shows its outer outline in the selection colour. 1.
int ViewClassDrawImageMesh(DrawPort* port, GObj* mesh);
// Row 7's draw-selected: every guide line in the highlight colour (the selection colour while
// hovered).
void ViewClassDrawImageMeshSelected(DrawPort* port, GObj* mesh);
// Printing: the quads scaled by the print scale into a copy drawn in their place; the mesh's own
// quads and bounds are left as they were.
void ViewClassDrawImageMeshInstances(DrawPort* port, GObj* mesh);
// Draws src {x, y, w, h} of the bitmap into dst on the port in GDI+ mode: with alpha other than 1
// through a colour matrix whose alpha row is scaled, else plainly.
void ImageMeshComposite(const int dst[4], const int src[4], DrawPort* port, GpBitmap* bitmap,
                        float alpha);
// A valid quad's corners become ((corner + page origin) x print factor), rounded and limited to
// +-30000.
void PicMeshScaleQuad(MeshQuad* quad);

// The accelerated buffers a mesh may be drawn through. Each call answers 1 when it worked.
struct MeshAccel {
    // Begins a frame covering rect in backend mode (1 Direct3D, 2 OpenGL); frame receives the
    // buffer's rectangle.
    int (*begin)(int mode, const Rect16* rect, Rect16* frame);
    // Draws the mesh's quads into the frame.
    void (*draw)(int mode, GObj* mesh);
    // Reads the frame back into bytes (4 x width x height, blue first) and ends it.
    int (*readBack)(int mode, uint8_t* bytes, int width, int height);
};
// The accelerated buffers in use; tests install their own. Null restores the default. Threads that
// draw meshes at once (paint bands) use them one at a time, from begin to read-back, each reading
// back into bytes of its own.
void MeshAccelSet(const MeshAccel* accel);
// The backend the view renders with: 0 GDI+, 1 Direct3D, 2 OpenGL.
extern int RenderBackendMode;

// ---- hit tests

// A valid quad that holds the point; quads are rejected 64 at a time by their common box.
int PicMeshHitPoint(Point16 pt, GObj* mesh);
// A valid quad with an edge that touches the rectangle, or a corner inside it.
int PicMeshHitRect(const Rect16* r, GObj* mesh);

// ---- view-class row 7

void PicMeshRecordSize(int mode, GObj* obj, int* firstValue, int* recordSize);
ViewClassRecord* PicMeshAllocRecord();
void PicMeshFreeRecord(void* record);
ViewClassCopier PicMeshSnapshotKind(ViewClassContext* context, GObj* obj);
int PicMeshRestore(const ViewClassContext* context, GObj* obj, const void* record);
void PicMeshDrawRow(DrawPort* port, GObj* owner, ViewClassRecord* view,
                    ViewClassEnumerator enumerate, void* user);
void PicMeshDrawRowSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                            ViewClassEnumerator enumerate, void* user);
void PicMeshDrawRowScaled(DrawPort* port, GObj* owner, ViewClassRecord* view,
                          ViewClassEnumerator enumerate, void* user);
int PicMeshHitRow(Point16 pt, GObj* owner, ViewClassRecord* view, ViewClassEnumerator enumerate,
                  void* user);
int PicMeshRectRow(const Rect16* r, GObj* owner, ViewClassRecord* view,
                   ViewClassEnumerator enumerate, void* user);

// The mesh's quads (sampleCount of them), or null.
MeshQuad* PicMeshQuads(GObj* mesh, int* count);
