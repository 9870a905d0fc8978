// Custom transformations: named pairs of a pre-image point and a point that depends on it, kept
// per sketch, their menu names, and their records in the sketch stream (chunk 9009).
#pragma once

#include <cstdint>
#include <vector>

#include "docfile/pickle.h"
#include "docfile/stream.h"
#include "kernel/notify.h"
#include "kernel/objref.h"

struct GObj;
struct SketchRecord;

inline constexpr int kCustomXformNameUnits = 256;  // 255 characters and the terminator

struct CustomXformRecord {
    CustomXformRecord* next;
    char16_t name[kCustomXformNameUnits];
    ObjRef pre;    // the pre-image point
    ObjRef image;  // the point that depends on it
    SketchRecord* sketch;
    ListenerNode* preListener;    // on the pre-image's listener list
    ListenerNode* imageListener;  // on the image's
};

// A new record (run-time heap) of the two points and a name cut at 255 characters; null when out
// of memory. Not in any list yet.
CustomXformRecord* CustomXformNew(GObj* pre, GObj* image, const char16_t* name);
// Appends the record at the tail of the sketch's list and listens to both points, so that the
// entry dies with either of them. 0, with the record freed, when out of memory.
int CustomXformAppend(SketchRecord* sketch, CustomXformRecord* record);
// Stops listening and frees the record, unlinking it from its sketch's list first when asked.
void CustomXformRemove(CustomXformRecord* record, int unlink);
// Frees every record of the sketch.
void CustomXformFreeAll(SketchRecord* sketch);
// The number of entries of the sketch.
int CustomXformCount(const SketchRecord* sketch);
// Entry n (0-based, list order) of the sketch, or null.
CustomXformRecord* CustomXformAt(const SketchRecord* sketch, int n);
// The name of entry n of the current sketch in a buffer of 256 units; empty beyond the list.
void CustomXformNames(int n, char16_t* buffer);
// The pre-image or image point while it is alive, else null.
GObj* CustomXformPoint(const CustomXformRecord* record, int image);

// Tests that two points define a transformation (mode 0 define, 1 apply, 2 load): the same class,
// both listed (else alert 429 in mode 1), a chain of constructions from pre to image (with
// swapped given, also from image to pre, reported in *swapped; none: alert 428 in mode 1) that
// starts at a point. Modes 0 and 1 also step pre over the sketch's rectangle and ask (alerts 430
// to 433) when the image never exists or never moves. chain (may be null) receives the chain
// from pre to image.
bool CustomXformCheck(int* swapped, GObj* image, GObj* pre, int mode, std::vector<GObj*>* chain);
// The define command: argument 1 takes a selected colour-by-parameter image and its source,
// any other the two most recently selected points. A selection that defines no transformation
// (nothing, one object, objects of different classes, no chain between them) is refused with
// alert 441 (442 for argument 1), nothing changed.
void CustomXformDefine(int32_t argument);
// Execute handler 73, the Transform menu's define row (argument 0 with nothing selected, 1 with a
// selection, 2 with Shift held): the colour variant of the define command when the most recently
// selected object is a colour-by-parameter image, else the define command from the selection.
void CustomXformFromSelection(int32_t argument);
// Applies entry n of the current sketch to the selected points, pictures and curves.
void CustomXformApply(int n);
// The state handler of the custom-transformation rows: the edit command, enabled with entries;
// rebuilds the menu's section of entries.
int CustomXformMenuState(int item, int rowArgument, int* text, int* form, int* execute,
                         int32_t* argument);
// The edit command: renames, reorders and removes entries through dialog kind 21.
void CustomXformEdit(int32_t argument);

// The writer's number of an object (0: not written) and the reader's object of a number (null:
// none), with the caller's context.
using CustomXformNumberOf = uint32_t (*)(void* context, GObj* obj);
using CustomXformObjectAt = GObj* (*)(void* context, uint32_t number);

// Writes one 9009 chunk per entry whose two points are listed and written. The largest result
// code; 13 when a name had characters the document's code page cannot hold (written with its
// substitute); writing stops at 20 or more.
int CustomXformSave(StreamHandle handle, SketchRecord* sketch, const DocFormatDescriptor* desc,
                    CustomXformNumberOf numberOf, void* context);
// Reads one 9009 chunk into the sketch: 3 for a chunk under 20 bytes; a chunk whose indices name
// no object read or whose name does not fit is skipped (0).
int CustomXformLoad(StreamHandle handle, SketchRecord* sketch, const DocFormatDescriptor* desc,
                    CustomXformObjectAt objectAt, void* context);
