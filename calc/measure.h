// Measurements (object class 7).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a measurement.
// INTERIM: only the fields shared with calculations are laid out.
struct MeasureObject {
    GObj obj;               // the common header
    ArenaList refs;         // objects referred to inside the caption
    int32_t rebuildGuard;   // nonzero while the caption is rebuilt
    int32_t pendingFormat;  // text building skipped while hidden
    MfsNode* caption;       // caption markup, owned
    int32_t valueDefined;   // 1 when value holds a value
    int32_t precision;      // 0 ... 5
    int32_t captionMode;    // 0 ... 3
    MfsNode* secondTree;    // second markup tree, owned, may be null
    double value;
};

void MeasureComputeAndFormat(GObj* obj, const ObjRef* parents);
int MeasurePlace(GObj* obj, void* data);
void MeasureFreeData(GObj* obj);
GObj* MeasureDuplicate(void* context, GObj* obj);
int MeasureStreamRecord(PickleContext* ctx);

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
inline constexpr int kMeasureKindFreeCalc = 23;  // free calculation objects (row 0)

// INTERIM: the rows' values are complete, their compute routines are not built yet.
extern const MeasureKind MeasureKindTable[kMeasureKindCount];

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
