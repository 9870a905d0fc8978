// The construction table, its stored-id map and the parent templates, and the parent rules
// that read them. The tables are constant; documents index them only through range-checked
// lookups, so a damaged stored id or genus never reads outside a table.
#include "geometry/constraint.h"

#include <cstdio>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/iter.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "calc/table.h"
#include "docfile/picklecb.h"
#include "draw/picmesh.h"
#include "draw/picture.h"
#include "geometry/anglemark.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/segmark.h"
#include "geometry/straightobj.h"
#include "geometry/xform.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "text/captionobj.h"
#include "tools/button.h"

// clang-format off
// {stored id, class, genus, duplicate rule, distinct rule, template, transformation variant,
//  measurement kind, description item, coordinate-system parent, compute, pickle, flags,
//  source parent, reference slots, undefined reason, incidence, relation rule, roles}
extern constexpr ConstraintRow ConstraintTable[kConstraintCount] = {
    // 0: free object (free point, free parameter or text; class and genus given by the creator)
    {0, 1, 4, 0, 0x0000, 0, 27, 23, 156, 0, ConstraintComputeFree, nullptr, 0x00400002, 0xffff, 0xfffe, 0, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 1: midpoint of a segment
    {1, 1, 11, 1, 0x0000, 1, 27, 22, 1, 0, PointObjComputeMidpoint, nullptr, 0x00400009, 0xffff, 0xffff, 1, 0x0001, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 2: segment joining two points
    {2, 2, 14, 4, 0x00ff, 2, 27, 22, 2, 0, StraightObjComputeThrough, nullptr, 0x00404011, 0xffff, 0xffff, 6, 0x0030, 0, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 3: circle by centre and a point on it
    {3, 3, 22, 1, 0x00ff, 2, 27, 22, 3, 0, CircleObjComputeByPoint, nullptr, 0x00404001, 0xffff, 0xffff, 6, 0x0020, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 4: circle by centre and a radius (a segment's length or a distance value)
    {4, 3, 22, 1, 0x0000, 3, 27, 22, 4, 0, CircleObjComputeByRadius, nullptr, 0x00000041, 0xffff, 0xffff, 4, 0x0000, 4, {0,2,0,0,0,0,2,0,0,0,0,0,0,0,0}},
    // 5: perpendicular through a point to a straight object
    {5, 2, 42, 1, 0x0000, 4, 27, 22, 5, 0, StraightObjComputePerpendicular, nullptr, 0x00400001, 0x0001, 0xffff, 1, 0x0010, 4, {0,2,0,0,0,0,0,0,0,0,0,2,0,0,0}},
    // 6: parallel through a point to a straight object
    {6, 2, 41, 1, 0x0000, 4, 27, 22, 6, 0, StraightObjComputeParallel, nullptr, 0x00400001, 0x0001, 0xffff, 1, 0x0010, 4, {0,2,0,0,0,0,0,0,0,0,0,2,0,0,0}},
    // 7: bisector ray of the angle of three points
    {7, 2, 39, 1, 0x060c, 2, 27, 22, 7, 0, StraightObjComputeBisector, nullptr, 0x00000001, 0xffff, 0xffff, 11, 0x0020, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 8: polygon through its vertices
    {8, 4, 15, 1, 0x0001, 2, 27, 22, 8, 0, PolygonObjCompute, nullptr, 0x00000001, 0xffff, 0xffff, 1, 0x0070, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 9: intersection of two straight objects
    {9, 1, 40, 5, 0x00ff, 5, 27, 22, 9, 0, IsectComputeLineLine, nullptr, 0x00400009, 0xffff, 0xffff, 5, 0x0003, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 10: interior (disk) of a circle
    {10, 5, 16, 1, 0x0000, 6, 27, 22, 10, 0, CircleObjComputeInterior, nullptr, 0x00004001, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 11: first intersection of a straight object and a circle or arc
    {11, 1, 40, 6, 0x0000, 7, 27, 22, 11, 0, IsectComputeLineCircle, nullptr, 0x00400009, 0xffff, 0xffff, 5, 0x0003, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 12: second intersection of a straight object and a circle or arc
    {12, 1, 40, 6, 0x0000, 7, 27, 22, 11, 0, IsectComputeLineCircle, nullptr, 0x00400009, 0xffff, 0xffff, 5, 0x0003, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 13: first intersection of two circles or arcs
    {13, 1, 40, 7, 0x00ff, 8, 27, 22, 12, 0, IsectComputeCircleCircle, nullptr, 0x00000009, 0xffff, 0xffff, 5, 0x0003, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 14: second intersection of two circles or arcs
    {14, 1, 40, 7, 0x00ff, 8, 27, 22, 12, 0, IsectComputeCircleCircle, nullptr, 0x00000009, 0xffff, 0xffff, 5, 0x0003, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 15: point on a path (at a stored parameter)
    {15, 1, 10, 0, 0x0000, 9, 27, 22, 13, 0, PointObjComputeOnObject, PointOnPathPickle, 0x0040000d, 0xffff, 0xffff, 7, 0x0001, 4, {2,0,0,0,0,2,0,0,0,0,2,0,0,0,0}},
    // 16: iteration rule
    {76, 14, 51, 0, 0x0000, 62, 27, 22, 159, 0, ConstraintComputeObjectOnly<IterRebuild>, nullptr, 0x00040020, 0xffff, 0xffff, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 17: iteration rule to a given depth
    {89, 14, 51, 0, 0x0000, 62, 27, 22, 159, 0, IterCompute, nullptr, 0x00040020, 0xffff, 0xffff, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 18: iterated image of an object under an iteration
    {77, 15, 52, 1, 0x0000, 26, 27, 22, 18, 0, ConstraintComputeObjectOnly<IterImageCompute>, nullptr, 0x00018100, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 19: terminal point of an iteration
    {88, 1, 4, 1, 0x0000, 26, 27, 22, 19, 0, PointObjComputeTerminal, nullptr, 0x00000108, 0xffff, 0xffff, 1, 0x0001, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 20: translation by the vector between two points
    {16, 22, 92, 10, 0x0000, 11, 0, 22, 20, 0, XformCompute, nullptr, 0x00400101, 0x0000, 0xffff, 1, 0x0000, 4, {1,2,2,0,0,1,3,3,0,0,1,3,3,0,0}},
    // 21: translation by fixed horizontal and vertical amounts
    {17, 22, 92, 2, 0x0000, 12, 1, 22, 21, 0, XformCompute, PickleXformV1, 0x00400101, 0x0000, 0xffff, 1, 0x0000, 4, {1,0,0,0,0,1,0,0,0,0,1,0,0,0,0}},
    // 22: translation by a fixed horizontal and a measured vertical amount
    {18, 22, 92, 2, 0x0000, 13, 2, 22, 22, 0, XformCompute, PickleXformV2, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,0,0,0,1,4,0,0,0,1,4,0,0,0}},
    // 23: translation by a measured horizontal and a fixed vertical amount
    {19, 22, 92, 2, 0x0000, 13, 3, 22, 23, 0, XformCompute, PickleXformV3, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,0,0,0,1,4,0,0,0,1,4,0,0,0}},
    // 24: translation by measured horizontal and vertical amounts
    {20, 22, 92, 1, 0x0000, 13, 4, 22, 24, 0, XformCompute, nullptr, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,4,0,0,1,4,4,0,0,1,4,4,0,0}},
    // 25: translation by a fixed distance at a fixed angle
    {21, 22, 92, 2, 0x0000, 12, 5, 22, 25, 0, XformCompute, PickleXformV5, 0x00400101, 0x0000, 0xffff, 1, 0x0000, 4, {1,0,0,0,0,1,0,0,0,0,1,0,0,0,0}},
    // 26: translation by a fixed distance at a marked angle
    {22, 22, 92, 2, 0x000e, 11, 6, 22, 26, 0, XformCompute, PickleXformV6, 0x00400101, 0x0000, 0xffff, 14, 0x0000, 4, {1,2,2,2,0,1,2,2,2,0,1,2,2,2,0}},
    // 27: translation by a fixed distance in a measured direction
    {23, 22, 92, 2, 0x0000, 14, 8, 22, 27, 0, XformCompute, PickleXformV8, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,0,0,0,1,4,0,0,0,1,4,0,0,0}},
    // 28: translation by a fixed distance at the signed sweep of an angle mark
    {117, 22, 92, 2, 0x0000, 15, 9, 22, 28, 0, XformCompute, PickleXformV9, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,0,0,0,1,4,0,0,0,1,4,0,0,0}},
    // 29: translation by a measured distance at a fixed angle
    {24, 22, 92, 2, 0x0000, 13, 10, 22, 29, 0, XformCompute, PickleXformV10, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,0,0,0,1,4,0,0,0,1,4,0,0,0}},
    // 30: translation by a measured distance at a marked angle
    {25, 22, 92, 1, 0x001c, 16, 11, 22, 30, 0, XformCompute, nullptr, 0x00400141, 0x0000, 0xffff, 13, 0x0000, 4, {1,2,2,2,4,1,2,2,2,4,1,2,2,2,4}},
    // 31: translation by a measured distance in a measured direction
    {26, 22, 92, 1, 0x0000, 17, 13, 22, 31, 0, XformCompute, nullptr, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,4,0,0,1,4,4,0,0,1,4,4,0,0}},
    // 32: translation by a measured distance at the signed sweep of an angle mark
    {118, 22, 92, 1, 0x0000, 18, 14, 22, 32, 0, XformCompute, nullptr, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,4,4,0,0,1,4,4,0,0,1,4,4,0,0}},
    // 33: rotation by a fixed angle about a centre
    {27, 22, 92, 8, 0x0000, 11, 15, 22, 33, 0, XformCompute, PickleXformV15, 0x00000101, 0x0000, 0xffff, 1, 0x0000, 4, {1,3,0,0,0,1,3,0,0,0,1,3,0,0,0}},
    // 34: rotation by a marked angle about a centre
    {28, 22, 92, 1, 0x0038, 11, 16, 22, 34, 0, XformCompute, nullptr, 0x00000101, 0x0000, 0xffff, 14, 0x0000, 4, {1,3,2,2,2,1,3,2,2,2,1,3,2,2,2}},
    // 35: rotation by a measured angle about a centre
    {29, 22, 92, 1, 0x0000, 19, 18, 22, 35, 0, XformCompute, nullptr, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,3,4,0,0,1,3,4,0,0,1,3,4,0,0}},
    // 36: rotation about a centre by the signed sweep of an angle mark
    {119, 22, 92, 1, 0x0000, 20, 19, 22, 36, 0, XformCompute, nullptr, 0x00400101, 0x0000, 0xffff, 4, 0x0000, 4, {1,3,3,0,0,1,3,3,0,0,1,3,3,0,0}},
    // 37: dilation by a fixed percentage about a centre
    {30, 22, 92, 2, 0x0000, 11, 20, 22, 37, 0, XformCompute, PickleXformV20, 0x00400101, 0x0000, 0xffff, 1, 0x0000, 4, {1,3,0,0,0,1,3,0,0,0,1,3,0,0,0}},
    // 38: dilation by a ratio of two lengths about a centre
    {31, 22, 92, 1, 0x0018, 22, 21, 22, 38, 0, XformCompute, nullptr, 0x00400101, 0x0000, 0xffff, 1, 0x0000, 4, {1,3,4,4,0,1,3,4,4,0,1,3,4,4,0}},
    // 39: dilation by a ratio of three points about a centre
    {32, 22, 92, 1, 0x0038, 11, 22, 22, 39, 0, XformCompute, nullptr, 0x00400101, 0x0000, 0xffff, 15, 0x0000, 4, {1,3,2,2,2,1,3,2,2,2,1,3,2,2,2}},
    // 40: dilation by a measured factor about a centre
    {33, 22, 92, 1, 0x0000, 23, 23, 22, 40, 0, XformCompute, nullptr, 0x00400141, 0x0000, 0xffff, 4, 0x0000, 4, {1,3,4,0,0,1,3,4,0,0,1,3,4,0,0}},
    // 41: reflection in a mirror line
    {34, 22, 92, 9, 0x0000, 24, 24, 22, 41, 0, XformCompute, nullptr, 0x00400101, 0x0000, 0xffff, 1, 0x0000, 4, {1,3,0,0,0,1,3,0,0,0,1,3,0,0,0}},
    // 42: locus of an object while a point moves along a path
    {35, 6, 93, 1, 0x0000, 25, 27, 22, 42, 0, LocusCompute, nullptr, 0x00000000, 0xffff, 0xffff, 1, 0x0000, 4, {0,2,2,2,2,0,2,2,2,2,0,2,2,2,2}},
    // 43: length of a segment
    {36, 7, 43, 13, 0x0000, 1, 27, 0, 43, 0, MeasureComputeAndFormat, nullptr, 0x00000000, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 44: distance between two objects
    {37, 7, 43, 13, 0x0000, 2, 27, 1, 44, 0, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 45: distance from a point to the extension of a straight object
    {38, 7, 43, 13, 0x0000, 4, 27, 2, 45, 0, MeasureComputeAndFormat, nullptr, 0x00000001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 46: perimeter of a polygon or area
    {39, 7, 43, 13, 0x0000, 47, 27, 3, 46, 0, MeasureComputeAndFormat, nullptr, 0x00000001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 47: circumference of a circle
    {40, 7, 43, 13, 0x0000, 36, 27, 4, 47, 0, MeasureComputeAndFormat, nullptr, 0x00000001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 48: angle of three points
    {41, 7, 44, 13, 0x060c, 2, 27, 5, 48, 0, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 49: angle marked by an angle mark
    {120, 7, 44, 13, 0x0000, 10, 27, 21, 49, 0, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 50: area
    {42, 7, 45, 13, 0x0000, 48, 27, 6, 54, 0, MeasureComputeAndFormat, nullptr, 0x00000001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 51: arc angle
    {43, 7, 44, 13, 0x0000, 28, 27, 7, 154, 0, MeasureComputeAndFormat, nullptr, 0x00000001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 52: arc length
    {44, 7, 43, 13, 0x0000, 28, 27, 8, 153, 0, MeasureComputeAndFormat, nullptr, 0x00000001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 53: slope
    {45, 7, 46, 13, 0x0000, 29, 27, 9, 55, 0, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 54: radius
    {46, 7, 43, 13, 0x0000, 46, 27, 10, 59, 0, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 55: ratio
    {47, 7, 46, 13, 0x0000, 35, 27, 11, 152, 0, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 56: calculation
    {48, 11, 28, 14, 0x0000, 30, 27, 12, 157, 0, MeasureComputeAndFormat, nullptr, 0x00400041, 0xffff, 0x0008, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 57: coordinates of a point in a coordinate system
    {49, 0, 29, 0, 0x0000, 31, 27, 22, 60, 2, CaptionComputeCoordText, nullptr, 0x00000001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 58: equation of a straight object in a coordinate system
    {50, 0, 31, 0, 0x0000, 32, 27, 22, 61, 2, CaptionComputeCoordText, nullptr, 0x00000001, 0xffff, 0x000d, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 59: equation of a circle in a coordinate system
    {51, 0, 32, 0, 0x0000, 33, 27, 22, 62, 2, CaptionComputeCoordText, nullptr, 0x00000001, 0xffff, 0x0025, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 60: unit point on the horizontal axis through an origin
    {52, 1, 35, 1, 0x0000, 2, 27, 22, 63, 0, PointObjComputeUnitPoint, PickleDoubles1, 0x00010005, 0xffff, 0xffff, 1, 0x0000, 4, {2,4,4,4,4,2,4,4,4,4,2,4,4,4,4}},
    // 61: unit point of the vertical axis
    {53, 1, 35, 1, 0x0000, 2, 27, 22, 64, 0, PointObjComputeUnitPoint, PickleDoubles1, 0x00010005, 0xffff, 0xffff, 1, 0x0000, 4, {2,4,4,4,4,2,4,4,4,4,2,4,4,4,4}},
    // 62: unit point of the vertical axis (by a transformation variant)
    {54, 1, 35, 1, 0x0000, 2, 25, 22, 64, 0, PointObjComputeUnitPointAlt, PickleDoubles1, 0x00008001, 0xffff, 0xffff, 1, 0x0000, 4, {1,4,4,4,4,1,4,4,4,4,1,4,4,4,4}},
    // 63: unit point of the vertical axis (third form)
    {55, 1, 35, 1, 0x0000, 2, 27, 22, 64, 0, PointObjComputeUnitPointAlt, PickleDoubles1, 0x00008005, 0xffff, 0xffff, 1, 0x0000, 4, {2,4,4,4,4,2,4,4,4,4,2,4,4,4,4}},
    // 64: unit point of the vertical axis (fourth form)
    {56, 1, 35, 1, 0x0000, 34, 27, 22, 64, 0, PointObjComputeUnitPointAlt, PickleDoubles1, 0x00008001, 0xffff, 0xffff, 1, 0x0000, 4, {0,4,4,4,4,0,4,4,4,4,0,4,4,4,4}},
    // 65: unit point of the vertical axis (fifth form)
    {57, 1, 35, 1, 0x0000, 34, 27, 22, 64, 0, PointObjComputeUnitPointAlt, PickleDoubles1, 0x00008005, 0xffff, 0xffff, 1, 0x0000, 4, {2,4,4,4,4,2,4,4,4,4,2,4,4,4,4}},
    // 66: axis with an origin and a unit length
    {58, 9, 33, 0, 0x0000, 2, 27, 22, 65, 0, AxisCompute, nullptr, 0x00020021, 0xffff, 0xffff, 1, 0x0030, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 67: axis with an origin and a unit length (second form)
    {59, 9, 33, 0, 0x0000, 3, 27, 22, 66, 0, AxisCompute, nullptr, 0x00000061, 0xffff, 0xffff, 9, 0x0010, 4, {0,4,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 68: axis on a unit circle
    {60, 9, 33, 0, 0x0000, 6, 27, 22, 67, 0, AxisCompute, nullptr, 0x00000021, 0xffff, 0xffff, 10, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 69: coordinate system defined by two objects
    {61, 8, 34, 1, 0x0000, 34, 27, 22, 68, 0, CoordSysCompute, nullptr, 0x00008020, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 70: action button
    {62, 10, 20, 0, 0x00ff, 62, 27, 22, 155, 0, ConstraintComputeNone, BtnPickle, 0x00000000, 0xffff, 0xffff, 0, 0x0000, 4, {7,7,7,7,7,7,7,7,7,7,7,7,7,7,7}},
    // 71: line through two points
    {63, 2, 12, 4, 0x00ff, 2, 27, 22, 69, 0, StraightObjComputeThrough, nullptr, 0x00404011, 0xffff, 0xffff, 6, 0x0030, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 72: ray from a point through a point
    {64, 2, 13, 1, 0x00ff, 2, 27, 22, 70, 0, StraightObjComputeThrough, nullptr, 0x00404001, 0xffff, 0xffff, 6, 0x0030, 1, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 73: x coordinate of a point
    {65, 7, 46, 13, 0x0000, 31, 27, 13, 71, 2, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 74: y coordinate of a point
    {66, 7, 46, 13, 0x0000, 31, 27, 14, 72, 2, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 75: polar distance (r) of a point
    {124, 7, 46, 13, 0x0000, 31, 27, 15, 73, 2, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 76: polar direction (theta) of a point
    {125, 7, 44, 13, 0x0000, 31, 27, 16, 74, 2, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 77: plotted point (two fixed values)
    {67, 1, 53, 3, 0x0000, 38, 27, 22, 75, 0, PointObjComputePlotted, PickleDoubles2, 0x00400009, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 78: plotted point (fixed x, measured y)
    {109, 1, 53, 3, 0x0000, 39, 27, 22, 76, 2, PointObjComputePlotted, PickleDoubles1, 0x00400009, 0xffff, 0xffff, 4, 0x0000, 4, {4,0,0,0,0,4,0,0,0,0,4,0,0,0,0}},
    // 79: plotted point (measured x, fixed y)
    {110, 1, 53, 3, 0x0000, 39, 27, 22, 76, 2, PointObjComputePlotted, PickleDoubles1, 0x00400009, 0xffff, 0xffff, 4, 0x0000, 4, {4,0,0,0,0,4,0,0,0,0,4,0,0,0,0}},
    // 80: plotted point (two measured values)
    {69, 1, 53, 1, 0x0000, 40, 27, 22, 77, 3, PointObjComputePlotted, nullptr, 0x00400009, 0xffff, 0xffff, 4, 0x0000, 4, {4,4,0,0,0,4,4,0,0,0,4,4,0,0,0}},
    // 81: plotted polar point (two fixed values)
    {68, 1, 53, 3, 0x0000, 38, 27, 22, 78, 0, PointObjComputePlotted, PickleDoubles2, 0x00400009, 0xffff, 0xffff, 4, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 82: plotted polar point (fixed r, measured theta)
    {111, 1, 53, 3, 0x0000, 39, 27, 22, 80, 2, PointObjComputePlotted, PickleDoubles1, 0x00400049, 0xffff, 0xffff, 4, 0x0000, 4, {4,0,0,0,0,4,0,0,0,0,4,0,0,0,0}},
    // 83: plotted polar point (measured r, fixed theta)
    {112, 1, 53, 3, 0x0000, 39, 27, 22, 80, 2, PointObjComputePlotted, PickleDoubles1, 0x00400009, 0xffff, 0xffff, 4, 0x0000, 4, {4,0,0,0,0,4,0,0,0,0,4,0,0,0,0}},
    // 84: plotted polar point (two measured values)
    {70, 1, 53, 1, 0x0000, 40, 27, 22, 81, 3, PointObjComputePlotted, nullptr, 0x00400049, 0xffff, 0xffff, 4, 0x0000, 4, {4,4,0,0,0,4,4,0,0,0,4,4,0,0,0}},
    // 85: function
    {71, 11, 54, 14, 0x0000, 30, 27, 17, 82, 0, ConstraintComputeObjectOnly<CalcComputeFunction>, nullptr, 0x00000201, 0xffff, 0x0001, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 86: function plot
    {72, 6, 55, 1, 0x0000, 41, 27, 22, 158, 2, PlotComputeSamples, nullptr, 0x00000001, 0xffff, 0xffff, 1, 0x0000, 4, {4,0,0,0,0,4,0,0,0,0,4,0,0,0,0}},
    // 87: dynamic text showing a list of objects
    {73, 0, 56, 0, 0x0000, 42, 27, 22, 83, 0, ConstraintComputeObjectOnly<DynamicTextCompute>, nullptr, 0x00000080, 0xffff, 0xfffe, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 88: polar coordinates of a point
    {74, 0, 29, 0, 0x0000, 31, 27, 22, 104, 0, CaptionComputeCoordText, nullptr, 0x00000001, 0xffff, 0x0008, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 89: image coloured by a parameter
    {75, 22, 92, 1, 0x0000, 43, 26, 22, 160, 0, ParamColorCompute, ParamColorPickle, 0x00400101, 0x0000, 0xffff, 4, 0x0000, 4, {0,6,6,6,6,0,6,6,6,6,0,6,6,6,6}},
    // 90: derivative of a function
    {78, 11, 59, 12, 0x0000, 44, 27, 17, 105, 0, ConstraintComputeObjectOnly<CalcComputeFunction>, nullptr, 0x00000201, 0xffff, 0x0001, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 91: arc on a circle between two points
    {79, 12, 24, 1, 0x0006, 45, 27, 22, 106, 0, ArcComputeOnCircle, nullptr, 0x00006001, 0xffff, 0xffff, 10, 0x0060, 3, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 92: arc by centre and two points
    {80, 12, 24, 1, 0x000e, 2, 27, 22, 107, 0, ArcComputeOnCircle, nullptr, 0x00006001, 0xffff, 0xffff, 1, 0x0060, 3, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 93: arc through three points
    {81, 12, 24, 1, 0x000e, 2, 27, 22, 108, 0, ArcComputeThreePoints, nullptr, 0x00004001, 0xffff, 0xffff, 12, 0x0070, 2, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 94: sector of an arc
    {82, 13, 26, 1, 0x0000, 49, 27, 22, 112, 0, ArcComputeSector, nullptr, 0x00004001, 0xffff, 0xffff, 8, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 95: arc segment of an arc
    {83, 13, 27, 1, 0x0000, 49, 27, 22, 125, 0, ArcComputeSector, nullptr, 0x00004001, 0xffff, 0xffff, 8, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 96: picture anchored at a point
    {84, 16, 91, 0, 0x0000, 2, 27, 22, 161, 0, PicComputeAtPoint, nullptr, 0x00000001, 0xffff, 0xffff, 1, 0x0010, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 97: picture placed by values
    {99, 16, 91, 0, 0x0000, 2, 27, 22, 161, 0, PicComputeByValues, PickleDoubles3, 0x00000009, 0xffff, 0xffff, 1, 0x0010, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 98: picture between two points
    {85, 16, 91, 0, 0x0006, 2, 27, 22, 161, 0, PicComputeBetweenPoints, nullptr, 0x00000001, 0xffff, 0xffff, 6, 0x0030, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 99: picture stretched by three points
    {100, 16, 91, 0, 0x000e, 2, 27, 22, 161, 0, PicComputeByThreePoints, nullptr, 0x00000001, 0xffff, 0xffff, 6, 0x0070, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 100: picture fitted to a polygon
    {108, 16, 91, 1, 0x0006, 59, 27, 22, 161, 0, PicComputeOnPolygon, nullptr, 0x00000101, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 101: function defined by a picture's greatest height
    {122, 11, 60, 0, 0x0000, 60, 27, 17, 129, 2, SampledFnCompute, PickleBytes12, 0x00400201, 0xffff, 0x0001, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 102: coordinate distances between two points
    {86, 7, 46, 13, 0x0000, 50, 27, 18, 130, 3, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 103: slope of a straight object in a coordinate system
    {87, 7, 46, 13, 0x0000, 51, 27, 19, 131, 2, MeasureComputeAndFormat, nullptr, 0x00400001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 104: text pegged to an object
    {90, 0, 56, 0, 0x0000, 52, 27, 22, 132, 0, ConstraintComputeObjectOnly<MergedTextCompute>, nullptr, 0x00800081, 0xffff, 0x0004, 1, 0x0010, 4, {0,2,5,5,5,0,2,5,5,5,0,2,5,5,5}},
    // 105: table of values
    {91, 17, 68, 1, 0x0000, 26, 27, 22, 133, 0, ConstraintComputeObjectOnly<TableCompute>, nullptr, 0x00100000, 0xffff, 0xffff, 0, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 106: table of measured values under an iteration
    {92, 17, 69, 1, 0x0000, 26, 27, 22, 134, 0, ConstraintComputeObjectOnly<TableComputeData>, nullptr, 0x00100000, 0xffff, 0xffff, 0, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 107: first intersection of a straight object with a boundary
    {93, 1, 40, 1, 0x00ff, 53, 27, 22, 135, 0, IsectComputeBoundary, nullptr, 0x00400009, 0xffff, 0xffff, 5, 0x0003, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 108: locus of an object as a value varies
    {97, 6, 93, 1, 0x0000, 26, 27, 22, 136, 0, LocusCompute, nullptr, 0x00000000, 0xffff, 0xffff, 1, 0x0000, 4, {0,2,2,2,2,0,2,2,2,2,0,2,2,2,2}},
    // 109: relative position of a point on an object
    {94, 7, 46, 13, 0x0000, 54, 27, 20, 137, 0, MeasureComputeAndFormat, nullptr, 0x00480001, 0xffff, 0x0007, 1, 0x0000, 4, {5,5,5,5,5,5,5,5,5,5,5,5,5,5,5}},
    // 110: point plotting a value on a curve or axis
    {95, 1, 53, 1, 0x0000, 55, 27, 22, 138, 0, PointObjComputePlottedValue, nullptr, 0x00000009, 0xffff, 0xffff, 21, 0x0002, 4, {4,0,0,0,0,4,0,0,0,0,4,0,0,0,0}},
    // 111: point plotting a fixed value on a curve or axis
    {123, 1, 53, 3, 0x0000, 9, 27, 22, 139, 0, PointObjComputePlottedValue, PickleDoubles1, 0x00000009, 0xffff, 0xffff, 21, 0x0001, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 112: intersection of two curves
    {98, 1, 40, 3, 0x0000, 56, 27, 22, 140, 0, IsectComputeCurveCurve, PickleBytes4, 0x00080009, 0xffff, 0xffff, 5, 0x0003, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 113: image of a picture under a point-to-point map
    {96, 6, 72, 1, 0x0000, 57, 27, 22, 141, 0, ConstraintComputeObjectOnly<PicMeshCompute>, PickleDoubles1, 0x01000000, 0xffff, 0xffff, 1, 0x0000, 4, {2,0,2,2,2,2,0,2,2,2,2,0,2,2,2}},
    // 114: image of a point under a point-to-point map
    {101, 1, 70, 11, 0x0000, 58, 27, 22, 142, 0, MapImagePointCompute, nullptr, 0x01200000, 0xffff, 0xffff, 1, 0x0000, 4, {2,0,2,2,2,2,0,2,2,2,2,0,2,2,2}},
    // 115: image of a path under a point-to-point map
    {102, 6, 71, 1, 0x0000, 25, 27, 22, 143, 0, LocusCompute, nullptr, 0x01000000, 0xffff, 0xffff, 1, 0x0000, 4, {2,0,2,2,2,2,0,2,2,2,2,0,2,2,2}},
    // 116: angle mark
    {113, 18, 74, 1, 0x060c, 2, 27, 22, 146, 0, MarkCompute, nullptr, 0x00404001, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 117: exterior angle mark
    {114, 18, 74, 1, 0x060c, 2, 27, 22, 147, 0, MarkCompute, nullptr, 0x00404001, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 118: angle mark turning counter-clockwise
    {115, 18, 74, 1, 0x060c, 2, 27, 22, 148, 0, MarkCompute, nullptr, 0x00404001, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 119: angle mark turning clockwise
    {116, 18, 74, 1, 0x060c, 2, 27, 22, 149, 0, MarkCompute, nullptr, 0x00404001, 0xffff, 0xffff, 1, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 120: segment mark
    {121, 19, 75, 15, 0x0000, 9, 27, 22, 144, 0, SegMarkCompute, nullptr, 0x00400001, 0xffff, 0xffff, 7, 0x0000, 4, {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}},
    // 121: parametric curve
    {126, 6, 76, 1, 0x0000, 61, 27, 22, 145, 3, PlotComputeSamples, nullptr, 0x00400001, 0xffff, 0xffff, 1, 0x0000, 4, {4,4,0,0,0,4,4,0,0,0,4,4,0,0,0}},
    // 122: polar parametric curve
    {127, 6, 76, 1, 0x0000, 61, 27, 22, 150, 3, PlotComputeSamples, nullptr, 0x00400001, 0xffff, 0xffff, 1, 0x0000, 4, {4,4,0,0,0,4,4,0,0,0,4,4,0,0,0}},
};

// clang-format on

static_assert(std::size(ConstraintTable) == kConstraintCount);

static constexpr bool rowsValid() {
    for (const ConstraintRow& r : ConstraintTable) {
        if (r.storedId >= kConstraintIdCount) return false;
        if (r.objClass > 19 && r.objClass != kObjClassImage) return false;
        if (r.parentTemplate > kParentTemplateNone || r.dupRule > 15) return false;
    }
    return true;
}
static_assert(rowsValid());

static constexpr std::array<int16_t, kConstraintIdCount> buildIdMap() {
    std::array<int16_t, kConstraintIdCount> m{};
    for (int id = 0; id < kConstraintIdCount; id++) m[id] = kConstraintNoRow;
    for (int row = 0; row < kConstraintCount; row++)
        m[ConstraintTable[row].storedId] = int16_t(row);
    return m;
}

extern constexpr std::array<int16_t, kConstraintIdCount> ConstraintIdMap = buildIdMap();
static_assert(ConstraintIdMap[103] == kConstraintNoRow && ConstraintIdMap[107] == kConstraintNoRow);

static constexpr uint8_t t1[] = {14};
static constexpr uint8_t t2[] = {95, 4};
static constexpr uint8_t t3[] = {4, 77};
static constexpr uint8_t t4[] = {4, 7};
static constexpr uint8_t t5[] = {7, 7};
static constexpr uint8_t t6[] = {22};
static constexpr uint8_t t7[] = {7, 8};
static constexpr uint8_t t8[] = {8, 8};
static constexpr uint8_t t9[] = {5};
static constexpr uint8_t t10[] = {74};
static constexpr uint8_t t11[] = {88, 95, 4};
static constexpr uint8_t t12[] = {88};
static constexpr uint8_t t13[] = {88, 95, 43};
static constexpr uint8_t t14[] = {88, 44};
static constexpr uint8_t t15[] = {88, 74};
static constexpr uint8_t t16[] = {88, 4, 4, 4, 43};
static constexpr uint8_t t17[] = {88, 44, 43};
static constexpr uint8_t t18[] = {88, 74, 43};
static constexpr uint8_t t19[] = {88, 4, 44};
static constexpr uint8_t t20[] = {88, 4, 74};
static constexpr uint8_t t21[] = {88, 89, 89, 43};
static constexpr uint8_t t22[] = {88, 4, 14, 14};
static constexpr uint8_t t23[] = {88, 4, 46};
static constexpr uint8_t t24[] = {88, 7};
static constexpr uint8_t t25[] = {96, 5, 4, 95, 96};
static constexpr uint8_t t26[] = {95, 96};
static constexpr uint8_t t27[] = {15};
static constexpr uint8_t t28[] = {97, 1, 2, 23, 0, 22, 95, 4};
static constexpr uint8_t t29[] = {7};
static constexpr uint8_t t30[] = {95, 99, 28, 54};
static constexpr uint8_t t31[] = {4, 34};
static constexpr uint8_t t32[] = {12, 34};
static constexpr uint8_t t33[] = {22, 34};
static constexpr uint8_t t34[] = {95, 33};
static constexpr uint8_t t35[] = {97, 2, 3, 14, 14, 0, 95, 4};
static constexpr uint8_t t36[] = {78};
static constexpr uint8_t t37[] = {82};
static constexpr uint8_t t38[] = {34};
static constexpr uint8_t t39[] = {28, 34};
static constexpr uint8_t t40[] = {28, 28, 34};
static constexpr uint8_t t41[] = {54, 34};
static constexpr uint8_t t42[] = {95, 1};
static constexpr uint8_t t43[] = {80, 95, 28};
static constexpr uint8_t t44[] = {54, 100};
static constexpr uint8_t t45[] = {22, 4, 4};
static constexpr uint8_t t46[] = {81};
static constexpr uint8_t t47[] = {83};
static constexpr uint8_t t48[] = {82};
static constexpr uint8_t t49[] = {24};
static constexpr uint8_t t50[] = {4, 4, 34};
static constexpr uint8_t t51[] = {7, 34};
static constexpr uint8_t t52[] = {4, 17};
static constexpr uint8_t t53[] = {13, 15};
static constexpr uint8_t t54[] = {4, 5};
static constexpr uint8_t t55[] = {28, 5};
static constexpr uint8_t t56[] = {87, 84};
static constexpr uint8_t t57[] = {4, 62, 4, 95, 96};
static constexpr uint8_t t58[] = {4, 4, 4, 95, 96};
static constexpr uint8_t t59[] = {62, 96};
static constexpr uint8_t t60[] = {62, 34};
static constexpr uint8_t t61[] = {54, 54, 34};

extern const std::span<const uint8_t> ParentTemplateTable[kParentTemplateCount] = {
    {},    {t1},  {t2},  {t3},  {t4},  {t5},  {t6},  {t7},  {t8},  {t9},  {t10}, {t11}, {t12},
    {t13}, {t14}, {t15}, {t16}, {t17}, {t18}, {t19}, {t20}, {t21}, {t22}, {t23}, {t24}, {t25},
    {t26}, {t27}, {t28}, {t29}, {t30}, {t31}, {t32}, {t33}, {t34}, {t35}, {t36}, {t37}, {t38},
    {t39}, {t40}, {t41}, {t42}, {t43}, {t44}, {t45}, {t46}, {t47}, {t48}, {t49}, {t50}, {t51},
    {t52}, {t53}, {t54}, {t55}, {t56}, {t57}, {t58}, {t59}, {t60}, {t61},
};

int ConstraintRowFromId(int storedId) {
    if (storedId < 0 || storedId >= kConstraintIdCount) return kConstraintNoRow;
    return ConstraintIdMap[storedId];
}

void ConstraintComputeFree(GObj* obj, const ObjRef* parents) {
    if (obj->objClass == kClassCoordSystem) CoordSysComputeFree(obj);
    if (obj->objClass != 11) return;
    if (CalcObjForm(obj) == 4)
        MeasureComputeAndFormat(obj, parents);
    else
        CalcRebuildCaption(obj);
}

void ConstraintComputeNone(GObj*, const ObjRef*) {}

// 1 when the parents at the positions of one byte-sized set (bit p + 1 names parent p) are
// pairwise different; positions at or past count are skipped.
static bool setDistinct(unsigned set, const ObjRef* parents, int count) {
    for (int p = 0; p < 7 && p < count; p++) {
        if (!(set & (2u << p))) continue;
        for (int q = p + 1; q < 7 && q < count; q++)
            if ((set & (2u << q)) && parents[p] == parents[q]) return false;
    }
    return true;
}

int ConstraintParentsDistinct(int row, const ObjRef* parents, int count) {
    if (row < 0 || row >= kConstraintCount) return 0;
    unsigned rule = ConstraintTable[row].distinct;
    if (rule == 0) return 1;
    if (count < 0) count = 0;
    if (rule == 0x00ff) {
        for (int i = 0; i < count; i++)
            for (int j = i + 1; j < count; j++)
                if (parents[i] == parents[j]) return 0;
        return 1;
    }
    if (rule == 0x0001) {
        int seen = 0;
        ObjRef first = 0, second = 0;
        for (int i = 0; i < count; i++) {
            ObjRef p = parents[i];
            if (seen == 0) {
                first = p;
                seen = 1;
            } else if (seen == 1) {
                if (p != first) {
                    second = p;
                    seen = 2;
                }
            } else if (p != first && p != second) {
                return 1;
            }
        }
        return 0;
    }
    // Only the first eight parents are considered.
    if (count > 8) count = 8;
    if (!setDistinct(rule & 0xff, parents, count)) return 0;
    unsigned high = rule >> 8;
    return high == 0 || setDistinct(high, parents, count) ? 1 : 0;
}

static void defaultDiagnostic(const char* line) {
    std::fputs(line, stderr);
}

static ConstraintDiagnosticFn diagnostic = defaultDiagnostic;

ConstraintDiagnosticFn ConstraintSetDiagnostic(ConstraintDiagnosticFn fn) {
    ConstraintDiagnosticFn previous = diagnostic;
    diagnostic = fn ? fn : defaultDiagnostic;
    return previous;
}

static int mismatch(int row, int expected, int found, int position) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "Constrained GObj (constraint=%i) mismatches parent genera template. Template "
                  "expected %i, found %i, in (1-based) parent position %i.\n",
                  row, expected, found, position);
    diagnostic(line);
    return 0;
}

// The template test. Codes past the template's end read as 0. A 97 n k header starts the list
// at code 3 for exactly n parents, else at code k + 3. For each parent the next code applies
// unless a repeat (95) is in force: 100 accepts the whole list, 96 any parent, 99 a b genus a
// or b, any other code that genus. A failed parent still accepts the list when a measurement
// (a genus below 77 under 28) stands where a distance, angle or plain measurement or a
// parameter was expected. After the last parent the list is accepted when a repeat is in force
// or the next code ends the template (0 or 100); otherwise there were too few parents.
int ConstraintTemplateMatch(int row, std::span<const int> genera) {
    if (row < 0 || row >= kConstraintCount) return 0;
    int index = ConstraintTable[row].parentTemplate;
    if (index >= kParentTemplateCount) return 1;
    std::span<const uint8_t> codes = ParentTemplateTable[index];
    auto code = [&](size_t i) -> int { return i < codes.size() ? codes[i] : 0; };
    if (code(0) == 0) return 1;
    int count = int(genera.size());
    size_t pos = 0;
    if (code(0) == kTemplateByCount) pos = count == code(1) ? 3 : size_t(code(2)) + 3;
    bool repeat = false;
    size_t current = 0;  // position of the code in force for the parent
    for (int i = 0; i < count; i++) {
        if (!repeat) {
            if (code(pos) == kTemplateRepeat) {
                repeat = true;
                pos++;
            }
            current = pos;
            pos += code(pos) == kTemplateEither ? 3 : 1;
        }
        int c = code(current);
        int genus = genera[i];
        if (c == kTemplateOpenEnd) return 1;
        if (c == kTemplateAny) continue;
        int expected = c;
        bool fits;
        if (c == kTemplateEither) {
            fits = GenusIsA(genus, code(current + 1)) || GenusIsA(genus, code(current + 2));
            expected = code(current + 2);
        } else {
            fits = c != 0 && GenusIsA(genus, c);
        }
        if (fits) continue;
        bool valueExpected = expected == 43 || expected == 44 || expected == 46 || expected == 64 ||
                             expected == 65 || expected == 66;
        if (valueExpected && genus >= 0 && genus < kGenusFirstUnion && GenusIsA(genus, 28))
            return 1;
        return mismatch(row, expected, genus, i + 1);
    }
    if (repeat) return 1;
    int next = code(pos);
    return next == 0 || next == kTemplateOpenEnd ? 1 : 0;
}

int ConstraintParentsNeeded(int row) {
    if (row < 0 || row >= kConstraintCount) return 0;
    const ConstraintComputeFn compute = ConstraintTable[row].compute;
    if (compute == StraightObjComputeBisector || compute == ArcComputeOnCircle ||
        compute == ArcComputeThreePoints || compute == MarkCompute ||
        compute == PicComputeByThreePoints)
        return 3;
    if (compute == StraightObjComputeThrough || compute == CircleObjComputeByPoint) return 2;
    // A measurement reads by the routine of its kind: an angle takes three points, a distance
    // two objects, whatever the row's template lets through.
    if (compute == MeasureComputeAndFormat) {
        const int kind = ConstraintTable[row].measureKind;
        const MeasureComputeFn measure =
            kind >= 0 && kind < kMeasureKindCount ? MeasureKindTable[kind].compute : nullptr;
        if (measure == MeasureAngle) return 3;
        if (measure == MeasureDistance) return 2;
    }
    return 0;
}

int ConstraintCheckTemplate(ArenaList parents, int row) {
    int count = ArenaCountOf(parents);
    // From the kernel heap, so that out-of-memory tests reach this path.
    int* genera = static_cast<int*>(KernelAlloc(sizeof(int) * size_t(count > 0 ? count : 1), 0));
    if (!genera) return 0;
    for (int i = 0; i < count; i++) {
        GObj* p = ObjRefDeref(ArenaItemAt(parents, i));
        genera[i] = p ? p->genus : -1;
    }
    int result = ConstraintTemplateMatch(row, std::span<const int>(genera, size_t(count)));
    KernelFree(genera);
    return result;
}

int ConstraintIsDynamicText(int row) {
    return row == kRowDynamicText || row == kRowMergedText ? 1 : 0;
}

int ConstraintDerivedFrom(GObj* obj, GObj* other) {
    // Construction chains are acyclic; the bound only keeps a damaged sketch from looping.
    for (int steps = 0; obj && steps < 1000000; steps++) {
        if (obj == other) return 1;
        if (obj->constraint < 0 || obj->constraint >= kConstraintCount) return 0;
        uint16_t source = ConstraintTable[obj->constraint].sourceParent;
        if (source == kSourceParentNone || int(source) >= ArenaCountOf(obj->parents)) return 0;
        obj = ObjRefDeref(ArenaItemAt(obj->parents, source));
    }
    return 0;
}
