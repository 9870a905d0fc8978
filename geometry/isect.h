// Closed-form intersections of straight objects (segments, rays, lines, axes), circles and arcs,
// the first crossing of a polygon boundary, the computes of the intersection constructions
// (rows 9, 11 to 14 and 107), the duplicate test that lets an existing point serve as an
// intersection, and the point hit query over objects.
//
// The routines are pure functions on doubles: none allocates or touches the sketch. A routine
// that finds no intersection returns 0 and leaves its outputs untouched; parallel straights,
// concentric, apart or nested circles and a straight beyond the tangent band are ordinary cases,
// not errors.
#pragma once

#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/slots.h"

// 1 when p lies within the arc's angular range (start <= measure, lifted by 8 below start,
// <= end). p at the centre lies on no arc.
int IsectPointOnArc(GeomPoint p, GObj* arc);
// Views an object as a straight: classes 2 and 9 copy their record and shape genus; an arc
// (class 12) of orientation 0 gives the segment between its end points (genus 14) and sets
// *fromArc; anything else 0. Each output may be null.
int IsectCurveRecord(GObj* obj, StraightRecord* out, int* shapeGenus, int* fromArc);
// The intersection of two straights, each tested against its own genus (note the order of the
// genus arguments: the second record's comes first). params get (tA, tB). 1 found, 0 none.
int IsectLineLine(const StraightRecord* first, const StraightRecord* second, int genusOfSecond,
                  int genusOfFirst, GeomPoint* outPoint, double outParams[2]);
// The common end point of two straights, compared exactly in the order: both first points; the
// first's second point (a segment) with the second's first; the second's second point (a
// segment) with the first's first; both second points (two segments). 1 with the vertex and the
// far ends, else 0.
int IsectSharedEndPoint(const StraightRecord* first, int genusOfFirst, const StraightRecord* second,
                        int genusOfSecond, GeomPoint* outFarOfSecond, GeomPoint* outVertex,
                        GeomPoint* outFarOfFirst);
// The first point where the ray from the straight's first point through its second meets the
// polygon's boundary, ignoring a crossing at or behind the first point. 1 found, 0 none.
int IsectStraightBoundary(const StraightRecord* straight, GObj* polygon, GeomPoint* outPoint);
// The intersection of a straight and a circle, arc, sector or arc segment chosen by which
// (+1 or -1, times the arc's orientation: 1 the smaller parameter along the straight). params
// get the straight's parameter and the angle on the circle in [0, 2 pi). A straight without
// direction meets nothing.
int IsectLineCircle(const StraightRecord* straight, GObj* circle, int genusOfStraight, int which,
                    GeomPoint* outPoint, double outParams[2]);
// The intersection of two circles, arcs, sectors or arc segments: which = 1 the point left of the
// direction from the first centre to the second (as seen on the screen), other values the right
// one. A point outside the drawn arc of an arc, sector or arc segment parent is no intersection.
int IsectCircleCircle(GObj* first, GObj* second, int which, GeomPoint* outPoint);
// Exact equality of x and of y.
int IsectPointsEqual(GeomPoint a, GeomPoint b);

// A defined, shown object whose bounds meet the square of half-width pick tolerance plus the
// tracking record's extra tolerance around the point, and whose class hit test accepts it.
int GObjHitNearPoint(Point16 pt, GObj* obj);

// --- Computes ---

void IsectComputeLineLine(GObj* obj, const ObjRef* parents);      // row 9
void IsectComputeLineCircle(GObj* obj, const ObjRef* parents);    // rows 11, 12
void IsectComputeCircleCircle(GObj* obj, const ObjRef* parents);  // rows 13, 14
void IsectComputeBoundary(GObj* obj, const ObjRef* parents);      // row 107

// The point that a row 9, 11, 12, 13 or 14 object on the two parents computes, arcs taken as
// arcs (their orientation picks the root, their range bounds it) and with each row's fallback to
// the other root. 1 when there is one, else 0 with out untouched.
int IsectRowPoint(int row, GObj* first, GObj* second, GeomPoint* out);

// 1 when an existing point (a shared defining point of the two parents) is the intersection that
// a row 9, 11, 12, 13 or 14 object on these parents would compute: all three defined; row 9
// always; rows 11 to 14 when the parents are degenerate arcs as the row requires, or when the
// row's root lies within squared distance 1e-8 of the candidate.
int IsectIsDuplicate(int row, GObj* secondParent, GObj* candidate, GObj* firstParent);
