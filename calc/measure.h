// Measurements (object class 7): the numbers a sketch reads off its geometry. Each construction
// names a row of MeasureKindTable, which says what to compute, the value's dimension and the
// caption template. The same table serves calculations (row 12) and functions (row 17).
#pragma once

#include <cstddef>

#include "geometry/slots.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"

// The value part of the classes that hold a number: measurements (class 7) and calculations
// (class 11). Both records keep it at the same offset, so the text and value code reads either
// class through it.
struct CalcValuePart {
    int32_t valueDefined;  // 1 when value holds a value
    int32_t precision;     // decimals shown, 0 ... 5
    int32_t captionMode;   // 0 description, 1 value only, 2 own name markup (second tree), 3 name
    double value;          // in the sketch's units when built; internal units for parameters
};

// The caption part that follows the text head in both value classes.
struct CalcCaptionPart {
    int32_t rebuildGuard;        // nonzero while the caption is rebuilt; computing does nothing
    int32_t pendingFormat;       // text building skipped while the object was not shown
    CalcValuePart num;           // the value
    MfsNode* secondTree;         // second markup tree (caption mode 2), owned, may be null
    int32_t builtDistanceUnit;   // distance unit when the text was last built
    int32_t builtAngleUnit;      // angle unit when the text was last built
    int32_t displayFormRequest;  // the caption asked for the display form
    int32_t displayFormResult;   // and what it got
    uint16_t captionItem;        // string group 6 item chosen at placement
};

// The class data of a measurement.
struct MeasureObject {
    TextObject text;       // header, references, anchor, flags, caption tree, style, position
    CalcCaptionPart part;  // guard, pending bits, value, second tree, units, caption item
};

static_assert(offsetof(MeasureObject, text) == 0 && offsetof(TextObject, obj) == 0);

void MeasureComputeAndFormat(GObj* obj, const ObjRef* parents);
int MeasurePlace(GObj* obj, void* data);
void MeasureFreeData(GObj* obj);
GObj* MeasureDuplicate(void* context, GObj* obj);
// The stored record: the text part (TextObjStreamRecord), then the 8-byte trailer.
int MeasureStreamRecord(PickleContext* ctx);
// Bytes of the measurement part of a memory image or record side that holds one (checked).
size_t MeasureStreamPartSize(const struct PickleSide& side);

// A row of the measurement kind table: what a measurement construction computes, the physical
// dimension of its value and the caption template that names it.
using MeasureComputeFn = void (*)(GObj* obj, const ObjRef* parents);
struct MeasureKind {
    int16_t distExponent;      // power of length in the value's dimension
    int16_t angleExponent;     // power of angle
    uint16_t captionItem;      // string group 6 item; 34 = chosen by construction and parent count
    MeasureComputeFn compute;  // sets the value-defined flag and the value; null for functions
};

inline constexpr int kMeasureKindCount = 22;
inline constexpr int kMeasureKindNone = 22;      // construction rows without a measurement
inline constexpr int kMeasureKindFreeCalc = 23;  // free calculation objects: row 12 or 17
inline constexpr int kMeasureKindCalc = 12;      // calculations and parameters
inline constexpr int kMeasureKindFunction = 17;  // functions: a caption only
inline constexpr uint16_t kMeasureCaptionByOverride = 34;

extern const MeasureKind MeasureKindTable[kMeasureKindCount];

// Caption items chosen by construction and parent count where the kind row says 34.
struct MeasureCaptionOverride {
    uint32_t construction;
    uint16_t parentCount;
    uint16_t captionItem;
};
inline constexpr int kMeasureCaptionOverrideCount = 8;
extern const MeasureCaptionOverride MeasureCaptionOverrideTable[kMeasureCaptionOverrideCount];

// The kind row of a measurement or class-11 object (a free class-11 object: 12 for form 4,
// else 17).
int MeasureKindOf(GObj* obj);
// The string group 6 item naming the object's measurement.
uint16_t MeasureCaptionItem(GObj* obj);
// Distance, angle and third exponent of the object's value: a calculation's program's, else the
// kind row's two and 0.
void MeasureDimensions(GObj* obj, int* distance, int* angle, int* third);
// The measurement trailer of stored records: three u16 {6, caption mode, precision}, padded to
// 4 bytes; the previous format four u16 {0, 0, 1, precision at most 4}. Writers return the bytes
// written (8), or 0 when out is too small.
inline constexpr size_t kMeasureTrailerSize = 8;
size_t MeasureTrailerWrite(int captionMode, int precision, uint8_t* out, size_t capacity);
size_t MeasureTrailerWriteOld(int precision, uint8_t* out, size_t capacity);
// Reads a current trailer into the caption record: precision clamped to 5, caption mode to 3; in
// mode 2 the read tree becomes the second tree and a new empty text node the tree. 0, 39 a short
// or mistagged trailer, or 100 when the node cannot be made (the record is then released).
int MeasureTrailerRead(const uint8_t* in, size_t length, struct CaptionText* rec);
// Reads a previous-format trailer {tag 0, name slot, 1, precision}: caption mode 0, unless the
// name slot is empty (0) and the stored label text (label, labelLength; null for none) ends in
// blanks and "=": then 2 when text remains before them, else 1. 0 or 39.
int MeasureTrailerReadOld(const uint8_t* in, size_t length, const char16_t* label, int labelLength,
                          struct CaptionText* rec);

void MeasureLength(GObj* obj, const ObjRef* parents);
void MeasureDistance(GObj* obj, const ObjRef* parents);
void MeasurePerimeter(GObj* obj, const ObjRef* parents);
void MeasureCircumference(GObj* obj, const ObjRef* parents);
void MeasureAngle(GObj* obj, const ObjRef* parents);
void MeasureArea(GObj* obj, const ObjRef* parents);
void MeasureArcAngle(GObj* obj, const ObjRef* parents);
void MeasureArcLength(GObj* obj, const ObjRef* parents);
void MeasureSlope(GObj* obj, const ObjRef* parents);
void MeasureRadius(GObj* obj, const ObjRef* parents);
void MeasureRatio(GObj* obj, const ObjRef* parents);
void MeasureAbscissa(GObj* obj, const ObjRef* parents);
void MeasureOrdinate(GObj* obj, const ObjRef* parents);
void MeasurePolarDistance(GObj* obj, const ObjRef* parents);
void MeasurePolarAngle(GObj* obj, const ObjRef* parents);
void MeasureCoordDistance(GObj* obj, const ObjRef* parents);
void MeasureCoordSlope(GObj* obj, const ObjRef* parents);
void MeasurePointValue(GObj* obj, const ObjRef* parents);
void MeasureDirection(GObj* obj, const ObjRef* parents);
