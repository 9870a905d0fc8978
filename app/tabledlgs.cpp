// The table data dialogs; see tabledlgs.h.
#include "app/tabledlgs.h"

#include <wx/radiobut.h>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "dialogs/dlgfield.h"
#include "dialogs/tabledlg.h"

namespace {

// Two dialogs on one base edit the field list that arrives as the request's data. A radio event
// reaches SelectChoice, which moves the choice among the controls and, if that succeeds, saves
// through the command's callback. Each derived class supplies its template, its position family
// and its exchange function. The makers at the end refuse a request without data, so fields_ is
// set in every dialog they create.
class TableDialog : public CDVNDialog {
  public:
    // Each dialog keeps its own position.
    TableDialog(int templateId, DlgPositionFamily family, wxWindow* parent,
                const KernelDialogRequest& request)
        : CDVNDialog(request.callback, templateId, request.data, false, parent),
          fields_(static_cast<FieldDescriptor*>(request.data)) {
        SetPositionFamily(family);
        Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
            event.Skip();
            SelectChoice(DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject())));
        });
    }

    // Selects a radio of the choice and saves the fields with the command's callback.
    virtual void SelectChoice(int radio) {
        // When TableSelectChoice answers false, nothing is saved from here.
        if (!TableSelectChoice(Controls(), radio)) return;
        UpdateDataWithCallback(true);
    }

  protected:
    FieldDescriptor* fields_;
};

class TableAddDlg : public TableDialog {
  public:
    TableAddDlg(wxWindow* parent, const KernelDialogRequest& request)
        : TableDialog(kTableAddTemplate, DlgPositionFamily::kTableAdd, parent, request) {}

    void OnInitDialog() override {
        AttachSmartEdit(kTableAddCount, u"0123456789");
        AttachSmartEdit(kTableAddInterval, nullptr);
    }
    bool DoDataExchange(DlgExchange* ctx) override {
        // The third argument is the opposite of the context's save flag: a save passes false, a
        // load passes true.
        return TableAddExchange(Controls(), fields_, !ctx->save, ctx);
    }
};

class TableRemoveDlg : public TableDialog {
  public:
    TableRemoveDlg(wxWindow* parent, const KernelDialogRequest& request)
        : TableDialog(kTableRemoveTemplate, DlgPositionFamily::kTableRemove, parent, request) {}

    bool DoDataExchange(DlgExchange* ctx) override {
        return TableRemoveExchange(Controls(), fields_, !ctx->save, ctx);
    }
};

}  // namespace

wxDialog* TableAddDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new TableAddDlg(parent, request);
}

wxDialog* TableRemoveDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    // The same precondition as for adding: the constructor would otherwise keep a null field list
    // for the exchange.
    if (!request.data) return nullptr;
    return new TableRemoveDlg(parent, request);
}
