// Text-bearing object classes: texts (class 0), and the methods that measurements (class 7) and
// calculations (class 11) share with them: the text-record operation table, the text-group
// handler of captions and the class-0 methods.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"
#include "text/nodeslot.h"

struct TextArgRow;

// The class data of a text-bearing object (texts; measurements and calculations begin alike).
struct TextObject {
    GObj obj;                  // the common header
    NodeSlotList* refs;        // caption slots or references (kernel heap, owned); null when none
    int32_t refAnchor;         // 1-based highlighted reference slot, 0 none
    int32_t ownText;           // 1 when the object has its own text
    int32_t pendingRecompute;  // 1 when a recompute is due before the text is read
    MfsNode* tree;             // the text's markup
    StyleSlot style;           // the text's style
    int16_t x;                 // text position, sketch pixels
    int16_t y;
};

// The text-record operations of a text-bearing class (object class slot 28).
struct TextRecordOps {
    StyleSlot* (*styleSlot)(GObj* obj);                     // 0: the text's style slot
    int (*writeMarkup)(GObj* obj, void* writeContext);      // 1: writes the text as markup
    void (*applyStyle)(GObj* obj, const StyleSlot* style);  // 2: applies a style slot
    int (*mayRecompute)(GObj* obj, int mode);               // 3: 1 when it may recompute
    void (*recompute)(GObj* obj);                           // 4: recomputes the text
    // 5 ... 7: the three text-argument callbacks.
    int (*argForms)(GObj* obj, const TextArgRow** rows);
    void (*argFlags)(GObj* obj, int form, int* a, int* b, int* c);
    MfsNode* (*argTree)(GObj* obj, int form, int* reparse, int* plainCopy, int* styled,
                        MfsStyle* style, int* keep, int withStyle);
};

extern const TextRecordOps TextObjRecordOps;

// Class 0 and the shared text methods.
void TextObjDrawScaled(DrawPort* port, GObj* obj);
void TextObjTextDispatch(GObj* obj);
void TextObjRelayout(GObj* obj);
int TextObjHitTest(Point16 pt, GObj* obj);
// 1 with *part 7 when the point lies on the function text of a calculation's caption.
// INTERIM: calculation captions are not built; never hits.
int TextObjFunctionHit(GObj* obj, Point16 pt, int* part);
// Marks the caption's references stale, so the next text build shows the current values.
// INTERIM: the reference slots are zeroed; the caption services that rebuild from them are not
// built.
void TextObjClearRefs(GObj* obj);
// The length of the label text without its trailing run of blanks and equals signs, or -1 when
// that run holds no equals sign.
// INTERIM: the label services that read the label of an older document's text are not built; this
// works on the text given.
int TextObjLabelTrimEnd(const char16_t* text, int length);
int TextObjInitData(GObj* obj, void* data);
void TextObjFreeData(GObj* obj);
int TextObjSaveHook(GObj* obj, int phase, int format, int32_t* state);
GObj* TextObjDuplicate(void* context, GObj* obj);
int TextObjStreamRecord(PickleContext* ctx);
const TextArgRoutines* TextObjTextArgs(GObj* obj);
// 2: texts have a colour and no other style property.
uint32_t TextObjPropertyMask(GObj* obj);
// 9: the sketch's text colour.
int TextObjColourCategory(GObj* obj);

// The vertical positions at which two stacked texts meet (upper's first line in *y1, lower's in
// *y2). 1 with both, 0 when either has no lines.
int TextObjLineOffsets(GObj* upper, GObj* lower, int* y1, int* y2);
