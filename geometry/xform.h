// Transformations: the parameter record, the five point-array transforms (one per family) and the
// compute of the image constructions.
// INTERIM: the compute and the duplicate test are least implementations; the owner builds them.
//
// Angles follow the screen (y down): a direction angle grows clockwise as seen on the screen, so a
// rotation that turns the picture counter-clockwise by theta lowers direction angles by theta.
// Every transformed angle is brought into (-pi, pi] of the system's pi by one addition or
// subtraction of 2 pi.
#pragma once

#include <cstdint>

#include "geometry/slots.h"
#include "kernel/arena.h"

// The parameters of one transformation; which fields are read depends on the family.
struct SketchRecord;
struct XformParams {
    double dx, dy;      // translation vector, pixels
    double sinSlot;     // -sin theta of the rotation angle theta
    double cos;         // cos theta
    double ratio;       // dilation ratio
    double centre[2];   // rotation and dilation centre
    double mirrorP[2];  // two points of the mirror line
    double mirrorQ[2];
};

// The transformation dialogs' settings, one per sketch (SketchRecord::xformDialog). Angles are
// radians and lengths pixels while no dialog is up. The marked-object slots report to the dialogs
// through this record.
struct XformDialogRecord {
    int32_t type;            // 0 translate, 1 rotate, 2 dilate
    int32_t translateKind;   // 0 polar, 1 rectangular, 2 marked vector
    int32_t angleMarked;     // translation angle: 1 marked, 0 entered
    double angle;            // translation angle
    int32_t lengthMarked;    // translation length or x: 1 marked, 0 entered
    int32_t yMarked;         // translation y: 1 marked, 0 entered
    double length;           // translation length or x
    double y;                // translation y
    int32_t rotationMarked;  // rotation angle: 1 marked, 0 entered
    double rotation;         // rotation angle
    int32_t ratioMarked;     // dilation ratio: 1 marked, 0 entered
    double numerator;        // ratio numerator
    double denominator;      // ratio denominator
    int32_t markedPoints;    // 2 when a vector is marked, else 1
    int32_t valid;           // 1 once the defaults are set
};

// Transformation families, the index of XformFamilyTable.
inline constexpr int kXformTranslate = 0;
inline constexpr int kXformRotate = 1;
inline constexpr int kXformDilate = 2;
inline constexpr int kXformReflect = 3;
inline constexpr int kXformIdentity = 4;
inline constexpr int kXformFamilyCount = 5;

// The point-array transforms, all of the XformPointsFn shape: count > 0 maps count points of src
// into dst; count 0 maps one length and count < 0 one direction angle (radians), each held in the
// first double of src and written to the first double of dst, touching nothing else. src and dst
// may be the same array.
//
// Translation: p + (dx, dy); lengths and angles unchanged.
void XformTranslatePoints(const GeomPoint* src, GeomPoint* dst, int count,
                          const XformParams* params);
// Rotation about the centre. cos = 1 copies, sinSlot = +-1 and cos = -1 take exact branches so
// quarter and half turns leave no floating-point residue. Lengths unchanged.
void XformRotatePoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* params);
// Dilation about the centre by ratio; lengths times ratio (the sign kept), angles unchanged.
void XformDilatePoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* params);
// Reflection in the line through mirrorP and mirrorQ; an angle a becomes a + 2 delta, delta the
// signed angle from a to the mirror's direction. Lengths unchanged. A mirror of coincident points
// leaves points and angles unchanged.
void XformMapPoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* params);
// The identity.
void XformCopyPoints(const GeomPoint* src, GeomPoint* dst, int count, const XformParams* params);

// The point-array transform of each family, indexed by kXform....
extern const XformPointsFn XformFamilyTable[kXformFamilyCount];

void XformCompute(GObj* obj, const ObjRef* parents);

// Carries a motion block of a transformation image back to its pre-image in drag mode (0 ... 2):
// in is the image's block (dx, dy the delta, sinSlot the direction, centre the anchor), out the
// pre-image's; the other fields pass through. in and out may be the same.
void XformApplyToPoints(const ObjRef* parents, GObj* image, const XformParams* in, XformParams* out,
                        int mode);

// 1 when the transformation parameters of the variant in the values list equal those a candidate
// image keeps.
int XformParamsEqual(int variant, ArenaList values, GObj* candidate);

// 1 while the sketch's transformation dialog shows its live preview.
int SketchXformPreviewOn(const SketchRecord* sketch);
