// The parameter and multiple-label dialogs; see labeldlgs.h.
#include "app/labeldlgs.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <iterator>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "app/mfsctrls.h"
#include "app/wxtext.h"
#include "calc/calcobj.h"
#include "dialogs/labelmulti.h"
#include "dialogs/paramdlg.h"
#include "dialogs/smartrules.h"
#include "docfile/prefs.h"
#include "kernel/sketch.h"

namespace {

// DlgBox holds edges, not a size: a control at x 10 and 50 wide gives left 10 and right 60.
DlgBox boxOf(const wxRect& r) {
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// The rectangles of a window's controls for the relayout rules.
DlgRectAccess rectsOf(wxWindow* window) {
    // The two functions capture nothing and get the window back as u, so the record holds a bare
    // pointer and must not be used after the window is gone. An id without a control makes the
    // getter answer false and the setter do nothing.
    return {window,
            [](void* u, int id, DlgBox* b) {
                wxWindow* w = DlgControl(static_cast<wxWindow*>(u), id);
                if (!w) return false;
                *b = boxOf(w->GetRect());
                return true;
            },
            [](void* u, int id, const DlgBox& b) {
                if (wxWindow* w = DlgControl(static_cast<wxWindow*>(u), id))
                    w->SetSize(b.left, b.top, b.right - b.left, b.bottom - b.top);
            }};
}

// Edits the caller's command record in place: a load fills the controls from it and a save writes
// them back, both through DoDataExchange. The dialog does not own the record, which must stay
// alive as long as the dialog does.
class ParameterDlg : public CDVNDialog {
  public:
    ParameterDlg(wxWindow* parent, const KernelDialogRequest& request)
        : CDVNDialog(request.callback, kParameterTemplate, request.data, false, parent),
          record_(static_cast<ParameterCommandRecord*>(request.data)) {
        SetPositionFamily(DlgPositionFamily::kParameter);
        // Without current settings both units keep their starting value 0.
        if (const DocSettingsBlock* s = SketchCurrentSettings()) {
            angleUnit_ = s->angleUnit;
            distanceUnit_ = s->distanceUnit;
        }
        // The title is read as a terminated string next, so its last place is forced to 0 first.
        // This writes into the caller's record.
        record_->title[std::size(record_->title) - 1] = 0;
        if (record_->title[0]) SetCaption(WxFromWide(record_->title));
        Bind(wxEVT_RADIOBUTTON, &ParameterDlg::onRadio, this);
        Bind(wxEVT_TEXT, &ParameterDlg::onText, this);
    }

    void OnInitDialog() override {
        AttachSmartEdit(kParamValueEdit, nullptr);
        // Bit 0 of showUnits clear means the units are dropped: the rules move the controls and
        // give the smaller client size.
        if (!(record_->showUnits & 1)) {
            const wxSize c = GetClientSize();
            const DlgPoint size =
                ParameterDialogDropUnits(Controls(), rectsOf(this), DlgPoint{c.x, c.y});
            // The old size limits are lifted first, as they could hold the dialog at its former
            // size; afterwards smallest and largest are both set to the new size, which fixes it.
            SetSizeHints(wxDefaultSize, wxDefaultSize);
            SetClientSize(size.x, size.y);
            SetSizeHints(GetSize(), GetSize());
        }
        // After the load that follows, and after the toolkit's own focus on showing.
        CallAfter([this] { ParameterDialogFocus(Controls(), record_); });
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        if (!ctx->save) {
            ParameterDialogLoad(Controls(), record_, angleUnit_, distanceUnit_);
            return true;
        }
        // The load above reports success in any case, but here the save's own answer decides.
        return ParameterDialogSave(Controls(), record_, ctx);
    }

  private:
    void onRadio(wxCommandEvent& event) {
        event.Skip();
        // The unit shown depends on the kind of the checked button, so it is worked out again at
        // each change.
        Controls()->SetText(
            kParamUnitName,
            ParameterUnitName(ParameterDialogCheckedKind(Controls()), angleUnit_, distanceUnit_));
    }
    void onText(wxCommandEvent& event) {
        event.Skip();
        // Text events of the dialog's other fields arrive here too and must not have their text
        // expanded.
        if (event.GetId() == kParamNameEdit) LabelEditLiveExpand(Controls(), kParamNameEdit);
    }

    ParameterCommandRecord* record_;
    int angleUnit_ = 0;
    int distanceUnit_ = 0;
};

// Labels of several objects: every change of the first label expands its escapes, saves and runs
// the validator, which reloads the example and OK's state.
class CLabelMultiple : public CDVNDialog {
  public:
    CLabelMultiple(wxWindow* parent, const KernelDialogRequest& request)
        : CDVNDialog(request.callback, kLabelMultipleTemplate, request.data, false, parent),
          record_(static_cast<LabelMultipleRecord*>(request.data)) {
        SetPositionFamily(DlgPositionFamily::kLabelMultiple);
        Bind(wxEVT_TEXT, &CLabelMultiple::onText, this);
        // The handler is bound without an id, so a change of any check box saves and runs the
        // validator.
        Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
            event.Skip();
            UpdateDataWithCallback(true);
        });
    }

    void OnInitDialog() override {
        CMfsButtonReplaceOwner(this, kLabelMultipleExampleId);
        LabelMultipleMapFirst(Controls(), record_);
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        if (ctx->save) {
            LabelMultipleSave(Controls(), record_);
        } else {
            LabelMultipleLoad(Controls(), record_);
        }
        return true;
    }

  private:
    void onText(wxCommandEvent& event) {
        event.Skip();
        // A text event that comes while the dialog is ending must not start another save.
        if (event.GetId() != kLabelMultipleEdit || Ending()) return;
        // The expansion comes before the save, so the record and the validator get the expanded
        // label.
        LabelEditLiveExpand(Controls(), kLabelMultipleEdit);
        UpdateDataWithCallback(true);
    }

    LabelMultipleRecord* record_;
};

}  // namespace

wxDialog* CLabelMultipleMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new CLabelMultiple(parent, request);
}

wxDialog* ParameterDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new ParameterDlg(parent, request);
}
