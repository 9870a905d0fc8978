// The custom-tool dialogs: naming a new custom tool (template 152) or custom transformation
// (288), the online library's document number (301), the missing-givens report (kernel dialog
// kind 20, template 313) and the custom-transformation editor (kind 21, template 289) with its
// drag-reorderable list. The rules are dialogs/custdlg.* and dialogs/userlist.*.
#pragma once

#include <string>

#include "app/draglist.h"

class wxDialog;
class wxTextCtrl;
class wxWindow;
struct KernelDialogRequest;
struct UserStringList;

// The shell's bodies of UiAskName (capacity units, at least 1), UiAskTransformName and
// UiAskOnlineLibraryId (256-unit buffers): the dialog starts with the buffer's text; on OK the
// edited text is copied back (cut to the buffer, terminated) and the answer is 1; Cancel leaves
// the buffer and answers 0.
int CustAskName(char16_t* buffer, int capacity);
int CustAskTransformName(char16_t* name);
int CustAskOnlineLibraryId(char16_t* id);

// Kind 20 on a markup tree (the caller's; the dialog shows a copy); null without a tree.
wxDialog* CMissingGivensMake(wxWindow* parent, const KernelDialogRequest& request);
// Kind 21 on a UserStringList edited in place; null without a list.
wxDialog* CEditCustTransDialogMake(wxWindow* parent, const KernelDialogRequest& request);

// The drag list bound to a kernel UserStringList and a name edit.
class DVNUserStringListBox : public DragListBox, private UserListView {
  public:
    // list (not owned) outlives the box; edit may be null.
    DVNUserStringListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         UserStringList* list, wxTextCtrl* edit);
    UserStringListModel& Model() { return model_; }

  private:
    void ListClear() override;
    void ListAppend(const std::u16string& text) override;
    void ListSetRow(int row, const std::u16string& text) override;
    int ListSelection() override;
    void ListSelect(int row) override;
    std::u16string EditText() override;
    void EditSetText(const std::u16string& text) override;
    void EditEnable(bool enable) override;
    void EditSetReadOnly(bool readOnly) override;

    UserStringListModel model_;
    wxTextCtrl* edit_;
};
