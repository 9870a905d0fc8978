// The action-button pages of the object sheet: hide/show (slot 7), move (slot 8), move without
// targets (slot 9) and presentation (slot 11). Their exchanges are declared with the slot table
// in propmodel.h; this header gives the rules their pages share with the shell.
#pragma once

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
