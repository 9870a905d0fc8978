// The transformation dialogs; see xformdlgs.h.
#include "app/xformdlgs.h"

#include <wx/dcclient.h>
#include <wx/radiobut.h>

#include <initializer_list>
#include <vector>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "app/mfsctrls.h"
#include "app/smartedit.h"
#include "dialogs/xformdlg.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"

namespace {

class XformDialog : public CDVNDialog {
  public:
    XformDialog(int templateId, wxWindow* parent, const KernelDialogRequest& request,
                std::initializer_list<int> formulas, std::initializer_list<int> edits,
                const int32_t* suppress)
        : CDVNDialog(request.callback, templateId, request.data, true, parent),
          record_(static_cast<XformDialogRecord*>(request.data)),
          formulas_(formulas),
          edits_(edits) {
        // The three dialogs share one remembered position.
        SetPositionFamily(DlgPositionFamily::kTransform);
        SetSuppressIds(suppress);
        Bind(wxEVT_RADIOBUTTON, &XformDialog::onRadio, this);
        // Only OK's save reports a bad value or a missing centre; the keystrokes' live saves,
        // choices and picks fail quietly. Bound after the framework's handler, so it runs first.
        Bind(
            wxEVT_BUTTON,
            [this](wxCommandEvent& event) {
                okSave_ = true;
                event.Skip();
            },
            wxID_OK);
    }

    void OnInitDialog() override {
        for (int id : formulas_) CMfsButtonReplaceOwner(this, id);
        for (int id : edits_) AttachSmartEdit(id, nullptr);
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        if (!record_) return true;
        SketchHoldEnter scope;
        if (!ctx->save) {
            load();
            return true;
        }
        const bool report = okSave_ && !SuppressValidation();
        okSave_ = false;
        return save(ctx, report);
    }

  protected:
    virtual void load() = 0;
    virtual bool save(DlgExchange* ctx, bool report) = 0;
    XformDialogRecord* record_;

  private:
    // A choice saves without messages (a bad typed value only clears the valid flag), runs the
    // preview and reloads the controls for the new choice.
    void onRadio(wxCommandEvent& event) {
        event.Skip();
        const bool was = SuppressValidation();
        SetSuppressValidation(true);
        UpdateDataWithCallback(true);
        UpdateData(false);
        SetSuppressValidation(was);
    }

    std::vector<int> formulas_;
    std::vector<int> edits_;
    bool okSave_ = false;
};

class CTranslateDlg : public XformDialog {
  public:
    CTranslateDlg(wxWindow* parent, const KernelDialogRequest& request)
        : XformDialog(kXformTranslateTemplate, parent, request, {1023, 1033, 1031, 1029, 1028},
                      {1019, 1030, 1032}, XformTranslateSuppressIds) {}

  protected:
    void load() override { XformTranslateLoad(Controls(), record_, XformSketchUnits()); }
    bool save(DlgExchange* ctx, bool report) override {
        return XformTranslateSave(Controls(), record_, ctx, report);
    }
};

class CRotateDlg : public XformDialog {
  public:
    CRotateDlg(wxWindow* parent, const KernelDialogRequest& request)
        : XformDialog(kXformRotateTemplate, parent, request, {1034, 1035}, {1032},
                      XformRotateSuppressIds) {}

  protected:
    void load() override { XformRotateLoad(Controls(), record_, XformSketchUnits()); }
    bool save(DlgExchange* ctx, bool report) override {
        return XformRotateSave(Controls(), record_, ctx, report);
    }
};

class CDilateDlg : public XformDialog {
  public:
    CDilateDlg(wxWindow* parent, const KernelDialogRequest& request)
        : XformDialog(kXformDilateTemplate, parent, request, {1039, 1035}, {1038, 1042},
                      XformDilateSuppressIds) {
        // The fraction bar: one black line along the top edge of its control.
        if (wxWindow* bar = DlgControl(this, 1283)) {
            bar->Bind(wxEVT_PAINT, [bar](wxPaintEvent&) {
                wxPaintDC dc(bar);
                dc.SetPen(*wxBLACK_PEN);
                dc.DrawLine(0, 0, bar->GetClientSize().x, 0);
            });
        }
    }

  protected:
    void load() override { XformDilateLoad(Controls(), record_); }
    bool save(DlgExchange* ctx, bool report) override {
        return XformDilateSave(Controls(), record_, ctx, report);
    }
};

}  // namespace

wxDialog* CTranslateDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new CTranslateDlg(parent, request);
}

wxDialog* CRotateDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new CRotateDlg(parent, request);
}

wxDialog* CDilateDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new CDilateDlg(parent, request);
}
