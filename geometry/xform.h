// Transformations: the variant table, the parameter record and how it is computed from an image's
// parents and stored values, the five point-array transforms (one per family), the compute of the
// image constructions, their duplicate test, and the inverse map that drags use.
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
    int32_t valid;           // 1 when the dialog's last save read every visible typed value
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

// Source flags of a variant: where the transformation's parameters come from. Parent sources are
// consumed in the order centre, mirror, angle measurement, angle mark, angle of three points,
// ratio measurement, ratio of three points, ratio of two segments, x, y, vector; stored values
// follow in the order angle, ratio, x, y.
inline constexpr uint32_t kXformSrcCentre = 0x1;          // centre point
inline constexpr uint32_t kXformSrcMirror = 0x2;          // mirror straight
inline constexpr uint32_t kXformSrcAngleMeasure = 0x4;    // angle measurement
inline constexpr uint32_t kXformSrcAngle3 = 0x8;          // angle of three points
inline constexpr uint32_t kXformSrcRatioMeasure = 0x10;   // ratio measurement
inline constexpr uint32_t kXformSrcRatio3 = 0x20;         // ratio of three points
inline constexpr uint32_t kXformSrcRatioSegments = 0x40;  // ratio of two segments
inline constexpr uint32_t kXformSrcXMeasure = 0x80;       // x (or length) measurement
inline constexpr uint32_t kXformSrcYMeasure = 0x100;      // y measurement
inline constexpr uint32_t kXformSrcVector = 0x200;        // vector of two points
inline constexpr uint32_t kXformStoredAngle = 0x400;
inline constexpr uint32_t kXformStoredRatio = 0x800;
inline constexpr uint32_t kXformStoredX = 0x1000;  // x or length
inline constexpr uint32_t kXformStoredY = 0x2000;
inline constexpr uint32_t kXformPolar = 0x4000;        // length and angle instead of x and y
inline constexpr uint32_t kXformQuarterTurn = 0x8000;  // quarter turn about the axis origin
inline constexpr uint32_t kXformSrcAngleMark = 0x20000;

// Stored values, in 32-bit words: an angle is four doubles (sinSlot, cos, the entered angle, its
// angle unit), a ratio one double, an x or y three (pixels, the entered value, its distance unit).
inline constexpr int kXformAngleWords = 8;
inline constexpr int kXformRatioWords = 2;
inline constexpr int kXformLengthWords = 6;

// One way of obtaining a transformation's parameters.
struct XformVariant {
    uint32_t family;       // kXform...
    uint32_t flags;        // kXformSrc..., kXformStored..., kXformPolar, kXformQuarterTurn
    uint16_t parents;      // parents, the pre-image included
    uint16_t storedWords;  // values-list words in the current form
    uint16_t olderWords;   // stored words in the older document forms
    uint16_t zero;
};

inline constexpr int kXformVariantCount = 27;
extern const XformVariant XformVariantTable[kXformVariantCount];

// The parameters of an image's transformation from its parents (the pre-image first) and its
// stored values. False when a source is missing, undefined or degenerate.
bool XformComputeParams(GObj* image, const ObjRef* parents, XformParams* out);

// Compute of the image constructions: the pre-image's geometry through the class's transform
// method; undefined, with its previous geometry, when the parameters fail.
void XformCompute(GObj* obj, const ObjRef* parents);

// Carries a drag block of a transformation image back to its pre-image in drag mode 0 translate,
// 1 rotate, 2 dilate: in is the image's block (dx, dy the delta, sinSlot the direction, centre
// the anchor), out the pre-image's; the other fields pass through. in and out may be the same.
// Other modes pass the block through. When the parameters fail the image becomes undefined and
// the block passes through.
void XformApplyToPoints(const ObjRef* parents, GObj* image, const XformParams* in, XformParams* out,
                        int mode);

// The stored form of an image's parameters (the shared body of the image constructions' pickle
// callbacks) for the variant. Without a record side the values list is copied word for word
// (4 x stored words). A stored record carries a kind word first: in the older form its 16-bit
// stored id, then the values word for word (4 + 4 x stored words); with the older-values mark
// (record kind 1) an older construction number byte, and the values in their older layout (4 + 4
// x older words): an angle as sinSlot and cos, a length as pixels at 96 per inch, y upwards in
// variants 1 and 3. Reading allocates the values list (100 when it cannot); a construction that
// names no row of the variant gives 12, a short record 39.
int XformPickleParams(PickleContext* ctx, int variant);

// 1 when the stored parameters of the variant in values equal the candidate's, exactly: sinSlot
// and cos of an angle, the ratio, the pixel values of x and y; the entered values and units are
// not compared.
int XformParamsEqual(int variant, ArenaList values, GObj* candidate);
