// Measurements (object class 7).
#include "calc/measure.h"

#include "calc/calcobj.h"
#include "docfile/pickle.h"
#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void MeasureComputeAndFormat(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: installs no class data.
int MeasurePlace(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void MeasureFreeData(GObj* obj) {
    (void)obj;
}

// INTERIM: cannot copy yet.
GObj* MeasureDuplicate(void* context, GObj* obj) {
    (void)context;
    (void)obj;
    return nullptr;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int MeasureStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: marks the object undefined.
void MeasureLength(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureDistance(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasurePerimeter(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureCircumference(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureAngle(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureArea(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureArcAngle(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureArcLength(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureSlope(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureRadius(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureRatio(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureAbscissa(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureOrdinate(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasurePolarDistance(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasurePolarAngle(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureCoordDistance(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureCoordSlope(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasurePointValue(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MeasureDirection(GObj* obj, const ObjRef*) {
    obj->defined = 0;
}

// Row 12 computes a calculation through the calculation module.
static void calcValue(GObj* obj, const ObjRef* parents) {
    CalcComputeValue(obj, parents);
}

const MeasureKind MeasureKindTable[kMeasureKindCount] = {
    {1, 0, 0, MeasureLength},          // 0 length
    {1, 0, 1, MeasureDistance},        // 1 distance between two points
    {1, 0, 2, MeasureDistance},        // 2 distance from a point to a straight object
    {1, 0, 3, MeasurePerimeter},       // 3 perimeter
    {1, 0, 4, MeasureCircumference},   // 4 circumference
    {0, 1, 5, MeasureAngle},           // 5 angle
    {2, 0, 7, MeasureArea},            // 6 area
    {0, 1, 34, MeasureArcAngle},       // 7 arc angle
    {1, 0, 34, MeasureArcLength},      // 8 arc length
    {0, 0, 14, MeasureSlope},          // 9 slope
    {1, 0, 15, MeasureRadius},         // 10 radius
    {0, 0, 34, MeasureRatio},          // 11 ratio
    {0, 0, 32, calcValue},             // 12 calculation
    {0, 0, 28, MeasureAbscissa},       // 13 x coordinate
    {0, 0, 29, MeasureOrdinate},       // 14 y coordinate
    {0, 0, 30, MeasurePolarDistance},  // 15 polar distance
    {0, 1, 31, MeasurePolarAngle},     // 16 polar direction
    {0, 0, 35, nullptr},               // 17 functions: computed by their own routines
    {0, 0, 1, MeasureCoordDistance},   // 18 coordinate distance
    {0, 0, 14, MeasureCoordSlope},     // 19 coordinate slope
    {0, 0, 33, MeasurePointValue},     // 20 relative position
    {0, 1, 6, MeasureDirection},       // 21 angle-mark direction
};
