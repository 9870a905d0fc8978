// The preferences model: the kernel side of the preferences sheet. An opening copies KernelPrefs
// into a working copy, lays the current sketch's settings over it, builds one FieldDescriptor
// record per page from the working copy, runs the sheet through UiRunDialog and, on OK, stores the
// records back and applies the working copy to KernelPrefs, to the current sketch or to both (the
// apply-to boxes "Ovaj sketch" and "Nove sketcheve"). Then what depends on the changed values is
// refreshed: labels, colours, the recomputation, the tools folder and the drawing back end.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "dialogs/prefdlg.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"

struct DocRecord;
struct SketchRecord;

// Exchange operations of the page rows.
inline constexpr int kPrefLoad = 0;
inline constexpr int kPrefStore = 1;
inline constexpr int kPrefRelease = 2;

// The working copy the page records are loaded from and stored into (meaningful during an
// opening only).
extern KernelPrefsRecord PrefWorkCopy;
// 1 when the working copy's settings block came from the current sketch: the apply-to boxes work
// only then.
extern int PrefSettingsFromSketch;
// 0 this sketch only, 1 new sketches only, 2 both; set anew at each opening.
extern int PrefApplyMode;
// The page (row) active when the sheet last closed; kept for the whole run.
extern int PrefLastPage;
// The distance unit in which the system page shows speed and resolution, and its two labels.
extern int PrefSystemUnit;
extern char16_t PrefSpeedUnitLabel[256];
extern char16_t PrefResolutionUnitLabel[256];
// The sheet's kernel data.
extern PreferencesRecord PrefRecord;

// The seven page rows: descriptor count, exchange (operation, unused, record), defaults and help
// topic.
extern const std::array<PropSlotDesc, kPrefRows> PrefPageTable;

// Runs the sheet (basic for 0, advanced otherwise: 2 opens on the system page) and applies the
// result. Execute handler 36 and the main frame's preferences command.
void PrefApplyAll(int32_t advanced);
// Builds the page records (rows 0 ... 3, and 4 ... 6 when advanced is above 0; a basic sheet's
// rows 4 ... 6 are freed), loads them from the working copy and chooses the page to open on.
void PrefPagesBuild(int advanced);
// Remembers the active page, then stores (confirmed) or releases every built row, row 6 first.
void PrefPagesEnd(int confirmed);
// Frees every page record (their contents released or stored before) and clears the pointers.
void PrefPagesFree();
// The sheet's callback after a saved change: the locus and plot samples follow the maximum, and a
// new distance unit converts the system page. 1 when either changed a field: the sheet reloads.
int PrefSheetCallback(void* data);
// "Ponovno postavljanje svih postavki": every page back to the defaults, custom colours included.
// Reaches KernelPrefs and the sketch only if the sheet is then confirmed. Returns 1.
int PrefResetAll();
// Renews every label of the current sketch (after the italic-labels flag changed).
void PrefRefreshObjects();
// UiForEachDocument callback after the drawing back end changed: recomputes every page of the
// document and updates the views of its front page. Returns 1.
int PrefBackendRefreshDoc(DocRecord* doc, SketchRecord* front, void* user);
// Loads the two unit labels of the system unit.
void PrefSystemUnitLabels();

// The system page's resolution field on saving (control id, descriptor 2): a resolution outside
// the whole numbers of the system unit that lie within the bounds a stored resolution is held to
// is refused with the range message, and the field shows the nearer bound. True when it is within
// them or validation is quiet.
bool PrefResolutionFieldSave(DlgControls* dlg, int id, FieldDescriptor* field, DlgExchange* ctx);

// The page exchanges (operation kPrefLoad, kPrefStore or kPrefRelease; 0, or 100 when the text
// page's style copy cannot be allocated) and their defaults.
int PrefPageUnitExchange(int operation, GObj* unused, FieldDescriptor* r);
int PrefPageColorExchange(int operation, GObj* unused, FieldDescriptor* r);
int PrefPageTextExchange(int operation, GObj* unused, FieldDescriptor* r);
int PrefPageStylusExchange(int operation, GObj* unused, FieldDescriptor* r);
int PrefPageExportExchange(int operation, GObj* unused, FieldDescriptor* r);
int PrefPageSampleExchange(int operation, GObj* unused, FieldDescriptor* r);
int PrefPageSystemExchange(int operation, GObj* unused, FieldDescriptor* r);
void PrefPageUnitDefaults(FieldDescriptor* r);
void PrefPageColorDefaults(FieldDescriptor* r);
void PrefPageTextDefaults(FieldDescriptor* r);
void PrefPageStylusDefaults(FieldDescriptor* r);
void PrefPageExportDefaults(FieldDescriptor* r);
void PrefPageSampleDefaults(FieldDescriptor* r);
void PrefPageSystemDefaults(FieldDescriptor* r);
