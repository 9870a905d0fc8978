// The function shapes of the definition tables' slots. The construction table, the object class
// table and the text-group table hold plain function pointers of these shapes; owners of the
// fillers declare them with the same shapes.
#pragma once

#include <cstdint>

#include "geometry/geom.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "tools/toolsvc.h"

struct DocFormatDescriptor;
using StreamHandle = int16_t;

struct DrawPort;
struct GObj;
struct PickleContext;
struct TextArgRoutines;
struct XformParams;

// Construction compute: recomputes obj from its parent array, storing its geometry or value and
// its defined flag.
using ConstraintComputeFn = void (*)(GObj* obj, const ObjRef* parents);
// Construction pickle: reads, measures or exchanges the construction's own parameter record.
// Returns a result code (20 or more aborts).
using ConstraintPickleFn = int (*)(PickleContext* ctx);

// Slots 3, 4, 5: draw, draw selected, draw at print scale.
using ObjDrawFn = void (*)(DrawPort* port, GObj* obj);
// Slot 6 and the text-group handlers: re-lays out the object's text.
using ObjRelayoutFn = void (*)(GObj* obj);
// Slot 7: 1 when the screen point lies on the object.
using ObjHitTestFn = int (*)(Point16 pt, GObj* obj);
// Slot 8: 1 when the rectangle touches the object.
using ObjRectTestFn = int (*)(const Rect16* r, GObj* obj);
// Slot 9: installs initial class data (obj given; 0 refuses) or releases unused data (obj null).
using ObjInitDataFn = int (*)(GObj* obj, void* data);
// Slot 10: frees the class data of an object being destroyed.
using ObjReleaseFn = void (*)(GObj* obj);
// Slots 11 and 17: the class's state record and stored record through a pickle context.
// Returns a result code (20 or more aborts).
using ObjPickleFn = int (*)(PickleContext* ctx);
// Slot 12: the document writer's save hook. The writer calls phase 0 before writing the object's
// records, phase 1 after them, and phase 2 instead of 1 when it stopped the object; state is a
// word the hook keeps across the three calls. A hook that changes the object in phase 0 restores
// it in phase 1 and in phase 2, and restoring twice does no harm. Returns a result code (13
// leaves the object out). desc is the layout being written (its fileKind the format version) and
// handle the stream, at the object's end in phase 1.
using ObjSaveHookFn = int (*)(GObj* obj, int phase, const DocFormatDescriptor* desc,
                              StreamHandle handle, int32_t* state);
// Slot 13: a new object of the same class with copied data, or null.
using ObjDuplicateFn = GObj* (*)(void* context, GObj* obj);
// Slot 14: carries the source object's values into an iterated copy of the same class.
using ObjIterateFn = void (*)(GObj* source, GObj* copy);
// Point-array transform: maps count points (count 0: one length, count < 0: one direction
// angle, in the doubles of src) into dst; src and dst may be the same array.
using XformPointsFn = void (*)(const GeomPoint* src, GeomPoint* dst, int count,
                               const XformParams* params);
// Slot 15: maps source's geometry through the point map into target (target may be source).
using ObjTransformFn = void (*)(GObj* source, GObj* target, const XformParams* params,
                                XformPointsFn map);
// Slots 18 and 25: a per-object predicate.
using ObjPredicateFn = int (*)(GObj* obj);
// Slot 19: the fill opacity of a new object, 0 ... 1.
using ObjOpacityFn = float (*)(GObj* obj);
// Slot 21: the property bits of the object (kObjProp...).
using ObjMaskFn = uint32_t (*)(GObj* obj);
// Slot 27: the three text-argument routines of the object's texts, or null.
using ObjTextArgsFn = const TextArgRoutines* (*)(GObj* obj);
// Slot 29: the index of the sketch's default colour for the object; obj may be null (the class
// default).
using ObjColourFn = int (*)(GObj* obj);
// Slot 30: tracks a handle of the object under the mouse (the tracking callback shape).
using ObjTrackFn = TrackCallback;
// Slot 31: the screen point where the object's label or balloon attaches. type 0 middle, 1 one
// third, 2 two thirds of the width. Returns 1 when the point lies in the visible window.
using ObjAnchorFn = int (*)(GObj* obj, int type, Point16* out);
