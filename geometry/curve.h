// Curve classes: the paths that points can sit on, loci can trace and intersections can run along
// (segments, rays, lines, axes, polygon boundaries, circles, sampled curves, arcs), each reached
// only through its row of CurveClassTable: the size of the parameter block a point on the path
// keeps, and fifteen operations between parameters and points. This module holds the table, the
// operations that several classes share and the pickle of points on paths.
//
// A path's curve class is its genus's curve-class column; genera without one are not paths.
// Every operation takes the path object; parameters are doubles whose meaning the class decides
// (t along a straight, an angle on a circle, a fraction of the perimeter on a polygon).
#pragma once

#include <cstdint>

#include "geometry/constraint.h"
#include "geometry/slots.h"

struct GObj;
struct IsectCurveOps;

inline constexpr int kCurveClassCount = 8;
inline constexpr int kCurveSegment = 0;
inline constexpr int kCurveRay = 1;
inline constexpr int kCurveLine = 2;
inline constexpr int kCurveAxis = 3;
inline constexpr int kCurvePolygon = 4;
inline constexpr int kCurveCircle = 5;
inline constexpr int kCurveSampled = 6;
inline constexpr int kCurveArc = 7;

// Parameter domains (operation 8).
inline constexpr int kCurveDomainClosed = 0;   // wraps: polygons, circles, closed arcs
inline constexpr int kCurveDomainBounded = 1;  // [0, 1]
inline constexpr int kCurveDomainRay = 2;      // [0, infinity)
inline constexpr int kCurveDomainLine = 3;     // (-infinity, infinity)

// Statuses of operation 13.
inline constexpr int kCurveValueDefined = 0;
inline constexpr int kCurveValueUndefined = 1;
inline constexpr int kCurveValueOutOfRange = 2;

// The parameter block a point on a path keeps in its values list: up to four 4-byte arena items.
// Straights, axes, sampled curves and arcs: one double (item 0-1). Polygons: the fraction along
// an edge (double, items 0-1) and the edge index (unsigned 16-bit, item 2). Circles: the cosine
// and sine of the angle (items 0-1 and 2-3).
struct CurveParamBlock {
    uint32_t items[4];
};
double CurveBlockDouble(const CurveParamBlock* block, int index);  // index 0 or 1
void CurveBlockSetDouble(CurveParamBlock* block, int index, double value);

// Called by operation 6 for each sample: (user data, parameter, point, 1).
using CurveSampleFn = void (*)(void* user, double t, GeomPoint pt, int flag);

struct CurveClassRow {
    uint16_t blockItems;  // parameter block size in arena items
    // 0: the point at parameter t; *defined 0 when the path has none there.
    void (*pointAt)(GObj* path, double t, GeomPoint* out, int* defined);
    // 1: places a point object from its parameter block (values list), setting its coordinates
    // and, where the class decides it, its defined flag.
    void (*pointAtBlock)(GObj* path, GObj* point);
    // 2: a pseudo-random point of the path, preferring one inside rect when preferVisible is set.
    // block and param may be null.
    void (*randomPoint)(GObj* path, int preferVisible, const Rect16* rect, CurveParamBlock* block,
                        double* param, GeomPoint* out);
    // 3: the point of the path nearest q, its parameter and block (both may be null).
    void (*nearestPoint)(GObj* path, GeomPoint q, GeomPoint* out, double* param,
                         CurveParamBlock* block);
    // 4: the parameters of the part inside rect; without rect the range the path is shown with.
    void (*paramRange)(GObj* path, const Rect16* rect, double range[2]);
    // 5: the range of operation 4 without a rectangle; a parameter outside it (param may be null)
    // is replaced by the parameter of a random point inside the current sketch's window.
    void (*withinRange)(GObj* path, double* param, double range[2]);
    // 6: calls fn for n points spread over the range.
    void (*sample)(GObj* path, const double range[2], int n, CurveSampleFn fn, void* user);
    // 7: reads, measures or writes a parameter block.
    ConstraintPickleFn pickleBlock;
    // 8: kCurveDomain...
    int (*domain)(GObj* path);
    // 9: the length along the path between range[0] and range[1].
    void (*intervalLength)(GObj* path, const double range[2], double* length);
    // 10: the block of a scalar parameter.
    void (*blockFromParam)(GObj* path, double t, CurveParamBlock* block);
    // 11: the interval between p and q: sorted range, its length and forward = (p < q), the
    // shorter way round on closed paths (see CurveParamInterval).
    void (*paramInterval)(GObj* path, double p, double q, double range[2], double* length,
                          int* forward);
    // 12: the nearest point and its parameter.
    void (*relativePos)(GObj* path, GeomPoint q, GeomPoint* out, double* param);
    // 13: the point for a value (value null: the range in range, status 0). Returns a
    // kCurveValue... status; *out is written for status 0 and 1.
    int (*valueAt)(GObj* path, const double* value, GeomPoint* out, double range[2]);
    // 14: the operations the curve-curve solver uses for this class.
    const IsectCurveOps* (*solverOps)(GObj* path);
};

