// Calculation objects (object class 11): calculations, parameters and functions.
#include "calc/calcobj.h"

#include "calc/measure.h"
#include "kernel/gobj.h"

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

// INTERIM: frees nothing.
void CalcFree(GObj* obj) {
    (void)obj;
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

// INTERIM: the record is not built; aborts.
int CalcStoredRecord(PickleContext* ctx) {
    (void)ctx;
    return 20;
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

// INTERIM: no calculation record yet; every object reads as form 0.
int CalcObjForm(GObj*) {
    return 0;
}

// INTERIM: rebuilds nothing.
void CalcRebuildCaption(GObj*) {}

// INTERIM: reads the value fields of the interim measurement and calculation records.
int CalcObjValue(GObj* obj, double* value) {
    if (obj->objClass == 7) {
        const MeasureObject* m = reinterpret_cast<const MeasureObject*>(obj);
        if (!m->valueDefined) return 0;
        *value = m->value;
        return 1;
    }
    if (obj->objClass == 11) {
        const CalcObject* c = reinterpret_cast<const CalcObject*>(obj);
        if (!c->valueDefined) return 0;
        *value = c->value;
        return 1;
    }
    return 0;
}
