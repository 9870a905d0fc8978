// Plane-geometry primitives: clipping to screen rectangles, projection on a line, the 15-degree
// snap, unit conversions, small number routines, the point-in-polygon test on screen
// coordinates, the packed 32-bit number format and the kernel's one random generator.
// Geometry is computed in doubles; screen values are 16-bit and come from NumScreenRound only.
// Screen arithmetic is done in 64 bits: differences of int16 values reach 65535 and their
// products overflow 32 bits.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

// A point of the plane in pixels, y growing downward.
struct GeomPoint {
    double x;
    double y;
};

// The straight geometry of segments, rays, lines and axes: the set x0 + t dx, y0 + t dy, with
// t in [0, 1], t >= 0 or all t by the object's shape genus. dx and dy are x1 - x0 and y1 - y0;
// slope is dy / dx, written only when dx is not 0 (a vertical record keeps the slope it held).
struct StraightRecord {
    double x0, y0;  // first point, pixels
    double x1, y1;  // second point
    double dx, dy;  // x1 - x0, y1 - y0
    double slope;   // dy / dx
};

struct GObj;

// --- Clipping ---

// One edge step of Liang-Barsky clipping. With denom > 0 the ratio num / denom must not exceed
// *tHigh and raises *tLow; with denom < 0 it must not be below *tLow and lowers *tHigh; with
// denom == 0 num must not be positive. Returns 0 when the edge rejects the segment.
int GeomClipTest(double denom, double num, double* tHigh, double* tLow);
// Clips the segment from *q to *p to r. Returns 0 when no part lies inside (the points are then
// unchanged), else 1 with the ends moved onto r's border where they were outside. A segment of a
// single point remains when the point lies inside.
int GeomClipSegmentToRect16(GeomPoint* p, GeomPoint* q, const Rect16* r);
// The screen point where the line from p in the direction of q leaves r: horizontal and vertical
// directions end at the edge they point to, oblique ones follow the given slope (dy / dx).
// Returns 0 when p equals q, else 1 when that point lies on r and 0 when the line misses r
// (*out is set either way).
int GeomClipLineToRect16(double slope, const Rect16* r, GeomPoint p, GeomPoint q, Point16* out);
// The same exit point in doubles, computed from p and q; the same results.
int GeomRayExitRect(GeomPoint p, GeomPoint q, const Rect16* r, GeomPoint* out);
// 1 when the two screen segments share a point, ends included. Parallel segments (collinear
// ones too) never cross.
int GeomSegments16Cross(Point16 p1, Point16 p2, Point16 q1, Point16 q2);

// --- Projections and angles ---

// Projects P on the line through A and B, with u = A - B and w = P - B. Every output is optional
// (null). t = (u . w) / |u|^2; side = the sign of u x w, 0 when |u x w| < kNumDeadBand; cos and
// sin of the angle from u to w; the angle itself in (-pi, pi] of the system's pi.
// Returns 0, writing nothing, when |u|^2 < kNumDeadBand; when the direction is asked and
// dot^2 + cross^2 < kNumDeadBand; when the angle is asked and both |dot| and |cross| are below
// kNumDeadBand; and when the side is asked and P is on the line at B (t = 0) or at A (t = 1).
int GeomProjectPointOnLine(GeomPoint P, GeomPoint A, GeomPoint B, double* cosOut, double* sinOut,
                           int* sideOut, double* tOut, double* angleOut);
// Projects P on the line O + t (dx, dy) and returns t, with the foot in *out. With clampLow and
// t < 0 the result is O and 0; with clampHigh and t > 1 it is O + (dx, dy) and 1. The direction
// must not be zero.
double GeomProjectOnDirection(GeomPoint P, GeomPoint* out, GeomPoint O, int clampLow, int clampHigh,
                              double dx, double dy);
