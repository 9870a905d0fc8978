// Action buttons (object class 10): their record and class methods.
#include "tools/button.h"

#include "docfile/pickle.h"
#include "kernel/gobj.h"
#include "kernel/update.h"

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int BtnPickle(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: draws nothing.
void BtnDrawScaled(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: lays out nothing.
void BtnRelayout(GObj* obj) {
    (void)obj;
}

// INTERIM: installs no class data.
int BtnInstall(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void BtnFree(GObj* obj) {
    (void)obj;
}

// INTERIM: changes nothing around the save.
int BtnSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                int32_t* state) {
    const int format = desc ? desc->fileKind : 0;
    (void)handle;
    (void)obj;
    (void)phase;
    (void)format;
    (void)state;
    return 0;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int BtnStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: reports no properties.
uint32_t BtnPropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: gives the class default.
int BtnColourCategory(GObj* obj) {
    (void)obj;
    return 10;
}

// INTERIM: running counts of buttons are not built; there is nothing to release.
void BtnRunEnd(GObj*) {}

// INTERIM: button faces are not laid out yet; no point lies on one.
int BtnPressTest(GObj*, Point16) {
    return 0;
}

// INTERIM: button actions are not built; the press only lets the face go.
void BtnPress(GObj* button) {
    BtnSetPressed(button, 0);
}

// INTERIM: the pressed face is not drawn yet; only the flag and the invalidation.
void BtnSetPressed(GObj* button, int pressed) {
    if (pressed)
        button->flags |= kGObjFlagPressed;
    else
        button->flags &= ~kGObjFlagPressed;
    SketchInvalidateObject(button);
}

// INTERIM: BtnDescrKind: the button record is not laid out; its type word stands for the action
// type and no option bit is set.
void BtnDescrKind(GObj* button, int* actionType, int* options) {
    *actionType = button ? reinterpret_cast<ButtonObject*>(button)->type : 0;
    *options = 0;
}
