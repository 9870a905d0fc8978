// Calculation objects (object class 11): calculations, parameters and functions.
#include "calc/calcobj.h"

#include "calc/exprvector.h"
#include "calc/measure.h"
#include "docfile/pickle.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"

// INTERIM: marks the object undefined.
void CalcComputeFunction(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: installs no class data.
int CalcApplyDefinition(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// Frees the key tokens, the program and the cached compiled program.
// INTERIM: the caption trees and the reference list are not freed yet.
void CalcFree(GObj* obj) {
    CalcObject* c = reinterpret_cast<CalcObject*>(obj);
    ExprCompiledDropCache(obj);
    KernelFree(c->tokens);
    c->tokens = nullptr;
    c->tokenCount = 0;
    ExprProgramFree(&c->program);
}

// INTERIM: cannot copy yet.
GObj* CalcClone(void* context, GObj* obj) {
    (void)context;
    (void)obj;
    return nullptr;
}

// INTERIM: copies nothing.
void CalcCopyValue(GObj* source, GObj* copy) {
    (void)source;
    (void)copy;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int CalcStoredRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: offers no text arguments.
const TextArgRoutines* CalcTextArgs(GObj* obj) {
    (void)obj;
    return nullptr;
}

// INTERIM: tracks nothing.
int CalcTrackCaption(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                     int* cursor) {
    (void)obj;
    (void)point;
    (void)modifiers;
    (void)code;
    (void)user;
    (void)cursor;
    return 0;
}

// INTERIM: marks the object undefined.
int CalcComputeValue(GObj* obj, const ObjRef*) {
    obj->defined = 0;
    return 0;
}

// INTERIM: CalcObjForm reads the form field of class-11 objects and answers 4 for others; the
// calculation operations do not yet keep the form in step with the definition.
int CalcObjForm(GObj* obj) {
    if (obj->objClass != 11) return 4;
    return reinterpret_cast<CalcObject*>(obj)->form;
}

// INTERIM: rebuilds nothing.
void CalcRebuildCaption(GObj*) {}

CalcValuePart* CalcValueOf(GObj* obj) {
    if (obj->objClass == 7) return &reinterpret_cast<MeasureObject*>(obj)->part.num;
    if (obj->objClass == 11) return &reinterpret_cast<CalcObject*>(obj)->part.num;
    return nullptr;
}

int CalcObjValue(GObj* obj, double* value) {
    const CalcValuePart* num = CalcValueOf(obj);
    if (!num || !num->valueDefined) return 0;
    *value = num->value;
    return 1;
}
