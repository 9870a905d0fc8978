// Iterations (object class 14) and iterated images (object class 15).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of an iteration.
// INTERIM: not laid out yet.
struct IterObject {
    GObj obj;  // the common header
    int32_t depth;
    int32_t mapCount;
    void* randomSaves;
};

// The class data of an iterated image.
// INTERIM: not laid out yet.
struct IteratedImage {
    GObj obj;  // the common header
    int32_t copyCount;
    int32_t copySize;
    void* copies;
    int32_t pending;
    int32_t colourCopies;  // a colour word follows each copy; 0 until iterations colour them
};

void IterRebuild(GObj* obj);
void IterCompute(GObj* obj, const ObjRef* parents);
void IterImageCompute(GObj* obj);
void IterDraw(DrawPort* port, GObj* obj);
int IterHitTest(Point16 pt, GObj* obj);
int IterDepthLimit(GObj* obj, void* data);
void IterFree(GObj* obj);
int IterStreamRecord(PickleContext* ctx);
uint32_t IterPropertyMask(GObj* obj);
int IterColourCategory(GObj* obj);
void IterImageDraw(DrawPort* port, GObj* obj);
void IterImageDrawSelected(DrawPort* port, GObj* obj);
void IterImageDrawScaled(DrawPort* port, GObj* obj);
int IterImageHitTest(Point16 pt, GObj* obj);
int IterImageHitRect(const Rect16* r, GObj* obj);
int IterImageInstall(GObj* obj, void* data);
void IterImageFree(GObj* obj);
int IterImageSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                      int32_t* state);
float IterImageOpacity(GObj* obj);
uint32_t IterImagePropertyMask(GObj* obj);
int IterImageColourCategory(GObj* obj);
// The terminal point that an iteration keeps: 1 with the point when it is defined, else 0.
int IterTerminalPoint(GObj* iteration, GeomPoint* out);
