// Calculation objects (object class 11): calculations, parameters and functions.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of a calculation.
// INTERIM: only the fields shared with measurements are laid out.
struct CalcObject {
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
    int32_t form;  // 4: calculation or parameter
};

void CalcComputeFunction(GObj* obj);
int CalcApplyDefinition(GObj* obj, void* data);
void CalcFree(GObj* obj);
GObj* CalcClone(void* context, GObj* obj);
void CalcCopyValue(GObj* source, GObj* copy);
int CalcStoredRecord(PickleContext* ctx);
const TextArgRoutines* CalcTextArgs(GObj* obj);
int CalcTrackCaption(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                     int* cursor);
// The value of a calculation; returns its defined flag.
int CalcComputeValue(GObj* obj, const ObjRef* parents);
// The form of a calculation object (4: calculation or parameter).
int CalcObjForm(GObj* obj);
// Rebuilds the caption markup of a calculation or function and lays it out.
void CalcRebuildCaption(GObj* obj);
// The numeric value of a value object (a measurement, class 7, or a calculation or parameter,
// class 11): 1 with the value when it has one, else 0 (other classes too).
int CalcObjValue(GObj* obj, double* value);
