// The document options dialog "Svojstva datoteke" (kernel dialog kind 14, template 201): the
// pages or the custom tools of the front document in a drag list, the name edit, the add-page or
// copy-tool menu button, delete, the page-tabs or script-view check box and the broken-links
// group. The rules are dialogs/docoptions.*; the edits go to the document at once through
// docfile/doclists.*, whose DocOptionsRun commits or rolls them back when the dialog ends.
#pragma once

#include <memory>

#include "app/draglist.h"
#include "app/dvndialog.h"
#include "dialogs/docoptions.h"

class wxMenu;
struct KernelDialogRequest;

// Kind 14 on a DocOptionsRequest (the view to open); null without one.
wxDialog* CDocOptionsMake(wxWindow* parent, const KernelDialogRequest& request);

class CDocOptions;

// The dialog's list: rows dragged to a new order; a double click on a page ends the dialog with
// OK.
class CDocOptListBox : public DragListBox {
  public:
    CDocOptListBox(CDocOptions* dialog, wxWindowID id, const wxRect& rect);

  protected:
    void OnRowDoubleClick(int row) override;

  private:
    CDocOptions* dialog_;
};

class CDocOptions : public CDVNDialog, private DocOptionsView {
  public:
    CDocOptions(wxWindow* parent, const KernelDialogRequest& request);
    ~CDocOptions() override;

    void OnInitDialog() override;
    // Saving applies a title still waiting in the name edit (OK by the Enter key keeps the
    // focus there).
    bool DoDataExchange(DlgExchange* ctx) override;

    DocOptionsModel* Model() { return model_.get(); }
    CDocOptListBox* List() { return list_; }
    // The add-page or copy-tool menu while it is open (tests).
    wxMenu* ShownMenu() const { return shown_; }

  private:
    void ListSetRows(const std::vector<std::u16string>& rows) override;
    void ListSetRow(int row, const std::u16string& text) override;
    int ListCount() override;
    int ListSelection() override;
    void ListSelect(int row) override;
    void ControlEdges(int id, int* top, int* bottom) override;
    void SetClientHeight(int height) override;

    void onAdd();
    void addPages();
    void copyTools();

    bool pagesView_;
    DocOptionsFrontOps ops_;
    std::unique_ptr<DocOptionsModel> model_;
    CDocOptListBox* list_ = nullptr;
    wxMenu* shown_ = nullptr;
};
