// Polygons (object class 4): their record, construction, class methods and the curve operations
// of curve class 4.
//
// A polygon owns three arrays of count entries: its vertices, their screen values (rounded and
// clamped to +-30000) and its length cache. The boundary runs from vertex 0 round the edges and
// back, parameterised by arc length: t = 0 and t = 1 are vertex 0. The length cache holds each
// edge's length and the cumulative fraction of the perimeter at its end; it is refreshed on use
// whenever its stamp differs from the object's change counter, and every change of the vertices
// through this module marks it stale. Zero-length edges never carry a point: the searches skip
// them, and a polygon whose edges are all of zero length has every point at vertex 0.
#pragma once

#include <cstddef>

#include "geometry/curve.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

// One edge of a polygon's length cache; edge i runs from vertex i to vertex i + 1 (the last
// back to vertex 0).
struct PolygonEdgeLength {
    double length;      // pixels
    double cumulative;  // fraction of the perimeter at the edge's end; the last is 1
};

// The class data of a polygon. The three arrays belong to the object.
struct PolygonObject {
    GObj obj;                    // the common header
    uint16_t count;              // vertices
    GeomPoint* vertices;         // count vertices, sketch pixels
    Point16* screenVertices;     // count rounded, clamped vertices
    uint32_t lengthStamp;        // change counter at the last length computation
    PolygonEdgeLength* lengths;  // count edges
    double perimeter;            // pixels
};

// The genus of a polygon with count cyclically distinct vertices: 47 ... 50 for 3 ... 6, else 15.
int PolygonGenusForCount(int count);

// Row 8: copies the parent points into the vertices and rebuilds the screen vertices.
void PolygonObjCompute(GObj* obj, const ObjRef* parents);
// Rounds the vertices to screen vertices. Never sets the defined flag: a non-finite vertex, or all
// vertices equal to vertex 0, clears it. A defined polygon's bounds become the screen vertices'
// extent. Marks the length cache stale.
void PolygonObjUpdateScreenVertices(GObj* obj);
// Refreshes the length cache when its stamp differs from the change counter. A zero or
// non-finite perimeter sets every cumulative fraction to 1.
void PolygonObjUpdateLengths(GObj* obj);
// Makes the next PolygonObjUpdateLengths measure again (the vertices were lent out and back).
void PolygonObjMarkLengthsStale(GObj* obj);
// Draws the polygon scaled by the print scale about the page origin; the vertices, the screen
// vertices, the bounds and the defined flag are as before afterwards. Draws nothing when the
// scaled copy cannot be allocated.
void PolygonObjDrawScaled(DrawPort* port, GObj* obj);
// Even-odd test of the screen point against the screen vertices.
int PolygonObjHitTest(Point16 pt, GObj* obj);
// 1 when the screen point lies within the pick tolerance of an edge (line width 1).
int PolygonObjNearEdges(Point16 pt, GObj* obj);
// 1 when an edge touches the rectangle.
int PolygonObjHitRect(const Rect16* r, GObj* obj);
// Class slot 9: allocates the three arrays (the vertex count is the parent count of row 8, the
// first parent's count for an image), marks the length cache stale, sets the genus and, in
// interactive use with KernelPrefs.framePolygonInteriors set, styleFlags bit 0. Returns 0, holding
// nothing, when an allocation fails. With obj null there is nothing to release: returns 1.
int PolygonObjInitData(GObj* obj, void* data);
// Frees the three arrays.
void PolygonObjFreeData(GObj* obj);
// The state record: the vertex count, then each vertex as two little-endian doubles. In the
// stored layouts a 32-bit count (16 n + 4 bytes), in memory images a 16-bit count padded to 8
// bytes (16 n + 8). A record read into an object must hold the object's own count and all its
// vertices: 39 otherwise, with the object unchanged. 4 when a record is longer than needed.
int PolygonObjPickleState(PickleContext* ctx);
// Maps every vertex of source into target (the same vertex count) and rebuilds its screen data.
void PolygonObjTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
// Sets the genus from the vertex count of the row 8 polygon at the start of the chain of images
// the polygon belongs to (its own count when the chain does not start at one); an image of an
// image takes its pre-image's genus, which the same rule set. When the genus
// changes and the label was automatic (level 2) the label is rebuilt at level 1 and the change
// passed on.
void PolygonObjGenusFromParents(GObj* obj);
// Gives every class-4 descendant reached through class-4 children (depth first, in
// children-list order) the genus of its count: a row 8 polygon its own, an image that of the
// polygon it descends from (the root's: count). Runs on an explicit stack.
void PolygonObjUpdateGenus(GObj* obj, int count);

// Curve operations of class 4.
// The point at t (clamped to [0, 1]; NaN counts as 0) and, when tangent is given, dP/dt.
void PolygonPointAt(GObj* path, double t, GeomPoint* out, GeomPoint* tangent);
void PolygonCurvePointAt(GObj* path, double t, GeomPoint* out, int* defined);
// Op 1: places the point from its block {fraction, edge}; an edge index outside the polygon
// makes the point undefined.
void PolygonCurvePointAtStored(GObj* path, GObj* point);
void PolygonCurveRandomPoint(GObj* path, int preferVisible, const Rect16* rect,
                             CurveParamBlock* block, double* param, GeomPoint* out);
void PolygonCurveNearestPoint(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                              CurveParamBlock* block);
void PolygonCurveRange(GObj* path, const Rect16* rect, double range[2]);
// Op 6: n samples over [0, 1] that include the vertices exactly; with n not above count - 1,
// vertex 0 and the next n - 1 vertices.
void PolygonCurveSample(GObj* path, const double range[2], int n, CurveSampleFn fn, void* user);
int PolygonCurvePickleBlock(PickleContext* ctx);
void PolygonCurveIntervalLength(GObj* path, const double range[2], double* length);
void PolygonCurveBlockFromParam(GObj* path, double t, CurveParamBlock* block);
const IsectCurveOps* PolygonCurveSolverOps(GObj* path);
