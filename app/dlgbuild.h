// Dialogs built at run time from the templates of res/: each control made at the pixel rectangle
// of its dialog units in the window's font, under the toolkit id its template id maps to, so that
// a control is found again by its template id. Ids 1, 2, 6, 7, 9 and 57670 take the toolkit's
// stock ids; 65535 (no id) takes a fresh one and is found by its window name.
#pragma once

#include <wx/window.h>

#include <utility>

#include "dialogs/dlglayout.h"
#include "kernel/restable.h"

// The window id of a template id: 1 wxID_OK, 2 wxID_CANCEL, 6 wxID_YES, 7 wxID_NO, 9 and 57670
// wxID_HELP, 65535 a fresh toolkit id, 58112-58119 5990-5997; every other id is itself.
wxWindowID DlgWindowId(int templateId);
// The control of window with a template id (the first one for 65535), or null.
wxWindow* DlgControl(wxWindow* window, int templateId);
// The template id of a control (65535 for an id of the toolkit's).
int DlgTemplateId(const wxWindow* control);
// Puts replacement, a window made for a template's owner control, in the owner's place in the
// tab order and destroys the owner. A window made later is last among its parent's children, and
// Tab would reach it after the dialog's buttons.
void DlgTakeOwnerPlace(wxWindow* owner, wxWindow* replacement);
// Replaces the control of a template id by a window of class W made from args, the id and the
// control's rectangle, in its place in the tab order; null (nothing made) without that control.
template <class W, class... Args>
W* DlgReplaceOwner(wxWindow* window, int id, Args&&... args) {
    wxWindow* owner = DlgControl(window, id);
    if (!owner) return nullptr;
    W* made = new W(std::forward<Args>(args)..., DlgWindowId(id), owner->GetRect());
    DlgTakeOwnerPlace(owner, made);
    return made;
}
// Creates the template's controls as children of window (a wxDialog or wxPanel) at the pixel
// rectangles of their dialog units in window's font, sets a dialog's caption and client size.
// The controls' kinds: statics, buttons, edits, combo boxes, lists, group boxes, check boxes,
// radio buttons (the first of a run starts a group), sliders, gauges; an owner control is a
// plain window the code replaces. Controls flagged hidden or disabled start so.
void DialogBuild(wxWindow* window, const DialogTemplate& t);
// The rectangles of window's controls by template id, for DialogRelayout (a control moved is
// repainted).
DlgRectAccess DlgRectAccessOf(wxWindow* window);
// A toolkit rectangle as the dialog geometry's box (right and bottom exclusive).
DlgBox DlgBoxOf(const wxRect& r);
