// Dialogs built from templates; see dlgbuild.h.
#include "app/dlgbuild.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/textctrl.h>

#include "app/wxtext.h"

namespace {

// A button whose template text is the toolkit's own label for its id ("OK" on OK) would show the
// desktop's word instead; it keeps the template's text.
void keepTemplateText(wxButton* button, const wxString& text) {
    // The text is kept only where it is a stock button's own word. An empty text, one with a
    // mnemonic or one that differs from the stock label is left as wxButton made it. The id test
    // comes before wxIsStockLabel, so that one is asked about stock ids only.
    if (text.empty() || text.Contains('&') || !wxIsStockID(button->GetId()) ||
        !wxIsStockLabel(button->GetId(), text))
        return;
    // The stock calls are deprecated in GTK 3, so the warning is silenced around this one call.
    // The flag has to be cleared before the label is set: while it is on, GTK reads the label as
    // the name of a stock item instead of as text.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_button_set_use_stock(GTK_BUTTON(button->GetHandle()), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_button_set_label(GTK_BUTTON(button->GetHandle()), text.utf8_str());
}

// Such controls get a fresh window id that nobody can know beforehand, so this name is the only
// mark by which DlgControl and DlgTemplateId recognise them.
constexpr char kNoIdName[] = "65535";  // the window name of template controls without an id
constexpr int kHighFirst = 58112;      // the print preview bar's commands
constexpr int kHighLast = 58119;
// The eight commands take 5990 to 5997. For example 58114 becomes 58114 - 58112 + 5990 = 5992, and
// DlgTemplateId turns 5992 back into 58114.
constexpr int kHighToolkitFirst = 5990;
}  // namespace

wxWindowID DlgWindowId(int templateId) {
    switch (templateId) {
        case 1:
            return wxID_OK;
        case 2:
            return wxID_CANCEL;
        case 6:
            return wxID_YES;
        case 7:
            return wxID_NO;
        // Two template ids share one window id here, so the way back is not exact: DlgTemplateId
        // answers 57670 for a control built with id 9, while DlgControl finds it by either number.
        case 9:
        case 57670:
            return wxID_HELP;
        case static_cast<int>(kDlgNoId):
            return wxID_ANY;
        default:
            // The print preview bar's command ids lie above the toolkit's 16-bit window ids: they
            // take a part of its own range that no template uses.
            if (templateId >= kHighFirst && templateId <= kHighLast)
                return templateId - kHighFirst + kHighToolkitFirst;
            return templateId;
    }
}

int DlgTemplateId(const wxWindow* control) {
    // 0 stands for "no control" in both directions: DlgControl gives null for it.
    if (!control) return 0;
    // The name is tested before the id, because the id of such a control is one the toolkit made
    // up and would otherwise be returned as if it were a template id.
    if (control->GetName() == kNoIdName) return static_cast<int>(kDlgNoId);
    switch (control->GetId()) {
        case wxID_OK:
            return 1;
        case wxID_CANCEL:
            return 2;
        case wxID_YES:
            return 6;
        case wxID_NO:
            return 7;
        case wxID_HELP:
            return 57670;
        default:
            if (control->GetId() >= kHighToolkitFirst &&
                control->GetId() <= kHighToolkitFirst + (kHighLast - kHighFirst))
                return control->GetId() - kHighToolkitFirst + kHighFirst;
            return control->GetId();
    }
}

void DlgTakeOwnerPlace(wxWindow* owner, wxWindow* replacement) {
    if (!owner) return;
    // The move has to come before Destroy, since it needs the owner still alive among the same
    // parent's children. With a null replacement the owner is simply removed.
    if (replacement && replacement != owner) replacement->MoveAfterInTabOrder(owner);
    owner->Destroy();
}

// Searches direct children only, in their order, so of several controls with one id the first
// wins. A control nested in a panel inside the window is not found.
wxWindow* DlgControl(wxWindow* window, int templateId) {
    if (!window || templateId == 0) return nullptr;
    if (templateId == static_cast<int>(kDlgNoId)) {
        for (wxWindow* child : window->GetChildren()) {
            if (child->GetName() == kNoIdName) return child;
        }
        return nullptr;
    }
    const wxWindowID id = DlgWindowId(templateId);
    for (wxWindow* child : window->GetChildren()) {
        // The name is checked too, so that a toolkit-made id that happens to equal the wanted one
        // is no match; controls without an id are reachable through 65535 alone.
        if (child->GetId() == id && child->GetName() != kNoIdName) return child;
    }
    return nullptr;
}

