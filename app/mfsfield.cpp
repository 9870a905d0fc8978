// The formula field of a dialog: an expression edit and, on the same rectangle, the object-text
// window shown while the field refers to a sketch object. See mfsctrls.h.
#include "app/mfsctrls.h"
#include "app/smartedit.h"
#include "dialogs/dlgfield.h"
#include "kernel/gobj.h"

namespace {
// Switches a dialog field between a number edit and an object display laid over it. The pointer in
// item[1] alone decides which one is active: null means the edit, anything else the display.
// MfsFieldCreate has to run first, because the other functions use both windows without creating
// them. Changing or dropping the object does not swap the windows; MfsFieldUpdateFocus does that
// from the pointer's current value.
GObj* fieldObject(const MfsField* f) {
    return f && f->item ? static_cast<GObj*>(f->item[1].value.p) : nullptr;
}
}  // namespace

void MfsFieldCreate(MfsField* f, wxTextCtrl* edit, wxWindow* displayPlaceholder,
                    FieldDescriptor* item) {
    f->item = item;
    f->rect = edit->GetRect();
    f->edit = new SmartEdit(nullptr, edit);
    const wxRect r = displayPlaceholder ? displayPlaceholder->GetRect() : f->rect;
    f->display = new CMFSGObjWnd(edit->GetParent(), wxID_ANY, r.GetPosition(), r.GetSize());
    // The placeholder may be the edit itself, which must stay visible for number entry.
    if (displayPlaceholder && displayPlaceholder != edit) displayPlaceholder->Hide();
    f->display->SetSource(&item[1], 0);
    // The edit shows the display's focus colour while it has the focus.
    const wxColour pink = f->display->FocusColour();
    // The handlers capture the colour by value, so they never reach into the display, which
    // MfsFieldDestroy deletes while the edit lives on. Skip lets the edit's own focus handling run
    // as well.
    edit->Bind(wxEVT_SET_FOCUS, [edit, pink](wxFocusEvent& e) {
        e.Skip();
        edit->SetBackgroundColour(pink);
        edit->Refresh();
    });
    edit->Bind(wxEVT_KILL_FOCUS, [edit](wxFocusEvent& e) {
        e.Skip();
        edit->SetBackgroundColour(*wxWHITE);
        edit->Refresh();
    });
}

void MfsFieldUpdateFocus(MfsField* f) {
    wxTextCtrl* edit = f->edit->Edit();
    wxWindow* focus = wxWindow::FindFocus();
    const bool inside = focus == edit || focus == f->display;
    // Focus is parked on the parent before either window is hidden or disabled; the last line
    // hands it to the one shown.
    if (inside) edit->GetParent()->SetFocus();
    // A hidden edit is not validated when it loses the focus.
    f->edit->SetNoValidation(fieldObject(f) != nullptr);
    if (fieldObject(f)) {
        f->display->SetValue();
        // ChangeValue, unlike SetValue, sends no text event, so emptying the edit does not look
        // like typing.
        edit->ChangeValue(wxEmptyString);
        edit->Hide();
        edit->Disable();
        f->display->Enable();
        f->display->Show();
    } else {
        f->edit->SetValue(f->item[0].value.d);
        f->display->DropContent();
        f->display->Hide();
        f->display->Disable();
        edit->Enable();
        edit->Show();
    }
    if (inside) (fieldObject(f) ? static_cast<wxWindow*>(f->display) : edit)->SetFocus();
}

void MfsFieldSetText(MfsField* f, const wxString& text) {
    // The object must go first, so that the update takes the edit branch. That branch writes
    // item[0]'s number into the edit, hence the text is set afterwards.
    f->display->DropContent();
    MfsFieldUpdateFocus(f);
    wxTextCtrl* edit = f->edit->Edit();
    edit->SetValue(text);
    edit->SetInsertionPoint(text.empty() ? 0 : 1);
    edit->ShowPosition(edit->GetInsertionPoint());
}

// Leaves visibility and item[0] alone; the next MfsFieldUpdateFocus shows the edit with that
// number again.
void MfsFieldClear(MfsField* f) {
    f->display->DropContent();
    f->edit->Edit()->ChangeValue(wxEmptyString);
}

void MfsFieldSetFocus(MfsField* f) {
    if (fieldObject(f)) {
        f->display->SetFocus();
        return;
    }
    wxTextCtrl* edit = f->edit->Edit();
    edit->SetFocus();
    edit->SelectAll();
    edit->ShowPosition(edit->GetLastPosition());
}

wxSize MfsFieldGetRect(const MfsField* f) {
    wxSize size = f->display->IdealSize();
    // Each dimension grows separately: an ideal 60 x 30 over a field of 80 x 20 gives 80 x 30.
    size.IncTo(f->rect.GetSize());
    return size;
}

void MfsFieldDestroy(MfsField* f) {
    if (f->display) f->display->Destroy();
    delete f->edit;
    f->display = nullptr;
    f->edit = nullptr;
}
