// The dialog services that the kernel calls: custom colours, colour values, the marked switches
// of the transformation settings, and the dialogs that kernel commands run on their records.
// Like the shell's record, this one compiles into the engine and the shell installs its own at
// start-up. Records change only on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>

#include "text/textsvc.h"

// The record that the colour-by-parameter commands hand to their dialogs.
struct ParamColorDialogRecord {
    int32_t model;       // 0 colour (or red, green, blue), 1 black and white (or hue, sat., value)
    int32_t repetition;  // 0 none, 1 in one direction, 2 in both directions
    double start;        // domain start
    double end;          // domain end
};

// The program-wide records of the one-value and the three-value colour dialogs.
extern ParamColorDialogRecord UniColorizeSettings;
extern ParamColorDialogRecord TriColorizeSettings;

// A list of named items that a dialog edits in place (renamed, reordered, removed).
struct UserStringList {
    int32_t count;                                          // items
    int32_t current;                                        // 1-based current item; 0 none
    int32_t* ids;                                           // one id per item
    char16_t (*texts)[256];                                 // one text per item
    int32_t editable;                                       // 0: names cannot be edited
    int32_t reorder;                                        // 0: items cannot be dragged
    void* user;                                             // handed to both callbacks
    void (*select)(int32_t id, void* user);                 // id 0: nothing selected
    int (*rename)(int32_t id, char16_t* text, void* user);  // 0 when it changed the text
};

// Called by a colour dialog after every change of its record (the kernel's dialog callback,
// handed the record); non-zero reloads the dialog.
using ParamColorDialogRefresh = int (*)(void* record);

struct DialogServices {
    uint32_t* (*ColorGetDefaultList)();
    void (*ColorSetCustomList)(uint32_t* list);
    uint32_t* (*ColorCurrentCustomList)();
    void (*ColorSchemeInit)(uint32_t* scheme);
    void (*PropSetMarkedFlag)(void* transformSettings, int n, int flag);
};

const DialogServices* DialogServicesDefault();
const DialogServices* DialogServicesInstall(const DialogServices* services);

// A new kernel block of 17 words: count 16, then the sixteen default custom colours; null when
// out of memory.
uint32_t* ColorGetDefaultList();
// Frees the installed list, copies at most 16 colours of list into the custom colours and keeps
// list (a kernel block, owned from now on). Null frees the installed list, keeps the colours and
// installs none. Installing the installed list again only copies its colours.
void ColorSetCustomList(uint32_t* list);
// The installed custom-colour list {count, colours}, or null. New interiors draw their random
// colours from it.
uint32_t* ColorCurrentCustomList();
// Fills the 15 default colours of the colour categories: entries taken from the sixteen default
// colours, the system window colour for the background (7) and a contrast colour for texts (9)
// and the no-class category (11): black on a window whose red + green + blue is 288 or more,
// else white.
void ColorSchemeInit(uint32_t* scheme);

// The sixteen default custom colours, 0x00BBGGRR.
extern const std::array<uint32_t, 16> ColorDefaults;
// The current custom colours that the colour chooser edits: the defaults at start, then the first
// colours of each list installed.
extern std::array<uint32_t, 16> ColorCustom;
// The packed colour of a style's colour record: components minus 1, true; an unset record (red
// 0 or less) gives 0x10000 and false.
bool ColorToRgb(const MfsStyle* style, uint32_t* out);
// Stores a packed colour into a style's colour record (each component plus 1).
void ColorFromRgb(MfsStyle* style, uint32_t rgb);
// For modes 6 and 7 (the colour preferences): the current sketch's view port takes the sketch's
// colours again and the document's views are redrawn. Nothing for other modes or without a
// document with a sketch view.
void ColorApplySchemeForMode(int mode);
// Per channel out = x a + (1 - x) b, truncated towards zero (0x00BBGGRR colours).
void ColorBlend(uint32_t* out, uint32_t a, uint32_t b, float x);
// Sets or clears the marked switches of the transformation settings that belong to marked-object
// slot n + 2.
void PropSetMarkedFlag(void* transformSettings, int n, int flag);