// Snaps the direction from centre to *pt to a multiple of 15 degrees, keeping the distance.
// Directions snapped to the axes keep the other coordinate (x for the horizontal, y for the
// vertical). A point on the centre is left alone.
void GeomSnapAngle15(GeomPoint* pt, GeomPoint centre);
// 1 when both coordinates are equal.
int GeomPointsEqual(GeomPoint p, GeomPoint q);
// The direction measure of p - centre: a pseudo-angle in [0, 8) growing with the angle from +x
// towards +y (clockwise on the screen), two units per quarter turn: (1, 0) gives 0, (0, 1) 2,
// (-1, 0) 4, (0, -1) 6. A zero vector has no direction and gives NaN, which compares false with
// everything, so a point at an arc's centre lies on no arc. Never convert the result to an
// integer without testing it.
double GeomDirectionMeasure(GeomPoint p, GeomPoint centre);
// 1 when the screen point lies within the pick distance (the selection magnetism of KernelPrefs
// plus (width + 1) / 2, integer division) of the unbounded line through the record's two points. A
// record without direction (dx = dy = 0) is near nothing.
int GeomPointNearLine(int width, const StraightRecord* r, Point16 pt);
// The hit test of a screen segment from a to b: 1 when pt lies inside the segment's bounding box
// widened by KernelPrefs.selectionMagnetism and near its line (GeomPointNearLine with the width). A
// segment of one point is near nothing.
int GeomPointNearSegment16(Point16 pt, Point16 a, Point16 b, int width);
// Orders pair[0] <= pair[1]: swaps and returns 1 when the first is larger, returns 1 when it is
// smaller and 0 when they are equal (or unordered).
int GeomOrderPair(double pair[2]);

// --- Units ---

// Pixels per distance unit: 0 pixels (1.0, never used as a factor), 1 centimetre, 2 inch.
// 96-dpi values until DistanceUnitFactorsSet is called by the code that knows the screen.
extern const double (&DistanceUnitFactors)[3];
void DistanceUnitFactorsSet(double pixelsPerCm, double pixelsPerInch);
// An angle in the given angle unit to radians: 0 radians as is, 1 and 2 (degrees, directed
// degrees) times kNumRadPerDeg, any other unit 0.
double GeomAngleFromUnits(int unit, double value);
// Radians to the current sketch's angle unit: 0 as is; 1 degrees, the absolute value unless
// signedFlag is set; 2 directed degrees, signed; any other unit (or no current sketch) 0.
double GeomAngleToUnits(double value, int signedFlag);
// Pixels to the current sketch's distance unit (unchanged without a current sketch).
double GeomDistanceToUnits(double value);
// Pixels to the given distance unit (divided by its factor); units other than 1 and 2 unchanged.
double GeomDistanceToUnitsAt(int unit, double value);
// The given distance unit to pixels (times its factor); units other than 1 and 2 unchanged.
double GeomDistanceFromUnits(int unit, double value);

// A screen point in the coordinates of a coordinate-system object: ((x - origin x) / unit x,
// -(y - origin y) / unit y), y growing upward. Returns the system's defined flag; out is
// written only when it is 1.
int GeomScreenToCoords(Point16 pt, GObj* system, GeomPoint* out);

// --- Numbers ---

// x - floor(x), in [0, 1) for every finite x, negative ones included.
double GeomFractionalPart(double x);
// The greatest common divisor of |a| and |b|; 0 when either is 0.
int64_t GeomGcd(int32_t a, int32_t b);
// The integer square root of n rounded to nearest: 8 gives 3, 6 gives 2, 0xffffffff 65536.
uint32_t GeomIsqrtRounded(uint32_t n);
// Even-odd crossing test of pt against the closed polygon of n screen vertices. An edge counts
// when pt.y lies in [min y, max y) of the edge and the crossing lies right of pt.
int GeomPointInPolygon16(Point16 pt, const Point16* v, int n);

// --- Packed numbers ---

// A packed real: bit 31 sign, bits 24-30 exponent E, bits 0-23 mantissa M; the value is
// M * 2^(E - 87). Numbers in [1, 2) have E = 64 and bit 23 set; numbers below 2^-64 keep E = 0
// with an unnormalised mantissa.
using PackedReal = uint32_t;
// Rounds x to 24 bits. Magnitudes of 2^64 and more (infinities too) saturate to 0x7fffffff, or
// 0xffffffff when negative; NaN packs to 0x40000000.
PackedReal GeomDoubleToPacked(double x);
double GeomPackedToDouble(PackedReal p);

// --- Random generator ---

// One draw of the kernel's generator: seed = seed * 1103515245 + 12345 (mod 2^32), giving
// (seed >> 16) & 0x7fff, in 0 ... 32767.
int GeomNextRandom();
// The shared seed; 1 at start. The shell seeds it from the clock, tests set it.
uint32_t GeomRandomSeed();
void GeomSetRandomSeed(uint32_t seed);