// Dialog units are converted with the window's current font, so the font must be set before this
// call. With an average character of 8 by 16 pixels, a control of 50 by 14 units becomes 50 * 8 /
// 4 = 100 by 14 * 16 / 8 = 28 pixels.
void DialogBuild(wxWindow* window, const DialogTemplate& t) {
    if (auto* dialog = dynamic_cast<wxDialog*>(window)) {
        dialog->SetTitle(WxFromWide(t.caption));
        dialog->SetClientSize(window->ConvertDialogToPixels(wxSize(t.w, t.h)));
    }
    // kCount is no radio button, so a radio button that is the template's very first control still
    // opens a group.
    DlgKind previous = DlgKind::kCount;
    for (int i = 0; i < t.controlCount; ++i) {
        const DialogControl& c = t.controls[i];
        const wxPoint pos = window->ConvertDialogToPixels(wxPoint(c.x, c.y));
        const wxSize size = window->ConvertDialogToPixels(wxSize(c.w, c.h));
        const wxWindowID id = DlgWindowId(c.id);
        const wxString text = WxFromWide(c.text);
        // Any name other than the marker would do for controls that have an id; the lookups
        // compare with the marker only.
        const wxString name = c.id == kDlgNoId ? wxString(kNoIdName) : wxString("dlg");
        wxWindow* w = nullptr;
        switch (c.kind) {
            case DlgKind::kLText:
            case DlgKind::kCText:
            case DlgKind::kRText: {
                const long align = c.kind == DlgKind::kLText   ? wxALIGN_LEFT
                                   : c.kind == DlgKind::kCText ? wxALIGN_CENTRE_HORIZONTAL
                                                               : wxALIGN_RIGHT;
                // Without wxST_NO_AUTORESIZE a later change of the label would shrink or widen the
                // control to its text, and centred or right-aligned text would lose its place in
                // the template's rectangle.
                w = new wxStaticText(window, id, text, pos, size, align | wxST_NO_AUTORESIZE, name);
                break;
            }
            case DlgKind::kPush:
            case DlgKind::kDefPush: {
                auto* b = new wxButton(window, id, text, pos, size, 0, wxDefaultValidator, name);
                // Works on the native GTK widget, so it can only follow the button's creation.
                keepTemplateText(b, text);
                if (c.kind == DlgKind::kDefPush) b->SetDefault();
                w = b;
                break;
            }
            case DlgKind::kEdit: {
                long style = 0;
                if (c.flags & kDlgMultiline) style |= wxTE_MULTILINE;
                if (c.flags & kDlgReadOnly) style |= wxTE_READONLY;
                if (c.flags & kDlgVScroll) style |= wxVSCROLL;
                w = new wxTextCtrl(window, id, text, pos, size, style, wxDefaultValidator, name);
                break;
            }
            case DlgKind::kCombo:
            case DlgKind::kComboList: {
                long style = c.kind == DlgKind::kComboList ? wxCB_READONLY : wxCB_DROPDOWN;
                if (c.flags & kDlgSort) style |= wxCB_SORT;
                // The template's height is that of the dropped list; the box keeps its own.
                w = new wxComboBox(window, id, wxEmptyString, pos, wxSize(size.x, wxDefaultCoord),
                                   0, nullptr, style, wxDefaultValidator, name);
                break;
            }
            case DlgKind::kList:
                w = new wxListBox(window, id, pos, size, 0, nullptr,
                                  (c.flags & kDlgSort) ? wxLB_SORT : 0, wxDefaultValidator, name);
                break;
            case DlgKind::kGroup:
                w = new wxStaticBox(window, id, text, pos, size, 0, name);
                break;
            case DlgKind::kCheck:
            case DlgKind::kCheck3:
                // A three-state box also needs the second flag for the user to reach the third
                // state by clicking; with wxCHK_3STATE alone only the program could set it.
                w = new wxCheckBox(
                    window, id, text, pos, size,
                    c.kind == DlgKind::kCheck3 ? wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER : 0,
                    wxDefaultValidator, name);
                break;
            case DlgKind::kRadio:
                // Any other control between two radio buttons ends the run. For radio, radio,
                // text, radio the first and the last open a group, and the second joins the first.
                w = new wxRadioButton(window, id, text, pos, size,
                                      previous == DlgKind::kRadio ? 0 : wxRB_GROUP,
                                      wxDefaultValidator, name);
                break;
            case DlgKind::kSlider:
                // The range of 0 to 100 and the position 0 are only a start; the exchange sets its
                // own through SetSliderRange and SetSliderPosition.
                w = new wxSlider(window, id, 0, 0, 100, pos, size, wxSL_HORIZONTAL,
                                 wxDefaultValidator, name);
                break;
            case DlgKind::kProgress:
                w = new wxGauge(window, id, 100, pos, size, wxGA_HORIZONTAL, wxDefaultValidator,
                                name);
                break;
            // A placeholder that holds the rectangle, the id and the place in the tab order until
            // DlgReplaceOwner reads them and puts the real control there.
            case DlgKind::kOwner:
            case DlgKind::kCount:
                w = new wxWindow(window, id, pos, size, 0, name);
                break;
        }
        previous = c.kind;
        if (c.flags & kDlgHidden) w->Hide();
        if (c.flags & kDlgDisabled) w->Disable();
    }
}

// The lambdas capture nothing; the window travels as the user pointer, so the result must not be
// used after the window is gone. Controls are looked up anew at each call, and the reader returns
// false, with the box untouched, for an id that has no control.
DlgRectAccess DlgRectAccessOf(wxWindow* window) {
    return DlgRectAccess{window,
                         [](void* u, int id, DlgBox* b) {
                             wxWindow* w = DlgControl(static_cast<wxWindow*>(u), id);
                             if (!w) return false;
                             *b = DlgBoxOf(w->GetRect());
                             return true;
                         },
                         [](void* u, int id, const DlgBox& b) {
                             wxWindow* w = DlgControl(static_cast<wxWindow*>(u), id);
                             // The edges are exclusive, so plain differences give the size: left
                             // 10 and right 110 make a width of 100.
                             w->SetSize(b.left, b.top, b.right - b.left, b.bottom - b.top);
                             w->Refresh();
                         }};
}

DlgBox DlgBoxOf(const wxRect& r) {
    // Adds the full width and height instead of using GetRight and GetBottom, which name the last
    // pixel inside: x 10 and width 100 give 110 here, but 109 from GetRight.
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
