// Action buttons (object class 10): their record and class methods.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

// The class data of an action button.
// INTERIM: not laid out yet.
struct ButtonObject {
    GObj obj;  // the common header
    int32_t type;
    int32_t number;  // the button's number on its page; page links press it by this number
    void* url;
    char16_t mnemonic;  // the typed caption's underlined character, 0 for none
    int32_t running;    // positive while the button's action runs
};

int BtnPickle(PickleContext* ctx);
void BtnDrawScaled(DrawPort* port, GObj* obj);
void BtnRelayout(GObj* obj);
int BtnInstall(GObj* obj, void* data);
void BtnFree(GObj* obj);
int BtnSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                int32_t* state);
int BtnStreamRecord(PickleContext* ctx);
uint32_t BtnPropertyMask(GObj* obj);
int BtnColourCategory(GObj* obj);
// The action type of a button and its option bits (bit 2: acts on its objects at once), as its
// description sentence chooses by them.
void BtnDescrKind(GObj* button, int* actionType, int* options);
// Releases the button's hold for one motion or sound it started (its running count).
void BtnRunEnd(GObj* button);
// 1 when the point lies on the button's face.
int BtnPressTest(GObj* button, Point16 pt);
// Performs the pressed button and clears its pressed flag.
void BtnPress(GObj* button);
// Sets (1) or clears (0) the button's pressed flag and invalidates it.
void BtnSetPressed(GObj* button, int pressed);
