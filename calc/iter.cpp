// Iterations (object class 14) and iterated images (object class 15).
#include "calc/iter.h"

#include "docfile/pickle.h"
#include "kernel/gobj.h"

// INTERIM: marks the object undefined.
void IterRebuild(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void IterCompute(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void IterImageCompute(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: draws nothing.
void IterDraw(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int IterHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int IterDepthLimit(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void IterFree(GObj* obj) {
    (void)obj;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int IterStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: reports no properties.
uint32_t IterPropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: gives the class default.
int IterColourCategory(GObj* obj) {
    (void)obj;
    return 6;
}

// INTERIM: draws nothing.
void IterImageDraw(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void IterImageDrawSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void IterImageDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: never hits.
int IterImageHitTest(Point16 pt, GObj* obj) {
    (void)pt;
    (void)obj;
    return 0;
}

// INTERIM: never hits.
int IterImageHitRect(const Rect16* r, GObj* obj) {
    (void)r;
    (void)obj;
    return 0;
}

// INTERIM: installs no class data.
int IterImageInstall(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void IterImageFree(GObj* obj) {
    (void)obj;
}

// INTERIM: changes nothing around the save.
int IterImageSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                      int32_t* state) {
    const int format = desc ? desc->fileKind : 0;
    (void)handle;
    (void)obj;
    (void)phase;
    (void)format;
    (void)state;
    return 0;
}

// INTERIM: answers opaque.
float IterImageOpacity(GObj* obj) {
    (void)obj;
    return 1.0f;
}

// INTERIM: reports no properties.
uint32_t IterImagePropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: gives the class default.
int IterImageColourCategory(GObj* obj) {
    (void)obj;
    return 9;
}

// INTERIM: iterations are not built; no terminal point is defined.
int IterTerminalPoint(GObj*, GeomPoint*) {
    return 0;
}
