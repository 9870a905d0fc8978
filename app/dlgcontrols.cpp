// The field exchange's view of a toolkit window; see dlgcontrols.h.
#include "app/dlgcontrols.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/dlgbuild.h"
#include "app/mfsctrls.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "text/mfsnode.h"

namespace {

// The control classes the exchange distinguishes.
DlgClass classOf(wxWindow* w, const std::vector<std::unique_ptr<SmartEdit>>& edits) {
    // A missing control is kNone, apart from kOther, which is a control that exists but is of no
    // class listed here.
    if (!w) return DlgClass::kNone;
    if (dynamic_cast<wxRadioButton*>(w)) return DlgClass::kRadio;
    if (dynamic_cast<wxCheckBox*>(w)) return DlgClass::kCheck;
    // Asked before wxButton, so that a window passing both casts counts as a formula button.
    if (dynamic_cast<CMfsButton*>(w)) return DlgClass::kFormulaButton;
    if (dynamic_cast<wxButton*>(w)) return DlgClass::kPushButton;
    if (dynamic_cast<wxListBox*>(w)) return DlgClass::kList;
    if (dynamic_cast<wxComboBox*>(w)) return DlgClass::kCombo;
    if (dynamic_cast<wxStaticText*>(w)) return DlgClass::kStatic;
    if (dynamic_cast<wxSlider*>(w)) return DlgClass::kSlider;
    if (dynamic_cast<wxTextCtrl*>(w)) {
        // An expression edit is an ordinary wxTextCtrl on the screen. What sets it apart is that a
        // SmartEdit in the list points to that same window, so an edit that is not yet in the list
        // is classed as kEdit.
        for (const auto& e : edits) {
            if (e->Edit() == w) return DlgClass::kSmartEdit;
        }
        return DlgClass::kEdit;
    }
    return DlgClass::kOther;
}

// The controls of a dialog by template id.
class WxDlgControls : public DlgControls {
  public:
    // Only the pointer to the list is kept, so expression edits added to it later are seen by the
    // following calls.
    WxDlgControls(wxWindow* window, const std::vector<std::unique_ptr<SmartEdit>>* edits)
        : window_(window), edits_(edits) {}
    DlgClass ClassOf(int id) override { return classOf(at(id), *edits_); }
    // The result is 0 for off, 1 for on and 2 for undetermined, which are the values of
    // wxCheckBoxState itself, hence the plain cast. A missing control reads as 0.
    int CheckState(int id) override {
        if (auto* r = dynamic_cast<wxRadioButton*>(at(id))) return r->GetValue() ? 1 : 0;
        if (auto* c = dynamic_cast<wxCheckBox*>(at(id))) {
            return c->Is3State() ? static_cast<int>(c->Get3StateValue()) : c->GetValue() ? 1 : 0;
        }
        return 0;
    }
    void SetCheckState(int id, int state) override {
        if (auto* r = dynamic_cast<wxRadioButton*>(at(id))) r->SetValue(state != 0);
        if (auto* c = dynamic_cast<wxCheckBox*>(at(id))) {
            if (c->Is3State()) {
                // Any state but 0 and 2 means checked. A two-state box has no undetermined value,
                // so there 2 sets it checked.
                c->Set3StateValue(state == 2 ? wxCHK_UNDETERMINED
                                  : state    ? wxCHK_CHECKED
                                             : wxCHK_UNCHECKED);
            } else {
                c->SetValue(state != 0);
            }
        }
    }
    // The result is -1 both when nothing is selected and when the control is missing or has no
    // items, since wxNOT_FOUND is -1 as well.
    int Selection(int id) override {
        if (auto* l = dynamic_cast<wxListBox*>(at(id))) return l->GetSelection();
        if (auto* c = dynamic_cast<wxComboBox*>(at(id))) return c->GetSelection();
        // Other item lists (an owner-drawn combo box).
        if (auto* c = dynamic_cast<wxItemContainerImmutable*>(at(id))) return c->GetSelection();
        return -1;
    }
    void SetSelection(int id, int index) override {
        if (auto* l = dynamic_cast<wxListBox*>(at(id))) {
            // An index outside the list clears the selection instead of reaching the toolkit,
            // which expects a valid one: 5 in a list of three items deselects, as -1 does.
            if (index < 0 || index >= int(l->GetCount())) {
                l->SetSelection(wxNOT_FOUND);
            } else {
                l->SetSelection(index);
            }
        }
        if (auto* c = dynamic_cast<wxComboBox*>(at(id))) {
            c->SetSelection(index >= 0 && index < int(c->GetCount()) ? index : wxNOT_FOUND);
        } else if (auto* other = dynamic_cast<wxItemContainerImmutable*>(at(id));
                   other && !dynamic_cast<wxListBox*>(at(id))) {
            other->SetSelection(index >= 0 && index < int(other->GetCount()) ? index : wxNOT_FOUND);
        }
    }
    std::u16string Text(int id) override {
        wxWindow* w = at(id);
        // wxTextEntry covers both edits and combo boxes with a text field. Other controls give
        // their label, in which an ampersand marking a mnemonic is still present.
        if (auto* t = dynamic_cast<wxTextEntry*>(w)) return WxToWide(t->GetValue());
        return w ? WxToWide(w->GetLabel()) : std::u16string();
    }
    void SetText(int id, const std::u16string& text) override {
        wxWindow* w = at(id);
        if (auto* t = dynamic_cast<wxTextEntry*>(w)) {
            // ChangeValue sends no wxEVT_TEXT, while SetValue would. Handlers of that event, such
            // as the one CDocOptions binds to its name edit, therefore do not take a text set by
            // the program for typing.
            t->ChangeValue(WxFromWide(text));
        } else if (w) {
            w->SetLabel(WxFromWide(text));
        }
    }
    void SelectAll(int id) override {
        // Scrolled first: showing a position moves a one-line edit's caret, which drops the
        // selection.
        if (auto* t = dynamic_cast<wxTextCtrl*>(at(id))) {
            t->ShowPosition(t->GetLastPosition());
            t->SelectAll();
        }
    }
    void TextSelection(int id, int* start, int* end) override {
        // The zeros are the answer for a control that is not a text edit: an empty selection at
        // the start.
        long from = 0, to = 0;
        if (auto* t = dynamic_cast<wxTextCtrl*>(at(id))) t->GetSelection(&from, &to);
        *start = static_cast<int>(from);
        *end = static_cast<int>(to);
    }
    void SetTextSelection(int id, int start, int end) override {
        if (auto* t = dynamic_cast<wxTextCtrl*>(at(id))) {
            // Scrolls before selecting for the same reason as SelectAll.
            t->ShowPosition(end);
            t->SetSelection(start, end);
        }
    }
    // The range belongs before the position. A new slider runs from 0 to 100, so a position of 250
    // set first would be cut to 100.
    void SetSliderRange(int id, int minimum, int maximum) override {
        if (auto* s = dynamic_cast<wxSlider*>(at(id))) s->SetRange(minimum, maximum);
    }
    int SliderPosition(int id) override {
        auto* s = dynamic_cast<wxSlider*>(at(id));
        return s ? s->GetValue() : 0;
    }
    void SetSliderPosition(int id, int position) override {
        if (auto* s = dynamic_cast<wxSlider*>(at(id))) s->SetValue(position);
    }
    bool IsEnabled(int id) override {
        wxWindow* w = at(id);
        // Asks for the control's own state, so a control counts as enabled even while its whole
        // dialog is disabled, for instance under another modal dialog.
        return w && w->IsThisEnabled();
    }
    void Enable(int id, bool enable) override {
        if (wxWindow* w = at(id)) w->Enable(enable);
    }
    void Show(int id, bool show) override {
        if (wxWindow* w = at(id)) w->Show(show);
    }
    void Focus(int id) override {
        if (wxWindow* w = at(id)) w->SetFocus();
    }
    void SmartSetValue(int id, double value) override {
        if (SmartEdit* e = smart(id)) e->SetValue(value);
    }
    // False also means that the id has no expression edit, in which case value is left as it was.
    bool SmartGetValue(int id, double* value, DlgExchange* ctx) override {
        SmartEdit* e = smart(id);
        return e && e->GetValue(value, ctx);
    }
    bool SmartEvaluates(int id) override {
        SmartEdit* e = smart(id);
        return e && e->EvaluateText();
    }
    // The caller hands the tree over. With no formula button to receive it, it is freed here, so
    // the caller must not touch it afterwards.
    void SetFormula(int id, MfsNode* tree) override {
        if (auto* b = dynamic_cast<CMfsButton*>(at(id))) {
            b->SetContent(tree);
        } else {
            MfsFreeTree(tree);
        }
    }
    std::u16string FontFace(int id) override {
        wxWindow* w = at(id);
        return w ? WxToWide(w->GetFont().GetFaceName()) : std::u16string();
    }

  private:
    // Nothing is cached: each access searches the children again, so a control put in an owner's
    // place by DlgReplaceOwner is found under the same id.
    wxWindow* at(int id) { return DlgControl(window_, id); }
    // Goes from the id to the window and from there to the SmartEdit wrapped around it; null when
    // the window is not one of the listed edits.
    SmartEdit* smart(int id) {
        wxWindow* w = at(id);
        for (const auto& e : *edits_) {
            if (e->Edit() == w) return e.get();
        }
        return nullptr;
    }
    // Neither pointer is owned.
    wxWindow* window_;
    const std::vector<std::unique_ptr<SmartEdit>>* edits_;
};

}  // namespace

// The window, like the list, has to outlive the result, which searches it at every call.
std::unique_ptr<DlgControls> DlgControlsOf(wxWindow* window,
                                           const std::vector<std::unique_ptr<SmartEdit>>* edits) {
    return std::make_unique<WxDlgControls>(window, edits);
}
