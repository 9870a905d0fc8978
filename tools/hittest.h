// Hit testing: the object under a point. The sketch's drawing layers are walked from the top
// (11 down to 1; layer 0 is never tested); each layer's ring starts after its most recently
// selected object, so repeated presses at one spot cycle through overlapping objects. Candidates
// are filtered by state, by the caller's filter and by their bounds against the pick box before
// their class's hit test runs. Optionally the part hit and a selected object under the point are
// reported; a hit on a path also looks for another path crossing it near the point and records
// that pending intersection.
#pragma once

#include <cstdint>

#include "geometry/geom.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"

struct GObj;
struct TrackHitArgs;

// Hit-part bits.
inline constexpr uint8_t kHitBody = 0x01;
inline constexpr uint8_t kHitIntersection = 0x02;  // with kHitBody: a pending intersection
inline constexpr uint8_t kHitButtonFace = 0x04;
inline constexpr uint8_t kHitLabel = 0x08;
inline constexpr uint8_t kHitDomainEnd = 0x10;
inline constexpr uint8_t kHitAxisScale = 0x20;

// The caller's filter. accept runs before the bounds test, finalCheck after the class hit test;
// a zero answer rejects. genus 0 takes any; otherwise the object's genus must be it or descend
// from it.
struct HitFilter {
    int (*accept)(GObj* obj, TrackHitArgs* args, void* user);
    int (*finalCheck)(GObj* obj, const TrackHitArgs* args, void* user);
    void* userData;
    int genus;
};

// The caller's block; the point comes first (finalCheck reads it from the block's address).
struct TrackHitArgs {
    Point16 point;       // sketch pixels
    GObj** selectedOut;  // receives a selected object under the point, or null
    int mode;            // 0: the arrow's own test; 1: any object
    uint8_t* partOut;    // receives the hit-part byte, or null
};

// The pending intersection: the last one found near the pointer.
struct PendingIntersection {
    ObjRef first;
    ObjRef second;     // the circular object when only one is circular
    int construction;  // 9; 11, 12; 13, 14; 112
    GeomPoint point;
};

// The pick radius, pixels (not rescaled: nothing hit-tests while printing).
int TrackPickRadius();

// The object under the point, or null; writes partOut and selectedOut when given.
GObj* TrackHitTest(TrackHitArgs* args, const HitFilter* filter);
// The hit-part byte of a hit object; box null: the point plus and minus the pick distance.
uint8_t TrackHitPart(Point16 point, const Rect16* box, GObj* obj);
// The object whose shown label contains the point, or null.
GObj* TrackLabelAt(Point16 point);
// The axis whose tick-number scale lies under the point, or null.
GObj* TrackAxisScaleAt(Point16 point);
// Whether the point lies on the object's active text (button face, the function text of a
// calculation, the rows of a dynamic text caption).
bool TrackHitTextArea(const TrackHitArgs* args, GObj* obj);
// Whether a label or axis-scale hit on the object may be returned.
bool TrackHitCandidate(GObj* obj, const HitFilter* filter);
// Whether another path crosses obj near the point; records the pending intersection.
bool TrackFindIntersection(const Rect16* box, Point16 point, GObj* obj);
// The same for one pair.
bool TrackIntersectionNear(GObj* first, Point16 point, GObj* second);
// Whether both coordinates of the computed point, rounded, lie within pick tolerance + 3.
bool TrackNearPoint(GeomPoint computed, Point16 pointer);
// The pending intersection; objects that no longer live read as null.
void TrackPendingIntersection(GeomPoint* point, GObj** first, GObj** second, int* construction);
