// Text caption objects: coordinate and equation texts, dynamic and pegged texts, caption handles
// and text arguments.
#include "text/captionobj.h"

#include "kernel/gobj.h"
#include "text/caption.h"

// INTERIM: marks the object undefined.
void CaptionComputeCoordText(GObj* obj, const ObjRef* parents) {
    (void)parents;
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void DynamicTextCompute(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void MergedTextCompute(GObj* obj) {
    obj->defined = 0;
}

// Text group 2 (values): the caption box from the laid-out tree.
void CaptionRelayout(GObj* obj) {
    CaptionRelayoutBody(obj);
}

// INTERIM: tracks nothing.
int CaptionTrackHandles(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                        int* cursor) {
    (void)obj;
    (void)point;
    (void)modifiers;
    (void)code;
    (void)user;
    (void)cursor;
    return 0;
}
