// Calculation objects (object class 11): calculations, parameters and functions.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them. The record layout is complete.
#pragma once

#include <cstddef>

#include "calc/calctoken.h"
#include "calc/exprparse.h"
#include "calc/measure.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"

struct ExprCompiled;

// The class data of a calculation, parameter or function. Begins like a measurement; the
// expression follows.
struct CalcObject {
    TextObject text;       // header, references, anchor, flags, caption tree, style, position
    CalcCaptionPart part;  // guard, pending bits, value, second tree, units, caption item
    int32_t form;          // 0 y = f(x), 1 x = f(y), 2 r = f(theta), 3 theta = f(r), 4 calculation
    int32_t tokenCount;    // key tokens; 0 for a function defined by data
    CalcToken* tokens;     // the key-token definition, kernel heap, owned
    ExprCompiled* compiled;     // cached compiled program, or null
    int32_t compiledStamp;      // the object's change counter when compiled
    int32_t compiledUndefined;  // the undefined flag of that compilation
    int32_t notation;           // functions: 1 f(x) = ..., 0 y = ...; 0 for calculations
    ExprProgram program;        // the stored program (a data-defined function: its samples)
    int32_t rangeFlags;         // parameters: bits 0-1 direction, bit 2 discrete steps
    double rangeLow;            // animation range, internal units
    double rangeHigh;
    double speed;            // change per period, internal units
    double time;             // the period in seconds, 0.001 ... 3600
    double keyIncrement;     // keyboard step, internal units, never 0
    int32_t inPlaceEditing;  // a parameter's value may be edited in its caption
};

static_assert(offsetof(CalcObject, part) == offsetof(MeasureObject, part));
static_assert(offsetof(CalcObject, text) == 0);

// The value part of a measurement or calculation; null for other classes.
CalcValuePart* CalcValueOf(GObj* obj);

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