extern const CurveClassRow CurveClassTable[kCurveClassCount];
// The table the curve operations dispatch through: CurveClassTable, unless a test points it at
// rows of its own.
extern const CurveClassRow* CurveClassRows;

// The curve class of a path object by its genus; kCurveClassNone (9) when it is not a path.
int CurveClassOf(GObj* path);
// The path's row, or null when it is not a path.
const CurveClassRow* CurveRowOf(GObj* path);

// --- Generic operations ---

// Operation 1 of straights and axes: operation 0 at the first double of the point's parameter
// block, writing its coordinates and defined flag. A point without a block is undefined.
void CurvePointAtStored(GObj* path, GObj* point);
// Operation 5 (above).
void CurveParamWithinRange(GObj* path, double* param, double range[2]);
// Operation 10 of straights, axes and sampled curves: the block is the parameter itself.
void CurveBlockFromParam(GObj* path, double t, CurveParamBlock* block);
// Operation 11: forward is 1 when p < q; the range gets p and q sorted and the length is
// operation 9 over it; the range then becomes the path's own bounds ([0, 1] for closed and
// bounded domains, low end 0 for rays, the sorted pair for lines); on a closed path whose
// interval is longer than the rest of the path, the length becomes the rest and forward flips.
void CurveParamInterval(GObj* path, double p, double q, double range[2], double* length,
                        int* forward);
// Operation 12: operation 3 without the block.
void CurveRelativePos(GObj* path, GeomPoint q, GeomPoint* out, double* param);
// Operation 13 of segments: without a value [0, 1] and 0; outside [0, 1] 2; else operation 0,
// 1 when it reports the point undefined.
int CurveValueOnBounded(GObj* path, const double* value, GeomPoint* out, double range[2]);
// Operation 13 of closed paths: the value's fractional part in [0, 1) is the parameter; without
// a value [0, 1].
int CurveValueOnClosed(GObj* path, const double* value, GeomPoint* out, double range[2]);
// Operation 13 of arcs: as on segments unless the arc's domain is closed.
int CurveValueOnArc(GObj* path, const double* value, GeomPoint* out, double range[2]);
int CurveDomainClosed(GObj* path);
int CurveDomainBounded(GObj* path);
int CurveDomainRay(GObj* path);
int CurveDomainLine(GObj* path);

// The pickle of a point on a path (construction row 15): hands the context to operation 7 of
// the path's curve class. The path's genus comes from the point's first parent when the source
// is an object, from the high 16 bits of the kind word of a memory image, and from the genus
// serial in the third byte of a stored record. 13 when the serial is 100 or more, negative or
// names no genus, or when the genus has no curve class; 39 when the source holds no kind word.
int PointOnPathPickle(PickleContext* ctx);

// Object-class slot 31 of paths: the screen point at (n + 1) / 6 of the path's visible parameter
// range, or a random visible point of the path (up to 10 tries), or the centre of the current
// sketch's window. Always 1.
int CurveAnchorPoint(GObj* obj, int type, Point16* out);
