// The custom-tool dialogs; see custdlgs.h.
#include "app/custdlgs.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include <utility>
#include <vector>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "app/mfsctrls.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "dialogs/custdlg.h"
#include "text/mfsnode.h"

namespace {

inline constexpr int kNameTemplate = 152;
inline constexpr int kXformNameTemplate = 288;
inline constexpr int kLibraryTemplate = 301;
inline constexpr int kMissingTemplate = 313;
inline constexpr int kEditXformTemplate = 289;
inline constexpr int kXformNameHelp = 62;
inline constexpr int kLibraryHelp = 64;
inline constexpr size_t kNameUnits = 256;  // the transformation and library buffers

wxTextCtrl* editOf(wxWindow* dialog, int id) {
    return dynamic_cast<wxTextCtrl*>(DlgControl(dialog, id));
}

// A dialog that names something in edit editId; runs on a copy of the caller's text.
class NameDialog : public CDVNDialog {
  public:
    NameDialog(int templateId, int editId, std::u16string text)
        : CDVNDialog(templateId), editId_(editId), text_(std::move(text)) {}
    const std::u16string& Text() const { return text_; }

    bool DoDataExchange(DlgExchange* ctx) override {
        if (ctx->save)
            text_ = Controls()->Text(editId_);
        else
            Controls()->SetText(editId_, text_);
        return true;
    }

  protected:
    int editId_;
    std::u16string text_;
};

// Names a new custom tool; its check box shows or hides the script view at once.
class CNameDialog : public NameDialog {
  public:
    explicit CNameDialog(std::u16string text) : NameDialog(kNameTemplate, 1059, std::move(text)) {
        Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
            if (DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject())) != 1362) {
                event.Skip();
                return;
            }
            ScriptViewShow(event.IsChecked() ? 1 : 0);
        });
    }
    void OnInitDialog() override { Controls()->SetCheckState(1362, ScriptViewIsVisible() ? 1 : 0); }
};

// Names a custom transformation or the library's document: OK only while the edit holds more
// than spaces.
class CCustToolDialog : public NameDialog {
  public:
    CCustToolDialog(int templateId, int helpTopic, std::u16string text)
        : NameDialog(templateId, 1442, std::move(text)) {
        SetHelpTopic(helpTopic);
        Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            event.Skip();
            if (DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject())) == 1442) updateOk();
        });
    }
    bool DoDataExchange(DlgExchange* ctx) override {
        const bool ok = NameDialog::DoDataExchange(ctx);
        if (!ctx->save) updateOk();
        return ok;
    }

  private:
    void updateOk() { Controls()->Enable(1, CustDlgNameAcceptable(Controls()->Text(1442))); }
};

// The online library's document number: the same rule as the transformation's name.
class CDLBDialog : public CCustToolDialog {
  public:
    explicit CDLBDialog(std::u16string text)
        : CCustToolDialog(kLibraryTemplate, kLibraryHelp, std::move(text)) {}
};

int askInto(NameDialog& dialog, char16_t* buffer, size_t capacity) {
    if (dialog.DoModal() != wxID_OK) return 0;
    CustDlgCopyText(buffer, capacity, dialog.Text());
    return 1;
}

