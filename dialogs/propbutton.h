// The action-button pages of the object sheet: hide/show (slot 7), move (slot 8), move without
// targets (slot 9) and presentation (slot 11). Their exchanges are declared with the slot table
// in propmodel.h; this header gives the rules their pages share with the shell.
#pragma once

#include <cstdint>
#include <vector>

class DlgControls;
struct FieldDescriptor;
struct GObj;
struct SketchRecord;

// The hide/show page: "Odaberite objekte nakon pokazivanja" (1129) is enabled only while
// "Uvijek pokažite objekte" (1266) or "Naizmjenično sakrijte i pokažite" (1268) is checked.
void PropHideShowEnable(DlgControls* dlg);

// The presentation page's layout after a load: in sequence the pause group shows and the stop
// group hides; otherwise the stop group shows, its time edit and unit only for a stop after a
// time; "posljednje akcije" is enabled only with two actions or more, and the note that the
// button is for one action shows only with a single action.
void PropPresentLayout(DlgControls* dlg, const FieldDescriptor* r, int actions);

// The longest presentation time, in seconds; times are stored in tenths.
inline constexpr double kPropPresentMaxSeconds = 300;

// The buttons of a page that a page link may press: every button but the links, in object order.
std::vector<GObj*> PropLinkTargets(SketchRecord* page);

// --- The animation page (slot 6) ---

// Frees the page's working copy of the motion list (a cancel, or an object gone with the sheet).
void PropAnimationFreeCopy(FieldDescriptor* r);

// A control of the animation page shown exactly when the shown entry's option bits share a bit
// with its mask.
struct PropAnimVisibility {
    int32_t control;
    uint32_t mask;
};
inline constexpr PropAnimVisibility kPropAnimVisibility[] = {
    {1330, 0xC020000},  {1329, 0xC020000},  {1133, 0x40000},    {1324, 0x10000000},
    {1312, 0xC00000},   {1314, 0x1C00000},  {1327, 0x1C00000},  {1325, 0x1C00000},
    {1326, 0x1000000},  {1316, 0x10000000}, {1318, 0x10000000}, {1320, 0x10000},
    {1321, 0x10000},    {1309, 0x21000000}, {1328, 0x2000000},  {1331, 0x40000000},
    {1332, 0x80000000},
};
inline constexpr int kPropAnimPerTime = 1314;    // "jedinica po": continuous changes only
inline constexpr int kPropAnimEveryTime = 1327;  // "jedinica svakih": discrete changes only

// Shows the page's controls by the shown entry's option bits (descriptor 3); the words between
// the amount and the time follow the continuity choice when it is shown.
void PropAnimationLayout(DlgControls* dlg, const FieldDescriptor* r);
// The control that must fit into the sheet: the domain group with a domain, else the speed's.
constexpr int PropAnimationExtent(uint32_t options) {
    return (options & 0x10000000u) ? 1324 : 1320;
}
// The first string (group 17) of the direction menu's four items: forward/backward, counter-
// clockwise/clockwise, or increase/decrease.
constexpr int PropAnimationDirectionItems(uint32_t options) {
    return (options & 0x20000u) ? 13 : (options & 0x4000000u) ? 17 : 21;
}
// The speed menu's commands 1000 ... 1003 and the direction menu's 1010 ... 1013 set their
// descriptors; the control that takes the focus then (the custom speed edit after "ostalo..."),
// else 0.
inline constexpr int kPropAnimSpeedBase = 1000;
inline constexpr int kPropAnimDirectionBase = 1010;
inline constexpr int kPropAnimSpeedItems = 5;  // group 17: "polako" ... "ostalo..."
int PropAnimationCommand(FieldDescriptor* r, int command);
