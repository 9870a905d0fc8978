// Action buttons (object class 10, construction 70): the class data, its stored record, the class
// methods, pressing and performing a button's action, the running count and the sketch's list of
// running buttons, automatic captions and shortcut keys. The class methods and the stored record
// are in button.cpp; the running list, performing, pressing and keys in btnaction.cpp; captions
// and hide/show toggles in btncaption.cpp; page links and creation in btncreate.cpp.
#pragma once

#include <cstdint>

#include "geometry/slots.h"
#include "kernel/clock.h"
#include "kernel/gobj.h"

struct SketchRecord;

// The construction of action buttons.
inline constexpr int kBtnConstruction = 70;

// Action types.
inline constexpr int kBtnHide = 0;
inline constexpr int kBtnShow = 1;
inline constexpr int kBtnAnimate = 2;
inline constexpr int kBtnMove = 3;
inline constexpr int kBtnScroll = 4;
inline constexpr int kBtnPageLink = 5;
inline constexpr int kBtnWebLink = 6;
inline constexpr int kBtnPresentation = 7;
inline constexpr int kBtnSound = 8;
inline constexpr int kBtnSound2 = 9;
inline constexpr int kBtnActionCount = 10;

// Flags of hide and show buttons.
inline constexpr uint16_t kBtnSelectAfterShow = 0x01;
inline constexpr uint16_t kBtnFade = 0x02;
inline constexpr uint16_t kBtnAlternate = 0x04;

// The record tag and its fixed sizes.
inline constexpr uint32_t kBtnRecordTag = 2310;
inline constexpr int kBtnFieldBytes = 12;   // action, flags, value, number, left, top
inline constexpr int kBtnHeaderBytes = 12;  // tag, total length, header length

// The class data of an action button.
struct ButtonObject {
    GObj obj;            // the common header
    int32_t action;      // kBtn...
    int32_t number;      // the button's number on its page; page links press it by this number
    uint16_t flags;      // by action; a page link's stored page index around writing and reading
    int16_t value;       // by action
    char16_t* url;       // a web link's address, on the kernel heap, or null
    int32_t storedLeft;  // the screen position written to documents
    int32_t storedTop;
    int32_t running;      // the button's own run plus each motion, sound or member running for it
    Rect16 face;          // relative to the bounds' top-left corner
    uint16_t pageId;      // a page link's target page id
    int32_t member;       // a presentation's next member index
    void* sound;          // a sound button's playing sound, or null
    char16_t key;         // shortcut character, 0 for none
    GObj* owner;          // the presentation that performed this button, or null
    GObj* runningNext;    // the sketch's running list: kNoLink when not listed, null at the end
    ClockStamp deadline;  // when the button's timer is due; 0 at once
};

inline ButtonObject* BtnOf(GObj* obj) {
    return reinterpret_cast<ButtonObject*>(obj);
}

// What creating a button gives its install: the stored fields (the address is handed over).
struct ButtonData {
    int32_t action = 0;
    int32_t number = 0;
    uint16_t flags = 0;
    int16_t value = 0;
    char16_t* url = nullptr;
    int32_t left = 0, top = 0;
    int32_t placed = 0;  // 1: left and top hold the position; 0: the class's default position
};

// --- Class methods ---

// The pickle of construction 70: the button's value list (its motion records) as numeric data.
int BtnPickle(PickleContext* ctx);
// Draws the button with its box mapped through the print scale, then restores it.
void BtnDrawScaled(DrawPort* port, GObj* obj);
// Sets the face and the bounds from the caption's size and the frame metrics.
void BtnRelayout(GObj* obj);
// With obj null releases data; otherwise takes the stored fields of data (may be null), resets
// the running state and gives an animate button its motion records.
int BtnInstall(GObj* obj, void* data);
// Frees the address.
void BtnFree(GObj* obj);
int BtnSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                int32_t* state);
// The class record 2310 (or the bare 12-byte field block when the record kind code is 1).
int BtnStreamRecord(PickleContext* ctx);
uint32_t BtnPropertyMask(GObj* obj);
int BtnColourCategory(GObj* obj);
// The action type of a button and its option bits (bit 2: alternate hide and show), as its
// description sentence chooses by them.
void BtnDescrKind(GObj* button, int* actionType, int* options);
// The genus target i of the button must have (target being the object there now).
int BtnTargetGenus(GObj* button, int i, GObj* target);

// --- Running count and the running list ---

void BtnRunBegin(GObj* button);
// Releases one hold on the button's running count; see the running-count rules.
void BtnRunEnd(GObj* button);
// Appends the button to the current sketch's running list, due after tenths of a second.
void BtnSchedule(GObj* button, int tenths);
void BtnUnschedule(GObj* button);
// Cleans the running state of a button leaving its sketch.
void BtnStopBody(GObj* button);
// Stops every playing sound button of the current sketch; 1 when one was playing.
int BtnStopSoundsBody();
// One poll of the current sketch's running list; 1 while buttons remain listed.
int BtnPollRunningBody();

// --- Pressing and performing ---

// Runs the button's action; presentation is the presentation that runs it, or null. A code.
int BtnPerformBody(GObj* button, GObj* presentation);
// The press of a user: pressed face, perform, alert of a failing code.
int BtnPress(GObj* button);
// 1 when the selection consists only of buttons and one was performed (web links skipped).
int BtnPressSelected();
// 1 when the point lies on the button's face.
int BtnPressTest(GObj* button, Point16 pt);
// Sets (1) or clears (0) the button's pressed flag and invalidates it.
void BtnSetPressed(GObj* button, int pressed);
// Shortcut keys: exact matches first, then ignoring ASCII letter case.
int BtnKeyPress(char16_t key);
int BtnKeyIsValid(char16_t key);
void BtnKeyClear(GObj* button);
int BtnHasUserCaption(GObj* button);

// --- Hide and show buttons, captions, links ---

void BtnSetAction(GObj* button, int action);
void BtnSyncHideShow(GObj* button);
// After obj was hidden or shown: its alternating hide/show children follow.
void BtnSyncTogglesOfBody(GObj* obj);
// The common genus of the button's targets from first, every step-th one; -1 without targets.
int BtnCommonGenus(GObj* button, int first, int step);
// The automatic caption; 4 when it names targets, else 6.
int BtnCaptionTextBody(GObj* button, char16_t* buffer, int size);
// A caption chosen below a measured name (not stored with the document) becomes the automatic
// caption of the button's record, after the record was read or its page link resolved.
void BtnRefreshCaption(GObj* button);
// direction 1: page links store their page's index before writing; 0: the index read becomes
// the page id again.
void BtnUpdateLinksBody(SketchRecord* page, int direction);

// --- Creation ---

inline constexpr int kBtnCreateOpenSheet = 0x01;
inline constexpr int kBtnCreateRecordUndo = 0x02;
inline constexpr int kBtnCreateSelect = 0x04;
// A new button of the action over the targets (chain linked by chainNext), at the class's default
// position. With kBtnCreateOpenSheet the property sheet runs on the new button at its action page
// first: Cancel destroys the button (nothing recorded, the selection put back) and returns null;
// the creation is recorded for undo (kBtnCreateRecordUndo) only once the sheet is confirmed. Null
// when memory runs out.
GObj* BtnCreate(int action, GObj* targets, int options);
// Gives the button the caption "Animirajte ^A|b" (group 18 item 3) naming the genus, plural when
// several, kept over the plain automatic caption. 0, or 100 when out of memory.
int BtnSetAnimateCaption(GObj* button, int genus, int plural);
// Execute handler 25: a button of the type over the selection.
void CmdActionButton(int32_t type);