// The lines of text wrapped at width in window's font (words kept whole; a word wider than the
// width stands on a line of its own).
std::vector<wxString> wrapLines(wxWindow* window, const wxString& text, int width) {
    wxClientDC dc(window);
    dc.SetFont(window->GetFont());
    std::vector<wxString> lines;
    wxStringTokenizer paragraphs(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (paragraphs.HasMoreTokens()) {
        wxString current;
        wxStringTokenizer words(paragraphs.GetNextToken(), " ");
        while (words.HasMoreTokens()) {
            const wxString word = words.GetNextToken();
            const wxString tried = current.empty() ? word : current + " " + word;
            if (!current.empty() && dc.GetTextExtent(tried).x > width) {
                lines.push_back(current);
                current = word;
            } else {
                current = tried;
            }
        }
        lines.push_back(current);
    }
    return lines;
}

// The missing-givens report: the message in a formula button that grows the dialog to fit.
class CMissingGivens : public CDVNDialog {
  public:
    CMissingGivens(wxWindow* parent, const KernelDialogRequest& request)
        : CDVNDialog(request.callback, kMissingTemplate, request.data, false, parent),
          tree_(static_cast<const MfsNode*>(request.data)) {
        SetHelpTopic(request.helpLinkId);
    }
    void OnInitDialog() override {
        CMfsButtonReplaceOwner(this, 1731);
        auto* button = dynamic_cast<CMfsButton*>(DlgControl(this, 1731));
        if (!button) return;
        button->SetContent(MfsCopyTree(tree_));
        // The message wraps at the control's width less the button's frame.
        const int frame = 12;
        const std::vector<wxString> lines =
            wrapLines(button, button->GetLabel(), button->GetSize().x - frame);
        wxString wrapped;
        for (const wxString& line : lines) wrapped += (wrapped.empty() ? "" : "\n") + line;
        button->SetLabel(wrapped);
        const int needed = int(lines.size()) * button->GetCharHeight() + frame;
        const int grow = CustDlgGrowth(needed, button->GetSize().y);
        if (grow <= 0) return;
        // The run fixed the size at the template's; it is fixed again at the grown one.
        SetSizeHints(wxDefaultSize, wxDefaultSize);
        SetClientSize(GetClientSize() + wxSize(0, grow));
        button->SetSize(button->GetSize() + wxSize(0, grow));
        for (int id : {1, 57670})
            if (wxWindow* b = DlgControl(this, id)) MoveControlBy(b, wxPoint(0, grow));
        SetSizeHints(GetSize(), GetSize());
        Refresh();
    }

  private:
    const MfsNode* tree_;
};

// Renames, reorders and removes custom transformations in place.
class CEditCustTransDialog : public CDVNDialog {
  public:
    CEditCustTransDialog(wxWindow* parent, const KernelDialogRequest& request)
        : CDVNDialog(request.callback, kEditXformTemplate, request.data, false, parent),
          list_(static_cast<UserStringList*>(request.data)) {
        SetHelpTopic(request.helpLinkId);
    }
    void OnInitDialog() override {
        wxWindow* owner = DlgControl(this, 1444);
        auto* edit = editOf(this, 1448);
        if (!owner || box_) return;
        const wxRect r = owner->GetRect();
        box_ = new DVNUserStringListBox(this, DlgWindowId(1444), r.GetPosition(), r.GetSize(),
                                        list_, edit);
        DlgTakeOwnerPlace(owner, box_);
        box_->Model().Bind();
        box_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { box_->Model().OnSelChange(); });
        if (wxWindow* remove = DlgControl(this, 1446))
            remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
                box_->Model().RemoveItem(box_->GetSelection());
            });
        if (edit)
            edit->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
                event.Skip();
                box_->Model().RenameFromEdit();
            });
    }

  private:
    UserStringList* list_;
    DVNUserStringListBox* box_ = nullptr;
};

}  // namespace

DVNUserStringListBox::DVNUserStringListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                           const wxSize& size, UserStringList* list,
                                           wxTextCtrl* edit)
    : DragListBox(parent, id, pos, size), model_(list, this), edit_(edit) {
    AttachCore(&model_);
}

void DVNUserStringListBox::ListClear() {
    SetRows({});
    SetSelection(wxNOT_FOUND);
}
void DVNUserStringListBox::ListAppend(const std::u16string& text) {
    AppendRow(text);
}
void DVNUserStringListBox::ListSetRow(int row, const std::u16string& text) {
    SetRowText(row, text);
}
int DVNUserStringListBox::ListSelection() {
    return GetSelection();
}
void DVNUserStringListBox::ListSelect(int row) {
    SetSelection(row);
}
std::u16string DVNUserStringListBox::EditText() {
    return edit_ ? WxToWide(edit_->GetValue()) : std::u16string();
}
void DVNUserStringListBox::EditSetText(const std::u16string& text) {
    if (edit_) edit_->ChangeValue(WxFromWide(text));
}
void DVNUserStringListBox::EditEnable(bool enable) {
    if (edit_) edit_->Enable(enable);
}
void DVNUserStringListBox::EditSetReadOnly(bool readOnly) {
    if (edit_) edit_->SetEditable(!readOnly);
}

int CustAskName(char16_t* buffer, int capacity) {
    if (!buffer || capacity < 1) return 0;
    CNameDialog dialog(CustDlgTextOf(buffer, size_t(capacity)));
    return askInto(dialog, buffer, size_t(capacity));
}

int CustAskTransformName(char16_t* name) {
    if (!name) return 0;
    CCustToolDialog dialog(kXformNameTemplate, kXformNameHelp, CustDlgTextOf(name, kNameUnits));
    return askInto(dialog, name, kNameUnits);
}

int CustAskOnlineLibraryId(char16_t* id) {
    if (!id) return 0;
    CDLBDialog dialog(CustDlgTextOf(id, kNameUnits));
    return askInto(dialog, id, kNameUnits);
}

wxDialog* CMissingGivensMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;
    return new CMissingGivens(parent, request);
}

wxDialog* CEditCustTransDialogMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;
    return new CEditCustTransDialog(parent, request);
}
