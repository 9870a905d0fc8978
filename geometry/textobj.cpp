// Text-bearing object classes; see textobj.h.
#include "geometry/textobj.h"

#include "docfile/pickle.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/sketch.h"

// INTERIM: gives the object's own style slot.
static StyleSlot* styleSlot(GObj* obj) {
    return &obj->textStyle;
}
// INTERIM: writes nothing.
static int writeMarkup(GObj*, void*) {
    return 0;
}
// INTERIM: copies the style into the object's slot only.
static void applyStyle(GObj* obj, const StyleSlot* style) {
    obj->textStyle = *style;
}
// INTERIM: never recomputes.
static int mayRecompute(GObj*, int) {
    return 0;
}
// INTERIM: recomputes nothing.
static void recompute(GObj*) {}
// INTERIM: reports no arguments.
static int argForms(GObj*, const TextArgRow** rows) {
    if (rows) *rows = nullptr;
    return 0;
}
// INTERIM: reports nothing.
static void argFlags(GObj*, int, int* a, int* b, int* c) {
    *a = *b = *c = 0;
}
// INTERIM: gives no tree.
static MfsNode* argTree(GObj*, int, int*, int*, int* styled, MfsStyle*, int*, int) {
    if (styled) *styled = 0;
    return nullptr;
}

const TextRecordOps TextObjRecordOps = {styleSlot, writeMarkup, applyStyle, mayRecompute,
                                        recompute, argForms,    argFlags,   argTree};

// INTERIM: draws nothing.
void TextObjDrawScaled(DrawPort*, GObj*) {}

// INTERIM: the markup tree is not marked dirty yet (there is no text record).
void TextObjTextDispatch(GObj* obj) {
    ObjClassTextDispatch(obj);
}

// INTERIM: lays out nothing.
void TextObjRelayout(GObj*) {}

// INTERIM: the box test; multi-line captions are not tested line by line yet.
int TextObjHitTest(Point16 pt, GObj* obj) {
    return ObjClassBoxHitTest(pt, obj);
}

// INTERIM: calculation captions are not built; never hits.
int TextObjFunctionHit(GObj*, Point16, int* part) {
    if (part) *part = 0;
    return 0;
}

// INTERIM: installs no text record.
void TextObjClearRefs(GObj* obj) {
    auto* t = reinterpret_cast<TextObject*>(obj);
    if (!t->refs) return;
    for (int i = 0; i < t->refs->count; ++i) t->refs->slots[i] = NodeSlot{};
}

int TextObjLabelTrimEnd(const char16_t* text, int length) {
    bool equals = false;
    while (length > 0 && (text[length - 1] == u' ' || text[length - 1] == u'=')) {
        equals = equals || text[length - 1] == u'=';
        --length;
    }
    return equals ? length : -1;
}

int TextObjInitData(GObj*, void*) {
    return 1;
}

// INTERIM: frees nothing.
void TextObjFreeData(GObj*) {}

// INTERIM: changes nothing around the save.
int TextObjSaveHook(GObj*, int, int, int32_t*) {
    return 0;
}

// INTERIM: cannot copy yet.
GObj* TextObjDuplicate(void*, GObj*) {
    return nullptr;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int TextObjStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: offers no text arguments.
const TextArgRoutines* TextObjTextArgs(GObj*) {
    return nullptr;
}

uint32_t TextObjPropertyMask(GObj*) {
    return 0x02;
}

int TextObjColourCategory(GObj*) {
    return kColourTexts;
}

// INTERIM: text line metrics are not built; no text has lines to align.
int TextObjLineOffsets(GObj*, GObj*, int*, int*) {
    return 0;
}
