// The rules of the translate, rotate and dilate dialogs, free of the toolkit: the descriptions of
// the marked items (markup trees from the marked-object slots of the current sketch), the
// translation's visibility table, and each dialog's load and save over its controls and the
// transformation command's dialog record. The windows in app/ only attach their controls and call
// these.
#pragma once

#include <cstdint>

#include "geometry/xform.h"
#include "text/descr.h"

class DlgControls;
struct DlgExchange;
struct MfsNode;
struct MfsParseContext;

// Template ids of the three dialogs and the message of a missing centre.
inline constexpr int kXformTranslateTemplate = 140;
inline constexpr int kXformRotateTemplate = 141;
inline constexpr int kXformDilateTemplate = 142;
inline constexpr int kXformMsgNoCentre = 36890;

// The description of slot's object, or null when the slot's group is not valid: a value's name
// caption, any other object's name.
MfsNode* XformDescribeSlot(int slot);
// Item `item` of string group 17 read with "%1", "%2", "%3" standing for the objects of slots a,
// b and d; null unless the three groups are valid, or when the template does not read.
MfsNode* XformDescribeTemplate(int a, int b, int item, int d);
// The record a description template's parse carries: the standard description record first,
// then the objects "%1", "%2", "%3" stand for.
struct XformDescribeObjects {
    DescrParseData base;
    GObj* objects[3];
};
// The argument callback of those templates (callerData: an XformDescribeObjects): "1" to "4" the
// matching object's name, "%2" without an object the text of item 51 of group 17, anything else
// the standard description arguments. 2 when no node could be made.
int XformDescribeArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context);
// The marked items: the centre ("Oko središta A"), the marked angle (a value from slot 12, else
// the mark of slot 13, else the three points of slots 8, 7, 6), the marked ratio (a value from
// slot 14, else two segments 17 over 16, else the distances of slots 21, 19 over 21, 20). Null
// when nothing is marked.
MfsNode* XformDescribeCentre();
MfsNode* XformDescribeAngle();
MfsNode* XformDescribeRatio();

// Forms and conditions of the translation's visibility table.
inline constexpr uint8_t kXformFormPolar = 1;
inline constexpr uint8_t kXformFormRect = 2;
inline constexpr uint8_t kXformFormMarked = 4;
inline constexpr uint8_t kXformTypedDist = 1;
inline constexpr uint8_t kXformMarkedDist = 2;
inline constexpr uint8_t kXformTypedAngle = 4;
inline constexpr uint8_t kXformMarkedAngle = 8;
inline constexpr uint8_t kXformTypedVert = 16;
inline constexpr uint8_t kXformMarkedVert = 32;

// What a control whose form matches but whose condition does not becomes.
enum class XformOtherwise : uint8_t { kHidden, kShownEnabled, kShownDisabled };

struct XformVisibilityRow {
    int16_t control;
    uint8_t forms;       // kXformForm* bits
    uint8_t conditions;  // kXform*Dist/Angle/Vert bits; the row applies when one of them holds
    XformOtherwise otherwise;
};
inline constexpr int kXformVisibilityRows = 23;
extern const XformVisibilityRow XformVisibilityTable[kXformVisibilityRows];

// The condition bits the record's choices give.
uint8_t XformConditions(const XformDialogRecord* record);
// Applies the table: a control whose form does not match is hidden and disabled; form and
// condition matching shows and enables it; otherwise the row's last column.
void XformApplyVisibility(DlgControls* dlg, int form, uint8_t conditions);

// The sketch's units the dialogs show: 0 pixels, 1 cm, 2 inches; 0 radians, 1 degrees, 2 directed
// degrees.
struct XformUnits {
    int distance;
    int angle;
};
// The current sketch's units (0, 0 without one).
XformUnits XformSketchUnits();

// Loads each dialog's controls from the record and the marked slots.
void XformTranslateLoad(DlgControls* dlg, const XformDialogRecord* record, XformUnits units);
void XformRotateLoad(DlgControls* dlg, const XformDialogRecord* record, XformUnits units);
void XformDilateLoad(DlgControls* dlg, const XformDialogRecord* record);
// Saves the controls into the record; the valid flag is written last. A visible typed value that
// is not a number fails the save and clears the flag. With report set (an OK, not a radio, pick or
// keystroke save) the edit reports it with the focus on it, and rotation and dilation without a
// marked centre show message 36890; without it they only fail.
bool XformTranslateSave(DlgControls* dlg, XformDialogRecord* record, DlgExchange* ctx, bool report);
bool XformRotateSave(DlgControls* dlg, XformDialogRecord* record, DlgExchange* ctx, bool report);
bool XformDilateSave(DlgControls* dlg, XformDialogRecord* record, DlgExchange* ctx, bool report);

// The controls whose clicks do not count as leaving a field, zero-terminated.
extern const int32_t XformTranslateSuppressIds[];
extern const int32_t XformRotateSuppressIds[];
extern const int32_t XformDilateSuppressIds[];
